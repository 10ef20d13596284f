\name{cqss-example}
\alias{cqss-example}
\title{Worked Example: Constrained Quantile Smoothing Splines}
\description{
  A short tour of \code{\link{cqss}} on the \code{cars} data (stopping
  distance against speed): a monotone median curve with lambda chosen by
  cross-validation, three non-crossing quantile curves with bootstrap
  bands, and a pointwise constraint.  The
  same tour, with its output and plots, is the package vignette
  \code{vignette("cqss", package = "zarn99")}.
}
\details{
  \enumerate{
    \item \code{shape = "increasing"} makes the curve nondecreasing on the
      whole knot range; \code{predict(fit, z, deriv = 1)} on a fine grid
      shows it.
    \item \code{tau = c(0.1, 0.5, 0.9)} gives three curves that do not
      cross; each has its own lambda chosen by cross-validation (the
      default; \code{lambda = "sic"} or \code{"aic"} choose along the
      full data's path instead).  \code{plot(fit3, bands = TRUE)} adds
      pointwise bootstrap bands, which keep the shape and the order of the
      curves.
    \item \code{pointwise = data.frame(kind = "<=", x = 4, y = 2)} bounds
      the curve at one point; with \code{"="} it passes through the point,
      with \code{"deriv"} its slope is fixed there.
    \item Contradictory constraints give an error that names the solver
      status.
  }
}
\seealso{\code{\link{cqss}}, \code{\link{plot.cqss}},
  \code{\link{predict.cqss}}}
\examples{
## 1. a monotone median curve, lambda by cross-validation
fit <- cqss(dist ~ speed, data = cars, shape = "increasing")
fit
z <- seq(min(fit$knots), max(fit$knots), length.out = 1000)
min(predict(fit, z, deriv = 1))      # >= 0 up to rounding
op <- par(mfrow = c(1, 2))
plot(fit)
plot(fit, which = "path")
par(op)

## 2. three non-crossing quantile curves
fit3 <- cqss(dist ~ speed, data = cars, tau = c(0.1, 0.5, 0.9),
             shape = "increasing")
summary(fit3)
g <- predict(fit3, z)
c(min(g[, 2] - g[, 1]), min(g[, 3] - g[, 2]))   # >= 0 up to rounding
plot(fit3)
\donttest{
set.seed(1)
plot(fit3, bands = TRUE, R = 50)
}

## 3. a pointwise constraint: g(4) <= 2, increasing and concave
pw <- data.frame(kind = "<=", x = 4, y = 2)
fitp <- cqss(dist ~ speed, data = cars, shape = c("increasing", "concave"),
             pointwise = pw, degree = 1)
predict(fitp, data.frame(speed = 4))
plot(fitp)

## 4. contradictory constraints are reported as infeasible
bad <- data.frame(kind = c(">=", "<="), x = c(10, 10), y = c(40, 20))
try(cqss(dist ~ speed, data = cars, pointwise = bad, lambda = 1))
}
\keyword{smooth}
