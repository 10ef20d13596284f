## Replicates run here or on futures with the same results: the in-process
## path draws future.apply's own streams; a batchtools backend (the code
## path of a cluster scheduler) gives what sequential runs give.

test_that("in turn, elements draw future.apply's streams and leave its state", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old <- future::plan(future::sequential)
  kind <- RNGkind()
  on.exit({
    future::plan(old)
    suppressWarnings(RNGkind(kind[1L], kind[2L], kind[3L]))
  }, add = TRUE)
  draw <- function(i) c(i, stats::runif(2), stats::rnorm(1), sample.int(1000L, 1L))
  ## the caller's generator: Mersenne-Twister (default), L'Ecuyer-CMRG
  ## (its state is the base seed), L'Ecuyer-CMRG with Box-Muller normals
  ## (re-seeded like Mersenne-Twister), Knuth-TAOCP with rounding samples
  kinds <- list(default = c("Mersenne-Twister", "Inversion", "Rejection"),
                lecuyer = c("L'Ecuyer-CMRG", "Inversion", "Rejection"),
                boxmuller = c("L'Ecuyer-CMRG", "Box-Muller", "Rejection"),
                knuth = c("Knuth-TAOCP-2002", "Inversion", "Rounding"))
  for (k in names(kinds)) {
    suppressWarnings(RNGkind(kinds[[k]][1L], kinds[[k]][2L], kinds[[k]][3L]))
    for (n in c(1L, 7L)) {
      set.seed(31)
      ours <- zarn99:::zarn_lapply(seq_len(n), draw, future.seed = TRUE)
      after_ours <- .Random.seed
      set.seed(31)
      theirs <- future.apply::future_lapply(seq_len(n), draw, future.seed = TRUE)
      expect_identical(ours, theirs, info = paste(k, n))
      expect_identical(after_ours, .Random.seed, info = paste(k, n))
    }
  }
  ## no seed: nothing drawn, nothing seeded
  set.seed(5)
  s <- .Random.seed
  expect_identical(zarn99:::zarn_lapply(1:3, function(i) i^2, future.seed = NULL,
                                        progress = FALSE), list(1, 4, 9))
  expect_identical(s, .Random.seed)
})

test_that("the rule's threshold is an option, checked", {
  old <- options(zarn99.future.min = -1)
  on.exit(options(old), add = TRUE)
  expect_error(zarn99:::zarn_future_min(),
               "option 'zarn99.future.min' must be a single non-negative number")
  options(zarn99.future.min = NULL)
  expect_identical(zarn99:::zarn_future_min(), 5e5)
})

test_that("batchtools futures and both sides of the rule give sequential results", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  skip_if_not_installed("future.batchtools")
  set.seed(8)
  x <- runif(60)
  y <- x^2 + rnorm(60, sd = 0.2)
  fit <- cqss(x, y, tau = c(0.3, 0.7), nknots = 6, lambda = 0.5,
              shape = "increasing")
  boot <- function() {
    set.seed(11)
    b <- cqssboot(fit, R = 4, type = "weights")
    list(boot = b, after = .Random.seed)
  }
  cv <- function() cqss(x, y, tau = 0.5, nknots = 6, lambda = "cv", folds = 3)
  old <- future::plan(future::sequential)
  oopt <- options(future.cache.path = file.path(tempdir(), "zarn99-batchtools"),
                  zarn99.future.min = NULL)
  on.exit({
    future::plan(old)
    options(oopt)
    unlink(file.path(tempdir(), "zarn99-batchtools"), recursive = TRUE)
  }, add = TRUE)
  ref <- boot()
  ref_cv <- cv()
  future::plan(future.batchtools::batchtools_local)
  for (min in c(0, Inf)) {
    ## 0: the bootstrap on batchtools futures; Inf: here, in turn
    options(zarn99.future.min = min)
    expect_identical(zarn99:::zarn_use_futures(4L, 1), min == 0)
    expect_identical(boot(), ref, info = paste("min", min))
  }
  ## the folds' whole paths in one round of batchtools jobs
  options(zarn99.future.min = 0)
  got <- cv()
  expect_identical(got$cv, ref_cv$cv)
  expect_identical(got$coefficients, ref_cv$coefficients)
  ## the window's rounds on multisession workers
  win <- function() cqss(x, y, tau = c(0.3, 0.7), nknots = 6, lambda = "cv",
                         folds = 3, lambda.search = "window")
  future::plan(future::sequential)
  ref_win <- win()
  future::plan(future::multisession, workers = 2)
  got <- win()
  expect_identical(got$cv, ref_win$cv)
  expect_identical(got$coefficients, ref_win$coefficients)
})
