## The default fit at scale: cqss()'s default (lambda by 5-fold
## cross-validation), lambda = "sic" and the whole-path CV against quantreg's
## rqss at one fixed lambda and on a 10-point lambda grid, one and three tau,
## n = 1e3 .. 1e5: time and peak memory, each fit in a process of its own.
##
##   Rscript bench/scale.R [OUT] [--n 1e3,5e3,2e4] [--tau 1,3]
##       [--fits default,sic,cvpath,rqss1,rqssgrid] [--runs 3] [--once 60]
##       [--timeout 600] [--mem 8] [--mem-rqss 16] [--path-max 2e4]
##       [--grid-max 2e4] [--no-binding] [--title TEXT] [--add PREV.rds]
##
## (bash bench/scale.sh ... installs what it needs first.)  OUT (default
## build/bench-scale.md) receives the Markdown tables, rewritten after every
## cell, so that an interrupted run keeps what it measured; OUT.rds (OUT
## without .md) keeps the figures.  --add PREV.rds starts from the figures
## of an earlier run: the cells and fits run now replace theirs, the others
## are kept, and the tables show both (a column re-measured after a change,
## or a cap raised for one fit).
##
## Method.  Every fit runs in a fresh `Rscript bench/R/scale-fit.R` under
## `/usr/bin/time -v` (peak resident set: "Maximum resident set size"),
## inside `prlimit --as` (the memory cap: a fit that outgrows it fails to
## allocate and is reported "killed"; --mem GiB for ours, --mem-rqss for
## rqss, whose sparse Cholesky takes about 8 GiB at n = 1e5) and `timeout`
## (reported "> T s").  The
## child times the fit alone (R's start-up and the loading of the packages
## excluded) and prints it.  The baseline is the same process that loads
## zarn99 and quantreg and draws the data without fitting; memory is the
## median peak RSS of a fit's runs minus the baseline's median in its cell.
## The fits of one cell (n, tau) are run in rounds, the order rotated from
## round to round, so that noise falls on every rival alike; a fit whose
## first run is longer than --once seconds is not repeated, the others give
## the median of --runs runs.  A fit that exceeded the timeout or the cap is
## not run at larger n, nor with three tau at the same n.

args <- commandArgs(trailingOnly = TRUE)
value <- function(name, default) {
  k <- match(name, args)
  if (is.na(k) || k == length(args)) default else args[k + 1]
}
num_list <- function(s) as.numeric(strsplit(s, ",", fixed = TRUE)[[1]])
opts <- c("--n", "--tau", "--fits", "--runs", "--once", "--timeout", "--mem",
          "--mem-rqss", "--path-max", "--grid-max", "--title", "--add")
positional <- args[!(args %in% c(opts, "--no-binding")) &
                   !(c("", head(args, -1)) %in% opts)]
out_file <- if (length(positional)) positional[1] else "build/bench-scale.md"
ns <- num_list(value("--n", "1e3,5e3,2e4,4e4,1e5"))
ntaus <- as.integer(num_list(value("--tau", "1,3")))
fits <- strsplit(value("--fits", "default,sic,cvpath,rqss1,rqssgrid"), ",")[[1]]
runs <- as.integer(value("--runs", 3))
once <- as.numeric(value("--once", 60))
timeout <- as.integer(value("--timeout", 600))
mem_gib <- as.numeric(value("--mem", 8))
mem_rqss <- as.numeric(value("--mem-rqss", 16))
add_file <- value("--add", "")
rds_file <- paste0(sub("\\.md$", "", out_file), ".rds")
path_max <- as.numeric(value("--path-max", 2e4))
grid_max <- as.numeric(value("--grid-max", 2e4))
binding <- !("--no-binding" %in% args)
title <- value("--title", "The default fit at scale")

here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1])) else "bench"
})
source(file.path(here, "R", "scale-data.R"))
child <- file.path(here, "R", "scale-fit.R")
suppressPackageStartupMessages({
  library(zarn99)
  library(quantreg)
})
for (tool in c("/usr/bin/time", "timeout", "prlimit"))
  if (!nzchar(Sys.which(tool)))
    stop(tool, " is missing (Debian packages time, coreutils, util-linux)")

