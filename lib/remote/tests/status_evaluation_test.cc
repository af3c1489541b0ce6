// The evaluation of a channel's status: hand-made statuses and listener
// messages, every row of the code table with and without a partner's
// status data, liveness across real processes, and random statuses placed
// against inaccessible pages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "lib/common/services/control_block.h"
#include "lib/common/test_support/marker_files.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "lib/remote/status_table.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/guarded_memory.h"

namespace {

using yk::common::testing::AwaitMarker;
using yk::common::testing::Touch;
using yk::mca::testing::ChannelLibraryTest;
using yk::mca::testing::MakeDefinition;
using yk::mca::testing::Name20;
using yk::testing::Child;

constexpr char kThirty[] = "T1.TEXT.OF.THIRTY.CHARACTERS.X";
// Thirty characters and the null. The length matters: an insert limited to 20 shows
// "T1.TEXT.OF.THIRTY.CH", so a cut text can be told from a full one.
static_assert(sizeof kThirty == 31);
// A process id that names no process.
constexpr uint32_t kNoProcess = 0x7FFFFFF0;

// NotRunning leaves Running and the process id at 0. Live uses the test's own process, which
// counts as a channel because the fixture owns a channel window. Gone keeps Running at 1 with an
// id that no process has, so the evaluation itself must notice the end.
enum class Process { NotRunning, Live, Gone };

// What a test sets in a status; everything else is a sender "CHAN.A" to
// "host.example" of queue manager "QM.REMOTE", STOPPED, with 3 short and 4
// long retries left.
struct StatusSetup {
  uint32_t type = rrxCT_SENDER;
  Process process = Process::NotRunning;
  uint8_t state = rrxCS_STOPPED;
  uint32_t code = 0;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  std::string t1 = "";
  std::string t2 = "";
  std::string t3 = "";
  uint32_t short_left = 3;
  uint32_t long_left = 4;
  // 1 stands for a channel that started itself, 2 for one started by its partner, which for a
  // server rules out retries.
  uint32_t start_kind = 1;
  std::string connection = "host.example";
  uint32_t stop_requested = 0;
};

// The member order is the column order of the expected values in the tables of Outcomes. result is
// 1 when a retry is worthwhile; it can be 1 without an error, as for a live sender with code 0.
struct Outcome {
  uint32_t message;
  uint32_t action;
  std::string code_text;
  std::string insert1;
  std::string insert2;
  uint32_t error_flag;
  uint32_t result;
};

// Taking the array by reference lets sizeof give the field's 64 bytes. A text of 64 characters or
// more would fill the field without a terminating null.
void SetText(char (&field)[64], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

class StatusEvaluationTest : public ChannelLibraryTest {
 protected:
  void SetUp() override {
    ChannelLibraryTest::SetUp();
    // A class is registered once per process; a later test finds it there.
    static const bool registered =
        yk::os::RegisterWindowClass(yk::mca::kChannelWindowClass, yk::os::DefaultWindowProcedure);
    ASSERT_TRUE(registered);
    // With this window the test process passes for a live channel; without it the Process::Live
    // rows would be evaluated as ended, as ALiveProcessWithoutAChannelWindowHasEnded shows for
    // another process.
    window_ = yk::os::CreateWindow(yk::mca::kChannelWindowClass, "channel");
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    yk::os::DestroyWindow(window_);
    ChannelLibraryTest::TearDown();
  }

  static rrxChannelStatus Make(const StatusSetup& s) {
    rrxChannelStatus status;
    std::memset(&status, 0, sizeof status);
    status.Def = MakeDefinition("CHAN.A", s.type, s.connection);
    rrxChannelDef& def = status.Def.Def;
    // The short name is a copy of at most 20 characters, filled up with blanks; an empty
    // connection leaves it all blank, which is the server without CONNAME.
    std::memset(def.ShortConnectionName, ' ', sizeof def.ShortConnectionName);
    std::memcpy(def.ShortConnectionName, s.connection.data(),
                std::min<size_t>(s.connection.size(), 20));
    std::memset(def.QMgrName, ' ', sizeof def.QMgrName);
    std::memcpy(def.QMgrName, "QM.REMOTE", 9);
    status.State = s.state;
    status.Running = s.process == Process::NotRunning ? 0 : 1;
    status.Sync.ProcessId = s.process == Process::Live   ? static_cast<uint32_t>(yk::os::CurrentPid())
                            : s.process == Process::Gone ? kNoProcess
                                                         : 0;
    status.StopRequested = s.stop_requested;
    status.LastCode = s.code;
    status.LastInsert1 = s.n1;
    status.LastInsert2 = s.n2;
    SetText(status.LastText1, s.t1);
    SetText(status.LastText2, s.t2);
    SetText(status.LastText3, s.t3);
    status.StartKind = s.start_kind;
    status.Sync.ShortRetriesLeft = s.short_left;
    status.Sync.LongRetriesLeft = s.long_left;
    return status;
  }

  // Calls rrxGetChanErrStat with buffers of the exact size it needs: ten characters such as
  // "0x20009999" and a null for the code, 63 characters and a null for each insert. The call may
  // change the status, which is why the callers look at it again afterwards.
  static Outcome Evaluate(rrxChannelStatus* status) {
    Outcome out{};
    char code_text[11], insert1[64], insert2[64];
    out.result = rrxGetChanErrStat(status, &out.error_flag, &out.message, &out.action, code_text,
                                   insert1, insert2);
    out.code_text = code_text;
    out.insert1 = insert1;
    out.insert2 = insert2;
    return out;
  }

  static void ExpectOutcome(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.message, want.message);
    EXPECT_EQ(got.action, want.action);
    EXPECT_EQ(got.code_text, want.code_text);
    EXPECT_EQ(got.insert1, want.insert1);
    EXPECT_EQ(got.insert2, want.insert2);
    EXPECT_EQ(got.error_flag, want.error_flag);
    EXPECT_EQ(got.result, want.result);
  }

  uint32_t window_ = 0;
};

// ---- Hand-made statuses --------------------------------------------------------

struct EdgeCase {
  const char* name;
  StatusSetup setup;
  Outcome want;
  // The status afterwards.
  uint32_t running;
  // False when the evaluation must have set the process id to 0, which happens for a process found
  // to have ended.
  bool process_kept;
  uint32_t last_code;
  uint8_t state;
};

TEST_F(StatusEvaluationTest, HandMadeStatuses) {
  // The composed insert would be 40 + 1 + 40 + 1 = 82 characters. It is cut to 63, so 22 of the
  // B's are left and the closing bracket is lost.
  std::string forty_a(40, 'A'), forty_b(40, 'B');
  // The first rows show the correction of a process that is gone: Running and the process id go to
  // 0, a code such as 0x00009002 becomes 0x20009999, but a failure already kept (0x20009209)
  // stays. For a channel that does not run the state then follows the result, RETRY for 1 and
  // STOPPED for 0, except that DISABLED is kept.
  const EdgeCase cases[] = {
      {"sender whose process ended, retries left",
       {.process = Process::Gone, .code = 0x00009002},
       {1009, 1023, "0x20009999", "CHAN.A", "host.example", 1, 1},
       0, false, 0x20009999, rrxCS_RETRY},
      {"sender whose process ended, no retries left",
       {.process = Process::Gone, .code = 0x00009002, .short_left = 0, .long_left = 0},
       {1009, 1023, "0x20009999", "CHAN.A", "host.example", 1, 0},
       0, false, 0x20009999, rrxCS_STOPPED},
      {"a process gone with a failure kept: the failure stays",
       {.process = Process::Gone, .code = 0x20009209, .t1 = "peer went"},
       {1013, 1024, "0x20009209", "CHAN.A", "peer went", 1, 1},
       0, false, 0x20009209, rrxCS_RETRY},
      {"an ended process with text 1 kept shows its first 20 characters",
       {.process = Process::Gone, .code = 0, .t1 = kThirty},
       {1009, 1023, "0x20009999", "T1.TEXT.OF.THIRTY.CH", "host.example", 1, 1},
       0, false, 0x20009999, rrxCS_RETRY},
      {"receiver running in READY",
       {.type = rrxCT_RECEIVER, .process = Process::Live, .state = rrxCS_READY},
       {1000, 1020, "0x00000000", "CHAN.A", "host.example", 0, 0},
       1, true, 0, rrxCS_READY},
      {"DISABLED and not running",
       {.state = rrxCS_DISABLED, .code = 0x20009202, .n1 = 10061},
       {1012, 1020, "0x00000000", "CHAN.A", "host.example", 1, 0},
       0, true, 0x20009202, rrxCS_DISABLED},
      {"refused connection is worth a retry",
       {.code = 0x20009202, .n1 = 10061, .t1 = "host.example(1414)"},
       {1006, 1023, "0x20009202", "WSAECONNREFUSED", "host.example(1414)", 1, 1},
       0, true, 0x20009202, rrxCS_RETRY},
      {"network down is not",
       {.code = 0x20009202, .n1 = 10050, .t1 = "host.example(1414)"},
       {1006, 1023, "0x20009202", "WSAENETDOWN", "host.example(1414)", 1, 0},
       0, true, 0x20009202, rrxCS_STOPPED},
      {"a socket number without a name",
       {.code = 0x20009202, .n1 = 12345},
       {1006, 1023, "0x20009202", "0x00003039", "", 1, 0},
       0, true, 0x20009202, rrxCS_STOPPED},
      {"server without CONNAME never retries",
       {.type = rrxCT_SERVER, .connection = ""},
       {1010, 1020, "0x00000000", "CHAN.A", "QM.REMOTE", 1, 0},
       0, true, 0, rrxCS_STOPPED},
      {"server started by its partner never retries",
       {.type = rrxCT_SERVER, .start_kind = 2},
       {1010, 1020, "0x00000000", "CHAN.A", "host.example", 1, 0},
       0, true, 0, rrxCS_STOPPED},
      {"server with CONNAME that started itself retries",
       {.type = rrxCT_SERVER},
       {1010, 1020, "0x00000000", "CHAN.A", "host.example", 1, 1},
       0, true, 0, rrxCS_RETRY},
      {"a requester does not retry by itself",
       {.type = rrxCT_REQUESTER, .code = 0x20009202, .n1 = 10061},
       {1006, 1023, "0x20009202", "WSAECONNREFUSED", "", 1, 0},
       0, true, 0x20009202, rrxCS_STOPPED},
      {"sequence error from the partner",
       {.code = 0x20009526, .n1 = 5, .n2 = 0xFFFFFFFF, .t3 = "rfpERR_SEQ_WRONG"},
       {1008, 1024, "0x20009526", "5", "-1", 1, 0},
       0, true, 0x20009526, rrxCS_STOPPED},
      {"protocol not supported",
       {.code = 0x20009551, .t1 = kThirty, .t2 = "TWO"},
       {1004, 1021, "0x20009551", "T1.TEXT.OF.THIRTY.CH", "TWO", 1, 0},
       0, true, 0x20009551, rrxCS_STOPPED},
      {"a composed insert is cut after 63 characters",
       {.code = 0x20009203, .n1 = 10061, .t1 = forty_b, .t3 = forty_a},
       {1006, 1023, "0x20009203", "WSAECONNREFUSED", forty_a + "(" + std::string(22, 'B'), 1, 1},
       0, true, 0x20009203, rrxCS_RETRY},
      {"a code the table does not know",
       {.process = Process::Live, .state = rrxCS_READY, .code = 0x12345678, .t3 = "rfpERR_X"},
       {1009, 1023, "0x12345678", "CHAN.A", "host.example", 1, 1},
       1, true, 0x12345678, rrxCS_READY},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    rrxChannelStatus status = Make(c.setup);
    uint32_t pid_before = status.Sync.ProcessId;
    // Whether a socket failure is worth a retry depends on its number and on the channel: a sender
    // with 10061 retries, with 10050 it does not, and a requester does not even with 10061.
    ExpectOutcome(Evaluate(&status), c.want);
    EXPECT_EQ(status.Running, c.running);
    EXPECT_EQ(status.Sync.ProcessId, c.process_kept ? pid_before : 0u);
    EXPECT_EQ(status.LastCode, c.last_code);
    EXPECT_EQ(status.State, c.state);
  }
}

// While the process lives and no failure is kept, the state chooses the message. READY with a stop
// requested is reported like CLOSING, with 1011.
TEST_F(StatusEvaluationTest, TheStateOfARunningChannel) {
  struct Row {
    uint8_t state;
    uint32_t stop_requested;
    uint32_t message;
  };
  const Row rows[] = {
      {rrxCS_STOPPED, 0, 1010},    {rrxCS_BINDING, 0, 1014},  {rrxCS_READY, 0, 1000},
      {rrxCS_CLOSING, 0, 1011},    {rrxCS_RETRY, 0, 1016},    {rrxCS_DISABLED, 0, 1011},
      {rrxCS_REQUESTING, 0, 1017}, {rrxCS_STARTING, 0, 1015}, {rrxCS_PAUSED, 0, 1018},
      {rrxCS_STARTED, 0, 1000},    {rrxCS_NO_STATUS, 0, 1000}, {rrxCS_READY, 1, 1011},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "state " << int(row.state) << " stop " << row.stop_requested);
    rrxChannelStatus status =
        Make({.process = Process::Live, .state = row.state, .stop_requested = row.stop_requested});
    Outcome got = Evaluate(&status);
    EXPECT_EQ(got.message, row.message);
    EXPECT_EQ(got.action, 1020u);
    EXPECT_EQ(got.error_flag, 0u);
    EXPECT_EQ(status.State, row.state);  // a running channel's state is never changed
    EXPECT_EQ(status.Running, 1u);
  }
}

