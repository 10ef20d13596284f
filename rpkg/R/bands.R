## Bootstrap bands for cqss fits: the curves refitted on resampled data,
## with the fit's own knots, shape, pointwise and non-crossing constraints,
## so that every replicate meets them.  Pointwise percentiles of replicates
## that are all increasing (or all ordered in tau) are themselves increasing
## (ordered): an order statistic of pointwise ordered functions keeps the
## order, and so does the interpolation between two of them.
##
## The default replicates come from the coverage simulation
## bench/coverage.R.  At the fit's lambda the replicates miss the
## variability of the choice of lambda, and their bands covered a known
## quantile curve at 0.94 inside the data and 0.89 near its ends for a
## nominal 0.95; with lambda chosen again in every replicate (by the fit's
## criterion) they covered at 0.97 and 0.93, about as wide as rqss's bands.
## The exponential weights keep every observation in every replicate, so a
## monotone replicate is not held flat at an end of the data for want of
## points there (pairs resamples hold about 63% of the distinct points).
## Reflected (basic) and normal bands of the same replicates covered less
## or were wider, and are not offered.

cqssboot <- function(object, R = 200, type = c("weights", "pairs"),
                     lambda = c("select", "fixed")) {
  call <- sys.call()
  if (!inherits(object, "cqss"))
    arg_error("object", "must be a cqss fit", call)
  R <- cqss_check_R(R, call)
  type <- cqss_match(type, c("pairs", "weights"), "type", call)
  lambda <- if (missing(lambda)) cqss_boot_lambda(object)
            else cqss_match(lambda, c("fixed", "select"), "lambda", call)
  crit <- if (is.null(object$criterion) || is.na(object$criterion))
    cqss_default_criterion else object$criterion
  ## what a replicate needs, and no more: this list is what travels to the
  ## workers, with cqss_boot_one() (whose environment, the namespace, goes
  ## by name)
  design <- cqss_refit_design(object, call)
  use <- which(design$w > 0)
  set <- object$settings
  d <- list(design = design, use = use, type = type, tau = object$tau,
            lambda = if (lambda == "fixed") object$lambda,
            criterion = if (lambda == "fixed") NA_character_ else crit,
            search = set$search, rule = set$rule, folds = set$folds,
            noncrossing = set$noncrossing, control = object$control)
  ## the work in row-solves (see zarn_lapply): R refits of every curve, a
  ## choice of lambda counted as cqss_boot_select_solves solves
  work <- R * length(object$tau) * (length(use) + 1000) *
    if (lambda == "fixed") 1 else cqss_boot_select_solves
  reps <- zarn_lapply(seq_len(R), cqss_boot_one, d = d, future.seed = TRUE,
                      work = work)
  ok <- !vapply(reps, function(r) is.null(r$coef), NA)
  if (sum(ok) < 2L)
    stop(gettextf("only %d of %d bootstrap refits succeeded", sum(ok), R),
         call. = FALSE)
  if (!all(ok))
    warning(gettextf("%d of %d bootstrap refits failed and are left out",
                     sum(!ok), R), call. = FALSE)
  nw <- sum(vapply(reps, `[[`, 0L, "warn") > 0L)
  if (nw)
    warning(gettextf("%d of %d bootstrap refits gave solver warnings", nw, R),
            call. = FALSE)
  coef <- simplify2array(lapply(reps[ok], `[[`, "coef"))
  dim(coef) <- c(dim(object$coefficients), sum(ok))
  structure(list(coefficients = coef,
                 lambda = matrix(vapply(reps[ok], `[[`, object$lambda, "lambda"),
                                 length(object$tau)),
                 R = R, failed = sum(!ok), type = type, lambda.mode = lambda,
                 criterion = if (lambda == "select") crit else NA_character_,
                 tau = object$tau),
            class = "cqssboot")
}

