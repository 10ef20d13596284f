## One fit of bench/scale.R, in a process of its own (the parent runs it
## under /usr/bin/time -v, which reads the process's peak resident set).
##
##   Rscript bench/R/scale-fit.R FIT N NTAU TRUTH
##
## FIT: baseline (load the packages and draw the data, no fit), default,
## sic, cvpath, rqss1, rqssgrid; NTAU: 1 (tau = 0.5) or 3 (0.1, 0.5, 0.9);
## TRUTH: smooth or binding (see scale_data()).  Prints one line
##   ZARN_SCALE seconds=<wall time of the fit alone> lambda=<chosen, ";"-separated>
## so that R's start-up and the loading of the packages are not timed.
suppressPackageStartupMessages({
  library(zarn99)
  library(quantreg)
})

here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1])) else "bench/R"
})
source(file.path(here, "scale-data.R"))

args <- commandArgs(trailingOnly = TRUE)
fit <- args[1]
n <- as.integer(as.numeric(args[2]))
tau <- scale_taus(as.integer(args[3]))
d <- scale_data(n, args[4])
df <- data.frame(x = d$x, y = d$y)

rq_one <- function(lam) for (t in tau)
  suppressWarnings(rqss(y ~ qss(x, constraint = "I", lambda = lam), tau = t,
                        data = df))

run <- switch(fit,
  baseline = function() NULL,
  default = function() cqss(d$x, d$y, tau = tau, shape = "increasing"),
  sic = function() cqss(d$x, d$y, tau = tau, shape = "increasing",
                        lambda = "sic"),
  cvpath = function() cqss(d$x, d$y, tau = tau, shape = "increasing",
                           lambda = "cv", lambda.search = "path"),
  rqss1 = function() rq_one(scale_rqss_lambda),
  rqssgrid = function() for (lam in scale_rqss_grid) rq_one(lam),
  stop("unknown fit ", fit))

t0 <- proc.time()[["elapsed"]]
res <- run()
secs <- proc.time()[["elapsed"]] - t0
lam <- if (inherits(res, "cqss")) paste(signif(res$lambda, 4), collapse = ";") else ""
cat(sprintf("ZARN_SCALE seconds=%.6f lambda=%s\n", secs, lam))
