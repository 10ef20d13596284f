## Constrained quantile smoothing splines.
##
## For each quantile level tau the fit minimises
##
##     sum_i w_i rho_tau(y_i - g(x_i)) + lambda * sum_j |jump of g^(degree) at t_j|,
##
## rho_tau(u) = u (tau - 1{u < 0}), the sum over the interior knots t_2 ..
## t_{K-1}, subject to the requested shape and pointwise constraints.
##
## The L1 solver minimises sum_fidelity (|r| + (1 - 2 tau) r) + lambda_s *
## sum_penalty |r|, which is twice the check loss.  Fidelity row i is
## w_i B(x_i) with right-hand side w_i y_i, and the penalty rows are 2 J (J
## the jump rows), so that with lambda_s = lambda the solver's objective is
## exactly twice the one above and the lambdas of its path are the user's.

cqss <- function(x, ...) UseMethod("cqss")

cqss.formula <- function(formula, data, subset, weights, na.action, offset,
                         ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("cqss")  # update() calls the generic
  call <- sys.call()
  mf <- match.call(expand.dots = FALSE)
  m <- match(c("formula", "data", "subset", "weights", "na.action", "offset"),
             names(mf), 0L)
  mf <- mf[c(1L, m)]
  mf$drop.unused.levels <- TRUE
  mf$formula <- stats::terms(formula, specials = "cs",
                             data = if (missing(data)) NULL else data)
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, parent.frame())
  mt <- attr(mf, "terms")
  if (attr(mt, "response") == 0L)
    arg_error("formula", "needs a response: y ~ x", call)
  parts <- cqss_formula_parts(mt, mf, call)
  par <- cqss_parametric(mt, mf, parts$term)
  y <- stats::model.response(mf)
  w <- stats::model.weights(mf)
  off <- stats::model.offset(mf)
  if (length(parts$smooth) == 1L && is.null(off) &&
      identical(colnames(par$X), "(Intercept)")) {
    ## one curve: the intercept is the spline's own constant
    sm <- parts$smooth[[1L]]
    x <- sm$x
    args <- list(...)
    set <- Filter(Negate(is.null), sm$settings[c("shape", "degree", "knots",
                                                 "nknots", "lambda",
                                                 "pointwise")])
    args[names(set)] <- set
    fit <- do.call("cqss.default", c(list(quote(x), quote(y),
                                          weights = quote(w)), args))
    fit$xname <- sm$label
  } else {
    fit <- cqss_additive(y, w, off, par$X, parts$smooth, call = call, ...)
    fit$contrasts <- par$contrasts
    fit$smooth.terms <- parts$term
  }
  fit$call <- cl
  fit$terms <- mt
  fit$model <- mf
  fit$xlevels <- stats::.getXlevels(mt, mf)
  fit$yname <- deparse(formula[[2L]])
  fit$na.action <- attr(mf, "na.action")
  fit
}

