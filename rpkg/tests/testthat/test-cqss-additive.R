## Additive models: cs() smooth terms beside linear terms and factors, and
## the methods around a fit.

additive_data <- function(n = 160, seed = 7) {
  set.seed(seed)
  d <- data.frame(age = runif(n, 0, 10), z = rnorm(n),
                  sex = factor(sample(c("f", "m"), n, TRUE)))
  d$y <- 3 * log1p(d$age) + (d$sex == "m") + 0.5 * d$z +
    rnorm(n, sd = 0.4 + d$age / 20)
  d
}

## The design written here from spline.basis: parametric columns, then the
## B-spline basis of the term on its knots without its first column.
anchored_basis <- function(x, t, degree, deriv = 0) {
  full <- c(rep(t[1], degree), t, rep(t[length(t)], degree))
  o <- order(x)
  B <- spline.basis(x[o], full, degree + 1, deriv = deriv)
  B[o, ] <- B
  B[, -1, drop = FALSE]
}

## min sum_i w_i rho_tau(y_i - D_i theta) + sum_k lam_k |J_k theta| subject
## to G theta >= 0, as an LP with theta free and the residuals and jumps
## split into their positive and negative parts.
lp_optimum <- function(D, y, tau, J, lam, G) {
  n <- nrow(D); P <- ncol(D); m <- nrow(J); g <- nrow(G)
  obj <- c(rep(0, P), rep(tau, n), rep(1 - tau, n), rep(lam, 2 * m))
  A <- rbind(cbind(D, diag(n), -diag(n), matrix(0, n, 2 * m)),
             cbind(J, matrix(0, m, 2 * n), -diag(m), diag(m)),
             cbind(G, matrix(0, g, 2 * n + 2 * m)))
  dir <- c(rep("==", n + m), rep(">=", g))
  rhs <- c(y, rep(0, m), rep(0, g))
  bounds <- list(lower = list(ind = seq_len(P), val = rep(-Inf, P)))
  Rglpk::Rglpk_solve_LP(obj, A, dir, rhs, bounds = bounds)$optimum
}

test_that("an additive fit with a covariate and a factor reaches the LP optimum", {
  skip_if_not_installed("Rglpk")
  d <- additive_data()
  t <- seq(0, 10, length.out = 7)
  cases <- list(
    "degree 2 increasing tau 0.3" = list(degree = 2, tau = 0.3, lam = 0.5),
    "degree 1 increasing tau 0.7" = list(degree = 1, tau = 0.7, lam = 2),
    "degree 2 increasing tau 0.5 lambda 0" = list(degree = 2, tau = 0.5, lam = 0))
  for (name in names(cases)) {
    cs_ <- cases[[name]]
    fit <- cqss(y ~ cs(age, shape = "increasing", knots = t) + z + sex,
                data = d, tau = cs_$tau, degree = cs_$degree, lambda = cs_$lam)
    Xp <- model.matrix(~ z + sex, d)
    D <- cbind(Xp, anchored_basis(d$age, t, cs_$degree))
    mid <- (t[-1] + t[-length(t)]) / 2
    top <- anchored_basis(mid, t, cs_$degree, deriv = cs_$degree)
    J <- cbind(matrix(0, length(mid) - 1, 3), diff(top))
    G <- cbind(matrix(0, if (cs_$degree == 1) length(mid) else length(t), 3),
               anchored_basis(if (cs_$degree == 1) mid else t, t, cs_$degree,
                              deriv = 1))
    opt <- lp_optimum(D, d$y, cs_$tau, J, cs_$lam, G)
    expect_equal(fit$fit$objective, opt, tolerance = 1e-7, info = name)
    expect_equal(unname(fitted(fit)), unname(drop(D %*% coef(fit))),
                 tolerance = 1e-10, info = name)
  }
})

