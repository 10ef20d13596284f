// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void srotmg1_(double *, double *, double *, const double *, double *) {}
void srotm1_(const int *, double *, const int *, double *, const int *, const double *) {}
}
