// The collector against crafted records handed over through the real
// mailbox, mutex, events and wakeup message: the text of every kind of
// line, the trace filter, bad records, the handle table, and the mailbox
// protocol's hard cases (an open answered once, a writer that dies before
// reading its answer, hostile field contents).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/tracer/core/line_format.h"
#include "gui/tracer/core/tests/headless_viewer.h"
#include "lib/common/trace/trace_mailbox.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "testing/yk_testing.h"

namespace yk::tracer {
namespace {

using testing::Containing;
using testing::HeadlessViewer;
using testing::MakeRecord;
using testing::RawWriter;
using testing::SetName;
using testing::SetPointName;
using testing::SetText;
using trace::TraceRecord;
using yk::testing::Child;

// The helpers below put this thread id into a record by default; the first record sent with it
// gives the line "New TID 0x00000065".
constexpr uint32_t kTid = 101;  // 0x65

// Formats an id as the "New PID" and "New TID" lines print it, in lowercase digits padded to
// eight: 102 gives "0x00000066".
std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%8.8x", value);
  return text;
}

// The "New PID" and "New TID" lines carry no time or thread number; they start with these 17
// spaces instead.
std::string Margin() { return std::string(17, ' '); }

// Bit n of the mask switches trace point n+1, so 0x5 turns points 1 and 3 on. Handle stays 0 from
// MakeRecord until RawWriter::Send copies the collector's answer into the record.
TraceRecord Open(const std::string& name, uint32_t mask, uint32_t tid = kTid) {
  TraceRecord record = MakeRecord(trace::kKindHandleOpen, tid);
  SetName(record, name);
  record.PointMask = mask;
  return record;
}

// A flags value of 4 marks an entry and 8 an exit, which move the indent. SetText also sets
// TextLength to the real length, so a test that wants a false length must overwrite it after this
// call.
TraceRecord Message(uint32_t handle, uint16_t point, const std::string& text, uint16_t flags = 0,
                    uint32_t tid = kTid) {
  TraceRecord record = MakeRecord(trace::kKindHandleText, tid);
  record.Handle = handle;
  record.Point = point;
  record.LineFlags = flags;
  SetText(record, text);
  return record;
}

// Carries no name: the closing line takes it from the collector's table, as in "Trace handle  1
// for Alpha closed".
TraceRecord Close(uint32_t handle, uint32_t tid = kTid) {
  TraceRecord record = MakeRecord(trace::kKindHandleClose, tid);
  record.Handle = handle;
  return record;
}

// Runs viewer and writer in one process, with records passing through the real mailbox. The viewer
// is not started by SetUp, so a test can still change settings_ before it calls StartViewer.
class CollectorTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    settings_.trace_to_file = false;
  }
  void TearDown() override {
    // The viewer's thread has to end before the base class takes the installation away from under
    // it.
    viewer_.Stop();
    InstallationTest::TearDown();
  }

  void StartViewer() {
    // The viewer must be up first: the writer opens the mailbox, mutex and events that the
    // viewer's thread creates.
    ASSERT_EQ(viewer_.Start(settings_), 0);
    ASSERT_TRUE(writer_.Open());
    // The header of the cleared list.
    ASSERT_TRUE(viewer_.host().WaitForCount([](const std::string&) { return true; }, 5));
    // The header lines are counted as already seen, so the first SendAndTake returns just what its
    // own record gave.
    baseline_ = viewer_.host().Texts().size();
  }

  // Sends `record` and waits until `count` more lines than before arrived;
  // returns the new lines.
  std::vector<std::string> SendAndTake(TraceRecord record, size_t count) {
    EXPECT_TRUE(writer_.Send(record));
    // For a count of 0 this is already reached and nothing is waited for. A line that wrongly
    // comes later then turns up among the next step's lines and fails that comparison.
    const size_t want = baseline_ + count;
    // The result is not checked here: after a timeout the caller gets too few lines and its own
    // comparison fails, showing what did arrive.
    viewer_.host().WaitForCount([](const std::string&) { return true; }, want);
    std::vector<std::string> texts = viewer_.host().Texts();
    // The baseline is an index into the list, so it holds only while the list loses no lines; the
    // scripts that use it stay far below the default limit of 2000.
    std::vector<std::string> fresh(texts.begin() + static_cast<std::ptrdiff_t>(baseline_), texts.end());
    baseline_ = texts.size();
    return fresh;
  }

  TracerSettings settings_;
  HeadlessViewer viewer_;
  RawWriter writer_;
  // How many lines of the list earlier steps have already accounted for.
  size_t baseline_ = 0;
};

