\name{cqss-likelihood}
\alias{logLik.cqss}
\alias{print.zarn99_logLik}
\alias{AIC.cqss}
\alias{BIC.cqss}
\alias{nobs.cqss}
\alias{formula.cqss}
\alias{terms.cqss}
\alias{model.frame.cqss}
\alias{tidy.cqss}
\alias{glance.cqss}
\alias{augment.cqss}
\title{Likelihood, Model Frame and Tidy Summaries of cqss Fits}
\description{
  The methods R users reach for around a \code{\link{cqss}} fit:
  \code{logLik}, \code{AIC} and \code{BIC}, \code{nobs},
  \code{formula}, \code{terms}, \code{model.frame}, and the \pkg{broom}
  verbs \code{tidy}, \code{glance}, \code{augment} (generics of package
  \pkg{generics}).  \code{update} works through the stored call.
}
\usage{
\method{logLik}{cqss}(object, ...)
\method{print}{zarn99_logLik}(x, digits = getOption("digits"), ...)
\method{AIC}{cqss}(object, ..., k = 2)
\method{BIC}{cqss}(object, ...)
\method{nobs}{cqss}(object, ...)
\method{formula}{cqss}(x, ...)
\method{terms}{cqss}(x, ...)
\method{model.frame}{cqss}(formula, ...)
\method{tidy}{cqss}(x, ...)
\method{glance}{cqss}(x, ...)
\method{augment}{cqss}(x, data = NULL, newdata = NULL, ...)
}
\arguments{
  \item{object, x, formula}{a \code{"cqss"} fit (for \code{print}, its
    \code{logLik}).}
  \item{k}{the penalty per degree of freedom of \code{AIC}.}
  \item{digits}{significant digits printed.}
  \item{data}{the data the fit was made from (default: its model frame).}
  \item{newdata}{a data frame to predict at instead.}
  \item{\dots}{for \code{AIC} and \code{BIC}, further fits to compare;
    else unused.}
}
\details{
  \code{logLik} is the log-likelihood of the asymmetric Laplace
  distribution, whose density \eqn{\tau(1-\tau)/\sigma
  \exp(-\rho_\tau(u)/\sigma)} turns the check loss into a likelihood, at
  the scale that maximises it, \eqn{\hat\sigma = L/n}:
  \deqn{\ell = n\{\log(\tau(1-\tau)) - \log(L/n) - 1\},}{l = n (log(tau (1
    - tau)) - log(L/n) - 1),}
  \eqn{L} the weighted check loss and \eqn{n} the number of observations
  of positive weight.  Its \code{df} is the number of interpolated points,
  the dimension used by SIC, so that \code{BIC} is \eqn{2n} times SIC up to
  a constant.  With several \code{tau} there is one value per \code{tau},
  each with its own df, printed one line per \code{tau}; \code{AIC} and
  \code{BIC} of one fit give one value per \code{tau}, of several fits a
  data frame with one row per fit and \code{tau} (columns \code{model},
  \code{tau}, \code{df} and \code{AIC} or \code{BIC}).
}
\value{
  \code{logLik}: an object of class \code{c("zarn99_logLik", "logLik")},
  one value per \code{tau}.  \code{tidy}: a data
  frame with columns \code{term}, \code{tau}, \code{estimate}, \code{type}
  (\code{"parametric"} or \code{"smooth"}, the B-spline coefficients).
  \code{glance}: one row per \code{tau} with \code{lambda}, \code{loss},
  \code{penalty}, \code{df}, \code{logLik}, \code{AIC}, \code{BIC},
  \code{SIC}, \code{nobs}, \code{status}.  \code{augment}: the data with
  \code{.fitted} and \code{.resid} (and \code{.tau}, one block of rows per
  \code{tau}, when there are several).
}
\seealso{\code{\link{cqss}}, \code{\link{predict.cqss}}}
\examples{
fit <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75), lambda = 5,
            shape = "increasing")
logLik(fit)
AIC(fit)
AIC(fit, update(fit, tau = 0.5))
glance(fit)
head(augment(fit))
update(fit, tau = 0.5)
}
\keyword{models}
