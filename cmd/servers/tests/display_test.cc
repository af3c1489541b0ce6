// DISPLAY reports and the in-process entry, against a real queue manager:
// each report kind compared byte for byte with its golden file, in the
// utility's log and as RunScriptCommand hands it out; the refusals; reports
// far beyond the usual sizes; and the entry's contract with the caller.
// Built with AddressSanitizer and its leak check, so a write past a report
// or a report never released fails the test program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "cmd/servers/tests/ykscript_test_support.h"
#include "lib/yksc/script/script_language.h"
#include "yk/ykmca.h"
#include "yk/ykscript.h"

namespace yk::testing {
namespace {

// The language library of the tests: the utility's texts under their ids.
class TestStrings : public LanguageLibrary {
 public:
  TestStrings() {
    const struct {
      uint32_t id;
      int number;
    } rows[] = {
        {795, 3500}, {786, 3501}, {787, 3502}, {788, 3503}, {789, 3504}, {790, 3505}, {791, 3506}, {792, 3507},
        {793, 3508}, {794, 3509}, {796, 3510}, {797, 3511}, {798, 3512}, {799, 3513}, {800, 3514}, {801, 3515},
        {802, 3516}, {803, 3517}, {804, 3518}, {805, 3519}, {807, 3521}, {808, 3522}, {809, 3523}, {810, 3524},
        {811, 3525}, {812, 3526}, {783, 3527}, {813, 3528}, {814, 3529}, {815, 3530}, {816, 3531}, {818, 3533},
        {819, 3534}, {820, 3535}, {821, 3536}, {822, 3537}, {823, 3538}, {824, 3539}, {784, 3540}, {825, 3541},
        {826, 3542}, {827, 3543}, {785, 3544}, {828, 3545}, {831, 3546}, {832, 3547}, {834, 3551}, {843, 3552},
        {844, 3553}, {846, 3554}, {845, 3555}, {835, 3556}, {847, 8408}, {848, 8409}, {849, 8414},
    };
    for (const auto& row : rows) texts_[row.id] = script::MessageText(row.number);
    texts_[734] = kDisplayDone;
  }
  std::string Text(uint32_t id) const override {
    const auto found = texts_.find(id);
    return found == texts_.end() ? std::string() : found->second;
  }
  static constexpr const char* kDisplayDone = "Display command completed.";

 private:
  std::map<uint32_t, std::string> texts_;
};

// What RunScriptCommand gave back; the outputs start as the command page
// sets them, or as a test sets them to see that they stay.
struct Entry {
  int32_t result = -1;
  int32_t success = 0;
  int32_t number = 0;
  std::string message;
  std::string report;
  bool has_report = false;
};

const TestStrings& Strings() {
  static const TestStrings strings;
  return strings;
}

Entry RunCommand(YKHCONN hconn, const std::string& command, int32_t success = 0, int32_t number = 0,
                 const std::string& message = "", const LanguageLibrary& strings = Strings()) {
  Entry entry;
  char buffer[kScriptMessageSize + 16];
  std::memset(buffer, '#', sizeof buffer);
  std::strcpy(buffer, message.c_str());
  char* report = nullptr;
  entry.success = success;
  entry.number = number;
  entry.result = RunScriptCommand(hconn, &strings, command.c_str(), &entry.success, buffer, &entry.number, &report);
  EXPECT_EQ(buffer[kScriptMessageSize], '#') << "the message buffer was overrun";
  entry.message = buffer;
  if (report != nullptr) {
    entry.has_report = true;
    entry.report = report;
    ReleaseScriptReport(report);
  }
  return entry;
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The objects the reports show.
constexpr char kObjects[] =
    "DEFINE QLOCAL(Q1) DESCR('First queue') MAXDEPTH(500) TRIGTYPE(DEPTH) TRIGDPTH(5) INITQ(SYSTEM.CHANNEL.INITQ)\n"
    "DEFINE QREMOTE(X.REMOTE) RNAME(FAR) RQMNAME(QM2) XMITQ(QM2.XMIT)\n"
    "DEFINE QALIAS(X.ALIAS) TARGQ(Q1)\n"
    "DEFINE QLOCAL(QM2.XMIT) USAGE(XMITQ)\n"
    "DEFINE CHANNEL(S1) CHLTYPE(SDR) CONNAME('far.example(1414)') XMITQ(QM2.XMIT) DESCR('To QM2') +\n"
    "  PASSWORD(Secret) USERID(alice) BATCHSZ(20)\n"
    "DEFINE CHANNEL(R1) CHLTYPE(RCVR) PUTAUT(CTX)\n"
    "DEFINE CHANNEL(R2) CHLTYPE(RCVR)\n"
    "DEFINE CHANNEL(RQ1) CHLTYPE(RQSTR) CONNAME(far)\n";

class DisplayTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    if (HasFatalFailure()) return;
    PlayDefaultObjects();
    ASSERT_EQ(Play(kObjects), 0) << Log();
  }

