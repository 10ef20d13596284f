// The status word ifl that one solve carries through every step, with names.
// The exported interface keeps the plain int; inside, codes are written and
// compared by name.
#ifndef ZARN_MODEL_STATUS_H
#define ZARN_MODEL_STATUS_H

namespace zarn {

enum class Status : int {
  // Go on: the start of a call, a fresh start made, the next path point set.
  running = 0,
  // Stationary for the penalty function with every constraint row met, or
  // no inactive row left to move.
  optimal = 1,
  // The penalty minimum still violates a constraint row, or the step search
  // found no admissible breakpoint.  The set-up also leaves this code to
  // mark "accepted: a fresh start follows".
  violated = 2,
  setup_accepted = 2,
  iteration_limit = 3,
  factorization_failed = 4,
  bad_input = 5,
  store_full = 6,
  both_moving = 7,
  // The host asked the call to stop (an interrupt): the point reached is
  // returned as it stands, e in the caller's units.
  interrupted = 8,
};

inline int code(Status s) { return static_cast<int>(s); }
inline bool is(int ifl, Status s) { return ifl == code(s); }
inline void set(int *ifl, Status s) { *ifl = code(s); }

}  // namespace zarn

#endif
