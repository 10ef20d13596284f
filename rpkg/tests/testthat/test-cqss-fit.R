## Objective, lambda choice, non-crossing, predictions and plots of cqss().

sim_data <- function(n = 100, seed = 3) {
  set.seed(seed)
  x <- sort(runif(n, 0, 1))
  y <- exp(2 * x) + rnorm(n, sd = 0.4 * (1 + x))
  list(x = x, y = y)
}

check_loss <- function(u, tau, w = 1) sum(w * u * (tau - (u < 0)))

## Jumps of g^(degree) at the interior knots, from predicted values only:
## for degree 1 the slopes between knots, for degree 2 the second derivative
## on each interval from g' at its ends.
jumps_from_values <- function(fit) {
  t <- fit$knots
  h <- diff(t)
  if (fit$degree == 1L) {
    top <- diff(predict(fit, t)) / h
  } else {
    ## g' is continuous and linear on each interval
    top <- diff(predict(fit, t, deriv = 1)) / h
  }
  diff(top)
}

## The penalised fit as a weighted unconstrained quantile regression: each
## penalty row J_j gives two pseudo-observations (J_j, 0) and (-J_j, 0) of
## weight lambda, since rho_tau(v) + rho_tau(-v) = |v|.
rq_penalised <- function(B, y, J, tau, lambda, w = rep(1, length(y))) {
  XA <- rbind(B, J, -J)
  yA <- c(y, rep(0, 2 * nrow(J)))
  wA <- c(w, rep(lambda, 2 * nrow(J)))
  f <- quantreg::rq.fit(XA * wA, yA * wA, tau = tau, method = "br")
  sum(wA * (yA - drop(XA %*% f$coefficients)) *
        (tau - ((yA - drop(XA %*% f$coefficients)) < 0)))
}

spline_design <- function(fit, x, deriv = 0L) {
  o <- order(x)
  B <- spline.basis(x[o], fit$knots.full, fit$order, deriv = deriv)
  B[o, ] <- B
  B
}

test_that("objective is the weighted check loss plus lambda times the jumps", {
  d <- sim_data()
  w <- rep(c(1, 2, 0.5, 0), length.out = length(d$x))
  for (degree in 1:2) for (lam in c(0, 0.05)) {
    label <- sprintf("degree %d lambda %g", degree, lam)
    fit <- cqss(d$x, d$y, tau = 0.3, degree = degree, lambda = lam,
                weights = w, nknots = 10)
    ## the last point has weight 0 and lies beyond the knots
    u <- d$y - predict(fit, d$x, extrapolate = TRUE)
    loss <- check_loss(u, 0.3, w)
    pen <- sum(abs(jumps_from_values(fit)))
    expect_equal(fit$fit$loss, loss, tolerance = 1e-10, label = label)
    expect_equal(fit$fit$penalty, pen, tolerance = 1e-6, label = label)
    expect_equal(fit$fit$objective, loss + lam * fit$fit$penalty,
                 tolerance = 1e-10, label = label)
    expect_equal(unname(residuals(fit)), u, tolerance = 1e-10, label = label)
  }
})

test_that("without constraints the fit matches quantreg's optimum", {
  skip_if_not_installed("quantreg")
  d <- sim_data()
  w <- rep(c(1, 3, 0.5), length.out = length(d$x))
  for (degree in 1:2) for (tau in c(0.2, 0.5, 0.85)) {
    label <- sprintf("degree %d tau %g", degree, tau)
    fit <- cqss(d$x, d$y, tau = tau, degree = degree, lambda = 0,
                weights = w, nknots = 9)
    B <- spline_design(fit, d$x)
    r <- quantreg::rq.fit(B * w, d$y * w, tau = tau, method = "br")
    expect_equal(fit$fit$objective,
                 check_loss(d$y - drop(B %*% r$coefficients), tau, w),
                 tolerance = 1e-9, label = label)
    ## with a penalty: the same problem written as an augmented rq fit
    fitp <- cqss(d$x, d$y, tau = tau, degree = degree, lambda = 0.02,
                 weights = w, nknots = 9)
    J <- diff(spline_design(fitp, (fitp$knots[-1] + fitp$knots[-9]) / 2,
                            deriv = degree))
    expect_equal(fitp$fit$objective,
                 rq_penalised(B, d$y, J, tau, 0.02, w), tolerance = 1e-9,
                 label = paste(label, "penalised"))
  }
})

