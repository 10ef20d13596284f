x <- cbind(1, 1:6)
y <- c(1, 3, 2, 5, 4, 6)
A <- rbind(c(0, 1))
knots <- c(0, 0, 0, 0.5, 1, 1, 1)

test_that("crq.fit refuses bad arguments, naming them", {
  expect_error_table(list(
    "x vector" = list(quote(crq.fit(1:6, y)), "'x' must be a numeric matrix"),
    "x character" = list(quote(crq.fit(matrix("a", 6, 2), y)),
                         "'x' must be a numeric matrix"),
    "x no columns" = list(quote(crq.fit(matrix(0, 6, 0), y)),
                          "'x' must have at least one column"),
    "x with NA" = list(quote(crq.fit(replace(x, 3, NA), y)),
                       "'x' must not contain NA, NaN or infinite values"),
    "x zero row" = list(quote(crq.fit(rbind(x, 0), c(y, 1))),
                        "'x' has rows whose entries are all zero (row 7)"),
    "y short" = list(quote(crq.fit(x, y[-1])),
                     "'y' must have length nrow(x) = 6"),
    "y text" = list(quote(crq.fit(x, letters[1:6])),
                    "'y' must be a numeric vector"),
    "y infinite" = list(quote(crq.fit(x, replace(y, 2, Inf))),
                        "'y' must not contain NA"),
    "tau above 1" = list(quote(crq.fit(x, y, tau = 1.5)),
                         "'tau' must lie in [0, 1]"),
    "tau two values" = list(quote(crq.fit(x, y, tau = c(0.2, 0.8))),
                            "'tau' must be a single finite number"),
    "tau NA" = list(quote(crq.fit(x, y, tau = NA_real_)),
                    "'tau' must be a single finite number"),
    "lambda negative" = list(quote(crq.fit(x, y, lambda = -1)),
                             "'lambda' must lie in [0, Inf]"),
    "lambda infinite" = list(quote(crq.fit(x, y, lambda = Inf)),
                             "'lambda' must be a single finite number"),
    "lambda at big" = list(quote(crq.fit(x, y, lambda = 10,
                                         control = list(big = 10))),
                           "'lambda' must be smaller than control$big"),
    "pen not list" = list(quote(crq.fit(x, y, pen = A)),
                          "'pen' must be NULL or a list(A = <matrix>, b = <vector>)"),
    "pen unknown entry" = list(quote(crq.fit(x, y, pen = list(A = A, c = 1))),
                               "'pen' must be NULL or a list"),
    "pen columns" = list(quote(crq.fit(x, y, pen = list(A = cbind(1, 2, 3)))),
                         "'pen$A' must have 2 columns, as 'x' has"),
    "pen rhs length" = list(quote(crq.fit(x, y, pen = list(A = A, b = 1:2))),
                            "'pen$b' must have length nrow(pen$A) = 1"),
    "pen zero row" = list(quote(crq.fit(x, y, lambda = 1,
                                        pen = list(A = rbind(A, 0)))),
                          "'pen$A' has rows whose entries are all zero (row 2)"),
    "eq not matrix" = list(quote(crq.fit(x, y, eq = list(A = 1, b = 1))),
                        "'eq$A' must be a numeric matrix"),
    "eq NaN rhs" = list(quote(crq.fit(x, y, eq = list(A = A, b = NaN))),
                        "'eq$b' must not contain NA"),
    "ineq zero row" = list(quote(crq.fit(x, y, ineq = list(A = rbind(c(0, 0))))),
                           "'ineq$A' has rows whose entries are all zero"),
    "start length" = list(quote(crq.fit(x, y, start = 1)),
                          "'start' must have length ncol(x) = 2"),
    "path unknown" = list(quote(crq.fit(x, y, path = "both")),
                          "'path' must be one of \"none\", \"lambda\", \"tau\""),
    "lambda path without pen" = list(quote(crq.fit(x, y, lambda = 1,
                                                   path = "lambda")),
                                     "'pen' must hold penalty rows"),
    "lambda path from 0" = list(quote(crq.fit(x, y, pen = list(A = A),
                                              path = "lambda")),
                                "'lambda' (the start of the lambda path) must exceed"),
    "lambda path pen rhs" = list(quote(crq.fit(x, y, lambda = 1,
                                               pen = list(A = A, b = 1),
                                               path = "lambda")),
                                 "'pen$b' must be zero when path = \"lambda\""),
    "too few rows" = list(quote(crq.fit(x[1, , drop = FALSE], y[1])),
                          "needs at least ncol(x) = 2"),
    "control not list" = list(quote(crq.fit(x, y, control = 1)),
                              "'control' must be a list"),
    "control unknown" = list(quote(crq.fit(x, y, control = list(tolerance = 1))),
                             "'control' has unknown entries: tolerance"),
    "control bad value" = list(quote(crq.fit(x, y, control = list(trace = 4))),
                               "'trace' must lie in 0..3"),
    "nskip too large" = list(quote(crq.fit(x, y, control = list(nskip = 1))),
                             "'control$nskip' must not exceed the number of inequality rows (0)")
  ))
})

