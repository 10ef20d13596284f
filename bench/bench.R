## Benchmark: this package's solver against the quantile-regression solvers
## R users pick today, on the same seeded problems, in one process.
##
##   Rscript bench/bench.R [--smoke] [--runs N] [--out FILE] [--only FAMILY]
##
## For every problem: one check run of every solver (the optimum must agree
## with ours to 1e-6 relative on the objective, and the constraints must
## hold), then N timed runs interleaved run by run, so that noise on the
## machine falls on every solver alike.  Writes a Markdown table.

args <- commandArgs(trailingOnly = TRUE)
flag <- function(name) any(args == name)
value <- function(name, default) {
  k <- match(name, args)
  if (is.na(k) || k == length(args)) default else args[k + 1]
}
smoke <- flag("--smoke")
runs <- as.integer(value("--runs", if (smoke) 2 else 5))
out_file <- value("--out", if (smoke) "build/bench-smoke.md" else "bench/results.md")
only <- value("--only", "")
cap <- as.numeric(value("--cap", 20))   # seconds: a slower peer solve is not repeated
options(bench.cap = cap)
fortran_cap <- 2
rtol <- 1e-6

here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f[1])) else "bench"
})
source(file.path(here, "R", "problems.R"))
source(file.path(here, "R", "solvers.R"))
source(file.path(here, "R", "sic.R"))
suppressPackageStartupMessages(library(zarn99))

## ---- the problem grid --------------------------------------------------------

grid <- function() {
  if (smoke) {
    ns <- c(200, 400); ps <- 5; path_ns <- 200; path_ps <- 8
    path_np_max <- Inf
  } else {
    ns <- c(500, 2000, 10000, 50000); ps <- c(5, 20, 50)
    ## a path has hundreds of breakpoints (671 at n = 2000, p = 10) and the
    ## peers solve at every one of them
    path_ns <- c(500, 1000, 2000); path_ps <- c(10, 20, 50); path_np_max <- 25000
    ## (the corner n = 50000, p = 50 costs rq.fit.br about 10 s a solve)
  }
  probs <- list()
  ## make(n, p) draws the problem; n and p are bound here, one problem each
  add <- function(family, n, p, make) {
    force(n); force(p)
    probs[[length(probs) + 1]] <<- list(family = family, n = n, p = p,
                                         make = function() make(n, p))
  }
  for (p in ps) for (n in ns) {
    add("gauss, tau = 0.5", n, p, function(n, p) make_gauss(n, p, 0.5, 1000 + p))
    add("gauss, tau = 0.1", n, p, function(n, p) make_gauss(n, p, 0.1, 2000 + p))
    add("spline, monotone, L1 roughness", n, p,
        function(n, p) make_spline(n, p, 0.5, n / 50, 3000 + p))
  }
  if (!smoke) for (p in ps) {
    n <- 100000
    add("spline, monotone, L1 roughness", n, p,
        function(n, p) make_spline(n, p, 0.5, n / 50, 3000 + p))
  }
  for (n in if (smoke) 300 else c(1000, 5000)) {
    add("ties, median regression on (1, x, x^2)", n, 3,
        function(n, p) make_ties_regression(n, 5000 + n))
    add("ties, increasing spline, L1 roughness", n, 20,
        function(n, p) make_ties_spline(n, p, 6000 + n))
  }
  for (p in path_ps) for (n in path_ns[path_ns * p <= path_np_max])
    add("spline, lambda path", n, p, function(n, p) {
      prob <- make_spline(n, p, 0.5, n, 4000 + p)
      prob$path <- TRUE
      prob
    })
  ## large fixed solves, where crq.fit reduces the problem (crq.control's
  ## reduce): rq.fit.br and, beyond n p = 2.5e6, the direct full solve are
  ## left out (minutes per problem)
  large_ns <- if (smoke) integer(0) else c(20000, 100000)
  for (p in c(20, 50)) for (n in large_ns) {
    add("large: gauss, tau = 0.5", n, p,
        function(n, p) make_gauss(n, p, 0.5, 1000 + p))
    add("large: spline, monotone, L1 roughness", n, p,
        function(n, p) make_spline(n, p, 0.5, n / 50, 3000 + p))
  }
  ## everyday sizes, below the reduction's (bar n = 10000, p = 20): the
  ## start from the chain of pilot solves, n from 1e3 to 1e4
  every_ns <- if (smoke) integer(0) else c(1000, 2000, 5000, 10000)
  for (n in every_ns) {
    add("everyday: gauss, tau = 0.5", n, 50,
        function(n, p) make_gauss(n, p, 0.5, 1000 + p))
    add("everyday: gauss, tau = 0.1", n, 50,
        function(n, p) make_gauss(n, p, 0.1, 2000 + p))
    for (p in c(20, 50))
      add("everyday: spline, monotone, L1 roughness", n, p,
          function(n, p) make_spline(n, p, 0.5, n / 50, 3000 + p))
  }
  if (nzchar(only))
    probs <- Filter(function(pr) grepl(only, pr$family, fixed = TRUE), probs)
  ## GLPK's primal simplex grows steeply with n; beyond these sizes it would
  ## dominate the suite (a trial here: 2.7 s at n = 5000, p = 5 and 366 s
  ## at n = 50000, p = 5; a path repeats it at every breakpoint).
  glpk_max_n <- if (smoke) Inf else 2000
  glpk_max_n_path <- if (smoke) Inf else 500
  for (k in seq_along(probs)) {
    lim <- if (grepl("path", probs[[k]]$family)) glpk_max_n_path else glpk_max_n
    probs[[k]]$skip <- if (probs[[k]]$n > lim) "GLPK" else character()
    if (startsWith(probs[[k]]$family, "large:"))
      probs[[k]]$skip <- c(probs[[k]]$skip, "rq.fit.br",
                           if (probs[[k]]$n * probs[[k]]$p > 2.5e6) ".Fortran")
  }
  probs
}

