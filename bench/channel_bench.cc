// Messages over a channel between two queue managers, against the
// machine's raw limits measured in the same run.
//
//   channel_bench [--messages N] [--seconds S]
//
// Two scratch installations (fresh YKHOMEs under the system's temporary
// directory, removed at the end, every program stopped, also on SIGINT and
// SIGTERM): A with queue
// manager QMA in this process, B with QMB in a second process (this program
// again, with --installation-b), which starts its listener through the
// channel library (ccxStartListener, port 0) and times the arrivals.
//
// First the raw limits, each for S seconds (default 2):
//   - 1 KiB records over a loopback TCP connection as a stream, read whole
//     by another thread;
//   - the same with a one-byte answer after every 50 records (the turn
//     around of a batch's confirmation, without its work);
//   - the round trip of an empty local RPC call to A's daemon;
//   - a local put and get of one 1 KiB non-persistent message in A, the
//     pair a channel replaces with its two agents;
//   - the disk's fdatasync rate in A's queue-manager directory.
// Then the sender A.TO.B at BATCHSZ 50, started through the channel library
// (rrxStartChannel runs ykchanrun; B's listener hands the connection to
// ykresponder, which runs the receiver): N messages of 1 KiB (default
// 5000) wait on the transmission queue of the stopped channel, the channel
// is started, and B times the arrivals on its target queue from the first
// to the last by its depth, looked at every 2 ms (the depth counts a put
// before its batch commits; the messages that were there at the first
// look are not counted); then the channel is stopped (rrxStopChannel) and
// waited for.
// Once with persistent messages, once with non-persistent ones on the fast
// channel (NPMSPEED FAST). Each is printed as messages/s and MB/s (10^6
// bytes of message data) and as its ratio to both TCP figures, beside the
// goal of 0.5 of raw TCP; the non-persistent figure also as its ratio to
// the local put+get pair (target at least 1.5: the two agents run in
// parallel, so one queue call a side passes one process doing both).
// Then the queue calls per message of each side: the forwarding library of
// each agent's process counts its calls and writes them when the process
// ends (YKMCAAPI_CALLS names the files). The calls of a channel's start and
// end are counted once beforehand, in a run that sends nothing (the channel
// started, left waiting for half a second, stopped); the calls in the
// batches are the rest, target at most 1.1 a message a side. Nothing is
// asserted.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/flush_probe.h"
#include "bench/rpc_probe.h"
#include "bench/scratch_installation.h"
#include "bench/scratch_run.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/common/services/control_block.h"
#include "lib/os/process.h"
#include "lib/os/tcp.h"
#include "tools/listener_port.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using Clock = std::chrono::steady_clock;
using yk::qmsetup::Name48;
constexpr uint32_t kRecordBytes = 1024;
constexpr uint32_t kBatchSize = 50;
constexpr double kGoal = 0.5;
constexpr double kCallsTarget = 1.1;
constexpr double kPairTarget = 1.5;
constexpr char kPairQueue[] = "LOCAL.PAIR";
constexpr char kChannel[] = "A.TO.B              ";
constexpr auto kArrivalLimit = std::chrono::seconds(900);

// The two kinds of messages, each with its own remote queue in A and
// target queue in B, so that a run finds its target empty.
struct Kind {
  const char* label;
  int32_t persistence;
  const char* remote_queue;
  const char* target_queue;
};
constexpr Kind kKinds[] = {
    {"persistent", YKPER_PERSISTENT, "TO.B.P", "TARGET.P"},
    {"non-persistent, NPMSPEED FAST", YKPER_NOT_PERSISTENT, "TO.B.NP", "TARGET.NP"},
};

// ------------------------------------------------------------ raw limits