test_that("crq.control refuses bad settings, naming them", {
  expect_error_table(list(
    "tol zero" = list(quote(crq.control(tol = 0)), "'tol' must lie in (0, 1)"),
    "tol text" = list(quote(crq.control(tol = "a")),
                      "'tol' must be a single finite number"),
    "big one" = list(quote(crq.control(big = 1)), "'big' must lie in (1, Inf]"),
    "eps half" = list(quote(crq.control(eps = 0.5)),
                      "'eps' must lie in (0, 0.5)"),
    "maxit zero" = list(quote(crq.control(maxit = 0)),
                        "'maxit' must lie in 1.."),
    "maxit fraction" = list(quote(crq.control(maxit = 2.5)),
                            "'maxit' must be a single whole number"),
    "trace negative" = list(quote(crq.control(trace = -1)),
                            "'trace' must lie in 0..3"),
    "pexp 4" = list(quote(crq.control(pexp = 4)), "'pexp' must lie in [-8, 4)"),
    "pexp NA" = list(quote(crq.control(pexp = NA)),
                     "'pexp' must be a single finite number"),
    "nptmx 1" = list(quote(crq.control(nptmx = 1)), "'nptmx' must lie in 2.."),
    "nfixmx 0" = list(quote(crq.control(nfixmx = 0)),
                      "'nfixmx' must lie in 1.."),
    "nskip negative" = list(quote(crq.control(nskip = -1)),
                            "'nskip' must lie in 0.."),
    "seed zero" = list(quote(crq.control(seed = 0)),
                       "'seed' must lie in 1..99729"),
    "seed modulus" = list(quote(crq.control(seed = 99730)),
                          "'seed' must lie in 1..99729"),
    "seed fixed point" = list(quote(crq.control(seed = 49865)),
                              "'seed' must not be 49865")
  ))
})

test_that("crq.control fills in its documented defaults", {
  ctl <- crq.control()
  expect_identical(names(ctl), names(formals(crq.control)))
  expect_identical(ctl[c("tol", "big", "eps", "trace", "pexp", "nskip",
                         "seed")],
                   list(tol = 1e-10, big = 1e30, eps = 1e-6, trace = 0L,
                        pexp = 0, nskip = 0L, seed = 1L))
  expect_null(ctl$maxit)
  expect_null(ctl$nptmx)
  expect_null(ctl$nfixmx)
})

test_that("crq.eval refuses bad arguments, naming them", {
  expect_error_table(list(
    "x vector" = list(quote(crq.eval(1:6, y, c(0, 1), 0.5)),
                      "'x' must be a numeric matrix"),
    "y length" = list(quote(crq.eval(x, y[1:3], c(0, 1), 0.5)),
                      "'y' must have length nrow(x) = 6"),
    "beta length" = list(quote(crq.eval(x, y, 1, 0.5)),
                         "'beta' must have length ncol(x) = 2"),
    "beta NA" = list(quote(crq.eval(x, y, c(NA, 1), 0.5)),
                     "'beta' must not contain NA"),
    "tau negative" = list(quote(crq.eval(x, y, c(0, 1), -0.1)),
                               "'tau' must lie in [0, 1]"),
    "pen columns" = list(quote(crq.eval(x, y, c(0, 1), 0.5,
                                        pen = list(A = matrix(1, 1, 3)))),
                         "'pen$A' must have 2 columns")
  ))
})

