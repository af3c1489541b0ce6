#include "lib/os/pipe.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/os/installation.h"
#include "lib/os/local_socket.h"
#include "testing/yk_testing.h"

namespace {

using yk::os::NamedPipeClient;
using yk::os::NamedPipeServer;
using yk::os::PipeTransfer;
using yk::testing::Child;

// The job pipe's name and request form, as the channel programs use them.
std::string JobPipeName(int pid) { return "\\\\.\\PIPE\\Yarkon\\" + std::to_string(pid); }

struct Request {
  int16_t code;
  uint16_t reserved;
  uint32_t value;
};
static_assert(sizeof(Request) == 8);

template <typename Pipe>
bool ReadExactly(Pipe& pipe, void* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    PipeTransfer got = pipe.Read(static_cast<char*>(buffer) + done, length - done);
    if (got.error != 0 || got.bytes == 0) return false;
    done += got.bytes;
  }
  return true;
}

// Marks, in YKHOME, that a pipe client of this process has connected.
std::string ConnectedMarker(int pid) { return yk::os::HomeDir() + "/pipe-client-" + std::to_string(pid); }

// Sends requests with codes argv[2..] to the pipe argv[1]; each reply must
// carry the code + 1 and the value 7.
YK_CHILD_ROLE(pipe_client) {
  NamedPipeClient pipe;
  if (pipe.Open(argv[1]) != 0) return 10;
  std::ofstream(ConnectedMarker(getpid())) << "connected";
  for (int i = 2; i < argc; ++i) {
    Request request{static_cast<int16_t>(std::atoi(argv[i])), 0, 0};
    if (pipe.Write(&request, sizeof request).error != 0) return 11;
    Request reply;
    if (!ReadExactly(pipe, &reply, sizeof reply)) return 12;
    if (reply.code != request.code + 1 || reply.value != 7) return 13;
  }
  return 0;
}

// Answers each 8-byte request of the current client until it closes.
void Serve(NamedPipeServer& pipe) {
  Request request;
  while (ReadExactly(pipe, &request, sizeof request)) {
    Request reply{static_cast<int16_t>(request.code + 1), 0, 7};
    ASSERT_EQ(pipe.Write(&reply, sizeof reply).error, 0);
  }
  pipe.Disconnect();
}

using Pipes = yk::testing::InstallationTest;

TEST_F(Pipes, RequestsAndRepliesWithOneClientAfterAnother) {
  NamedPipeServer pipe;
  std::string name = JobPipeName(getpid());
  ASSERT_EQ(pipe.Create(name), 0);
  // A client that connects before the server waits counts as connected.
  Child first = Child::StartRole("pipe_client", {name, "1", "3", "9"});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return std::filesystem::exists(ConnectedMarker(first.pid())); },
                                     std::chrono::seconds(30)));
  ASSERT_EQ(pipe.WaitForClient(10000), 0);
  EXPECT_EQ(pipe.WaitForClient(0), EISCONN);
  Serve(pipe);
  EXPECT_EQ(first.Wait(), 0);

  Child second = Child::StartRole("pipe_client", {name, "5"});
  ASSERT_EQ(pipe.WaitForClient(10000), 0);
  Serve(pipe);
  EXPECT_EQ(second.Wait(), 0);

  EXPECT_EQ(pipe.WaitForClient(50), ETIMEDOUT);
}

YK_CHILD_ROLE(pipe_server) {
  NamedPipeServer pipe;
  if (pipe.Create(argv[1]) != 0) return 10;
  pause();
  return 0;
}

TEST_F(Pipes, ASecondServerIsRefusedAndADeadServersNameIsTakenOver) {
  std::string name = JobPipeName(4242);
  NamedPipeClient client;
  EXPECT_EQ(client.Open(name), ENOENT);
  Child owner = Child::StartRole("pipe_server", {name});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return client.Open(name) == 0; }));
  client.Close();

  NamedPipeServer second;
  EXPECT_EQ(second.Create(name), EADDRINUSE);
  EXPECT_EQ(client.Open(name), 0);  // the refused server did not disturb the owner
  client.Close();

  owner.Kill(SIGKILL);
  owner.Wait();
  EXPECT_EQ(client.Open(name), ECONNREFUSED);
  ASSERT_EQ(second.Create(name), 0);
  Child user = Child::StartRole("pipe_client", {name, "1"});
  ASSERT_EQ(second.WaitForClient(10000), 0);
  Serve(second);
  EXPECT_EQ(user.Wait(), 0);
  second.Close();
  EXPECT_EQ(client.Open(name), ENOENT);
}

// A client that holds the server without a word keeps the others waiting;
// one opened with a time-out neither waits in a full queue nor for an
// answer that cannot come, and is answered once the server is free.
TEST_F(Pipes, AClientWithATimeOutIsNotHeldUpByAServerThatIsBusy) {
  NamedPipeServer pipe;
  const std::string name = JobPipeName(getpid());
  ASSERT_EQ(pipe.Create(name), 0);
  NamedPipeClient silent;
  ASSERT_EQ(silent.Open(name), 0);
  ASSERT_EQ(pipe.WaitForClient(10000), 0);

  NamedPipeClient waiting;
  ASSERT_EQ(waiting.Open(name, 100), 0);
  Request request{1, 0, 0};
  ASSERT_EQ(waiting.Write(&request, sizeof request).error, 0);
  Request reply{};
  EXPECT_EQ(waiting.Read(&reply, sizeof reply).error, ETIMEDOUT);

  // More clients than the queue holds: the first one refused is not kept
  // waiting for room.
  std::vector<NamedPipeClient> queued;
  int refused = 0;
  for (int i = 0; i < 1000 && refused == 0; ++i) {
    NamedPipeClient client;
    refused = client.Open(name, 100);
    if (refused == 0) queued.push_back(std::move(client));
  }
  EXPECT_EQ(refused, EAGAIN);
  queued.clear();

  // Once the silent client has gone, the waiting one's request is served.
  silent.Close();
  ASSERT_TRUE(yk::testing::WaitUntil([&] {
    pipe.Disconnect();
    return pipe.WaitForClient(10000) == 0 && ReadExactly(pipe, &request, sizeof request);
  }));
  Request answer{static_cast<int16_t>(request.code + 1), 0, 7};
  ASSERT_EQ(pipe.Write(&answer, sizeof answer).error, 0);
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadExactly(waiting, &reply, sizeof reply); }));
  EXPECT_EQ(reply.code, 2);
}

