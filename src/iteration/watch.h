// What the driver watches of one penalty stage's walk: the best value of
// the penalty function so far, the iterations in a row that did not lower
// it materially (by more than tol of its size), and whether it ever rose
// by more than that.  In exact arithmetic no step raises it; a run without
// progress is the sign of a degenerate vertex (iteration/vertex.h).
#ifndef ZARN_ITERATION_WATCH_H
#define ZARN_ITERATION_WATCH_H

#include <cmath>
#include <limits>

namespace zarn::iteration {

class StageWatch {
 public:
  // by_progress: progress is measured against the stage's own decrease
  // (below) instead of the size of the penalty function.
  explicit StageWatch(double tol, bool by_progress = false)
      : tol_(tol), by_progress_(by_progress) {}

  // Takes the penalty value of the new point; returns whether it is the
  // best of the stage so far (ties included).
  //
  // A rise is one beyond tol of the value.  By progress, a step is material when it lowers the function by more
  // than tol of the decrease since the stage began, and by more than the
  // rounding of the function's value: rows far from zero with large right
  // hand sides (a reduction's glob rows) make the function's value
  // 10^5 times its possible decrease, and tol of that value takes every
  // sound step of a walk for a stall.
  bool observe(double pen) {
    const bool first = !(best_ < std::numeric_limits<double>::infinity());
    if (first) start_ = pen;
    const double rounding = 64.0 * std::numeric_limits<double>::epsilon() * std::fabs(best_);
    const double margin = tol_ * std::fabs(best_);
    const double material =
        by_progress_ && !first ? std::fmax(tol_ * (start_ - best_), rounding) : margin;
    rose_ = rose_ || (!first && pen > best_ + margin);
    stalled_ = first || pen < best_ - material ? 0 : stalled_ + 1;
    const bool best = !(pen > best_);
    best_ = std::fmin(best_, pen);
    return best;
  }
  int stalled() const { return stalled_; }
  void restart_count() { stalled_ = 0; }
  bool rose() const { return rose_; }

 private:
  double tol_;
  bool by_progress_;
  double start_ = 0.0;
  double best_ = std::numeric_limits<double>::infinity();
  int stalled_ = 0;
  bool rose_ = false;
};

// How often a walk asks its host whether to stop: after some 2^23
// multiply-adds of row passes (a few milliseconds), each iteration
// counting the m nvars of its passes over the rows.
class InterruptPoll {
 public:
  explicit InterruptPoll(double work_per_iteration)
      : per_(work_per_iteration) {}
  // Counts one iteration; true when the host should be asked now.
  bool due() {
    done_ += per_;
    if (done_ < budget) return false;
    done_ = 0.0;
    return true;
  }

 private:
  static constexpr double budget = 0x1p23;
  double per_;
  double done_ = 0.0;
};

}  // namespace zarn::iteration

#endif
