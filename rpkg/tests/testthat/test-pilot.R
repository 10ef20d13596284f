## The start from pilot solves on subsamples (below the reduction's sizes)
## must end at an optimum of the full problem: GLPK's optimum is the
## oracle, the walk from zero (reduce = "none") a second one, on the
## coefficients where the optimum is unique.

ctl <- function(...) crq.control(...)

pilot_cases <- function() {
  set.seed(21)
  n <- 1000
  p <- 20
  g <- make_data(n, p, 3)
  tied <- cbind(1, matrix(sample(0:3, n * (p - 1), TRUE), n))
  w <- rexp(n) + 0.1
  s <- sort(runif(n))
  knots <- c(rep(0, 3), seq(0, 1, length.out = p - 2), rep(1, 3))
  B <- spline.basis(s, knots, 4)
  ys <- 2 * s + 1 / (1 + exp(-12 * (s - 0.5))) + 0.3 * rnorm(n)
  rough <- list(A = diff(diag(p), differences = 2), b = rep(0, p - 2))
  up <- list(A = diff(diag(p)), b = rep(0, p - 1))
  list(
    "median, unique" = list(x = g$x, y = g$y, tau = 0.5, unique = TRUE),
    "tau 0.1" = list(x = g$x, y = g$y, tau = 0.1, unique = TRUE),
    "tau 0.93" = list(x = g$x, y = g$y, tau = 0.93, unique = TRUE),
    "ties in the design (integer regressors)" = list(
      x = tied, y = drop(tied %*% rep(1, p)) / 4 + 3 * runif(n),
      tau = 0.5, unique = TRUE),
    "weights (rows scaled)" = list(x = g$x * w, y = g$y * w, tau = 0.3,
                                   unique = TRUE),
    "equality: coefficients sum to 1" = list(
      x = g$x, y = g$y, tau = 0.5, unique = TRUE,
      eq = list(A = matrix(1, 1, p), b = 1)),
    "increasing spline, L1 roughness (binding rows)" = list(
      x = B, y = ys, tau = 0.5, lambda = 20, pen = rough, ineq = up,
      unique = FALSE),
    "increasing spline, tau 0.2, no penalty" = list(
      x = B, y = ys, tau = 0.2, ineq = up, unique = FALSE))
}

fit_pilot_case <- function(case, control = ctl())
  crq.fit(case$x, case$y, tau = case$tau,
          lambda = if (is.null(case$lambda)) 0 else case$lambda,
          pen = case$pen, eq = case$eq, ineq = case$ineq, control = control)

test_that("the walk from the pilots' point reaches the LP optimum", {
  skip_if_not_installed("Rglpk")
  for (name in names(cases <- pilot_cases())) {
    case <- cases[[name]]
    lam <- if (is.null(case$lambda)) 0 else case$lambda
    ## (the start in the null space has its own test below)
    fit <- fit_pilot_case(case, ctl(null.start = FALSE))
    zero <- fit_pilot_case(case, ctl(reduce = "none"))
    expect_identical(fit$status, 1L, info = name)
    expect_gt(length(fit$pilots$rows), 0L, label = name)
    ## a chain of pilots where the problem has rows beyond the fidelity ones
    expect_identical(length(fit$pilots$rows) > 1L,
                     !is.null(case$eq) || !is.null(case$ineq), info = name)
    expect_gt(fit$iterations[["total"]], sum(fit$pilots$iterations),
              label = name)
    opt <- glpk_optimum(case$x, case$y, case$tau, lam, case$pen, case$eq,
                        case$ineq)
    expect_equal(fit$objective, opt, tolerance = 1e-8, info = name)
    expect_equal(fit$objective, zero$objective, tolerance = 1e-10,
                 info = name)
    ## the objective of the coefficients, by the library
    ev <- crq.eval(case$x, case$y, fit$coefficients, case$tau)
    pen_part <- if (is.null(case$pen)) 0 else
      lam * sum(abs(case$pen$A %*% fit$coefficients - case$pen$b))
    expect_equal(ev$objective + pen_part, opt, tolerance = 1e-8, info = name)
    expect_lt(zarn99:::constraint_violation(fit$coefficients, case$eq,
                                            case$ineq), 1e-9)
    if (case$unique)
      expect_equal(fit$coefficients, zero$coefficients, tolerance = 1e-8,
                   info = name)
  }
})

