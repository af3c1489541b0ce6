// Message-data slots and sections: reservation, growth, release at thread
// end, reclaiming the slots of dead processes, and the daemon's mapping of a
// client's section across processes through the local RPC transport.
#include "lib/common/shmem/sms.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/test_support/marker_files.h"
#include "lib/os/process.h"
#include "lib/os/rpc.h"
#include "lib/os/sync.h"
#include "testing/yk_testing.h"

namespace {

using yk::os::RpcReply;
using yk::os::RpcStatus;
using yk::shmem::ControlBlock;
using yk::testing::Child;
using yk::testing::WaitUntil;

constexpr char kEndpoint[] = "SmsTestDaemon";

using yk::common::testing::AwaitMarker;
using yk::common::testing::Marker;
using yk::common::testing::Touch;

SMSSlot& Slot(uint32_t n) { return ControlBlock()->Slots[n]; }

// --- A stand-in for the daemon ---------------------------------------------
//
// Serves the calls the kernel makes around message data: a put maps the
// caller's slot and replies with the view's address and the data it finds;
// a get maps the slot and fills the data; a free drops the mapping. The
// caller's identity is the connection's peer, as in the daemon.

enum Procedure : uint32_t { kPut = 1, kGet = 2, kFree = 3 };

struct Request {
  uint32_t slot;
  uint32_t length;
  uint32_t fill;
};

class DaemonSession : public yk::os::RpcSession {
 public:
  explicit DaemonSession(yk::os::ProcessId peer) : peer_(peer) {}
  int32_t Call(const yk::os::RpcRequest& request, std::vector<std::byte>& reply) override {
    Request r{};
    if (request.bytes.size() != sizeof r) return -1;
    std::memcpy(&r, request.bytes.data(), sizeof r);
    if (request.procedure == kFree) return static_cast<int32_t>(smsFreeMap(r.slot));
    yk::shmem::SmsCaller caller{peer_.pid, peer_.start_time,
                                request.descriptors.empty() ? nullptr : &request.descriptors[0]};
    void* view = nullptr;
    uint32_t rc = smsMap(r.length, r.slot, &view, caller);
    if (rc != 0) return static_cast<int32_t>(rc);
    auto address = reinterpret_cast<uintptr_t>(view);
    const auto* a = reinterpret_cast<const std::byte*>(&address);
    reply.insert(reply.end(), a, a + sizeof address);
    if (request.procedure == kPut) {
      const auto* data = static_cast<const std::byte*>(view);
      reply.insert(reply.end(), data, data + r.length);
    } else {
      std::memset(view, static_cast<int>(r.fill), r.length);
    }
    return 0;
  }

 private:
  yk::os::ProcessId peer_;
};

class DaemonInterface : public yk::os::RpcInterface {
 public:
  std::unique_ptr<yk::os::RpcSession> OpenSession(const yk::os::RpcPeer& peer) override {
    // The peer's start time, read once while it is connected.
    return std::make_unique<DaemonSession>(yk::os::ProcessFromPid(peer.pid));
  }
};

YK_CHILD_ROLE(daemon) {
  DaemonInterface interface;
  yk::os::RpcServer server(interface);
  if (server.Listen(kEndpoint) != RpcStatus::Ok) return 1;
  Touch("daemon_listening");
  AwaitMarker("daemon_end");
  return 0;
}

class DaemonClient {
 public:
  bool Bind() {
    return WaitUntil([&] { return client_.Bind(kEndpoint) == RpcStatus::Ok; });
  }
  // Calls `procedure` for the slot; passes the thread's section descriptor
  // when `with_descriptor`. Returns the procedure's status (-1 when the
  // transport failed).
  int32_t Call(Procedure procedure, uint32_t slot, uint32_t length, bool with_descriptor,
               uint32_t fill = 0) {
    Request r{slot, length, fill};
    int fd = smsSectionDescriptor(slot);
    std::span<const int> fds;
    if (with_descriptor && fd >= 0) fds = {&fd, 1};
    if (client_.Call(procedure, {reinterpret_cast<const std::byte*>(&r), sizeof r}, &reply_, fds) !=
        RpcStatus::Ok)
      return -1;
    return reply_.status;
  }
  uintptr_t MappedAddress() const {
    uintptr_t a = 0;
    if (reply_.length >= sizeof a) std::memcpy(&a, reply_.bytes().data(), sizeof a);
    return a;
  }
  std::string DataSeen() const {
    auto b = reply_.bytes();
    if (b.size() <= sizeof(uintptr_t)) return {};
    return {reinterpret_cast<const char*>(b.data()) + sizeof(uintptr_t), b.size() - sizeof(uintptr_t)};
  }

