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
    main <- which(colSums(fac > 0) == 1L)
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
