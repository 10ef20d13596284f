## Additive quantile models: a parametric part and smooth terms,
##
##     q_tau(z, x_1, .., x_K) = z' b + sum_k g_k(x_k),
##
## each g_k a spline of its own space with its own shape, penalty and
## pointwise constraints.  Identifiability: every g_k is zero at its first
## knot (its first B-spline coefficient, the value there, is dropped), so
## the constant is the parametric part's.  The unknowns are (b, beta_1[-1],
## .., beta_K[-1]) in that order; every row below is a block row over them.
##
## Penalty: a term with a given lambda_k adds lambda_k sum |J_k beta_k|, a
## term without adds mu * rel_k sum |J_k beta_k| with one common multiplier
## mu, given or chosen by SIC along the exact mu path.  The fixed terms'
## penalties reach the solver as pairs of fidelity rows +-a with right-hand
## side 0, which add |r| + (1 - 2 tau) r + |r| - (1 - 2 tau) r = 2 |r|,
## twice the penalty like every other row, and do not move with mu.
##
## Non-crossing, several tau: with d = q_a - q_b = z' delta_0 + sum_k d_k,
## each d_k a spline bounded below by its refined B-spline coefficients
## C_k delta_k (cqss_cross_rows), the curve a is kept above b by auxiliary
## unknowns m_k with C_k delta_k >= m_k and z' delta_0 + sum_k m_k >= 0 for
## every observed parametric pattern z: then d >= 0 at every such z and all
## x_k in their knot ranges.