## ---- helpers -----------------------------------------------------------------

now <- function() as.numeric(Sys.time())

## The points of our lambda path: the lambda of every point whose solve
## ended at an optimum (or at the iteration limit), with its coefficients.
## The last column repeats the last solution at the lower end; repeats of a
## lambda are dropped.
pick_points <- function(lams, status, coef) {
  keep <- which(status %in% c(1, 3))
  keep <- keep[!duplicated(signif(lams[keep], 10))]
  list(lams = lams[keep], betas = lapply(keep, function(j) coef[j, ]))
}
path_points <- function(P, nv)      # the solver's path store
  pick_points(P[2, ], P[3, ], t(P[6 + seq_len(nv), , drop = FALSE]))
crq_path_points <- function(fit)    # crq.fit's path
  pick_points(fit$path$lambda, fit$path$status, fit$path.coef)

rel <- function(a, b) abs(a - b) / max(abs(b), .Machine$double.xmin)

fmt_time <- function(t) {
  if (is.na(t)) return("—")
  if (t < 1e-3) sprintf("%.0f µs", t * 1e6)
  else if (t < 1) sprintf("%.2f ms", t * 1e3)
  else sprintf("%.2f s", t)
}

fmt_ratio <- function(r) if (is.na(r)) "" else sprintf(" (%.2g×)", r)

## ---- one problem ---------------------------------------------------------------

