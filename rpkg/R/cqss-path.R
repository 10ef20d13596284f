## The lambda path of one curve in chunks, its measure in one go, and the
## window search that chooses lambda by SIC without following the whole path.

## Check loss, penalty, objective, interpolation count and SIC of every
## column of the coefficient matrix C (p x K), by the rule of cqss_measure().
## The basis is banded (degree + 1 nonzeros per row), so the fits come from
## one sparse product per block of columns; a block holds at most about 4e6
## fitted values, which bounds the memory whatever the number of points.
cqss_measure_path <- function(C, B, y, w, J, tau, lambda, Jfix = NULL) {
  K <- ncol(C)
  n <- length(y)
  use <- w > 0
  nuse <- sum(use)
  Bs <- Matrix::Matrix(B, sparse = TRUE)
  Ba <- abs(Bs)
  ay <- abs(y)
  loss <- interp <- numeric(K)
  size <- max(1L, as.integer(4e6 %/% max(1, n)))
  for (first in seq(1L, K, by = size)) {
    k <- first:min(K, first + size - 1L)
    Ck <- C[, k, drop = FALSE]
    U <- y - as.matrix(Bs %*% Ck)
    loss[k] <- colSums(w * U * (tau - (U < 0)))
    scale <- pmax(ay, as.matrix(Ba %*% abs(Ck)))
    interp[k] <- colSums(use & abs(U) <= 1e-8 * scale)
  }
  pen <- if (nrow(J)) colSums(abs(J %*% C)) else numeric(K)
  obj <- loss + lambda * pen
  if (!is.null(Jfix) && nrow(Jfix))
    obj <- obj + colSums(abs(Jfix %*% C))
  data.frame(loss = loss, penalty = pen, objective = obj,
             interp = as.integer(interp),
             sic = log(loss / nuse) + 0.5 * interp * log(nuse) / nuse)
}

## Points of the path per call of the solver: a chunk is the unit after
## which R regains control (progress, interrupts), so it should last a
## fraction of a second.  A point costs a few passes over the m rows of p
## unknowns; the count is fixed by the problem size alone, so that the
## result never depends on the speed of the machine.
cqss_chunk_size <- function(m, p)
  as.integer(min(2000, max(8, 2e7 %/% (as.double(m) * p))))

## The lambda path from lam0 down to lamlo (NULL: control$eps), run as a
## sequence of solver calls of at most `chunk` points each.  A call that
## fills its store has already moved lambda just past the next breakpoint
## (by the fraction 10^(pexp - 4)); the next call starts there from the last
## solution, the rows as the solver left them and the generator where it
## was, which is how the single call would go on: the points are the same
## to the last bit.  Its first point is labelled with the breakpoint, as
## the single call labels it.  control$nptmx bounds the whole path as it
## bounds a single call.  tick(lambda) is called after every chunk.
## Returns the table (tau, lambda, status, sumrq, suml1, nfix), the p x npt
## coefficients, the end status and the iteration count.
cqss_path_run <- function(X, yw, tau, lam0, pen, eq, ineq, control, call,
                          lamlo = NULL, start = NULL, chunk = NULL,
                          tick = NULL) {
  prob <- crq_problem(X, yw, tau, lam0, pen, eq, ineq, start, control,
                      "lambda", call)
  p <- prob$p
  total <- prob$nptmx
  if (is.null(chunk))
    chunk <- cqss_chunk_size(prob$m, p)
  chunk <- max(2L, as.integer(chunk))
  if (!is.null(lamlo))
    prob$control$eps <- max(prob$control$eps, lamlo)
  step <- 10^(prob$control$pexp - 4)
  heads <- coefs <- list()
  done <- 0L
  iters <- 0
  label <- lam0
  repeat {
    prob$nptmx <- as.integer(min(chunk, total - done))
    z <- crq_solve(prob)
    iters <- iters + z$icyc_itot[2L]
    store <- matrix(z$path, path_store_rows(p))
    npt <- max(0L, min(z$npt, prob$nptmx))
    stat <- store[path_rows[["status"]], seq_len(npt)]
    full <- seq_len(npt)[!is.na(stat)]
    if (length(full)) {
      hd <- store[seq_along(path_rows), full, drop = FALSE]
      if (done > 0L && full[1L] == 1L)
        hd[path_rows[["lam"]], 1L] <- label
      heads[[length(heads) + 1L]] <- hd
      coefs[[length(coefs) + 1L]] <- store[path_coef_rows(p), full,
                                           drop = FALSE]
    }
    done <- done + length(full)
    status <- z$ifl
    cut <- status == 6L && npt >= 1L && is.na(stat[npt])
    if (!cut) {
      ## a store filled by the path's own end point has not cut it
      if (status == 6L && npt >= 1L) status <- as.integer(stat[npt])
      break
    }
    if (!is.null(tick)) tick(store[path_rows[["lam"]], npt])
    if (done >= total - 1L) break   # the whole store is used up: status 6
    ## go on just past the breakpoint, as the single call would
    label <- store[path_rows[["lam"]], npt]
    prob$lambda <- label - step * label
    prob$start <- z$x
    ## the penalty rows as the solver leaves them (scaled by lambda and
    ## back), which need not be the given ones to the last bit
    prob$e <- z$e
    prob$control$seed <- NULL
  }
  head <- if (length(heads)) do.call(cbind, heads) else
    matrix(0, length(path_rows), 0L)
  info <- data.frame(tau = head[path_rows[["tau"]], ],
                     lambda = head[path_rows[["lam"]], ],
                     status = as.integer(head[path_rows[["status"]], ]),
                     sumrq = head[path_rows[["sumrq"]], ],
                     suml1 = head[path_rows[["suml1"]], ],
                     nfix = as.integer(head[path_rows[["nfix"]], ]))
  list(info = info,
       coef = if (length(coefs)) unname(do.call(cbind, coefs)) else
         matrix(0, p, 0L),
       status = as.integer(status), iterations = iters)
}
