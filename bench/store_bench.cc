// Throughput of the persistent store against the disk's own flush rate.
//
//   store_bench [--dir DIRECTORY] [--seconds N] [--size BYTES]
//
// Measures, in one run and each for N seconds (default 2): the raw
// fdatasync rate of the disk under DIRECTORY (a write of one block and a
// flush, through the file layer); persistent puts outside a unit of work;
// and units of work of 1 and of 10 persistent puts, each put in the unit of
// work and committed through the store's log, on its own (PreparePers,
// CommitPers) and, for 1 put, as the kernel commits (a group of one:
// QueueCommit, AwaitCommit). Every figure is printed as a rate and as a
// ratio to the raw flush rate: a put outside a unit of work costs one
// flush, a commit on its own four (log, complete header, applied records,
// consistent header) and a group two (log, complete header; its apply goes
// with the next flush), whatever the number of messages in it.
//
// The store is driven directly, as the kernel drives it, in a scratch
// installation of the run's own; DIRECTORY defaults to a directory in it.
// The run ends what it made also on SIGINT and SIGTERM (scratch_run.h).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/flush_probe.h"
#include "bench/scratch_installation.h"
#include "bench/scratch_run.h"
#include "lib/kernel/store/store.h"
#include "lib/os/file_system.h"
#include "lib/os/installation.h"
#include "yk/ykqi.h"

namespace {

using Clock = std::chrono::steady_clock;
using yk::kernel::PersHandle;
using yk::kernel::PersStore;

struct Rate {
  double operations_per_second = 0;
  long operations = 0;
};

// Runs `operation` until `seconds` have passed; false from it stops the run.
Rate Measure(double seconds, const std::function<bool()>& operation) {
  Rate rate;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    if (!operation()) {
      std::fprintf(stderr, "store_bench: an operation failed\n");
      std::exit(1);
    }
    ++rate.operations;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  rate.operations_per_second = rate.operations / elapsed;
  return rate;
}

void Print(const char* what, const Rate& rate, double messages_per_operation, double raw) {
  std::printf("%-34s %10.1f /s %10.1f msg/s   x%.3f of raw flush rate\n", what, rate.operations_per_second,
              rate.operations_per_second * messages_per_operation, rate.operations_per_second / raw);
}

}  // namespace

constexpr char kUsage[] = "usage: store_bench [--dir DIRECTORY] [--seconds N] [--size BYTES]\n";

int main(int argc, char** argv) {
  if (yk::bench::StartRun(argc, argv, "store_bench", kUsage)) return 0;
  std::string dir;
  double seconds = 2;
  uint32_t size = 1024;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--size") == 0) size = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const std::string home = yk::bench::ScratchPath("yk-store-bench");
  if (!yk::bench::EnterScratchInstallation(home)) {
    std::fprintf(stderr, "store_bench: cannot make the scratch installation %s\n", home.c_str());
    return 1;
  }
  if (dir.empty()) dir = home + "/store";
  if (!yk::os::MakeOwnerOnlyDirectory(dir)) {
    std::fprintf(stderr, "store_bench: cannot make %s\n", dir.c_str());
    return 1;
  }
  if (dir.back() != '/') dir += '/';
  yk::os::FileSystem& fs = yk::os::RealFileSystem();
  fs.Remove(dir + "ykpers.yki");

  std::printf("store in %s, %u bytes of message data, %.1f s per figure\n", dir.c_str(), size, seconds);

  const double raw = yk::bench::RawFlushRate(dir, seconds);
  if (raw == 0) {
    std::fprintf(stderr, "store_bench: the flush probe failed\n");
    return 1;
  }
  std::printf("%-34s %10.1f /s\n", "raw fdatasync", raw);

  PersStore store;
  char qmgr[344] = {};
  char name[48];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, "BENCH.QUEUE", 11);
  if (store.CreatePers(dir) != 0 ||
      store.PutPersObj(0, yk::kernel::PERS_TYPE_QMGR, name, qmgr, sizeof qmgr, nullptr, 0, 0) == 0 ||
      store.TermPers() != 0 || store.InitPers(dir) != 0) {
    std::fprintf(stderr, "store_bench: cannot create the store: %s\n", store.LastFailure().c_str());
    return 1;
  }
  uint32_t type = 0, l1 = 0, l2 = 0;
  while (store.NextPersObj(&type, &l1, &l2) > 0) store.BrowsePersObj(0, name, qmgr, sizeof qmgr, nullptr, 0);
  std::memcpy(name, "BENCH.QUEUE", 11);

  YKMD md{};
  std::memcpy(md.eyeCatcher, "MD  ", 4);
  md.version = 1;
  md.persistence = 1;
  std::vector<unsigned char> data(size, 'm');
  auto put = [&](PersHandle mode) {
    return store.PutPersObj(mode, yk::kernel::PERS_TYPE_MESSAGE, name, &md, sizeof md, data.data(), size, 0);
  };
  auto unit_of_work = [&](int messages) {
    std::vector<PersHandle> handles;
    for (int i = 0; i < messages; ++i) {
      PersHandle h = put(yk::kernel::kPersNewUncommitted);
      if (h == 0) return false;
      handles.push_back(h);
    }
    if (store.PreparePers() != 0) return false;
    for (PersHandle h : handles) {
      if (store.PutPersObj(h, yk::kernel::PERS_TYPE_MESSAGE, name, nullptr, 0, nullptr, 0, 0) == 0) return false;
    }
    return store.CommitPers() == 0;
  };

  Print("put outside a unit of work", Measure(seconds, [&] { return put(0) != 0; }), 1, raw);
  Print("unit of work of 1 put + commit", Measure(seconds, [&] { return unit_of_work(1); }), 1, raw);
  Print("unit of work of 10 puts + commit", Measure(seconds, [&] { return unit_of_work(10); }), 10, raw);
  auto group_of_one = [&] {
    const PersHandle h = put(yk::kernel::kPersNewUncommitted);
    return h != 0 && store.AwaitCommit(store.QueueCommit({{yk::kernel::PERS_TYPE_MESSAGE, h}})) == 0;
  };
  Print("1 put + group commit", Measure(seconds, group_of_one), 1, raw);

  store.TermPers();
  fs.Remove(dir + "ykpers.yki");
  yk::bench::RemoveScratchInstallation(home);
  return 0;
}
