## The everyday sizes (n = 1000 to 10000) and a few large fixed solves:
## crq.fit as users call it (now: crq.control's null.start = NULL, fixed
## solves with penalty rows starting at the least-squares fit in the null
## space of those rows, or below 30 columns at the solver's ridge fit that
## holds most of them at zero), crq.fit without that start (null.start = FALSE:
## the pilots, the reductions and the updates that follow the steps as
## before) and the interior-point peer, in one process, interleaved run by
## run, medians (runs of about 20 ms as bench.R times them, and single
## calls after a collection).
## The optimum is checked first (objective equal to 1e-6 relative,
## constraints met).
##
##   Rscript bench/everyday.R [--runs N] [--out FILE] [--large]
args <- commandArgs(trailingOnly = TRUE)
value <- function(name, default) {
  k <- match(name, args)
  if (is.na(k) || k == length(args)) default else args[k + 1]
}
runs <- as.integer(value("--runs", 15))
out_file <- value("--out", "")
large <- any(args == "--large")
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1])) else "bench"
})
source(file.path(here, "R", "problems.R"))
source(file.path(here, "R", "solvers.R"))
suppressPackageStartupMessages(library(zarn99))

now <- function() as.numeric(Sys.time())

cases <- list()
## make(n, p) draws the problem; n and p are bound here, one problem each
add <- function(label, n, p, make) {
  force(n); force(p)
  cases[[length(cases) + 1]] <<- list(label = label, n = n, p = p,
                                       make = function() make(n, p))
}
for (n in c(1000, 2000, 5000, 10000)) {
  add("Gaussian, tau 0.5", n, 50, function(n, p) make_gauss(n, p, 0.5, 1050))
  add("Gaussian, tau 0.1", n, 50, function(n, p) make_gauss(n, p, 0.1, 2050))
  for (p in c(20, 50))
    add("monotone spline", n, p,
        function(n, p) make_spline(n, p, 0.5, n / 50, 3000 + p))
}
if (large) for (n in c(20000, 100000)) for (p in c(20, 50)) {
  add("large: Gaussian, tau 0.5", n, p,
      function(n, p) make_gauss(n, p, 0.5, 1000 + p))
  add("large: monotone spline", n, p,
      function(n, p) make_spline(n, p, 0.5, n / 50, 3000 + p))
}

fit_with <- function(prob, now)
  crq.fit(prob$X, prob$y, tau = prob$tau, lambda = prob$lam, pen = prob$pen,
          eq = prob$eq, ineq = prob$ineq,
          control = crq.control(null.start = if (now) NULL else FALSE))

## total iterations, and (pilots + full solve), "null space" marking a
## start in the null space of the penalty rows, "held" the solver's ridge
## start that holds most of them at zero
iterations <- function(fit) {
  total <- fit$iterations[["total"]]
  if (!is.null(fit$pilots)) {
    its <- fit$pilots$iterations
    sprintf("%d (%s%s%d)", total,
            if (!is.null(fit$pilots$held)) "held, " else
              if (is.null(fit$pilots$null.space)) "" else "null space, ",
            if (length(its)) paste0(paste(its, collapse = ", "), " + ") else "",
            total - sum(its))
  }
  else if (!is.null(fit$reduction)) sprintf("%d (reduced)", total)
  else sprintf("%d", total)
}

fmt <- function(t) if (t < 1) sprintf("%.2f ms", 1e3 * t) else sprintf("%.2f s", t)

