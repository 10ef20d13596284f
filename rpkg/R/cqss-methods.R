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

## Values (deriv = 0) or first derivatives (deriv = 1) of the fitted
## quantile functions.  Outside the knot range a prediction is NA, with one
## warning, unless extrapolate = TRUE extends the end pieces of the splines
## (which need not keep the shape or the order of the curves there).
## interval = "confidence" or se.fit = TRUE add bootstrap bands (bands.R).
predict.cqss <- function(object, newdata, deriv = 0, extrapolate = FALSE,
                         interval = c("none", "confidence"), level = 0.95,
                         R = 200, se.fit = FALSE, boot = NULL,
                         bootstrap = c("pairs", "weights"),
                         boot.lambda = c("fixed", "select"), ...) {
  call <- sys.call()
  deriv <- check_count(deriv, "deriv", call, lower = 0, upper = 1)
  if (!is.logical(extrapolate) || length(extrapolate) != 1L || is.na(extrapolate))
    arg_error("extrapolate", "must be TRUE or FALSE", call)
  interval <- cqss_match(interval, c("none", "confidence"), "interval", call)
  if (interval != "none" || !isFALSE(se.fit))
    return(cqss_predict_boot(object, if (missing(newdata)) NULL else newdata,
                             deriv, extrapolate, interval, level, R, boot,
                             bootstrap, boot.lambda, se.fit, call))
  if (!is.null(object$smooth))
    return(cqss_predict_additive(object, newdata, deriv, extrapolate, call))
  at_data <- missing(newdata) || is.null(newdata)
  if (at_data) {
    x <- object$x
  } else if (is.data.frame(newdata) || is.list(newdata)) {
    if (!is.null(object$terms)) {
      tt <- stats::delete.response(object$terms)
      mf <- stats::model.frame(tt, newdata, na.action = stats::na.pass)
      x <- mf[[object$xname]]
    } else if (!is.null(newdata$x)) {
      x <- newdata$x
    } else {
      arg_error("newdata", "needs a column 'x'", call)
    }
  } else {
    x <- newdata
  }
  if (inherits(x, "Date"))
    x <- as.numeric(x)
  if (!is.numeric(x))
    arg_error("newdata", "must give numeric x values", call)
  x <- as.numeric(x)
  out <- matrix(NA_real_, length(x), length(object$tau),
                dimnames = list(NULL, colnames(object$coefficients)))
  ok <- cqss_in_range(x, object$knots, extrapolate,
                      if (is.null(object$xname)) "x" else object$xname)
  for (j in seq_along(object$tau))
    out[ok, j] <- spline.value(x[ok], object$knots.full,
                               object$coefficients[, j], object$order,
                               deriv = deriv)
  if (at_data)
    out <- stats::napredict(object$na.action, out)
  if (ncol(out) == 1L) unname(out[, 1L]) else out
}

## The finite points to evaluate: inside the knot range t, or all when
## extrapolating.  Points outside are warned about once.
cqss_in_range <- function(x, t, extrapolate, label = "x") {
  ok <- is.finite(x)
  out <- ok & (x < t[1L] | x > t[length(t)])
  if (any(out) && !extrapolate) {
    warning(sprintf(paste(
      "%d new value%s of %s outside the knot range [%g, %g] predicted as NA;",
      "extrapolate = TRUE extends the end pieces (without the shape constraints)"),
      sum(out), if (sum(out) > 1L) "s" else "", label, t[1L], t[length(t)]),
      call. = FALSE)
    ok <- ok & !out
  }
  ok
}

