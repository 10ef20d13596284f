// splitmix64, with uniforms from its top 53 bits and near-normal values from
// sums of twelve uniforms (exact in floating point): seeded data that are the
// same on every platform and independent of the math library.  Header-only,
// shared by tests and benchmarks.
#ifndef ZARN_TEST_SPLITMIX_H
#define ZARN_TEST_SPLITMIX_H

#include <cstdint>

namespace zarn_test {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform on [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Approximately standard normal: the sum of twelve uniforms minus 6.
  double normal() {
    double s = -6.0;
    for (int k = 0; k < 12; ++k) s += uniform();
    return s;
  }

 private:
  std::uint64_t state_;
};

}  // namespace zarn_test

#endif