// One step of a scripted session: a record and the exact lines it gives.
struct Step {
  // Printed when the step's lines differ, since the loop gives no other hint of which step failed.
  const char* what;
  std::function<TraceRecord(CollectorTest&)> record;
  // Empty for a record that must give no line.
  std::vector<std::string> lines;
};

// One session played in order, where later steps depend on earlier ones: "Alpha" must get handle 1
// and "Quiet" handle 2, and the indent left by "entry" is what "inside" and "exit" are checked
// against. Inserting an open or a new thread id shifts the numbers expected further down.
TEST_F(CollectorTest, EveryKindOfRecordGivesItsLines) {
  StartViewer();
  const std::string pid = Hex8(static_cast<uint32_t>(os::CurrentPid()));
  // The start of a line from the first process and its first thread. MakeRecord's time ends in 56
  // seconds and 789 milliseconds, and the line shows 56.7: the tenths are cut, not rounded.
  const std::string t = "12:34:56.7  1/1 ";
  // Mask 0x5 is binary 101: points 1 and 3 are on, 2 is off. Point 2 is still listed because it
  // has a name, and point 3, without one, because it is on; the rest have neither and give no
  // line. The "&" of "&General" is dropped from the text.
  auto open_alpha = [](CollectorTest&) {
    TraceRecord record = Open("Alpha", 0x5);
    SetPointName(record, 0, "&General");
    SetPointName(record, 1, "Comms");
    return record;
  };
  // A chunk is shown as a hex dump of 16 bytes a row. The 20 bytes "A" to "T" give a full row at
  // 0000 and one at 0010 with 51525354 ("QRST"), its missing bytes filled with dots.
  auto chunk = [](uint32_t handle, const std::string& bytes) {
    TraceRecord record = MakeRecord(trace::kKindHandleChunk, kTid);
    record.Handle = handle;
    record.Point = 1;
    SetText(record, bytes);
    return record;
  };
  // An id of 0 in a text record asks for an implicit open, which gives an extra line before the
  // text. With a known id the table's name wins: the text sent as "Other" under id 1 is printed as
  // "Direct1".
  auto direct = [](uint16_t kind, uint16_t id, const std::string& name, const std::string& text) {
    TraceRecord record = MakeRecord(kind, kTid);
    record.DirectId = id;
    SetName(record, name);
    SetText(record, text);
    return record;
  };
  // The indent shows in the spaces before the text: "hello" has two, "enter" three, "inside" and
  // "leave" four, and "zero", after the exit, two again. Point 0 has no bit of its own: it is
  // shown for "Alpha" with mask 0x5 and silent for "Quiet" with mask 0, whose open and close are
  // silent too. A "#" marks text naming no open trace; a chunk with such a handle has no mark.
  const std::vector<Step> steps = {
      {"open", open_alpha,
       {Margin() + "New PID " + pid + ": 1, rawwriter", Margin() + "New TID 0x00000065: 1, rawwriter",
        t + "  1/0  Trace handle  1 for \"Alpha\" opened:",
        t + "  1/1   Trace point  1  (on): General", t + "  1/2   Trace point  2 (off): Comms",
        t + "  1/3   Trace point  3  (on): "}},
      {"message", [](CollectorTest&) { return Message(1, 1, "hello"); }, {t + "  1/1  hello"}},
      {"entry", [](CollectorTest&) { return Message(1, 3, "enter", 4); }, {t + "  1/3   enter"}},
      {"inside", [](CollectorTest&) { return Message(1, 1, "inside"); }, {t + "  1/1    inside"}},
      {"exit", [](CollectorTest&) { return Message(1, 3, "leave", 8); }, {t + "  1/3    leave"}},
      {"point off", [](CollectorTest&) { return Message(1, 2, "hidden"); }, {}},
      {"point 0", [](CollectorTest&) { return Message(1, 0, "zero"); }, {t + "  1/0  zero"}},
      {"chunk", [&](CollectorTest&) { return chunk(1, "ABCDEFGHIJKLMNOPQRST"); },
       {t + "  1/1  0000: 41424344 45464748 494A4B4C 4D4E4F50 *ABCDEFGHIJKLMNOP*",
        t + "  1/1  0010: 51525354 ........ ........ ........ *QRST............*"}},
      {"bad handle", [](CollectorTest&) { return Message(9, 1, "bad"); },
       {"#" + t + "  9/1  bad"}},
      {"chunk of a bad handle", [&](CollectorTest&) { return chunk(9, "X"); },
       {t + "  9/1  0000: 58...... ........ ........ ........ *X...............*"}},
      {"direct open", [&](CollectorTest&) { return direct(trace::kKindDirectOpen, 0, "Direct1", ""); },
       {t + " 1,Direct1: Direct trace ID  1 opened"}},
      {"direct text", [&](CollectorTest&) { return direct(trace::kKindDirectText, 1, "Other", "dtext"); },
       {t + " 1,Direct1: dtext"}},
      {"implicit direct",
       [&](CollectorTest&) { return direct(trace::kKindDirectText, 0, "Implicit", "imp"); },
       {t + " Implicit: Direct trace ID  2 opened implicitly", t + " 2,Implicit: imp"}},
      {"direct close", [&](CollectorTest&) { return direct(trace::kKindDirectClose, 1, "Direct1", ""); },
       {t + " Direct1: Direct trace ID  1 closed"}},
      {"quiet open", [](CollectorTest&) { return Open("Quiet", 0); }, {}},
      {"quiet point 0", [](CollectorTest&) { return Message(2, 0, "silent"); }, {}},
      {"quiet close",
       [](CollectorTest&) { return Close(2); },
       {}},
      {"close",
       [](CollectorTest&) { return Close(1); },
       {t + "  1/0  Trace handle  1 for Alpha closed"}},
      {"second thread on a closed handle", [](CollectorTest&) { return Message(1, 1, "late", 0, 102); },
       {Margin() + "New TID 0x00000066: 2, rawwriter", "#12:34:56.7  1/2   1/1  late"}},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(SendAndTake(step.record(*this), step.lines.size()), step.lines) << step.what;
  }
  // The option is changed on the viewer's thread, so no record is being read at that moment.
  viewer_.Run([](testing::ViewerParts& parts) { parts.settings.bad_handle = false; });
  EXPECT_EQ(SendAndTake(Message(9, 1, "unseen"), 0), std::vector<std::string>{});
  // Chunks of an unknown handle are shown even with the option off. Expecting exactly one line
  // here also catches an "unseen" that arrived late.
  EXPECT_EQ(SendAndTake(chunk(9, "Y"), 1),
            std::vector<std::string>{t + "  9/1  0000: 59...... ........ ........ ........ *Y...............*"});
}


