## Argument checks shared by the user-level functions.  Each stops with a
## message that names the offending argument; 'call' is the call of the
## user-level function, so the error reads as coming from it.

arg_error <- function(name, what, call) {
  stop(simpleError(sprintf("'%s' %s", name, what), call))
}

## Values within [lower, upper] (open ends where asked).
check_range <- function(value, name, call, lower = -Inf, upper = Inf,
                        lower_open = FALSE, upper_open = FALSE) {
  ## the range text is formatted only for the message: format() dominated
  ## the cost of a small fit when it was built on every call
  if (any(value < lower | value > upper |
          (lower_open & value == lower) | (upper_open & value == upper)))
    arg_error(name, sprintf("must lie in %s%s, %s%s",
                            if (lower_open) "(" else "[", format(lower),
                            format(upper), if (upper_open) ")" else "]"),
              call)
  value
}

## A single finite number within [lower, upper] (open ends where asked).
check_number <- function(value, name, call, lower = -Inf, upper = Inf,
                         lower_open = FALSE, upper_open = FALSE) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value))
    arg_error(name, "must be a single finite number", call)
  check_range(as.double(value), name, call, lower, upper, lower_open,
              upper_open)
}

## A single whole number within [lower, upper], returned as an integer.
check_count <- function(value, name, call, lower = 0, upper = .Machine$integer.max) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value != round(value))
    arg_error(name, "must be a single whole number", call)
  if (value < lower || value > upper)
    arg_error(name, sprintf("must lie in %s..%s", format(lower),
                            format(upper)), call)
  as.integer(value)
}

## A numeric vector of the given length with finite entries.
check_vector <- function(value, name, call, len = NULL, len_text = "") {
  if (!is.numeric(value))
    arg_error(name, "must be a numeric vector", call)
  if (!is.null(len) && length(value) != len)
    arg_error(name, sprintf("must have length %s = %d", len_text, len), call)
  ## a finite sum proves every entry finite (NA, NaN and +-Inf all carry
  ## into it); only a sum that is not finite needs the entries looked at
  if (!is.finite(sum(value)) && !all(is.finite(value)))
    arg_error(name, "must not contain NA, NaN or infinite values", call)
  as.double(value)
}

## The same for data, which may come as a one-column matrix.
check_series <- function(value, name, call, len = NULL, len_text = "") {
  if (!is.null(dim(value)) && NCOL(value) != 1L)
    arg_error(name, "must be a numeric vector", call)
  check_vector(value, name, call, len, len_text)
}

## A numeric matrix with finite entries (and ncol columns when given) and,
## unless allow_zero_rows, no row whose entries are all zero (the solver
## cannot measure such a row).
check_matrix <- function(value, name, call, ncol = NULL,
                         allow_zero_rows = TRUE) {
  if (!is.matrix(value) || !is.numeric(value))
    arg_error(name, "must be a numeric matrix", call)
  if (!is.null(ncol) && ncol(value) != ncol)
    arg_error(name, sprintf("must have %d columns, as 'x' has", ncol), call)
  ## (setting the mode of a double matrix would wrap it, and the wrapper is
  ## copied whole the first time native code reads it)
  if (!is.double(value)) storage.mode(value) <- "double"
  ## One product with weights in [1, 2) answers both questions for all but
  ## a few rows, in one pass over the matrix and without a copy: NA, NaN
  ## and +-Inf carry into the sum of positive multiples of their row, and
  ## a zero row has a zero product.  Only a product that is not finite (an
  ## overflow as well) needs the entries looked at, and only the few rows
  ## whose product with these irrational weights cancels to zero need
  ## theirs.
  w <- 1 + (seq_len(ncol(value)) * 0.6180339887498949) %% 1
  v <- drop(value %*% w)
  if (!all(is.finite(v)) && !all(is.finite(value)))
    arg_error(name, "must not contain NA, NaN or infinite values", call)
  if (!allow_zero_rows && ncol(value) > 0L) {
    zero <- which(v == 0)
    if (length(zero))
      zero <- zero[rowSums(abs(value[zero, , drop = FALSE])) == 0]
    if (length(zero))
      arg_error(name, sprintf("has rows whose entries are all zero (row %s)",
                              paste(zero[seq_len(min(5L, length(zero)))],
                                    collapse = ", ")), call)
  }
  value
}

## The design matrix x (at least one column) and the response y, one value
## per row of x.
check_xy <- function(x, y, call, allow_zero_rows = TRUE) {
  x <- check_matrix(x, "x", call, allow_zero_rows = allow_zero_rows)
  if (ncol(x) < 1L)
    arg_error("x", "must have at least one column", call)
  list(x = x, y = check_vector(y, "y", call, len = nrow(x),
                               len_text = "nrow(x)"))
}

## A row block list(A = matrix with p columns, b = right-hand side), or NULL.
## A missing b means b = 0.  Returns list(A, b) with zero rows for NULL.
check_block <- function(value, name, call, p, allow_zero_rows = TRUE) {
  if (is.null(value))
    return(list(A = matrix(0, 0L, p), b = double(0)))
  if (!is.list(value) || is.null(value$A) ||
      !all(names(value) %in% c("A", "b")))
    arg_error(name, "must be NULL or a list(A = <matrix>, b = <vector>)", call)
  A <- check_matrix(value$A, paste0(name, "$A"), call, ncol = p,
                    allow_zero_rows = allow_zero_rows)
  b <- if (is.null(value$b)) double(nrow(A)) else
    check_vector(value$b, paste0(name, "$b"), call, len = nrow(A),
                 len_text = sprintf("nrow(%s$A)", name))
  list(A = A, b = b)
}

## Arguments caught by '...' that the function does not take.
check_no_extra <- function(extra, call) {
  if (length(extra))
    stop(simpleError(sprintf("unused argument%s %s",
                             if (length(extra) > 1L) "s" else "",
                             paste(sQuote(names(extra), FALSE),
                                   collapse = ", ")), call))
}

## A single TRUE or FALSE.
check_flag <- function(value, name, call) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    arg_error(name, "must be TRUE or FALSE", call)
  value
}

## Observation weights: n of them, nonnegative, not all zero (NULL: all 1).
check_weights <- function(w, n, call, len_text) {
  w <- if (is.null(w)) rep(1, n) else
    check_vector(w, "weights", call, len = n, len_text = len_text)
  if (any(w < 0))
    arg_error("weights", "must be nonnegative", call)
  if (!any(w > 0))
    arg_error("weights", "must not all be zero", call)
  w
}
