## Bootstrap on workers: cqssboot(fit, R) run sequentially and on a
## multisession-like cluster of local workers, interleaved, medians.
##
##   R_LIBS=build/Rlib Rscript bench/parallel.R [--rounds 5] [--workers 4]
##       [--R 200] [--sizes 250,500,1000,2000,5000]
##
## Cases: cars (dist ~ speed, lambda chosen by SIC); n = 1e4 increasing
## spline data at a fixed lambda and at the lambda SIC chooses.  Modes per
## round, in rotating order:
##   seq     plan(sequential)
##   fresh   the first bootstrap on 4 new workers (they load the package)
##   warm    the next bootstrap on the same workers
##   rule    as warm, but with the package's own rule deciding
##           (zarn99.future.min left at its default)
## fresh and warm force futures (options(zarn99.future.min = 0)), so they
## time the futures themselves.  --sizes adds the crossover rows used to set
## the rule's threshold (fixed lambda, n rows, R replicates).  Workers are
## made by parallelly::makeClusterPSOCK (what plan(multisession) uses) and
## kept across plan changes, so that warm runs reuse them; the time to start
## them is not counted.  Every mode's result is checked identical to seq.
suppressPackageStartupMessages({
  library(zarn99)
  library(future)
})
args <- commandArgs(TRUE)
opt <- function(name, default) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) default else args[i + 1L]
}
rounds <- as.integer(opt("rounds", 5))
workers <- as.integer(opt("workers", 4))
R <- as.integer(opt("R", 200))
sizes <- as.integer(strsplit(opt("sizes", ""), ",")[[1L]])

spline_data <- function(n, seed = 1) {
  set.seed(seed)
  x <- sort(runif(n))
  list(x = x, y = 3 * pnorm((x - 0.5) * 6) + rnorm(n, sd = 0.3))
}
d4 <- spline_data(1e4)
t0 <- proc.time()[[3L]]
fit_default <- cqss(d4$x, d4$y, shape = "increasing")
t_default <- proc.time()[[3L]] - t0
cases <- list(
  cars = cqss(dist ~ speed, data = cars),
  `n = 1e4, fixed lambda` = cqss(d4$x, d4$y, shape = "increasing",
                                 lambda = 0.01),
  `n = 1e4, default lambda` = fit_default)
for (n in sizes) {
  dn <- spline_data(n)
  cases[[sprintf("n = %d, fixed lambda", n)]] <-
    cqss(dn$x, dn$y, shape = "increasing", lambda = 0.01)
}

elapsed <- function(expr) {
  t0 <- proc.time()[[3L]]
  force(expr)
  proc.time()[[3L]] - t0
}
boot <- function(fit) {
  set.seed(42)
  cqssboot(fit, R = R)
}
has_rule <- "zarn_use_futures" %in% ls(asNamespace("zarn99"), all.names = TRUE)
modes <- c("seq", "fresh", "warm", if (has_rule) "rule")
times <- array(NA_real_, c(length(cases), length(modes), rounds),
               dimnames = list(names(cases), modes, NULL))
same <- matrix(TRUE, length(cases), length(modes),
               dimnames = list(names(cases), modes))
ref <- lapply(cases, boot)
oplan <- plan()
for (r in seq_len(rounds)) {
  for (k in seq_along(cases)) {
    ord <- modes[(seq_along(modes) + r + k - 2L) %% length(modes) + 1L]
    ## fresh must come before warm on the same cluster
    ord <- c(setdiff(ord, c("fresh", "warm")), "fresh", "warm")
    cl <- parallelly::makeClusterPSOCK(workers)
    for (m in ord) {
      if (m == "seq") plan(sequential) else plan(cluster, workers = cl)
      options(zarn99.future.min = if (m == "rule") NULL else 0)
      times[k, m, r] <- elapsed(b <- boot(cases[[k]]))
      same[k, m] <- same[k, m] && identical(b, ref[[k]])
    }
    plan(sequential)
    parallel::stopCluster(cl)
  }
}
plan(oplan)
options(zarn99.future.min = NULL)

med <- apply(times, 1:2, median)
cat(sprintf("zarn99 %s, %d workers, R = %d, %d rounds, median seconds; ",
            packageVersion("zarn99"), workers, R, rounds),
    sprintf("one default-lambda fit at n = 1e4: %.1f s\n\n", t_default))
cat("| case | seq | fresh | warm |", if (has_rule) " rule |",
    " seq/fresh | seq/warm |", if (has_rule) " seq/rule |", " identical |\n",
    sep = "")
cat("|---|", strrep("---:|", 2L * length(modes) - 1L), "---|\n", sep = "")
for (k in seq_along(cases)) {
  ratio <- med[k, "seq"] / med[k, modes[-1L]]
  cat(sprintf("| %s | %s | %s | %s |\n", names(cases)[k],
              paste(sprintf("%.2f s", med[k, ]), collapse = " | "),
              paste(sprintf("%.2fx", ratio), collapse = " | "),
              if (all(same[k, ])) "yes" else "NO"))
}
