// Option parsing, process attributes, program start, check and stop,
// clock and date texts, libraries and threads.
#include "lib/common/services/process_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/services/tests/common_services_test.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/os/clock.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/window.h"
#include "testing/yk_testing.h"

namespace {

using yk::testing::Child;

// ---- xugGetOpt --------------------------------------------------------------

struct OptionCase {
  const char* title;
  std::vector<std::string> arguments;  // after the program name
  const char* letters;
  // One entry for each call, in order. The argument is not compared when the result is -1 or '?'.
  std::vector<std::pair<int, std::string>> expected;  // result and xugoptarg ("" for null)
  int final_index;                                    // xugoptind after the last call
};

// GoogleTest finds this function by its name and argument type and shows the title in its
// messages, where it would otherwise print the bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.title; }

class OptionParsing : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionParsing, GivesOptionsInOrder) {
  const OptionCase& c = GetParam();
  // argv points into these strings, so the vector must be complete before the pointers are taken
  // and must stay alive through the scan.
  std::vector<std::string> words{"prog"};
  words.insert(words.end(), c.arguments.begin(), c.arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  // The vector ends with a null pointer, as in main; the count passed to xugGetOpt leaves it out.
  argv.push_back(nullptr);
  // The index is global and still holds the end position of the previous case.
  xugoptind = 1;
  for (const auto& [result, argument] : c.expected) {
    int got = xugGetOpt(static_cast<int>(words.size()), argv.data(), c.letters);
    // Each call goes on from where the last one stopped, so after a wrong result the remaining
    // comparisons would mean nothing.
    ASSERT_EQ(got, result);
    if (got != -1 && got != '?') {
      EXPECT_EQ(xugoptarg ? std::string(xugoptarg) : "", argument);
    }
  }
  EXPECT_EQ(xugoptind, c.final_index);
}

// In the first case QM1 is a word of its own and CHAN is joined to its letter; '/' starts an
// option just as '-' does. The unknown x gives '?', and the index ends at 5, the number of words
// with the program name. Where a word, a lone '-' or a lone '/' ends the scan, the index stays on
// that word: 1 in LoneHyphenEndsScan, 2 for "word" in GroupedFlags.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionParsing,
    ::testing::Values(
        OptionCase{"SeparateAndJoinedArguments", {"-m", "QM1", "/cCHAN", "-x"}, "m:c:",
                   {{'m', "QM1"}, {'c', "CHAN"}, {'?', ""}, {-1, ""}}, 5},
        OptionCase{"UpperCaseAcceptedForLowerCaseLetter", {"-C", "X"}, "m:c:", {{'c', "X"}, {-1, ""}}, 3},
        OptionCase{"UpperCaseLetterAcceptsOnlyUpperCase", {"-c"}, "C", {{'?', ""}, {-1, ""}}, 2},
        OptionCase{"ColonBeforeArgumentSkipped", {"-c:NAME"}, "c:", {{'c', "NAME"}, {-1, ""}}, 2},
        OptionCase{"GroupedFlags", {"-ab", "word"}, "ab", {{'a', ""}, {'b', ""}, {-1, ""}}, 2},
        OptionCase{"LoneHyphenEndsScan", {"-", "-a"}, "a", {{-1, ""}}, 1},
        OptionCase{"LoneSlashEndsScan", {"/"}, "a", {{-1, ""}}, 1},
        OptionCase{"WordEndsScan", {"word", "-a"}, "a", {{-1, ""}}, 1},
        OptionCase{"MissingArgumentAtEnd", {"-m"}, "m:c:", {{'?', ""}}, 2},
        OptionCase{"UnknownInsideGroupGoesOn", {"-xa"}, "a", {{'?', ""}, {'a', ""}, {-1, ""}}, 2},
        OptionCase{"ColonIsNeverAnOption", {"-:"}, "a:", {{'?', ""}, {-1, ""}}, 2},
        OptionCase{"QuestionMarkArgument", {"?"}, "m:c:", {{-1, ""}}, 1}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(OptionParsingRestart, SettingIndexToOneStartsANewScan) {
  std::vector<std::string> words{"prog", "-ab"};
  std::vector<char*> argv{words[0].data(), words[1].data(), nullptr};
  // The second round must give the same results, which shows that the finished scan leaves nothing
  // behind.
  for (int scan = 0; scan < 2; ++scan) {
    xugoptind = 1;
    EXPECT_EQ(xugGetOpt(2, argv.data(), "ab"), 'a');
    EXPECT_EQ(xugGetOpt(2, argv.data(), "ab"), 'b');
    EXPECT_EQ(xugGetOpt(2, argv.data(), "ab"), -1);
  }
  // Another argument vector starts afresh even in the middle of a group.
  std::vector<std::string> other{"prog", "-b"};
  std::vector<char*> other_argv{other[0].data(), other[1].data(), nullptr};
  xugoptind = 1;
  // Stops between 'a' and 'b' of "-ab", at offset 2. In "-b" offset 2 is already the end, so an
  // offset carried over to the other vector would miss its 'b'.
  ASSERT_EQ(xugGetOpt(2, argv.data(), "ab"), 'a');
  xugoptind = 1;
  EXPECT_EQ(xugGetOpt(2, other_argv.data(), "ab"), 'b');
}

// ---- Fixture ------------------------------------------------------------------

class ProcessServicesTest : public yk::common::testing::CommonServicesTest {
 protected:
  void TearDown() override {
    // The tests set a clock for the whole process; without the reset, the next test would run on
    // that fixed time.
    yk::os::ResetClockForTests();
    CommonServicesTest::TearDown();
  }
};

// ---- Attributes ---------------------------------------------------------------

TEST_F(ProcessServicesTest, AttributesFromTheEnvironmentStayInsideTheBuffer) {
  setenv("YKEXEC", "/opt/yarkon/bin", 1);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // The length goes in as the room in the buffer and comes back as the length of the value. Room
  // for 6 gives five characters, "/opt/", and the NUL.
  uint16_t length = 6;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsEXECLIB, buffer, &length), xecOK);
  EXPECT_STREQ(buffer, "/opt/");
  EXPECT_EQ(length, 5);
  EXPECT_EQ(buffer[6], 'x');  // nothing beyond the given length