test_that("spline.basis and spline.value refuse bad arguments, naming them", {
  expect_error_table(list(
    "x text" = list(quote(spline.basis("a", knots, 3)),
                    "'x' must be a numeric vector"),
    "x NA" = list(quote(spline.basis(c(0.1, NA), knots, 3)),
                  "'x' must not contain NA"),
    "knots NA" = list(quote(spline.basis(0.5, c(knots, NA), 3)),
                      "'knots' must not contain NA"),
    "order zero" = list(quote(spline.basis(0.5, knots, 0)),
                        "'order' must lie in 1.."),
    "order fraction" = list(quote(spline.basis(0.5, knots, 2.5)),
                            "'order' must be a single whole number"),
    "too few knots" = list(quote(spline.basis(0.5, knots, 4)),
                           "'knots' must have at least 2 * order = 8 entries"),
    "knots unsorted" = list(quote(spline.basis(0.5, rev(knots), 3)),
                            "'knots' must be nondecreasing"),
    "empty first interval" = list(quote(spline.basis(0.5, c(0, 0, 0, 0, 1, 1, 1), 3)),
                                  "'knots' must have knots[order] < knots[order + 1]"),
    "deriv too high" = list(quote(spline.basis(0.5, knots, 3, deriv = 3)),
                            "'deriv' must lie in 0..order - 1 = 0..2"),
    "deriv negative" = list(quote(spline.basis(0.5, knots, 3, deriv = -1)),
                            "'deriv' must lie in 0..order - 1"),
    "deriv length" = list(quote(spline.basis(c(0.2, 0.5, 0.7), knots, 3,
                                             deriv = c(0, 1))),
                          "'deriv' must be whole numbers, one for all points or one per point (3)"),
    "value coef length" = list(quote(spline.value(0.5, knots, 1:3, 3)),
                               "'coef' must have length length(knots) - order = 4"),
    "value coef NA" = list(quote(spline.value(0.5, knots, c(1, NA, 2, 3), 3)),
                           "'coef' must not contain NA"),
    "value deriv per point" = list(quote(spline.value(c(0.2, 0.5), knots, 1:4, 3,
                                                      deriv = c(0, 1))),
                                   "'deriv' must be whole numbers, one for all points or one per point (1)")
  ))
})

test_that("zunif refuses bad arguments, naming them", {
  expect_error_table(list(
    "n negative" = list(quote(zunif(-1)), "'n' must lie in 0.."),
    "n fraction" = list(quote(zunif(1.5)), "'n' must be a single whole number"),
    "n two values" = list(quote(zunif(1:2)), "'n' must be a single whole number"),
    "seed zero" = list(quote(zunif(3, seed = 0)), "'seed' must lie in 1..99729"),
    "seed negative" = list(quote(zunif(3, seed = -5)), "'seed' must lie in 1..99729"),
    "seed fixed point" = list(quote(zunif(3, seed = 49865)),
                              "'seed' must not be 49865")
  ))
})

test_that("errors are reported as coming from the user's call", {
  err <- tryCatch(crq.fit(x, y, tau = 2), error = identity)
  expect_identical(as.character(conditionCall(err)[[1L]]), "crq.fit")
})

test_that("crq.status gives one distinct message per code", {
  msgs <- crq.status(0:7)
  expect_length(unique(msgs), 8)
  ## one sentence that names the remedy and claims no optimality
  expect_match(crq.status(3), "^iteration limit reached[^.]*crq.control\\(maxit =\\)$")
  expect_false(grepl("usually", crq.status(3), fixed = TRUE))
  expect_identical(crq.status(c(1, 1)), rep(crq.status(1), 2))
  expect_identical(crq.status(12), "unknown status 12")
  expect_error(crq.status("1"), "'code' must hold whole numbers", fixed = TRUE)
  expect_error(crq.status(1.5), "'code' must hold whole numbers", fixed = TRUE)
})
