## Cross-validation in a window of the folds' paths against the folds'
## whole paths: the same choice, and every exact interval of the window one
## of the whole step function's.

cv_case <- function(n, seed, truth) {
  set.seed(seed)
  x <- sort(runif(n))
  f <- switch(truth,
              wave = sin(2 * pi * x),
              rise = 3 * pnorm((x - 0.5) * 6),
              bend = -4 * (x - 0.6)^2)
  list(x = x, y = f + (0.2 + x) * 0.5 * rnorm(n))
}

cv_cases <- list(
  list(n = 300, seed = 1, truth = "wave", shape = "none", degree = 2, tau = 0.5),
  list(n = 400, seed = 2, truth = "rise", shape = "increasing", degree = 2, tau = 0.5),
  list(n = 500, seed = 3, truth = "rise", shape = "increasing", degree = 1, tau = 0.25),
  list(n = 350, seed = 4, truth = "bend", shape = "concave", degree = 2, tau = 0.8),
  list(n = 600, seed = 5, truth = "wave", shape = "none", degree = 1, tau = 0.1),
  list(n = 450, seed = 6, truth = "rise", shape = c("increasing", "concave"),
       degree = 2, tau = c(0.2, 0.6)),
  list(n = 250, seed = 7, truth = "bend", shape = "none", degree = 2, tau = 0.5,
       folds = 3),
  list(n = 800, seed = 8, truth = "rise", shape = "increasing", degree = 2,
       tau = 0.9),
  ## few points: a noisy CV whose least value hides inside a decade
  list(n = 40, seed = 9, truth = "rise", shape = "none", degree = 1, tau = 0.5),
  list(n = 60, seed = 10, truth = "wave", shape = "none", degree = 2, tau = 0.3))

test_that("the window finds the whole path's CV choice, by either rule", {
  for (cs in cv_cases) {
    d <- cv_case(cs$n, cs$seed, cs$truth)
    folds <- if (is.null(cs$folds)) 5L else cs$folds
    for (rule in c("min", "1se")) {
      fit <- function(search)
        cqss(d$x, d$y, tau = cs$tau, degree = cs$degree, shape = cs$shape,
             folds = folds, cv.rule = rule, lambda.search = search)
      whole <- fit("path")
      win <- fit("window")
      label <- sprintf("n = %d, seed %d, rule %s", cs$n, cs$seed, rule)
      expect_equal(win$lambda, whole$lambda, tolerance = 1e-9, label = label)
      expect_equal(coef(win), coef(whole), tolerance = 1e-8, label = label)
      for (j in seq_along(cs$tau)) {
        cw <- win$cv[[j]]
        cp <- whole$cv[[j]]
        expect_equal(cw$cv[attr(cw, "chosen")], cp$cv[attr(cp, "chosen")],
                     tolerance = 1e-12, label = label)
        ## every exact interval of the window lies in an interval of the
        ## whole step function (it is the whole one unless it ends where
        ## the window stopped following), with its value
        ex <- cw[cw$exact, ]
        i <- vapply(ex$lambda, function(l)
          which(cp$lower < l & l <= cp$upper)[1L], 0L)
        expect_true(all(ex$lower >= cp$lower[i] * (1 - 1e-9) &
                          ex$upper <= cp$upper[i] * (1 + 1e-9)), label = label)
        expect_equal(ex$cv, cp$cv[i], tolerance = 1e-10, label = label)
        k <- attr(cw, "chosen")
        expect_equal(c(cw$lower[k], cw$upper[k]),
                     c(cp$lower[i[match(k, which(cw$exact))]],
                       cp$upper[i[match(k, which(cw$exact))]]),
                     tolerance = 1e-9, label = label)
        ## and the window solved far fewer points than the whole paths
        expect_lt(sum(cw$exact), nrow(cp))
      }
    }
  }
})

test_that("the 1-SE rule takes the largest lambda within one standard error of the least CV", {
  d <- cv_case(300, 11, "wave")
  fit <- cqss(d$x, d$y, cv.rule = "1se", lambda.search = "path")
  cv <- fit$cv[[1L]]
  loss <- attr(cv, "fold.loss")
  folds <- zarn99:::cqss_check_folds(5L, d$x, rep(TRUE, 300), NULL)
  wt <- tabulate(folds)
  ## the standard error from the folds' mean held-out losses
  se <- apply(loss, 1L, function(l) sd(l / wt)) / sqrt(5)
  expect_equal(cv$se, se, tolerance = 1e-10)
  k <- which.min(cv$cv)
  within <- cv$cv <= cv$cv[k] + se[k]
  expect_equal(fit$lambda, max(cv$lambda[within]))
  expect_gte(fit$lambda, cv$lambda[k])
  expect_identical(attr(cv, "rule"), "1se")
  expect_error(cqss(d$x, d$y, cv.rule = "mean"), "cv.rule")
})

test_that("a fold's path piece on the rows near its end fits is the full piece", {
  ## n large enough that the rows far from the fits are summed
  for (cs in list(list(seed = 21, truth = "rise", shape = "increasing", tau = 0.5),
                  list(seed = 22, truth = "wave", shape = "none", tau = 0.2),
                  list(seed = 23, truth = "bend", shape = "concave", tau = 0.9))) {
    d <- cv_case(6000, cs$seed, cs$truth)
    w <- rep(1, 6000)
    folds <- zarn99:::cqss_check_folds(5L, d$x, w > 0, NULL)
    tm <- zarn99:::cqss_term("x", d$x, list(shape = cs$shape),
                             list(degree = 2L), w > 0, cs$tau, FALSE, NULL)
    design <- zarn99:::cqss_design(d$y, w, NULL, matrix(0, 6000, 0), list(tm),
                                   NULL, NULL)
    rows <- zarn99:::cqss_curve_rows(design, cs$tau, NULL)
    s <- zarn99:::cqss_cv_setup(design, folds, cs$tau, rows$eq, rows$ineq,
                                crq.control(), NULL)
    ## a piece of the path where it has breakpoints
    for (hi in c(1, 0.1, 0.01, 0.001)) {
      lo <- hi / 2
      ends <- zarn99:::cqss_cv_fold(2L, s, list(fixed = list(
        list(lambda = hi, start = NULL), list(lambda = lo, start = NULL))))
      start <- ends$fixed[[1L]]$coef
      end <- ends$fixed[[2L]]$coef
      full <- zarn99:::cqss_cv_fold(2L, s, list(paths = list(
        list(hi = hi, lo = lo, start = start))))$paths[[1L]]
      if (length(full$lambda) > 10) break
    }
    band <- zarn99:::cqss_cv_fold(2L, s, list(paths = list(
      list(hi = hi, lo = lo, start = start, end = end))))$paths[[1L]]
    label <- paste("seed", cs$seed)
    expect_gt(length(full$lambda), 10)
    ## the piece was solved on a small share of the 4800 training rows
    expect_lt(band$rows, 1200, label = label)
    expect_equal(band$lambda, full$lambda, tolerance = 1e-9, label = label)
    expect_equal(band$loss, full$loss, tolerance = 1e-9, label = label)
  }
})
