// Level-1 BLAS (reference Fortran interface) and thin wrappers that hide the
// by-reference calling convention.  Vectors are filled (cleared) by copying
// one value with increment 0, as the reference routines allow.
#ifndef ZARN_BLAS_H
#define ZARN_BLAS_H

extern "C" {
double ddot_(const int *n, const double *x, const int *incx, const double *y,
             const int *incy);
void daxpy_(const int *n, const double *a, const double *x, const int *incx,
            double *y, const int *incy);
void dcopy_(const int *n, const double *x, const int *incx, double *y,
            const int *incy);
double dasum_(const int *n, const double *x, const int *incx);
void dscal_(const int *n, const double *a, double *x, const int *incx);
}

namespace zarn::blas {

inline constexpr int unit = 1;

// x . y over n entries, unit strides.
inline double dot(int n, const double *x, const double *y) {
  return ddot_(&n, x, &unit, y, &unit);
}
// y := y + a x over n entries, unit strides.
inline void axpy(int n, double a, const double *x, double *y) {
  daxpy_(&n, &a, x, &unit, y, &unit);
}
// y := x over n entries, unit strides.
inline void copy(int n, const double *x, double *y) {
  dcopy_(&n, x, &unit, y, &unit);
}
// y := a over n entries (copy of one value with increment 0).
inline void fill(int n, double a, double *y) {
  static const int stride0 = 0;
  dcopy_(&n, &a, &stride0, y, &unit);
}
// y := 0 over n entries.
inline void zero(int n, double *y) { fill(n, 0.0, y); }
// sum |x_i| over n entries.
inline double asum(int n, const double *x) { return dasum_(&n, x, &unit); }
// x := a x over n entries.
inline void scal(int n, double a, double *x) { dscal_(&n, &a, x, &unit); }

}  // namespace zarn::blas

#endif
