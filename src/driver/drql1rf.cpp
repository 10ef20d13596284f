// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void drql1rf_(const int *, const int *, const int *, const int *, const int *, const void *, const double *, const int *, const double *, const double *, double *, double *, const void *, const void *, const void *, const void *, const void *, const double *) {}
}
