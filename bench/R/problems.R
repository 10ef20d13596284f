## Problem families of the benchmark, each drawn from a fixed seed.
##
## A problem is a list with the fidelity design X (n x p) and response y, the
## quantile level tau, optional penalty rows pen = list(A, b) weighted by lam,
## optional equality rows eq = list(A, b) (A beta = b) and inequality rows
## ineq = list(A, b) (A beta >= b).  Every solver in solvers.R reads this one
## description, so all of them solve literally the same problem.

## Design with an intercept and Gaussian regressors; Gaussian noise.
make_gauss <- function(n, p, tau, seed) {
  set.seed(seed)
  X <- cbind(1, matrix(rnorm(n * (p - 1)), n, p - 1))
  beta <- seq(1, -1, length.out = p)
  y <- drop(X %*% beta) + rnorm(n)
  list(X = X, y = y, tau = tau, lam = 0, pen = NULL, eq = NULL, ineq = NULL)
}

## B-spline basis of order ord (degree ord - 1) at the points x, by the
## Cox-de Boor recursion on the full knot sequence; one column per B-spline.
## Written out here so that the benchmark's designs do not depend on the
## library it measures.
bspline_design <- function(x, knots, ord) {
  nb <- length(knots) - ord
  nk <- length(knots)
  ## order 1: indicators of [t_j, t_{j+1}), the last nonempty interval closed
  last <- max(which(knots[-1] > knots[-nk]))
  B <- sapply(seq_len(nk - 1), function(j) {
    if (j == last) as.numeric(x >= knots[j] & x <= knots[j + 1])
    else as.numeric(x >= knots[j] & x < knots[j + 1])
  })
  if (!is.matrix(B)) B <- matrix(B, nrow = length(x))
  for (k in 2:ord) {
    nc <- nk - k
    Bn <- matrix(0, length(x), nc)
    for (j in seq_len(nc)) {
      d1 <- knots[j + k - 1] - knots[j]
      d2 <- knots[j + k] - knots[j + 1]
      a <- if (d1 > 0) (x - knots[j]) / d1 * B[, j] else 0
      b <- if (d2 > 0) (knots[j + k] - x) / d2 * B[, j + 1] else 0
      Bn[, j] <- a + b
    }
    B <- Bn
  }
  B[, seq_len(nb), drop = FALSE]
}

## Difference matrix of order d for p coefficients ((p - d) x p).
diff_matrix <- function(p, d) diff(diag(p), differences = d)

## Monotone quantile smoothing: cubic B-splines with p coefficients on
## equally spaced knots over [0, 1], increasing coefficients (hence an
## increasing fit), and the L1 norm of second differences of the
## coefficients as roughness penalty, weighted by lam.
make_spline <- function(n, p, tau, lam, seed) {
  set.seed(seed)
  ord <- 4
  x <- sort(runif(n))
  truth <- function(t) 2 * t + 1 / (1 + exp(-12 * (t - 0.5)))
  y <- truth(x) + 0.3 * rnorm(n)
  inner <- seq(0, 1, length.out = p - ord + 2)
  knots <- c(rep(0, ord - 1), inner, rep(1, ord - 1))
  X <- bspline_design(x, knots, ord)
  D1 <- diff_matrix(p, 1)
  D2 <- diff_matrix(p, 2)
  list(X = X, y = y, tau = tau, lam = lam,
       pen = list(A = D2, b = rep(0, nrow(D2))),
       eq = NULL,
       ineq = list(A = D1, b = rep(0, nrow(D1))))
}

## Degenerate families: tied integer data as users have them, where the
## optimum has many more rows at zero than unknowns.
##   ties_regression: x in 1..5, y = round(10 u), design (1, x, x^2).
##   ties_spline: x in 1..40, y integer around an increasing trend, cubic
##   B-splines with p coefficients, increasing, L1 roughness weighted by lam.
make_ties_regression <- function(n, seed) {
  set.seed(seed)
  x <- sample(1:5, n, TRUE)
  list(X = cbind(1, x, x^2), y = round(10 * runif(n)), tau = 0.5, lam = 0,
       pen = NULL, eq = NULL, ineq = NULL)
}

make_ties_spline <- function(n, p, seed) {
  set.seed(seed)
  ord <- 4
  x <- sort(sample(1:40, n, TRUE))
  y <- round(x / 8 + 3 * sin(x / 6) + rexp(n))
  t <- (x - 1) / 39
  inner <- seq(0, 1, length.out = p - ord + 2)
  knots <- c(rep(0, ord - 1), inner, rep(1, ord - 1))
  D1 <- diff_matrix(p, 1)
  D2 <- diff_matrix(p, 2)
  list(X = bspline_design(t, knots, ord), y = y, tau = 0.5, lam = 1,
       pen = list(A = D2, b = rep(0, nrow(D2))), eq = NULL,
       ineq = list(A = D1, b = rep(0, nrow(D1))))
}

## The objective every solver is judged by, in the solver's own scale:
## fidelity rows cost 2(1-tau)|r| above and 2 tau |r| below the fit
## (twice quantreg's check loss), penalty rows lam |A beta - b|.
check_loss <- function(u, tau) sum(u * (tau - (u < 0)))

objective <- function(prob, beta, lam = prob$lam) {
  o <- 2 * check_loss(prob$y - drop(prob$X %*% beta), prob$tau)
  if (!is.null(prob$pen))
    o <- o + lam * sum(abs(drop(prob$pen$A %*% beta) - prob$pen$b))
  o
}

## Largest constraint violation of beta (0 when every row holds).
violation <- function(prob, beta) {
  v <- 0
  if (!is.null(prob$eq))
    v <- max(v, abs(drop(prob$eq$A %*% beta) - prob$eq$b))
  if (!is.null(prob$ineq))
    v <- max(v, prob$ineq$b - drop(prob$ineq$A %*% beta))
  v
}