run_problem <- function(entry) {
  prob <- entry$make()
  nv <- ncol(prob$X)
  solvers <- Filter(function(s) s$applies(prob) && !(s$name %in% entry$skip),
                    all_solvers)
  ## failures: a solver disagrees with our optimum (or ours is not one);
  ## peer errors: a peer stopped or gave no answer, which says nothing
  ## about ours
  failures <- character()
  fail <- function(...) failures <<- c(failures, paste0(...))
  errors <- character()
  peer_error <- function(...) errors <<- c(errors, paste0(...))

  ## Our answer first: it sets the lambdas (path) and the reference optimum.
  ## Its peak memory is measured on this run: the most R memory in use
  ## during the call above what was in use before it (inputs excluded,
  ## copies included).
  ref_fn <- ours_crq$prepare(prob, prob$lam)
  invisible(gc(reset = TRUE))
  base <- sum(gc()[, 2])
  t0 <- now()
  ref <- ref_fn()
  t_ref <- now() - t0
  peak <- sum(gc()[, 6]) - base
  if (isTRUE(prob$path)) {
    pts <- crq_path_points(ref$fit)
    lams <- pts$lams
    ref_betas <- pts$betas
  } else {
    lams <- prob$lam
    ref_betas <- ref$betas
  }
  ref_obj <- mapply(function(b, l) objective(prob, b, l), ref_betas, lams)
  if (!(ref$status %in% c(1, 3)) && !isTRUE(prob$path))
    fail("crq.fit: status ", ref$status)
  if (!isTRUE(prob$path) && !is.null(ref$fit$objective) &&
      rel(ref$fit$objective, ref_obj) > rtol)
    fail("crq.fit: reported objective ", format(ref$fit$objective, digits = 15),
         " but its coefficients give ", format(ref_obj, digits = 15))
  v <- max(sapply(ref_betas, function(b) violation(prob, b)))
  if (v > rtol) fail("crq.fit: constraints violated by ", format(v, digits = 3))

  ## Check run of every solver (it is also the warm-up).
  fns <- list()
  first <- list()
  slow <- character()
  full_itot <- NA  # the solver's own walk from zero (the direct call)
  for (s in solvers) {
    fn <- if (identical(s$name, "crq.fit")) ref_fn else s$prepare(prob, lams, ref$fit)
    t0 <- now()
    res <- if (identical(s$name, "crq.fit")) ref else
      tryCatch(fn(), error = function(e) e)
    dt <- if (identical(s$name, "crq.fit")) t_ref else now() - t0
    if (inherits(res, "error")) {
      peer_error(s$name, ": stopped with: ", conditionMessage(res))
      next
    }
    fns[[s$name]] <- fn
    first[[s$name]] <- dt
    if (identical(s$name, ".Fortran")) full_itot <- res$itot
    ## the direct call only shows the wrapper's cost, which one run of a
    ## long solve shows as well
    if (dt > cap || (identical(s$name, ".Fortran") && dt > fortran_cap))
      slow <- c(slow, s$name)
    if (identical(s$name, "crq.fit")) next
    if (identical(s$name, ".Fortran") && isTRUE(prob$path)) {
      pp <- path_points(res$path, nv)
      if (length(pp$lams) != length(lams) ||
          max(abs(pp$lams - lams) / lams) > rtol) {
        fail(".Fortran: path with ", length(pp$lams),
             " points against crq.fit's ", length(lams))
        next
      }
      betas <- pp$betas
    } else {
      betas <- res$betas
    }
    obj <- mapply(function(b, l) objective(prob, b, l), betas, lams)
    missing <- which(is.na(obj))
    if (length(missing)) {
      peer_error(s$name, sprintf(": no answer at %d of %d lambdas (%s): %s",
                                 length(missing), length(lams),
                                 paste(signif(lams[head(missing, 5)], 6),
                                       collapse = ", "),
                                 as.character(res$status)))
      if (length(missing) == length(lams)) next
      obj[missing] <- ref_obj[missing]
      betas[missing] <- ref_betas[missing]
    }
    worst <- which.max(abs(obj - ref_obj) / abs(ref_obj))
    if (rel(obj[worst], ref_obj[worst]) > rtol)
      fail(s$name, ": objective ", format(obj[worst], digits = 12), " against ours ",
           format(ref_obj[worst], digits = 12),
           if (length(lams) > 1) sprintf(" at lambda %.6g", lams[worst]),
           if (obj[worst] < ref_obj[worst]) " (ours is higher)" else "")
    v <- max(sapply(betas, function(b) violation(prob, b)))
    if (v > rtol) fail(s$name, ": constraints violated by ", format(v, digits = 3))
    if (!identical(s$name, ".Fortran") && !identical(res$status, 0) &&
        !length(missing))
      peer_error(s$name, ": ", res$status)
    if (identical(s$name, ".Fortran") && !(res$status %in% c(1, 3)))
      fail(".Fortran: status ", res$status)
  }

  ## Timed runs, interleaved, the order rotated from run to run.  Fast
  ## solves are repeated within a run so that one run lasts about 20 ms.
  timed <- setdiff(names(fns), slow)
  reps <- sapply(timed, function(nm)
    max(1L, min(200L, as.integer(ceiling(0.02 / max(first[[nm]], 1e-6))))))
  times <- matrix(NA_real_, runs, length(timed), dimnames = list(NULL, timed))
  for (r in seq_len(runs)) {
    ord <- timed[(seq_along(timed) + r - 2) %% length(timed) + 1]
    for (nm in ord) {
      invisible(gc(verbose = FALSE))
      fn <- fns[[nm]]
      k <- reps[[nm]]
      t0 <- now()
      for (i in seq_len(k)) fn()
      times[r, nm] <- (now() - t0) / k
    }
  }
  med <- sapply(names(fns), function(nm)
    if (nm %in% slow) first[[nm]] else median(times[, nm]))

  list(family = entry$family, n = entry$n, p = entry$p, m = nrow(prob$X),
       points = length(lams), med = med, slow = slow, peak = peak,
       failures = failures, errors = errors, itot = if (!is.null(ref$fit$iterations)) ref$fit$iterations[["total"]] else NA,
       reduction = ref$fit$reduction, pilots = ref$fit$pilots,
       full_itot = full_itot)
}

