// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void drql1nlt_(int *, const double *, const double *, const double *, double *, const double *, const int *, const int *, const int *, const int *, const int *, const int *, const int *, const int *, const int *, const double *, const int *, const double *, double *, double *, double *, double *, int *, int *, int *, int *, double *, const double *, const double *, const int *, const double *, const int *, double *, const double *, const int *, double *, const double *, double *, double *, const double *, const double *, const double *, const double *, double *, const int *, const double *) {}
}
