## Bit-for-bit identity of the solver's results on the benchmark problems,
## for optimisations that must not change the arithmetic:
##   Rscript bench/identity.R save FILE      solve and store every output
##   Rscript bench/identity.R compare FILE   solve again, compare with FILE
## Compares coefficients, objective, status, active rows, iteration counts
## and the path with identical(), so a single differing bit fails.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2 || !(args[1] %in% c("save", "compare")))
  stop("usage: Rscript bench/identity.R save|compare FILE")
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1])) else "bench"
})
source(file.path(here, "R", "problems.R"))
suppressPackageStartupMessages(library(zarn99))

problems <- list(
  gauss_50000_20 = make_gauss(50000, 20, 0.5, 1020),
  gauss_10000_50 = make_gauss(10000, 50, 0.1, 2050),
  spline_10000_20 = make_spline(10000, 20, 0.5, 200, 3020),
  path_2000_10 = within(make_spline(2000, 10, 0.5, 2000, 4010), path <- TRUE))

outputs <- lapply(problems, function(prob) {
  fit <- crq.fit(prob$X, prob$y, tau = prob$tau, lambda = prob$lam,
                 pen = prob$pen, eq = prob$eq, ineq = prob$ineq,
                 path = if (isTRUE(prob$path)) "lambda" else "none",
                 control = crq.control(reduce = "none"))  # the solver's own trajectory
  fit[c("coefficients", "residuals", "objective", "status", "active",
        "iterations", "nfix", "path", "path.coef")]
})

if (args[1] == "save") {
  saveRDS(outputs, args[2])
  cat("saved", length(outputs), "results to", args[2], "\n")
} else {
  want <- readRDS(args[2])
  same <- mapply(identical, outputs, want[names(outputs)])
  for (nm in names(same))
    cat(sprintf("%-18s %s\n", nm, if (same[[nm]]) "identical" else "DIFFERENT"))
  if (!all(same)) quit(status = 1)
}
