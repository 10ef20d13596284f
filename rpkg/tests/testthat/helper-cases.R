## Runs a table of calls that must fail: each case is list(call, message),
## and the failure names the case.
expect_error_table <- function(cases, env = parent.frame()) {
  for (name in names(cases)) {
    case <- cases[[name]]
    expect_error(eval(case[[1L]], env), case[[2L]], fixed = TRUE,
                 info = name, label = name)
  }
}

## A small regression problem with a known structure.
make_data <- function(n, p, seed) {
  set.seed(seed)
  x <- cbind(1, matrix(rnorm(n * (p - 1L)), n, p - 1L))
  y <- drop(x %*% seq_len(p)) + rt(n, df = 3)
  list(x = x, y = y)
}

## Runs `setup` and then `fit` (lines of R code; fit assigns nothing) in a
## child R, interrupts the child `after` seconds into the fit with SIGINT
## and returns what the child wrote: "interrupted" or "finished", then 55
## (R still evaluates after it), and the seconds from the signal to that
## answer.  NULL where there is no Rscript beside this R.  The child runs
## the fit up to interrupt_repeats times, so that on a machine fast enough
## to end one fit before the signal it is still inside the next one.
interrupt_repeats <- 20L
interrupt_child <- function(setup, fit, after) {
  rscript <- file.path(R.home("bin"), "Rscript")
  if (!file.exists(rscript)) return(NULL)
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  pidfile <- file.path(dir, "pid")
  out <- file.path(dir, "out")
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(zarn99)", setup,
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(pidfile)),
    sprintf(paste("r <- tryCatch(for (k in seq_len(%d)) {%s},",
                  "interrupt = function(e) 'interrupted')"),
            interrupt_repeats, fit),
    sprintf(paste("writeLines(c(if (identical(r, 'interrupted')) 'interrupted'",
                  "else 'finished', format(sum(1:10))), %s)"), deparse(out))),
    script)
  system2(rscript, c("--vanilla", shQuote(script)), wait = FALSE,
          stdout = FALSE, stderr = FALSE)
  ## the child has started its fit once it has written its pid
  for (i in 1:600) if (file.exists(pidfile) && length(readLines(pidfile))) break else
    Sys.sleep(0.1)
  pid <- as.integer(readLines(pidfile))
  Sys.sleep(after)
  sent <- Sys.time()
  tools::pskill(pid, tools::SIGINT)
  for (i in 1:12000) if (file.exists(out) && length(readLines(out)) == 2L) break else
    Sys.sleep(0.01)
  took <- as.numeric(difftime(Sys.time(), sent, units = "secs"))
  if (!file.exists(out))
    tools::pskill(pid, tools::SIGKILL)   # our child, still running
  list(out = if (file.exists(out)) readLines(out) else character(), seconds = took)
}

## The optimum of a fit's problem by GLPK's simplex (the oracle): twice the
## check loss of y - x beta, plus lambda |A beta - b| over the penalty rows,
## subject to the equality and inequality rows; beta free, every residual
## split into its positive and negative parts.  NULL blocks hold no rows.
glpk_optimum <- function(x, y, tau, lambda = 0, pen = NULL, eq = NULL,
                         ineq = NULL) {
  n <- nrow(x); p <- ncol(x)
  k <- if (is.null(pen) || lambda == 0) 0L else nrow(pen$A)
  side <- function(A) cbind(A, matrix(0, nrow(A), 2 * (n + k)))
  A <- cbind(x, diag(n), -diag(n), matrix(0, n, 2 * k))
  rhs <- y
  dir <- rep("==", n)
  if (k > 0) {
    A <- rbind(A, cbind(pen$A, matrix(0, k, 2 * n), -diag(k), diag(k)))
    rhs <- c(rhs, pen$b)
    dir <- c(dir, rep("==", k))
  }
  for (blk in list(list(c = eq, d = "=="), list(c = ineq, d = ">=")))
    if (!is.null(blk$c)) {
      A <- rbind(A, side(blk$c$A))
      rhs <- c(rhs, blk$c$b)
      dir <- c(dir, rep(blk$d, nrow(blk$c$A)))
    }
  obj <- c(rep(0, p), rep(2 * tau, n), rep(2 * (1 - tau), n),
           rep(lambda, 2 * k))
  bounds <- list(lower = list(ind = seq_len(p), val = rep(-Inf, p)))
  s <- Rglpk::Rglpk_solve_LP(obj, A, dir, rhs, bounds = bounds)
  stopifnot(s$status == 0)
  s$optimum
}
