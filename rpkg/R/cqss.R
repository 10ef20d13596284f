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
## Additive models (cs(), cqss-model.R) are the same problem over the
## columns of their design.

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
  args <- list(...)
  Xp <- par$X
  if (length(parts$smooth) == 1L && is.null(off) &&
      identical(colnames(Xp), "(Intercept)")) {
    ## one curve: the intercept is the spline's own constant, and the
    ## term's settings are the fit's
    Xp <- Xp[, 0L, drop = FALSE]
    sm <- parts$smooth[[1L]]
    if (!is.null(sm$settings$lambda)) {
      args$lambda <- sm$settings$lambda
      parts$smooth[[1L]]$settings$lambda <- NULL
    }
  }
  fit <- do.call(cqss_model, c(list(y = y, w = w, offset = off, Xp = Xp,
                                    smooth = parts$smooth, call = call,
                                    rownames = NULL), args), quote = TRUE)
  fit$contrasts <- par$contrasts
  fit$smooth.terms <- parts$term
  fit$xname <- if (length(parts$smooth) == 1L) parts$smooth[[1L]]$label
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
                         control = crq.control(), folds = NULL,
                         lambda.search = c("auto", "window", "path"),
                         noncrossing = TRUE, cv.rule = c("min", "1se"),
                         ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("cqss")  # update() calls the generic
  call <- sys.call()
  check_no_extra(list(...), call)
  x <- cqss_check_covariate(x, "x", call)
  if (length(x) == 0L)
    arg_error("x", "must hold at least one value", call)
  fit <- cqss_model(y, weights, NULL, matrix(0, length(x), 0L),
                    list(list(label = "x", x = x, settings = NULL)), call,
                    rownames = names(x), tau = tau, degree = degree,
                    lambda = lambda, shape = shape, pointwise = pointwise,
                    knots = knots, nknots = nknots, control = control,
                    folds = folds, lambda.search = lambda.search,
                    noncrossing = noncrossing, cv.rule = cv.rule)
  fit$call <- cl
  fit
}

## A fit of the model with parametric design Xp (n x q) and the smooth
## terms `smooth` (label, covariate, settings): the checks of the
## arguments, the terms and their design, the curves, the object.  With no
## parametric column and one term, the term carries the constant: the
## single curve, whose messages name its arguments plainly.
cqss_model <- function(y, w, offset, Xp, smooth, call, rownames,
                       tau = 0.5, degree = 2, lambda = NULL, shape = "none",
                       pointwise = NULL, knots = NULL, nknots = NULL,
                       control = crq.control(), folds = NULL,
                       lambda.search = c("auto", "window", "path"),
                       noncrossing = TRUE, cv.rule = c("min", "1se"), ...) {
  check_no_extra(list(...), call)
  lambda.search <- cqss_check_search(lambda.search, call)
  noncrossing <- check_flag(noncrossing, "noncrossing", call)
  cv.rule <- cqss_match(cv.rule, c("min", "1se"), "cv.rule", call)
  control <- resolve_control(control, call)
  ## the fits keep the solver's own walk (their results to the last bit)
  ## unless the steps are asked to be followed or the start put in the null
  ## space (both move only roundings of these fits: the same lambda, the
  ## coefficients within 1e-13)
  if (is.null(control$follow.steps)) control$follow.steps <- FALSE
  if (is.null(control$null.start)) control$null.start <- FALSE
  direct <- ncol(Xp) == 0L && length(smooth) == 1L
  n <- if (direct) length(smooth[[1L]]$x) else length(y)
  y <- check_series(y, "y", call, len = n,
                    len_text = if (direct) "length(x)" else "length(y)")
  w <- check_weights(w, n, call, if (direct) "length(x)" else "length(y)")
  use <- w > 0
  if (!is.null(offset))
    offset <- check_vector(offset, "offset", call, len = n,
                           len_text = "length(y)")
  tl <- cqss_check_tau_lambda(tau, lambda, call)
  tau <- tl$tau
  lambda <- tl$lambda
  criterion <- tl$criterion
  degree <- check_count(degree, "degree", call, lower = 1, upper = 2)
  if (!is.null(pointwise) && length(smooth) != 1L)
    arg_error("pointwise", paste(
      "applies to one smooth term; with several give it in the term it",
      "concerns: cs(x, pointwise = ...)"), call)
  if (is.null(folds)) {
    ## the default: 5 folds, fewer (of two observations at least) for
    ## fewer than 10 observations, SIC for fewer than 4
    nu <- sum(use)
    folds <- min(5L, nu %/% 2L)
    if (identical(criterion, "cv") && folds < 5L) {
      if (folds < 2L) {
        warning(sprintf(paste("%d observations are too few for",
                              "cross-validation: lambda chosen by SIC"), nu),
                call. = FALSE)
        criterion <- "sic"
      } else {
        warning(sprintf("%d observations: %d-fold cross-validation", nu, folds),
                call. = FALSE)
      }
    }
    folds <- max(2L, folds)
  }
  nfolds <- if (length(folds) == 1L && is.numeric(folds)) folds else 5L
  if (identical(criterion, "cv")) {
    folds <- cqss_check_folds(folds, if (length(smooth)) smooth[[1L]]$x
                                     else seq_len(n), use, call)
    nfolds <- max(folds)
  }

  defaults <- list(shape = shape, degree = degree, knots = knots,
                   nknots = nknots, pointwise = pointwise)
  plain <- c(x = "x", knots = "knots", nknots = "nknots",
             pointwise = "pointwise")
  terms <- lapply(smooth, function(sm)
    cqss_term(sm$label, sm$x, sm$settings, defaults, use, tau,
              anchored = !direct, call, names = if (direct) plain))
  if (direct && !is.null(lambda) && any(lambda == 0)) {
    nd <- length(unique(terms[[1L]]$x[use]))
    p <- terms[[1L]]$sp$p
    if (nd < p)
      arg_error("lambda", sprintf(paste(
        "= 0 needs at least as many distinct x values (%d) as the regression",
        "spline has coefficients (%d); use fewer knots or lambda > 0"),
        nd, p), call)
  }
  design <- cqss_design(y, w, offset, Xp, terms, rownames, call)
  curves <- cqss_fit_curves(design, tau, lambda, criterion, lambda.search,
                            cv.rule, folds, noncrossing, control, call)
  fit <- cqss_object(design, curves, tau, criterion, control, call)
  ## what a refit of the model (bootstrap) does as this fit did
  fit$settings <- list(search = lambda.search, rule = cv.rule,
                       folds = as.integer(nfolds), noncrossing = noncrossing)
  fit
}

