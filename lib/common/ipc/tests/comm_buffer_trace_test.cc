// The lock calls trace through the direct trace "COMMBUF" (id 0): an entry
// line, a failure line with the system error when the call fails, and an
// exit line with the result. (The collector gives the id its own number.)
#include <cerrno>
#include <string>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/tests/test_collector.h"
#include "testing/yk_testing.h"

namespace {

using yk::trace::TraceRecord;
using yk::trace::testing::TestCollector;

struct Line {
  std::string text;
  uint16_t flags;
  bool operator==(const Line&) const = default;
};

class CommBufferTraceTest : public yk::testing::InstallationTest {
 protected:
  void TearDown() override {
    collector_.Stop();
    yk::ipc::CloseCommBuffer();
    InstallationTest::TearDown();
  }
  std::vector<Line> CommBufLines(size_t expected) {
    collector_.WaitForCount(expected);
    std::vector<Line> lines;
    for (const TraceRecord& r : collector_.Records()) {
      if (r.Kind == yk::trace::kKindDirect && std::string(r.Name) == "COMMBUF")
        lines.push_back({yk::trace::testing::TextOf(r), r.LineFlags});
    }
    return lines;
  }
  TestCollector collector_;
};

TEST_F(CommBufferTraceTest, LockCallsTraceEntryFailureAndExit) {
  ASSERT_TRUE(collector_.Start());
  EXPECT_EQ(ZYKULockCommBuffer(), 1);
  EXPECT_EQ(ZYKUUnlockCommBuffer(), 1);
  EXPECT_EQ(ZYKUUnlockStartStopConn(), 0);
  const std::string not_owner = "GetLastError(ReleaseMutex) " + std::to_string(EPERM);
  EXPECT_EQ(CommBufLines(7), (std::vector<Line>{
                                 {"into ZYKULockCommBuffer", 4},
                                 {"Leaving ZYKULockCommBuffer, rc = 1", 8},
                                 {"into ZYKUUnlockCommBuffer", 4},
                                 {"Leaving ZYKUUnlockCommBuffer, rc = 1", 8},
                                 {"into ZYKUUnlockStartStopConn", 4},
                                 {not_owner, 0},
                                 {"Leaving ZYKUUnlockStartStopConn, rc = 0", 8},
                             }));
}

}  // namespace
