## K-fold cross-validation of each curve's lambda along the folds' exact
## lambda paths.
##
## Fold f is fitted on the other folds (with the curve's shape and pointwise
## rows, without the rows that keep the curves apart, which need the
## neighbour's full fit).  Its solution is constant between the breakpoints
## of its path, so its held-out check loss is a step function of lambda, and
## so is CV(lambda) = sum_f loss_f(lambda) / W (W the total weight): CV is
## exact on every interval of the union of the folds' breakpoints.  A fold's
## lambdas are scaled by W_f / W (W_f the weight of its training part), so
## that lambda per unit of weight, which sets the smoothness, is that of the
## full fit.
##
## Two searches give that step function:
##
## - "path": every fold follows its whole path, from the top (where no jump
##   is left) down to where the full fit's path would end.
## - "window": the folds solve at fixed lambdas first and follow their paths
##   only where the minimum can lie (cqss_cv_window).
##
## The work of a round (fixed solves and path pieces of every fold and tau)
## goes out through zarn_lapply, one element per fold and tau, so that the
## user's future::plan() decides where it runs; an element receives the
## data and the rows, not the fit, and returns losses and the few solutions
## that later rounds start from.

## Everything a fold's solves need for one tau: the design's rows, its
## penalty rows, the curve's constraint rows, and the start of the path as
## a function of the weights.
cqss_cv_setup <- function(design, folds, tau, eq, ineq, control, call) {
  w <- design$w
  use <- w > 0
  tops <- list(moving = design$moving, terms = lapply(design$terms, function(tm)
    tm[c("sp", "rel")]))
  list(D = design$D, y = design$yo, w = w, folds = folds, tau = tau,
       J = design$J, group = design$group, tops = tops,
       pen = list(A = 2 * design$Jpen, b = rep(0, nrow(design$Jpen))),
       fixpen = design$Jfixpen, eq = eq, ineq = ineq, control = control,
       call = call, W = sum(w[use]), top = cqss_design_top(tops, w),
       cache = new.env(parent = emptyenv()))
}

## Held-out check loss of every column of C, in blocks of about 2^18 fitted
## values, so that memory stays O(rows + columns) whatever the number of
## columns.
cqss_cv_heldout <- function(C, Bt, yt, wt, tau) {
  K <- ncol(C)
  out <- numeric(K)
  size <- max(1L, as.integer(2^18 %/% max(1L, length(yt))))
  for (first in seq(1L, by = size, length.out = ceiling(K / size))) {
    k <- first:min(K, first + size - 1L)
    out[k] <- check_loss(yt - Bt %*% C[, k, drop = FALSE], wt, tau)
  }
  out
}

