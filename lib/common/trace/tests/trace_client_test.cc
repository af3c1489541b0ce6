// The trace client against a real collector (test_collector.h): open
// requests and their answers, record contents and limits, dumps, direct
// traces, thread and process ends, and the cases where a writer dies or the
// collector stops answering. Writers run in other processes wherever the
// behaviour crosses processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/test_support/marker_files.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/common/trace/trace_client.h"
#include "lib/common/trace/trace_mailbox.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "testing/process_probe.h"
#include "testing/yk_testing.h"

namespace yk::trace {
namespace {

using testing::TestCollector;
using testing::TextOf;
using yk::testing::Child;

const char kPointNames[16][20] = {"~General", "~Comms I/O", "~File and sync I/O"};

// Child exit codes.
constexpr int kNoHandle = 3;

// Opens "Writer Trace" and exits 0 when it got a handle, kNoHandle when not.
YK_CHILD_ROLE(opener) {
  uint32_t handle = 0;
  KvrtTrcInit("Writer Trace", kPointNames, 3, 0, &handle);
  return handle != 0 ? 0 : kNoHandle;
}

// Sends one line of a direct trace not opened before.
YK_CHILD_ROLE(direct_line) {
  KvrtTrcMsgDirect(0, "Direct", "a direct line", 0);
  return 0;
}

// Runs a collector until it is killed.
YK_CHILD_ROLE(standing_collector) {
  TestCollector collector;
  if (!collector.Start()) return 1;
  yk::common::testing::Touch("collecting");
  for (;;) pause();
}

// Opens a trace and sends argv[1] lines "<pid> line <i>", then closes it.
YK_CHILD_ROLE(lines) {
  uint32_t handle = 0;
  KvrtTrcInit("Lines", kPointNames, 1, 0, &handle);
  if (handle == 0) return kNoHandle;
  const int count = std::stoi(argv[1]);
  for (int i = 0; i < count; ++i) {
    std::string text = std::to_string(os::CurrentPid()) + " line " + std::to_string(i);
    KvrtTrcMsg(text.c_str(), 1, 0, handle);
  }
  KvrtTrcTerm(nullptr, &handle);
  return 0;
}

// Opens a trace and dumps argv[1] bytes (byte i has the value i % 251).
YK_CHILD_ROLE(dumper) {
  uint32_t handle = 0;
  KvrtTrcInit("Dumps", kPointNames, 1, 0, &handle);
  if (handle == 0) return kNoHandle;
  std::vector<unsigned char> data(std::stoul(argv[1]));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 251);
  KvrtTrcDump(data.data(), static_cast<uint16_t>(data.size()), "the title", 2, 0, handle);
  return 0;
}

// Opens a trace while the collector answers, then, once the test has
// paused the collector (marker "paused"), sends argv[1] lines; once it has
// resumed it (marker "resumed"), one line "after".
YK_CHILD_ROLE(outlasts_a_pause) {
  uint32_t handle = 0;
  KvrtTrcInit("Outlasts", kPointNames, 1, 0, &handle);
  if (handle == 0) return kNoHandle;
  yk::common::testing::Touch("opened");
  if (!yk::common::testing::AwaitMarker("paused")) return 1;
  const int count = std::stoi(argv[1]);
  for (int i = 0; i < count; ++i) KvrtTrcMsg(("paused line " + std::to_string(i)).c_str(), 1, 0, handle);
  yk::common::testing::Touch("sent");
  if (!yk::common::testing::AwaitMarker("resumed")) return 1;
  KvrtTrcMsg("after", 1, 0, handle);
  return 0;
}

// A collector in a process of its own, for the test to end as a viewer
// ends: it collects until marker argv[1] appears, then stops cleanly.
YK_CHILD_ROLE(collector) {
  TestCollector collector;
  if (!collector.Start()) return 1;
  yk::common::testing::AwaitMarker(argv[1]);
  collector.Stop();
  return 0;
}

std::string NameOf(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::vector<TraceRecord> FromPid(const std::vector<TraceRecord>& records, int32_t pid) {
  std::vector<TraceRecord> result;
  for (const TraceRecord& r : records) {
    if (r.Pid == static_cast<uint32_t>(pid)) result.push_back(r);
  }
  return result;
}

class TraceClientTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    ASSERT_TRUE(collector_.Start());
  }
  void TearDown() override {
    collector_.Stop();
    InstallationTest::TearDown();
  }
  TestCollector collector_;
};

