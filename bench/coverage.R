## How well do cqss()'s bootstrap bands cover?  A simulation on a known
## growth-like curve with heteroscedastic noise: for n = 300 and 1000 and
## tau = 0.5 and 0.9, an increasing cqss() fit (lambda by the default
## criterion), bootstrap replicates of each kind on offer, and for every
## band the pointwise coverage of the true tau-quantile at 20 interior
## points and at 12 points near the ends of the data (6 in the outer 5.5%
## of the range on either side), with the mean width, for a nominal 0.95.  Beside
## them quantreg's rqss bands (predict(..., interval = "confidence"), lambda
## by SIC on a grid), the peer.  A lower (upper) edge is counted as flat when,
## at either end, it rises by less than a fifth of the true quantile over
## the outermost 2% of the range.  A second design thins the ages towards
## the right end (n = 1000, tau = 0.9: the case of a lower edge held flat
## by replicates with few points there).
##
##   Rscript bench/coverage.R [--smoke] [--workers W] [--nsim N] [--out FILE]
##
## Data sets run through future.apply on W multisession workers (default 1:
## sequential); every data set has its own seed (its generator set
## explicitly, so the same numbers in a worker as here), so the table does
## not depend on W.  The default, 20 data sets per cell, takes about 12
## minutes on 8 workers.  --smoke: n = 150, tau 0.9, two data sets, 30
## replicates (for CI).
source(file.path(local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1])) else "bench"
}), "R", "cli.R"))
list2env(bench_options(), environment())  # opt, smoke, workers
out <- opt("--out", if (smoke) "build/coverage-smoke.md" else "bench/coverage.md")
nsim <- as.integer(opt("--nsim", if (smoke) "2" else "20"))
ns <- if (smoke) 150 else c(300, 1000)
taus <- if (smoke) 0.9 else c(0.5, 0.9)
R <- if (smoke) 30L else 200L
level <- 0.95

## age ~ U(0, 18); growth accelerating towards the end, spread growing with
## age: the true tau-quantile is g + s qnorm(tau), increasing for tau >= 0.5
g <- function(x) 50 + 2 * x + 0.02 * x^3
s <- function(x) 1 + 0.5 * x
qtrue <- function(x, tau) g(x) + s(x) * qnorm(tau)
## ages uniform, or (the sparse end) thinning towards 18 with density
## proportional to (1 - x / 18)^0.4: about 2% of the data in the last year
rx <- list(uniform = function(n) runif(n, 0, 18),
           "sparse end" = function(n) 18 * rbeta(n, 1, 1.4))
zin <- seq(1.8, 16.2, length.out = 20)
## fractions of the data's range from each end
fend <- c(0.005, 0.015, 0.025, 0.035, 0.045, 0.055)
## the replicates of each kind: resampling scheme and lambda
## an edge is flat when it rises by less than this share of the truth
flat_share <- 0.2
kinds <- list("pairs, fixed" = c("pairs", "fixed"),
              "weights, fixed" = c("weights", "fixed"),
              "pairs, select" = c("pairs", "select"),
              "weights, select" = c("weights", "select"))