// 1 KiB records per second over a fresh loopback connection for `seconds`:
// a stream read whole by another thread, or, with `answer_every`, a
// one-byte answer from the reader after every `answer_every` records, which
// the sender waits for before it goes on.
double RawTcpRecordsPerSecond(double seconds, uint32_t answer_every) {
  yk::os::UniqueDescriptor listener;
  yk::os::UniqueDescriptor client;
  yk::os::UniqueDescriptor server;
  yk::os::TcpEndpoint local;
  if (yk::os::TcpOpen(&listener) != 0 || yk::os::TcpBind(listener.get(), {yk::os::kTcpLoopbackAddress, 0}) != 0 ||
      yk::os::TcpListen(listener.get(), 1) != 0 || yk::os::TcpLocalEndpoint(listener.get(), &local) != 0 ||
      yk::os::TcpOpen(&client) != 0 ||
      yk::os::TcpConnect(client.get(), {yk::os::kTcpLoopbackAddress, local.port}) != 0 ||
      yk::os::TcpAccept(listener.get(), &server, nullptr) != 0) {
    return 0;
  }
  yk::os::TcpSetOption(client.get(), yk::os::TcpOption::NoDelay, true);
  yk::os::TcpSetOption(server.get(), yk::os::TcpOption::NoDelay, true);
  // The reader takes records until the sender closes its end.
  std::thread reader([&server, answer_every] {
    std::vector<uint8_t> buffer(answer_every != 0 ? kRecordBytes * answer_every : 65536);
    const uint8_t answer = 'a';
    for (;;) {
      size_t received = 0;
      if (answer_every == 0) {
        if (yk::os::TcpReceive(server.get(), buffer.data(), buffer.size(), &received) != 0 || received == 0) return;
        continue;
      }
      // TcpReceive fills the buffer whole unless the peer closes.
      if (yk::os::TcpReceive(server.get(), buffer.data(), buffer.size(), &received) != 0 ||
          received != buffer.size() || yk::os::TcpSend(server.get(), &answer, 1) != 0) {
        return;
      }
    }
  });
  const std::vector<uint8_t> record(kRecordBytes, 'r');
  const uint32_t group = answer_every != 0 ? answer_every : 64;
  long records = 0;
  bool failed = false;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    for (uint32_t i = 0; i < group && !failed; ++i) {
      failed = yk::os::TcpSend(client.get(), record.data(), record.size()) != 0;
    }
    uint8_t answer = 0;
    size_t received = 0;
    if (!failed && answer_every != 0) {
      failed = yk::os::TcpReceive(client.get(), &answer, 1, &received) != 0 || received != 1;
    }
    records += group;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (!failed && elapsed < seconds);
  // A stream's last records may still be on their way: they count once
  // they are read, so the reader's end of the stream is part of the time.
  client.Reset();
  reader.join();
  elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return failed ? 0 : records / elapsed;
}

// Prints a target: the measured ratio, what it must reach (at least, or at
// most when `at_most`), and whether it does, judged on the ratio as printed
// (a sender's batch of 50 takes 55 calls at the least, exactly 1.1 a
// message, and one call of a fresh installation's first write must not
// tip that over).
void PrintTarget(const char* what, double ratio, double target, bool at_most = false) {
  const double shown = std::round(ratio * 1000) / 1000;
  const bool met = at_most ? shown <= target : shown >= target;
  std::printf("    target: %-50s %7.3f  (%s %.2f)  %s\n", what, ratio, at_most ? "at most" : "at least", target,
              met ? "met" : "MISSED");
}

// ------------------------------------------------------------ queue managers

bool StartQueueManager(const std::string& name, yk::os::ProcessId* daemon, YKHCONN* hconn) {
  uint16_t index = 0;
  bool added = false;
  int error = 0;
  if (yk::qmsetup::RegisterQueueManager(name, &index, &added) != 0) return false;
  if (yk::qmsetup::StartDaemon(name, daemon, &error) != yk::qmsetup::DaemonStart::kListening) return false;
  int32_t cc = 0;
  int32_t rc = 0;
  yk::qmsetup::CreateQueueManager(name, &cc, &rc);
  lpiStartQM(Name48(name).c_str(), &cc, &rc);
  if (cc != YKCC_OK) return false;
  YKCONN(name.c_str(), hconn, &cc, &rc);
  if (cc != YKCC_OK) return false;
  for (const char* queue : {"SYSTEM.CHANNEL.SYNCQ", "SYSTEM.ADMIN.CHANNEL.EVENT"}) {
    if (yk::qmsetup::LocalQueueAttributes().Define(*hconn, queue) != 0) return false;
  }
  return true;
}

