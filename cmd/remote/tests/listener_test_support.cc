#include "cmd/remote/tests/listener_test_support.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/os/local_socket.h"
#include "lib/os/tcp.h"
#include "lib/os/window.h"
#include "testing/process_probe.h"
#include "testing/segment_bytes.h"
#include "yk/ykmca.h"

namespace yk::remote::testing {
namespace {

using yk::os::UniqueDescriptor;
using yk::testing::WaitUntil;

}  // namespace

bool PortBinds(uint16_t port) {
  UniqueDescriptor socket;
  return yk::os::TcpOpen(&socket) == 0 &&
         yk::os::TcpSetOption(socket.get(), yk::os::TcpOption::ReuseAddress, true) == 0 &&
         yk::os::TcpBind(socket.get(), {yk::os::kTcpAnyAddress, port}) == 0 && yk::os::TcpListen(socket.get(), 1) == 0;
}

uint16_t ListeningPort(int32_t pid) {
  const std::vector<uint16_t> ports = yk::os::TcpPortsListenedOnBy(pid);
  return ports.empty() ? 0 : ports.front();
}

int AcceptQueued(uint16_t port) {
  for (const yk::os::TcpListeningSocket& socket : yk::os::TcpListeningSockets()) {
    if (socket.port == port) return socket.queued;
  }
  return 0;
}

UniqueDescriptor Connect(uint16_t port) {
  EXPECT_TRUE(WaitUntil([&] { return AcceptQueued(port) < 4; }));
  UniqueDescriptor socket;
  EXPECT_EQ(yk::os::TcpOpen(&socket), 0);
  EXPECT_EQ(yk::os::TcpConnect(socket.get(), {yk::os::kTcpLoopbackAddress, port}), 0);
  return socket;
}

std::vector<uint8_t> FirstSegment(uint32_t length) {
  return yk::testing::SegmentBytes(rfpTST_INITIAL_DATA, length);
}

uint32_t StartResponderOn(UniqueDescriptor* client, const std::vector<std::string>& options) {
  BusyPort busy = MakeBusyPort();
  UniqueDescriptor accepted;
  yk::os::TcpEndpoint peer;
  if (yk::os::TcpOpen(client) != 0 || yk::os::TcpConnect(client->get(), {yk::os::kTcpLoopbackAddress, busy.port}) != 0 ||
      yk::os::TcpAccept(busy.socket.get(), &accepted, &peer) != 0) {
    ADD_FAILURE() << "no connection for the responder";
    return 0;
  }
  std::string list = std::string("ykresponder") + '\0';
  for (const std::string& option : options) list += option + '\0';
  list += std::string("-x") + '\0' + std::to_string(accepted.get()) + '\0' + '\0';
  int32_t handed = accepted.get();
  uint32_t pid = 0;
  EXPECT_EQ(xcsExecProgramPassing("ykresponder", list.c_str(), &handed, 1, &pid), 0u);
  return pid;
}

bool EndedWithoutAWord(const UniqueDescriptor& client, int64_t timeout_ms) {
  int error = 0;
  if (yk::os::TcpWaitReadable(client.get(), timeout_ms, &error) != 1) return false;
  char byte = 0;
  size_t received = 1;
  const int failed = yk::os::TcpReceive(client.get(), &byte, 1, &received);
  return received == 0 && (failed == 0 || failed == ECONNRESET);
}

std::set<int32_t> ChannelProcesses() {
  std::set<int32_t> pids;
  for (const auto& window : yk::os::EnumerateTopLevelWindows()) {
    if (window.class_name == "zykChannelWindowClass") pids.insert(window.owner_pid);
  }
  return pids;
}

size_t RespondersAdopted() {
  const std::string own = std::to_string(getpid());
  size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string number = entry.path().filename().string();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    // The fields of stat: pid, (name), state, parent pid.
    std::istringstream stat(yk::testing::ReadProcFile(std::stoi(number), "stat").value_or(""));
    std::string pid, name, state, parent;
    if (stat >> pid >> name >> state >> parent && name == "(ykresponder)" && parent == own) ++count;
  }
  return count;
}

std::vector<std::pair<int, std::string>> Descriptors(int32_t pid) {
  std::vector<std::pair<int, std::string>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code link_error;
    std::string target = std::filesystem::read_symlink(entry.path(), link_error).string();
    found.emplace_back(std::stoi(entry.path().filename().string()), target);
  }
  return found;
}

void ListenerTest::SetUp() {
  InstallationTest::SetUp();
  // Holding the control block and the CommBuffer open keeps what the
  // programs leave in them after they ended.
  ASSERT_TRUE(yk::common::LoadCommonServices());
  ASSERT_NE(yk::ipc::OpenCommBuffer(), nullptr);
  // The job start of the listen loop reads the default queue manager's
  // details from its record (no queue manager needs to run).
  yk::testing::RegisterQueueManager("QM1", 1);
}

void ListenerTest::TearDown() {
  yk::ipc::CloseCommBuffer();
  yk::common::UnloadCommonServices();
  InstallationTest::TearDown();
}

void ListenerTest::WriteQmIni(const std::string& text) {
  std::filesystem::create_directories(home() + "/data");
  std::ofstream(home() + "/data/qm.ini") << text;
}

yk::testing::Child ListenerTest::StartListener(uint16_t* port, const std::vector<std::string>& extra,
                                               const std::string& transport) {
  std::vector<std::string> arguments = {"-t", transport, "-p", "0"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  yk::testing::Child listener = yk::testing::Child::StartProgram("yklistener", arguments);
  *port = 0;
  // The listener publishes itself before it binds: only then are the
  // descriptors of the process its own (a child that has not yet started
  // the program still holds the test's). Its job monitor makes its pipe on
  // a thread of its own, perhaps after the bind: a count of the listener's
  // descriptors is taken once the pipe is there too.
  const std::string job_pipe =
      yk::os::LocalSocketPath("pipe", cccJobPipeName(static_cast<uint32_t>(listener.pid())));
  EXPECT_TRUE(WaitUntil([&] {
    if (!listener.running()) return true;
    if (pCommBuffer->ListenerPid != static_cast<uint32_t>(listener.pid())) return false;
    *port = ListeningPort(listener.pid());
    std::error_code error;
    return *port != 0 && std::filesystem::exists(job_pipe, error);
  }));
  EXPECT_NE(*port, 0);
  return listener;
}

}  // namespace yk::remote::testing