## The solves of one fold f for one tau (setup s).  `work` lists
##   fixed: lambdas (full scale) with the start of each (a p-vector or NULL),
##          solved in turn;
##   paths: pieces (hi, lo, start): the path from hi down to lo;
##   whole: TRUE for the whole path.
## Lambdas are on the full data's scale in and out.  Returns per fixed
## solve its coefficients, status, nfix and held-out loss, and per path
## piece the lambdas of its points, their statuses and held-out losses.
cqss_cv_fold <- function(f, s, work) {
  d <- cqss_cv_fold_data(f, s)
  Wf <- d$Wf
  to_fold <- function(lam) lam * Wf / s$W
  to_full <- function(lam) lam * s$W / Wf
  X <- d$X
  yw <- d$yw
  group <- d$group
  Bt <- d$Bt
  yt <- d$yt
  wt <- d$wt
  heldout <- function(C) cqss_cv_heldout(C, Bt, yt, wt, s$tau)
  solution <- function(code) vapply(code, function(k)
    status_verdict(k)$solution, NA)
  iterations <- 0
  out <- list(fixed = list(), paths = list())
  ## the first solve of a fold decides feasibility, as for the full fit:
  ## an infeasible or refused problem is an error naming the tau
  verdict <- function(code, beta)
    cqss_verdict(s$tau, list(status = code, message = crq.status(code)),
                 if (is.null(beta)) 0 else
                   unmet_constraints(beta, s$eq, s$ineq, s$y))

  ## The solve `solve(bd)` of the band of rows near the fits at start and
  ## end (cqss_band; a list of the run, the statuses and coefficients of
  ## its points and its iterations), checked on every point and widened
  ## where a globbed row changed sides; NULL, for a solve of all rows, when
  ## no band pays, a point is no solution on the band (its constraints
  ## unmet there) or three tries did not hold.
  banded <- function(start, end, solve) {
    widen <- 1
    extra <- integer()
    for (try in 1:3) {
      bd <- cqss_band(X, yw, group, start, end, widen, extra)
      if (is.null(bd)) return(NULL)
      r <- solve(bd)
      moved <- if (all(solution(r$status)))
        cqss_band_moved(X, yw, bd, r$coef)
      if (!is.null(moved) && !length(moved))
        return(c(r$run, list(rows = length(bd$y))))
      iterations <<- iterations + r$iterations
      if (is.null(moved)) return(NULL)
      extra <- c(extra, moved)
      widen <- widen * 4
    }
    NULL
  }

  fprob <- d$fprob
  fixed_full <- function(lam, start) {
    if (is.null(fprob))
      d$fprob <- fprob <<- crq_build(X, yw, s$tau, lam, s$pen, s$eq,
                                       s$ineq, NULL, s$control, "none", s$call)
    cqss_fixed_run(fprob, lam, start)
  }
  ## between two solved lambdas (or from one), the solve of the rows near
  ## the fits there
  fixed_band <- function(lam, start, end) {
    z <- banded(start, end, function(bd) {
      prob <- crq_build(bd$X, bd$y, s$tau, lam, s$pen, s$eq, s$ineq, NULL,
                          s$control, "none", s$call)
      z <- cqss_fixed_run(prob, lam, start)
      list(run = z, status = z$status, coef = matrix(z$coef),
           iterations = z$iterations)
    })
    if (is.null(z)) fixed_full(lam, start) else z
  }
  ## the first solve, at the top of the path where no jump is left: as the
  ## first point of a path, so that it is the whole path's first point
  top <- function(lam) {
    run <- piece_full(lam, lam * (1 - 1e-6), NULL)
    list(coef = if (ncol(run$coef)) run$coef[, 1L] else rep(NA_real_, ncol(X)),
         status = if (nrow(run$info)) run$info$status[1L] else run$status,
         nfix = if (nrow(run$info)) run$info$nfix[1L] else 0L,
         iterations = run$iterations)
  }
  fixed <- function(lam, start, end = NULL) {
    lam <- to_fold(lam)
    z <- if (is.null(start)) top(lam) else fixed_band(lam, start, end)
    iterations <<- iterations + z$iterations
    if (is.null(start)) verdict(z$status, z$coef)
    list(coef = z$coef, status = z$status, nfix = z$nfix,
         loss = if (solution(z$status)) heldout(matrix(z$coef)) else NA_real_)
  }

  pprob <- d$pprob
  piece_full <- function(hi, lo, start) {
    if (is.null(pprob))
      d$pprob <- pprob <<- crq_build(X, yw, s$tau, hi, s$pen, s$eq,
                                       s$ineq, NULL, s$control, "lambda",
                                       s$call)
    c(cqss_path_run(X, yw, s$tau, hi, s$pen, s$eq, s$ineq, s$control,
                    s$call, lamlo = lo, start = start, prob = pprob),
      list(rows = length(yw)))
  }
  ## the path on (lo, hi) of the rows near the fits at its two ends
  piece_band <- function(hi, lo, start, end) {
    run <- banded(start, end, function(bd) {
      run <- cqss_path_run(bd$X, bd$y, s$tau, hi, s$pen, s$eq, s$ineq,
                           s$control, s$call, lamlo = lo, start = start)
      list(run = run, status = run$info$status, coef = run$coef,
           iterations = run$iterations)
    })
    if (is.null(run)) piece_full(hi, lo, start) else run
  }
  piece <- function(hi, lo, start, end = NULL) {
    run <- if (is.null(end)) piece_full(hi, lo, start)
           else piece_band(hi, lo, start, end)
    iterations <<- iterations + run$iterations
    keep <- solution(run$info$status)
    ## a path from the top decides feasibility; inside the path a point
    ## of another status is left out, as on the whole path
    if (is.null(start) && nrow(run$info))
      verdict(run$info$status[1L], run$coef[, 1L])
    if (!any(keep)) {
      if (is.null(start))
        cqss_stop(s$tau, gettextf(
          "a fold's lambda path has no usable point (solver status %d: %s)",
          run$status, crq.status(run$status)))
      ## no solution inside a piece: the start's holds over it, as on the
      ## whole path, which leaves such points out
      return(list(lambda = to_full(hi), loss = heldout(matrix(start)),
                  status = 1L, first = 1L, first_coef = start,
                  rows = run$rows))
    }
    list(lambda = to_full(run$info$lambda[keep]),
         loss = heldout(run$coef[, keep, drop = FALSE]),
         status = run$status, first = run$info$status[1L],
         first_coef = if (ncol(run$coef)) run$coef[, 1L], rows = run$rows)
  }
  for (i in seq_along(work$fixed))
    out$fixed[[i]] <- fixed(work$fixed[[i]]$lambda, work$fixed[[i]]$start,
                            work$fixed[[i]]$end)
  for (i in seq_along(work$paths)) {
    job <- work$paths[[i]]
    out$paths[[i]] <- piece(to_fold(job$hi), to_fold(job$lo), job$start,
                            job$end)
  }
  if (isTRUE(work$whole)) {
    ## from the top of the fold's own path; constraints can need more than
    ## the top, and then the path starts once more from 100 times higher
    lam0 <- cqss_design_top(s$tops, d$wtrain)
    for (attempt in 1:2) {
      p <- piece(lam0, NULL, NULL)
      if (is.null(p$first_coef) || cqss_flat(s$J, p$first_coef) ||
          attempt == 2L) break
      lam0 <- lam0 * 100
    }
    out$paths[[length(out$paths) + 1L]] <- p
  }
  out$iterations <- iterations
  out
}

