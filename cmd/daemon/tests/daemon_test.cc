// The daemon as a process: its status-buffer flags, a second daemon, the
// stop, and what the server trusts from a client (real ykdaemon processes,
// each test in its own installation).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "lib/api/qmgr_rpc_wire.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/shmem/sms.h"
#include "lib/os/local_socket.h"
#include "lib/os/rpc.h"
#include "lib/os/thread.h"

namespace yk::testing {
namespace {

namespace rpc = qmgr_rpc;

// A status-buffer word read at its byte offset, as other programs read it.
uint32_t WordAt(size_t offset) {
  uint32_t value;
  std::atomic_thread_fence(std::memory_order_acquire);
  std::memcpy(&value, reinterpret_cast<const char*>(&Comm()) + offset, 4);
  return value;
}

void SetWordAt(size_t offset, uint32_t value) {
  std::memcpy(reinterpret_cast<char*>(&Comm()) + offset, &value, 4);
  std::atomic_thread_fence(std::memory_order_release);
}

using DaemonTest = QMgrTest;

TEST_F(DaemonTest, WritesItsPidAndActiveFlagBeforeServing) {
  ASSERT_TRUE(StartDaemon("QM1"));
  EXPECT_EQ(WordAt(12), static_cast<uint32_t>(daemon_.pid()));
  EXPECT_EQ(WordAt(16), 1u);
  // It serves: a connection-less call reaches it.
  int32_t cc = -1, rc = -1;
  lpiRemoveQM("QM1", &cc, &rc);
  yk::os::RpcClient client;
  ASSERT_EQ(client.Bind(rpc::kEndpoint), yk::os::RpcStatus::Ok);
  EXPECT_TRUE(client.IsServerListening());
}

TEST_F(DaemonTest, SecondDaemonExitsLeavingTheStatusBufferUntouched) {
  ASSERT_TRUE(StartDaemon("QM1"));
  SetWordAt(20, 7);  // a value only the first daemon's life may change
  Child second = Child::StartProgram(ProgramDir() + "/ykdaemon", {"QM1"});
  EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 1);
  EXPECT_EQ(WordAt(12), static_cast<uint32_t>(daemon_.pid()));
  EXPECT_EQ(WordAt(16), 1u);
  EXPECT_EQ(WordAt(20), 7u);
  EXPECT_TRUE(daemon_.running());
}

TEST_F(DaemonTest, StopEndsTheDaemonAndClearsItsFlags) {
  ASSERT_TRUE(StartQueueManager());
  EXPECT_EQ(WordAt(12), static_cast<uint32_t>(daemon_.pid()));
  EXPECT_EQ(WordAt(16), 1u);
  EXPECT_EQ(WordAt(20), 1u);
  int32_t cc = -1, rc = -1;
  lpiStopQM(Name48("QM1").c_str(), 0, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(daemon_.Wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(WordAt(12), 0u);
  EXPECT_EQ(WordAt(16), 0u);
  EXPECT_EQ(WordAt(20), 0u);
  // Nothing listens any more.
  lpiStartQM(Name48("QM1").c_str(), &cc, &rc);
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_EQ(rc, YKRC_Q_MGR_NOT_AVAILABLE);
}

TEST_F(DaemonTest, StopOfADaemonWithoutAQueueManagerStillEndsIt) {
  ASSERT_TRUE(StartDaemon("QM1"));
  int32_t cc = -1, rc = -1;
  lpiStopQM(Name48("QM1").c_str(), 0, &cc, &rc);
  EXPECT_EQ(daemon_.Wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(WordAt(12), 0u);
  EXPECT_EQ(WordAt(16), 0u);
}

// The life-cycle procedures through a real daemon: create writes the new
// store, start loads it, and the refusals keep their reasons on the way back
// to the caller.
TEST_F(DaemonTest, CreateAndStartThroughTheDaemon) {
  const std::string directory = RegisterQueueManager("QM1", 0);
  ASSERT_TRUE(StartDaemon("QM1"));
  int32_t cc = -1, rc = -1;
  yk::qmsetup::CreateQueueManager("QM1", &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(std::filesystem::file_size(directory + "ykpers.yki"), 432u);

  struct Case {
    const char* what;
    const char* name;
    int32_t comp_code;
    int32_t reason;
  } const cases[] = {
      {"an unregistered name", "QM9", YKCC_FAILED, lpiRC_Q_MGR_LOCATION_INVALID},
      {"start loads the new store", "QM1", YKCC_OK, YKRC_NONE},
      {"a second start", "QM1", YKCC_FAILED, lpiRC_Q_MGR_RUNNING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lpiStartQM(Name48(c.name).c_str(), &cc, &rc);
    EXPECT_EQ(cc, c.comp_code);
    EXPECT_EQ(rc, c.reason);
  }
  EXPECT_EQ(WordAt(20), 1u);
  ASSERT_TRUE(StopQueueManager());

  // A store cut to its 12-byte header holds no queue manager.
  std::filesystem::resize_file(directory + "ykpers.yki", 12);
  ASSERT_TRUE(StartDaemon("QM1"));
  lpiStartQM(Name48("QM1").c_str(), &cc, &rc);
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_EQ(rc, lpiRC_Q_MGR_DOES_NOT_EXIST);
  EXPECT_EQ(WordAt(20), 0u);
}

// Object administration through procedures 12 to 17 of a real daemon: the
// codes, the returned attribute arrays and the statistics record cross the
// process boundary intact.
class DaemonAdminTest : public QMgrTest {
 protected:
  static LpiObjectSelector Selector(uint32_t kind, const char* name) {
    LpiObjectSelector selector{};
    std::memcpy(selector.eyeCatcher, "LOS ", 4);
    selector.version = 1;
    selector.kind = kind;
    YKSetField(selector.name, name);
    return selector;
  }
  // Defines (replacing) `name` of `kind` from `attrs` without a like-object.
  std::pair<int32_t, int32_t> Define(uint32_t kind, const char* name, const yk::qmsetup::LocalQueueAttributes& attrs) {
    const LpiObjectSelector selector = Selector(kind, name);
    std::vector<int32_t> errors(attrs.selectors.size(), -1);
    int32_t cc = -1, rc = -1;
    lpiSPIDefine(hconn_, 1, &selector, std::string(48, ' ').c_str(), static_cast<int32_t>(attrs.selectors.size()),
                 attrs.selectors.data(), static_cast<int32_t>(attrs.integers.size()), attrs.integers.data(),
                 static_cast<int32_t>(attrs.characters.size()), attrs.characters.data(), errors.data(), &cc, &rc);
    return {cc, rc};
  }
  std::pair<int32_t, int32_t> Inquire(uint32_t kind, const char* name, std::vector<int32_t> selectors,
                                      std::vector<int32_t>* integers, std::string* characters) {
    const LpiObjectSelector selector = Selector(kind, name);
    int32_t cc = -1, rc = -1;
    lpiSPIInq1(hconn_, &selector, static_cast<int32_t>(selectors.size()), selectors.data(),
               integers ? static_cast<int32_t>(integers->size()) : 0, integers ? integers->data() : nullptr,
               characters ? static_cast<int32_t>(characters->size()) : 0, characters ? characters->data() : nullptr,
               &cc, &rc);
    return {cc, rc};
  }
  std::pair<int32_t, int32_t> Delete(const char* name, int32_t purge) {
    const LpiObjectSelector selector = Selector(kSelectorKindLocal, name);
    int32_t cc = -1, rc = -1;
    lpiSPIDelete(hconn_, &selector, purge, &cc, &rc);
    return {cc, rc};
  }
  void PutOne(const char* queue) {
    const YKHOBJ hobj = OpenQueue(hconn_, queue, YKOO_OUTPUT);
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_NO_SYNCPOINT;
    YKHOBJ closing = hobj;
    int32_t cc = -1, rc = -1;
    YKPUT(hconn_, hobj, &md, &pmo, 4, "data", &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    YKCLOSE(hconn_, &closing, 0, &cc, &rc);
  }

  YKHCONN hconn_ = 0;
};

using Codes = std::pair<int32_t, int32_t>;
constexpr Codes kOk{YKCC_OK, YKRC_NONE};
Codes Failed(int32_t reason) { return {YKCC_FAILED, reason}; }

TEST_F(DaemonAdminTest, ObjectAdministrationThroughTheProcedures) {
  ASSERT_TRUE(StartQueueManager());
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn_, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;

  // A local queue needs all 30 attributes when there is no like-object.
  const yk::qmsetup::LocalQueueAttributes all;
  ASSERT_EQ(all.selectors.size(), 30u);
  yk::qmsetup::LocalQueueAttributes short_one = all;
  short_one.selectors.pop_back();
  short_one.integers.pop_back();
  EXPECT_EQ(Define(kSelectorKindLocal, "Q1", short_one), Failed(YKRCCF_LIKE_OBJECT_WRONG_TYPE));
  ASSERT_EQ(Define(kSelectorKindLocal, "Q1", all), kOk);
  std::vector<int32_t> integers(1, -1);
  std::string characters(12 + 8, '?');
  ASSERT_EQ(Inquire(kSelectorKindLocal, "Q1", {sel::DEFTYPE, sel::CRDATE, sel::CRTIME}, &integers, &characters), kOk);
  EXPECT_EQ(integers[0], 1);
  const std::regex created(R"([0-9]{4}-[0-9]{2}-[0-9]{2}  [0-2][0-9]\.[0-5][0-9]\.[0-5][0-9])");
  EXPECT_TRUE(std::regex_match(characters, created)) << characters;

  // A remote queue has no trigger data: asterisks and a warning.
  yk::qmsetup::LocalQueueAttributes remote;
  remote.selectors = {sel::QDESCR, sel::DEFPSIST, sel::DEFPRTY, sel::PUT,
                      sel::SCOPE,  sel::RNAME,    sel::RQMNAME, sel::XMITQ};
  remote.integers = {0, 0, 0, 1};
  remote.characters = std::string(64, ' ') + Name48("THEIRS") + Name48("QM2") + std::string(48, ' ');
  ASSERT_EQ(Define(kSelectorKindRemote, "R1", remote), kOk);
  characters.assign(64 + 48, '?');
  EXPECT_EQ(Inquire(kSelectorKindAnyQueue, "R1", {sel::TRIGDATA, sel::RNAME}, nullptr, &characters),
            Codes(YKCC_WARNING, YKRC_SELECTOR_NOT_FOR_TYPE));
  EXPECT_EQ(characters, std::string(64, '*') + Name48("THEIRS"));
  std::vector<int32_t> untouched(257, 5);
  EXPECT_EQ(Inquire(kSelectorKindAnyQueue, "Q1", std::vector<int32_t>(257, sel::MAXDEPTH), &untouched, nullptr),
            Failed(YKRC_SELECTOR_LIMIT_EXCEEDED));
  EXPECT_EQ(untouched, std::vector<int32_t>(257, 5));

  // The name list of every queue comes back sorted.
  ASSERT_EQ(Define(kSelectorKindLocal, "A.FIRST", all), kOk);
  yk::qmsetup::LocalQueueAttributes list;
  list.selectors = {1, 2001};
  list.integers = {1};
  list.characters = Name48("*");
  ASSERT_EQ(Define(kSelectorKindNameList, "LIST", list), kOk);
  integers.assign(2, -1);
  characters.assign(64 * 48, ' ');
  ASSERT_EQ(Inquire(kSelectorKindNameList, "LIST", {1, 2, 2001}, &integers, &characters), kOk);
  ASSERT_GE(integers[1], 3);
  std::vector<std::string> names;
  for (int32_t i = 0; i < integers[1]; ++i) names.push_back(characters.substr(i * 48, 48));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const char* name : {"A.FIRST", "Q1", "R1"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), Name48(name)), names.end()) << name;
  }

  // Change (13), statistics (17) and purge (16).
  const LpiObjectSelector q1 = Selector(kSelectorKindLocal, "Q1");
  int32_t selector = sel::MAXDEPTH, depth = 7, error = -1;
  lpiSPISet1(hconn_, 0, &q1, 1, &selector, 1, &depth, 0, nullptr, &error, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), kOk);
  integers.assign(1, -1);
  ASSERT_EQ(Inquire(kSelectorKindLocal, "Q1", {sel::MAXDEPTH}, &integers, nullptr), kOk);
  EXPECT_EQ(integers[0], 7);
  PutOne("Q1");
  PutOne("Q1");
  LpiPerfRecord perf{};
  std::memcpy(perf.eyeCatcher, "LPIP", 4);
  perf.version = 1;
  lpiSPIPerf1(hconn_, &q1, &perf, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), kOk);
  EXPECT_EQ(perf.EnqueueCount, 2u);
  EXPECT_EQ(perf.HighQDepth, 2u);
  lpiSPIPurge(hconn_, &q1, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), kOk);
  ASSERT_EQ(Inquire(kSelectorKindLocal, "Q1", {sel::CURDEPTH}, &integers, nullptr), kOk);
  EXPECT_EQ(integers[0], 0);

  // Delete (15): committed messages need the purge flag, an open queue
  // cannot go at all.
  PutOne("Q1");
  EXPECT_EQ(Delete("Q1", 0), Failed(YKRC_Q_NOT_EMPTY));
  YKHOBJ open = OpenQueue(hconn_, "Q1", YKOO_INPUT_SHARED);
  EXPECT_EQ(Delete("Q1", 1), Failed(YKRCCF_OBJECT_OPEN));
  YKCLOSE(hconn_, &open, 0, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(Delete("Q1", 1), kOk);
  EXPECT_EQ(Inquire(kSelectorKindAnyQueue, "Q1", {}, nullptr, nullptr), Failed(YKRC_UNKNOWN_OBJECT_NAME));
}

// A raw client of the RPC interface, as a hostile or broken program would
// use it: no library checks in front of the server.
class RawClient {
 public:
  explicit RawClient() { EXPECT_EQ(client_.Bind(rpc::kEndpoint), yk::os::RpcStatus::Ok); }

  template <typename Request>
  yk::os::RpcStatus Call(uint32_t procedure, const Request& request, std::span<const int> fds = {}) {
    return client_.Call(procedure, {reinterpret_cast<const std::byte*>(&request), sizeof request}, &reply_, fds);
  }
  yk::os::RpcStatus CallBytes(uint32_t procedure, const std::vector<std::byte>& bytes) {
    return client_.Call(procedure, bytes, &reply_);
  }
  template <typename Reply>
  Reply Take() {
    Reply reply{};
    EXPECT_EQ(reply_.bytes().size(), sizeof(Reply));
    if (reply_.bytes().size() == sizeof(Reply)) std::memcpy(&reply, reply_.bytes().data(), sizeof(Reply));
    return reply;
  }
  int32_t status() const { return reply_.status; }

  bool Connect(const char* claimed_user = "mallory") {
    rpc::ConnRequest request{};
    request.info.ThreadId = 1;
    std::strncpy(request.info.UserId, claimed_user, sizeof request.info.UserId);
    std::memset(request.qmgrName, ' ', 48);
    if (Call(rpc::kYKCONN, request) != yk::os::RpcStatus::Ok) return false;
    return Take<rpc::ConnReply>().connected == 1;
  }

 private:
  yk::os::RpcClient client_;
  yk::os::RpcReply reply_;
};

// Clients that send 8 of a request header's 16 bytes and stall, more of
// them than there are call threads, leave the daemon serving a well-formed
// client.
TEST_F(DaemonTest, StalledClientsLeaveTheDaemonServing) {
  const YKHCONN hconn = StartWithLocalQueue("Q1");
  ASSERT_NE(hconn, 0);
  std::vector<yk::os::UniqueDescriptor> stalled(yk::os::kRpcMaxCallThreads + 5);
  const uint32_t header[4] = {0, rpc::kCheckConnection, 0, 0};
  for (auto& socket : stalled) {
    ASSERT_EQ(yk::os::ConnectLocal(yk::os::LocalSocketPath("rpc", rpc::kEndpoint), false, &socket), 0);
    ASSERT_EQ(yk::os::SendAll(socket.get(), header, 8), 0);
  }
  std::atomic<int32_t> reason{-1};
  std::thread client([&] {
    YKHCONN h = 0;
    int32_t cc, rc;
    YKCONN("", &h, &cc, &rc);
    if (cc == YKCC_OK) {
      const YKHOBJ hobj = OpenQueue(h, "Q1", YKOO_OUTPUT);
      YKMD md = MakeDefaultYKMD();
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_NO_SYNCPOINT;
      YKPUT(h, hobj, &md, &pmo, 4, "data", &cc, &rc);
      int32_t disc_cc, disc_rc;
      YKDISC(&h, &disc_cc, &disc_rc);
    }
    reason = rc;
  });
  const bool served = WaitUntil([&] { return reason != -1; }, std::chrono::seconds(60));
  stalled.clear();  // frees a daemon that is stuck, so that the test ends either way
  client.join();
  EXPECT_TRUE(served);
  EXPECT_EQ(reason.load(), YKRC_NONE);
}

TEST_F(DaemonTest, ProceduresOfASessionWithoutConnectionGiveHconnError) {
  ASSERT_TRUE(StartDaemon("QM1"));
  RawClient raw;
  rpc::PutRequest put{};
  put.hobj = 1;
  ASSERT_EQ(raw.Call(rpc::kYKPUT, put), yk::os::RpcStatus::Ok);
  ASSERT_EQ(raw.status(), rpc::kWireOk);
  const auto codes = raw.Take<rpc::Codes>();
  EXPECT_EQ(codes.compCode, YKCC_FAILED);
  EXPECT_EQ(codes.reason, YKRC_HCONN_ERROR);
  ASSERT_EQ(raw.CallBytes(rpc::kYKDISC, {}), yk::os::RpcStatus::Ok);
  const auto disc = raw.Take<rpc::DiscReply>();
  EXPECT_EQ(disc.codes.reason, YKRC_HCONN_ERROR);
  EXPECT_EQ(disc.connected, 0);
  // A connection-less procedure whose record has the wrong length.
  ASSERT_EQ(raw.CallBytes(rpc::kStartQM, std::vector<std::byte>(47)), yk::os::RpcStatus::Ok);
  EXPECT_EQ(raw.status(), rpc::kWireMalformed);
}

TEST_F(DaemonTest, MalformedRequestsAreRefusedAndTheServerGoesOn) {
  ASSERT_TRUE(StartQueueManager());
  RawClient raw;
  ASSERT_TRUE(raw.Connect());
  struct Case {
    const char* what;
    uint32_t procedure;
    std::vector<std::byte> bytes;
  };
  auto inquire = [](int32_t selectors, int32_t integers, int32_t chars, uint32_t present, size_t extra) {
    rpc::InqRequest request{0x10001, {selectors, integers, chars, present}};
    std::vector<std::byte> bytes(sizeof request + extra);
    std::memcpy(bytes.data(), &request, sizeof request);
    return bytes;
  };
  const Case cases[] = {
      {"short record", rpc::kYKOPEN, std::vector<std::byte>(10)},
      {"long record", rpc::kYKCLOSE, std::vector<std::byte>(sizeof(rpc::CloseRequest) + 1)},
      {"selector count beyond the bytes", rpc::kYKINQ,
       inquire(1 << 30, 0, 0, rpc::kSelectorsPresent, 8)},
      {"character length beyond the bytes", rpc::kYKINQ,
       inquire(1, 0, 0x7fffffff, rpc::kSelectorsPresent | rpc::kCharactersPresent, 4)},
      {"trailing bytes", rpc::kYKINQ, inquire(1, 0, 0, rpc::kSelectorsPresent, 12)},
      {"unknown presence bits", rpc::kYKSET, inquire(0, 0, 0, 0x100, 0)},
      {"error array on an inquire", rpc::kYKINQ, inquire(0, 0, 0, rpc::kErrorsPresent, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(raw.CallBytes(c.procedure, c.bytes), yk::os::RpcStatus::Ok);
    EXPECT_EQ(raw.status(), rpc::kWireMalformed);
  }
  ASSERT_EQ(raw.CallBytes(99, {}), yk::os::RpcStatus::Ok);
  EXPECT_EQ(raw.status(), rpc::kWireUnknownProcedure);
  // The session and its connection survive: a commit works.
  ASSERT_EQ(raw.CallBytes(rpc::kYKCMIT, {}), yk::os::RpcStatus::Ok);
  EXPECT_EQ(raw.Take<rpc::Codes>().compCode, YKCC_OK);
}

// A process that holds a message-data slot with data in it and prints the
// slot number, then waits to be killed.
YK_CHILD_ROLE(slot_holder) {
  uint32_t slot = 0;
  void* view = nullptr;
  if (smsAlloc(64, &slot, &view) != 0) return 3;
  std::memcpy(view, "secret data of another process", 31);
  std::printf("%u\n", slot);
  std::fflush(stdout);
  yk::os::SleepMilliseconds(60000);
  return 0;
}

TEST_F(DaemonTest, TheSectionDescriptorTravelsOnlyWhileTheDaemonMustMapTheSection) {
  const YKHCONN hconn = StartWithLocalQueue("Q1");
  ASSERT_NE(hconn, 0);
  int32_t cc = -1, rc = -1;

  uint32_t slot = 0;
  void* view = nullptr;
  ASSERT_EQ(smsAlloc(64, &slot, &view), 0u);
  std::memcpy(view, "abcd", 4);
  int fd = smsSectionDescriptor(slot);
  ASSERT_GE(fd, 0);

  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "Q1");
  {
    RawClient raw;
    ASSERT_TRUE(raw.Connect());
    // The wire status of a put of `length` bytes from the slot, with the
    // descriptor or without; its reason when the put ran.
    int32_t reason = -1;
    const auto put = [&](int32_t length, bool with_descriptor) {
      rpc::Put1Request request{od, MakeDefaultYKMD(), MakeDefaultYKPMO(), length, slot};
      request.pmo.options = YKPMO_NO_SYNCPOINT;
      const auto fds = with_descriptor ? std::span<const int>(&fd, 1) : std::span<const int>();
      if (raw.Call(rpc::kYKPUT1, request, fds) != yk::os::RpcStatus::Ok) return -1;
      if (raw.status() == rpc::kWireOk) reason = raw.Take<rpc::PutReply>().codes.reason;
      return raw.status();
    };

    // A section the daemon never mapped: the put does not run without the
    // descriptor, and the library knows to send it.
    EXPECT_EQ(smsDescriptorToSend(slot), fd);
    EXPECT_EQ(put(4, false), rpc::kWireSectionNeeded);
    ASSERT_EQ(put(4, true), rpc::kWireOk);
    EXPECT_EQ(reason, YKRC_NONE);

    // Mapped: puts run without it, and the library sends none.
    EXPECT_EQ(smsDescriptorToSend(slot), -1);
    ASSERT_EQ(put(4, false), rpc::kWireOk);
    EXPECT_EQ(reason, YKRC_NONE);
    // A length beyond the section is refused as before, not asked about.
    ASSERT_EQ(put(65, false), rpc::kWireOk);
    EXPECT_EQ(reason, YKRC_STORAGE_NOT_AVAILABLE);

    // A grown section is a new one: the daemon asks for its descriptor.
    ASSERT_EQ(smsAlloc(128, &slot, &view), 0u);
    std::memcpy(view, "abcd", 4);
    fd = smsSectionDescriptor(slot);
    EXPECT_EQ(smsDescriptorToSend(slot), fd);
    EXPECT_EQ(put(4, false), rpc::kWireSectionNeeded);
    ASSERT_EQ(put(4, true), rpc::kWireOk);
    EXPECT_EQ(reason, YKRC_NONE);
  }
  // The raw connection ended, so the daemon let go of the slot. A table that
  // still shows it mapped (read just before the daemon let go) makes the
  // library send no descriptor; the daemon asks and the call is repeated.
  ASSERT_TRUE(WaitUntil([&] { return yk::shmem::ControlBlock()->Slots[slot].Remap == 1; }));
  SMSSlot& entry = yk::shmem::ControlBlock()->Slots[slot];
  entry.Remap = 0;
  entry.OwnerProcess = 1;
  entry.ServerMapping = slot;
  const YKHOBJ hobj = OpenQueue(hconn, "Q1", YKOO_INPUT_SHARED);
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  char buffer[16] = {};
  int32_t length = 0;
  YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(std::string(buffer, length), "abcd");
  EXPECT_EQ(entry.Remap, 0u);
}

TEST_F(DaemonTest, MessageDataIsUsedOnlyFromTheCallersOwnSlotWithinItsSize) {
  const YKHCONN hconn = StartWithLocalQueue("Q1");
  ASSERT_NE(hconn, 0);
  int32_t cc = -1, rc = -1;

  uint32_t own_slot = 0;
  void* view = nullptr;
  ASSERT_EQ(smsAlloc(64, &own_slot, &view), 0u);
  std::memcpy(view, "own data", 8);
  const int own_fd = smsSectionDescriptor(own_slot);
  ASSERT_GE(own_fd, 0);

  Child holder = Child::StartRole("slot_holder");
  uint32_t other_slot = 0;
  ASSERT_TRUE(WaitUntil([&] {
    auto* block = yk::shmem::ControlBlock();
    for (uint32_t s = 1; s < yk::shmem::kSlotCount; ++s) {
      if (block->Slots[s].OwnerPid == static_cast<uint32_t>(holder.pid()) && block->Slots[s].Size == 64) {
        other_slot = s;
        return true;
      }
    }
    return false;
  }));

  RawClient raw;
  ASSERT_TRUE(raw.Connect());
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "Q1");
  struct {
    const char* what;
    uint32_t slot;
    int32_t length;
    int32_t comp_code;
    int32_t reason;
  } const cases[] = {
      {"another process's slot", other_slot, 31, YKCC_FAILED, YKRC_STORAGE_NOT_AVAILABLE},
      {"own slot beyond its size", own_slot, 65, YKCC_FAILED, YKRC_STORAGE_NOT_AVAILABLE},
      {"own slot within its size", own_slot, 8, YKCC_OK, YKRC_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rpc::Put1Request put{od, MakeDefaultYKMD(), MakeDefaultYKPMO(), c.length, c.slot};
    put.pmo.options = YKPMO_NO_SYNCPOINT;
    ASSERT_EQ(raw.Call(rpc::kYKPUT1, put, std::span<const int>(&own_fd, 1)), yk::os::RpcStatus::Ok);
    ASSERT_EQ(raw.status(), rpc::kWireOk);
    const auto reply = raw.Take<rpc::PutReply>();
    EXPECT_EQ(reply.codes.compCode, c.comp_code);
    EXPECT_EQ(reply.codes.reason, c.reason);
  }

  // Only the accepted put arrived, with the data of our own slot.
  const YKHOBJ hobj = OpenQueue(hconn, "Q1", YKOO_INPUT_SHARED);
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  char buffer[64] = {};
  int32_t length = 0;
  YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(std::string(buffer, length), "own data");
  YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  EXPECT_EQ(rc, YKRC_NO_MSG_AVAILABLE);

  // The user id is the caller's own user, not the name it claimed: the raw
  // client's "mallory" gives the same user id as this process's own put.
  const YKHOBJ out = OpenQueue(hconn, "Q1", YKOO_OUTPUT);
  YKMD own_md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  YKPUT(hconn, out, &own_md, &pmo, 0, nullptr, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_NE(std::string(md.userId, 7), "mallory");
  EXPECT_NE(std::string(own_md.userId, 12), std::string(12, ' '));
  EXPECT_EQ(std::string(md.userId, 12), std::string(own_md.userId, 12));
}

}  // namespace
}  // namespace yk::testing
