// The listener and the responder as programs, each test in its own
// installation: starting and stopping the listener, its command lines, the
// hand-over of a connection to a responder, and a responder that is given
// no usable socket.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/os/installation.h"
#include "lib/os/local_socket.h"
#include "lib/os/message_loop.h"
#include "lib/os/pipe.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/tcp.h"
#include "lib/os/window.h"
#include "cmd/remote/tests/listener_test_support.h"
#include "testing/process_probe.h"
#include "testing/yk_testing.h"
#include "tools/listener_port.h"
#include "yk/ykmca.h"

namespace {

using namespace yk::remote::testing;
using yk::os::UniqueDescriptor;
using yk::testing::Child;
using yk::testing::WaitUntil;

constexpr uint32_t kBindFailure = 0x20009218;

TEST_F(ListenerTest, PublishesItselfRefusesASecondListenerAndEndsOnTheCloseMessage) {
  uint16_t port = 0;
  Child listener = StartListener(&port, {"-m", "QM1"});
  EXPECT_EQ(pCommBuffer->ListenerActive, 1u);
  EXPECT_EQ(pCommBuffer->ListenerPid, static_cast<uint32_t>(listener.pid()));
  EXPECT_EQ(CSCtrl->ListenerPid, static_cast<uint32_t>(listener.pid()));
  yk::os::WindowHandle window = pCommBuffer->ListenerWindow;
  ASSERT_NE(window, 0u);
  EXPECT_EQ(yk::os::FindWindow("zykListenerWindowClass", "Listener: QM1"), window);

  Child second = Child::StartProgram("yklistener", {"-t", "TCP", "-p", "0"});
  EXPECT_EQ(second.Wait(), 20);
  EXPECT_TRUE(listener.running());
  EXPECT_EQ(pCommBuffer->ListenerPid, static_cast<uint32_t>(listener.pid()));

  ASSERT_EQ(yk::os::PostMessage(window, yk::os::RegisterWindowMessage("ZYKCloseListener"), 1, 0),
            yk::os::MessageStatus::Ok);
  EXPECT_EQ(listener.Wait(), 0);
  EXPECT_EQ(pCommBuffer->ListenerActive, 0u);
  EXPECT_EQ(pCommBuffer->ListenerPid, 0u);
  EXPECT_EQ(pCommBuffer->ListenerWindow, 0u);
  EXPECT_TRUE(PortBinds(port));
  EXPECT_FALSE(yk::os::IsWindow(window));
}

TEST_F(ListenerTest, TheStopFlagAloneEndsItAndAnotherListenerCanStart) {
  uint16_t port = 0;
  Child listener = StartListener(&port);
  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(listener.Wait(), 0);
  EXPECT_EQ(pCommBuffer->ListenerActive, 0u);

  CSCtrl->ListenerStop = 0;
  Child next = StartListener(&port);
  EXPECT_EQ(CSCtrl->ListenerStop, 0u);
  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(next.Wait(), 0);
}

// The job pipe: the settings request gives the queue manager, the
// transport and the port bound (asked for as 0); the end request ends the
// listener with exit code 4.
TEST_F(ListenerTest, ItsJobPipeGivesTheSettingsAndEndsIt) {
  uint16_t port = 0;
  Child listener = StartListener(&port, {"-m", "QM1"});
  yk::os::NamedPipeClient pipe;
  ASSERT_TRUE(WaitUntil(
      [&] { return pipe.Open(cccJobPipeName(static_cast<uint32_t>(listener.pid()))) == 0; }));
  auto read_whole = [&](void* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
      yk::os::PipeTransfer read = pipe.Read(static_cast<char*>(buffer) + done, length - done);
      if (read.error != 0 || read.bytes == 0) return false;
      done += read.bytes;
    }
    return true;
  };
  cccJobRequest request{};
  request.Code = 3;
  ASSERT_EQ(pipe.Write(&request, sizeof request).error, 0);
  cccJobRequest reply{};
  ASSERT_TRUE(read_whole(&reply, sizeof reply));
  EXPECT_EQ(reply.Code, 4);
  EXPECT_EQ(reply.Value, 0u);
  unsigned char settings[432];
  ASSERT_TRUE(read_whole(settings, sizeof settings));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(settings), 48), "QM1" + std::string(45, ' '));
  uint32_t transport = 0;
  int32_t settings_port = 0;
  int32_t socket = 0;
  uint32_t reserved = 1;
  std::memcpy(&transport, settings + 48, 4);
  std::memcpy(&settings_port, settings + 52, 4);
  std::memcpy(&socket, settings + 56, 4);
  std::memcpy(&reserved, settings + 428, 4);
  EXPECT_EQ(transport, 2u);
  EXPECT_EQ(settings_port, port);
  EXPECT_EQ(socket, -1);
  EXPECT_EQ(reserved, 0u);

  request.Code = 5;
  ASSERT_EQ(pipe.Write(&request, sizeof request).error, 0);
  ASSERT_TRUE(read_whole(&reply, sizeof reply));
  EXPECT_EQ(reply.Code, 6);
  EXPECT_EQ(reply.Value, 0u);
  EXPECT_EQ(listener.Wait(), 4);
}

