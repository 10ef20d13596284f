## Constrained quantile regression through the native solver.

## The check loss sum_i w_i rho_tau(u_i), rho_tau(u) = u (tau - 1{u < 0}),
## of a residual vector U, or of every column of a residual matrix.
check_loss <- function(U, w, tau) {
  if (is.null(dim(U))) sum(w * U * (tau - (U < 0)))
  else colSums(w * U * (tau - (U < 0)))
}

## Largest violation of the constraint rows by beta: |A beta - b| for
## equalities, max(0, b - A beta) for inequalities (NULL blocks hold none).
constraint_violation <- function(beta, eq, ineq)
  residual_violation(block_residuals(eq, beta), block_residuals(ineq, beta))

## A beta - b of a row block (none for NULL).
block_residuals <- function(b, beta)
  if (is.null(b)) double(0) else drop(b$A %*% beta) - b$b

## The same from the residuals A beta - b of the equality and inequality
## rows.
residual_violation <- function(eq_res, ineq_res)
  max(0, abs(eq_res), -ineq_res)

## The violation of the constraint rows at beta when it is clear, else 0.
## The rows must hold up to 1e-6 of the size of the data y and the
## right-hand sides.  The solver's own test is relative to the size of the
## products A_ij beta_j, which contradictory constraints can blow up (beta
## near 1e16 at a large lambda) until the contradiction passes as solved;
## this test does not grow with beta.  Coefficients that are not numbers
## (NaN) meet nothing: Inf.
unmet_constraints <- function(beta, eq, ineq, y)
  unmet_violation(constraint_violation(beta, eq, ineq), eq, ineq, y)

## The same of the violation v.
unmet_violation <- function(v, eq, ineq, y) {
  if (is.na(v)) return(Inf)
  if (v == 0) return(0)
  ## (max |y| as max(y, -min(y)): no copy of the data)
  size_y <- if (length(y)) max(max(y), -min(y)) else 0
  b <- c(eq$b, ineq$b)
  if (v > 1e-6 * max(size_y, if (length(b)) abs(b))) v else 0
}

## The solver's path store: one column per stored point, these rows first,
## then the point's coefficients.
path_rows <- c(tau = 1L, lam = 2L, status = 3L, sumrq = 4L, suml1 = 5L,
               nfix = 6L)
path_store_rows <- function(p) length(path_rows) + p
path_coef_rows <- function(p) length(path_rows) + seq_len(p)
## The points of a path store (a vector) that the solver reached (only
## those carry a status) among its first npt columns (at most nptmx): their
## head rows (path_rows x points) and coefficients (p x points), and the
## status of the last column begun (NA when its solve was not reached: the
## store was full before the path's end).
path_store_points <- function(store, p, npt, nptmx) {
  npt <- max(0L, min(npt, nptmx))
  store <- matrix(store[seq_len(path_store_rows(p) * npt)], path_store_rows(p))
  done <- which(!is.na(store[path_rows[["status"]], ]))
  list(head = store[seq_along(path_rows), done, drop = FALSE],
       coef = store[path_coef_rows(p), done, drop = FALSE],
       last = if (npt >= 1L) store[path_rows[["status"]], npt] else NULL,
       lam = if (npt >= 1L) store[path_rows[["lam"]], npt],
       sumrq = if (npt >= 1L) store[path_rows[["sumrq"]], npt])
}

## Length of the solver's workspace for p unknowns and m rows: gradients,
## direction and the diagonal (4p), the rates of the m rows, the packed
## triangle and the square factor of the factorization, and scratch for
## multipliers and breakpoint keys.
solver_workspace_length <- function(p, m)
  4 * p + m + (p + 1) * (p + 2) / 2 + p^2 + max(2 * p, m)

## The solver's rows that are not fidelity rows, one per column: pen (when
## used), eq, ineq.
other_rows <- function(prob)
  t(rbind(if (prob$nl1 > 0L) prob$pen$A, prob$eq$A, prob$ineq$A))

## The solver's row matrix of prob: row i is column i, in the order x, pen
## (scaled by lambda in the solver), eq, ineq.
problem_rows <- function(prob) {
  ## (without other rows, t(x) itself: cbind() would copy it once more)
  if (prob$m == prob$n) t(prob$x) else cbind(t(prob$x), other_rows(prob))
}

