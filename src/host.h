// The library's only seam to its host.  In R these resolve to R's own
// Rprintf and S_alloc, and to the package's interrupt check, when the
// package's shared object is loaded; the C++ tests link a small test host
// that provides them.
#ifndef ZARN_HOST_H
#define ZARN_HOST_H

extern "C" {
// printf-style text to the host console.
void Rprintf(const char *format, ...);
// Zero-filled transient memory of n elements of size bytes each; the host
// reclaims it after the call returns.
char *S_alloc(long n, int size);
// Nonzero when the user has asked the host to stop the call (R: Ctrl-C).
// It must return, never jump out of the library's frames; the solver then
// ends its call with its own status.
int zarn_host_interrupt(void);
}

#endif
