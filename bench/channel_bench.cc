// A channel between two queue managers against the raw limits it runs on.
//
//   channel_bench [--messages N]
//
// One run, two scratch installations (fresh YKHOMEs under the system's
// temporary directory, removed at the end): this process is installation
// A (queue manager BENCH.QMA), a second process of this program is
// installation B (BENCH.QMB with the queue TARGET, the receiver A.TO.B and
// the listener on a port the system chooses). First the raw limits:
//   - TCP over loopback: 1 KiB records as one stream, and the same with a
//     one-byte answer after every 50 records (a batch's confirmation);
//   - a round trip of an empty local RPC call to A's daemon;
//   - the fdatasync rate in A's queue manager directory.
// Then the channel, BATCHSZ 50: N (default 10000) persistent 1 KiB messages
// are loaded on the stopped channel's transmission queue, the channel is
// started through the channel library, and B times the messages from the
// first to the last arrival on TARGET: messages/s and MB/s, each as a ratio
// to both TCP figures. The same for non-persistent messages. The goal is
// half of raw TCP; the figures are reported, nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/flush_probe.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/common/services/control_block.h"
#include "lib/os/installation.h"
#include "lib/os/pipe.h"
#include "lib/os/process.h"
#include "lib/os/rpc.h"
#include "lib/os/tcp.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using Clock = std::chrono::steady_clock;
using yk::qmsetup::Name48;

constexpr char kQMgrA[] = "BENCH.QMA";
constexpr char kQMgrB[] = "BENCH.QMB";
constexpr char kChannel[] = "A.TO.B";
constexpr uint32_t kRecordBytes = 1024;
constexpr uint32_t kBatch = 50;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Padded(const std::string& text, size_t width) {
  std::string field = text;
  field.resize(width, ' ');
  return field;
}

// A scratch installation of this process: a fresh YKHOME, made current.
std::string MakeInstallation(const std::string& tag) {
  const std::string home = (std::filesystem::temp_directory_path() /
                            ("yk-channel-bench-" + tag + "-" + std::to_string(yk::os::CurrentPid())))
                               .string();
  std::filesystem::remove_all(home);
  if (!yk::os::MakeOwnerOnlyDirectory(home) || setenv("YKHOME", home.c_str(), 1) != 0) return "";
  yk::os::ReloadInstallation();
  return home;
}

// A queue manager of the current installation, started, with the calling
// thread connected; the daemon in `*daemon`. False when a step failed.
bool StartQueueManager(const char* name, yk::os::ProcessId* daemon, YKHCONN* hconn) {
  uint16_t index = 0;
  bool added = false;
  int error = 0;
  if (yk::qmsetup::RegisterQueueManager(name, &index, &added) != 0 || yk::ipc::OpenCommBuffer() == nullptr ||
      yk::qmsetup::StartDaemon(name, daemon, &error) != yk::qmsetup::DaemonStart::kListening) {
    return false;
  }
  int32_t cc = 0, rc = 0;
  yk::qmsetup::CreateQueueManager(name, &cc, &rc);
  lpiStartQM(Name48(name).c_str(), &cc, &rc);
  if (cc != YKCC_OK) return false;
  YKCONN(name, hconn, &cc, &rc);
  if (cc != YKCC_OK) return false;
  for (const char* queue : {"SYSTEM.CHANNEL.SYNCQ", "SYSTEM.ADMIN.CHANNEL.EVENT"}) {
    if (yk::qmsetup::LocalQueueAttributes().Define(*hconn, queue) != 0) return false;
  }
  return true;
}

void StopQueueManager(const char* name, const yk::os::ProcessId& daemon) {
  int32_t cc = 0, rc = 0;
  lpiStopQM(Name48(name).c_str(), 0, &cc, &rc);
  if (yk::os::WaitForProcess(daemon, 30000) != yk::os::ProcessWait::Ended) yk::os::TerminateProcess(daemon);
}

