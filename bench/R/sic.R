## The "cqss SIC" family: cqss() with lambda chosen by SIC (lambda = "sic")
## against quantreg's rqss at one fixed lambda and at a 20-point lambda
## grid, on heteroscedastic data with default knots; the window search
## checked against the whole path where the whole path is run.
##
## sic_family(smoke, runs, cap) returns the lines of its section.

make_sic <- function(n, seed) {
  set.seed(seed)
  x <- sort(runif(n))
  y <- sin(2 * pi * x) + (0.2 + x) * rnorm(n)
  list(x = x, y = y)
}

## Median time of `runs` calls, one call when the first is slower than cap
## (flagged); the last value is returned as well.
sic_time <- function(fn, runs, cap) {
  t0 <- now()
  val <- fn()
  first <- now() - t0
  if (first > cap || runs <= 1L)
    return(list(time = first, value = val, once = TRUE))
  ts <- first
  for (r in seq_len(runs - 1L)) {
    invisible(gc(verbose = FALSE))
    t0 <- now()
    val <- fn()
    ts <- c(ts, now() - t0)
  }
  list(time = median(ts), value = val, once = FALSE)
}

sic_family <- function(smoke, runs, cap) {
  suppressPackageStartupMessages(library(quantreg))
  five <- c(0.1, 0.25, 0.5, 0.75, 0.9)
  cases <- if (smoke) {
    list(list(n = 500, tau = 0.5), list(n = 2500, tau = 0.5),
         list(n = 2500, tau = five))
  } else {
    list(list(n = 1000, tau = 0.5), list(n = 5000, tau = 0.5),
         list(n = 20000, tau = 0.5), list(n = 100000, tau = 0.5),
         list(n = 20000, tau = five))
  }
  ## the whole path is run up to this n (it takes minutes beyond)
  whole_max <- if (smoke) Inf else 20000
  ## rqss costs about 35 s per fit at n = 100000: its grid there is timed
  ## on 3 of the 20 lambdas and scaled
  grid_full_max <- if (smoke) Inf else 20000
  lams <- 10^seq(-2, 2, length.out = 20)
  rows <- list()
  for (cs in cases) {
    d <- make_sic(cs$n, 7000 + cs$n)
    df <- as.data.frame(d)
    ntau <- length(cs$tau)
    cat(sprintf("%-32s n = %6d tau = %d ... ", "cqss SIC", cs$n, ntau))
    t_start <- now()
    ours <- sic_time(function() cqss(d$x, d$y, tau = cs$tau, lambda = "sic"), runs, cap)
    fit <- ours$value
    whole <- if (cs$n <= whole_max)
      sic_time(function() cqss(d$x, d$y, tau = cs$tau, lambda = "sic", lambda.search = "path"),
               1L, cap)
    rq_fixed <- sic_time(function()
      for (tau in cs$tau)
        suppressWarnings(rqss(y ~ qss(x, lambda = 1), tau = tau, data = df)),
      if (cs$n > 20000) 1L else runs, cap)
    rq_grid_one <- function(ls) {
      for (tau in cs$tau) for (l in ls)
        suppressWarnings(rqss(y ~ qss(x, lambda = l), tau = tau, data = df))
    }
    rq_grid <- if (cs$n <= grid_full_max) {
      g <- sic_time(function() rq_grid_one(lams), 1L, cap)
      g$est <- FALSE
      g
    } else {
      g <- sic_time(function() rq_grid_one(lams[c(1, 10, 20)]), 1L, cap)
      g$time <- g$time * 20 / 3
      g$est <- TRUE
      g
    }
    search <- vapply(fit$path, function(p) attr(p, "search"), "")
    agree <- NA
    if (!is.null(whole)) {
      w <- whole$value
      agree <- isTRUE(all.equal(fit$fit$sic, w$fit$sic, tolerance = 1e-10)) &&
        isTRUE(all.equal(fit$lambda, w$lambda, tolerance = 1e-10))
    }
    rows[[length(rows) + 1L]] <- list(
      n = cs$n, ntau = ntau, search = paste(unique(search), collapse = ", "),
      points = sum(vapply(fit$path, nrow, 0L)),
      whole_points = if (!is.null(whole))
        sum(vapply(whole$value$path, nrow, 0L)) else NA,
      ours = ours, whole = whole, rq_fixed = rq_fixed, rq_grid = rq_grid,
      agree = agree, lambda = fit$lambda, sic = fit$fit$sic)
    cat(sprintf("ours %s [%.0f s]%s\n", fmt_time(ours$time), now() - t_start,
                if (isFALSE(agree)) "  WINDOW MISSED THE PATH MINIMUM" else ""))
  }
  sic_lines(rows, lams)
}

