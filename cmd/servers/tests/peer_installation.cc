/*
 * Drives a second installation through real child programs that get YKHOME set to
 * `<parent_home>/peer`, so this process keeps its own home. Results come back as exit codes and
 * through the log on disk: QueueDepth plays a DISPLAY command, then parses what Log reads.
 * StartQueueManager has to come before Play and QueueDepth, because Log finds its directory by the
 * mark of a created queue manager.
 */
#include "cmd/servers/tests/peer_installation.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "cmd/remote/tests/listener_test_support.h"
#include "cmd/servers/tests/ykscript_test_support.h"
#include "lib/os/installation.h"

namespace yk::testing {
namespace {

// The directory holding the created-mark of a queue manager under `home`,
// with a trailing '/'; empty when there is none.
std::string QueueManagerDirectory(const std::string& home) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
    // The first mark met wins, and the iteration order is unspecified, so the result is definite
    // only with one queue manager under `home`.
    if (it->path().filename() == "ykqmgr.created") return it->path().parent_path().string() + "/";
  }
  return {};
}

}  // namespace

PeerInstallation::PeerInstallation(const std::string& parent_home) : home_(parent_home + "/peer") {
  EXPECT_TRUE(yk::os::MakeOwnerOnlyDirectory(home_)) << home_;
}

PeerInstallation::~PeerInstallation() {
  listener_ = Child();
  RemoveInstallation(home_);
}

int PeerInstallation::Run(const std::string& program, const std::vector<std::string>& args) {
  Child child = Child::StartProgram(program, args, {"YKHOME=" + home_});
  return child.Wait(std::chrono::seconds(60));
}

bool PeerInstallation::StartQueueManager(const std::string& name) {
  const int code = Run("ykrun", {"start", name});
  EXPECT_EQ(code, 0) << "ykrun start " << name << " in " << home_;
  qmgr_ = name;
  return code == 0;
}

int PeerInstallation::Play(const std::string& text) {
  const std::string path = home_ + "/play.tst";
  WriteFile(path, text);
  return Run("ykscript", {path});
}

std::string PeerInstallation::Log() const { return ReadFile(QueueManagerDirectory(home_) + "yksc.log"); }

uint16_t PeerInstallation::StartListener() {
  listener_ = Child::StartProgram("yklistener", {"-t", "TCP", "-p", "0"}, {"YKHOME=" + home_});
  uint16_t port = 0;
  EXPECT_TRUE(WaitUntil([&] {
    // A listener that has already ended stops the wait at once with port still 0, so the check
    // below fails without using up the time-out.
    if (!listener_.running()) return true;
    port = yk::remote::testing::ListeningPort(listener_.pid());
    return port != 0;
  }));
  EXPECT_NE(port, 0) << "yklistener in " << home_;
  return port;
}

int32_t PeerInstallation::QueueDepth(const std::string& queue) {
  if (Play("DISPLAY QUEUE(" + queue + ") CURDEPTH\n") != 0) return -1;
  const std::string log = Log();
  const size_t at = log.find("CURDEPTH(");
  if (at == std::string::npos) return -1;
  // The 9 skips "CURDEPTH(" and strtol stops at the closing parenthesis: "CURDEPTH(12)" gives 12.
  return static_cast<int32_t>(std::strtol(log.c_str() + at + 9, nullptr, 10));
}

}  // namespace yk::testing