rrxOldChannelDef Definition(uint32_t type, const std::string& connection) {
  rrxOldChannelDef definition;
  std::memset(&definition, 0, sizeof definition);
  rrxChannelDef& def = definition.Def;
  std::memset(&def, ' ', offsetof(rrxChannelDef, BatchSize));
  std::memcpy(def.ChannelName, Padded(kChannel, 20).data(), 20);
  def.StrucVersion = 4;
  def.ChannelType = type;
  def.TransportType = rrxTT_TCP;
  if (type == rrxCT_SENDER) std::memcpy(def.XmitQName, Padded(kQMgrB, 48).data(), 48);
  def.BatchSize = kBatch;
  def.SeqNumberWrap = 999999999;
  def.MaxMsgLength = 4194304;
  def.NonPersistentMsgSpeed = 2;
  def.ShortRetryCount = 3;
  def.LongRetryCount = 4;
  def.MCAType = 1;
  std::memset(def.ConnectionName, ' ', sizeof def.ConnectionName);
  std::memcpy(def.ConnectionName, connection.data(), std::min(connection.size(), sizeof def.ConnectionName));
  std::memset(def.UserIdentifier, ' ', 36);
  def.StrucLength = sizeof def;
  return definition;
}

bool DefineChannel(YKHCONN hconn, const char* qmgr, rrxOldChannelDef definition) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, qmgr);
  rrxChannelDefHandle* handle = nullptr;
  if (rrxOpenChannelDef(2, qmgr, nullptr, &handle, &work) != 0) return false;
  const uint32_t rc = rrxWriteOldChannelDef(handle, &definition, &work);
  rrxCloseChannelDef(handle, &work);
  return rc == 0;
}

int64_t Depth(YKHCONN hconn, const char* queue) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0, rc = 0;
  YKOPEN(hconn, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return -1;
  const int32_t selector = yk::sel::CURDEPTH;
  int32_t depth = -1;
  YKINQ(hconn, hobj, 1, &selector, 1, &depth, 0, nullptr, &cc, &rc);
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  return depth;
}