cqss.default <- function(x, y, tau = 0.5, degree = 2, lambda = NULL,
                         shape = "none", pointwise = NULL, knots = NULL,
                         nknots = NULL, weights = NULL,
                         control = crq.control(), folds = 5L,
                         lambda.search = c("auto", "window", "path"),
                         noncrossing = TRUE, cv.rule = c("min", "1se"),
                         ...) {
  cl <- match.call()
  call <- sys.call()
  check_no_extra(list(...), call)
  lambda.search <- cqss_check_search(lambda.search, call)
  noncrossing <- check_flag(noncrossing, "noncrossing", call)
  cv.rule <- cqss_match(cv.rule, c("min", "1se"), "cv.rule", call)

  ## data; the fit uses the observations with w > 0
  x <- cqss_check_covariate(x, "x", call)
  n <- length(x)
  if (n == 0L)
    arg_error("x", "must hold at least one value", call)
  y <- check_series(y, "y", call, len = n, len_text = "length(x)")
  w <- check_weights(weights, n, call, "length(x)")
  use <- w > 0

  ## tau, degree, lambda
  tl <- cqss_check_tau_lambda(tau, lambda, call)
  tau <- tl$tau
  lambda <- tl$lambda
  criterion <- tl$criterion
  ntau <- length(tau)
  degree <- check_count(degree, "degree", call, lower = 1, upper = 2)
  if (identical(criterion, "cv"))
    folds <- cqss_check_folds(folds, x, use, call)

  ## knots and spline space
  sp <- cqss_term_space(x, use, degree, knots, nknots, call)
  nd <- length(unique(x[use]))
  if (!is.null(lambda) && any(lambda == 0) && nd < sp$p)
    arg_error("lambda", sprintf(paste(
      "= 0 needs at least as many distinct x values (%d) as the regression",
      "spline has coefficients (%d); use fewer knots or lambda > 0"),
      nd, sp$p), call)

  shape <- cqss_check_shape(shape, call)
  pw <- cqss_check_pointwise(pointwise, sp, call, tau)

  ## rows of the problem
  B <- cqss_basis(x, sp)
  J <- cqss_jumps(sp)
  Jpen <- cqss_penalty_rows(J, shape, sp)
  srows <- cqss_shape_rows(shape, sp)
  cross <- if (ntau > 1L && noncrossing)
    cqss_cross_rows(sp, cqss_point_shared(pw, "eq"))
  X <- w[use] * B[use, , drop = FALSE]
  yw <- w[use] * y[use]

  ## cross-validation chooses each curve's lambda; the curves are then
  ## fitted at those lambdas as if given (with two knots there is no
  ## penalty, nothing to choose)
  search <- cqss_search_for(lambda.search, sum(use))
  cv <- NULL
  if (identical(criterion, "cv") && nrow(J) > 0L) {
    setups <- lapply(seq_len(ntau), function(j) {
      prows <- cqss_point_rows(cqss_point_at(pw, tau[j]), sp)
      cqss_cv_setup(x, y, w, folds, tau[j], sp, J, Jpen,
                    cqss_bind(srows$eq, prows$value, prows$deriv),
                    cqss_bind(srows$ineq, prows$ineq), control, call)
    })
    cv_progress <- cqss_progress(1L)
    cv <- cqss_cv(setups, search, cv.rule,
                  nfixmx = if (is.null(control$nfixmx)) sp$p + 1L
                           else control$nfixmx,
                  tick = cv_progress(1L))
    lambda <- vapply(cv, attr, 0, "lambda")
  }

  lam0 <- cqss_lambda_start(sp, w)
  ## one progress over all curves, 100 steps per curve
  progress <- cqss_progress(if (is.null(lambda)) ntau else 0L)
  fit_one <- function(j, eq, ineq)
    cqss_fit_tau(tau[j], if (is.null(lambda)) NULL else lambda[j], X, yw, B,
                 y, w, lam0, J, Jpen, eq, ineq, control, call,
                 criterion = criterion, search = search, tick = progress(j))
  coefm <- matrix(NA_real_, sp$p, ntau)
  if (!noncrossing || ntau == 1L) {
    ## independent curves: through future.apply when it is installed, so
    ## that the user's future::plan() decides where they run
    fits <- zarn_lapply(seq_len(ntau), function(j) {
      prows <- cqss_point_rows(cqss_point_at(pw, tau[j]), sp)
      fit_one(j, cqss_bind(srows$eq, prows$value, prows$deriv),
              cqss_bind(srows$ineq, prows$ineq))
    }, future.seed = NULL, progress = FALSE)
    for (j in seq_len(ntau)) coefm[, j] <- fits[[j]]$coefficients
  } else {
    ## fit the curve nearest the median first, then outwards, each new curve
    ## kept on its side of its already fitted neighbour
    first <- which.min(abs(tau - 0.5))
    seq_fit <- c(first, if (first < ntau) (first + 1L):ntau,
                 if (first > 1L) (first - 1L):1L)
    fits <- vector("list", ntau)
    for (j in seq_fit) {
      prows <- cqss_point_rows(cqss_point_at(pw, tau[j]), sp)
      if (j == first) {
        eq <- cqss_bind(srows$eq, prows$value, prows$deriv)
        ineq <- cqss_bind(srows$ineq, prows$ineq)
      } else {
        ## C beta_j >= C beta_nb above the neighbour, <= below it; the rows
        ## forced to equality by the value constraints replace those
        nb <- if (j > first) j - 1L else j + 1L
        sgn <- if (j > first) 1 else -1
        rhs <- drop(cross$C %*% coefm[, nb])
        f <- cross$forced
        ## value rows of this tau alone are not among the forced ones
        own <- cqss_point_rows(cqss_point_own(pw, tau[j]), sp)$value
        eq <- cqss_bind(srows$eq, prows$deriv, own,
                        list(A = cross$C[f, , drop = FALSE], b = rhs[f]))
        ineq <- cqss_bind(list(A = sgn * cross$C[!f, , drop = FALSE],
                               b = sgn * rhs[!f]), srows$ineq, prows$ineq)
      }
      fits[[j]] <- fit_one(j, eq, ineq)
      coefm[, j] <- fits[[j]]$coefficients
    }
  }
  cqss_warn_notes(tau, lapply(fits, `[[`, "notes"))

  taulab <- paste0("tau=", format(tau))
  dimnames(coefm) <- list(paste0("B", seq_len(sp$p)), taulab)
  fitted <- B %*% coefm
  dimnames(fitted) <- list(names(x), taulab)
  info <- cqss_fit_table(tau, fits)
  structure(list(
    coefficients = coefm,
    fitted.values = fitted,
    residuals = y - fitted,
    tau = tau,
    lambda = info$lambda,
    lambda.chosen = !is.na(criterion),
    criterion = criterion,
    fit = info,
    path = lapply(fits, `[[`, "path"),
    cv = cv,
    degree = degree,
    knots = sp$t,
    knots.full = sp$knots,
    order = sp$order,
    shape = shape,
    pointwise = pw,
    x = x, y = y, weights = w,
    n = sum(use),
    control = control,
    call = cl),
    class = "cqss")
}