## Checks the arguments of a fit and builds the solver's problem
## (crq_build).
crq_problem <- function(x, y, tau, lambda, pen, eq, ineq, start, control,
                        path, call, rows = TRUE) {
  if (!is.character(path) || !length(path) ||
      !(path[1L] %in% c("none", "lambda", "tau")))
    arg_error("path", "must be one of \"none\", \"lambda\", \"tau\"", call)
  path <- path[1L]
  xy <- check_xy(x, y, call, allow_zero_rows = FALSE)
  x <- xy$x
  y <- xy$y
  p <- ncol(x)
  tau <- check_number(tau, "tau", call, 0, 1)
  lambda <- check_number(lambda, "lambda", call, 0, Inf)
  pen <- check_block(pen, "pen", call, p, allow_zero_rows = FALSE)
  eq <- check_block(eq, "eq", call, p, allow_zero_rows = FALSE)
  ineq <- check_block(ineq, "ineq", call, p, allow_zero_rows = FALSE)
  start <- if (is.null(start)) double(p) else
    check_vector(start, "start", call, len = p, len_text = "ncol(x)")
  control <- resolve_control(control, call)
  if (lambda >= control$big)
    arg_error("lambda", "must be smaller than control$big", call)
  if (control$nskip > nrow(ineq$A))
    arg_error("control$nskip", sprintf(
      "must not exceed the number of inequality rows (%d)", nrow(ineq$A)), call)
  if (path == "lambda") {
    if (nrow(pen$A) == 0L)
      arg_error("pen", "must hold penalty rows when path = \"lambda\"", call)
    if (any(pen$b != 0))
      arg_error("pen$b", "must be zero when path = \"lambda\"", call)
    if (lambda <= control$eps)
      arg_error("lambda", sprintf(
        "(the start of the lambda path) must exceed control$eps = %g",
        control$eps), call)
  }
  crq_build(x, y, tau, lambda, pen, eq, ineq, start, control, path, call,
            rows)
}

## The solver's problem from rows that are already sound (checked by
## crq_problem, or built by the package): row i is column i of e, in the
## order x, pen (scaled by lambda), eq, ineq.  Blocks may be NULL (none),
## start NULL (zero); control is a resolved crq.control().  With rows =
## FALSE, e is left out (NULL) for crq_solve() to build when it is first
## needed: a reduced solve never needs the whole of it.  Only the sizes
## that no checked argument rules out are checked here.
crq_build <- function(x, y, tau, lambda, pen, eq, ineq, start, control,
                      path, call = NULL, rows = TRUE) {
  n <- nrow(x)
  p <- ncol(x)
  block <- function(b) if (is.null(b)) list(A = matrix(0, 0L, p), b = numeric(0))
                       else b
  pen <- block(pen)
  eq <- block(eq)
  ineq <- block(ineq)
  if (is.null(start)) start <- double(p)
  npen <- nrow(pen$A)
  neq <- nrow(eq$A)
  nineq <- nrow(ineq$A)
  ## With lambda = 0 and lambda fixed the penalty rows weigh nothing; they
  ## are left out of the problem (the solver cannot scale them to zero).
  use_pen <- npen > 0L && (lambda > 0 || path == "lambda")
  nl1 <- if (use_pen) npen else 0L
  m <- n + nl1 + neq + nineq
  if (m < p)
    stop(simpleError(sprintf(paste(
      "the problem has %d rows in 'x', 'pen', 'eq' and 'ineq' together but",
      "needs at least ncol(x) = %d"), m, p), call))

  ## Penalty rows scaled by lambda come from the solver (e) and from here (f).
  f <- c(y, if (use_pen) lambda * pen$b, eq$b, ineq$b)
  if (is.null(control$nptmx))
    control$nptmx <- as.integer(min(max(1000, 4 * m), .Machine$integer.max))
  nptmx <- if (path == "none") 2L else control$nptmx
  if (as.double(path_store_rows(p)) * nptmx > .Machine$integer.max)
    arg_error("control$nptmx", "is too large for this number of columns",
              call)
  wk_length <- solver_workspace_length(p, m)
  if (wk_length > .Machine$integer.max)
    stop(simpleError("the problem is too large for the solver's workspace",
                     call))
  if (is.null(control$maxit))
    control$maxit <- as.integer(min(max(1000, 100 * p), .Machine$integer.max))
  if (is.null(control$nfixmx))
    control$nfixmx <- p + 1L
  ## A tau outside [0, 1] or a negative lambda makes that one move.
  tl <- c(if (path == "tau") -1 else tau, if (path == "lambda") -1 else lambda)
  prob <- list(x = x, y = y, tau = tau, lambda = lambda, pen = pen, eq = eq,
               ineq = ineq, start = start, control = control, path = path,
               n = n, p = p, npen = npen, neq = neq, nineq = nineq, nl1 = nl1,
               m = m, e = NULL, f = f, nptmx = nptmx, wk_length = wk_length,
               tl = tl)
  if (rows) prob$e <- problem_rows(prob)
  prob
}