## Predictions of an additive fit at the rows of newdata (every covariate
## of the formula), or at the data.
cqss_predict_additive <- function(object, newdata, deriv, extrapolate, call) {
  if (missing(newdata) || is.null(newdata)) {
    if (deriv == 0L)
      return(cqss_drop(stats::napredict(object$na.action,
                                        object$fitted.values)))
    mf <- object$model
  } else {
    if (!is.data.frame(newdata) && !is.list(newdata))
      arg_error("newdata", "must be a data frame holding every covariate of the formula", call)
    tt <- stats::delete.response(object$terms)
    mf <- stats::model.frame(tt, newdata, na.action = stats::na.pass,
                             xlev = object$xlevels)
  }
  sm <- object$smooth
  if (deriv == 1L && length(sm) != 1L)
    arg_error("deriv", "= 1 needs a model with exactly one smooth term", call)
  tt <- stats::delete.response(object$terms)
  X <- if (deriv == 1L) matrix(0, nrow(mf), length(object$parametric)) else
    cqss_parametric(tt, mf, object$smooth.terms, object$contrasts)$X
  off <- if (deriv == 1L) NULL else stats::model.offset(mf)
  if (deriv == 0L && !is.null(object$call$offset) && !missing(newdata) &&
      !is.null(newdata))
    off <- (if (is.null(off)) 0 else off) +
      eval(object$call$offset, newdata, environment(object$terms))
  coef <- object$coefficients
  out <- X %*% coef[seq_len(ncol(X)), , drop = FALSE]
  for (k in seq_along(sm)) {
    x <- as.numeric(mf[[sm[[k]]$label]])
    ok <- cqss_in_range(x, sm[[k]]$sp$t, extrapolate, sm[[k]]$label)
    B <- matrix(NA_real_, length(x), length(sm[[k]]$cols))
    if (any(ok))
      B[ok, ] <- cqss_basis(x[ok], sm[[k]]$sp, deriv = deriv)[, -1L, drop = FALSE]
    out <- out + B %*% coef[sm[[k]]$cols, , drop = FALSE]
  }
  if (!is.null(off))
    out <- out + off
  dimnames(out) <- list(rownames(mf), colnames(coef))
  if (ncol(out) == 1L) unname(out[, 1L]) else out
}

## The terms of an additive fit: parametric columns, and per smooth term
## its degree, knots, shape and lambda.
cqss_print_terms <- function(x, digits) {
  cat(sprintf("n = %d; parametric: %s\n", x$n,
              if (length(x$parametric)) paste(x$parametric, collapse = ", ")
              else "none"))
  for (sm in x$smooth) {
    lam <- if (is.null(sm$lambda))
      sprintf("lambda = %s x multiplier", format(sm$rel, digits = digits))
    else sprintf("lambda = %s (fixed)", format(sm$lambda, digits = digits))
    cat(sprintf("smooth %s: degree %d, %d knots on [%s, %s], shape %s, %s%s\n",
                sm$label, sm$sp$degree, length(sm$sp$t),
                format(sm$sp$t[1L], digits = digits),
                format(sm$sp$t[length(sm$sp$t)], digits = digits),
                paste(sm$shape.names, collapse = "+"), lam,
                if (is.null(sm$pw)) "" else
                  sprintf(", %d pointwise constraint%s", nrow(sm$pw),
                          if (nrow(sm$pw) > 1L) "s" else "")))
  }
}

print.cqss <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  if (!is.null(x$smooth)) {
    cat("Additive constrained quantile regression\n")
    print_call(x$call)
    cqss_print_terms(x, digits)
    tab <- x$fit[c("tau", "lambda", "objective", "status")]
    names(tab)[2L] <- "multiplier"
    tab$multiplier <- signif(tab$multiplier, digits)
    tab$objective <- signif(tab$objective, digits)
    cat(cqss_criterion_text(x, "multiplier"), "\n", sep = "")
    print(tab, row.names = FALSE)
    if (length(x$parametric)) {
      cat("\nParametric coefficients:\n")
      print(signif(x$coefficients[x$parametric, , drop = FALSE], digits))
    }
    return(invisible(x))
  }
  cat("Constrained quantile smoothing spline\n")
  print_call(x$call)
  cat(sprintf("degree %d, %d knots on [%s, %s], %d coefficients, n = %d\n",
              x$degree, length(x$knots), format(x$knots[1L], digits = digits),
              format(x$knots[length(x$knots)], digits = digits),
              nrow(x$coefficients), x$n))
  cat("shape:", paste(x$shape, collapse = ", "))
  if (!is.null(x$pointwise))
    cat(sprintf("; %d pointwise constraint%s", nrow(x$pointwise),
                if (nrow(x$pointwise) > 1L) "s" else ""))
  cat("\n")
  tab <- x$fit[c("tau", "lambda", "objective", "status")]
  tab$lambda <- signif(tab$lambda, digits)
  tab$objective <- signif(tab$objective, digits)
  cat(cqss_criterion_text(x), "\n", sep = "")
  print(tab, row.names = FALSE)
  invisible(x)
}

