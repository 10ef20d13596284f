## Numerical behaviour of crq.fit: optima against quantreg's rq, the
## evaluation routine, constraints, paths, status codes and the trace.

data_sets <- list(
  "n 40, p 2, tau 0.5" = list(n = 40, p = 2, tau = 0.5, seed = 1),
  "n 60, p 3, tau 0.25" = list(n = 60, p = 3, tau = 0.25, seed = 2),
  "n 100, p 5, tau 0.9" = list(n = 100, p = 5, tau = 0.9, seed = 3),
  "n 25, p 4, tau 0.1" = list(n = 25, p = 4, tau = 0.1, seed = 4)
)

## quantreg's optimum of sum rho_tau(y - x b) subject to R b >= r.
rq_rho <- function(x, y, tau, R = NULL, r = NULL) {
  fit <- if (is.null(R)) quantreg::rq.fit(x, y, tau = tau, method = "br") else
    quantreg::rq.fit(x, y, tau = tau, method = "fnc", R = R, r = r)
  res <- y - drop(x %*% fit$coefficients)
  sum(res * (tau - (res < 0)))
}

## The penalty lambda |A b - c| as pairs of pseudo-observations:
## |v| = rho_tau(v) + rho_tau(-v) for every tau, and the solver's objective
## is 2 sum rho_tau + lambda sum |A b - c|.
augment <- function(x, y, A, c, lambda) {
  h <- lambda / 2
  list(x = rbind(x, h * A, -h * A), y = c(y, h * c, -h * c))
}

test_that("without penalty and constraints the optimum is rq's", {
  skip_if_not_installed("quantreg")
  for (name in names(data_sets)) {
    ds <- data_sets[[name]]
    d <- make_data(ds$n, ds$p, ds$seed)
    fit <- crq.fit(d$x, d$y, tau = ds$tau)
    expect_identical(fit$status, 1L, info = name)
    expect_equal(fit$rho, rq_rho(d$x, d$y, ds$tau), tolerance = 1e-9,
                 info = name)
    expect_equal(fit$objective, 2 * fit$rho, tolerance = 1e-12, info = name)
    ## a vertex: p observations interpolated, found among the active rows
    expect_true(fit$nfix >= 1 && fit$nfix <= ds$p, info = name)
    expect_true(all(abs(fit$residuals[fit$active]) < 1e-8), info = name)
  }
})

test_that("an intercept-only fit is a sample quantile", {
  set.seed(9)
  y <- rexp(31)
  for (tau in c(0.1, 0.5, 0.8)) {
    fit <- crq.fit(matrix(1, 31, 1), y, tau = tau)
    q <- sort(y)[ceiling(31 * tau)]
    expect_equal(unname(fit$coefficients), q, info = sprintf("tau %g", tau))
  }
})

test_that("crq.eval reproduces the objective of a fit, penalty included", {
  d <- make_data(50, 4, seed = 7)
  A <- diff(diag(4))
  for (lambda in c(0, 0.5, 3)) {
    fit <- crq.fit(d$x, d$y, tau = 0.3, lambda = lambda,
                   pen = list(A = A, b = c(0, 0.5, 0)))
    ev <- crq.eval(d$x, d$y, fit$coefficients, 0.3,
                   pen = list(A = lambda * A, b = lambda * c(0, 0.5, 0)))
    expect_equal(ev$objective, fit$objective, tolerance = 1e-10,
                 info = sprintf("lambda %g", lambda))
    expect_equal(ev$residuals, fit$residuals, tolerance = 1e-12)
  }
})

test_that("a penalised fit reaches the optimum of the augmented rq problem", {
  skip_if_not_installed("quantreg")
  d <- make_data(60, 4, seed = 8)
  A <- diff(diag(4))
  b <- c(0.5, 0, -0.5)
  for (lambda in c(0.3, 2, 20)) {
    fit <- crq.fit(d$x, d$y, tau = 0.6, lambda = lambda,
                   pen = list(A = A, b = b))
    aug <- augment(d$x, d$y, A, b, lambda)
    expect_identical(fit$status, 1L)
    expect_equal(fit$objective, 2 * rq_rho(aug$x, aug$y, 0.6),
                 tolerance = 1e-9, info = sprintf("lambda %g", lambda))
  }
})

