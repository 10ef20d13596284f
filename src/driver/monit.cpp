// Trace printers.  They format and print, nothing else; the solver decides
// when each is called (trace levels 1, 2 and 3).
#include "host.h"
#include "model/status.h"
#include "zarn99.h"

extern "C" {

// Header of a call: sizes, which of tau and lam move, the two arguments.
void monit0_(const int *nrq, const int *nl1, const int *neqc, const int *niqc,
             const int *nvars, const double *tau, const double *lam,
             const int *taufix, const int *lamfix, const int *trace) {
  const char *prefix = *trace > 1 ? "dcrqL1lt():" : "";
  const char *s1 = *taufix ? "" : "TAU";
  const char *s2 = *lamfix ? "" : "LAMBDA";
  const char *s3 = (*taufix && *lamfix) ? "_fixed_" : " will be updated;";
  Rprintf(" %s N[rq,L1]= (%d, %d); ([ei]qc= %d,%d, vars=%d)%s %s%s%s "
          "(tau,lam)= (%.14g, %.14g):\n",
          prefix, *nrq, *nl1, *neqc, *niqc, *nvars, " ", s1, s2, s3, *tau,
          *lam);
}

// After set-up and fresh start; two print calls make one line.
void monit11_(const int *, const int *, const double *amag,
              const double *cgmag, const int *ifl, const int *) {
  Rprintf("after setup() & newpen(): ifl = %d", *ifl);
  if (!zarn::is(*ifl, zarn::Status::running)) {
    Rprintf(" *** != 0 ***\n");
  } else {
    Rprintf(" (a|cg)mag = (%g, %g)\n", *amag, *cgmag);
  }
}

// One inner iteration, printed after the active-set update.
void monit2_(const int *nact, const int *icyc, const int *, const double *,
             const double *alpha, const double *rqL1n, const double *pen,
             const double *par, const int *) {
  Rprintf("  [ic= %2d] nact=%d :  pen(par) = %g, %g;  alpha, rqL1n = %g, %g\n",
          *icyc, *nact, *pen, *par, *alpha, *rqL1n);
}

// End of an inner loop.  At trace level 2 the line stays open so that the
// next output continues it.
void monit12_(const int *icyc, const int *ifl, const int *trace) {
  const bool verbose = *trace > 2;
  Rprintf("%s icyc = %d iter.; ifl =%d%s",
          verbose ? "end of inner loop, needed" : "search used", *icyc, *ifl,
          verbose ? "\n" : "; ");
}

// After a path step: the new value of the moving parameter.
void monit13_(const int *, const int *, const int *taufix, const int *lamfix,
              const double *tau, const double *lam, const int *,
              const int *trace) {
  Rprintf("%s %s%s= %g\n",
          *trace > 2 ? "after `Next Lambda & Tau': new" : "NLT:",
          *taufix ? "" : "TAU ", *lamfix ? "" : "LAMBDA ",
          *taufix ? *lam : *tau);
}

}  // extern "C"