## One curve: a fixed lambda, or the lambda path and the choice on it by
## SIC (along the whole path, search "path", or in its window, search
## "window", cqss_sic_window) or AIC (the whole path).  tick(frac) reports
## the share of the curve done.  The warnings the curve calls for are
## returned as `notes`, for cqss() to gather over the curves.
cqss_fit_tau <- function(tau, lambda, X, yw, B, y, w, lam0, J, Jpen, eq,
                         ineq, control, call, Jfix = NULL, criterion = "sic",
                         search = "path", tick = NULL) {
  ## the window's bounds are those of SIC
  if (!identical(criterion, "sic")) search <- "path"
  npen <- nrow(J)
  if (npen == 0L)
    lambda <- 0  # two knots: nothing to penalise, a regression spline
  ## A clear violation of the constraint rows, measured against the data y,
  ## is an error whatever the status (status 2 says so itself).
  unmet <- function(beta) unmet_constraints(beta, eq, ineq, y)
  solve <- function(lam, pen, path = "none")
    cqss_crq(X, yw, tau = tau, lambda = lam, pen = pen, eq = eq, ineq = ineq,
             control = control, path = path, call = call)
  one <- function(fit, lam) {
    st <- cqss_status(fit)
    beta <- cqss_coef(fit)
    notes <- cqss_verdict(tau, st, unmet(beta))
    c(list(coefficients = beta, lambda = lam, path = NULL,
           iterations = cqss_iterations(fit), notes = notes),
      st, cqss_measure(beta, B, y, w, J, tau, lam, Jfix))
  }
  if (isTRUE(lambda == 0))
    return(one(solve(0, NULL), lambda))
  pen <- list(A = 2 * Jpen, b = rep(0, nrow(Jpen)))
  if (!is.null(lambda))
    return(one(solve(lambda, pen), lambda))

  ## The SIC choice starts from lam0 (cqss_lambda_start), where every jump
  ## is zero without constraints; constraints can need more, so when the
  ## first point still has jumps the search starts once more from 100 times
  ## higher.
  notes <- NULL
  no_point <- function(st)
    cqss_stop(tau, gettextf(
      "the lambda path has no usable point (solver status %d: %s)",
      st$status, st$message))
  Bs <- cqss_sparse_basis(B)
  measure <- function(C, lam)
    cqss_measure_path(C, Bs, y, w, J, tau, lam, Jfix)
  tick <- if (is.null(tick)) function(frac) NULL else tick
  flat <- function(b) cqss_flat(J, b)
  first_note <- function(code, b) {
    s1 <- list(status = code, message = crq.status(code))
    note1 <- cqss_verdict(tau, s1, unmet(b))
    ## a point never chosen says nothing about the curve unless it is the
    ## first, which decides feasibility
    if (!status_verdict(code)$solution) note1
  }
  if (search == "path") {
    for (attempt in 1:2) {
      run <- cqss_path_run(X, yw, tau, lam0, pen, eq, ineq, control, call,
                           tick = function(lam) tick(cqss_path_share(lam0, lam,
                                                                     control)))
      if (nrow(run$info) == 0L)
        no_point(list(status = run$status, message = crq.status(run$status)))
      b1 <- run$coef[, 1L]
      notes <- c(notes, first_note(run$info$status[1L], b1))
      if (flat(b1) || attempt == 2L) break
      lam0 <- lam0 * 100
    }
    tab <- cbind(run$info[c("lambda", "status")], measure(run$coef, run$info$lambda))
    coefs <- run$coef
    ends <- run$status
    iters <- run$iterations
  } else {
    ## the problems of fixed solves and of paths, each built once: only
    ## lambda and the start differ from solve to solve
    prob <- fprob <- NULL
    win <- cqss_sic_window(
      fixed = function(lam, start) {
        if (is.null(fprob))
          fprob <<- crq_problem(X, yw, tau, lam, pen, eq, ineq, start,
                                control, "none", call)
        cqss_fixed_run(fprob, lam, start)
      },
      path = function(a, b, start) {
        if (is.null(prob))
          prob <<- crq_problem(X, yw, tau, a, pen, eq, ineq, start, control,
                               "lambda", call)
        cqss_path_run(X, yw, tau, a, pen, eq, ineq, control, call,
                      lamlo = b, start = start, prob = prob)
      },
      measure = measure, flat = flat, lam0 = lam0, n = sum(w > 0),
      nfixmx = if (is.null(control$nfixmx)) ncol(X) + 1L else control$nfixmx,
      eps = control$eps, tick = tick)
    for (f1 in win$first)
      notes <- c(notes, first_note(f1$status, f1$coef))
    tab <- win$tab
    coefs <- win$coef
    ends <- win$ends
    iters <- win$iterations
  }
  tab <- tab[c("lambda", "status", "loss", "penalty", "interp", "sic")]
  solution <- vapply(tab$status, function(code)
    status_verdict(code)$solution, NA)
  tab$aic <- cqss_aic(tab$loss, tab$interp, sum(w > 0))
  crit <- if (identical(criterion, "aic")) tab$aic else tab$sic
  ok <- solution & is.finite(crit) & tab$lambda > 0 &
    apply(coefs, 2L, unmet) == 0
  st <- list(status = ends[1L], message = crq.status(ends[1L]))
  if (!any(ok))
    no_point(st)
  k <- which(ok)[which.min(crit[ok])]
  for (code in unique(ends)) {
    end <- status_verdict(code)
    if (end$action == "stop")
      cqss_stop(tau, end$message)
    if (!end$solution)
      notes <- c(notes, gettextf("the lambda path stopped early after %d points: %s",
                                 nrow(tab), cqss_status_note(code)))
  }
  if (status_verdict(tab$status[k])$action == "warn")
    notes <- c(notes, cqss_status_note(tab$status[k]))
  beta <- coefs[, k]
  tick(1)
  c(list(coefficients = beta, lambda = tab$lambda[k],
         path = structure(tab, coef = coefs, chosen = k, search = search),
         iterations = iters, notes = notes),
    list(status = tab$status[k], message = crq.status(tab$status[k])),
    cqss_measure(beta, B, y, w, J, tau, tab$lambda[k], Jfix))
}