## The rows of a path piece that can change sides, from the solutions ba
## and bb at its ends: a row whose residuals at both ends have one sign
## and exceed `widen` times their change keeps its sign in between where
## the fits move one way.  The others are globbed into one row per side
## (sum of the rows, sum of the right-hand sides): while every globbed row
## keeps its side, its check loss is tau r on the positive side and
## (tau - 1) r on the negative one, linear, so the sum of a side is the
## glob's loss; elsewhere the glob's loss is at most the rows' (rho(r) >=
## tau r and >= (tau - 1) r).  So the reduced objective is at most the full
## one everywhere, equal where the globbed rows keep their sides, and a
## reduced solution at which they do (cqss_band_moved) solves the full
## problem: the reduced path is the full path.  NULL when globbing would
## leave too few rows to pay.
cqss_band_min <- 4000L

cqss_band <- function(X, y, group, ba, bb, widen, extra = integer()) {
  ra <- y - drop(X %*% ba)
  if (is.null(bb)) {
    ## one end known (a solve started from a solution at another lambda):
    ## the share 5% times `widen` of the rows nearest its fit
    near <- abs(ra)
    far <- near > stats::quantile(near, min(1, 0.05 * widen), names = FALSE)
  } else {
    rb <- y - drop(X %*% bb)
    near <- pmin(abs(ra), abs(rb))
    far <- near > widen * abs(ra - rb) & sign(ra) == sign(rb)
  }
  far[extra] <- FALSE
  ## a knot interval left without rows near the fit would let the reduced
  ## fit run off there (its loss is linear in it): the `keep` rows nearest
  ## the fit in each interval stay
  keep <- 10L
  o <- order(group, near, method = "radix")
  first <- c(0L, cumsum(tabulate(group)))[group[o]]
  far[o[seq_along(o) - first <= keep]] <- FALSE
  side <- far * (2L * (ra > 0) - 1L)
  band <- which(side == 0L)
  ## small problems are solved whole: little to gain, and where their
  ## optimum is not unique the band may pick another optimal vertex
  if (length(y) < cqss_band_min || length(band) > 0.5 * length(y))
    return(NULL)
  ## one glob per side and knot interval: sums of a few hundred rows, not
  ## of all of them, keep the glob rows of the size of the others
  ng <- max(group)
  gid <- (side != 0L) * (group + ng * (side == -1L))
  gx <- rowsum(X, gid)
  gy <- as.numeric(rowsum(y, gid))
  drop0 <- rownames(gx) != "0"
  list(X = rbind(X[band, , drop = FALSE], gx[drop0, , drop = FALSE]),
       y = c(y[band], gy[drop0]), side = side)
}

## The globbed rows that change sides at some column of C (none: the
## reduced solutions solve the full problem).
cqss_band_moved <- function(X, y, bd, C) {
  moved <- logical(length(y))
  size <- max(1L, as.integer(2^18 %/% max(1L, length(y))))
  for (first in seq(1L, ncol(C), by = size)) {
    k <- first:min(ncol(C), first + size - 1L)
    ## a residual times its side is negative where the row moved
    R <- (y - X %*% C[, k, drop = FALSE]) * bd$side
    moved <- moved | rowSums(R < 0) > 0
  }
  which(moved)
}

