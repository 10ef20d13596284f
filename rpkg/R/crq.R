## Constrained quantile regression through the native solver.

## The one place where the solver's status code becomes a message.
crq.status <- function(code) {
  messages <- c(
    "0" = "the solver returned before reaching a status (0)",
    "1" = "optimal point found, every constraint holds",
    "2" = paste("the constraints could not be met: a constraint is still",
                "violated when the penalty parameter has become negligible",
                "(the constraints are probably infeasible)"),
    "3" = paste("iteration limit 'maxit' reached; the last point is usually",
                "optimal on degenerate data (many residuals zero at once),",
                "but its optimality was not confirmed: raise",
                "crq.control(maxit =) to be sure"),
    "4" = paste("numerical failure in the factorization of the active rows",
                "(a quotient reached 'big'); the point is not reliable"),
    "5" = "invalid problem dimensions, or a row whose coefficients are all zero",
    "6" = paste("the path store is full: the path was cut after 'nptmx'",
                "points; raise crq.control(nptmx =) for the whole path"),
    "7" = "tau and lambda cannot both move")
  if (!is.numeric(code) || any(!is.finite(code)) || any(code != round(code)))
    arg_error("code", "must hold whole numbers", sys.call())
  code <- as.integer(code)
  out <- messages[as.character(code)]
  out[is.na(out)] <- sprintf("unknown status %d", code[is.na(out)])
  unname(out)
}

## Largest violation of the constraint rows by beta: |A beta - b| for
## equalities, max(0, b - A beta) for inequalities (NULL blocks hold none).
constraint_violation <- function(beta, eq, ineq) {
  v <- 0
  if (!is.null(eq))
    v <- max(v, abs(drop(eq$A %*% beta) - eq$b))
  if (!is.null(ineq))
    v <- max(v, ineq$b - drop(ineq$A %*% beta))
  v
}

## The violation of the constraint rows at beta when it is clear, else 0.
## The rows must hold up to 1e-6 of the size of the data y and the
## right-hand sides.  The solver's own test is relative to the size of the
## products A_ij beta_j, which contradictory constraints can blow up (beta
## near 1e16 at a large lambda) until the contradiction passes as solved;
## this test does not grow with beta.  Coefficients that are not numbers
## (NaN) meet nothing: Inf.
unmet_constraints <- function(beta, eq, ineq, y) {
  v <- constraint_violation(beta, eq, ineq)
  if (is.na(v)) Inf else if (v > 1e-6 * max(abs(c(y, eq$b, ineq$b)))) v else 0
}