  length = sizeof buffer;
  setenv("YKEXEC", "/x", 1);
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsEXECLIB, buffer, &length), xecOK);
  EXPECT_EQ(length, 2);
  // The rest of the given length is filled with zeros, so nothing of the earlier "/opt/" is left
  // behind the new value.
  EXPECT_EQ(std::string(buffer, 8), std::string("/x\0\0\0\0\0\0", 8));

  // A missing variable is not an error: the result is xecOK with an empty text and length 0.
  unsetenv("YKEXEC");
  length = sizeof buffer;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsEXECLIB, buffer, &length), xecOK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(ProcessServicesTest, FixedAttributes) {
  char buffer[64];
  uint16_t length = sizeof buffer;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsPID, buffer, &length), xecOK);
  uint32_t pid;
  // The pid comes as four raw bytes, not as digits. Copying them avoids reading a uint32_t from a
  // char buffer that may not be aligned for it.
  std::memcpy(&pid, buffer, 4);
  EXPECT_EQ(pid, static_cast<uint32_t>(yk::os::CurrentPid()));
  EXPECT_EQ(length, 4);

  length = sizeof buffer;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsPID_STRING, buffer, &length), xecOK);
  EXPECT_EQ(std::string(buffer), std::to_string(yk::os::CurrentPid()));
  // Here the length includes the NUL: pid 1234 would give 5. The accounting code below counts its
  // one character alone, so a caller can't treat the lengths of all attributes alike.
  EXPECT_EQ(length, std::to_string(yk::os::CurrentPid()).size() + 1);

  length = sizeof buffer;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsTERMINATE_REQUEST, buffer, &length), xecOK);
  EXPECT_EQ(length, 1);
  // A binary zero, not the character '0'.
  EXPECT_EQ(buffer[0], 0);

  length = sizeof buffer;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsACCOUNTING_CODE, buffer, &length), xecOK);
  EXPECT_STREQ(buffer, "1");
  EXPECT_EQ(length, 1);
}

