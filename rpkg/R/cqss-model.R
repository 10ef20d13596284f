## The model of every cqss() fit: a parametric part and smooth terms,
##
##     q_tau(z, x_1, .., x_K) = z' b + sum_k g_k(x_k),
##
## each g_k a spline of its own space with its own shape, penalty and
## pointwise constraints (cqss_term).  The single curve of cqss(x, y) is the
## model with one term that carries the constant and no parametric part.
## The unknowns are (b, beta_1, .., beta_K) in that order (the design's
## columns); every row below is a block row over them.
##
## Penalty: a term with a given lambda_k adds lambda_k sum |J_k beta_k|, a
## term without adds mu * rel_k sum |J_k beta_k| with one common multiplier
## mu, given or chosen (SIC, AIC, cross-validation) along the exact mu
## path; for the single curve mu is its lambda.  The fixed terms' penalties
## reach the solver as pairs of fidelity rows +-a with right-hand side 0,
## which add |r| + (1 - 2 tau) r + |r| - (1 - 2 tau) r = 2 |r|, twice the
## penalty like every other row, and do not move with mu.
##
## Non-crossing, several tau: the curve nearest the median is fitted first,
## then outwards, each kept on its side of its fitted neighbour
## (cqss_curve_rows).

## The design of a model: the columns (parametric, then each term's), the
## penalty rows of the terms that move with the multiplier (J, Jpen) and of
## the fixed ones (Jfix, and Jfixpen for the solver), the shape rows, the
## parametric patterns that the non-crossing rows need, and the knot
## interval of each observation in the first term (the bands of the
## cross-validation folds glob rows per interval).  `direct` says that the
## difference of two curves is one spline (one term with the constant, no
## parametric part), which its coefficients bound directly.
cqss_design <- function(y, w, offset, Xp, terms, rownames, call) {
  n <- length(y)
  q <- ncol(Xp)
  widths <- vapply(terms, function(tm) ncol(tm$B), 0L)
  ends <- q + cumsum(widths)
  cols <- lapply(seq_along(terms), function(k)
    seq_len(widths[k]) + (ends[k] - widths[k]))
  P <- q + sum(widths)
  if (P == 0L)
    arg_error("formula", "has no term to fit (no intercept, no covariate)", call)
  ## a block of rows on term k's columns, as rows over all unknowns
  place <- function(A, k) {
    M <- matrix(0, nrow(A), P)
    M[, cols[[k]]] <- A
    M
  }
  stack <- function(ks, scale, what)
    do.call(rbind, c(list(matrix(0, 0L, P)), lapply(ks, function(k)
      scale(terms[[k]]) * place(terms[[k]][[what]], k))))
  placed <- function(what) do.call(cqss_bind_rows, lapply(seq_along(terms),
    function(k) {
      b <- terms[[k]]$shape[[what]]
      list(A = place(b$A, k), b = b$b)
    }))
  D <- do.call(cbind, c(list(Xp), lapply(terms, `[[`, "B")))
  colnames(D) <- c(colnames(Xp), unlist(lapply(terms, cqss_term_names)))
  moving <- vapply(terms, function(tm) is.null(tm$lambda), NA)
  fixed <- which(!moving & vapply(terms, function(tm) isTRUE(tm$lambda > 0), NA))
  rel <- function(tm) tm$rel
  lam <- function(tm) tm$lambda
  use <- w > 0
  direct <- q == 0L && length(terms) == 1L
  list(D = D, y = y, yo = if (is.null(offset)) y else y - offset, w = w,
       offset = offset, Xp = Xp, terms = terms, cols = cols, q = q, P = P,
       rownames = rownames, moving = moving,
       J = stack(which(moving), rel, "J"), Jpen = stack(which(moving), rel, "Jpen"),
       Jfix = stack(fixed, lam, "J"), Jfixpen = stack(fixed, lam, "Jpen"),
       shape = list(eq = placed("eq"), ineq = placed("ineq")),
       direct = direct,
       patterns = if (!direct) cqss_extreme_patterns(Xp[use, , drop = FALSE]),
       group = if (length(terms)) max.col(terms[[1L]]$B != 0, ties.method = "first")
               else rep(1L, n),
       place = place)
}

