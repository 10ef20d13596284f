## B-spline j (1-based) of order k at x, or its d-th derivative, by the
## Cox-de Boor recursion, with the last nonempty interval closed on the
## right so that the right end of the domain belongs to it.
bspline_ref <- function(x, knots, k, j, d = 0) {
  if (d > 0) {
    left <- knots[j + k - 1] - knots[j]
    right <- knots[j + k] - knots[j + 1]
    a <- if (left > 0) bspline_ref(x, knots, k - 1, j, d - 1) / left else 0
    b <- if (right > 0) bspline_ref(x, knots, k - 1, j + 1, d - 1) / right else 0
    return((k - 1) * (a - b))
  }
  if (k == 1) {
    last <- max(which(diff(knots) > 0))
    inside <- knots[j] <= x & x < knots[j + 1]
    if (j == last) inside <- inside | x == knots[j + 1]
    return(as.numeric(inside))
  }
  left <- knots[j + k - 1] - knots[j]
  right <- knots[j + k] - knots[j + 1]
  a <- if (left > 0) (x - knots[j]) / left * bspline_ref(x, knots, k - 1, j) else 0
  b <- if (right > 0) (knots[j + k] - x) / right *
    bspline_ref(x, knots, k - 1, j + 1) else 0
  a + b
}

spline_cases <- list(
  "order 1, simple knots" = list(knots = c(0, 0.25, 0.5, 1), k = 1),
  "order 2, end knots doubled" = list(knots = c(0, 0, 1, 2, 2), k = 2),
  "order 3, uniform" = list(knots = seq(-1, 2, by = 0.5), k = 3),
  "order 4, clamped, a double interior knot" =
    list(knots = c(0, 0, 0, 0, 0.3, 0.6, 0.6, 1, 1, 1, 1), k = 4),
  "order 5, uneven" = list(knots = c(0, 0.1, 0.15, 0.4, 0.5, 0.55, 0.8, 0.9, 1.2, 1.3, 2), k = 5)
)

test_that("spline.basis matches the Cox-de Boor recursion, values and derivatives", {
  for (name in names(spline_cases)) {
    cs <- spline_cases[[name]]
    nb <- length(cs$knots) - cs$k
    lo <- cs$knots[cs$k]; hi <- cs$knots[nb + 1]
    x <- c(hi, seq(lo, hi, length.out = 23), cs$knots[cs$k:(nb + 1)])
    for (d in 0:(cs$k - 1)) {
      B <- spline.basis(x, cs$knots, cs$k, deriv = d)
      ref <- vapply(seq_len(nb), function(j)
        vapply(x, function(xi) bspline_ref(xi, cs$knots, cs$k, j, d), 0),
        numeric(length(x)))
      ref <- matrix(ref, length(x))
      ## at a knot the derivative of a piece is taken from the right, as the
      ## recursion does except at the right end: compare inside points only
      keep <- if (d == 0) seq_along(x) else which(x < hi)
      expect_equal(B[keep, , drop = FALSE], ref[keep, , drop = FALSE],
                   tolerance = 1e-12, info = sprintf("%s, deriv %d", name, d))
    }
  }
})

test_that("spline.basis rows are a partition of unity on the domain", {
  for (name in names(spline_cases)) {
    cs <- spline_cases[[name]]
    nb <- length(cs$knots) - cs$k
    x <- seq(cs$knots[cs$k], cs$knots[nb + 1], length.out = 41)
    B <- spline.basis(x, cs$knots, cs$k)
    expect_equal(rowSums(B), rep(1, length(x)), tolerance = 1e-14, info = name)
    expect_true(all(B >= 0), info = name)
  }
})