// The files of the run folder that belong to job pipes (each is named
// after its program's process id).
std::vector<std::string> JobPipeFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(yk::os::RunDir())) {
    const std::string name = entry.path().filename().string();
    if (name.find("PIPE") != std::string::npos) files.push_back(name);
  }
  return files;
}

// Every end of the listener takes its job pipe's socket and lock files with
// it: a stop by its close message, by the stop flag or by the job pipe's
// end request, and an end because its port is taken. Those of a listener
// that was killed go with the next listener's start. So however many
// listeners ran, none of their files is left.
TEST_F(ListenerTest, NoEndLeavesItsJobPipeBehind) {
  const uint32_t close_message = yk::os::RegisterWindowMessage("ZYKCloseListener");
  BusyPort busy = MakeBusyPort();
  for (const char* end : {"killed", "close message", "stop flag", "end request", "port taken"}) {
    SCOPED_TRACE(end);
    const std::string how = end;
    uint16_t port = 0;
    Child listener = how == "port taken"
                         ? Child::StartProgram("yklistener", {"-t", "TCP", "-p", std::to_string(busy.port)})
                         : StartListener(&port);
    const std::string pipe_name = cccJobPipeName(static_cast<uint32_t>(listener.pid()));
    const std::string file = yk::os::LocalSocketPath("pipe", pipe_name);
    if (how == "port taken") {
      EXPECT_EQ(listener.Wait(), 20);
      EXPECT_FALSE(std::filesystem::exists(file));
      EXPECT_FALSE(std::filesystem::exists(file + ".lock"));
      continue;
    }
    if (how == "killed") {
      listener.Kill(SIGKILL);
      listener.Wait();
      EXPECT_TRUE(std::filesystem::exists(file + ".lock"));
      // The stop flag of a listener that had no time to clear it.
      CSCtrl->ListenerStop = 0;
      continue;
    }
    yk::os::NamedPipeClient pipe;
    ASSERT_TRUE(WaitUntil([&] { return pipe.Open(pipe_name) == 0; }));
    EXPECT_TRUE(std::filesystem::exists(file));
    int expected_exit = 0;
    if (how == "close message") {
      pipe.Close();
      ASSERT_EQ(yk::os::PostMessage(pCommBuffer->ListenerWindow, close_message, 1, 0), yk::os::MessageStatus::Ok);
    } else if (how == "stop flag") {
      pipe.Close();
      CSCtrl->ListenerStop = 1;
    } else {
      cccJobRequest request{};
      request.Code = 5;
      ASSERT_EQ(pipe.Write(&request, sizeof request).error, 0);
      expected_exit = kJobPipeEndExitCode;
    }
    EXPECT_EQ(listener.Wait(), expected_exit);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file + ".lock"));
    CSCtrl->ListenerStop = 0;
  }
  EXPECT_EQ(JobPipeFiles(), std::vector<std::string>{});
}

// The job pipe serves one client at a time: one that holds it without a
// word keeps a caller asking for the port from an answer, but not for ever;
// the caller gets the port once the pipe is free.
TEST_F(ListenerTest, AskingForThePortEndsWhileAnotherClientHoldsTheJobPipe) {
  uint16_t port = 0;
  Child listener = StartListener(&port);
  const uint32_t pid = static_cast<uint32_t>(listener.pid());
  yk::os::NamedPipeClient silent;
  ASSERT_TRUE(WaitUntil([&] { return silent.Open(cccJobPipeName(pid)) == 0; }));
  // The monitor serves this client: it answers its request.
  cccJobRequest request{};
  request.Code = 9;
  ASSERT_EQ(silent.Write(&request, sizeof request).error, 0);
  cccJobRequest reply{};
  ASSERT_EQ(silent.Read(&reply, sizeof reply).bytes, sizeof reply);

  std::future<uint16_t> asked = std::async(std::launch::async, [&] { return yk::qmsetup::ListenerPort(pid); });
  const bool ended = asked.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  silent.Close();  // an ask still waiting is answered now
  EXPECT_TRUE(ended) << "the ask did not end while the pipe was held";
  EXPECT_EQ(asked.get(), ended ? 0 : port);

  EXPECT_TRUE(WaitUntil([&] { return yk::qmsetup::ListenerPort(pid) == port; }));
  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(listener.Wait(), 0);
}