## The start of the multiplier's path at weights w: the largest start of
## the moving terms (cqss_lambda_start), each over its lambda.rel.
cqss_design_top <- function(design, w) {
  k <- which(design$moving)
  if (!length(k)) return(0)
  max(vapply(k, function(k) cqss_lambda_start(design$terms[[k]]$sp, w) /
               design$terms[[k]]$rel, 0))
}

## The rows of the curve at tau: its shape and pointwise rows (eq: A beta =
## b, ineq: A beta >= b), and, beside a fitted neighbour (coefficients bn;
## sgn = 1 above it, -1 below), the rows that keep it on its side; naux
## auxiliary unknowns come after the design's columns.
##
## Direct (one spline): the difference d of the two curves is a spline on
## the same knots, d >= 0 wherever its refined coefficients C delta are
## (cqss_cross_rows).  Value constraints that every tau shares make d zero
## there: the rows of C forced to zero become equalities, the shared value
## rows they imply are dropped.
##
## Otherwise d = z' delta_0 + sum_k d_k, each d_k bounded below by C_k
## delta_k, and auxiliary unknowns m_k with C_k delta_k >= m_k and
## z' delta_0 + sum_k m_k >= 0 at every extreme point z of the observed
## parametric patterns keep d >= 0 at every z of their convex hull
## (cqss_extreme_patterns) and all x_k in their knot ranges.
cqss_curve_rows <- function(design, tau, call, bn = NULL, sgn = 1) {
  terms <- design$terms
  place <- design$place
  pts <- lapply(seq_along(terms), function(k)
    lapply(cqss_term_points(terms[[k]], tau, call), function(b)
      list(A = place(b$A, k), b = b$b)))
  part <- function(what) do.call(cqss_bind_rows, lapply(pts, `[[`, what))
  shape <- design$shape
  if (is.null(bn))
    return(list(eq = cqss_bind(shape$eq, part("value"), part("deriv")),
                ineq = cqss_bind(shape$ineq, part("ineq")), naux = 0L))
  if (design$direct) {
    tm <- terms[[1L]]
    rhs <- drop(tm$C %*% bn)
    f <- tm$forced
    own <- cqss_term_points(tm, tau, call, own = TRUE)$value
    return(list(
      eq = cqss_bind(shape$eq, part("deriv"), own,
                     list(A = tm$C[f, , drop = FALSE], b = rhs[f])),
      ineq = cqss_bind(list(A = sgn * tm$C[!f, , drop = FALSE],
                            b = sgn * rhs[!f]), shape$ineq, part("ineq")),
      naux = 0L))
  }
  K <- length(terms)
  P <- design$P
  pad <- function(b) if (!is.null(b))
    list(A = cbind(b$A, matrix(0, nrow(b$A), K)), b = b$b)
  cross <- lapply(seq_len(K), function(k) {
    C <- terms[[k]]$C
    A <- cbind(place(sgn * C, k), matrix(0, nrow(C), K))
    A[, P + k] <- -1
    list(A = A, b = sgn * drop(C %*% bn[design$cols[[k]]]))
  })
  Z <- design$patterns
  pat <- list(A = cbind(sgn * Z, matrix(0, nrow(Z), P - design$q),
                        matrix(1, nrow(Z), K)),
              b = sgn * drop(Z %*% bn[seq_len(design$q)]))
  list(eq = pad(cqss_bind(shape$eq, part("value"), part("deriv"))),
       ineq = do.call(cqss_bind, c(cross, list(pat, pad(cqss_bind(
         shape$ineq, part("ineq")))))),
       naux = K)
}