test_that("constrained fits hold the constraints and reach the LP optimum", {
  skip_if_not_installed("quantreg")
  d <- make_data(80, 3, seed = 10)
  cases <- list(
    "slope bounded above" = list(ineq = list(A = rbind(c(0, -1, 0)), b = -1)),
    "two coefficients fixed" = list(eq = list(A = rbind(c(1, 0, 0),
                                                        c(0, 1, 1)),
                                              b = c(0.5, 4))),
    "equality and inequality" = list(eq = list(A = rbind(c(0, 1, -1)), b = 0),
                                     ineq = list(A = rbind(c(1, 0, 0)), b = 2)))
  for (name in names(cases)) {
    cs <- cases[[name]]
    fit <- crq.fit(d$x, d$y, tau = 0.4, eq = cs$eq, ineq = cs$ineq)
    expect_identical(fit$status, 1L, info = name)
    if (length(fit$eq.residuals))
      expect_true(all(abs(fit$eq.residuals) < 1e-8), info = name)
    if (length(fit$ineq.residuals))
      expect_true(all(fit$ineq.residuals > -1e-8), info = name)
    R <- rbind(cs$eq$A, if (!is.null(cs$eq)) -cs$eq$A, cs$ineq$A)
    r <- c(cs$eq$b, if (!is.null(cs$eq)) -cs$eq$b, cs$ineq$b)
    expect_equal(fit$rho, rq_rho(d$x, d$y, 0.4, R, r), tolerance = 1e-6,
                 info = name)
  }
})

test_that("active rows are named by block and hold zero residuals", {
  d <- make_data(30, 3, seed = 12)
  fit <- crq.fit(d$x, d$y, tau = 0.5, eq = list(A = rbind(c(1, 1, 1)), b = 6))
  expect_true(all(grepl("^(x|eq)[0-9]+$", names(fit$active))))
  rows <- sub("^x", "", names(fit$active)[startsWith(names(fit$active), "x")])
  expect_true(all(abs(fit$residuals[as.integer(rows)]) < 1e-8))
  expect_true("eq1" %in% names(fit$active))
  expect_identical(fit$nfix, length(fit$active))
})

test_that("lambda = 0 leaves the penalty rows out", {
  d <- make_data(30, 3, seed = 13)
  plain <- crq.fit(d$x, d$y, tau = 0.7)
  with_pen <- crq.fit(d$x, d$y, tau = 0.7, lambda = 0,
                      pen = list(A = diff(diag(3))))
  expect_equal(with_pen$rho, plain$rho, tolerance = 1e-12)
  expect_length(with_pen$pen.residuals, 2)
})

test_that("a start point and the seed give repeatable results", {
  d <- make_data(40, 3, seed = 14)
  a <- crq.fit(d$x, d$y, tau = 0.5, control = crq.control(seed = 99))
  zunif(5)
  b <- crq.fit(d$x, d$y, tau = 0.5, control = crq.control(seed = 99))
  expect_identical(a$coefficients, b$coefficients)
  s <- crq.fit(d$x, d$y, tau = 0.5, start = a$coefficients)
  expect_equal(s$rho, a$rho, tolerance = 1e-10)
})

test_that("the lambda path decreases, and each point is optimal on its stretch", {
  d <- make_data(40, 6, seed = 15)
  A <- diff(diag(6), differences = 2)
  fit <- crq.fit(d$x, d$y, tau = 0.5, lambda = 50, pen = list(A = A),
                 path = "lambda")
  P <- fit$path
  expect_s3_class(P, "data.frame")
  expect_identical(names(P), c("tau", "lambda", "status", "sumrq", "suml1",
                               "nfix"))
  expect_identical(dim(fit$path.coef), c(nrow(P), 6L))
  expect_gt(nrow(P), 2)
  expect_true(all(diff(P$lambda) < 0))
  expect_equal(P$lambda[1], 50)
  expect_true(all(P$tau == 0.5))
  expect_true(all(P$status == 1L))
  ## as lambda falls the penalty sum cannot fall, nor the fidelity sum rise
  slack <- 1e-8 * max(1, P$suml1, P$sumrq)
  expect_true(all(diff(P$suml1) >= -slack))
  expect_true(all(diff(P$sumrq) <= slack))
  ## point j holds from its lambda down to the next one
  for (j in seq_len(nrow(P) - 1L)) {
    lam <- sqrt(P$lambda[j] * P$lambda[j + 1])
    direct <- crq.fit(d$x, d$y, tau = 0.5, lambda = lam, pen = list(A = A))
    ev <- crq.eval(d$x, d$y, fit$path.coef[j, ], 0.5,
                   pen = list(A = lam * A))
    expect_equal(ev$objective, direct$objective, tolerance = 1e-8,
                 info = sprintf("point %d, lambda %g", j, lam))
  }
})

