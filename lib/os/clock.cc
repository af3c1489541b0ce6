#include "lib/os/clock.h"

#include <time.h>

#include <mutex>

namespace yk::os {
namespace {

std::mutex seam_lock;
bool fixed = false;
WallTime fixed_time;
std::chrono::milliseconds offset{0};
// Kept apart from the wall-time offset and never reduced: setting or
// resetting the wall time must not make the monotonic count go back.
std::chrono::milliseconds monotonic_offset{0};

CalendarTime Breakdown(WallTime t, bool local) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  time_t seconds = static_cast<time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  struct tm parts {};
  if (local) {
    localtime_r(&seconds, &parts);
  } else {
    gmtime_r(&seconds, &parts);
  }
  CalendarTime c;
  c.year = parts.tm_year + 1900;
  c.month = parts.tm_mon + 1;
  c.day_of_week = parts.tm_wday;
  c.day = parts.tm_mday;
  c.hour = parts.tm_hour;
  c.minute = parts.tm_min;
  c.second = parts.tm_sec;
  c.millisecond = millis;
  return c;
}

}  // namespace

WallTime Now() {
  std::lock_guard<std::mutex> guard(seam_lock);
  WallTime base = fixed ? fixed_time : WallClock::now();
  return base + std::chrono::duration_cast<WallClock::duration>(offset);
}

EpochTime NowSinceEpoch() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
  EpochTime e;
  e.seconds = ms / 1000;
  e.milliseconds = static_cast<int32_t>(ms % 1000);
  if (e.milliseconds < 0) {
    e.milliseconds += 1000;
    --e.seconds;
  }
  return e;
}

CalendarTime LocalTime(WallTime t) { return Breakdown(t, true); }
CalendarTime UtcTime(WallTime t) { return Breakdown(t, false); }
void ReloadTimeZone() { tzset(); }

uint64_t MonotonicMilliseconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t real = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
  std::lock_guard<std::mutex> guard(seam_lock);
  return real + static_cast<uint64_t>(monotonic_offset.count());
}

void SetClockForTests(WallTime t) {
  std::lock_guard<std::mutex> guard(seam_lock);
  fixed = true;
  fixed_time = t;
  offset = std::chrono::milliseconds(0);
}

void AdvanceClockForTests(std::chrono::milliseconds by) {
  std::lock_guard<std::mutex> guard(seam_lock);
  if (by.count() <= 0) return;
  offset += by;
  monotonic_offset += by;
}

void ResetClockForTests() {
  std::lock_guard<std::mutex> guard(seam_lock);
  fixed = false;
  offset = std::chrono::milliseconds(0);
}

}  // namespace yk::os