test_that("at lambda 0 without shape the fit is quantreg's rq on the same design", {
  skip_if_not_installed("quantreg")
  d <- additive_data()
  t <- seq(0, 10, length.out = 6)
  for (tau in c(0.25, 0.5, 0.9)) {
    fit <- cqss(y ~ cs(age, knots = t) + z * sex, data = d, tau = tau,
                lambda = 0)
    D <- cbind(model.matrix(~ z * sex, d), anchored_basis(d$age, t, 2))
    r <- quantreg::rq.fit(D, d$y, tau = tau, method = "br")
    u <- d$y - drop(D %*% r$coefficients)
    expect_equal(fit$fit$loss, sum(u * (tau - (u < 0))), tolerance = 1e-9,
                 info = paste("tau", tau))
  }
})

test_that("each term keeps its shape on a dense grid; two smooth terms, one lambda fixed", {
  d <- additive_data()
  d$v <- runif(nrow(d), -1, 1)
  d$y <- d$y - d$v^2
  fit <- cqss(y ~ cs(age, shape = c("inc", "concave")) +
                cs(v, shape = "concave", degree = 1, lambda = 0.5) + sex,
              data = d, tau = 0.5, lambda = 1)
  ta <- fit$smooth[[1]]$sp$t
  grid <- seq(ta[1], ta[length(ta)], length.out = 801)
  ga <- predict(fit, data.frame(age = grid, v = 0, sex = "f"))
  expect_true(all(diff(ga) >= -1e-8))
  expect_true(all(diff(ga, differences = 2) <= 1e-8))
  gv <- seq(min(fit$smooth[[2]]$sp$t), max(fit$smooth[[2]]$sp$t),
            length.out = 801)
  pv <- predict(fit, data.frame(age = 5, v = gv, sex = "m"))
  expect_true(all(diff(pv, differences = 2) <= 1e-8))
  ## each term is zero at its first knot: the intercept is the curve there
  t1 <- vapply(fit$smooth, function(s) s$sp$t[1], 0)
  expect_equal(predict(fit, data.frame(age = t1[1], v = t1[2], sex = "f")),
               unname(coef(fit)["(Intercept)"]), tolerance = 1e-10)
  expect_equal(unname(fit$term.lambda[1, ]), c(1, 0.5))
})

test_that("several tau do not cross at any observed pattern of the linear covariates", {
  d <- additive_data()
  d$g <- factor(sample(c("a", "b", "c"), nrow(d), TRUE))
  fit <- cqss(y ~ cs(age, shape = "inc", nknots = 8) + g * sex, data = d,
              tau = c(0.1, 0.5, 0.9), lambda = 1)
  grid <- seq(min(fit$smooth[[1]]$sp$t), max(fit$smooth[[1]]$sp$t),
              length.out = 301)
  pats <- unique(d[c("g", "sex")])
  for (i in seq_len(nrow(pats))) {
    g <- predict(fit, data.frame(age = grid, g = pats$g[i], sex = pats$sex[i]))
    expect_true(all(g[, 2] - g[, 1] >= -1e-7) && all(g[, 3] - g[, 2] >= -1e-7),
                info = paste("pattern", i))
  }
  ## separate fits at these levels cross somewhere: the rows bind
  sep <- lapply(c(0.1, 0.5, 0.9), function(tau)
    predict(cqss(y ~ cs(age, shape = "inc", nknots = 8) + g * sex, data = d,
                 tau = tau, lambda = 1),
            data.frame(age = rep(grid, 6), g = rep(c("a", "b", "c"), each = 602),
                       sex = rep(c("f", "m"), each = 301))))
  expect_true(any(sep[[2]] < sep[[1]]) || any(sep[[3]] < sep[[2]]))
})

test_that("the common multiplier is chosen by SIC along its path", {
  d <- additive_data(n = 120)
  fit <- cqss(y ~ cs(age, nknots = 6) + sex, data = d, tau = 0.5,
              lambda = "sic")
  expect_true(fit$lambda.chosen)
  p <- fit$path[[1]]
  ok <- p$status == 1 & p$lambda > 0
  expect_equal(fit$fit$sic, min(p$sic[ok]))
  expect_equal(fit$lambda, p$lambda[attr(p, "chosen")])
})

