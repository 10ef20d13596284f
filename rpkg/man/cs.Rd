\name{cs}
\alias{cs}
\title{Smooth Terms of Additive Quantile Models}
\description{
  Marks a covariate of a \code{\link{cqss}} formula as a smooth term with
  its own settings, beside ordinary linear terms, factors, interactions of
  those and \code{offset()}:
  \code{cqss(y ~ cs(age, shape = "increasing") + sex, data = d)}.
}
\usage{
cs(x, shape = NULL, degree = NULL, knots = NULL, nknots = NULL,
   lambda = NULL, lambda.rel = 1, pointwise = NULL)
}
\arguments{
  \item{x}{the covariate: a numeric vector or a \code{Date} (taken in days).
    A factor is refused: give it as a linear term.}
  \item{shape, degree, knots, nknots, pointwise}{as in \code{\link{cqss}},
    for this term; \code{NULL} takes the value given to \code{cqss()}.
    Shape names may be abbreviated (\code{"inc"}).}
  \item{lambda}{\code{NULL}: the term's smoothing parameter is
    \code{lambda.rel} times the common multiplier (given as
    \code{cqss(lambda = )} or chosen by SIC); a number fixes it.}
  \item{lambda.rel}{the term's relative weight in the common multiplier.}
}
\details{
  \strong{Model.}  The fitted quantile function at level \eqn{\tau} is
  \deqn{q_\tau(z, x_1, \dots, x_K) = z^T b_\tau + \sum_k g_{k\tau}(x_k),}{%
    q_tau(z, x_1, ..., x_K) = z' b_tau + sum_k g_k,tau(x_k),}
  \eqn{z} the row of the model matrix of the linear terms (built by
  \code{model.matrix}, with contrasts, as \code{lm} does), each
  \eqn{g_k} a spline of degree 1 or 2 on its own knots.

  \strong{Identifiability.}  Each smooth term loses its constant: its
  first B-spline coefficient, which is its value at the first knot, is
  set to zero, so \eqn{g_k(t_1) = 0}.  The constant of the model is the
  parametric part's: the intercept is the quantile at the first knot of
  every smooth covariate and the reference levels of the factors.  Shape
  constraints are unaffected (they concern differences and derivatives);
  pointwise constraints of a term concern \eqn{g_k} itself, i.e. its rise
  from the first knot.  A formula whose only other term is the intercept
  (\code{y ~ cs(x)}, or \code{y ~ x}) keeps the spline's own constant and is
  exactly the one-curve fit of \code{cqss}; its pointwise constraints are on
  the curve.  \code{plot()} draws each term centred on its weighted mean
  over the data (\code{\link{plot.cqss}}).

  \strong{Choice of the multiplier, bands.}  As for a single curve: by
  cross-validation (the default), SIC or AIC, and bootstrap bands through
  \code{\link{cqssboot}}, \code{predict(interval = "confidence")} and
  \code{plot(bands = TRUE)}; the folds and the replicates refit the same
  model with new weights.

  \strong{Non-crossing.}  The difference of two curves is linear in the
  parametric row \eqn{z}, so it is nonnegative on the convex hull of the
  observed rows exactly when it is at the hull's extreme points: the rows
  that keep the curves apart are written there only (for one numeric
  covariate its smallest and largest value, for a factor each level).

  \strong{Without \code{cs()}} the first term that is a numeric variable is
  the smooth one, with \code{cqss()}'s settings: \code{y ~ x + f} is
  \code{y ~ cs(x) + f}.  A covariate may have one smooth term and no linear
  term beside it; a smooth term may not enter an interaction.

  \strong{Lambda.}  The objective is the weighted check loss plus
  \eqn{\sum_k \lambda_k \sum_j |\mathrm{jump}_j(g_k^{(d_k)})|}{sum_k
  lambda_k sum_j |jump of g_k^(d_k)|}.  Terms with a given \code{lambda}
  keep it; the others have \eqn{\lambda_k = \mu r_k}, \eqn{r_k} their
  \code{lambda.rel} and \eqn{\mu} the common multiplier, given as
  \code{cqss(lambda =)} or chosen by SIC along the exact path of \eqn{\mu}
  (the relative weights and the fixed lambdas held).  The fit's
  \code{lambda} is \eqn{\mu}; \code{term.lambda} gives every term's
  \eqn{\lambda_k}.

  \strong{Several quantiles.}  Non-crossing is guaranteed at every
  observed pattern \eqn{z} of the parametric covariates, for all values of
  the smooth covariates within their knot ranges (jointly): for neighbouring
  levels the difference of two fits is \eqn{z^T\delta_0 + \sum_k d_k(x_k)}
  with each \eqn{d_k} bounded below by \eqn{m_k}, the smallest of its
  B-spline coefficients (on knots refined three times for degree 2), and
  the fit requires \eqn{z^T\delta_0 + \sum_k m_k \ge 0} for every observed
  \eqn{z}.  The condition is linear in \eqn{z}, so it holds on the convex
  hull of the observed patterns as well (between the observed values of a
  numeric covariate, the others at an observed pattern); beyond it the
  curves may cross.
}
\value{
  The covariate as a numeric vector of class \code{"zarn99_cs"} carrying
  the settings; meant for use inside a formula only.
}
\seealso{\code{\link{cqss}}, \code{\link{predict.cqss}}}
\examples{
set.seed(1)
d <- data.frame(age = runif(150, 1, 10), sex = gl(2, 75, labels = c("f", "m")))
d$y <- 2 * log(d$age) + (d$sex == "m") + rnorm(150, sd = 0.5)
fit <- cqss(y ~ cs(age, shape = "inc") + sex, data = d,
            tau = c(0.25, 0.75), lambda = 1)
fit
predict(fit, data.frame(age = c(2, 8), sex = c("f", "m")))
}
\keyword{smooth}
\keyword{regression}
