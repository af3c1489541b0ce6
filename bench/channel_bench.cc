// Messages over a channel between two queue managers, against raw loopback
// TCP measured in the same run.
//
//   channel_bench [--messages N]
//
// Two scratch installations (fresh YKHOMEs under the system's temporary
// directory, removed at the end, daemons stopped): queue manager A runs a
// sender channel in this process, queue manager B a receiver channel in a
// second process (this program again, with --receive), which serves the
// one connection. N persistent messages of 1 KiB (default 5000) wait on
// A's transmission queue; the sender (BATCHSZ 50) runs until the queue is
// empty, every batch confirmed by B. The figure is messages and bytes per
// second from the sender's start to the empty queue. The floor: the same
// bytes, one segment per message, sent over a plain loopback socket and
// read whole by another thread. The ratio is channel bytes/s over raw
// bytes/s.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/common/services/control_block.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/tcp.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using Clock = std::chrono::steady_clock;
using yk::qmsetup::Name48;
constexpr uint32_t kBodyBytes = 1024;
constexpr uint32_t kBatchSize = 50;
constexpr char kChannel[] = "BENCH.A.TO.B        ";

// A fresh installation of this process under the temporary directory.
bool EnterInstallation(const std::string& home) {
  std::filesystem::remove_all(home);
  if (!yk::os::MakeOwnerOnlyDirectory(home) || setenv("YKHOME", home.c_str(), 1) != 0) return false;
  yk::os::ReloadInstallation();
  return yk::common::LoadCommonServices();
}

// Registers, starts and creates queue manager `name` with the queues a
// channel needs; the calling thread connected into `*hconn`.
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
  for (const char* queue : {"XQ", "TARGET", "SYSTEM.CHANNEL.SYNCQ", "SYSTEM.ADMIN.CHANNEL.EVENT"}) {
    if (yk::qmsetup::LocalQueueAttributes(640000).Define(*hconn, queue) != 0) return false;
  }
  return true;
}

void StopQueueManager(const std::string& name, const yk::os::ProcessId& daemon, YKHCONN hconn) {
  int32_t cc = 0;
  int32_t rc = 0;
  YKDISC(&hconn, &cc, &rc);
  lpiStopQM(Name48(name).c_str(), 0, &cc, &rc);
  if (yk::os::WaitForProcess(daemon, 10000) != yk::os::ProcessWait::Ended) yk::os::TerminateProcess(daemon);
}

bool DefineChannel(const std::string& qmgr, uint32_t type, const std::string& connection) {
  rrxOldChannelDef definition;
  std::memset(&definition, 0, sizeof definition);
  rrxChannelDef& def = definition.Def;
  std::memset(&def, ' ', offsetof(rrxChannelDef, BatchSize));
  std::memcpy(def.ChannelName, kChannel, 20);
  std::memcpy(def.XmitQName, "XQ", 2);
  def.StrucVersion = 4;
  def.ChannelType = type;
  def.TransportType = rrxTT_TCP;
  def.BatchSize = kBatchSize;
  def.DiscInterval = 1;
  def.SeqNumberWrap = 999999999;
  def.MaxMsgLength = 4194304;
  def.NonPersistentMsgSpeed = 2;
  std::memset(def.ConnectionName, ' ', sizeof def.ConnectionName);
  std::memcpy(def.ConnectionName, connection.data(), connection.size());
  std::memset(def.UserIdentifier, ' ', 36);
  def.StrucLength = sizeof def;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, qmgr.c_str());
  rrxChannelDefHandle* handle = nullptr;
  if (rrxOpenChannelDef(2, qmgr.c_str(), nullptr, &handle, &work) != 0) return false;
  const uint32_t rc = rrxWriteOldChannelDef(handle, &definition, &work);
  rrxCloseChannelDef(handle, &work);
  return rc == 0;
}

int32_t Depth(YKHCONN hconn, const char* queue) {
  const std::vector<int32_t> depth = yk::qmsetup::InquireQueueNumbers(hconn, queue, {yk::sel::CURDEPTH});
  return depth.empty() ? -1 : depth[0];
}

