\name{cqss}
\alias{cqss}
\alias{cqss.default}
\alias{cqss.formula}
\title{Constrained Quantile Smoothing Splines}
\description{
  Fits quantile curves \eqn{g(x)} of degree 1 or 2 in a B-spline basis by
  minimising the weighted check loss plus \code{lambda} times the total size
  of the jumps of the highest derivative, subject to shape constraints
  (increasing, decreasing, convex, concave, periodic) and pointwise
  constraints that hold on the whole knot range.  The smoothing parameter is
  given, or chosen by K-fold cross-validation of the check loss along the
  folds' exact lambda paths (the default; searched in a window of the
  paths above 2000 observations), or by SIC or AIC along the solver's
  lambda path.
  Several quantile levels give curves that do not cross.
}
\usage{
cqss(x, ...)

\method{cqss}{formula}(formula, data, subset, weights, na.action, offset, ...)

\method{cqss}{default}(x, y, tau = 0.5, degree = 2, lambda = NULL,
     shape = "none", pointwise = NULL, knots = NULL, nknots = NULL,
     weights = NULL, control = crq.control(), folds = NULL,
     lambda.search = c("auto", "window", "path"), noncrossing = TRUE,
     cv.rule = c("min", "1se"), ...)
}
\arguments{
  \item{formula}{a formula \code{y ~ x} with one response and one numeric
    predictor (which may be an expression such as \code{log(x)}), or an
    additive model: smooth terms \code{\link{cs}(x, ...)} beside linear
    terms, factors, their interactions and \code{offset()}, e.g.
    \code{y ~ cs(age, shape = "inc") + sex}; see \code{\link{cs}} for the
    model, its identifiability and what non-crossing guarantees.}
  \item{data, subset, na.action, offset}{as in \code{\link[stats]{lm}}:
    where the variables are found, which rows are used, what happens to
    missing values (\code{na.exclude} pads fitted values and residuals; for
    \code{cqss.default} missing values are an error), and a known
    component of the quantile function.}
  \item{x}{numeric vector of abscissae, or a \code{Date} (taken in days);
    a factor is refused (give it as a linear term of a formula).  For the
    generic, the formula or the \code{x} vector.}
  \item{y}{numeric vector of responses, as long as \code{x}.}
  \item{tau}{quantile level(s), each strictly between 0 and 1; several
    values give non-crossing curves, returned in increasing order of
    \code{tau}.}
  \item{degree}{1 (piecewise linear) or 2 (piecewise quadratic with
    continuous first derivative).}
  \item{lambda}{how the smoothing parameter is chosen: \code{"cv"}
    (K-fold cross-validation of the check loss), \code{"sic"} or
    \code{"aic"}; \code{NULL} (the default) is \code{"cv"}, see
    \emph{Choice of lambda}.  Or given: \code{0} for a regression spline
    without penalty, a positive value, or \code{Inf} for no jumps at all (a
    polynomial of the degree on the knot range); one value, or one per
    \code{tau}.  For additive fits the common multiplier of the smooth
    terms without a lambda of their own, chosen the same ways.}
  \item{shape}{character vector of shape constraints: any of
    \code{"none"}, \code{"increasing"}, \code{"decreasing"},
    \code{"convex"}, \code{"concave"}, \code{"periodic"}, combined as
    needed (e.g. \code{c("increasing", "concave")}); \code{"increasing"}
    with \code{"decreasing"}, and \code{"convex"} with \code{"concave"},
    are refused.  Unique abbreviations are taken (\code{"inc"}).}
  \item{pointwise}{\code{NULL} or a data frame with columns \code{kind},
    \code{x}, \code{y}, one row per constraint; \code{kind} is \code{">="}
    (\eqn{g(x) \ge y}), \code{"<="} (\eqn{g(x) \le y}), \code{"="}
    (\eqn{g(x) = y}) or \code{"deriv"} (\eqn{g'(x) = y}).  Each \code{x}
    must lie within the knot range.  An optional column \code{tau} gives
    the level a row holds for (one of \code{tau}); \code{NA}, or no such
    column, means every level.}
  \item{knots}{the distinct knots \eqn{t_1 < \dots < t_K}, covering the
    range of \code{x}; by default chosen as described in Details.}
  \item{nknots}{the number \eqn{K} of default knots (ignored when
    \code{knots} is given).}
  \item{weights}{optional nonnegative weights, one per observation.
    Observations of weight zero do not enter the fit (but have fitted
    values and residuals).}
  \item{control}{solver settings, see \code{\link{crq.control}}.}
  \item{folds}{for \code{lambda = "cv"}: \code{NULL} (the default) for 5
    folds, or, with fewer than 10 observations of positive weight, as many
    as give two observations per fold (with a warning; below 4
    observations lambda is chosen by SIC instead); or the number \eqn{K \ge 2} of
    folds, assigned systematically along the sorted \code{x} (the
    \eqn{i}-th smallest to fold \eqn{(i - 1) \bmod K + 1}, so every fold
    spans the range of \code{x} and no random numbers are drawn), or one
    fold label per observation.}
  \item{lambda.search}{how much of the lambda path a choice by SIC
    (\code{lambda = "sic"}) or by cross-validation
    computes: \code{"path"} follows the whole path (of the full data, or of
    every fold), \code{"window"} follows it only where the criterion can be
    least, \code{"auto"} (the default) takes the whole path up to 2000
    observations of positive weight and the window above; see Details.
    Both give the same choice on every problem of the tests and
    benchmarks.  AIC always follows the whole path.}
  \item{cv.rule}{with cross-validation, \code{"min"} (the default) takes
    the lambda of least cross-validated loss; \code{"1se"} the largest
    lambda whose loss lies within one standard error of that least value
    (a smoother curve where the loss is flat; see Details).}
  \item{noncrossing}{with several \code{tau}, \code{TRUE} (the default)
    keeps the curves from crossing; \code{FALSE} fits each curve on its
    own, independently of the others (the curves may cross), and then runs
    the fits through \pkg{future.apply} when it is installed, so that the
    \code{future::plan()} of the user spreads them over cores or machines
    (the default plan runs them one after the other).}
  \item{\dots}{for \code{cqss.formula}, the arguments of
    \code{cqss.default} other than \code{x}, \code{y} and \code{weights}.}
}
\details{
  \strong{Model.}  \eqn{g(x) = \sum_j \beta_j B_j(x)}, with \eqn{B_j} the
  B-splines of order \code{degree + 1} on the knots \eqn{t_1 < \dots < t_K},
  the boundary knots repeated to full multiplicity (\eqn{K + degree - 1}
  coefficients, evaluated with \code{\link{spline.basis}}).  For each
  \eqn{\tau} the fit minimises
  \deqn{\sum_i w_i \rho_\tau(y_i - g(x_i)) + \lambda \sum_{j=2}^{K-1}
    |g^{(d)}(t_j+) - g^{(d)}(t_j-)|,}{sum_i w_i rho_tau(y_i - g(x_i)) +
    lambda * sum over interior knots of |jump of g^(d)|,}
  \eqn{\rho_\tau(u) = u(\tau - 1\{u < 0\})}, \eqn{d} = \code{degree}.  For
  degree 1 the penalty is the total variation of \eqn{g'}, for degree 2
  that of \eqn{g''}.  The returned \code{objective} is exactly this value.
  Internally the L1 solver, whose fidelity sum is twice the check loss,
  gets fidelity rows \eqn{w_i B(x_i)} and penalty rows twice the jump rows,
  so its objective is twice the one above with the same \eqn{\lambda}.
  For degree 1 under \code{"convex"} or \code{"concave"} all jumps of
  \eqn{g'} share one sign, and the solver gets the single penalty row
  \eqn{|g'(t_K-) - g'(t_1+)|}, which has the same value on every feasible
  curve but is not parallel to the constraint rows.

  \strong{Constraints} are linear in \eqn{\beta} and hold everywhere on
  \eqn{[t_1, t_K]}: for degree 1, \code{"increasing"} requires
  \eqn{g' \ge 0} on every knot interval and \code{"convex"} nonnegative
  jumps of \eqn{g'}; for degree 2, \code{"increasing"} requires
  \eqn{g' \ge 0} at the knots (\eqn{g'} is piecewise linear) and
  \code{"convex"} \eqn{g'' \ge 0} on every interval; \code{"decreasing"}
  and \code{"concave"} are the mirror images.  \code{"periodic"} requires
  \eqn{g(t_1) = g(t_K)} and, for degree 2, \eqn{g'(t_1) = g'(t_K)}.  A
  pointwise derivative constraint at a knot refers, for degree 1, to the
  slope on the right (at \eqn{t_K}: on the left).  Constraints that no
  spline satisfies give an error naming the solver status; the constraint
  rows are also checked at the returned coefficients (violation at most
  \eqn{10^{-6}} times the largest of \eqn{|y_i|} and the right-hand
  sides), so that a contradiction is reported even when the solver's own
  relative test passes.

  \strong{Knots.}  By default \eqn{K = \max(2, \min(20, n_d - degree))}
  knots are placed at equally spaced quantiles of the \eqn{n_d} distinct
  \code{x} values (of positive weight), so the first and last knots are the
  extreme \code{x}.  A regression spline (\code{lambda = 0}) needs at
  least as many distinct \code{x} as coefficients.

  \strong{Choice of lambda.}  With \code{lambda = "sic"} the solver follows
  the lambda path downwards from a value large enough that the penalty
  removes every jump (\eqn{2 \sum_i w_i (t_K - t_1)^d / d!}), storing one
  solution per breakpoint.  For each stored solution
  \deqn{SIC(\lambda) = \log\left(\frac{1}{n}\sum_i w_i \rho_\tau(y_i -
    g(x_i))\right) + \frac{1}{2} p(\lambda) \frac{\log n}{n}}{SIC(lambda)
    = log(mean weighted check loss) + 1/2 p(lambda) log(n)/n}
  is computed, \eqn{n} the number of observations of positive weight and
  \eqn{p(\lambda)} the number of them the curve interpolates (residual zero
  up to \eqn{10^{-8}} times the size of its row).  The stored solution of
  least SIC (the largest lambda among ties) is returned; its lambda is the
  path breakpoint it was stored with, and the solution is optimal for every
  lambda between that breakpoint and the next one.  \code{lambda = "aic"}
  does the same with \eqn{AIC(\lambda) = \log(\frac{1}{n}\sum_i w_i
  \rho_\tau) + p(\lambda)/n}{AIC(lambda) = log(mean weighted check loss) +
  p(lambda)/n}.

  With \code{lambda = "cv"} the data (of positive weight) are split into
  \code{folds}; for each fold and \code{tau} the exact lambda path is
  followed on the other folds, with the shape and pointwise constraints,
  and the held-out weighted check loss of each path solution is computed.
  A fold's lambdas are multiplied by the ratio of the total weight to its
  training weight, so that lambda per unit of weight, which sets the
  smoothness, matches the full fit.  Each fold's solution is constant
  between its breakpoints, so the cross-validated loss (the held-out
  losses summed over the folds, divided by the total weight) is a step
  function of lambda, evaluated exactly on every interval of the union of
  all folds' breakpoints, not on a grid.  The interval of least loss (the
  largest lambda among ties) gives the chosen lambda, the geometric
  midpoint of the interval (for the interval above every breakpoint, the
  path's starting value, where no jump is left); the curves are then
  fitted at the chosen lambdas with all the constraints, non-crossing
  included (the folds' fits do without the non-crossing rows, which need
  the neighbouring curve's full fit).  With \code{cv.rule = "1se"} the
  choice is instead the largest lambda whose loss is at most the least
  loss plus its standard error; the standard error of an interval is
  \eqn{\sqrt{\sum_f W_f (L_f/W_f - CV)^2 / ((K-1) W)}}{sqrt(sum_f W_f
  (L_f/W_f - CV)^2 / ((K-1) W))}, \eqn{L_f} the held-out loss of fold
  \eqn{f}, \eqn{W_f} its held-out weight and \eqn{W} the total weight
  (the spread of the folds' mean losses over \eqn{\sqrt K}{sqrt(K)} for
  folds of equal weight).

  \code{lambda.search} decides how much of the folds' paths is computed.
  \code{"path"} follows every fold's whole path.  \code{"window"}
  computes
  \enumerate{
    \item a grid of fixed-lambda solves of every fold at \eqn{\lambda_0 /
      10^g}, \eqn{g = 0, 1, \dots}, each started from the one before,
      down to where the folds' whole paths end; they give the loss exactly
      at those lambdas;
    \item rounds in which every interval \eqn{(b, a)} between two solved
      lambdas that can still hold the least loss is split at
      \eqn{\sqrt{ab}} by one more fixed solve of every fold while
      \eqn{a/b > 2}, and followed by the folds' exact paths from \eqn{a}
      down to \eqn{b} when narrower.  An interval counts when the smaller
      of the losses at its ends, less a margin, is at most the least loss
      found; the margin is twice the largest fall of the step function
      below the chord between the ends of an interval followed so far.
      An interval also counts when it is wider than a factor 2 and its
      smaller end value lies within two standard errors of the least loss,
      or when it ends at a local minimum of the solved values within a
      quarter of a standard error of it; and the intervals next to the
      current choice are followed until its interval is exact at both ends (for the 1-SE rule, the same search goes on
      above the largest lambda found within the standard error).  The
      search ends when no interval counts.
  }
  With at least 4000 training rows, a fold's path on \eqn{(b, a)} is
  computed on the rows near its fits at
  \eqn{a} and \eqn{b} only, the others summed into one row per side of the
  fit and knot interval; their loss is linear while they keep their side,
  so when every summed row keeps its side at every solution (which is
  checked, and the rows are added back otherwise) these are the full
  problem's solutions.  The window's choice is the whole paths' unless the
  loss dips inside an interval the search left by more than the margin;
  the tests compare the two on a table of problems (\file{bench/results.md}
  in the sources has the benchmark's).  The table \code{cv} then holds the
  exact intervals followed and, marked, the lambdas solved outside them.

  So the default fit does this at every size: 5-fold cross-validation of
  the check loss, exact along the folds' paths; up to 2000 observations of
  positive weight the folds follow their whole paths, above that the
  window.  Memory stays proportional to the data and the number of
  intervals (held-out losses are formed in blocks).  The folds and the
  curves run, round by round, through \pkg{future.apply} when it is
  installed, like the replicates of \code{\link{cqssboot}}, and give the
  same result under any \code{future::plan()}.

  \strong{Why cross-validation is the default.}  A simulation (the script
  \file{bench/criterion.R} of the source repository; the table is in the
  vignette) on four designs with known quantile curves (smooth,
  monotone, with a kink, heteroscedastic), \eqn{n} = 100, 500, 2000 and
  \eqn{\tau} = 0.1, 0.5, 0.9 compared the mean absolute error to the true
  quantile curve, relative to \pkg{quantreg}'s \code{rqss} at its best
  lambda of a grid (an oracle).  Over all 36 settings SIC and CV are close
  (geometric mean ratio to the oracle 1.17 and 1.16) and AIC, which
  under-smooths, is clearly worse (1.51).  CV is the better of the two at
  \eqn{n = 100} (1.20 against 1.29) and in every setting of \eqn{n = 100}
  with \eqn{\tau} = 0.1 or 0.9, where SIC over-fits most (up to 1.9 times
  the oracle's error for the kink, against 1.4 for CV), and its worst
  setting is less bad (1.7 against 1.9); SIC is a little better at
  \eqn{n = 2000} (1.10 against 1.14).  So CV, which guards against the
  interpolating choices that SIC makes in the tails of small samples (a
  staircase at \eqn{\tau = 0.9} on \code{cars}), is the default, for
  additive fits as well (their folds and refits are those of the same
  model, \code{\link{cs}}).  The 1-SE rule is an option, not the default: in the same
  simulation (\file{bench/criterion.md}) it over-smooths, and more so as
  \eqn{n} grows (geometric mean ratio to the oracle 1.92 against 1.17 for
  the least loss; 1.49, 1.92 and 2.48 at \eqn{n} = 100, 500 and 2000), and
  it is the best of the four criteria in 2 of the 36 settings only (the
  kink at \eqn{n = 100}, \eqn{\tau} = 0.1 and 0.9).  It suits a user who
  wants the smoothest curve the data cannot tell apart from the best.

  For SIC, \code{lambda.search} decides which solutions of the path are
  computed (AIC always follows the whole path).

  \code{lambda.search = "path"} computes every solution of the path, down
  to \code{control$eps} or to the first solution whose count of rows fixing
  the fit exceeds the number of coefficients.  The number of breakpoints
  grows about linearly with \eqn{n}, and each costs passes over all rows.

  \code{lambda.search = "window"} computes these solutions:
  \enumerate{
    \item a grid of fixed-lambda solves at \eqn{\lambda_0 / 10^g}, \eqn{g =
      0, 1, \dots}, each started from the solution before it, down to where
      the whole path ends (the rule above, or \code{control$eps});
    \item for each interval \eqn{(b, a)} between two solved lambdas a lower
      bound of SIC on it: the check loss does not increase as lambda falls,
      so it is at least the loss at \eqn{b}, and the number of interpolated
      points is taken as at least the smaller of its values at \eqn{a} and
      \eqn{b}, less 2;
    \item the interval of least bound is taken next: it is dropped when its
      bound exceeds the least SIC found so far, split at \eqn{\sqrt{ab}} by
      one more fixed solve (started from the solution at \eqn{a}) when
      \eqn{a/b > 2}, and otherwise followed by the exact path from \eqn{a}
      down to \eqn{b}.  The search ends when every interval is dropped or
      followed.
  }
  Every solution computed is optimal at its lambda, and all of them are
  returned in \code{path}.  The window finds the least SIC of the whole path
  unless the number of interpolated points falls by more than 2 inside a
  dropped interval; on the benchmark's problems it found it every time
  (\file{bench/results.md} in the sources).

  \strong{Progress and interrupts.}  A path is run in chunks of solver
  calls (of a number of breakpoints that keeps a call to a fraction of a
  second); each chunk resumes exactly where the last one stopped, so the
  result is that of one call.  An interrupt (Ctrl-C) stops the fit within
  milliseconds, inside a solver call as between chunks.  Between chunks R
  regains control, and progress is reported through
  \pkg{progressr}, 100 steps per curve and one progress for all curves of
  a fit.  It is silent unless the user asks for it, e.g. with
  \code{progressr::with_progress(cqss(x, y))} or
  \code{progressr::handlers(global = TRUE)}.

  \strong{Several quantiles.}  The curve with \code{tau} nearest 0.5 is
  fitted first, then the others outwards; each new curve gets inequality
  rows that keep it above (or below) its already fitted neighbour on the
  whole knot range: the difference of two curves is a spline on the same
  knots, nonnegative wherever its B-spline coefficients are.  For degree 1
  these coefficients are the differences at the knots, so the rows are
  exactly \eqn{g_{new}(t_j) \ge g_{old}(t_j)}.  For degree 2 they are the
  coefficients on the knots refined by splitting every interval into 3
  equal parts, a sufficient condition that is within
  \eqn{O((h/3)^2 |d''|)} of sharp (\eqn{h} the knot spacing, \eqn{d}
  the difference of the curves).  Value constraints \eqn{g(x_0) = y_0}
  hold for every curve, so there the curves touch; the coefficients of
  their difference that are nonzero at \eqn{x_0} are then set to zero by
  equality rows.

  \strong{Solver trouble.}  An iteration limit or a numerical failure of
  the solver gives a warning naming the status (see \code{\link{crq.fit}})
  and the tau of every curve it concerns, one warning per kind of trouble
  and fit; an infeasible or invalid problem gives an error naming the tau.
}
\value{
  An object of class \code{"cqss"}, a list with (among others)
  \item{coefficients}{\eqn{p \times} \code{length(tau)} matrix of B-spline
    coefficients (use \code{coef()}).}
  \item{fitted.values, residuals}{\eqn{n \times} \code{length(tau)}
    matrices.}
  \item{tau, lambda}{the quantile levels (increasing) and the lambda of
    each curve.}
  \item{lambda.chosen}{\code{TRUE} when lambda was chosen.}
  \item{criterion}{\code{"cv"}, \code{"sic"} or \code{"aic"}, or
    \code{NA} when lambda was given.}
  \item{cv}{for \code{lambda = "cv"}, one data frame per tau with one row
    per interval of the union of the folds' breakpoints, in decreasing
    lambda: \code{lower}, \code{upper}, \code{lambda} (the value used for
    the interval), \code{cv} (the cross-validated mean check loss),
    \code{se} (its standard error) and \code{exact} (\code{FALSE} for a
    lambda of the window's fixed solves outside every followed interval,
    whose interval is unknown; \code{lower = upper} then), with attributes
    \code{lambda} (the choice), \code{chosen} (its row), \code{rule},
    \code{search} and \code{fold.loss} (the held-out loss of every fold on
    every row); else \code{NULL}.}
  \item{control}{the solver settings used.}
  \item{fit}{a data frame with one row per tau: \code{tau}, \code{lambda},
    \code{loss} (weighted check loss), \code{penalty} (sum of absolute
    jumps), \code{objective} (\code{loss + lambda * penalty}),
    \code{interp}, \code{sic}, \code{status}, \code{message},
    \code{iterations}.}
  \item{path}{a list with one entry per tau: \code{NULL} when lambda was
    given or chosen by cross-validation, else a data frame (\code{lambda},
    \code{status}, \code{loss}, \code{penalty}, \code{interp}, \code{sic},
    \code{aic}) with one row per stored path
    point (or computed solution of the window), in decreasing lambda, with
    attributes \code{coef} (the coefficient matrix, one column per point),
    \code{chosen} (the row taken) and \code{search} (\code{"path"} or
    \code{"window"}).}
  \item{degree, order, knots, knots.full}{for a model of one smooth term
    (a single curve, or one term beside linear ones): its spline space,
    distinct knots and the full knot vector.}
  \item{shape, pointwise}{the same: the term's constraints.}
  \item{x, y, weights, n, call}{the data, the number of observations of
    positive weight and the call; formula fits also carry \code{terms},
    \code{model}, \code{xname}, \code{yname} and \code{na.action}.}
  \item{smooth, parametric, xp, term.lambda}{every fit: the smooth terms
    (label, covariate, spline space, shape, pointwise rows, lambda, its
    share \code{rel} of the multiplier, whether it is \code{anchored} at
    its first knot, coefficient columns), the names of the parametric
    coefficients and their design at the data, and every term's lambda
    per tau.  A single curve is the model with one term that carries the
    constant and no parametric part.  For additive fits \code{lambda} is
    the common multiplier, and \code{coefficients} holds the parametric
    coefficients followed by each term's B-spline coefficients without
    the first.}
  \item{settings}{how the fit searched lambda (\code{search}, \code{rule},
    \code{folds}) and whether it kept the curves apart
    (\code{noncrossing}): a bootstrap refit does the same.}
}
\seealso{
  \code{\link{predict.cqss}} (with bootstrap bands),
  \code{\link{cqssboot}}, \code{\link{summary.cqss}},
  \code{\link{plot.cqss}}, \code{\link{cqss-example}} for a worked
  example, and \code{\link{crq.fit}} for the solver.
}
\examples{
## monotone median curve of stopping distance against speed
fit <- cqss(dist ~ speed, data = cars, shape = "increasing")
fit
all(diff(predict(fit, seq(4, 25, by = 0.1))) >= -1e-8)

## three non-crossing quantile curves, degree 1, lambda chosen by SIC
fit3 <- cqss(dist ~ speed, data = cars, tau = c(0.1, 0.5, 0.9),
             degree = 1, shape = "increasing", lambda = "sic")
summary(fit3)
plot(fit3)

## a pointwise constraint: the median curve passes through (4, 2)
pw <- data.frame(kind = "=", x = 4, y = 2)
fitp <- cqss(cars$speed, cars$dist, pointwise = pw, lambda = 5)
predict(fitp, 4)

## a large fit: lambda by SIC in the window, with progress shown
set.seed(1)
x <- runif(5000)
y <- sin(2 * pi * x) + (0.2 + x) * rnorm(5000)
if (requireNamespace("progressr", quietly = TRUE)) {
  big <- progressr::with_progress(cqss(x, y, lambda = "sic"))
} else big <- cqss(x, y, lambda = "sic")
big$lambda
\donttest{
## independent curves (they may cross) spread over two local workers
if (requireNamespace("future.apply", quietly = TRUE)) {
  oplan <- future::plan(future::multisession, workers = 2)
  free <- cqss(x, y, tau = c(0.1, 0.9), noncrossing = FALSE)
  future::plan(oplan)
}
}
}
\keyword{smooth}
\keyword{regression}
