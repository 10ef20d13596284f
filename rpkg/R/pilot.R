## Start of a fixed solve below the reduction's sizes from pilot solves
## on subsamples.
##
## From the caller's point the walk first builds its active set, one row
## per iteration, then exchanges rows: 3 p to 4.5 p iterations, each a
## pass over all rows.  A pilot solves the problem on a subsample of the
## fidelity rows (golden_rows(), lambda scaled to the share of rows as in
## the reduction's pilot); the pilots of a chain take nested subsamples,
## each from the optimum of the one before, and the full problem starts
## from the optimum of the last (pilot_sizes() says how many and how
## large).  The optimum of a subsample lies near the full one, so each
## walk takes fewer iterations than from the caller's point, and an
## iteration of a subsample costs its share of the rows.
##
## The point handed on is moved off the subsample's fidelity rows: their
## residuals are zero there, so the next walk would start at that vertex
## and exchange them one by one for its own rows, about twice the
## iterations of a fresh start on Gaussian regressions (measured at
## n = 1000 and 5000, p = 50).  Scaling the point by 1 - pilot_shift (or
## by more, far above the zero test's tolerance) keeps at zero the rows
## with a zero right-hand side, the penalty and constraint rows that the
## subsamples share with the full problem (b = 0 on the shape and
## roughness rows), and releases the fidelity rows: the walk then builds
## its own vertex around the point.

pilot_single <- 6
pilot_first <- 3
pilot_ratio <- 3
pilot_shift <- 1e-6
pilot_min_p <- 20
pilot_min_n <- 1000
pilot_chain_n <- 50
pilot_null_chain_n <- 150

## The rows of the pilot solves of prob (increasing sizes); none for paths,
## for reduce = "none" (and the forced reductions, which decline only
## problems too small to pay for a pilot), from a start the caller gave,
## and where a pilot does not pay.
##
## With fidelity rows alone, one pilot of pilot_single p rows: every solve
## from a point builds its vertex anew, p iterations at least, so a second
## pilot costs more than it saves (measured at n = 1000 to 10000, p = 50:
## 6 p rows took 85 to 154 iterations after the pilot, 3 p rows 74 to 226,
## the walk from zero 122 to 229).  Penalty and constraint rows with a zero
## right-hand side stay at zero from one solve to the next (below), and a
## chain of pilots, the first of pilot_first p rows, each next one
## pilot_ratio times larger up to n / pilot_ratio, exchanges few rows after
## the first (10 to 40 iterations each on the monotone spline fits); but
## that first takes about as many iterations as the full problem from zero
## (those rows set the count), so the chain starts from n = pilot_chain_n p.
## A start in the null space of the penalty rows (null_start, below) takes
## the full problem to its optimum in about as few iterations as a chain
## does: the chain then pays from pilot_null_chain_n p on (measured with
## the least-squares start on six draws of the monotone spline fits, the
## time of the start without a chain against the chain's, medians: 0.74 at
## 2000 x 20, 1.03 at 3000 x 20, 1.17 at 5000 x 20; 0.92 at 5000 x 50,
## 1.01 at 7500 x 50 and at 10000 x 50).
## Below p = pilot_min_p or n = pilot_min_n the walk from zero takes few
## iterations, and the pilot's gain is lost in its own (measured on
## Gaussian regressions: n = 500 with p = 20 and 50, n = 2000 with p = 10).
## From reduce.n rows on, a single pilot of 6 p rows is a small share of
## them and its point too crude: at n = 10000, p = 50 the walk after it took
## 84 to 134 iterations, from zero 122 to 229 (the chain, where it runs,
## refines its point on larger subsamples).  Tied responses make degenerate
## optima (many more rows at zero than unknowns), whose resolution every
## pilot repeats: the tied spline fits of the benchmark took 2.5 to 4 times
## the iterations of the walk from zero after a chain.
pilot_sizes <- function(prob, null_start = FALSE) {
  n <- prob$n
  p <- prob$p
  if (prob$path != "none" || prob$control$reduce != "auto" ||
      any(prob$start != 0) || p < pilot_min_p || n < pilot_min_n ||
      prob_tied(prob))
    return(integer(0))
  if (prob$m == n) {
    k <- pilot_single * p
    return(if (n >= pilot_ratio * k && n < prob$control$reduce.n)
      as.integer(k) else integer(0))
  }
  if (n < (if (null_start) pilot_null_chain_n else pilot_chain_n) * p)
    return(integer(0))
  k <- pilot_first * p
  sizes <- integer(0)
  while (k * pilot_ratio <= n) {
    sizes <- c(sizes, as.integer(k))
    k <- k * pilot_ratio
  }
  sizes
}

