## Runs a table of calls that must fail: each case is list(call, message),
## and the failure names the case.
expect_error_table <- function(cases, env = parent.frame()) {
  for (name in names(cases)) {
    case <- cases[[name]]
    expect_error(eval(case[[1L]], env), case[[2L]], fixed = TRUE,
                 info = name, label = name)
  }
}

## A small regression problem with a known structure.
make_data <- function(n, p, seed) {
  set.seed(seed)
  x <- cbind(1, matrix(rnorm(n * (p - 1L)), n, p - 1L))
  y <- drop(x %*% seq_len(p)) + rt(n, df = 3)
  list(x = x, y = y)
}

## The optimum of a fit's problem by GLPK's simplex (the oracle): twice the
## check loss of y - x beta, plus lambda |A beta - b| over the penalty rows,
## subject to the equality and inequality rows; beta free, every residual
## split into its positive and negative parts.  NULL blocks hold no rows.
glpk_optimum <- function(x, y, tau, lambda = 0, pen = NULL, eq = NULL,
                         ineq = NULL) {
  n <- nrow(x); p <- ncol(x)
  k <- if (is.null(pen) || lambda == 0) 0L else nrow(pen$A)
  side <- function(A) cbind(A, matrix(0, nrow(A), 2 * (n + k)))
  A <- cbind(x, diag(n), -diag(n), matrix(0, n, 2 * k))
  rhs <- y
  dir <- rep("==", n)
  if (k > 0) {
    A <- rbind(A, cbind(pen$A, matrix(0, k, 2 * n), -diag(k), diag(k)))
    rhs <- c(rhs, pen$b)
    dir <- c(dir, rep("==", k))
  }
  for (blk in list(list(c = eq, d = "=="), list(c = ineq, d = ">=")))
    if (!is.null(blk$c)) {
      A <- rbind(A, side(blk$c$A))
      rhs <- c(rhs, blk$c$b)
      dir <- c(dir, rep(blk$d, nrow(blk$c$A)))
    }
  obj <- c(rep(0, p), rep(2 * tau, n), rep(2 * (1 - tau), n),
           rep(lambda, 2 * k))
  bounds <- list(lower = list(ind = seq_len(p), val = rep(-Inf, p)))
  s <- Rglpk::Rglpk_solve_LP(obj, A, dir, rhs, bounds = bounds)
  stopifnot(s$status == 0)
  s$optimum
}
