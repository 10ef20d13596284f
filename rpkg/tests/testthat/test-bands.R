## Bootstrap bands: coverage of a known quantile curve, constraints in every
## replicate, the same replicates under any future plan, argument checks.

test_that("95% bands cover a known quantile line at about the right width", {
  ## y = 1 + 2 x + N(0, 0.5^2): the median is the line, which a penalty on
  ## the jumps of g'' does not bias, so the band's only job is the spread
  x0 <- c(0.1, 0.3, 0.5, 0.7, 0.9)
  truth <- 1 + 2 * x0
  nsim <- 30L
  est <- matrix(NA_real_, nsim, length(x0))
  cover <- width <- est
  for (s in seq_len(nsim)) {
    set.seed(100 + s)
    x <- runif(80)
    y <- 1 + 2 * x + rnorm(80, sd = 0.5)
    fit <- cqss(x, y, knots = seq(0, 1, length.out = 5), lambda = 2)
    b <- predict(fit, x0, interval = "confidence", R = 40)
    est[s, ] <- b[, "fit"]
    cover[s, ] <- b[, "lwr"] <= truth & truth <= b[, "upr"]
    width[s, ] <- b[, "upr"] - b[, "lwr"]
  }
  ## loose, honest bounds: nominal 0.95 over 150 indicators; a band half as
  ## wide as it should be covers about 0.7
  expect_gt(mean(cover), 0.8)
  ## the width against the spread of the estimate over the simulations
  ratio <- colMeans(width) / (2 * qnorm(0.975) * apply(est, 2L, sd))
  expect_true(all(ratio > 0.6 & ratio < 1.8), info = paste(round(ratio, 2), collapse = " "))
})

test_that("every replicate keeps the shape and the order of the curves", {
  set.seed(3)
  x <- runif(60, 0, 10)
  y <- sqrt(x) + rnorm(60, sd = 0.4)
  fit <- cqss(x, y, tau = c(0.25, 0.75), shape = "increasing", nknots = 6)
  z <- seq(min(fit$knots), max(fit$knots), length.out = 201)
  for (type in c("pairs", "weights")) {
    set.seed(4)
    b <- cqssboot(fit, R = 15, type = type)
    expect_equal(dim(b$coefficients), c(dim(fit$coefficients), 15L))
    for (r in seq_len(15)) {
      g <- vapply(1:2, function(j)
        spline.value(z, fit$knots.full, b$coefficients[, j, r], fit$order), z)
      d <- vapply(1:2, function(j)
        spline.value(z, fit$knots.full, b$coefficients[, j, r], fit$order,
                     deriv = 1), z)
      expect_true(all(d >= -1e-8), info = paste(type, r))
      expect_true(all(g[, 2] - g[, 1] >= -1e-8), info = paste(type, r))
    }
    ## and so do the bands
    band <- predict(fit, z, interval = "confidence", boot = b)
    for (k in c("lwr", "upr")) {
      expect_true(all(diff(band[, 1, k]) >= -1e-8 & diff(band[, 2, k]) >= -1e-8))
      expect_true(all(band[, 2, k] - band[, 1, k] >= -1e-8))
    }
  }
  ## lambda chosen again in every replicate
  set.seed(5)
  b <- cqssboot(fit, R = 4, lambda = "select")
  expect_equal(dim(b$lambda), c(2L, 4L))
  expect_false(all(b$lambda == fit$lambda))
})

test_that("the default band: percentiles of weights replicates with lambda chosen again", {
  set.seed(21)
  x <- runif(70, 0, 10)
  y <- sqrt(x) + rnorm(70, sd = 0.3)
  fit <- cqss(x, y, tau = c(0.3, 0.8), shape = "increasing", nknots = 6)
  z <- c(0.5, 2, 5, 9.5)
  set.seed(22)
  b <- cqssboot(fit, R = 12)
  expect_identical(c(b$type, b$lambda.mode), c("weights", "select"))
  set.seed(22)
  expect_identical(b, cqssboot(fit, R = 12, type = "weights", lambda = "select"))
  ## predict() and plot() draw the same replicates by default
  set.seed(22)
  p <- predict(fit, z, interval = "confidence", level = 0.9, R = 12)
  expect_identical(p, predict(fit, z, interval = "confidence", level = 0.9, boot = b))
  set.seed(22)
  pdf(NULL)
  plot(fit, bands = TRUE, R = 12)
  dev.off()
  set.seed(22)
  expect_identical(b$coefficients, cqssboot(fit, R = 12)$coefficients)
  ## the band, from the replicate curves evaluated here: their pointwise 5%
  ## and 95% quantiles (type 7)
  for (j in 1:2) {
    reps <- vapply(seq_len(12), function(r)
      spline.value(z, fit$knots.full, b$coefficients[, j, r], fit$order), z)
    expect_equal(p[, j, "lwr"], apply(reps, 1, function(v) sort(v)[1] +
      0.55 * (sort(v)[2] - sort(v)[1])))
    expect_equal(p[, j, "upr"], apply(reps, 1, function(v) sort(v)[11] +
      0.45 * (sort(v)[12] - sort(v)[11])))
  }
  ## lambda was chosen again, not kept
  expect_gt(length(unique(signif(as.vector(b$lambda), 6))), 2L)
})

