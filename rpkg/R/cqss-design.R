## Constrained quantile smoothing splines: the spline space and the linear
## rows (on the B-spline coefficients beta) that express the penalty and the
## constraints.
##
## The spline g(x) = sum_j beta_j B_j(x) has degree 1 or 2 (order k = degree +
## 1) on the distinct knots t_1 < ... < t_K, the boundary knots repeated to
## multiplicity k.  There are p = K + degree - 1 coefficients.  Every
## constraint below is written so that it holds on all of [t_1, t_K], not only
## at the data.

## The spline space: distinct knots, full knot vector, order, degree, p.
cqss_space <- function(t, degree) {
  order <- degree + 1L
  K <- length(t)
  full <- c(rep(t[1L], order - 1L), t, rep(t[K], order - 1L))
  list(t = t, knots = full, order = order, degree = degree,
       p = length(full) - order)
}

## Default knots: K quantiles of the distinct x values, K = max(2, min(nmax,
## nd - degree)) with nd the number of distinct x.  With K = nd - degree the
## regression spline has p = nd - 1 coefficients, so that even lambda = 0
## leaves one degree of freedom; nmax = 20 keeps the basis small for large n.
cqss_default_knots <- function(x, degree, nknots = NULL, nmax = 20L) {
  ux <- sort(unique(x))
  nd <- length(ux)
  if (is.null(nknots))
    nknots <- max(2L, min(as.integer(nmax), nd - degree))
  stats::quantile(ux, probs = seq(0, 1, length.out = nknots), names = FALSE,
                  type = 7)
}

## The spline space of one smooth term on the covariate x (the observations
## `use` choose the default knots): given knots must cover x, default ones
## are cqss_default_knots().  Messages name the arguments as `names` gives
## them.
cqss_term_space <- function(x, use, degree, knots, nknots, call,
                            names = c(x = "x", knots = "knots",
                                      nknots = "nknots")) {
  nd <- length(unique(x[use]))
  if (nd < degree + 1L)
    arg_error(names[["x"]], sprintf(
      "has only %d distinct value%s of positive weight; a spline of degree %d needs at least %d",
      nd, if (nd == 1L) "" else "s", degree, degree + 1L), call)
  if (is.null(knots)) {
    if (!is.null(nknots)) {
      nknots <- check_count(nknots, names[["nknots"]], call, lower = 2)
      if (nknots > nd)
        arg_error(names[["nknots"]], sprintf(
          "must not exceed the number of distinct x values (%d)", nd), call)
    }
    t <- cqss_default_knots(x[use], degree, nknots)
  } else {
    if (inherits(knots, "Date"))
      knots <- as.numeric(knots)
    t <- sort(unique(check_vector(knots, names[["knots"]], call)))
    if (length(t) < 2L)
      arg_error(names[["knots"]], "must hold at least two distinct values", call)
    if (min(x) < t[1L] || max(x) > t[length(t)])
      arg_error(names[["knots"]], sprintf("must cover the range of x, [%g, %g]",
                                          min(x), max(x)), call)
  }
  cqss_space(t, degree)
}

## A covariate of a smooth term: a numeric vector (a Date counts in days).
## A factor has no smooth function; the message says where it belongs.
cqss_check_covariate <- function(x, name, call) {
  if (is.factor(x) || is.character(x) || is.logical(x))
    arg_error(name, paste(
      "must be a numeric vector: a smooth term needs a numeric covariate; give",
      "a factor as a linear term of a formula, e.g. cqss(y ~ cs(x) + f)"), call)
  if (inherits(x, "Date"))
    x <- structure(as.numeric(x), names = names(x))
  check_series(x, name, call)
}

## The quantile levels, increasing, the lambdas in their order (NULL when
## chosen) and the criterion that chooses them ("sic", "aic", "cv"; NA for
## given lambdas); lambda = NULL is the default criterion.
cqss_check_tau_lambda <- function(tau, lambda, call) {
  default <- is.null(lambda)
  criterion <- cqss_check_criterion(lambda, call)
  if (!is.na(criterion))
    lambda <- NULL
  tau <- check_range(check_vector(tau, "tau", call), "tau", call, 0, 1,
                     lower_open = TRUE, upper_open = TRUE)
  if (length(tau) == 0L)
    arg_error("tau", "must hold at least one value", call)
  if (anyDuplicated(tau))
    arg_error("tau", "must not repeat a value", call)
  ntau <- length(tau)
  o <- order(tau)
  tau <- tau[o]
  if (!is.null(lambda)) {
    ## Inf is the fit without jumps (a polynomial on the knot range)
    if (!is.numeric(lambda) || anyNA(lambda))
      arg_error("lambda", "must not contain NA or NaN", call)
    lambda <- check_range(as.double(lambda), "lambda", call, 0, Inf)
    if (!length(lambda) %in% c(1L, ntau))
      arg_error("lambda", paste("must be NULL (the default criterion), \"sic\",",
                                "\"aic\", \"cv\", one value or one per tau"),
                call)
    lambda <- rep_len(lambda, ntau)[o]
  }
  list(tau = tau, lambda = lambda, criterion = criterion, default = default)
}

