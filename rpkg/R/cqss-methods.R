## Methods for "cqss" fits.  With one tau, coefficients, fitted values,
## residuals and predictions are vectors; with several, one column per tau.

cqss_drop <- function(m) if (ncol(m) == 1L) stats::setNames(m[, 1L], rownames(m)) else m

coef.cqss <- function(object, ...) cqss_drop(object$coefficients)

## Fitted values and residuals padded to the data's length under
## na.action = na.exclude.
fitted.cqss <- function(object, ...)
  cqss_drop(stats::naresid(object$na.action, object$fitted.values))

residuals.cqss <- function(object, ...)
  cqss_drop(stats::naresid(object$na.action, object$residuals))

## Values (deriv = 0) or first derivatives (deriv = 1, for a model of one
## smooth term: along its covariate) of the fitted quantile functions.
## Outside a term's knot range a prediction is NA, with one warning, unless
## extrapolate = TRUE extends the end pieces of the splines (which need not
## keep the shape or the order of the curves there).  interval =
## "confidence" or se.fit = TRUE add bootstrap bands (bands.R).
predict.cqss <- function(object, newdata, deriv = 0, extrapolate = FALSE,
                         interval = c("none", "confidence"), level = 0.95,
                         R = 200, se.fit = FALSE, boot = NULL,
                         bootstrap = c("weights", "pairs"),
                         boot.lambda = c("select", "fixed"), ...) {
  call <- sys.call()
  check_no_extra(list(...), call)
  deriv <- check_count(deriv, "deriv", call, lower = 0, upper = 1)
  if (!is.logical(extrapolate) || length(extrapolate) != 1L || is.na(extrapolate))
    arg_error("extrapolate", "must be TRUE or FALSE", call)
  interval <- cqss_match(interval, c("none", "confidence"), "interval", call)
  level <- cqss_check_level(level, call)
  bootstrap <- cqss_match(bootstrap, c("pairs", "weights"), "bootstrap", call)
  boot.lambda <- if (missing(boot.lambda)) cqss_boot_lambda(object) else
    cqss_match(boot.lambda, c("fixed", "select"), "boot.lambda",
                            call)
  newdata <- if (missing(newdata)) NULL else newdata
  if (!is.null(newdata) && (is.matrix(newdata) || is.array(newdata)))
    arg_error("newdata", paste("must be a data frame (or, for a single curve,",
                               "a vector of x values), not a matrix"), call)
  if (interval != "none" || !isFALSE(se.fit))
    return(cqss_predict_boot(object, newdata, deriv, extrapolate, interval,
                             level, R, boot, bootstrap, boot.lambda, se.fit,
                             call))
  out <- cqss_predict_at(object, object$coefficients,
                         cqss_new_data(object, newdata, call), deriv,
                         extrapolate, call)
  if (ncol(out) == 1L) unname(out[, 1L]) else out
}

## The model's covariates at newdata (NULL: at the data): the parametric
## design, each term's covariate and the offset.  A model of one term with
## no parametric part also takes a vector of the term's covariate.
cqss_new_data <- function(object, newdata, call) {
  sm <- object$smooth
  if (is.null(newdata))
    return(list(Xp = object$xp, x = lapply(sm, `[[`, "x"),
                offset = object$offset, at_data = TRUE))
  q <- length(object$parametric)
  frame <- is.data.frame(newdata) || is.list(newdata)
  if (!frame && (q > 0L || length(sm) != 1L))
    arg_error("newdata", "must be a data frame holding every covariate of the formula",
              call)
  if (!frame || (is.null(object$terms) && !is.null(newdata$x))) {
    x <- if (frame) newdata$x else newdata
    if (inherits(x, "Date"))
      x <- as.numeric(x)
    if (!is.numeric(x))
      arg_error("newdata", "must give numeric x values", call)
    return(list(Xp = matrix(0, length(x), 0L), x = list(as.numeric(x)),
                offset = NULL, at_data = FALSE))
  }
  if (is.null(object$terms))
    arg_error("newdata", "needs a column 'x'", call)
  tt <- stats::delete.response(object$terms)
  mf <- stats::model.frame(tt, newdata, na.action = stats::na.pass,
                           xlev = object$xlevels)
  Xp <- if (q) cqss_parametric(tt, mf, object$smooth.terms,
                               object$contrasts)$X[, object$parametric,
                                                   drop = FALSE]
        else matrix(0, nrow(mf), 0L)
  off <- stats::model.offset(mf)
  if (!is.null(object$call$offset))
    off <- (if (is.null(off)) 0 else off) +
      eval(object$call$offset, newdata, environment(object$terms))
  list(Xp = Xp, x = lapply(sm, function(s) {
    as.numeric(mf[[s$label]])
  }), offset = off, at_data = FALSE)
}

