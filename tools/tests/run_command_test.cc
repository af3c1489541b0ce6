// scripts/run as a user runs it on a machine where everything is built: the
// real script, with the real ykrun, ykdaemon and ykscript, in a fresh
// installation; what it prints and the configuration it leaves behind.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/api/daemon_status.h"
#include "lib/os/installation.h"
#include "testing/yk_testing.h"
#include "tools/qmgr_setup.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::testing {
namespace {

using yk::qmsetup::Name48;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RunCommandTest : public InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    // The programs this test program was built with: nothing to install or
    // build.
    ::setenv("BUILD_DIR", (ProgramDir() + "/..").c_str(), 1);
    ::setenv("YK_PREBUILT", "1", 1);
  }
  void TearDown() override {
    if (yk::api::ActiveDaemonPid() != 0) {
      Child::StartProgram(ProgramDir() + "/ykrun", {"stop", "QM1"}).Wait(std::chrono::seconds(60));
    }
    InstallationTest::TearDown();
  }

  struct Output {
    int code = -1;
    std::string out;
    std::string err;
  };
  static Output RunScript(const std::vector<std::string>& args) {
    Output output;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    output.code = Child::StartProgram(std::string(YK_SOURCE_DIR) + "/scripts/run", args).Wait(std::chrono::seconds(100));
    output.out = ::testing::internal::GetCapturedStdout();
    output.err = ::testing::internal::GetCapturedStderr();
    return output;
  }

  // The shipped definition file's group and connection, as the registry
  // holds them.
  static void ExpectTheFilesConfiguration() {
    uint16_t group_index = 0;
    ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Name48("QM1").c_str(), Name48("QM1.CHANNELS").c_str(), &group_index), 0);
    ChannelGroupRecord group{};
    ASSERT_EQ(ZYKURegGetChannelGroup(0, group_index, &group), 0);
    EXPECT_EQ(group.StartListener, 1u);
    // The user script's sender, not its receiver: the script was played
    // into the queue manager before the group read its channels.
    ASSERT_EQ(group.ChannelCount, 1);
    EXPECT_EQ(std::string(group.Channels[0]), "QM1.TO.QM2" + std::string(10, ' '));

    uint16_t connection_index = 0;
    ASSERT_EQ(ZYKURegGetConnectionIndex(0, Name48("QM1").c_str(), &connection_index), 0);
    ConnectionRecord connection{};
    ASSERT_EQ(ZYKURegGetConnection(0, connection_index, &connection), 0);
    EXPECT_EQ(std::string(connection.QMgrName, 48), Name48("QM1"));
    EXPECT_EQ(connection.HasChannelGroup, 1u);
    EXPECT_EQ(std::string(connection.ChannelGroupName, 48), Name48("QM1.CHANNELS"));
    EXPECT_EQ(connection.Autostart, 1u);
  }
};

// The first run builds the configuration from the definition file and runs
// the demo on its queue manager; a second run keeps that configuration
// (the queue manager is there already: a warning) and runs the demo again.
TEST_F(RunCommandTest, AppliesTheDefinitionFileThenRunsTheDemo) {
  const Output first = RunScript({"--once"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_TRUE(Contains(first.out, "Creating queue manager QM1.")) << first.out;
  EXPECT_TRUE(Contains(first.out, "CREATEYK.YKD: result 0, 3 sections applied, kept")) << first.out;
  EXPECT_TRUE(Contains(first.out, "started queue manager QM1")) << first.out;
  EXPECT_TRUE(Contains(first.out, "got message: Hello from ykrun")) << first.out;
  EXPECT_TRUE(Contains(first.out, "stopped queue manager QM1")) << first.out;
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u) << "--once leaves nothing running";
  ExpectTheFilesConfiguration();
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Name48("QM1").c_str()), 1);
  // The user script's queues were defined in the queue manager.
  std::ostringstream log;
  log << std::ifstream(home() + "/QMGRS/QM1/yksc.log").rdbuf();
  for (const char* queue : {"QLOCAL APP.REQUEST", "QLOCAL APP.REPLY", "QLOCAL QM2", "QREMOTE APP.REQUEST.QM2",
                            "QLOCAL DEMO.QUEUE"}) {
    EXPECT_TRUE(Contains(log.str(), std::string("ZYK3500: DEFINE ") + queue + " was successful.")) << queue;
  }

  const Output second = RunScript({"--once"});
  ASSERT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_TRUE(Contains(second.out, "CREATEYK.YKD: result 4, 3 sections applied, kept")) << second.out;
  EXPECT_FALSE(Contains(second.out, "created queue manager")) << second.out;
  EXPECT_TRUE(Contains(second.out, "got message: Hello from ykrun")) << second.out;
  ExpectTheFilesConfiguration();
}

}  // namespace
}  // namespace yk::testing
