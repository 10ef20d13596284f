## The reduced solve (fidelity rows far from the fit globbed into one row
## per side) must reach the optimum of the full problem: the full solve is
## the oracle, on the objective, and on the coefficients where the optimum
## is unique.

ctl <- function(...) crq.control(...)

## Cubic B-spline design on [0, 1] with p functions, its first and second
## differences (increasing coefficients, L1 roughness).
spline_case <- function(x, p) {
  knots <- c(rep(0, 3), seq(0, 1, length.out = p - 2), rep(1, 3))
  list(X = spline.basis(x, knots, 4), D1 = diff(diag(p)),
       D2 = diff(diag(p), differences = 2))
}

reduce_cases <- function() {
  set.seed(11)
  n <- 3000
  g <- make_data(n, 5, 1)
  ties_x <- sample(1:5, n, TRUE)
  s <- sort(runif(n))
  sp <- spline_case(s, 12)
  ys <- 2 * s + sin(6 * s) + 0.3 * rnorm(n)
  w <- rexp(n) + 0.1
  gw <- make_data(n, 4, 2)
  list(
    "median, unique" = list(x = g$x, y = g$y, tau = 0.5, unique = TRUE),
    "tau 0.1" = list(x = g$x, y = g$y, tau = 0.1, unique = TRUE),
    "tau 0.93" = list(x = g$x, y = g$y, tau = 0.93, unique = TRUE),
    "ties, integer data" = list(x = cbind(1, ties_x, ties_x^2),
                                y = round(10 * runif(n)), tau = 0.5,
                                unique = FALSE),
    "weights (rows scaled)" = list(x = gw$x * w, y = gw$y * w, tau = 0.3,
                                   unique = TRUE),
    "equality: coefficients sum to 1" = list(
      x = g$x, y = g$y, tau = 0.5, unique = TRUE,
      eq = list(A = matrix(1, 1, 5), b = 1)),
    "increasing spline, L1 roughness" = list(
      x = sp$X, y = ys, tau = 0.5, lambda = 2, unique = FALSE,
      pen = list(A = sp$D2, b = rep(0, nrow(sp$D2))),
      ineq = list(A = sp$D1, b = rep(0, nrow(sp$D1)))),
    "increasing spline, tau 0.2, no penalty" = list(
      x = sp$X, y = ys, tau = 0.2, unique = FALSE,
      ineq = list(A = sp$D1, b = rep(0, nrow(sp$D1)))))
}

fit_case <- function(case, reduce)
  crq.fit(case$x, case$y, tau = case$tau,
          lambda = if (is.null(case$lambda)) 0 else case$lambda,
          pen = case$pen, eq = case$eq, ineq = case$ineq,
          control = ctl(reduce = reduce))

test_that("the reduced optimum is the full optimum on a table of problems", {
  for (name in names(cases <- reduce_cases())) {
    case <- cases[[name]]
    full <- fit_case(case, "none")
    expect_null(full$reduction)
    for (how in c("global", "local")) {
      info <- paste(name, how)
      red <- fit_case(case, how)
      expect_identical(red$status, 1L, info = info)
      ## per-interval bands may need the full solve at the last round
      if (how == "global") {
        expect_identical(red$reduction$fallback, "none", info = info)
        expect_lt(max(red$reduction$size), nrow(case$x))
      }
      expect_equal(red$objective, full$objective, tolerance = 1e-9,
                   info = info)
      ## the objective of the coefficients on the full data, by the library
      ev <- crq.eval(case$x, case$y, red$coefficients, case$tau)
      pen_part <- if (is.null(case$pen)) 0 else
        case$lambda * sum(abs(case$pen$A %*% red$coefficients))
      expect_equal(ev$objective + pen_part, full$objective,
                   tolerance = 1e-9, info = info)
      expect_lt(zarn99:::constraint_violation(red$coefficients, case$eq,
                                              case$ineq), 1e-9)
      if (case$unique)
        expect_equal(red$coefficients, full$coefficients, tolerance = 1e-8,
                     info = info)
      expect_true(all(red$active <= nrow(case$x) + nrow(case$pen$A) +
                        nrow(case$eq$A) + nrow(case$ineq$A)))
    }
  }
})

## Rows outside the pilot's subsample given a steeper slope in x2: the
## pilot's fit predicts their sides wrongly, a few or many by the shift.
misled_case <- function(n, shift) {
  d <- make_data(n, 3, 5)
  m <- ceiling(0.5 * sqrt(3) * n^(2 / 3))
  pilot <- zarn99:::golden_rows(n, m)
  y <- d$y
  y[-pilot] <- y[-pilot] + shift * d$x[-pilot, 2]
  list(x = d$x, y = y)
}