fit_names <- c(default = "cqss default (CV)", sic = "lambda = \"sic\"",
               cvpath = "whole-path CV", rqss1 = "rqss, one λ",
               rqssgrid = "rqss, 10-point λ grid")
fits <- intersect(names(fit_names), fits)
now <- function() as.numeric(Sys.time())

## ---- one fit in its own process ------------------------------------------------

## the memory cap of a fit, GiB
cap_of <- function(fit) if (startsWith(fit, "rqss")) mem_rqss else mem_gib

## state: ok, timeout, killed (out of memory under the cap) or failed
run_child <- function(fit, n, ntau, truth) {
  tf <- tempfile("scale-time")
  of <- tempfile("scale-out")
  ef <- tempfile("scale-err")
  on.exit(unlink(c(tf, of, ef)))
  cmd <- sprintf(paste("timeout -k 10 %d /usr/bin/time -v -o %s prlimit --as=%.0f --",
                       "Rscript %s %s %d %d %s >%s 2>%s"),
                 timeout, tf, cap_of(fit) * 2^30, shQuote(child), fit, n, ntau,
                 truth, of, ef)
  status <- system(cmd)
  tv <- if (file.exists(tf)) readLines(tf, warn = FALSE) else character()
  rss <- sub(".*:\\s*", "", grep("Maximum resident set size", tv, value = TRUE))
  rss <- if (length(rss)) as.numeric(rss) * 1024 else NA_real_
  res <- grep("^ZARN_SCALE ", readLines(of, warn = FALSE), value = TRUE)
  err <- readLines(ef, warn = FALSE)
  if (status %in% c(124L, 137L))
    return(list(state = "timeout", seconds = NA_real_, rss = rss, lambda = ""))
  if (status == 0L && length(res)) {
    secs <- as.numeric(sub(".*seconds=(\\S+).*", "\\1", res))
    lam <- sub(".*lambda=(\\S*).*", "\\1", res)
    return(list(state = "ok", seconds = secs, rss = rss, lambda = lam))
  }
  oom <- any(grepl("cannot allocate|bad_alloc|memory exhausted", err))
  list(state = if (oom) "killed" else "failed", seconds = NA_real_, rss = rss,
       lambda = "", message = paste(tail(err, 3), collapse = " / "))
}

## ---- the cells -------------------------------------------------------------------

cells <- list()
for (ntau in ntaus) for (n in ns)
  cells[[length(cells) + 1]] <- list(n = n, ntau = ntau, truth = "smooth")
if (binding && 1L %in% ntaus)
  cells[[length(cells) + 1]] <- list(n = 5000, ntau = 1L, truth = "binding")

## summary[[key]][[fit]]: state, seconds (median), mem (median above the
## baseline), runs, lambda; cap (GiB) when killed
key_of <- function(n, ntau, truth) sprintf("%s/%d/%g", truth, ntau, n)
summary <- list()
notes <- character()   # failures, named "fit key" (a re-run drops its own)
shown <- list()    # the cells of the tables: those of --add, then these
prev_runs <- list()
if (nzchar(add_file)) {
  prev <- readRDS(add_file)
  summary <- prev$summary
  notes <- prev$notes
  shown <- prev$cells
  prev_runs <- prev$runs
}
cell_order <- function(cl) {
  keys <- vapply(cl, function(x) key_of(x$n, x$ntau, x$truth), "")
  cl <- cl[!duplicated(keys)]
  cl[order(vapply(cl, function(x) x$truth != "smooth", NA),
           vapply(cl, `[[`, 0, "ntau"), vapply(cl, `[[`, 0, "n"))]
}

