## The lambda path of one curve in chunks, its measure in one go, and the
## window search that chooses lambda by SIC without following the whole path.

## Check loss, penalty, objective, interpolation count and SIC of every
## column of the coefficient matrix C (p x K).  A point is interpolated
## when its residual is zero relative to the size of its row: |y_i -
## g(x_i)| <= 1e-8 max(|y_i|, sum_j |B_ij beta_j|).  Jfix holds the penalty
## rows of terms whose lambda is fixed, already multiplied by it.
## The basis is banded (degree + 1 nonzeros per row), so the fits come from
## one sparse product per block of columns.  A block holds about 2^18
## fitted values (2 MB): the elementwise steps then run in the cache, and
## the memory is bounded whatever the number of points.
## B may be given sparse already (cqss_sparse_basis), as a fit measures
## many times.
cqss_measure_path <- function(C, B, y, w, J, tau, lambda, Jfix = NULL) {
  K <- ncol(C)
  n <- length(y)
  use <- w > 0
  nuse <- sum(use)
  if (!is.list(B)) B <- cqss_sparse_basis(B)
  Bs <- B$B
  ay <- abs(y)
  unit <- all(w == 1)
  loss <- interp <- numeric(K)
  size <- max(1L, as.integer(2^18 %/% max(1, n)))
  for (first in seq(1L, K, by = size)) {
    k <- first:min(K, first + size - 1L)
    Ck <- C[, k, drop = FALSE]
    U <- y - as.matrix(Bs %*% Ck)
    ## rho(u) = tau u - u 1{u < 0}
    Uw <- if (unit) U else w * U
    loss[k] <- tau * colSums(Uw) - colSums(Uw * (U < 0))
    ## interpolated: |u| <= 1e-8 max(|y|, |B| |beta|).  The right side is
    ## at most top = 1e-8 max(max |y|, max_i sum_j |B_ij| max |beta|), so
    ## only the few entries below top are tested exactly.
    A <- abs(U)
    top <- 1e-8 * max(ay, B$rowsum * max(abs(Ck)))
    cand <- which(A <= top)
    if (length(cand) > 4 * n) {
      ## many small residuals (a tiny response): the test on every entry
      hitm <- A <= 1e-8 * pmax(ay, as.matrix(B$absB %*% abs(Ck)))
      interp[k] <- colSums(hitm & use)
    } else if (length(cand)) {
      i <- (cand - 1L) %% n + 1L
      j <- (cand - 1L) %/% n + 1L
      scale <- pmax(ay[i], rowSums(B$abs[i, , drop = FALSE] *
                                     t(abs(Ck))[j, , drop = FALSE]))
      hit <- A[cand] <= 1e-8 * scale & use[i]
      interp[k] <- tabulate(j[hit], nbins = length(k))
    }
  }
  pen <- if (nrow(J)) colSums(abs(J %*% C)) else numeric(K)
  obj <- loss + lambda * pen
  if (!is.null(Jfix) && nrow(Jfix))
    obj <- obj + colSums(abs(Jfix %*% C))
  data.frame(loss = loss, penalty = pen, objective = obj,
             interp = as.integer(interp),
             sic = log(loss / nuse) + 0.5 * interp * log(nuse) / nuse)
}

## The basis with its absolute values and their row sums.  Dense: a
## product with a block of columns is a BLAS call that sums the same terms
## in the same order as a sparse one (the zeros add nothing), and it spares
## loading Matrix, which costs a second.
cqss_sparse_basis <- function(B) {
  B <- as.matrix(B)
  A <- abs(B)
  list(B = B, absB = A, abs = A, rowsum = rowSums(A))
}

## Points of the path per call of the solver: a chunk is the unit after
## which R regains control (progress, interrupts), so it should last a
## fraction of a second.  A point costs a few passes over the m rows of p
## unknowns (about 25 ms at m = 1e5, p = 21 with whole-row passes), and a
## call copies the m x p rows in and out, so a chunk of 4e7 / (m p) points
## (0.5 s there) keeps that copy small.  The count is fixed by the problem
## size alone, so that the result never depends on the speed of the
## machine (and it is the same result whatever the count).
cqss_chunk_size <- function(m, p)
  as.integer(min(2000, max(8, 4e7 %/% (as.double(m) * p))))

