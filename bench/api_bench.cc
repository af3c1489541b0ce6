// Throughput of the queue interface through the daemon, against the floor of
// the platform's local RPC.
//
//   api_bench [--seconds N] [--bytes N] [--start-messages N] [--fill-messages N]
//             [--only commits|commit-groups|call-paths|put-cost|start]
//
// Starts a queue manager in a scratch installation (a fresh YKHOME under
// the system's temporary directory, removed at the end, daemon stopped, also
// on SIGINT and SIGTERM: scratch_run.h) and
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
//   - the two call paths side by side: the empty call, and 1 KiB
//     non-persistent puts and gets with 1 and 16 threads, the 16 onto one
//     queue and each onto a queue of its own, and with a thread for each
//     core onto queues of their own, through the connections'
//     shared call areas and over the socket alone (YK_CALL_SOCKET=1 for the
//     connections of that run), with the context switches a put of the
//     daemon's threads and of the putting threads;
//   - commit groups: 16 threads commit 1 KiB persistent messages one per
//     unit of work, against the raw fdatasync rate measured just before;
//     the daemon's flushes (it counts them into a shared section named by
//     YK_STORE_FLUSH_COUNT) and its threads' context switches per commit;
//   - the start of daemon and queue manager with 100,000 stored 1 KiB
//     messages (--start-messages; 0 skips it), in an installation of its
//     own that holds only them: filled, stopped, the store file read once
//     (the raw read rate), started.
// --only runs one measurement alone (commits: the raw fdatasync rate and
// the persistent put + commit figures), after printing the daemon's process id
// (for a profiler attached to it meanwhile); --only start fills its store
// once and times kStartRounds starts of it, one after another; --only
// put-cost is run by nothing else: the processor time and the context
// switches a warm 1 KiB put costs the daemon and the clients, over a fixed
// number of puts by 1 and by 16 threads (MeasurePutCost).
// Every figure is printed as calls per second and as its ratio to the floor:
// each verb is one RPC, so a ratio near 1 means the kernel's work is cheap
// beside the transport. Each target is printed with the ratio it bounds.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/flush_probe.h"
#include "bench/rpc_probe.h"
#include "bench/scratch_installation.h"
#include "bench/scratch_run.h"
#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/process.h"
#include "lib/os/section.h"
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
constexpr char kCommitQueue[] = "BENCH.COMMIT.Q";
// The section the daemon counts its store's flushes in.
constexpr char kFlushCountSection[] = "BENCH.STORE.FLUSHES";
constexpr int kPathThreads = 16;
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
// operations per second over all threads. `at_end`, when given, runs when
// the time is up, before the threads are stopped (and their connections end).
double Run(int threads, double seconds, const std::function<bool(int)>& body,
           const std::function<void()>& at_end = nullptr) {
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
  if (at_end) at_end();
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
  // A persistent put is committed at once unless `commit` is false.
  bool Put(bool persistent, int bytes = message_bytes, bool commit = true) {
    static const std::string data(std::max(message_bytes, kFillBytes), 'x');
    YKMD md = MakeDefaultYKMD();
    md.persistence = persistent ? YKPER_PERSISTENT : YKPER_NOT_PERSISTENT;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = persistent ? YKPMO_SYNCPOINT : YKPMO_NO_SYNCPOINT;
    int32_t cc, rc;
    YKPUT(hconn, hobj, &md, &pmo, bytes, data.data(), &cc, &rc);
    if (cc != YKCC_OK) return false;
    if (!persistent || !commit) return true;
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

// Prints the rate of `what` run on `threads` threads, and its ratio to the
// floor when that was measured (not 0).
void Print(const char* what, int threads, double rate, double floor) {
  char label[64];
  std::snprintf(label, sizeof label, "%s, %d thread%s", what, threads, threads > 1 ? "s" : "");
  if (rate == 0) {
    std::printf("%-44s   not measured: the first call failed\n", label);
    return;
  }
  if (floor > 0) std::printf("%-44s %12.0f /s   %6.3f of the floor\n", label, rate, rate / floor);
  else std::printf("%-44s %12.0f /s\n", label, rate);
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

// The page faults (minor and major) and the processor time (user and system,
// all threads) of a process so far, from /proc/<pid>/stat; false when it
// cannot be read.
struct ProcessUsage {
  long faults = 0;
  double cpu_seconds = 0;
};
bool ReadProcessUsage(int32_t pid, ProcessUsage* usage) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The fields after the command name (which may hold blanks) in brackets,
  // from the third on: minor faults are the tenth, major ones the twelfth,
  // user and system time (in clock ticks) the fourteenth and fifteenth.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long minor = 0, major = 0, ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 10) minor = std::atol(field.c_str());
    if (i == 12) major = std::atol(field.c_str());
    if (i == 14 || i == 15) ticks += std::atol(field.c_str());
  }
  usage->faults = minor + major;
  usage->cpu_seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

// The page faults of process `pid` so far; -1 when they cannot be read.
long PageFaults(int32_t pid) {
  ProcessUsage usage;
  return ReadProcessUsage(pid, &usage) ? usage.faults : -1;
}

double FaultsEach(long faults, double calls) { return calls > 0 && faults >= 0 ? faults / calls : 0.0; }

void PrintLoadAverage(const char* when);
// Which context switches ContextSwitches counts: a thread's sleeps
// (voluntary), the scheduler's preemptions (involuntary), or both.
enum class SwitchKind { Both, Voluntary, Involuntary };
std::map<int, long> ContextSwitches(int32_t pid, SwitchKind kind = SwitchKind::Both);
long SwitchesBetween(const std::map<int, long>& before, const std::map<int, long>& after);

// The name of the queue of thread `t` in the run onto queues of their own.
std::string OwnPathQueue(int t) { return std::string(kPathQueue) + "." + std::to_string(t); }

// The same calls through the shared call area and over the socket, in one
// run: the empty call, and 1 KiB non-persistent puts then gets with 1 and
// 16 threads onto one queue, then with 16 threads each onto a queue of its
// own.
void MeasureCallPaths(double seconds, int32_t daemon) {
  // 1 thread, 16 threads onto one queue, 16 onto their own, and a thread
  // for each core this process may run on, onto their own.
  constexpr int kRuns = 4;
  struct Figures {
    double empty = 0;
    double puts[kRuns] = {};
    double gets[kRuns] = {};
    double putFaults[kRuns] = {};  // the daemon's page faults a put
    // The context switches a put of the daemon's threads and of the putting
    // threads (this process's).
    double daemonSwitches[kRuns] = {};
    double clientSwitches[kRuns] = {};
  };
  cpu_set_t cpus;
  const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  for (int t = 0; t < std::max(kPathThreads, cores); ++t) {
    if (DefineQueue(OwnPathQueue(t).c_str()) != 0) {
      std::printf("call paths not measured: a queue cannot be defined\n");
      return;
    }
  }
  Figures paths[2];  // socket, shared area
  const int kThreads[kRuns] = {1, kPathThreads, kPathThreads, cores};
  const char* inherited = std::getenv("YK_CALL_SOCKET");
  const std::string forced = inherited != nullptr ? inherited : "";
  for (int shared = 0; shared < 2; ++shared) {
    if (shared == 0) setenv("YK_CALL_SOCKET", "1", 1);
    Figures& f = paths[shared];
    f.empty = yk::bench::RpcRoundTripRate(seconds, shared == 1);
    for (int i = 0; i < kRuns; ++i) {
      const auto queue = [&](int t) { return i >= 2 ? OwnPathQueue(t) : std::string(kPathQueue); };
      std::vector<Client> putters(kThreads[i]);
      const long faults = PageFaults(daemon);
      const int32_t self = getpid();
      const auto daemon_before = ContextSwitches(daemon);
      const auto self_before = ContextSwitches(self);
      long daemon_switches = 0, self_switches = 0;
      f.puts[i] = Run(
          kThreads[i], seconds,
          [&](int t) { return putters[t].Open(queue(t).c_str()) && putters[t].Put(false, 1024); },
          [&] {  // sampled while the connections and their daemon threads are still there
            daemon_switches = SwitchesBetween(daemon_before, ContextSwitches(daemon));
            self_switches = SwitchesBetween(self_before, ContextSwitches(self));
          });
      f.putFaults[i] = FaultsEach(PageFaults(daemon) - faults, f.puts[i] * seconds);
      f.daemonSwitches[i] = FaultsEach(daemon_switches, f.puts[i] * seconds);
      f.clientSwitches[i] = FaultsEach(self_switches, f.puts[i] * seconds);
      std::vector<Client> getters(kThreads[i]);
      f.gets[i] = Run(kThreads[i], seconds,
                      [&](int t) { return getters[t].Open(queue(t).c_str()) && getters[t].Get(1024); });
    }
    unsetenv("YK_CALL_SOCKET");
  }
  // The later runs take the path the benchmark was started with.
  if (inherited != nullptr) setenv("YK_CALL_SOCKET", forced.c_str(), 1);
  PrintLoadAverage("at the call paths");
  const char* names[2] = {"socket", "shared area"};
  const char* runs[kRuns] = {"1 thread", "16 threads, one queue", "16 threads, own queues",
                             "a thread a core, own queues"};
  for (int shared = 0; shared < 2; ++shared) {
    char label[80];
    std::snprintf(label, sizeof label, "%s: empty call, 1 thread", names[shared]);
    std::printf("%-51s %12.0f /s\n", label, paths[shared].empty);
    for (int i = 0; i < kRuns; ++i) {
      std::snprintf(label, sizeof label, "%s: 1 KiB put, %s", names[shared], runs[i]);
      std::printf("%-51s %12.0f /s   daemon's page faults a put %.3f\n", label, paths[shared].puts[i],
                  paths[shared].putFaults[i]);
      std::printf("%-51s %12s      context switches a put: daemon %.3f, clients %.3f\n", "", "",
                  paths[shared].daemonSwitches[i], paths[shared].clientSwitches[i]);
      std::snprintf(label, sizeof label, "%s: 1 KiB get, %s", names[shared], runs[i]);
      std::printf("%-51s %12.0f /s\n", label, paths[shared].gets[i]);
    }
  }
  const auto ratio = [](double over, double under) { return under > 0 ? over / under : 0.0; };
  PrintTarget("shared area / socket: empty call", ratio(paths[1].empty, paths[0].empty), 3);
  PrintTarget("shared area / socket: 1 KiB put, 1 thread", ratio(paths[1].puts[0], paths[0].puts[0]), 2);
  PrintTarget("shared area / socket: 1 KiB get, 1 thread", ratio(paths[1].gets[0], paths[0].gets[0]), 2);
  std::printf("  %-50s %6.3f\n", "shared area / socket: 1 KiB put, 16 threads", ratio(paths[1].puts[1], paths[0].puts[1]));
  std::printf("  %-50s %6.3f\n", "shared area / socket: 1 KiB get, 16 threads", ratio(paths[1].gets[1], paths[0].gets[1]));
  std::printf("  %-50s %6.3f\n", "socket: 16 threads' puts onto one queue / 1's", ratio(paths[0].puts[1], paths[0].puts[0]));
  std::printf("  %-50s %6.3f\n", "socket: 16 threads' puts onto own queues / 1's", ratio(paths[0].puts[2], paths[0].puts[0]));
  PrintTarget("shared area: 16 threads' puts onto one queue / 1's", ratio(paths[1].puts[1], paths[1].puts[0]), 1);
  PrintTarget("shared area: 16 threads' puts onto own queues / 1's", ratio(paths[1].puts[2], paths[1].puts[0]), 3);
  char each_core[64];
  std::snprintf(each_core, sizeof each_core, "shared area: %d threads' puts onto own queues / 1's",
                cores);
  std::printf("  %-50s %6.3f\n", each_core, ratio(paths[1].puts[3], paths[1].puts[0]));
}

// What a put costs each side, over a fixed number of warm puts rather than
// a time: processor time (user and system) a put of the daemon's threads
// and of this process's, and their context switches a put, those where the
// thread went to sleep (voluntary) apart from those where the scheduler
// took its processor (preemptions, which other work on the machine
// causes). For 1 thread, 16 threads onto their own queues and 16 onto one
// queue. Each run first puts and gets its messages once, so that the pool
// has its room already, then times the same puts, and gets them again
// afterwards. On a busy machine a rate swings with the other work on it;
// the cost a put much less.
void MeasurePutCost(int32_t daemon) {
  constexpr long kPuts = 320000;
  for (int t = 0; t < kPathThreads; ++t) {
    if (DefineQueue(OwnPathQueue(t).c_str()) != 0) {
      std::printf("put cost not measured: a queue cannot be defined\n");
      return;
    }
  }
  struct Shape {
    const char* label;
    int threads;
    bool own;
  };
  // A process's processor time and context switches so far.
  struct Sample {
    double cpu_seconds = 0;
    std::map<int, long> sleeps, preemptions;
  };
  const auto sample = [](int32_t pid) {
    Sample s;
    ProcessUsage usage;
    if (ReadProcessUsage(pid, &usage)) s.cpu_seconds = usage.cpu_seconds;
    s.sleeps = ContextSwitches(pid, SwitchKind::Voluntary);
    s.preemptions = ContextSwitches(pid, SwitchKind::Involuntary);
    return s;
  };
  for (const Shape& shape : {Shape{"1 thread", 1, true}, Shape{"16 threads, own queues", kPathThreads, true},
                             Shape{"16 threads, one queue", kPathThreads, false}}) {
    const long each = kPuts / shape.threads;
    std::atomic<bool> failed{false};
    // Marks the start and the end of the timed puts between the threads' steps.
    std::barrier step(shape.threads + 1);
    std::vector<std::thread> workers;
    for (int t = 0; t < shape.threads; ++t) {
      workers.emplace_back([&, t] {
        Client c;
        const std::string queue = shape.own ? OwnPathQueue(t) : std::string(kPathQueue);
        bool ok = c.Open(queue.c_str());
        for (long i = 0; ok && i < each; ++i) ok = c.Put(false, 1024);
        for (long i = 0; ok && i < each; ++i) ok = c.Get(1024);
        step.arrive_and_wait();
        for (long i = 0; ok && i < each; ++i) ok = c.Put(false, 1024);
        step.arrive_and_wait();
        for (long i = 0; ok && i < each; ++i) ok = c.Get(1024);
        if (!ok) failed = true;
        c.Close();
      });
    }
    step.arrive_and_wait();
    const Sample daemon_before = sample(daemon), self_before = sample(getpid());
    const auto start = Clock::now();
    step.arrive_and_wait();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const Sample daemon_after = sample(daemon), self_after = sample(getpid());
    for (auto& w : workers) w.join();
    if (failed) {
      std::printf("put cost, %s: a put or get failed\n", shape.label);
      continue;
    }
    const double puts = static_cast<double>(each * shape.threads);
    const auto print_side = [&](const char* side, const Sample& before, const Sample& after) {
      std::printf("  %-8s processor a put %5.2f us, sleeps a put %.4f, preemptions a put %.4f\n", side,
                  (after.cpu_seconds - before.cpu_seconds) * 1e6 / puts,
                  SwitchesBetween(before.sleeps, after.sleeps) / puts,
                  SwitchesBetween(before.preemptions, after.preemptions) / puts);
    };
    std::printf("put cost, %-40s %12.0f /s\n", shape.label, puts / elapsed);
    print_side("daemon", daemon_before, daemon_after);
    print_side("clients", self_before, self_after);
  }
}

// Page faults of a warm queue manager's puts: 16 threads each put 5,000
// 1 KiB messages onto a queue of their own and get them back, twice over
// the same connections; the daemon's page faults (from its resource usage
// as /proc shows it) during the second round's puts, a put. The first
// round grows the daemon's memory; the second must find all the room it
// needs kept from the first.
void MeasureWarmPutFaults(int32_t daemon) {
  constexpr int kEach = 5000;
  std::barrier rounds(kPathThreads + 1);
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (int t = 0; t < kPathThreads; ++t) {
    workers.emplace_back([&, t] {
      Client c;
      bool fine = c.Open(OwnPathQueue(t).c_str());
      for (int round = 0; round < 2; ++round) {
        for (int n = 0; fine && n < kEach; ++n) fine = c.Put(false, 1024);
        rounds.arrive_and_wait();  // the puts of this round are done
        for (int n = 0; fine && n < kEach; ++n) fine = c.Get(1024);
        rounds.arrive_and_wait();  // and their gets
      }
      if (!fine) ok = false;
      c.Close();
    });
  }
  rounds.arrive_and_wait();
  rounds.arrive_and_wait();
  const long before = PageFaults(daemon);
  rounds.arrive_and_wait();
  const long after = PageFaults(daemon);
  rounds.arrive_and_wait();
  for (auto& w : workers) w.join();
  if (!ok || before < 0 || after < 0) {
    std::printf("warm puts' page faults not measured: a step failed\n");
    return;
  }
  PrintLoadAverage("at the warm puts");
  PrintTarget("daemon's page faults a warm put, 16 threads", FaultsEach(after - before, kEach * kPathThreads),
              0.01, true);
}

// Context switches of a process's threads so far, by thread, of the kind
// asked for (from /proc).
std::map<int, long> ContextSwitches(int32_t pid, SwitchKind kind) {
  std::map<int, long> switches;
  std::error_code ignored;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    long count = 0;
    while (std::getline(status, line)) {
      const bool voluntary = line.rfind("voluntary_ctxt_switches:", 0) == 0;
      const bool involuntary = line.rfind("nonvoluntary_ctxt_switches:", 0) == 0;
      if ((voluntary && kind != SwitchKind::Involuntary) || (involuntary && kind != SwitchKind::Voluntary)) {
        count += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
    switches[std::atoi(task.path().filename().c_str())] = count;
  }
  return switches;
}

// The switches between two samples: a thread that has ended meanwhile is
// left out, one that started counts from 0.
long SwitchesBetween(const std::map<int, long>& before, const std::map<int, long>& after) {
  long total = 0;
  for (const auto& [thread, count] : after) {
    const auto was = before.find(thread);
    total += count - (was != before.end() ? was->second : 0);
  }
  return total;
}

// Commit groups: kFillThreads threads commit 1 KiB persistent messages, one
// per unit of work, for `seconds`, against the raw fdatasync rate measured
// just before; the daemon's flushes (counted in `flush_count`, when the
// daemon could map it) and its context switches over the run.
void MeasureCommitGroups(double seconds, const std::string& directory, int32_t daemon,
                         const std::atomic<uint64_t>* flush_count) {
  if (DefineQueue(kCommitQueue) != 0) {
    std::printf("commit groups not measured: the queue cannot be defined\n");
    return;
  }
  const double raw = yk::bench::RawFlushRate(directory, seconds);
  std::vector<Client> clients(kFillThreads);
  const uint64_t flushes_before = flush_count != nullptr ? flush_count->load() : 0;
  const auto switches_before = ContextSwitches(daemon);
  const auto start = Clock::now();
  // Sampled while the clients are still connected: the daemon's thread for
  // each connection ends with it.
  long switches = 0;
  uint64_t flushes_after = 0;
  double elapsed = 0;
  const double commits = Run(
      kFillThreads, seconds, [&](int t) { return clients[t].Open(kCommitQueue) && clients[t].Put(true, 1024); },
      [&] {
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        flushes_after = flush_count != nullptr ? flush_count->load() : 0;
        switches = SwitchesBetween(switches_before, ContextSwitches(daemon));
      });
  const double flushes = (flushes_after - flushes_before) / elapsed;
  std::printf("%-44s %12.0f /s\n", "commit groups: raw fdatasync just before", raw);
  std::printf("%-44s %12.0f /s\n", "commit groups: 1 KiB put + commit, 16 threads", commits);
  if (flush_count != nullptr) {
    std::printf("%-44s %12.0f /s   %6.2f commits a flush\n", "commit groups: the daemon's flushes", flushes,
                flushes > 0 ? commits / flushes : 0.0);
  }
  if (raw <= 0 || commits <= 0) return;
  if (flush_count != nullptr) PrintTarget("daemon's flushes / raw fdatasync, 16 threads", flushes / raw, 0.7);
  PrintTarget("daemon's context switches a commit, 16 threads", switches / (commits * elapsed), 3, true);
  PrintTarget("16 threads' commits / raw fdatasync (moonshot)", commits / raw, 2);
}

// Persistent put + commit (one message per unit of work) with 1, 4 and 16
// threads on the queue kQueue, against the raw fdatasync rate `flushes` and
// the RPC floor `floor` (0: no ratio to it).
void MeasureCommits(double seconds, double floor, double flushes) {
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
}

// The measurements, on a queue manager that listens; `only`, when not
// empty, names the one to run.
int Measure(double seconds, int32_t daemon, const std::atomic<uint64_t>* flush_count, const std::string& only) {
  if (!only.empty()) {
    std::printf("daemon: process %d\n", daemon);
    std::fflush(stdout);
  }
  if (only == "call-paths") {
    if (DefineQueue(kPathQueue) != 0) return 3;
    MeasureCallPaths(seconds, daemon);
    return 0;
  }
  if (only == "put-cost") {
    if (DefineQueue(kPathQueue) != 0) return 3;
    MeasurePutCost(daemon);
    return 0;
  }
  if (only == "commits") {
    std::string directory = yk::qmgr_records::FindQMgrDirectory(Name48(kQMgr).c_str()).value_or("");
    if (directory.empty() || DefineQueue(kQueue) != 0) return 3;
    const double flushes = yk::bench::RawFlushRate(directory + "/", seconds);
    std::printf("%-44s %12.0f /s\n", "raw fdatasync in the store's directory", flushes);
    MeasureCommits(seconds, 0, flushes);
    return 0;
  }
  if (only == "commit-groups") {
    std::string directory = yk::qmgr_records::FindQMgrDirectory(Name48(kQMgr).c_str()).value_or("");
    if (directory.empty()) return 3;
    MeasureCommitGroups(seconds, directory + "/", daemon, flush_count);
    return 0;
  }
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
    else if (puts_one > 0) std::printf("  %-50s %6.3f\n", "16 threads' puts / 1 thread's", puts / puts_one);
    std::vector<Client> getters(threads);
    const double gets = Run(threads, seconds, [&](int t) { return getters[t].Open() && getters[t].Get(); });
    Print("non-persistent get", threads, gets, floor);
  }
  MeasureCommits(seconds, floor, flushes);
  MeasureCallPaths(seconds, daemon);
  MeasureWarmPutFaults(daemon);
  if (!directory.empty()) MeasureCommitGroups(seconds, directory, daemon, flush_count);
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

// Seconds to read the file at `path` once from start to end, and its size;
// a negative time when it cannot be read.
double TimeRead(const std::string& path, uint64_t* bytes) {
  *bytes = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  std::vector<char> buffer(1 << 20);
  const auto start = Clock::now();
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) *bytes += got;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fclose(file);
  return seconds;
}

// Fills a queue with `count` persistent 1 KiB messages (8 threads, a commit
// every 500), stops the queue manager and its daemon, reads the store file
// once and times a start of both, `rounds` times over (each after a stop of
// the last). Prints the figures, with the started daemon's processor time
// and page faults (its whole life so far); false when a step failed.
constexpr int kStartRounds = 5;

bool MeasureStart(int count, int rounds, yk::os::ProcessId* daemon) {
  if (DefineQueue(kStartQueue) != 0) return false;
  std::atomic<int> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> fillers;
  for (int t = 0; t < 8; ++t) {
    fillers.emplace_back([&] {
      Client c;
      if (!c.Open(kStartQueue)) {
        ok = false;
        return;
      }
      int uncommitted = 0;
      while (ok && next++ < count) {
        if (!c.Put(true, kFillBytes, false) || (++uncommitted == 500 && !c.Commit())) ok = false;
        if (uncommitted == 500) uncommitted = 0;
      }
      if (uncommitted > 0 && !c.Commit()) ok = false;
      c.Close();
    });
  }
  for (auto& f : fillers) f.join();
  if (!ok) return false;
  const std::string directory = yk::qmgr_records::FindQMgrDirectory(Name48(kQMgr).c_str()).value_or("");
  char label[80];
  std::snprintf(label, sizeof label, "start with %d stored 1 KiB messages", count);
  for (int round = 0; round < rounds; ++round) {
    int32_t cc, rc;
    lpiStopQM(Name48(kQMgr).c_str(), 0, &cc, &rc);
    if (yk::os::WaitForProcess(*daemon, 30000) != yk::os::ProcessWait::Ended) return false;
    uint64_t bytes = 0;
    const double read = TimeRead((std::filesystem::path(directory) / "ykpers.yki").string(), &bytes);
    const auto start = Clock::now();
    int error = 0;
    if (yk::qmsetup::StartDaemon(kQMgr, daemon, &error) != yk::qmsetup::DaemonStart::kListening) return false;
    const double listening = std::chrono::duration<double>(Clock::now() - start).count();
    lpiStartQM(Name48(kQMgr).c_str(), &cc, &rc);
    if (cc != YKCC_OK) return false;
    const double started = std::chrono::duration<double>(Clock::now() - start).count();
    ProcessUsage usage;
    const bool used = ReadProcessUsage(daemon->pid, &usage);
    std::printf("%-44s %12.3f s\n", label, started);
    std::printf("  %-50s %.3f s\n", "of which until the daemon listened", listening);
    if (used) {
      std::printf("  %-50s %.3f s, %ld page faults\n", "the daemon's processor time so far", usage.cpu_seconds,
                  usage.faults);
    }
    if (read > 0) {
      std::printf("  %-50s %.1f MB in %.3f s (%.0f MB/s); start / read %.1f\n", "raw read of the store file once",
                  bytes / 1e6, read, bytes / 1e6 / read, started / read);
    }
    if (count == 100000) PrintTarget("seconds of that start", started, 0.3, true);
    std::fflush(stdout);
  }
  return true;
}

// Runs `body` on a queue manager started in a scratch installation of its
// own (named after `prefix`), which is removed afterwards with its daemon
// stopped; the body is given the daemon and the count of its store's
// flushes (null when the section cannot be made). The body's result, or 2
// when the queue manager did not start.
using InstallationBody = std::function<int(yk::os::ProcessId*, const std::atomic<uint64_t>*)>;
int InScratchInstallation(const char* prefix, const InstallationBody& body) {
  const std::string home = yk::bench::ScratchPath(prefix);
  if (!yk::bench::EnterScratchInstallation(home)) {
    std::fprintf(stderr, "api_bench: cannot make %s\n", home.c_str());
    return 2;
  }
  // Held from before the daemon starts, which maps it at its first flush.
  const yk::os::SharedSection counter = yk::os::SharedSection::CreateOrOpen(kFlushCountSection, sizeof(uint64_t));
  const auto* flushes = counter ? static_cast<const std::atomic<uint64_t>*>(counter.data()) : nullptr;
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
      result = body(&daemon, flushes);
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

void PrintLoadAverage(const char* when) {
  std::ifstream load("/proc/loadavg");
  std::string one, five, fifteen;
  if (load >> one >> five >> fifteen) std::printf("load average %s: %s %s %s\n", when, one.c_str(), five.c_str(), fifteen.c_str());
}

}  // namespace

constexpr char kUsage[] =
    "usage: api_bench [--seconds N] [--bytes N] [--start-messages N] [--fill-messages N]\n"
    "                 [--only commits|commit-groups|call-paths|put-cost|start]\n";

int main(int argc, char** argv) {
  if (yk::bench::StartRun(argc, argv, "api_bench", kUsage)) return 0;
  double seconds = 2;
  int start_messages = 100000;
  int fill_messages = 100000;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--bytes") == 0) message_bytes = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--start-messages") == 0) start_messages = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--fill-messages") == 0) fill_messages = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--only") == 0) only = argv[++i];
  }
  if (!only.empty() && only != "commits" && only != "commit-groups" && only != "call-paths" && only != "put-cost" &&
      only != "start") {
    std::fprintf(stderr, "api_bench: --only takes commits, commit-groups, call-paths, put-cost or start\n");
    return 2;
  }
  if (only == "start" && start_messages <= 0) start_messages = 100000;
  if (!only.empty() && only != "start") start_messages = 0;
  if (!only.empty()) fill_messages = 0;
  if (message_bytes < 0 || message_bytes > 4 << 20) {
    std::fprintf(stderr, "api_bench: --bytes must be between 0 and 4194304\n");
    return 2;
  }
  PrintLoadAverage("at the start");
  std::fflush(stdout);
  const auto measure_start = [&](int rounds) {
    const int started = InScratchInstallation("yk-api-bench-start", [&](yk::os::ProcessId* daemon, const auto*) {
      if (!MeasureStart(start_messages, rounds, daemon)) std::printf("start not measured: a step failed\n");
      return 0;
    });
    if (started != 0) std::printf("start not measured: its queue manager did not start\n");
    std::fflush(stdout);
    return started;
  };
  if (only == "start") {
    const int started = measure_start(kStartRounds);
    PrintLoadAverage("at the end");
    return started;
  }
  // The start is measured by a child of ours made now, before anything of
  // an installation is open here: it waits until the other figures are
  // printed, then makes its own installation.
  int go[2] = {-1, -1};
  pid_t starter = -1;
  if (start_messages > 0 && pipe(go) == 0) {
    starter = fork();
    if (starter == 0) {
      close(go[1]);
      char byte = 0;
      if (read(go[0], &byte, 1) != 1 || byte == 0) _exit(0);
      measure_start(1);
      _exit(0);
    }
    close(go[0]);
  }
  // The daemons started from here count their store's flushes where the
  // commit groups' run reads them.
  setenv("YK_STORE_FLUSH_COUNT", kFlushCountSection, 1);
  const int result = InScratchInstallation("yk-api-bench", [&](yk::os::ProcessId* daemon, const auto* flushes) {
    const int measured = Measure(seconds, daemon->pid, flushes, only);
    if (measured == 0 && fill_messages > 0 && !MeasureFill(fill_messages)) {
      std::printf("fill not measured: a step failed\n");
    }
    return measured;
  });
  std::fflush(stdout);
  if (starter > 0) {
    const char byte = result == 0 ? 1 : 0;
    if (write(go[1], &byte, 1) != 1) std::printf("start not measured: its process is gone\n");
    close(go[1]);
    int status = 0;
    waitpid(starter, &status, 0);
  } else if (start_messages > 0) {
    std::printf("start not measured: no process for it\n");
  }
  PrintLoadAverage("at the end");
  return result;
}
