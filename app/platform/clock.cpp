// The clock source and the seconds clock.
#include "app/platform/clock.h"

#include <chrono>

namespace {

ClockFn clockSource = nullptr;  // nullptr: MonotonicNanos

}  // namespace

int64_t MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes effect from the next ClockNanos call, so readings from before and after a change may not
// be comparable.
void SetClockSource(ClockFn clock) { clockSource = clock; }

int64_t ClockNanos() { return clockSource ? clockSource() : MonotonicNanos(); }

int64_t SecondsClock() {
  int64_t ns = ClockNanos();
  // Division truncates towards zero, so negative times are negated and rounded up first: -1 ns
  // gives -1, and -1500000000 ns gives -2.
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

double DiffSeconds(int64_t end, int64_t start) { return static_cast<double>(end - start); }

void ResetClock() { clockSource = nullptr; }
