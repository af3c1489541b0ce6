// Clocks: wall time, its local and UTC breakdown, and a monotonic
// millisecond count, all read through one seam so tests can fix or shift
// the time the product sees.
//
// Timed waits of the platform layer (mutexes, events, processes) use the
// real monotonic clock; only what the product reads as "the time" follows
// the seam. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

namespace yk::os {

using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

// The current wall time (real, fixed or shifted by the test seam).
WallTime Now();
// Whole seconds since 1 January 1970 UTC and the milliseconds within it.
struct EpochTime {
  int64_t seconds = 0;
  int32_t milliseconds = 0;
};
EpochTime NowSinceEpoch();

// A broken-down time, laid out like the fields the product records.
struct CalendarTime {
  int year = 0;         // e.g. 2026
  int month = 0;        // 1..12
  int day_of_week = 0;  // 0 = Sunday
  int day = 0;          // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};
// In the local time zone (TZ) and in UTC.
CalendarTime LocalTime(WallTime t);
CalendarTime UtcTime(WallTime t);
// Re-reads the time-zone settings from the environment (TZ).
void ReloadTimeZone();

// Milliseconds from an arbitrary fixed point; never goes back.
uint64_t MonotonicMilliseconds();

// Test seam. SetClockForTests fixes the wall time at `t` (Now() returns it
// until changed); AdvanceClockForTests moves both the wall time and the
// monotonic count forward; ResetClockForTests returns the wall time to the
// real clock. The monotonic count keeps every advance for the rest of the
// process, so that it never goes back.
void SetClockForTests(WallTime t);
void AdvanceClockForTests(std::chrono::milliseconds by);
void ResetClockForTests();

}  // namespace yk::os
