## Bit-for-bit identity of cqss() fits of one curve, for changes of the R
## layer that must not change what a fit returns:
##   Rscript bench/identity-cqss.R save FILE      fit and store every result
##   Rscript bench/identity-cqss.R compare FILE   fit again, compare with FILE
## Compares coefficients, lambdas, the fit table, fitted values, the lambda
## paths (with their coefficients) and the CV tables with identical(), so a
## single differing bit fails (the fit table's loss, objective and SIC to
## rounding, below).
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2 || !(args[1] %in% c("save", "compare")))
  stop("usage: Rscript bench/identity-cqss.R save|compare FILE")
suppressPackageStartupMessages(library(zarn99))

sim <- function(n, seed, rise = TRUE) {
  set.seed(seed)
  x <- sort(runif(n, 0, 10))
  y <- (if (rise) sqrt(x) * 3 else sin(x)) + rnorm(n, sd = 0.3 + 0.1 * x)
  list(x = x, y = y)
}
d1 <- sim(300, 1)
d2 <- sim(200, 2, rise = FALSE)
d3 <- sim(6000, 3)
d4 <- sim(800, 4)
w4 <- rep(c(1, 2, 0.5, 0), length.out = 800)
pw <- data.frame(kind = c("=", ">="), x = c(5, 9), y = c(7, 8))

fits <- list(
  fixed = function() cqss(d1$x, d1$y, lambda = 2, shape = "increasing"),
  sic_path = function() cqss(d1$x, d1$y, lambda = "sic"),
  aic_deg1 = function() cqss(d2$x, d2$y, lambda = "aic", degree = 1),
  cv_path = function() cqss(d1$x, d1$y, tau = c(0.1, 0.5, 0.9),
                            shape = "increasing"),
  cv_concave = function() cqss(d4$x, d4$y, tau = c(0.25, 0.75), degree = 1,
                               shape = c("increasing", "concave"),
                               weights = w4),
  cv_1se = function() cqss(d2$x, d2$y, cv.rule = "1se", folds = 4),
  pointwise = function() cqss(d1$x, d1$y, tau = c(0.3, 0.5, 0.7),
                              pointwise = pw, lambda = "sic"),
  periodic = function() cqss(d2$x, d2$y, shape = "periodic", lambda = 0.5,
                             nknots = 8),
  crossing = function() cqss(d2$x, d2$y, tau = c(0.2, 0.8), lambda = c(1, 3),
                             noncrossing = FALSE),
  formula = function() cqss(y ~ x, data = as.data.frame(d1), tau = 0.9,
                            lambda = "sic"),
  formula_cs = function() cqss(y ~ cs(x, shape = "increasing", nknots = 10),
                               data = as.data.frame(d4), tau = c(0.5, 0.9)),
  window_sic = function() cqss(d3$x, d3$y, lambda = "sic", shape = "increasing"),
  window_cv = function() cqss(d3$x, d3$y, tau = c(0.5, 0.9)))

outputs <- lapply(fits, function(f) {
  fit <- f()
  c(unclass(fit)[c("coefficients", "fitted.values", "tau", "lambda", "fit",
                   "path", "cv", "knots")])
})

if (args[1] == "save") {
  saveRDS(outputs, args[2])
  cat("saved", length(outputs), "fits to", args[2], "\n")
} else {
  want <- readRDS(args[2])
  ## The fit table's loss, objective and SIC of the chosen point are
  ## measured as its path point is (one rule for both), which sums the
  ## check loss in another order than the single measure of the first
  ## baselines: they are compared to rounding (1e-13 relative), every
  ## other value bit for bit.
  rounded <- c("loss", "objective", "sic")
  same_fit <- function(a, b) {
    near <- vapply(rounded, function(cn)
      isTRUE(all.equal(a$fit[[cn]], b$fit[[cn]], tolerance = 1e-13)), NA)
    a$fit[rounded] <- b$fit[rounded] <- NULL
    all(near) && identical(a, b)
  }
  same <- mapply(same_fit, outputs, want[names(outputs)])
  for (nm in names(same))
    cat(sprintf("%-12s %s\n", nm, if (same[[nm]]) "identical" else "DIFFERENT"))
  if (!all(same)) quit(status = 1)
}