bool FillTransmissionQueue(YKHCONN hconn, uint32_t messages) {
  std::vector<uint8_t> data(sizeof(YKXQH) + kBodyBytes, 'x');
  auto* xqh = reinterpret_cast<YKXQH*>(data.data());
  std::memcpy(xqh->eyeCatcher, "XQH ", 4);
  xqh->version = 1;
  std::memcpy(xqh->remoteQName, Name48("TARGET").data(), 48);
  std::memcpy(xqh->remoteQMgrName, Name48("QMB").data(), 48);
  xqh->msgDesc = MakeDefaultYKMD();
  xqh->msgDesc.persistence = YKPER_PERSISTENT;
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, Name48("XQ").data(), 48);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0;
  int32_t rc = 0;
  YKOPEN(hconn, &od, YKOO_OUTPUT, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return false;
  for (uint32_t i = 0; i < messages && cc == YKCC_OK; ++i) {
    YKMD md = MakeDefaultYKMD();
    std::memcpy(md.format, "YKXMIT  ", 8);
    md.persistence = YKPER_PERSISTENT;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_SYNCPOINT;
    YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
    if (cc == YKCC_OK && (i + 1) % 500 == 0) YKCMIT(hconn, &cc, &rc);
  }
  int32_t commitCc = 0;
  YKCMIT(hconn, &commitCc, &rc);
  int32_t closeCc = 0;
  YKCLOSE(hconn, &hobj, YKCO_NONE, &closeCc, &rc);
  return cc == YKCC_OK && commitCc == YKCC_OK;
}

// The receiving process: B's queue manager, the receiver channel, one
// connection served. The port goes to `portFile`.
int Receive(const std::string& home, const std::string& portFile) {
  if (!EnterInstallation(home)) return 2;
  yk::os::ProcessId daemon;
  YKHCONN hconn = -1;
  int result = 3;
  if (StartQueueManager("QMB", &daemon, &hconn) && DefineChannel("QMB", rrxCT_RECEIVER, "")) {
    yk::os::UniqueDescriptor listener;
    yk::os::TcpEndpoint local;
    if (yk::os::TcpOpen(&listener) == 0 &&
        yk::os::TcpBind(listener.get(), {yk::os::kTcpLoopbackAddress, 0}) == 0 &&
        yk::os::TcpListen(listener.get(), 1) == 0 && yk::os::TcpLocalEndpoint(listener.get(), &local) == 0) {
      std::ofstream(portFile + ".part") << local.port << '\n';
      std::filesystem::rename(portFile + ".part", portFile);
      int error = 0;
      yk::os::UniqueDescriptor accepted;
      if (yk::os::TcpWaitReadable(listener.get(), 120000, &error) == 1 &&
          yk::os::TcpAccept(listener.get(), &accepted, nullptr) == 0) {
        ccxConvParms parms;
        ccxPrepareConvParms(&parms, rrxTT_TCP);
        std::memcpy(parms.QMgrName, "QMB", 3);
        parms.TcpSocket = accepted.Release();
        result = ccxResponder(&parms) == 0 ? 0 : 4;
      }
    }
  }
  if (daemon) StopQueueManager("QMB", daemon, hconn);
  return result;
}

