## The main job on R's built-in data: increasing quantile curves of stopping
## distance against speed (data set `cars`) for tau = 0.1, 0.5 and 0.9, each
## lambda chosen by 5-fold cross-validation along the folds' exact lambda
## paths.  Prints the summary and writes the plot (curves with 95% bootstrap
## bands, and the cross-validation curves) to a PNG whose path it prints.
##   usage: Rscript scripts/demo.R [output.png]
## Uses the package installed in build/Rlib (scripts/rpkg.sh) when present.
args <- commandArgs(trailingOnly = TRUE)
root <- normalizePath(file.path(dirname(sub("^--file=", "",
  grep("^--file=", commandArgs(FALSE), value = TRUE)[1L])), ".."))
lib <- file.path(root, "build", "Rlib")
if (dir.exists(file.path(lib, "zarn99"))) {
  library(zarn99, lib.loc = lib)
} else {
  library(zarn99)
}
out <- if (length(args)) args[1L] else file.path(root, "build", "demo",
                                                  "cqss-cars.png")
dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)

fit <- cqss(dist ~ speed, data = cars, tau = c(0.1, 0.5, 0.9),
            shape = "increasing")
print(summary(fit))

## 95% pointwise bands from 200 weighted-bootstrap refits, lambda chosen again
## (in parallel under a future::plan(), when future.apply is installed)
set.seed(1)
boot <- cqssboot(fit, R = 200)
print(boot)

## the constraints, checked on a fine grid
z <- seq(min(fit$knots), max(fit$knots), length.out = 2001)
g <- predict(fit, z)
cat(sprintf("\nsmallest slope on [%g, %g]: %.3g; smallest gap between neighbouring curves: %.3g\n",
            min(z), max(z), min(predict(fit, z, deriv = 1)),
            min(g[, -1] - g[, -ncol(g)])))

device <- if (capabilities("png")) grDevices::png else {
  function(filename, width, height)
    grDevices::bitmap(filename, type = "png16m", width = width / 100,
                      height = height / 100, res = 100)
}
device(out, width = 1100, height = 600)
## the curves on the left, one panel of the CV curve per tau on the right
graphics::layout(matrix(c(1, 1, 1, 2, 3, 4), 3))
op <- graphics::par(mar = c(4, 4.5, 3, 1))
plot(fit, bands = TRUE, boot = boot, xlab = "speed (mph)",
     ylab = "stopping distance (ft)",
     main = "cars: increasing quantile curves, 95% bootstrap bands")
plot(fit, which = "path", main = "5-fold cross-validation along the lambda paths")
graphics::par(op)
graphics::layout(1)
invisible(grDevices::dev.off())
cat("plot written to", normalizePath(out), "\n")