## Predictions of the coefficients coef (one column per tau) at the data
## nd of cqss_new_data(): the parametric part, each term's values, the
## offset; with deriv = 1 the derivative along the one term's covariate.
cqss_predict_at <- function(object, coef, nd, deriv, extrapolate, call,
                            warn = TRUE) {
  sm <- object$smooth
  if (deriv == 1L && length(sm) != 1L)
    arg_error("deriv", "= 1 needs a model with exactly one smooth term", call)
  q <- length(object$parametric)
  n <- nrow(nd$Xp)
  out <- if (q && deriv == 0L) nd$Xp %*% coef[seq_len(q), , drop = FALSE]
         else 0
  for (k in seq_along(sm)) {
    x <- nd$x[[k]]
    ok <- if (warn) cqss_in_range(x, sm[[k]]$sp$t, extrapolate, sm[[k]]$label)
          else cqss_in_range_quiet(x, sm[[k]]$sp$t, extrapolate)
    v <- matrix(NA_real_, length(x), ncol(coef))
    if (any(ok))
      for (j in seq_len(ncol(coef)))
        v[ok, j] <- cqss_term_value(sm[[k]], x[ok], coef[sm[[k]]$cols, j],
                                    deriv)
    out <- out + v
  }
  if (!is.matrix(out))
    out <- matrix(out, n, ncol(coef))
  if (deriv == 0L && !is.null(nd$offset))
    out <- out + nd$offset
  dimnames(out) <- list(NULL, colnames(coef))
  if (isTRUE(nd$at_data))
    out <- stats::napredict(object$na.action, out)
  out
}

## The finite points to evaluate: inside the knot range t, or all when
## extrapolating.  Points outside are warned about once.
cqss_in_range <- function(x, t, extrapolate, label = "x") {
  ok <- cqss_in_range_quiet(x, t, extrapolate)
  out <- is.finite(x) & !ok
  if (any(out))
    warning(sprintf(paste(
      "%d new value%s of %s outside the knot range [%g, %g] predicted as NA;",
      "extrapolate = TRUE extends the end pieces (without the shape constraints)"),
      sum(out), if (sum(out) > 1L) "s" else "", label, t[1L], t[length(t)]),
      call. = FALSE)
  ok
}

cqss_in_range_quiet <- function(x, t, extrapolate) {
  ok <- is.finite(x)
  if (!extrapolate) ok <- ok & x >= t[1L] & x <= t[length(t)]
  ok
}