## The design of a fit, built again from its terms (their knots fixed) and
## its parametric columns, for refits with new weights.
cqss_refit_design <- function(object, call) {
  use <- object$weights > 0
  terms <- lapply(object$smooth, function(sm)
    cqss_term(sm$label, sm$x, list(knots = sm$sp$t, degree = sm$sp$degree,
                                   shape = sm$shape.names, pointwise = sm$pw,
                                   lambda = sm$lambda, lambda.rel = sm$rel),
              list(), use, object$tau, sm$anchored, call))
  cqss_design(object$y, object$weights, object$offset, object$xp, terms,
              NULL, call)
}

## One bootstrap refit, drawn from the replicate's own R stream: the
## design refitted with new weights, the resampling counts (pairs; a zero
## weight drops a row) or exponential weights (weights) times the fit's.
## A replicate whose curves fail (cqss_stop) is left out; other errors
## propagate.
cqss_boot_one <- function(r, d) {
  ## the solver's tie-breaking generator is seeded from this stream, so the
  ## refit is the same on any worker
  s <- sample.int(99729L, 1L)
  zunif(1, seed = if (s == 49865L) 1L else s)
  design <- d$design
  n <- length(design$w)
  design$w <- if (d$type == "pairs")
    design$w * tabulate(d$use[sample.int(length(d$use), length(d$use),
                                          replace = TRUE)], n)
  else design$w * stats::rexp(n)
  folds <- if (identical(d$criterion, "cv")) {
    use <- design$w > 0
    cqss_check_folds(min(d$folds, sum(use)),
                     if (length(design$terms)) design$terms[[1L]]$x
                     else seq_len(n), use, NULL)
  }
  nwarn <- 0L
  fit <- tryCatch(withCallingHandlers(
    cqss_fit_curves(design, d$tau, d$lambda, d$criterion, d$search, d$rule,
                    folds, d$noncrossing, d$control, NULL),
    warning = function(cond) {
      nwarn <<- nwarn + 1L
      invokeRestart("muffleWarning")
    }), zarn99_curve_error = function(e) NULL)
  if (is.null(fit))
    return(list(coef = NULL, lambda = NULL, warn = nwarn))
  list(coef = fit$coef, lambda = vapply(fit$fits, `[[`, 0, "lambda"),
       warn = nwarn)
}

## Fixed-lambda solves that one choice of lambda costs, for the work
## estimate of cqssboot(lambda = "select"): a refit choosing lambda took 36
## (cars) to 450 (n = 3000) times a fixed-lambda refit.
cqss_boot_select_solves <- 100

print.cqssboot <- function(x, ...) {
  cat(sprintf("Bootstrap of a cqss fit: %d %s replicates%s, lambda %s\n",
              x$R - x$failed, x$type,
              if (x$failed) sprintf(" (%d failed)", x$failed) else "",
              if (x$lambda.mode == "fixed") "fixed at the fit's"
              else paste("chosen again by", toupper(x$criterion))))
  invisible(x)
}

cqss_check_R <- function(R, call) {
  if (!is.numeric(R) || length(R) != 1L || !is.finite(R) || R != round(R) ||
      R < 2)
    arg_error("R", "must be a whole number of bootstrap replicates, at least 2",
              call)
  if (R > 1e6)
    arg_error("R", "must be at most 1e6 bootstrap replicates", call)
  as.integer(R)
}

cqss_check_level <- function(level, call) {
  if (!is.numeric(level) || length(level) != 1L || !is.finite(level) ||
      level <= 0 || level >= 1)
    arg_error("level", "must be a single number strictly between 0 and 1", call)
  level
}

## value untouched from a signature (all the choices, in any order) is its
## first element, the default.
cqss_match <- function(value, choices, name, call) {
  if (is.character(value) && length(value) == length(choices) &&
      setequal(value, choices))
    return(value[1L])
  if (!is.character(value) || length(value) != 1L ||
      is.na(k <- pmatch(value, choices)))
    arg_error(name, sprintf("must be one of %s",
                            paste(dQuote(choices, FALSE), collapse = ", ")), call)
  choices[k]
}

## The default of cqssboot(lambda =): a lambda the fit chose is chosen
## again in every replicate, a given one is kept.
cqss_boot_lambda <- function(object)
  if (isTRUE(object$lambda.chosen)) "select" else "fixed"