cqss_additive <- function(y, w, offset, Xp, smooth, call, tau = 0.5,
                          degree = 2, lambda = NULL, shape = "none",
                          pointwise = NULL, knots = NULL, nknots = NULL,
                          control = crq.control(), ...) {
  check_no_extra(list(...), call)
  y <- check_series(y, "y", call)
  n <- length(y)
  w <- check_weights(w, n, call, "length(y)")
  use <- w > 0
  off <- if (is.null(offset)) rep(0, n) else
    check_vector(offset, "offset", call, len = n, len_text = "length(y)")
  yo <- y - off
  tl <- cqss_check_tau_lambda(tau, lambda, call)
  tau <- tl$tau
  lambda <- tl$lambda
  criterion <- cqss_additive_criterion(tl, call)
  ntau <- length(tau)
  degree <- check_count(degree, "degree", call, lower = 1, upper = 2)
  if (!is.null(pointwise) && length(smooth) != 1L)
    arg_error("pointwise", paste(
      "applies to one smooth term; with several give it in the term it",
      "concerns: cs(x, pointwise = ...)"), call)

  terms <- lapply(smooth, cqss_additive_term, use = use, w = w, tau = tau,
                  defaults = list(shape = shape, degree = degree,
                                  knots = knots, nknots = nknots,
                                  pointwise = pointwise), call = call)
  q <- ncol(Xp)
  widths <- vapply(terms, function(tm) ncol(tm$B), 0L)
  ends <- q + cumsum(widths)
  cols <- lapply(seq_along(terms), function(k) (ends[k] - widths[k] + 1L):ends[k])
  P <- q + sum(widths)
  if (P == 0L)
    arg_error("formula", "has no term to fit (no intercept, no covariate)", call)
  ## a block of rows on term k's columns, as rows over all unknowns
  place <- function(A, k, width = P) {
    M <- matrix(0, nrow(A), width)
    M[, cols[[k]]] <- A
    M
  }
  stack <- function(blocks, width = P)
    do.call(rbind, c(list(matrix(0, 0L, width)), blocks))
  D <- cbind(Xp, do.call(cbind, c(list(matrix(0, n, 0L)),
                                  lapply(terms, `[[`, "B"))))
  colnames(D) <- c(colnames(Xp), unlist(lapply(terms, function(tm)
    paste0(tm$label, ".", seq_len(ncol(tm$B))))))

  moving <- vapply(terms, function(tm) is.null(tm$lambda), NA)
  J <- stack(lapply(which(moving), function(k) terms[[k]]$rel * place(terms[[k]]$J, k)))
  Jpen <- stack(lapply(which(moving), function(k)
    terms[[k]]$rel * place(terms[[k]]$Jpen, k)))
  fixed <- which(!moving & vapply(terms, function(tm) isTRUE(tm$lambda > 0), NA))
  Jfix <- stack(lapply(fixed, function(k) terms[[k]]$lambda * place(terms[[k]]$J, k)))
  Jfixpen <- stack(lapply(fixed, function(k)
    terms[[k]]$lambda * place(terms[[k]]$Jpen, k)))
  lam0 <- if (any(moving)) max(vapply(which(moving), function(k)
    cqss_lambda_start(terms[[k]]$sp, w) / terms[[k]]$rel, 0)) else 0

  shape_eq <- stack(lapply(seq_along(terms), function(k) place(terms[[k]]$shape$eq$A, k)))
  shape_ineq <- lapply(seq_along(terms), function(k)
    list(A = place(terms[[k]]$shape$ineq$A, k), b = terms[[k]]$shape$ineq$b))
  shape_eqb <- unlist(lapply(terms, function(tm) tm$shape$eq$b))
  point_rows <- function(tauj) {
    rows <- lapply(seq_along(terms), function(k) {
      pr <- cqss_additive_rows(cqss_point_rows(cqss_point_at(terms[[k]]$pw, tauj),
                                               terms[[k]]$sp), call, terms[[k]]$label)
      lapply(pr, function(b) list(A = place(b$A, k), b = b$b))
    })
    list(eq = do.call(cqss_bind_rows, lapply(rows, function(r)
      cqss_bind_rows(r$value, r$deriv))),
      ineq = do.call(cqss_bind_rows, lapply(rows, `[[`, "ineq")))
  }

  ## solver rows: data, then the fixed terms' penalty pairs
  Xs <- rbind(w[use] * D[use, , drop = FALSE], Jfixpen, -Jfixpen)
  ys <- c(w[use] * yo[use], rep(0, 2L * nrow(Jfixpen)))
  K <- length(terms)
  patterns <- unique(Xp)
  if (nrow(patterns) == 0L || ncol(patterns) == 0L)
    patterns <- matrix(0, 1L, q)
  pad <- function(M, naux) cbind(M, matrix(0, nrow(M), naux))

  first <- which.min(abs(tau - 0.5))
  seq_fit <- c(first, if (first < ntau) (first + 1L):ntau,
               if (first > 1L) (first - 1L):1L)
  coefm <- matrix(NA_real_, P, ntau)
  fits <- vector("list", ntau)
  for (j in seq_fit) {
    pr <- point_rows(tau[j])
    naux <- if (j == first) 0L else K
    eq <- cqss_bind(list(A = pad(shape_eq, naux), b = shape_eqb),
                    list(A = pad(pr$eq$A %||% matrix(0, 0L, P), naux), b = pr$eq$b))
    ineq <- c(lapply(shape_ineq, function(b) list(A = pad(b$A, naux), b = b$b)),
              list(list(A = pad(pr$ineq$A %||% matrix(0, 0L, P), naux), b = pr$ineq$b)))
    if (j != first) {
      nb <- if (j > first) j - 1L else j + 1L
      sgn <- if (j > first) 1 else -1
      bn <- coefm[, nb]
      for (k in seq_len(K)) {
        C <- terms[[k]]$C
        A <- pad(place(sgn * C, k), K)
        A[, P + k] <- -1
        ineq <- c(ineq, list(list(A = A, b = sgn * drop(C %*% bn[cols[[k]]]))))
      }
      A <- pad(cbind(sgn * patterns, matrix(0, nrow(patterns), P - q)), K)
      A[, P + seq_len(K)] <- 1
      ineq <- c(ineq, list(list(A = A, b = sgn * drop(patterns %*% bn[seq_len(q)]))))
    }
    ineq <- do.call(cqss_bind, ineq)
    fit <- cqss_fit_tau(tau[j], if (is.null(lambda)) NULL else lambda[j],
                        pad(Xs, naux), ys, pad(D, naux), yo, w, lam0,
                        pad(J, naux), pad(Jpen, naux), eq, ineq, control,
                        call, Jfix = pad(Jfix, naux), criterion = criterion)
    fit$coefficients <- fit$coefficients[seq_len(P)]
    if (!is.null(fit$path))
      attr(fit$path, "coef") <- attr(fit$path, "coef")[seq_len(P), , drop = FALSE]
    fits[[j]] <- fit
    coefm[, j] <- fit$coefficients
  }
  cqss_warn_notes(tau, lapply(fits, `[[`, "notes"))

  taulab <- paste0("tau=", format(tau))
  dimnames(coefm) <- list(colnames(D), taulab)
  fitted <- D %*% coefm + off
  dimnames(fitted) <- list(names(y), taulab)
  info <- cqss_fit_table(tau, fits)
  term_lambda <- vapply(terms, function(tm)
    if (is.null(tm$lambda)) tm$rel * info$lambda else rep(tm$lambda, ntau),
    numeric(ntau))
  term_lambda <- matrix(term_lambda, ntau, K,
                        dimnames = list(taulab, vapply(terms, `[[`, "", "label")))
  structure(list(
    coefficients = coefm, fitted.values = fitted, residuals = y - fitted,
    tau = tau, lambda = info$lambda, lambda.chosen = is.null(lambda) && any(moving),
    criterion = if (is.null(lambda) && any(moving)) criterion else NA_character_,
    term.lambda = term_lambda, fit = info,
    path = lapply(fits, `[[`, "path"),
    smooth = lapply(seq_along(terms), function(k)
      c(terms[[k]][c("label", "sp", "shape.names", "pw", "lambda", "rel")],
        list(cols = cols[[k]]))),
    parametric = colnames(Xp),
    y = y, weights = w, offset = offset, n = sum(use)),
    class = "cqss")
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

## One smooth term of an additive model: its space, its anchored basis (the
## first column dropped) and its rows on its own coefficients.
cqss_additive_term <- function(sm, use, w, tau, defaults, call) {
  s <- sm$settings
  get <- function(name) if (is.null(s[[name]])) defaults[[name]] else s[[name]]
  label <- sm$label
  degree <- check_count(get("degree"), "degree", call, lower = 1, upper = 2)
  shape <- cqss_check_shape(get("shape"), call)
  sp <- cqss_term_space(sm$x, use, degree, get("knots"), get("nknots"), call,
                        names = c(x = label, knots = paste("knots of", label),
                                  nknots = paste("nknots of", label)))
  pw <- cqss_check_pointwise(get("pointwise"), sp, call, tau,
                             name = paste("pointwise of", label))
  drop1 <- function(A) A[, -1L, drop = FALSE]
  J <- cqss_jumps(sp)
  srows <- cqss_shape_rows(shape, sp)
  srows <- cqss_additive_rows(srows, call, label)
  list(label = label, sp = sp, shape.names = shape, pw = pw,
       lambda = s$lambda, rel = if (is.null(s$lambda.rel)) 1 else s$lambda.rel,
       B = drop1(cqss_basis(sm$x, sp)), J = drop1(J),
       Jpen = drop1(cqss_penalty_rows(J, shape, sp)),
       shape = srows, C = drop1(cqss_cross_rows(sp)$C))
}

## Row blocks of a term on its anchored coefficients: the first column
## dropped (g_k(t_1) = 0), rows left empty by that dropped when their
## right-hand side allows it, an error otherwise.
cqss_additive_rows <- function(blocks, call, label) {
  lapply(blocks, function(b) {
    A <- b$A[, -1L, drop = FALSE]
    empty <- rowSums(abs(A)) == 0
    if (any(empty & (b$b != 0)))
      arg_error(paste("pointwise of", label), paste(
        "asks for a value at the first knot; the term is zero there (the",
        "constant belongs to the parametric part)"), call)
    list(A = A[!empty, , drop = FALSE], b = b$b[!empty])
  })
}

`%||%` <- function(a, b) if (is.null(a)) b else a