test_that("the chosen lambda minimises SIC over the stored path", {
  d <- sim_data(150)
  for (degree in 1:2) {
    label <- sprintf("degree %d", degree)
    fit <- cqss(d$x, d$y, tau = 0.5, degree = degree, shape = "increasing",
                lambda = "sic")
    p <- fit$path[[1L]]
    expect_true(fit$lambda.chosen)
    expect_gt(nrow(p), 3L, label = label)
    coefs <- attr(p, "coef")
    B <- spline_design(fit, d$x)
    n <- length(d$y)
    sic <- apply(coefs, 2L, function(b) {
      g <- drop(B %*% b)
      u <- d$y - g
      k <- sum(abs(u) <= 1e-8 * pmax(abs(d$y), drop(abs(B) %*% abs(b))))
      log(check_loss(u, 0.5) / n) + 0.5 * k * log(n) / n
    })
    ok <- p$status %in% c(1L, 3L) & p$lambda > 0
    expect_equal(p$sic, sic, tolerance = 1e-10, label = label)
    expect_equal(fit$fit$sic, min(sic[ok]), label = label)
    expect_equal(fit$lambda, p$lambda[which(ok)[which.min(sic[ok])]],
                 label = label)
    expect_equal(unname(coef(fit)), unname(coefs[, attr(p, "chosen")]),
                 label = label)
    ## the path starts with every jump removed and runs down to small lambda
    expect_lt(sum(abs(diff(spline_design(fit, (fit$knots[-1] + fit$knots[-length(fit$knots)]) / 2,
                                         deriv = degree) %*% coefs[, 1]))),
              1e-6, label = label)
    expect_lt(min(p$lambda[p$lambda > 0]), fit$lambda, label = label)
    expect_gt(max(p$lambda), fit$lambda, label = label)
  }
})

test_that("curves for several tau do not cross", {
  d <- sim_data(120, seed = 8)
  taus <- c(0.9, 0.1, 0.25, 0.5, 0.75)
  for (degree in 1:2) for (lam in list(0.01, NULL)) {
    label <- sprintf("degree %d lambda %s", degree, format(lam))
    fit <- cqss(d$x, d$y, tau = taus, degree = degree, lambda = lam,
                nknots = 12)
    expect_equal(fit$tau, sort(taus), label = label)
    z <- seq(min(fit$knots), max(fit$knots), length.out = 3001)
    g <- predict(fit, z)
    expect_equal(dim(g), c(length(z), length(taus)), label = label)
    gaps <- g[, -1L] - g[, -ncol(g)]
    expect_gte(min(gaps), -1e-7 * max(abs(d$y)), label = label)
  }
})

test_that("non-crossing binds when separate fits would cross", {
  ## few points and a regression spline: tau 0.45 and 0.55 fitted alone cross
  set.seed(21)
  x <- runif(40)
  y <- rnorm(40)
  sep <- sapply(c(0.45, 0.55), function(tau)
    predict(cqss(x, y, tau = tau, degree = 1, lambda = 0, nknots = 8),
            seq(min(x), max(x), length.out = 500)))
  expect_lt(min(sep[, 2] - sep[, 1]), 0)
  fit <- cqss(x, y, tau = c(0.45, 0.55), degree = 1, lambda = 0, nknots = 8)
  g <- predict(fit, seq(min(x), max(x), length.out = 500))
  expect_gte(min(g[, 2] - g[, 1]), -1e-8)
})

test_that("predict agrees with spline.value, its derivative with differences", {
  d <- sim_data()
  for (degree in 1:2) {
    fit <- cqss(d$x, d$y, degree = degree, lambda = 0.01, nknots = 10)
    z <- sort(runif(200, min(d$x), max(d$x)))
    expect_equal(predict(fit, z),
                 spline.value(z, fit$knots.full, coef(fit), fit$order),
                 tolerance = 1e-12)
    expect_equal(predict(fit, z, deriv = 1),
                 spline.value(z, fit$knots.full, coef(fit), fit$order,
                              deriv = 1), tolerance = 1e-12)
    ## central differences away from the knots (where degree 1 kinks)
    h <- 1e-6
    zz <- z[vapply(z, function(v) min(abs(v - fit$knots)) > 1e-4, TRUE)]
    fd <- (predict(fit, zz + h) - predict(fit, zz - h)) / (2 * h)
    expect_equal(predict(fit, zz, deriv = 1), fd, tolerance = 1e-5)
    ## unsorted and missing new values keep their positions
    zs <- c(z[5], NA, z[1], z[3])
    expect_equal(predict(fit, zs), c(predict(fit, z[c(5)]), NA,
                                     predict(fit, z[c(1, 3)])))
    expect_equal(fitted(fit), predict(fit), ignore_attr = TRUE)
  }
})

test_that("formula and default interfaces give the same fit", {
  fit1 <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75), lambda = 2,
               shape = "increasing")
  fit2 <- cqss(cars$speed, cars$dist, tau = c(0.25, 0.75), lambda = 2,
               shape = "increasing")
  expect_equal(coef(fit1), coef(fit2))
  expect_equal(predict(fit1, data.frame(speed = c(5, 15))),
               predict(fit2, c(5, 15)))
  fitl <- cqss(dist ~ log(speed), data = cars, lambda = 2)
  expect_equal(predict(fitl, data.frame(speed = 10)),
               predict(fitl, log(10)))
  ## weights 0 are the same as leaving the points out
  w <- rep(c(1, 0), length.out = nrow(cars))
  fw <- cqss(dist ~ speed, data = cars, weights = w, lambda = 2,
             knots = seq(4, 25, length.out = 8))
  fs <- cqss(dist ~ speed, data = cars, subset = w > 0, lambda = 2,
             knots = seq(4, 25, length.out = 8))
  expect_equal(coef(fw), coef(fs), tolerance = 1e-8)
  expect_equal(fw$fit$objective, fs$fit$objective, tolerance = 1e-10)
  expect_output(print(fit1), "tau")
  expect_output(print(summary(fit1)), "SIC")
})