// Counts lines, not occurrences: a line holding the part twice counts once.
size_t Matching(const std::vector<std::string>& lines, const std::string& part) {
  return Containing(lines, part).size();
}

TEST_F(CollectorTest, AnOpenIsAnsweredOnceWhileItsWriterHasNotReadTheAnswer) {
  StartViewer();
  TraceRecord open = Open("Once", 1);
  // The mailbox stays full after the answer, as if the writer had not yet read it.
  ASSERT_TRUE(writer_.Send(open, /*free_after_answer=*/false));
  EXPECT_EQ(open.Handle, 1u);
  ASSERT_TRUE(viewer_.host().WaitForLine([](const std::string& l) { return l.find("opened:") != std::string::npos; }));
  viewer_.Run([](testing::ViewerParts& parts) {
    // The request is still in the mailbox during these reads. Were it taken as new, the first read
    // would open a second trace under handle 2.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(parts.collector.ReadMailbox(), Collector::ReadResult::Empty);
    }
    EXPECT_EQ(parts.collector.open_count(), 1);
    EXPECT_EQ(parts.collector.handle_entry(2), nullptr);
  });
  // The collector has to leave the mailbox to a writer that is still alive; freeing it could let
  // another record overwrite the unread answer.
  EXPECT_TRUE(writer_.MailboxFull());
  // Without this the next Send would wait ten seconds for the free event and fail.
  writer_.FreeMailbox();
  SendAndTake(Message(1, 1, "after"), 0);
  ASSERT_TRUE(viewer_.host().WaitForLine([](const std::string& l) { return l.ends_with(" after"); }));
  EXPECT_EQ(Matching(viewer_.host().Texts(), "opened:"), 1u);
}