one_data_set <- function(task) {
  set.seed(task$seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
           sample.kind = "Rejection")
  n <- task$n
  tau <- task$tau
  x <- rx[[task$ages]](n)
  y <- g(x) + s(x) * rnorm(n)
  r <- range(x)
  h <- diff(r)
  z <- c(zin, r[1] + h * fend, rev(r[2] - h * fend))
  where <- rep(c("interior", "ends"), c(length(zin), 2L * length(fend)))
  truth <- qtrue(z, tau)
  ## outermost 2%: points 21 and 23 (left), the last but two and the last
  ## (right)
  nz <- length(z)
  rise <- function(e)
    min((e[23] - e[21]) / (truth[23] - truth[21]),
        (e[nz] - e[nz - 2L]) / (truth[nz] - truth[nz - 2L]))
  fit <- suppressWarnings(cqss(x, y, tau = tau, shape = "increasing"))
  fhat <- predict(fit, z)
  rows <- list()
  add <- function(type, lo, hi, secs) {
    rows[[length(rows) + 1L]] <<- data.frame(
      ages = task$ages, type = type, n = n, tau = tau, where = where,
      cover = lo <= truth & truth <= hi, width = hi - lo,
      flat.lower = rise(lo) < flat_share, flat.upper = rise(hi) < flat_share,
      secs = secs)
  }
  a <- (1 - level) / 2
  for (k in names(kinds)) {
    t0 <- proc.time()[["elapsed"]]
    b <- suppressWarnings(cqssboot(fit, R = R, type = kinds[[k]][1L],
                                   lambda = kinds[[k]][2L]))
    secs <- proc.time()[["elapsed"]] - t0
    ## the package's band
    band <- predict(fit, z, interval = "confidence", level = level, boot = b)
    add(paste0(k, ", percentile"), band[, "lwr"], band[, "upr"], secs)
    ## bands that are not on offer, from the same replicates: the basic
    ## (reflected) percentile band 2 f - q(1 - a), 2 f - q(a), the normal
    ## band f -+ z sd, and (for weights with lambda chosen again) a guarded
    ## percentile band: each half, from the replicates' median m, at most k
    ## times the other, lwr = m - min(m - q(a), k (q(1 - a) - m)) and
    ## likewise upr, which a few replicates held flat at an end cannot
    ## stretch
    f1 <- fit
    v <- vapply(seq_len(dim(b$coefficients)[3L]), function(j) {
      f1$coefficients[] <- b$coefficients[, , j]
      predict(f1, z)
    }, z)
    qa <- apply(v, 1L, quantile, a, names = FALSE)
    qb <- apply(v, 1L, quantile, 1 - a, names = FALSE)
    add(paste0(k, ", basic"), 2 * fhat - qb, 2 * fhat - qa, secs)
    sdv <- apply(v, 1L, sd)
    add(paste0(k, ", normal"), fhat - qnorm(1 - a) * sdv,
        fhat + qnorm(1 - a) * sdv, secs)
    if (k == "weights, select") {
      med <- apply(v, 1L, median)
      for (kk in c(1.5, 2, 3))
        add(sprintf("%s, guarded k = %g", k, kk),
            med - pmin(med - qa, kk * (qb - med)),
            med + pmin(qb - med, kk * (med - qa)), secs)
    }
  }
  ## the peer: rqss at the lambda of a grid that SIC prefers
  t0 <- proc.time()[["elapsed"]]
  dat <- data.frame(x = x, y = y)
  lams <- 10^seq(-1, 2, by = 0.5)
  sic <- vapply(lams, function(l) tryCatch(
    AIC(rqss(y ~ qss(x, lambda = l, constraint = "I"), tau = tau, data = dat),
        k = -1), error = function(e) Inf), 0)
  rf <- rqss(y ~ qss(x, lambda = lams[which.min(sic)], constraint = "I"),
             tau = tau, data = dat)
  rb <- predict(rf, data.frame(x = z), interval = "confidence", level = level)
  add("rqss", rb[, 2L], rb[, 3L], proc.time()[["elapsed"]] - t0)
  do.call(rbind, rows)
}

## the cells: uniform ages at every n and tau, and the sparse end at
## n = 1000, tau = 0.9 (the case of a flat lower edge)
cells <- expand.grid(tau = taus, n = ns, ages = "uniform",
                     stringsAsFactors = FALSE)
if (!smoke)
  cells <- rbind(cells, data.frame(tau = 0.9, n = 1000, ages = "sparse end"))
tasks <- list()
for (j in seq_len(nrow(cells))) for (i in seq_len(nsim))
  tasks[[length(tasks) + 1L]] <- list(
    n = cells$n[j], tau = cells$tau[j], ages = cells$ages[j],
    seed = 100000L + 1000L * match(cells$n[j], c(300, 1000, 150)) +
      100L * match(cells$tau[j], c(0.5, 0.9)) +
      10000L * match(cells$ages[j], names(rx)) + i)
t0 <- Sys.time()
res <- bench_run(tasks, one_data_set, workers)
mins <- as.numeric(difftime(Sys.time(), t0, units = "mins"))
## the raw results, beside the C++ build (not in the repository)
dir.create("build", showWarnings = FALSE)
saveRDS(res, file.path("build", sub("\\.md$", ".rds", basename(out))))

