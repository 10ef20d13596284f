## Bootstrap bands for cqss fits: the curves refitted on resampled data,
## with the fit's own knots, shape, pointwise and non-crossing constraints,
## so that every replicate meets them.  Pointwise percentiles of replicates
## that are all increasing (or all ordered in tau) are themselves increasing
## (ordered): an order statistic of pointwise ordered functions keeps the
## order, and so does the interpolation between two of them.

cqssboot <- function(object, R = 200, type = c("pairs", "weights"),
                     lambda = c("fixed", "select")) {
  call <- sys.call()
  if (!inherits(object, "cqss"))
    arg_error("object", "must be a cqss fit", call)
  if (!is.null(object$smooth))
    arg_error("object", paste("must be a fit of one smooth curve: bootstrap",
                              "bands of additive fits are not available"), call)
  R <- cqss_check_R(R, call)
  type <- cqss_match(type, c("pairs", "weights"), "type", call)
  lambda <- cqss_match(lambda, c("fixed", "select"), "lambda", call)
  crit <- if (is.null(object$criterion) || is.na(object$criterion))
    cqss_default_criterion else object$criterion
  folds <- if (!is.null(object$cv))
    ncol(attr(object$cv[[1L]], "fold.loss")) else 5L
  ## what a replicate needs, and no more: this list is what travels to the
  ## workers, with cqss_boot_one() (whose environment, the namespace, goes
  ## by name)
  use <- which(object$weights > 0)
  d <- list(x = object$x, y = object$y, w = object$weights, use = use,
            type = type, tau = object$tau, degree = object$degree,
            lambda = if (lambda == "fixed") object$lambda else crit,
            shape = object$shape, pointwise = object$pointwise,
            knots = object$knots,
            control = if (is.null(object$control)) crq.control()
                      else object$control,
            folds = folds)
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

## One bootstrap refit, drawn from the replicate's own R stream.
cqss_boot_one <- function(r, d) {
  ## the solver's tie-breaking generator is seeded from this stream, so the
  ## refit is the same on any worker
  s <- sample.int(99729L, 1L)
  zunif(1, seed = if (s == 49865L) 1L else s)
  if (d$type == "pairs") {
    i <- d$use[sample.int(length(d$use), length(d$use), replace = TRUE)]
    xb <- d$x[i]
    yb <- d$y[i]
    wb <- d$w[i]
  } else {
    xb <- d$x
    yb <- d$y
    wb <- d$w * stats::rexp(length(d$w))
  }
  nwarn <- 0L
  fit <- tryCatch(withCallingHandlers(
    cqss.default(xb, yb, tau = d$tau, degree = d$degree, lambda = d$lambda,
                 shape = d$shape, pointwise = d$pointwise, knots = d$knots,
                 weights = wb, control = d$control, folds = d$folds),
    warning = function(cond) {
      nwarn <<- nwarn + 1L
      invokeRestart("muffleWarning")
    }), error = function(e) NULL)
  if (is.null(fit))
    return(list(coef = NULL, lambda = NULL, warn = nwarn))
  list(coef = fit$coefficients, lambda = fit$lambda, warn = nwarn)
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
  as.integer(R)
}

cqss_check_level <- function(level, call) {
  if (!is.numeric(level) || length(level) != 1L || !is.finite(level) ||
      level <= 0 || level >= 1)
    arg_error("level", "must be a single number strictly between 0 and 1", call)
  level
}

cqss_match <- function(value, choices, name, call) {
  if (identical(value, choices))
    return(choices[1L])
  if (!is.character(value) || length(value) != 1L ||
      is.na(k <- pmatch(value, choices)))
    arg_error(name, sprintf("must be one of %s",
                            paste(dQuote(choices, FALSE), collapse = ", ")), call)
  choices[k]
}

## Point predictions with bootstrap standard errors and/or percentile
## intervals.  Every replicate is predicted like the fit itself.
cqss_predict_boot <- function(object, newdata, deriv, extrapolate, interval,
                              level, R, boot, bootstrap, boot.lambda, se.fit,
                              call) {
  level <- cqss_check_level(level, call)
  if (!is.logical(se.fit) || length(se.fit) != 1L || is.na(se.fit))
    arg_error("se.fit", "must be TRUE or FALSE", call)
  if (!is.null(object$smooth))
    arg_error("interval", paste("and se.fit need a fit of one smooth curve:",
                                "bootstrap bands of additive fits are not available"),
              call)
  if (is.null(boot)) {
    R <- cqss_check_R(R, call)
    boot <- cqssboot(object, R = R, type = bootstrap, lambda = boot.lambda)
  } else if (!inherits(boot, "cqssboot") ||
             !identical(dim(boot$coefficients)[1:2], dim(object$coefficients)))
    arg_error("boot", "must be a cqssboot() result of this fit", call)
  fit <- as.matrix(predict.cqss(object, newdata, deriv = deriv,
                                extrapolate = extrapolate))
  nb <- dim(boot$coefficients)[3L]
  rep_obj <- object
  vals <- array(NA_real_, c(nrow(fit), ncol(fit), nb))
  for (b in seq_len(nb)) {
    rep_obj$coefficients[] <- boot$coefficients[, , b]
    vals[, , b] <- suppressWarnings(as.matrix(predict.cqss(
      rep_obj, newdata, deriv = deriv, extrapolate = extrapolate)))
  }
  a <- (1 - level) / 2
  q <- function(v, p) if (anyNA(v)) NA_real_ else
    stats::quantile(v, p, names = FALSE)
  taulab <- colnames(object$coefficients)
  lwr <- apply(vals, 1:2, q, p = a)
  upr <- apply(vals, 1:2, q, p = 1 - a)
  se <- apply(vals, 1:2, function(v) if (anyNA(v)) NA_real_ else stats::sd(v))
  lwr <- matrix(lwr, nrow(fit))
  upr <- matrix(upr, nrow(fit))
  se <- matrix(se, nrow(fit), dimnames = list(NULL, taulab))
  one <- ncol(fit) == 1L
  out <- if (interval == "confidence") {
    if (one) cbind(fit = fit[, 1L], lwr = lwr[, 1L], upr = upr[, 1L])
    else array(c(fit, lwr, upr), c(nrow(fit), ncol(fit), 3L),
               dimnames = list(NULL, taulab, c("fit", "lwr", "upr")))
  } else if (one) fit[, 1L] else fit
  if (!se.fit)
    return(out)
  list(fit = out, se.fit = if (one) se[, 1L] else se, R = nb, level = level)
}

## Bands on a grid for plot(): [grid point, tau, lower/upper].
cqss_band_grid <- function(object, grid, level, R, boot, call) {
  b <- cqss_predict_boot(object, grid, 0L, FALSE, "confidence", level, R,
                         boot, "pairs", "fixed", FALSE, call)
  if (length(dim(b)) == 2L)
    b <- array(b, c(nrow(b), 1L, 3L))
  b[, , 2:3, drop = FALSE]
}

## One translucent band per curve, in the curve's colour.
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
