// Trace sessions of real processes tracing through the trace client: many
// writers opening at once, a writer killed with traces open, thread and
// process ends, and the daemon started and stopped with the collector up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gui/tracer/core/tests/headless_viewer.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/process.h"
#include "testing/yk_testing.h"

namespace yk::tracer {
namespace {

using testing::Containing;
using testing::HeadlessViewer;
using yk::testing::Child;

const char kPointNames[16][20] = {"~General", "~Comms I/O"};

// Child exit codes.
constexpr int kNoHandle = 3;

[[noreturn]] void SleepUntilKilled() {
  for (;;) os::WaitForProcess(os::CurrentProcess(), 1000);
}

// Opens argv[1] traces named "<pid>-<i>" and keeps them open until killed;
// exits kNoHandle when one of them got no handle.
YK_CHILD_ROLE(holder) {
  const int count = std::stoi(argv[1]);
  for (int i = 0; i < count; ++i) {
    uint32_t handle = 0;
    const std::string name = std::to_string(os::CurrentPid()) + "-" + std::to_string(i);
    KvrtTrcInit(name.c_str(), kPointNames, 1, 0, &handle);
    if (handle == 0) return kNoHandle;
  }
  SleepUntilKilled();
}

// Opens one trace; 0 when it got a handle, kNoHandle when not.
YK_CHILD_ROLE(one_opener) {
  uint32_t handle = 0;
  KvrtTrcInit("One more", kPointNames, 1, 0, &handle);
  return handle != 0 ? 0 : kNoHandle;
}

// Opens three handle traces and a direct trace, writes a line on each and
// waits to be killed.
YK_CHILD_ROLE(victim) {
  uint32_t handles[3] = {};
  const char* names[3] = {"Victim A", "Victim B", "Victim C"};
  for (int i = 0; i < 3; ++i) {
    KvrtTrcInit(names[i], kPointNames, 1, 0, &handles[i]);
    if (handles[i] == 0) return kNoHandle;
    KvrtTrcMsg("victim line", 1, 0, handles[i]);
  }
  uint16_t direct = 0;
  KvrtTrcInitDirect("Victim direct", &direct);
  if (direct == 0) return kNoHandle;
  KvrtTrcMsgDirect(direct, "Victim direct", "victim direct line", 0);
  SleepUntilKilled();
}

// Writes a line from a second thread that then ends, and ends.
YK_CHILD_ROLE(threads) {
  uint32_t handle = 0;
  KvrtTrcInit("Threads", kPointNames, 1, 0, &handle);
  if (handle == 0) return kNoHandle;
  std::thread worker([handle] { KvrtTrcMsg("from the worker", 1, 0, handle); });
  worker.join();
  KvrtTrcMsg("main goes", 1, 0, handle);
  KvrtTrcTerm(nullptr, &handle);
  return 0;
}

class SessionsTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    TracerSettings settings;
    settings.trace_to_file = false;
    ASSERT_EQ(viewer_.Start(settings), 0);
  }
  void TearDown() override {
    children_.clear();
    viewer_.Stop();
    InstallationTest::TearDown();
  }

  static auto Has(const std::string& part) {
    return [part](const std::string& line) { return line.find(part) != std::string::npos; };
  }

  HeadlessViewer viewer_;
  std::vector<Child> children_;
};