rows <- list()
for (cs in cases) {
  prob <- cs$make()
  peer <- if (unconstrained(prob)) rq_fnb else rq_fnc
  solve_peer <- peer$prepare(prob, prob$lam)
  now_fit <- fit_with(prob, TRUE)
  before_fit <- fit_with(prob, FALSE)
  peer_beta <- solve_peer()$betas[[1]]
  opt <- objective(prob, before_fit$coefficients)
  stopifnot(now_fit$status == 1L, before_fit$status == 1L,
            abs(objective(prob, now_fit$coefficients) - opt) <= 1e-6 * abs(opt),
            violation(prob, now_fit$coefficients) <= 1e-8)
  peer_gap <- (objective(prob, peer_beta) - opt) / abs(opt)
  k <- if (cs$n * cs$p > 2e6) max(5L, runs %/% 3L) else runs
  fns <- list(now = function() fit_with(prob, TRUE),
              before = function() fit_with(prob, FALSE), peer = solve_peer)
  ## As bench.R times: a collection before every run, and a solve shorter
  ## than 20 ms repeated within its run so that the run lasts about 20 ms
  ## (the collections its own allocations call for then fall within its
  ## runs, as they do in a loop of fits).  Also timed: one call right after
  ## a collection, every cache emptied by it.
  reps <- vapply(fns, function(f) {
    t0 <- now(); f(); max(1L, min(200L, as.integer(ceiling(0.02 / max(now() - t0, 1e-6)))))
  }, 1L)
  run <- function(f, times) {
    invisible(gc(FALSE))
    t0 <- now()
    for (i in seq_len(times)) f()
    (now() - t0) / times
  }
  t <- matrix(NA_real_, k, 3)
  single <- matrix(NA_real_, k, 3)
  for (r in seq_len(k)) for (j in 1:3) {
    t[r, j] <- run(fns[[j]], reps[[j]])
    single[r, j] <- run(fns[[j]], 1L)
  }
  ## columns in the order now, before, peer
  single <- apply(single, 2, median)
  med <- apply(t, 2, median)
  rows[[length(rows) + 1]] <- data.frame(
    problem = cs$label, n = cs$n, p = cs$p,
    before = med[2], before_its = iterations(before_fit),
    now = med[1], now_its = iterations(now_fit),
    peer = med[3], peer_name = sub("rq.fit.", "", peer$name, fixed = TRUE),
    peer_gap = peer_gap, single_now = single[1], single_peer = single[3],
    stringsAsFactors = FALSE)
  r <- rows[[length(rows)]]
  cat(sprintf("%-26s %6d %3d  before %9s %-22s now %9s %-22s %s %9s  peer/ours %.2f -> %.2f  one call %.2f  (peer gap %.1e)\n",
              r$problem, r$n, r$p, fmt(r$before), r$before_its, fmt(r$now),
              r$now_its, r$peer_name, fmt(r$peer), r$peer / r$before,
              r$peer / r$now, r$single_peer / r$single_now, r$peer_gap))
}
tab <- do.call(rbind, rows)
if (nzchar(out_file)) {
  lines <- c("| problem | n | p | before: crq.fit (iterations) | now: crq.fit (iterations) | peer | peer / ours before | now | speed-up | one call after a collection: ours, peer, peer / ours |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
             sprintf("| %s | %d | %d | %s (%s) | %s (%s) | %s %s | %.2f | %.2f | %.2f | %s, %s, %.2f |",
                     tab$problem, tab$n, tab$p, sapply(tab$before, fmt),
                     tab$before_its, sapply(tab$now, fmt), tab$now_its,
                     tab$peer_name, sapply(tab$peer, fmt), tab$peer / tab$before,
                     tab$peer / tab$now, tab$before / tab$now,
                     sapply(tab$single_now, fmt), sapply(tab$single_peer, fmt),
                     tab$single_peer / tab$single_now))
  ## growth of our time from n = 1000 to 10000
  g <- split(tab, paste(tab$problem, tab$p))
  growth <- vapply(g, function(d) {
    a <- d[d$n == 1000, ]; b <- d[d$n == 10000, ]
    if (nrow(a) != 1 || nrow(b) != 1) return("")
    sprintf("| %s | %d | n^%.2f | n^%.2f | n^%.2f |", a$problem, a$p,
            log10(b$before / a$before), log10(b$now / a$now),
            log10(b$peer / a$peer))
  }, "")
  lines <- c(lines, "", "Growth from n = 1000 to 10000:", "",
             "| problem | p | before | now | peer |", "|---|---:|---:|---:|---:|",
             growth[nzchar(growth)])
  writeLines(lines, out_file)
}
