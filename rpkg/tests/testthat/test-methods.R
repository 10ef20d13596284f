## Every method on every kind of fit (one curve or additive, one tau or
## several, formula or not), and the messages a new user meets.

method_fits <- function() {
  set.seed(6)
  d <- data.frame(x = runif(80, 0, 10), z = rnorm(80),
                  f = factor(sample(c("a", "b"), 80, TRUE)))
  d$y <- sqrt(d$x) * 2 + 0.5 * d$z + (d$f == "b") + rnorm(80, sd = 0.5)
  list(d = d, fits = list(
    "curve, x and y" = cqss(d$x, d$y, lambda = 1, nknots = 6),
    "curve, formula, three tau" = cqss(y ~ x, data = d, tau = c(0.2, 0.5, 0.8),
                                       shape = "inc", lambda = "sic", nknots = 6),
    "additive, one tau, CV" = cqss(y ~ cs(x, nknots = 6) + z + f, data = d),
    "additive, three tau" = cqss(y ~ cs(x, nknots = 6, shape = "inc") + f,
                                 data = d, tau = c(0.25, 0.5, 0.75),
                                 lambda = 0.5)))
}

test_that("every method runs clean on every kind of fit", {
  mf <- method_fits()
  d <- mf$d
  pdf(NULL)
  on.exit(dev.off())
  for (name in names(mf$fits)) {
    fit <- mf$fits[[name]]
    ntau <- length(fit$tau)
    P <- nrow(fit$coefficients)
    expect_silent(capture.output(print(fit), print(summary(fit)),
                                 print(logLik(fit))))
    ## one line of the likelihood per tau, each with its own df
    out <- capture.output(print(logLik(fit)))
    expect_length(out, ntau)
    expect_match(out, "\\(df=[0-9]+\\)")
    expect_equal(NROW(coef(fit)), P, label = name)
    expect_equal(NROW(fitted(fit)), nrow(d), label = name)
    expect_equal(NROW(residuals(fit)), nrow(d), label = name)
    expect_equal(nobs(fit), nrow(d))
    p <- predict(fit, d[1:5, ])
    expect_equal(NROW(p), 5L, label = name)
    expect_equal(unname(as.matrix(p)), unname(as.matrix(fitted(fit))[1:5, , drop = FALSE]),
                 tolerance = 1e-10, label = name)
    expect_length(AIC(fit), ntau)
    expect_length(BIC(fit), ntau)
    expect_equal(nrow(tidy(fit)), P * ntau)
    expect_equal(nrow(glance(fit)), ntau)
    expect_equal(nrow(augment(fit, data = d)), nrow(d) * ntau)
    up <- update(fit, tau = 0.4, lambda = 2)
    expect_equal(up$tau, 0.4, label = name)
    expect_identical(up$call[[1L]], as.name("cqss"))
    expect_silent(plot(fit))
    if (fit$lambda.chosen) expect_silent(plot(fit, which = "path"))
  }
  ## AIC and BIC across fits: one row per fit and tau
  a <- AIC(mf$fits[[2]], mf$fits[[3]])
  expect_equal(nrow(a), 4L)
  expect_equal(a$AIC, c(AIC(mf$fits[[2]]), AIC(mf$fits[[3]])))
  expect_equal(BIC(mf$fits[[2]], mf$fits[[3]])$BIC,
               c(BIC(mf$fits[[2]]), BIC(mf$fits[[3]])))
})

test_that("summary prints rounding as zero and a choice without jumps as such", {
  fit <- cqss(dist ~ speed, data = cars, tau = c(0.1, 0.5, 0.9),
              shape = "increasing")
  s <- summary(fit)
  flat <- s$flat
  expect_true(any(flat))
  expect_true(all(s$table$penalty[flat] == 0))
  out <- capture.output(print(s))
  expect_true(any(grepl("no jumps (>= ", out, fixed = TRUE)))
  ## no path lines for a fit that followed no path of the full data
  expect_false(any(grepl("path.points", out)))
  expect_true(any(grepl("path.points",
                        capture.output(print(summary(cqss(dist ~ speed, data = cars,
                                                          lambda = "sic")))))))
})

test_that("lambda = Inf is the fit without jumps, and a short formula fits", {
  fit <- cqss(cars$speed, cars$dist, lambda = Inf, shape = "increasing")
  expect_equal(fit$lambda, Inf)
  z <- seq(4, 25, length.out = 50)
  ## a quadratic on the knot range: third differences on an even grid vanish
  expect_lt(max(abs(diff(predict(fit, z), differences = 3))), 1e-8)
  expect_true(all(diff(predict(fit, z)) >= -1e-8))
  ## intercept alone: a sample quantile, whose loss is the least over the
  ## constants at the data
  rho <- function(u, tau) sum(u * (tau - (u < 0)))
  for (tau in c(0.3, 0.5)) {
    one <- cqss(dist ~ 1, data = cars, tau = tau)
    best <- min(vapply(cars$dist, function(c) rho(cars$dist - c, tau), 0))
    expect_equal(rho(cars$dist - fitted(one), tau), best)
  }
})

test_that("the messages a new user meets name what went wrong", {
  y <- c(1, 3, 2, 5, 4, 6)
  fit <- cqss(dist ~ speed, data = cars, lambda = 1)
  expect_error_table(list(
    "no term" = list(quote(cqss(dist ~ 0, data = cars)),
                     "'formula' has no term to fit (no intercept, no covariate)"),
    "ambiguous shape" = list(quote(cqss(cars$speed, cars$dist, shape = "c")),
                             "'shape' has the ambiguous value 'c', which abbreviates \"convex\" and \"concave\""),
    "periodic and monotone" = list(quote(cqss(cars$speed, cars$dist,
                                              shape = c("periodic", "increasing"))),
                                   "'shape' must not combine \"periodic\" with \"increasing\""),
    "negative lambda" = list(quote(cqss(cars$speed, cars$dist, lambda = -1)),
                             "'lambda' must lie in [0, Inf]"),
    "level without interval" = list(quote(predict(fit, 10, level = 1.5)),
                                    "'level' must be a single number strictly between 0 and 1"),
    "unknown argument" = list(quote(predict(fit, 10, foo = 1)), "foo"),
    "matrix newdata" = list(quote(predict(fit, matrix(1:4, 2))),
                            "'newdata' must be a data frame"),
    "bootstrap kind" = list(quote(predict(fit, 10, interval = "confidence",
                                          bootstrap = "x")),
                            "'bootstrap' must be one of \"pairs\", \"weights\""),
    "boot.lambda kind" = list(quote(predict(fit, 10, interval = "confidence",
                                            boot.lambda = "x")),
                              "'boot.lambda' must be one of \"fixed\", \"select\""),
    "huge R" = list(quote(cqssboot(fit, R = 1e10)),
                    "'R' must be at most 1e6 bootstrap replicates")))
  ## few observations: fewer folds, or SIC, and it is said
  expect_warning(f6 <- cqss(1:6, y, lambda = "cv"), "6 observations: 3-fold")
  expect_equal(ncol(attr(f6$cv[[1]], "fold.loss")), 3L)
  expect_warning(f3 <- cqss(1:3, c(1, 3, 2)), "too few for cross-validation")
  expect_equal(f3$criterion, "sic")
  ## folds of one observation, and leave-one-out
  expect_silent(cqss(1:6, y, lambda = "cv", folds = 5))
  loo <- cqss(1:12, sin(1:12), lambda = "cv", folds = 12)
  expect_equal(ncol(attr(loo$cv[[1]], "fold.loss")), 12L)
})