## why a fit is not run in a cell ("" if it is)
skip_reason <- function(fit, cl) {
  if (fit == "cvpath" && cl$n > path_max) return("—")
  if (fit == "rqssgrid" && cl$n > grid_max) return("—")
  for (k in names(summary)) {
    s <- summary[[k]][[fit]]
    if (is.null(s) || !(s$state %in% c("timeout", "killed"))) next
    p <- strsplit(k, "/", fixed = TRUE)[[1]]
    pn <- as.numeric(p[3]); pt <- as.integer(p[2])
    if (p[1] != cl$truth || pt > cl$ntau || pn > cl$n ||
        (pt == cl$ntau && pn == cl$n)) next
    where <- if (pn < cl$n) sprintf("n = %s%s", n_text(pn),
                                    if (pt < cl$ntau) ", one τ" else "") else "one τ"
    return(sprintf("not run: %s %s", where, state_text(s)))
  }
  ""
}

state_text <- function(s)
  switch(s$state, timeout = sprintf("> %d s", s$timeout),
         killed = sprintf("killed (> %g GiB)", s$cap), failed = "failed",
         s$state)

run_cell <- function(cl) {
  key <- key_of(cl$n, cl$ntau, cl$truth)
  todo <- c("baseline", Filter(function(f) !nzchar(skip_reason(f, cl)), fits))
  rec <- setNames(lapply(todo, function(f) list()), todo)
  notes <<- notes[!(names(notes) %in% paste(todo, key))]
  for (r in seq_len(runs)) {
    members <- if (r == 1) todo else c("baseline", Filter(function(f) {
      first <- rec[[f]][[1]]
      first$state == "ok" && first$seconds <= once
    }, setdiff(todo, "baseline")))
    if (r > 1 && length(members) == 1) break
    ord <- members[(seq_along(members) + r - 2) %% length(members) + 1]
    for (f in ord) {
      res <- run_child(f, cl$n, cl$ntau, cl$truth)
      rec[[f]][[length(rec[[f]]) + 1]] <- res
      cat(sprintf("  %-9s n = %6g tau = %d %-7s run %d: %s, peak RSS %s\n", f,
                  cl$n, cl$ntau, cl$truth, r,
                  if (res$state == "ok") sprintf("%.2f s", res$seconds) else res$state,
                  if (is.na(res$rss)) "?" else sprintf("%.0f MiB", res$rss / 2^20)))
      if (!is.null(res$message))
        notes <<- c(notes, setNames(sprintf("%s, n = %s, %d τ, %s: %s: %s",
          fit_names[[f]], n_text(cl$n), cl$ntau, cl$truth, res$state,
          res$message), paste(f, key)))
    }
  }
  base <- median(vapply(rec$baseline, `[[`, 0, "rss"), na.rm = TRUE)
  s <- summary[[key]]
  if (is.null(s)) s <- list()
  s$baseline <- base
  for (f in fits) {
    why <- skip_reason(f, cl)
    if (nzchar(why) || is.null(rec[[f]])) {
      s[[f]] <- list(state = "skipped", text = why)
      next
    }
    ok <- Filter(function(x) x$state == "ok", rec[[f]])
    if (!length(ok)) {
      s[[f]] <- list(state = rec[[f]][[1]]$state, rss = rec[[f]][[1]]$rss,
                     cap = cap_of(f), timeout = timeout)
      next
    }
    s[[f]] <- list(state = "ok",
                   seconds = median(vapply(ok, `[[`, 0, "seconds")),
                   mem = median(vapply(ok, `[[`, 0, "rss")) - base,
                   runs = length(ok), lambda = ok[[1]]$lambda)
  }
  summary[[key]] <<- s
  shown <<- cell_order(c(shown, list(cl)))
}

## ---- formatting --------------------------------------------------------------------

fmt_secs <- function(t)
  if (t < 1) sprintf("%.2f s", t) else if (t < 10) sprintf("%.1f s", t) else
    sprintf("%.0f s", t)
