## Settings of the solver and their checks.

crq.control <- function(tol = 1e-10, big = 1e30, eps = 1e-6, maxit = NULL,
                        trace = 0L, pexp = 0, nptmx = NULL, nfixmx = NULL,
                        nskip = 0L, seed = 1L, reduce = "auto",
                        reduce.n = 10000L, reduce.rounds = 3L,
                        reduce.pilot = 0.5, reduce.band = 2,
                        reduce.fix = 0.1, warm.path = NULL,
                        follow.steps = NULL, null.start = NULL) {
  ## the defaults, the value of every fit that passes none, are checked
  ## once (control_defaults, below): checking them costs a small fit a
  ## few per cent
  if (nargs() == 0L && !is.null(control_defaults))
    return(control_defaults)
  call <- sys.call()
  tol <- check_number(tol, "tol", call, 0, 1, lower_open = TRUE,
                      upper_open = TRUE)
  big <- check_number(big, "big", call, 1, Inf, lower_open = TRUE)
  eps <- check_number(eps, "eps", call, 0, 0.5, lower_open = TRUE,
                      upper_open = TRUE)
  if (!is.null(maxit))
    maxit <- check_count(maxit, "maxit", call, lower = 1)
  trace <- check_count(trace, "trace", call, lower = 0, upper = 3)
  pexp <- check_number(pexp, "pexp", call, -8, 4, upper_open = TRUE)
  if (!is.null(nptmx))
    nptmx <- check_count(nptmx, "nptmx", call, lower = 2)
  if (!is.null(nfixmx))
    nfixmx <- check_count(nfixmx, "nfixmx", call, lower = 1)
  nskip <- check_count(nskip, "nskip", call, lower = 0)
  if (!is.null(seed))
    seed <- check_seed(seed, "seed", call)
  if (!is.character(reduce) || length(reduce) != 1L ||
      !(reduce %in% c("auto", "none", "global", "local")))
    arg_error("reduce", paste("must be one of \"auto\", \"none\",",
                              "\"global\", \"local\""), call)
  reduce.n <- check_count(reduce.n, "reduce.n", call, lower = 1)
  reduce.rounds <- check_count(reduce.rounds, "reduce.rounds", call,
                               lower = 1)
  reduce.pilot <- check_number(reduce.pilot, "reduce.pilot", call, 0, Inf,
                               lower_open = TRUE, upper_open = TRUE)
  reduce.band <- check_number(reduce.band, "reduce.band", call, 0, Inf,
                              lower_open = TRUE, upper_open = TRUE)
  reduce.fix <- check_number(reduce.fix, "reduce.fix", call, 0, 1)
  if (!is.null(warm.path) && (!is.logical(warm.path) ||
                             length(warm.path) != 1L || is.na(warm.path)))
    arg_error("warm.path", "must be NULL, TRUE or FALSE", call)
  if (!is.null(follow.steps) && (!is.logical(follow.steps) ||
                                length(follow.steps) != 1L ||
                                is.na(follow.steps)))
    arg_error("follow.steps", "must be NULL, TRUE or FALSE", call)
  if (!is.null(null.start) && (!is.logical(null.start) ||
                              length(null.start) != 1L || is.na(null.start)))
    arg_error("null.start", "must be NULL, TRUE or FALSE", call)
  list(tol = tol, big = big, eps = eps, maxit = maxit, trace = trace,
       pexp = pexp, nptmx = nptmx, nfixmx = nfixmx, nskip = nskip,
       seed = seed, reduce = reduce, reduce.n = reduce.n,
       reduce.rounds = reduce.rounds, reduce.pilot = reduce.pilot,
       reduce.band = reduce.band, reduce.fix = reduce.fix,
       warm.path = warm.path, follow.steps = follow.steps,
       null.start = null.start)
}

## Whether a fixed solve of prob has its updates follow the steps: the
## residuals moved by each step's rates and the gradient changed by the
## rows that changed side, instead of two passes over the rows per
## iteration (about half the time of an iteration over many rows; the
## verdicts are still made on passes, so the optimum is the same, but the
## sums differ in their last bits and may choose other exchanges).
## follow.steps = NULL follows them under reduce = "auto" (reduce = "none"
## keeps the solver's own walk bit for bit, and a reduction asked for the
## walks it had) where a pass has follow_min_work entries or more (m p; a
## smaller pass takes a few microseconds, and the passes of each verdict
## and each stage cost what following saves); paths never follow.
follow_min_work <- 1e4
follow_steps <- function(prob) {
  follow <- prob$control$follow.steps
  if (is.null(follow))
    follow <- prob$control$reduce == "auto" &&
      as.double(prob$m) * prob$p >= follow_min_work
  follow && prob$path == "none"
}

## The store a solve of prob starts with (path_store_start()), the code
## -2 in row status of its first column where the updates follow the steps.
solver_store_start <- function(prob) {
  store <- path_store_start(prob$p, prob$nptmx, prob$label,
                            prob$control$warm.path, prob$carry)
  if (follow_steps(prob)) store[path_rows[["status"]]] <- -2
  ## the held start: all but prob$held penalty rows at zero (pilot.R)
  if (!is.null(prob$held)) store[path_rows[["sumrq"]]] <- prob$held
  store
}

## A seed of the generator: 1..99729 without 49865, whose multiples by the
## multiplier 3432 are all 0 mod 99730 (the sequence would stay at 0).
check_seed <- function(seed, name, call) {
  seed <- check_count(seed, name, call, lower = 1, upper = 99729)
  if (seed == 49865L)
    arg_error(name, "must not be 49865 (the generator would return only 0)",
              call)
  seed
}

## The control list as crq.fit() uses it: every entry checked, defaults
## filled in for the missing ones.  (Checking all of them takes a tenth of
## a small solve.)
resolve_control <- function(control, call) {
  ## the defaults, as most calls pass them, need no second look
  if (identical(control, control_defaults))
    return(control)
  if (!is.list(control))
    arg_error("control", "must be a list, as made by crq.control()", call)
  unknown <- setdiff(names(control), names(formals(crq.control)))
  if (length(unknown) || (length(control) && is.null(names(control))))
    arg_error("control", sprintf("has unknown entries: %s",
                                 paste(unknown, collapse = ", ")), call)
  do.call(crq.control, control)
}

## crq.control()'s list, made once when the package is built.
control_defaults <- NULL
control_defaults <- crq.control()
