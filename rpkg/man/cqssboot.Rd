\name{cqssboot}
\alias{cqssboot}
\alias{print.cqssboot}
\title{Bootstrap Replicates of a Constrained Quantile Smoothing Spline}
\description{
  Refits a \code{\link{cqss}} fit (a single curve or an additive model)
  with new weights, with the fit's knots, degree, shape, pointwise and
  non-crossing constraints, so that every replicate meets them.  The replicates give the pointwise
  percentile bands of \code{predict(fit, interval = "confidence")} and
  \code{plot(fit, bands = TRUE)}.
}
\usage{
cqssboot(object, R = 200, type = c("pairs", "weights"),
         lambda = c("fixed", "select"))
\method{print}{cqssboot}(x, ...)
}
\arguments{
  \item{object}{a \code{"cqss"} fit (one or several \code{tau}).}
  \item{R}{number of replicates, at least 2.}
  \item{type}{\code{"pairs"}: the observations of positive weight drawn
    with replacement (each refitted with its weight times the number of
    times it was drawn; one not drawn drops out); \code{"weights"}: every observation kept, its weight
    multiplied by an independent standard exponential draw (the Bayesian or
    weighted bootstrap, which keeps every \code{x}, so that no knot
    interval loses its data).}
  \item{lambda}{\code{"fixed"}: every replicate at the fit's lambda (per
    \code{tau}); the bands then show the variability at that amount of
    smoothing.  \code{"select"}: lambda chosen again in every replicate by
    the fit's criterion (the default criterion when the fit's lambda was
    given), so that the bands include the variability of the choice; this
    costs a path (or, for \code{"cv"}, the folds' paths) per replicate.}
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
  of the source repository): the default 200 replicates of one curve go to
  the workers from \code{n = 1500} on, a bootstrap of \code{cars} stays
  here.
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
  The bands describe the estimated curve at the chosen smoothness, bias
  included: where the penalty flattens a feature, they are centred on the
  flattened curve.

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