summary.cqss <- function(object, ...) {
  fit <- object$fit
  tab <- data.frame(tau = fit$tau, lambda = fit$lambda, loss = fit$loss,
                    penalty = fit$penalty, objective = fit$objective,
                    interp = fit$interp, SIC = fit$sic, status = fit$status,
                    message = fit$message, stringsAsFactors = FALSE)
  pathlen <- vapply(object$path, function(p) if (is.null(p)) 0L else nrow(p),
                    0L)
  search <- unique(unlist(lapply(object$path, attr, "search")))
  structure(list(call = object$call, degree = object$degree,
                 knots = object$knots, n = object$n, shape = object$shape,
                 pointwise = object$pointwise, table = tab,
                 lambda.chosen = object$lambda.chosen, pathlen = pathlen,
                 criterion = object$criterion, search = search,
                 coefficients = object$coefficients,
                 residuals = object$residuals,
                 fit = if (!is.null(object$smooth)) object),
            class = "summary.cqss")
}

print.summary.cqss <- function(x, digits = max(3L, getOption("digits") - 3L),
                               ...) {
  if (!is.null(x$fit$smooth)) {
    cat("Additive constrained quantile regression\n")
    print_call(x$call)
    cqss_print_terms(x$fit, digits)
    tab <- x$table
    num <- c("lambda", "loss", "penalty", "objective", "SIC")
    tab[num] <- lapply(tab[num], signif, digits = digits)
    names(tab)[names(tab) == "lambda"] <- "multiplier"
    cat("\n")
    print(tab[names(tab) != "message"], row.names = FALSE)
    cat("\nobjective = weighted check loss + sum over smooth terms of lambda *",
        "\n  sum |jumps of g^(degree)|; penalty = that sum for the terms that move",
        "\n  with the multiplier, each weighted by its lambda.rel\n")
    if (length(x$fit$parametric)) {
      cat("\nParametric coefficients:\n")
      print(signif(x$coefficients[x$fit$parametric, , drop = FALSE], digits))
    }
    return(invisible(x))
  }
  cat("Constrained quantile smoothing spline\n")
  print_call(x$call)
  cat(sprintf("\nn = %d, degree %d, %d knots, %d coefficients\n", x$n,
              x$degree, length(x$knots), nrow(x$coefficients)))
  cat("knots:", format(x$knots, digits = digits), "\n")
  cat("shape:", paste(x$shape, collapse = ", "), "\n")
  if (!is.null(x$pointwise)) {
    cat("pointwise constraints:\n")
    lab <- c(ge = "g(x) >=", le = "g(x) <=", eq = "g(x) =", deriv = "g'(x) =")
    pw <- x$pointwise
    for (i in seq_len(nrow(pw)))
      cat(sprintf("  %s %s at x = %s\n", lab[pw$kind[i]],
                  format(pw$y[i], digits = digits),
                  format(pw$x[i], digits = digits)))
  }
  where <- if (!x$lambda.chosen) NULL
    else if (identical(x$criterion, "cv")) " along the folds' lambda paths"
    else if (identical(x$search, "window")) " in a window of the lambda path"
    else " along the lambda path"
  cat("\n", cqss_criterion_text(x), where, "\n", sep = "")
  tab <- x$table
  num <- c("lambda", "loss", "penalty", "objective", "SIC")
  tab[num] <- lapply(tab[num], signif, digits = digits)
  if (x$lambda.chosen)
    tab$path.points <- x$pathlen
  print(tab[names(tab) != "message"], row.names = FALSE)
  codes <- !duplicated(tab$status)
  for (i in which(codes))
    cat(sprintf("status %d: %s\n", tab$status[i], tab$message[i]))
  cat("\nobjective = weighted check loss + lambda * sum |jumps of g^(degree)|;",
      "\ninterp = number of data points the curve interpolates\n")
  r <- x$residuals
  cat("\nresiduals:\n")
  qs <- apply(as.matrix(r), 2L, stats::quantile, names = FALSE)
  dimnames(qs) <- list(c("Min", "1Q", "Median", "3Q", "Max"),
                       colnames(x$coefficients))
  print(t(signif(qs, digits)))
  invisible(x)
}