test_that("without a pilot the fit is the walk from the caller's start", {
  d <- make_data(1000, 20, 4)
  small <- make_data(999, 20, 4)
  few <- make_data(5000, 19, 4)
  ## (the updates following the steps, as crq.fit's under reduce = "auto")
  zero <- function(x, y, ...)
    crq.fit(x, y, ..., control = ctl(reduce = "none", follow.steps = TRUE))
  ## each case: the fit, and the same problem solved with reduce = "none"
  cases <- list(
    "fewer than 1000 rows" = list(crq.fit(small$x, small$y),
                                  zero(small$x, small$y)),
    "fewer than 20 unknowns" = list(crq.fit(few$x, few$y),
                                    zero(few$x, few$y)),
    "a plain regression of reduce.n rows" = list(
      crq.fit(d$x, d$y, control = ctl(reduce.n = 1000L)), zero(d$x, d$y)),
    "tied responses" = list(crq.fit(d$x, round(d$y)),
                            zero(d$x, round(d$y))),
    "a start given" = list(crq.fit(d$x, d$y, start = rep(0.5, 20)),
                           zero(d$x, d$y, start = rep(0.5, 20))),
    "a path" = list(crq.fit(d$x, d$y, path = "tau"),
                    zero(d$x, d$y, path = "tau")),
    "a reduction asked for" = list(
      crq.fit(d$x, d$y, control = ctl(reduce = "global")), NULL))
  for (name in names(cases)) {
    fit <- cases[[name]][[1L]]
    expect_null(fit$pilots, label = name)
    if (!is.null(cases[[name]][[2L]]))
      expect_identical(fit[c("coefficients", "iterations", "active")],
                       cases[[name]][[2L]][c("coefficients", "iterations",
                                             "active")], info = name)
  }
  expect_false(is.null(crq.fit(d$x, d$y)$pilots))
})

test_that("a pilot without an optimum hands on the caller's start", {
  d <- make_data(2000, 25, 6)
  ## 30 iterations end the pilot (it needs more), and the full walk then
  ## starts from zero: the walk of reduce = "none", bit for bit
  fit <- suppressWarnings(crq.fit(d$x, d$y, control = ctl(maxit = 30)))
  zero <- suppressWarnings(crq.fit(d$x, d$y,
                                   control = ctl(maxit = 30, reduce = "none",
                                                 follow.steps = TRUE)))
  expect_identical(fit$pilots$iterations, 31L)
  expect_identical(fit$coefficients, zero$coefficients)
  expect_identical(fit$status, zero$status)
  expect_identical(fit$iterations[["total"]],
                   zero$iterations[["total"]] + 31L)
})

test_that("updates that follow the steps reach the LP optimum", {
  skip_if_not_installed("Rglpk")
  cases <- pilot_cases()
  d <- make_data(1500, 8, 7)
  cases[["tied responses"]] <- list(x = d$x, y = round(d$y), tau = 0.5,
                                    unique = FALSE)
  for (name in names(cases)) {
    case <- cases[[name]]
    lam <- if (is.null(case$lambda)) 0 else case$lambda
    ## the full problem's walk alone, and after the pilots
    for (reduce in c("none", "auto")) {
      fit <- fit_pilot_case(case, ctl(reduce = reduce, follow.steps = TRUE))
      label <- paste(name, reduce)
      expect_identical(fit$status, 1L, info = label)
      opt <- glpk_optimum(case$x, case$y, case$tau, lam, case$pen, case$eq,
                          case$ineq)
      expect_equal(fit$objective, opt, tolerance = 1e-8, info = label)
      expect_lt(zarn99:::constraint_violation(fit$coefficients, case$eq,
                                              case$ineq), 1e-9)
      expect_equal(unname(fit$residuals),
                   drop(case$y - case$x %*% fit$coefficients),
                   tolerance = 1e-9, info = label)
    }
  }
})

test_that("follow.steps is checked, and paths and reduce = \"none\" keep the walk", {
  expect_error(crq.control(follow.steps = NA), "follow.steps")
  expect_error(crq.control(follow.steps = "yes"), "follow.steps")
  d <- make_data(1000, 20, 8)
  same <- function(a, b) identical(a[c("coefficients", "iterations", "path")],
                                   b[c("coefficients", "iterations", "path")])
  own <- crq.fit(d$x, d$y, control = ctl(reduce = "none"))
  expect_true(same(own, crq.fit(d$x, d$y, control = ctl(reduce = "none",
                                                        follow.steps = FALSE))))
  expect_false(same(own, crq.fit(d$x, d$y, control = ctl(reduce = "none",
                                                         follow.steps = TRUE))))
  tau_path <- crq.fit(d$x, d$y, path = "tau", control = ctl(reduce = "none"))
  expect_true(same(tau_path, crq.fit(d$x, d$y, path = "tau",
                                     control = ctl(follow.steps = TRUE))))
})