TEST_F(TraceClientTest, OpenRequestFromAnotherProcessIsAnsweredWithAHandle) {
  Child child = Child::StartRole("lines", {"2"});
  ASSERT_EQ(child.Wait(), 0);
  ASSERT_TRUE(collector_.WaitForCount(4));
  const std::vector<TraceRecord> records = FromPid(collector_.Records(), child.pid());
  ASSERT_EQ(records.size(), 4u);

  const TraceRecord& open = records[0];
  EXPECT_EQ(open.Kind, kKindHandleOpen);
  EXPECT_EQ(NameOf(open.Name, sizeof open.Name), "Lines");
  EXPECT_EQ(open.PointMask, 1u);
  EXPECT_EQ(open.Handle, 1u);  // the collector's answer, as it copied the record
  EXPECT_STREQ(PointNameAt(open, 0), "&General");
  EXPECT_STREQ(PointNameAt(open, 1), "&Comms I/O");
  EXPECT_STREQ(PointNameAt(open, 2), "&File and sync I/O");
  EXPECT_STREQ(PointNameAt(open, 3), "");
  EXPECT_EQ(NameOf(open.Module, sizeof open.Module), "yktrace_client_test");
  EXPECT_NE(open.Tid, 0u);
  EXPECT_GE(open.Time.Year, 2020);

  for (int i = 0; i < 2; ++i) {
    const TraceRecord& line = records[1 + i];
    EXPECT_EQ(line.Kind, kKindHandleText);
    EXPECT_EQ(line.Handle, 1u);  // the collector's number, not the process's own handle
    EXPECT_EQ(line.Point, 1);
    EXPECT_EQ(TextOf(line), std::to_string(child.pid()) + " line " + std::to_string(i));
    EXPECT_EQ(line.TextLength, TextOf(line).size());
  }
  EXPECT_EQ(records[3].Kind, kKindHandleClose);
  EXPECT_EQ(records[3].Handle, 1u);
  EXPECT_EQ(NameOf(records[3].Name, sizeof records[3].Name), "");
}

TEST_F(TraceClientTest, DumpIsSentAsTitleAndChunksOf1024Bytes) {
  struct Case {
    size_t length;
    std::vector<size_t> chunks;
  };
  const Case cases[] = {{0, {}}, {20, {20}}, {1024, {1024}}, {1025, {1024, 1}}, {3000, {1024, 1024, 952}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const size_t before = collector_.Records().size();
    Child child = Child::StartRole("dumper", {std::to_string(c.length)});
    ASSERT_EQ(child.Wait(), 0);
    ASSERT_TRUE(collector_.WaitForCount(before + 2 + c.chunks.size()));
    const std::vector<TraceRecord> records = FromPid(collector_.Records(), child.pid());
    ASSERT_EQ(records.size(), 2 + c.chunks.size());  // open, title, chunks
    EXPECT_EQ(records[1].Kind, kKindHandleText);
    EXPECT_EQ(TextOf(records[1]), "the title");
    EXPECT_EQ(records[1].Point, 2);
    size_t offset = 0;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      const TraceRecord& chunk = records[2 + i];
      EXPECT_EQ(chunk.Kind, kKindHandleChunk);
      EXPECT_EQ(chunk.Point, 2);
      EXPECT_EQ(chunk.LineFlags, offset);
      ASSERT_EQ(chunk.TextLength, c.chunks[i]);
      for (size_t b = 0; b < c.chunks[i]; ++b) {
        ASSERT_EQ(static_cast<unsigned char>(chunk.Text[b]), (offset + b) % 251);
      }
      offset += c.chunks[i];
    }
  }
}

TEST_F(TraceClientTest, WriterKilledInTheMiddleOfAnOpenDoesNotStopOthers) {
  collector_.Pause();
  Child opener = Child::StartRole("opener");
  // The opener's request lies in the mailbox and the collector has been
  // woken for it: the opener now waits for the answer. (Seeing the record
  // alone is too early: a writer killed before its wakeup leaves a record
  // that no collector is told about.)
  ASSERT_TRUE(yk::testing::WaitUntil([&] {
    const TraceRecord& r = collector_.mailbox()->Record;
    return r.Kind == kKindHandleOpen && r.Pid == static_cast<uint32_t>(opener.pid()) &&
           collector_.WokenWhilePaused();
  }, std::chrono::seconds(30)));
  opener.Kill(9);
  EXPECT_EQ(opener.Wait(), 128 + 9);
  // The collector now answers a writer that is gone: nobody frees the
  // mailbox the way the protocol expects.
  collector_.Resume();
  ASSERT_TRUE(collector_.WaitForRecords([&](const std::vector<TraceRecord>& r) {
    return !FromPid(r, opener.pid()).empty();
  }));

  Child writer = Child::StartRole("lines", {"3"});
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_TRUE(collector_.WaitForRecords([&](const std::vector<TraceRecord>& r) {
    return FromPid(r, writer.pid()).size() == 5;
  }));
}

