// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void drql1sup_(const int *, const int *, const int *, const int *, const int *, int *, int *, int *, int *, int *, int *, int *, int *, int *, int *, double *, const int *, double *, double *, const double *) {}
void dnewpen_(int *, int *, int *, const int *, const int *, const int *, const int *, int *, const double *, const int *, const double *, const double *, double *, double *, double *, double *, int *) {}
}