// Hands an open request over and dies before reading the answer.
YK_CHILD_ROLE(dying_opener) {
  // The exit code tells the parent what went wrong: 2 for no mailbox, 3 for no answer in time, 4
  // for an answer without a handle. 0 means the answer came and the mailbox was left full.
  testing::RawWriter writer;
  if (!writer.Open()) return 2;
  TraceRecord record = Open("Dying", 1, 7);
  record.Pid = static_cast<uint32_t>(os::CurrentPid());
  if (!writer.Send(record, /*free_after_answer=*/false)) return 3;
  return record.Handle != 0 ? 0 : 4;
}

// Waiting for the child's exit code 0 proves two things before the real check: the mailbox is
// full, and its writer is gone.
TEST_F(CollectorTest, TheMailboxOfAWriterThatDiedBeforeReadingItsAnswerIsFreed) {
  StartViewer();
  Child child = Child::StartRole("dying_opener");
  ASSERT_EQ(child.Wait(), 0);
  // The mailbox stays full until the collector notices the writer is gone.
  TraceRecord record = Message(1, 1, "goes through");
  // Send gives the free event ten seconds, while the viewer's timer reads the mailbox once a
  // second, so the collector has several passes in which to find the writer dead.
  ASSERT_TRUE(writer_.Send(record));
  ASSERT_TRUE(viewer_.host().WaitForLine([](const std::string& l) { return l.ends_with("goes through"); }));
}

// Lives until killed, so that its pid stays a live process.
YK_CHILD_ROLE(sleeper) {
  // A process cannot end while it waits for itself, so the wait runs out after a second and the
  // loop starts it again without using the processor.
  for (;;) os::WaitForProcess(os::CurrentProcess(), 1000);
}