## ---- run everything --------------------------------------------------------------

entries <- grid()
cat(sprintf("%d problems, %d timed runs each%s\n", length(entries), runs,
            if (smoke) " (smoke)" else ""))
t_start <- now()
results <- list()
for (entry in entries) {
  cat(sprintf("%-32s n = %6d p = %3d ... ", entry$family, entry$n, entry$p))
  t_problem <- now()
  r <- run_problem(entry)
  results[[length(results) + 1]] <- r
  cat(sprintf("ours %s [%.0f s]", fmt_time(r$med[["crq.fit"]]), now() - t_problem))
  if (length(r$failures)) cat("  FAILED:", paste(r$failures, collapse = "; "))
  if (length(r$errors)) cat("  peer error:", paste(r$errors, collapse = "; "))
  cat("\n")
}
## the cqss SIC family: a section of its own (--only "cqss SIC")
sic <- if (!nzchar(only) || grepl(only, "cqss SIC", fixed = TRUE))
  sic_family(smoke, runs, cap)
elapsed <- now() - t_start

## ---- the table ---------------------------------------------------------------------

solver_names <- sapply(all_solvers, `[[`, "name")
cols <- solver_names[sapply(solver_names, function(nm)
  any(sapply(results, function(r) nm %in% names(r$med))))]

cpu <- tryCatch({
  l <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1]
  trimws(sub("^model name\\s*:", "", l))
}, error = function(e) "unknown")
cores <- parallel::detectCores(logical = TRUE)
phys <- parallel::detectCores(logical = FALSE)
glpk_version <- function()
  .C("Rglpk_get_engine_version", v = character(1), PACKAGE = "Rglpk")$v
blas <- tryCatch(sessionInfo()$BLAS, error = function(e) "")

