\name{plot.cqss}
\alias{plot.cqss}
\title{Plot a Constrained Quantile Smoothing Spline}
\description{
  Draws the data with the fitted curve(s), one colour per \code{tau}, or
  the Schwarz criterion along the lambda path.
}
\usage{
\method{plot}{cqss}(x, which = c("fit", "path"), col = NULL, ngrid = 401L,
     legend.pos = "topleft", xlab = NULL, ylab = NULL, main = NULL, ...)
}
\arguments{
  \item{x}{a \code{"cqss"} fit.}
  \item{which}{\code{"fit"}: data points, the curves on \code{ngrid}
    points of the knot range, the knots as a rug and the points of
    pointwise value constraints as crosses; \code{"path"}: SIC against
    lambda (log scale) for every curve whose lambda was chosen, the chosen
    lambda marked by a filled point and a dotted line.}
  \item{col}{colours, one per \code{tau}.}
  \item{ngrid}{number of points on which the curves are drawn.}
  \item{legend.pos}{position of the legend (\code{NULL}: none), see
    \code{\link[graphics]{legend}}.}
  \item{xlab, ylab, main}{axis labels and title.}
  \item{\dots}{further graphical parameters for
    \code{\link[graphics]{plot.default}}.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{cqss}}}
\examples{
fit <- cqss(dist ~ speed, data = cars, tau = c(0.1, 0.5, 0.9),
            degree = 1, shape = "increasing")
op <- par(mfrow = c(1, 2))
plot(fit)
plot(fit, which = "path")
par(op)
}
\keyword{hplot}
