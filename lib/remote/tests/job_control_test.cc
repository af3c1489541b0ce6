// Job control: the exit code classes of the job end, the job start's
// refusals, and the job pipe of a real program (a child role that starts its
// job with the monitor), spoken to as another process would.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/services/process_services.h"
#include "lib/os/local_socket.h"
#include "lib/os/message_loop.h"
#include "lib/os/pipe.h"
#include "lib/os/thread.h"
#include "lib/remote/status_table.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykadmin_reasons.h"
#include "yk/ykmca.h"

namespace {

using yk::mca::testing::ChannelLibraryTest;
using yk::testing::Child;

// The settings record a listener hands over after its {4, 0}.
constexpr uint32_t kSettingsLength = 432;

uint32_t WritingCallback(cccJobPipe* pipe) {
  cccJobRequest reply{};
  reply.Code = 4;
  std::vector<uint8_t> settings(kSettingsLength);
  for (uint32_t i = 0; i < kSettingsLength; ++i) settings[i] = static_cast<uint8_t>(i * 13);
  uint32_t written = 0;
  uint32_t code = cccProcessSend(pipe, &reply, sizeof reply, &written);
  if (code != 0) return code;
  return cccProcessSend(pipe, settings.data(), kSettingsLength, &written);
}

uint32_t FailingCallback(cccJobPipe*) { return 5; }

// A channel program's job: argv[1] names the callback given to the job
// start ("none", "writes", "fails"); with argv[2] "window" the program also
// owns a channel window and ends with its message loop's exit code.
YK_CHILD_ROLE(job_program) {
  const std::string kind = argv[1];
  cccJobCallback callback = kind == "writes" ? WritingCallback
                            : kind == "fails" ? FailingCallback
                                              : nullptr;
  rrxErrorBlock error;
  if (cccJobStart(argv[0], 1, &error, 1, callback) != 0) return 30;
  if (argc > 2 && std::string(argv[2]) == "window") {
    if (!yk::os::RegisterWindowClass(yk::mca::kChannelWindowClass, yk::os::DefaultWindowProcedure) ||
        yk::os::CreateWindow(yk::mca::kChannelWindowClass, "Caller: JOB") == 0) {
      return 31;
    }
    return yk::os::RunMessageLoop();
  }
  for (;;) yk::os::SleepMilliseconds(1000);
}

class JobControlTest : public ChannelLibraryTest {
 protected:
  void SetUp() override {
    ChannelLibraryTest::SetUp();
    yk::testing::RegisterQueueManager("QM1", 1);
  }

  // Starts the job program and connects to its job pipe.
  void StartJob(const std::string& callback_kind) {
    program_ = Child::StartRole("job_program", {callback_kind});
    ASSERT_GT(program_.pid(), 0);
    Connect(&client_);
  }

  void Connect(yk::os::NamedPipeClient* client) {
    const std::string name = cccJobPipeName(static_cast<uint32_t>(program_.pid()));
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return client->Open(name) == 0; }))
        << "the job pipe of the program never appeared";
  }

  void Send(int16_t code, const std::vector<uint8_t>& extra = {}) {
    std::vector<uint8_t> bytes(sizeof(cccJobRequest));
    cccJobRequest request{};
    request.Code = code;
    request.Value = 0xDEADBEEF;  // not looked at
    std::memcpy(bytes.data(), &request, sizeof request);
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    ASSERT_EQ(client_.Write(bytes.data(), bytes.size()).error, 0);
  }

  // Reads exactly `length` bytes; false when the pipe ended first.
  static bool ReadWhole(yk::os::NamedPipeClient& client, void* buffer, size_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < length;) {
      yk::os::PipeTransfer read = client.Read(bytes + done, length - done);
      if (read.error != 0 || read.bytes == 0) return false;
      done += read.bytes;
    }
    return true;
  }

  cccJobRequest ReadReply() { return ReadReplyFrom(client_); }
  static cccJobRequest ReadReplyFrom(yk::os::NamedPipeClient& client) {
    cccJobRequest reply{};
    EXPECT_TRUE(ReadWhole(client, &reply, sizeof reply));
    return reply;
  }

  Child program_;
  yk::os::NamedPipeClient client_;
};

