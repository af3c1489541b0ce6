// Throughput of the queue interface through the daemon, against the floor of
// the platform's local RPC.
//
//   api_bench [--seconds N] [--bytes N] [--start-messages N] [--fill-messages N]
//
// Starts a queue manager in a scratch installation (a fresh YKHOME under
// the system's temporary directory, removed at the end, daemon stopped) and
// measures, each for N seconds (default 2):
//   - the floor: round trips of an empty call over the local RPC to the
//     daemon (a session without a connection, so no kernel work);
//   - non-persistent puts, then gets, of messages of --bytes bytes (default
//     100) outside units of work, with 1 and with 16 client threads (each on
//     its own connection);
//   - the raw fdatasync rate in the queue manager's directory (the limit of
//     every persistent figure);
//   - persistent put + commit (one message per unit of work), 1, 4 and 16
//     threads;
//   - a get by correlation id of the last message of a queue 10 and 100,000
//     messages deep (each put back behind the others, so it stays last);
//   - the fill of one queue: 16 threads commit 1 KiB persistent messages onto
//     it, one per unit of work, up to 100,000 (--fill-messages; 0 skips
//     it), and the rate of the last tenth is compared with the first tenth's
//     (the store's search for free space must not slow down as its freed
//     log regions pile up);
//   - the start of daemon and queue manager with 100,000 stored 100-byte
//     messages (--start-messages; 0 skips it): filled, stopped, started.
//   - the two call paths side by side: the empty call, and 1 KiB
//     non-persistent puts and gets with 1 and 16 threads, through the
//     connections' shared call areas and over the socket alone
//     (YK_CALL_SOCKET=1 for the connections of that run).
// Every figure is printed as calls per second and as its ratio to the floor:
// each verb is one RPC, so a ratio near 1 means the kernel's work is cheap
// beside the transport. Each target is printed with the ratio it bounds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/flush_probe.h"
#include "bench/rpc_probe.h"
#include "bench/scratch_installation.h"
#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/process.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kQMgr[] = "BENCH.QM";
constexpr char kQueue[] = "BENCH.Q";
constexpr char kDepth10Queue[] = "BENCH.SHALLOW.Q";
constexpr char kDepthQueue[] = "BENCH.DEEP.Q";
constexpr char kStartQueue[] = "BENCH.START.Q";
constexpr char kFillQueue[] = "BENCH.FILL.Q";
constexpr char kPathQueue[] = "BENCH.PATH.Q";
constexpr int kDeepQueueDepth = 100000;
constexpr int kFillThreads = 16;
constexpr int kFillBytes = 1024;
// The size of the messages of the put and get runs (--bytes); the other
// runs use 100 bytes.
int message_bytes = 100;
constexpr int kMessageBytes = 100;

using yk::qmsetup::Name48;

// The queue manager's record, through the configuration library.
bool RegisterQueueManager() {
  uint16_t index = 0;
  bool added = false;
  return yk::qmsetup::RegisterQueueManager(kQMgr, &index, &added) == 0;
}

// Runs `body(thread index)` on `threads` threads for `seconds`, or until
// every thread has stopped (false from the body ends its thread: a get that
// found the queue empty); each true call is one operation. Returns
// operations per second over all threads.
double Run(int threads, double seconds, const std::function<bool(int)>& body) {
  std::atomic<long> operations{0};
  std::atomic<bool> stop{false};
  std::atomic<int> running{threads};
  std::vector<std::thread> workers;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      long done = 0;
      while (!stop.load(std::memory_order_relaxed) && body(t)) ++done;
      operations += done;
      --running;
    });
  }
  while (running > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& w : workers) w.join();
  return static_cast<double>(operations.load()) / elapsed;
}

// One client thread's connection and queue handle, made on the thread that
// uses them (a handle is valid only there).
struct Client {
  YKHCONN hconn = 0;
  YKHOBJ hobj = 0;
  bool ready = false;

