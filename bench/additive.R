## Additive fits of several tau: ours (one tau and three, the common
## multiplier chosen by SIC; three at a fixed multiplier) against rqss (three
## fits, one per tau, at a fixed lambda: it has no choice of lambda and no
## non-crossing rows), interleaved in one process, medians.
##
##   R_LIBS=build/Rlib Rscript bench/additive.R [--rounds 3]
##       [--sizes 200,500,1000,2000] [--lib OLDLIB]
##
## The model: y ~ cs(age) + z + sex (rqss: qss(age, lambda = 1) + z + sex),
## n observations of growth-like data.  --lib OLDLIB adds, in its own R
## process per run, the three-tau SIC fit of the package installed in
## OLDLIB (the code before a change), for the before/after table.
suppressPackageStartupMessages(library(zarn99))
args <- commandArgs(TRUE)
opt <- function(name, default) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) default else args[i + 1L]
}
rounds <- as.integer(opt("rounds", 3))
sizes <- as.integer(strsplit(opt("sizes", "200,500,1000,2000"), ",")[[1]])
oldlib <- opt("lib", NULL)
has_rqss <- requireNamespace("quantreg", quietly = TRUE) &&
  requireNamespace("SparseM", quietly = TRUE)

make <- function(n, seed = 1) {
  set.seed(seed)
  d <- data.frame(age = runif(n, 0, 10), z = rnorm(n),
                  sex = factor(sample(c("f", "m"), n, TRUE)))
  d$y <- 3 * log1p(d$age) + (d$sex == "m") + 0.5 * d$z +
    rnorm(n, sd = 0.4 + d$age / 20)
  d
}
taus <- c(0.1, 0.5, 0.9)
runs <- list(
  one_sic = function(d) cqss(y ~ cs(age) + z + sex, data = d, tau = 0.5,
                             lambda = "sic"),
  three_sic = function(d) cqss(y ~ cs(age) + z + sex, data = d, tau = taus,
                               lambda = "sic"),
  three_fixed = function(d) cqss(y ~ cs(age) + z + sex, data = d, tau = taus,
                                 lambda = 1))
if (has_rqss) {
  suppressPackageStartupMessages(library(quantreg))  # rqss formulas call qss()
  runs$rqss_three <- function(d) for (tau in taus)
    rqss(y ~ qss(age, lambda = 1) + z + sex, data = d, tau = tau)
}
if (!is.null(oldlib)) {
  script <- tempfile(fileext = ".R")
  writeLines(c("suppressPackageStartupMessages(library(zarn99))",
               "d <- readRDS(commandArgs(TRUE)[1])",
               "t <- system.time(cqss(y ~ cs(age) + z + sex, data = d, tau = c(0.1, 0.5, 0.9), lambda = 'sic'))[['elapsed']]",
               "cat(t)"), script)
  runs$before_three_sic <- function(d) {
    f <- tempfile(fileext = ".rds")
    saveRDS(d, f)
    out <- system2("Rscript", c(script, f), stdout = TRUE,
                   env = paste0("R_LIBS=", oldlib))
    as.numeric(out[length(out)])
  }
}

res <- list()
for (n in sizes) {
  d <- make(n)
  times <- matrix(NA_real_, rounds, length(runs), dimnames = list(NULL, names(runs)))
  for (r in seq_len(rounds)) {
    for (k in c(seq(r, length(runs)), seq_len(r - 1L)) %% length(runs) + 1L) {
      nm <- names(runs)[k]
      t <- system.time(v <- suppressWarnings(runs[[nm]](d)))[["elapsed"]]
      times[r, nm] <- if (nm == "before_three_sic") v else t
    }
  }
  res[[length(res) + 1L]] <- data.frame(n = n, t(apply(times, 2L, median)))
  print(res[[length(res)]])
}
tab <- do.call(rbind, res)
cat("\n| n | one tau, SIC | three tau, SIC | three / one |",
    if (!is.null(oldlib)) "three tau, SIC, before |", "three tau, fixed |",
    if (has_rqss) "rqss, three tau, fixed |", "\n|", strrep("---:|", 4 +
    !is.null(oldlib) + 1 + has_rqss), "\n", sep = " ")
for (i in seq_len(nrow(tab))) with(tab[i, ], cat(sprintf(
  "| %d | %.2f s | %.2f s | %.2f | %s%.2f s |%s\n", n, one_sic, three_sic,
  three_sic / one_sic,
  if (!is.null(oldlib)) sprintf("%.1f s | ", before_three_sic) else "",
  three_fixed, if (has_rqss) sprintf(" %.2f s |", rqss_three) else "")))
