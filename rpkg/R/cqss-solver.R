## What cqss() reads from a solve, and how a solver status becomes its error
## or warning (the policy itself is the status table, status.R).

## One fixed solve of rows the package built (no user-facing checks):
## its coefficients, status with the message of its verdict, and
## iterations.  No condition about its status is raised here.
cqss_solve <- function(X, yw, tau, lambda, pen, eq, ineq, control) {
  prob <- crq_build(X, yw, tau, lambda, pen, eq, ineq, NULL, control, "none",
                    rows = FALSE)
  z <- crq_solve_fixed(prob)
  beta <- z$x
  v <- solve_verdict(z$ifl, function() unmet_constraints(beta, eq, ineq, yw))
  list(coefficients = beta, status = as.integer(z$ifl), message = v$message,
       iterations = as.numeric(z$icyc_itot[2L]))
}

## An error about the curve at tau, of class "zarn99_curve_error": a
## refit (bootstrap replicate) that meets one is left out; any other error
## propagates.
cqss_stop <- function(tau, text)
  stop(structure(class = c("zarn99_curve_error", "error", "condition"),
                 list(message = gettextf("tau = %g: %s", tau, text),
                      call = NULL)))

## The warning text of a status that calls for one.
cqss_status_note <- function(code)
  sprintf("%s (solver status %d)", status_verdict(code)$message, code)

## The verdict on one solve for the curve at tau: an error when its
## constraints are missed (status 2, or a row violated by `violation` > 0,
## whatever the status) or when the solver refused the problem; else the
## warning the status calls for, as a note (NULL for none).
cqss_verdict <- function(tau, st, violation) {
  v <- curve_verdict(st$status, violation)
  if (isTRUE(v$infeasible))
    cqss_stop(tau, gettextf(
      "the constraints appear infeasible%s (solver status %d: %s)",
      if (violation > 0) sprintf(": the solver's last point violates them by %.3g",
                                 violation) else "",
      st$status, st$message))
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