test_that("rows on the wrong side are moved back, or the band rebuilt", {
  ## moved back: the next reduced problem is the last one plus those rows;
  ## rebuilt: a band twice as wide around the best point so far
  cases <- list(
    "a few wrong: moved back" = list(shift = 0.1, rebuilt = FALSE),
    "many wrong: band rebuilt" = list(shift = 0.3, rebuilt = TRUE))
  for (name in names(cases)) {
    d <- misled_case(4000, cases[[name]]$shift)
    full <- crq.fit(d$x, d$y, control = ctl(reduce = "none"))
    red <- crq.fit(d$x, d$y, control = ctl(reduce = "global"))
    r <- red$reduction
    expect_gt(r$rounds, 1L, label = name)
    expect_gt(r$moved[1L], 0L, label = name)
    expect_identical(r$size[2L] != r$size[1L] + r$moved[1L],
                     cases[[name]]$rebuilt, info = name)
    expect_identical(r$moved[r$rounds], 0L, info = name)
    expect_identical(r$fallback, "none", info = name)
    expect_equal(red$objective, full$objective, tolerance = 1e-9, info = name)
    expect_equal(red$coefficients, full$coefficients, tolerance = 1e-8,
                 info = name)
  }
})

test_that("after the last failed round the full problem is solved", {
  for (rounds in c(1L, 3L)) {
    d <- misled_case(4000, if (rounds == 1L) 0.1 else 2)
    full <- crq.fit(d$x, d$y, control = ctl(reduce = "none"))
    red <- crq.fit(d$x, d$y, control = ctl(reduce = "global",
                                             reduce.rounds = rounds))
    expect_identical(red$reduction$fallback, "rounds")
    expect_identical(red$reduction$rounds, rounds)
    ## the full solve's own trajectory: the same coefficients, bit for bit
    expect_identical(red$coefficients, full$coefficients)
    expect_identical(red$status, full$status)
    expect_identical(red$iterations[["last"]], full$iterations[["last"]])
    expect_gt(red$iterations[["total"]], full$iterations[["total"]])
  }
})

test_that("small problems, paths and reduce = \"none\" solve the full problem", {
  d <- make_data(500, 3, 7)
  expect_null(crq.fit(d$x, d$y)$reduction)
  ## below 20 rows per unknown a reduction cannot pay: not even on request
  expect_null(crq.fit(d$x[1:50, ], d$y[1:50],
                      control = ctl(reduce = "global"))$reduction)
  big <- make_data(12000, 3, 8)
  expect_identical(crq.fit(big$x, big$y)$reduction$method, "global")
  expect_null(crq.fit(big$x, big$y, control = ctl(reduce = "none"))$reduction)
  expect_null(crq.fit(big$x, big$y, control = ctl(reduce.n = 20000))$reduction)
  expect_null(crq.fit(big$x, big$y, path = "tau")$reduction)
})

test_that("cqss at a fixed lambda reaches the full optimum through the reduction", {
  set.seed(3)
  n <- 3000
  x <- runif(n)
  y <- 3 * x + sin(5 * x) + rnorm(n, sd = 0.4)
  w <- rexp(n) + 0.2
  for (deg in 1:2) {
    full <- cqss(x, y, weights = w, lambda = 0.5, degree = deg,
                 shape = "increasing", control = ctl(reduce = "none"))
    red <- cqss(x, y, weights = w, lambda = 0.5, degree = deg,
                shape = "increasing", control = ctl(reduce = "global"))
    expect_equal(red$fit$objective, full$fit$objective, tolerance = 1e-9,
                 info = paste("degree", deg))
    expect_identical(red$fit$status, 1L)
  }
})

test_that("crq.control refuses bad reduction settings", {
  expect_error_table(list(
    "reduce word" = list(quote(crq.control(reduce = "yes")),
                         "'reduce' must be one of"),
    "reduce.n zero" = list(quote(crq.control(reduce.n = 0)),
                           "'reduce.n' must lie in 1.."),
    "reduce.rounds zero" = list(quote(crq.control(reduce.rounds = 0)),
                                "'reduce.rounds' must lie in 1.."),
    "reduce.band zero" = list(quote(crq.control(reduce.band = 0)),
                              "'reduce.band' must lie in (0, Inf)"),
    "reduce.fix 2" = list(quote(crq.control(reduce.fix = 2)),
                          "'reduce.fix' must lie in [0, 1]")))
})