TEST_F(TraceClientTest, CollectorThatStopsAnsweringCostsABoundedWait) {
  collector_.Pause();
  Child opener = Child::StartRole("opener");
  // The open request is dropped after the bounded wait and gives no handle.
  EXPECT_EQ(opener.Wait(std::chrono::seconds(30)), kNoHandle);
  // A second writer is not stuck behind the first either.
  Child second = Child::StartRole("opener");
  EXPECT_EQ(second.Wait(std::chrono::seconds(30)), kNoHandle);
  collector_.Resume();
}

TEST_F(TraceClientTest, CollectorThatStopsAnsweringCostsAWriterOneWaitNotOneALine) {
  // Thirty lines that each waited the whole limit would take 150 s; with one
  // wait, and each later line tried once, they take a few seconds.
  constexpr int kLines = 30;
  Child writer = Child::StartRole("outlasts_a_pause", {std::to_string(kLines)});
  ASSERT_TRUE(yk::common::testing::AwaitMarker("opened"));
  collector_.Pause();
  yk::common::testing::Touch("paused");
  EXPECT_TRUE(yk::testing::WaitUntil([] { return yk::common::testing::MarkerExists("sent"); },
                                     std::chrono::milliseconds(10 * kRecordWaitLimitMs)));
  // Once the collector answers again and has taken the line that waited for
  // it, the writer's lines reach it again.
  collector_.Resume();
  ASSERT_TRUE(collector_.WaitForText("paused line 0"));
  // Until the collector has also freed the mailbox, the mailbox looks as a
  // collector that does not answer left it, and a line would only try once.
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return collector_.MailboxFree(); }, std::chrono::seconds(30)));
  yk::common::testing::Touch("resumed");
  EXPECT_EQ(writer.Wait(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(collector_.WaitForText("after"));
}

TEST_F(TraceClientTest, WritersInSeveralProcessesLoseNoRecord) {
  constexpr int kWriters = 4;
  constexpr int kLines = 50;
  std::vector<Child> writers;
  for (int i = 0; i < kWriters; ++i) writers.push_back(Child::StartRole("lines", {std::to_string(kLines)}));
  for (Child& w : writers) ASSERT_EQ(w.Wait(), 0);
  ASSERT_TRUE(collector_.WaitForCount(kWriters * (kLines + 2)));
  const std::vector<TraceRecord> records = collector_.Records();
  for (Child& w : writers) {
    std::vector<TraceRecord> mine = FromPid(records, w.pid());
    ASSERT_EQ(mine.size(), kLines + 2u);
    for (int i = 0; i < kLines; ++i) {
      EXPECT_EQ(TextOf(mine[1 + i]), std::to_string(w.pid()) + " line " + std::to_string(i));
    }
  }
}

TEST_F(TraceClientTest, TextsAndNamesAreCutToTheirFields) {
  const std::string long_name(50, 'n');
  char points[16][20] = {};
  std::memset(points[0], 'p', sizeof points[0]);  // 20 bytes, no terminator
  std::strcpy(points[4], "a~b~c");
  uint32_t handle = 0;
  KvrtTrcInit(long_name.c_str(), points, 0x11, 7, &handle);
  ASSERT_NE(handle, 0u);
  const std::string long_text(2000, 't');
  KvrtTrcMsg(long_text.c_str(), 16, 4, handle);
  ASSERT_TRUE(collector_.WaitForCount(2));
  const std::vector<TraceRecord> records = collector_.Records();

  EXPECT_EQ(NameOf(records[0].Name, sizeof records[0].Name), long_name.substr(0, 35));
  EXPECT_EQ(records[0].LineFlags, 7);
  EXPECT_EQ(records[0].PointMask, 0x11u);
  EXPECT_EQ(std::string(PointNameAt(records[0], 0)), std::string(19, 'p'));
  EXPECT_STREQ(PointNameAt(records[0], 4), "a&b~c");  // only the first tilde

  EXPECT_EQ(records[1].TextLength, 1023);
  EXPECT_EQ(TextOf(records[1]), long_text.substr(0, 1023));
  EXPECT_EQ(records[1].Text[1023], '\0');
  EXPECT_EQ(records[1].Point, 16);
  EXPECT_EQ(records[1].LineFlags, 4);
  KvrtTrcTerm("closing", &handle);
  EXPECT_EQ(handle, 0u);
}

TEST_F(TraceClientTest, HandlesThatAreNotOpenSendNothing) {
  uint32_t handle = 0;
  KvrtTrcInit("Real", kPointNames, 1, 0, &handle);
  ASSERT_NE(handle, 0u);
  uint32_t closed = 0;
  KvrtTrcTerm(nullptr, &closed);  // a zero handle: nothing sent, stays 0
  EXPECT_EQ(closed, 0u);
  const uint32_t never_opened[] = {0, handle + 1, 0xFFFFFFFFu, 0x7FFFFFFFu};
  for (uint32_t h : never_opened) {
    KvrtTrcMsg("must not appear", 1, 0, h);
    KvrtTrcDump("x", 1, "must not appear", 1, 0, h);
  }
  uint32_t copy = handle;
  KvrtTrcTerm(nullptr, &handle);
  KvrtTrcMsg("after close", 1, 0, copy);  // a closed handle is no longer valid
  KvrtTrcMsg("marker", 1, 0, 0);
  uint16_t id = 0;
  KvrtTrcMsgDirect(id, "Marker", "end", 0);
  ASSERT_TRUE(collector_.WaitForCount(3));
  const std::vector<TraceRecord> records = collector_.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Kind, kKindHandleOpen);
  EXPECT_EQ(records[1].Kind, kKindHandleClose);
  EXPECT_EQ(records[2].Kind, kKindDirectText);
}

