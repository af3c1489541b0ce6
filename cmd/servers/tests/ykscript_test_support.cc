/*
 * Lets a test act on a queue manager in two ways: through real programs run as child processes,
 * and through direct API calls on a connection of its own. ScriptTest starts QM1 first, then
 * writes command text to a file, runs ykscript on it and reads the log from the queue manager's
 * directory. The inquiry and put methods return the reason code instead of failing the test, so a
 * test can also expect an error.
 */
#include "cmd/servers/tests/ykscript_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lib/common/qmgr_records/qmgr_records.h"

namespace yk::testing {

int RunYkscript(const std::vector<std::string>& args) {
  Child child = Child::StartProgram(ProgramDir() + "/ykscript", args);
  return child.Wait(std::chrono::seconds(60));
}

ChannelsOutput YkrunChannels(const std::string& qmgr) {
  ChannelsOutput result;
  ::testing::internal::CaptureStdout();
  // CaptureStdout redirects the descriptor itself, so a child that inherits it prints into the
  // capture. Wait comes before the capture is read, or late output would be missed.
  result.code = Child::StartProgram(ProgramDir() + "/ykrun", {"channels", qmgr}).Wait(std::chrono::seconds(60));
  result.out = ::testing::internal::GetCapturedStdout();
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed ASSERT_TRUE returns from this function alone: a caller such as Script still goes on
  // and returns its path.
  ASSERT_TRUE(out.good()) << path;
}

Connection::Connection() {
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn_, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << "YKCONN reason " << rc;
}

Connection::~Connection() {
  int32_t cc = -1, rc = -1;
  YKDISC(&hconn_, &cc, &rc);
}

namespace {
// The name field has a fixed width without a terminator: "QM1" fills three bytes and blanks the
// rest, and a longer name is cut at the field's size.
LpiObjectSelector Selector(uint32_t kind, const std::string& name) {
  LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = kind;
  std::memset(selector.name, ' ', sizeof selector.name);
  std::memcpy(selector.name, name.data(), std::min(name.size(), sizeof selector.name));
  return selector;
}
}  // namespace

// Asks for no integers and `width` characters; `integers` is there just to give the call an
// address. The value keeps its full width with any padding, so a width of 48 yields 48 characters,
// and it is overwritten even when the reason reports a failure.
int32_t Connection::InquireText(uint32_t kind, const std::string& name, int32_t selector, size_t width,
                                std::string* value) {
  const LpiObjectSelector object = Selector(kind, name);
  int32_t integers[1] = {0};
  std::string text(width, '\0');
  int32_t cc = -1, rc = -1;
  lpiSPIInq1(hconn_, &object, 1, &selector, 0, integers, static_cast<int32_t>(width), text.data(), &cc, &rc);
  *value = text;
  return rc;
}

// The counterpart of InquireText: one integer and no characters, with the result going straight
// into the caller's variable.
int32_t Connection::InquireInteger(uint32_t kind, const std::string& name, int32_t selector, int32_t* value) {
  const LpiObjectSelector object = Selector(kind, name);
  char text[1] = {0};
  int32_t cc = -1, rc = -1;
  lpiSPIInq1(hconn_, &object, 1, &selector, 1, value, 0, text, &cc, &rc);
  return rc;
}

int32_t Connection::Put(const std::string& queue, const std::string& text) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue.c_str());
  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  int32_t cc = -1, rc = -1;
  YKPUT1(hconn_, &od, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
  return rc;
}

StatusTableHold::StatusTableHold(YKHCONN hconn) {
  rrxPrepareWorkArea(&work_, hconn);
  int32_t pool = 0, cc = 0, rc = 0;
  lpiQueryHpool(hconn, &pool, &cc, &rc);
  // The pool goes into the work area after it is prepared and before the table is accessed. The
  // destructor releases through this same work area.
  work_.Hpool = pool;
  EXPECT_EQ(rrxAccessStatusTable(1, &work_), 0u);
}

StatusTableHold::~StatusTableHold() { rrxReleaseStatusTable(&work_); }

void ScriptTest::SetUp() {
  QMgrTest::SetUp();
  ASSERT_TRUE(StartQueueManager("QM1"));
  const auto found = qmgr_records::FindQMgrDirectory(Name48("QM1").c_str());
  ASSERT_TRUE(found.has_value());
  directory_ = *found;
  // LogPath appends the file name directly, so the separator has to be there.
  if (directory_.empty() || directory_.back() != '/') directory_.push_back('/');
}

std::string ScriptTest::Script(const std::string& name, const std::string& text) {
  const std::string path = home() + "/" + name;
  WriteFile(path, text);
  return path;
}

int ScriptTest::Play(const std::string& text, const std::vector<std::string>& options) {
  // The command file goes first because ykscript takes its first argument as the file and looks
  // for options from the second on. Each call rewrites the same play.tst.
  std::vector<std::string> args = {Script("play.tst", text)};
  args.insert(args.end(), options.begin(), options.end());
  return RunYkscript(args);
}

void ScriptTest::PlayDefaultObjects() {
  ASSERT_EQ(RunYkscript({ProgramDir() + "/QMGRS/ZYKSCOMW.TST"}), 0) << Log();
}

}  // namespace yk::testing
