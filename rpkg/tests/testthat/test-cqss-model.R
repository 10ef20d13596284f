## The model pipeline beyond the single curve: non-crossing rows at the
## extreme parametric patterns, cross-validation and bootstrap bands of
## additive fits, centred term plots.

model_data <- function(n = 150, seed = 11) {
  set.seed(seed)
  d <- data.frame(age = runif(n, 0, 10), z = rnorm(n),
                  sex = factor(sample(c("f", "m"), n, TRUE)),
                  g = factor(sample(c("a", "b", "c", "d"), n, TRUE)))
  d$y <- 3 * log1p(d$age) + (d$sex == "m") + 0.5 * d$z +
    rnorm(n, sd = 0.4 + d$age / 20)
  d
}

test_that("the kept patterns span the hull of all patterns", {
  set.seed(2)
  n <- 300
  z <- rnorm(n)
  f <- sample(1:4, n, TRUE)
  dummies <- outer(f, 2:4, "==") + 0
  cases <- list(
    "one covariate" = list(Z = cbind(1, z), most = 2),
    "factor" = list(Z = cbind(1, dummies), most = 4),
    "factor and covariate" = list(Z = cbind(1, dummies, z), most = 8),
    "two covariates" = list(Z = cbind(1, z, runif(n)), most = n),
    "interaction" = list(Z = cbind(1, z, dummies, z * dummies), most = n),
    "no parametric part" = list(Z = matrix(0, n, 0), most = 1))
  for (name in names(cases)) {
    Z <- cases[[name]]$Z
    keep <- zarn99:::cqss_extreme_patterns(Z)
    expect_lte(nrow(keep), cases[[name]]$most, label = name)
    if (ncol(Z) == 0L) next
    ## every kept row is a pattern, and every direction's maximum over all
    ## patterns is reached on the kept ones (so their hulls agree)
    expect_true(all(do.call(paste, as.data.frame(keep)) %in%
                      do.call(paste, as.data.frame(Z))), label = name)
    U <- matrix(rnorm(ncol(Z) * 2000), ncol(Z))
    expect_equal(apply(keep %*% U, 2, max), apply(Z %*% U, 2, max),
                 tolerance = 1e-12, label = name)
  }
})

test_that("non-crossing rows at the extreme patterns give the optimum of rows at every pattern", {
  d <- model_data(n = 120)
  for (form in list(y ~ cs(age, nknots = 6) + z + sex,
                    y ~ cs(age, shape = "inc", nknots = 6) + g)) {
    fit <- cqss(form, data = d, tau = c(0.2, 0.5, 0.8), lambda = 0.5)
    mt <- terms(fit)
    tm <- zarn99:::cqss_term("age", d$age, list(knots = fit$knots,
                             shape = fit$shape), list(degree = 2L),
                             rep(TRUE, nrow(d)), fit$tau, TRUE, NULL)
    Xp <- fit$xp
    design <- zarn99:::cqss_design(d$y, rep(1, nrow(d)), NULL, Xp, list(tm),
                                   NULL, NULL)
    every <- design
    every$patterns <- unique(Xp)
    ## with a numeric covariate far fewer rows than patterns
    if ("z" %in% all.vars(form))
      expect_lt(nrow(design$patterns), nrow(every$patterns) / 10)
    run <- function(des) zarn99:::cqss_fit_curves(
      des, fit$tau, rep(0.5, 3), NA_character_, "auto", "min", 5L, TRUE,
      crq.control(), NULL)
    a <- run(design)
    b <- run(every)
    obj <- function(r) vapply(r$fits, `[[`, 0, "objective")
    expect_equal(obj(a), obj(b), tolerance = 1e-9)
    expect_equal(obj(a), fit$fit$objective, tolerance = 1e-9)
  }
})

## The held-out check loss of every fold, refitted through cqss() with the
## fold's weights at the fold's share of lambda, summed over the weight.
cv_by_refits <- function(fit, d, form, lambda) {
  folds <- (rank(d$age, ties.method = "first") - 1L) %% 5L + 1L
  W <- nrow(d)
  total <- 0
  for (f in 1:5) {
    d$w <- as.numeric(folds != f)
    rf <- cqss(form, data = d, weights = w, tau = fit$tau,
               knots = fit$knots, lambda = lambda * sum(d$w) / W)
    u <- (d$y - fitted(rf))[folds == f]
    total <- total + sum(u * (fit$tau - (u < 0)))
  }
  total / W
}

