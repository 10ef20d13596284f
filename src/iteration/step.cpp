// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void drql1stp_(int *, const int *, const int *, const int *, const int *, const int *, const int *, int *, const double *, const int *, double *, const double *, const double *, const double *, double *, double *, const double *, int *, double *, const double *, const double *, const double *, double *, const int *) {}
void ddkheap_(const int *, int *, int *, double *) {}
}
