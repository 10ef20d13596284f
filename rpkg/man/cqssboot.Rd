\name{cqssboot}
\alias{cqssboot}
\alias{print.cqssboot}
\title{Bootstrap Replicates of a Constrained Quantile Smoothing Spline}
\description{
  Refits a \code{\link{cqss}} fit (a single curve or an additive model)
  with new weights, with the fit's knots, degree, shape, pointwise and
  non-crossing constraints, so that every replicate meets them, by
  default with exponential weights and lambda chosen again in every
  replicate.  The replicates give the pointwise
  percentile bands of \code{predict(fit, interval = "confidence")} and
  \code{plot(fit, bands = TRUE)}.
}
\usage{
cqssboot(object, R = 200, type = c("weights", "pairs"),
         lambda = c("select", "fixed"))
\method{print}{cqssboot}(x, ...)
}
\arguments{
  \item{object}{a \code{"cqss"} fit (one or several \code{tau}).}
  \item{R}{number of replicates, at least 2.}
  \item{type}{\code{"weights"} (the default): every observation kept, its weight
    multiplied by an independent standard exponential draw (the Bayesian or
    weighted bootstrap, which keeps every \code{x}, so that no knot
    interval loses its data); \code{"pairs"}: the observations of positive weight drawn
    with replacement (each refitted with its weight times the number of
    times it was drawn; one not drawn drops out).}
  \item{lambda}{\code{"select"} (the default for a fit that chose its
    lambda): lambda chosen again in every replicate by the fit's criterion
    (the default criterion when the fit's lambda was given), so that the
    bands include the variability of the choice; this costs a path (or,
    for \code{"cv"}, the folds' paths) per replicate.  A fit whose lambda
    was given keeps it in every replicate unless \code{"select"} is asked
    for.
    \code{"fixed"}: every replicate at the fit's lambda (per
    \code{tau}); the bands then show the variability at that amount of
    smoothing only, and cover less (see Details).}
  \item{x}{a \code{"cqssboot"} result.}
  \item{\dots}{unused.}
}
\details{
  The replicates run through \code{future.apply::future_lapply()} with
  \code{future.seed = TRUE} when the package \pkg{future.apply} is
  installed: they are spread over whatever \code{future::plan()} the user
  has set (sequential by default), one chunk of replicates per worker, and
  every replicate draws from its own L'Ecuyer-CMRG stream made from the
  caller's seed, so that \code{set.seed()} gives the same replicates
  whatever the plan and the number of workers.  The solver's own
  tie-breaking generator (\code{\link{zunif}}) is seeded in every
  replicate from that replicate's stream before the refit, so ties are
  broken the same way on any worker.  With \pkg{progressr} installed,
  progress is reported to its handlers, e.g. under
  \code{progressr::with_progress(cqssboot(fit))}.

  Futures cost a fixed price (the data go to every worker, a new worker
  first loads the package), so a small bootstrap runs in this R process,
  in turn, instead: when its work, \code{R * length(tau) * (n + 1000)}
  with \code{n} the number of observations of positive weight (times 100
  for \code{lambda = "select"}, which follows a path in every refit), is
  below \code{getOption("zarn99.future.min", 5e5)}.  A fixed-lambda refit
  of \code{n} rows costs about as much as \code{n + 1000} rows of
  arithmetic, and the threshold is about a second of sequential work, from
  where 4 local workers began to win (the benchmark \file{bench/parallel.R}
  of the source repository): 200 replicates of one curve at a fixed lambda
  go to the workers from \code{n = 1500} on; with lambda chosen again
  (the default) any 200 replicates do.
  \code{options(zarn99.future.min = 0)} sends every bootstrap to the
  plan's workers, \code{Inf} none.  Either way the replicates are the same
  numbers: in turn, every replicate draws from exactly the stream
  \pkg{future.apply} would give it, and the caller's generator is left in
  the same state.  Without \pkg{future.apply}, or under the sequential
  plan, the replicates always run in turn, with the same results.

  Bands are pointwise percentile intervals of the replicates' values.
  Pointwise percentiles of curves that are all increasing (decreasing) are
  increasing (decreasing), and those of curves that do not cross do not
  cross, so the bands keep monotone shapes and the order of the quantile
  curves; convexity of every replicate does not carry over to the bands.
  The bands describe the estimated curve, bias included: where the
  penalty flattens a feature, they are centred on the flattened curve.

  The defaults were chosen by a coverage simulation (\file{bench/coverage.R}
  of the source repository: a growth-like increasing curve with noise
  growing with \code{x}, \code{n} = 300 and 1000, \code{tau} = 0.5 and 0.9,
  95\% bands, the true quantile at 20 interior points and 12 points near
  the ends of the data).  At the fit's lambda, pairs or weights, the
  bands covered about 0.94 inside the data and 0.89 near its ends: they
  leave out how much the choice of lambda varies.  With lambda chosen
  again in every replicate they covered about 0.97 and 0.93, with widths
  close to those of quantreg's \code{rqss} bands.  The weights keep every
  observation in every replicate, where a pairs resample holds about 63\%
  of the distinct points, so that a monotone replicate is not held flat at
  an end of the data for want of points there; such replicates made the
  lower edge of an increasing \code{tau = 0.9} band stay constant at the
  right end while the curve rose.  The price is time: a choice of lambda
  per replicate costs tens of fixed-lambda refits; \code{lambda = "fixed"}
  is the quick look.

  A replicate whose curves fail (their constraints infeasible on the
  resample, or no usable point on the path) is left out with a warning;
  any other error stops the bootstrap.  Solver warnings of the refits are
  counted and reported once.
}
\value{
  An object of class \code{"cqssboot"}: \code{coefficients}, an array
  \eqn{p \times} \code{length(tau)} \eqn{\times} (successful replicates);
  \code{lambda}, the lambda of each curve in each replicate; \code{R},
  \code{failed}, \code{type}, \code{lambda.mode}, \code{criterion} and
  \code{tau}.
}
\seealso{\code{\link{predict.cqss}}, \code{\link{plot.cqss}}}
\examples{
fit <- cqss(dist ~ speed, data = cars, tau = c(0.25, 0.75),
            shape = "increasing", lambda = 5)
set.seed(1)
b <- cqssboot(fit, R = 30)
b
predict(fit, c(10, 20), interval = "confidence", boot = b)
\donttest{
## in parallel, with progress (needs future, future.apply and progressr):
## future::plan("multisession", workers = 2)
## progressr::with_progress(b <- cqssboot(fit, R = 200, type = "weights"))
}
}
\keyword{smooth}
\keyword{regression}