## The share of a whole path done when it has reached lam: the fraction of
## log(lam0 / eps) covered, the path's end being unknown until it comes.
cqss_path_share <- function(lam0, lam, control)
  min(0.99, max(0, log(lam0 / lam) / log(lam0 / control$eps)))

## The start of the lambda path of one term.  Without constraints every
## jump is zero once lambda >= sum(w) R^d / d! (R the knot range, d the
## degree): the jumps are the coefficients of the truncated powers
## (x - t_j)_+^d / d!, whose check-loss subgradients are bounded by that
## amount.  The path starts at twice that.
cqss_lambda_start <- function(sp, w) {
  R <- diff(range(sp$t))
  2 * sum(w) * R^sp$degree / factorial(sp$degree)
}

## Check loss, penalty, objective, number of interpolated points and SIC of
## a coefficient vector.  A point is interpolated when its residual is zero
## relative to the size of its row: |y_i - g(x_i)| <= 1e-8 max(|y_i|,
## sum_j |B_ij beta_j|).  Jfix holds the penalty rows of terms whose lambda
## is fixed, already multiplied by it; their sum is part of the objective.
cqss_measure <- function(beta, B, y, w, J, tau, lambda, Jfix = NULL) {
  g <- drop(B %*% beta)
  u <- y - g
  use <- w > 0
  loss <- sum(w * u * (tau - (u < 0)))
  pen <- if (nrow(J)) sum(abs(J %*% beta)) else 0
  scale <- pmax(abs(y), drop(abs(B) %*% abs(beta)))
  interp <- sum(use & abs(u) <= 1e-8 * scale)
  n <- sum(use)
  obj <- loss + lambda * pen
  if (!is.null(Jfix) && nrow(Jfix))
    obj <- obj + sum(abs(Jfix %*% beta))
  list(loss = loss, penalty = pen, objective = obj,
       interp = as.integer(interp),
       sic = log(loss / n) + 0.5 * interp * log(n) / n)
}
