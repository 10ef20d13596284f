## Exact reduction of the fidelity rows of a large fixed solve.
##
## The fidelity rows that lie surely above the optimal fit contribute
## 2 (1 - tau) (y_i - x_i'b) to the objective, those surely below
## 2 tau (x_i'b - y_i): both sums are linear in b.  Each such group is
## replaced by one row, the sum of its rows (x_G = sum x_i, y_G = sum y_i)
## moved far to its side, so that its term is that linear function (plus a
## constant) over any b the solver reaches.  As 2 rho_tau(r) >= 2 (1 - tau) r
## and >= -2 tau r, the reduced objective R(b) is at most the full one F(b)
## up to that constant, with equality when every globbed row lies on its
## predicted side (zero allowed); at such a reduced optimum b*,
## F(b) >= R(b) >= R(b*) = F(b*) for all feasible b: b* is a full optimum.
## Penalty, equality and inequality rows are never globbed.
##
## The sides are predicted from a pilot fit on a subsample of the rows,
## as in the preprocessing of Portnoy and Koenker (1997): the rows whose
## pilot residual ranks within a band around the tau-quantile are kept,
## the others globbed.  Rows found on the wrong side at b* are moved back
## into the reduced problem and it is solved again (from b*); when too
## many are wrong the band is rebuilt around b*, twice as wide; after
## control$reduce.rounds failed rounds the full problem is solved as
## without the reduction.
##
## B-spline rows are local: a row touches only the basis functions of its
## knot interval.  For such designs ("local") the band is taken per group
## of rows with the same first nonzero column (per knot interval), which
## follows the local spread of the data.

## Rows spread over 1..n without a random draw (the user's RNG stream stays
## untouched): the fractional parts of i times the golden ratio are
## equidistributed, so every stretch of the rows is sampled alike.
golden_rows <- function(n, k) {
  u <- (seq_len(n) * 0.6180339887498949) %% 1
  which(u < k / n)
}

## The reduction a fixed solve uses: NULL (solve the full problem),
## "global" or "local".
reduce_method <- function(prob) {
  ctl <- prob$control
  how <- ctl$reduce
  n <- prob$n
  p <- prob$p
  if (prob$path != "none" || how == "none")
    return(NULL)
  ## where it pays (measured): n = 10000 with p = 20 took 75 ms reduced
  ## against 108 ms, with p = 50 300 ms against 260 ms; n = 20000 with
  ## p = 50 499 ms against 1406 ms
  if (how == "auto" && (n < ctl$reduce.n || n < 400 * p))
    return(NULL)
  ## a reduced problem must be much smaller than the full one to pay
  if (n < 20 * p || n < 200)
    return(NULL)
  ## per-interval bands did not beat the global band on B-spline designs
  ## (measured: equal at n = 20000, slower at n = 100000)
  if (how == "auto") "global" else how
}

## The solver's problem with the fidelity rows `rows` of prob followed by
## the glob rows (gx: p x k, gy: k), the other rows (eo, as other_rows()
## gives them) as in prob, lambda `lambda`, start `start`.
reduced_problem <- function(prob, eo, rows, gx, gy, lambda, start) {
  n <- prob$n
  other <- n + seq_len(prob$m - n)
  k <- length(gy)
  sub <- prob
  sub$n <- length(rows) + k
  sub$m <- sub$n + length(other)
  sub$e <- cbind(t(prob$x[rows, , drop = FALSE]), gx, eo)
  fo <- prob$f[other]
  if (prob$nl1 > 0L && lambda != prob$lambda)
    fo[seq_len(prob$nl1)] <- lambda * prob$pen$b
  sub$f <- c(prob$y[rows], gy, fo)
  sub$lambda <- lambda
  sub$tl <- c(prob$tau, lambda)
  sub$start <- start
  sub$wk_length <- solver_workspace_length(prob$p, sub$m)
  sub$x <- sub$y <- NULL
  sub
}