crq.fit <- function(x, y, tau = 0.5, lambda = 0, pen = NULL, eq = NULL,
                    ineq = NULL, start = NULL, control = crq.control(),
                    path = c("none", "lambda", "tau")) {
  call <- sys.call()
  if (!is.character(path) || !length(path) ||
      !(path[1L] %in% c("none", "lambda", "tau")))
    arg_error("path", "must be one of \"none\", \"lambda\", \"tau\"", call)
  path <- path[1L]
  xy <- check_xy(x, y, call)
  x <- xy$x
  y <- xy$y
  n <- nrow(x)
  p <- ncol(x)
  check_no_zero_rows(x, "x", call)
  tau <- check_number(tau, "tau", call, 0, 1)
  lambda <- check_number(lambda, "lambda", call, 0, Inf)
  pen <- check_block(pen, "pen", call, p)
  eq <- check_block(eq, "eq", call, p)
  ineq <- check_block(ineq, "ineq", call, p)
  check_no_zero_rows(pen$A, "pen$A", call)
  check_no_zero_rows(eq$A, "eq$A", call)
  check_no_zero_rows(ineq$A, "ineq$A", call)
  start <- if (is.null(start)) double(p) else
    check_vector(start, "start", call, len = p, len_text = "ncol(x)")
  control <- resolve_control(control, call)

  npen <- nrow(pen$A)
  neq <- nrow(eq$A)
  nineq <- nrow(ineq$A)
  if (lambda >= control$big)
    arg_error("lambda", "must be smaller than control$big", call)
  if (control$nskip > nineq)
    arg_error("control$nskip", sprintf(
      "must not exceed the number of inequality rows (%d)", nineq), call)
  if (path == "lambda") {
    if (npen == 0L)
      arg_error("pen", "must hold penalty rows when path = \"lambda\"", call)
    if (any(pen$b != 0))
      arg_error("pen$b", "must be zero when path = \"lambda\"", call)
    if (lambda <= control$eps)
      arg_error("lambda", sprintf(
        "(the start of the lambda path) must exceed control$eps = %g",
        control$eps), call)
  }
  ## With lambda = 0 and lambda fixed the penalty rows weigh nothing; they
  ## are left out of the problem (the solver cannot scale them to zero).
  use_pen <- npen > 0L && (lambda > 0 || path == "lambda")
  nl1 <- if (use_pen) npen else 0L
  m <- n + nl1 + neq + nineq
  if (m < p)
    stop(simpleError(sprintf(paste(
      "the problem has %d rows in 'x', 'pen', 'eq' and 'ineq' together but",
      "needs at least ncol(x) = %d"), m, p), call))

  ## Row i of the problem is column i of e; penalty rows scaled by lambda
  ## come from the solver (e) and from here (f).
  e <- t(rbind(x, if (use_pen) pen$A, eq$A, ineq$A))
  f <- c(y, if (use_pen) lambda * pen$b, eq$b, ineq$b)
  if (is.null(control$nptmx))
    control$nptmx <- as.integer(min(max(1000, 4 * m), .Machine$integer.max))
  nptmx <- if (path == "none") 2L else control$nptmx
  if (as.double(p + 6) * nptmx > .Machine$integer.max)
    arg_error("control$nptmx", "is too large for this number of columns",
              call)
  wk_length <- 4 * p + m + (p + 1) * (p + 2) / 2 + p^2 + max(2 * p, m)
  if (wk_length > .Machine$integer.max)
    stop(simpleError("the problem is too large for the solver's workspace",
                     call))
  if (is.null(control$maxit))
    control$maxit <- as.integer(min(max(1000, 100 * p), .Machine$integer.max))
  if (is.null(control$nfixmx))
    control$nfixmx <- p + 1L
  ## A tau outside [0, 1] or a negative lambda makes that one move.
  tl <- c(if (path == "tau") -1 else tau, if (path == "lambda") -1 else lambda)

  if (!is.null(control$seed))
    .C(ZARN_dunif01, iseed = control$seed, n = 1L, u = double(1))
  z <- .Fortran(drqssbc,
                nrq = as.integer(n), nl1 = as.integer(nl1),
                neqc = as.integer(neq), niqc = as.integer(nineq),
                nskip = control$nskip, nvars = as.integer(p),
                nact = 0L, ifl = 0L, maxit = control$maxit,
                trace = control$trace, e = e, lde = as.integer(p),
                x = start, f = f, rqL1n = 0, res = double(m),
                ix = integer(m), wk = double(wk_length), npt = 0L,
                nptmx = as.integer(nptmx),
                path = rep(NA_real_, (p + 6) * nptmx), tl = tl,
                eps = control$eps, big = control$big, tol = control$tol,
                icyc_itot = integer(2), tau0 = tau, nfix = 0L,
                nfixmx = control$nfixmx, lam0 = lambda,
                pexp = control$pexp, NAOK = TRUE)
  if (control$trace == 2L && path == "none")
    cat("\n")  # the last trace line of a fixed solve stays open

  status <- z$ifl
  store <- matrix(z$path, p + 6L)
  npt <- max(0L, min(z$npt, nptmx))
  ## A store that fills up with the path's own end point (a complete last
  ## column) has not cut the path: the path ends with that point's status.
  if (path != "none" && status == 6L && npt >= 1L && !is.na(store[3L, npt]))
    status <- as.integer(store[3L, npt])
  status_message <- crq.status(status)
  if (status %in% c(5L, 7L))
    stop(simpleError(paste("internal error, the solver refused the problem:",
                           status_message), call))
  if (status != 1L)
    warning(simpleWarning(status_message, call))

  beta <- z$x
  ## status 1 stays, but its message ("every constraint holds") would lie
  if (status == 1L && (unmet <- unmet_constraints(beta, eq, ineq, y)) > 0) {
    status_message <- sprintf(paste(
      "the constraints could not be met: the solver reported status 1, but",
      "its coefficients violate a constraint row by %.3g (the constraints",
      "are probably infeasible)"), unmet)
    warning(simpleWarning(status_message, call))
  }
  names(beta) <- colnames(x)
  fitted <- drop(x %*% beta)
  residuals <- y - fitted
  names(fitted) <- names(residuals) <- rownames(x)
  block_res <- function(b) drop(b$A %*% beta) - b$b

  ## Active rows as numbers of the stacked layout x, pen, eq, ineq.
  nact <- if (z$nact >= 0L && z$nact <= m) z$nact else 0L
  solver_rows <- z$ix[seq_len(nact)]
  solver_rows <- solver_rows[solver_rows >= 1L & solver_rows <= m]
  full_rows <- as.integer(solver_rows + (solver_rows > n) * (npen - nl1))
  first <- c(x = 0L, pen = n, eq = n + npen, ineq = n + npen + neq)
  block <- names(first)[findInterval(full_rows - 1L, first,
                                     left.open = FALSE)]
  names(full_rows) <- paste0(block, full_rows - first[block])

  fit <- list(coefficients = beta, residuals = residuals,
              fitted.values = fitted,
              pen.residuals = block_res(pen), eq.residuals = block_res(eq),
              ineq.residuals = block_res(ineq),
              objective = z$rqL1n,
              rho = if (path == "tau") NA_real_ else
                sum(residuals * (tau - (residuals < 0))),
              status = status, message = status_message,
              active = full_rows, nfix = z$nfix,
              iterations = c(last = z$icyc_itot[1L], total = z$icyc_itot[2L]),
              tau = tau, lambda = lambda, path.type = path,
              path = NULL, path.coef = NULL,
              dims = c(n = n, pen = npen, eq = neq, ineq = nineq, p = p),
              control = control, call = match.call())
  if (path != "none") {
    ## Only points whose solve was reached carry a status.
    done <- seq_len(npt)[!is.na(store[3L, seq_len(npt)])]
    fit$path <- data.frame(tau = store[1L, done], lambda = store[2L, done],
                           status = as.integer(store[3L, done]),
                           sumrq = store[4L, done], suml1 = store[5L, done],
                           nfix = as.integer(store[6L, done]))
    fit$path.coef <- t(store[6L + seq_len(p), done, drop = FALSE])
    colnames(fit$path.coef) <- colnames(x)
    if (any(fit$path$status == 3L) && status != 3L)
      warning(simpleWarning(paste0(crq.status(3L), " (at ",
                                   sum(fit$path$status == 3L),
                                   " path points)"), call))
  }
  ## "zarn99_crq" first: quantreg has a class "crq" (censored quantile
  ## regression) whose print and coef methods would otherwise serve ours.
  class(fit) <- c("zarn99_crq", "crq")
  fit
}