lines <- c(
  "# Benchmark results", "",
  sprintf("- date: %s", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  sprintf("- processor: %s, %d logical cores (%s physical)", cpu, cores,
          if (is.na(phys)) "?" else phys),
  sprintf("- %s; quantreg %s; GLPK %s (Rglpk %s); zarn99 %s",
          R.version.string, packageVersion("quantreg"),
          glpk_version(), packageVersion("Rglpk"),
          packageVersion("zarn99")),
  sprintf("- BLAS: %s", blas),
  sprintf("- %d timed runs per solver and problem, interleaved; median time of one solve.%s",
          runs, if (smoke) " Smoke run: tiny sizes, not a measurement." else ""),
  sprintf("- whole suite: %.0f s", elapsed),
  "",
  "Times are medians of one solve; in brackets the ratio of the peer's time",
  "to crq.fit's (above 1: we are faster). `.Fortran` is our solver entry",
  "called directly on prepared arrays, so crq.fit minus .Fortran is the",
  "wrapper's cost. Peers are timed on their solver call only; the lambda",
  "path row times our whole path against the peer solving at every one of",
  "our breakpoints. Peak memory: the most R memory one crq.fit call used",
  "above its inputs. `—`: not applicable or not run (see notes).", "")

for (fam in unique(sapply(results, `[[`, "family"))) {
  rs <- Filter(function(r) r$family == fam, results)
  fcols <- cols[sapply(cols, function(nm) any(sapply(rs, function(r) nm %in% names(r$med))))]
  path <- any(sapply(rs, function(r) r$points > 1))
  lines <- c(lines, sprintf("## %s", fam), "",
    paste0("| n | p |", if (path) " points |" else "", " our iterations |",
           paste0(" ", fcols, " |", collapse = ""), " peak memory | check |"),
    paste0("|---:|---:|", if (path) "---:|" else "", "---:|",
           paste(rep("---:|", length(fcols)), collapse = ""), "---:|---|"))
  for (r in rs) {
    ours <- r$med[["crq.fit"]]
    cells <- sapply(fcols, function(nm) {
      if (!(nm %in% names(r$med))) return("—")
      t <- r$med[[nm]]
      s <- paste0(fmt_time(t), if (nm != "crq.fit") fmt_ratio(t / ours) else "")
      if (nm %in% r$slow) s <- paste0(s, " (1 run)")
      s
    })
    lines <- c(lines, paste0("| ", format(r$n, scientific = FALSE), " | ", r$p, " |",
      if (path) paste0(" ", r$points, " |") else "",
      sprintf(" %s |", if (is.na(r$itot)) "—" else format(r$itot)),
      paste0(" ", cells, " |", collapse = ""),
      sprintf(" %.1f MB |", r$peak),
      if (length(r$failures)) " FAILED |" else if (length(r$errors))
        " ok (peer error) |" else " ok |"))
  }
  lines <- c(lines, "")
}

## Growth of the time with n at fixed p: slope of log(time) on log(n).
growth <- list()
for (r in results) {
  for (nm in names(r$med)) {
    key <- paste(r$family, r$p, nm, sep = "\r")
    growth[[key]] <- rbind(growth[[key]], c(r$n, r$med[[nm]]))
  }
}
glines <- c("## Growth with n at fixed p", "",
            "Exponent b of time ~ n^b, least squares on log-log over the n of the grid.", "",
            paste0("| family | p |", paste0(" ", cols, " |", collapse = "")),
            paste0("|---|---:|", paste(rep("---:|", length(cols)), collapse = "")))
seen <- character()
for (r in results) {
  key0 <- paste(r$family, r$p, sep = "\r")
  if (key0 %in% seen) next
  seen <- c(seen, key0)
  cells <- sapply(cols, function(nm) {
    g <- growth[[paste(r$family, r$p, nm, sep = "\r")]]
    if (is.null(g) || nrow(g) < 2) return("—")
    sprintf("%.2f (n %g–%g)", coef(lm(log(g[, 2]) ~ log(g[, 1])))[2],
            min(g[, 1]), max(g[, 1]))
  })
  glines <- c(glines, paste0("| ", r$family, " | ", r$p, " |",
                             paste0(" ", cells, " |", collapse = "")))
}
lines <- c(lines, glines, "")
if (!is.null(sic)) lines <- c(lines, sic)

## A section of one table: its heading, a sentence on what it holds, the
## header row and one row per result, from row(r).
table_section <- function(title, intro, header, rs, row)
  c(paste("##", title), "", intro, "", header,
    unlist(lapply(rs, row)), "")

## The reductions crq.fit made: pilot rows, rounds, reduced rows per round
## (kept rows of x plus the glob rows), rows moved back, iterations.
red <- Filter(function(r) !is.null(r$reduction), results)
if (length(red))
  lines <- c(lines, table_section("Reduced solves",
    "Rows of the pilot subsample, reduced solves, rows of each reduced problem (kept fidelity rows plus glob rows; penalty and constraint rows come on top), rows found on the wrong side in each round, iterations of each solve (pilot first), and whether the full problem had to be solved.",
    c("| family | n | p | pilot | rounds | reduced rows | moved | iterations | full solve |",
      "|---|---:|---:|---:|---:|---:|---:|---:|---|"),
    red, function(r) {
      x <- r$reduction
      sprintf("| %s | %d | %d | %d | %d | %s | %s | %s | %s |",
        r$family, r$n, r$p, x$pilot, x$rounds, paste(x$size, collapse = ", "),
        paste(x$moved, collapse = ", "), paste(x$iterations, collapse = ", "),
        if (x$fallback == "none") "no" else x$fallback)
    }))

## The chains of pilot solves that started crq.fit's full solves: rows
## and iterations of each pilot, iterations of the full solve after them,
## and those of the solver's own walk from zero (the direct call).
pil <- Filter(function(r) !is.null(r$pilots), results)
if (length(pil))
  lines <- c(lines, table_section("Pilot chains",
    "Rows of each pilot solve (nested subsamples of the fidelity rows), their iterations, the iterations of the full solve that starts from the last pilot's point, and the iterations of the full solve from zero (`.Fortran`, the solver's own walk).",
    c("| family | n | p | pilot rows | pilot iterations | full solve | from zero |",
      "|---|---:|---:|---:|---:|---:|---:|"),
    pil, function(r) {
      x <- r$pilots
      sprintf("| %s | %d | %d | %s | %s | %d | %s |",
        r$family, r$n, r$p, paste(x$rows, collapse = ", "),
        paste(x$iterations, collapse = ", "), r$itot - sum(x$iterations),
        format(r$full_itot))
    }))

fails <- unlist(lapply(results, function(r)
  if (length(r$failures)) sprintf("- %s, n = %d, p = %d: %s", r$family, r$n, r$p,
                                  r$failures)))
if (!is.null(sic) && any(grepl("\\*\\*no\\*\\*", sic)))
  fails <- c(fails, "- cqss SIC: the window missed the whole path's least SIC (see its table)")
perrs <- unlist(lapply(results, function(r)
  if (length(r$errors)) sprintf("- %s, n = %d, p = %d: %s", r$family, r$n, r$p,
                                r$errors)))
lines <- c(lines, "## Checks", "",
  if (length(fails)) c("Problems where the solvers disagree:", "", fails)
  else sprintf("Every solver that gave an answer reached our optimum on every problem (objective within %g relative, constraints within %g).", rtol, rtol),
  "",
  if (length(perrs)) c("Peers that stopped or gave no answer (not counted as a disagreement):", "", perrs, ""))
notes <- file.path(here, "notes.md")
if (!smoke && file.exists(notes)) lines <- c(lines, readLines(notes))

dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
writeLines(lines, out_file)
cat(sprintf("wrote %s (%.0f s)\n", out_file, elapsed))
if (length(fails)) {
  cat("benchmark check FAILED:\n", paste(fails, collapse = "\n"), "\n")
  quit(status = 1)
}
