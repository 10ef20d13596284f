// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void drql1up_(int *, int *, int *, const int *, const int *, const int *, const int *, const int *, int *, int *, const int *, const double *, const int *, const double *, const double *, double *, double *, double *, double *, const double *, int *, double *, const int *, double *, double *, double *, const double *, const double *, double *) {}
void ddelcol1_(int *, int *, int *, const int *, double *, const int *, double *, double *, int *) {}
void dresid_(int *, const int *, const int *, const int *, const double *, const int *, const double *, const double *, double *, int *, const double *) {}
void daddcol_(const int *, const int *, int *, const int *, double *, const int *, double *, double *, const double *, const int *, int *, double *, const double *) {}
void drql1obj_(const int *, const int *, const int *, const int *, const int *, const int *, const int *, const double *, const int *, const double *, double *, double *, double *, const double *, const int *, const double *, double *) {}
}