test_that("update, logLik, AIC, BIC and nobs", {
  fit <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75), lambda = 5)
  up <- update(fit, tau = 0.5)
  expect_equal(coef(up), coef(cqss(dist ~ speed, data = cars, lambda = 5)))
  expect_identical(up$call[[1]], as.name("cqss"))
  ll <- logLik(fit)
  n <- nrow(cars)
  loss <- fit$fit$loss
  expect_equal(as.numeric(ll), n * (log(fit$tau * (1 - fit$tau)) - log(loss / n) - 1))
  expect_equal(attr(ll, "df"), fit$fit$interp)
  expect_equal(AIC(fit), -2 * as.numeric(ll) + 2 * fit$fit$interp)
  expect_equal(BIC(fit), -2 * as.numeric(ll) + log(n) * fit$fit$interp)
  ## BIC is 2 n SIC up to a constant
  expect_equal(BIC(fit), 2 * n * fit$fit$sic - 2 * n * (log(fit$tau * (1 - fit$tau)) - 1))
  expect_identical(nobs(fit), n)
  expect_identical(formula(fit), dist ~ speed, ignore_attr = TRUE)
  expect_identical(nrow(model.frame(fit)), n)
})

test_that("na.exclude pads fitted values and residuals", {
  d <- additive_data(n = 80)
  d$z[c(3, 10)] <- NA
  fit <- cqss(y ~ cs(age, nknots = 5) + z, data = d, lambda = 1,
              na.action = na.exclude)
  expect_length(fitted(fit), 80)
  expect_true(all(is.na(fitted(fit)[c(3, 10)])))
  expect_true(all(is.na(residuals(fit)[c(3, 10)])))
  expect_equal(nobs(fit), 78L)
  fo <- cqss(dist ~ speed, data = transform(cars, dist = replace(dist, 4, NA)),
             lambda = 2, na.action = na.exclude)
  expect_length(residuals(fo), 50)
  expect_true(is.na(residuals(fo)[4]))
})

test_that("predict outside the knot range is NA with one warning unless asked", {
  fit <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75),
              shape = "increasing", lambda = 5)
  expect_warning(p <- predict(fit, data.frame(speed = c(10, 30, 2))),
                 "2 new values of speed outside the knot range [4, 25]",
                 fixed = TRUE)
  expect_true(all(is.na(p[2:3, ])) && !anyNA(p[1, ]))
  expect_silent(pe <- predict(fit, c(10, 30), extrapolate = TRUE))
  expect_equal(pe[1, ], p[1, ])
  d <- additive_data(n = 80)
  fa <- cqss(y ~ cs(age, nknots = 5) + sex, data = d, lambda = 1)
  expect_warning(pa <- predict(fa, data.frame(age = c(-1, 5), sex = "f")),
                 "1 new value of cs(age, nknots = 5) outside", fixed = TRUE)
  expect_true(is.na(pa[1]) && !is.na(pa[2]))
})

test_that("tidy, glance and augment give one row per coefficient, tau and observation", {
  d <- additive_data(n = 80)
  fit <- cqss(y ~ cs(age, nknots = 5) + sex, data = d, tau = c(0.3, 0.7),
              lambda = 1)
  td <- tidy(fit)
  expect_identical(nrow(td), 2L * nrow(coef(fit)))
  expect_equal(td$estimate[td$term == "sexm"], unname(coef(fit)["sexm", ]))
  gl <- glance(fit)
  expect_identical(nrow(gl), 2L)
  expect_equal(gl$AIC, AIC(fit))
  au <- augment(fit)
  expect_identical(nrow(au), 160L)
  expect_equal(au$.fitted[au$.tau == 0.7], unname(fitted(fit)[, 2]))
  expect_equal(au$.resid, au$y - au$.fitted)
  skip_if_not_installed("broom")
  expect_identical(broom::tidy(fit), td)
})