## The replicates of a fit: boot when given (checked to be of this fit),
## else R new ones.
cqss_boot_for <- function(object, boot, R, bootstrap, boot.lambda, call) {
  if (is.null(boot)) {
    R <- cqss_check_R(R, call)
    return(cqssboot(object, R = R, type = bootstrap, lambda = boot.lambda))
  }
  if (!inherits(boot, "cqssboot") ||
      !identical(dim(boot$coefficients)[1:2], dim(object$coefficients)))
    arg_error("boot", "must be a cqssboot() result of this fit", call)
  boot
}

## Values of every replicate: f(coef) for each replicate's coefficient
## matrix, stacked as [point, tau, replicate].
cqss_boot_values <- function(object, boot, f) {
  nb <- dim(boot$coefficients)[3L]
  cf <- object$coefficients
  vals <- NULL
  for (b in seq_len(nb)) {
    cf[] <- boot$coefficients[, , b]
    v <- f(cf)
    if (is.null(vals)) vals <- array(NA_real_, c(dim(v), nb))
    vals[, , b] <- v
  }
  vals
}

## Pointwise percentile intervals of level `level` and standard errors of
## replicate values [point, tau, replicate]: lwr, upr, se as point x tau.
cqss_boot_quantiles <- function(vals, level) {
  a <- (1 - level) / 2
  q <- function(v, p) if (anyNA(v)) NA_real_ else
    stats::quantile(v, p, names = FALSE)
  dm <- dim(vals)[1:2]
  list(lwr = matrix(apply(vals, 1:2, q, p = a), dm[1L]),
       upr = matrix(apply(vals, 1:2, q, p = 1 - a), dm[1L]),
       se = matrix(apply(vals, 1:2, function(v)
         if (anyNA(v)) NA_real_ else stats::sd(v)), dm[1L]))
}

## Point predictions with bootstrap standard errors and/or percentile
## intervals.  Every replicate is predicted like the fit itself.
cqss_predict_boot <- function(object, newdata, deriv, extrapolate, interval,
                              level, R, boot, bootstrap, boot.lambda, se.fit,
                              call) {
  level <- cqss_check_level(level, call)
  if (!is.logical(se.fit) || length(se.fit) != 1L || is.na(se.fit))
    arg_error("se.fit", "must be TRUE or FALSE", call)
  boot <- cqss_boot_for(object, boot, R, bootstrap, boot.lambda, call)
  nd <- cqss_new_data(object, newdata, call)
  fit <- cqss_predict_at(object, object$coefficients, nd, deriv, extrapolate,
                         call)
  vals <- cqss_boot_values(object, boot, function(cf)
    cqss_predict_at(object, cf, nd, deriv, extrapolate, call, warn = FALSE))
  bq <- cqss_boot_quantiles(vals, level)
  taulab <- colnames(object$coefficients)
  se <- bq$se
  dimnames(se) <- list(NULL, taulab)
  one <- ncol(fit) == 1L
  out <- if (interval == "confidence") {
    if (one) cbind(fit = fit[, 1L], lwr = bq$lwr[, 1L], upr = bq$upr[, 1L])
    else array(c(fit, bq$lwr, bq$upr), c(nrow(fit), ncol(fit), 3L),
               dimnames = list(NULL, taulab, c("fit", "lwr", "upr")))
  } else if (one) fit[, 1L] else fit
  if (!se.fit)
    return(out)
  list(fit = out, se.fit = if (one) se[, 1L] else se,
       R = dim(boot$coefficients)[3L], level = level)
}

## One translucent band per curve, in the curve's colour; band is
## [grid point, tau, lower/upper].
cqss_draw_bands <- function(grid, band, col) {
  for (j in seq_len(dim(band)[2L])) {
    lo <- band[, j, 1L]
    hi <- band[, j, 2L]
    ok <- is.finite(lo) & is.finite(hi)
    graphics::polygon(c(grid[ok], rev(grid[ok])), c(lo[ok], rev(hi[ok])),
                      col = grDevices::adjustcolor(col[j], alpha.f = 0.25),
                      border = NA)
  }
}