types <- unique(res$type)
by <- c("ages", "type", "n", "tau")
m <- function(what, wh) {
  d <- res[res$where == wh, ]
  aggregate(d[what], d[by], mean)
}
ci <- m("cover", "interior")
ce <- m("cover", "ends")
wi <- m("width", "interior")
we <- m("width", "ends")
## one flag per data set, end and band (repeated on its rows: the mean is
## the share of data sets)
fl <- m(c("flat.lower", "flat.upper"), "ends")
tab <- data.frame(ci[by], cov.int = ci$cover, cov.end = ce$cover,
                  w.int = wi$width, w.end = we$width,
                  flat.lower = fl$flat.lower, flat.upper = fl$flat.upper)
tab <- tab[order(match(tab$ages, names(rx)), tab$n, tab$tau,
                 match(tab$type, types)), ]
## one time per bootstrap (and per rqss fit with its bands), not per band
res1 <- res[res$where == "interior" & res$ages == "uniform" &
              grepl(", percentile$|^rqss$", res$type), ]
res1$kind <- sub(", percentile$", "", res1$type)
secs <- aggregate(res1["secs"], res1[c("kind", "n")], mean)
secs <- secs[order(secs$n, match(secs$kind, c(names(kinds), "rqss"))), ]
## averaged over the cells (n, tau) of uniform ages
cols <- c("cov.int", "cov.end", "w.int", "w.end", "flat.lower", "flat.upper")
uni <- tab[tab$ages == "uniform", ]
avg <- aggregate(uni[cols], uni["type"], mean)
ratio <- function(d) {
  rq <- d[d$type == "rqss", ]
  d$ratio.int <- d$w.int / rq$w.int
  d$ratio.end <- d$w.end / rq$w.end
  d[match(types, d$type), ]
}
avg <- ratio(avg)
sparse <- if (any(tab$ages == "sparse end")) ratio(tab[tab$ages == "sparse end", ])

f3 <- function(v) sprintf("%.3f", v)
f2 <- function(v) sprintf("%.2f", v)
head_avg <- c(
  "| band | coverage, interior | coverage, ends | width, interior | width, ends | width / rqss, interior | width / rqss, ends | flat lower edge | flat upper edge |",
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|")
row_avg <- function(d)
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", d$type,
          f3(d$cov.int), f3(d$cov.end), f2(d$w.int), f2(d$w.end),
          f2(d$ratio.int), f2(d$ratio.end), f2(d$flat.lower), f2(d$flat.upper))
lines <- c(
  sprintf(paste("Nominal %g; %d data sets per cell, %d replicates per bootstrap;",
                "%.1f minutes on %d worker%s."), level, nsim, R, mins, workers,
          if (workers > 1L) "s" else ""),
  "",
  sprintf("Uniform ages, averaged over n = %s and tau = %s (width / rqss: to rqss's width):",
          paste(ns, collapse = ", "), paste(taus, collapse = ", ")),
  "",
  head_avg, row_avg(avg),
  if (!is.null(sparse)) c(
    "",
    "Sparse end (ages thinning towards 18), n = 1000, tau = 0.9:",
    "",
    head_avg, row_avg(sparse)),
  "",
  "Per cell, uniform ages:",
  "",
  "| n | tau | band | coverage, interior | coverage, ends | width, interior | width, ends | flat lower edge | flat upper edge |",
  "|---:|---:|---|---:|---:|---:|---:|---:|---:|",
  with(uni, sprintf("| %d | %g | %s | %s | %s | %s | %s | %s | %s |", n, tau,
                    type, f3(cov.int), f3(cov.end), f2(w.int), f2(w.end),
                    f2(flat.lower), f2(flat.upper))),
  "",
  sprintf("Seconds per bootstrap of %d replicates (one curve, on one worker; rqss: its fits on the grid and its bands):", R),
  "",
  "| n | replicates | seconds |",
  "|---:|---|---:|",
  sprintf("| %d | %s | %.2f |", secs$n, secs$kind, secs$secs))
dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)
writeLines(lines, out)
cat(lines, sep = "\n")
if (smoke && anyNA(res$cover))
  stop("a band is missing in the smoke run")
