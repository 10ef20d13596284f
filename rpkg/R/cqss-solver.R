## What cqss() reads from a solve, and how a solver status becomes its error
## or warning (the policy itself is the status table, status.R).

## One solve; no condition about its status is raised here.
cqss_crq <- function(...) crq_run(...)$fit

cqss_coef <- function(fit) as.numeric(fit$coefficients)

cqss_status <- function(fit)
  list(status = as.integer(fit$status), message = fit$message)

cqss_iterations <- function(fit) {
  it <- fit$iterations
  if (is.null(it)) NA_real_ else as.numeric(it[length(it)])
}

## An error about the curve at tau.
cqss_stop <- function(tau, text)
  stop(gettextf("tau = %g: %s", tau, text), call. = FALSE)

## The warning text of a status that calls for one.
cqss_status_note <- function(code)
  sprintf("%s (solver status %d)", status_verdict(code)$message, code)

## The verdict on one solve for the curve at tau: an error when its
## constraints are missed (status 2, or a row violated by `violation` > 0,
## whatever the status) or when the solver refused the problem; else the
## warning the status calls for, as a note (NULL for none).
cqss_verdict <- function(tau, st, violation) {
  if (identical(st$status, 2L) || violation > 0)
    cqss_stop(tau, gettextf(
      "the constraints appear infeasible%s (solver status %d: %s)",
      if (violation > 0) sprintf(": the solver's last point violates them by %.3g",
                                 violation) else "",
      st$status, st$message))
  v <- status_verdict(st$status)
  if (v$action == "stop")
    cqss_stop(tau, v$message)
  if (v$action == "warn") cqss_status_note(st$status)
}

## One warning per distinct note of a fit, naming every tau it concerns.
cqss_warn_notes <- function(tau, notes) {
  for (note in unique(unlist(notes))) {
    hit <- vapply(notes, function(nt) note %in% nt, NA)
    warning(gettextf("tau = %s: %s", paste(sprintf("%g", tau[hit]),
                                          collapse = ", "), note),
            call. = FALSE)
  }
}