TEST_F(TraceClientTest, PrintfLinesAreFormattedAndCutOnlyForOpenTraces) {
  uint32_t handle = 0;
  KvrtTrcInit("Printf", kPointNames, 3, 0, &handle);
  ASSERT_NE(handle, 0u);
  uint16_t id = 0;
  KvrtTrcInitDirect("Printf Direct", &id);
  ASSERT_NE(id, 0);
  const std::string long_word(2000, 'w');

  KvrtTrcPrintf(0, 1, 0, "zero handle %d", 1);
  KvrtTrcPrintf(handle + 1, 1, 0, "unopened handle %d", 2);
  KvrtTrcPrintfDirect(0, "Printf Direct", 0, "zero id %d", 3);
  KvrtTrcPrintf(handle, 2, 5, "Hconn %ld (%.4s, thread %#lx)", 7L, "program", 0x2aUL);
  KvrtTrcPrintf(handle, 1, 0, "long %s", long_word.c_str());
  KvrtTrcPrintfDirect(id, nullptr, 6, "GetProcAddress failed %li", 127L);
  ASSERT_TRUE(collector_.WaitForCount(5));
  const std::vector<TraceRecord> r = collector_.Records();
  ASSERT_EQ(r.size(), 5u);  // the two opens and the three lines of open traces

  EXPECT_EQ(r[2].Kind, kKindHandleText);
  EXPECT_EQ(TextOf(r[2]), "Hconn 7 (prog, thread 0x2a)");
  EXPECT_EQ(r[2].TextLength, TextOf(r[2]).size());
  EXPECT_EQ(r[2].Point, 2);
  EXPECT_EQ(r[2].LineFlags, 5);
  EXPECT_EQ(r[3].TextLength, 1023);
  EXPECT_EQ(TextOf(r[3]), ("long " + long_word).substr(0, 1023));
  EXPECT_EQ(r[4].Kind, kKindDirectText);
  EXPECT_EQ(r[4].DirectId, id);
  EXPECT_EQ(r[4].LineFlags, 6);
  EXPECT_EQ(TextOf(r[4]), "GetProcAddress failed 127");
  KvrtTrcTerm(nullptr, &handle);
  KvrtTrcTermDirect(nullptr, &id);
}

TEST_F(TraceClientTest, DirectTraces) {
  uint16_t id = 0;
  KvrtTrcInitDirect("Direct One", &id);
  EXPECT_EQ(id, 1);
  KvrtTrcMsgDirect(id, nullptr, "a direct line", 8);
  KvrtTrcMsgDirect(0, nullptr, "unnamed", 0);
  const char data[1030] = {1, 2, 3};
  KvrtTrcDumpDirect(id, "Direct One", data, sizeof data, "direct dump", 4);
  KvrtTrcTermDirect(nullptr, nullptr);
  KvrtTrcTermDirect("Direct One", &id);
  EXPECT_EQ(id, 0);
  ASSERT_TRUE(collector_.WaitForCount(8));
  const std::vector<TraceRecord> r = collector_.Records();
  ASSERT_EQ(r.size(), 8u);

  EXPECT_EQ(r[0].Kind, kKindDirectOpen);
  EXPECT_EQ(NameOf(r[0].Name, sizeof r[0].Name), "Direct One");
  // A known id: the collector writes the registered name over the record's.
  EXPECT_EQ(r[1].Kind, kKindDirectText);
  EXPECT_EQ(r[1].DirectId, 1);
  EXPECT_EQ(r[1].LineFlags, 8);
  EXPECT_EQ(NameOf(r[1].Name, sizeof r[1].Name), "Direct One");
  EXPECT_EQ(TextOf(r[1]), "a direct line");
  // Id 0 and no name: sent as "Unknown", which the collector opens.
  EXPECT_EQ(NameOf(r[2].Name, sizeof r[2].Name), "Unknown");
  EXPECT_EQ(r[2].DirectId, 2);
  EXPECT_EQ(TextOf(r[3]), "direct dump");
  EXPECT_EQ(r[3].Kind, kKindDirectText);
  EXPECT_EQ(r[3].LineFlags, 4);
  EXPECT_EQ(r[4].Kind, kKindDirectChunk);
  EXPECT_EQ(r[4].TextLength, 1024);
  EXPECT_EQ(r[4].LineFlags, 0);
  EXPECT_EQ(r[5].Kind, kKindDirectChunk);
  EXPECT_EQ(r[5].TextLength, 6);
  EXPECT_EQ(r[5].LineFlags, 0);  // direct chunks carry no offset
  EXPECT_EQ(r[6].Kind, kKindDirectClose);
  EXPECT_EQ(r[6].DirectId, 0);
  EXPECT_EQ(NameOf(r[6].Name, sizeof r[6].Name), "Unknown");
  EXPECT_EQ(r[7].Kind, kKindDirectClose);
  EXPECT_EQ(r[7].DirectId, 1);
}