  bool Open(const char* queue = kQueue) {
    if (ready) return true;
    int32_t cc, rc;
    YKCONN("", &hconn, &cc, &rc);
    if (cc == YKCC_FAILED) return false;
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue);
    YKOPEN(hconn, &od, YKOO_INPUT_SHARED | YKOO_OUTPUT, &hobj, &cc, &rc);
    ready = cc == YKCC_OK;
    return ready;
  }
  bool Put(bool persistent, int bytes = message_bytes) {
    static const std::string data(std::max(message_bytes, kFillBytes), 'x');
    YKMD md = MakeDefaultYKMD();
    md.persistence = persistent ? YKPER_PERSISTENT : YKPER_NOT_PERSISTENT;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = persistent ? YKPMO_SYNCPOINT : YKPMO_NO_SYNCPOINT;
    int32_t cc, rc;
    YKPUT(hconn, hobj, &md, &pmo, bytes, data.data(), &cc, &rc);
    if (cc != YKCC_OK) return false;
    if (!persistent) return true;
    YKCMIT(hconn, &cc, &rc);
    return cc == YKCC_OK;
  }
  void Close() {
    int32_t cc, rc;
    if (ready) YKCLOSE(hconn, &hobj, 0, &cc, &rc);
    YKDISC(&hconn, &cc, &rc);
    ready = false;
  }
  static void SetCorrelId(YKMD* md, int number) {
    const std::string id = std::to_string(number);
    std::memcpy(md->correlId, id.data(), id.size());
  }
  bool PutWithCorrelId(int number) {
    static const std::string data(kMessageBytes, 'c');
    YKMD md = MakeDefaultYKMD();
    SetCorrelId(&md, number);
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_NO_SYNCPOINT;
    int32_t cc, rc;
    YKPUT(hconn, hobj, &md, &pmo, kMessageBytes, data.data(), &cc, &rc);
    return cc == YKCC_OK;
  }
  bool GetByCorrelId(int number) {
    char buffer[kMessageBytes];
    YKMD md = MakeDefaultYKMD();
    SetCorrelId(&md, number);
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_NO_SYNCPOINT;
    int32_t length, cc, rc;
    YKGET(hconn, hobj, &md, &gmo, kMessageBytes, buffer, &length, &cc, &rc);
    return cc == YKCC_OK;
  }
  // A persistent put in the unit of work, not committed.
  bool PutPersistent() {
    static const std::string data(kMessageBytes, 'p');
    YKMD md = MakeDefaultYKMD();
    md.persistence = YKPER_PERSISTENT;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_SYNCPOINT;
    int32_t cc, rc;
    YKPUT(hconn, hobj, &md, &pmo, kMessageBytes, data.data(), &cc, &rc);
    return cc == YKCC_OK;
  }
  bool Commit() {
    int32_t cc, rc;
    YKCMIT(hconn, &cc, &rc);
    return cc == YKCC_OK;
  }
  bool Get(int bytes = message_bytes) {
    thread_local std::vector<char> buffer;
    buffer.resize(bytes);
    YKMD md = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_NO_SYNCPOINT;
    int32_t length, cc, rc;
    YKGET(hconn, hobj, &md, &gmo, bytes, buffer.data(), &length, &cc, &rc);
    return cc == YKCC_OK;
  }
};

// Defines one of the benchmark's local queues, deep enough that the put
// runs do not fill it. The reason of a failure, or 0.
int32_t DefineQueue(const char* queue) {
  YKHCONN admin = 0;
  int32_t cc, rc;
  YKCONN("", &admin, &cc, &rc);
  if (cc == YKCC_FAILED) return rc;
  const int32_t result = yk::qmsetup::LocalQueueAttributes(640000).Define(admin, queue);
  YKDISC(&admin, &cc, &rc);
  return result;
}

// Prints the rate of `what` run on `threads` threads.
void Print(const char* what, int threads, double rate, double floor) {
  char label[64];
  std::snprintf(label, sizeof label, "%s, %d thread%s", what, threads, threads > 1 ? "s" : "");
  if (rate == 0) {
    std::printf("%-44s   not measured: the first call failed\n", label);
    return;
  }
  std::printf("%-44s %12.0f /s   %6.3f of the floor\n", label, rate, floor > 0 ? rate / floor : 0.0);
}

// Prints a target: the measured ratio, what it must reach (at least, or at
// most when `at_most`), and whether it does.
void PrintTarget(const char* what, double ratio, double target, bool at_most = false) {
  const bool met = at_most ? ratio <= target : ratio >= target;
  std::printf("  target: %-52s %7.3f  (%s %.2f)  %s\n", what, ratio, at_most ? "at most" : "at least", target,
              met ? "met" : "MISSED");
}

