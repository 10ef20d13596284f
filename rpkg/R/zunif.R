## Uniform numbers from the library's own congruential generator, the one
## the solver draws from to break ties.

zunif <- function(n, seed = NULL) {
  call <- sys.call()
  n <- check_count(n, "n", call, lower = 0)
  iseed <- if (is.null(seed)) 0L else check_seed(seed, "seed", call)
  if (n == 0L)
    return(double(0))
  .C(ZARN_dunif01, iseed = iseed, n = n, u = double(n))$u
}