  // The golden report `name`, its line ends made "\r\n" and Q1's creation
  // date and time filled in.
  std::string Golden(const std::string& name) {
    std::string text = ReadFile(std::string(YK_SOURCE_DIR) + "/cmd/servers/tests/golden/" + name);
    EXPECT_FALSE(text.empty()) << name;
    Connection connection;
    std::string date, time;
    connection.InquireText(kSelectorKindLocal, "Q1", 2004, 12, &date);
    connection.InquireText(kSelectorKindLocal, "Q1", 2005, 8, &time);
    auto fill = [&](const std::string& mark, const std::string& value) {
      for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size()) {
        text.replace(at, mark.size(), value);
      }
    };
    fill("@CRDATE@", Trim(date));
    fill("@CRTIME@", Trim(time));
    fill("\n", "\r\n");
    return text;
  }
};

TEST_F(DisplayTest, ReportsEqualTheirGoldenFilesInTheLogAndInProcess) {
  const struct {
    const char* command;
    const char* golden;
  } cases[] = {
      {"DISPLAY QUEUE(Q1)", "display_q1.txt"},
      {"DISPLAY QUEUE(*)", "display_queues.txt"},
      {"DISPLAY QUEUE(X*) TYPE(QREMOTE)", "display_remote_queues.txt"},
      {"DISPLAY QMGR", "display_qmgr.txt"},
      {"DISPLAY QMGR CMDLEVEL", "display_qmgr_cmdlevel.txt"},
      {"DISPLAY QMGR COMMANDQ", "display_qmgr_commandq.txt"},
      {"DISPLAY CHANNEL(S1)", "display_sender.txt"},
      {"DISPLAY CHANNEL(*) TYPE(RCVR)", "display_receivers.txt"},
      {"DISPLAY CHANNEL(*) TYPE(RCVR) PUTAUT XMITQ", "display_receivers_putaut.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string golden = Golden(c.golden);
    ASSERT_EQ(Play(std::string(c.command) + "\n"), 0) << Log();
    // The report follows the command's line; the message stays a blank.
    EXPECT_NE(Log().find("Input: " + std::string(c.command) + "\n" + golden + " \n"), std::string::npos) << Log();

    Connection connection;
    const Entry entry = RunCommand(connection.handle(), c.command);
    EXPECT_EQ(entry.result, 1);
    EXPECT_EQ(entry.success, 1);
    EXPECT_EQ(entry.number, 3500);
    EXPECT_EQ(entry.message, TestStrings::kDisplayDone);
    EXPECT_EQ(entry.report, golden);
  }
}

TEST_F(DisplayTest, Refusals) {
  Connection connection;
  const struct {
    const char* command;
    int32_t result;
    int32_t number;
    const char* message;
  } cases[] = {
      {"DISPLAY QUEUE(Q1) TYPE(SDR)", 0, 3554,
       "ZYK3554: The TYPE value specified is not supported for this DISPLAY command"},
      {"DISPLAY CHANNEL(NONE)", 1, 3555, "ZYK3555: Yarkon object 'NONE' not found."},
      {"DISPLAY CHANNEL(R1) TYPE(SDR)", 1, 3555, "ZYK3555: Yarkon object 'R1' not found."},
      {"DISPLAY CHANNEL(NONE*)", 1, 3555, "ZYK3555: Yarkon object 'NONE*' not found."},
      {"DISPLAY QUEUE(NONE*)", 1, 3555, "ZYK3555: Yarkon object 'NONE*' not found."},
      {"DISPLAY QUEUE(NONE)", 1, 3555, "ZYK3555: Yarkon object 'NONE' not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Entry entry = RunCommand(connection.handle(), c.command);
    EXPECT_EQ(entry.result, c.result);
    EXPECT_EQ(entry.success, 0);
    EXPECT_EQ(entry.number, c.number);
    EXPECT_EQ(entry.message, c.message);
    EXPECT_FALSE(entry.has_report) << "a failing DISPLAY hands out no report";

    EXPECT_EQ(Play(std::string(c.command) + "\n"), 1);
    EXPECT_NE(Log().find(std::string(c.command) + "\n" + c.message + "\n"), std::string::npos) << Log();
  }
  // No name list was left behind on the connection: the next DISPLAY works.
  EXPECT_EQ(RunCommand(connection.handle(), "DISPLAY QUEUE(Q*)").success, 1);
}

// A queue manager in which no channel was ever defined has no definition
// file yet: its channels are not found, in-process and in the log, and the
// file is not blamed. The first DEFINE makes the file and is then shown.
using NoChannelsYetTest = ScriptTest;

TEST_F(NoChannelsYetTest, DisplayFindsNoChannelRatherThanAFileProblem) {
  ASSERT_TRUE(ReadFile(directory() + "ZYKRFCDA.DAT").empty()) << "the queue manager already has channels";
  Connection connection;
  for (const std::string name : {"S1", "S*", "*"}) {
    const std::string command = "DISPLAY CHANNEL(" + name + ")";
    SCOPED_TRACE(command);
    const std::string message = "ZYK3555: Yarkon object '" + name + "' not found.";
    const Entry entry = RunCommand(connection.handle(), command);
    EXPECT_EQ(entry.result, 1);
    EXPECT_EQ(entry.success, 0);
    EXPECT_EQ(entry.number, 3555);
    EXPECT_EQ(entry.message, message);
    EXPECT_FALSE(entry.has_report);

    EXPECT_EQ(Play(command + "\n"), 1);
    EXPECT_NE(Log().find(command + "\n" + message + "\n"), std::string::npos) << Log();
  }
  ASSERT_EQ(Play("DEFINE CHANNEL(SYSTEM.DEF.RECEIVER) CHLTYPE(RCVR)\n"), 0) << Log();
  const Entry shown = RunCommand(connection.handle(), "DISPLAY CHANNEL(*)");
  EXPECT_EQ(shown.success, 1) << shown.message;
  EXPECT_EQ(shown.report, "ZYK8414: Display Channel details.\r\n   CHANNEL(SYSTEM.DEF.RECEIVER)\r\n   CHLTYPE(RCVR)\r\n\r\n");
}

// A definition of a type that scripts do not define (a server connection,
// written through the channel library) is shown by the rules for every
// type but a receiver, its type as a number.
TEST_F(DisplayTest, AServerConnectionDefinitionIsShown) {
  Connection connection;
  {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, connection.handle());
    rrxChannelDefHandle* file = nullptr;
    ASSERT_EQ(rrxOpenChannelDef(2, nullptr, nullptr, &file, &work), 0u);
    rrxOldChannelDef form;
    uint16_t length = sizeof form;
    ASSERT_EQ(rrxReadOldChannelDef(file, "RQ1                 ", 0, &length, &form, &work), 0u);
    std::memcpy(form.Def.ChannelName, "SC1                 ", 20);
    form.Def.ChannelType = 7;
    EXPECT_EQ(rrxWriteOldChannelDef(file, &form, &work), 0u);
    rrxCloseChannelDef(file, &work);
    rrxReleaseStatusTable(&work);
  }
  for (const std::string command : {"DISPLAY CHANNEL(SC1)", "DISPLAY CHANNEL(SC*) ALL"}) {
    SCOPED_TRACE(command);
    const Entry entry = RunCommand(connection.handle(), command);
    EXPECT_EQ(entry.success, 1) << entry.message;
    for (const char* shown : {"CHANNEL(SC1)", "CHLTYPE(7)", "CONNAME(FAR)", "MCATYPE(PROCESS)", "BATCHSZ(50)"}) {
      EXPECT_NE(entry.report.find(std::string("\r\n   ") + shown + "\r\n"), std::string::npos) << shown << entry.report;
    }
    for (const char* left_out : {"XMITQ(", "PUTAUT(", "DISCINT("}) {
      EXPECT_EQ(entry.report.find(left_out), std::string::npos) << left_out << entry.report;
    }
  }
}

// A queue manager that went away, stopped or with its daemon killed, is
// told as not available, never as an internal error of the command.
void ExpectNotAvailable(YKHCONN hconn) {
  // The first call finds the queue manager gone (2059); the connection is
  // then no longer the thread's (2018).
  const struct {
    const char* command;
    const char* reason;
  } cases[] = {{"DISPLAY QUEUE(*)", "2059"}, {"DISPLAY QMGR", "2018"}, {"DISPLAY QUEUE(Q1)", "2018"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Entry entry = RunCommand(hconn, c.command);
    EXPECT_EQ(entry.result, 1);
    EXPECT_EQ(entry.success, 0);
    EXPECT_EQ(entry.number, 3556);
    EXPECT_EQ(entry.message, std::string("ZYK3556: The queue manager is not available. Return code = ") + c.reason + ".");
    EXPECT_FALSE(entry.has_report);
  }
}

TEST_F(DisplayTest, AStoppedQueueManagerIsNotAvailable) {
  Connection connection;
  ASSERT_TRUE(StopQueueManager());
  ExpectNotAvailable(connection.handle());
}

TEST_F(DisplayTest, AQueueManagerWhoseDaemonWasKilledIsNotAvailable) {
  Connection connection;
  daemon_.Kill(SIGKILL);
  ASSERT_EQ(daemon_.Wait(), 128 + SIGKILL);
  ExpectNotAvailable(connection.handle());
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// `command` followed by `keyword` `times` times, as one text (in-process) and
// as a script whose lines stay within the utility's 254 characters.
struct Repeated {
  std::string text;
  std::string script;
};
Repeated RepeatKeyword(const std::string& command, const std::string& keyword, int times) {
  Repeated repeated{command, command};
  for (int i = 0; i < times; ++i) {
    repeated.text += " " + keyword;
    repeated.script += (i % 16 == 0 ? " +\n  " : " ") + keyword;
  }
  repeated.script += "\n";
  return repeated;
}

// Keywords repeated until the report is many times the usual size: the
// whole report in-process and the same bytes in the utility's log.
TEST_F(DisplayTest, RepeatedKeywordsGiveCompleteReports) {
  const std::string conname(200, 'c');
  Connection connection;
  ASSERT_EQ(RunCommand(connection.handle(), "DEFINE CHANNEL(BIG) CHLTYPE(SDR) XMITQ(QM2.XMIT) CONNAME('" + conname + "')")
                .success,
            1);
  const struct {
    Repeated command;
    std::string line;
    size_t lines;
    std::string begins;
  } cases[] = {
      {RepeatKeyword("DISPLAY QUEUE(Q1)", "CURDEPTH", 255), "\r\n   CURDEPTH(0)", 255,
       "ZYK8409: Display Queue details.\r\n   QUEUE(Q1)\r\n   CURDEPTH(0)"},
      {RepeatKeyword("DISPLAY CHANNEL(BIG)", "CONNAME", 34), "\r\n   CONNAME(" + conname + ")", 34,
       "ZYK8414: Display Channel details.\r\n   CHANNEL(BIG)\r\n   CONNAME("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.text.substr(0, 24));
    const Entry entry = RunCommand(connection.handle(), c.command.text);
    ASSERT_EQ(entry.success, 1) << entry.message;
    EXPECT_EQ(Count(entry.report, c.line), c.lines);
    EXPECT_TRUE(entry.report.starts_with(c.begins)) << entry.report.substr(0, 200);
    EXPECT_TRUE(entry.report.ends_with(c.line + "\r\n\r\n"));

    ASSERT_EQ(Play(c.command.script), 0) << Log();
    const std::string log = Log();
    const size_t last_echo = log.rfind("Input: ");
    ASSERT_NE(last_echo, std::string::npos) << log;
    const size_t report = log.find('\n', last_echo) + 1;
    EXPECT_EQ(log.substr(report, entry.report.size() + 2), entry.report + " \n");
  }

  // One more CURDEPTH and the list is full.
  const Entry full = RunCommand(connection.handle(), RepeatKeyword("DISPLAY QUEUE(Q1)", "CURDEPTH", 256).text);
  EXPECT_EQ(full.number, 3543);
  EXPECT_FALSE(full.has_report);
}

// While another process adds channel definitions, every generic DISPLAY
// gives whole parts, however many definitions it meets.
TEST_F(DisplayTest, GenericChannelDisplayWhileDefinitionsAreAdded) {
  std::string script;
  for (int i = 0; i < 120; ++i) {
    script += "DEFINE CHANNEL(ADDED." + std::to_string(i) + ") CHLTYPE(SDR) XMITQ(QM2.XMIT) CONNAME('" +
              std::string(150, 'h') + "')\n";
  }
  Child adder = Child::StartProgram(ProgramDir() + "/ykscript", {Script("adder.tst", script)});
  ASSERT_GT(adder.pid(), 0);
  Connection connection;
  size_t displays = 0;
  do {
    const Entry entry = RunCommand(connection.handle(), "DISPLAY CHANNEL(*) ALL");
    ASSERT_EQ(entry.success, 1) << entry.message;
    const size_t parts = Count(entry.report, "ZYK8414: Display Channel details.");
    EXPECT_EQ(Count(entry.report, "\r\n   CHANNEL("), parts);
    EXPECT_EQ(Count(entry.report, "\r\n\r\n"), parts);
    EXPECT_TRUE(entry.report.ends_with("\r\n\r\n"));
    ++displays;
  } while (adder.running());
  EXPECT_EQ(adder.Wait(), 0);
  const Entry last = RunCommand(connection.handle(), "DISPLAY CHANNEL(ADDED*)");
  EXPECT_EQ(Count(last.report, "ZYK8414: Display Channel details."), 120u);
  EXPECT_GT(displays, 0u);
}

TEST_F(DisplayTest, EntryContract) {
  Connection connection;
  ASSERT_EQ(Play("DEFINE QLOCAL(A)\n"), 0);
  const std::string long_text(70, 'd');
  const std::string refused(264, 'y');
  const struct {
    const char* what;
    std::string command;
    int32_t result;
    int32_t success;
    int32_t number;
    std::string message;
  } cases[] = {
      {"continued in one text", "ALTER QLOCAL(A) + DESCR('x')", 1, 1, 3500, "ZYK3500: ALTER QLOCAL A was successful."},
      {"empty", "", 1, 7, -5, "as set"},
      {"blank", "   ", 1, 7, -5, "as set"},
      {"comment only", "  * nothing to run", 1, 7, -5, "as set"},
      {"continued into nothing", "ALTER QLOCAL(A) +    ", 0, 7, 3521, "ZYK3521: Unable to read continuation line."},
      {"continued into a comment", "ALTER QLOCAL(A) + * more", 0, 7, 3521,
       "ZYK3521: Unable to read continuation line."},
      {"string too long for its field", "ALTER QLOCAL(A) DESCR('" + long_text + "')", 0, 7, 3547,
       "ZYK3547: String length 'ddddddddddddddd...' is not valid."},
      {"password too long", "DEFINE CHANNEL(C) CHLTYPE(SDR) CONNAME(H) XMITQ(T) PASSWORD(Zq9Xw7Zq9Xw7Zq9)", 0, 7,
       3547, "ZYK3547: String length '************...' is not valid."},
      {"password run together with its keyword",
       "DEFINE CHANNEL(C) CHLTYPE(SDR) CONNAME(H) XMITQ(T) PASSWORDZq9Xw7)", 0, 7, 3537,
       "ZYK3537: Keyword beginning '************' too long."},
      {"refused by the queue manager", "DELETE QLOCAL(MISSING)", 1, 7, 3503,
       "ZYK3503: DELETE QLOCAL MISSING failed.  Return code = 2085"},
      {"refused string that ends unexpectedly", "ALTER QLOCAL(A) DESCR('" + refused, 0, 7, 3541,
       ("ZYK3541: String '" + refused + "' ended unexpectedly.").substr(0, kScriptMessageSize - 1)},
      {"refused string too long to scan", "DEFINE CHANNEL(C) CHLTYPE(SDR) CONNAME('" + refused + "zz')", 0, 7, 3542,
       ("ZYK3542: String beginning '" + refused + "z' too long").substr(0, kScriptMessageSize - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Entry entry = RunCommand(connection.handle(), c.command, 7, -5, "as set");
    EXPECT_EQ(entry.result, c.result);
    EXPECT_EQ(entry.success, c.success);
    EXPECT_EQ(entry.number, c.number);
    EXPECT_EQ(entry.message, c.message);
    EXPECT_FALSE(entry.has_report);
  }
  std::string description;
  ASSERT_EQ(connection.InquireText(kSelectorKindLocal, "A", 2013, 64, &description), 0);
  EXPECT_EQ(Trim(description), "x");

  // A DISPLAY: the text of 734 and a report that begins with the text of 847.
  const Entry display = RunCommand(connection.handle(), "DISPLAY QMGR", 0, 0, "");
  EXPECT_EQ(display.result, 1);
  EXPECT_EQ(display.success, 1);
  EXPECT_EQ(display.number, 3500);
  EXPECT_EQ(display.message, TestStrings::kDisplayDone);
  EXPECT_TRUE(display.report.starts_with("ZYK8408: Display Queue Manager details.\r\n   COMMANDQ("))
      << display.report;

  // A language library that fails on the text that follows a DISPLAY: the
  // call fails as a whole, and the report built for it goes nowhere (the
  // leak check sees it freed).
  struct FailingAfterDisplay : TestStrings {
    std::string Text(uint32_t id) const override {
      if (id == 734) throw std::runtime_error("no text");
      return TestStrings::Text(id);
    }
  };
  const Entry failed = RunCommand(connection.handle(), "DISPLAY QMGR", 7, -5, "as set", FailingAfterDisplay());
  EXPECT_EQ(failed.result, 0);
  EXPECT_EQ(failed.success, 7);
  EXPECT_EQ(failed.number, 3553);
  EXPECT_EQ(failed.message, script::MessageText(3553));
  EXPECT_FALSE(failed.has_report);
}

}  // namespace
}  // namespace yk::testing

// The leak check runs when the program ends, so a report the entry hands out
// and ReleaseScriptReport does not free fails the test. Left out of it: the
// installation's paths and the configuration lock, which the platform layer
// and the configuration library keep for the life of the process, a set for
// each installation the program has used (every test switches to a fresh
// one).
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:TheLock\nleak:lib/os/installation.cc\n"; }
