## What cqss() reads from a "crq" fit, in one place.

cqss_coef <- function(fit) as.numeric(fit$coefficients)

cqss_status <- function(fit)
  list(status = as.integer(fit$status), message = fit$message)

cqss_iterations <- function(fit) {
  it <- fit$iterations
  if (is.null(it)) NA_real_ else as.numeric(it[length(it)])
}

## crq.fit() without its own warnings: cqss() turns every status into its
## error or warning itself, naming the curve.
cqss_crq <- function(...) {
  withCallingHandlers(crq.fit(...),
                      warning = function(w) invokeRestart("muffleWarning"))
}

## The stored path: its table and its p x npt coefficient matrix.
cqss_path <- function(fit) {
  info <- fit$path[c("tau", "lambda", "status")]
  info$status <- as.integer(info$status)
  ## path.coef has one row per point
  list(info = info, coef = t(unname(as.matrix(fit$path.coef))))
}

## Turn a solver status into an error (infeasible, invalid problem) or a
## warning (iteration limit, numerical failure).
cqss_check_status <- function(st, tau) {
  code <- st$status
  if (identical(code, 1L))
    return(invisible(TRUE))
  if (identical(code, 2L))
    stop(gettextf("tau = %g: the constraints are infeasible (solver status 2: %s)",
                  tau, st$message), call. = FALSE)
  if (identical(code, 3L)) {
    warning(gettextf("tau = %g: the solver stopped at its iteration limit (status 3: %s)",
                     tau, st$message), call. = FALSE)
    return(invisible(FALSE))
  }
  if (identical(code, 4L)) {
    warning(gettextf("tau = %g: the solver stopped at a numerical failure (status 4: %s)",
                     tau, st$message), call. = FALSE)
    return(invisible(FALSE))
  }
  stop(gettextf("tau = %g: the solver failed (status %d: %s)", tau, code,
                st$message), call. = FALSE)
}

## The constraints were not met: an error naming the solver status, also
## when the solver itself reported success (status 1) or ran out of
## iterations on the way (status 3).
cqss_stop_infeasible <- function(tau, st, violation) {
  stop(gettextf("tau = %g: the constraints appear infeasible: the solver's last point violates them by %.3g (solver status %d: %s)",
                tau, violation, st$status, st$message), call. = FALSE)
}
