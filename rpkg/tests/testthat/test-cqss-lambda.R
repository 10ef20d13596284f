## Choosing lambda at scale: the path in chunks, its measure in one go, the
## window search against the whole path, progress, interrupts and
## independent curves.

lambda_data <- function(n, seed) {
  set.seed(seed)
  x <- sort(runif(n))
  y <- sin(2 * pi * x) + (0.2 + x) * rnorm(n)
  list(x = x, y = y)
}

## The problem cqss() builds for one curve without constraints.
lambda_problem <- function(d, degree = 2L) {
  ns <- asNamespace("zarn99")
  n <- length(d$x)
  sp <- ns$cqss_term_space(d$x, rep(TRUE, n), degree, NULL, NULL, NULL)
  J <- ns$cqss_jumps(sp)
  list(B = ns$cqss_basis(d$x, sp), J = J,
       pen = list(A = 2 * J, b = rep(0, nrow(J))),
       lam0 = ns$cqss_lambda_start(sp, rep(1, n)))
}

test_that("the measure of all path points equals the measure of each point", {
  ns <- asNamespace("zarn99")
  d <- lambda_data(300, 1)
  pr <- lambda_problem(d)
  fit <- crq.fit(pr$B, d$y, 0.3, pr$lam0, pen = pr$pen, path = "lambda")
  C <- t(fit$path.coef)
  w <- rep(c(1, 2, 0.5), length.out = 300)
  w[5] <- 0
  got <- ns$cqss_measure_path(C, pr$B, d$y, w, pr$J, 0.3, fit$path$lambda)
  want <- do.call(rbind, lapply(seq_len(ncol(C)), function(k)
    as.data.frame(ns$cqss_measure(C[, k], pr$B, d$y, w, pr$J, 0.3,
                                  fit$path$lambda[k]))))
  expect_identical(got$interp, want$interp)
  expect_equal(got[c("loss", "penalty", "objective", "sic")],
               want[c("loss", "penalty", "objective", "sic")],
               tolerance = 1e-12)
})

test_that("a path run in chunks is the single call, bit for bit", {
  ns <- asNamespace("zarn99")
  d <- lambda_data(400, 2)
  pr <- lambda_problem(d)
  for (tau in c(0.5, 0.2)) {
    ## cqss's paths are warm (crq.control's warm.path)
    one <- crq.fit(pr$B, d$y, tau, pr$lam0, pen = pr$pen, path = "lambda",
                   control = crq.control(warm.path = TRUE))
    for (chunk in c(2L, 5L, 64L)) {
      run <- ns$cqss_path_run(pr$B, d$y, tau, pr$lam0, pr$pen, NULL, NULL,
                              crq.control(), NULL, chunk = chunk)
      label <- sprintf("tau %g, chunk %d", tau, chunk)
      expect_identical(run$info, one$path, label = label)
      expect_identical(run$coef, unname(t(one$path.coef)), label = label)
      expect_identical(run$status, one$status, label = label)
      expect_identical(run$iterations, unname(one$iterations[["total"]]),
                       label = label)
    }
  }
  ## the store bound holds for the whole path, with status 6 as one call
  cut <- suppressWarnings(crq.fit(pr$B, d$y, 0.5, pr$lam0, pen = pr$pen,
                                  path = "lambda",
                                  control = crq.control(nptmx = 30,
                                                        warm.path = TRUE)))
  run <- ns$cqss_path_run(pr$B, d$y, 0.5, pr$lam0, pr$pen, NULL, NULL,
                          crq.control(nptmx = 30), NULL, chunk = 7L)
  expect_identical(run$status, 6L)
  expect_identical(run$info, cut$path)
  ## a lower end stops the path there, its last point the last solution
  lo <- one$path$lambda[40]
  part <- ns$cqss_path_run(pr$B, d$y, 0.2, pr$lam0, pr$pen, NULL, NULL,
                           crq.control(), NULL, lamlo = lo, chunk = 9L)
  k <- nrow(part$info)
  expect_identical(part$info$lambda[k], lo)
  expect_identical(part$info[seq_len(k - 1L), ], one$path[seq_len(k - 1L), ])
})

test_that("a warm path under binding shape rows has the default's breakpoints", {
  ns <- asNamespace("zarn99")
  d <- lambda_data(1500, 7)
  pr <- lambda_problem(d)
  p <- ncol(pr$B)
  ## increasing coefficients: binding where sin(2 pi x) falls
  ineq <- list(A = diff(diag(p)), b = rep(0, p - 1L))
  for (tau in c(0.5, 0.8)) {  # 12 and 94 points
    label <- sprintf("tau %g", tau)
    cold <- crq.fit(pr$B, d$y, tau, pr$lam0, pen = pr$pen, ineq = ineq,
                    path = "lambda", control = crq.control(warm.path = FALSE))
    warm <- crq.fit(pr$B, d$y, tau, pr$lam0, pen = pr$pen, ineq = ineq,
                    path = "lambda", control = crq.control(warm.path = TRUE))
    expect_identical(warm$status, cold$status, label = label)
    expect_equal(warm$path$lambda, cold$path$lambda, tolerance = 1e-9,
                 label = label)
    expect_equal(warm$path[c("sumrq", "suml1")], cold$path[c("sumrq", "suml1")],
                 tolerance = 1e-8, label = label)
    expect_lt(warm$iterations[["total"]], cold$iterations[["total"]] / 5)
    ## chunks pass the carried penalty parameter on: the single call's path
    run <- ns$cqss_path_run(pr$B, d$y, tau, pr$lam0, pr$pen, NULL, ineq,
                            crq.control(), NULL, chunk = 3L)
    expect_identical(run$info, warm$path, label = label)
    expect_identical(run$coef, unname(t(warm$path.coef)), label = label)
  }
})

