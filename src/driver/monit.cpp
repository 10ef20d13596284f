// Placeholder bodies; replaced by the real routines.
#include "zarn99.h"

extern "C" {
void monit0_(const int *, const int *, const int *, const int *, const int *, const double *, const double *, const int *, const int *, const int *) {}
void monit11_(const int *, const int *, const double *, const double *, const int *, const int *) {}
void monit2_(const int *, const int *, const int *, const double *, const double *, const double *, const double *, const double *, const int *) {}
void monit12_(const int *, const int *, const int *) {}
void monit13_(const int *, const int *, const int *, const int *, const double *, const double *, const int *, const int *) {}
}
