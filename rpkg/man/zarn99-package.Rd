\name{zarn99-package}
\alias{zarn99-package}
\alias{zarn99}
\docType{package}
\title{Quantile Regression with B-Splines under Linear Constraints}
\description{
  The package solves linear L1 problems of quantile regression with an L1
  penalty and linear equality and inequality constraints by an exact-penalty
  active-set method (\code{\link{crq.fit}}), following if asked the whole
  path of the quantile level or of the smoothing parameter.  On it,
  \code{\link{cqss}} fits constrained quantile smoothing splines: curves of
  degree 1 or 2 under shape and pointwise constraints, the smoothing
  parameter chosen along the lambda path, several quantile levels without
  crossing (see \code{\link{cqss-example}}).  The package also evaluates
  B-spline design matrices and spline values (\code{\link{spline.basis}},
  \code{\link{spline.value}}) and the residuals and objective of given
  coefficients (\code{\link{crq.eval}}), and gives access to the small
  generator that the solver breaks ties with (\code{\link{zunif}}).

  The native routines are registered and can be called directly as well:
  \code{.Fortran("drqssbc", \dots, PACKAGE = "zarn99")} and the other solver
  routines under their names without the trailing underscore, and
  \code{.C("spline_basis", \dots)}, \code{.C("spline_value", \dots)} and
  \code{.C("ZARN_dunif01", \dots)}.
}
\keyword{package}
