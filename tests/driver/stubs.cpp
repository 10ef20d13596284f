/*
 * Defines four solver routines under their library names, so that calls to them land here. Each
 * one first looks at the shared script pointer: when it is null, the call is forwarded unchanged
 * to the next definition the dynamic linker finds. Otherwise no numerical work is done; the
 * routine logs its call, notes where its workspace blocks lie, and lets the script's callbacks
 * decide the codes it returns. The update counts stages and iterations, and the direction and step
 * routines hand those counts to their callbacks, so an update has to come before them.
 */
#include "stubs.h"

#include <dlfcn.h>

#include <algorithm>

#include "zarn99.h"

namespace driver_stub {
namespace {

// Not owned: the script has to outlive each call made while it is installed.
Script *active = nullptr;

// The library's own definition of a routine that this program overrides.
template <class F>
F real(F, const char *name) {
  // RTLD_NEXT searches behind the object holding this code, so the lookup does not return the
  // override itself. The unnamed first argument only supplies the function type, which keeps the
  // cast in step with the override's signature.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Counted in doubles, not bytes; it is meaningful only for pointers into the array that starts at
// wk.
long offset(const double *p) { return active->wk ? p - active->wk : -1; }

}  // namespace

// Log and counters are not reset, so installing a used script again continues its counts.
void install(Script *script) { active = script; }

// Column j starts at element (j-1)*lde, and all lde entries are divided, not just the first nvars.
// With nrq = 3, nl1 = 1 and lde = 2, only j = 4 is visited, elements 6 and 7. The lower limit of 1
// keeps a negative nrq from indexing before e.
void unscale_penalty_columns(const NltCall &c) {
  if (*c.lam == 0.0) return;
  for (int j = std::max(1, *c.nrq + 1); j <= *c.nrq + *c.nl1; ++j) {
    for (int k = 0; k < *c.lde; ++k) c.e[(j - 1) * *c.lde + k] /= *c.lam;
  }
}

}  // namespace driver_stub

using driver_stub::active;
using driver_stub::offset;
using driver_stub::real;

extern "C" {

void drql1up_(int *nzero, int *idrop, int *nact, const int *nrq,
              const int *nl1, const int *neqc, const int *niqc,
              const int *nvars, int *icyc, int *ifl, const int *maxit,
              const double *e, const int *lde, const double *x,
              const double *f, double *res, double *g1, double *rqL1n,
              double *pen, const double *par, int *ix, double *z,
              const int *ldz, double *d, double *r, double *work,
              const double *tau, const double *tol, double *g2) {
  if (!active) {
    // Looked up once, on the first call that is forwarded.
    static const auto f_real = real(&drql1up_, "drql1up_");
    f_real(nzero, idrop, nact, nrq, nl1, neqc, niqc, nvars, icyc, ifl, maxit,
           e, lde, x, f, res, g1, rqL1n, pen, par, ix, z, ldz, d, r, work, tau,
           tol, g2);
    return;
  }
  if (*ifl != 0) {
    active->log.push_back("up-");
    return;
  }
  active->log.push_back("up");
  // An icyc of -1 on entry marks a new stage; the increment below makes its first update iteration
  // 0.
  if (*icyc == -1) {
    ++active->stages;
    active->stage_par.push_back(*par);
    active->stage_tau.push_back(*tau);
  }
  active->up_blocks = {offset(g1), offset(g2), -1, -1, offset(d), offset(r),
                       offset(z),  offset(work), *ldz};
  ++*icyc;
  active->last_icyc = *icyc;
  // Values the trace line prints: a pen and an objective that tell the
  // iterations apart.
  *pen = 10.0 * active->stages + *icyc;
  *rqL1n = 0.5 * *icyc;
  // The callback runs after the counters have moved and may be empty; calling an empty
  // std::function would throw.
  if (active->on_up) active->on_up(nact, ix);
  // The limit itself is still allowed: with maxit = 2, iterations 0, 1 and 2 pass and the fourth
  // update of the stage sets 3.
  if (*icyc > *maxit || active->stages > active->max_stages) *ifl = 3;
}

// Clears idrop even when entered with a nonzero ifl; otherwise the script's code for the current
// stage and iteration becomes ifl. The direction itself is never written.
void drql1fp_(int *idrop, const int *nact, const int *nrq, const int *nl1,
              const int *neqc, const int *niqc, const int *nvars, int *ifl,
              const double *e, const int *lde, const double *x,
              const double *f, const double *res, double *g1, double *dir,
              const double *rqL1n, const double *amag, const double *cgmag,
              const double *par, const int *ix, const double *z,
              const int *ldz, const double *d, const double *r, double *work,
              const double *tau, const double *big, const double *tol) {
  if (!active) {
    static const auto f_real = real(&drql1fp_, "drql1fp_");
    f_real(idrop, nact, nrq, nl1, neqc, niqc, nvars, ifl, e, lde, x, f, res,
           g1, dir, rqL1n, amag, cgmag, par, ix, z, ldz, d, r, work, tau, big,
           tol);
    return;
  }
  *idrop = 0;
  if (*ifl != 0) {
    active->log.push_back("fp-");
    return;
  }
  active->log.push_back("fp");
  active->fp_blocks = {offset(g1), -1, offset(dir), -1, offset(d), offset(r),
                       offset(z),  offset(work), *ldz};
  *ifl = active->fp(active->stages, active->last_icyc);
}

// Reports a step of 0.25 without moving x, or 0 when entered with a nonzero ifl, so the two cases
// can be told apart by alpha.
void drql1stp_(int *nzero, const int *nact, const int *nrq, const int *nl1,
               const int *neqc, const int *niqc, const int *nvars, int *ifl,
               const double *e, const int *lde, double *x, const double *res,
               const double *g1, const double *dir, double *rate,
               double *alpha, const double *par, int *ix, double *work,
               const double *tau, const double *big, const double *tol,
               double *g2, const int *idrop) {
  if (!active) {
    static const auto f_real = real(&drql1stp_, "drql1stp_");
    f_real(nzero, nact, nrq, nl1, neqc, niqc, nvars, ifl, e, lde, x, res, g1,
           dir, rate, alpha, par, ix, work, tau, big, tol, g2, idrop);
    return;
  }
  *alpha = 0.0;
  if (*ifl != 0) {
    active->log.push_back("stp-");
    return;
  }
  active->log.push_back("stp");
  active->stp_blocks = {offset(g1), offset(g2), offset(dir), offset(rate), -1,
                        -1,         -1,          offset(work), -1};
  *alpha = 0.25;
  *ifl = active->stp(active->stages, active->last_icyc);
}

// Unlike the other three, this one does not test ifl: the call is logged and the callback runs
// whatever code it arrives with.
void drql1nlt_(int *npt, const double *tau0, const double *tauhi,
               const double *res, double *e, const double *f, const int *lde,
               const int *ix, const int *nact, const int *nvars,
               const int *nrq, const int *nl1, const int *neqc,
               const int *niqc, const int *nskip, const double *z,
               const int *ldz, const double *r, double *gcon, double *ucon,
               double *gslo, double *uslo, int *ifl, int *idrop, int *nzero,
               int *icyc, double *alpha, const double *amag,
               const double *cgmag, const int *trace, const double *par,
               const int *nptmx, double *path, const double *x,
               const int *lamfix, double *lamlo, const double *unused37,
               double *tau, double *lam, const double *eps,
               const double *rqL1n, const double *tol, const double *big,
               double *taulo, const int *nfixmx, const double *pexp) {
  if (!active) {
    static const auto f_real = real(&drql1nlt_, "drql1nlt_");
    f_real(npt, tau0, tauhi, res, e, f, lde, ix, nact, nvars, nrq, nl1, neqc,
           niqc, nskip, z, ldz, r, gcon, ucon, gslo, uslo, ifl, idrop, nzero,
           icyc, alpha, amag, cgmag, trace, par, nptmx, path, x, lamfix, lamlo,
           unused37, tau, lam, eps, rqL1n, tol, big, taulo, nfixmx, pexp);
    return;
  }
  active->log.push_back("nlt");
  // Filled by position, so the order must match the fields of NltCall; many neighbours share a
  // type, and a swapped pair would still compile.
  const driver_stub::NltCall call{
      npt,   tau0,  tauhi, res,   e,     f,     lde,      ix,    nact,
      nvars, nrq,   nl1,   neqc,  niqc,  nskip, z,        ldz,   r,
      gcon,  ucon,  gslo,  uslo,  ifl,   idrop, nzero,    icyc,  alpha,
      amag,  cgmag, trace, par,   nptmx, path,  x,        lamfix, lamlo,
      unused37, tau, lam,  eps,   rqL1n, tol,   big,      taulo, nfixmx,
      pexp};
  // Stored before the callback runs, so the callback finds its own call last in the list. The copy
  // holds pointers, not values: read later, it shows what the arguments hold by then, and only
  // while they still exist.
  active->nlt_calls.push_back(call);
  active->nlt(call);
}

}  // extern "C"
