## Bad input to cqss() gives a clear message; solver trouble a warning.

test_that("each bad input gives its message, naming the argument", {
  set.seed(1)
  x <- runif(30)
  y <- x + rnorm(30)
  expect_error_table(list(
    "character x" = list(quote(cqss(as.character(x), y)),
                         "'x' must be a numeric vector"),
    "two-column x" = list(quote(cqss(cbind(x, x), y)),
                          "'x' must be a numeric vector"),
    "factor y" = list(quote(cqss(x, factor(y > 0))),
                      "'y' must be a numeric vector"),
    "NA in x" = list(quote(cqss(replace(x, 3, NA), y)),
                     "'x' must not contain NA, NaN or infinite values"),
    "Inf in y" = list(quote(cqss(x, replace(y, 2, Inf))),
                      "'y' must not contain NA, NaN or infinite values"),
    "no data" = list(quote(cqss(numeric(0), numeric(0))),
                     "'x' must hold at least one value"),
    "lengths differ" = list(quote(cqss(x, y[-1])),
                            "'y' must have length length(x) = 30"),
    "weights of wrong length" = list(quote(cqss(x, y, weights = 1:3)),
                                     "'weights' must have length length(x) = 30"),
    "negative weight" = list(quote(cqss(x, y, weights = replace(rep(1, 30), 4, -1))),
                             "'weights' must be nonnegative"),
    "all weights zero" = list(quote(cqss(x, y, weights = rep(0, 30))),
                              "'weights' must not all be zero"),
    "tau = 0" = list(quote(cqss(x, y, tau = 0)), "'tau' must lie in (0, 1)"),
    "tau above 1" = list(quote(cqss(x, y, tau = c(0.5, 1.2))),
                         "'tau' must lie in (0, 1)"),
    "tau NA" = list(quote(cqss(x, y, tau = NA_real_)),
                    "'tau' must not contain NA"),
    "tau empty" = list(quote(cqss(x, y, tau = numeric(0))),
                       "'tau' must hold at least one value"),
    "repeated tau" = list(quote(cqss(x, y, tau = c(0.5, 0.5))),
                          "'tau' must not repeat a value"),
    "degree 3" = list(quote(cqss(x, y, degree = 3)), "'degree' must lie in 1..2"),
    "degree fraction" = list(quote(cqss(x, y, degree = 1.5)),
                             "'degree' must be a single whole number"),
    "negative lambda" = list(quote(cqss(x, y, lambda = -1)),
                             "'lambda' must lie in [0, Inf]"),
    "lambda per tau" = list(quote(cqss(x, y, tau = c(0.2, 0.5, 0.8),
                                       lambda = 1:2)),
                            paste("'lambda' must be NULL (the default criterion), \"sic\", \"aic\",",
                                  "\"cv\", one value or one per tau")),
    "too few distinct x" = list(quote(cqss(rep(c(1, 2), 10), rnorm(20), degree = 2)),
                                "'x' has only 2 distinct values of positive weight; a spline of degree 2 needs at least 3"),
    "regression spline with too many knots" = list(
      quote(cqss(rep(1:5, 4), rnorm(20), degree = 1, lambda = 0,
                 knots = seq(1, 5, by = 0.5))),
      "'lambda' = 0 needs at least as many distinct x values (5) as the regression spline has coefficients (9)"),
    "nknots 1" = list(quote(cqss(x, y, nknots = 1)), "'nknots' must lie in 2.."),
    "nknots above distinct x" = list(quote(cqss(x, y, nknots = 31)),
                                     "'nknots' must not exceed the number of distinct x values (30)"),
    "knots one value" = list(quote(cqss(x, y, knots = c(0.5, 0.5))),
                             "'knots' must hold at least two distinct values"),
    "knots not covering x" = list(quote(cqss(x, y, knots = c(0.2, 0.5, 0.8))),
                                  "'knots' must cover the range of x"),
    "unknown shape" = list(quote(cqss(x, y, shape = "monotone")),
                           "'shape' has unknown value 'monotone'"),
    "increasing and decreasing" = list(
      quote(cqss(x, y, shape = c("increasing", "decreasing"))),
      "'shape' must not hold both \"increasing\" and \"decreasing\""),
    "convex and concave" = list(quote(cqss(x, y, shape = c("convex", "concave"))),
                                "'shape' must not hold both \"convex\" and \"concave\""),
    "pointwise outside knot range" = list(
      quote(cqss(x, y, knots = c(0, 0.5, 1),
                 pointwise = data.frame(kind = "=", x = 1.5, y = 0))),
      "'pointwise$x' must lie in the knot range [0, 1], not at 1.5"),
    "pointwise unknown kind" = list(
      quote(cqss(x, y, pointwise = data.frame(kind = ">", x = 0.5, y = 0))),
      "'pointwise$kind' has unknown kind '>'"),
    "pointwise y NA" = list(
      quote(cqss(x, y, pointwise = data.frame(kind = "=", x = 0.5, y = NA_real_))),
      "'pointwise$y' must not contain NA"),
    "pointwise without columns" = list(
      quote(cqss(x, y, pointwise = data.frame(a = 1))),
      "'pointwise' must be a data frame with columns 'kind', 'x' and 'y'"),
    "unused argument" = list(quote(cqss(x, y, lamda = 1)),
                             "unused argument 'lamda'"),
    "smooth covariate also linear" = list(quote(cqss(y ~ x + I(x^2))),
                                          "'formula' has x both in a smooth term and in the linear term I(x^2)"),
    "predict deriv 2" = list(quote(predict(cqss(x, y, lambda = 1), 0.5, deriv = 2)),
                             "'deriv' must lie in 0..1")))
})

test_that("the iteration limit gives one warning per fit, naming the tau affected", {
  set.seed(2)
  x <- runif(80)
  y <- sin(6 * x) + rnorm(80, sd = 0.2)
  expect_warning(cqss(x, y, lambda = 0.01, nknots = 15,
                      control = crq.control(maxit = 2)),
                 paste("tau = 0.5:", crq.status(3), "(solver status 3)"),
                 fixed = TRUE)
  ## a limit that some curves reach and others do not
  msgs <- character(0)
  fit <- withCallingHandlers(
    cqss(x, y, tau = c(0.25, 0.5, 0.75), lambda = 0.01, nknots = 15,
         control = crq.control(maxit = 18)),
    warning = function(w) {
      msgs <<- c(msgs, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  hit <- fit$fit$status == 3L
  expect_true(any(hit) && !all(hit))
  expect_identical(msgs, sprintf("tau = %s: %s (solver status 3)",
                                 paste(fit$tau[hit], collapse = ", "),
                                 crq.status(3)))
})