// Removes every message of the queue.
void Clear(YKHCONN hconn, const char* queue) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0, rc = 0;
  YKOPEN(hconn, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return;
  std::vector<char> buffer(kRecordBytes);
  for (;;) {
    YKMD md = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_ACCEPT_TRUNCATED_MSG;
    int32_t length = 0;
    YKGET(hconn, hobj, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
    if (cc == YKCC_FAILED) break;
  }
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
}

// ---- Installation B -----------------------------------------------------

// B's side: sets up, writes its port to `<directory>/port`, then for each
// "<directory>/expect.<n>" (a count) times the arrivals on TARGET and
// writes "first last" seconds to "<directory>/arrived.<n>"; "<directory>/end"
// ends it.
int SideB(const std::string& directory) {
  if (MakeInstallation("b").empty()) return 2;
  yk::os::ProcessId daemon;
  YKHCONN hconn = -1;
  if (!StartQueueManager(kQMgrB, &daemon, &hconn)) return 3;
  int result = 0;
  CommBuffer* comm = yk::ipc::OpenCommBuffer();
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  parms.TcpPort = 0;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, kQMgrB);
  if (yk::qmsetup::LocalQueueAttributes(640000).Define(hconn, "TARGET") != 0 ||
      !DefineChannel(hconn, kQMgrB, Definition(rrxCT_RECEIVER, "")) || ccxStartListener(&parms, &work) != 0) {
    result = 4;
  }
  uint16_t port = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (result == 0 && port == 0 && Clock::now() < deadline) {
    if (comm->ListenerActive == 1 && comm->ListenerPid != 0) {
      yk::os::NamedPipeClient pipe;
      if (pipe.Open("\\\\.\\PIPE\\Yarkon\\" + std::to_string(comm->ListenerPid)) == 0) {
        cccJobRequest request{};
        request.Code = 3;
        uint8_t reply[8 + 432];
        size_t done = 0;
        if (pipe.Write(&request, sizeof request).error == 0) {
          while (done < sizeof reply) {
            yk::os::PipeTransfer read = pipe.Read(reply + done, sizeof reply - done);
            if (read.error != 0 || read.bytes == 0) break;
            done += read.bytes;
          }
        }
        int32_t bound = 0;
        if (done == sizeof reply) std::memcpy(&bound, reply + 8 + 52, sizeof bound);
        port = static_cast<uint16_t>(bound);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port == 0) result = 5;
  std::ofstream(directory + "/port.part") << port;
  std::filesystem::rename(directory + "/port.part", directory + "/port");

  for (int n = 0; result == 0 && !std::filesystem::exists(directory + "/end"); ++n) {
    const std::string expect = directory + "/expect." + std::to_string(n);
    while (!std::filesystem::exists(expect) && !std::filesystem::exists(directory + "/end")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!std::filesystem::exists(expect)) break;
    int64_t count = 0;
    std::ifstream(expect) >> count;
    Clear(hconn, "TARGET");
    const auto waiting = Clock::now();
    Clock::time_point first{};
    while (Depth(hconn, "TARGET") <= 0 && Clock::now() - waiting < std::chrono::seconds(600)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    first = Clock::now();
    while (Depth(hconn, "TARGET") < count && Clock::now() - first < std::chrono::seconds(600)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = Seconds(Clock::now() - first);
    const int64_t arrived = Depth(hconn, "TARGET");
    const std::string arrived_file = directory + "/arrived." + std::to_string(n);
    std::ofstream(arrived_file + ".part") << arrived << ' ' << seconds;
    std::filesystem::rename(arrived_file + ".part", arrived_file);
  }
  rrxStopAllChannels(0);
  int32_t cc = 0, rc = 0;
  YKDISC(&hconn, &cc, &rc);
  StopQueueManager(kQMgrB, daemon);
  yk::ipc::CloseCommBuffer();
  const std::string shared_objects = yk::os::SharedObjectDir();
  std::filesystem::remove_all(std::getenv("YKHOME"));
  std::filesystem::remove_all(shared_objects);
  return result;
}

// ---- Raw limits -----------------------------------------------------------

// Records per second of 1 KiB records over loopback TCP for `seconds`: one
// stream, or (with `answer_every` > 0) a one-byte answer after every that
// many records.
double RawTcp(double seconds, uint32_t answer_every) {
  yk::os::UniqueDescriptor listener;
  if (yk::os::TcpOpen(&listener) != 0 || yk::os::TcpBind(listener.get(), {yk::os::kTcpLoopbackAddress, 0}) != 0 ||
      yk::os::TcpListen(listener.get(), 1) != 0) {
    return 0;
  }
  yk::os::TcpEndpoint local;
  yk::os::TcpLocalEndpoint(listener.get(), &local);
  std::thread receiver([&] {
    yk::os::UniqueDescriptor accepted;
    if (yk::os::TcpAccept(listener.get(), &accepted, nullptr) != 0) return;
    std::vector<char> record(kRecordBytes);
    uint64_t count = 0;
    for (;;) {
      size_t got = 0;
      if (yk::os::TcpReceive(accepted.get(), record.data(), record.size(), &got) != 0 || got != record.size()) return;
      if (answer_every > 0 && ++count % answer_every == 0) {
        const char answer = 'a';
        if (yk::os::TcpSend(accepted.get(), &answer, 1) != 0) return;
      }
    }
  });
  yk::os::UniqueDescriptor sender;
  uint64_t sent = 0;
  double elapsed = 0;
  if (yk::os::TcpOpen(&sender) == 0 && yk::os::TcpConnect(sender.get(), {yk::os::kTcpLoopbackAddress, local.port}) == 0) {
    yk::os::TcpSetOption(sender.get(), yk::os::TcpOption::NoDelay, true);
    std::vector<char> record(kRecordBytes, 'x');
    const auto start = Clock::now();
    while (elapsed < seconds) {
      if (yk::os::TcpSend(sender.get(), record.data(), record.size()) != 0) break;
      ++sent;
      if (answer_every > 0 && sent % answer_every == 0) {
        char answer = 0;
        size_t got = 0;
        if (yk::os::TcpReceive(sender.get(), &answer, 1, &got) != 0 || got != 1) break;
      }
      if (sent % 64 == 0) elapsed = Seconds(Clock::now() - start);
    }
    elapsed = Seconds(Clock::now() - start);
  }
  sender.Reset();
  receiver.join();
  return elapsed > 0 ? static_cast<double>(sent) / elapsed : 0;
}

double RpcRoundTrips(double seconds) {
  yk::os::RpcClient raw;
  if (raw.Bind(yk::qmgr_rpc::kEndpoint) != yk::os::RpcStatus::Ok) return 0;
  yk::os::RpcReply reply;
  uint64_t calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    if (raw.Call(yk::qmgr_rpc::kCheckConnection, {}, &reply) != yk::os::RpcStatus::Ok) return 0;
    ++calls;
    elapsed = Seconds(Clock::now() - start);
  }
  return static_cast<double>(calls) / elapsed;
}

// ---- The channel ------------------------------------------------------------

// Puts `count` 1 KiB messages on the remote queue TO.B (so on the stopped
// channel's transmission queue).
bool Load(YKHCONN hconn, uint32_t count, bool persistent) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "TO.B");
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0, rc = 0;
  YKOPEN(hconn, &od, YKOO_OUTPUT, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return false;
  std::vector<char> body(kRecordBytes, 'm');
  for (uint32_t i = 0; i < count; ++i) {
    YKMD md = MakeDefaultYKMD();
    md.persistence = persistent ? YKPER_PERSISTENT : YKPER_NOT_PERSISTENT;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_SYNCPOINT;
    YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(body.size()), body.data(), &cc, &rc);
    if (cc != YKCC_OK) return false;
    if ((i + 1) % 1000 == 0 || i + 1 == count) {
      YKCMIT(hconn, &cc, &rc);
      if (cc != YKCC_OK) return false;
    }
  }
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  return true;
}

struct Arrival {
  int64_t count = 0;
  double seconds = 0;
};

// Loads the messages, asks B to time them, starts the channel and waits for
// B's figures; stops the channel again.
Arrival RunChannel(YKHCONN hconn, const std::string& b_directory, int round, uint32_t count, bool persistent) {
  Arrival arrival;
  if (!Load(hconn, count, persistent)) return arrival;
  const std::string expect = b_directory + "/expect." + std::to_string(round);
  std::ofstream(expect + ".part") << count;
  std::filesystem::rename(expect + ".part", expect);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, kQMgrA);
  if (rrxStartChannel(Padded(kChannel, 20).c_str(), 1, &work) != 0) {
    std::fprintf(stderr, "channel_bench: the channel did not start (0x%08X)\n", work.Error.ReturnCode);
    return arrival;
  }
  const std::string arrived = b_directory + "/arrived." + std::to_string(round);
  while (!std::filesystem::exists(arrived)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::ifstream(arrived) >> arrival.count >> arrival.seconds;
  // A normal stop, and a wait until the program has ended, so that the
  // next start runs a new one.
  rrxWorkArea stop;
  rrxPrepareWorkArea(&stop, hconn, kQMgrA);
  rrxStopChannel(Padded(kChannel, 20).c_str(), rrxSTOP_CHANNEL, 0, 0, &stop);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (bool running = true; running && Clock::now() < deadline;) {
    rrxStatusHandle* handle = nullptr;
    running = rrxAccessStatusEntry(Padded(kChannel, 20).c_str(), &handle, &stop) == 0 &&
              handle->Entry->Status.Running != 0;
    rrxReleaseStatusEntry(handle, &stop);
    if (running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  rrxReleaseStatusTable(&stop);
  return arrival;
}

void PrintChannel(const char* what, const Arrival& arrival, uint32_t count, double stream, double answered) {
  if (arrival.count != count || arrival.seconds <= 0) {
    std::printf("%-44s not measured (%lld of %u arrived)\n", what, static_cast<long long>(arrival.count), count);
    return;
  }
  const double rate = static_cast<double>(count) / arrival.seconds;
  std::printf("%-44s %12.0f msg/s %8.1f MB/s\n", what, rate, rate * kRecordBytes / 1e6);
  if (stream > 0) std::printf("  %-50s %6.3f\n", "of raw TCP as a stream", rate / stream);
  if (answered > 0) std::printf("  %-50s %6.3f\n", "of raw TCP answered every 50", rate / answered);
  if (answered > 0) {
    std::printf("  goal: half of raw TCP answered every 50       %6.3f  %s\n", rate / answered,
                rate / answered >= 0.5 ? "met" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t messages = 10000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--messages") == 0) messages = static_cast<uint32_t>(std::atol(argv[++i]));
    if (std::strcmp(argv[i], "--side-b") == 0) return SideB(argv[++i]);
  }
  const double seconds = 2;
  const std::string home = MakeInstallation("a");
  if (home.empty()) {
    std::fprintf(stderr, "channel_bench: cannot make a scratch installation\n");
    return 2;
  }
  const std::string shared_objects = yk::os::SharedObjectDir();
  const std::string b_directory = home + "/side-b";
  std::filesystem::create_directories(b_directory);

  const double stream = RawTcp(seconds, 0);
  const double answered = RawTcp(seconds, kBatch);
  std::printf("%-44s %12.0f rec/s %8.1f MB/s\n", "raw TCP loopback, 1 KiB records, stream", stream,
              stream * kRecordBytes / 1e6);
  std::printf("%-44s %12.0f rec/s %8.1f MB/s\n", "raw TCP, one-byte answer every 50", answered,
              answered * kRecordBytes / 1e6);

  int result = 2;
  yk::os::ProcessId daemon;
  YKHCONN hconn = -1;
  if (StartQueueManager(kQMgrA, &daemon, &hconn)) {
    std::printf("%-44s %12.0f /s\n", "empty local RPC round trip", RpcRoundTrips(seconds));
    std::string directory = yk::qmgr_records::FindQMgrDirectory(Name48(kQMgrA).c_str()).value_or("");
    if (!directory.empty() && directory.back() != '/') directory += '/';
    std::printf("%-44s %12.0f /s\n", "raw fdatasync in the store's directory",
                directory.empty() ? 0 : yk::bench::RawFlushRate(directory, seconds));

    yk::os::ProcessStart start;
    start.program = yk::os::ProgramPath();
    start.arguments = {start.program, "--side-b", b_directory};
    yk::os::ProcessId side_b;
    // B makes an installation of its own.
    unsetenv("YKHOME");
    const bool b_started = yk::os::StartProcess(start, &side_b) == 0;
    setenv("YKHOME", home.c_str(), 1);
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (b_started && !std::filesystem::exists(b_directory + "/port") && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    uint32_t port = 0;
    std::ifstream(b_directory + "/port") >> port;
    if (port == 0 ||
        yk::qmsetup::LocalQueueAttributes(640000).Set(yk::sel::USAGE, 1).Define(hconn, kQMgrB) != 0 ||
        yk::qmsetup::DefineRemoteQueue(hconn, "TO.B", "TARGET", kQMgrB, kQMgrB) != 0 ||
        !DefineChannel(hconn, kQMgrA, Definition(rrxCT_SENDER, "127.0.0.1(" + std::to_string(port) + ")"))) {
      std::fprintf(stderr, "channel_bench: installation B or the channel could not be set up\n");
    } else {
      char label[80];
      std::snprintf(label, sizeof label, "channel, %u persistent 1 KiB, BATCHSZ 50", messages);
      PrintChannel(label, RunChannel(hconn, b_directory, 0, messages, true), messages, stream, answered);
      std::snprintf(label, sizeof label, "channel, %u non-persistent 1 KiB, BATCHSZ 50", messages);
      PrintChannel(label, RunChannel(hconn, b_directory, 1, messages, false), messages, stream, answered);
      result = 0;
    }
    std::ofstream(b_directory + "/end") << "end";
    if (b_started && yk::os::WaitForProcess(side_b, 60000) != yk::os::ProcessWait::Ended) {
      yk::os::TerminateProcess(side_b);
    }
    rrxStopAllChannels(0);
    int32_t cc = 0, rc = 0;
    YKDISC(&hconn, &cc, &rc);
    StopQueueManager(kQMgrA, daemon);
  } else {
    std::fprintf(stderr, "channel_bench: cannot start the queue manager in %s\n", home.c_str());
  }
  yk::ipc::CloseCommBuffer();
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(shared_objects);
  return result;
}
