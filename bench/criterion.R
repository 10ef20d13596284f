## Which criterion should choose cqss()'s lambda?  A simulation on known
## quantile curves: for every design, n and tau the mean absolute error of
## the fitted curve to the true quantile curve at the data's x, for lambda
## chosen by SIC, by AIC and by 5-fold cross-validation of the check loss
## (its least value, and the largest lambda within one standard error of it),
## with quantreg's rqss at the best lambda of a grid (chosen with the true
## curve in hand: an oracle no user has) as the anchor.
##
##   Rscript bench/criterion.R [--smoke] [--workers W] [--out FILE]
##
## Replicates run through future.apply on W multisession workers (default
## 1: sequential); every replicate has its own seed, so the table does not
## depend on W.  --smoke: two designs, n = 60, one replicate (for CI).
source(file.path(local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1])) else "bench"
}), "R", "cli.R"))
list2env(bench_options(), environment())  # opt, smoke, workers
out <- opt("--out", if (smoke) "build/criterion-smoke.md" else "bench/criterion.md")

## x ~ U(0, 1); the true tau-quantile q(x, tau) of each design
designs <- list(
  smooth = list(g = function(x) sin(2 * pi * x), s = function(x) 0.3 + 0 * x,
                e = qnorm, r = rnorm, shape = "none", rq = "N"),
  monotone = list(g = function(x) 2 * plogis(12 * (x - 0.5)),
                  s = function(x) 0.3 + 0 * x, e = qnorm, r = rnorm,
                  shape = "increasing", rq = "I"),
  kink = list(g = function(x) 2 * abs(x - 0.4), s = function(x) 0.25 + 0 * x,
              e = function(p) qt(p, 3), r = function(n) rt(n, 3),
              shape = "none", rq = "N"),
  hetero = list(g = function(x) sin(2 * pi * x),
                s = function(x) 0.1 + 0.6 * x, e = qnorm, r = rnorm,
                shape = "none", rq = "N"))
ns <- c(100, 500, 2000)
reps <- c(40, 20, 8)
taus <- c(0.1, 0.5, 0.9)
if (smoke) {
  designs <- designs[c("smooth", "monotone")]
  ns <- 60
  reps <- 1
}
rq_grid <- 10^seq(-2, 2.5, by = 0.25)

one_replicate <- function(task) {
  d <- designs[[task$design]]
  n <- task$n
  set.seed(task$seed)
  x <- runif(n)
  y <- d$g(x) + d$s(x) * d$r(n)
  rows <- list()
  for (tau in taus) {
    q <- d$g(x) + d$s(x) * d$e(tau)
    mae <- function(fitted) mean(abs(fitted - q))
    crit <- vapply(c("sic", "aic", "cv", "cv1se"), function(cr) tryCatch({
      f <- suppressWarnings(cqss(x, y, tau = tau, lambda = sub("1se", "", cr),
                                 cv.rule = if (cr == "cv1se") "1se" else "min",
                                 shape = d$shape))
      mae(fitted(f))
    }, error = function(e) NA_real_), 0)
    dat <- data.frame(x = x, y = y)
    rq <- vapply(rq_grid, function(lam) tryCatch({
      r <- suppressWarnings(rqss(y ~ qss(x, lambda = lam, constraint = d$rq),
                                 tau = tau, data = dat))
      mae(predict(r, newdata = dat))
    }, error = function(e) NA_real_), 0)
    rows[[length(rows) + 1L]] <- data.frame(
      design = task$design, n = n, tau = tau, SIC = crit[["sic"]],
      AIC = crit[["aic"]], CV = crit[["cv"]], CV.1se = crit[["cv1se"]],
      rqss.oracle = min(rq, na.rm = TRUE))
  }
  do.call(rbind, rows)
}

tasks <- list()
for (dn in names(designs)) for (k in seq_along(ns)) for (r in seq_len(reps[k]))
  tasks[[length(tasks) + 1L]] <- list(design = dn, n = ns[k],
                                      seed = 1000L * k + 17L * r +
                                        match(dn, names(designs)))
t0 <- Sys.time()
res <- bench_run(tasks, one_replicate, workers)
secs <- as.numeric(difftime(Sys.time(), t0, units = "secs"))

cols <- c("SIC", "AIC", "CV", "CV.1se", "rqss.oracle")
crits <- cols[1:4]
tab <- aggregate(res[cols], res[c("design", "n", "tau")], mean, na.rm = TRUE)
tab <- tab[order(match(tab$design, names(designs)), tab$n, tab$tau), ]
fails <- aggregate(res[crits], res[c("design", "n", "tau")],
                   function(v) sum(is.na(v)))
## the criteria relative to the oracle, and how often each is the best of
## the three
ratio <- sapply(crits, function(cr) exp(mean(log(tab[[cr]] / tab$rqss.oracle))))
worst <- sapply(crits, function(cr) max(tab[[cr]] / tab$rqss.oracle))
best <- table(factor(crits[apply(as.matrix(tab[crits]), 1L, which.min)],
                     levels = crits))
byn <- vapply(crits, function(cr) tapply(tab[[cr]] / tab$rqss.oracle, tab$n,
                                            function(v) exp(mean(log(v)))),
              numeric(length(ns)))
byn <- matrix(byn, length(ns), dimnames = list(ns, crits))

fmt <- tab
fmt[cols] <- lapply(fmt[cols], function(v) sprintf("%.4f", v))
lines <- c(
  "| design | n | tau | SIC | AIC | CV | CV, 1-SE | rqss, best lambda |",
  "|---|---:|---:|---:|---:|---:|---:|---:|",
  sprintf("| %s | %d | %g | %s | %s | %s | %s | %s |", fmt$design, fmt$n,
          fmt$tau, fmt$SIC, fmt$AIC, fmt$CV, fmt$CV.1se, fmt$rqss.oracle),
  "",
  sprintf(paste("Geometric mean of MAE / oracle MAE over the rows: SIC %.3f,",
                "AIC %.3f, CV %.3f, CV 1-SE %.3f."),
          ratio[["SIC"]], ratio[["AIC"]], ratio[["CV"]], ratio[["CV.1se"]]),
  sprintf("Largest MAE / oracle MAE of a row: SIC %.2f, AIC %.2f, CV %.2f, CV 1-SE %.2f.",
          worst[["SIC"]], worst[["AIC"]], worst[["CV"]], worst[["CV.1se"]]),
  sprintf("Best of the four criteria in: SIC %d, AIC %d, CV %d, CV 1-SE %d of %d rows.",
          best[["SIC"]], best[["AIC"]], best[["CV"]], best[["CV.1se"]], nrow(tab)),
  "",
  "| n | SIC / oracle | AIC / oracle | CV / oracle | CV 1-SE / oracle |",
  "|---:|---:|---:|---:|---:|",
  sprintf("| %s | %.3f | %.3f | %.3f | %.3f |", rownames(byn), byn[, "SIC"],
          byn[, "AIC"], byn[, "CV"], byn[, "CV.1se"]),
  "",
  sprintf("Replicates per row: %s (n = %s); failed fits: %d; %.0f s on %d worker%s.",
          paste(reps, collapse = ", "), paste(ns, collapse = ", "),
          sum(as.matrix(fails[crits])), secs, workers,
          if (workers > 1L) "s" else ""))
dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)
writeLines(lines, out)
cat(lines, sep = "\n")
if (anyNA(res[crits]) && smoke)
  stop("a fit failed in the smoke run")