// Bytes per second of `segments` segments of `length` bytes over a plain
// loopback socket, read whole on another thread.
double RawBytesPerSecond(uint32_t segments, uint32_t length) {
  yk::os::UniqueDescriptor listener;
  yk::os::UniqueDescriptor client;
  yk::os::TcpEndpoint local;
  if (yk::os::TcpOpen(&listener) != 0 || yk::os::TcpBind(listener.get(), {yk::os::kTcpLoopbackAddress, 0}) != 0 ||
      yk::os::TcpListen(listener.get(), 1) != 0 || yk::os::TcpLocalEndpoint(listener.get(), &local) != 0 ||
      yk::os::TcpOpen(&client) != 0 || yk::os::TcpConnect(client.get(), {yk::os::kTcpLoopbackAddress, local.port}) != 0) {
    return 0;
  }
  yk::os::UniqueDescriptor server;
  if (yk::os::TcpAccept(listener.get(), &server, nullptr) != 0) return 0;
  const uint64_t total = uint64_t{segments} * length;
  const auto start = Clock::now();
  std::thread reader([&server, total] {
    std::vector<uint8_t> buffer(65536);
    uint64_t got = 0;
    while (got < total) {
      size_t received = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), total - got));
      if (yk::os::TcpReceive(server.get(), buffer.data(), want, &received) != 0 || received == 0) break;
      got += received;
    }
  });
  std::vector<uint8_t> segment(length, 's');
  for (uint32_t i = 0; i < segments; ++i) {
    if (yk::os::TcpSend(client.get(), segment.data(), segment.size()) != 0) break;
  }
  reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(total) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--receive") == 0) return Receive(argv[2], argv[3]);
  uint32_t messages = 5000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--messages") == 0) messages = static_cast<uint32_t>(std::atoi(argv[++i]));
  }
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("yk-channel-bench-" + std::to_string(yk::os::CurrentPid())))
                               .string();
  const std::string homeA = base + "-a";
  const std::string homeB = base + "-b";
  const std::string portFile = base + ".port";
  std::filesystem::remove(portFile);

  yk::os::ProcessId receiver;
  yk::os::ProcessStart start;
  start.program = yk::os::ProgramPath();
  start.arguments = {start.program, "--receive", homeB, portFile};
  start.as_child = true;
  if (yk::os::StartProcess(start, &receiver) != 0) {
    std::fprintf(stderr, "channel_bench: cannot start the receiving side\n");
    return 2;
  }
  if (!EnterInstallation(homeA)) {
    std::fprintf(stderr, "channel_bench: cannot make %s\n", homeA.c_str());
    return 2;
  }
  const std::string sharedA = yk::os::SharedObjectDir();
  yk::os::ProcessId daemon;
  YKHCONN hconn = -1;
  int result = 2;
  if (!StartQueueManager("QMA", &daemon, &hconn)) {
    std::fprintf(stderr, "channel_bench: queue manager A did not start\n");
  } else {
    const auto waitStart = Clock::now();
    while (!std::filesystem::exists(portFile) && Clock::now() - waitStart < std::chrono::seconds(120)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int port = 0;
    std::ifstream(portFile) >> port;
    const std::string connection = "127.0.0.1(" + std::to_string(port) + ")";
    if (port == 0 || !DefineChannel("QMA", rrxCT_SENDER, connection) || !FillTransmissionQueue(hconn, messages)) {
      std::fprintf(stderr, "channel_bench: the channel could not be set up\n");
    } else {
      const auto begin = Clock::now();
      std::atomic<uint32_t> ended{UINT32_MAX};
      std::thread sender([&ended] {
        rrxWorkArea work;
        rrxPrepareWorkArea(&work, -1, "QMA");
        ended = rriCallerEntry(kChannel, &work);
      });
      while (Depth(hconn, "XQ") > 0 && ended == UINT32_MAX) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      sender.join();
      const double bytesEach = kBodyBytes + sizeof(YKXQH) + 48;
      const double rate = messages / seconds;
      const double raw = RawBytesPerSecond(messages, static_cast<uint32_t>(bytesEach));
      if (ended != 0 || Depth(hconn, "XQ") != 0) {
        std::fprintf(stderr, "channel_bench: the channel ended with 0x%08x\n", static_cast<unsigned>(ended));
      } else {
        std::printf("%-44s %12.0f messages/s\n", "1 KiB persistent, BATCHSZ 50", rate);
        std::printf("%-44s %12.0f bytes/s\n", "  channel", rate * bytesEach);
        std::printf("%-44s %12.0f bytes/s\n", "  raw loopback TCP, same segments", raw);
        std::printf("%-44s %12.4f\n", "  ratio channel / raw", raw > 0 ? rate * bytesEach / raw : 0);
        result = 0;
      }
    }
  }
  if (daemon) StopQueueManager("QMA", daemon, hconn);
  int childExit = -1;
  if (yk::os::WaitForProcess(receiver, 60000, &childExit) != yk::os::ProcessWait::Ended) {
    yk::os::TerminateProcess(receiver);
    yk::os::WaitForProcess(receiver, 10000, &childExit);
  }
  std::filesystem::remove_all(homeA);
  std::filesystem::remove_all(homeB);
  std::filesystem::remove_all(sharedA);
  std::filesystem::remove_all(yk::os::SharedObjectDirOf(homeB));
  std::filesystem::remove(portFile);
  return result;
}