// A name is withdrawn only by the process that holds it: its server still
// waits, but the name is gone (its socket and lock files) and no client
// reaches it any more.
TEST_F(Pipes, OnlyTheHolderWithdrawsAName) {
  const std::string theirs = JobPipeName(4243);
  Child owner = Child::StartRole("pipe_server", {theirs});
  NamedPipeClient client;
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return client.Open(theirs) == 0; }));
  client.Close();
  yk::os::WithdrawPipeName(theirs);
  EXPECT_EQ(client.Open(theirs), 0);
  client.Close();
  EXPECT_TRUE(std::filesystem::exists(yk::os::LocalSocketPath("pipe", theirs) + ".lock"));

  const std::string ours = JobPipeName(4244);
  NamedPipeServer server;
  ASSERT_EQ(server.Create(ours), 0);
  yk::os::WithdrawPipeName(ours);
  EXPECT_FALSE(std::filesystem::exists(yk::os::LocalSocketPath("pipe", ours)));
  EXPECT_FALSE(std::filesystem::exists(yk::os::LocalSocketPath("pipe", ours) + ".lock"));
  EXPECT_EQ(client.Open(ours), ENOENT);
  EXPECT_TRUE(server.is_open());
  server.Close();
  owner.Kill(SIGKILL);
  owner.Wait();
}

// The files of a pipe name do not outlive its server: a server that closes
// removes its socket and lock files, and those of a server that was killed
// are removed by the next server that takes a name, so the run folder does
// not fill with one pair for every process that served a job pipe.
TEST_F(Pipes, NoFileOfAPipeNameOutlivesItsServer) {
  const auto files_of = [](const std::string& name) {
    const std::string path = yk::os::LocalSocketPath("pipe", name);
    return std::vector<bool>{std::filesystem::exists(path), std::filesystem::exists(path + ".lock")};
  };
  const std::vector<bool> none = {false, false};
  const std::string closed = JobPipeName(4245);
  {
    NamedPipeServer server;
    ASSERT_EQ(server.Create(closed), 0);
    EXPECT_EQ(files_of(closed), (std::vector<bool>{true, true}));
  }
  EXPECT_EQ(files_of(closed), none);

  const std::string killed = JobPipeName(4246);
  Child owner = Child::StartRole("pipe_server", {killed});
  NamedPipeClient client;
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return client.Open(killed) == 0; }));
  client.Close();
  owner.Kill(SIGKILL);
  owner.Wait();
  EXPECT_EQ(files_of(killed), (std::vector<bool>{true, true}));
  // A lock file of another kind in the folder is its owner's business,
  // whatever it says.
  const std::string foreign = yk::os::RunDir() + "/definition-run.lock";
  std::ofstream(foreign) << "999999999 1\n";
  NamedPipeServer next;
  ASSERT_EQ(next.Create(JobPipeName(4247)), 0);
  EXPECT_EQ(files_of(killed), none);
  EXPECT_TRUE(std::filesystem::exists(foreign));
  next.Close();
  EXPECT_EQ(files_of(JobPipeName(4247)), none);
}

YK_CHILD_ROLE(pipe_other_user) {
  if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 9;
  NamedPipeClient pipe;
  if (pipe.Open(argv[1]) != 0) return 10;  // the test opened the way to the socket
  Request request{1, 0, 0};
  pipe.Write(&request, sizeof request);
  char byte;
  PipeTransfer got = pipe.Read(&byte, 1);
  return got.bytes == 0 ? 0 : 11;  // dropped without an answer
}

TEST_F(Pipes, AClientOfAnotherUserIsDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  std::string name = JobPipeName(getpid());
  NamedPipeServer pipe;
  ASSERT_EQ(pipe.Create(name), 0);
  ASSERT_EQ(chmod(yk::os::HomeDir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(yk::os::RunDir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(yk::os::LocalSocketPath("pipe", name).c_str(), 0777), 0);
  // The server keeps waiting for a client until the stranger has been
  // dropped and has ended: however slowly the stranger starts, its
  // connection is refused by a wait that finds no client.
  Child stranger = Child::StartRole("pipe_other_user", {name});
  int stranger_code = -1;
  ASSERT_TRUE(yk::testing::WaitUntil([&] {
    EXPECT_EQ(pipe.WaitForClient(100), ETIMEDOUT);
    return (stranger_code = stranger.Wait(std::chrono::milliseconds(0))) != -1;
  }, std::chrono::seconds(30)));
  EXPECT_EQ(stranger_code, 0);
  Child friendly = Child::StartRole("pipe_client", {name, "2"});
  ASSERT_EQ(pipe.WaitForClient(10000), 0);
  Serve(pipe);
  EXPECT_EQ(friendly.Wait(), 0);
}

}  // namespace
