// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void dzdrpoc_(const int *, const int *, const double *, const int *, const double *, const double *, double *, int *) {}
void dzdrgnv_(const int *, const int *, const double *, const int *, const double *, const double *, double *, int *, const double *) {}
void dzdrgit_(const int *, const int *, const double *, const int *, const double *, const double *, double *, int *, double *, const double *, const double *) {}
}
