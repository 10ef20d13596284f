/*
 * Captures printed text, hands out scratch memory and answers interrupt polls under the control of
 * a test. Text and call count are shared by the whole process, while blocks and poll counters
 * belong to a thread, so interrupt_after() must run on the thread that will poll. Tests read
 * print_calls() before take_output(), which clears both.
 */
#include "host/test_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
std::string output;
int calls = 0;
// Each thread's blocks, reclaimed by that thread (as R reclaims a call's).
thread_local std::vector<void *> blocks;
}  // namespace

extern "C" void Rprintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    // One extra byte holds the terminating zero, which the resize then drops.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
    output += text;
  }
  va_end(again);
  ++calls;
}

extern "C" char *S_alloc(long n, int size) {
  const std::size_t bytes =
      n > 0 && size > 0 ? static_cast<std::size_t>(n) * size : 1;
  void *block = std::calloc(bytes, 1);
  blocks.push_back(block);
  return static_cast<char *>(block);
}

namespace {
// Polls left before the host asks for a stop; negative: never.
thread_local long polls_to_interrupt = -1;
thread_local long polls_seen = 0;
}  // namespace

// After interrupt_after(2), polls one and two return 0 and the third returns 1; the counter then
// stays at 0, so later polls also return 1.
extern "C" int zarn_host_interrupt(void) {
  ++polls_seen;
  if (polls_to_interrupt < 0) return 0;
  if (polls_to_interrupt == 0) return 1;
  --polls_to_interrupt;
  return 0;
}

namespace zarn_test {

void interrupt_after(long polls) {
  polls_to_interrupt = polls;
  polls_seen = 0;
}
long interrupt_polls() { return polls_seen; }

std::string take_output() {
  std::string text;
  text.swap(output);
  calls = 0;
  return text;
}

int print_calls() { return calls; }

void reclaim_scratch() {
  for (void *block : blocks) std::free(block);
  blocks.clear();
}

std::size_t scratch_blocks() { return blocks.size(); }

}  // namespace zarn_test
