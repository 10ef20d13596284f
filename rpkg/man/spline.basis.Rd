\name{spline.basis}
\alias{spline.basis}
\alias{spline.value}
\title{B-Spline Design Matrices and Spline Values}
\description{
  \code{spline.basis} evaluates the B-splines of a knot sequence, or their
  derivatives, at given points and returns them as a design matrix;
  \code{spline.value} evaluates a spline, or a derivative, from its B-spline
  coefficients.
}
\usage{
spline.basis(x, knots, order, deriv = 0)
spline.value(x, knots, coef, order, deriv = 0)
}
\arguments{
  \item{x}{numeric points, in any order.}
  \item{knots}{nondecreasing numeric knot sequence with at least
    \code{2 * order} entries.  With \eqn{k} = \code{order} and
    \eqn{n} = \code{length(knots) - order} B-splines, the intervals
    \code{knots[k]} to \code{knots[k + 1]} and \code{knots[n]} to
    \code{knots[n + 1]} must not be empty.}
  \item{coef}{numeric B-spline coefficients, one per B-spline
    (\code{length(knots) - order}).}
  \item{order}{order \eqn{k \ge 1}{k >= 1} of the B-splines (polynomial
    degree \eqn{k - 1}).}
  \item{deriv}{derivative order in \eqn{0, \ldots, k - 1}{0..k-1}; for
    \code{spline.basis} one for all points or one per point, for
    \code{spline.value} one.}
}
\details{
  B-spline \eqn{j} has support \code{knots[j]} to \code{knots[j + k]}.  A
  point equal to a knot takes the polynomial piece on its right.  Points
  below \code{knots[k + 1]} take the first polynomial piece, points at or
  above \code{knots[n]} the last one, extended beyond
  \code{knots[k]} and \code{knots[n + 1]} respectively.
}
\value{
  \code{spline.basis}: a \code{length(x)} by \code{length(knots) - order}
  matrix whose row \eqn{i} holds the B-splines (or derivatives) at
  \code{x[i]}, at most \code{order} of them nonzero.
  \code{spline.value}: a numeric vector of the spline's values (or
  derivatives) at \code{x}, the same as \code{spline.basis(x, knots, order,
  deriv) \%*\% coef}.
}
\examples{
knots <- c(0, 0, 0, 0.5, 1, 1, 1)   # order 3, 4 B-splines on [0, 1]
x <- seq(0, 1, by = 0.25)
B <- spline.basis(x, knots, order = 3)
B
rowSums(B)                         # 1 on [0, 1]
spline.value(x, knots, coef = c(0, 1, 3, 2), order = 3)
drop(B \%*\% c(0, 1, 3, 2))
spline.basis(x, knots, order = 3, deriv = 1)
}
\keyword{smooth}
