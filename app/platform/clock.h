// One clock source for the seconds clock and the retrace, in nanoseconds
// from an arbitrary origin, never decreasing. Tests install a fake.
#pragma once

#include <cstdint>

using ClockFn = int64_t (*)();
int64_t MonotonicNanos();            // the real steady clock
void SetClockSource(ClockFn clock);  // nullptr restores MonotonicNanos
int64_t ClockNanos();

// Seconds clock: whole seconds of ClockNanos, rounded towards minus infinity.
int64_t SecondsClock();
double DiffSeconds(int64_t end, int64_t start);

// Back to the real clock.
void ResetClock();
