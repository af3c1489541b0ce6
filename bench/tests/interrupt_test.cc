// Each benchmark, interrupted by SIGINT or SIGTERM while it works, ends
// everything it started: no process of its run is left (its own, the
// daemons and channel programs it started), nor its folder, scratch
// installations or their shared objects.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <ostream>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/scratch_run.h"
#include "lib/os/installation.h"
#include "testing/installation_processes.h"
#include "testing/yk_testing.h"

namespace yk::testing {
namespace {

namespace fs = std::filesystem;

enum class StartedWhen {
  kFolder,   // its scratch installation exists
  kProcess,  // a process it started runs in its scratch installation
};

struct Case {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;  // a run far longer than the test
  StartedWhen started;
  int signal;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.program << " " << (c.signal == SIGINT ? "SIGINT" : "SIGTERM"); }

// The scratch installations of a run: "<TMPDIR>/<run folder>/<installation>".
std::vector<std::string> Installations(const std::string& temporary) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator run(temporary, ec), end; !ec && run != end; run.increment(ec)) {
    std::error_code inner_ec;
    for (fs::directory_iterator it(run->path(), inner_ec); !inner_ec && it != end; it.increment(inner_ec)) {
      if (it->is_directory(inner_ec)) found.push_back(it->path().string());
    }
  }
  return found;
}

class InterruptedBenchmarkTest : public InstallationTest, public ::testing::WithParamInterface<Case> {};

TEST_P(InterruptedBenchmarkTest, LeavesNothingBehind) {
  const Case& c = GetParam();
  // The run's temporary directory, directly under /tmp whatever TMPDIR
  // says: the run's installations lie two folders below it, and their
  // sockets' paths must stay short enough (YKHOME at most 62 characters).
  std::string temporary = "/tmp/ykbt-XXXXXX";
  ASSERT_NE(mkdtemp(temporary.data()), nullptr);
  struct RemovedAtEnd {
    const std::string& path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed_at_end{temporary};
  Child bench = Child::StartProgram(ProgramDir() + "/" + c.program, c.arguments,
                                    {"TMPDIR=" + temporary, "QT_QPA_PLATFORM=offscreen"});
  ASSERT_GT(bench.pid(), 0);
  const bool started = WaitUntil(
      [&] {
        if (!bench.running()) return true;
        return c.started == StartedWhen::kFolder ? !Installations(temporary).empty()
                                                 : !InstallationProcesses(temporary).empty();
      },
      std::chrono::minutes(4));
  ASSERT_TRUE(started && bench.running()) << c.program << " ended or did not start its work";
  const std::vector<std::string> installations = Installations(temporary);
  const std::vector<int32_t> processes = yk::bench::DescendantsOf(bench.pid());
  ASSERT_FALSE(processes.empty());

  bench.Kill(c.signal);
  EXPECT_EQ(bench.Wait(std::chrono::minutes(2)), 128 + c.signal);

  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(temporary, ec)) << "left in " << temporary;
  EXPECT_TRUE(InstallationProcesses(temporary).empty());
  for (int32_t pid : processes) {
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid) + "/exe", ec); },
                          std::chrono::seconds(30)))
        << "process " << pid << " of the run still runs";
  }
  for (const std::string& installation : installations) {
    EXPECT_FALSE(fs::exists(yk::os::SharedObjectDirOf(installation), ec)) << installation;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Benchmarks, InterruptedBenchmarkTest,
    ::testing::Values(Case{"StoreBench", "store_bench", {"--seconds", "3600"}, StartedWhen::kFolder, SIGINT},
                      Case{"ApiBenchInterrupted", "api_bench", {"--seconds", "3600"}, StartedWhen::kProcess, SIGINT},
                      Case{"ApiBenchTerminated", "api_bench", {"--seconds", "3600"}, StartedWhen::kProcess, SIGTERM},
                      Case{"TcpTransportBench", "tcp_transport_bench", {"--seconds", "3600"}, StartedWhen::kFolder,
                           SIGTERM},
                      Case{"ChannelBench", "channel_bench", {"--seconds", "3600"}, StartedWhen::kProcess, SIGINT},
                      Case{"DefinitionBench", "definition_bench", {"--sections", "200000"}, StartedWhen::kFolder,
                           SIGTERM},
                      Case{"TracerListBench", "tracer_list_bench", {"--lines", "100000", "--rounds", "100000000"},
                           StartedWhen::kFolder, SIGINT}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace yk::testing
