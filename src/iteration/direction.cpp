// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void drql1fp_(int *, const int *, const int *, const int *, const int *, const int *, const int *, int *, const double *, const int *, const double *, const double *, const double *, double *, double *, const double *, const double *, const double *, const double *, const int *, const double *, const int *, const double *, const double *, double *, const double *, const double *, const double *) {}
void drql1gv_(int *, const int *, const int *, const int *, const int *, const int *, const double *, const int *, double *, double *, const double *, const int *, const double *, const double *) {}
}