## The rows of fold f for the setup s: training rows (weighted), the knot
## interval of each (the first column it uses), the held-out rows, and the
## problems built
## from them.  Kept in the setup's cache (an environment), so that the
## rounds run here build them once; a worker receives the cache as it was
## sent and fills its own copy.
cqss_cv_fold_data <- function(f, s) {
  key <- as.character(f)
  if (!is.null(s$cache) && !is.null(d <- s$cache[[key]]))
    return(d)
  use <- s$w > 0
  train <- use & s$folds != f
  test <- use & s$folds == f
  d <- new.env(parent = emptyenv())
  d$wtrain <- s$w[train]
  d$Wf <- sum(d$wtrain)
  d$X <- s$w[train] * s$D[train, , drop = FALSE]
  d$yw <- s$w[train] * s$y[train]
  d$group <- s$group[train]
  if (nrow(s$fixpen)) {
    ## the fixed terms' penalty pairs, at the fold's share of the weight
    ## as every lambda of the fold
    fp <- s$fixpen * (d$Wf / s$W)
    d$X <- rbind(d$X, fp, -fp)
    d$yw <- c(d$yw, rep(0, 2L * nrow(fp)))
    d$group <- c(d$group, rep(1L, 2L * nrow(fp)))
  }
  d$Bt <- s$D[test, , drop = FALSE]
  d$yt <- s$y[test]
  d$wt <- s$w[test]
  d$fprob <- d$pprob <- NULL
  if (!is.null(s$cache)) s$cache[[key]] <- d
  d
}

## A solution without jumps: the sum of |jumps| is zero next to the sizes
## of the products it sums.
cqss_flat <- function(J, b) sum(abs(J %*% b)) <= 1e-8 * sum(abs(J) %*% abs(b))

## One round: the work of every (tau, fold) element that has any, through
## zarn_lapply.  work[[j]][[f]] is the work of fold f for tau j; the result
## has the same shape (NULL where there was none).
cqss_cv_round <- function(setups, work) {
  K <- length(work[[1L]])
  jobs <- which(vapply(seq_len(length(work) * K), function(i) {
    wk <- work[[(i - 1L) %/% K + 1L]][[(i - 1L) %% K + 1L]]
    length(wk$fixed) > 0L || length(wk$paths) > 0L || isTRUE(wk$whole)
  }, NA))
  ## the work in row-solves (see zarn_lapply): a fixed solve of the
  ## training rows counts once, a path piece ten times, a whole path a
  ## hundred times
  rows <- sum(setups[[1L]]$w > 0) * (K - 1) / K + 1000
  solves <- sum(vapply(jobs, function(i) {
    wk <- work[[(i - 1L) %/% K + 1L]][[(i - 1L) %% K + 1L]]
    length(wk$fixed) + 10 * length(wk$paths) + 100 * isTRUE(wk$whole)
  }, 0))
  ## workers get the setups without the cache of the rows built here
  if (zarn_use_futures(length(jobs), solves * rows))
    setups <- lapply(setups, function(s) {
      s$cache <- NULL
      s
    })
  res <- zarn_lapply(jobs, cqss_cv_element, setups = setups, tasks = work,
                     K = K, future.seed = NULL, progress = FALSE,
                     work = solves * rows)
  out <- lapply(work, function(wj) vector("list", K))
  for (r in seq_along(jobs)) {
    i <- jobs[r]
    out[[(i - 1L) %/% K + 1L]][(i - 1L) %% K + 1L] <- list(res[[r]])
  }
  out
}

## Element i of a round: fold (i - 1) %% K + 1 of tau (i - 1) %/% K + 1.
## A function of the package, so that a worker receives only its arguments.
cqss_cv_element <- function(i, setups, tasks, K) {
  j <- (i - 1L) %/% K + 1L
  f <- (i - 1L) %% K + 1L
  cqss_cv_fold(f, setups[[j]], tasks[[j]][[f]])
}

## The step function of CV on [lo, hi] from the folds' path pieces of that
## range (pieces[[f]]: lambdas of its points in decreasing order, the first
## the piece's start, and held-out losses): the intervals between the
## consecutive breakpoints of the union, each fold's loss on an interval
## that of its last point at or above the interval.  Data frame of lower,
## upper, the fold losses as a matrix (interval x fold).
cqss_cv_pieces <- function(pieces, hi, lo) {
  brk <- sort(unique(unlist(lapply(pieces, function(p) p$lambda[-1L]))),
              decreasing = TRUE)
  brk <- brk[brk > lo & brk < hi]
  upper <- c(hi, brk)
  lower <- c(brk, lo)
  mid <- cqss_cv_lambda(lower, upper)
  loss <- vapply(pieces, function(p)
    p$loss[pmax(1L, findInterval(-mid, -p$lambda))], numeric(length(mid)))
  list(lower = lower, upper = upper, loss = matrix(loss, length(mid)))
}

