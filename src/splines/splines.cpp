// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void spline_basis(const double *, const int *, const int *, const double *, const int *, const int *, double *, int *) {}
void spline_value(const double *, const double *, const int *, const int *, const double *, const int *, const int *, double *) {}
}