## Whether y has fewer distinct values than half its length.
tied_responses <- function(y) length(unique(y)) < length(y) / 2

## The same of prob, found once per problem.
prob_tied <- function(prob)
  if (is.null(prob$tied)) tied_responses(prob$y) else prob$tied

## The point handed on from a pilot's optimum x (above): x scaled by
## 1 - pilot_shift, or by more where the zero test |r| <= tol scale would
## still take the pilot's fidelity rows for met.
released_point <- function(x, tol)
  x * (1 - min(0.5, max(pilot_shift, 1e4 * tol)))

## The fixed solve of prob from the end of the chain of pilot solves of
## the given sizes: the solver's outputs as crq_solve() gives them, the
## iterations of every solve counted in icyc_itot[2], the record of the
## chain as z$pilots (rows and iterations of each pilot).  A pilot that
## ends without an optimum ends the chain; the full problem then starts
## from the caller's point.
crq_solve_piloted <- function(prob, sizes, null_start = FALSE) {
  n <- prob$n
  eo <- other_rows(prob)
  start <- prob$start
  record <- list(rows = integer(0), iterations = integer(0))
  for (k in sizes) {
    rows <- golden_rows(n, k)
    if (null_start && length(record$rows) == 0L) {
      null <- null_space_start(prob, rows)
      if (!is.null(null)) {
        start <- null$x
        record$null.space <- null$dim
      }
    }
    sub <- reduced_problem(prob, eo, rows, NULL, NULL,
                           prob$lambda * length(rows) / n, start)
    z <- crq_solve(sub)
    record$rows <- c(record$rows, length(rows))
    record$iterations <- c(record$iterations, z$icyc_itot[2L])
    if (z$ifl != 1L) {
      start <- prob$start
      break
    }
    start <- released_point(z$x, prob$control$tol)
  }
  prob$start <- start
  z <- crq_solve(prob)
  z$icyc_itot[2L] <- z$icyc_itot[2L] + sum(record$iterations)
  z$pilots <- record
  z
}

## The start of a fixed solve with penalty rows in the null space of those
## rows.
##
## Penalty rows with a zero right-hand side (roughness, jumps) are all at
## zero at the origin, and so are the shape rows: the walk from there
## begins at a degenerate vertex made of them (a constant fit, on the
## spline fits) and exchanges them one by one for fidelity rows, 2.5 p to
## 5 p iterations with a long tail of small steps.  The point N theta, N a
## basis of the null space of the penalty rows and theta the least-squares
## fit of y over the columns of x N, keeps every penalty row at zero as the
## origin does but fits the data as well as that space allows (the
## polynomial part of the spline terms): the walk from it releases only the
## penalty rows that the optimum does not hold at zero, 20 to 60
## iterations on the benchmark's monotone spline fits of 1000 to 10000
## rows at 20 and 50 columns against 90 to 260.
##
## The fit is least squares rather than the L1 optimum over that space
## under the constraint rows (a problem of dim(N) unknowns for the solver):
## the walk from it took fewer iterations on 15 of 20 spline fits of 1000
## to 5000 rows at 20 and 50 columns (tau 0.5; 14 of 18 at tau 0.1 and
## 0.9) and was 5 to 15 per cent faster on most, without the second solve
## (the L1 optimum puts dim(N) fidelity rows at zero, which the walk then
## exchanges).  The constraint rows are left to the walk, as from any
## start.

## Whether a fixed solve of prob starts in the null space (above):
## control$null.start NULL does so under reduce = "auto" (reduce = "none"
## keeps the solver's own walk bit for bit) from null_start_min_n rows on
## (below, the walk from zero takes a millisecond or less, and the start
## cost about what it saved) and not on tied
## responses (the tied spline fits of the benchmark took 205 and 276
## iterations from there against 199 and 217); never for paths, from a
## start the caller gave, or without penalty rows whose right-hand side is
## zero.
null_start_min_n <- 500