## Patterns z (rows of Z) that include every extreme point of their convex
## hull.  A function linear in z is nonnegative on the hull exactly when it
## is at the extreme points: every z of the hull is a convex combination
## sum a_i e_i of them (a_i >= 0, sum a_i = 1), and l(z) = sum a_i l(e_i).
## So any set holding the extreme points gives the same rows.  The
## patterns are reduced in three exact steps:
##  - repeated rows and constant columns (the intercept) go: z and z + c
##    differ by a constant in every column of the patterns, which shifts
##    the hull and keeps its extreme points;
##  - on an affine hull of dimension 1 (one numeric covariate) the two
##    ends of the patterns' line, of dimension 2 their planar hull
##    (chull) in affine coordinates;
##  - otherwise, column by column: among the patterns equal in every other
##    column, one between the smallest and the largest value of this one
##    lies on the segment between those two, so only they stay (a factor's
##    levels with a numeric covariate: its two ends per level).
## With no parametric part, one empty pattern.
cqss_extreme_patterns <- function(Z) {
  if (ncol(Z) == 0L || nrow(Z) == 0L)
    return(matrix(0, 1L, ncol(Z)))
  Z <- unique(Z)
  rownames(Z) <- NULL
  if (nrow(Z) <= 2L)
    return(Z)
  vary <- apply(Z, 2L, function(v) any(v != v[1L]))
  Zc <- sweep(Z[, vary, drop = FALSE], 2L, Z[1L, vary])
  qz <- qr(t(Zc), tol = 1e-9)
  r <- qz$rank
  if (r == 0L)
    return(Z[1L, , drop = FALSE])
  if (r <= 2L) {
    ## affine coordinates on the patterns' own line or plane: the
    ## coordinates in an orthonormal basis of the rows' span
    U <- Zc %*% qr.Q(qz)[, seq_len(r), drop = FALSE]
    keep <- if (r == 1L) c(which.min(U[, 1L]), which.max(U[, 1L]))
            else grDevices::chull(U[, 1L], U[, 2L])
    return(Z[sort(unique(keep)), , drop = FALSE])
  }
  keep <- rep(TRUE, nrow(Z))
  for (c in which(vary)) {
    others <- do.call(paste, c(lapply(setdiff(seq_len(ncol(Z)), c),
                                      function(j) Z[, j]), sep = "\r"))
    idx <- which(keep)
    ends <- unlist(lapply(split(idx, others[idx]), function(i)
      i[c(which.min(Z[i, c]), which.max(Z[i, c]))]))
    keep[setdiff(idx, ends)] <- FALSE
  }
  Z[keep, , drop = FALSE]
}

## The curves of a model at the levels tau: each curve's lambda (given,
## or chosen by SIC, AIC or cross-validation), the order in which they are
## fitted and the rows that keep them apart, and the warnings they call
## for.  Returns the per-tau fits (cqss_fit_tau), their coefficients and
## the CV tables.
cqss_fit_curves <- function(design, tau, lambda, criterion, search, rule,
                            folds, noncrossing, control, call) {
  ntau <- length(tau)
  w <- design$w
  use <- w > 0
  X <- w[use] * design$D[use, , drop = FALSE]
  yw <- w[use] * design$yo[use]
  if (nrow(design$Jfixpen)) {
    X <- rbind(X, design$Jfixpen, -design$Jfixpen)
    yw <- c(yw, rep(0, 2L * nrow(design$Jfixpen)))
  }
  search <- cqss_search_for(search, sum(use))
  nfixmx <- if (is.null(control$nfixmx)) design$P + 1L else control$nfixmx

  ## cross-validation chooses each curve's lambda; the curves are then
  ## fitted at those lambdas as if given (with no penalty rows there is
  ## nothing to choose)
  cv <- NULL
  if (identical(criterion, "cv") && nrow(design$J) > 0L) {
    setups <- lapply(seq_len(ntau), function(j) {
      r <- cqss_curve_rows(design, tau[j], call)
      cqss_cv_setup(design, folds, tau[j], r$eq, r$ineq, control, call)
    })
    cv_progress <- cqss_progress(1L)
    cv <- cqss_cv(setups, search, rule, nfixmx = nfixmx, tick = cv_progress(1L))
    lambda <- vapply(cv, attr, 0, "lambda")
  }

  lam0 <- cqss_design_top(design, w)
  ## one progress over all curves, 100 steps per curve
  progress <- cqss_progress(if (is.null(lambda)) ntau else 0L)
  P <- design$P
  fit_one <- function(j, rows) {
    pad <- function(M) if (rows$naux) cbind(M, matrix(0, nrow(M), rows$naux)) else M
    fit <- cqss_fit_tau(tau[j], if (is.null(lambda)) NULL else lambda[j],
                        pad(X), yw, pad(design$D), design$yo, w, lam0,
                        pad(design$J), pad(design$Jpen), rows$eq, rows$ineq,
                        control, call, Jfix = pad(design$Jfix),
                        criterion = criterion, search = search,
                        tick = progress(j))
    if (rows$naux) {
      fit$coefficients <- fit$coefficients[seq_len(P)]
      if (!is.null(fit$path))
        attr(fit$path, "coef") <- attr(fit$path, "coef")[seq_len(P), , drop = FALSE]
    }
    fit
  }
  if (!noncrossing || ntau == 1L) {
    ## independent curves: through future.apply when it is installed, so
    ## that the user's future::plan() decides where they run
    fits <- zarn_lapply(seq_len(ntau), function(j)
      fit_one(j, cqss_curve_rows(design, tau[j], call)),
      future.seed = NULL, progress = FALSE)
  } else {
    ## the curve nearest the median first, then outwards, each new curve
    ## kept on its side of its already fitted neighbour
    first <- which.min(abs(tau - 0.5))
    fits <- vector("list", ntau)
    for (j in c(first, if (first < ntau) (first + 1L):ntau,
                if (first > 1L) (first - 1L):1L)) {
      nb <- if (j > first) j - 1L else j + 1L
      fits[[j]] <- fit_one(j, if (j == first) cqss_curve_rows(design, tau[j], call)
                              else cqss_curve_rows(design, tau[j], call,
                                                   fits[[nb]]$coefficients,
                                                   if (j > first) 1 else -1))
    }
  }
  cqss_warn_notes(tau, lapply(fits, `[[`, "notes"))
  list(fits = fits, cv = cv,
       coef = matrix(vapply(fits, `[[`, numeric(P), "coefficients"), P, ntau))
}