 private:
  yk::os::RpcClient client_;
  RpcReply reply_;
};

class SmsTest : public yk::testing::InstallationTest {
 protected:
  void TearDown() override {
    yk::shmem::CloseControlBlock();
    InstallationTest::TearDown();
  }
  void StartDaemon() {
    daemon_ = Child::StartRole("daemon");
    ASSERT_TRUE(AwaitMarker("daemon_listening"));
    ASSERT_TRUE(client_.Bind());
  }
  Child daemon_;
  DaemonClient client_;
};

std::string Pattern(size_t length, char seed) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// --- Client side ---------------------------------------------------------

TEST_F(SmsTest, SectionIsReusedWhileLargeEnoughAndReplacedWhenTooSmall) {
  uint32_t slot = 0;
  void* view = nullptr;
  ASSERT_EQ(smsAlloc(100, &slot, &view), 0u);
  ASSERT_GE(slot, 1u);
  ASSERT_LE(slot, 127u);
  EXPECT_EQ(Slot(slot).Size, 100);
  EXPECT_EQ(Slot(slot).Remap, 1u);
  EXPECT_EQ(Slot(slot).OwnerPid, static_cast<uint32_t>(yk::os::CurrentPid()));
  std::memset(view, 'a', 100);

  Slot(slot).Remap = 0;  // as after a mapping by the daemon
  uint32_t again = 0;
  void* same_view = nullptr;
  ASSERT_EQ(smsAlloc(50, &again, &same_view), 0u);
  EXPECT_EQ(again, slot);
  EXPECT_EQ(same_view, view);
  EXPECT_EQ(Slot(slot).Size, 100);
  EXPECT_EQ(Slot(slot).Remap, 0u);

  void* grown = nullptr;
  ASSERT_EQ(smsAlloc(200, &again, &grown), 0u);
  EXPECT_EQ(again, slot);
  EXPECT_EQ(Slot(slot).Size, 200);
  EXPECT_EQ(Slot(slot).Remap, 1u);
  std::memset(grown, 'b', 200);  // all 200 bytes are there
}

TEST_F(SmsTest, BadArgumentsAndUnknownSlots) {
  uint32_t slot = 0;
  void* view = nullptr;
  EXPECT_EQ(smsAlloc(0, &slot, &view), 1u);
  EXPECT_EQ(smsAlloc(-5, &slot, &view), 1u);
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(smsSectionDescriptor(3), -1);

  yk::shmem::SmsCaller me{yk::os::CurrentPid(), 0, nullptr};
  EXPECT_EQ(smsMap(10, 0, &view, me), 10u);
  EXPECT_EQ(smsMap(10, 128, &view, me), 10u);
  EXPECT_EQ(smsMap(10, 7, &view, me), 10u);  // nobody holds slot 7

  // Freeing a slot the daemon never mapped releases nothing and asks for a
  // new mapping.
  EXPECT_EQ(smsFreeMap(5), 0u);
  EXPECT_EQ(Slot(5).Remap, 1u);
  EXPECT_EQ(Slot(5).OwnerProcess, 0u);
}

// smsAlloc, tried again while it gives up on the slot table's mutex (10):
// with a hundred threads asking at once on a loaded machine, a thread may
// wait its second for the mutex in vain.
uint32_t AllocWhileTheMutexIsBusy(int32_t length, uint32_t* slot, void** view) {
  uint32_t code = yk::shmem::kOperationFailed;
  for (int tries = 0; tries < 60 && code == yk::shmem::kOperationFailed; ++tries) code = smsAlloc(length, slot, view);
  return code;
}

TEST_F(SmsTest, AllSlotsHeldFailsTheNextThreadUntilAThreadEnds) {
  constexpr int kHolders = 127;
  std::latch reserved(kHolders);
  std::latch release(1);
  std::vector<uint32_t> slots(kHolders);
  std::vector<uint32_t> codes(kHolders, 99);
  std::vector<std::thread> holders;
  for (int i = 0; i < kHolders; ++i) {
    holders.emplace_back([&, i] {
      void* view = nullptr;
      codes[i] = AllocWhileTheMutexIsBusy(64, &slots[i], &view);
      reserved.count_down();
      release.wait();
    });
  }
  reserved.wait();
  EXPECT_EQ(std::set<uint32_t>(slots.begin(), slots.end()).size(), static_cast<size_t>(kHolders));
  for (uint32_t code : codes) EXPECT_EQ(code, 0u);

  uint32_t slot = 0;
  void* view = nullptr;
  EXPECT_EQ(AllocWhileTheMutexIsBusy(64, &slot, &view), 1u);  // the application library's reason 2071
  EXPECT_EQ(slot, 0u);

  release.count_down();
  for (auto& t : holders) t.join();
  // Ended threads gave their slots back.
  EXPECT_EQ(AllocWhileTheMutexIsBusy(64, &slot, &view), 0u);
  EXPECT_EQ(slot, 1u);
  EXPECT_EQ(Slot(2).OwnerPid, 0u);
}

YK_CHILD_ROLE(hold_slot_mutex) {
  yk::os::Mutex mutex = yk::os::Mutex::Create(yk::shmem::kSlotMutexName);
  if (!yk::os::Succeeded(mutex.Wait())) return 1;
  Touch("slot_mutex_held");
  AwaitMarker("never");
  return 0;
}

TEST_F(SmsTest, NoReservationWithoutTheSlotTableMutex) {
  ASSERT_NE(ControlBlock(), nullptr);
  Child holder = Child::StartRole("hold_slot_mutex");
  ASSERT_TRUE(AwaitMarker("slot_mutex_held"));
  uint32_t slot = 0;
  void* view = nullptr;
  EXPECT_EQ(smsAlloc(64, &slot, &view), 10u);
  EXPECT_EQ(Slot(1).OwnerPid, 0u);
  // A holder that dies leaves the mutex abandoned: the next wait owns it.
  holder.Kill();
  holder.Wait();
  EXPECT_EQ(smsAlloc(64, &slot, &view), 0u);
  EXPECT_EQ(slot, 1u);
}

// --- Slots of ended processes ----------------------------------------------

// Reserves a slot, optionally has the daemon map it, then ends as asked:
// "exit" (normally, releasing its client side) or "hang" (to be killed).
YK_CHILD_ROLE(client) {
  const std::string how = argv[1];
  const bool map = argc > 2 && std::string(argv[2]) == "map";
  uint32_t slot = 0;
  void* view = nullptr;
  if (smsAlloc(32, &slot, &view) != 0) return 1;
  if (map) {
    DaemonClient daemon;
    if (!daemon.Bind() || daemon.Call(kPut, slot, 32, true) != 0) return 2;
  }
  std::ofstream(Marker("client_slot")) << slot;
  Touch("client_ready");
  if (how == "hang") AwaitMarker("never");
  return 0;
}

TEST_F(SmsTest, SlotOfKilledClientIsReclaimed) {
  ASSERT_NE(ControlBlock(), nullptr);  // keeps the slot table alive
  Child client = Child::StartRole("client", {"hang"});
  ASSERT_TRUE(AwaitMarker("client_ready"));
  EXPECT_EQ(Slot(1).OwnerPid, static_cast<uint32_t>(client.pid()));
  client.Kill();
  client.Wait();
  EXPECT_EQ(Slot(1).OwnerPid, static_cast<uint32_t>(client.pid()));  // no clean-up ran

  uint32_t slot = 0;
  void* view = nullptr;
  ASSERT_EQ(smsAlloc(32, &slot, &view), 0u);
  EXPECT_EQ(slot, 1u);
  EXPECT_EQ(Slot(1).OwnerPid, static_cast<uint32_t>(yk::os::CurrentPid()));
}

TEST_F(SmsTest, SlotStaysTakenWhileTheDaemonMapsItThenIsFreed) {
  StartDaemon();
  Child client = Child::StartRole("client", {"exit", "map"});
  ASSERT_EQ(client.Wait(), 0);
  EXPECT_EQ(Slot(1).OwnerPid, 0u);
  EXPECT_EQ(Slot(1).OwnerProcess, static_cast<uint32_t>(daemon_.pid()));

  // Slot 1 is still the daemon's: another thread gets slot 2.
  uint32_t slot = 0;
  std::thread([&] {
    void* view = nullptr;
    smsAlloc(32, &slot, &view);
  }).join();
  EXPECT_EQ(slot, 2u);

  // Once the daemon let go (connection end), slot 1 is the lowest free one.
  EXPECT_EQ(client_.Call(kFree, 1, 0, false), 0);
  EXPECT_EQ(Slot(1).OwnerProcess, 0u);
  EXPECT_EQ(Slot(1).Remap, 1u);
  void* view = nullptr;
  ASSERT_EQ(smsAlloc(32, &slot, &view), 0u);
  EXPECT_EQ(slot, 1u);
}

TEST_F(SmsTest, SlotOfEndedClientAndDeadDaemonIsReclaimed) {
  StartDaemon();
  Child client = Child::StartRole("client", {"exit", "map"});
  ASSERT_EQ(client.Wait(), 0);
  ASSERT_EQ(Slot(1).OwnerProcess, static_cast<uint32_t>(daemon_.pid()));
  daemon_.Kill();
  daemon_.Wait();
  uint32_t slot = 0;
  void* view = nullptr;
  ASSERT_EQ(smsAlloc(32, &slot, &view), 0u);
  EXPECT_EQ(slot, 1u);
  EXPECT_EQ(Slot(1).OwnerProcess, 0u);
}

// --- The daemon's mapping, across processes --------------------------------

TEST_F(SmsTest, DaemonReadsAndWritesTheClientsSectionAndMapsAgainOnlyWhenGrown) {
  StartDaemon();
  uint32_t slot = 0;
  void* view = nullptr;
  ASSERT_EQ(smsAlloc(100, &slot, &view), 0u);
  std::string put = Pattern(100, 'A');
  std::memcpy(view, put.data(), put.size());

  // A put: the daemon maps the section and reads what the client wrote.
  ASSERT_EQ(client_.Call(kPut, slot, 100, true), 0);
  EXPECT_EQ(client_.DataSeen(), put);
  const uintptr_t first_mapping = client_.MappedAddress();
  EXPECT_EQ(Slot(slot).Remap, 0u);
  EXPECT_EQ(Slot(slot).OwnerProcess, static_cast<uint32_t>(daemon_.pid()));

  // A get into the same section: no new mapping, not even a descriptor needed.
  ASSERT_EQ(client_.Call(kGet, slot, 100, false, 0x5A), 0);
  EXPECT_EQ(client_.MappedAddress(), first_mapping);
  EXPECT_EQ(std::string(static_cast<const char*>(view), 100), std::string(100, '\x5A'));

  // Data longer than the section is refused (reason 2071 at the kernel).
  EXPECT_EQ(client_.Call(kPut, slot, 101, true), 10);

  // The client grows its section: the daemon must map the new one, which it
  // can only with the new descriptor.
  ASSERT_EQ(smsAlloc(300, &slot, &view), 0u);
  std::string bigger = Pattern(300, 'a');
  std::memcpy(view, bigger.data(), bigger.size());
  EXPECT_EQ(client_.Call(kPut, slot, 300, false), 10);
  EXPECT_EQ(Slot(slot).Remap, 1u);
  ASSERT_EQ(client_.Call(kPut, slot, 300, true), 0);
  EXPECT_EQ(client_.DataSeen(), bigger);
}

// Calls the daemon with a slot it does not hold, passing its own section.
YK_CHILD_ROLE(intruder) {
  const uint32_t target = static_cast<uint32_t>(std::stoul(argv[1]));
  uint32_t own = 0;
  void* view = nullptr;
  if (smsAlloc(100, &own, &view) != 0) return 1;
  DaemonClient daemon;
  if (!daemon.Bind()) return 2;
  Request r{target, 100, 0};
  int fd = smsSectionDescriptor(own);
  yk::os::RpcClient client;
  RpcReply reply;
  if (client.Bind(kEndpoint) != RpcStatus::Ok) return 3;
  if (client.Call(kPut, {reinterpret_cast<const std::byte*>(&r), sizeof r}, &reply, {&fd, 1}) !=
      RpcStatus::Ok)
    return 4;
  return reply.status == 10 ? 0 : 5;
}

TEST_F(SmsTest, DaemonMapsASlotOnlyForItsOwner) {
  StartDaemon();
  uint32_t slot = 0;
  void* view = nullptr;
  ASSERT_EQ(smsAlloc(100, &slot, &view), 0u);
  EXPECT_EQ(Child::StartRole("intruder", {std::to_string(slot)}).Wait(), 0);
  EXPECT_EQ(Slot(slot).Remap, 1u);

  // A process id that now names another process than the slot's holder (the
  // start time differs) is not the owner either, and the slot counts as free.
  ControlBlock()->Owners[slot].OwnerStartTime += 1;
  EXPECT_EQ(client_.Call(kPut, slot, 100, true), 10);
  uint32_t other = 0;
  std::thread([&] {
    void* v = nullptr;
    smsAlloc(16, &other, &v);
  }).join();
  EXPECT_EQ(other, slot);
}

// A connection's rundown frees a slot while another call thread still copies
// through its mapping (two connections of one process may name one slot):
// the copy's hold keeps the memory mapped until it is done, and a length is
// checked against the mapping held, not against the slot table.
TEST_F(SmsTest, AHeldMappingOutlivesTheFreeingOfItsSlot) {
  uint32_t slot = 0;
  void* client_view = nullptr;
  ASSERT_EQ(smsAlloc(1 << 20, &slot, &client_view), 0u);
  std::memset(client_view, 'q', 1 << 20);
  const yk::os::ProcessId self = yk::os::CurrentProcess();
  int fd = dup(smsSectionDescriptor(slot));
  ASSERT_GE(fd, 0);
  const yk::shmem::SmsCaller caller{self.pid, self.start_time, &fd};
  void* view = nullptr;
  yk::shmem::SmsHold hold;
  ASSERT_EQ(smsMap(1 << 20, slot, &view, caller, &hold), 0u);
  ASSERT_NE(hold, nullptr);
  ASSERT_NE(view, client_view);  // the daemon's own mapping

  EXPECT_EQ(smsFreeMap(slot), 0u);  // another connection's rundown
  const auto* bytes = static_cast<const char*>(view);
  EXPECT_EQ(bytes[0], 'q');
  EXPECT_EQ(bytes[(1 << 20) - 1], 'q');
  hold.reset();

  // The table claims a larger section than the one mapped: the mapping
  // decides.
  fd = dup(smsSectionDescriptor(slot));
  ASSERT_EQ(smsMap(100, slot, &view, caller, &hold), 0u);
  Slot(slot).Size = 2 << 20;
  EXPECT_EQ(smsMap((1 << 20) + 1, slot, &view, caller, &hold), 10u);
  Slot(slot).Size = 1 << 20;
}

}  // namespace