## The model's terms: parametric columns, and per smooth term its degree,
## knots, shape and lambda (the multiplier's share, or fixed).
cqss_print_terms <- function(x, digits) {
  cat(sprintf("n = %d; parametric: %s\n", x$n,
              if (length(x$parametric)) paste(x$parametric, collapse = ", ")
              else "none"))
  for (sm in x$smooth) {
    lam <- if (!is.null(sm$lambda))
      sprintf("lambda = %s (fixed)", format(sm$lambda, digits = digits))
    else if (sm$rel == 1) "lambda = multiplier"
    else sprintf("lambda = %s x multiplier", format(sm$rel, digits = digits))
    cat(sprintf("smooth %s: degree %d, %d knots on [%s, %s], %d coefficients, shape %s, %s%s\n",
                sm$label, sm$sp$degree, length(sm$sp$t),
                format(sm$sp$t[1L], digits = digits),
                format(sm$sp$t[length(sm$sp$t)], digits = digits),
                length(sm$cols), paste(sm$shape.names, collapse = "+"), lam,
                if (is.null(sm$pw)) "" else
                  sprintf(", %d pointwise constraint%s", nrow(sm$pw),
                          if (nrow(sm$pw) > 1L) "s" else "")))
  }
}

## The parametric coefficients, when there are any.
cqss_print_parametric <- function(x, digits) {
  if (length(x$parametric)) {
    cat("\nParametric coefficients:\n")
    print(signif(x$coefficients[x$parametric, , drop = FALSE], digits))
  }
}

print.cqss <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Constrained quantile regression with smooth terms\n")
  print_call(x$call)
  cqss_print_terms(x, digits)
  tab <- x$fit[c("tau", "lambda", "objective", "status")]
  tab$lambda <- signif(tab$lambda, digits)
  tab$objective <- signif(tab$objective, digits)
  names(tab)[2L] <- "multiplier"
  cat(cqss_criterion_text(x, "multiplier"), "\n", sep = "")
  print(tab, row.names = FALSE)
  cqss_print_parametric(x, digits)
  invisible(x)
}

summary.cqss <- function(object, ...) {
  fit <- object$fit
  flat <- cqss_no_jumps(object)
  ## values below the fit's own rounding are zeros: a penalty of curves
  ## without jumps, residuals at the size of rounding of the data
  pen <- ifelse(flat, 0, fit$penalty)
  tab <- data.frame(tau = fit$tau, multiplier = fit$lambda, loss = fit$loss,
                    penalty = pen, objective = fit$objective,
                    interp = fit$interp, SIC = fit$sic, status = fit$status,
                    message = fit$message, stringsAsFactors = FALSE)
  paths <- !vapply(object$path, is.null, NA)
  pathlen <- if (any(paths)) vapply(object$path, NROW, 0L)
  search <- unique(unlist(lapply(object$path, attr, "search")))
  r <- as.matrix(object$residuals)
  qs <- apply(r, 2L, stats::quantile, names = FALSE)
  qs[abs(qs) <= 1e-8 * max(abs(object$y))] <- 0
  dimnames(qs) <- list(c("Min", "1Q", "Median", "3Q", "Max"),
                       colnames(object$coefficients))
  structure(list(call = object$call, fit = object, table = tab,
                 pathlen = pathlen, search = search, flat = flat,
                 from = cqss_flat_from(object, flat), residuals = t(qs)),
            class = "summary.cqss")
}

## Curves without jumps, one value per tau: cqss_flat() on the jump rows of
## every term, placed on the term's columns.
cqss_no_jumps <- function(object) {
  P <- nrow(object$coefficients)
  J <- do.call(rbind, c(list(matrix(0, 0L, P)), lapply(object$smooth, function(sm) {
    Jk <- cqss_jumps(sm$sp)
    M <- matrix(0, nrow(Jk), P)
    M[, sm$cols] <- if (sm$anchored) Jk[, -1L, drop = FALSE] else Jk
    M
  })))
  apply(object$coefficients, 2L, function(b) cqss_flat(J, b))
}

## The least lambda at which a chosen curve without jumps holds: the lower
## end of its CV interval, or the next point of its path; NA where lambda
## was given or the curve has jumps.
cqss_flat_from <- function(object, flat) {
  vapply(seq_along(object$tau), function(j) {
    if (!object$lambda.chosen || !flat[j]) return(NA_real_)
    cv <- object$cv[[j]]
    if (!is.null(cv)) return(cv$lower[attr(cv, "chosen")])
    p <- object$path[[j]]
    k <- attr(p, "chosen")
    if (!is.null(p) && k < nrow(p)) p$lambda[k + 1L] else NA_real_
  }, 0)
}