## The CV table of one tau from its exact steps (lower, upper, fold losses
## as rows of `loss`) and, for the window, the fixed-lambda points outside
## every followed piece (their lambda only).  Columns lower, upper, lambda
## (the geometric midpoint of the interval; for the top interval, which
## has no upper end, the start of the full data's path where no jump is
## left, or twice its lower end), cv (the mean held-out check loss), se
## (its standard error from the folds: the spread of the folds' mean
## losses, weighted by their held-out weights, over sqrt(K)) and exact
## (FALSE for a fixed-lambda point whose interval is unknown).
cqss_cv_table <- function(lower, upper, loss, exact, s, wtest) {
  cs <- cqss_cv_stats(loss, wtest, s$W)
  cv <- cs$cv
  se <- cs$se
  lambda <- cqss_cv_lambda(lower, upper, s$top)
  o <- order(-lambda)
  list(tab = data.frame(lower = lower, upper = upper, lambda = lambda,
                        cv = cv, se = se, exact = exact)[o, , drop = FALSE],
       loss = loss[o, , drop = FALSE])
}

## The lambda that stands for an interval [lower, upper]: its geometric
## midpoint; for the top one, which has no upper end, twice its lower end or
## `top` (the start of the full data's path, where no jump is left) when
## larger; a solved lambda outside the intervals (lower = upper) itself.
cqss_cv_lambda <- function(lower, upper, top = 0) {
  lam <- ifelse(is.finite(upper), sqrt(lower * upper), pmax(top, 2 * lower))
  lam[lower == upper] <- lower[lower == upper]
  lam
}

## CV and its standard error on each row of the fold losses (row x fold):
## cv = sum_f loss_f / W; se^2 = sum_f W_f (loss_f / W_f - cv)^2 /
## ((K - 1) W), W_f the held-out weight of fold f, which is var / K for
## folds of equal weight.
cqss_cv_stats <- function(loss, wtest, W) {
  cv <- rowSums(loss) / W
  dev <- sweep(sweep(loss, 2L, wtest, "/"), 1L, cv)
  list(cv = cv, se = sqrt(drop(dev^2 %*% wtest) / ((length(wtest) - 1) * W)))
}

## The choice on a CV table: "min", the least CV (the largest lambda among
## ties), or "1se", the largest lambda whose CV lies within one standard
## error of that least value.  Among exact intervals only when there are
## any.
cqss_cv_choice <- function(tab, rule) {
  cand <- if (any(tab$exact)) which(tab$exact) else seq_len(nrow(tab))
  k <- cand[which.min(tab$cv[cand])]
  if (rule == "1se") {
    within <- cand[tab$cv[cand] <= tab$cv[k] + tab$se[k]]
    k <- within[which.max(tab$lambda[within])]
  }
  k
}

## Cross-validation of each curve's lambda.  setups: one cqss_cv_setup()
## per tau.  Returns one data frame per tau, in decreasing lambda (see
## cqss_cv_table), with attributes lambda (the choice), chosen (its row),
## rule, fold.loss (interval x fold), search and iterations.
cqss_cv <- function(setups, search, rule, nfixmx, tick) {
  K <- max(setups[[1L]]$folds)
  wtest <- vapply(seq_len(K), function(f) {
    s <- setups[[1L]]
    sum(s$w[s$w > 0 & s$folds == f])
  }, 0)
  res <- if (search == "path") cqss_cv_whole(setups, tick)
         else cqss_cv_window(setups, rule, nfixmx, wtest, tick)
  lapply(seq_along(setups), function(j) {
    r <- res[[j]]
    t <- cqss_cv_table(r$lower, r$upper, r$loss, r$exact, setups[[j]], wtest)
    k <- cqss_cv_choice(t$tab, rule)
    tab <- t$tab
    rownames(tab) <- NULL
    structure(tab, lambda = tab$lambda[k], chosen = k, rule = rule,
              fold.loss = t$loss, search = search,
              iterations = r$iterations)
  })
}

## Every fold's whole path: one round.
cqss_cv_whole <- function(setups, tick) {
  K <- max(setups[[1L]]$folds)
  work <- lapply(setups, function(s)
    lapply(seq_len(K), function(f) list(whole = TRUE)))
  out <- cqss_cv_round(setups, work)
  tick(1)
  lapply(out, function(folds) {
    pieces <- lapply(folds, function(o) o$paths[[1L]])
    for (p in pieces)
      cqss_cv_check_end(p$status)
    st <- cqss_cv_pieces(pieces, Inf, 0)
    ## the intervals end at the lowest breakpoint of the union
    n <- length(st$lower)
    keep <- if (n > 1L) seq_len(n - 1L) else seq_len(n)
    list(lower = st$lower[keep], upper = st$upper[keep],
         loss = st$loss[keep, , drop = FALSE],
         exact = rep(TRUE, length(keep)),
         iterations = sum(vapply(folds, `[[`, 0, "iterations")))
  })
}