test_that("the tau path rises from 0 to 1, each point rq-optimal on its stretch", {
  skip_if_not_installed("quantreg")
  d <- make_data(30, 2, seed = 16)
  fit <- crq.fit(d$x, d$y, tau = 0.2, path = "tau")
  P <- fit$path
  expect_identical(fit$status, 1L)
  expect_identical(dim(fit$path.coef), c(nrow(P), 2L))
  expect_true(all(diff(P$tau) > 0))
  expect_identical(P$tau[c(1, nrow(P))], c(0, 1))
  expect_true(all(P$lambda == 0))
  ## point j holds from its tau up to the next one (the first point was
  ## solved at the start 0.2 and is relabelled as the end tau = 0)
  expect_gte(P$tau[2], 0.2)
  for (j in 2:(nrow(P) - 1L)) {
    tau <- (P$tau[j] + P$tau[j + 1]) / 2
    res <- d$y - drop(d$x %*% fit$path.coef[j, ])
    expect_equal(sum(res * (tau - (res < 0))), rq_rho(d$x, d$y, tau),
                 tolerance = 1e-8, info = sprintf("point %d, tau %g", j, tau))
  }
})

test_that("status codes become warnings with the status message", {
  d <- make_data(30, 2, seed = 17)
  infeasible <- list(A = rbind(c(0, 1), c(0, -1)), b = c(1, 0))
  expect_warning(f2 <- crq.fit(d$x, d$y, ineq = infeasible),
                 crq.status(2), fixed = TRUE)
  expect_identical(f2$status, 2L)
  expect_warning(f3 <- crq.fit(d$x, d$y, control = crq.control(maxit = 1)),
                 crq.status(3), fixed = TRUE)
  expect_identical(f3$status, 3L)
  expect_warning(f6 <- crq.fit(d$x, d$y, path = "tau",
                               control = crq.control(nptmx = 3)),
                 crq.status(6), fixed = TRUE)
  expect_identical(f6$status, 6L)
  expect_lte(nrow(f6$path), 3)
})

test_that("contradictory constraints never pass silently as solved", {
  ## A linear spline on 8 knots with penalised slope jumps and the
  ## contradiction g(4) >= 5, g(4) <= 3.  At a large lambda the solver's
  ## relative test can accept a point whose coefficients have grown to about
  ## 1e16 and still violate a row (status 1); crq.fit measures the rows
  ## against the size of the data and warns.
  set.seed(11)
  x <- sort(runif(120, 0, 10))
  y <- sin(x) + 0.3 * x + rnorm(120, sd = 0.3)
  t <- quantile(unique(x), seq(0, 1, length.out = 8), names = FALSE)
  knots <- c(t[1], t, t[8])
  B <- spline.basis(x, knots, 2)
  slopes <- spline.basis((t[-1] + t[-8]) / 2, knots, 2, deriv = 1)
  pen <- list(A = 2 * diff(slopes))
  g4 <- spline.basis(4, knots, 2)
  ineq <- list(A = rbind(g4, -g4), b = c(5, -3))
  for (lambda in c(1e3, 1e4, 1e5)) {
    fit <- NULL
    expect_warning(fit <- crq.fit(B, y, lambda = lambda, pen = pen,
                                  ineq = ineq),
                   "the constraints could not be met", fixed = TRUE,
                   label = sprintf("lambda %g", lambda))
    expect_lt(min(fit$ineq.residuals), -0.5, label = sprintf("lambda %g", lambda))
    expect_match(fit$message, "the constraints could not be met", fixed = TRUE,
                 label = sprintf("lambda %g", lambda))
  }
  ## a feasible constrained fit stays silent
  expect_silent(crq.fit(B, y, lambda = 1, pen = pen,
                        ineq = list(A = g4, b = 0)))
  ## the rows must hold to 1e-6 of the largest |y| (here its negative end)
  ## and |b|; blocks may be absent (NULL), as cqss passes them
  unmet <- zarn99:::unmet_violation
  yy <- c(-3, 1)
  expect_identical(unmet(2e-6, NULL, NULL, yy), 0)
  expect_identical(unmet(4e-6, NULL, NULL, yy), 4e-6)
  expect_identical(unmet(4e-6, NULL, list(A = g4, b = 10), yy), 0)
  expect_identical(unmet(2e-5, list(A = g4, b = -10), NULL, yy), 2e-5)
  expect_identical(unmet(NA_real_, NULL, NULL, yy), Inf)
})