test_that("the window search finds the least SIC of the whole path", {
  cases <- list(
    list(n = 600, seed = 3, tau = 0.5, shape = "none"),
    list(n = 900, seed = 4, tau = 0.1, shape = "none"),
    list(n = 700, seed = 5, tau = 0.75, shape = "increasing"),
    list(n = 800, seed = 6, tau = c(0.25, 0.5, 0.9), shape = "none"))
  for (cs in cases) {
    d <- lambda_data(cs$n, cs$seed)
    if (cs$shape == "increasing") d$y <- d$y + 8 * d$x
    label <- sprintf("n %d, seed %d", cs$n, cs$seed)
    whole <- cqss(d$x, d$y, tau = cs$tau, shape = cs$shape,
                  lambda = "sic", lambda.search = "path")
    win <- cqss(d$x, d$y, tau = cs$tau, shape = cs$shape,
                lambda = "sic", lambda.search = "window")
    expect_identical(attr(win$path[[1]], "search"), "window")
    expect_lt(max(vapply(win$path, nrow, 0L) / vapply(whole$path, nrow, 0L)),
              1, label = label)
    expect_equal(win$fit$sic, whole$fit$sic, tolerance = 1e-12, label = label)
    ## the chosen point is a solution at its lambda: a fixed solve there
    ## reaches the same objective
    for (j in seq_along(cs$tau)) {
      at <- cqss(d$x, d$y, tau = cs$tau[j], shape = cs$shape,
                 lambda = win$lambda[j])
      if (length(cs$tau) == 1L)
        expect_equal(win$fit$objective[j], at$fit$objective,
                     tolerance = 1e-9, label = label)
    }
  }
})

test_that("progress reaches its end, over all curves as one", {
  skip_if_not_installed("progressr")
  d <- lambda_data(3000, 7)
  for (search in c("window", "path", "cv")) {
    steps <- NULL
    amount <- 0
    updates <- 0
    progressr::with_progress(
      withCallingHandlers(
        cqss(d$x, d$y, tau = c(0.25, 0.75),
             lambda = if (search == "cv") "cv" else "sic",
             lambda.search = if (search == "cv") "window" else search,
             noncrossing = search != "path"),
        progression = function(cond) {
          if (identical(cond$type, "initiate")) steps <<- cond$steps
          if (identical(cond$type, "update")) {
            amount <<- amount + cond$amount
            updates <<- updates + 1
          }
        }),
      handlers = progressr::handler_void(), enable = TRUE)
    ## cross-validation reports once for all curves, as one curve
    total <- if (search == "cv") 100 else 200
    expect_identical(as.numeric(steps), total, label = search)
    expect_identical(as.numeric(amount), total, label = search)
    if (search != "path") expect_gt(updates, 5, label = search)
  }
})

test_that("an interrupt ends a long fit and leaves R usable", {
  skip_on_os("windows")
  cases <- list(
    "a long path (between and inside chunks)" = list(
      c("set.seed(1); n <- 40000; x <- sort(runif(n))",
        "y <- sin(2 * pi * x) + (0.2 + x) * rnorm(n)"),
      "cqss(x, y, lambda = 'sic', lambda.search = 'path')", 1.5),
    "cross-validation in a window (between rounds and inside solves)" = list(
      c("set.seed(1); n <- 40000; x <- sort(runif(n))",
        "y <- sin(2 * pi * x) + (0.2 + x) * rnorm(n)"),
      "cqss(x, y)", 2),
    ## (the call takes some 2 s more: answered by the call, not after it)
    "a single long native call" = list(
      c("set.seed(1); n <- 60000; p <- 40",
        "X <- cbind(1, matrix(rnorm(n * (p - 1)), n)); y <- drop(X %*% rnorm(p)) + rnorm(n)"),
      "crq.fit(X, y, tau = 0.3, control = crq.control(reduce = 'none'))", 0.8))
  for (name in names(cases)) {
    r <- do.call(interrupt_child, setNames(cases[[name]], c("setup", "fit", "after")))
    skip_if(is.null(r), "no Rscript beside this R")
    expect_identical(r$out, c("interrupted", "55"), label = name)
  }
})

test_that("curves without the non-crossing rows are the single fits", {
  d <- lambda_data(500, 8)
  taus <- c(0.2, 0.5, 0.8)
  free <- cqss(d$x, d$y, tau = taus, lambda = "sic", noncrossing = FALSE)
  for (j in seq_along(taus)) {
    one <- cqss(d$x, d$y, tau = taus[j], lambda = "sic")
    expect_identical(unname(coef(free)[, j]), unname(coef(one)))
    expect_identical(free$lambda[j], one$lambda)
  }
  fixed <- cqss(d$x, d$y, tau = taus, lambda = 0.1, noncrossing = FALSE)
  expect_identical(unname(coef(fixed)[, 2]),
                   unname(coef(cqss(d$x, d$y, tau = 0.5, lambda = 0.1))))
  expect_error(cqss(d$x, d$y, noncrossing = NA), "'noncrossing' must be TRUE or FALSE")
  expect_error(cqss(d$x, d$y, lambda.search = "grid"),
               "'lambda.search' must be one of")
})
