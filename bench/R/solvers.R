## The solvers of the benchmark.  Each one is a list with
##   name      label in the tables
##   applies   function(prob) TRUE when the solver can take the problem
##   prepare   function(prob, lams, ref_fit) building everything that is
##             not the solve itself (ref_fit: our crq.fit result, whose
##             settings the direct call reuses); returns a function of no
##             arguments that solves the problem once for every lambda in
##             lams and returns a list of coefficient vectors (one per
##             lambda) and the solver status
## Only the returned closure is timed, so the peers are timed on their solve
## call alone; crq.fit is timed as a user calls it (building its row matrix
## included), the direct .Fortran call on the solve alone.

suppressPackageStartupMessages({
  library(quantreg)
  library(Rglpk)
})

## Runs expr; a warning becomes the status (0: none), so that a peer that
## only warns is still reported.
with_status <- function(expr) {
  status <- 0
  value <- withCallingHandlers(expr, warning = function(w) {
    status <<- conditionMessage(w)
    invokeRestart("muffleWarning")
  })
  list(value = value, status = status)
}

unconstrained <- function(prob) is.null(prob$pen) && is.null(prob$eq) &&
  is.null(prob$ineq)

## ---- ours, as users call it --------------------------------------------------

ours_crq <- list(
  name = "crq.fit",
  applies = function(prob) TRUE,
  prepare = function(prob, lams, ref_fit = NULL) {
    force(prob)
    path <- if (isTRUE(prob$path)) "lambda" else "none"
    function() {
      fit <- zarn99::crq.fit(prob$X, prob$y, tau = prob$tau,
                             lambda = prob$lam, pen = prob$pen,
                             eq = prob$eq, ineq = prob$ineq, path = path)
      list(betas = list(fit$coefficients), status = fit$status, fit = fit)
    }
  })

## ---- ours, the solver entry called directly ----------------------------------

## Row matrix of the solver: column i is row i, blocks fidelity, penalty,
## equality, inequality; the solver scales the penalty columns by lambda.
solver_rows <- function(prob) {
  E <- t(prob$X)
  f <- prob$y
  for (blk in list(prob$pen, prob$eq, prob$ineq)) if (!is.null(blk)) {
    E <- cbind(E, t(blk$A))
    f <- c(f, blk$b)
  }
  list(E = E, f = f)
}

ours_fortran <- list(
  name = ".Fortran",
  applies = function(prob) TRUE,
  prepare = function(prob, lams, ref_fit = NULL) {
    ## the settings crq.fit used, its defaults (maxit, nptmx, nfixmx) filled in
    ctl <- ref_fit$control
    rows <- solver_rows(prob)
    nv <- ncol(prob$X)
    nrq <- nrow(prob$X)
    nl1 <- if (is.null(prob$pen)) 0L else nrow(prob$pen$A)
    neq <- if (is.null(prob$eq)) 0L else nrow(prob$eq$A)
    niq <- if (is.null(prob$ineq)) 0L else nrow(prob$ineq$A)
    m <- nrq + nl1 + neq + niq
    ## in fixed mode the penalty rows carry lam * b on the right
    f <- rows$f
    if (nl1 > 0) f[nrq + seq_len(nl1)] <- prob$lam * f[nrq + seq_len(nl1)]
    nwk <- 4 * nv + m + (nv + 1) * (nv + 2) / 2 + nv^2 + max(2 * nv, m)
    path_mode <- isTRUE(prob$path)
    nptmx <- if (path_mode) ctl$nptmx else 2L
    tl <- if (path_mode) c(prob$tau, -1) else c(prob$tau, prob$lam)
    args <- list("drqssbc",
      nrq = as.integer(nrq), nl1 = as.integer(nl1), neqc = as.integer(neq),
      niqc = as.integer(niq), nskip = 0L, nvars = as.integer(nv),
      nact = 0L, ifl = 0L, maxit = ctl$maxit,
      trace = 0L, e = rows$E, lde = as.integer(nv),
      x = double(nv), f = f, rqL1n = 0, res = double(m), ix = integer(m),
      wk = double(nwk), npt = 0L, nptmx = nptmx,
      path = double((nv + 6) * nptmx), tl = tl,
      eps = ctl$eps, big = ctl$big, tol = ctl$tol, icyc_itot = c(0L, 0L),
      tau0 = prob$tau, nfix = 0L, nfixmx = ctl$nfixmx,
      lam0 = prob$lam, pexp = ctl$pexp, PACKAGE = "zarn99")
    seed <- as.integer(ctl$seed)
    function() {
      ## the same start of the tie-breaking sequence as crq.fit
      .C("ZARN_dunif01", seed, 1L, double(1), PACKAGE = "zarn99")
      out <- do.call(.Fortran, args)
      if (path_mode) {
        P <- matrix(out$path, nv + 6)[, seq_len(out$npt), drop = FALSE]
        list(path = P, status = out$ifl, itot = out$icyc_itot[2])
      } else {
        list(betas = list(out$x), status = out$ifl, itot = out$icyc_itot[2])
      }
    }
  })

## ---- quantreg ----------------------------------------------------------------

## The unconstrained quantreg solvers, called alike.
rq_unconstrained <- function(name, fit) list(
  name = name,
  applies = unconstrained,
  prepare = function(prob, lams, ref_fit = NULL) {
    force(prob)
    function() {
      r <- with_status(fit(prob$X, prob$y, tau = prob$tau))
      list(betas = list(r$value$coefficients), status = r$status)
    }
  })

