// Multiplicative congruential generator, modulus 99730, multiplier 3432.
// The multiplier is applied as 66 then 52, each product reduced at once, so
// that no intermediate exceeds 66 * 99729 and 32-bit arithmetic suffices.
#include <atomic>

#include "arrays.h"
#include "zarn99.h"

namespace {

constexpr int modulus = 99730;

// The one process-wide state word; 2 when the library is loaded.  Atomic,
// so that draws on several threads are no data race; the sequence each
// thread sees then depends on how their draws interleave.
std::atomic<int> seed_state{2};

}  // namespace

extern "C" {

double dunif01_(const int *iseed, int *iout) {
  if (*iseed != 0) {
    const int r = *iseed % modulus;  // remainder takes the dividend's sign
    *iout = r;
    if (r != 0) seed_state.store(r, std::memory_order_relaxed);
  }
  const int t = (66 * seed_state.load(std::memory_order_relaxed)) % modulus;
  const int v = (52 * t) % modulus;
  seed_state.store(v, std::memory_order_relaxed);
  *iout = v;
  return static_cast<double>(v) / modulus;
}

void ZARN_dunif01(int *iseed, const int *n, double *u) {
  int receiver = 0;
  for (int k = 1; k <= *n; ++k) {
    zarn::at(u, k) = dunif01_(iseed, &receiver);
    if (k < *n) *iseed = 0;
  }
}

}  // extern "C"