## The basis (or its derivative) of the spline space at the points x, one
## row per point in the order of x.
cqss_basis <- function(x, sp, deriv = 0L)
  spline.basis(x, sp$knots, sp$order, deriv = deriv)

## Midpoints of the knot intervals: the highest derivative g^(degree) is
## constant on each interval, so its value there identifies the piece.
cqss_midpoints <- function(sp) {
  t <- sp$t
  (t[-length(t)] + t[-1L]) / 2
}

## Jumps of g^(degree) at the interior knots t_2 .. t_{K-1}: the difference of
## the (constant) highest derivative on the two neighbouring intervals.
## (K - 2) x p; J %*% beta are the jumps.
cqss_jumps <- function(sp) {
  D <- cqss_basis(cqss_midpoints(sp), sp, deriv = sp$degree)
  if (nrow(D) < 2L)
    return(matrix(0, 0L, sp$p))
  D[-1L, , drop = FALSE] - D[-nrow(D), , drop = FALSE]
}

## Rows whose absolute values, summed, are the penalty handed to the solver.
## In general these are the jump rows J.  For degree 1 under a convexity or
## concavity constraint the jumps of g' all have one sign, so their absolute
## sum is |sum of the jumps| = |slope on the last interval - slope on the
## first|, one row (the column sums of J).  The value is the same on every
## feasible beta, and it spares the solver penalty rows that are parallel to
## the constraint rows (-)J beta >= 0, which become active together and
## stall the active-set iteration.
cqss_penalty_rows <- function(J, shape, sp) {
  if (sp$degree == 1L && nrow(J) > 1L && any(c("convex", "concave") %in% shape))
    return(matrix(colSums(J), 1L))
  J
}

cqss_shapes <- c("none", "increasing", "decreasing", "convex", "concave",
                 "periodic")

## Shape names, each a unique abbreviation of one of cqss_shapes (as
## match.arg() takes them).
cqss_check_shape <- function(shape, call) {
  if (is.null(shape) || length(shape) == 0L)
    return("none")
  if (!is.character(shape))
    arg_error("shape", "must be a character vector", call)
  full <- cqss_shapes[pmatch(shape, cqss_shapes, duplicates.ok = TRUE)]
  bad <- shape[is.na(full)]
  for (v in bad) {
    hits <- cqss_shapes[startsWith(cqss_shapes, v)]
    if (nzchar(v) && length(hits) > 1L)
      arg_error("shape", sprintf("has the ambiguous value %s, which abbreviates %s",
                                 sQuote(v, FALSE),
                                 paste(dQuote(hits, FALSE), collapse = " and ")),
                call)
  }
  if (length(bad))
    arg_error("shape", sprintf("has unknown value%s %s; use any of %s",
                               if (length(bad) > 1L) "s" else "",
                               paste(sQuote(bad, FALSE), collapse = ", "),
                               paste(dQuote(cqss_shapes, FALSE), collapse = ", ")),
              call)
  shape <- unique(full)
  if (length(shape) > 1L)
    shape <- setdiff(shape, "none")
  for (pair in list(c("increasing", "decreasing"), c("convex", "concave")))
    if (all(pair %in% shape))
      arg_error("shape", sprintf("must not hold both %s, which exclude each other",
                                 paste(dQuote(pair, FALSE), collapse = " and ")),
                call)
  ## g(t_1) = g(t_K) with g monotone leaves a constant only
  other <- intersect(shape, c("increasing", "decreasing"))
  if ("periodic" %in% shape && length(other))
    arg_error("shape", sprintf(paste(
      "must not combine \"periodic\" with %s: the only such function is a",
      "constant"), dQuote(other[1L], FALSE)), call)
  shape
}