test_that("plot writes a PNG, curves and lambda path", {
  skip_if_not(capabilities("png"), "no png device")
  fit <- cqss(dist ~ speed, data = cars, tau = c(0.1, 0.5, 0.9), degree = 1,
              shape = "increasing")
  for (which in c("fit", "path")) {
    f <- tempfile(fileext = ".png")
    grDevices::png(f, width = 600, height = 450)
    expect_silent(plot(fit, which = which))
    grDevices::dev.off()
    expect_gt(file.size(f), 1000, label = which)
    unlink(f)
  }
  fixed <- cqss(dist ~ speed, data = cars, lambda = 1)
  expect_error(plot(fixed, which = "path"), "needs a stored lambda path")
})

test_that("two knots give the unpenalised polynomial", {
  ## no interior knot: nothing to penalise, lambda is 0 whatever is asked
  for (lam in list(NULL, 3)) for (degree in 1:2) {
    fit <- cqss(dist ~ speed, data = cars, degree = degree, nknots = 2,
                lambda = lam)
    label <- sprintf("degree %d lambda %s", degree, format(lam))
    expect_equal(fit$lambda, 0, label = label)
    expect_equal(length(coef(fit)), degree + 1L,
                 label = label)
    if (requireNamespace("quantreg", quietly = TRUE)) {
      r <- quantreg::rq(dist ~ poly(speed, degree, raw = TRUE), data = cars)
      expect_equal(fit$fit$objective, sum(abs(r$residuals)) / 2,
                   tolerance = 1e-9, label = label)
    }
  }
})

test_that("constrained penalised fits match quantreg's constrained optimum", {
  skip_if_not_installed("quantreg")
  set.seed(12)
  x <- runif(150, 0, 10)
  y <- log1p(x) + sin(x) / 3 + rnorm(150, sd = 0.3)
  t <- seq(0, 10, length.out = 9)
  for (degree in 1:2) for (tau in c(0.3, 0.7)) {
    label <- sprintf("degree %d tau %g", degree, tau)
    fit <- cqss(x, y, tau = tau, degree = degree, knots = t, lambda = 0.5,
                shape = c("increasing", "concave"))
    mid <- (t[-1] + t[-9]) / 2
    B <- spline_design(fit, x)
    J <- diff(spline_design(fit, mid, deriv = degree))
    ## increasing: g' >= 0 on the intervals (degree 1) or at the knots
    ## (degree 2); concave: jumps of g' <= 0 or g'' <= 0 per interval
    R <- rbind(spline_design(fit, if (degree == 1) mid else t, deriv = 1),
               if (degree == 1) -J else -spline_design(fit, mid, deriv = 2))
    XA <- rbind(B, 0.5 * J, -0.5 * J)
    yA <- c(y, rep(0, 2 * nrow(J)))
    f <- quantreg::rq.fit.fnc(XA, yA, R = R, r = rep(0, nrow(R)), tau = tau)
    ## rho_tau(v) + rho_tau(-v) = |v|: the augmented loss is the objective
    u <- yA - drop(XA %*% f$coefficients)
    expect_equal(fit$fit$objective, sum(u * (tau - (u < 0))),
                 tolerance = 1e-5, label = label)
    expect_lte(fit$fit$objective, sum(u * (tau - (u < 0))) + 1e-8,
               label = label)
  }
})

test_that("curves through a shared point still do not cross", {
  d <- sim_data(150, seed = 9)
  pw <- data.frame(kind = c("=", "deriv"), x = c(0.3, 0.8), y = c(1.5, 4))
  for (degree in 1:2) for (lam in list(0.05, NULL)) {
    label <- sprintf("degree %d lambda %s", degree, format(lam))
    fit <- cqss(d$x, d$y, tau = c(0.2, 0.5, 0.8), degree = degree,
                lambda = lam, pointwise = pw, nknots = 10)
    expect_equal(c(predict(fit, 0.3)), rep(1.5, 3), tolerance = 1e-8,
                 label = label)
    expect_equal(c(predict(fit, 0.8, deriv = 1)), rep(4, 3),
                 tolerance = 1e-8, label = label)
    z <- seq(min(fit$knots), max(fit$knots), length.out = 3001)
    g <- predict(fit, z)
    expect_gte(min(g[, -1L] - g[, -3L]), -1e-8 * max(abs(d$y)), label = label)
  }
})
