## Likelihood, model-frame accessors and the broom verbs for "cqss" fits.

## The asymmetric-Laplace likelihood of the check loss: with density
## tau (1 - tau) / sigma exp(-rho_tau(u) / sigma) and sigma at its maximum,
## sum_i w_i rho_tau(u_i) / n, the log-likelihood of a curve is
## n (log(tau (1 - tau)) - log(loss / n) - 1), n the observations of
## positive weight.  Its df is the number of interpolated points, the
## dimension used by SIC, so that BIC = 2 n SIC + constant.  One value per tau.
logLik.cqss <- function(object, ...) {
  n <- object$n
  tau <- object$tau
  ll <- n * (log(tau * (1 - tau)) - log(object$fit$loss / n) - 1)
  structure(ll, df = object$fit$interp, nobs = n, tau = tau,
            class = c("zarn99_logLik", "logLik"))
}

## One line per tau.
print.zarn99_logLik <- function(x, digits = getOption("digits"), ...) {
  tau <- attr(x, "tau")
  df <- attr(x, "df")
  for (j in seq_along(x))
    cat(sprintf("'log Lik.' %s (df=%d)%s\n", format(c(x[j]), digits = digits),
                as.integer(df[j]),
                if (length(x) > 1L) sprintf(" at tau = %g", tau[j]) else ""))
  invisible(x)
}

## AIC (k = 2) or BIC (k = log n) of one fit, one value per tau, or of
## several fits, one row per fit and tau: -2 logLik + k df.
cqss_information <- function(fits, names, k) {
  crit <- function(f, k) {
    ll <- logLik.cqss(f)
    -2 * as.numeric(ll) + (if (is.null(k)) log(f$n) else k) * attr(ll, "df")
  }
  if (length(fits) == 1L)
    return(crit(fits[[1L]], k))
  do.call(rbind, lapply(seq_along(fits), function(i) {
    f <- fits[[i]]
    data.frame(model = unname(names[i]), tau = f$tau,
               df = as.integer(attr(logLik.cqss(f), "df")),
               value = crit(f, k), stringsAsFactors = FALSE)
  }))
}

AIC.cqss <- function(object, ..., k = 2) {
  fits <- c(list(object), list(...))
  names <- vapply(as.list(match.call(expand.dots = TRUE))[-1L], deparse1, "")
  names <- names[setdiff(seq_along(names), match("k", names(names), 0L))]
  out <- cqss_information(fits, names, k)
  if (is.data.frame(out)) names(out)[names(out) == "value"] <- "AIC"
  out
}

BIC.cqss <- function(object, ...) {
  fits <- c(list(object), list(...))
  names <- vapply(as.list(match.call(expand.dots = TRUE))[-1L], deparse1, "")
  out <- cqss_information(fits, names, NULL)
  if (is.data.frame(out)) names(out)[names(out) == "value"] <- "BIC"
  out
}

nobs.cqss <- function(object, ...) object$n

formula.cqss <- function(x, ...) {
  if (is.null(x$terms))
    stop("this fit was made without a formula (cqss(x, y)); it has none",
         call. = FALSE)
  stats::formula(x$terms)
}

terms.cqss <- function(x, ...) {
  if (is.null(x$terms))
    stop("this fit was made without a formula (cqss(x, y)); it has no terms",
         call. = FALSE)
  x$terms
}

model.frame.cqss <- function(formula, ...) {
  if (is.null(formula$model))
    return(data.frame(x = formula$x, y = formula$y))
  formula$model
}

## One row per coefficient and tau.
tidy.cqss <- function(x, ...) {
  cf <- x$coefficients
  type <- ifelse(rownames(cf) %in% x$parametric, "parametric", "smooth")
  data.frame(term = rep(rownames(cf), ncol(cf)),
             tau = rep(x$tau, each = nrow(cf)),
             estimate = as.vector(cf),
             type = rep(type, ncol(cf)),
             stringsAsFactors = FALSE)
}

## One row per tau.
glance.cqss <- function(x, ...) {
  ll <- logLik.cqss(x)
  df <- attr(ll, "df")
  data.frame(tau = x$tau, lambda = x$fit$lambda, loss = x$fit$loss,
             penalty = x$fit$penalty, df = df, logLik = as.numeric(ll),
             AIC = -2 * as.numeric(ll) + 2 * df,
             BIC = -2 * as.numeric(ll) + log(x$n) * df,
             SIC = x$fit$sic, nobs = x$n, status = x$fit$status)
}

## The data (or newdata) with .fitted and, where the response is known,
## .resid; with several tau one block of rows per tau, marked by .tau.
augment.cqss <- function(x, data = NULL, newdata = NULL, ...) {
  if (!is.null(newdata)) {
    out <- as.data.frame(newdata)
    fit <- as.matrix(predict.cqss(x, newdata))
    res <- NULL
    yname <- if (is.null(x$yname)) "y" else x$yname
    if (yname %in% names(out))
      res <- out[[yname]] - fit
  } else {
    out <- if (!is.null(data)) as.data.frame(data) else {
      mf <- model.frame.cqss(x)
      as.data.frame(lapply(mf, function(v) if (inherits(v, "zarn99_cs"))
        as.numeric(v) else v), check.names = FALSE, optional = TRUE)
    }
    fit <- as.matrix(stats::naresid(x$na.action, x$fitted.values))
    res <- as.matrix(stats::naresid(x$na.action, x$residuals))
    if (nrow(out) != nrow(fit))
      stop(sprintf(paste("'data' has %d rows but the fit has %d fitted values",
                         "(give the data the fit was made from, na.exclude",
                         "for missing values)"), nrow(out), nrow(fit)),
           call. = FALSE)
  }
  blocks <- lapply(seq_along(x$tau), function(j) {
    b <- out
    b$.fitted <- fit[, j]
    if (!is.null(res))
      b$.resid <- res[, j]
    if (length(x$tau) > 1L)
      b$.tau <- x$tau[j]
    b
  })
  do.call(rbind, blocks)
}
