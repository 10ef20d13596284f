## What the simulation scripts (criterion.R, coverage.R) share: the
## packages, and the command-line options, opt("--name", default) reading
## "--name value", --smoke a tiny run for CI, --workers the number of
## multisession workers.
suppressPackageStartupMessages({
  library(zarn99)
  library(quantreg)
})

bench_options <- function(args = commandArgs(trailingOnly = TRUE)) {
  opt <- function(name, default) {
    i <- match(name, args)
    if (is.na(i)) default else args[i + 1L]
  }
  list(opt = opt, smoke = "--smoke" %in% args,
       workers = as.integer(opt("--workers", "1")))
}

## fun over the tasks, on `workers` multisession workers when there are
## more than one (each task its own stream: the result does not depend on
## the number), the rows bound.
bench_run <- function(tasks, fun, workers) {
  res <- if (workers > 1L && requireNamespace("future.apply", quietly = TRUE)) {
    future::plan(future::multisession, workers = workers)
    on.exit(future::plan(future::sequential))
    future.apply::future_lapply(tasks, fun, future.seed = TRUE)
  } else {
    lapply(tasks, fun)
  }
  do.call(rbind, res)
}