test_that("spline.value equals the basis matrix times the coefficients", {
  set.seed(3)
  for (name in names(spline_cases)) {
    cs <- spline_cases[[name]]
    nb <- length(cs$knots) - cs$k
    coef <- rnorm(nb)
    ## unsorted points, some outside the domain (extended end pieces)
    x <- sample(c(seq(cs$knots[1] - 0.2, cs$knots[length(cs$knots)] + 0.2,
                      length.out = 30), cs$knots))
    for (d in 0:(cs$k - 1)) {
      B <- spline.basis(x, cs$knots, cs$k, deriv = d)
      expect_equal(spline.value(x, cs$knots, coef, cs$k, deriv = d),
                   drop(B %*% coef), tolerance = 1e-12,
                   info = sprintf("%s, deriv %d", name, d))
    }
  }
})

test_that("the points' order does not change the results", {
  cs <- spline_cases[["order 4, clamped, a double interior knot"]]
  x <- c(0.9, 0.1, 0.6, 0.3, 0.95, 0)
  sorted <- order(x)
  B <- spline.basis(x, cs$knots, cs$k, deriv = c(0, 1, 2, 3, 0, 1))
  Bs <- spline.basis(x[sorted], cs$knots, cs$k,
                     deriv = c(0, 1, 2, 3, 0, 1)[sorted])
  expect_identical(B[sorted, ], Bs)
  coef <- c(1, -2, 0.5, 3, 2, -1, 0.25)
  expect_identical(spline.value(x, cs$knots, coef, cs$k)[sorted],
                   spline.value(x[sorted], cs$knots, coef, cs$k))
})

test_that("order 2 on knots (0, 0, 1, 2, 2) gives the broken line", {
  knots <- c(0, 0, 1, 2, 2)
  coef <- c(3, 5, 4)
  expect_equal(spline.value(c(0.5, 1, 2, 2.5), knots, coef, 2),
               c(4, 5, 4, 3.5))
  expect_equal(spline.value(1, knots, coef, 2, deriv = 1), -1)
  expect_equal(spline.basis(c(0.5, 1), knots, 2),
               rbind(c(0.5, 0.5, 0), c(0, 1, 0)))
})

test_that("spline.basis with per-point derivatives takes each point's order", {
  knots <- seq(0, 1, by = 0.125)
  x <- c(0.2, 0.4, 0.6)
  B <- spline.basis(x, knots, 4, deriv = c(0, 1, 2))
  for (i in seq_along(x))
    expect_equal(B[i, ], spline.basis(x[i], knots, 4, deriv = i - 1)[1, ],
                 info = sprintf("point %d", i))
})

test_that("no points give empty results", {
  expect_identical(dim(spline.basis(double(0), c(0, 0, 1, 1), 2)), c(0L, 2L))
  expect_identical(spline.value(double(0), c(0, 0, 1, 1), c(1, 2), 2), double(0))
})

test_that("the B-spline routines stay inside arrays of the documented sizes", {
  knots <- c(0, 0, 0, 0.2, 0.5, 0.7, 1, 1, 1)
  order <- 3L
  nk <- length(knots) - order
  x <- c(-0.5, 0, 0.2, 0.35, 0.7, 1, 1.5)
  n <- length(x)
  sentinel <- -777.5
  tail_len <- 20L
  z <- .C("spline_basis", knots = knots, nk = nk, order = order, pts = x,
          nderivs = rep(1L, n), npts = n,
          basis = c(double(order * n), rep(sentinel, tail_len)),
          offset = c(integer(n), rep(-99L, tail_len)), PACKAGE = "zarn99")
  expect_true(all(z$basis[order * n + seq_len(tail_len)] == sentinel))
  expect_true(all(z$offset[n + seq_len(tail_len)] == -99L))
  expect_true(all(z$offset[seq_len(n)] >= 0 &
                  z$offset[seq_len(n)] <= nk - order))
  v <- .C("spline_value", knots = knots, coef = as.double(seq_len(nk)),
          nk = nk, order = order, pts = x, npts = n, nderiv = 2L,
          vals = c(double(n), rep(sentinel, tail_len)), PACKAGE = "zarn99")
  expect_true(all(v$vals[n + seq_len(tail_len)] == sentinel))
})
