## Choice of the smoothing parameter: SIC or AIC along the full data's exact
## lambda path, or K-fold cross-validation of the check loss along the
## folds' exact paths.

## The criterion of lambda = NULL (see ?cqss, "Choice of lambda", for the
## simulation behind it).
cqss_default_criterion <- "cv"

## The criteria: what the messages and plots call them, and for those read
## off the full data's path, the column of the path table they minimise.
cqss_criterion_table <- list(
  sic = list(text = "SIC", axis = "SIC", column = "sic"),
  aic = list(text = "AIC", axis = "AIC", column = "aic"),
  cv = list(text = "cross-validation of the check loss",
            axis = "CV check loss", column = NULL))
cqss_criteria <- names(cqss_criterion_table)

## The criterion named by `lambda`: NA for given lambdas, the default for
## NULL, else one of cqss_criteria (unique abbreviations taken).
cqss_check_criterion <- function(lambda, call) {
  if (is.null(lambda))
    return(cqss_default_criterion)
  if (!is.character(lambda))
    return(NA_character_)
  crit <- if (length(lambda) == 1L)
    cqss_criteria[pmatch(tolower(lambda), cqss_criteria)] else NA
  if (is.na(crit))
    arg_error("lambda", paste(
      "must be NULL (the default criterion), \"sic\", \"aic\", \"cv\",",
      "one value or one per tau"), call)
  crit
}

## AIC of a quantile fit with the Laplace likelihood of scale loss / n:
## log(loss / n) + p / n, p the number of interpolated points (SIC has
## p log(n) / (2 n) instead).
cqss_aic <- function(loss, interp, n) log(loss / n) + interp / n

## Fold numbers 1..K for the observations of positive weight (0 for the
## others).  A single K assigns folds systematically along the sorted x
## (the i-th smallest x to fold (i - 1) mod K + 1): every fold spans the
## whole range of x, and the result needs no random numbers.  A vector
## gives the fold of every observation.
cqss_check_folds <- function(folds, x, use, call) {
  n <- length(x)
  nu <- sum(use)
  if (length(folds) == 1L) {
    K <- check_count(folds, "folds", call, lower = 2)
    if (K > nu)
      arg_error("folds", sprintf(
        "must not exceed the number of observations of positive weight (%d)",
        nu), call)
    id <- integer(n)
    id[use] <- (rank(x[use], ties.method = "first") - 1L) %% K + 1L
    return(id)
  }
  if (!is.numeric(folds) || length(folds) != n || anyNA(folds[use]) ||
      any(folds[use] != round(folds[use])))
    arg_error("folds", paste("must be the number of folds or a whole number",
                             "per observation (its fold)"), call)
  id <- integer(n)
  id[use] <- match(folds[use], sort(unique(folds[use])))
  if (max(id) < 2L)
    arg_error("folds", "must name at least two folds", call)
  id
}

## How the fit's lambda came about, for the print methods.
cqss_criterion_text <- function(x, what = "lambda") {
  if (!isTRUE(x$lambda.chosen))
    return(paste(what, "given"))
  crit <- if (is.null(x$criterion) || is.na(x$criterion)) "sic" else x$criterion
  sprintf("%s chosen by %s", what, cqss_criterion_table[[crit]]$text)
}

## The criterion of each curve as a step function of lambda: the solution
## stored at path point k holds on [lambda_{k+1}, lambda_k] (the first one
## above lambda_2 as well), a cross-validated value on its interval.  One
## data frame (lower, upper, value) per tau, and the chosen lambda and value.
cqss_criterion_steps <- function(x) {
  crit <- if (is.null(x$criterion)) "sic" else x$criterion
  lapply(seq_along(x$tau), function(j) {
    if (identical(crit, "cv")) {
      if (is.null(x$cv))
        return(NULL)
      cv <- x$cv[[j]]
      k <- attr(cv, "chosen")
      return(list(steps = data.frame(lower = cv$lower, upper = cv$upper,
                                     value = cv$cv),
                  lambda = x$lambda[j], value = cv$cv[k]))
    }
    p <- x$path[[j]]
    if (is.null(p))
      return(NULL)
    v <- p[[cqss_criterion_table[[crit]]$column]]
    np <- nrow(p)
    lower <- c(p$lambda[-1L], 0)
    upper <- c(Inf, p$lambda[-c(1L, np)], p$lambda[np])
    keep <- is.finite(v) & p$lambda > 0
    k <- attr(p, "chosen")
    list(steps = data.frame(lower = lower, upper = upper, value = v)[keep, ],
         lambda = x$lambda[j], value = v[k])
  })
}

