// Definition-file runs of many sections through the configuration library.
//
//   definition_bench [--sections N ...] [--keys N ...]
//
// Each figure runs in a fresh installation of its own with one registered
// queue manager and applies one generated definition file as a caller
// does: save, process, commit. Figures:
//   - N connection sections (default 1,000 and 10,000), as sections/s; a
//     run's cost should grow with its sections, so the rate of the largest
//     run is also printed as a ratio to that of the smallest;
//   - the largest N with Autostart asked for by every section (each new
//     connection takes the flag from the one before);
//   - the largest N without a name (each takes the first free of
//     "Connection", "Connection_1", ...);
//   - the largest N of a component type the library does not know;
//   - deleting the largest N connections again in one run;
//   - discarding a run of the largest N connections;
//   - the restore of a run of the largest N connections whose process
//     ended without a commit or discard, done by the next use of the
//     library.
//   - the reader alone on one section of N keys (default 16,384 and as many
//     as fit the largest file read, 1 MiB), the shape a fuzzer found slow:
//     reading the file and looking up every key in another letter case, as
//     microseconds per key. Both should cost the same per key at any N, so
//     the last N's time per key is also printed as a ratio to that of the
//     first.
// The load average is printed with the figures.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bench/scratch_installation.h"
#include "bench/scratch_run.h"
#include "lib/config/definition_file.h"
#include "platform/language/config_texts.h"
#include "yk/ykcfg.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kQMgr[] = "QM1";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Field48(const std::string& text) {
  std::string field = text.substr(0, 48);
  field.resize(48, ' ');
  return field;
}

// A fresh installation with the queue manager record `kQMgr` registered.
std::string FreshInstallation(const std::string& figure) {
  const std::string home = yk::bench::ScratchPath("def-" + figure);
  if (!yk::bench::EnterScratchInstallation(home)) {
    std::fprintf(stderr, "definition_bench: cannot make the installation %s\n", home.c_str());
    std::exit(1);
  }
  QueueManagerRecord record{};
  std::memcpy(record.Name, Field48(kQMgr).data(), 48);
  std::memset(record.Description, ' ', sizeof record.Description);
  record.DisplayFlags = 7;
  if (ZYKURegAddQueueManager(0, &record) != 0) {
    std::fprintf(stderr, "definition_bench: cannot register the queue manager\n");
    std::exit(1);
  }
  return home;
}

// A definition file of `count` sections, each made by `section(n)`.
std::string WriteDefinitionFile(const std::string& home, int count, const std::function<std::string(int)>& section) {
  const std::string path = home + "/bench.ykd";
  std::ofstream file(path, std::ios::binary);
  for (int n = 1; n <= count; ++n) file << "[Component_" << n << "]\r\n" << section(n);
  return path;
}

std::string Connection(int n, bool autostart) {
  return "ComponentType=CONNECTION\r\nName=C" + std::to_string(n) + "\r\nQueueManagerName=" + kQMgr +
         (autostart ? "\r\nAutostart=YES\r\n" : "\r\n");
}

// Saves and processes `path`; the run stays open in `work`.
int32_t Process(YkdWorkArea& work, const std::string& path, const std::string& home) {
  static const yk::language::TableLanguage language;
  ZYKUSaveYKDConfig(0, &work);
  uint16_t sections = 0;
  const std::string log = home + "/bench.log";
  return ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, path.c_str(), log.c_str(), &sections);
}

// Applies the file and commits; the seconds the whole run took.
double Apply(const std::string& path, const std::string& home, int32_t expected) {
  const auto start = Clock::now();
  YkdWorkArea work;
  const int32_t result = Process(work, path, home);
  ZYKUCommitYKDChanges(0, &work);
  const double took = Seconds(start);
  if (result != expected) {
    std::fprintf(stderr, "definition_bench: %s gave %d, not %d\n", path.c_str(), result, expected);
    std::exit(1);
  }
  return took;
}

uint16_t Connections() {
  uint16_t count = 0;
  ZYKURegGetNoOfConnections(0, &count);
  return count;
}

void Print(const char* what, int sections, double seconds) {
  std::printf("%-44s %6d sections %8.2f s %10.1f sections/s\n", what, sections, seconds, sections / seconds);
  std::fflush(stdout);
}

double ConnectionRate(int count) {
  const std::string home = FreshInstallation("connections-" + std::to_string(count));
  const double took = Apply(WriteDefinitionFile(home, count, [](int n) { return Connection(n, false); }), home, 0);
  Print("connection sections", count, took);
  yk::bench::RemoveScratchInstallation(home);
  return count / took;
}

void AutostartAndDelete(int count) {
  const std::string home = FreshInstallation("autostart");
  Print("connection sections, each with Autostart", count,
        Apply(WriteDefinitionFile(home, count, [](int n) { return Connection(n, true); }), home, 0));
  const std::string deletes = WriteDefinitionFile(home, count, [](int n) {
    return "ComponentType=CONNECTION\r\nName=C" + std::to_string(n) + "\r\nDelete=YES\r\nConfirmDelete=YES\r\n";
  });
  Print("connection delete sections", count, Apply(deletes, home, 0));
  if (Connections() != 0) std::fprintf(stderr, "definition_bench: connections are left after the deletes\n");
  yk::bench::RemoveScratchInstallation(home);
}

