## The data and the settings of bench/scale.R, shared by the parent and the
## child processes.
##
## x uniform on (0, 1), sorted; y = g(x) + (0.2 + x) 0.5 e, e standard
## normal (heteroscedastic: the noise grows from 0.1 to 0.6 along x).
##   smooth:  g(x) = 3 Phi(6 (x - 0.5)), increasing; the fit's increasing
##            constraint seldom binds.
##   binding: g(x) = sin(3 x) + x, which falls on (0.64, 1), so that the
##            increasing constraint binds there (and our paths are much
##            slower per point).
## Seeded by n and the truth: every process of a cell draws the same data.

scale_truths <- list(
  smooth = function(x) 3 * pnorm((x - 0.5) * 6),
  binding = function(x) sin(3 * x) + x)

scale_data <- function(n, truth = "smooth") {
  set.seed(25000L + n + if (identical(truth, "binding")) 1L else 0L)
  x <- sort(runif(n))
  y <- scale_truths[[truth]](x) + (0.2 + x) * 0.5 * rnorm(n)
  list(x = x, y = y)
}

scale_taus <- function(ntau) if (ntau == 1L) 0.5 else c(0.1, 0.5, 0.9)

## rqss penalises lambda times the total variation of g' with the check
## loss; our solver's rows give twice the check loss against lambda times
## the sum of jumps, so rqss's lambda is twice ours for the same fit
## (checked by scale.R on a degree-1 fit with a knot at every x).  Our
## chosen lambdas on these data lie between 0.001 and 0.4, about 0.1 at
## tau = 0.5 from n = 5000 on, so rqss at lambda = 0.2 is the comparable
## fixed fit (rqss's time hardly depends on it: 2.1 s at 0.2, 1.9 s at 1
## for n = 20000).
scale_rqss_lambda <- 0.2
scale_rqss_grid <- 10^seq(-2, 2, length.out = 10)
