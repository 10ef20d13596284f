library(testthat)
library(zarn99)

test_check("zarn99")