void Unnamed(int count) {
  const std::string home = FreshInstallation("unnamed");
  Print("connection sections without a name", count,
        Apply(WriteDefinitionFile(home, count, [](int) { return std::string("ComponentType=CONNECTION\r\n"); }), home,
              0));
  if (Connections() != count) std::fprintf(stderr, "definition_bench: not every unnamed section made one\n");
  yk::bench::RemoveScratchInstallation(home);
}

void UnknownType(int count) {
  const std::string home = FreshInstallation("unknown");
  constexpr int32_t kNothingApplied = 2;
  Print("sections of an unknown type", count,
        Apply(WriteDefinitionFile(home, count, [](int) { return std::string("ComponentType=NOTATYPE\r\n"); }), home,
              kNothingApplied));
  yk::bench::RemoveScratchInstallation(home);
}

void Discard(int count) {
  const std::string home = FreshInstallation("discard");
  const std::string path = WriteDefinitionFile(home, count, [](int n) { return Connection(n, false); });
  YkdWorkArea work;
  Process(work, path, home);
  const auto start = Clock::now();
  ZYKUDiscardYKDChanges(0, &work, nullptr, 0, nullptr);
  Print("discard of a run of connection sections", count, Seconds(start));
  if (Connections() != 0) std::fprintf(stderr, "definition_bench: connections are left after the discard\n");
  yk::bench::RemoveScratchInstallation(home);
}

// A child process saves and processes, then ends without a commit or a
// discard; the next call of the library here restores the save.
void RestoreOfAnUnfinishedRun(int count) {
  const std::string home = FreshInstallation("unfinished");
  const std::string path = WriteDefinitionFile(home, count, [](int n) { return Connection(n, false); });
  const pid_t child = fork();
  if (child == 0) {
    YkdWorkArea work;
    Process(work, path, home);
    _exit(Connections() == count ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "definition_bench: the unfinished run failed\n");
    std::exit(1);
  }
  const auto start = Clock::now();
  const uint16_t left = Connections();
  Print("restore of an unfinished run at the next use", count, Seconds(start));
  if (left != 0) std::fprintf(stderr, "definition_bench: %u connections are left after the restore\n", left);
  yk::bench::RemoveScratchInstallation(home);
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

constexpr char kManyKeysHeader[] = "[Component_1]\n";

// Keys "000001" onwards: as many as `wanted`, or fewer so that the file of
// kManyKeysHeader and a line "<key>=" each fits the largest file read.
std::vector<std::string> ManyKeys(int wanted) {
  std::vector<std::string> keys;
  size_t size = sizeof kManyKeysHeader - 1;
  for (int n = 1; n <= wanted; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "%06d", n);
    size += std::strlen(key) + 2;
    if (size > yk::config::DefinitionFile::kFileLimit) break;
    keys.push_back(key);
  }
  return keys;
}

// Microseconds per key of reading the section and of looking up all its keys.
double KeysOfOneSection(int wanted) {
  const std::string home = FreshInstallation("keys-" + std::to_string(wanted));
  const std::vector<std::string> keys = ManyKeys(wanted);
  const std::string path = home + "/keys.ykd";
  {
    std::ofstream file(path, std::ios::binary);
    file << kManyKeysHeader;
    for (const std::string& key : keys) file << key << "=\n";
  }
  auto start = Clock::now();
  const yk::config::DefinitionFile file = yk::config::DefinitionFile::Read(path);
  const double reading = Seconds(start);
  start = Clock::now();
  size_t found = 0;
  for (const std::string& key : keys) found += file.HasKey("COMPONENT_1", key) ? 1 : 0;
  const double looking_up = Seconds(start);
  if (found != keys.size()) {
    std::fprintf(stderr, "definition_bench: %zu of %zu keys found\n", found, keys.size());
    std::exit(1);
  }
  const double per_key = 1e6 * (reading + looking_up) / keys.size();
  std::printf("%-44s %6zu keys %8.2f s read %8.2f s lookups %8.3f us/key (load %.2f)\n", "keys of one section",
              keys.size(), reading, looking_up, per_key, LoadAverage());
  std::fflush(stdout);
  yk::bench::RemoveScratchInstallation(home);
  return per_key;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] = "usage: definition_bench [--sections N ...] [--keys N ...]\n";
  if (yk::bench::StartRun(argc, argv, "definition_bench", kUsage)) return 0;
  std::vector<int> counts;
  std::vector<int> key_counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sections") == 0 && i + 1 < argc) {
      counts.push_back(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
      key_counts.push_back(std::atoi(argv[++i]));
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (counts.empty()) counts = {1000, 10000};
  if (key_counts.empty()) key_counts = {16384, std::numeric_limits<int>::max()};
  std::printf("load average at start: %.2f\n", LoadAverage());
  std::vector<double> rates;
  for (const int count : counts) rates.push_back(ConnectionRate(count));
  if (rates.size() > 1) {
    std::printf("rate of %d sections against %d sections: x%.2f\n", counts.back(), counts.front(),
                rates.back() / rates.front());
  }
  const int largest = counts.back();
  AutostartAndDelete(largest);
  Unnamed(largest);
  UnknownType(largest);
  Discard(largest);
  RestoreOfAnUnfinishedRun(largest);
  std::vector<double> per_key;
  for (const int count : key_counts) per_key.push_back(KeysOfOneSection(count));
  if (per_key.size() > 1) {
    std::printf("time per key of the last against the first section of keys: x%.2f\n",
                per_key.back() / per_key.front());
  }
  std::printf("load average at end: %.2f\n", LoadAverage());
  return 0;
}