TEST_F(TraceClientTest, ThreadsGetTheirOwnLineBufferAndTheirEndIsTold) {
  std::atomic<int32_t> tid{0};
  char* main_buffer = KvrtTrcBuffer();
  ASSERT_NE(main_buffer, nullptr);
  std::thread worker([&] {
    char* buffer = KvrtTrcBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer, main_buffer);
    EXPECT_EQ(std::string(buffer, 1024), std::string(1024, '\0'));
    tid = os::CurrentTid();
  });
  worker.join();
  EXPECT_TRUE(collector_.WaitForThreadEnd([&](const testing::ThreadEnded& e) {
    return e.pid == static_cast<uint32_t>(os::CurrentPid()) && e.tid == tid;
  }));
}

TEST_F(TraceClientTest, ProcessEndIsTold) {
  Child child = Child::StartRole("lines", {"1"});
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_TRUE(collector_.WaitForThreadEnd([&](const testing::ThreadEnded& e) {
    return e.pid == static_cast<uint32_t>(child.pid()) && e.tid == 0;
  }));
}

TEST_F(TraceClientTest, NothingIsSentOnceTheCollectorStopped) {
  uint32_t handle = 0;
  KvrtTrcInit("Before stop", kPointNames, 1, 0, &handle);
  ASSERT_NE(handle, 0u);
  collector_.Stop();
  EXPECT_EQ(collector_.mailbox()->CollectorPid, 0u);
  KvrtTrcMsg("lost", 1, 0, handle);
  uint32_t second = 0;
  KvrtTrcInit("After stop", kPointNames, 1, 0, &second);
  EXPECT_EQ(second, 0u);
  KvrtTrcTerm(nullptr, &handle);  // frees the handle without a collector
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(collector_.Records().size(), 1u);
}

class TraceClientWithoutCollectorTest : public yk::testing::InstallationTest {};

// A stopped collector process (SIGSTOP: alive, but it takes nothing) leaves
// the mailbox showing it: an open request given up unanswered, or a record
// left unread. New programs then only try, instead of each waiting the whole
// limit for its first record. Ten programs that each waited would take 50 s.
TEST_F(TraceClientWithoutCollectorTest, AStoppedCollectorCostsNewProgramsNoWaitEach) {
  struct Case {
    const char* role;
    int code;  // of every program after the stop
  };
  const Case cases[] = {{"opener", kNoHandle}, {"direct_line", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    const std::string home = yk::testing::MakeFreshInstallation();
    ASSERT_FALSE(home.empty());
    Child collector = Child::StartRole("standing_collector");
    ASSERT_TRUE(yk::common::testing::AwaitMarker("collecting"));
    EXPECT_EQ(Child::StartRole(c.role).Wait(), 0);  // answered while it runs
    collector.Kill(SIGSTOP);
    // The stop takes effect a while after kill() returns (one thread of the
    // collector has to take the signal and stop the others); until then its
    // window thread answers on, and would give the programs started next a
    // handle.
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return yk::testing::AllThreadsStopped(collector.pid()); }));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Child::StartRole(c.role).Wait(std::chrono::seconds(60)), c.code);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 6 * kRecordWaitLimitMs);
    collector.Kill(SIGKILL);
    collector.Wait();
    yk::testing::RemoveInstallation(home);
  }
}

// How a viewer's collector ends: killed, or stopped cleanly.
struct CollectorEnd {
  const char* how;
  bool killed;
};
constexpr CollectorEnd kCollectorEnds[] = {{"killed", true}, {"stopped", false}};

