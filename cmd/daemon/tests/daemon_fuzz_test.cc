// A fuzzer of the daemon's RPC procedures: a real ykdaemon with a running
// queue manager gets random and mutated frames, records of wrong lengths
// and counts, foreign and missing descriptors, cut and stalled frames and
// peers that hang up in the middle of a waiting get, hostile shared call
// areas (requests changed while the daemon reads them, impossible lengths,
// sequence words out of order, replies never collected, clients gone
// between request and reply), while a well-formed
// client of the same process moves 1 MiB messages through its message-data
// slot (which the hostile connections also name). After every round a
// well-formed client must still be served; at the end the daemon must be
// alive and back to its descriptor count, within its call-thread limit and
// near its resident size.
//
// Seeded and repeatable: YK_FUZZ_SEED (default 12) and YK_FUZZ_ROUNDS
// (default 4, a few seconds; scripts/test runs that) choose the run, e.g.
//   YK_FUZZ_SEED=7 YK_FUZZ_ROUNDS=400 build/bin/ykdaemon_fuzz_test
// Build with -DYK_SANITIZE=address to run daemon and fuzzer under
// AddressSanitizer (README).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/api/qmgr_rpc_wire.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/shmem/sms.h"
#include "lib/os/local_socket.h"
#include "lib/os/rpc.h"
#include "lib/os/rpc_call_area.h"
#include "lib/os/section.h"
#include "testing/process_probe.h"