## Keep / above / below of each row from residuals r: within each group
## (one group for "global") the rows whose residual lies between the
## group's order statistics of ranks lo + 1 and hi (lo, hi the ranks of
## tau -+ delta) are kept (0), those below marked -1, those above 1.  Rows
## tied with a bound are kept.  A partial sort finds the two bounds.
classify_rows <- function(r, group, tau, delta) {
  side_of <- function(r) {
    ng <- length(r)
    lo <- floor((tau - delta) * ng)
    hi <- ceiling((tau + delta) * ng)
    side <- integer(ng)
    if (lo >= 1 && lo < ng)
      side[r < sort(r, partial = lo + 1)[lo + 1]] <- -1L
    if (hi >= 1 && hi < ng)
      side[r > sort(r, partial = hi)[hi]] <- 1L
    side
  }
  if (all(group == group[1L]))
    return(side_of(r))
  side <- integer(length(r))
  for (g in split(seq_along(r), group))
    side[g] <- side_of(r[g])
  side
}

## The glob rows of the rows marked by side (-1 below, 1 above) in their
## groups: x_G and y_G, the sums of their rows (gx: p x k, gy: k), named by
## the key 2 group - (side > 0), odd for a glob above.  One product with
## the two indicators when there is one group.
glob_rows <- function(x, y, side, group) {
  gl <- side != 0L
  if (all(group == group[1L])) {
    key <- 2L * group[1L] - c(0L, 1L)
    ind <- cbind(as.double(side < 0L), as.double(side > 0L))
    has <- colSums(ind) > 0
    ind <- ind[, has, drop = FALSE]
    gx <- crossprod(x, ind)
    gy <- drop(crossprod(y, ind))
    names(gy) <- key[has]
    return(list(x = unname(gx), y = gy))
  }
  key <- (2L * group[gl] - (side[gl] > 0L))
  list(x = t(rowsum(x[gl, , drop = FALSE], key, reorder = FALSE)),
       y = drop(rowsum(y[gl], key, reorder = FALSE)))
}

## The full objective of b: twice the check loss of the fidelity residuals
## r plus lambda times the L1 norm of the penalty rows.
full_objective <- function(prob, r, b) {
  o <- 2 * check_loss(r, 1, prob$tau)
  if (prob$nl1 > 0L)
    o <- o + prob$lambda * sum(abs(drop(prob$pen$A %*% b) - prob$pen$b))
  o
}