// Command lines on which the listener never listens: the exit code, the
// message it keeps in the control block, and what it says on standard
// error. "BUSY" stands for a port in use.
TEST_F(ListenerTest, CommandLinesThatEndTheListener) {
  struct Case {
    std::vector<std::string> arguments;
    const char* qm_ini;
    int exit_code;
    uint32_t kept;
    std::string said;
  };
  const std::string no_transport = "yklistener: ended with 0x20009223 (no protocol specified); inserts 0, 0\n";
  const std::string bad_format = "yklistener: ended with 0x10009226 (bad listener parameter format); inserts 0, 0, ";
  const Case cases[] = {
      {{"-p", "1414", "-t", "TCP"}, "", 20, rrcE_NO_PROTOCOL_SPECIFIED, no_transport},
      {{"-d", "1"}, "", 20, rrcE_NO_PROTOCOL_SPECIFIED, no_transport},
      {{}, "", 20, rrcE_NO_PROTOCOL_SPECIFIED, no_transport},
      // Why it ends comes first, then the command line's warning it ends with.
      {{"-t", "FOO"}, "", 20, rrcE_UNRECOGNISED_PROTOCOL,
       "yklistener: 0x20009221 (unrecognised protocol); inserts 0, 0, FOO\n" + bad_format},
      {{"-t", "TCP", "-d", "1"}, "", 10, 0x10009226, bad_format},
      {{"-t", "TCP", "-n", "TP1"}, "", 10, 0x10009226, bad_format},
      {{"?"}, "", 10, 0x10009226, bad_format},
      {{"-t", "TCP", "stray"}, "", 10, 0x10009226, bad_format},
      {{"-t", "TCP", "-p", "14x"}, "", 10, 0x10009226, bad_format},
      {{"-t", "TCP", "-p", "70000"}, "", 10, 0x10009226, bad_format},
      {{"-t", "SERIAL"}, "", 20, 0x20009214, "yklistener: ended with 0x20009214 (bad protocol type)"},
      {{"-t", "NETBIOS", "-l", "NODE1"}, "", 20, 0x20009215,
       "yklistener: ended with 0x20009215 (no communications manager); inserts 0, 0, NETBIOS\n"},
      // Without a local name its settings are incomplete before its library is asked.
      {{"-t", "NETBIOS"}, "", 20, 0x20009227,
       "yklistener: ended with 0x20009227 (no listener name); inserts 0, 0, NETBIOS\n"},
      {{"-t", "SPX", "-x", "1f"}, "", 20, 0x20009215,
       "yklistener: ended with 0x20009215 (no communications manager); inserts 0, 0, SPX\n"},
      {{"-t", "TCP", "-p", "BUSY"}, "", 20, kBindFailure,
       "yklistener: ended with 0x20009218 (listener bind failure); inserts BUSY, 10048"},
      {{"-t", "TCP"}, "TCP:\n  PORT=BUSY\n", 20, kBindFailure,
       "yklistener: ended with 0x20009218 (listener bind failure); inserts BUSY, 10048"},
  };
  BusyPort busy = MakeBusyPort();
  std::string busy_text = std::to_string(busy.port);
  auto with_port = [&](std::string text) {
    if (size_t at = text.find("BUSY"); at != std::string::npos) text.replace(at, 4, busy_text);
    return text;
  };
  for (const Case& c : cases) {
    std::string shown;
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      shown += argument + " ";
      arguments.push_back(with_port(argument));
    }
    SCOPED_TRACE(shown);
    WriteQmIni(with_port(c.qm_ini));
    CSCtrl->ListenerMsgCode = 0;
    ::testing::internal::CaptureStderr();
    Child listener = Child::StartProgram("yklistener", arguments);
    EXPECT_EQ(listener.Wait(), c.exit_code);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(with_port(c.said)), std::string::npos) << said;
    EXPECT_EQ(CSCtrl->ListenerMsgCode, c.kept);
    if (c.kept == kBindFailure) {
      EXPECT_EQ(CSCtrl->ListenerMsgInsert1, busy.port);
    }
    EXPECT_EQ(pCommBuffer->ListenerActive, 0u);
  }
}

// The listen loop's job start reads the default queue manager's record,
// the one of the queue manager that runs: after a stop there is none, and
// the listener ends at once saying so.
TEST_F(ListenerTest, WithoutARunningQueueManagerItEndsAtOnce) {
  yk::os::RegistryKey::Open(yk::os::kProductKey, yk::os::RegAccess::ReadWrite).SetDword("ActiveQueueManager", 0);
  CSCtrl->ListenerMsgCode = 0;
  ::testing::internal::CaptureStderr();
  Child listener = Child::StartProgram("yklistener", {"-t", "TCP", "-p", "0"});
  EXPECT_EQ(listener.Wait(), 20);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("yklistener: ended with 0x2080080B (queue manager not available)"), std::string::npos)
      << said;
  EXPECT_EQ(CSCtrl->ListenerMsgCode, 0x20009546u);
  EXPECT_EQ(CSCtrl->ListenerMsgInsert1, 0x2080080Bu);
}