// A collector in a process of its own (role "collector" with `stop_marker`),
// once the mailbox names it.
Child StartCollectorProcess(const std::string& stop_marker) {
  Child collector = Child::StartRole("collector", {stop_marker});
  TraceBuffer* mailbox = OpenTraceMailbox();
  EXPECT_NE(mailbox, nullptr);
  EXPECT_TRUE(mailbox != nullptr && yk::testing::WaitUntil([&] {
    return mailbox->CollectorPid == static_cast<uint32_t>(collector.pid());
  }));
  return collector;
}

// Ends `collector` as `end` says: a killed one leaves its process id in the
// mailbox, a stopped one clears it.
void EndCollectorProcess(Child& collector, const CollectorEnd& end, const std::string& stop_marker) {
  TraceBuffer* mailbox = OpenTraceMailbox();
  if (end.killed) {
    collector.Kill(9);
    EXPECT_EQ(collector.Wait(), 128 + 9);
    EXPECT_EQ(mailbox->CollectorPid, static_cast<uint32_t>(collector.pid()));  // left behind
  } else {
    yk::common::testing::Touch(stop_marker);
    EXPECT_EQ(collector.Wait(), 0);
    EXPECT_EQ(mailbox->CollectorPid, 0u);
  }
}

TEST_F(TraceClientWithoutCollectorTest, EveryCallReturnsAtOnceAndGivesNoHandle) {
  uint32_t handle = 1234;
  KvrtTrcInit("Nobody listens", kPointNames, 1, 0, &handle);
  EXPECT_EQ(handle, 0u);
  uint16_t id = 99;
  KvrtTrcInitDirect("Nobody", &id);
  EXPECT_EQ(id, 0);
  id = 7;
  KvrtTrcTermDirect("Nobody", &id);
  EXPECT_EQ(id, 0);
  KvrtTrcMsgDirect(1, "Nobody", "text", 0);

  // A collector that starts later is not used by a trace opened before it.
  TestCollector collector;
  ASSERT_TRUE(collector.Start());
  KvrtTrcMsg("still silent", 1, 0, handle);
  KvrtTrcInit("Now", kPointNames, 1, 0, &handle);
  EXPECT_NE(handle, 0u);
  EXPECT_TRUE(collector.WaitForCount(1));
  EXPECT_EQ(collector.Records().size(), 1u);
}

// A program keeps its traces open while the viewer is closed or killed and
// another one started: the handle numbers it was given mean nothing to the
// new collector. Its next line on a trace first opens that trace again with
// the new collector (same name, points, mask and flags), once, and every
// later record carries the new handle; a trace it does not use again is not
// opened again, and closing it sends nothing the new collector could take
// for one of its own handles.
TEST_F(TraceClientWithoutCollectorTest, TracesOpenedWithAnEarlierCollectorAreOpenedAgainWithTheNext) {
  for (const CollectorEnd& c : kCollectorEnds) {
    SCOPED_TRACE(c.how);
    const std::string stop_marker = std::string("stop ") + c.how;
    Child first = StartCollectorProcess(stop_marker);
    ASSERT_FALSE(HasFailure());

    uint32_t unused = 0;
    uint32_t kept = 0;
    KvrtTrcInit("Unused", kPointNames, 1, 0, &unused);
    KvrtTrcInit("Kept", kPointNames, 5, 7, &kept);
    ASSERT_NE(unused, 0u);
    ASSERT_NE(kept, 0u);
    KvrtTrcMsg("before", 1, 0, kept);
    EndCollectorProcess(first, c, stop_marker);

    TestCollector next;
    ASSERT_TRUE(next.Start());
    const uint32_t user_handle = kept;
    KvrtTrcMsg("after", 1, 0, kept);
    KvrtTrcPrintf(kept, 3, 8, "again %d", 2);
    EXPECT_EQ(kept, user_handle);  // the caller's handle does not change
    KvrtTrcTerm(nullptr, &unused);
    KvrtTrcTerm("Kept", &kept);
    uint16_t id = 0;
    KvrtTrcInitDirect("End", &id);
    ASSERT_TRUE(next.WaitForCount(5));
    const std::vector<TraceRecord> records = next.Records();
    ASSERT_EQ(records.size(), 5u);

    const TraceRecord& open = records[0];
    ASSERT_EQ(open.Kind, kKindHandleOpen);
    EXPECT_EQ(NameOf(open.Name, sizeof open.Name), "Kept");
    EXPECT_EQ(open.PointMask, 5u);
    EXPECT_EQ(open.LineFlags, 7);
    EXPECT_STREQ(PointNameAt(open, 0), "&General");
    EXPECT_STREQ(PointNameAt(open, 2), "&File and sync I/O");
    EXPECT_STREQ(PointNameAt(open, 3), "");
    EXPECT_EQ(open.Handle, 1u);  // the new collector's first handle
    EXPECT_EQ(open.Pid, static_cast<uint32_t>(os::CurrentPid()));

    EXPECT_EQ(records[1].Kind, kKindHandleText);
    EXPECT_EQ(TextOf(records[1]), "after");
    EXPECT_EQ(records[1].Handle, open.Handle);
    EXPECT_EQ(records[2].Kind, kKindHandleText);
    EXPECT_EQ(TextOf(records[2]), "again 2");
    EXPECT_EQ(records[2].Handle, open.Handle);
    EXPECT_EQ(records[2].Point, 3);
    EXPECT_EQ(records[2].LineFlags, 8);
    // "Unused" was closed without a record: its old number is the new
    // collector's number of "Kept".
    EXPECT_EQ(records[3].Kind, kKindHandleClose);
    EXPECT_EQ(NameOf(records[3].Name, sizeof records[3].Name), "Kept");
    EXPECT_EQ(records[3].Handle, open.Handle);
    EXPECT_EQ(records[4].Kind, kKindDirectOpen);
    next.Stop();
  }
}

