## Independent replicates (bootstrap refits, cross-validation folds,
## independent curves) run through future.apply when it is installed, so
## that the user's future::plan() decides where they run (sequentially by
## default).  With future.seed = TRUE every element gets its own
## L'Ecuyer-CMRG stream, drawn from the caller's seed, and so the same
## random numbers whatever the plan and the number of workers.
## future.seed = NULL is for elements that draw no random numbers (the
## independent curves of a fit).  Progress is signalled through progressr
## when it is installed (shown only under the user's progressr handlers),
## one step per element unless progress = FALSE (the elements report their
## own).
##
## Futures cost a fixed price: the function and its data are serialized to
## every worker (a fresh worker also loads this package first), and the
## main process waits for the slowest chunk.  So the elements run here, in
## turn, through lapply() when
##   - there is one element, or future.apply is not installed, or
##   - the plan is sequential (futures would run here anyway, only slower),
##     or
##   - `work`, the caller's estimate of the whole job in row-solves, is
##     below getOption("zarn99.future.min", 5e5).  A solve of n rows
##     counts n + 1000 row-solves: it costs about 2.2 microseconds per row
##     plus 2.3 ms of its own (set-up of the basis and the constraints, the
##     call), here, from 2.9 ms at n = 250 to 24 ms at n = 1e4.  A
##     bootstrap of R fixed-lambda refits of k curves on n rows is
##     R k (n + 1000).
## The threshold is measured (bench/parallel.R, bench/results.md): 5e5
## row-solves are about a second of sequential work.  On 4 local workers
## of a shared machine a bootstrap of 200 refits lost on fresh workers up
## to n = 500 (0.8 to 1 s sequential: 0.9x), broke even about n = 1000
## (1.2 s: 1.1x fresh, 1.5x warm) and won clearly from n = 2000 (1.9 s:
## 1.8x); with 2 workers (CI) the break-even point is about twice as far.
## work = NULL (unknown) sends every job of two or more elements to
## futures, as a non-sequential plan asks.  options(zarn99.future.min = 0)
## sends every job to futures, Inf none.
##
## The result does not depend on that choice: in turn, element i draws from
## exactly the stream that future.apply's future.seed = TRUE gives it (see
## zarn_streams()), and the caller's generator is left where future_lapply()
## leaves it.
##
## The function is shipped as it is (future.globals = FALSE): its own
## environment holds what the elements need, no global search copies
## pieces of it again, one by one.  Callers keep that environment small
## (bootstrap replicates get a namespace function and a list of the data).
zarn_lapply <- function(X, FUN, ..., future.seed = TRUE, progress = TRUE,
                        work = NULL) {
  n <- length(X)
  tick <- if (progress && n && requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = n) else function(...) NULL
  one <- zarn_ticking(FUN, tick)
  if (zarn_use_futures(n, work))
    return(future.apply::future_lapply(X, one, ..., future.seed = future.seed,
                                       future.globals = FALSE,
                                       future.packages = "zarn99"))
  if (!isTRUE(future.seed))
    return(lapply(X, one, ...))
  st <- zarn_streams(n)
  on.exit(assign(".Random.seed", st$after, envir = globalenv()))
  lapply(seq_len(n), function(i) {
    assign(".Random.seed", st$seeds[[i]], envir = globalenv())
    one(X[[i]], ...)
  })
}

## FUN with a progress step after it, in an environment that holds only the
## two (this is what travels to the workers).
zarn_ticking <- function(FUN, tick) {
  force(FUN)
  force(tick)
  function(x, ...) {
    out <- FUN(x, ...)
    tick()
    out
  }
}

zarn_future_min <- function() {
  m <- getOption("zarn99.future.min", 5e5)
  if (!is.numeric(m) || length(m) != 1L || is.na(m) || m < 0)
    stop("option 'zarn99.future.min' must be a single non-negative number",
         call. = FALSE)
  m
}

zarn_use_futures <- function(n, work) {
  if (n < 2L || !requireNamespace("future.apply", quietly = TRUE))
    return(FALSE)
  if (inherits(future::plan("next"), "sequential"))
    return(FALSE)
  is.null(work) || work >= zarn_future_min()
}

## The n streams of future.apply's future.seed = TRUE, drawn from the
## caller's generator, and the state in which future_lapply() leaves it.
## The base seed is the caller's state itself when it is L'Ecuyer-CMRG
## (with inversion normals); otherwise the L'Ecuyer-CMRG state that RNGkind() seeds from one draw of
## the caller's generator.  Element i gets substream 1 of stream i - 1 of
## that base; the caller's generator ends two draws on.
zarn_streams <- function(n) {
  env <- globalenv()
  if (!exists(".Random.seed", env, inherits = FALSE))
    stats::runif(1L)
  old <- get(".Random.seed", env, inherits = FALSE)
  if (length(old) == 7L && old[1L] %% 10000L == 407L) {
    s <- old
  } else {
    RNGkind("L'Ecuyer-CMRG")
    s <- get(".Random.seed", env, inherits = FALSE)
    assign(".Random.seed", old, envir = env)
  }
  seeds <- vector("list", n)
  for (i in seq_len(n)) {
    seeds[[i]] <- parallel::nextRNGSubStream(s)
    s <- parallel::nextRNGStream(s)
  }
  sample.int(1L, 1L)
  sample.int(1L, 1L)
  list(seeds = seeds, after = get(".Random.seed", env, inherits = FALSE))
}
