\name{plot.cqss}
\alias{plot.cqss}
\title{Plot a Constrained Quantile Smoothing Spline}
\description{
  Draws one panel per smooth term, one colour per \code{tau}, with
  bootstrap bands on request, or the criterion that chose lambda (SIC, AIC
  or the cross-validated check loss) against lambda.  The single curve of
  \code{cqss(x, y)} (a term that is the whole fit) is drawn with the data;
  a term of an additive fit as its centred partial effect.
}
\usage{
\method{plot}{cqss}(x, which = c("fit", "path"), col = NULL, ngrid = 401L,
     legend.pos = "topleft", xlab = NULL, ylab = NULL, main = NULL,
     bands = FALSE, level = 0.95, R = 200, boot = NULL, ...)
}
\arguments{
  \item{x}{a \code{"cqss"} fit.}
  \item{which}{\code{"fit"}: for each smooth term, the curves on
    \code{ngrid} points of its knot range and the knots as a rug.  A
    single curve comes with the data points and the points of pointwise
    value constraints as crosses.  A term \eqn{g_k} of an additive fit is
    drawn centred, \eqn{g_k(z) - \sum_i w_i g_k(x_{ik}) / \sum_i w_i} (its
    weighted mean over the observations of positive weight taken off), so
    that the terms of different \code{tau} compare as partial effects;
    the constant that this leaves out is the parametric part's plus the
    terms' means (the fit's coefficients are not changed: a term is zero
    at its first knot there, \code{\link{cs}}); \code{"path"}: the criterion
    that chose lambda against lambda (log scale) for every curve, as the
    step function it is (a path solution holds between two breakpoints, a
    cross-validated value on an interval of the folds' breakpoints), the
    chosen lambda marked by a filled point: one panel per \code{tau},
    titled with its chosen lambda (stacked on a device of one figure; in a
    layout made by \code{par(mfrow =)} or \code{layout()}, filling its next
    cells), on one lambda axis spanning the range
    where some curve varies (where a curve rises far above its value at
    the largest lambda, at the interpolating end, it is cut off).}
  \item{bands}{\code{TRUE} draws pointwise bootstrap percentile bands
    around the curves (\code{which = "fit"}; for an additive term, of the
    replicates' centred terms), from \code{boot} or from \code{R} new
    refits of \code{cqssboot(x, R)}'s defaults, exponential weights with
    lambda chosen again in each (see \code{\link{cqssboot}}).
    Each call without \code{boot} draws new replicates: to draw them once,
    \code{b <- cqssboot(fit)}, then \code{plot(fit, bands = TRUE, boot =
    b)} and \code{predict(fit, new, interval = "confidence", boot = b)}.}
  \item{level}{the level of the bands.}
  \item{R}{number of bootstrap replicates when \code{boot} is not given.}
  \item{boot}{a \code{\link{cqssboot}} result of this fit, or \code{NULL}.}
  \item{col}{colours, one per \code{tau}.}
  \item{ngrid}{number of points on which the curves are drawn.}
  \item{legend.pos}{position of the legend (\code{NULL}: none), see
    \code{\link[graphics]{legend}}.}
  \item{xlab, ylab, main}{axis labels and title.}
  \item{\dots}{further graphical parameters for
    \code{\link[graphics]{plot.default}}.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{cqss}}, \code{\link{cqssboot}}}
\examples{
fit <- cqss(dist ~ speed, data = cars, tau = c(0.1, 0.5, 0.9),
            degree = 1, shape = "increasing")
plot(fit)
plot(fit, which = "path")       # one panel per tau, stacked
## beside the curves: the panels fill the next cells of a layout
layout(matrix(c(1, 1, 1, 2, 3, 4), 3))
plot(fit)
plot(fit, which = "path")
layout(1)
\donttest{
## 95\% bootstrap bands from 50 refits
set.seed(2)
plot(fit, bands = TRUE, R = 50)
}
}
\keyword{hplot}