## A fold's path that stopped on an error status stops the fit.
cqss_cv_check_end <- function(code) {
  for (c1 in unique(code)) {
    end <- status_verdict(c1)
    if (end$action == "stop")
      stop(end$message, call. = FALSE)
  }
}

## The window search.  CV is searched in rounds of solves, as SIC's window
## is (cqss_sic_window), for all tau at once:
##
## 1. Grid: every fold solves at lam0 / 10^g, g = 0, 1, ..., each solve
##    started from the one before, down to where the first fold's whole
##    path would end.  These give CV exactly at the grid's lambdas.
## 2. Rounds: the intervals between consecutive solved lambdas that can
##    still hold the minimum (cqss_cv_plan) are split at their geometric
##    midpoints by fixed solves while wider than a factor `split`, and
##    followed by the folds' exact paths when narrower.  The search ends
##    when no interval can.
## 3. For rule "1se" the rounds go on above the largest lambda found within
##    one standard error of the minimum.
##
## The steps inside an interval are not known from its ends; the margins
## of cqss_cv_plan, measured on the intervals followed, stand in for a
## bound.  The minimum is the whole paths' unless the step function dips
## inside an interval left by more than they allow; the tests compare the
## two.  Every solve and path piece between two solved lambdas runs on the
## rows near the fits at its ends (cqss_band), checked, so that its cost
## follows those rows rather than the data.  Returns, per tau, the exact
## intervals (merged across followed pieces where no fold has a
## breakpoint), the solved lambdas outside them (exact FALSE), their fold
## losses and the iteration count.
cqss_cv_window <- function(setups, rule, nfixmx, wtest, tick, ratio = 10,
                           split = 2) {
  K <- length(wtest)
  ntau <- length(setups)
  eps <- setups[[1L]]$control$eps
  ## the longest grid (g = 0 .. 60 spans 60 decades)
  gmax <- 61L
  iterations <- numeric(ntau)
  count <- function(out) for (j in seq_len(ntau)) for (o in out[[j]])
    if (!is.null(o)) iterations[j] <<- iterations[j] + o$iterations

  ## 1. the grid, from the top, one lambda per round (each fold's solve
  ## started from its solve before); constraints can need a higher start
  lam0 <- vapply(setups, `[[`, 0, "top")
  Wtrain <- setups[[1L]]$W - wtest
  span <- log(max(lam0) / eps)
  grid_round <- function(lam, starts, live) {
    work <- lapply(seq_len(ntau), function(j) lapply(seq_len(K), function(f)
      if (live[j]) list(fixed = list(list(lambda = lam[j],
                                          start = starts[[j]][[f]])))))
    out <- cqss_cv_round(setups, work)
    count(out)
    lapply(seq_len(ntau), function(j) if (live[j])
      lapply(out[[j]], function(o) o$fixed[[1L]]))
  }
  for (attempt in 1:2) {
    top <- grid_round(lam0, vector("list", ntau), rep(TRUE, ntau))
    flat <- vapply(seq_len(ntau), function(j) all(vapply(top[[j]], function(z)
      cqss_flat(setups[[j]]$J, z$coef), NA)), NA)
    if (all(flat) || attempt == 2L) break
    lam0[!flat] <- lam0[!flat] * 100
  }
  ## nodes: the solved lambdas (decreasing) with every fold's solution and
  ## held-out loss, down to where the first fold's whole path would end: a
  ## solution whose count of rows fixing the fit reaches nfixmx, or lambda
  ## below eps (on the fold's own scale)
  node_of <- function(lam, res) list(lambda = lam,
    coef = list(lapply(res, `[[`, "coef")),
    loss = matrix(vapply(res, `[[`, 0, "loss"), 1L))
  nodes <- lapply(seq_len(ntau), function(j) node_of(lam0[j], top[[j]]))
  last <- top
  lam <- lam0
  live <- rep(TRUE, ntau)
  repeat {
    for (j in which(live))
      live[j] <- !any(vapply(last[[j]], `[[`, 0L, "nfix") >= nfixmx |
                        lam[j] * Wtrain / setups[[j]]$W / ratio <= eps) &&
        length(nodes[[j]]$lambda) < gmax
    if (!any(live)) break
    lam[live] <- lam[live] / ratio
    res <- grid_round(lam, lapply(seq_len(ntau), function(j)
      if (live[j]) lapply(last[[j]], `[[`, "coef")), live)
    for (j in which(live)) {
      nd <- node_of(lam[j], res[[j]])
      nodes[[j]]$lambda <- c(nodes[[j]]$lambda, nd$lambda)
      nodes[[j]]$coef <- c(nodes[[j]]$coef, nd$coef)
      nodes[[j]]$loss <- rbind(nodes[[j]]$loss, nd$loss)
      last[[j]] <- res[[j]]
    }
    tick(0.3 * min(1, log(max(lam0) / min(lam[live])) / span))
  }
  tick(0.3)
  pieces <- lapply(seq_len(ntau), function(j) list())
  W <- vapply(setups, `[[`, 0, "W")
  phase <- rep("min", ntau)
  frac <- rep(0.3, ntau)
  width <- log(lam0 / vapply(nodes, function(nd) min(nd$lambda), 0))

  repeat {
    work <- lapply(seq_len(ntau), function(j) lapply(seq_len(K), function(f)
      list(fixed = list(), paths = list())))
    plan <- vector("list", ntau)
    for (j in seq_len(ntau)) {
      nd <- nodes[[j]]
      elig <- cqss_cv_plan(nd, pieces[[j]], W[j], wtest, phase[j], split)
      if (!length(elig) && phase[j] == "min" && rule == "1se") {
        phase[j] <- "1se"
        plan[j] <- list("again")
        next
      }
      plan[[j]] <- elig
      for (g in elig) {
        a <- nd$lambda[g]
        b <- nd$lambda[g + 1L]
        for (f in seq_len(K)) {
          if (a / b > split)
            work[[j]][[f]]$fixed <- c(work[[j]][[f]]$fixed, list(list(
              lambda = sqrt(a * b), start = nd$coef[[g]][[f]],
              end = nd$coef[[g + 1L]][[f]])))
          else
            work[[j]][[f]]$paths <- c(work[[j]][[f]]$paths, list(list(
              hi = a, lo = b, start = nd$coef[[g]][[f]],
              end = nd$coef[[g + 1L]][[f]])))
        }
      }
      open_w <- sum(log(nd$lambda[elig] / nd$lambda[elig + 1L]))
      frac[j] <- 0.3 + 0.7 * max(0, 1 - open_w / max(width[j], 1e-300))
    }
    tick(min(frac))
    if (all(vapply(plan, function(p) !length(p), NA)))
      break
    if (all(vapply(plan, function(p) identical(p, "again") || !length(p), NA)))
      next
    out <- cqss_cv_round(setups, work)
    count(out)
    for (j in seq_len(ntau)) {
      elig <- plan[[j]]
      if (!is.numeric(elig) || !length(elig)) next
      nd <- nodes[[j]]
      o <- out[[j]]
      nf <- 0L
      np <- 0L
      for (g in elig) {
        a <- nd$lambda[g]
        b <- nd$lambda[g + 1L]
        if (a / b > split) {
          nf <- nf + 1L
          res <- lapply(o, function(of) of$fixed[[nf]])
          nodes[[j]] <- cqss_cv_add_node(nodes[[j]], sqrt(a * b), res, K)
        } else {
          np <- np + 1L
          pc <- lapply(o, function(of) of$paths[[np]])
          for (p in pc) cqss_cv_check_end(p$status)
          pieces[[j]][[length(pieces[[j]]) + 1L]] <- list(hi = a, lo = b,
                                                          folds = pc)
        }
      }
    }
  }
  tick(1)
  lapply(seq_len(ntau), function(j) {
    st <- cqss_cv_window_steps(nodes[[j]], pieces[[j]], W[j], wtest)
    c(st$table, list(iterations = iterations[j]))
  })
}