// Ownership goes by the pid in the record, so one writer can play both processes. Handles and
// direct ids are numbered apart: the other process holds handle 1 and direct id 1 at once.
TEST_F(CollectorTest, ARecordNamingAnotherProcesssTraceIsBadAndClosesNothing) {
  StartViewer();
  Child other = Child::StartRole("sleeper");
  const uint32_t other_pid = static_cast<uint32_t>(other.pid());
  TraceRecord theirs = Open("Theirs", 1, 500);
  theirs.Pid = other_pid;
  ASSERT_TRUE(writer_.Send(theirs));
  ASSERT_EQ(theirs.Handle, 1u);
  TraceRecord their_direct = MakeRecord(trace::kKindDirectOpen, 500);
  their_direct.Pid = other_pid;
  SetName(their_direct, "TheirDirect");
  ASSERT_TRUE(writer_.Send(their_direct));
  ASSERT_EQ(their_direct.DirectId, 1u);

  // Send takes a non-const reference because it writes the answer back, and a temporary cannot
  // bind to that; the heap object lives until the statement ends.
  ASSERT_TRUE(writer_.Send(*std::make_unique<TraceRecord>(Message(1, 1, "not mine"))));
  ASSERT_TRUE(writer_.Send(*std::make_unique<TraceRecord>(Close(1))));
  TraceRecord direct_text = MakeRecord(trace::kKindDirectText, kTid);
  direct_text.DirectId = 1;
  SetName(direct_text, "Mine");
  SetText(direct_text, "not my direct");
  ASSERT_TRUE(writer_.Send(direct_text));
  TraceRecord direct_close = MakeRecord(trace::kKindDirectClose, kTid);
  direct_close.DirectId = 1;
  ASSERT_TRUE(writer_.Send(direct_close));
  // Comes last and carries the owner's pid. Once its line is there the records before it have been
  // read, and its missing "#" shows that the foreign close left handle 1 open.
  TraceRecord still = Message(1, 1, "still theirs", 0, 500);
  still.Pid = other_pid;
  ASSERT_TRUE(writer_.Send(still));
  ASSERT_TRUE(viewer_.host().WaitForLine([](const std::string& l) { return l.ends_with("still theirs"); }));

  const std::vector<std::string> texts = viewer_.host().Texts();
  // "not m" matches both foreign texts, "not mine" and "not my direct".
  const std::vector<std::string> mine = Containing(texts, "not m");
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_TRUE(mine[0].starts_with("#")) << mine[0];
  EXPECT_TRUE(mine[1].starts_with("#")) << mine[1];
  // A bad direct line shows the name from the record, "Mine", so the other process's "TheirDirect"
  // is not given away.
  EXPECT_NE(mine[1].find(" 1,Mine:  not my direct"), std::string::npos) << mine[1];
  EXPECT_EQ(Matching(texts, "closed"), 0u);
  EXPECT_FALSE(Containing(texts, "still theirs")[0].starts_with("#"));
  // Two are still open: the handle and the direct trace both count.
  viewer_.Run([](testing::ViewerParts& parts) { EXPECT_EQ(parts.collector.open_count(), 2); });
}

// Closing 2 while 4 to 64 are unused must not bring 2 back yet, so "D" gets 4. After 64 the closed
// 2 is the one handle left; the open after that is answered with 0 but still gives its "opened:"
// line.
TEST_F(CollectorTest, NewOpensTakeUnusedHandlesFirstAndClosedOnesOnceAllWereUsed) {
  StartViewer();
  auto open = [this](const std::string& name) {
    TraceRecord record = Open(name, 1);
    EXPECT_TRUE(writer_.Send(record));
    return record.Handle;
  };
  EXPECT_EQ(open("A"), 1u);
  EXPECT_EQ(open("B"), 2u);
  EXPECT_EQ(open("C"), 3u);
  ASSERT_TRUE(writer_.Send(*std::make_unique<TraceRecord>(Close(2))));
  EXPECT_EQ(open("D"), 4u);
  for (uint32_t h = 5; h <= 64; ++h) ASSERT_EQ(open("T" + std::to_string(h)), h);
  EXPECT_EQ(open("Reuse"), 2u);
  EXPECT_EQ(open("Full"), 0u);
  ASSERT_TRUE(viewer_.host().WaitForLine(
      [](const std::string& l) { return l.ends_with("Trace handle  0 for \"Full\" opened:"); }));
  const std::vector<std::string> texts = viewer_.host().Texts();
  // Handles 1 to 64 make 64 opens, "Reuse" and "Full" the other two.
  EXPECT_EQ(Matching(texts, "opened:"), 66u);
  EXPECT_EQ(Matching(texts, "Trace point"), 65u);  // none for the open that got no handle
  // 65 opens got a handle and one of those was closed, which must have taken its menu entry away
  // again.
  EXPECT_EQ(viewer_.host().MenuCommands().size(), 64u);
}

