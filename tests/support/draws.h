// The library's uniform generator as the tests drive it: its state is
// process-wide, so a test reseeds it before it relies on a position in the
// sequence.
#ifndef ZARN_TEST_DRAWS_H
#define ZARN_TEST_DRAWS_H

#include <functional>
#include <vector>

#include "zarn99.h"

namespace zarn_test {

// Reseeds the generator (the reseeding call itself draws one value).
inline void reseed(int seed) {
  int out = 0;
  dunif01_(&seed, &out);
}

// The next value of the sequence.
inline double draw() {
  const int zero = 0;
  int out = 0;
  return dunif01_(&zero, &out);
}

// The next n draws after reseeding with seed.
inline std::vector<double> draws_after(int seed, int n) {
  reseed(seed);
  std::vector<double> u(n);
  for (double &v : u) v = draw();
  return u;
}

// Number of draws that run() takes from the generator, found by reseeding
// and matching the next state against the generator's own sequence.
inline int draws_made(int seed, const std::function<void()> &run) {
  reseed(seed);
  run();
  const int zero = 0;
  int after = 0;
  dunif01_(&zero, &after);
  reseed(seed);
  for (int k = 0; k < 20000; ++k) {
    int s = 0;
    dunif01_(&zero, &s);
    if (s == after) return k;
  }
  return -1;
}

}  // namespace zarn_test

#endif