// Opens and closes the direct trace `name` of this process, which a
// collector must answer.
void ExpectDirectTraceOpens(const char* name) {
  uint16_t id = 0;
  KvrtTrcInitDirect(name, &id);
  EXPECT_NE(id, 0) << name;
  KvrtTrcTermDirect(name, &id);
}

// A test program run whole switches installations between its tests. The
// process's writer traced in the first one; a collector it starts in the
// second then collects its records and those of the second's programs.
TEST_F(TraceClientWithoutCollectorTest, ACollectorStartedAfterASwitchTakesTheRecordsOfItsInstallation) {
  {
    TestCollector first;
    ASSERT_TRUE(first.Start());
    ExpectDirectTraceOpens("First");
  }
  const std::string second_home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(second_home.empty());
  {
    TestCollector second;
    ASSERT_TRUE(second.Start());
    ExpectDirectTraceOpens("Second");
    EXPECT_EQ(Child::StartRole("opener").Wait(), 0);
    const std::vector<TraceRecord> records = second.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(NameOf(records[0].Name, sizeof records[0].Name), "Second");
  }
  yk::testing::RemoveInstallation(second_home);
}

// Waits for a line "from the parent" with a collector of its own; exits 0
// when it came.
YK_CHILD_ROLE(collector_awaiting_parent) {
  TestCollector collector;
  if (!collector.Start()) return 1;
  yk::common::testing::Touch("collecting");
  return collector.WaitForText("from the parent", std::chrono::seconds(30)) ? 0 : 2;
}

// The writer traced in the first installation; once let go of, it writes to
// the second's collector, in another process.
TEST_F(TraceClientWithoutCollectorTest, ARebindSendsTheWritersRecordsToTheCurrentInstallation) {
  {
    TestCollector first;
    ASSERT_TRUE(first.Start());
    ExpectDirectTraceOpens("First");
  }
  RebindTraceMailbox();
  const std::string second_home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(second_home.empty());
  Child collector = Child::StartRole("collector_awaiting_parent");
  ASSERT_TRUE(yk::common::testing::AwaitMarker("collecting"));
  uint16_t id = 0;
  KvrtTrcInitDirect("Parent", &id);
  EXPECT_NE(id, 0);
  KvrtTrcMsgDirect(id, "Parent", "from the parent", 0);
  EXPECT_EQ(collector.Wait(std::chrono::seconds(60)), 0);
  KvrtTrcTermDirect("Parent", &id);
  RebindTraceMailbox();
  yk::testing::RemoveInstallation(second_home);
}

// A trace still held past a rebind is closed without binding a writer (the
// libraries' ends close theirs at the process's end, after its shared
// objects were cleared): with none bound there is no collector to tell, and
// a writer bound for the close would make the mailbox anew, for nobody to
// remove.
TEST_F(TraceClientWithoutCollectorTest, AClosePastARebindMakesNoMailbox) {
  uint32_t handle = 0;
  uint16_t id = 0;
  {
    TestCollector collector;
    ASSERT_TRUE(collector.Start());
    KvrtTrcInit("Held", kPointNames, 1, 0, &handle);
    KvrtTrcInitDirect("Held direct", &id);
    EXPECT_NE(handle, 0u);
    EXPECT_NE(id, 0);
  }
  RebindTraceMailbox();
  const std::string mailbox =
      yk::os::SharedObjectDir() + "/" + yk::os::SharedObjectFileName("section", kTraceBufferName);
  ASSERT_FALSE(std::filesystem::exists(mailbox)) << mailbox;
  KvrtTrcTerm("Held", &handle);
  KvrtTrcTermDirect("Held direct", &id);
  EXPECT_FALSE(std::filesystem::exists(mailbox)) << mailbox;
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(id, 0);
}