// Puts `count` non-persistent messages whose correlation ids are their
// numbers on `queue`, over `threads` connections. False when a put failed.
bool FillByCorrelId(const char* queue, int count, int threads) {
  std::atomic<int> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      Client c;
      if (!c.Open(queue)) {
        ok = false;
        return;
      }
      for (int i = next++; i < count && ok; i = next++) {
        if (!c.PutWithCorrelId(i)) ok = false;
      }
      c.Close();
    });
  }
  for (auto& w : workers) w.join();
  return ok;
}

// Gets by correlation id the last message of a queue `depth` deep, and puts
// it back behind the others, for `seconds`: pairs per second.
double GetLastByCorrelId(const char* queue, int depth, double seconds) {
  if (!FillByCorrelId(queue, depth, 8)) return 0;
  Client c;  // opened on the thread that uses it; its connection ends with that thread
  const int last = depth - 1;
  return Run(1, seconds, [&](int) { return c.Open(queue) && c.GetByCorrelId(last) && c.PutWithCorrelId(last); });
}

// The same calls through the shared call area and over the socket, in one
// run: the empty call, and 1 KiB non-persistent puts then gets with 1 and
// 16 threads.
void MeasureCallPaths(double seconds) {
  struct Figures {
    double empty = 0;
    double puts[2] = {0, 0};  // 1 thread, 16 threads
    double gets[2] = {0, 0};
  };
  Figures paths[2];  // socket, shared area
  constexpr int kThreads[2] = {1, 16};
  const char* inherited = std::getenv("YK_CALL_SOCKET");
  const std::string forced = inherited != nullptr ? inherited : "";
  for (int shared = 0; shared < 2; ++shared) {
    if (shared == 0) setenv("YK_CALL_SOCKET", "1", 1);
    Figures& f = paths[shared];
    f.empty = yk::bench::RpcRoundTripRate(seconds, shared == 1);
    for (int i = 0; i < 2; ++i) {
      std::vector<Client> putters(kThreads[i]);
      f.puts[i] = Run(kThreads[i], seconds, [&](int t) { return putters[t].Open(kPathQueue) && putters[t].Put(false, 1024); });
      std::vector<Client> getters(kThreads[i]);
      f.gets[i] = Run(kThreads[i], seconds, [&](int t) { return getters[t].Open(kPathQueue) && getters[t].Get(1024); });
    }
    unsetenv("YK_CALL_SOCKET");
  }
  // The later runs take the path the benchmark was started with.
  if (inherited != nullptr) setenv("YK_CALL_SOCKET", forced.c_str(), 1);
  const char* names[2] = {"socket", "shared area"};
  for (int shared = 0; shared < 2; ++shared) {
    char label[64];
    std::snprintf(label, sizeof label, "%s: empty call, 1 thread", names[shared]);
    std::printf("%-44s %12.0f /s\n", label, paths[shared].empty);
    for (int i = 0; i < 2; ++i) {
      std::snprintf(label, sizeof label, "%s: 1 KiB put, %d thread%s", names[shared], kThreads[i],
                    kThreads[i] > 1 ? "s" : "");
      std::printf("%-44s %12.0f /s\n", label, paths[shared].puts[i]);
      std::snprintf(label, sizeof label, "%s: 1 KiB get, %d thread%s", names[shared], kThreads[i],
                    kThreads[i] > 1 ? "s" : "");
      std::printf("%-44s %12.0f /s\n", label, paths[shared].gets[i]);
    }
  }
  const auto ratio = [](double shared, double socket) { return socket > 0 ? shared / socket : 0.0; };
  PrintTarget("shared area / socket: empty call", ratio(paths[1].empty, paths[0].empty), 3);
  PrintTarget("shared area / socket: 1 KiB put, 1 thread", ratio(paths[1].puts[0], paths[0].puts[0]), 2);
  PrintTarget("shared area / socket: 1 KiB get, 1 thread", ratio(paths[1].gets[0], paths[0].gets[0]), 2);
  std::printf("  %-50s %6.3f\n", "shared area / socket: 1 KiB put, 16 threads", ratio(paths[1].puts[1], paths[0].puts[1]));
  std::printf("  %-50s %6.3f\n", "shared area / socket: 1 KiB get, 16 threads", ratio(paths[1].gets[1], paths[0].gets[1]));
}

