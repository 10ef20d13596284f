\name{crq.eval}
\alias{crq.eval}
\title{Residuals and Objective of Given Coefficients}
\description{
  Evaluates the residuals and the objective of \code{\link{crq.fit}} at a
  given coefficient vector, without constraints.
}
\usage{
crq.eval(x, y, beta, tau, pen = NULL)
}
\arguments{
  \item{x}{numeric \eqn{n \times p}{n x p} design matrix.}
  \item{y}{numeric response of length \code{nrow(x)}.}
  \item{beta}{numeric coefficients of length \code{ncol(x)}.}
  \item{tau}{quantile level in \eqn{[0, 1]}.}
  \item{pen}{\code{NULL} or \code{list(A = , b = )}, penalty rows with
    \eqn{p} columns; they enter as \eqn{\sum_k |A_k \beta - b_k|}{sum_k |A_k
    beta - b_k|}, so pass \code{A} and \code{b} multiplied by
    \eqn{\lambda}{lambda} to obtain the objective of a fit with
    \eqn{\lambda}{lambda}.}
}
\value{
  A list with
  \item{residuals}{\eqn{y - x\beta}{y - x beta};}
  \item{pen.residuals}{\eqn{A\beta - b}{A beta - b} of the penalty rows;}
  \item{objective}{\eqn{\sum_i (|r_i| + (1 - 2\tau) r_i) + \sum_k |A_k\beta
    - b_k|}{sum_i (|r_i| + (1 - 2 tau) r_i) + sum_k |A_k beta - b_k|} with
    \eqn{r_i = x_i^T\beta - y_i}{r_i = x_i' beta - y_i}, that is
    \eqn{2\sum_i \rho_\tau(y_i - x_i^T\beta)}{2 sum_i rho_tau(y_i - x_i'
    beta)} plus the penalty sum.}
}
\seealso{\code{\link{crq.fit}}}
\examples{
x <- cbind(1, 1:6)
y <- c(1, 3, 2, 5, 4, 6)
crq.eval(x, y, beta = c(0.5, 0.9), tau = 0.5)
## with a penalty on the slope, lambda = 2
crq.eval(x, y, beta = c(0.5, 0.9), tau = 0.5,
         pen = list(A = 2 * rbind(c(0, 1)), b = 0))
}
\keyword{regression}