TEST_F(ProcessServicesTest, UnsupportedAttributesLeaveTheBufferAlone) {
  // With YKDATA set, the query for pool 5 below would succeed.
  unsetenv("YKDATA");
  for (uint16_t id : {0, 1, 7, 8, 9, 14, 200}) {
    char buffer[16] = "untouched";
    uint16_t length = sizeof buffer;
    EXPECT_EQ(xcsQueryValueForSubpool(0, id, buffer, &length), xecP_E_NOT_SUPPORTED) << id;
    EXPECT_STREQ(buffer, "untouched");
    // A refused query must leave the length at the full 16, so that the caller can use the buffer
    // again as it is.
    EXPECT_EQ(length, sizeof buffer);
  }
  char buffer[16] = "untouched";
  uint16_t length = sizeof buffer;
  EXPECT_EQ(xcsQueryValueForSubpool(5, xcsDATALIB, buffer, &length), xecP_E_NOT_SUPPORTED);
  EXPECT_STREQ(buffer, "untouched");

  setenv("YKDATA", "/d", 1);  // with YKDATA the pool is not looked at
  EXPECT_EQ(xcsQueryValueForSubpool(5, xcsDATALIB, buffer, &length), xecOK);
  EXPECT_STREQ(buffer, "/d");
  unsetenv("YKDATA");
}

TEST_F(ProcessServicesTest, DataDirectoryAndProgramNameAreTerminated) {
  unsetenv("YKDATA");
  unsetenv("YKGDATA");
  char buffer[300];
  uint16_t length = 260;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsDATALIB, buffer, &length), xecOK);
  EXPECT_STREQ(buffer, CSCtrl->DataDir);
  // This length leaves out the NUL, while the one for xcsGENERAL_DATALIB below counts it, though
  // both give the same directory.
  EXPECT_EQ(length, std::strlen(CSCtrl->DataDir));

  length = 260;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsGENERAL_DATALIB, buffer, &length), xecOK);
  EXPECT_STREQ(buffer, CSCtrl->DataDir);
  EXPECT_EQ(length, std::strlen(CSCtrl->DataDir) + 1);

  const std::string& path = yk::os::ProgramPath();
  // For a path without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is
  // the name.
  std::string name = path.substr(path.rfind('/') + 1);
  length = 5;
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsPROGRAM_NAME, buffer, &length), xecOK);
  // Room for 5 gives the first four characters and the NUL; buffer[5] is outside the given length
  // and must keep its 'x'.
  EXPECT_EQ(std::string(buffer), name.substr(0, 4));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(buffer[5], 'x');
}

// The directory fields of the control block are shared memory: a field that
// another process left without its NUL is read up to the field's end, never
// on into the next field or past the block.
TEST_F(ProcessServicesTest, UnterminatedDirectoryFieldsAreReadOnlyToTheirEnd) {
  unsetenv("YKDATA");
  unsetenv("YKGDATA");
  // Each field is filled to its last byte with its own letter, so a read that runs on into another
  // of them shows up as a foreign letter in the result.
  std::memset(CSCtrl->DataDir, 'd', sizeof CSCtrl->DataDir);
  std::memset(CSCtrl->BaseDir, 'b', sizeof CSCtrl->BaseDir);
  std::memset(CSCtrl->Reserved4, 'r', sizeof CSCtrl->Reserved4);
  const std::string data_dir(260, 'd');
  const std::string base_dir(260, 'b');

  // Much larger than the 260 bytes of a field, so the end of the text is set by the field and not
  // by the room in the buffer.
  char buffer[1024];
  uint16_t length = sizeof buffer;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsDATALIB, buffer, &length), xecOK);
  EXPECT_EQ(std::string(buffer), data_dir);
  length = sizeof buffer;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsGENERAL_DATALIB, buffer, &length), xecOK);
  EXPECT_EQ(std::string(buffer), data_dir);
  length = sizeof buffer;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsDLL_LIB, buffer, &length), xecOK);
  EXPECT_EQ(std::string(buffer), base_dir);
  ASSERT_EQ(xcsGetIniFilename(nullptr, buffer), xecOK);
  // The file name is appended after the cut at the field's end: 260 characters and the 7 of
  // "/qm.ini" make 267.
  EXPECT_EQ(std::string(buffer), data_dir + "/qm.ini");
}

