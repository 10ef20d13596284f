## Runs a table of calls that must fail: each case is list(call, message),
## and the failure names the case.
expect_error_table <- function(cases, env = parent.frame()) {
  for (name in names(cases)) {
    case <- cases[[name]]
    expect_error(eval(case[[1L]], env), case[[2L]], fixed = TRUE,
                 info = name, label = name)
  }
}

## A small regression problem with a known structure.
make_data <- function(n, p, seed) {
  set.seed(seed)
  x <- cbind(1, matrix(rnorm(n * (p - 1L)), n, p - 1L))
  y <- drop(x %*% seq_len(p)) + rt(n, df = 3)
  list(x = x, y = y)
}
