/*
 * Registration of zarn99's native routines with R.  The routines whose
 * symbols end in an underscore follow the Fortran calling convention (every
 * argument by reference) and are registered for .Fortran under their names
 * in lower case without the underscore, e.g. .Fortran("drqssbc", ...) calls
 * drqssbc_; the generator's vector entry and the two B-spline routines are
 * registered for .C under their own names.  Dynamic lookup is switched off,
 * so only these names resolve.
 */
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "zarn99.h"

/* The solver's interrupt check: asks R whether the user pressed Ctrl-C,
 * inside R_ToplevelExec so that R's jump stops there instead of unwinding
 * the solver's C++ frames; the solver then returns with status 8 and the R
 * code raises the interrupt. */
static void check_interrupt(void *unused) {
  (void) unused;
  R_CheckUserInterrupt();
}

int zarn_host_interrupt(void) {
  return R_ToplevelExec(check_interrupt, NULL) ? 0 : 1;
}

static const R_FortranMethodDef fortran_methods[] = {
    {"drqssbc", (DL_FUNC) &drqssbc_, 31},
    {"dcrql1lt", (DL_FUNC) &dcrql1lt_, 33},
    {"drql1sup", (DL_FUNC) &drql1sup_, 20},
    {"dnewpen", (DL_FUNC) &dnewpen_, 17},
    {"monit0", (DL_FUNC) &monit0_, 10},
    {"monit11", (DL_FUNC) &monit11_, 6},
    {"monit2", (DL_FUNC) &monit2_, 9},
    {"monit12", (DL_FUNC) &monit12_, 3},
    {"monit13", (DL_FUNC) &monit13_, 8},
    {"drql1rf", (DL_FUNC) &drql1rf_, 18},
    {"drql1up", (DL_FUNC) &drql1up_, 29},
    {"ddelcol1", (DL_FUNC) &ddelcol1_, 9},
    {"dresid", (DL_FUNC) &dresid_, 11},
    {"daddcol", (DL_FUNC) &daddcol_, 13},
    {"drql1obj", (DL_FUNC) &drql1obj_, 17},
    {"drql1fp", (DL_FUNC) &drql1fp_, 28},
    {"drql1gv", (DL_FUNC) &drql1gv_, 14},
    {"drql1stp", (DL_FUNC) &drql1stp_, 24},
    {"ddkheap", (DL_FUNC) &ddkheap_, 4},
    {"drql1nlt", (DL_FUNC) &drql1nlt_, 46},
    {"dzdrpoc", (DL_FUNC) &dzdrpoc_, 8},
    {"dzdrgnv", (DL_FUNC) &dzdrgnv_, 9},
    {"dzdrgit", (DL_FUNC) &dzdrgit_, 11},
    {"dzdrcin", (DL_FUNC) &dzdrcin_, 9},
    {"dzdrcou", (DL_FUNC) &dzdrcou_, 8},
    {"srotmg1", (DL_FUNC) &srotmg1_, 5},
    {"srotm1", (DL_FUNC) &srotm1_, 6},
    {"dunif01", (DL_FUNC) &dunif01_, 2},
    {NULL, NULL, 0}};

static const R_CMethodDef c_methods[] = {
    {"ZARN_dunif01", (DL_FUNC) &ZARN_dunif01, 3},
    {"spline_basis", (DL_FUNC) &spline_basis, 8},
    {"spline_value", (DL_FUNC) &spline_value, 8},
    {NULL, NULL, 0}};

void R_init_zarn99(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, NULL, fortran_methods, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