// Fields are filled to their last byte with no ending zero, and lengths, times, point numbers and
// kinds lie outside their ranges. The checks use a different letter for each field, so text
// running over from a neighbour would show.
TEST_F(CollectorTest, HostileRecordsStayWithinTheirFields) {
  StartViewer();
  TraceRecord open = MakeRecord(trace::kKindHandleOpen, kTid);
  std::memset(open.Name, 'N', sizeof open.Name);
  std::memset(open.Module, 'M', sizeof open.Module);
  open.PointMask = 0xFFFFFFFF;
  for (size_t i = 0; i < trace::kTracePointCount; ++i) {
    std::memset(trace::PointNameAt(open, i), 'P', trace::kTracePointNameSize);
  }
  ASSERT_TRUE(writer_.Send(open));
  ASSERT_EQ(open.Handle, 1u);
  TraceRecord wide = Message(1, 1, std::string(1024, 'T'));
  // Claims far more text than the 1024 bytes the field holds; reading by this length would run
  // past the record.
  wide.TextLength = 65535;
  wide.Time = trace::TraceTime{65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535};
  ASSERT_TRUE(writer_.Send(wide));
  // 300 entries without an exit push the indent ever deeper, until indent and text together no
  // longer fit into kMaxLineLength.
  for (int i = 0; i < 300; ++i) {
    TraceRecord nested = Message(1, 1, std::string(1024, 'E'), trace::kLineEntry);
    nested.TextLength = 1024;
    ASSERT_TRUE(writer_.Send(nested));
  }
  TraceRecord chunk = Message(1, 1, std::string(1024, 'C'));
  chunk.Kind = trace::kKindHandleChunk;
  chunk.TextLength = 65535;
  ASSERT_TRUE(writer_.Send(chunk));
  TraceRecord odd = Message(1, 65535, "odd point");
  ASSERT_TRUE(writer_.Send(odd));
  TraceRecord strange = Message(1, 1, "all kinds");
  // Sets many kind bits at once. Its own output is not checked, just that the limits hold and that
  // "last" still gets through.
  strange.Kind = 0xFFE0;
  ASSERT_TRUE(writer_.Send(strange));
  TraceRecord last = Message(1, 1, "last");
  ASSERT_TRUE(writer_.Send(last));
  ASSERT_TRUE(viewer_.host().WaitForLine([](const std::string& l) { return l.ends_with(" last"); }));

  const std::vector<TraceLine> lines = viewer_.host().Lines();
  for (const TraceLine& line : lines) {
    EXPECT_LE(line.text.size(), kMaxLineLength);
    EXPECT_LE(line.name.size(), trace::kTraceNameSize - 1);
  }
  const std::vector<std::string> texts = viewer_.host().Texts();
  EXPECT_EQ(Matching(texts, "New PID"), 1u);
  EXPECT_NE(Containing(texts, "New PID")[0].find(", " + std::string(63, 'M')), std::string::npos);
  EXPECT_EQ(Containing(texts, "New PID")[0].find(std::string(64, 'M')), std::string::npos);
  // The quotes on both sides make this exact: 35 characters of the name are kept, no more and no
  // fewer.
  EXPECT_EQ(Matching(texts, "for \"" + std::string(35, 'N') + "\" opened:"), 1u);
  EXPECT_EQ(Matching(texts, std::string(19, 'P')), 16u);
  EXPECT_EQ(Matching(texts, std::string(20, 'P')), 0u);
  EXPECT_EQ(Matching(texts, std::string(1024, 'T')), 1u);
  EXPECT_EQ(Matching(texts, std::string(1025, 'T')), 0u);
  EXPECT_EQ(Matching(texts, "0000: 43434343"), 1u);
  // 1024 bytes at 16 a row make 64 rows, the last at 1008, which is 03F0; a row at 0400 would lie
  // beyond the field.
  EXPECT_EQ(Matching(texts, "03F0: 43434343"), 1u);  // the last of 64 rows
  EXPECT_EQ(Matching(texts, "0400:"), 0u);
  EXPECT_EQ(Matching(texts, "odd point"), 0u);  // no such point
  // The indent may cost a line up to 300 of its 1024 characters, so 724 must be left even in the
  // deepest one.
  const std::vector<std::string> deep = Containing(texts, std::string(1024 - 300, 'E'));
  ASSERT_EQ(deep.size(), 300u);
  EXPECT_EQ(deep.back().size(), kMaxLineLength);
}