## One call of the solver on a built problem; its outputs as they come.
crq_solve <- function(prob) {
  control <- prob$control
  p <- prob$p
  if (is.null(prob$e)) prob$e <- problem_rows(prob)
  if (!is.null(control$seed))
    .C(ZARN_dunif01, iseed = control$seed, n = 1L, u = double(1))
  z <- .Fortran(drqssbc,
                nrq = as.integer(prob$n), nl1 = as.integer(prob$nl1),
                neqc = as.integer(prob$neq), niqc = as.integer(prob$nineq),
                nskip = control$nskip, nvars = as.integer(p),
                nact = 0L, ifl = 0L, maxit = control$maxit,
                trace = control$trace, e = prob$e, lde = as.integer(p),
                x = prob$start, f = prob$f, rqL1n = 0, res = double(prob$m),
                ix = integer(prob$m), wk = double(prob$wk_length), npt = 0L,
                nptmx = as.integer(prob$nptmx),
                path = solver_store_start(prob),
                tl = prob$tl, eps = control$eps, big = control$big,
                tol = control$tol, icyc_itot = integer(2), tau0 = prob$tau,
                nfix = 0L, nfixmx = control$nfixmx, lam0 = prob$lambda,
                pexp = control$pexp, NAOK = TRUE)
  if (control$trace == 2L && prob$path == "none")
    cat("\n")  # the last trace line of a fixed solve stays open
  if (identical(status_entry(z$ifl)$action, "interrupt")) raise_interrupt()
  z
}

## The path store handed to the solver: empty, or for a lambda path
## continued from just past a breakpoint (a chunk), that breakpoint in row
## lam of the first column, which the solver stores the first point with.
## A warm path (control$warm.path: each point's first penalty stage at the
## penalty parameter its predecessor's last stage ended with, once a point
## needed more than one) has the code -1 in row status, and one continued
## from a call that filled its store the parameter that call left in row
## sumrq of its last, begun column (carry) in row sumrq.
path_store_start <- function(p, nptmx, label = NULL, warm = FALSE,
                             carry = NULL) {
  store <- rep(NA_real_, path_store_rows(p) * nptmx)
  if (!is.null(label) && nptmx >= 1L) store[path_rows[["lam"]]] <- label
  if (isTRUE(warm) && nptmx >= 1L) {
    store[path_rows[["status"]]] <- -1
    if (!is.null(carry)) store[path_rows[["sumrq"]]] <- carry
  }
  store
}