print.summary.cqss <- function(x, digits = max(3L, getOption("digits") - 3L),
                               ...) {
  fit <- x$fit
  cat("Constrained quantile regression with smooth terms\n")
  print_call(x$call)
  cqss_print_terms(fit, digits)
  lab <- c(ge = "g(x) >=", le = "g(x) <=", eq = "g(x) =", deriv = "g'(x) =")
  for (sm in fit$smooth) {
    cat(sprintf("knots of %s: %s\n", sm$label,
                paste(format(sm$sp$t, digits = digits), collapse = " ")))
    pw <- sm$pw
    for (i in seq_len(NROW(pw)))
      cat(sprintf("  %s %s at %s = %s%s\n", lab[pw$kind[i]],
                  format(pw$y[i], digits = digits), sm$label,
                  format(pw$x[i], digits = digits),
                  if (!is.null(pw$tau) && !is.na(pw$tau[i]))
                    sprintf(" (tau = %g)", pw$tau[i]) else ""))
  }
  where <- if (!fit$lambda.chosen) NULL
    else if (identical(fit$criterion, "cv")) " along the folds' lambda paths"
    else if (identical(x$search, "window")) " in a window of the lambda path"
    else " along the lambda path"
  cat("\n", cqss_criterion_text(fit, "multiplier"), where, "\n", sep = "")
  tab <- x$table
  num <- c("multiplier", "loss", "penalty", "objective", "SIC")
  tab[num] <- lapply(tab[num], signif, digits = digits)
  ## a chosen curve without jumps holds for every lambda above `from`
  top <- !is.na(x$from)
  if (any(top)) {
    tab$multiplier <- format(tab$multiplier)
    tab$multiplier[top] <- sprintf("no jumps (>= %s)",
                                   format(signif(x$from[top], digits)))
  }
  if (!is.null(x$pathlen))
    tab$path.points <- x$pathlen
  print(tab[names(tab) != "message"], row.names = FALSE)
  codes <- !duplicated(tab$status)
  for (i in which(codes))
    cat(sprintf("status %d: %s\n", tab$status[i], tab$message[i]))
  cat("\nobjective = weighted check loss + sum over smooth terms of lambda *",
      "\n  sum |jumps of g^(degree)|, each term's lambda its share of the",
      "\n  multiplier (or fixed); penalty = that sum for the terms that move",
      "\n  with it; interp = number of data points the curves interpolate\n")
  cqss_print_parametric(fit, digits)
  cat("\nresiduals:\n")
  print(signif(x$residuals, digits))
  invisible(x)
}