test_that("the lower edge of an increasing tau = 0.9 band moves with the curve at the end", {
  ## growth-like data thinning towards the right end (two points in its
  ## last year): pairs resamples at the fit's lambda held the 2.5% edge
  ## flat there; the default replicates keep every point
  set.seed(4)
  x <- 18 * rbeta(200, 1, 1.4)
  y <- 50 + 2 * x + 0.02 * x^3 + (1 + 0.5 * x) * rnorm(200)
  fit <- cqss(x, y, tau = 0.9, shape = "increasing", nknots = 8)
  z <- max(x) - c(0.6, 0)
  rise <- function(band) diff(band[, "lwr"]) / diff(band[, "fit"])
  set.seed(1)
  old <- predict(fit, z, interval = "confidence", R = 50, bootstrap = "pairs",
                 boot.lambda = "fixed")
  set.seed(1)
  new <- predict(fit, z, interval = "confidence", R = 50)
  expect_lt(rise(old), 0.3)
  expect_gt(rise(new), 0.6)
})

test_that("replicates do not depend on the future plan", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  set.seed(8)
  x <- runif(50)
  y <- x^2 + rnorm(50, sd = 0.2)
  fit <- cqss(x, y, tau = c(0.3, 0.7), nknots = 6, lambda = 0.5)
  old <- future::plan(future::sequential)
  ## so small a job would run here: send it to the workers all the same
  oopt <- options(zarn99.future.min = 0)
  on.exit({
    future::plan(old)
    options(oopt)
  }, add = TRUE)
  set.seed(11)
  b1 <- cqssboot(fit, R = 6, type = "weights")
  set.seed(11)
  p1 <- cqssboot(fit, R = 6)
  c1 <- cqss(x, y, tau = 0.5, nknots = 6, lambda = "cv", folds = 3)
  future::plan(future::multisession, workers = 2)
  set.seed(11)
  b2 <- cqssboot(fit, R = 6, type = "weights")
  set.seed(11)
  p2 <- cqssboot(fit, R = 6)
  c2 <- cqss(x, y, tau = 0.5, nknots = 6, lambda = "cv", folds = 3)
  expect_identical(b1$coefficients, b2$coefficients)
  expect_identical(p1$coefficients, p2$coefficients)
  expect_identical(c1$cv, c2$cv)
  expect_identical(c1$coefficients, c2$coefficients)
})

test_that("bad band arguments are refused with clear messages", {
  fit <- cqss(dist ~ speed, data = cars, lambda = 1)
  expect_error_table(list(
    "level above 1" = list(quote(predict(fit, 10, interval = "confidence", level = 1.5)),
                           "'level' must be a single number strictly between 0 and 1"),
    "level 0" = list(quote(predict(fit, 10, interval = "confidence", level = 0)),
                     "'level' must be a single number strictly between 0 and 1"),
    "one replicate" = list(quote(predict(fit, 10, interval = "confidence", R = 1)),
                           "'R' must be a whole number of bootstrap replicates, at least 2"),
    "R not whole" = list(quote(cqssboot(fit, R = 2.5)),
                         "'R' must be a whole number of bootstrap replicates, at least 2"),
    "interval kind" = list(quote(predict(fit, 10, interval = "prediction")),
                           "'interval' must be one of \"none\", \"confidence\""),
    "bootstrap kind" = list(quote(cqssboot(fit, type = "wild")),
                            "'type' must be one of \"pairs\", \"weights\""),
    "not a fit" = list(quote(cqssboot(lm(dist ~ speed, cars))),
                       "'object' must be a cqss fit"),
    "foreign boot" = list(quote(predict(fit, 10, interval = "confidence", boot = 1)),
                          "'boot' must be a cqssboot() result of this fit"),
    "bands flag" = list(quote(plot(fit, bands = NA)), "'bands' must be TRUE or FALSE")))
})
