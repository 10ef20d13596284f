// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void dzdrcin_(const int *, int *, double *, const int *, double *, double *, const double *, int *, double *) {}
void dzdrcou_(const int *, int *, double *, const int *, double *, double *, const int *, int *) {}
}
