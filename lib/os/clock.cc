#include "lib/os/clock.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace yk::os {
namespace {

// Every put reads the time: without a test's setting, a read takes no lock
// (threads putting at once met on this mutex) and only looks whether one is
// set.
std::mutex seam_lock;
std::atomic<bool> seam_set{false};  // the time is fixed or shifted
bool fixed = false;
WallTime fixed_time;
std::chrono::milliseconds offset{0};
// Kept apart from the wall-time offset and never reduced: setting or
// resetting the wall time must not make the monotonic count go back.
std::atomic<int64_t> monotonic_offset_ms{0};

// The breakdown in UTC by the calendar's arithmetic: the C library's takes
// its time-zone lock even for UTC, and every put breaks its time down.
CalendarTime UtcBreakdown(WallTime t) {
  using namespace std::chrono;
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{floor<milliseconds>(t) - day};
  CalendarTime c;
  c.year = static_cast<int>(date.year());
  c.month = static_cast<int>(static_cast<unsigned>(date.month()));
  c.day_of_week = static_cast<int>(weekday(day).c_encoding());
  c.day = static_cast<int>(static_cast<unsigned>(date.day()));
  c.hour = static_cast<int>(clock.hours().count());
  c.minute = static_cast<int>(clock.minutes().count());
  c.second = static_cast<int>(clock.seconds().count());
  c.millisecond = static_cast<int>(clock.subseconds().count());
  return c;
}

CalendarTime LocalBreakdown(WallTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  time_t seconds = static_cast<time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  struct tm parts {};
  localtime_r(&seconds, &parts);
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
  if (!seam_set.load(std::memory_order_acquire)) return WallClock::now();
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

CalendarTime LocalTime(WallTime t) { return LocalBreakdown(t); }
CalendarTime UtcTime(WallTime t) { return UtcBreakdown(t); }
void ReloadTimeZone() { tzset(); }

uint64_t MonotonicMilliseconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t real = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
  return real + static_cast<uint64_t>(monotonic_offset_ms.load(std::memory_order_acquire));
}

void SetClockForTests(WallTime t) {
  std::lock_guard<std::mutex> guard(seam_lock);
  fixed = true;
  fixed_time = t;
  offset = std::chrono::milliseconds(0);
  seam_set.store(true, std::memory_order_release);
}

void AdvanceClockForTests(std::chrono::milliseconds by) {
  std::lock_guard<std::mutex> guard(seam_lock);
  if (by.count() <= 0) return;
  offset += by;
  monotonic_offset_ms.fetch_add(by.count(), std::memory_order_acq_rel);
  seam_set.store(true, std::memory_order_release);
}

void ResetClockForTests() {
  std::lock_guard<std::mutex> guard(seam_lock);
  fixed = false;
  offset = std::chrono::milliseconds(0);
  seam_set.store(false, std::memory_order_release);
}

}  // namespace yk::os