## The fit object, one layout for every model.  `smooth` holds the terms
## (covariate, spline space, shape, pointwise table, lambda settings and
## columns); a model of one smooth term also has that term's degree,
## order, knots, knots.full, shape, pointwise and x at the top.
cqss_object <- function(design, curves, tau, criterion, control, call) {
  ntau <- length(tau)
  taulab <- paste0("tau=", format(tau))
  coefm <- curves$coef
  dimnames(coefm) <- list(colnames(design$D), taulab)
  fitted <- design$D %*% coefm
  if (!is.null(design$offset))
    fitted <- fitted + design$offset
  dimnames(fitted) <- list(design$rownames, taulab)
  fits <- curves$fits
  info <- cqss_fit_table(tau, fits)
  terms <- design$terms
  chosen <- !is.na(criterion) && any(design$moving)
  term_lambda <- matrix(vapply(terms, function(tm)
    if (is.null(tm$lambda)) tm$rel * info$lambda else rep(tm$lambda, ntau),
    numeric(ntau)), ntau, length(terms),
    dimnames = list(taulab, vapply(terms, `[[`, "", "label")))
  smooth <- lapply(seq_along(terms), function(k)
    c(terms[[k]][c("label", "x", "sp", "shape.names", "pw", "lambda", "rel",
                   "anchored")], list(cols = design$cols[[k]])))
  out <- list(
    coefficients = coefm, fitted.values = fitted,
    residuals = design$y - fitted, tau = tau, lambda = info$lambda,
    lambda.chosen = chosen,
    criterion = if (chosen) criterion else NA_character_,
    term.lambda = term_lambda, fit = info,
    path = lapply(fits, `[[`, "path"), cv = curves$cv,
    smooth = smooth, parametric = colnames(design$Xp), xp = design$Xp,
    y = design$y, weights = design$w, offset = design$offset,
    n = sum(design$w > 0), control = control, call = call)
  if (length(terms) == 1L) {
    sp <- terms[[1L]]$sp
    out[c("degree", "order", "knots", "knots.full", "shape", "pointwise",
          "x")] <- list(sp$degree, sp$order, sp$t, sp$knots,
                        terms[[1L]]$shape.names, terms[[1L]]$pw,
                        terms[[1L]]$x)
  }
  structure(out, class = "cqss")
}

## The table of a fit, one row per tau.
cqss_fit_table <- function(tau, fits)
  data.frame(
    tau = tau,
    lambda = vapply(fits, `[[`, 0, "lambda"),
    loss = vapply(fits, `[[`, 0, "loss"),
    penalty = vapply(fits, `[[`, 0, "penalty"),
    objective = vapply(fits, `[[`, 0, "objective"),
    interp = vapply(fits, `[[`, 0L, "interp"),
    sic = vapply(fits, `[[`, 0, "sic"),
    status = vapply(fits, `[[`, 0L, "status"),
    message = vapply(fits, `[[`, "", "message"),
    iterations = vapply(fits, `[[`, 0, "iterations"),
    stringsAsFactors = FALSE)