fmt_mem <- function(b) {
  mib <- b / 2^20
  if (abs(mib) < 1024) sprintf("%+.0f MiB", mib)
  else if (abs(mib) < 10240) sprintf("%+.1f GiB", mib / 1024)
  else sprintf("%+.0f GiB", mib / 1024)
}
time_cell <- function(s) {
  if (is.null(s)) return("—")
  if (s$state == "skipped") return(s$text)
  if (s$state != "ok") return(state_text(s))
  paste0(fmt_secs(s$seconds), if (s$runs == 1 && runs > 1) " (1 run)" else "")
}
mem_cell <- function(s) {
  if (is.null(s) || s$state == "skipped") return("—")
  if (s$state != "ok") return(state_text(s))
  fmt_mem(s$mem)
}
n_text <- function(n) formatC(n, format = "d", big.mark = ",")

## slope of log y on log n over the points given, with the range
slope <- function(n, y) {
  ok <- is.finite(y) & y > 0
  n <- n[ok]; y <- y[ok]
  if (length(n) < 2) return(list(b = NA_real_, text = "—"))
  b <- unname(coef(lm(log(y) ~ log(n)))[2])
  list(b = b, text = sprintf("%.2f (n %s–%s)", b, n_text(min(n)), n_text(max(n))))
}
growth <- function(ntau, f, what) {
  n <- numeric(); y <- numeric()
  for (m in sort(unique(vapply(shown, `[[`, 0, "n")))) {
    s <- summary[[key_of(m, ntau, "smooth")]][[f]]
    if (is.null(s) || s$state != "ok") next
    v <- if (what == "seconds") s$seconds else s$mem
    ## a memory within a few MiB of the baseline is noise, not growth
    if (what == "mem" && v < 4 * 2^20) next
    n <- c(n, m); y <- c(y, v)
  }
  top <- order(n, decreasing = TRUE)[seq_len(min(2, length(n)))]
  list(all = slope(n, y), top = slope(n[top], y[top]))
}

git <- function(...) tryCatch(
  system2("git", c("-C", shQuote(here), ...), stdout = TRUE, stderr = FALSE),
  error = function(e) "", warning = function(w) "")

## the factor between rqss's lambda and ours, checked once: degree 1, a knot
## at every x, so that both fit the same space with the same penalty
scale_check <- local({
  d <- scale_data(300)
  df <- as.data.frame(d)
  f <- cqss(d$x, d$y, degree = 1, knots = d$x, lambda = 0.3)
  r <- rqss(y ~ qss(x, lambda = 0.6), tau = 0.5, data = df)
  max(abs(fitted(f) - predict(r, newdata = df)))
})

