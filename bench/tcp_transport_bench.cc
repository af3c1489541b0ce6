// Segments through the TCP transport (libyktcpcomm, through the channel
// library's binding) against raw TCP over loopback in the same run.
//
//   tcp_transport_bench [--seconds N]
//
// In a scratch installation (a fresh YKHOME under the system's temporary
// directory, removed at the end, also on SIGINT and SIGTERM), for segments of 1 KiB and 32 KiB, each
// for N seconds (default 2):
//   - one way: the sender sends segments as fast as it can, the receiver
//     takes them;
//   - request/answer: the sender sends a segment and waits for the same
//     segment back.
// The same exchanges over a plain loopback socket (a 28-byte header read
// first, then the rest, as any segment reader must) give the floor. Every
// figure is printed as segments per second and as its ratio to the floor.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratch_installation.h"
#include "bench/scratch_run.h"
#include "lib/client/transport_binding.h"
#include "lib/common/services/control_block.h"
#include "lib/os/process.h"
#include "lib/os/tcp.h"
#include "yk/ykwire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t kStopType = 0xFF;  // a segment type no agent sends: ends a run

// One end of a connection: raw bytes or a conversation of the transport.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  virtual bool Send(std::vector<unsigned char>& segment) = 0;
  // Receives one segment into `segment`; its type, or -1 on failure.
  virtual int Receive(std::vector<unsigned char>& segment) = 0;
};

class RawEndpoint : public Endpoint {
 public:
  explicit RawEndpoint(yk::os::UniqueDescriptor socket) : socket_(std::move(socket)) {
    yk::os::TcpSetOption(socket_.get(), yk::os::TcpOption::NoDelay, true);
  }
  bool Send(std::vector<unsigned char>& segment) override {
    rfpTSH tsh;
    std::memcpy(&tsh, segment.data(), sizeof tsh);
    rfpSetSegmentLength(tsh, static_cast<uint32_t>(segment.size()));
    std::memcpy(segment.data(), &tsh, sizeof tsh);
    return yk::os::TcpSend(socket_.get(), segment.data(), segment.size()) == 0;
  }
  int Receive(std::vector<unsigned char>& segment) override {
    rfpTSH tsh;
    size_t got = 0;
    if (yk::os::TcpReceive(socket_.get(), &tsh, sizeof tsh, &got) != 0 || got != sizeof tsh) return -1;
    uint32_t length = rfpGetSegmentLength(tsh);
    if (length < sizeof tsh || length > 32768) return -1;
    segment.resize(length);
    std::memcpy(segment.data(), &tsh, sizeof tsh);
    if (yk::os::TcpReceive(socket_.get(), segment.data() + sizeof tsh, length - sizeof tsh, &got) != 0 ||
        got != length - sizeof tsh) {
      return -1;
    }
    return tsh.SegmentType;
  }

 private:
  yk::os::UniqueDescriptor socket_;
};

class TransportEndpoint : public Endpoint {
 public:
  TransportEndpoint() {
    std::memset(&error_, 0, sizeof error_);
    std::memcpy(error_.EyeCatcher, "RERR", 4);
  }
  ~TransportEndpoint() override {
    if (conv_ != nullptr) ccxFreeConv(conv_, &word_);
  }
  // Connects to `port` on loopback, or takes over `socket` (>= 0).
  bool Open(uint16_t port, int socket) {
    ccxPrepareConvParms(&parms_, rrxTT_TCP);
    std::memset(parms_.ConnectionName, ' ', sizeof parms_.ConnectionName);
    std::string name = "127.0.0.1(" + std::to_string(port) + ")";
    std::memcpy(parms_.ConnectionName, name.data(), name.size());
    parms_.TcpSocket = socket;
    if (ccxNetworkInit(&parms_, &conv_, &error_, 0) != 0) return false;
    return (socket >= 0 ? ccxAcceptConv(&parms_, conv_) : ccxAllocConv(&parms_, conv_, &word_)) == 0;
  }
  bool Send(std::vector<unsigned char>& segment) override {
    void* buffer = nullptr;
    if (ccxAllocMem(conv_, 0, static_cast<uint32_t>(segment.size()), &buffer) != 0) return false;
    std::memcpy(buffer, segment.data(), segment.size());
    uint32_t rc = ccxSend(conv_, static_cast<uint32_t>(segment.size()), buffer, &word_);
    ccxFreeMem(conv_, buffer);
    return rc == 0;
  }
  int Receive(std::vector<unsigned char>& segment) override {
    void* buffer = nullptr;
    uint32_t length = 0;
    if (ccxReceive(conv_, &length, &buffer, &word_) != 0) return -1;
    segment.assign(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + length);
    ccxFreeMem(conv_, buffer);
    return segment[offsetof(rfpTSH, SegmentType)];
  }