## The fixed solve of prob through the reduction `method`: the solver's
## outputs as crq_solve() gives them for the full problem, with the record
## of the reduction as z$reduction.
crq_solve_reduced <- function(prob, method) {
  ctl <- prob$control
  n <- prob$n
  p <- prob$p
  tau <- prob$tau
  x <- prob$x
  y <- prob$y
  group <- if (method == "local") max.col(x != 0, ties.method = "first") else
    rep.int(1L, n)
  total <- 0L
  record <- list(method = method, pilot = 0L, rounds = 0L,
                 size = integer(0), moved = integer(0),
                 iterations = integer(0))
  solve <- function(sub) {
    z <- crq_solve(sub)
    total <<- total + z$icyc_itot[2L]
    record$iterations <<- c(record$iterations, z$icyc_itot[2L])
    z
  }
  full <- function(why) {
    z <- crq_solve(prob)
    z$icyc_itot[2L] <- z$icyc_itot[2L] + total
    z$reduction <- c(record, list(fallback = why))
    z
  }

  ## pilot: m = c sqrt(p) n^(2/3) rows, lambda scaled to the share of rows
  m <- min(n, ceiling(ctl$reduce.pilot * sqrt(p) * n^(2 / 3)))
  pilot_rows <- golden_rows(n, m)
  eo <- other_rows(prob)
  pilot <- reduced_problem(prob, eo, pilot_rows, NULL, NULL,
                           prob$lambda * length(pilot_rows) / n, prob$start)
  pilot$x <- x[pilot_rows, , drop = FALSE]
  pilot$y <- y[pilot_rows]
  ## a pilot of many rows per unknown is itself reduced (measured: n = 1e5,
  ## p = 50, 0.92 s against 1.06 s; no change at 2e4); pilots of its own
  ## (pilot.R) did not pay (n = 2e4: 69 and 130 iterations from zero, 96
  ## and 225 with them)
  pilot$control$reduce <- if (length(pilot_rows) >= 100 * p) method else "none"
  pm <- reduce_method(pilot)
  zp <- if (is.null(pm)) solve(pilot) else crq_solve_reduced(pilot, pm)
  if (!is.null(zp$reduction)) {
    total <- total + zp$icyc_itot[2L]
    record$iterations <- zp$icyc_itot[2L]
  }
  record$pilot <- length(pilot_rows)
  if (zp$ifl != 1L)
    return(full("pilot"))

  b <- zp$x
  ## the band is rebuilt around the best point so far by the full
  ## objective (an unbounded reduced problem ends far off, at a glob row)
  r <- y - drop(x %*% b)
  best <- list(b = b, r = r, obj = full_objective(prob, r, b))
  ## half width of the band in quantile level: the pilot's fitted values
  ## err by about sqrt(tau (1 - tau) p / m) in that scale
  delta <- ctl$reduce.band * sqrt(max(tau * (1 - tau), 0.01) * p / m)
  tol <- ctl$tol
  side <- NULL
  ## The pilot's point is a vertex of the reduced problem: its active rows
  ## are rows of it (the fidelity ones lie in the band).  Where that vertex
  ## holds penalty or constraint rows, which the two problems share
  ## exactly, the first round starts there: monotone spline fits then take
  ## a third to a half of the iterations of a start from the caller's
  ## point (measured, n = 20000 and 100000, p = 20 and 50).  A vertex of
  ## fidelity rows alone is a worse start than the caller's (Gaussian
  ## regressions took twice the iterations from it), the point next to it
  ## that released_point() gives a better one: 10 to 40 % fewer iterations
  ## than from the caller's point (n = 5000 to 100000, p = 20 and 50).
  act <- zp$ix[seq_len(max(0L, zp$nact))]
  warm <- any(act > pilot$n)
  fresh <- !warm
  for (round in seq_len(ctl$reduce.rounds)) {
    if (is.null(side)) {
      b <- best$b
      side <- classify_rows(best$r, group, tau, delta)
    }
    keep <- which(side == 0L)
    glob <- glob_rows(x, y, side, group)
    gx <- glob$x
    gy <- glob$y
    ## far above (below) the fit: such a row's residual keeps its sign for
    ## all b with |b|_inf < 1e4 (1 + |b~|_inf), its term is linear there
    up <- as.integer(names(gy)) %% 2L == 1L
    far <- 1e4 * (1 + abs(gy) + colSums(abs(gx)) * (1 + max(abs(b))))
    gy <- gy + ifelse(up, far, -far)
    ## a repair starts from b*, a vertex all but optimal (released, it
    ## took up to five times the iterations)
    sub <- reduced_problem(prob, eo, keep, gx, gy, prob$lambda,
                           if (fresh) released_point(b, tol) else b)
    fresh <- FALSE
    z <- solve(sub)
    record$rounds <- round
    record$size <- c(record$size, sub$n)
    if (z$ifl != 1L)
      return(full("status"))
    b <- z$x
    fit <- drop(x %*% b)
    r <- y - fit
    slack <- tol * (abs(y) + abs(fit))
    wrong <- which((side > 0L & r < -slack) | (side < 0L & r > slack))
    record$moved <- c(record$moved, length(wrong))
    if (!length(wrong)) {
      ## the active rows of the reduced problem as rows of the full one
      nk <- length(keep)
      ng <- length(gy)
      act <- z$ix[seq_len(z$nact)]
      act <- act[act <= nk | act > nk + ng]
      act <- ifelse(act <= nk, keep[pmin(act, nk)], act - nk - ng + n)
      z$ix <- c(act, integer(prob$m - length(act)))
      z$nact <- length(act)
      z$x <- b
      z$fitted <- fit  # x b, which the decoding need not form again
      z$rqL1n <- full_objective(prob, r, b)
      z$icyc_itot[2L] <- total
      z$reduction <- c(record, list(fallback = "none"))
      return(z)
    }
    obj <- full_objective(prob, r, b)
    if (obj < best$obj)
      best <- list(b = b, r = r, obj = obj)
    if (length(wrong) <= max(p, ctl$reduce.fix * length(keep))) {
      side[wrong] <- 0L
    } else {
      delta <- 2 * delta
      side <- NULL
      fresh <- !warm
    }
  }
  full("rounds")
}