## In a chain the first pilot (pilot_first p rows) starts in the null space
## from null_pilot_min_p columns on: below, its walk from zero is short on
## so few rows, and the start costs what it saves (measured:
## 2000 x 20 4.61 ms against 4.22, 5000 x 20 6.09 against 6.05; at 50
## columns 10.84 against 12.72 ms at 5000 rows, 17.32 against 17.97 at
## 10000).  These bounds were measured with the L1 optimum of the null
## space as the start, a solve of its own; the least-squares fit costs
## less.
null_pilot_min_p <- 50
null_start_applies <- function(prob) {
  use <- prob$control$null.start
  if (is.null(use))
    use <- prob$control$reduce == "auto" && prob$n >= null_start_min_n &&
      !prob_tied(prob)
  use && prob$path == "none" && prob$nl1 > 0L && all(prob$pen$b == 0) &&
    all(prob$start == 0)
}

## The solver's held start (asked for by the number of penalty rows left
## free, in the path store): a ridge fit that holds all but held_released
## penalty rows at zero, those nearest zero in a first ridge fit, and is
## made again in their null space.  The walk from the fit in the null space
## of all penalty rows begins at the degenerate vertex of all of them and
## releases them one by one, each release followed by a run of small
## exchanges of fidelity rows; from the held start, with most of the rows
## that the optimum holds already at zero, it took 138 to 146 iterations
## against 302 on eight draws of the monotone spline fit at 1000 x 20, 275
## against 375 at 1000 x 50, 332 against 404 at 2000 x 50, 325 against 527
## at 5000 x 50 (tau 0.5; 136 against 163 at 1000 x 20, tau 0.1; 202
## against 221 at 1000 x 50, tau 0.9).  Releasing 4 to 12 rows gave about
## the same at 20 columns, 10 was best at 50.  Formed in R the start cost
## three times the fit in the null space (x'x alone 0.13 ms at 1000 x 20
## with the reference BLAS), which ate most of the gain; the solver forms
## it over the runs of nonzeros of the rows.  It applies where the start in
## the null space does and the penalty rows are more than held_released,
## in place of the chain of pilots (crq_solve_fixed): the held start alone
## took 0.56 of the chain's time at 3000 x 20, 0.60 at 5000 x 20, 0.65 at
## 7500 x 20, 0.95 at 5000 x 15 and 0.96 at 3000 x 25 (six draws each,
## medians).
held_released <- 10
held_start_applies <- function(prob) {
  A <- prob$pen$A
  ## (fewer rows to hold than columns, as the solver asks; and as the start
  ## in the null space, only where that space is not empty: fewer rows than
  ## columns always leave one)
  prob$p < held_max_p && nrow(A) > held_released &&
    nrow(A) - held_released < prob$p &&
    (nrow(A) < prob$p || prob$p - qr(t(A))$rank >= 1L)
}
## The held start was measured at 20 columns; at 50 the walk from it took
## more iterations than from the fit in the null space on some draws and
## fewer on others, as small changes of the fit moved it (39 against 52
## iterations from two fits that agree to three digits).
held_max_p <- 30

## The start above: list(x, dim) with the point and the dimension of the
## null space, or NULL where that space is empty.  Coefficients of theta
## that the rows of x N do not determine are 0.
null_space_start <- function(prob, rows = seq_len(prob$n)) {
  A <- prob$pen$A
  q <- qr(t(A))
  k <- prob$p - q$rank
  if (k < 1L)
    return(NULL)
  ## (the last k columns of the complete Q alone)
  N <- qr.qy(q, rbind(matrix(0, q$rank, k), diag(1, k)))
  all_rows <- length(rows) == prob$n
  xn <- if (all_rows) prob$x %*% N else prob$x[rows, , drop = FALSE] %*% N
  ## (.lm.fit: the decomposition and the coefficients of qr() and qr.coef(),
  ## without their copies and checks; its first rank coefficients belong to
  ## the pivoted columns)
  ls <- .lm.fit(xn, if (all_rows) prob$y else prob$y[rows])
  fixed <- seq_len(ls$rank)
  theta <- double(k)
  theta[ls$pivot[fixed]] <- ls$coefficients[fixed]
  list(x = drop(N %*% theta), dim = k)
}