## The intervals between consecutive nodes to split or follow in the next
## round (their upper ends' indices).  In phase "min" the target is the
## least CV found; in phase "1se" it is that value plus its standard error,
## and only intervals above the largest lambda found within it count.  An
## interval counts when the smaller of its end values, less the margin,
## is at most the target; when it is wider than a factor `split` and that
## value lies within two standard errors of the target (a split costs one
## fixed solve per fold, and where CV is noisy a decade can hide a dip);
## or when it ends at a local minimum of the solved values within a
## quarter of a standard error of the target (where CV is that flat its
## steps wander).  The
## intervals next to the current choice are followed until its interval
## is exact at both ends.
cqss_cv_plan <- function(nd, pieces, W, wtest, phase, split) {
  st <- cqss_cv_window_steps(nd, pieces, W, wtest)
  v <- rowSums(nd$loss) / W
  v[is.na(v)] <- Inf
  G <- length(nd$lambda)
  if (G < 2L) return(integer())
  open <- !vapply(seq_len(G - 1L), function(g)
    cqss_cv_followed(pieces, nd$lambda[g], nd$lambda[g + 1L]), NA)
  ## the current choice among exact steps and solved values
  tab <- st$table
  cs <- cqss_cv_stats(tab$loss, wtest, W)
  lam <- cqss_cv_lambda(tab$lower, tab$upper)
  o <- order(-lam)
  k <- o[which.min(cs$cv[o])]
  se <- cs$se[k]
  target <- cs$cv[k] + 1e-9 * abs(cs$cv[k])
  above <- -Inf
  if (phase == "1se") {
    target <- target + se
    ok <- cs$cv <= target
    k <- which(ok)[which.max(lam[ok])]
    above <- lam[k]
  }
  lmin <- v <= c(Inf, v[-G]) & v <= c(v[-1L], Inf)
  elig <- integer()
  for (g in which(open)) {
    a <- nd$lambda[g]
    b <- nd$lambda[g + 1L]
    if (a <= above) next
    low <- min(v[g], v[g + 1L])
    wide <- a / b > split
    if (low - st$margin <= target ||
        (wide && low <= target + 2 * se) ||
        ((lmin[g] || lmin[g + 1L]) && low <= target + se / 4))
      elig <- c(elig, g)
  }
  ## the choice's interval made exact: its ends that are nodes with an
  ## open interval beyond them
  ends <- c(tab$lower[k], tab$upper[k])
  for (g in which(open))
    if (nd$lambda[g + 1L] %in% ends || nd$lambda[g] %in% ends)
      elig <- c(elig, g)
  sort(unique(elig))
}