## Shape constraints as list(eq = list(A, b), ineq = list(A, b)), A beta = b
## and A beta >= b.
##  - monotone, degree 1: g' is constant per interval, so its sign at the
##    interval midpoints is its sign everywhere;
##  - monotone, degree 2: g' is continuous and piecewise linear, so g' >= 0 at
##    the knots is g' >= 0 everywhere;
##  - convex, degree 1: slopes nondecreasing, i.e. every jump of g' >= 0;
##  - convex, degree 2: g'' (piecewise constant) >= 0 on every interval;
##  - periodic: g(t_1) = g(t_K), and for degree 2 also g'(t_1) = g'(t_K).
cqss_shape_rows <- function(shape, sp) {
  p <- sp$p
  ineq <- matrix(0, 0L, p)
  eq <- matrix(0, 0L, p)
  mono <- function()
    if (sp$degree == 1L) cqss_basis(cqss_midpoints(sp), sp, deriv = 1L)
    else cqss_basis(sp$t, sp, deriv = 1L)
  curv <- function()
    if (sp$degree == 1L) cqss_jumps(sp)
    else cqss_basis(cqss_midpoints(sp), sp, deriv = 2L)
  if ("increasing" %in% shape) ineq <- rbind(ineq, mono())
  if ("decreasing" %in% shape) ineq <- rbind(ineq, -mono())
  if ("convex" %in% shape) ineq <- rbind(ineq, curv())
  if ("concave" %in% shape) ineq <- rbind(ineq, -curv())
  if ("periodic" %in% shape) {
    ends <- sp$t[c(1L, length(sp$t))]
    for (d in seq_len(sp$degree) - 1L) {
      B <- cqss_basis(ends, sp, deriv = d)
      eq <- rbind(eq, B[1L, ] - B[2L, ])
    }
  }
  list(eq = list(A = eq, b = rep(0, nrow(eq))),
       ineq = list(A = ineq, b = rep(0, nrow(ineq))))
}

## Kinds of pointwise constraints and the names accepted for them.
cqss_point_kinds <- c(">=" = "ge", "ge" = "ge", "geq" = "ge",
                      "<=" = "le", "le" = "le", "leq" = "le",
                      "=" = "eq", "==" = "eq", "eq" = "eq",
                      "'" = "deriv", "d" = "deriv", "deriv" = "deriv",
                      "g'" = "deriv")

## Normalise the pointwise table to data.frame(kind, x, y) with kind one of
## "ge", "le", "eq", "deriv", and a column tau when one is given: the level
## the row holds for, NA for every level; each must be one of `tau`.
cqss_check_pointwise <- function(pointwise, sp, call, tau = NULL,
                                 name = "pointwise") {
  if (is.null(pointwise))
    return(NULL)
  if (is.matrix(pointwise))
    pointwise <- as.data.frame(pointwise, stringsAsFactors = FALSE)
  if (!is.data.frame(pointwise) && is.list(pointwise))
    pointwise <- as.data.frame(pointwise, stringsAsFactors = FALSE)
  if (!is.data.frame(pointwise) ||
      !all(c("kind", "x", "y") %in% names(pointwise)))
    arg_error(name,
              "must be a data frame with columns 'kind', 'x' and 'y'", call)
  if (nrow(pointwise) == 0L)
    return(NULL)
  kind <- as.character(pointwise$kind)
  norm <- unname(cqss_point_kinds[kind])
  if (anyNA(norm))
    arg_error(paste0(name, "$kind"), sprintf(
      "has unknown kind%s %s; use \">=\", \"<=\", \"=\" or \"deriv\"",
      if (sum(is.na(norm)) > 1L) "s" else "",
      paste(sQuote(unique(kind[is.na(norm)]), FALSE), collapse = ", ")), call)
  px <- pointwise$x
  if (inherits(px, "Date"))
    px <- as.numeric(px)
  px <- check_vector(px, paste0(name, "$x"), call)
  py <- check_vector(pointwise$y, paste0(name, "$y"), call)
  lo <- sp$t[1L]
  hi <- sp$t[length(sp$t)]
  out <- px < lo | px > hi
  if (any(out))
    arg_error(paste0(name, "$x"), sprintf(
      "must lie in the knot range [%g, %g], not at %s", lo, hi,
      paste(format(px[out]), collapse = ", ")), call)
  out <- data.frame(kind = norm, x = px, y = py, stringsAsFactors = FALSE)
  if (!is.null(pointwise$tau)) {
    pt <- pointwise$tau
    if (!is.numeric(pt) && !all(is.na(pt)))
      arg_error(paste0(name, "$tau"), "must be numeric (NA for every tau)", call)
    pt <- as.double(pt)
    off <- !is.na(pt) & !vapply(pt, function(v)
      any(abs(v - tau) <= 1e-10), NA)
    if (any(off))
      arg_error(paste0(name, "$tau"), sprintf(
        "must hold levels of 'tau' (or NA for every tau), not %s",
        paste(format(pt[off]), collapse = ", ")), call)
    ## stored as the fit's own values, so that rows select by ==
    out$tau <- vapply(pt, function(v)
      if (is.na(v)) NA_real_ else tau[which.min(abs(v - tau))], 0)
  }
  out
}