test_that("the trace appears on R's console and can be captured", {
  d <- make_data(30, 3, seed = 18)
  out <- capture.output(fit <- crq.fit(d$x, d$y, tau = 0.5,
                                       control = crq.control(trace = 1)))
  expect_identical(out,
    "  N[rq,L1]= (30, 0); ([ei]qc= 0,0, vars=3)  _fixed_ (tau,lam)= (0.5, 0):")
  out3 <- capture.output(invisible(crq.fit(d$x, d$y, tau = 0.5,
                                           control = crq.control(trace = 3))))
  expect_match(out3[1], "^ dcrqL1lt\\(\\): N\\[rq,L1\\]= \\(30, 0\\)")
  expect_gte(sum(grepl("^  \\[ic= ", out3)), fit$iterations[["total"]])
  expect_match(out3[length(out3)], "^end of inner loop, needed icyc = ")
  out2 <- capture.output(invisible(crq.fit(d$x, d$y, tau = 0.5, path = "tau",
                                           control = crq.control(trace = 2))))
  expect_true(any(grepl("NLT: TAU = ", out2, fixed = TRUE)))
  expect_identical(capture.output(invisible(crq.fit(d$x, d$y))), character(0))
})

test_that("fits print and give coefficients with zarn99's methods, quantreg loaded or not", {
  skip_if_not_installed("quantreg")
  loadNamespace("quantreg")
  d <- make_data(20, 2, seed = 19)
  fit <- crq.fit(d$x, d$y)
  expect_s3_class(fit, c("zarn99_crq", "crq"), exact = TRUE)
  out <- capture.output(print(fit))
  expect_identical(out[1], "Constrained quantile regression fit")
  expect_true(any(grepl("Status 1: optimal point found", out, fixed = TRUE)))
  expect_identical(coef(fit), fit$coefficients)
})

test_that("a path store that fills up with the path's end point has not cut it", {
  d <- make_data(25, 3, seed = 20)
  A <- diff(diag(3))
  for (kind in c("lambda", "tau")) {
    args <- list(d$x, d$y, tau = 0.3, lambda = 5, pen = list(A = A),
                 path = kind)
    full <- do.call(crq.fit, args)
    npt <- nrow(full$path)
    exact <- expect_silent(do.call(crq.fit, c(args, list(
      control = crq.control(nptmx = npt)))))
    expect_identical(exact$status, full$status, info = kind)
    expect_identical(exact$path, full$path, info = kind)
    expect_warning(cut <- do.call(crq.fit, c(args, list(
      control = crq.control(nptmx = npt - 1L)))), crq.status(6), fixed = TRUE)
    expect_identical(cut$status, 6L, info = kind)
    ## (only a complete tau path relabels its first point as the end tau = 0)
    kept <- 2:nrow(cut$path)
    expect_identical(cut$path[kept, ], full$path[kept, ], info = kind)
    expect_identical(cut$path.coef, full$path.coef[seq_len(nrow(cut$path)), ],
                     info = kind)
  }
})

test_that("the solver stays inside arrays of the documented sizes", {
  ## Every output array gets a tail of sentinels past its documented size;
  ## the tails must come back untouched from solves and from paths.
  d <- make_data(20, 4, seed = 21)
  A <- diff(diag(4))
  n <- 20L; p <- 4L; tail_len <- 50L
  ctl <- crq.control()
  for (kind in c("fixed", "lambda", "tau")) {
    nl1 <- 3L; neq <- 1L; nineq <- 2L
    m <- n + nl1 + neq + nineq
    E <- rbind(d$x, A, c(1, 1, 1, 1), rbind(c(0, 1, 0, 0), c(0, 0, 0, 1)))
    f <- c(d$y, 0, 0, 0, 10, -5, -5)
    nptmx <- if (kind == "fixed") 2L else 40L
    wk <- zarn99:::solver_workspace_length(p, m)
    store <- zarn99:::path_store_rows(p) * nptmx
    sentinel <- 12345.678
    tl <- switch(kind, fixed = c(0.4, 1), lambda = c(0.4, -1), tau = c(-1, 1))
    z <- .Fortran("drqssbc", nrq = n, nl1 = nl1, neqc = neq, niqc = nineq,
                  nskip = 0L, nvars = p, nact = 0L, ifl = 0L, maxit = 1000L,
                  trace = 0L, e = c(t(E), rep(sentinel, tail_len)), lde = p,
                  x = c(double(p), rep(sentinel, tail_len)),
                  f = c(f, rep(sentinel, tail_len)), rqL1n = 0,
                  res = c(double(m), rep(sentinel, tail_len)),
                  ix = c(integer(m), rep(-99L, tail_len)),
                  wk = c(double(wk), rep(sentinel, tail_len)),
                  npt = 0L, nptmx = nptmx,
                  path = c(double(store), rep(sentinel, tail_len)),
                  tl = tl, eps = ctl$eps, big = ctl$big, tol = ctl$tol,
                  icyc_itot = integer(2), tau0 = 0.4, nfix = 0L,
                  nfixmx = p + 1L, lam0 = 1, pexp = ctl$pexp,
                  PACKAGE = "zarn99")
    expect_true(z$ifl %in% c(1L, 6L), info = kind)
    tails <- list(e = z$e[length(E) + seq_len(tail_len)],
                  x = z$x[p + seq_len(tail_len)],
                  f = z$f[m + seq_len(tail_len)],
                  res = z$res[m + seq_len(tail_len)],
                  wk = z$wk[wk + seq_len(tail_len)],
                  path = z$path[store + seq_len(tail_len)])
    for (name in names(tails))
      expect_true(all(tails[[name]] == sentinel),
                  info = sprintf("%s: tail of %s", kind, name))
    expect_true(all(z$ix[m + seq_len(tail_len)] == -99L), info = kind)
  }
})