## Was the interval (b, a) followed?
cqss_cv_followed <- function(pieces, a, b) {
  for (p in pieces) if (p$hi == a && p$lo == b) return(TRUE)
  FALSE
}

## A node at lambda from the folds' fixed solves res.
cqss_cv_add_node <- function(nd, lambda, res, K) {
  g <- findInterval(-lambda, -nd$lambda)   # nodes above it
  ins <- function(v, x) append(v, list(x), after = g)
  nd$lambda <- append(nd$lambda, lambda, after = g)
  nd$coef <- ins(nd$coef, lapply(res, `[[`, "coef"))
  nd$loss <- rbind(nd$loss[seq_len(g), , drop = FALSE],
                   vapply(res, `[[`, 0, "loss"),
                   nd$loss[-seq_len(g), , drop = FALSE])
  nd
}

## The exact steps of the followed pieces, merged where two meet at a
## lambda that is no fold's breakpoint and every fold's loss agrees; the
## top one (it starts at the first node) extends to infinity.  Also the
## nodes outside every piece, and the margin: twice the largest fall below
## a chord seen inside a piece.
cqss_cv_window_steps <- function(nd, pieces, W, wtest) {
  K <- length(wtest)
  v <- rowSums(nd$loss) / W
  lower <- upper <- numeric()
  loss <- matrix(0, 0L, K)
  dip <- 0
  for (p in pieces) {
    s <- cqss_cv_pieces(p$folds, p$hi, p$lo)
    ## how far the steps fall below the chord between the values at the
    ## piece's ends (linear in log lambda)
    ends <- v[match(c(p$hi, p$lo), nd$lambda)]
    at <- log(sqrt(s$lower * s$upper) / p$lo) / log(p$hi / p$lo)
    chord <- ends[2L] + at * (ends[1L] - ends[2L])
    dip <- max(dip, chord - rowSums(s$loss) / W, na.rm = TRUE)
    lower <- c(lower, s$lower)
    upper <- c(upper, s$upper)
    loss <- rbind(loss, s$loss)
  }
  if (length(lower)) {
    o <- order(-upper)
    lower <- lower[o]
    upper <- upper[o]
    loss <- loss[o, , drop = FALSE]
    keep <- rep(TRUE, length(lower))
    last <- 1L
    for (i in seq_along(lower)[-1L]) {
      same <- lower[last] == upper[i] &&
        all(abs(loss[last, ] - loss[i, ]) <=
              1e-12 * pmax(abs(loss[last, ]), abs(loss[i, ])))
      if (same) {
        lower[last] <- lower[i]
        keep[i] <- FALSE
      } else last <- i
    }
    lower <- lower[keep]
    upper <- upper[keep]
    loss <- loss[keep, , drop = FALSE]
    upper[upper == nd$lambda[1L]] <- Inf
  }
  covered <- vapply(nd$lambda, function(l) any(lower <= l & l <= upper), NA)
  exact <- c(rep(TRUE, length(lower)), rep(FALSE, sum(!covered)))
  lower <- c(lower, nd$lambda[!covered])
  upper <- c(upper, nd$lambda[!covered])
  loss <- rbind(loss, nd$loss[!covered, , drop = FALSE])
  ok <- !is.na(rowSums(loss))
  list(margin = 2 * dip,
       table = list(lower = lower[ok], upper = upper[ok],
                    loss = loss[ok, , drop = FALSE], exact = exact[ok]))
}
