## Smooth terms of a cqss() formula, and the split of a model frame into its
## smooth and parametric parts.

## A smooth term: the covariate (numeric; a Date in days) with its settings
## as an attribute.  NULL settings are taken from cqss()'s arguments.  It is
## evaluated by model.frame(), so the settings travel with the column
## through subset and na.action (the `[` method keeps them).
cs <- function(x, shape = NULL, degree = NULL, knots = NULL, nknots = NULL,
               lambda = NULL, lambda.rel = 1, pointwise = NULL) {
  call <- sys.call()
  if (is.factor(x) || is.character(x) || is.logical(x))
    stop(simpleError(paste(
      "a smooth term needs a numeric covariate, not a factor or text; give",
      "the factor as a linear term: y ~ cs(x) + f"), call))
  if (inherits(x, "Date"))
    x <- as.numeric(x)
  if (!is.numeric(x) || !is.null(dim(x)))
    stop(simpleError("a smooth term needs a numeric vector", call))
  if (!is.null(shape))
    shape <- cqss_check_shape(shape, call)
  if (!is.null(degree))
    degree <- check_count(degree, "degree", call, lower = 1, upper = 2)
  if (!is.null(lambda))
    lambda <- check_number(lambda, "lambda", call, 0, Inf)
  lambda.rel <- check_number(lambda.rel, "lambda.rel", call, 0, Inf,
                             lower_open = TRUE)
  structure(as.double(x), names = names(x),
            cs = list(shape = shape, degree = degree, knots = knots,
                      nknots = nknots, lambda = lambda,
                      lambda.rel = lambda.rel, pointwise = pointwise),
            class = "zarn99_cs")
}

`[.zarn99_cs` <- function(x, i) {
  structure(unclass(x)[i], cs = attr(x, "cs"), class = "zarn99_cs")
}

## The smooth and parametric parts of a model frame with terms mt (made with
## specials = "cs").  Without cs() terms the first term that is a numeric
## variable is the smooth one, with cqss()'s settings: y ~ x is y ~ cs(x).
## Returns list(smooth = list of list(label, x, settings), term = the term
## numbers of the smooth terms).
cqss_formula_parts <- function(mt, mf, call) {
  labels <- attr(mt, "term.labels")
  fac <- attr(mt, "factors")
  vars <- rownames(fac)
  sv <- attr(mt, "specials")$cs
  if (length(sv)) {
    svars <- vars[sv]
  } else {
    ## the shorthand: a main effect of one numeric variable
    main <- if (length(fac)) which(colSums(fac > 0) == 1L) else integer(0)
    num <- main[vapply(main, function(k) {
      v <- mf[[rownames(fac)[fac[, k] > 0]]]
      (is.numeric(v) || inherits(v, "Date")) && is.null(dim(v))
    }, NA)]
    svars <- if (length(num)) rownames(fac)[fac[, num[1L]] > 0] else character(0)
  }
  smooth <- list()
  term <- integer(0)
  for (v in svars) {
    k <- which(fac[v, ] > 0)
    if (length(k) != 1L || sum(fac[, k] > 0) != 1L)
      arg_error("formula", sprintf(paste(
        "has the smooth term %s in an interaction; smooth terms enter",
        "additively: y ~ cs(x) + z"), v), call)
    x <- mf[[v]]
    settings <- attr(x, "cs")
    if (is.null(settings))
      x <- cqss_check_covariate(x, v, call)
    smooth[[length(smooth) + 1L]] <- list(label = v, x = as.double(x),
                                          settings = settings)
    term <- c(term, k)
  }
  ## each smooth covariate once, and in no linear term: the smooth term
  ## already holds every function of its covariate that the spline can
  sx <- lapply(svars, function(v) all.vars(str2lang(v)))
  cov <- vapply(svars, function(v) {
    e <- str2lang(v)
    if (is.call(e) && identical(e[[1L]], as.name("cs"))) deparse(e[[2L]])
    else v
  }, "")
  dup <- duplicated(cov)
  if (any(dup))
    arg_error("formula", sprintf(
      "has two smooth terms of the same covariate %s; give one term with its settings",
      cov[dup][1L]), call)
  for (k in setdiff(seq_along(labels), term)) {
    shared <- intersect(all.vars(str2lang(labels[k])), unlist(sx))
    if (length(shared))
      arg_error("formula", sprintf(paste(
        "has %s both in a smooth term and in the linear term %s; the smooth",
        "term already holds the functions of %s that it can"),
        shared[1L], labels[k], shared[1L]), call)
  }
  list(smooth = smooth, term = term)
}

