## The choice of lambda: AIC along the path, and K-fold cross-validation
## exact on the union of the folds' breakpoints.

cv_data <- function() {
  set.seed(21)
  x <- sort(runif(70))
  list(x = x, y = sin(2 * pi * x) + rnorm(70, sd = 0.3))
}

test_that("AIC is log(loss / n) + interp / n along the path, and chooses its least", {
  d <- cv_data()
  fit <- cqss(d$x, d$y, tau = 0.3, nknots = 10, lambda = "aic")
  p <- fit$path[[1L]]
  expect_equal(p$aic, log(p$loss / 70) + p$interp / 70)
  ok <- p$lambda > 0 & p$status == 1L
  expect_equal(fit$lambda, p$lambda[ok][which.min(p$aic[ok])])
  expect_identical(fit$criterion, "aic")
  ## SIC chooses the least SIC on the same path
  fs <- cqss(d$x, d$y, tau = 0.3, nknots = 10, lambda = "sic")
  expect_equal(fs$lambda, p$lambda[ok][which.min(p$sic[ok])])
})

test_that("CV values on the breakpoint intervals equal held-out losses of fixed-lambda refits", {
  d <- cv_data()
  x <- d$x
  y <- d$y
  tau <- 0.4
  fit <- cqss(x, y, tau = tau, nknots = 10, lambda = "cv", folds = 3)
  cv <- fit$cv[[1L]]
  expect_true(all(cv$lower < cv$upper))
  expect_true(all(cv$lambda > cv$lower & (cv$lambda < cv$upper | !is.finite(cv$upper))))
  ## intervals between consecutive breakpoints of the folds' paths
  expect_equal(cv$lower[-nrow(cv)], cv$upper[-1L])
  folds <- (rank(x, ties.method = "first") - 1L) %% 3L + 1L
  rho <- function(u) sum(u * (tau - (u < 0)))
  k <- attr(cv, "chosen")
  rows <- unique(c(k, round(seq(2, nrow(cv) - 1L, length.out = 5))))
  for (i in rows) {
    held <- sum(vapply(1:3, function(f) {
      tr <- folds != f
      g <- cqss(x[tr], y[tr], tau = tau, knots = fit$knots,
                lambda = cv$lambda[i] * sum(tr) / 70)
      rho(y[!tr] - predict(g, x[!tr]))
    }, 0))
    expect_equal(cv$cv[i], held / 70, tolerance = 1e-7, info = paste("row", i))
  }
  ## the choice is the least value (the largest lambda among ties), and the
  ## fit is the fixed-lambda fit there
  expect_equal(k, which.min(cv$cv))
  expect_equal(fit$lambda, cv$lambda[k])
  fixed <- cqss(x, y, tau = tau, nknots = 10, lambda = cv$lambda[k])
  expect_equal(coef(fit), coef(fixed))
})

test_that("CV with several tau keeps the curves apart and plots its curve", {
  d <- cv_data()
  fit <- cqss(d$x, d$y, tau = c(0.2, 0.8), nknots = 8, lambda = "cv", folds = 4)
  z <- seq(0, 1, length.out = 101)
  z <- z[z >= min(fit$knots) & z <= max(fit$knots)]
  g <- predict(fit, z)
  expect_true(all(g[, 2] >= g[, 1] - 1e-8))
  expect_length(fit$cv, 2L)
  pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(fit, which = "path"))
  expect_silent(plot(cqss(d$x, d$y, tau = c(0.2, 0.8), nknots = 8,
                          lambda = "aic"), which = "path"))
})

test_that("bad criterion arguments are refused", {
  d <- cv_data()
  x <- d$x
  y <- d$y
  expect_error_table(list(
    "unknown criterion" = list(quote(cqss(x, y, lambda = "bic")),
                               paste("'lambda' must be NULL (the default criterion), \"sic\", \"aic\",",
                                     "\"cv\", one value or one per tau")),
    "one fold" = list(quote(cqss(x, y, lambda = "cv", folds = 1)),
                      "'folds' must lie in 2..2147483647"),
    "too many folds" = list(quote(cqss(x, y, lambda = "cv", folds = 71)),
                            "'folds' must not exceed the number of observations of positive weight (70)"),
    "fold vector" = list(quote(cqss(x, y, lambda = "cv", folds = rep(1, 70))),
                         "'folds' must name at least two folds")))
})
