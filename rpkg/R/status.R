## The solver's status codes: what each means and what a fit does with it.
## This table is the one policy of the package; crq.fit() and cqss() both
## read it through status_verdict().
##   action    "ok" (silent), "warn" (the result is returned with a warning),
##             "stop" (no result: an error) or "interrupt" (the user's
##             interrupt, raised as soon as the solver returns);
##   solution  the point is a solution of its problem, perhaps without proof
##             of optimality (a lambda path chooses among these only);
##   message   what the code means.
status_row <- function(action, solution, message)
  list(action = action, solution = solution, message = message)

solver_statuses <- list(
  "0" = status_row("warn", FALSE,
                   "the solver returned before reaching a status (0)"),
  "1" = status_row("ok", TRUE, "optimal point found, every constraint holds"),
  "2" = status_row("warn", FALSE, paste(
    "the constraints could not be met: a constraint is still violated when",
    "the penalty parameter has become negligible (the constraints are",
    "probably infeasible)")),
  "3" = status_row("warn", TRUE, paste(
    "iteration limit reached before optimality was established; increase",
    "crq.control(maxit =)")),
  "4" = status_row("warn", FALSE, paste(
    "numerical failure in the factorization of the active rows (a quotient",
    "reached 'big'); the point is not reliable")),
  "5" = status_row("stop", FALSE,
                   "invalid problem dimensions, or a row whose coefficients are all zero"),
  "6" = status_row("warn", FALSE, paste(
    "the path store is full: the path was cut after 'nptmx' points; raise",
    "crq.control(nptmx =) for the whole path")),
  "7" = status_row("stop", FALSE, "tau and lambda cannot both move"),
  "8" = status_row("interrupt", FALSE, "interrupted by the user"))

## The user's interrupt, which the solver answered by returning (status 8):
## raised as R raises its own, so that tryCatch(interrupt = ) sees it and,
## unhandled, it ends the computation at the top level.
raise_interrupt <- function() {
  cond <- structure(class = c("interrupt", "condition"),
                    list(message = "", call = NULL))
  signalCondition(cond)
  invokeRestart("abort")
}

## The row of one code; a code outside the table is warned about.
status_entry <- function(code) {
  row <- solver_statuses[[as.character(code)]]
  if (is.null(row)) status_row("warn", FALSE, sprintf("unknown status %d", code))
  else row
}

## (action, solution, message) of one code, the message as the user is told
## it.  The codes that stop cannot arise from checked arguments.
status_verdict <- function(code) {
  v <- status_entry(code)
  if (v$action == "stop")
    v$message <- paste("internal error, the solver refused the problem:",
                       v$message)
  v
}

crq.status <- function(code) {
  if (!is.numeric(code) || any(!is.finite(code)) || any(code != round(code)))
    arg_error("code", "must hold whole numbers", sys.call())
  vapply(as.integer(code), function(k) status_entry(k)$message, "")
}

## The status of a path whose store filled up: a store filled by the
## path's own end point (its last column complete, with a status `last`)
## has not cut the path, which ends with that point's status.
path_end_status <- function(code, last = NULL) {
  if (identical(as.integer(code), 6L) && length(last) && !is.na(last))
    as.integer(last) else as.integer(code)
}

## The verdict on one solve (status_verdict) given the violation `unmet` of
## its constraint rows (unmet_constraints; a function, called for status 1
## only): status 1 stays, but with a clear violation its message ("every
## constraint holds") would lie, and it is warned about instead.
solve_verdict <- function(code, unmet) {
  v <- status_verdict(code)
  if (code == 1L && (u <- unmet()) > 0) {
    v$action <- "warn"
    v$message <- sprintf(paste(
      "the constraints could not be met: the solver reported status 1, but",
      "its coefficients violate a constraint row by %.3g (the constraints",
      "are probably infeasible)"), u)
  }
  v
}

## What a curve of cqss() does with a solve: constraints missed (status 2,
## or a row violated by `violation` > 0 whatever the status) are an error,
## as is a refused problem; other codes act as the table says.
curve_verdict <- function(code, violation) {
  if (identical(as.integer(code), 2L) || violation > 0)
    return(list(action = "stop", infeasible = TRUE))
  c(status_verdict(code), list(infeasible = FALSE))
}

## The warning of a path whose points, not its end, reached the iteration
## limit (status 3) while the path went on; NULL when none did.
path_limit_note <- function(points, end) {
  n3 <- sum(points == 3L)
  if (n3 > 0L && end != 3L)
    sprintf("%s (at %d path points)", crq.status(3L), n3)
}