void StopQueueManager(const std::string& name, const yk::os::ProcessId& daemon, YKHCONN hconn) {
  int32_t cc = 0;
  int32_t rc = 0;
  if (hconn != -1) YKDISC(&hconn, &cc, &rc);
  lpiStopQM(Name48(name).c_str(), 0, &cc, &rc);
  if (yk::os::WaitForProcess(daemon, 30000) != yk::os::ProcessWait::Ended) yk::os::TerminateProcess(daemon);
}

bool DefineChannel(YKHCONN hconn, const std::string& qmgr, uint32_t type, const std::string& connection) {
  rrxOldChannelDef definition;
  std::memset(&definition, 0, sizeof definition);
  rrxChannelDef& def = definition.Def;
  std::memset(&def, ' ', offsetof(rrxChannelDef, BatchSize));
  std::memcpy(def.ChannelName, kChannel, 20);
  std::memcpy(def.XmitQName, "QMB", 3);
  def.StrucVersion = 4;
  def.ChannelType = type;
  def.TransportType = rrxTT_TCP;
  def.BatchSize = kBatchSize;
  def.DiscInterval = 6000;
  def.ShortRetryCount = 3;
  def.LongRetryCount = 4;
  def.SeqNumberWrap = 999999999;
  def.MaxMsgLength = 4194304;
  def.NonPersistentMsgSpeed = 2;
  std::memset(def.ConnectionName, ' ', sizeof def.ConnectionName);
  std::memcpy(def.ConnectionName, connection.data(), connection.size());
  std::memset(def.UserIdentifier, ' ', 36);
  def.StrucLength = sizeof def;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, qmgr.c_str());
  rrxChannelDefHandle* handle = nullptr;
  if (rrxOpenChannelDef(2, qmgr.c_str(), nullptr, &handle, &work) != 0) return false;
  const uint32_t rc = rrxWriteOldChannelDef(handle, &definition, &work);
  rrxCloseChannelDef(handle, &work);
  return rc == 0;
}

// ------------------------------------------------------------ between the two processes
//
// The processes talk through small files in a directory of the run: B
// writes "ready" (the listener's port); A writes "command.<n>", B answers
// "armed.<n>" once it watches and "reply.<n>" when done. Each file is
// written whole under another name and renamed.

using Fields = std::map<std::string, double>;