// A null status asks for the message kept for the listener in CSCtrl. Which insert holds the
// socket error depends on the code: for 0x20009218 it is the second (10048, with 1414 shown as
// text), for 0x20009219 the first. Without a status there is no channel or connection name to
// show, so code 0 gives empty inserts.
TEST_F(StatusEvaluationTest, TheListenersKeptMessage) {
  ASSERT_NE(CSCtrl, nullptr);
  struct Row {
    uint32_t code, n1, n2;
    Outcome want;
  };
  const Row rows[] = {
      {0x20009218, 1414, 10048, {1006, 1023, "0x20009218", "WSAEADDRINUSE", "1414", 1, 1}},
      {0x20009219, 10050, 7, {1006, 1023, "0x20009219", "WSAENETDOWN", "7", 1, 0}},
      {0, 0, 0, {1000, 1020, "0x00000000", "", "", 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    CSCtrl->ListenerMsgCode = row.code;
    CSCtrl->ListenerMsgInsert1 = row.n1;
    CSCtrl->ListenerMsgInsert2 = row.n2;
    uint32_t stop_before = CSCtrl->ListenerStop;
    ExpectOutcome(Evaluate(nullptr), row.want);
    EXPECT_EQ(CSCtrl->ListenerMsgCode, row.code);  // nothing is corrected without a status
    EXPECT_EQ(CSCtrl->ListenerStop, stop_before);
  }
}

TEST_F(StatusEvaluationTest, OutputsGivenAsNullAreSkipped) {
  rrxChannelStatus status = Make({.code = 0x20009202, .n1 = 10061});
  // Leaving out the outputs does not leave out the correction: the state still goes from STOPPED
  // to RETRY.
  EXPECT_EQ(rrxGetChanErrStat(&status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(status.State, rrxCS_RETRY);
  EXPECT_EQ(rrxGetChanErrStat(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1u);
}

// ---- The code table --------------------------------------------------------------

// One code of each row, evaluated for a live sender in READY with retries
// left (so the row's own worth-retry and error flag show), with
// N1 = 10061, N2 = 10050, T1 = 30 characters, T2 "t2", T3 "t3". "{T3}"
// in an expected insert stands for the T3 of the run.
struct CodeRow {
  uint32_t code;
  // result stands before error_flag here, the reverse of Outcome, so a row cannot be copied
  // unchanged from one table to the other.
  uint32_t message, action, result, error_flag;
  const char* insert1;
  const char* insert2;
  // False for the codes whose message stays the same even when the partner's status data is in T3.
  bool remote_rule = true;
};

constexpr char kC[] = "CHAN.A";
constexpr char kP[] = "host.example";
constexpr char kT1[] = "T1.TEXT.OF.THIRTY.CHARACTERS.X";
constexpr char kT1_20[] = "T1.TEXT.OF.THIRTY.CH";

// Where a row reports a socket error, the result follows the insert that holds it: 0x20009218
// takes N2 = 10050 and gives 0, 0x20009219 takes N1 = 10061 and gives 1. 0x20009230 shows N2 in
// hexadecimal, 10050 being 0x2742.
const CodeRow kCodeRows[] = {
    {0x00000000, 1000, 1020, 1, 0, kC, kP, false},
    {0x00009545, 1000, 1020, 0, 0, "", "", false},
    {0x10009528, 1000, 1020, 0, 0, "", "", false},
    {0x00009001, 1000, 1020, 0, 0, "", ""},
    {0x20009229, 1000, 1020, 0, 0, "", ""},
    {0x00009002, 1000, 1020, 1, 0, kC, kP},
    {0x10009544, 1000, 1020, 1, 0, "", ""},
    {0x00009234, 1000, 1020, 0, 0, "", ""},
    {0x20009181, 1001, 1021, 0, 1, kC, kT1},
    {0x20009197, 1001, 1021, 0, 1, kC, kT1},
    {0x20009190, 1001, 1021, 0, 1, "t2", kT1},
    {0x20009535, 1001, 1021, 0, 1, kT1_20, "t2"},
    {0x20009552, 1001, 1021, 0, 1, kT1_20, kP},
    {0x20009541, 1002, 1021, 0, 1, kC, kP},
    {0x20009526, 1003, 1021, 0, 1, "10061", "10050"},
    {0x20009502, 1004, 1021, 0, 1, kT1_20, kP},
    {0x20009505, 1004, 1021, 0, 1, "10061", "10050"},
    {0x20009519, 1004, 1021, 0, 1, kT1_20, "t2"},
    {0x20009534, 1004, 1021, 1, 1, kT1_20, kP},
    {0x20009549, 1004, 1021, 1, 1, kC, kT1},
    {0x20009565, 1004, 1021, 0, 1, kC, "t2"},
    {0x20009573, 1004, 1021, 1, 1, kC, "10061"},
    {0x20009510, 1005, 1023, 1, 1, "10061", "t2"},
    {0x20009509, 1005, 1023, 1, 1, "10061", "{T3} t2"},
    {0x20009206, 1006, 1023, 1, 1, "WSAECONNREFUSED", kT1},
    {0x20009203, 1006, 1023, 1, 1, "WSAECONNREFUSED", "{T3}(T1.TEXT.OF.THIRTY.CHARACTERS.X)"},
    {0x20009212, 1006, 1023, 1, 1, "WSAECONNREFUSED", kP},
    {0x20009218, 1006, 1023, 0, 1, "WSAENETDOWN", "10061"},
    {0x20009219, 1006, 1023, 1, 1, "WSAECONNREFUSED", "10050"},
    {0x20009211, 1007, 1023, 1, 1, kC, kP},
    {0x20009220, 1007, 1023, 0, 1, kC, kP},
    {0x20009230, 1007, 1023, 1, 1, kT1, "0x2742 t2 {T3}"},
    {0x20009504, 1007, 1023, 1, 1, kT1_20, "10061 10050"},
    {0x20009507, 1007, 1023, 0, 1, kT1_20, "t2"},
    {0x20009517, 1007, 1023, 0, 1, kT1, kP},
    {0x20009540, 1007, 1023, 1, 1, kC, kT1},
    {0x20009557, 1007, 1023, 1, 1, "10061", "10050"},
    {0x20009572, 1007, 1023, 1, 1, kT1_20, kP},
    {0x20809903, 1007, 1023, 1, 1, kT1, "10061"},
    {0x20009207, 1008, 1024, 1, 1, kC, kT1},
    {0x20009503, 1008, 1024, 0, 1, kT1_20, kP},
    {0x20009524, 1008, 1024, 1, 1, kC, kP},
    {0x20009547, 1008, 1024, 0, 1, kC, kP},
    {0x20009523, 1008, 1024, 1, 1, "10061", "10050"},
    {0x20009513, 1009, 1023, 1, 1, kC, kP},
    {0x20009574, 1009, 1023, 0, 1, kC, kP},
    {0x20009514, 1009, 1023, 1, 1, kT1_20, kP},
    {0x20009209, 1013, 1024, 1, 1, kC, kT1},
};

// Replaces the first placeholder only, which is enough as no insert has two; a text without one
// comes back unchanged.
std::string WithT3(std::string text, const std::string& t3) {
  if (size_t at = text.find("{T3}"); at != std::string::npos) text.replace(at, 4, t3);
  return text;
}

// Runs the table twice. "t3" is an ordinary text and each row keeps its own message; a T3 starting
// with rfpERR is taken as the partner's status and turns message and action into 1008 and 1024,
// while inserts, error flag and result stay the row's own.
TEST_F(StatusEvaluationTest, EveryRowOfTheCodeTable) {
  for (const std::string t3 : {"t3", "rfpERR_FROM_PARTNER"}) {
    bool remote = t3 != "t3";
    for (const CodeRow& row : kCodeRows) {
      SCOPED_TRACE(testing::Message() << std::hex << row.code << " T3 " << t3);
      rrxChannelStatus status = Make({.process = Process::Live, .state = rrxCS_READY,
                                      .code = row.code, .n1 = 10061, .n2 = 10050, .t1 = kThirty,
                                      .t2 = "t2", .t3 = t3});
      char code_text[16];
      std::snprintf(code_text, sizeof code_text, "0x%8.8x", row.code);
      bool rule = remote && row.remote_rule;
      ExpectOutcome(Evaluate(&status),
                    {rule ? 1008u : row.message, rule ? 1024u : row.action, code_text,
                     WithT3(row.insert1, t3), WithT3(row.insert2, t3), row.error_flag,
                     row.result});
      EXPECT_EQ(status.Running, 1u);
      EXPECT_EQ(status.LastCode, row.code);
      EXPECT_EQ(status.State, rrxCS_READY);
    }
  }
}

TEST(SocketErrorNames, NamesAndVerdicts) {
  struct Row {
    uint32_t number;
    const char* name;
    uint32_t verdict;
  };
  // The verdict is 1 for errors worth a retry. A number without a name is written as eight
  // hexadecimal digits and gets 0, for example 10066 as 0x00002752.
  const Row rows[] = {
      {10004, "WSAEINTR", 1},           {10009, "WSAEBADF", 1},
      {10024, "WSAEMFILE", 1},          {10035, "WSAEWOULDBLOCK", 1},
      {10047, "WSAEAFNOSUPPORT", 0},    {10048, "WSAEADDRINUSE", 1},
      {10050, "WSAENETDOWN", 0},        {10061, "WSAECONNREFUSED", 1},
      {10065, "WSAEHOSTUNREACH", 1},    {10091, "WSASYSNOTREADY", 0},
      {10092, "WSAVERNOTSUPPORTED", 0}, {10093, "WSANOTINITIALISED", 0},
      {11001, "WSAHOST_NOT_FOUND", 1},  {11004, "WSANO_DATA", 1},
      {10066, "0x00002752", 0},         {0, "0x00000000", 0},
      {0xFFFFFFFF, "0xFFFFFFFF", 0},
  };
  int named = 0;
  // Counts the names between 10000 and 11099; unnamed numbers start with "0x" and are passed over.
  // A name added or dropped in the function must change the 44 here.
  for (uint32_t number = 10000; number < 11100; ++number) {
    char text[19];
    rriGetWsaErrorName(text, number);
    if (std::strncmp(text, "WSA", 3) == 0) ++named;
  }
  EXPECT_EQ(named, 44);
  for (const Row& row : rows) {
    // 19 bytes are just enough for the longest name in the rows, WSAVERNOTSUPPORTED with 18
    // characters and its null; a write past them would hit the guard.
    yk::testing::GuardedMemory text(19);
    ASSERT_NE(text.data(), nullptr);
    EXPECT_EQ(rriGetWsaErrorName(text.as<char>(), row.number), row.verdict) << row.number;
    EXPECT_STREQ(text.as<char>(), row.name);
  }
}

// ---- Robustness ---------------------------------------------------------------------

TEST_F(StatusEvaluationTest, RandomStatusesStayInsideTheirMemory) {
  ASSERT_NE(CSCtrl, nullptr);
  yk::testing::GuardedMemory status_memory(sizeof(rrxChannelStatus));
  // Each buffer has exactly the size the function may use, so one byte too many runs into an
  // inaccessible page instead of going unnoticed.
  yk::testing::GuardedMemory code_text(11), insert1(64), insert2(64);
  yk::testing::GuardedMemory words(3 * sizeof(uint32_t));
  ASSERT_NE(status_memory.data(), nullptr);
  std::mt19937 random(20261214);
  uint32_t codes[] = {0, 0x00009002, 0x20009203, 0x20009230, 0x20009509, 0x20009218,
                      0x20009202, 0x20009526, 0x20009999};
  for (int round = 0; round < 3000; ++round) {
    auto* status = status_memory.as<rrxChannelStatus>();
    auto* bytes = status_memory.as<unsigned char>();
    for (size_t i = 0; i < sizeof(rrxChannelStatus); ++i) bytes[i] = static_cast<unsigned char>(random());
    // Odd rounds take a code from the list, to reach the rows that format inserts, since a random
    // 32-bit value would hardly ever hit a known one.
    status->LastCode = round % 2 ? codes[random() % std::size(codes)] : random();
    // Every third round has an id that names no process, so a status marked running takes the path
    // of an ended channel.
    status->Sync.ProcessId = round % 3 == 0 ? kNoProcess : status->Sync.ProcessId;
    // The partner's prefix with random bytes behind it: the partner rule then works on a text that
    // may have no terminating null.
    if (round % 4 == 0) std::memcpy(status->LastText3, "rfpERR", 6);
    auto* listener = reinterpret_cast<unsigned char*>(&CSCtrl->ListenerMsgCode);
    // Fills 204 bytes from ListenerMsgCode on, three 4-byte words and three stretches of 64 bytes.
    // The count relies on the listener fields lying one after another in CSCtrl, so it must follow
    // a change of their layout.
    for (size_t i = 0; i < 12 + 3 * 64; ++i) listener[i] = static_cast<unsigned char>(random());
    CSCtrl->ListenerMsgCode = status->LastCode;

    uint32_t* out = words.as<uint32_t>();
    rrxChannelStatus* given = round % 5 == 0 ? nullptr : status;
    uint32_t result = rrxGetChanErrStat(given, &out[0], &out[1], &out[2], code_text.as<char>(),
                                        insert1.as<char>(), insert2.as<char>());
    // Whatever the input, the result is 0 or 1, the message 1000 to 1018 and the action 1020 to
    // 1024, the code text has ten characters, and each insert ends within its 64 bytes.
    EXPECT_LE(result, 1u);
    EXPECT_GE(out[1], 1000u);
    EXPECT_LE(out[1], 1018u);
    EXPECT_GE(out[2], 1020u);
    EXPECT_LE(out[2], 1024u);
    EXPECT_EQ(strnlen(code_text.as<char>(), 11), 10u);
    EXPECT_LT(strnlen(insert1.as<char>(), 64), 64u);
    EXPECT_LT(strnlen(insert2.as<char>(), 64), 64u);
  }
}

// ---- Liveness across processes -----------------------------------------------------

// A channel program: owns a channel window, optionally claims its channel
// (argv[1] the name, when given), says so and runs until it is killed.
YK_CHILD_ROLE(channel_process) {
  // Each step has its own return code, so an early end tells which one failed: 2 the services, 3
  // the window, 4 the status entry.
  if (!yk::common::LoadCommonServices()) return 2;
  if (!yk::os::RegisterWindowClass(yk::mca::kChannelWindowClass, yk::os::DefaultWindowProcedure) ||
      yk::os::CreateWindow(yk::mca::kChannelWindowClass, "channel") == 0) {
    return 3;
  }
  if (argc > 1) {
    // With a name the program enters itself in the status table as a sender; once killed, it has
    // no chance to clear that entry.
    rrxOldChannelDef definition = MakeDefinition(argv[1], rrxCT_SENDER);
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1);
    rrxStatusEntry* entry = nullptr;
    if (rriAddStatusEntry(&definition, 1, &entry, &work) != 0) return 4;
  }
  // Comes last, so that whoever sees the marker can rely on the window and the entry being there.
  Touch("running");
  return yk::os::RunMessageLoop();
}

// A live process that owns no channel window.
YK_CHILD_ROLE(plain_process) {
  Touch("running");
  for (;;) yk::os::SleepMilliseconds(1000);
}

class StatusLivenessTest : public ChannelLibraryTest {};

TEST_F(StatusLivenessTest, AChannelProcessCountsUntilItIsKilled) {
  struct Row {
    const char* name;
    uint8_t state;
    uint32_t code;
    uint32_t short_left, long_left;
    uint32_t code_after;
    uint8_t state_after;
  };
  // Each program is killed while its status is marked as running. Code 0 and the start code
  // 0x00009002 become 0x20009999, and a kept failure stays. The state goes to RETRY with retries
  // left, even if only short ones; DISABLED stays although it has both kinds.
  const Row rows[] = {
      {"no message kept, retries left", rrxCS_READY, 0, 2, 0, 0x20009999, rrxCS_RETRY},
      {"start message, no retries", rrxCS_READY, 0x00009002, 0, 0, 0x20009999, rrxCS_STOPPED},
      {"a failure kept stays", rrxCS_READY, 0x20009209, 1, 1, 0x20009209, rrxCS_RETRY},
      {"DISABLED keeps its state", rrxCS_DISABLED, 0, 1, 1, 0x20009999, rrxCS_DISABLED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Child program = Child::StartRole("channel_process");
    // Without waiting, the first evaluation could come before the window exists and take the
    // program for ended.
    ASSERT_TRUE(AwaitMarker("running"));
    rrxChannelStatus status;
    std::memset(&status, 0, sizeof status);
    status.Def = MakeDefinition("LIVE", rrxCT_SENDER);
    status.State = row.state;
    status.Running = 1;
    status.Sync.ProcessId = static_cast<uint32_t>(program.pid());
    status.LastCode = row.code;
    status.Sync.ShortRetriesLeft = row.short_left;
    status.Sync.LongRetriesLeft = row.long_left;

    rrxGetChanErrStat(&status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(status.Running, 1u);
    EXPECT_EQ(status.Sync.ProcessId, static_cast<uint32_t>(program.pid()));
    EXPECT_EQ(status.State, row.state);

    program.Kill();
    // Waits until the process is really gone; after the kill alone the next evaluation might still
    // find it.
    program.Wait();
    // A marker left behind would let the next row's AwaitMarker return before its program is
    // ready.
    std::filesystem::remove(yk::common::testing::Marker("running"));
    rrxGetChanErrStat(&status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(status.Running, 0u);
    EXPECT_EQ(status.Sync.ProcessId, 0u);
    EXPECT_EQ(status.LastCode, row.code_after);
    EXPECT_EQ(status.State, row.state_after);
  }
}

// An existing process id is not enough: without a channel window the process is taken for some
// other program, as when the system gives the id of an ended channel to a new process.
TEST_F(StatusLivenessTest, ALiveProcessWithoutAChannelWindowHasEnded) {
  Child plain = Child::StartRole("plain_process");
  ASSERT_TRUE(AwaitMarker("running"));
  rrxChannelStatus status;
  std::memset(&status, 0, sizeof status);
  status.Def = MakeDefinition("PLAIN", rrxCT_SENDER);
  status.State = rrxCS_READY;
  status.Running = 1;
  status.Sync.ProcessId = static_cast<uint32_t>(plain.pid());
  status.Sync.ShortRetriesLeft = 1;
  EXPECT_EQ(rrxGetChanErrStat(&status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(status.Running, 0u);
  EXPECT_EQ(status.LastCode, rrcE_ABNORMAL_CHANNEL_END);
  EXPECT_EQ(status.State, rrxCS_RETRY);
}

TEST_F(StatusLivenessTest, TheTableReportsAKilledChannelAsEnded) {
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);  // keeps the table alive
  Child program = Child::StartRole("channel_process", {"KILLED"});
  ASSERT_TRUE(AwaitMarker("running"));
  program.Kill();
  program.Wait();

  rrxStatusHandle* handle = nullptr;
  rrxChannelStatus copy;
  ASSERT_EQ(rrxGetNextStatusEntry(&handle, &copy, &work_), 0u);
  EXPECT_EQ(copy.Running, 0u);
  EXPECT_EQ(copy.Sync.ProcessId, 0u);
  EXPECT_EQ(copy.LastCode, rrcE_ABNORMAL_CHANNEL_END);
  EXPECT_EQ(copy.State, rrxCS_RETRY);  // short retries 3 left
  rrxReleaseStatusEntry(handle, &work_);

  handle = nullptr;
  ASSERT_EQ(rrxAccessStatusEntry(Name20("KILLED").c_str(), &handle, &work_), 0u);
  // Here the entry itself is looked at and not a copy: the correction has been written to the
  // table.
  EXPECT_EQ(handle->Entry->Status.Running, 0u);
  EXPECT_EQ(handle->Entry->Status.LastCode, rrcE_ABNORMAL_CHANNEL_END);
  EXPECT_EQ(handle->Entry->Status.State, rrxCS_RETRY);
  rrxReleaseStatusEntry(handle, &work_);
  rrxReleaseStatusTable(&work_);
}

}  // namespace
