\name{crq.fit}
\alias{crq.fit}
\alias{print.zarn99_crq}
\alias{coef.zarn99_crq}
\title{Constrained Quantile Regression by an L1 Active-Set Solver}
\description{
  Fits the quantile regression of \code{y} on the columns of \code{x} with an
  optional L1 penalty and linear equality and inequality constraints on the
  coefficients, for one quantile level \code{tau} and one smoothing parameter
  \code{lambda}, or along the whole path of one of them.  This is the fitting
  engine of the package; it works on a design matrix and returns an object of
  class \code{"crq"}.
}
\usage{
crq.fit(x, y, tau = 0.5, lambda = 0, pen = NULL, eq = NULL, ineq = NULL,
        start = NULL, control = crq.control(),
        path = c("none", "lambda", "tau"))

\method{print}{zarn99_crq}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{coef}{zarn99_crq}(object, \dots)
}
\arguments{
  \item{x}{numeric \eqn{n \times p}{n x p} design matrix of the fidelity rows
    (for \code{print}, a fit returned by \code{crq.fit}).}
  \item{y}{numeric response of length \code{nrow(x)}.}
  \item{tau}{quantile level in \eqn{[0, 1]}; the start of the path when
    \code{path = "tau"}.}
  \item{lambda}{smoothing parameter, \eqn{\ge 0}{>= 0}; the start of the path
    when \code{path = "lambda"}, where it must exceed \code{control$eps}.}
  \item{pen}{\code{NULL} or \code{list(A = , b = )}: penalty rows, a matrix
    \code{A} with \eqn{p} columns and a right-hand side \code{b} (zero when
    omitted); the objective adds \eqn{\lambda \sum_k |A_k \beta - b_k|}{lambda
    sum_k |A_k beta - b_k|}.  With \code{path = "lambda"}, \code{b} must be
    zero.}
  \item{eq}{\code{NULL} or \code{list(A = , b = )}: equality constraints
    \eqn{A \beta = b}{A beta = b}.}
  \item{ineq}{\code{NULL} or \code{list(A = , b = )}: inequality constraints
    \eqn{A \beta \ge b}{A beta >= b}.}
  \item{start}{\code{NULL} (zeros) or a numeric vector of length \eqn{p}: the
    starting coefficients.}
  \item{control}{a list of settings, see \code{\link{crq.control}}; entries
    left out take their defaults.}
  \item{path}{\code{"none"} solves one problem; \code{"lambda"} follows the
    solution from \code{lambda} downwards through every breakpoint of
    \eqn{\lambda}{lambda} to \code{control$eps}; \code{"tau"} follows it from
    \code{tau} upwards through every breakpoint of \eqn{\tau}{tau} to
    \eqn{1 - }\code{control$eps}.}
  \item{object}{a fit returned by \code{crq.fit}.}
  \item{digits}{number of significant digits to print.}
  \item{\dots}{passed on to \code{print} for the coefficients; not used by
    \code{coef}.}
}
\details{
  The solver minimises
  \deqn{\sum_{i=1}^n \left(|r_i| + (1 - 2\tau) r_i\right) + \lambda
    \sum_k |A^{pen}_k \beta - b^{pen}_k|, \qquad r_i = x_i^T \beta - y_i,}{
    sum_i (|r_i| + (1 - 2 tau) r_i) + lambda sum_k |Apen_k beta - bpen_k|,
    r_i = x_i' beta - y_i,}
  that is \eqn{2 \sum_i \rho_\tau(y_i - x_i^T \beta)}{2 sum_i
  rho_tau(y_i - x_i' beta)} plus the penalty, subject to the equality and
  inequality constraints.  It is an exact-penalty active-set method: each
  stage minimises the objective times a penalty parameter plus the constraint
  violations, and makes the parameter eight times smaller while a constraint
  is still violated.  Ties are broken with the package's generator (see
  \code{\link{zunif}}), reseeded with \code{control$seed} before the solve.

  When \code{lambda} is 0 and does not move, the penalty rows weigh nothing
  and are left out of the problem.  Rows whose entries are all zero are
  refused, and the rows of \code{x}, \code{pen}, \code{eq} and \code{ineq}
  together must be at least \eqn{p}.

  Status codes and what \code{crq.fit} does with them (messages from
  \code{\link{crq.status}}): 1, solved; 2, the constraints could not be met
  (probably infeasible), a warning; 3, the iteration limit was reached
  before optimality was established, a warning; 4, a
  numerical failure of the factorization, a warning; 6, the path store is
  full and the path was cut, a warning (a store that fills up just with the
  path's end point has not cut it, and the path's own status is reported);
  5 and 7 cannot arise from checked arguments and give an error.  Along a
  path the status of every point is recorded in \code{path}; points that
  stopped at the iteration limit give one warning that counts them.

  The solver judges the constraint rows relative to the size of the products
  \eqn{A_{kj} \beta_j}{A_kj beta_j}.  Contradictory constraints at a large
  \code{lambda} can drive the coefficients to about \eqn{10^{16}}{1e16},
  where a violated row passes that test and the solver reports status 1.
  So \code{crq.fit} measures the rows of \code{eq} and \code{ineq} at the
  returned coefficients once more, against the size of the data: when one is
  violated by more than \eqn{10^{-6}}{1e-6} times the largest of
  \eqn{|y_i|}{|y_i|} and \eqn{|b_k|}{|b_k|}, a status-1 result comes with
  a warning that the constraints could not be met (the status stays 1, the
  \code{message} is the warning's text, and the residuals of the blocks
  show the violation).
}
\value{
  An object of class \code{c("zarn99_crq", "crq")} (the first class keeps
  the methods of this package apart from those of the class \code{"crq"} of
  package \pkg{quantreg}), a list with
  \item{coefficients}{the coefficients \eqn{\beta}{beta} (at the last point
    of a path).}
  \item{residuals, fitted.values}{\eqn{y - x\beta}{y - x beta} and
    \eqn{x\beta}{x beta}.}
  \item{pen.residuals, eq.residuals, ineq.residuals}{\eqn{A\beta - b}{A beta
    - b} of each block (unscaled by \code{lambda}).}
  \item{objective}{the solver's objective at the solution (see Details):
    its fidelity part is \eqn{\sum_i (|r_i| + (1 - 2\tau) r_i)}{sum_i (|r_i|
    + (1 - 2 tau) r_i)}, twice the check loss \code{rho}, plus
    \code{lambda} times the penalty sum.  \code{\link{cqss}} reports the
    check loss itself (it hands the solver twice its penalty rows, so that
    its objective is half of this one with the same lambda).}
  \item{rho}{\eqn{\sum_i \rho_\tau(y_i - x_i^T\beta)}{sum_i rho_tau(y_i -
    x_i' beta)}, the criterion of \code{quantreg::rq}; \code{NA} for a
    tau path, whose points each have their own \eqn{\tau}{tau}.}
  \item{status, message}{the status code and its message.}
  \item{active}{the active rows (residual held at zero), as row numbers of
    the stacked rows of \code{x}, \code{pen}, \code{eq}, \code{ineq}, named
    by block and row within the block, e.g. \code{"x3"}, \code{"eq1"}.}
  \item{nfix}{the number of active rows of \code{x}, \code{eq} and
    \code{ineq} (leaving out the first \code{control$nskip} inequality
    rows).}
  \item{iterations}{iterations of the last inner loop and in total (with
    a reduced solve or pilot solves: of its last solve, and of all its
    solves).}
  \item{reduction}{\code{NULL} when the full problem was solved directly,
    else the record of the reduction (see \code{reduce} in
    \code{\link{crq.control}}): \code{method}, \code{pilot} (rows of the
    pilot subsample), \code{rounds} (reduced solves), \code{size} (rows of
    \code{x} kept plus glob rows, per round), \code{moved} (rows found on
    the wrong side, per round), \code{iterations} (per solve, the pilot
    first) and \code{fallback}: \code{"none"} when the reduced optimum
    passed the check, else why the full problem was solved
    (\code{"pilot"} or \code{"status"}: a solve did not end with status 1;
    \code{"rounds"}: the rounds ran out).  The coefficients, objective,
    status and active rows are those of the full problem.}
  \item{pilots}{\code{NULL} unless the full problem started from pilot
    solves on subsamples (see \code{reduce} in \code{\link{crq.control}})
    or from a fit in the null space of the penalty rows (see
    \code{null.start}), else \code{rows} (rows of \code{x} of each pilot),
    \code{iterations} (of each pilot) and, after a start in the null
    space, \code{null.space} (the dimension of that space) or, after the
    solver's ridge start, \code{held} (the penalty rows it held at zero);
    the total of \code{iterations} counts them all.}
  \item{tau, lambda, path.type}{the arguments.}
  \item{path}{with \code{path = "none"} \code{NULL}, else a data frame with
    one row per point of the path: \code{tau}, \code{lambda}, \code{status}
    of the solve, \code{sumrq} (the fidelity sum \eqn{\sum_i (|r_i| + (1 -
    2\tau) r_i)}{sum_i (|r_i| + (1 - 2 tau) r_i)} over the rows with nonzero
    residual), \code{suml1} (the penalty sum divided by \eqn{\lambda}{lambda})
    and \code{nfix}.  Each point holds from the value in its row to the next
    breakpoint.  Along a tau path the first and the last rows are the ends
    \eqn{\tau = 0}{tau = 0} and \eqn{\tau = 1}{tau = 1}, with sums 0 and
    count 2; the first row keeps the coefficients of the start
    \code{tau}, which hold from there to the second row's \eqn{\tau}{tau}.
    Points whose solve was not reached are not listed.}
  \item{path.coef}{the coefficients of each point of \code{path}, one row
    per point.}
  \item{dims}{the numbers of rows of each block and \eqn{p}.}
  \item{control, call}{the settings used (\code{maxit}, \code{nptmx} and
    \code{nfixmx} resolved to numbers) and the call.}
}
\seealso{\code{\link{crq.control}}, \code{\link{crq.eval}},
  \code{\link{spline.basis}}}
\examples{
set.seed(1)
n <- 50
x <- cbind(1, sort(runif(n)))
y <- drop(x \%*\% c(1, 2)) + rnorm(n, sd = 0.2)

## median regression
fit <- crq.fit(x, y, tau = 0.5)
fit
fit$rho

## a monotone fit: slope >= 0, and intercept + slope = 3
fit2 <- crq.fit(x, y, tau = 0.9, eq = list(A = rbind(c(1, 1)), b = 3),
                ineq = list(A = rbind(c(0, 1)), b = 0))
coef(fit2)

## the whole path of tau
tp <- crq.fit(x, y, tau = 0.1, path = "tau")
head(tp$path)
head(tp$path.coef)
}
\keyword{regression}