test_that("an offset enters the fit and the predictions", {
  d <- additive_data(n = 80)
  d$o <- d$z
  f1 <- cqss(y ~ cs(age, nknots = 5) + offset(o), data = d, lambda = 1)
  f2 <- cqss(I(y - o) ~ cs(age, nknots = 5), data = d, lambda = 1)
  ## the same criterion, parametrised with and without the intercept column
  expect_equal(f1$fit$objective, f2$fit$objective, tolerance = 1e-8)
  expect_equal(unname(residuals(f1)), unname(residuals(f2)), tolerance = 1e-6)
  expect_equal(predict(f1, data.frame(age = 3, o = 2)) -
                 predict(f1, data.frame(age = 3, o = 0)), 2, tolerance = 1e-12)
})

test_that("pointwise constraints for one tau leave the other curves free", {
  pw <- data.frame(kind = "=", x = 15, y = 60, tau = c(0.75))
  fit <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75), lambda = 5,
              pointwise = pw)
  g <- predict(fit, 15)
  expect_equal(unname(g[2]), 60, tolerance = 1e-7)
  expect_gt(abs(g[1] - 60), 1)
  ## NA means every tau, as without the column
  pw_all <- data.frame(kind = "=", x = 15, y = 40, tau = NA)
  f_all <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75), lambda = 5,
                pointwise = pw_all)
  f_old <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75), lambda = 5,
                pointwise = pw_all[1:3])
  expect_identical(coef(f_all), coef(f_old))
})

test_that("abbreviated shapes, Date covariates and cs() in a one-curve formula", {
  f1 <- cqss(dist ~ speed, data = cars, shape = "inc", lambda = 5)
  f2 <- cqss(dist ~ speed, data = cars, shape = "increasing", lambda = 5)
  expect_identical(coef(f1), coef(f2))
  f3 <- cqss(dist ~ cs(speed, shape = "incr"), data = cars, lambda = 5)
  expect_identical(coef(f3), coef(f2))
  day <- as.Date("2020-01-01") + cars$speed * 7
  f4 <- cqss(day, cars$dist, shape = "inc", lambda = 5 / 49)
  f5 <- cqss(as.numeric(day), cars$dist, shape = "inc", lambda = 5 / 49)
  expect_identical(coef(f4), coef(f5))
  expect_equal(predict(f4, as.Date("2020-03-01")),
               predict(f5, as.numeric(as.Date("2020-03-01"))))
})

test_that("bad formulas and smooth terms give clear messages", {
  d <- additive_data(n = 60)
  expect_error_table(list(
    "smooth term of a factor" = list(quote(cqss(y ~ cs(sex) + age, data = d)),
                                     "a smooth term needs a numeric covariate, not a factor"),
    "two smooth terms of one variable" = list(
      quote(cqss(y ~ cs(age) + cs(age, shape = "inc"), data = d)),
      "'formula' has two smooth terms of the same covariate age"),
    "unknown shape" = list(quote(cqss(y ~ cs(age, shape = "monotone") + sex, data = d)),
                           "'shape' has unknown value 'monotone'"),
    "ambiguous shape" = list(quote(cqss(y ~ cs(age, shape = "c") + sex, data = d)),
                             "'shape' has the ambiguous value 'c'"),
    "smooth term in an interaction" = list(
      quote(cqss(y ~ cs(age):sex, data = d)),
      "'formula' has the smooth term cs(age) in an interaction"),
    "smooth and linear in one variable" = list(
      quote(cqss(y ~ cs(age) + age, data = d)),
      "'formula' has age both in a smooth term and in the linear term age"),
    "factor x of cqss.default" = list(quote(cqss(d$sex, d$y)),
                                      "'x' must be a numeric vector: a smooth term needs a numeric covariate"),
    "pointwise tau not fitted" = list(
      quote(cqss(dist ~ speed, data = cars, tau = 0.5,
                 pointwise = data.frame(kind = "=", x = 10, y = 20, tau = 0.3))),
      "'pointwise$tau' must hold levels of 'tau'")))
})