TEST_F(SessionsTest, SixtyFourOpensFromEightProcessesGetDistinctHandlesAndTheNextGetsNone) {
  for (int i = 0; i < 8; ++i) children_.push_back(Child::StartRole("holder", {"8"}));
  ASSERT_TRUE(viewer_.host().WaitForCount(Has("opened:"), 64, std::chrono::seconds(60)));
  std::set<int> handles;
  for (const std::string& line : Containing(viewer_.host().Texts(), "opened:")) {
    int handle = 0;
    const size_t at = line.find("Trace handle ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + at, "Trace handle %d", &handle), 1);
    handles.insert(handle);
  }
  EXPECT_EQ(handles.size(), 64u);
  EXPECT_EQ(*handles.begin(), 1);
  EXPECT_EQ(*handles.rbegin(), 64);
  for (Child& child : children_) EXPECT_TRUE(child.running());

  EXPECT_EQ(Child::StartRole("one_opener").Wait(), kNoHandle);
  // The writer returns once its record is posted; the viewer shows it on a
  // later read.
  EXPECT_TRUE(viewer_.host().WaitForLine(Has("Trace handle  0 for \"One more\" opened:")));
  EXPECT_EQ(viewer_.host().Count(Has("Trace handle  0 for \"One more\" opened:")), 1u);
  EXPECT_EQ(viewer_.host().Count(Has("opened:")), 65u);
}

TEST_F(SessionsTest, AKilledWritersTracesAreClosedImplicitlyAndItsSlotsComeFree) {
  Child victim = Child::StartRole("victim");
  ASSERT_TRUE(viewer_.host().WaitForLine(Has("victim direct line")));
  EXPECT_EQ(viewer_.host().Count(Has("victim line")), 3u);
  viewer_.Run([](testing::ViewerParts& parts) { EXPECT_EQ(parts.collector.open_count(), 4); });
  victim.Kill(9);
  EXPECT_EQ(victim.Wait(), 128 + 9);
  const int killed_at = viewer_.host().ticks();
  ASSERT_TRUE(viewer_.host().WaitForLine(Has("; ended")));
  // Seen dead by the first tick after it was gone (the second when that
  // tick was already running as it went).
  EXPECT_LE(viewer_.host().TickOfLine(Has("; ended")), killed_at + 2);
  EXPECT_LE(viewer_.host().TickOfLine(Has("closed implicitly")), killed_at + 2);
  const std::vector<std::string> texts = viewer_.host().Texts();
  const std::vector<std::string> closes = Containing(texts, "closed implicitly");
  ASSERT_EQ(closes.size(), 4u);
  EXPECT_NE(closes[0].find("Trace handle  1 for Victim A closed implicitly"), std::string::npos);
  EXPECT_NE(closes[1].find("Direct trace ID  1 closed implicitly"), std::string::npos);
  EXPECT_NE(closes[2].find("Trace handle  2 for Victim B closed implicitly"), std::string::npos);
  EXPECT_NE(closes[3].find("Trace handle  3 for Victim C closed implicitly"), std::string::npos);
  const std::string ended = Containing(texts, "; ended").back();
  char expected[64];
  std::snprintf(expected, sizeof expected, "PID 0x%8.8x: 1, ", static_cast<unsigned>(victim.pid()));
  EXPECT_NE(ended.find(expected), std::string::npos) << ended;
  // The "ended" line comes after the closes.
  EXPECT_GT(std::find(texts.begin(), texts.end(), ended) - texts.begin(),
            std::find(texts.begin(), texts.end(), closes[3]) - texts.begin());
  viewer_.Run([](testing::ViewerParts& parts) {
    EXPECT_EQ(parts.collector.open_count(), 0);
    EXPECT_EQ(parts.collector.handle_entry(1), nullptr);
    EXPECT_EQ(parts.collector.direct_entry(1), nullptr);
  });
  EXPECT_TRUE(viewer_.host().MenuCommands().empty());

  // The next writer finds the direct id free again and new handles.
  Child next = Child::StartRole("victim");
  ASSERT_TRUE(viewer_.host().WaitForCount(Has("victim direct line"), 2));
  EXPECT_EQ(viewer_.host().Count(Has("Victim direct: Direct trace ID  1 opened")), 2u);
  EXPECT_EQ(viewer_.host().Count(Has("Trace handle  4 for \"Victim A\" opened:")), 1u);
}

TEST_F(SessionsTest, EndedThreadsAndProcessesGetTheirLines) {
  Child child = Child::StartRole("threads");
  ASSERT_EQ(child.Wait(), 0);
  ASSERT_TRUE(viewer_.host().WaitForLine(Has("PID 0x")));
  ASSERT_TRUE(viewer_.host().WaitForLine(Has("; ended")));
  ASSERT_TRUE(viewer_.host().WaitForLine([](const std::string& line) {
    return line.find("PID 0x") != std::string::npos && line.find("; ended") != std::string::npos;
  }));
  const std::vector<std::string> texts = viewer_.host().Texts();
  EXPECT_EQ(Containing(texts, "New TID").size(), 2u);
  const std::vector<std::string> thread_ends = Containing(texts, "TID 0x");
  // New TID twice, then the worker's end.
  ASSERT_GE(thread_ends.size(), 3u);
  EXPECT_NE(thread_ends[2].find(": 2, yktracer_core_test; ended"), std::string::npos) << thread_ends[2];
  EXPECT_EQ(Containing(texts, "Trace handle  1 for Threads closed").size(), 1u);
}

}  // namespace
}  // namespace yk::tracer