## One panel per smooth term (which = "fit"), with bootstrap bands when
## bands = TRUE, or the criterion that chose lambda against lambda (which
## = "path", criteria.R).  A term that is the whole curve (the model's only
## part) is drawn with the data; any other as its centred partial effect
## (cqss_term_curve).  Each call with bands = TRUE draws R new replicates
## unless boot = cqssboot(x) is given.
plot.cqss <- function(x, which = c("fit", "path"), col = NULL, ngrid = 401L,
                      legend.pos = "topleft", xlab = NULL, ylab = NULL,
                      main = NULL, bands = FALSE, level = 0.95, R = 200,
                      boot = NULL, ...) {
  call <- sys.call()
  which <- match.arg(which)
  if (!is.logical(bands) || length(bands) != 1L || is.na(bands))
    arg_error("bands", "must be TRUE or FALSE", call)
  ntau <- length(x$tau)
  if (is.null(col))
    col <- if (ntau == 1L) "blue" else grDevices::hcl.colors(ntau, "Dark 3")
  col <- rep_len(col, ntau)
  leg <- paste("tau =", format(x$tau))
  if (which == "path") {
    cqss_plot_path(x, col, leg, legend.pos, xlab, ylab, main, ...)
    return(invisible(x))
  }
  if (bands) {
    level <- cqss_check_level(level, call)
    boot <- cqss_boot_for(x, boot, R, "weights", cqss_boot_lambda(x), call)
  }
  for (k in seq_along(x$smooth)) {
    sm <- x$smooth[[k]]
    t <- sm$sp$t
    grid <- seq(t[1L], t[length(t)], length.out = ngrid)
    whole <- cqss_term_whole(x, sm)
    g <- cqss_term_curve(x, sm, x$coefficients, grid)
    band <- if (bands) {
      bq <- cqss_boot_quantiles(cqss_boot_values(x, boot, function(cf)
        cqss_term_curve(x, sm, cf, grid)), level)
      array(c(bq$lwr, bq$upr), c(ngrid, ntau, 2L))
    }
    if (whole) {
      graphics::plot(sm$x, x$y, col = "grey40",
                     xlab = if (is.null(xlab)) cqss_xname(x, sm) else xlab,
                     ylab = if (is.null(ylab)) (if (is.null(x$yname)) "y" else x$yname)
                            else ylab,
                     main = main, ylim = range(x$y, g, band, na.rm = TRUE), ...)
    } else {
      graphics::plot(range(grid), range(g, band, na.rm = TRUE), type = "n",
                     xlab = if (is.null(xlab)) sm$label else xlab,
                     ylab = if (is.null(ylab)) paste(sm$label, "(centred)")
                            else ylab, main = main, ...)
    }
    if (bands)
      cqss_draw_bands(grid, band, col)
    graphics::matlines(grid, g, col = col, lty = 1, lwd = 2)
    pw <- sm$pw
    if (whole && !is.null(pw)) {
      pw <- pw[pw$kind != "deriv", , drop = FALSE]
      if (nrow(pw))
        graphics::points(pw$x, pw$y, pch = 4, cex = 1.5, lwd = 2)
    }
    graphics::rug(t, col = "grey60")
    if (!is.null(legend.pos))
      graphics::legend(legend.pos, legend = if (bands)
        c(leg, sprintf("%g%% bootstrap bands", 100 * level)) else leg,
        col = c(col, if (bands) "grey60"), lty = c(rep(1, ntau), if (bands) NA),
        pch = c(rep(NA, ntau), if (bands) 15), pt.cex = 2, lwd = 2, bty = "n")
  }
  invisible(x)
}

## The term sm is the whole curve: the model's only part, constant
## included.
cqss_term_whole <- function(x, sm)
  !sm$anchored && length(x$smooth) == 1L && !length(x$parametric)

## The covariate's name of a term, as the axis shows it.
cqss_xname <- function(x, sm)
  if (!is.null(x$xname)) x$xname else sm$label

## Values of the term sm with the coefficients coef at the points z, one
## column per tau.  A term that is not the whole curve is centred: its
## partial effect g(z) minus its weighted mean over the data, sum_i w_i
## g(x_i) / sum_i w_i, so that the constant (the parametric part's, plus
## the terms' means) is left out and terms of different tau compare.
cqss_term_curve <- function(x, sm, coef, z) {
  g <- vapply(seq_len(ncol(coef)), function(j)
    cqss_term_value(sm, z, coef[sm$cols, j]), numeric(length(z)))
  g <- matrix(g, length(z))
  if (cqss_term_whole(x, sm))
    return(g)
  use <- x$weights > 0
  wu <- x$weights[use]
  centre <- vapply(seq_len(ncol(coef)), function(j)
    sum(wu * cqss_term_value(sm, sm$x[use], coef[sm$cols, j])) / sum(wu), 0)
  sweep(g, 2L, centre)
}
