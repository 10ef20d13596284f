\name{crq.control}
\alias{crq.control}
\title{Settings of the Constrained Quantile Regression Solver}
\description{
  Checks and collects the tolerances, limits and path settings that
  \code{\link{crq.fit}} passes to the solver.
}
\usage{
crq.control(tol = 1e-10, big = 1e30, eps = 1e-6, maxit = NULL, trace = 0L,
            pexp = 0, nptmx = NULL, nfixmx = NULL, nskip = 0L, seed = 1L,
            reduce = "auto", reduce.n = 10000L, reduce.rounds = 3L,
            reduce.pilot = 0.5, reduce.band = 2, reduce.fix = 0.1,
            warm.path = NULL, follow.steps = NULL, null.start = NULL)
}
\arguments{
  \item{tol}{relative tolerance in \eqn{(0, 1)}: a residual counts as zero
    when it is at most \code{tol} times the size of its row's terms, a
    constraint holds within \eqn{\sqrt{}}{sqrt(}\code{tol} times that
    size\eqn{}{)}, and the optimality test allows \code{tol} times the
    gradient's scale.  The default lies well above the rounding error of the
    products of a row (about \eqn{p} times \eqn{10^{-16}}{1e-16}) and well
    below any meaningful residual, so that only rows met exactly count as
    met.}
  \item{big}{bound on quotients, greater than 1: a division whose result
    would reach \code{big} in size counts as a numerical failure (status 4),
    and along a path \code{big} stands for a missing breakpoint, so it must
    exceed the starting \code{lambda}.  The default refuses only divisions by
    numbers that are zero for all practical purposes, whatever the scale of
    the data.}
  \item{eps}{margin in \eqn{(0, 0.5)}: a lambda path ends at
    \eqn{\lambda}{lambda} = \code{eps}, a tau path at \eqn{\tau}{tau} =
    \eqn{1 - }\code{eps}.  The default lies below any smoothing parameter
    that changes a fit of data on the unit scale, and above the spacing
    \eqn{1/n} of the breakpoints of \eqn{\tau}{tau} only for \eqn{n} above a
    million.}
  \item{maxit}{limit on the iterations of one inner loop (one penalty stage
    at one point of a path), a whole number \eqn{\ge 1}{>= 1}; \code{NULL}
    means \eqn{\max(1000, 100 p)}{max(1000, 100 p)}.  Each iteration moves
    one row into or out of the active set, of which a solution has at most
    \eqn{p}, so a solve takes a small multiple of \eqn{p} iterations: on
    the benchmark's regressions and monotone spline fits (\eqn{n} from 500
    to 50000, \eqn{p} from 5 to 50) at most \eqn{10 p}, slowly growing
    with \eqn{n}.  The default leaves a margin of ten above that.  Ties and
    shape constraints (vertices with more rows at zero than unknowns) no
    longer need more: after a few iterations without progress the solver
    decides the move from the rows at zero, so reaching the limit means a
    truly long solve.}
  \item{trace}{0 to 3: 0 prints nothing, 1 a header line per solve, 2 also
    a line per penalty stage and per path point, 3 also a line per
    iteration.  The lines are written to the console with R's own printing
    and can be captured with \code{\link{capture.output}}.}
  \item{pexp}{decimal exponent of the step taken past a breakpoint, in
    \eqn{[-8, 4)}: along a lambda path \eqn{\lambda}{lambda} moves below a
    breakpoint by the fraction \eqn{10^{pexp - 4}}{10^(pexp - 4)}, along a
    tau path \eqn{\tau}{tau} moves above it by \eqn{10^{pexp - 7}}{10^(pexp -
    7)} times the largest row size.  With the default 0 the steps are
    \eqn{10^{-4}}{1e-4} relative and \eqn{10^{-7}}{1e-7} times the row size:
    well clear of rounding, yet far smaller than the distance between two
    breakpoints in all but the densest paths.  Values of 4 or more would
    make \eqn{\lambda}{lambda} negative; values below -8 would make steps
    that drown in rounding.}
  \item{nptmx}{size of the path store, the largest number of points a path
    may have (at least 2); \code{NULL} means \eqn{\max(1000, 4m)}{max(1000,
    4 m)} with \eqn{m} the number of rows of \code{x}, \code{pen},
    \code{eq} and \code{ineq} together.  A tau path of linear quantile
    regression has somewhat more points than observations (about
    \eqn{1.3 n} for a few covariates), a lambda path fewer, so the default
    holds the whole path in all but extreme cases; a full store stops the
    path with status 6 and a warning.}
  \item{nfixmx}{along a lambda path, the path ends at the first point with
    at least \code{nfixmx} active rows of \code{x}, \code{eq} and
    \code{ineq} (see \code{nfix} in \code{\link{crq.fit}}); \code{NULL}
    means \eqn{p + 1}, which never ends a path early, as a point has at most
    \eqn{p} active rows.}
  \item{nskip}{number of leading inequality rows left out of the count
    \code{nfix}, a whole number \eqn{\ge 0}{>= 0} and at most the number of
    inequality rows.}
  \item{seed}{\code{NULL}, to go on with the generator's sequence, or a
    whole number in 1..99729 other than 49865 to reseed it before the solve
    (see \code{\link{zunif}}).  The default makes every fit repeatable.}
  \item{reduce}{exact reduction of a fixed solve (\code{path = "none"}) with
    many rows of \code{x}: \code{"auto"} (the default) reduces when
    \code{nrow(x)} is at least \code{reduce.n} and at least 400 times
    \code{ncol(x)}; \code{"global"} and \code{"local"} reduce whenever
    \code{nrow(x)} is at least 200 and 20 times \code{ncol(x)};
    \code{"none"} never.  A pilot fit on a subsample of the rows of
    \code{x} predicts which rows lie above and which below the optimal fit;
    those far from it are replaced by one row per side (their sum, placed
    far from the fit, so that its term is linear), the reduced problem is
    solved, and every replaced row is checked to lie on its predicted side
    at the reduced optimum (then the reduced optimum is an optimum of the
    full problem).  Rows found on the wrong side are moved back into the
    reduced problem, or, when they are more than \code{reduce.fix} times
    the rows kept (and more than \code{ncol(x)}), the band of kept rows is
    rebuilt twice as wide; after \code{reduce.rounds} rounds without
    success, or when a reduced solve does not end with status 1, the full
    problem is solved as with \code{"none"}.  Penalty, equality and
    inequality rows are always kept.  A pilot of at least 100 rows per
    column is itself solved reduced, a smaller one from pilot solves of its
    own (below).  The first reduced solve starts at the pilot's optimum
    when its active rows include penalty or constraint rows
    (shape-constrained spline fits: a third to a half of the iterations),
    otherwise next to it, its fidelity rows released (Gaussian regressions:
    10 to 40 percent fewer iterations than from \code{start}).  \code{"local"} takes the band per
    group of rows with the same first nonzero column (the knot intervals of
    a B-spline design); on the benchmark's spline problems it was not
    faster than \code{"global"}, which \code{"auto"} uses.  Below the
    sizes where \code{"auto"} reduces, a fixed solve with at least 1000
    rows of \code{x}, 20 columns, no \code{start} given and responses
    \code{y} with at least half as many distinct values as rows starts
    from pilot solves on nested subsamples of the rows of \code{x}: one of
    6 rows per column when the problem has no other rows (and fewer than
    \code{reduce.n} rows), else (from 50 rows per column on, 150 where the
    fit starts in the null space of the penalty rows, see
    \code{null.start}) a chain from 3
    rows per column, each pilot three times larger and starting from the
    optimum of the one before.  The full
    problem then starts next to the last pilot's optimum (its fidelity rows
    released, its penalty and constraint rows with a zero right-hand side
    kept at zero): on the benchmark's problems of 1000 to 10000 rows it
    took half or less of the iterations of the walk from zero (the record
    is the fit's \code{pilots}).  A pilot that does not end with status 1
    ends the chain, and the full problem starts at zero.  \code{"none"}
    solves the full problem from \code{start}, as the solver walks from
    it.  Paths (\code{path = "lambda"} or \code{"tau"}) always run on the
    full problem from \code{start}.}
  \item{reduce.n}{the least number of rows of \code{x} for
    \code{reduce = "auto"} to reduce.  Measured: at 10000 rows the
    reduction took 75 ms against 108 ms (Gaussian design, 20 columns) and
    42 ms against 113 ms (increasing spline, 20 functions); with 50
    columns it paid from 20000 rows (499 ms against 1406 ms), hence also
    the 400 rows per column.}
  \item{reduce.rounds}{the most reduced solves before the full solve.}
  \item{reduce.pilot}{the pilot subsample has \code{reduce.pilot}
    \eqn{\sqrt{p}\, n^{2/3}}{sqrt(p) n^(2/3)} rows.}
  \item{reduce.band}{the kept band reaches \code{reduce.band} times
    \eqn{\sqrt{\tau(1-\tau) p / m}}{sqrt(tau (1 - tau) p / m)} (m the
    pilot's rows) on either side of \eqn{\tau}{tau} in the ranks of the
    pilot's residuals.}
  \item{reduce.fix}{the largest share of wrongly predicted rows (of the rows
    kept) that is moved back rather than rebuilding the band.}
  \item{warm.path}{how the points of a path are solved.  With \code{TRUE},
    once a point has needed more than one penalty stage (its constraints
    bind), every later point starts its first stage at the penalty
    parameter its predecessor ended with, instead of shrinking it again
    from \eqn{1/(8\sqrt{\lambda})}{1/(8 sqrt(lambda))}, and from there
    on a walk that stands still at a degenerate vertex decides its move at
    once (a path whose constraints never bind is the same as with
    \code{FALSE}); the
    breakpoints are the same, and a path under binding shape constraints
    costs a few iterations per point instead of about a hundred.  With
    \code{FALSE} every point is solved as a fresh problem.  \code{NULL}
    (the default) is \code{TRUE} for the paths of \code{\link{cqss}} and
    \code{FALSE} for \code{\link{crq.fit}}.}
  \item{follow.steps}{how the iterations of a fixed solve update the
    residuals and gradients.  With \code{TRUE} each update follows the
    step just taken (every residual moves by the step times its rate, the
    gradient changes by the rows that changed side), instead of passing
    over all rows twice: about half the time of an iteration over many
    rows.  Every verdict is still made on residuals from a pass, so the
    optimum and its status are those of \code{FALSE}; the sums differ in
    their last bits, and where the optimum is not unique another optimal
    vertex may be returned.  \code{NULL} (the default) is \code{TRUE}
    with \code{reduce = "auto"} for solves of at least \eqn{10^4}{10^4}
    entries (rows times columns) and \code{FALSE} otherwise:
    \code{reduce = "none"} keeps the solver's own walk bit for bit.  Paths do not follow the steps.
    \code{\link{cqss}} takes \code{NULL} as \code{FALSE}: its fits keep the
    solver's own walks unless \code{follow.steps = TRUE} is given.  A walk
    that follows its steps also finds each step's breakpoint by selection
    rather than through a heap, which pays where steps pass many
    breakpoints.}
  \item{null.start}{where a fixed solve with penalty rows starts.  With
    \code{TRUE}, a solve whose penalty rows all have a zero right-hand side
    (roughness and jump rows) and that has no \code{start} starts at the
    least-squares fit of \code{y} over the null space of those rows (the
    polynomial part of a spline, where every penalty row is zero), or, with
    50 columns or more, the first pilot there (see \code{reduce}), the fit
    taken on the pilot's rows.  From the origin the walk begins at the
    degenerate vertex of all penalty and shape rows, a constant fit, and
    exchanges them one by one; from a fit in the null space it only
    releases the penalty rows that the optimum does not hold at zero.  On
    the benchmark's monotone spline fits (1000 to 10000 rows, 20 and 50
    columns) the walk took 20 to 60 iterations there against 90 to 260.
    The constraint rows are left to the walk, as from any start.  Below 30
    columns, with more than 10 penalty rows, the solver starts instead
    (and without a chain of pilots) at a ridge fit that holds all but 10
    penalty rows at zero (those nearest zero in a first ridge fit, whose
    weight follows
    \code{lambda}), moved to the \eqn{\tau}{tau}-quantile of its residuals
    for a B-spline design: with most of the rows that the optimum holds
    already at zero, on eight draws of the benchmark's monotone spline fit
    of 1000 rows and 20 columns the walk took 148 iterations against 302
    from the fit in the null space, and the fit about two thirds of the
    time.
    \code{NULL} (the default) is \code{TRUE} with \code{reduce = "auto"}
    from 500 rows of \code{x} on and responses with at least half as many
    distinct values as rows (tied responses: the start took more
    iterations, not fewer), and \code{FALSE} otherwise;
    \code{\link{cqss}} takes \code{NULL} as \code{FALSE}.  The optimum is
    that of \code{FALSE}; where it is not unique, another optimal point may
    be returned.}
}
\value{
  A list with the checked settings, named as the arguments.
}
\seealso{\code{\link{crq.fit}}}
\examples{
crq.control()
crq.control(trace = 2, maxit = 500)
}
\keyword{regression}
