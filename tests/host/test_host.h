// A small stand-in for R in the C++ tests: Rprintf appends to a buffer the
// test can read, S_alloc hands out zero-filled blocks that reclaim_scratch()
// frees, as R frees transient memory after a .C call returns.
#ifndef ZARN_TEST_HOST_H
#define ZARN_TEST_HOST_H

#include <cstddef>
#include <string>
#include <utility>

namespace zarn_test {

// Text printed through Rprintf since the last take_output(); clears it.
std::string take_output();
// Number of Rprintf calls since the last take_output().
int print_calls();
// Frees every block handed out by S_alloc.
void reclaim_scratch();
// Number of S_alloc blocks not yet reclaimed.
std::size_t scratch_blocks();

// The host's interrupt check answers "stop" from the (polls+1)-th poll on
// (polls < 0: never, the default); interrupt_polls() counts the polls since.
void interrupt_after(long polls);
long interrupt_polls();

// Calls f() as R's .C would: scratch is reclaimed when it returns.
template <class F>
void host_call(F &&f) {
  std::forward<F>(f)();
  reclaim_scratch();
}

}  // namespace zarn_test

#endif
