## B-spline design matrices and spline values through the native routines.
## The native search for the knot interval only moves forward, so the points
## are handed over in increasing order and the results put back in the
## caller's order.

check_spline_args <- function(x, knots, order, call) {
  x <- check_vector(x, "x", call)
  knots <- check_vector(knots, "knots", call)
  order <- check_count(order, "order", call, lower = 1)
  nk <- length(knots) - order
  if (nk < order)
    arg_error("knots", sprintf(
      "must have at least 2 * order = %d entries", 2L * order), call)
  if (is.unsorted(knots))
    arg_error("knots", "must be nondecreasing", call)
  ## The end intervals [knots[order], knots[order + 1]) and
  ## [knots[nk], knots[nk + 1]) serve the points outside them too, so they
  ## must not be empty.
  if (!(knots[order] < knots[order + 1L]) || !(knots[nk] < knots[nk + 1L]))
    arg_error("knots", sprintf(paste(
      "must have knots[order] < knots[order + 1] and",
      "knots[n] < knots[n + 1] for n = length(knots) - order = %d"), nk),
      call)
  list(x = x, knots = knots, order = order, nk = as.integer(nk))
}

check_deriv <- function(deriv, order, len, call) {
  if (!is.numeric(deriv) || !(length(deriv) %in% c(1L, len)) ||
      !all(is.finite(deriv)) || any(deriv != round(deriv)))
    arg_error("deriv", sprintf(
      "must be whole numbers, one for all points or one per point (%d)", len),
      call)
  if (any(deriv < 0 | deriv > order - 1))
    arg_error("deriv", sprintf("must lie in 0..order - 1 = 0..%d", order - 1L),
              call)
  as.integer(deriv)
}

spline.basis <- function(x, knots, order, deriv = 0) {
  call <- sys.call()
  a <- check_spline_args(x, knots, order, call)
  n <- length(a$x)
  deriv <- rep_len(check_deriv(deriv, a$order, n, call), n)
  basis <- matrix(0, n, a$nk)
  if (n == 0L)
    return(basis)
  o <- order(a$x)
  z <- .C(spline_basis, knots = a$knots, nk = a$nk, order = a$order,
          pts = a$x[o], nderivs = deriv[o], npts = as.integer(n),
          basis = double(a$order * n), offset = integer(n))
  rows <- rep(o, each = a$order)
  cols <- rep(z$offset, each = a$order) + rep(seq_len(a$order), n)
  basis[cbind(rows, cols)] <- z$basis
  basis
}

spline.value <- function(x, knots, coef, order, deriv = 0) {
  call <- sys.call()
  a <- check_spline_args(x, knots, order, call)
  coef <- check_vector(coef, "coef", call, len = a$nk,
                       len_text = "length(knots) - order")
  deriv <- check_deriv(deriv, a$order, 1L, call)
  n <- length(a$x)
  if (n == 0L)
    return(double(0))
  o <- order(a$x)
  z <- .C(spline_value, knots = a$knots, coef = coef, nk = a$nk,
          order = a$order, pts = a$x[o], npts = as.integer(n),
          nderiv = deriv, vals = double(n))
  values <- double(n)
  values[o] <- z$vals
  values
}