// The measurements, on a queue manager that listens.
int Measure(double seconds) {
  const double floor = yk::bench::RpcRoundTripRate(seconds);
  if (floor == 0) return 3;
  std::printf("%-44s %12.0f /s\n", "floor: empty local RPC call, 1 thread", floor);
  std::printf("put and get runs: messages of %d bytes\n", message_bytes);
  std::string directory = yk::qmgr_records::FindQMgrDirectory(Name48(kQMgr).c_str()).value_or("");
  if (!directory.empty() && directory.back() != '/') directory += '/';
  const double flushes = directory.empty() ? 0 : yk::bench::RawFlushRate(directory, seconds);
  std::printf("%-44s %12.0f /s\n", "raw fdatasync in the store's directory", flushes);

  for (const char* queue : {kQueue, kPathQueue, kDepth10Queue, kDepthQueue}) {
    if (const int32_t rc = DefineQueue(queue)) {
      std::printf("puts and gets not measured: the queue %s cannot be defined (reason %d)\n", queue, rc);
      return 0;
    }
  }
  double puts_one = 0;
  for (int threads : {1, 16}) {
    // A connection ends with its thread: every run connects afresh.
    std::vector<Client> putters(threads);
    const double puts = Run(threads, seconds, [&](int t) { return putters[t].Open() && putters[t].Put(false); });
    Print("non-persistent put", threads, puts, floor);
    if (threads == 1) puts_one = puts;
    else if (puts_one > 0) PrintTarget("16 threads' puts / 1 thread's", puts / puts_one, 3);
    std::vector<Client> getters(threads);
    const double gets = Run(threads, seconds, [&](int t) { return getters[t].Open() && getters[t].Get(); });
    Print("non-persistent get", threads, gets, floor);
  }
  double commits_one = 0;
  for (int threads : {1, 4, 16}) {
    std::vector<Client> clients(threads);
    const double commits = Run(threads, seconds, [&](int t) { return clients[t].Open() && clients[t].Put(true); });
    Print("persistent put + commit", threads, commits, floor);
    if (flushes > 0) std::printf("  %-50s %6.3f\n", "of the raw fdatasync rate", commits / flushes);
    if (threads == 1) {
      commits_one = commits;
      if (flushes > 0) PrintTarget("1 thread's commits / raw fdatasync", commits / flushes, 0.4);
    } else if (threads == 16 && commits_one > 0) {
      PrintTarget("16 threads' commits / 1 thread's", commits / commits_one, 4);
    }
  }
  MeasureCallPaths(seconds);
  const double shallow = GetLastByCorrelId(kDepth10Queue, 10, seconds);
  std::printf("%-44s %12.0f /s\n", "get by correlation id + put back, depth 10", shallow);
  const double deep = GetLastByCorrelId(kDepthQueue, kDeepQueueDepth, seconds);
  std::printf("%-44s %12.0f /s\n", "get by correlation id + put back, depth 100000", deep);
  if (deep > 0) PrintTarget("time at depth 100000 / time at depth 10", shallow / deep, 1.5, true);
  return 0;
}

// The fill: `count` 1 KiB persistent messages committed one by one onto one
// queue by kFillThreads threads. Prints the rates of the first and the last
// tenth and their ratio; false when a step failed.
bool MeasureFill(int count) {
  if (DefineQueue(kFillQueue) != 0) return false;
  const int tenth = count / 10;
  std::atomic<int> next{0};
  std::atomic<int> committed{0};
  std::atomic<bool> ok{true};
  // When the commits numbered 0, one tenth, nine tenths and all were done.
  const auto start = Clock::now();
  std::atomic<int64_t> marks[4] = {0, 0, 0, 0};
  const int mark_at[4] = {0, tenth, count - tenth, count};
  std::vector<std::thread> workers;
  for (int t = 0; t < kFillThreads; ++t) {
    workers.emplace_back([&] {
      Client c;
      if (!c.Open(kFillQueue)) {
        ok = false;
        return;
      }
      while (next++ < count && ok) {
        if (!c.Put(true, kFillBytes)) {
          ok = false;
          break;
        }
        const int done = ++committed;
        for (int m = 1; m < 4; ++m) {
          if (done == mark_at[m]) marks[m] = (Clock::now() - start).count();
        }
      }
      c.Close();
    });
  }
  for (auto& w : workers) w.join();
  if (!ok || tenth == 0) return false;
  const auto seconds = [&](int from, int to) {
    return std::chrono::duration<double>(Clock::duration(marks[to] - marks[from])).count();
  };
  const double first = tenth / seconds(0, 1);
  const double last = tenth / seconds(2, 3);
  char label[96];
  std::snprintf(label, sizeof label, "fill to %d, 1 KiB persistent, %d threads:", count, kFillThreads);
  std::printf("%s first tenth %.0f /s, last tenth %.0f /s\n", label, first, last);
  PrintTarget("fill: last tenth's rate / first tenth's", last / first, 0.9);
  return true;
}