## Data and fitted curves (which = "fit"), with bootstrap bands when bands =
## TRUE, or the criterion that chose lambda against lambda (which = "path",
## criteria.R).
plot.cqss <- function(x, which = c("fit", "path"), col = NULL, ngrid = 401L,
                      legend.pos = "topleft", xlab = NULL, ylab = NULL,
                      main = NULL, bands = FALSE, level = 0.95, R = 200,
                      boot = NULL, ...) {
  which <- match.arg(which)
  if (!is.logical(bands) || length(bands) != 1L || is.na(bands))
    arg_error("bands", "must be TRUE or FALSE", sys.call())
  if (bands && !is.null(x$smooth))
    arg_error("bands", paste("= TRUE needs a fit of one smooth curve:",
                             "bootstrap bands of additive fits are not available"),
              sys.call())
  ntau <- length(x$tau)
  if (is.null(col))
    col <- if (ntau == 1L) "blue" else grDevices::hcl.colors(ntau, "Dark 3")
  col <- rep_len(col, ntau)
  leg <- paste("tau =", format(x$tau))
  if (which == "fit" && !is.null(x$smooth)) {
    ## additive fits: each smooth term g_k (zero at its first knot)
    for (sm in x$smooth) {
      t <- sm$sp$t
      grid <- seq(t[1L], t[length(t)], length.out = ngrid)
      g <- cqss_basis(grid, sm$sp)[, -1L, drop = FALSE] %*%
        x$coefficients[sm$cols, , drop = FALSE]
      graphics::matplot(grid, g, type = "l", lty = 1, lwd = 2, col = col,
                        xlab = if (is.null(xlab)) sm$label else xlab,
                        ylab = if (is.null(ylab)) paste("term", sm$label) else ylab,
                        main = main, ...)
      graphics::rug(t, col = "grey60")
      if (!is.null(legend.pos))
        graphics::legend(legend.pos, legend = leg, col = col, lty = 1,
                         lwd = 2, bty = "n")
    }
  } else if (which == "fit") {
    if (is.null(xlab)) xlab <- if (is.null(x$xname)) "x" else x$xname
    if (is.null(ylab)) ylab <- if (is.null(x$yname)) "y" else x$yname
    t <- x$knots
    grid <- seq(t[1L], t[length(t)], length.out = ngrid)
    g <- as.matrix(predict(x, grid))
    band <- if (bands) cqss_band_grid(x, grid, level, R, boot, sys.call())
    graphics::plot(x$x, x$y, xlab = xlab, ylab = ylab, main = main,
                   col = "grey40", ylim = range(x$y, g, band, na.rm = TRUE),
                   ...)
    if (bands)
      cqss_draw_bands(grid, band, col)
    graphics::matlines(grid, g, col = col, lty = 1, lwd = 2)
    if (!is.null(x$pointwise)) {
      pw <- x$pointwise[x$pointwise$kind != "deriv", , drop = FALSE]
      if (nrow(pw))
        graphics::points(pw$x, pw$y, pch = 4, cex = 1.5, lwd = 2)
    }
    graphics::rug(t, col = "grey60")
    if (!is.null(legend.pos))
      graphics::legend(legend.pos, legend = if (bands)
        c(leg, sprintf("%g%% bootstrap bands", 100 * level)) else leg,
        col = c(col, if (bands) "grey60"), lty = c(rep(1, ntau), if (bands) NA),
        pch = c(rep(NA, ntau), if (bands) 15), pt.cex = 2, lwd = 2, bty = "n")
  } else {
    cqss_plot_path(x, col, leg, legend.pos, xlab, ylab, main, ...)
  }
  invisible(x)
}