// ---- Clock and dates ------------------------------------------------------------

yk::os::WallTime At(int64_t seconds, int milliseconds = 0) {
  // Both parts count from the start of 1970 in UTC, so At(951782400) is midnight on 29 February
  // 2000.
  return yk::os::WallTime(std::chrono::seconds(seconds) + std::chrono::milliseconds(milliseconds));
}

TEST_F(ProcessServicesTest, PutDateTimeTable) {
  struct Case {
    int64_t seconds;
    int milliseconds;
    const char* date;
    const char* time;
  };
  // The time has two digits each for hours, minutes, seconds and hundredths. Milliseconds are cut,
  // not rounded: 999 gives 99. In the second row 45296 is 12 * 3600 + 34 * 60 + 56. The third row
  // is exactly one day after the midnight of the second, and shows that 29 February is followed by
  // 1 March.
  const Case cases[] = {
      {0, 999, "19700101", "00000099"},
      {951782400 + 45296, 120, "20000229", "12345612"},  // 29 February 2000 12:34:56.12
      {951868800, 0, "20000301", "00000000"},
      {946684799, 990, "19991231", "23595999"},
      {4102444799, 0, "20991231", "23595900"},
  };
  for (const Case& c : cases) {
    yk::os::SetClockForTests(At(c.seconds, c.milliseconds));
    // Eight characters are expected; the ninth byte starts as zero, so the arrays can be compared
    // as strings.
    char date[9] = {}, time[9] = {};
    ASSERT_EQ(xcsQueryPutDateTime(date, time), xecOK);
    EXPECT_STREQ(date, c.date) << c.seconds;
    EXPECT_STREQ(time, c.time) << c.seconds;
  }
}

TEST_F(ProcessServicesTest, PutDateAgreesWithTheCalendarEveryDayTo2099) {
  // 130 years of 365 days make 47450, and the 32 leap days from 1972 to 2096, 2000 among them,
  // make 47482.
  for (int64_t day = 0; day < 47482; ++day) {  // 1970-01-01 .. 2099-12-31
    yk::os::WallTime t = At(day * 86400 + 3600);
    yk::os::SetClockForTests(t);
    char date[9] = {}, time[9] = {};
    xcsQueryPutDateTime(date, time);
    // The expected date comes from the calendar function of the os library, so the two conversions
    // check each other.
    yk::os::CalendarTime c = yk::os::UtcTime(t);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04d%02d%02d", c.year, c.month, c.day);
    ASSERT_STREQ(date, expected) << "day " << day;
  }
}

TEST_F(ProcessServicesTest, QueryTimeGivesTheExactMillisecondCount) {
  const int64_t seconds = 1797000000;  // past 2^32 milliseconds many times over
  yk::os::SetClockForTests(At(seconds, 321));
  uint32_t words[2];
  ASSERT_EQ(xcsQueryTime(words), xecOK);
  // The high word comes first. The count 1797000000321 is 418 * 2^32 + 1703670593, so words[0] is
  // 418 and words[1] is 1703670593.
  uint64_t milliseconds = (uint64_t{words[0]} << 32) | words[1];
  EXPECT_EQ(milliseconds, static_cast<uint64_t>(seconds) * 1000 + 321);
}

TEST_F(ProcessServicesTest, QueryDateTimeModes) {
  yk::os::SetClockForTests(At(951782400 + 45296));
  // The fields have a fixed width and get no NUL, so the comparisons below give the lengths 12 and
  // 8. The '#' fill shows which bytes a call has written.
  char date[12], time[8];
  std::memset(date, '#', sizeof date);
  std::memset(time, '#', sizeof time);
  EXPECT_EQ(xcsQueryDateTime(3, date, time), xecU_E_INVALID_OPTION);
  // An invalid option is refused before anything is written.
  EXPECT_EQ(std::string(date, 12), std::string(12, '#'));
  ASSERT_EQ(xcsQueryDateTime(2, date, time), xecOK);
  // The date takes ten characters and is padded with two blanks to the full twelve.
  EXPECT_EQ(std::string(date, 12), "2000-02-29  ");
  EXPECT_EQ(std::string(time, 8), "12.34.56");
}

// ---- Program start ------------------------------------------------------------