// Fills a queue with `count` persistent 100-byte messages, stops the queue
// manager and its daemon, and times a start of both: seconds, or a negative
// value when a step failed.
double TimeStart(int count, yk::os::ProcessId* daemon) {
  if (DefineQueue(kStartQueue) != 0) return -1;
  {
    Client c;
    if (!c.Open(kStartQueue)) return -1;
    for (int i = 0; i < count; ++i) {
      if (!c.PutPersistent() || ((i + 1) % 1000 == 0 && !c.Commit())) return -1;
    }
    if (!c.Commit()) return -1;
    c.Close();
  }
  int32_t cc, rc;
  lpiStopQM(Name48(kQMgr).c_str(), 0, &cc, &rc);
  if (yk::os::WaitForProcess(*daemon, 30000) != yk::os::ProcessWait::Ended) return -1;
  const auto start = Clock::now();
  int error = 0;
  if (yk::qmsetup::StartDaemon(kQMgr, daemon, &error) != yk::qmsetup::DaemonStart::kListening) return -1;
  lpiStartQM(Name48(kQMgr).c_str(), &cc, &rc);
  if (cc != YKCC_OK) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  int start_messages = 100000;
  int fill_messages = 100000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--bytes") == 0) message_bytes = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--start-messages") == 0) start_messages = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--fill-messages") == 0) fill_messages = std::atoi(argv[++i]);
  }
  if (message_bytes < 0 || message_bytes > 4 << 20) {
    std::fprintf(stderr, "api_bench: --bytes must be between 0 and 4194304\n");
    return 2;
  }

  // A scratch installation of our own.
  const std::string home = yk::bench::ScratchPath("yk-api-bench");
  if (!yk::bench::EnterScratchInstallation(home)) {
    std::fprintf(stderr, "api_bench: cannot make %s\n", home.c_str());
    return 2;
  }

  int result = 2;
  yk::os::ProcessId daemon;
  int error = 0;
  if (RegisterQueueManager() && yk::ipc::OpenCommBuffer() != nullptr &&
      yk::qmsetup::StartDaemon(kQMgr, &daemon, &error) == yk::qmsetup::DaemonStart::kListening) {
    int32_t cc, rc;
    yk::qmsetup::CreateQueueManager(kQMgr, &cc, &rc);
    lpiStartQM(Name48(kQMgr).c_str(), &cc, &rc);
    if (cc != YKCC_OK) {
      std::fprintf(stderr, "api_bench: the queue manager did not start (%d, %d)\n", cc, rc);
    } else {
      result = Measure(seconds);
      if (result == 0 && fill_messages > 0 && !MeasureFill(fill_messages)) {
        std::printf("fill not measured: a step failed\n");
      }
      if (result == 0 && start_messages > 0) {
        const double started = TimeStart(start_messages, &daemon);
        if (started < 0) {
          std::printf("start not measured: a step failed\n");
        } else {
          char label[80];
          std::snprintf(label, sizeof label, "start with %d stored messages", start_messages);
          std::printf("%-44s %12.3f s\n", label, started);
          if (start_messages == 100000) PrintTarget("seconds of that start", started, 0.3, true);
        }
      }
    }
    lpiStopQM(Name48(kQMgr).c_str(), 0, &cc, &rc);
    if (yk::os::WaitForProcess(daemon, 10000) != yk::os::ProcessWait::Ended) yk::os::TerminateProcess(daemon);
  } else {
    std::fprintf(stderr, "api_bench: cannot start the daemon in %s\n", home.c_str());
  }
  yk::ipc::CloseCommBuffer();
  yk::bench::RemoveScratchInstallation(home);
  return result;
}