## The parametric design: the model matrix without the smooth terms'
## columns.
cqss_parametric <- function(mt, mf, smooth_terms, contrasts = NULL) {
  X <- stats::model.matrix(mt, mf, contrasts.arg = contrasts)
  keep <- !(attr(X, "assign") %in% smooth_terms)
  list(X = X[, keep, drop = FALSE], contrasts = attr(X, "contrasts"))
}

## One smooth term, built from its covariate and settings (NULL settings
## from `defaults`): its spline space (the observations `use` choose the
## default knots), its basis at the data and its rows on its own
## coefficients: jumps J (the penalty), the penalty rows Jpen handed to the
## solver, shape rows, the rows C that keep two curves apart (with the
## rows forced to equality by value constraints every tau shares) and its
## pointwise table.  A term that carries the constant (the single curve of
## cqss(x, y)) has every B-spline coefficient; any other is anchored: zero
## at its first knot, its first coefficient (the value there) dropped, so
## that the constant is the parametric part's.  Messages name the term's
## arguments as `names` gives them.
cqss_term <- function(label, x, settings, defaults, use, tau, anchored,
                      call, names = NULL) {
  get <- function(name)
    if (is.null(settings[[name]])) defaults[[name]] else settings[[name]]
  if (is.null(names))
    names <- c(x = label, knots = paste("knots of", label),
               nknots = paste("nknots of", label),
               pointwise = paste("pointwise of", label))
  degree <- check_count(get("degree"), "degree", call, lower = 1, upper = 2)
  sp <- cqss_term_space(x, use, degree, get("knots"), get("nknots"), call,
                        names = names[c("x", "knots", "nknots")])
  shape <- cqss_check_shape(get("shape"), call)
  pw <- cqss_check_pointwise(get("pointwise"), sp, call, tau,
                             name = names[["pointwise"]])
  J <- cqss_jumps(sp)
  cross <- cqss_cross_rows(sp, if (!anchored) cqss_point_shared(pw, "eq"))
  tm <- list(label = label, x = x, sp = sp, shape.names = shape, pw = pw,
             lambda = settings$lambda,
             rel = if (is.null(settings$lambda.rel)) 1 else settings$lambda.rel,
             anchored = anchored, B = cqss_basis(x, sp), J = J,
             Jpen = cqss_penalty_rows(J, shape, sp),
             shape = cqss_shape_rows(shape, sp), C = cross$C,
             forced = cross$forced, names = names)
  if (!anchored)
    return(tm)
  drop1 <- function(A) A[, -1L, drop = FALSE]
  tm$B <- drop1(tm$B)
  tm$J <- drop1(tm$J)
  tm$Jpen <- drop1(tm$Jpen)
  tm$C <- drop1(tm$C)
  tm$shape <- cqss_anchored_rows(tm$shape, tm, call)
  tm
}

## The column names of a term's coefficients.
cqss_term_names <- function(tm) {
  if (tm$anchored) paste0(tm$label, ".", seq_len(ncol(tm$B)))
  else paste0("B", seq_len(ncol(tm$B)))
}

## The term's pointwise rows at the level tau (value, deriv, ineq), and
## those given for tau alone (own).
cqss_term_points <- function(tm, tau, call, own = FALSE) {
  pw <- if (own) cqss_point_own(tm$pw, tau) else cqss_point_at(tm$pw, tau)
  rows <- cqss_point_rows(pw, tm$sp)
  if (tm$anchored) cqss_anchored_rows(rows, tm, call) else rows
}

## Values (deriv = 0) or first derivatives of the term with coefficients
## coef at x (inside its knot range): an anchored term is the spline whose
## first coefficient is zero.
cqss_term_value <- function(tm, x, coef, deriv = 0L)
  spline.value(x, tm$sp$knots, if (tm$anchored) c(0, coef) else coef,
               tm$sp$order, deriv = deriv)

## Row blocks of an anchored term on its coefficients: the first column
## dropped (g(t_1) = 0), rows left empty by that dropped when their
## right-hand side allows it, an error otherwise.
cqss_anchored_rows <- function(blocks, tm, call) {
  lapply(blocks, function(b) {
    A <- b$A[, -1L, drop = FALSE]
    empty <- rowSums(abs(A)) == 0
    if (any(empty & (b$b != 0)))
      arg_error(tm$names[["pointwise"]], paste(
        "asks for a value at the first knot; the term is zero there (the",
        "constant belongs to the parametric part)"), call)
    list(A = A[!empty, , drop = FALSE], b = b$b[!empty])
  })
}
