## Independent replicates (bootstrap refits, cross-validation folds) run
## through future.apply when it is installed, so that the user's
## future::plan() decides where they run (sequentially by default).  With
## future.seed = TRUE every element gets its own L'Ecuyer-CMRG stream, drawn
## from the caller's seed, and so the same random numbers whatever the plan
## and the number of workers.  Without future.apply the elements run in
## turn through lapply(); they still draw from parallel-safe streams made
## the same way (one per element, from the caller's RNG state), so results
## are reproducible under set.seed(), though not equal to future.apply's.
## future.seed = NULL is for elements that draw no random numbers (the
## independent curves of a fit).  Progress is signalled through progressr
## when it is installed (shown only under the user's progressr handlers),
## one step per element unless progress = FALSE (the elements report their
## own).
zarn_lapply <- function(X, FUN, ..., future.seed = TRUE, progress = TRUE) {
  n <- length(X)
  tick <- if (progress && n && requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = n) else function(...) NULL
  one <- function(x, ...) {
    out <- FUN(x, ...)
    tick()
    out
  }
  if (n > 1L && requireNamespace("future.apply", quietly = TRUE))
    return(future.apply::future_lapply(X, one, ..., future.seed = future.seed,
                                       future.packages = "zarn99"))
  if (!isTRUE(future.seed))
    return(lapply(X, one, ...))
  seeds <- zarn_streams(n)
  old <- if (exists(".Random.seed", globalenv(), inherits = FALSE))
    get(".Random.seed", globalenv(), inherits = FALSE)
  kind <- RNGkind()
  on.exit({
    RNGkind(kind[1L], kind[2L], kind[3L])
    if (is.null(old)) rm(".Random.seed", envir = globalenv())
    else assign(".Random.seed", old, envir = globalenv())
  }, add = TRUE)
  lapply(seq_len(n), function(i) {
    assign(".Random.seed", seeds[[i]], envir = globalenv())
    one(X[[i]], ...)
  })
}

## n L'Ecuyer-CMRG streams from the current RNG state (which advances by
## one draw).
zarn_streams <- function(n) {
  s0 <- sample.int(.Machine$integer.max, 1L)
  kind <- RNGkind()
  old <- get(".Random.seed", globalenv())
  on.exit({
    RNGkind(kind[1L], kind[2L], kind[3L])
    assign(".Random.seed", old, envir = globalenv())
  })
  RNGkind("L'Ecuyer-CMRG")
  set.seed(s0)
  s <- get(".Random.seed", globalenv())
  out <- vector("list", n)
  for (i in seq_len(n)) {
    s <- parallel::nextRNGStream(s)
    out[[i]] <- s
  }
  out
}
