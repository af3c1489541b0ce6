// The two ways a newcomer first sees a message cross between queue
// managers, run as they would run them: the README's "Getting started"
// walk, taken from the README's own code block so that the text and the
// test cannot drift, and scripts/run with its second installation; and
// the README's short command script, taken from the README the same way. Real
// ykrun, ykdaemon, ykscript, yklistener, ykchanrun and ykresponder
// processes in fresh installations under the test's own; afterwards every
// queue the messages passed through is looked at again, so a message that
// arrived twice, or stayed behind as well, is caught.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "lib/os/installation.h"
#include "testing/yk_testing.h"

namespace yk::testing {
namespace {

namespace fs = std::filesystem;

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

Output RunProgram(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& environment = {}) {
  Output output;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  output.code = Child::StartProgram(program, args, environment).Wait(std::chrono::seconds(200));
  output.out = ::testing::internal::GetCapturedStdout();
  output.err = ::testing::internal::GetCapturedStderr();
  return output;
}

// ykrun of this build in the installation `home`.
Output Ykrun(const std::string& home, const std::vector<std::string>& args) {
  return RunProgram(ProgramDir() + "/ykrun", args, {"YKHOME=" + home});
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string ReadFile(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The first code block after the heading that starts with `heading`: its
// lines indented by four, up to the first unindented text, blank lines
// inside kept, the indent taken off.
std::string CodeBlockAfter(const std::string& markdown, const std::string& heading) {
  std::istringstream lines(markdown);
  std::string line, block, blanks;
  bool in_section = false, in_block = false;
  while (std::getline(lines, line)) {
    if (!in_section) {
      in_section = line.rfind(heading, 0) == 0;
      continue;
    }
    if (line.rfind("    ", 0) == 0) {
      in_block = true;
      block += blanks + line.substr(4) + "\n";
      blanks.clear();
    } else if (line.find_first_not_of(' ') == std::string::npos) {
      if (in_block) blanks += "\n";
    } else if (in_block || line.rfind("## ", 0) == 0) {
      break;
    }
  }
  return block;
}

// Starts queue manager `name` of the installation `home` again, checks
// that none of `queues` holds a message, and stops it. A transmission
// queue is get-inhibited by its channel's stop: gets are enabled first.
void ExpectEmptyQueues(const std::string& home, const std::string& name, const std::vector<std::string>& queues) {
  const Output start = Ykrun(home, {"start", name});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  std::ofstream enable(home + "/enable.tst");
  for (const std::string& queue : queues) enable << "ALTER QLOCAL(" << queue << ") GET(ENABLED)\n";
  enable.close();
  const Output enabled = RunProgram(ProgramDir() + "/ykscript", {home + "/enable.tst", "/A"}, {"YKHOME=" + home});
  EXPECT_EQ(enabled.code, 0) << enabled.err;
  for (const std::string& queue : queues) {
    const Output get = Ykrun(home, {"get", name, queue, "0"});
    EXPECT_EQ(get.code, 1) << name << " " << queue << ": " << get.out;
    EXPECT_NE(get.err.find("no message arrived on " + queue), std::string::npos) << get.err;
  }
  const Output stop = Ykrun(home, {"stop", name});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
}

class GettingStartedTest : public InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    ::setenv("BUILD_DIR", (ProgramDir() + "/..").c_str(), 1);
    ::setenv("YK_PREBUILT", "1", 1);
  }
};

TEST_F(GettingStartedTest, TheReadmeWalkMovesOneMessageFromQm1ToQm2) {
  const std::string walk = CodeBlockAfter(ReadFile(std::string(YK_SOURCE_DIR) + "/README.md"), "## Getting started");
  ASSERT_NE(walk.find("ykrun put QM1 ORDERS.QM2"), std::string::npos) << walk;

  // The walk runs from the top of a tree whose build/ is this build, and
  // makes its installations with mktemp under the test's own.
  const std::string top = home() + "/top", temporary = home() + "/tmp";
  fs::create_directories(top);
  fs::create_directories(temporary);
  fs::create_directory_symlink(ProgramDir() + "/..", top + "/build");
  std::ofstream(top + "/walk.sh") << walk;
  const Output output = RunProgram("/bin/bash", {"-c", "cd \"$1\" && exec bash -e walk.sh", "walk", top},
                            {"TMPDIR=" + temporary});
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_EQ(Count(output.out, "got message: order 1\n"), 1u) << output.out;
  EXPECT_EQ(Count(output.out, "channel QM1.TO.QM2           sender    RUNNING"), 1u) << output.out;
  EXPECT_EQ(Count(output.out, "channel QM1.TO.QM2           receiver  RUNNING"), 1u) << output.out;
  EXPECT_EQ(Count(output.out, "stopped queue manager QM1"), 1u) << output.out;
  EXPECT_EQ(Count(output.out, "stopped queue manager QM2"), 1u) << output.out;

  const std::vector<fs::path> made{fs::directory_iterator(temporary), fs::directory_iterator()};
  ASSERT_EQ(made.size(), 1u);
  // Arrived once: nothing left on ORDERS, and nothing waiting to be sent.
  ExpectEmptyQueues(made[0].string() + "/qm2", "QM2", {"ORDERS"});
  ExpectEmptyQueues(made[0].string() + "/qm1", "QM1", {"QM2"});
}

// README's "A short script" as it stands there, on the queue manager
// `ykrun start` has just made, and a second time on what the first made.
TEST_F(GettingStartedTest, TheShortScriptRunsOnANewQueueManagerAndAgain) {
  const std::string script = CodeBlockAfter(ReadFile(std::string(YK_SOURCE_DIR) + "/README.md"), "A short script");
  ASSERT_NE(script.find("DELETE QLOCAL("), std::string::npos) << script;
  std::ofstream(home() + "/short.tst") << script;
  const Output start = Ykrun(home(), {"start", "QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Output played = RunProgram(ProgramDir() + "/ykscript", {home() + "/short.tst"}, {"YKHOME=" + home()});
    EXPECT_EQ(played.code, 0) << played.err << ReadFile(home() + "/QMGRS/QM1/yksc.log");
    const std::string log = ReadFile(home() + "/QMGRS/QM1/yksc.log");
    EXPECT_NE(log.find("0 commands have a syntax error."), std::string::npos) << log;
    EXPECT_NE(log.find("0 commands cannot be processed."), std::string::npos) << log;
  }
  const Output stop = Ykrun(home(), {"stop", "QM1"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
}

// The request crosses to QM2 and the reply comes back, once each; a second
// run, on new ports (new CONNAMEs, so senders that count from 1 again),
// does it again.
TEST_F(GettingStartedTest, TheRunCommandSendsARequestToQm2AndItsReplyBack) {
  const std::string second = home() + "/second";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Output output = RunProgram(std::string(YK_SOURCE_DIR) + "/scripts/run", {"--once"});
    ASSERT_EQ(output.code, 0) << output.out << output.err;
    EXPECT_EQ(Count(output.out, "second installation: " + second + "\n"), 1u) << output.out;
    EXPECT_EQ(Count(output.out, "QM2 got message: request from QM1, "), 1u) << output.out;
    EXPECT_EQ(Count(output.out, "QM1 got message: reply from QM2 to: request from QM1, "), 1u) << output.out;
    EXPECT_EQ(Count(output.out, "channel QM1.TO.QM2           sender    RUNNING"), 1u) << output.out;
    EXPECT_EQ(Count(output.out, "channel QM2.TO.QM1           sender    RUNNING"), 1u) << output.out;
    EXPECT_EQ(Count(output.out, "stopped queue manager QM1"), 1u) << output.out;
    EXPECT_EQ(Count(output.out, "stopped queue manager QM2"), 1u) << output.out;
  }
  ExpectEmptyQueues(second, "QM2", {"APP.REQUEST", "QM1"});
  ExpectEmptyQueues(home(), "QM1", {"APP.REPLY", "QM2"});
}

// A run ended between its put and its get (Ctrl-C) leaves its request or
// reply on the queue: the next run shows such a message as an earlier
// run's and passes it over, rather than taking it for its own exchange.
TEST_F(GettingStartedTest, TheRunCommandPassesOverMessagesAnEarlierRunLeft) {
  const std::string second = home() + "/second";
  const Output first = RunProgram(std::string(YK_SOURCE_DIR) + "/scripts/run", {"--once"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  for (const auto& [where, name, queue, text] :
       {std::tuple{second, "QM2", "APP.REQUEST", "request from QM1, an earlier run"},
        std::tuple{home(), "QM1", "APP.REPLY", "reply from QM2 to: request from QM1, an earlier run"}}) {
    ASSERT_EQ(Ykrun(where, {"start", name}).code, 0);
    const Output put = Ykrun(where, {"put", name, queue, text});
    EXPECT_EQ(put.code, 0) << put.err;
    EXPECT_EQ(Ykrun(where, {"stop", name}).code, 0);
  }

  const Output output = RunProgram(std::string(YK_SOURCE_DIR) + "/scripts/run", {"--once"});
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  // This run's request, as its put shows it.
  const std::string put = "put persistent message: ";
  const size_t at = output.out.find(put + "request from QM1, ");
  ASSERT_NE(at, std::string::npos) << output.out;
  const size_t from = at + put.size();
  const std::string request = output.out.substr(from, output.out.find('\n', from) - from);
  EXPECT_EQ(Count(output.out, "QM2 got a message an earlier run left on APP.REQUEST: request from QM1, an earlier "
                              "run\n"),
            1u)
      << output.out;
  EXPECT_EQ(Count(output.out, "QM2 got message: " + request + "\n"), 1u) << output.out;
  EXPECT_EQ(Count(output.out, "QM1 got a message an earlier run left on APP.REPLY: reply from QM2 to: request "
                              "from QM1, an earlier run\n"),
            1u)
      << output.out;
  EXPECT_EQ(Count(output.out, "QM1 got message: reply from QM2 to: " + request + "\n"), 1u) << output.out;
  ExpectEmptyQueues(second, "QM2", {"APP.REQUEST", "QM1"});
  ExpectEmptyQueues(home(), "QM1", {"APP.REPLY", "QM2"});
}

TEST_F(GettingStartedTest, LocalKeepsTheSingleQueueManagerDemo) {
  const Output output = RunProgram(std::string(YK_SOURCE_DIR) + "/scripts/run", {"--local", "--once"});
  ASSERT_EQ(output.code, 0) << output.out << output.err;
  EXPECT_EQ(Count(output.out, "got message: Hello from ykrun"), 1u) << output.out;
  EXPECT_EQ(Count(output.out, "second installation"), 0u) << output.out;
  EXPECT_FALSE(fs::exists(home() + "/second"));

  // The exchange runs from QM1 alone: another name needs --local.
  const Output named = RunProgram(std::string(YK_SOURCE_DIR) + "/scripts/run", {"QM7", "--once"});
  EXPECT_EQ(named.code, 2);
  EXPECT_NE(named.err.find("a NAME needs --local"), std::string::npos) << named.err;

  // A name ykrun would refuse is refused before the definition file is
  // applied or anything started, and said once.
  const Output invalid = RunProgram(std::string(YK_SOURCE_DIR) + "/scripts/run", {"--local", "bad*name", "--once"});
  EXPECT_EQ(invalid.code, 2);
  EXPECT_EQ(Count(invalid.err, "invalid queue manager name \"bad*name\""), 1u) << invalid.err;
  EXPECT_EQ(invalid.out.find("applying the definition file"), std::string::npos) << invalid.out;
}

}  // namespace
}  // namespace yk::testing