TEST_F(ChannelLibraryTest, JobEndClassFollowsTheFinalCodesSeverity) {
  struct Case {
    uint32_t final_code;
    uint32_t exit_class;
  };
  const Case cases[] = {
      {0x00000000, 0},  {0x00009001, 0},  {0x00809002, 0},  {0x10009528, 10},
      {0x10809902, 10}, {0x20009999, 20}, {0x20809700, 20}, {0x40000001, 20},
      {0x30000000, 20}, {0x01000000, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cccJobEnd("prog", c.final_code), c.exit_class) << std::hex << c.final_code;
  }
}

TEST_F(ChannelLibraryTest, JobStartWithoutADefaultQueueManagerRecordsTheLookupsCode) {
  rrxErrorBlock error;
  std::memset(&error, 0x5A, sizeof error);
  EXPECT_EQ(cccJobStart("prog", 0, &error, 1, nullptr),
            static_cast<uint32_t>(lrcE_Q_MGR_NOT_AVAILABLE));
  EXPECT_EQ(error.ReturnCode, static_cast<uint32_t>(lrcE_Q_MGR_NOT_AVAILABLE));
  EXPECT_EQ(error.Text1Length, 0);  // the block was cleared before the code went in
}

TEST_F(JobControlTest, JobStartClearsTheErrorBlock) {
  rrxErrorBlock error;
  std::memset(&error, 0x5A, sizeof error);
  ASSERT_EQ(cccJobStart("prog", 0, &error, 1, nullptr), 0u);
  const rrxErrorBlock zero{};
  EXPECT_EQ(std::memcmp(&error, &zero, sizeof error), 0);
  cccJobEnd("prog", 0);
}

TEST_F(JobControlTest, RequestsAreAnsweredOneAfterAnotherOnOneClient) {
  ASSERT_NO_FATAL_FAILURE(StartJob("none"));

  const uint32_t thread_id = 1234;
  std::vector<uint8_t> id(4);
  std::memcpy(id.data(), &thread_id, 4);
  Send(1, id);
  cccJobRequest reply = ReadReply();
  EXPECT_EQ(reply.Code, 2);
  EXPECT_EQ(reply.Value, 0x20806059u);  // ending a thread is not supported

  Send(3);
  reply = ReadReply();
  EXPECT_EQ(reply.Code, 4);
  EXPECT_EQ(reply.Value, rrcE_NO_JOB_CALLBACK);

  for (int16_t code : {9, 0, -1, 2, 4, 6}) {
    Send(code);
    reply = ReadReply();
    EXPECT_EQ(reply.Code, code);
    EXPECT_EQ(reply.Value, rrcE_BAD_PARAMETER) << code;
  }
  EXPECT_TRUE(program_.running());
}

TEST_F(JobControlTest, ARequestWrittenInPiecesIsReadWhole) {
  ASSERT_NO_FATAL_FAILURE(StartJob("none"));
  cccJobRequest request{};
  request.Code = 1;
  uint8_t bytes[12] = {};
  std::memcpy(bytes, &request, sizeof request);
  const uint32_t thread_id = 77;
  std::memcpy(bytes + 8, &thread_id, 4);
  // Three pieces, the cuts inside the code, the value and the thread id;
  // the program sees them apart because it answers only a whole request.
  for (auto [from, to] : {std::pair{0, 1}, std::pair{1, 6}, std::pair{6, 10}, std::pair{10, 12}}) {
    ASSERT_EQ(client_.Write(bytes + from, static_cast<size_t>(to - from)).error, 0);
    yk::os::SleepMilliseconds(50);
  }
  cccJobRequest reply = ReadReply();
  EXPECT_EQ(reply.Code, 2);
  EXPECT_EQ(reply.Value, 0x20806059u);
}