// A local process may write the mailbox without taking its mutex. A record
// is judged and answered from one copy, so a field that changes while it
// is read cannot move an answer out of its table: every implicitly opened
// direct trace is named by the id it got.
TEST_F(CollectorTest, AWriterThatChangesTheMailboxWhileItIsReadMovesNoAnswer) {
  // The opens and closes alone make 2 x 60 x 40 = 4800 lines. The default limit of 2000 would drop
  // some that are counted below.
  settings_.fixed_lines = false;  // every line of every round stays in the list
  StartViewer();
  trace::TraceBuffer* mailbox = writer_.mailbox();
  static constexpr int kNames = 60;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    // While a round's records are read, another thread keeps writing 0 into
    // the direct id: each record opens a direct trace implicitly, and its
    // answer is overwritten at once.
    std::atomic<bool> stop{false};
    std::thread meddler([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        // MakeRecord leaves the direct id 0, so this store does not change the request; it
        // destroys the answer the collector writes there.
        std::atomic_ref<uint16_t>(mailbox->Record.DirectId).store(0, std::memory_order_relaxed);
      }
    });
    for (int i = 0; i < kNames; ++i) {
      TraceRecord record = MakeRecord(trace::kKindDirectText, kTid);
      SetName(record, "Meddled" + std::to_string(i));
      SetText(record, "text");
      // Not an ASSERT: returning from here would destroy a thread that is still joinable, which
      // ends the whole test program.
      EXPECT_TRUE(writer_.Send(record));
    }
    // The meddler must be gone before the closes are sent, or it would turn their ids into 0 as
    // well.
    stop = true;
    meddler.join();
    // Every direct trace of the round is closed again, so that the next
    // round opens new ones; the next round starts once every close was read.
    for (uint16_t id = 1; id <= kNames; ++id) {
      // Closing ids 1 to 60 relies on each round being given the same ids again.
      TraceRecord close = MakeRecord(trace::kKindDirectClose, kTid);
      close.DirectId = id;
      ASSERT_TRUE(writer_.Send(close));
    }
    // The count runs over all rounds: 60 closes after the first, 2400 after the last.
    ASSERT_TRUE(viewer_.host().WaitForCount(
        [](const std::string& l) { return l.ends_with(" closed"); }, static_cast<size_t>(kNames * (round + 1))));
  }
  // Handle 0 names no trace, but with the bad handle option on its line is still shown, which is
  // enough to mark the end.
  TraceRecord last = Message(0, 1, "last");
  ASSERT_TRUE(writer_.Send(last));
  ASSERT_TRUE(viewer_.host().WaitForLine([](const std::string& l) { return l.ends_with(" last"); }));

  const std::vector<std::string> opened = Containing(viewer_.host().Texts(), "opened implicitly");
  EXPECT_EQ(opened.size(), static_cast<size_t>(kNames * kRounds));
  for (const std::string& line : opened) {
    int id = 0;
    const size_t at = line.find("Direct trace ID ");
    ASSERT_NE(at, std::string::npos) << line;
    // "Direct trace ID " is 16 characters long, so the number starts there; %d skips the space
    // that pads a single digit.
    ASSERT_EQ(std::sscanf(line.c_str() + at + 16, "%d", &id), 1) << line;
    EXPECT_TRUE(id >= 1 && id <= static_cast<int>(kMaxDirectTraces)) << line;
  }
  viewer_.Run([](testing::ViewerParts& parts) { EXPECT_EQ(parts.collector.open_count(), 0); });
}

}  // namespace
}  // namespace yk::tracer