rq_br <- rq_unconstrained("rq.fit.br", rq.fit.br)
rq_fnb <- rq_unconstrained("rq.fit.fnb", rq.fit.fnb)

## Penalty rows enter quantreg's check loss as two pseudo-observations,
## +lam/2 (a'beta - b) and -lam/2 (a'beta - b): 2 (rho(u) + rho(-u)) = |u|
## for every tau, so twice the check loss of the augmented problem is the
## objective above.  Equality rows become two inequalities.
rq_fnc <- list(
  name = "rq.fit.fnc",
  applies = function(prob) !is.null(prob$eq) || !is.null(prob$ineq),
  prepare = function(prob, lams, ref_fit = NULL) {
    R <- NULL
    r <- NULL
    if (!is.null(prob$eq)) {
      R <- rbind(prob$eq$A, -prob$eq$A)
      r <- c(prob$eq$b, -prob$eq$b)
    }
    if (!is.null(prob$ineq)) {
      R <- rbind(R, prob$ineq$A)
      r <- c(r, prob$ineq$b)
    }
    designs <- lapply(lams, function(lam) {
      if (is.null(prob$pen) || lam == 0) return(list(X = prob$X, y = prob$y))
      h <- lam / 2
      list(X = rbind(prob$X, h * prob$pen$A, -h * prob$pen$A),
           y = c(prob$y, h * prob$pen$b, -h * prob$pen$b))
    })
    ## rq.fit.fnc stops on a singular step ("singular design") on some
    ## degenerate problems; such a lambda gets NA coefficients, so that the
    ## check can name it and the timing still covers every lambda.
    nv <- ncol(prob$X)
    function() {
      status <- 0
      betas <- lapply(designs, function(d) {
        f <- tryCatch(
          with_status(rq.fit.fnc(d$X, d$y, R = R, r = r, tau = prob$tau)),
          error = function(e) list(status = conditionMessage(e),
                                   value = list(coefficients = rep(NA_real_, nv))))
        if (!identical(f$status, 0)) status <<- f$status
        f$value$coefficients
      })
      list(betas = betas, status = status)
    }
  })

## ---- GLPK --------------------------------------------------------------------

## The LP: beta free, r = p - q for every fidelity and penalty row with
## p, q >= 0; cost 2(1-tau) p + 2 tau q on fidelity rows, p + q on penalty
## rows (which carry lam); equality and inequality rows as constraints.
glpk_lp <- function(prob, lam) {
  X <- prob$X
  n <- nrow(X)
  nv <- ncol(X)
  tau <- prob$tau
  k <- if (is.null(prob$pen) || lam == 0) 0L else nrow(prob$pen$A)
  ncols <- nv + 2 * n + 2 * k
  Xt <- slam::as.simple_triplet_matrix(X)
  ii <- c(Xt$i, 1:n, 1:n)
  jj <- c(Xt$j, nv + 1:n, nv + n + 1:n)
  vv <- c(Xt$v, rep(-1, n), rep(1, n))
  rhs <- prob$y
  dir <- rep("==", n)
  nr <- n
  if (k > 0) {
    At <- slam::as.simple_triplet_matrix(lam * prob$pen$A)
    ii <- c(ii, nr + At$i, nr + 1:k, nr + 1:k)
    jj <- c(jj, At$j, nv + 2 * n + 1:k, nv + 2 * n + k + 1:k)
    vv <- c(vv, At$v, rep(-1, k), rep(1, k))
    rhs <- c(rhs, lam * prob$pen$b)
    dir <- c(dir, rep("==", k))
    nr <- nr + k
  }
  for (blk in list(list(c = prob$eq, d = "=="), list(c = prob$ineq, d = ">=")))
    if (!is.null(blk$c)) {
      At <- slam::as.simple_triplet_matrix(blk$c$A)
      q <- nrow(blk$c$A)
      ii <- c(ii, nr + At$i)
      jj <- c(jj, At$j)
      vv <- c(vv, At$v)
      rhs <- c(rhs, blk$c$b)
      dir <- c(dir, rep(blk$d, q))
      nr <- nr + q
    }
  list(obj = c(rep(0, nv), rep(2 * (1 - tau), n), rep(2 * tau, n),
               rep(1, 2 * k)),
       mat = slam::simple_triplet_matrix(ii, jj, vv, nrow = nr, ncol = ncols),
       dir = dir, rhs = rhs,
       bounds = list(lower = list(ind = seq_len(nv), val = rep(-Inf, nv))),
       nv = nv)
}

glpk <- list(
  name = "GLPK",
  applies = function(prob) TRUE,
  prepare = function(prob, lams, ref_fit = NULL) {
    lps <- lapply(lams, function(lam) glpk_lp(prob, lam))
    ctl <- list(presolve = TRUE,
                tm_limit = as.integer(1000 * getOption("bench.cap", 60)))
    function() {
      status <- 0
      betas <- lapply(lps, function(lp) {
        s <- Rglpk_solve_LP(lp$obj, lp$mat, lp$dir, lp$rhs,
                            bounds = lp$bounds, control = ctl)
        if (s$status != 0) status <<- s$status
        s$solution[seq_len(lp$nv)]
      })
      list(betas = betas, status = status)
    }
  })

all_solvers <- list(ours_crq, ours_fortran, rq_br, rq_fnb, rq_fnc, glpk)
