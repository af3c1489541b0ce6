/*
 * These tests pin the clock or move it forward, switch TZ, and compare the calendar breakdowns
 * with fixed values or with gmtime_r. The clock override and the time zone outlast a single test,
 * so the fixture puts both back after each one.
 */
#include "lib/os/clock.h"

#include <time.h>

#include <cstdlib>

#include "testing/yk_testing.h"

namespace {

using namespace std::chrono_literals;

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    yk::os::ResetClockForTests();
    // TZ goes first, so that the reload sees the environment without it.
    unsetenv("TZ");
    yk::os::ReloadTimeZone();
  }
};

TEST_F(ClockTest, FixedClockBreaksDownInUtcAndLocalZones) {
  // 2026-03-01 23:59:58.250 UTC, a Sunday.
  yk::os::SetClockForTests(yk::os::WallTime(1772409598250ms));
  EXPECT_EQ(yk::os::NowSinceEpoch().seconds, 1772409598);
  EXPECT_EQ(yk::os::NowSinceEpoch().milliseconds, 250);

  struct Case {
    const char* tz;
    yk::os::CalendarTime expected;
  };
  // The fields run year, month, day of week (0 is Sunday), day, hour, minute, second, millisecond.
  // POSIX TZ offsets count westward, so XYZ-2 lies east of UTC: 23:59:58 plus two hours is
  // 01:59:58 on 2 March.
  const Case cases[] = {
      {"UTC0", {2026, 3, 0, 1, 23, 59, 58, 250}},
      {"XYZ-2", {2026, 3, 1, 2, 1, 59, 58, 250}},    // two hours east: Monday
      {"XYZ10", {2026, 3, 0, 1, 13, 59, 58, 250}},   // ten hours west
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    yk::os::ReloadTimeZone();
    auto t = yk::os::LocalTime(yk::os::Now());
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day_of_week, c.expected.day_of_week);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.millisecond, c.expected.millisecond);
    // The UTC hour stays 23 whichever zone is loaded.
    EXPECT_EQ(yk::os::UtcTime(yk::os::Now()).hour, 23);
  }
}

TEST_F(ClockTest, AdvancingMovesWallAndMonotonicTime) {
  auto wall = yk::os::Now();
  uint64_t mono = yk::os::MonotonicMilliseconds();
  yk::os::AdvanceClockForTests(3600s);
  EXPECT_GE(yk::os::Now() - wall, 3600s);
  EXPECT_GE(yk::os::MonotonicMilliseconds() - mono, 3600000u);
  uint64_t advanced = yk::os::MonotonicMilliseconds();
  yk::os::ResetClockForTests();
  // The reset drops the hour added above, so only the test's own running time is left since
  // `wall`.
  EXPECT_LT(yk::os::Now() - wall, 3600s);
  // Setting or resetting the wall time never takes the monotonic count back.
  EXPECT_GE(yk::os::MonotonicMilliseconds(), advanced);
  yk::os::SetClockForTests(wall);
  EXPECT_GE(yk::os::MonotonicMilliseconds(), advanced);
}

TEST_F(ClockTest, UtcBreakdownAgreesWithTheCLibrary) {
  // Instants around the calendar's edges: leap days (2000 was a leap year,
  // 2100 will not be), month and year ends, the epoch, before it, and the
  // last instant a wall time holds.
  const int64_t seconds[] = {0,          -1,          -86401,     951782400,  951868799,  951868800,
                             978307199,  1709251199,  1772409598, 4107542399, 4107542400, 4102444800,
                             -2208988800, 9223372035};
  for (int64_t s : seconds) {
    SCOPED_TRACE(s);
    for (int64_t ms : {0, 1, 999}) {
      // Milliseconds count forward even before the epoch: -1 s plus 999 ms is -1 ms, which still
      // belongs to second -1, the one gmtime_r is given.
      const auto t = yk::os::UtcTime(yk::os::WallTime(std::chrono::seconds(s) + std::chrono::milliseconds(ms)));
      const time_t whole = static_cast<time_t>(s);
      struct tm parts {};
      ASSERT_NE(gmtime_r(&whole, &parts), nullptr);
      EXPECT_EQ(t.year, parts.tm_year + 1900);
      EXPECT_EQ(t.month, parts.tm_mon + 1);
      EXPECT_EQ(t.day_of_week, parts.tm_wday);
      EXPECT_EQ(t.day, parts.tm_mday);
      EXPECT_EQ(t.hour, parts.tm_hour);
      EXPECT_EQ(t.minute, parts.tm_min);
      EXPECT_EQ(t.second, parts.tm_sec);
      EXPECT_EQ(t.millisecond, ms);
    }
  }
}

// The split must round down: -1 ms is second -1 plus 999 ms, or 23:59:59.999 on 31 December 1969.
// Rounding toward zero would give second 0 and -1 ms.
TEST_F(ClockTest, TimesBeforeTheEpochKeepPositiveMilliseconds) {
  auto t = yk::os::UtcTime(yk::os::WallTime(-1ms));
  EXPECT_EQ(t.year, 1969);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.millisecond, 999);
}

}  // namespace