// Writes its arguments, one per line, to the file named by the first.
YK_CHILD_ROLE(write_arguments) {
  std::ofstream out(std::string(argv[1]) + ".tmp");
  for (int i = 1; i < argc; ++i) out << "<" << argv[i] << ">\n";
  out.close();
  // The parent polls for the final name. Since the file is closed first and then renamed, the
  // parent finds either no file or the complete one, not a part of it.
  std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
  return 0;
}

std::string ArgumentList(const std::vector<std::string>& texts) {
  std::string list;
  // Each text ends with a NUL, and one more NUL ends the list: {"a", "b"} gives a, NUL, b, NUL,
  // NUL. An empty text therefore looks like the end of the list.
  for (const auto& t : texts) list += t + '\0';
  return list + '\0';
}

std::string ReadAll(const std::string& path) {
  // A file that doesn't exist yet reads as an empty string, which the callers take as a sign to go
  // on waiting.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ProcessServicesTest, ExecProgramPassesEachTextAsOneArgument) {
  std::string out = home() + "/args";
  // The first text is the program itself, started again, and the second picks the child role. The
  // others test blanks, shell characters and an empty text.
  std::string list = ArgumentList({yk::os::ProgramPath(), "--yk-child=write_arguments", out,
                                   "CHAN1               ", "name with blanks", "a;b $(x)", ""});
  uint32_t pid = 0;
  ASSERT_EQ(xcsExecProgram("prog", 2, list.c_str(), 0, 1, 0, &pid), xecOK);
  EXPECT_NE(pid, 0u);
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !ReadAll(out).empty(); }));
  // Trailing blanks are kept, and "a;b $(x)" arrives unchanged, so no shell has interpreted it.
  // The empty text at the end gives no line, because it ends the list.
  EXPECT_EQ(ReadAll(out), "<" + out + ">\n<CHAN1               >\n<name with blanks>\n<a;b $(x)>\n");
}

TEST_F(ProcessServicesTest, ExecProgramMapsTheExeSuffixToTheProgram) {
  std::string out = home() + "/args";
  // The suffix is added to the path of the running program, and the start must still reach that
  // program.
  std::string list =
      ArgumentList({yk::os::ProgramPath() + ".EXE", "--yk-child=write_arguments", out, "-c"});
  uint32_t pid = 0;
  ASSERT_EQ(xcsExecProgram("prog", 2, list.c_str(), 0, 1, 0, &pid), xecOK);
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !ReadAll(out).empty(); }));
  EXPECT_EQ(ReadAll(out), "<" + out + ">\n<-c>\n");
}

TEST_F(ProcessServicesTest, ExecProgramOfAMissingProgramFails) {
  std::string list = ArgumentList({home() + "/no such program", "-c", "X"});
  // The 77 shows that a failed start sets the pid to 0. The call itself must report the failure;
  // the caller has no child to ask.
  uint32_t pid = 77;
  EXPECT_EQ(xcsExecProgram("x", 2, list.c_str(), 0, 1, 0, &pid), xecP_E_SUBMISSION_ERROR);
  EXPECT_EQ(pid, 0u);
}

// ---- Process check and stop -----------------------------------------------------

// Registers a window class (argv[1]), creates one top-level window and runs
// a message loop; the exit code is the quit message's wParam.
YK_CHILD_ROLE(window_owner) {
  // The class has to be registered before a window can name it. Exit codes 90 and 91 tell the two
  // failures apart from the code of a quit message.
  if (!yk::os::RegisterWindowClass(argv[1], yk::os::DefaultWindowProcedure)) return 90;
  if (yk::os::CreateWindow(argv[1], "test window") == 0) return 91;
  yk::os::WindowMessage message;
  // GetMessage returns false for the quit message and leaves it in the variable, so wParam can be
  // read after the loop.
  while (yk::os::GetMessage(&message)) {
  }
  return static_cast<int>(message.wParam);
}

YK_CHILD_ROLE(sleeper) {
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}

