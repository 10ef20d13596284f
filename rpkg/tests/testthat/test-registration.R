test_that("every native routine is registered with its argument count", {
  expected <- c(
    drqssbc = 31, dcrql1lt = 33, drql1sup = 20, dnewpen = 17, monit0 = 10,
    monit11 = 6, monit2 = 9, monit12 = 3, monit13 = 8, drql1rf = 18,
    drql1up = 29, ddelcol1 = 9, dresid = 11, daddcol = 13, drql1obj = 17,
    drql1fp = 28, drql1gv = 14, drql1stp = 24, ddkheap = 4, drql1nlt = 46,
    dzdrpoc = 8, dzdrgnv = 9, dzdrgit = 11, dzdrcin = 9, dzdrcou = 8,
    srotmg1 = 5, srotm1 = 6, dunif01 = 2)
  routines <- getDLLRegisteredRoutines("zarn99")
  fortran <- vapply(routines$.Fortran, function(r) r$numParameters, 0)
  expect_identical(sort(names(fortran)), sort(names(expected)))
  expect_equal(fortran[names(expected)], expected)
  c_routines <- vapply(routines$.C, function(r) r$numParameters, 0)
  expect_equal(c_routines[c("ZARN_dunif01", "spline_basis", "spline_value")],
               c(ZARN_dunif01 = 3, spline_basis = 8, spline_value = 8))
  expect_length(routines$.Call, 0)
})

test_that("only registered names resolve", {
  expect_error(.C("drqssbc_", PACKAGE = "zarn99"))
  expect_error(.Fortran("spline_basis_", PACKAGE = "zarn99"))
})

test_that(".C(\"ZARN_dunif01\") and .Fortran(\"dunif01\") give zunif's numbers", {
  u <- zunif(4, seed = 777)
  z <- .C("ZARN_dunif01", iseed = 777L, n = 4L, u = double(4),
          PACKAGE = "zarn99")
  expect_identical(z$u, u)
  expect_identical(z$iseed, 0L)
  ## one value at a time: the state comes back in iout
  first <- .Fortran("dunif01", iseed = 777L, iout = 0L, PACKAGE = "zarn99")
  expect_identical(first$iout / 99730, u[1])
  second <- .Fortran("dunif01", iseed = 0L, iout = 0L, PACKAGE = "zarn99")
  expect_identical(second$iout / 99730, u[2])
})

test_that(".C(\"spline_basis\") and .C(\"spline_value\") give the wrappers' numbers", {
  knots <- c(0, 0, 0, 0.3, 0.6, 1, 1, 1)
  x <- c(0, 0.1, 0.3, 0.45, 0.8, 1)
  order <- 3L
  nk <- length(knots) - order
  z <- .C("spline_basis", knots = knots, nk = nk, order = order, pts = x,
          nderivs = rep(1L, length(x)), npts = length(x),
          basis = double(order * length(x)), offset = integer(length(x)),
          PACKAGE = "zarn99")
  dense <- matrix(0, length(x), nk)
  for (i in seq_along(x))
    dense[i, z$offset[i] + seq_len(order)] <- z$basis[(i - 1) * order + seq_len(order)]
  expect_identical(spline.basis(x, knots, order, deriv = 1), dense)

  coef <- c(2, -1, 0.5, 3, 1)
  v <- .C("spline_value", knots = knots, coef = coef, nk = nk, order = order,
          pts = x, npts = length(x), nderiv = 0L, vals = double(length(x)),
          PACKAGE = "zarn99")
  expect_identical(spline.value(x, knots, coef, order), v$vals)
})

test_that(".Fortran(\"drql1rf\") gives crq.eval's numbers", {
  d <- make_data(20, 3, seed = 11)
  A <- rbind(c(0, 1, -1), c(0, 0, 2))
  b <- c(0.5, -1)
  beta <- c(0.2, 1.5, 2.5)
  z <- .Fortran("drql1rf", icomp = 1L, nrq = 20L, nl1 = 2L, nrow = 22L,
                nvars = 3L, unused6 = 0L, e = t(rbind(d$x, A)), lde = 3L,
                x = beta, f = c(d$y, b), rqL1n = 0, res = double(22),
                unused13 = 0L, unused14 = 0L, unused15 = 0L, unused16 = 0L,
                unused17 = 0L, tau = 0.3, PACKAGE = "zarn99")
  ev <- crq.eval(d$x, d$y, beta, 0.3, pen = list(A = A, b = b))
  expect_identical(ev$objective, z$rqL1n)
  expect_identical(unname(ev$residuals), -z$res[1:20])
  expect_identical(ev$pen.residuals, z$res[21:22])
})

test_that(".Fortran(\"drqssbc\") gives crq.fit's numbers", {
  d <- make_data(30, 3, seed = 5)
  ineq <- rbind(c(0, 1, 0))
  n <- 30L; p <- 3L; m <- n + 1L
  fit <- suppressWarnings(
    crq.fit(d$x, d$y, tau = 0.3, ineq = list(A = ineq, b = 2.5),
            control = crq.control(seed = 321)))
  ctl <- crq.control()
  invisible(.C("ZARN_dunif01", iseed = 321L, n = 1L, u = double(1),
               PACKAGE = "zarn99"))
  z <- .Fortran("drqssbc", nrq = n, nl1 = 0L, neqc = 0L, niqc = 1L,
                nskip = 0L, nvars = p, nact = 0L, ifl = 0L,
                maxit = 1000L, trace = 0L, e = t(rbind(d$x, ineq)),
                lde = p, x = double(p), f = c(d$y, 2.5), rqL1n = 0,
                res = double(m), ix = integer(m),
                wk = double(zarn99:::solver_workspace_length(p, m)),
                npt = 0L, nptmx = 2L,
                path = double(2 * zarn99:::path_store_rows(p)),
                tl = c(0.3, 0), eps = ctl$eps, big = ctl$big, tol = ctl$tol,
                icyc_itot = integer(2), tau0 = 0.3, nfix = 0L,
                nfixmx = p + 1L, lam0 = 0, pexp = ctl$pexp,
                PACKAGE = "zarn99")
  expect_identical(unname(fit$coefficients), z$x)
  expect_identical(fit$objective, z$rqL1n)
  expect_identical(fit$status, z$ifl)
  expect_identical(unname(fit$active), z$ix[seq_len(z$nact)])
  expect_identical(unname(fit$iterations), z$icyc_itot)
  expect_identical(fit$nfix, z$nfix)
})
