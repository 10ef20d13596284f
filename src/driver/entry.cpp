// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void dcrql1lt_(const int *, const int *, const int *, const int *, const int *, const int *, int *, int *, const int *, const int *, double *, const int *, double *, const double *, double *, double *, int *, double *, int *, const int *, double *, const double *, const double *, const double *, const double *, const double *, int *, int *, const double *, int *, const int *, const double *, const double *) {}
void drqssbc_(const int *, const int *, const int *, const int *, const int *, const int *, int *, int *, const int *, const int *, double *, const int *, double *, const double *, double *, double *, int *, double *, int *, const int *, double *, const double *, const double *, const double *, const double *, int *, const double *, int *, const int *, const double *, const double *) {}
}
