## Paths under constraints: each stored point holds on its whole interval,
## checked against fixed solves inside the intervals.

rho2 <- function(u, t) 2 * sum(u * (t - (u < 0)))

test_that("a tau path under shape rows holds inside every interval", {
  set.seed(5); n <- 30; x <- runif(n, 0, 10)
  y <- round(exp(-x / 3) + rnorm(n, sd = 0.3), 1)
  t <- quantile(unique(x), seq(0, 1, length.out = 20), names = FALSE)
  full <- c(t[1], t[1], t, t[20], t[20])
  B <- spline.basis(x, full, 3)
  mid <- (head(t, -1) + tail(t, -1)) / 2
  D <- diff(spline.basis(mid, full, 3, deriv = 2))
  ineq <- list(A = rbind(-spline.basis(t, full, 3, deriv = 1),
                         spline.basis(mid, full, 3, deriv = 2)),
               b = rep(0, 39))
  tp <- crq.fit(B, y, tau = 0.05, lambda = 0.1, pen = list(A = D), ineq = ineq,
                path = "tau")
  expect_equal(tp$status, 1L)
  obj <- function(b, tt) rho2(y - drop(B %*% b), tt) + 0.1 * sum(abs(D %*% b))
  P <- tp$path
  ## the first row holds from the start tau, the last is the label tau = 1
  lo <- c(0.05, P$tau[-c(1, nrow(P))]); hi <- P$tau[-1]
  for (k in seq_along(lo)) for (tt in lo[k] + c(0.5, 1 - 1e-6) * (hi[k] - lo[k])) {
    if (tt >= 1) next
    f <- crq.fit(B, y, tau = tt, lambda = 0.1, pen = list(A = D), ineq = ineq)
    expect_lte(obj(tp$path.coef[k, ], tt) - obj(f$coefficients, tt),
               1e-9 * max(1, f$objective), label = sprintf("interval %d at %g", k, tt))
  }
})

test_that("a concave degree-1 lambda path leaves the straight line where it stops being optimal", {
  set.seed(2); x <- runif(30, 0, 10); y <- 3 - 0.08 * (x - 6)^2 + rnorm(30, sd = .4)
  f <- cqss(x, y, degree = 1, shape = "concave", lambda = "sic", lambda.search = "path")
  free <- cqss(x, y, degree = 1, lambda = "sic", lambda.search = "path")
  ## the line's breakpoint is the unconstrained path's (6.42)
  expect_equal(f$path[[1]]$lambda[2], free$path[[1]]$lambda[2], tolerance = 1e-6)
})

test_that("a path whose store fills with its end column ends at an optimum", {
  X2 <- rbind(c(0.55529516241001908, 0.44470483758998081),
              c(0.54820066831109349, 0.45179933168890657))
  y2 <- c(-1.177093744015822, 3.1176549467971424)
  pen2 <- list(A = rbind(c(1, -1), c(1, -1), c(1, -1)), b = c(0, 0, 0))
  r <- crq.fit(X2, y2, tau = 0.25, lambda = 6, pen = pen2, path = "lambda",
               control = crq.control(nptmx = 3))
  expect_equal(r$status, 1L)
  last <- nrow(r$path)
  at <- crq.fit(X2, y2, tau = 0.25, lambda = r$path$lambda[last], pen = pen2)
  b <- r$path.coef[last, ]
  got <- rho2(y2 - drop(X2 %*% b), 0.25) +
    r$path$lambda[last] * sum(abs(pen2$A %*% b))
  expect_equal(got, at$objective, tolerance = 1e-9)
})

test_that("a tau path started at tau = 0 from any start ends with status 1", {
  for (s in c(0.95095954513298697, -3, 0)) {
    r <- crq.fit(matrix(1, 3, 1), rep(0, 3), tau = 0, path = "tau", start = s)
    expect_equal(r$status, 1L)
    expect_equal(tail(r$path$tau, 1), 1)
  }
})

test_that("the CV curve of a concave degree-1 fit equals refits of its folds", {
  set.seed(2); n <- 60; x <- runif(n, 0, 10)
  y <- 3 - 0.08 * (x - 6)^2 + rnorm(n, sd = .4)
  f <- cqss(x, y, degree = 1, shape = "concave", lambda = "cv", folds = 5)
  tab <- f$cv[[1]]
  id <- zarn99:::cqss_check_folds(5, x, rep(TRUE, n), NULL)
  rows <- unique(round(seq(2, nrow(tab), length.out = 6)))
  for (k in rows) {
    lam <- tab$lambda[k]
    loss <- 0
    for (fold in 1:5) {
      tr <- id != fold
      g <- cqss(x[tr], y[tr], degree = 1, shape = "concave", knots = f$knots,
                lambda = lam * sum(tr) / n)
      u <- y[!tr] - predict(g, x[!tr])
      loss <- loss + sum(u * (0.5 - (u < 0)))
    }
    expect_equal(tab$cv[k], loss / n, tolerance = 1e-7,
                 label = sprintf("cv on interval %d (lambda %g)", k, lam))
  }
})