sic_lines <- function(rows, lams) {
  cell <- function(t, ref, once = FALSE, est = FALSE)
    paste0(fmt_time(t), if (!missing(ref)) fmt_ratio(t / ref) else "",
           if (once) " (1 run)" else "", if (est) " (est.)" else "")
  lines <- c("## cqss SIC", "",
    "`cqss(x, y, tau, lambda = \"sic\")`, lambda chosen by SIC (`lambda.search",
    "= \"auto\"`: the whole path up to n = 2000, the window above) against",
    "`cqss(..., lambda.search = \"path\")` (the whole exact lambda path) and",
    "quantreg's `rqss(y ~ qss(x, lambda))` at lambda = 1 and at a 20-point",
    sprintf("grid (%s .. %s, geometric; the times of the 20 fits). Data: x",
            format(min(lams)), format(max(lams))),
    "uniform on (0, 1), y = sin(2 pi x) + (0.2 + x) e, e standard normal;",
    "default knots (20, degree 2). Several tau: non-crossing curves (ours),",
    "separate fits (rqss). In brackets the ratio to our default.",
    "`window = path`: the window found the whole path's least SIC (same",
    "SIC and lambda to 1e-10).", "",
    "| n | tau | search | points | cqss (SIC) | whole path | path points | rqss, lambda = 1 | rqss, 20 lambdas | window = path | lambda | SIC |",
    "|---:|---:|---|---:|---:|---:|---:|---:|---:|---|---:|---:|")
  for (r in rows) {
    ref <- r$ours$time
    lines <- c(lines, paste0(
      "| ", r$n, " | ", r$ntau, " | ", r$search, " | ", r$points, " | ",
      cell(ref, once = r$ours$once), " | ",
      if (is.null(r$whole)) "—" else cell(r$whole$time, ref, r$whole$once), " | ",
      if (is.na(r$whole_points)) "—" else r$whole_points, " | ",
      cell(r$rq_fixed$time, ref, r$rq_fixed$once), " | ",
      cell(r$rq_grid$time, ref, FALSE, r$rq_grid$est), " | ",
      if (is.na(r$agree)) "—" else if (r$agree) "yes" else "**no**", " | ",
      paste(signif(r$lambda, 4), collapse = ", "), " | ",
      paste(sprintf("%.6f", r$sic), collapse = ", "), " |"))
  }
  one <- Filter(function(r) r$ntau == 1L, rows)
  slope <- function(get) {
    t <- vapply(one, get, 0)
    n <- vapply(one, `[[`, 0, "n")
    ok <- is.finite(t)
    if (sum(ok) < 2L) return("—")
    sprintf("%.2f (n %g–%g)", coef(lm(log(t[ok]) ~ log(n[ok])))[2],
            min(n[ok]), max(n[ok]))
  }
  c(lines, "",
    "Growth with n (one tau), exponent b of time ~ n^b:", "",
    "| cqss (SIC) | whole path | rqss, lambda = 1 | rqss, 20 lambdas |",
    "|---:|---:|---:|---:|",
    paste0("| ", slope(function(r) r$ours$time), " | ",
           slope(function(r) if (is.null(r$whole)) NA_real_ else r$whole$time),
           " | ", slope(function(r) r$rq_fixed$time), " | ",
           slope(function(r) r$rq_grid$time), " |"),
    "")
}