## this run: the commit (with local changes to the measured code, if any),
## the date and the time taken; a run with --add lists the earlier ones
this_run <- local({
  sha <- git("rev-parse", "--short", "HEAD")
  dirty <- length(git("status", "--porcelain", "--untracked-files=no", "--",
                      "rpkg", "src", "include", "CMakeLists.txt")) > 0
  branch <- git("rev-parse", "--abbrev-ref", "HEAD")
  list(commit = paste0(if (length(sha)) sha else "?",
                       if (dirty) " with local changes" else "",
                       if (length(branch)) sprintf(" (%s)", branch) else ""),
       date = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"))
})
header_lines <- function(elapsed) {
  cpu <- tryCatch(trimws(sub("^model name\\s*:", "", grep("^model name",
    readLines("/proc/cpuinfo"), value = TRUE)[1])), error = function(e) "?")
  all <- c(prev_runs, if (length(cells)) list(c(this_run, elapsed = elapsed)))
  when <- vapply(all, function(r) sprintf("commit %s, %s, %.0f min", r$commit,
                                          r$date, r$elapsed / 60), "")
  sprintf("zarn99 %s; %s, %d logical cores; %s; quantreg %s. Measured on %s.",
          packageVersion("zarn99"), cpu, parallel::detectCores(),
          R.version.string, packageVersion("quantreg"),
          paste(c(when[1], if (length(when) > 1)
            paste("re-run with --add on", when[-1])), collapse = "; "))
}

table_lines <- function(elapsed) {
  ## the fits of this run and of --add, the latter's cells
  cols <- names(fit_names)[vapply(names(fit_names), function(f)
    any(vapply(summary, function(s) !is.null(s[[f]]), NA)), NA)]
  tau_shown <- sort(unique(vapply(shown, `[[`, 0L, "ntau")))
  hdr <- c("n", "τ", unlist(lapply(cols, function(f)
    if (f == "default") c(fit_names[[f]], "memory above R's baseline") else fit_names[[f]])))
  lines <- c(paste0("## ", title), "", header_lines(elapsed), "",
    "Time of the fit alone (median of the runs; one run when longer than",
    sprintf("%g s), in a process of its own; memory: peak resident set of that", once),
    "process minus the baseline (the same process loading zarn99 and quantreg",
    sprintf("and drawing the data, without fitting). Timeout %d s, memory cap %g GiB", timeout, mem_gib),
    sprintf("of address space (`prlimit --as`) for ours, %g GiB for rqss. Data: x = sort(runif(n)), y = 3 Φ(6 (x − 0.5)) + (0.2 + x) 0.5 e, e ~ N(0, 1); `shape = \"increasing\"`, default knots (20, degree 2); one τ = 0.5, three τ = 0.1, 0.5, 0.9 (ours: non-crossing curves in one fit; rqss: one fit per τ). rqss: `rqss(y ~ qss(x, constraint = \"I\", lambda))` at λ = %g, twice a typical λ of ours (those chosen are in the second table): rqss's λ is twice ours for the same fit (a degree-1 fit of ours with a knot at every x agrees with rqss at twice its λ to %.0e), the grid 10^seq(−2, 2, length = 10). Whole-path CV: `lambda = \"cv\", lambda.search = \"path\"`.",
            mem_rqss, scale_rqss_lambda, scale_check),
    "",
    paste0("| ", paste(hdr, collapse = " | "), " |"),
    paste0("|", paste(rep("---:", length(hdr)), collapse = "|"), "|"))
  for (cl in shown) {
    s <- summary[[key_of(cl$n, cl$ntau, cl$truth)]]
    if (is.null(s)) next
    row <- c(if (cl$truth == "binding") sprintf("%s, **binding truth**", n_text(cl$n))
             else n_text(cl$n), cl$ntau)
    for (f in cols) {
      row <- c(row, time_cell(s[[f]]))
      if (f == "default") row <- c(row, mem_cell(s[[f]]))
    }
    lines <- c(lines, paste0("| ", paste(row, collapse = " | "), " |"))
  }
  if (any(vapply(shown, `[[`, "", "truth") == "binding"))
    lines <- c(lines, "",
      "**binding truth**: y = sin(3x) + x + (0.2 + x) 0.5 e, which falls on (0.64, 1): the increasing constraint binds there.")

  lines <- c(lines, "", "Memory above the baseline of every fit, the baseline itself, and the lambdas chosen (CV; SIC):", "",
    paste0("| n | τ | baseline | ", paste(fit_names[cols], collapse = " | "),
           " | λ by CV | λ by SIC |"),
    paste0("|", paste(rep("---:", length(cols) + 5), collapse = "|"), "|"))
  for (cl in shown) {
    s <- summary[[key_of(cl$n, cl$ntau, cl$truth)]]
    if (is.null(s)) next
    lam <- function(f) if (!is.null(s[[f]]) && s[[f]]$state == "ok")
      gsub(";", ", ", s[[f]]$lambda) else "—"
    row <- c(paste0(n_text(cl$n), if (cl$truth == "binding") ", binding" else ""),
             cl$ntau, sprintf("%.0f MiB", s$baseline / 2^20),
             vapply(cols, function(f) mem_cell(s[[f]]), ""),
             lam("default"), lam("sic"))
    lines <- c(lines, paste0("| ", paste(row, collapse = " | "), " |"))
  }

  lines <- c(lines, "", "Growth in n, exponent b of time ~ n^b (least squares on log-log, over every n measured and over the top two):", "",
    "| fit | τ | time, all n | time, top two n | memory, all n | memory, top two n |",
    "|---|---:|---:|---:|---:|---:|")
  for (ntau in tau_shown) for (f in cols) {
    g <- growth(ntau, f, "seconds")
    gm <- growth(ntau, f, "mem")
    lines <- c(lines, sprintf("| %s | %d | %s | %s | %s | %s |", fit_names[[f]],
                              ntau, g$all$text, g$top$text, gm$all$text, gm$top$text))
  }

  ## the targets of the default fit, where measured
  get <- function(n, ntau, f) summary[[key_of(n, ntau, "smooth")]][[f]]
  conds <- list()
  add <- function(what, target, got) if (!is.null(got))
    conds[[length(conds) + 1]] <<- c(what, got[1], target, got[2])
  ## measured value and verdict of a fit's summary s (NULL: not in this run)
  judge <- function(s, text, ok) {
    if (is.null(s)) return(NULL)
    if (s$state == "skipped") return(c(s$text, "no"))
    if (s$state != "ok") return(c(state_text(s), "no"))
    c(text(s), if (ok(s)) "yes" else "no")
  }
  d20 <- get(2e4, 1, "default"); r20 <- get(2e4, 1, "rqss1")
  if (!is.null(r20) && r20$state == "ok")
    add("n = 20,000, one τ: default / rqss one λ", "≤ 3",
        judge(d20, function(s) sprintf("%.1f×", s$seconds / r20$seconds),
              function(s) s$seconds <= 3 * r20$seconds))
  s1 <- get(1e5, 1, "default")
  add("n = 100,000, one τ: default, time", "≤ 30 s",
      judge(s1, function(s) fmt_secs(s$seconds), function(s) s$seconds <= 30))
  add("n = 100,000, one τ: default, memory above baseline", "≤ 1 GiB",
      judge(s1, function(s) fmt_mem(s$mem), function(s) s$mem <= 2^30))
  add("n = 100,000, three τ: default, time", "≤ 60 s",
      judge(get(1e5, 3, "default"), function(s) fmt_secs(s$seconds),
            function(s) s$seconds <= 60))
  for (ntau in tau_shown) {
    g <- growth(ntau, "default", "seconds")
    for (w in c("all", "top"))
      if (is.finite(g[[w]]$b))
        add(sprintf("default, %d τ: growth exponent of time, %s", ntau,
                    if (w == "all") "all n" else "top two n"), "≤ 1.3",
            c(g[[w]]$text, if (g[[w]]$b <= 1.3) "yes" else "no"))
  }
  if (length(conds))
    lines <- c(lines, "", "Targets of the default fit:", "",
      "| condition | measured | target | met |", "|---|---:|---:|---|",
      vapply(conds, function(x) paste0("| ", paste(x, collapse = " | "), " |"), ""))
  if (length(notes))
    lines <- c(lines, "", "Failures:", "", paste0("- ", unname(notes)))
  c(lines, "")
}

write_out <- function(lines) {
  dir.create(dirname(out_file), recursive = TRUE, showWarnings = FALSE)
  writeLines(lines, out_file)
}

## ---- run -----------------------------------------------------------------------------

t_start <- now()
cat(sprintf("%d cells, fits %s; timeout %d s, cap %g GiB\n", length(cells),
            paste(fits, collapse = ", "), timeout, mem_gib))
for (cl in cells) {
  t_cell <- now()
  cat(sprintf("n = %g, tau = %d, %s\n", cl$n, cl$ntau, cl$truth))
  run_cell(cl)
  cat(sprintf("  [%.0f s, total %.0f s]\n", now() - t_cell, now() - t_start))
  write_out(table_lines(now() - t_start))
  saveRDS(list(cells = shown, summary = summary, notes = notes,
               runs = c(prev_runs, list(c(this_run, elapsed = now() - t_start)))),
          rds_file)
}
lines <- table_lines(now() - t_start)
write_out(lines)
cat(lines, sep = "\n")
cat("wrote", out_file, "\n")