test_that("an additive fit cross-validates its multiplier like refits of its folds", {
  d <- model_data(n = 150)
  form <- y ~ cs(age, nknots = 6, shape = "increasing") + z + sex
  for (search in c("path", "window")) {
    fit <- cqss(form, data = d, tau = 0.7, lambda = "cv",
                lambda.search = search)
    cv <- fit$cv[[1]]
    expect_equal(fit$criterion, "cv")
    k <- attr(cv, "chosen")
    expect_equal(fit$lambda, cv$lambda[k])
    ## the chosen interval and two others, each at its inner lambda
    rows <- unique(c(k, which(cv$exact & is.finite(cv$upper))[c(1, 3)]))
    for (i in rows)
      expect_equal(cv$cv[i], cv_by_refits(fit, d, form, cv$lambda[i]),
                   tolerance = 1e-7, label = paste(search, "row", i))
  }
  ## the default criterion of additive fits is cross-validation too
  expect_equal(cqss(form, data = d, tau = 0.5)$criterion, "cv")
})

test_that("bootstrap bands of an additive fit are the replicates' percentiles", {
  d <- model_data(n = 120)
  fit <- cqss(y ~ cs(age, nknots = 5, shape = "inc") + sex, data = d,
              tau = c(0.25, 0.75), lambda = 1)
  set.seed(9)
  b <- cqssboot(fit, R = 12)
  expect_equal(dim(b$coefficients), c(dim(fit$coefficients), 12L))
  nd <- data.frame(age = c(1, 4, 8), sex = factor(c("f", "m", "m")))
  band <- predict(fit, nd, interval = "confidence", level = 0.8, boot = b)
  X <- cbind(1, nd$sex == "m")
  t <- fit$smooth[[1]]$sp$t
  full <- c(t[1], t[1], t, t[length(t)], t[length(t)])
  for (j in 1:2) {
    reps <- vapply(seq_len(12), function(r) {
      cf <- b$coefficients[, j, r]
      drop(X %*% cf[1:2]) + spline.value(nd$age, full, c(0, cf[-(1:2)]), 3)
    }, numeric(3))
    expect_equal(band[, j, "lwr"], apply(reps, 1, quantile, 0.1, names = FALSE))
    expect_equal(band[, j, "upr"], apply(reps, 1, quantile, 0.9, names = FALSE))
    ## each replicate keeps the curves apart and the term increasing
    grid <- seq(t[1], t[length(t)], length.out = 101)
    for (r in seq_len(12)) {
      g <- spline.value(grid, full, c(0, b$coefficients[-(1:2), j, r]), 3, deriv = 1)
      expect_true(all(g >= -1e-8))
    }
  }
  for (r in seq_len(12)) for (s in c("f", "m")) {
    p <- vapply(1:2, function(j) {
      cf <- b$coefficients[, j, r]
      cf[1] + (s == "m") * cf[2] + spline.value(seq(t[1], t[length(t)], length.out = 101),
                                              full, c(0, cf[-(1:2)]), 3)
    }, numeric(101))
    expect_true(all(p[, 2] - p[, 1] >= -1e-7))
  }
})

test_that("a term's plot is centred: its weighted mean over the data is zero", {
  d <- model_data(n = 120)
  w <- rep(c(1, 2), 60)
  fit <- cqss(y ~ cs(age, nknots = 6) + z, data = d, weights = w,
              tau = c(0.25, 0.75), lambda = 1)
  sm <- fit$smooth[[1]]
  g <- zarn99:::cqss_term_curve(fit, sm, fit$coefficients, d$age)
  expect_equal(colSums(w * g) / sum(w), c(0, 0), tolerance = 1e-12)
  ## the two curves differ there by more than a constant shift
  expect_gt(diff(range(g[, 2] - g[, 1])), 0)
  pdf(NULL)
  on.exit(dev.off())
  set.seed(1)
  expect_silent(plot(fit, bands = TRUE, R = 5))
  ## the whole curve of a single-curve fit is not centred
  one <- cqss(d$age, d$y, lambda = 1, nknots = 6)
  expect_equal(drop(zarn99:::cqss_term_curve(one, one$smooth[[1]],
                                             one$coefficients, d$age)),
               unname(fitted(one)), tolerance = 1e-10)
})