## The criterion against lambda (log scale): one panel per tau, on one
## lambda axis, each its curve's step function with the chosen lambda
## marked.  On a device of one figure the panels are stacked in it; in a
## layout the caller made (par(mfrow), layout()) they fill its next cells.  The lambda range is the one where some curve varies: outside it
## each is constant, or rises above its value at the largest lambda (the
## fit without jumps), which no criterion chooses.
cqss_plot_path <- function(x, col, leg, legend.pos, xlab, ylab, main, ...) {
  st <- cqss_criterion_steps(x)
  has <- !vapply(st, is.null, NA)
  if (!any(has))
    arg_error("which", paste("= \"path\" needs a stored lambda path or",
                             "cross-validation curve; lambda was given, not",
                             "chosen"), sys.call(-1L))
  crit <- if (is.null(x$criterion)) "sic" else x$criterion
  name <- cqss_criterion_table[[crit]]$axis
  rng <- NULL
  caps <- numeric(length(st))
  for (j in which(has)) {
    s <- st[[j]]$steps
    top <- s$value[which.max(s$upper)]
    vmin <- min(s$value)
    ## the pieces that matter: below the flat fit's value, plus a margin
    ## (a share of the dip below it, or of the rise above it when the flat
    ## fit is the best)
    finite <- s$upper > s$lower & is.finite(s$upper) & s$lower > 0
    for (share in c(0.1, 0.5, 1)) {
      cap <- top + max(0.25 * (top - vmin), share * (max(s$value) - vmin))
      inner <- s$value <= cap & finite
      if (any(inner)) break
    }
    caps[j] <- cap
    ## without the (visually) constant runs at either end
    o <- order(s$lower)
    v <- s$value[o]
    tol <- 0.01 * max(v) - 0.01 * min(v)  # below what the plot shows
    first <- which(abs(v - v[1L]) > tol)[1L]
    last <- rev(which(abs(v - v[length(v)]) > tol))[1L]
    if (!is.na(first) && !is.na(last)) {
      keep <- seq_along(v) >= first - 1L & seq_along(v) <= last + 1L
      inner[o] <- inner[o] & keep
    }
    if (any(inner))
      rng <- range(rng, s$lower[inner][s$lower[inner] > 0],
                   s$upper[inner][is.finite(s$upper[inner])])
  }
  chosen <- vapply(st[has], `[[`, 0, "lambda")
  rng <- range(rng, chosen[is.finite(chosen)])
  rng <- rng * c(1 / 1.5, 1.5)
  nh <- sum(has)
  own <- all(graphics::par("mfrow") == 1L)
  if (own) {
    op <- graphics::par(mfrow = c(nh, 1L),
                        mar = c(if (nh > 1L) 2.5 else 4.5, 4.5, 2, 1),
                        oma = c(if (nh > 1L) 2 else 0, 0,
                                if (is.null(main)) 0 else 2, 0))
    on.exit(graphics::par(op))
  }
  xl <- if (is.null(xlab)) "lambda" else xlab
  for (i in seq_len(nh)) {
    j <- which(has)[i]
    s <- st[[j]]$steps
    vmin <- min(s$value)
    yl <- c(vmin, caps[j]) + c(-0.05, 0.05) * (caps[j] - vmin + 1e-300)
    title <- sprintf("%s, lambda = %s", leg[j],
                     format(signif(st[[j]]$lambda, 3)))
    if (!own && i == 1L && !is.null(main))
      title <- paste0(main, "\n", title)
    graphics::plot(rng, yl, type = "n", log = "x",
                   xlab = if (nh == 1L || !own) xl else "",
                   ylab = if (is.null(ylab)) name else ylab, main = title,
                   cex.main = 0.9, font.main = 1, ...)
    lo <- pmax(s$lower, rng[1L])
    hi <- pmin(s$upper, rng[2L])
    vis <- lo < hi
    y <- pmin(s$value, yl[2L])
    graphics::segments(lo[vis], y[vis], hi[vis], y[vis], col = col[j], lwd = 2)
    ## the steps joined, so that the curve reads as one line
    o <- order(lo[vis])
    graphics::lines(rep(lo[vis][o], each = 2L)[-1L],
                    rep(y[vis][o], each = 2L)[-2L * sum(vis)],
                    col = grDevices::adjustcolor(col[j], alpha.f = 0.4))
    lam <- min(max(st[[j]]$lambda, rng[1L]), rng[2L])
    graphics::points(lam, st[[j]]$value, pch = 19, cex = 1.5, col = col[j])
  }
  if (own && nh > 1L)
    graphics::mtext(xl, side = 1L, outer = TRUE, line = 0.5)
  if (own && !is.null(main))
    graphics::mtext(main, side = 3L, outer = TRUE, line = 0.5, font = 2)
}
