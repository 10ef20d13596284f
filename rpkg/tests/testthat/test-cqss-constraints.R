## Constraints of cqss() hold on the whole knot range, checked on a dense grid.

wave_data <- function(n = 120, seed = 11) {
  set.seed(seed)
  x <- sort(runif(n, 0, 10))
  y <- sin(x) + 0.3 * x + rnorm(n, sd = 0.3)
  list(x = x, y = y)
}

dense_grid <- function(fit, m = 2001) {
  t <- fit$knots
  seq(t[1L], t[length(t)], length.out = m)
}

## Scale of the curve, for tolerances relative to it.
curve_scale <- function(fit) max(1, abs(fit$y))

test_that("shape constraints hold everywhere on the knot range", {
  d <- wave_data()
  cases <- list(
    list(name = "increasing", shape = "increasing"),
    list(name = "decreasing", shape = "decreasing"),
    list(name = "convex", shape = "convex"),
    list(name = "concave", shape = "concave"),
    list(name = "increasing+concave", shape = c("increasing", "concave")),
    list(name = "decreasing+convex", shape = c("decreasing", "convex")))
  for (degree in 1:2) for (cs in cases) {
    label <- sprintf("%s, degree %d", cs$name, degree)
    yy <- if ("decreasing" %in% cs$shape) -d$y else d$y
    fit <- cqss(d$x, yy, degree = degree, shape = cs$shape, lambda = 0.5,
                nknots = 12)
    expect_equal(fit$fit$status, 1L, label = label)
    z <- dense_grid(fit)
    g <- predict(fit, z)
    d1 <- predict(fit, z, deriv = 1)
    d2 <- diff(g, differences = 2)
    tol <- 1e-7 * curve_scale(fit)
    if ("increasing" %in% cs$shape) {
      expect_gte(min(d1), -tol, label = paste(label, "min g'"))
      expect_gte(min(diff(g)), -tol, label = paste(label, "min diff g"))
    }
    if ("decreasing" %in% cs$shape) {
      expect_lte(max(d1), tol, label = paste(label, "max g'"))
      expect_lte(max(diff(g)), tol, label = paste(label, "max diff g"))
    }
    if ("convex" %in% cs$shape)
      expect_gte(min(d2), -tol, label = paste(label, "min 2nd difference"))
    if ("concave" %in% cs$shape)
      expect_lte(max(d2), tol, label = paste(label, "max 2nd difference"))
  }
})

test_that("the constraints bind on data that violate them", {
  ## Otherwise the grid checks above would pass without any constraint.
  d <- wave_data()
  free <- cqss(d$x, d$y, degree = 2, lambda = 0.5, nknots = 12)
  z <- dense_grid(free)
  curvature <- diff(predict(free, z), differences = 2) / diff(z)[1]^2
  expect_lt(min(predict(free, z, deriv = 1)), -0.1)
  expect_gt(max(curvature), 0.1)
  expect_lt(min(curvature), -0.1)
})

test_that("periodic fits agree at the ends", {
  set.seed(5)
  x <- runif(150, 0, 2 * pi)
  y <- cos(x) + 0.5 * x / pi + rnorm(150, sd = 0.2)
  for (degree in 1:2) {
    label <- sprintf("degree %d", degree)
    fit <- cqss(x, y, degree = degree, shape = "periodic", lambda = 0.2,
                knots = seq(0, 2 * pi, length.out = 10))
    ends <- c(0, 2 * pi)
    g <- predict(fit, ends)
    expect_equal(g[1L], g[2L], tolerance = 1e-8, label = label)
    if (degree == 2L) {
      d1 <- predict(fit, ends, deriv = 1)
      expect_equal(d1[1L], d1[2L], tolerance = 1e-8, label = label)
    }
    ## without the constraint the trend makes the ends differ
    free <- cqss(x, y, degree = degree, lambda = 0.2,
                 knots = seq(0, 2 * pi, length.out = 10))
    gf <- predict(free, ends)
    expect_gt(abs(gf[1L] - gf[2L]), 0.3, label = label)
  }
})

test_that("pointwise constraints hold to the solver's tolerance", {
  d <- wave_data()
  pw <- data.frame(kind = c("=", "deriv", ">=", "<="),
                   x = c(2, 5, 7.5, 9),
                   y = c(3, -1, 2.5, -0.5))
  for (degree in 1:2) {
    label <- sprintf("degree %d", degree)
    fit <- cqss(d$x, d$y, degree = degree, pointwise = pw, lambda = 0.3,
                nknots = 15)
    expect_equal(fit$fit$status, 1L, label = label)
    expect_equal(predict(fit, 2), 3, tolerance = 1e-9, label = label)
    expect_equal(predict(fit, 5, deriv = 1), -1, tolerance = 1e-9,
                 label = label)
    expect_gte(predict(fit, 7.5), 2.5 - 1e-9, label = label)
    expect_lte(predict(fit, 9), -0.5 + 1e-9, label = label)
  }
})

test_that("a pointwise constraint at a knot and at the range ends", {
  d <- wave_data()
  t <- seq(min(d$x), max(d$x), length.out = 8)
  pw <- data.frame(kind = c("=", "=", "="), x = c(t[1], t[4], t[8]),
                   y = c(0, 1, 2))
  for (degree in 1:2) {
    fit <- cqss(d$x, d$y, degree = degree, knots = t, pointwise = pw,
                lambda = 0.3)
    expect_equal(unname(predict(fit, pw$x)), pw$y, tolerance = 1e-9,
                 label = sprintf("degree %d", degree))
  }
})

test_that("contradictory constraints are reported as infeasible", {
  d <- wave_data()
  cases <- list(
    list(name = "g >= 5 and g <= 3 at one point",
         args = list(pointwise = data.frame(kind = c(">=", "<="), x = c(4, 4),
                                            y = c(5, 3)))),
    list(name = "increasing but g(2) = 10, g(8) = 0",
         args = list(shape = "increasing",
                     pointwise = data.frame(kind = c("=", "="), x = c(2, 8),
                                            y = c(10, 0)))))
  for (cs in cases) for (lam in list(0, 1, NULL)) {
    args <- c(list(d$x, d$y, degree = 1, nknots = 8, lambda = lam), cs$args)
    expect_error(do.call(cqss, args), "infeasible.*solver status [0-9]",
                 label = paste(cs$name, "lambda", format(lam)))
  }
})
