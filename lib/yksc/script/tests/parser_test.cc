// The parser and the file loop, driven alone: what a command is parsed
// into, each message that script text can raise, what the log shows, and
// how the counters and the exit code come out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lib/yksc/script/tests/script_test_support.h"
#include "yk/ykscript.h"

namespace yk::script {
namespace {

using testing::MemoryLog;
using testing::RecordingExecutor;
using testing::RunScript;
using testing::kDone;

std::string Field(const char* bytes, size_t width) { return std::string(bytes, width); }

TEST(ScriptParserTest, ParsesQueueAttributesInOrder) {
  RecordingExecutor executor;
  const auto run = RunScript(
      "def ql(a) descr('it''s') MAXDEPTH(640000) share defpsist(yes) like(SYSTEM.DEFAULT.LOCAL.QUEUE) replace\n",
      executor);
  ASSERT_EQ(executor.commands.size(), 1u) << run.log;
  const ParsedCommand& c = executor.commands[0];
  EXPECT_EQ(c.verb, kVerbDefine);
  EXPECT_STREQ(c.object->full_keyword, "QLOCAL");
  EXPECT_EQ(c.name, "A");
  EXPECT_EQ(c.padded_name, "A" + std::string(47, ' '));
  EXPECT_EQ(c.selectors, (std::vector<int32_t>{2013, 15, 23, 5}));
  EXPECT_EQ(c.integers, (std::vector<int32_t>{640000, 1, 1}));
  EXPECT_EQ(c.text, "it's" + std::string(60, ' '));
  EXPECT_EQ(c.like_name, "SYSTEM.DEFAULT.LOCAL.QUEUE" + std::string(22, ' '));
  EXPECT_EQ(c.replace, 1);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.log, "Input: def ql(a) descr('it''s') MAXDEPTH(640000) share defpsist(yes) "
                     "like(SYSTEM.DEFAULT.LOCAL.QUEUE) replace\n" + kDone + "\n");
}

TEST(ScriptParserTest, QMgrDescriptionIsItsOwnSelector) {
  RecordingExecutor executor;
  RunScript("ALTER QMGR DESCR('x') FORCE\nALTER QMGR(X)\n", executor);
  ASSERT_EQ(executor.commands.size(), 1u);
  EXPECT_EQ(executor.commands[0].selectors, (std::vector<int32_t>{2014}));
  EXPECT_EQ(executor.commands[0].force, 1);
  EXPECT_EQ(executor.commands[0].name, "");
}

TEST(ScriptParserTest, ChannelValuesGoIntoTheDefinition) {
  RecordingExecutor executor;
  RunScript("DEFINE CHANNEL(to.b) CHLTYPE(SDR) CONNAME('host(1414)') XMITQ(B) BATCHSZ(9999) +\n"
            "  * a comment line after a continuation\n"
            "\n"
            "  PASSWORD('Pw') NPMSPEED(NORMAL)\n"
            "STOP CHL(X) MODE(FORCE)\nRESET CHL(X) SEQNUM(7)\nRESOLVE CHL(X) ACTION(BACKOUT)\n",
            executor);
  ASSERT_EQ(executor.commands.size(), 4u);
  const ParsedCommand& c = executor.commands[0];
  EXPECT_EQ(c.padded_name, "TO.B" + std::string(16, ' '));
  EXPECT_EQ(c.channel_type, 1u);
  EXPECT_EQ(c.channel_type_bit, kChannelSender);
  EXPECT_EQ(c.channel_selectors, (std::vector<int32_t>{1511, 3506, 2024, 1502, 3518, 1562}));
  EXPECT_EQ(Field(c.channel.Def.ShortConnectionName, 20), "host(1414)" + std::string(10, ' '));
  EXPECT_EQ(Field(c.channel.Def.ConnectionName, 10), "host(1414)");
  EXPECT_EQ(c.channel.Def.ConnectionName[10], ' ');
  EXPECT_EQ(Field(c.channel.Def.XmitQName, 2), "B ");
  EXPECT_EQ(c.channel.Def.BatchSize, 9999u);
  EXPECT_EQ(Field(c.channel.Def.Password, 12), "Pw" + std::string(10, ' '));
  EXPECT_EQ(c.channel.Def.NonPersistentMsgSpeed, 1u);
  // Untouched fields keep the built-in values.
  EXPECT_EQ(c.channel.Def.DiscInterval, 6000u);
  EXPECT_EQ(c.channel.Def.StrucVersion, 4u);
  EXPECT_EQ(executor.commands[1].stop_mode, 1);
  EXPECT_EQ(executor.commands[2].sequence_number, 7);
  EXPECT_TRUE(executor.commands[3].action_given);
  EXPECT_EQ(executor.commands[3].action, 0);
}

TEST(ScriptParserTest, DisplayKeepsItsSelectorsAndType) {
  RecordingExecutor executor;
  RunScript("DIS Q(AB*) TYPE(QREMOTE) DESCR CURDEPTH\nDIS QMGR DESCR ALL\nDIS CHL(*) TYPE(RCVR) MAXMSGL XMITQ\n",
            executor);
  ASSERT_EQ(executor.commands.size(), 3u);
  EXPECT_EQ(executor.commands[0].name, "AB*");
  EXPECT_EQ(executor.commands[0].display_type, 0x20001);
  EXPECT_EQ(executor.commands[0].selectors, (std::vector<int32_t>{2013, 3}));
  EXPECT_EQ(executor.commands[0].display_text_length, 64u);
  EXPECT_EQ(executor.commands[1].selectors, (std::vector<int32_t>{2014}));
  EXPECT_TRUE(executor.commands[1].all);
  EXPECT_EQ(executor.commands[2].name, "*");
  EXPECT_EQ(executor.commands[2].display_type, 3);
  EXPECT_EQ(executor.commands[2].channel_selectors, (std::vector<int32_t>{1510, 3505}));
}

// Attributes beyond a command's limits, on continued lines.
std::string Repeated(const std::string& head, const std::string& attribute, int count) {
  std::string script = head;
  int on_line = 0;
  for (int i = 0; i < count; ++i) {
    if (on_line == 20) {
      script += " +\n";
      on_line = 0;
    }
    script += " " + attribute;
    ++on_line;
  }
  return script;
}

struct MalformedCase {
  const char* what;
  std::string text;      // the failing command, without its line end
  std::string message;   // what the log shows for it
  bool goes_on;          // the next command of the file runs
};

TEST(ScriptParserTest, MalformedScripts) {
  const std::string name49(49, 'N');
  const std::string line255 = "DEF QL(A) DESCR('" + std::string(236, 'x') + "')";
  const MalformedCase cases[] = {
      {"unknown verb", "FETCH QL(A)", "ZYK3516: Primary keyword 'FETCH' not valid.", true},
      {"number first", "12 QL(A)", "ZYK3516: Primary keyword '12' not valid.", true},
      {"no object", "DEFINE", "ZYK3546: Secondary keyword not specified.", true},
      {"unknown object", "DEF QX(A)", "ZYK3519: Secondary keyword 'QX' not valid.", true},
      {"object not for verb", "CLEAR QA(A)", "ZYK3509: 'QA' not valid for this command.", true},
      {"no left parenthesis", "DEF QL A", "ZYK3505: 'A' - left parenthesis expected.", true},
      {"no right parenthesis", "DEF QL(A", "ZYK3507: '' - right parenthesis expected.", true},
      {"no name", "DEF QL(", "ZYK3508: 'QLOCAL' - string expected.", true},
      {"open quote", "DEF QL('abc", "ZYK3541: String 'abc' ended unexpectedly.", true},
      {"keyword of 11 letters", "DEF QL(A) ABCDEFGHIJK", "ZYK3537: Keyword beginning 'ABCDEFGHIJK' too long.",
       true},
      {"10 digits", "DEF QL(A) MAXDEPTH(1234567890)", "ZYK3539: Number beginning '1234567890' too long.", true},
      {"12A", "DEF QL(A) MAXDEPTH(12A)", "ZYK3536: Terminator to number '12A' not valid.", true},
      {"((x))", "DEF QL((x))", "ZYK3501: '(' - string expected.", true},
      {"MAXDEPTH 640001", "DEF QL(A) MAXDEPTH(640001)", "ZYK3502: 640001 - value out of range.", true},
      {"leading zero", "DEF QL(A) MAXDEPTH(0640001)", "ZYK3502: 640001 - value out of range.", true},
      {"49-character name", "DEF QL(" + name49 + ")", "ZYK3542: String beginning '" + name49 + "' too long",
       true},
      {"a letter beyond ASCII where a token begins", "DEF QL(A) \u00e9", "ZYK3533: Character '\u00e9' not valid.",
       true},
      {"a letter beyond ASCII unquoted", "DEF QL(\u00e9)", "ZYK3501: '\u00e9' - string expected.", true},
      {"49th byte inside a letter", "DEF QL('" + std::string(48, 'N') + "\u00e9')",
       "ZYK3542: String beginning '" + std::string(48, 'N') + "' too long", true},
      {"generic name outside DISPLAY", "DEF QL(AB*)", "ZYK3551: 'AB*' - contains characters not valid for Yarkon "
                                                      "objects.", true},
      {"blank inside a name value", "DEF QL(A) INITQ('a b')",
       "ZYK3551: 'a b' - contains characters not valid for Yarkon objects.", true},
      {"number where an attribute goes", "DEF QL(A) 007", "ZYK3524: Unexpected number 7.", true},
      {"stray left parenthesis", "DEF QL(A) (", "ZYK3523: Unexpected left parenthesis.", true},
      {"stray right parenthesis", "DEF QL(A) )", "ZYK3525: Unexpected right parenthesis.", true},
      {"stray comma", "DEF QL(A) ,", "ZYK3522: Unexpected comma.", true},
      {"unknown attribute", "DEF QL(A) COLOUR(RED)", "ZYK3534: Keyword 'COLOUR' not valid.", true},
      {"attribute of another object", "DEF QL(A) TARGQ(B)", "ZYK3509: 'TARGQ' not valid for this command.", true},
      {"choice not in its group", "DEF QL(A) DEFPSIST(MAYBE)", "ZYK3534: Keyword 'MAYBE' not valid.", true},
      {"number for a choice", "DEF QL(A) DEFPSIST(1)", "ZYK3504: '1' - attribute keyword expected.", true},
      {"keyword for a number", "DEF QL(A) MAXDEPTH(LOTS)", "ZYK3506: 'LOTS' - number expected.", true},
      {"description too long", "DEF QL(A) DESCR('" + std::string(65, 'd') + "')",
       "ZYK3547: String length '" + std::string(65, 'd') + "' is not valid.", true},
      {"empty LIKE", "DEF QL(A) LIKE('')", "ZYK3547: String length '' is not valid.", true},
      {"dead-letter queue named", "ALTER QMGR DEADQ(DLQ)", "ZYK3540: Keyword DEADQ (DLQ) must be blank.", true},
      {"agent name given", "DEF CHL(C) CHLTYPE(SDR) MCANAME(M)", "ZYK3544: Keyword MCANAME (M) must be blank.",
       true},
      {"attribute before CHLTYPE", "ALTER CHANNEL(X) BATCHSZ(5) CHLTYPE(SDR)",
       "ZYK3511: CHLTYPE must be specified immediately after the channel name.", true},
      {"keyword of another channel type", "DEF CHL(C) CHLTYPE(RCVR) CONNAME(X)",
       "ZYK3527: Keyword 'CONNAME' not valid for this channel type", true},
      {"LIKE channel too long", "DEF CHL(C) CHLTYPE(SDR) LIKE(" + std::string(21, 'L') + ")",
       "ZYK3535: LIKE channel name too long.", true},
      {"batch size 0", "DEF CHL(C) CHLTYPE(SDR) BATCHSZ(0)", "ZYK3502: 0 - value out of range.", true},
      {"DISPLAY type of channels for queues", "DIS Q(A) TYPE(SDR)",
       "ZYK3554: The TYPE value specified is not supported for this DISPLAY command", true},
      {"257 attributes", Repeated("DEF QL(A)", "SHARE", 257), "ZYK3543: Too many attributes, ignoring this one",
       true},
      {"text beyond 2000 bytes", Repeated("DEF QL(A)", "DESCR(D)", 32), "ZYK3531: Character attribute buffer exceeded",
       true},
      {"36 channel attributes", Repeated("DEF CHL(C) CHLTYPE(SDR)", "BATCHSZ(5)", 35),
       "ZYK3543: Too many attributes, ignoring this one", true},
      {"NUL", std::string("DEF QL(A)\0", 10), std::string("ZYK3533: Character '\0' not valid.", 33), true},
      {"NUL inside a quoted value", std::string("DEF QL(A) DESCR('a") + '\0' + "b')",
       std::string("ZYK3533: Character '\0' not valid.", 33), true},
      {"byte 0xFF", "DEF QL(A) \xFF", "ZYK3533: Character '\xFF' not valid.", true},
      {"255-character line", line255, "ZYK3548: Line too long - YKSC command file error.", false},
      {"too long continuation", "DEF QL(A) +\n" + line255, "ZYK3548: Line too long - YKSC command file error.",
       false},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingExecutor executor;
    const auto run = RunScript(c.text + "\nDEF QL(NEXT)\n", executor);
    EXPECT_NE(run.log.find(c.message + "\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.counters.syntax_errors, 1);
    EXPECT_EQ(run.counters.not_processed, 0);
    EXPECT_EQ(run.counters.commands_read, c.goes_on ? 2 : 1);
    EXPECT_EQ(run.counters.first_failing_line, 1);
    EXPECT_EQ(executor.commands.size(), c.goes_on ? 1u : 0u);
  }
}

TEST(ScriptParserTest, ContinuationAtTheEndOfTheFile) {
  RecordingExecutor executor;
  const auto run = RunScript("DEF QL(A) +", executor);
  EXPECT_EQ(run.log, "Input: DEF QL(A) +\nZYK3521: Unable to read continuation line.\n");
  EXPECT_EQ(run.counters.syntax_errors, 1);
  EXPECT_TRUE(executor.commands.empty());
}

TEST(ScriptParserTest, LineEndsAndLengths) {
  RecordingExecutor executor;
  // 254 characters (and a CR LF) is the longest line; a comment and an empty
  // line count as nothing and log a blank.
  const std::string longest = "DEF QL(A) DESCR('" + std::string(235, 'x') + "')";
  ASSERT_EQ(longest.size(), 254u);
  const auto run = RunScript("DEF QL(A)\r\n* comment\n\n" + longest + "\r\nDEF QL(B)", executor);
  EXPECT_EQ(executor.commands.size(), 2u);
  EXPECT_EQ(run.log, "Input: DEF QL(A)\n" + kDone + "\nInput: * comment\n \nInput: \n \nInput: " + longest +
                         "\nZYK3547: String length '" + std::string(235, 'x') +
                         "' is not valid.\nInput: DEF QL(B)\n" + kDone + "\n");
  EXPECT_EQ(run.counters.commands_read, 3);
}

TEST(ScriptParserTest, ExitCodeOfFailuresSurvivesLaterSuccesses) {
  RecordingExecutor executor;
  executor.succeed = false;
  MemoryLog log;
  auto run = RunScript("DEF QL(A)\nDEF QL(B)\n", executor, &log);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.counters.not_processed, 2);
  EXPECT_EQ(run.counters.first_failing_line, 1);

  RecordingExecutor mixed;
  run = RunScript("DEF QL(A) FOO\nDEF QL(B)\n", mixed);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.counters.commands_read, 2);
  EXPECT_EQ(run.counters.syntax_errors, 1);
}

// Lines given in advance, then a read that fails, as a file's read does
// once (the file is not read after it).
class UnreadableAfter : public LineSource {
 public:
  explicit UnreadableAfter(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  LineRead Read(ScriptLine* line) override {
    if (failed_) return LineRead::kEnd;
    if (next_ == lines_.size()) {
      failed_ = true;
      return LineRead::kFailed;
    }
    line->content = lines_[next_++];
    line->too_long = false;
    return LineRead::kLine;
  }
  long line_number() const override { return static_cast<long>(next_); }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
  bool failed_ = false;
};

// A line that cannot be read stops the file with exit code 1, and the log
// says so where the failing line would be: its counters alone would read as
// a clean run. A continuation that cannot be read has its own message.
TEST(ScriptParserTest, UnreadableLineStopsTheFileAndIsLogged) {
  const struct {
    std::vector<std::string> lines;
    std::string log;
    long commands_read;
    long failing_line;
  } cases[] = {
      {{}, "\n*** Error - Read of command file failed at line 1\n", 0, 1},
      {{"DEF QL(A)", "* comment"},
       "Input: DEF QL(A)\n" + kDone + "\nInput: * comment\n \n\n*** Error - Read of command file failed at line 3\n", 1,
       3},
      {{"DEF QL(A) +"}, "Input: DEF QL(A) +\nZYK3521: Unable to read continuation line.\n", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    RecordingExecutor executor;
    MemoryLog log;
    UnreadableAfter lines(c.lines);
    ScriptCounters counters;
    EXPECT_EQ(ProcessScriptFile(lines, log, executor, &counters), 1);
    EXPECT_EQ(log.Text(), c.log);
    EXPECT_EQ(counters.commands_read, c.commands_read);
    EXPECT_EQ(counters.first_failing_line, c.failing_line);
  }
}

TEST(ScriptParserTest, FailedLogWriteStopsTheFile) {
  for (int writes_left = 0; writes_left < 4; ++writes_left) {
    SCOPED_TRACE(writes_left);
    RecordingExecutor executor;
    MemoryLog log;
    log.FailAfter(writes_left);
    const auto run = RunScript("DEF QL(A)\nDEF QL(B)\nDEF QL(C)\n", executor, &log);
    EXPECT_EQ(run.exit_code, 1);
    // A command whose echo is not in the log is not carried out.
    EXPECT_EQ(executor.commands.size(), static_cast<size_t>((writes_left + 1) / 2));
  }
}

// The value of a PASSWORD appears nowhere in the log, however it is wrong.
TEST(ScriptParserTest, PasswordValueIsNeverLogged) {
  const std::string head = "DEF CHL(C) CHLTYPE(SDR) CONNAME(H) XMITQ(T) ";
  const struct {
    const char* what;
    std::string script;
    const char* message;
  } cases[] = {
      {"well formed", head + "PASSWORD(Zq9Xw7)", kDone.c_str()},
      {"quoted right parenthesis", head + "PASSWORD('Zq9)Xw7')", kDone.c_str()},
      {"open quote", head + "PASSWORD('Zq9Xw7", "ZYK3541: String '************' ended unexpectedly."},
      {"too long", head + "PASSWORD(Zq9Xw7Zq9Xw7Zq9)", "ZYK3547: String length '************' is not valid."},
      {"longer than any value", head + "PASSWORD(" + std::string(270, 'Z') + ")",
       "ZYK3548: Line too long - YKSC command file error."},
      {"blank inside", head + "PASSWORD(Zq9 Xw7)", "ZYK3507: '************' - right parenthesis expected."},
      {"continued", head + "PASSWORD(Zq9 +\n Xw7)", "ZYK3507: '************' - right parenthesis expected."},
      {"continued before the value", head + "PASSWORD( +\n Zq9Xw7 )", kDone.c_str()},
      {"bad character", head + "PASSWORD(Zq9#Xw7)", "ZYK3533: Character '************' not valid."},
      {"no string", head + "PASSWORD(#Zq9Xw7)", "ZYK3501: '************' - string expected."},
      {"attribute after a failure", "DEF CHL(C) CHLTYPE(SDR) FOO PASSWORD(Zq9Xw7)",
       "ZYK3534: Keyword 'FOO' not valid."},
      // Refused at the keyword itself, before its value is read.
      {"not for the channel type", "DEF CHL(C) CHLTYPE(RCVR) PASSWORD(Zq9Xw7)",
       "ZYK3527: Keyword 'PASSWORD' not valid for this channel type"},
      {"not for the object", "ALTER QL(Q) PASSWORD(Zq9Xw7) DESCR(D)", "ZYK3509: 'PASSWORD' not valid for this command."},
      {"before the channel type", "DEF CHL(C) PASSWORD(Zq9Xw7) CHLTYPE(SDR)",
       "ZYK3511: CHLTYPE must be specified immediately after the channel name."},
      {"with DISPLAY", "DIS CHL(C) PASSWORD(Zq9Xw7)", "ZYK3523: Unexpected left parenthesis."},
      {"with DISPLAY, continued", "DIS CHL(C) PASSWORD +\n (Zq9Xw7)", "ZYK3523: Unexpected left parenthesis."},
      {"without parentheses", head + "PASSWORD Zq9Xw7", "ZYK3505: '************' - left parenthesis expected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingExecutor executor;
    const auto run = RunScript(c.script + "\n", executor);
    std::string upper = run.log;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    EXPECT_EQ(upper.find("ZQ9"), std::string::npos) << run.log;
    EXPECT_EQ(upper.find("XW7"), std::string::npos) << run.log;
    EXPECT_EQ(upper.find("ZZZZZZZZZZZZZ"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find(std::string(c.message) + "\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("PASSWORD"), std::string::npos) << run.log;
  }
  RecordingExecutor executor;
  const auto run = RunScript(head + "PASSWORD('Zq9)Xw7') DESCR(D)\n", executor);
  EXPECT_EQ(run.log, "Input: " + head + "PASSWORD(************) DESCR(D)\n" + kDone + "\n");
}

}  // namespace
}  // namespace yk::script

namespace yk::script {
namespace {

TEST(ScriptMaskTest, CommandsShowTheirPasswordsAsTheLogEchoesThem) {
  const std::string head = "DEFINE CHANNEL(C) CHLTYPE(SDR) CONNAME(H) XMITQ(T) ";
  const struct {
    const char* what;
    std::string command;
    std::string shown;
    int32_t mask_offset;
  } cases[] = {
      {"no password", "DEFINE QLOCAL(Q) DESCR('s3cret')", "DEFINE QLOCAL(Q) DESCR('s3cret')", -1},
      {"plain", head + "PASSWORD(s3cret)", head + "PASSWORD(************)", -1},
      {"quoted, attribute after", head + "PASSWORD('s3)cret') DESCR(D)", head + "PASSWORD(************) DESCR(D)",
       -1},
      {"lower case keyword", head + "password(s3cret)", head + "password(************)", -1},
      {"continued before the value", head + "PASSWORD( + s3cret) DESCR(D)", head + "PASSWORD(************) DESCR(D)",
       -1},
      {"continued before the keyword", head + "+ PASSWORD(s3cret) DESCR(D)", head + "+ PASSWORD(************) DESCR(D)",
       -1},
      // Refused inside the value: masked to the end, as the log shows it.
      {"continued inside the value", head + "PASSWORD(s3 + cret) DESCR(D)", head + "PASSWORD(************", -1},
      {"refused after the keyword", "DEF CHL(C) CHLTYPE(SDR) FOO PASSWORD(s3cret)",
       "DEF CHL(C) CHLTYPE(SDR) FOO PASSWORD************", -1},
      {"refused at the keyword", "DEF CHL(C) CHLTYPE(RCVR) PASSWORD(s3cret) DESCR(D)",
       "DEF CHL(C) CHLTYPE(RCVR) PASSWORD************", -1},
      {"refused after its value", head + "PASSWORD(s3cret) FOO", head + "PASSWORD(************) FOO", -1},
      // The word read as something else than the attribute.
      {"the keyword as the verb", "PASSWORD(s3cret)", "PASSWORD************", -1},
      {"the keyword as the object", "DEFINE Password(s3cret)", "DEFINE Password************", -1},
      {"run together with its value", head + "PASSWORDs3cret)", head + "PASSWORD************", -1},
      // Unquoted stars begin a comment: refused, masked to the end.
      {"already the mask", head + "PASSWORD(************) DESCR(D)", head + "PASSWORD(************",
       static_cast<int32_t>(head.size() + 9)},
      {"the mask quoted", head + "PASSWORD('************')", head + "PASSWORD(************)",
       static_cast<int32_t>(head.size() + 10)},
      // Too long: refused, masked to the end, and not the mask.
      {"a longer run of stars", head + "PASSWORD('*************') DESCR(D)", head + "PASSWORD(************", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char shown[512];
    int32_t offset = 7;
    EXPECT_EQ(MaskScriptCommand(c.command.c_str(), shown, sizeof shown, &offset),
              static_cast<int32_t>(c.shown.size()));
    EXPECT_EQ(std::string(shown), c.shown);
    EXPECT_EQ(offset, c.mask_offset);
  }
  // Cut to fit like snprintf, and a null command.
  char small[10];
  const std::string command = head + "PASSWORD(s3cret)";
  EXPECT_EQ(MaskScriptCommand(command.c_str(), small, sizeof small, nullptr),
            static_cast<int32_t>(command.size() + 6));
  EXPECT_EQ(std::string(small), command.substr(0, 9));
  EXPECT_EQ(MaskScriptCommand(command.c_str(), nullptr, 0, nullptr), static_cast<int32_t>(command.size() + 6));
  EXPECT_EQ(MaskScriptCommand(nullptr, small, sizeof small, nullptr), -1);
}

}  // namespace
}  // namespace yk::script