namespace yk::testing {
namespace {

namespace rpc = qmgr_rpc;
using Bytes = std::vector<std::byte>;

template <typename Record>
Bytes BytesOf(const Record& record) {
  Bytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

LpiObjectSelector QueueSelector(const char* name) {
  LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = kSelectorKindLocal;
  YKSetField(selector.name, name);
  return selector;
}

// The well-formed load beside the fuzzing: puts and gets 1 MiB messages
// through this thread's message-data slot until told to stop.
class BigMessages {
 public:
  BigMessages() {
    thread_ = std::thread([this] { Run(); });
  }
  ~BigMessages() {
    stop_ = true;
    thread_.join();
  }
  bool failed() const { return failed_; }
  int32_t reason() const { return reason_; }
  int rounds() const { return rounds_; }

 private:
  void Run() {
    YKHCONN hconn = 0;
    int32_t cc, rc;
    YKCONN("", &hconn, &cc, &rc);
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "FUZZ.BIG");
    YKHOBJ hobj = 0;
    if (cc == YKCC_OK) YKOPEN(hconn, &od, YKOO_OUTPUT | YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    if (cc != YKCC_OK) {
      failed_ = true;
      return;
    }
    std::vector<char> data(1 << 20, 'b');
    while (!stop_) {
      YKMD md = MakeDefaultYKMD();
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_NO_SYNCPOINT;
      YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
      if (cc != YKCC_OK) break;
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = YKGMO_NO_SYNCPOINT;
      md = MakeDefaultYKMD();
      int32_t length = 0;
      YKGET(hconn, hobj, &md, &gmo, static_cast<int32_t>(data.size()), data.data(), &length, &cc, &rc);
      if (cc != YKCC_OK || length != static_cast<int32_t>(data.size())) break;
      ++rounds_;
    }
    failed_ = !stop_;
    reason_ = rc;
    YKDISC(&hconn, &cc, &rc);
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> rounds_{0};
  std::atomic<int32_t> reason_{0};
};

class Fuzzer {
 public:
  explicit Fuzzer(uint64_t seed) : random_(seed) {}

  // One action of a random kind.
  void Act() {
    switch (Below(10)) {
      case 0: RandomFrame(); break;
      case 1: CutFrame(); break;
      case 2: StalledFrame(); break;
      case 3: HangUpInAWaitingGet(); break;
      case 4:
      case 5: HostileArea(); break;
      default: MutatedCall(); break;
    }
  }

  // Ends the stalled connections of the round.
  void EndRound() { stalled_.clear(); }

 private:
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }
  bool Chance(uint32_t one_in) { return Below(one_in) == 0; }

  static yk::os::UniqueDescriptor Connect() {
    yk::os::UniqueDescriptor socket;
    yk::os::ConnectLocal(yk::os::LocalSocketPath("rpc", rpc::kEndpoint), false, &socket);
    return socket;
  }

  // Reads until the daemon closes; the daemon answers or drops every frame,
  // so this ends once we have shut our side.
  static void Drain(int fd) {
    char buffer[4096];
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }

  // A procedure the fuzzer may call: the stop procedure ends the daemon by
  // design, and the life-cycle calls act on the installation's stores.
  uint32_t Procedure() {
    for (;;) {
      const uint32_t p = Below(rpc::kProcedureCount + 3);
      if (p != rpc::kStopQM && p != rpc::kCreateQM && p != rpc::kRemoveQM && p != rpc::kStartQM) return p;
    }
  }

  Bytes RandomBytes(size_t most) {
    Bytes bytes(Below(static_cast<uint32_t>(most) + 1));
    for (auto& b : bytes) b = static_cast<std::byte>(random_());
    return bytes;
  }

  // A slot number: mostly the slots this process holds (those of the
  // well-formed load among them), sometimes any.
  uint32_t Slot() {
    if (Chance(4)) return Below(yk::shmem::kSlotCount + 2);
    const yk::shmem::SMSControlBlock* block = yk::shmem::ControlBlock();
    std::vector<uint32_t> ours;
    for (uint32_t s = 1; block != nullptr && s < yk::shmem::kSlotCount; ++s) {
      if (block->Slots[s].OwnerPid == static_cast<uint32_t>(getpid())) ours.push_back(s);
    }
    return ours.empty() ? 0 : ours[Below(static_cast<uint32_t>(ours.size()))];
  }

  int32_t Length() {
    static const int32_t lengths[] = {0, 1, 100, 4096, 1 << 20, (1 << 20) + 1, 4 << 20, -1, INT32_MAX};
    return Chance(5) ? static_cast<int32_t>(random_()) : lengths[Below(std::size(lengths))];
  }

  Bytes AttributeRequest(const Bytes& head, rpc::AttrCounts counts) {
    Bytes bytes = head;
    bytes.resize(bytes.size() - sizeof counts);
    const Bytes tail = BytesOf(counts);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    size_t arrays = 0;
    if (counts.present & rpc::kSelectorsPresent) arrays += 4 * static_cast<size_t>(std::max(counts.selectorCount, 0));
    if (counts.present & rpc::kIntegersPresent) arrays += 4 * static_cast<size_t>(std::max(counts.intCount, 0));
    if (counts.present & rpc::kCharactersPresent) arrays += static_cast<size_t>(std::max(counts.charLength, 0));
    arrays = std::min<size_t>(arrays, 4096);
    if (Chance(3)) arrays = Below(64);  // counts that do not match the bytes
    for (size_t i = 0; i < arrays; ++i) bytes.push_back(static_cast<std::byte>(Chance(2) ? Below(40) : random_()));
    return bytes;
  }

  rpc::AttrCounts Counts() {
    return {static_cast<int32_t>(Below(6)) - 1, static_cast<int32_t>(Below(6)) - 1,
            static_cast<int32_t>(Below(100)) - 1, Below(32)};
  }

  // A well-formed record of `procedure` (queue Q1, handle `hobj`).
  Bytes ValidRequest(uint32_t procedure, int32_t hobj) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "Q1");
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = Chance(2) ? YKPMO_NO_SYNCPOINT : YKPMO_SYNCPOINT;
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = Chance(2) ? YKGMO_NO_SYNCPOINT : YKGMO_SYNCPOINT;
    switch (procedure) {
      case rpc::kYKCLOSE: return BytesOf(rpc::CloseRequest{hobj, static_cast<int32_t>(Below(4))});
      case rpc::kYKCONN: {
        rpc::ConnRequest request{};
        std::memset(request.qmgrName, ' ', 48);
        return BytesOf(request);
      }
      case rpc::kYKGET: return BytesOf(rpc::GetRequest{hobj, md, gmo, Length(), Slot()});
      case rpc::kYKINQ: return AttributeRequest(BytesOf(rpc::InqRequest{hobj, {}}), Counts());
      case rpc::kYKSET: return AttributeRequest(BytesOf(rpc::SetRequest{hobj, {}}), Counts());
      case rpc::kYKOPEN:
        return BytesOf(rpc::OpenRequest{od, static_cast<int32_t>(Chance(2) ? YKOO_OUTPUT : random_())});
      case rpc::kYKPUT: return BytesOf(rpc::PutRequest{hobj, md, pmo, Length(), Slot()});
      case rpc::kYKPUT1: return BytesOf(rpc::Put1Request{od, md, pmo, Length(), Slot()});
      case rpc::kSPIInq1: return AttributeRequest(BytesOf(rpc::SpiInq1Request{QueueSelector("Q1"), {}}), Counts());
      case rpc::kSPISet1:
        return AttributeRequest(BytesOf(rpc::SpiSet1Request{QueueSelector("Q1"), 1, {}}), Counts());
      case rpc::kSPIDefine: {
        rpc::SpiDefineRequest request{1, QueueSelector("Q1"), {}, {}};
        std::memset(request.likeName, ' ', 48);
        return AttributeRequest(BytesOf(request), Counts());
      }
      case rpc::kSPIDelete: return BytesOf(rpc::SpiDeleteRequest{QueueSelector("Q1"), 1});
      case rpc::kSPIPurge: return BytesOf(rpc::SpiPurgeRequest{QueueSelector("Q1")});
      case rpc::kSPIPerf1: return BytesOf(rpc::SpiPerf1Request{QueueSelector("Q1"), {}});
      case rpc::kSPIAdoptUser: return BytesOf(rpc::AdoptUserRequest{});
      default: return RandomBytes(64);
    }
  }