TEST_F(JobControlTest, AShortRequestEndsOnlyThatClient) {
  ASSERT_NO_FATAL_FAILURE(StartJob("none"));
  const uint8_t partial[3] = {9, 0, 0};
  ASSERT_EQ(client_.Write(partial, sizeof partial).error, 0);
  client_.Close();

  // The next client is served.
  yk::os::NamedPipeClient next;
  ASSERT_NO_FATAL_FAILURE(Connect(&next));
  cccJobRequest request{};
  request.Code = 9;
  ASSERT_EQ(next.Write(&request, sizeof request).error, 0);
  cccJobRequest reply = ReadReplyFrom(next);
  EXPECT_EQ(reply.Code, 9);
  EXPECT_EQ(reply.Value, rrcE_BAD_PARAMETER);
}

TEST_F(JobControlTest, TheSettingsCallbackWritesItsOwnReply) {
  ASSERT_NO_FATAL_FAILURE(StartJob("writes"));
  Send(3);
  cccJobRequest reply = ReadReply();
  EXPECT_EQ(reply.Code, 4);
  EXPECT_EQ(reply.Value, 0u);
  std::vector<uint8_t> settings(kSettingsLength);
  ASSERT_TRUE(ReadWhole(client_, settings.data(), settings.size()));
  for (uint32_t i = 0; i < kSettingsLength; ++i) {
    ASSERT_EQ(settings[i], static_cast<uint8_t>(i * 13)) << i;
  }
  // Nothing else follows: the next request's reply is the next thing read.
  Send(9);
  EXPECT_EQ(ReadReply().Code, 9);
}

TEST_F(JobControlTest, AFailingSettingsCallbackGetsTheMonitorsReply) {
  ASSERT_NO_FATAL_FAILURE(StartJob("fails"));
  Send(3);
  cccJobRequest reply = ReadReply();
  EXPECT_EQ(reply.Code, 4);
  EXPECT_EQ(reply.Value, rrcE_NO_JOB_CALLBACK);
}

TEST_F(JobControlTest, EndProcessRepliesAndEndsTheProgramWithFour) {
  ASSERT_NO_FATAL_FAILURE(StartJob("none"));
  Send(5);
  cccJobRequest reply = ReadReply();
  EXPECT_EQ(reply.Code, 6);
  EXPECT_EQ(reply.Value, 0u);
  EXPECT_EQ(program_.Wait(), kJobPipeEndExitCode);
}

TEST_F(JobControlTest, JobKillEndsALiveChannelProcessWithOne) {
  program_ = Child::StartRole("job_program", {"none", "window"});
  ASSERT_GT(program_.pid(), 0);
  const uint32_t pid = static_cast<uint32_t>(program_.pid());
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return xcsCheckProcess(pid) == 0; }));
  EXPECT_EQ(cccJobKill(&pid, &work_), 0u);
  EXPECT_EQ(program_.Wait(), 1);
}

// However the program ends by itself, through its job end request or
// through its window, the job pipe's socket file goes with it.
TEST_F(JobControlTest, NoEndLeavesTheJobPipesFileBehind) {
  for (const char* end : {"end request", "window"}) {
    SCOPED_TRACE(end);
    const bool by_window = std::string(end) == "window";
    program_ = by_window ? Child::StartRole("job_program", {"none", "window"})
                         : Child::StartRole("job_program", {"none"});
    ASSERT_GT(program_.pid(), 0);
    const uint32_t pid = static_cast<uint32_t>(program_.pid());
    const std::string file = yk::os::LocalSocketPath("pipe", cccJobPipeName(pid));
    ASSERT_NO_FATAL_FAILURE(Connect(&client_));
    EXPECT_TRUE(std::filesystem::exists(file));
    if (by_window) {
      ASSERT_TRUE(yk::testing::WaitUntil([&] { return xcsCheckProcess(pid) == 0; }));
      EXPECT_EQ(cccJobKill(&pid, &work_), 0u);
      EXPECT_EQ(program_.Wait(), 1);
    } else {
      Send(5);
      EXPECT_EQ(ReadReply().Code, 6);
      EXPECT_EQ(program_.Wait(), kJobPipeEndExitCode);
    }
    client_.Close();
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

}  // namespace