 private:
  ccxConvParms parms_;
  ccxConv* conv_ = nullptr;
  rrxErrorBlock error_;
  uint32_t word_ = 0;
};

std::vector<unsigned char> Segment(uint32_t size, uint8_t type) {
  std::vector<unsigned char> segment(size, 0x5A);
  rfpTSH tsh{};
  std::memcpy(tsh.EyeCatcher, rfpEYE_TSH.Ascii, 4);
  tsh.ByteOrder = rfpBYTE_ORDER_LITTLE;
  tsh.SegmentType = type;
  std::memcpy(segment.data(), &tsh, sizeof tsh);
  return segment;
}

// The partner: takes segments until the stop segment, echoing each when
// `echo`, and answers the stop segment.
void Partner(Endpoint* endpoint, bool echo) {
  std::vector<unsigned char> segment;
  for (;;) {
    int type = endpoint->Receive(segment);
    if (type < 0) return;
    if (type == kStopType || echo) {
      if (!endpoint->Send(segment)) return;
      if (type == kStopType) return;
    }
  }
}

// Segments per second the sender moved in `seconds`, ending with a stop
// segment that the partner answers (so one-way figures count only segments
// that arrived).
double Measure(Endpoint* sender, uint32_t size, bool pairs, double seconds) {
  std::vector<unsigned char> segment = Segment(size, rfpTST_PING_DATA);
  std::vector<unsigned char> answer;
  long count = 0;
  auto start = Clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    for (int i = 0; i < 64; ++i) {
      if (!sender->Send(segment)) return -1;
      if (pairs && sender->Receive(answer) < 0) return -1;
      ++count;
    }
  }
  std::vector<unsigned char> stop = Segment(28, kStopType);
  if (!sender->Send(stop) || sender->Receive(answer) != kStopType) return -1;
  return count / std::chrono::duration<double>(Clock::now() - start).count();
}

// One exchange over a fresh loopback connection.
double Exchange(bool transport, uint32_t size, bool pairs, double seconds) {
  yk::os::UniqueDescriptor listener;
  yk::os::TcpEndpoint local;
  if (yk::os::TcpOpen(&listener) != 0 || yk::os::TcpBind(listener.get(), {yk::os::kTcpLoopbackAddress, 0}) != 0 ||
      yk::os::TcpListen(listener.get(), 1) != 0 || yk::os::TcpLocalEndpoint(listener.get(), &local) != 0) {
    return -1;
  }
  std::unique_ptr<Endpoint> partner;
  std::thread partner_thread([&] {
    yk::os::UniqueDescriptor accepted;
    if (yk::os::TcpAccept(listener.get(), &accepted, nullptr) != 0) return;
    if (transport) {
      auto conversation = std::make_unique<TransportEndpoint>();
      if (!conversation->Open(0, accepted.Release())) return;
      partner = std::move(conversation);
    } else {
      partner = std::make_unique<RawEndpoint>(std::move(accepted));
    }
    Partner(partner.get(), pairs);
  });
  double rate = -1;
  if (transport) {
    TransportEndpoint sender;
    if (sender.Open(local.port, -1)) rate = Measure(&sender, size, pairs, seconds);
  } else {
    yk::os::UniqueDescriptor socket;
    if (yk::os::TcpOpen(&socket) == 0 && yk::os::TcpConnect(socket.get(), local) == 0) {
      RawEndpoint sender(std::move(socket));
      rate = Measure(&sender, size, pairs, seconds);
    }
  }
  partner_thread.join();
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  if (yk::bench::StartRun(argc, argv, "tcp_transport_bench", "usage: tcp_transport_bench [--seconds N]\n")) return 0;
  double seconds = 2;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[++i]);
  }
  const std::string home = yk::bench::ScratchPath("yk-tcp-bench");
  if (!yk::bench::EnterScratchInstallation(home)) {
    std::fprintf(stderr, "cannot make the scratch installation %s\n", home.c_str());
    return 1;
  }
  if (!yk::common::LoadCommonServices()) {
    std::fprintf(stderr, "cannot load the common services\n");
    return 1;
  }
  int status = 0;
  std::printf("%-24s %14s %14s %8s\n", "exchange", "raw seg/s", "transport/s", "ratio");
  for (uint32_t size : {1024u, 32768u}) {
    for (bool pairs : {false, true}) {
      double raw = Exchange(false, size, pairs, seconds);
      double through = Exchange(true, size, pairs, seconds);
      std::string name = std::to_string(size / 1024) + " KiB " + (pairs ? "request/answer" : "one way");
      if (raw <= 0 || through <= 0) {
        std::printf("%-24s failed\n", name.c_str());
        status = 1;
        continue;
      }
      std::printf("%-24s %14.0f %14.0f %8.2f\n", name.c_str(), raw, through, through / raw);
    }
  }
  yk::common::UnloadCommonServices();
  yk::bench::RemoveScratchInstallation(home);
  return status;
}