  void Mutate(Bytes& bytes) {
    switch (Below(5)) {
      case 0: break;  // as it is
      case 1:         // a few bytes changed
        for (uint32_t n = Below(4) + 1; n > 0 && !bytes.empty(); --n) {
          bytes[Below(static_cast<uint32_t>(bytes.size()))] = static_cast<std::byte>(random_());
        }
        break;
      case 2: bytes.resize(Below(static_cast<uint32_t>(bytes.size()) + 1)); break;  // too short
      case 3: bytes.resize(bytes.size() + Below(16) + 1, static_cast<std::byte>(random_())); break;
      default:  // a 32-bit field set to an edge value
        if (bytes.size() >= 4) {
          static const uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 4 << 20};
          const uint32_t value = edges[Below(std::size(edges))];
          std::memcpy(bytes.data() + 4 * Below(static_cast<uint32_t>(bytes.size() / 4)), &value, 4);
        }
    }
  }

  // Descriptors to pass with a call: none, this thread's section, memory of
  // another size, or descriptors that are no shared memory at all.
  std::vector<yk::os::UniqueDescriptor> Descriptors() {
    std::vector<yk::os::UniqueDescriptor> fds;
    for (uint32_t n = Chance(2) ? 0 : Below(3) + 1; n > 0; --n) {
      switch (Below(4)) {
        case 0: {
          uint32_t slot;
          void* view;
          if (smsAlloc(static_cast<int32_t>(Below(8192) + 1), &slot, &view) == 0) {
            fds.emplace_back(dup(smsSectionDescriptor(slot)));
          }
          break;
        }
        case 1: {
          auto section = yk::os::SharedSection::CreateAnonymous(Below(1 << 16) + 1);
          if (section) fds.emplace_back(dup(section.fd()));
          break;
        }
        case 2: fds.emplace_back(dup(STDIN_FILENO)); break;
        default: {
          int pair[2];
          if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            fds.emplace_back(pair[0]);
            close(pair[1]);
          }
        }
      }
    }
    return fds;
  }

  // Frames made of random bytes, the length field random as well.
  void RandomFrame() {
    auto socket = Connect();
    if (!socket.valid()) return;
    uint32_t header[4] = {Below(2) ? Below(300) : static_cast<uint32_t>(random_()), Procedure(),
                          Chance(3) ? Below(10) : 0, static_cast<uint32_t>(random_())};
    Bytes body = RandomBytes(300);
    iovec pieces[2] = {{header, sizeof header}, {body.data(), body.size()}};
    yk::os::SendAll(socket.get(), std::span<const iovec>(pieces, 2));
    shutdown(socket.get(), SHUT_WR);
    Drain(socket.get());
  }

  // A well-formed frame cut short and the connection closed.
  void CutFrame() {
    auto socket = Connect();
    if (!socket.valid()) return;
    Bytes body = ValidRequest(Procedure(), 0);
    uint32_t header[4] = {static_cast<uint32_t>(body.size()), rpc::kYKPUT1, 0, 0};
    Bytes frame(sizeof header);
    std::memcpy(frame.data(), header, sizeof header);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.resize(Below(static_cast<uint32_t>(frame.size())));
    yk::os::SendAll(socket.get(), frame.data(), frame.size());
  }

  // Part of a frame, and the connection kept open until the round ends.
  void StalledFrame() {
    auto socket = Connect();
    if (!socket.valid()) return;
    // A request of 64 bytes; of header and body, less than all is sent.
    uint32_t frame[4 + 16] = {64, rpc::kYKGET, 0, 0};
    yk::os::SendAll(socket.get(), frame, Below(sizeof frame - 1) + 1);
    stalled_.push_back(std::move(socket));
  }

  // A client that connects, starts a get that waits without limit and
  // without syncpoint, and hangs up before the reply, as a killed client
  // does. Framed by hand: a client of the library would wait for the reply.
  void HangUpInAWaitingGet() {
    auto socket = Connect();
    if (!socket.valid()) return;
    Bytes reply;
    if (!Exchange(socket.get(), rpc::kYKCONN, ValidRequest(rpc::kYKCONN, 0), &reply)) return;
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "Q1");
    if (!Exchange(socket.get(), rpc::kYKOPEN, BytesOf(rpc::OpenRequest{od, YKOO_INPUT_SHARED}), &reply) ||
        reply.size() != sizeof(rpc::OpenReply))
      return;
    rpc::OpenReply opened;
    std::memcpy(&opened, reply.data(), sizeof opened);
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_WAIT | YKGMO_NO_SYNCPOINT;
    gmo.waitInterval = YKWI_UNLIMITED;
    Send(socket.get(), rpc::kYKGET, BytesOf(rpc::GetRequest{opened.hobj, MakeDefaultYKMD(), gmo, 0, 0}));
    if (Chance(2)) std::this_thread::yield();
  }

  static bool Send(int fd, uint32_t procedure, const Bytes& body) {
    uint32_t header[4] = {static_cast<uint32_t>(body.size()), procedure, 0, 0};
    iovec pieces[2] = {{header, sizeof header}, {const_cast<std::byte*>(body.data()), body.size()}};
    return yk::os::SendAll(fd, std::span<const iovec>(pieces, 2)) == 0;
  }

  // One call on a socket framed by hand; its reply bytes into `reply`.
  static bool Exchange(int fd, uint32_t procedure, const Bytes& body, Bytes* reply) {
    uint32_t header[2];
    if (!Send(fd, procedure, body) || yk::os::ReceiveExact(fd, header, sizeof header) != 0 ||
        header[0] > 1 << 20)
      return false;
    reply->resize(header[0]);
    return header[0] == 0 || yk::os::ReceiveExact(fd, reply->data(), reply->size()) == 0;
  }

  // Connects the client's session and opens Q1 for input: the handle, or 0.
  int32_t Open(yk::os::RpcClient& client, yk::os::RpcReply& reply) {
    if (client.Call(rpc::kYKCONN, ValidRequest(rpc::kYKCONN, 0), &reply) != yk::os::RpcStatus::Ok) return 0;
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "Q1");
    if (client.Call(rpc::kYKOPEN, BytesOf(rpc::OpenRequest{od, YKOO_INPUT_SHARED | YKOO_OUTPUT}), &reply) !=
            yk::os::RpcStatus::Ok ||
        reply.bytes().size() != sizeof(rpc::OpenReply))
      return 0;
    rpc::OpenReply opened;
    std::memcpy(&opened, reply.bytes().data(), sizeof opened);
    return opened.hobj;
  }

  // A session that makes a few calls, each a valid record (mutated or not)
  // of a random procedure, with or without descriptors, then ends (now and
  // then by hanging up during its last call).
  void MutatedCall() {
    yk::os::RpcClient client;
    yk::os::RpcReply reply;
    if (client.Bind(rpc::kEndpoint) != yk::os::RpcStatus::Ok) return;
    const int32_t hobj = Chance(4) ? static_cast<int32_t>(random_()) : Open(client, reply);
    for (uint32_t n = Below(6) + 1; n > 0 && client.is_bound(); --n) {
      const uint32_t procedure = Procedure();
      Bytes request = ValidRequest(procedure, hobj);
      Mutate(request);
      const auto owned = Descriptors();
      std::vector<int> fds;
      for (const auto& fd : owned) fds.push_back(fd.get());
      client.Call(procedure, request, &reply, fds);
    }
  }

  // A connection whose shared call area is written by hand: a few requests,
  // each a record of a random procedure (mutated or not) or an impossible
  // length, with sequence words that go back or jump, sometimes changed
  // while the daemon reads them, replies waited for or not; the connection
  // then ends, now and then while a call runs (a waiting get among them).
  void HostileArea() {
    auto socket = Connect();
    if (!socket.valid()) return;
    // Now and then an area too small to serve: refused, the socket goes on.
    auto area = yk::os::SharedSection::CreateAnonymous(Chance(8) ? 4096 : yk::os::kCallAreaBytes);
    if (!area) return;
    const uint32_t attach[4] = {0, yk::os::kAttachCallAreaProcedure, 1, 0};
    const int fd = area.fd();
    iovec piece{const_cast<uint32_t*>(attach), sizeof attach};
    uint32_t attached[2];
    if (yk::os::SendAll(socket.get(), std::span<const iovec>(&piece, 1), std::span<const int>(&fd, 1)) != 0 ||
        yk::os::ReceiveExact(socket.get(), attached, sizeof attached) != 0 ||
        static_cast<int32_t>(attached[1]) != yk::os::kCallAreaAttached) {
      return;
    }
    auto* words = static_cast<yk::os::CallAreaWords*>(area.data());
    auto* bytes = static_cast<std::byte*>(area.data());
    const auto word = [](uint32_t& w) { return std::atomic_ref<uint32_t>(w); };
    uint32_t sequence = 0;
    // Writes one request and its sequence word; false once the daemon has
    // ended the connection.
    const auto request = [&](uint32_t procedure, const Bytes& body, uint32_t length) {
      std::memcpy(bytes + yk::os::kCallAreaRequestOffset, body.data(),
                  std::min(body.size(), yk::os::kCallAreaRequestBytes));
      words->procedure = procedure;
      words->request_length = length;
      sequence = Chance(6) ? static_cast<uint32_t>(random_()) : sequence + (Chance(6) ? 0 : 1);
      word(words->request_sequence).store(sequence);
      pollfd p{socket.get(), POLLIN | POLLRDHUP, 0};
      return poll(&p, 1, 0) == 0;
    };
    const auto reply = [&](int most_ms) {
      for (int ms = 0; ms < most_ms && word(words->reply_sequence).load() != sequence; ++ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    if (Chance(5)) {
      // A waiting get through the area, and the client gone before its reply.
      YKOD od = MakeDefaultYKOD();
      YKSetField(od.objectName, "Q1");
      const Bytes conn = ValidRequest(rpc::kYKCONN, 0);
      const Bytes open = BytesOf(rpc::OpenRequest{od, YKOO_INPUT_SHARED});
      if (!request(rpc::kYKCONN, conn, static_cast<uint32_t>(conn.size()))) return;
      reply(200);
      if (!request(rpc::kYKOPEN, open, static_cast<uint32_t>(open.size()))) return;
      reply(200);
      rpc::OpenReply opened{};
      if (words->reply_length == sizeof opened) std::memcpy(&opened, bytes + yk::os::kCallAreaReplyOffset, sizeof opened);
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = YKGMO_WAIT | YKGMO_NO_SYNCPOINT;
      gmo.waitInterval = YKWI_UNLIMITED;
      const Bytes get = BytesOf(rpc::GetRequest{opened.hobj, MakeDefaultYKMD(), gmo, 0, 0});
      request(rpc::kYKGET, get, static_cast<uint32_t>(get.size()));
      if (Chance(2)) std::this_thread::yield();
      return;
    }
    for (uint32_t n = Below(6) + 1; n > 0; --n) {
      const uint32_t procedure = Chance(10) ? static_cast<uint32_t>(random_()) : Procedure();
      Bytes body = ValidRequest(procedure, 0);
      Mutate(body);
      uint32_t length = static_cast<uint32_t>(body.size());
      if (Chance(8)) {
        static const uint32_t lengths[] = {uint32_t(yk::os::kCallAreaRequestBytes),
                                           uint32_t(yk::os::kCallAreaRequestBytes + 1), 0x80000000u, 0xFFFFFFFFu};
        length = lengths[Below(std::size(lengths))];
      }
      std::atomic<bool> stop{false};
      std::thread scribbler;
      if (Chance(4)) {
        // Changes length and bytes while the daemon copies them out.
        scribbler = std::thread([&, seed = random_()] {
          std::mt19937_64 scribble(seed);
          while (!stop) {
            words->request_length = static_cast<uint32_t>(scribble() % (yk::os::kCallAreaRequestBytes + 2));
            bytes[yk::os::kCallAreaRequestOffset + scribble() % 512] = static_cast<std::byte>(scribble());
          }
        });
      }
      const bool open = request(procedure, body, length);
      if (open && !Chance(4)) reply(50);  // or a reply never collected
      stop = true;
      if (scribbler.joinable()) scribbler.join();
      if (!open) return;
    }
  }

  std::mt19937_64 random_;
  std::vector<yk::os::UniqueDescriptor> stalled_;
};

class DaemonFuzz : public QMgrTest {
 protected:
  // A well-formed client on a thread of its own: connects, defines its
  // queue, puts and gets a message back, disconnects.
  static bool WellFormedClientServed() {
    bool served = false;
    std::thread([&] {
      YKHCONN hconn = 0;
      int32_t cc, rc;
      YKCONN("", &hconn, &cc, &rc);
      if (cc != YKCC_OK) return;
      served = PutAndGetOn(hconn);
      YKDISC(&hconn, &cc, &rc);
    }).join();
    return served;
  }

  // Defines its queue, puts a message and gets it back on the calling
  // thread's connection `hconn`.
  static bool PutAndGetOn(YKHCONN hconn) {
    int32_t cc, rc;
    if (yk::qmsetup::LocalQueueAttributes().Define(hconn, "FUZZ.CHECK") != YKRC_NONE) return false;
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "FUZZ.CHECK");
    YKHOBJ hobj = 0;
    YKOPEN(hconn, &od, YKOO_OUTPUT | YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_NO_SYNCPOINT;
    YKPUT(hconn, hobj, &md, &pmo, 5, "alive", &cc, &rc);
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_NO_SYNCPOINT;
    char buffer[8] = {};
    int32_t length = 0;
    md = MakeDefaultYKMD();
    YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    const bool served = cc == YKCC_OK && std::string(buffer, length) == "alive";
    YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
    return served;
  }
};

TEST_F(DaemonFuzz, TheDaemonSurvivesHostileClientsAndReturnsToItsFootprint) {
  const uint64_t seed = NumberSetting("YK_FUZZ_SEED", 12);
  const uint64_t rounds = NumberSetting("YK_FUZZ_ROUNDS", 4);
  SCOPED_TRACE("YK_FUZZ_SEED=" + std::to_string(seed) + " YK_FUZZ_ROUNDS=" + std::to_string(rounds));
  // The C library's allocator keeps freed blocks of a message's size: once
  // a block of 1 MiB has been freed it serves the next ones from its heaps
  // instead of mapping them, and each heap (a thread that put such a
  // message, a call thread or a connection's call-area thread, gets one of
  // its own) keeps up to twice that free and resident. The resident size
  // would then follow how many heaps the messages were spread over, which
  // grows with the load on the machine, not with what the daemon holds. A
  // fixed threshold has blocks past 128 KiB mapped and returned when freed.
  daemon_environment_ = {"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072"};
  const YKHCONN hconn = StartWithLocalQueue("Q1");
  ASSERT_NE(hconn, 0);
  ASSERT_TRUE(DefineLocalQueue(hconn, "FUZZ.BIG"));
  // Taken while only this thread's connection is there, its message-data
  // slot mapped (a client that has just gone may still be running down).
  ASSERT_TRUE(PutAndGetOn(hconn));
  const pid_t daemon = daemon_.pid();
  const Footprint before = FootprintOf(daemon);
  ASSERT_TRUE(WellFormedClientServed());

  Fuzzer fuzzer(seed);
  uint64_t resident_warm = 0;  // after the first round: messages and threads in place
  int threads_warm = 0;
  uint64_t resident_most = 0;
  {
    BigMessages load;
    for (uint64_t round = 0; round < rounds; ++round) {
      for (int action = 0; action < 150; ++action) fuzzer.Act();
      ASSERT_TRUE(daemon_.running()) << "round " << round;
      ASSERT_TRUE(WellFormedClientServed()) << "round " << round;
      fuzzer.EndRound();
      const Footprint now = FootprintOf(daemon);
      const uint64_t resident = now.resident_kib;
      if (round == 0) {
        resident_warm = resident;
        threads_warm = now.threads;
      }
      resident_most = std::max(resident_most, resident);
    }
    EXPECT_FALSE(load.failed()) << "reason " << load.reason();
    EXPECT_GT(load.rounds(), 0);
  }
  ASSERT_TRUE(daemon_.running());
  EXPECT_TRUE(WellFormedClientServed());
  // The fuzzing may have had the daemon let go of this thread's slot.
  EXPECT_TRUE(PutAndGetOn(hconn));

  // Every hostile connection has run down: the daemon holds what it held
  // before the load, within the call threads it may have started.
  EXPECT_TRUE(WaitUntil([&] { return FootprintOf(daemon).descriptors == before.descriptors; }))
      << FootprintOf(daemon).descriptors << " descriptors, " << before.descriptors << " before";
  const Footprint after = FootprintOf(daemon);
  EXPECT_LE(after.threads, before.threads + (yk::os::kRpcMaxCallThreads - yk::os::kRpcMinCallThreads));
  // Resident memory: the load's messages and the call threads' stacks and
  // heaps come with the first round; what stays must not grow with the
  // number of rounds (freed messages go back to the system, see above). On
  // a loaded machine calls overlap more in a later round, so a call thread
  // started after the first round brings its own stack and heap (up to
  // 2 MiB each counted here).
  // AddressSanitizer keeps freed memory in quarantine: no size to return to.
#if !defined(__SANITIZE_ADDRESS__)
  const uint64_t later_threads = after.threads > threads_warm ? after.threads - threads_warm : 0;
  EXPECT_LE(after.resident_kib, resident_warm + 16 * 1024 + later_threads * 2 * 1024)
      << "before " << before.resident_kib << " KiB, after the first round " << resident_warm << " KiB";
#endif
  std::printf("fuzz: seed %llu, %llu rounds; daemon %llu KiB -> %llu KiB (first round %llu, most %llu), "
              "%d -> %d threads, %d fds\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(rounds),
              static_cast<unsigned long long>(before.resident_kib),
              static_cast<unsigned long long>(after.resident_kib), static_cast<unsigned long long>(resident_warm),
              static_cast<unsigned long long>(resident_most), before.threads, after.threads, after.descriptors);
}

}  // namespace
}  // namespace yk::testing