test_that("a B-spline fit with ordered coefficients is a monotone curve", {
  set.seed(22)
  x0 <- sort(runif(120))
  y0 <- sin(4 * x0) + rnorm(120, sd = 0.2)   # rises, then falls
  knots <- c(0, 0, 0, 0, seq(0.1, 0.9, by = 0.1), 1, 1, 1, 1)
  B <- spline.basis(x0, knots, 4)
  nb <- ncol(B)
  D1 <- diff(diag(nb))
  fit <- crq.fit(B, y0, tau = 0.5, lambda = 0.05,
                 pen = list(A = diff(diag(nb), differences = 2)),
                 ineq = list(A = D1, b = rep(0, nb - 1)))
  expect_identical(fit$status, 1L)
  expect_true(all(fit$ineq.residuals > -1e-9))
  grid <- seq(0, 1, length.out = 201)
  slope <- spline.value(grid, knots, fit$coefficients, 4, deriv = 1)
  expect_true(all(slope > -1e-8))
  expect_equal(drop(B %*% fit$coefficients), unname(fit$fitted.values))
})

test_that("the end of a lambda path is the unpenalised optimum", {
  skip_if_not_installed("quantreg")
  d <- make_data(50, 5, seed = 23)
  A <- diff(diag(5))
  fit <- crq.fit(d$x, d$y, tau = 0.35, lambda = 10, pen = list(A = A),
                 path = "lambda")
  last <- nrow(fit$path)
  expect_equal(fit$path$lambda[last], crq.control()$eps)
  res <- d$y - drop(d$x %*% fit$path.coef[last, ])
  rho_end <- sum(res * (0.35 - (res < 0)))
  optimum <- rq_rho(d$x, d$y, 0.35)
  ## the penalty at the end weighs eps times the penalty sum at most
  expect_gte(rho_end, optimum - 1e-9)
  expect_lte(rho_end, optimum + crq.control()$eps * fit$path$suml1[last] + 1e-9)
})

test_that("badly scaled data still end with status 1 at rq's optimum", {
  skip_if_not_installed("quantreg")
  set.seed(1)
  n <- 50
  X <- cbind(1, rnorm(n))
  Y <- drop(X %*% c(1, 2)) + rnorm(n)
  ref <- 2 * rq_rho(X, Y, 0.5)
  cases <- list(
    "design times 1e6" = list(x = X * 1e6, y = Y, scale = 1),
    "response times 1e37" = list(x = X, y = Y * 1e37, scale = 1e37),
    "start far away" = list(x = X, y = Y, scale = 1, start = c(1e51, -1e51)))
  for (name in names(cases)) {
    cs <- cases[[name]]
    fit <- crq.fit(cs$x, cs$y, start = cs$start)
    expect_identical(fit$status, 1L, info = name)
    expect_equal(fit$objective / cs$scale, ref, tolerance = 1e-9, info = name)
  }
  ## lambda 1e12 on the slope: the fit is the sample median
  fit <- crq.fit(X, Y, lambda = 1e12, pen = list(A = matrix(c(0, 1), 1), b = 0))
  expect_identical(fit$status, 1L)
  expect_equal(fit$objective, sum(abs(Y - median(Y))), tolerance = 1e-9)
})