// Transport words that name TCP, and a -p that wins over qm.ini's PORT.
TEST_F(ListenerTest, TransportWordsAndPortsThatListen) {
  BusyPort busy = MakeBusyPort();
  WriteQmIni("TCP:\n  PORT=" + std::to_string(busy.port) + "\n");
  for (const char* transport : {"TCP", "tcp", "TCPX"}) {
    SCOPED_TRACE(transport);
    uint16_t port = 0;
    Child listener = StartListener(&port, {}, transport);
    EXPECT_NE(port, busy.port);
    CSCtrl->ListenerStop = 1;
    EXPECT_EQ(listener.Wait(), 0);
    CSCtrl->ListenerStop = 0;
  }
}

// Stops reach a responder through its channel window: a stop (mode 0)
// followed by the notice that the channel started still ends it (the
// notice clears only a lost connection, never a stop), and so does a kill
// (mode 3).
TEST_F(ListenerTest, AResponderEndsOnAStopEvenWhenTheStartedNoticeFollows) {
  uint16_t port = 0;
  Child listener = StartListener(&port, {"-m", "QM1"});
  const uint32_t stop = yk::os::RegisterWindowMessage("ZYKStopChannel");
  for (uint32_t mode : {0u, 3u}) {
    SCOPED_TRACE(mode);
    // A partner that says nothing keeps the responder waiting for it.
    UniqueDescriptor client;
    ASSERT_NE(StartResponderOn(&client, {"-m", "QM1"}), 0u);
    yk::os::WindowHandle window = 0;
    ASSERT_TRUE(WaitUntil([&] {
      window = yk::os::FindWindow("zykChannelWindowClass", "");
      return window != 0;
    }));
    ASSERT_EQ(yk::os::PostMessage(window, stop, mode, 0), yk::os::MessageStatus::Ok);
    if (mode == 0) yk::os::PostMessage(window, yk::os::WM_USER + 0x1005, 1, 0);
    EXPECT_TRUE(WaitUntil([&] { return ChannelProcesses().empty(); }));
    EXPECT_FALSE(yk::os::IsWindow(window));
  }
  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(listener.Wait(), 0);
}

// A responder whose partner never says a word ends by itself and closes
// its end.
TEST_F(ListenerTest, AResponderWhosePartnerStaysSilentEnds) {
  UniqueDescriptor silent;
  const uint32_t pid = StartResponderOn(&silent, {"-m", "QM1"});
  ASSERT_NE(pid, 0u);
  const yk::os::ProcessId responder = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
  if (responder) {
    EXPECT_EQ(yk::os::WaitForProcess(responder, 180000), yk::os::ProcessWait::Ended);
  }
  EXPECT_TRUE(EndedWithoutAWord(silent, 60000));
}

// A responder without a connected TCP socket under the number it is given
// ends at once, runs no channel and claims no status entry.
TEST_F(ListenerTest, AResponderWithoutAUsableSocketEnds) {
  const std::vector<std::vector<std::string>> command_lines = {
      {}, {"-m", "QM1"}, {"-x", "0"}, {"-x", "99"}, {"-x", "abc"}, {"-x", "-1"},
  };
  for (const auto& arguments : command_lines) {
    SCOPED_TRACE(arguments.empty() ? "no options" : arguments.back());
    Child responder = Child::StartProgram("ykresponder", arguments);
    EXPECT_EQ(responder.Wait(), 20);
  }
  // A socket that is open but not connected: the listening socket itself.
  BusyPort busy = MakeBusyPort();
  std::string number = std::to_string(busy.socket.get());
  std::string list = std::string("ykresponder") + '\0' + "-x" + '\0' + number + '\0' + '\0';
  int32_t handed = busy.socket.get();
  uint32_t pid = 0;
  ASSERT_EQ(xcsExecProgramPassing("ykresponder", list.c_str(), &handed, 1, &pid), 0u);
  // A responder that ended already cannot be looked up any more.
  const yk::os::ProcessId started = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
  if (started) {
    EXPECT_EQ(yk::os::WaitForProcess(started, 60000), yk::os::ProcessWait::Ended);
  }

  EXPECT_TRUE(ChannelProcesses().empty());
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  EXPECT_EQ(rrxAccessStatusTable(0, &work), rrcE_NOT_FOUND);
}

}  // namespace