TEST_F(ProcessServicesTest, CheckProcessWantsALiveProcessWithAChannelWindow) {
  Child channel = Child::StartRole("window_owner", {"zykChannelWindowClass"});
  uint32_t pid = static_cast<uint32_t>(channel.pid());
  // The window appears some time after the process has started, so the check is repeated until it
  // succeeds.
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return xcsCheckProcess(pid) == xecOK; }));

  Child other_class = Child::StartRole("window_owner", {"zykListenerWindowClass"});
  Child no_window = Child::StartRole("sleeper");
  // Without this wait the check of other_class could fail just because its window was not there
  // yet, and would say nothing about the window class.
  ASSERT_TRUE(yk::testing::WaitUntil(
      [&] { return yk::os::FindWindow("zykListenerWindowClass", "") != 0; }));
  EXPECT_EQ(xcsCheckProcess(static_cast<uint32_t>(other_class.pid())), xecP_E_INVALID_PID);
  EXPECT_EQ(xcsCheckProcess(static_cast<uint32_t>(no_window.pid())), xecP_E_INVALID_PID);
  EXPECT_EQ(xcsCheckProcess(0), xecP_E_INVALID_PID);

  // Stop: the channel program leaves its loop with exit code 1.
  ASSERT_EQ(xcsKillProgram(&pid), xecOK);
  // The 1 is the wParam of the quit message, so the program has left its loop in the normal way
  // and was not killed by a signal.
  EXPECT_EQ(channel.Wait(), 1);
  EXPECT_EQ(xcsCheckProcess(pid), xecP_E_INVALID_PID);
  EXPECT_EQ(xcsKillProgram(&pid), xecOK);  // no longer a channel process: nothing posted
}

TEST_F(ProcessServicesTest, CheckProcessOfAKilledChannelProcessFails) {
  Child channel = Child::StartRole("window_owner", {"zykChannelWindowClass"});
  uint32_t pid = static_cast<uint32_t>(channel.pid());
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return xcsCheckProcess(pid) == xecOK; }));
  // A killed process has no chance to destroy its window, so this checks that a window left on
  // record does not make a dead process pass.
  channel.Kill();
  channel.Wait();
  EXPECT_EQ(xcsCheckProcess(pid), xecP_E_INVALID_PID);
}

// ---- Threads and libraries ------------------------------------------------------

std::atomic<uint32_t> routine_saw{0};
uint32_t Routine(void* parameter) {
  // The new thread stores the value while the test polls it, hence the atomic.
  routine_saw = *static_cast<uint32_t*>(parameter);
  return 0;
}

TEST_F(ProcessServicesTest, CreateThreadRunsTheRoutine) {
  // Static, because the thread gets a pointer to it and may still read it after the test has given
  // up waiting and returned.
  static uint32_t value = 42;
  uint32_t tid = 0;
  ASSERT_EQ(xcsCreateThreadWithHandle(&tid, 0, 2, Routine, &value), xecOK);
  EXPECT_NE(tid, 0u);
  EXPECT_TRUE(yk::testing::WaitUntil([] { return routine_saw.load() == 42; }));
  EXPECT_EQ(xcsKillThread(), xecP_E_NOT_SUPPORTED);
}

TEST_F(ProcessServicesTest, LoadFunctionResults) {
  void* entry = nullptr;
  xcsLibraryHandle library = 0;
  // A missing library gives the same information code for a last argument of 1 or 2; with 3 the
  // call is refused with a different code.
  EXPECT_EQ(xcsLoadFunction("nosuchlib", 0, &entry, &library, 1), xecU_I_FUNCTION_NOT_FOUND);
  EXPECT_EQ(xcsLoadFunction("nosuchexit", 0, &entry, &library, 2), xecU_I_FUNCTION_NOT_FOUND);
  EXPECT_EQ(xcsLoadFunction("exit1", 0, &entry, &library, 3), xecF_E_UNEXPECTED_RC);
  // A product library without a marked entry is refused and unloaded.
  EXPECT_EQ(xcsLoadFunction("ykos", 0, &entry, &library, 1), xecU_S_LOAD_FAILED);
  // After a refused load the caller gets neither an entry to call nor a library to unload.
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(library, 0u);
  // This handle did not come from xcsLoadFunction, so the unload has to report an error.
  EXPECT_EQ(xcsUnloadFunction(12345), xecF_E_UNEXPECTED_SYSTEM_RC);
}

}  // namespace