bool WriteFields(const std::string& path, const Fields& fields) {
  {
    std::ofstream out(path + ".part");
    for (const auto& [key, value] : fields) out << key << ' ' << value << '\n';
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(path + ".part", path, error);
  return !error;
}

// Waits until `path` exists: false when it did not appear within `limit`
// or the process `writer` ended first.
bool AwaitFile(const std::string& path, std::chrono::seconds limit, const yk::os::ProcessId& writer) {
  const auto deadline = Clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (Clock::now() > deadline || !yk::os::IsAlive(writer)) return std::filesystem::exists(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Fields ReadFields(const std::string& path) {
  Fields fields;
  std::ifstream in(path);
  std::string key;
  double value = 0;
  while (in >> key >> value) fields[key] = value;
  return fields;
}

void WriteCommand(const std::string& path, const std::string& command) {
  std::ofstream(path + ".part") << command << '\n';
  std::error_code ignored;
  std::filesystem::rename(path + ".part", path, ignored);
}

// The depth of one queue, inquired through one open handle.
class DepthProbe {
 public:
  DepthProbe(YKHCONN hconn, const char* queue) : hconn_(hconn) {
    YKOD od = MakeDefaultYKOD();
    std::memcpy(od.objectName, Name48(queue).data(), 48);
    int32_t cc = 0;
    int32_t rc = 0;
    YKOPEN(hconn_, &od, YKOO_INQUIRE, &hobj_, &cc, &rc);
    if (cc != YKCC_OK) hobj_ = YKHO_NONE;
  }
  ~DepthProbe() {
    int32_t cc = 0;
    int32_t rc = 0;
    if (hobj_ != YKHO_NONE) YKCLOSE(hconn_, &hobj_, YKCO_NONE, &cc, &rc);
  }
  DepthProbe(const DepthProbe&) = delete;
  DepthProbe& operator=(const DepthProbe&) = delete;

  // The current depth; -1 when it cannot be inquired.
  int32_t Depth() {
    if (hobj_ == YKHO_NONE) return -1;
    const int32_t selector = yk::sel::CURDEPTH;
    int32_t depth = -1;
    int32_t cc = 0;
    int32_t rc = 0;
    YKINQ(hconn_, hobj_, 1, &selector, 1, &depth, 0, nullptr, &cc, &rc);
    return cc == YKCC_OK ? depth : -1;
  }

 private:
  YKHCONN hconn_;
  YKHOBJ hobj_ = YKHO_NONE;
};

// Watches `queue` until it holds `expected` messages: how many arrived
// after the first look that found any ("counted") and the seconds from that
// look to the one that found them all. Empty when the queue could not be
// watched or the messages did not all arrive in time.
Fields TimeArrivals(YKHCONN hconn, const char* queue, int32_t expected, const std::string& armed) {
  DepthProbe probe(hconn, queue);
  if (probe.Depth() != 0 || !WriteFields(armed, {})) return {};
  const auto deadline = Clock::now() + kArrivalLimit;
  int32_t first_depth = 0;
  Clock::time_point first;
  for (;;) {
    const int32_t depth = probe.Depth();
    const auto now = Clock::now();
    if (depth < 0 || now > deadline) return {};
    if (first_depth == 0 && depth > 0) {
      first_depth = depth;
      first = now;
    }
    if (depth >= expected) {
      return {{"counted", expected - first_depth}, {"seconds", std::chrono::duration<double>(now - first).count()}};
    }
    // Each look is a call to the daemon that also takes the arrivals: a
    // look every 2 ms keeps the watch out of the way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// ------------------------------------------------------------ installation B

// QMB with the receiver A.TO.B and the target queues, the listener started
// through the channel library; writes its port to "<directory>/ready", then
// carries out A's commands: "arrivals <queue> <count>" and "end". Ends
// also when installation A's process has ended.
int InstallationB(const std::string& directory, const std::string& home, int32_t a_pid) {
  const yk::os::ProcessId installation_a = yk::os::ProcessFromPid(a_pid);
  if (!installation_a) return 2;
  if (!yk::bench::EnterScratchInstallation(home) || !yk::common::LoadCommonServices()) return 2;
  yk::os::ProcessId daemon;
  YKHCONN hconn = -1;
  int result = 3;
  CommBuffer* comm = nullptr;
  if (StartQueueManager("QMB", &daemon, &hconn) && DefineChannel(hconn, "QMB", rrxCT_RECEIVER, "") &&
      (comm = yk::ipc::OpenCommBuffer()) != nullptr) {
    bool ready = true;
    for (const Kind& kind : kKinds) {
      ready = ready && yk::qmsetup::LocalQueueAttributes(640000).Define(hconn, kind.target_queue) == 0;
    }
    // Inherited by the listener and through it by each receiving agent.
    setenv("YKMCAAPI_CALLS", (directory + "/calls-b").c_str(), 1);
    ccxConvParms parms;
    ccxPrepareConvParms(&parms, rrxTT_TCP);
    parms.TcpPort = 0;
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn, "QMB");
    uint16_t port = 0;
    if (ready && ccxStartListener(&parms, &work) == 0) {
      const auto deadline = Clock::now() + std::chrono::seconds(120);
      while (port == 0 && Clock::now() < deadline) {
        if (comm->ListenerActive == 1 && comm->ListenerPid != 0) port = yk::qmsetup::ListenerPort(comm->ListenerPid);
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (port != 0 && WriteFields(directory + "/ready", {{"port", port}})) {
      result = 4;
      for (int n = 0;; ++n) {
        const std::string suffix = "." + std::to_string(n);
        const std::string command_file = directory + "/command" + suffix;
        if (!AwaitFile(command_file, std::chrono::seconds(3600), installation_a)) break;
        std::string word;
        std::string queue;
        int32_t count = 0;
        std::ifstream(command_file) >> word >> queue >> count;
        if (word != "arrivals") {
          result = 0;
          break;
        }
        WriteFields(directory + "/reply" + suffix,
                    TimeArrivals(hconn, queue.c_str(), count, directory + "/armed" + suffix));
      }
    }
    rrxStopAllChannels(1);
  }
  if (daemon) StopQueueManager("QMB", daemon, hconn);
  yk::ipc::CloseCommBuffer();
  return result;
}

// ------------------------------------------------------------ installation A

// The side of A: QMA, its transmission queue QMB, the remote queues, the
// sender; the status table held open so that the entries outlive each run
// of ykchanrun.
class SenderSide {
 public:
  bool Start() {
    if (!StartQueueManager("QMA", &daemon_, &hconn_)) return false;
    if (yk::qmsetup::LocalQueueAttributes(640000).Set(yk::sel::USAGE, 1).Define(hconn_, "QMB") != 0) return false;
    for (const Kind& kind : kKinds) {
      if (yk::qmsetup::DefineRemoteQueue(hconn_, kind.remote_queue, kind.target_queue, "QMB", "QMB") != 0) {
        return false;
      }
    }
    rrxPrepareWorkArea(&work_, hconn_, "QMA");
    return rrxAccessStatusTable(1, &work_) == 0;
  }
  void Stop() {
    if (work_.StatusTable != nullptr) rrxReleaseStatusTable(&work_);
    if (daemon_) StopQueueManager("QMA", daemon_, hconn_);
  }

  bool DefineSender(uint16_t port) {
    return DefineChannel(hconn_, "QMA", rrxCT_SENDER, "127.0.0.1(" + std::to_string(port) + ")");
  }

  // Puts `count` messages of 1 KiB of `kind` to its remote queue, committed
  // in groups.
  bool Load(const Kind& kind, uint32_t count) {
    YKOD od = MakeDefaultYKOD();
    std::memcpy(od.objectName, Name48(kind.remote_queue).data(), 48);
    YKHOBJ hobj = YKHO_NONE;
    int32_t cc = 0;
    int32_t rc = 0;
    YKOPEN(hconn_, &od, YKOO_OUTPUT, &hobj, &cc, &rc);
    if (cc != YKCC_OK) return false;
    std::vector<uint8_t> body(kRecordBytes, 'm');
    for (uint32_t i = 0; i < count && cc == YKCC_OK; ++i) {
      std::memcpy(body.data(), &i, sizeof i);
      YKMD md = MakeDefaultYKMD();
      md.persistence = kind.persistence;
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_SYNCPOINT;
      YKPUT(hconn_, hobj, &md, &pmo, static_cast<int32_t>(body.size()), body.data(), &cc, &rc);
      if (cc == YKCC_OK && (i + 1) % 500 == 0) YKCMIT(hconn_, &cc, &rc);
    }
    int32_t commit_cc = 0;
    YKCMIT(hconn_, &commit_cc, &rc);
    int32_t close_cc = 0;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &close_cc, &rc);
    return cc == YKCC_OK && commit_cc == YKCC_OK;
  }

  // Puts one non-persistent 1 KiB message to a local queue and gets it
  // back, outside syncpoint, for `seconds`: pairs per second, 0 when a call
  // failed.
  double LocalPairRate(double seconds) {
    if (yk::qmsetup::LocalQueueAttributes().Define(hconn_, kPairQueue) != 0) return 0;
    YKOD od = MakeDefaultYKOD();
    std::memcpy(od.objectName, Name48(kPairQueue).data(), 48);
    YKHOBJ hobj = YKHO_NONE;
    int32_t cc = 0;
    int32_t rc = 0;
    YKOPEN(hconn_, &od, YKOO_OUTPUT | YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    if (cc != YKCC_OK) return 0;
    std::vector<uint8_t> body(kRecordBytes, 'p');
    long pairs = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      YKMD md = MakeDefaultYKMD();
      md.persistence = YKPER_NOT_PERSISTENT;
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_NO_SYNCPOINT;
      YKPUT(hconn_, hobj, &md, &pmo, static_cast<int32_t>(body.size()), body.data(), &cc, &rc);
      if (cc != YKCC_OK) break;
      YKMD got = MakeDefaultYKMD();
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = YKGMO_NO_SYNCPOINT;
      int32_t length = 0;
      YKGET(hconn_, hobj, &got, &gmo, static_cast<int32_t>(body.size()), body.data(), &length, &cc, &rc);
      if (cc != YKCC_OK) break;
      ++pairs;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    const bool failed = cc != YKCC_OK;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    return failed || elapsed <= 0 ? 0 : pairs / elapsed;
  }

  uint32_t StartChannel() {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QMA");
    return rrxStartChannel(kChannel, 1, &work);
  }

  // Waits until the channel's session is up (state READY); false when it
  // is not within two minutes.
  bool AwaitReady() {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
      rrxStatusHandle* handle = nullptr;
      if (rrxAccessStatusEntry(kChannel, &handle, &work_) != 0) return false;
      const bool ready = handle->Entry->Status.State == rrxCS_READY;
      rrxReleaseStatusEntry(handle, &work_);
      if (ready) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Stops the channel and waits until its program no longer runs.
  bool StopChannel() {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QMA");
    const uint32_t stopped = rrxStopChannel(kChannel, static_cast<int32_t>(rrxSTOP_CHANNEL), 0, 0, &work);
    if (stopped != 0 && stopped != rrcW_CHANNEL_NOT_ACTIVE) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
      rrxStatusHandle* handle = nullptr;
      if (rrxAccessStatusEntry(kChannel, &handle, &work_) != 0) return false;
      const bool running = handle->Entry->Status.Running != 0;
      rrxReleaseStatusEntry(handle, &work_);
      if (!running) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The directory of QMA's store, ending in '/'; empty when unknown.
  static std::string StoreDirectory() {
    std::string directory = yk::qmgr_records::FindQMgrDirectory(Name48("QMA").c_str()).value_or("");
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
  }

 private:
  yk::os::ProcessId daemon_;
  YKHCONN hconn_ = -1;
  rrxWorkArea work_{};
};

// The measured limits that every channel figure is set beside.
struct RawLimits {
  double stream = 0;    // 1 KiB records/s as a stream
  double answered = 0;  // 1 KiB records/s with a one-byte answer every 50
  double rpc = 0;       // round trips/s
  double flushes = 0;   // fdatasync/s
  double pair = 0;      // local put+get pairs/s, 1 KiB non-persistent
};

double MegabytesPerSecond(double records) { return records * kRecordBytes / 1e6; }

void PrintRawLimits(const RawLimits& raw) {
  std::printf("raw limits\n");
  std::printf("  %-52s %10.0f records/s %8.1f MB/s\n", "TCP loopback, 1 KiB records as a stream", raw.stream,
              MegabytesPerSecond(raw.stream));
  std::printf("  %-52s %10.0f records/s %8.1f MB/s\n", "TCP loopback, 1 KiB records, 1-byte answer every 50",
              raw.answered, MegabytesPerSecond(raw.answered));
  std::printf("  %-52s %10.0f /s\n", "local RPC round trip (empty call to the daemon)", raw.rpc);
  std::printf("  %-52s %10.0f /s\n", "fdatasync in the queue manager's directory", raw.flushes);
  std::printf("  %-52s %10.0f /s\n", "local put+get pair, 1 KiB non-persistent", raw.pair);
}

void PrintChannelFigure(const Kind& kind, const Fields& arrivals, const RawLimits& raw) {
  const double counted = arrivals.count("counted") != 0 ? arrivals.at("counted") : 0;
  const double seconds = arrivals.count("seconds") != 0 ? arrivals.at("seconds") : 0;
  if (counted <= 0 || seconds <= 0) {
    std::printf("  %-52s not measured: the arrivals could not be timed\n", kind.label);
    return;
  }
  const double rate = counted / seconds;
  auto ratio = [rate](double limit) { return limit > 0 ? rate / limit : 0.0; };
  std::printf("  %-52s %10.0f messages/s %7.1f MB/s\n", kind.label, rate, MegabytesPerSecond(rate));
  std::printf("    of raw TCP: %.3f of the stream, %.3f of the answered stream (goal %.2f)\n", ratio(raw.stream),
              ratio(raw.answered), kGoal);
  if (kind.persistence == YKPER_PERSISTENT && raw.flushes > 0) {
    const double batches = rate / kBatchSize;
    std::printf("    %.0f batches/s: %.2f ms a batch, the time of %.1f fdatasyncs\n", batches, 1000 / batches,
                raw.flushes / batches);
  }
  if (kind.persistence == YKPER_NOT_PERSISTENT && raw.pair > 0) {
    PrintTarget("messages/s / local put+get pairs/s", rate / raw.pair, kPairTarget);
  }
}

// ------------------------------------------------------------ queue calls
//
// Each agent's process writes the calls its forwarding library made to
// "<prefix>.<pid>" when it ends (lines "<verb> <count>").

using CallCounts = std::map<std::string, double>;

// Waits up to `limit` for a count file of `prefix` to appear, then sums
// the verbs of all that are there and removes them. Empty when none came.
CallCounts TakeCallCounts(const std::string& prefix, std::chrono::seconds limit) {
  const std::filesystem::path base(prefix);
  auto files = [&] {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base.parent_path(), error)) {
      const std::string name = entry.path().filename().string();
      const std::string stem = base.filename().string() + ".";
      if (name.rfind(stem, 0) == 0 && name.find(".part") == std::string::npos) found.push_back(entry.path());
    }
    return found;
  };
  const auto deadline = Clock::now() + limit;
  std::vector<std::filesystem::path> found = files();
  while (found.empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    found = files();
  }
  CallCounts counts;
  for (const auto& path : found) {
    for (const auto& [verb, calls] : ReadFields(path.string())) counts[verb] += calls;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return counts;
}

double Total(const CallCounts& counts) {
  double total = 0;
  for (const auto& [verb, calls] : counts) total += calls;
  return total;
}

// The calls of one side over the run and, less those of a start and end
// (`fixed`), per message.
void PrintCalls(const char* side, const CallCounts& counts, const CallCounts& fixed, uint32_t messages) {
  if (counts.empty() || fixed.empty()) {
    std::printf("    %-8s queue calls not counted: its agent wrote no counts\n", side);
    return;
  }
  std::string verbs;
  for (const auto& [verb, calls] : counts) {
    const double fixedCalls = fixed.count(verb) != 0 ? fixed.at(verb) : 0;
    if (calls == 0) continue;
    char part[64];
    std::snprintf(part, sizeof part, " %s %.0f-%.0f", verb.c_str(), calls, fixedCalls);
    verbs += part;
  }
  const double total = Total(counts);
  std::printf("    %-8s queue calls, run less start and end:%s\n", side, verbs.c_str());
  std::printf("    %-8s %.3f a message over the run\n", side, total / messages);
  const std::string what = std::string(side) + " queue calls / message in the batches";
  PrintTarget(what.c_str(), (total - Total(fixed)) / messages, kCallsTarget, true);
}

// Ends installation B's process: asks it to end and waits, then ends it.
void EndInstallationB(const yk::os::ProcessId& process, const std::string& command_file) {
  WriteCommand(command_file, "end");
  if (yk::os::WaitForProcess(process, 300000) != yk::os::ProcessWait::Ended) {
    yk::os::TerminateProcess(process);
    yk::os::WaitForProcess(process, 10000);
  }
}

int RunBenchmark(uint32_t messages, double seconds, const std::string& base) {
  const std::string directory = base + "-files";
  const std::string homeA = base + "-a";
  const std::string homeB = base + "-b";
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  if (!std::filesystem::create_directory(directory, ignored)) {
    std::fprintf(stderr, "channel_bench: cannot make %s\n", directory.c_str());
    return 2;
  }
  yk::os::ProcessStart start;
  start.program = yk::os::ProgramPath();
  start.arguments = {start.program, "--installation-b", directory, homeB, std::to_string(yk::os::CurrentPid())};
  start.as_child = true;
  yk::os::ProcessId installation_b;
  if (yk::os::StartProcess(start, &installation_b) != 0) {
    std::fprintf(stderr, "channel_bench: cannot start installation B\n");
    return 2;
  }
  int result = 2;
  int command = 0;
  // Inherited by the sending agent's process, started from this one.
  setenv("YKMCAAPI_CALLS", (directory + "/calls-a").c_str(), 1);
  SenderSide a;
  if (!yk::bench::EnterScratchInstallation(homeA) || !yk::common::LoadCommonServices() || !a.Start()) {
    std::fprintf(stderr, "channel_bench: queue manager A did not start\n");
  } else {
    const std::string ready = directory + "/ready";
    const uint16_t port =
        AwaitFile(ready, std::chrono::seconds(300), installation_b) ? ReadFields(ready)["port"] : 0;
    if (port == 0 || !a.DefineSender(port)) {
      std::fprintf(stderr, "channel_bench: installation B or the sender could not be set up\n");
    } else {
      // The raw limits while both installations stand idle.
      RawLimits raw;
      raw.stream = RawTcpRecordsPerSecond(seconds, 0);
      raw.answered = RawTcpRecordsPerSecond(seconds, kBatchSize);
      raw.rpc = yk::bench::RpcRoundTripRate(seconds);
      const std::string store = SenderSide::StoreDirectory();
      raw.flushes = store.empty() ? 0 : yk::bench::RawFlushRate(store, seconds);
      raw.pair = a.LocalPairRate(seconds);
      PrintRawLimits(raw);
      std::printf("channel A.TO.B, BATCHSZ %u, %u messages of 1 KiB, started through the channel library\n",
                  kBatchSize, messages);
      std::fflush(stdout);
      result = 0;
      // The calls of a start and end alone.
      CallCounts fixedA;
      CallCounts fixedB;
      if (a.StartChannel() == 0 && a.AwaitReady()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (a.StopChannel()) {
          fixedA = TakeCallCounts(directory + "/calls-a", std::chrono::seconds(60));
          fixedB = TakeCallCounts(directory + "/calls-b", std::chrono::seconds(60));
        }
      }
      for (const Kind& kind : kKinds) {
        const std::string suffix = "." + std::to_string(command++);
        if (!a.Load(kind, messages)) {
          std::fprintf(stderr, "channel_bench: %s messages could not be loaded\n", kind.label);
          result = 3;
          break;
        }
        WriteCommand(directory + "/command" + suffix,
                     std::string("arrivals ") + kind.target_queue + " " + std::to_string(messages));
        if (!AwaitFile(directory + "/armed" + suffix, std::chrono::seconds(120), installation_b)) {
          std::fprintf(stderr, "channel_bench: installation B cannot watch %s\n", kind.target_queue);
          result = 3;
          break;
        }
        if (const uint32_t started = a.StartChannel(); started != 0) {
          std::fprintf(stderr, "channel_bench: the channel did not start: 0x%08x\n", started);
          result = 3;
          break;
        }
        const std::string reply = directory + "/reply" + suffix;
        const Fields arrivals =
            AwaitFile(reply, kArrivalLimit + std::chrono::seconds(60), installation_b) ? ReadFields(reply) : Fields();
        PrintChannelFigure(kind, arrivals, raw);
        std::fflush(stdout);
        if (!a.StopChannel()) {
          std::fprintf(stderr, "channel_bench: the channel did not stop\n");
          result = 3;
          break;
        }
        PrintCalls("sender", TakeCallCounts(directory + "/calls-a", std::chrono::seconds(60)), fixedA, messages);
        PrintCalls("receiver", TakeCallCounts(directory + "/calls-b", std::chrono::seconds(60)), fixedB, messages);
        std::fflush(stdout);
        if (arrivals.empty()) result = 3;
      }
    }
  }
  EndInstallationB(installation_b, directory + "/command." + std::to_string(command));
  a.Stop();
  yk::common::UnloadCommonServices();
  yk::bench::RemoveScratchInstallation(homeA);
  yk::bench::RemoveScratchInstallation(homeB);
  std::filesystem::remove_all(directory, ignored);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--installation-b") == 0) {
    return InstallationB(argv[2], argv[3], std::atoi(argv[4]));
  }
  constexpr char kUsage[] = "usage: channel_bench [--messages 1..600000] [--seconds S]\n";
  if (yk::bench::StartRun(argc, argv, "channel_bench", kUsage)) return 0;
  uint32_t messages = 5000;
  double seconds = 2;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--messages") == 0) messages = static_cast<uint32_t>(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[++i]);
  }
  if (messages == 0 || messages > 600000 || seconds <= 0) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  return RunBenchmark(messages, seconds, yk::bench::ScratchPath("yk-channel-bench"));
}
