\name{cqss-methods}
\alias{predict.cqss}
\alias{fitted.cqss}
\alias{residuals.cqss}
\alias{coef.cqss}
\alias{print.cqss}
\alias{summary.cqss}
\alias{print.summary.cqss}
\title{Methods for Constrained Quantile Smoothing Splines}
\description{
  Predictions, fitted values, residuals, coefficients and summaries of a
  \code{\link{cqss}} fit.  With one \code{tau} these are vectors, with
  several a matrix with one column per \code{tau} (in increasing order).
}
\usage{
\method{predict}{cqss}(object, newdata, deriv = 0, extrapolate = FALSE,
        interval = c("none", "confidence"), level = 0.95, R = 200,
        se.fit = FALSE, boot = NULL, bootstrap = c("weights", "pairs"),
        boot.lambda = c("select", "fixed"), ...)
\method{fitted}{cqss}(object, ...)
\method{residuals}{cqss}(object, ...)
\method{coef}{cqss}(object, ...)
\method{print}{cqss}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{cqss}(object, ...)
\method{print}{summary.cqss}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{object, x}{a \code{"cqss"} fit (for \code{print.summary.cqss}, its
    summary).}
  \item{newdata}{new abscissae: a numeric vector, or a data frame holding
    the predictor (by its name in the formula, or as column \code{x} for
    fits by \code{cqss.default}); for additive fits (see \code{\link{cs}})
    a data frame holding every covariate of the formula.  Missing: the data
    of the fit (padded with \code{NA} under \code{na.action = na.exclude}).}
  \item{extrapolate}{\code{FALSE}: a new value outside the knot range
    (of any smooth term) gives \code{NA}, with one warning; \code{TRUE}
    extends the first and last polynomial pieces, which need not keep the
    shape constraints or the order of the curves there.}
  \item{deriv}{0 for values, 1 for first derivatives \eqn{g'(x)}; for
    degree 1 the derivative at a knot is the slope on its right.  Additive
    fits take 1 only with one smooth term (the derivative in its
    covariate).}
  \item{interval}{\code{"confidence"} adds pointwise bootstrap percentile
    bands (columns \code{lwr}, \code{upr}) to the prediction; see
    \code{\link{cqssboot}}, by default from refits with exponential
    weights and lambda chosen again in each (the defaults that covered a
    known curve at the nominal level in a simulation, see
    \code{\link{cqssboot}}).  Each call without \code{boot} draws \code{R}
    new replicates; pass \code{boot = cqssboot(object)} to reuse them.}
  \item{level}{the level of the bands, strictly between 0 and 1.}
  \item{R}{number of bootstrap replicates (at least 2), when \code{boot}
    is not given.}
  \item{se.fit}{\code{TRUE} adds the bootstrap standard deviation of the
    prediction.}
  \item{boot}{a \code{\link{cqssboot}} result of this fit, to reuse its
    replicates (then \code{R}, \code{bootstrap} and \code{boot.lambda}
    are not used).}
  \item{bootstrap, boot.lambda}{the resampling scheme and whether lambda
    stays at the fit's value or is chosen again in every replicate: the
    arguments \code{type} and \code{lambda} of \code{\link{cqssboot}}
    (\code{bootstrap = "pairs", boot.lambda = "fixed"}: the quicker, narrower
    bands, which cover less).}
  \item{digits}{significant digits printed.}
  \item{\dots}{not used; \code{predict} refuses arguments it does not know.}
}
\details{
  \code{predict} evaluates the curves with \code{\link{spline.value}}.
  The constraints are only guaranteed on the knot range, so outside it the
  prediction is \code{NA} unless \code{extrapolate = TRUE}.  \code{NA} new
  values give \code{NA}.  \code{fitted} and \code{residuals} are padded
  with \code{NA} for the rows left out by \code{na.action = na.exclude}.

  \code{summary} reports per \code{tau} the lambda, the weighted check loss,
  the penalty (sum of absolute jumps of the highest derivative), the
  objective, the number of interpolated points, SIC, the solver status and,
  when lambda was chosen, the number of solutions computed to choose it
  (the whole path, or the window; see \code{lambda.search} in \code{\link{cqss}}).
}
\value{
  \code{predict}, \code{fitted}, \code{residuals}: a vector (one tau) or a
  matrix (one column per tau).  With \code{interval = "confidence"}
  \code{predict} gives, for one tau, a matrix with columns \code{fit},
  \code{lwr} and \code{upr}, for several an array
  \code{[point, tau, c("fit", "lwr", "upr")]}; with \code{se.fit = TRUE} a
  list of \code{fit} (that value), \code{se.fit} (vector or matrix),
  \code{R} (replicates used) and \code{level}.  \code{coef}: the B-spline coefficients,
  likewise.  \code{summary}: an object of class \code{"summary.cqss"} whose
  element \code{table} is the table printed.
}
\seealso{\code{\link{cqss}}, \code{\link{plot.cqss}}}
\examples{
fit <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75),
            shape = "increasing", lambda = 10)
predict(fit, data.frame(speed = c(5, 10, 20)))
predict(fit, c(5, 10, 20), deriv = 1)
## pointwise 90\% bootstrap bands from 50 refits
set.seed(1)
predict(fit, c(5, 10, 20), interval = "confidence", level = 0.9, R = 50)
head(fitted(fit))
coef(fit)
summary(fit)
}
\keyword{smooth}