test_that("a start at the fit in the null space reaches the LP optimum", {
  skip_if_not_installed("Rglpk")
  set.seed(23)
  spline_case <- function(n, p, lambda, ...) {
    s <- sort(runif(n))
    knots <- c(rep(0, 3), seq(0, 1, length.out = p - 2), rep(1, 3))
    B <- spline.basis(s, knots, 4)
    modifyList(list(
      x = B, y = 2 * s + 1 / (1 + exp(-12 * (s - 0.5))) + 0.3 * rnorm(n),
      tau = 0.5, lambda = lambda,
      pen = list(A = diff(diag(p), differences = 2), b = rep(0, p - 2)),
      ineq = list(A = diff(diag(p)), b = rep(0, p - 1))), list(...))
  }
  p <- 20
  cases <- list(
    ## no chain (fewer than 150 rows per column), and a chain whose first
    ## pilot starts there
    "1000 x 50" = c(spline_case(1000, 50, 20), applied = TRUE),
    "1000 x 20" = c(spline_case(1000, p, 20), applied = TRUE),
    "7500 x 50, a chain" = c(spline_case(7500, 50, 150), applied = TRUE),
    ## below 50 columns the chain's first pilot starts at zero (from 30
    ## columns on, where the held start does not apply)
    "4500 x 30, a chain from zero" = c(spline_case(4500, 30, 45),
                                       applied = FALSE),
    ## the held start in place of a chain
    "3000 x 20" = c(spline_case(3000, p, 30), applied = TRUE),
    "tau 0.85, lambda 2" = c(spline_case(800, p, 2, tau = 0.85), applied = TRUE),
    ## met in the null space (a line through the value 1 at the left end)
    "an equality met there" = c(spline_case(800, p, 5,
      eq = list(A = rbind(c(1, rep(0, p - 1))), b = 1)), applied = TRUE),
    ## no line has these three values: the walk from the fit in the null
    ## space meets them
    "equalities not met there" = c(spline_case(800, p, 5,
      eq = list(A = rbind(replace(double(p), 1, 1), replace(double(p), 10, 1),
                          replace(double(p), p, 1)), b = c(0, 3, 4))),
      applied = TRUE),
    ## the null space of an identity penalty is empty
    "L1 penalty on the coefficients" = c(spline_case(800, p, 5,
      pen = list(A = diag(p), b = double(p))), applied = FALSE),
    "penalty rows with a nonzero right-hand side" = c(spline_case(800, p, 5,
      pen = list(A = diff(diag(p), differences = 2), b = rep(0.01, p - 2))),
      applied = FALSE),
    ## two equal columns without penalty: x N has a lower rank than N, and
    ## the fit there leaves one of them at zero
    "equal columns in the null space" = local({
      case <- spline_case(800, p, 5)
      z <- rnorm(800)
      zero <- matrix(0, p - 1L, 2L)
      c(modifyList(case, list(
        x = cbind(case$x, z, z), y = case$y + 0.5 * z,
        pen = list(A = cbind(diff(diag(p), differences = 2), 0, 0),
                   b = rep(0, p - 2)),
        ineq = list(A = cbind(diff(diag(p)), zero), b = rep(0, p - 1)))),
        applied = TRUE, fewer = FALSE)
    }))
  for (name in names(cases)) {
    case <- cases[[name]]
    fit <- fit_pilot_case(case)
    off <- fit_pilot_case(case, ctl(null.start = FALSE))
    expect_identical(fit$status, 1L, info = name)
    expect_identical(!is.null(fit$pilots$null.space) || !is.null(fit$pilots$held),
                     case$applied, info = name)
    ## below held_max_p columns the solver's held start, else the fit there
    expect_identical(!is.null(fit$pilots$held),
                     case$applied && ncol(case$x) < zarn99:::held_max_p,
                     info = name)
    expect_identical(length(fit$pilots$rows) > 0L, grepl("chain", name),
                     info = name)
    opt <- glpk_optimum(case$x, case$y, case$tau, case$lambda, case$pen,
                        case$eq, case$ineq)
    expect_equal(fit$objective, opt, tolerance = 1e-8, info = name)
    expect_equal(fit$objective, off$objective, tolerance = 1e-10, info = name)
    expect_lt(zarn99:::constraint_violation(fit$coefficients, case$eq,
                                            case$ineq), 1e-9)
    if (case$applied) {
      if (!isFALSE(case$fewer))
        expect_lt(fit$iterations[["total"]], off$iterations[["total"]],
                  label = name)
    }
    else
      expect_identical(fit$coefficients, off$coefficients, info = name)
  }
  expect_error(crq.control(null.start = NA), "null.start")
  expect_error(crq.control(null.start = c(TRUE, FALSE)), "null.start")
  ## reduce = "none" keeps the walk from zero unless asked for
  case <- cases[[1L]]
  none <- fit_pilot_case(case, ctl(reduce = "none"))
  expect_null(none$pilots)
  expect_false(is.null(fit_pilot_case(case, ctl(reduce = "none",
                                                null.start = TRUE))$pilots))
})