## The fit of a solve, and what it calls for: list(fit, action) with the
## action of status_verdict().  Raises no condition.
crq_decode <- function(prob, z) {
  p <- prob$p
  n <- prob$n
  m <- prob$m
  path <- prob$path
  x <- prob$x
  y <- prob$y
  eq <- prob$eq
  ineq <- prob$ineq
  pen <- prob$pen
  pts <- if (path != "none") path_store_points(z$path, p, z$npt, prob$nptmx)
  status <- path_end_status(z$ifl, pts$last)
  beta <- z$x
  eq_res <- block_residuals(eq, beta)
  ineq_res <- block_residuals(ineq, beta)
  verdict <- solve_verdict(status, function()
    unmet_violation(residual_violation(eq_res, ineq_res), eq, ineq, y))
  names(beta) <- colnames(x)
  fitted <- if (is.null(z$fitted)) drop(x %*% beta) else z$fitted
  residuals <- y - fitted
  names(fitted) <- names(residuals) <- rownames(x)

  ## Active rows as numbers of the stacked layout x, pen, eq, ineq.
  nact <- if (z$nact >= 0L && z$nact <= m) z$nact else 0L
  solver_rows <- z$ix[seq_len(nact)]
  solver_rows <- solver_rows[solver_rows >= 1L & solver_rows <= m]
  full_rows <- as.integer(solver_rows +
                            (solver_rows > n) * (prob$npen - prob$nl1))
  first <- c(x = 0L, pen = n, eq = n + prob$npen,
             ineq = n + prob$npen + prob$neq)
  block <- names(first)[findInterval(full_rows - 1L, first,
                                     left.open = FALSE)]
  names(full_rows) <- paste0(block, full_rows - first[block])

  fit <- list(coefficients = beta, residuals = residuals,
              fitted.values = fitted,
              pen.residuals = block_residuals(pen, beta), eq.residuals = eq_res,
              ineq.residuals = ineq_res,
              objective = z$rqL1n,
              rho = if (path == "tau") NA_real_ else
                check_loss(residuals, 1, prob$tau),
              status = status, message = verdict$message,
              active = full_rows, nfix = z$nfix,
              iterations = c(last = z$icyc_itot[1L], total = z$icyc_itot[2L]),
              tau = prob$tau, lambda = prob$lambda, path.type = path,
              path = NULL, path.coef = NULL,
              dims = c(n = n, pen = prob$npen, eq = prob$neq,
                       ineq = prob$nineq, p = p),
              control = prob$control, call = NULL)
  if (path != "none") {
    head <- pts$head
    row <- function(name) head[path_rows[[name]], ]
    ## (the frame built directly: data.frame() costs a tenth of a short
    ## path's solve in deparsing and checking its arguments)
    fit$path <- structure(list(tau = row("tau"), lambda = row("lam"),
                               status = as.integer(row("status")),
                               sumrq = row("sumrq"), suml1 = row("suml1"),
                               nfix = as.integer(row("nfix"))),
                          class = "data.frame",
                          row.names = .set_row_names(ncol(head)))
    fit$path.coef <- t(pts$coef)
    colnames(fit$path.coef) <- colnames(x)
  }
  ## "zarn99_crq" first: quantreg has a class "crq" (censored quantile
  ## regression) whose print and coef methods would otherwise serve ours.
  class(fit) <- c("zarn99_crq", "crq")
  list(fit = fit, action = verdict$action)
}

## Check, build, solve, decode: the fit without any condition raised about
## its status (argument errors aside).
crq_run <- function(x, y, tau = 0.5, lambda = 0, pen = NULL, eq = NULL,
                    ineq = NULL, start = NULL, control = crq.control(),
                    path = "none", call = NULL) {
  prob <- crq_problem(x, y, tau, lambda, pen, eq, ineq, start, control, path,
                      call, rows = FALSE)
  z <- crq_solve_fixed(prob)
  run <- crq_decode(prob, z)
  run$fit$reduction <- z$reduction
  run$fit$pilots <- z$pilots
  run
}

## The solve of prob as crq.control's reduce and null.start have it:
## reduced (reduce.R), or the full problem, from the fit in the null
## space of the penalty rows and from pilot solves on subsamples (pilot.R)
## where they apply, else from its start; the solver's outputs, with the
## record of a reduction or of the starts as z$reduction or z$pilots.
crq_solve_fixed <- function(prob) {
  method <- reduce_method(prob)
  if (!is.null(method))
    return(crq_solve_reduced(prob, method))
  if (prob$path == "none" && prob$control$reduce == "auto")
    prob$tied <- tied_responses(prob$y)
  null_start <- null_start_applies(prob)
  if (null_start && held_start_applies(prob)) {
    prob$held <- held_released
    z <- crq_solve(prob)
    z$pilots <- list(rows = integer(0), iterations = integer(0),
                     held = nrow(prob$pen$A) - held_released)
    return(z)
  }
  sizes <- pilot_sizes(prob, null_start)
  if (length(sizes))
    return(crq_solve_piloted(prob, sizes,
                             null_start && prob$p >= null_pilot_min_p))
  null <- if (null_start) null_space_start(prob)
  if (is.null(null))
    return(crq_solve(prob))
  prob$start <- null$x
  z <- crq_solve(prob)
  z$pilots <- list(rows = integer(0), iterations = integer(0),
                   null.space = null$dim)
  z
}

crq.fit <- function(x, y, tau = 0.5, lambda = 0, pen = NULL, eq = NULL,
                    ineq = NULL, start = NULL, control = crq.control(),
                    path = c("none", "lambda", "tau")) {
  call <- sys.call()
  run <- crq_run(x, y, tau, lambda, pen, eq, ineq, start, control, path, call)
  fit <- run$fit
  if (run$action == "stop")
    stop(simpleError(fit$message, call))
  if (run$action == "warn")
    warning(simpleWarning(fit$message, call))
  note <- path_limit_note(fit$path$status, fit$status)
  if (!is.null(note))
    warning(simpleWarning(note, call))
  fit$call <- match.call()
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