## One curve of a model: its solver rows X, yw (the design's rows of
## positive weight, weighted, then the fixed terms' penalty pairs), the
## design B at every observation for its measure, the jump rows J of the
## moving terms and Jpen for the solver, its constraint rows; a fixed
## lambda (Inf: no jumps), or the lambda path and the choice on it by SIC
## (along the whole path, search "path", or in its window, search
## "window", cqss_sic_window) or AIC (the whole path).  tick(frac) reports
## the share of the curve done.  The warnings the curve calls for are
## returned as `notes`, for cqss_fit_curves() to gather over the curves.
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
  solve <- function(lam, pen)
    cqss_solve(X, yw, tau, lam, pen, eq, ineq, control)
  one <- function(fit, lam) {
    st <- fit[c("status", "message")]
    beta <- fit$coefficients
    notes <- cqss_verdict(tau, st, unmet(beta))
    c(list(coefficients = beta, lambda = lam, path = NULL,
           iterations = fit$iterations, notes = notes),
      st, cqss_measure(beta, B, y, w, J, tau, lam, Jfix))
  }
  if (isTRUE(lambda == 0))
    return(one(solve(0, NULL), lambda))
  if (isTRUE(lambda == Inf)) {
    ## no jumps: the jump rows held at zero, where the penalty weighs
    ## nothing whatever its lambda
    eq <- cqss_bind(eq, list(A = J, b = rep(0, npen)))
    out <- one(solve(0, NULL), 0)
    out$lambda <- Inf
    return(out)
  }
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
          fprob <<- crq_build(X, yw, tau, lam, pen, eq, ineq, start,
                                control, "none", call)
        cqss_fixed_run(fprob, lam, start)
      },
      path = function(a, b, start) {
        if (is.null(prob))
          prob <<- crq_build(X, yw, tau, a, pen, eq, ineq, start, control,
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
  crit <- tab[[cqss_criterion_table[[criterion]]$column]]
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
## a coefficient vector: the one-column case of cqss_measure_path(), whose
## rules they are.  Jfix holds the penalty rows of terms whose lambda is
## fixed, already multiplied by it; their sum is part of the objective.
cqss_measure <- function(beta, B, y, w, J, tau, lambda, Jfix = NULL)
  as.list(cqss_measure_path(matrix(beta), B, y, w, J, tau, lambda, Jfix))
