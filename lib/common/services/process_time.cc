// Sleeping, the millisecond clock, and date and time texts.
#include <cstdio>
#include <cstring>

#include "lib/common/services/process_services.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/clock.h"
#include "lib/os/thread.h"

using yk::common::trace::EntryKind;
using yk::common::trace::TracedCall;
using yk::common::trace::kCommonServicesX;

// Sleeps for whole seconds and reads the clock in three shapes: a 64-bit millisecond count in two
// halves, a punctuated date and time in local time or UTC, and an unpunctuated UTC one with
// hundredths. Each entry point opens a TracedCall first. The texts are built in a local buffer and
// copied by exact length, so callers get fixed-width fields without a NUL.
uint32_t xcsSleep(uint32_t seconds) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 20, __FILE__);
  yk::common::trace::Line(1, "Sleeping for %li secs", static_cast<long>(seconds));
  // Widened before the multiplication, since 32 bits would overflow from 4294968 seconds on.
  yk::os::SleepMilliseconds(static_cast<int64_t>(seconds) * 1000);
  return call.Return(xecOK);
}

uint32_t xcsQueryTime(uint32_t time[2]) {
  TracedCall call(EntryKind::Cei, kCommonServicesX, 40, __FILE__);
  yk::os::EpochTime now = yk::os::NowSinceEpoch();
  uint64_t milliseconds = static_cast<uint64_t>(now.seconds) * 1000 +
                          static_cast<uint64_t>(now.milliseconds);
  // The high half comes first: 1800000000000 ms is stored as 419 and 408702976.
  time[0] = static_cast<uint32_t>(milliseconds >> 32);
  time[1] = static_cast<uint32_t>(milliseconds);
  return xecOK;
}

namespace {

uint32_t QueryDateTime(uint16_t mode, char date[12], char time[8]) {
  if (mode != 1 && mode != 2) return xecU_E_INVALID_OPTION;
  yk::os::WallTime now = yk::os::Now();
  yk::os::CalendarTime t = mode == 1 ? yk::os::LocalTime(now) : yk::os::UtcTime(now);
  char text[32];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d  ", t.year, t.month, t.day);
  // snprintf returns the length it needed, so a five-digit year gives 13 and is refused before
  // date is written.
  if (n != 12) return xecU_E_TIME_ERROR;
  std::memcpy(date, text, 12);
  n = std::snprintf(text, sizeof text, "%02d.%02d.%02d", t.hour, t.minute, t.second);
  if (n != 8) return xecU_E_TIME_ERROR;
  std::memcpy(time, text, 8);
  return xecOK;
}

}  // namespace

uint32_t xcsQueryDateTime(uint16_t mode, char date[12], char time[8]) {
  TracedCall call(EntryKind::Cei, kCommonServicesX, 17, __FILE__);
  return call.Return(QueryDateTime(mode, date, time));
}

uint32_t xcsQueryPutDateTime(char date[8], char time[8]) {
  TracedCall call(EntryKind::Cei, kCommonServicesX, 88, __FILE__);
  yk::os::EpochTime now = yk::os::NowSinceEpoch();
  int64_t seconds = now.seconds;
  int hundredths = now.milliseconds / 10;
  int second = static_cast<int>(seconds % 60);
  int minute = static_cast<int>(seconds / 60 % 60);
  int hour = static_cast<int>(seconds / 3600 % 24);
  int64_t day_number = seconds / 86400;

  // Days since 1 March 1968, in four-year cycles that start on 1 March of a
  // leap year, so the leap day is the last day of a cycle.
  int64_t n = day_number + 671;
  int64_t r = n % 1461;
  // Adding 59, the days of January and February, moves the year on at 1 January: day_number 0
  // gives r = 671 and 1968 + 730 / 365 = 1970.
  int64_t year = 1968 + 4 * (n / 1461) + (r + 59) / 365;
  int month = 2;
  int day = 29;
  // Day 1460 is 29 February; modulo 365 it would become 0 and read as 1 March.
  if (r != 1460) {
    static constexpr int kLengthsFromMarch[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};
    r %= 365;
    int passed = 0;
    while (passed < 12 && r >= kLengthsFromMarch[passed]) r -= kLengthsFromMarch[passed++];
    // For day_number 0, r starts at 306, ten months pass, and the month is 12 % 12 + 1 = 1.
    month = (passed + 2) % 12 + 1;
    day = static_cast<int>(r) + 1;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(year % 10000), month, day);
  std::memcpy(date, text, 8);
  std::snprintf(text, sizeof text, "%02d%02d%02d%02d", hour, minute, second, hundredths);
  std::memcpy(time, text, 8);
  return xecOK;
}
