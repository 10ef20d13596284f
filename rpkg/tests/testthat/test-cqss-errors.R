## Bad input to cqss() gives a clear message; solver trouble a warning.

test_that("each bad input gives its message", {
  set.seed(1)
  x <- runif(30)
  y <- x + rnorm(30)
  cases <- list(
    list(name = "character x", args = list(as.character(x), y),
         msg = "'x' must be a numeric vector"),
    list(name = "factor y", args = list(x, factor(y > 0)),
         msg = "'y' must be a numeric vector"),
    list(name = "NA in x", args = list(replace(x, 3, NA), y),
         msg = "'x' contains missing or non-finite"),
    list(name = "Inf in y", args = list(x, replace(y, 2, Inf)),
         msg = "'y' contains missing or non-finite"),
    list(name = "lengths differ", args = list(x, y[-1]),
         msg = "differ in length"),
    list(name = "weights of wrong length", args = list(x, y, weights = 1:3),
         msg = "'weights' must be a numeric vector of length 30"),
    list(name = "negative weight",
         args = list(x, y, weights = replace(rep(1, 30), 4, -1)),
         msg = "'weights' must be finite and nonnegative"),
    list(name = "all weights zero", args = list(x, y, weights = rep(0, 30)),
         msg = "all weights are zero"),
    list(name = "tau = 0", args = list(x, y, tau = 0),
         msg = "'tau' must lie strictly between 0 and 1"),
    list(name = "tau above 1", args = list(x, y, tau = c(0.5, 1.2)),
         msg = "'tau' must lie strictly between 0 and 1"),
    list(name = "tau NA", args = list(x, y, tau = NA_real_),
         msg = "'tau' must lie strictly between 0 and 1"),
    list(name = "repeated tau", args = list(x, y, tau = c(0.5, 0.5)),
         msg = "'tau' has repeated values"),
    list(name = "degree 3", args = list(x, y, degree = 3),
         msg = "'degree' must be 1 or 2"),
    list(name = "negative lambda", args = list(x, y, lambda = -1),
         msg = "'lambda' must be NULL"),
    list(name = "too few distinct x",
         args = list(rep(c(1, 2), 10), rnorm(20), degree = 2),
         msg = "only 2 distinct x values; a spline of degree 2 needs at least 3"),
    list(name = "regression spline with too many knots",
         args = list(rep(1:5, 4), rnorm(20), degree = 1, lambda = 0,
                     knots = seq(1, 5, by = 0.5)),
         msg = "fewer distinct x values \\(5\\) than the regression spline has coefficients \\(9\\)"),
    list(name = "knots not covering x",
         args = list(x, y, knots = c(0.2, 0.5, 0.8)),
         msg = "do not cover the range of x"),
    list(name = "unknown shape", args = list(x, y, shape = "monotone"),
         msg = "unknown shape"),
    list(name = "increasing and decreasing",
         args = list(x, y, shape = c("increasing", "decreasing")),
         msg = "exclude each other"),
    list(name = "pointwise outside knot range",
         args = list(x, y, knots = c(0, 0.5, 1),
                     pointwise = data.frame(kind = "=", x = 1.5, y = 0)),
         msg = "outside the knot range \\[0, 1\\]"),
    list(name = "pointwise unknown kind",
         args = list(x, y, pointwise = data.frame(kind = ">", x = 0.5, y = 0)),
         msg = "unknown pointwise kind"),
    list(name = "pointwise without columns",
         args = list(x, y, pointwise = data.frame(a = 1)),
         msg = "columns 'kind', 'x' and 'y'"),
    list(name = "unused argument", args = list(x, y, lamda = 1),
         msg = "unused argument 'lamda'"))
  for (cs in cases)
    expect_error(do.call(cqss, cs$args), cs$msg, label = cs$name)
  expect_error(cqss(y ~ x + I(x^2)), "exactly one predictor")
  expect_error(predict(cqss(x, y, lambda = 1), 0.5, deriv = 2),
               "'deriv' must be 0 or 1")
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
         control = crq.control(maxit = 15)),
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