## The lambda path from lam0 down to lamlo (NULL: control$eps), run as a
## sequence of solver calls of at most `chunk` points each.  A call that
## fills its store has already moved lambda just past the next breakpoint
## (by the fraction 10^(pexp - 4)); the next call starts there from the last
## solution, the rows as given (the solver hands them back exactly) and the
## generator where it was, which is how the single call would go on: the points are the same
## to the last bit.  The breakpoint goes with it (path_store_start), so that
## its first point is stored with it and checked to hold there, as the
## single call does.  control$nptmx bounds the whole path as it
## bounds a single call.  tick(lambda) is called after every chunk.  A
## problem built once by crq_build(path = "lambda") can be passed as prob.
## Returns the table (tau, lambda, status, sumrq, suml1, nfix), the p x npt
## coefficients, the end status and the iteration count.
cqss_path_run <- function(X, yw, tau, lam0, pen, eq, ineq, control, call,
                          lamlo = NULL, start = NULL, chunk = NULL,
                          tick = NULL, prob = NULL) {
  ## a problem built before (prob) is reused: only lambda and x differ
  if (is.null(prob))
    prob <- crq_build(X, yw, tau, lam0, pen, eq, ineq, start, control,
                      "lambda", call)
  prob$lambda <- lam0
  if (is.null(prob$control$warm.path)) prob$control$warm.path <- TRUE
  if (!is.null(start)) prob$start <- start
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
  iters <- 0L
  repeat {
    prob$nptmx <- as.integer(min(chunk, total - done))
    z <- crq_solve(prob)
    iters <- iters + z$icyc_itot[2L]
    pts <- path_store_points(z$path, p, z$npt, prob$nptmx)
    if (ncol(pts$head)) {
      heads[[length(heads) + 1L]] <- pts$head
      coefs[[length(coefs) + 1L]] <- pts$coef
    }
    done <- done + ncol(pts$head)
    status <- z$ifl
    cut <- status == 6L && length(pts$last) && is.na(pts$last)
    if (!cut) {
      status <- path_end_status(status, pts$last)
      break
    }
    if (!is.null(tick)) tick(pts$lam)
    if (done >= total - 1L) break   # the whole store is used up: status 6
    ## go on just past the breakpoint, as the single call would; the next
    ## call stores its first point with the breakpoint and checks it there
    label <- pts$lam
    prob$lambda <- label - step * label
    prob$label <- label
    prob$carry <- pts$sumrq  # a warm path's par
    prob$start <- z$x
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

## The SIC choice without the whole path.  SIC = log(loss / n) + q log(n) /
## (2 n), q the number of interpolated points, is searched in three steps:
##
## 1. Grid: fixed-lambda solves at lam0 / 10^g, g = 0, 1, ..., each
##    started from the solution before it, down to
##    where the whole path would end: a solution whose count of rows fixing
##    the fit reaches nfixmx, or lambda below eps.
## 2. Bounds: along the path the loss does not increase as lambda falls, so
##    on the interval (b, a) between two solved lambdas every solution has
##    loss >= loss(b).  Its q is bounded below by the smaller q of the two
##    ends less a slack of 2 (q is not monotone: a jump can vanish again as
##    lambda falls).  This gives a lower bound of SIC on the interval.
## 3. Branch and bound: the interval of smallest bound is taken first; one
##    whose bound exceeds the best SIC found is dropped; one wider than a
##    factor 2 is split at its geometric midpoint by a fixed solve
##    (started from the solution at its upper end); a narrower one is
##    followed by the exact path from a down to b.  The search ends when
##    every interval is dropped or followed.
##
## Every point kept (grid, midpoints, path points) is a solution at its own
## lambda; the chosen one is the point of least SIC among them.  The search
## finds the least SIC of the whole path unless q falls by more than the
## slack inside an interval that is then dropped.
##
## fixed(lam, start) and path(a, b, start) solve; measure(C, lam) measures
## columns; flat(b) says that a solution has no jumps; tick(frac) reports
## progress.  Returns the table of points (decreasing lambda), their
## coefficients, the end statuses of the paths, the first point(s) of the
## grid and the iteration count.
cqss_sic_window <- function(fixed, path, measure, flat, lam0, n, nfixmx, eps,
                            tick, ratio = 10, split = 2, slack = 2) {
  tabs <- list()
  coefs <- list()
  iterations <- 0
  ends <- integer()
  best <- Inf
  unit <- 0.5 * log(n) / n
  keep <- function(tab, C) {
    tabs[[length(tabs) + 1L]] <<- tab
    coefs[[length(coefs) + 1L]] <<- C
    good <- tab$status %in% c(1L, 3L) & is.finite(tab$sic) & tab$lambda > 0
    if (any(good)) best <<- min(best, tab$sic[good])
  }
  ## one fixed solve, measured and kept
  at <- function(lam, start) {
    s <- fixed(lam, start)
    iterations <<- iterations + s$iterations
    C <- matrix(s$coef, ncol = 1L)
    m <- measure(C, lam)
    keep(cbind(data.frame(lambda = lam, status = s$status), m), C)
    list(lam = lam, coef = s$coef, status = s$status, nfix = s$nfix,
         loss = m$loss, interp = m$interp)
  }

  ## 1. the grid, from the top; constraints can need a higher start
  first <- list()
  for (attempt in 1:2) {
    top <- at(lam0, NULL)
    first[[attempt]] <- top
    if (flat(top$coef) || attempt == 2L) break
    lam0 <- lam0 * 100
  }
  span <- log(lam0 / eps)
  grid <- list(top)
  repeat {
    last <- grid[[length(grid)]]
    if (last$nfix >= nfixmx || last$lam / ratio <= eps) break
    grid[[length(grid) + 1L]] <- at(last$lam / ratio, last$coef)
    tick(0.3 * min(1, log(lam0 / (last$lam / ratio)) / span))
  }

  ## 2-3. branch and bound over the intervals between solved lambdas
  bound <- function(iv)
    log(iv$lo$loss / n) + unit * max(0, min(iv$hi$interp, iv$lo$interp) - slack)
  open <- lapply(seq_len(length(grid) - 1L), function(g)
    list(hi = grid[[g]], lo = grid[[g + 1L]]))
  width <- log(lam0 / grid[[length(grid)]]$lam)
  settled <- 0
  settle <- function(iv) {
    settled <<- settled + log(iv$hi$lam / iv$lo$lam)
    tick(0.3 + 0.7 * if (width > 0) settled / width else 1)
  }
  while (length(open)) {
    lb <- vapply(open, bound, 0)
    j <- which.min(lb)
    iv <- open[[j]]
    open <- open[-j]
    if (lb[j] > best) {
      ## every remaining interval is bounded above the best point
      for (o in c(list(iv), open)) settle(o)
      break
    }
    if (iv$hi$lam / iv$lo$lam > split) {
      mid <- at(sqrt(iv$hi$lam * iv$lo$lam), iv$hi$coef)
      open <- c(open, list(list(hi = iv$hi, lo = mid),
                           list(hi = mid, lo = iv$lo)))
    } else {
      run <- path(iv$hi$lam, iv$lo$lam, iv$hi$coef)
      iterations <- iterations + run$iterations
      ends <- c(ends, run$status)
      if (nrow(run$info))
        keep(cbind(run$info[c("lambda", "status")],
                   measure(run$coef, run$info$lambda)), run$coef)
      settle(iv)
    }
  }

  tab <- do.call(rbind, tabs)
  C <- do.call(cbind, coefs)
  ## decreasing lambda, each lambda once (the first solve of it kept)
  o <- order(-tab$lambda)
  o <- o[!duplicated(tab$lambda[o])]
  tab <- tab[o, , drop = FALSE]
  rownames(tab) <- NULL
  list(tab = tab, coef = C[, o, drop = FALSE],
       ends = if (length(ends)) unique(ends) else 1L,
       first = lapply(first, function(f) list(status = f$status, coef = f$coef)),
       iterations = iterations)
}

## One fixed-lambda solve of a problem built by crq_build(path = "none"),
## from start (NULL: zero): what the window search reads of it.
cqss_fixed_run <- function(prob, lam, start) {
  prob$lambda <- lam
  prob$tl <- c(prob$tau, lam)
  prob$f[prob$n + seq_len(prob$nl1)] <- lam * prob$pen$b
  if (!is.null(start)) prob$start <- start
  z <- crq_solve(prob)
  list(coef = z$x, status = as.integer(z$ifl), nfix = z$nfix,
       iterations = z$icyc_itot[2L])
}

## How lambda is searched: "auto" follows the whole path up to n = 2000
## observations (it costs little there) and searches the window above.
cqss_check_search <- function(search, call) {
  if (!is.character(search) || !length(search) ||
      !(search[1L] %in% c("auto", "window", "path")))
    arg_error("lambda.search", "must be one of \"auto\", \"window\", \"path\"",
              call)
  search[1L]
}
cqss_search_for <- function(search, n)
  if (search == "auto") (if (n <= 2000) "path" else "window") else search

## One progress for all curves of a fit, 100 steps per curve, through
## progressr (silent unless the user has asked for a handler).
## progress(j) is the tick(frac) of curve j: it reports the share frac of
## that curve done.  The progressor belongs to the caller's frame and ends
## with it.
cqss_progress <- function(ncurves, envir = parent.frame()) {
  if (ncurves == 0L || !requireNamespace("progressr", quietly = TRUE))
    return(function(j) NULL)
  bar <- progressr::progressor(steps = 100L * ncurves, envir = envir)
  function(j) {
    done <- 0L
    function(frac) {
      k <- as.integer(floor(100 * min(1, max(0, frac))))
      if (k > done) {
        bar(amount = k - done)
        done <<- k
      }
    }
  }
}