## The pointwise rows that hold at the level tau.
cqss_point_at <- function(pw, tau) {
  if (is.null(pw) || is.null(pw$tau))
    return(pw)
  pw <- pw[is.na(pw$tau) | pw$tau == tau, , drop = FALSE]
  if (nrow(pw)) pw else NULL
}

## The pointwise rows given for the level tau alone.
cqss_point_own <- function(pw, tau) {
  if (is.null(pw) || is.null(pw$tau))
    return(NULL)
  pw <- pw[!is.na(pw$tau) & pw$tau == tau, , drop = FALSE]
  if (nrow(pw)) pw else NULL
}

## The x of the pointwise rows of one kind that hold for every tau.
cqss_point_shared <- function(pw, kind) {
  if (is.null(pw))
    return(numeric(0))
  all <- if (is.null(pw$tau)) TRUE else is.na(pw$tau)
  pw$x[pw$kind == kind & all]
}

## Pointwise constraints as rows: g(x) >= y, -g(x) >= -y, g(x) = y (block
## `value`) and g'(x) = y (block `deriv`).  At a knot a degree-1 derivative
## is the one on the right-hand interval (on the left-hand one at t_K).
cqss_point_rows <- function(pw, sp) {
  empty <- list(A = matrix(0, 0L, sp$p), b = numeric(0))
  if (is.null(pw))
    return(list(value = empty, deriv = empty, ineq = empty))
  B0 <- cqss_basis(pw$x, sp, deriv = 0L)
  B1 <- cqss_basis(pw$x, sp, deriv = 1L)
  pick <- function(kind, B, sign = 1)
    list(A = sign * B[pw$kind == kind, , drop = FALSE],
         b = sign * pw$y[pw$kind == kind])
  list(value = pick("eq", B0), deriv = pick("deriv", B1),
       ineq = cqss_bind_rows(pick("ge", B0), pick("le", B0, -1)))
}

## Rows C with C (beta_a - beta_b) >= 0 implying g_a >= g_b on all of
## [t_1, t_K].  Two splines on the same knots differ by a spline d, and d >= 0
## wherever all its B-spline coefficients are >= 0 (the B-splines are
## nonnegative).  For degree 1 the coefficients are the values at the knots,
## so C is the basis at the knots and the condition is exact.  For degree 2
## the coefficients are taken on the knots refined by splitting every
## interval into `refine` equal parts (refine = 3): the refined coefficients
## are a linear map of beta and lie within O((h / refine)^2 |d''|) of the
## values of d, so the condition is sufficient and close to sharp.  Finer
## refinement buys little sharpness and costs many rows, which become active
## together wherever two curves touch along an interval and slow the
## active-set iteration down.
##
## Every curve meets the same value constraints g(x0) = y0, so d(x0) = 0 and,
## with coefficients >= 0, each coefficient whose B-spline is positive at x0
## is zero.  These rows are returned as `forced`: the caller makes them
## equalities and drops the (then implied) value rows, so that the solver
## does not meet a vertex where the value row and several crossing rows are
## active and linearly dependent, on which its iteration stalls.
cqss_cross_rows <- function(sp, x0 = numeric(0), refine = 3L) {
  t <- sp$t
  if (sp$degree == 1L) {
    C <- cqss_basis(t, sp)
    sc <- sp
  } else {
    tr <- c(unlist(lapply(seq_len(length(t) - 1L), function(j)
      seq(t[j], t[j + 1L], length.out = refine + 1L)[-(refine + 1L)])),
      t[length(t)])
    sc <- cqss_space(tr, sp$degree)
    ## Greville abscissae of the refined space: collocation there is
    ## nonsingular, so C = C_r^{-1} C_0 maps beta to the refined
    ## coefficients.
    k <- sc$order
    xi <- vapply(seq_len(sc$p), function(j) mean(sc$knots[j + seq_len(k - 1L)]),
                 0)
    C <- solve(cqss_basis(xi, sc), cqss_basis(xi, sp))
    C[abs(C) < 1e-12] <- 0  # the map is sparse: drop rounding noise
  }
  forced <- rep(FALSE, nrow(C))
  if (length(x0))
    forced <- colSums(cqss_basis(x0, sc) > 1e-12) > 0
  list(C = C, forced = forced)
}

## Stack row blocks list(A, b) (NULL blocks are skipped).
cqss_bind_rows <- function(...) {
  blocks <- Filter(Negate(is.null), list(...))
  list(A = do.call(rbind, lapply(blocks, `[[`, "A")),
       b = as.numeric(unlist(lapply(blocks, `[[`, "b"))))
}

## The same, with an empty result as NULL for the solver.
cqss_bind <- function(...) {
  out <- cqss_bind_rows(...)
  if (is.null(out$A) || nrow(out$A) == 0L) NULL else out
}