// The same for direct traces, whose callers hold the id the collector gave
// (a library opens its direct trace once and keeps the id for the life of
// the process): the next line on the id with a new collector first opens
// the trace again under its name, and carries the new collector's id; the
// caller's id does not change. A trace the new collector opens while the
// process still holds that number for an earlier collector's trace gets an
// id of its own. Closing a trace of the earlier collector sends nothing.
TEST_F(TraceClientWithoutCollectorTest, DirectTracesOpenedWithAnEarlierCollectorAreOpenedAgainWithTheNext) {
  for (const CollectorEnd& c : kCollectorEnds) {
    SCOPED_TRACE(c.how);
    const std::string stop_marker = std::string("stop direct ") + c.how;
    Child first = StartCollectorProcess(stop_marker);
    ASSERT_FALSE(HasFailure());

    uint16_t unused = 0;
    uint16_t kept = 0;
    KvrtTrcInitDirect("Unused Direct", &unused);
    KvrtTrcInitDirect("Kept Direct", &kept);
    ASSERT_NE(unused, 0);
    ASSERT_NE(kept, 0);
    KvrtTrcPrintfDirect(kept, nullptr, 0, "before");
    EndCollectorProcess(first, c, stop_marker);

    TestCollector next;
    ASSERT_TRUE(next.Start());
    const uint16_t user_id = kept;
    uint16_t fresh = 0;
    KvrtTrcInitDirect("Fresh Direct", &fresh);
    ASSERT_NE(fresh, 0);
    EXPECT_NE(fresh, unused);
    EXPECT_NE(fresh, kept);
    // The library's case: the line comes from another thread than the open.
    std::thread([&] { KvrtTrcPrintfDirect(kept, nullptr, 5, "after %d", 1); }).join();
    KvrtTrcMsgDirect(fresh, nullptr, "fresh line", 0);
    const char data[3] = {1, 2, 3};
    KvrtTrcDumpDirect(kept, nullptr, data, sizeof data, "dump", 0);
    EXPECT_EQ(kept, user_id);  // the caller's id does not change
    KvrtTrcTermDirect(nullptr, &unused);
    KvrtTrcTermDirect("Kept Direct", &kept);
    KvrtTrcTermDirect("Fresh Direct", &fresh);
    ASSERT_TRUE(next.WaitForCount(8));
    const std::vector<TraceRecord> r = next.Records();
    ASSERT_EQ(r.size(), 8u);

    EXPECT_EQ(r[0].Kind, kKindDirectOpen);
    EXPECT_EQ(NameOf(r[0].Name, sizeof r[0].Name), "Fresh Direct");
    const uint16_t fresh_id = r[0].DirectId;
    ASSERT_NE(fresh_id, 0);
    EXPECT_EQ(r[1].Kind, kKindDirectOpen);
    EXPECT_EQ(NameOf(r[1].Name, sizeof r[1].Name), "Kept Direct");
    const uint16_t kept_id = r[1].DirectId;
    ASSERT_NE(kept_id, 0);
    EXPECT_NE(kept_id, fresh_id);
    struct Line {
      uint16_t kind;
      uint16_t id;
      const char* name;
      const char* text;
    };
    const Line lines[] = {{kKindDirectText, kept_id, "Kept Direct", "after 1"},
                          {kKindDirectText, fresh_id, "Fresh Direct", "fresh line"},
                          {kKindDirectText, kept_id, "Kept Direct", "dump"},
                          {kKindDirectChunk, kept_id, "Kept Direct", "\x01\x02\x03"}};
    for (size_t i = 0; i < std::size(lines); ++i) {
      const TraceRecord& record = r[2 + i];
      SCOPED_TRACE(lines[i].text);
      EXPECT_EQ(record.Kind, lines[i].kind);
      EXPECT_EQ(record.DirectId, lines[i].id);
      EXPECT_EQ(NameOf(record.Name, sizeof record.Name), lines[i].name);
      EXPECT_EQ(TextOf(record), lines[i].text);
    }
    EXPECT_EQ(r[2].LineFlags, 5);
    // "Unused" was closed without a record.
    EXPECT_EQ(r[6].Kind, kKindDirectClose);
    EXPECT_EQ(r[6].DirectId, kept_id);
    EXPECT_EQ(r[7].Kind, kKindDirectClose);
    EXPECT_EQ(r[7].DirectId, fresh_id);
    next.Stop();
  }
}

}  // namespace
}  // namespace yk::trace