## The call line of the print methods.
print_call <- function(call) {
  if (!is.null(call)) {
    cat("Call: ")
    print(call)
  }
}

print.zarn99_crq <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Constrained quantile regression fit\n")
  print_call(x$call)
  if (x$path.type == "none")
    cat(sprintf("tau = %s, lambda = %s\n", format(x$tau, digits = digits),
                format(x$lambda, digits = digits)))
  else
    cat(sprintf("Path along %s from %s (%s = %s): %d points\n", x$path.type,
                format(x[[x$path.type]], digits = digits),
                if (x$path.type == "tau") "lambda" else "tau",
                format(if (x$path.type == "tau") x$lambda else x$tau,
                       digits = digits),
                NROW(x$path)))
  cat(sprintf("Status %d: %s\n", x$status, x$message))
  cat(if (x$path.type == "none") "\nCoefficients:\n" else
    "\nCoefficients at the last point:\n")
  print(x$coefficients, digits = digits, ...)
  cat(sprintf("\nObjective %s, %d iterations, %d active rows\n",
              format(x$objective, digits = digits), x$iterations[["total"]],
              length(x$active)))
  invisible(x)
}

## quantreg's coef.crq would otherwise answer for these fits.
coef.zarn99_crq <- function(object, ...) object$coefficients

crq.eval <- function(x, y, beta, tau, pen = NULL) {
  call <- sys.call()
  xy <- check_xy(x, y, call)
  x <- xy$x
  y <- xy$y
  n <- nrow(x)
  p <- ncol(x)
  beta <- check_vector(beta, "beta", call, len = p, len_text = "ncol(x)")
  tau <- check_number(tau, "tau", call, 0, 1)
  pen <- check_block(pen, "pen", call, p)
  npen <- nrow(pen$A)
  rows <- n + npen
  z <- .Fortran(drql1rf, icomp = 1L, nrq = as.integer(n),
                nl1 = as.integer(npen), nrow = as.integer(rows),
                nvars = as.integer(p), unused6 = 0L,
                e = t(rbind(x, pen$A)), lde = as.integer(p), x = beta,
                f = c(y, pen$b), rqL1n = 0, res = double(rows),
                unused13 = 0L, unused14 = 0L, unused15 = 0L, unused16 = 0L,
                unused17 = 0L, tau = tau)
  residuals <- -z$res[seq_len(n)]
  names(residuals) <- rownames(x)
  list(residuals = residuals, pen.residuals = z$res[n + seq_len(npen)],
       objective = z$rqL1n)
}
