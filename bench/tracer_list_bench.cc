// The trace viewer's list with many lines: how long the frame takes to take
// them in, to scroll from end to top and back, and to find a line; and how
// long it takes to read back an old log that names many processes.
//
//   tracer_list_bench [--lines N] [--rounds R] [--processes P]
//
// Runs the viewer's frame in this process, offscreen (unless
// QT_QPA_PLATFORM says otherwise), in a scratch installation, not tracing
// to a file, the list not bounded. N lines (default 100000) of the width of trace lines are
// posted to the frame as the collector posts them; then, R times each
// (default 50): "Scroll to Bottom" followed by "Scroll to Top", each
// drawn; and a Find of a text only the last line holds, from the top
// (the search runs through the whole list), drawn. Prints the time per
// operation in milliseconds.
//
// Then the read-back: a log of P processes (default 100000), each with one
// thread, followed by P trace lines that refer to them in turn, is read back
// by a frame started on it, once with a quarter of the processes and lines
// and once with all. Prints the time per line read in microseconds: a time
// per line that grows with the size of the log means that reading back is
// no longer linear. The load average is printed beside each figure, since a
// busy machine slows every figure alike.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/scratch_installation.h"
#include "bench/scratch_run.h"
#include "gui/tracer/frame_resources.h"
#include "gui/tracer/tracer_frame.h"
#include "gui/ui/application.h"
#include "gui/ui/resource_library.h"
#include "lib/os/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the toolkit's pending events, paints included.
void Drain() {
  yk::ui::Application::ProcessPendingEvents();
  yk::ui::Application::ProcessPendingEvents();
}

std::string LoadAverage() {
  std::ifstream load("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(load >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

// Writes a continuous log (so that a frame reads it back) of `processes`
// processes, each announced with its thread, then `processes` lines each
// showing one of them; false when it cannot be written.
bool WriteLogOfManyProcesses(const std::string& path, long processes) {
  std::ofstream log(path);
  const std::string margin(17, ' ');
  log << "C0               Monday 01 January 2024, 12:00:00\n"
      << margin << "Path /opt/yk/yktracer, PID 0x00001234\n"
      << margin << "benchmark\n"
      << margin << "Trace log file is " << path << "\n\n";
  for (long p = 1; p <= processes; ++p) {
    log << margin << "New PID 0x" << std::hex << p << std::dec << ": " << p << ", prog" << p << "\n"
        << margin << "New TID 0x" << std::hex << p << std::dec << ": " << p << ", prog" << p << "\n";
  }
  for (long i = 0; i < processes; ++i) {
    const long p = 1 + (i * 7919) % processes;  // spread over the whole list
    log << "12:00:00.0  " << p << "/" << p << "  7  line " << i << " of the trace\n";
  }
  log.flush();
  return log.good();
}

// Starts a frame on a log of `processes` processes and runs it until the
// whole log was read back; the time per line read in microseconds, or a
// negative value when the frame did not start.
double ReadBackMicrosecondsPerLine(const std::string& home, long processes) {
  const std::string path = home + "/many-processes.log";
  if (!WriteLogOfManyProcesses(path, processes)) return -1;
  const auto start = Clock::now();
  yk::tracer::TracerFrame frame(path);
  if (frame.Start() != 0) return -1;
  frame.ShowAsStored();
  const std::string end_of_log = "EOF on " + path;
  size_t looked_at = 0;
  for (bool done = false; !done;) {
    yk::ui::Application::ProcessPendingEvents();
    for (; looked_at < frame.lines().size() && !done; ++looked_at) {
      done = frame.lines().at(looked_at).text.find(end_of_log) != std::string::npos;
    }
  }
  Drain();
  const double per_line_us = MillisecondsSince(start) * 1000.0 / static_cast<double>(3 * processes + 5);
  std::remove(path.c_str());
  return per_line_us;
}

}  // namespace

constexpr char kUsage[] = "usage: tracer_list_bench [--lines N>1] [--rounds R>0] [--processes P>3]\n";

int main(int argc, char** argv) {
  if (yk::bench::StartRun(argc, argv, "tracer_list_bench", kUsage)) return 0;
  long lines = 100000;
  long rounds = 50;
  long processes = 100000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--lines") == 0) lines = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--processes") == 0) processes = std::atol(argv[i + 1]);
  }
  if (lines < 2 || rounds < 1 || processes < 4) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  yk::ui::Application::PreferOffscreen();
  const std::string home = yk::bench::ScratchPath("tracer-list-bench");
  if (!yk::bench::EnterScratchInstallation(home)) {
    std::fprintf(stderr, "tracer_list_bench: cannot make %s\n", home.c_str());
    return 1;
  }
  yk::os::RegistryKey settings = yk::os::RegistryKey::Create(yk::tracer::TraceKeyPath());
  settings.SetDword("TraceToFile", 0);
  settings.SetDword("FixedLines", 0);
  int code = 0;
  {
    yk::ui::Application app(argc, argv);
    const auto resources = yk::ui::ResourceLibrary::FromTable(yk::tracer::TracerResourceTable());
    app.SetResources(resources.get());
    {
      yk::tracer::TracerFrame frame("");
      if (frame.Start() != 0) {
        std::fprintf(stderr, "tracer_list_bench: the frame did not start\n");
        code = 1;
      } else {
        frame.ShowAsStored();
        Drain();
        const size_t before = frame.lines().size();
        auto start = Clock::now();
        for (long i = 0; i < lines; ++i) {
          yk::tracer::TraceLine line;
          line.text = "    12.345678   1/1    1/1  line " + std::to_string(i) +
                      " of the trace with some text to make it as wide as a real one";
          if (i == lines - 1) line.text += " the end";
          frame.PostLine(std::move(line));
        }
        while (frame.lines().size() < before + static_cast<size_t>(lines)) yk::ui::Application::ProcessPendingEvents();
        Drain();
        const double add_ms = MillisecondsSince(start);

        start = Clock::now();
        for (long r = 0; r < rounds; ++r) {
          frame.RunCommand(yk::tracer::command::kScrollToBottom);
          Drain();
          frame.RunCommand(yk::tracer::command::kScrollToTop);
          Drain();
        }
        const double scroll_ms = MillisecondsSince(start) / (2.0 * rounds);
        const bool at_top = frame.selection() == 0;

        frame.RunCommand(yk::tracer::command::kFind);
        Drain();
        frame.find_dialog()->SetItemText(yk::tracer::control::kFindText, "the end");
        frame.find_dialog()->SetDown(true);
        start = Clock::now();
        bool found = true;
        for (long r = 0; r < rounds; ++r) {
          frame.Select(0);
          frame.RunCommand(yk::tracer::command::kFindNextMenu);
          Drain();
          found = found && frame.selection() == static_cast<int64_t>(frame.lines().size()) - 1;
        }
        const double find_ms = MillisecondsSince(start) / static_cast<double>(rounds);

        std::printf("lines %ld\n", lines);
        std::printf("add all lines        %10.1f ms\n", add_ms);
        std::printf("scroll (end or top)  %10.3f ms  %s\n", scroll_ms, at_top ? "" : "(not at the top!)");
        std::printf("find (whole list)    %10.3f ms  %s\n", find_ms, found ? "" : "(not found!)");
        if (!at_top || !found) code = 2;
      }
    }
    // The log is read back from the start, not erased.
    settings.SetDword("EraseFile", 0);
    for (const long count : {processes / 4, processes}) {
      const double per_line_us = ReadBackMicrosecondsPerLine(home, count);
      if (per_line_us < 0) {
        std::fprintf(stderr, "tracer_list_bench: the frame did not read back the log\n");
        code = 1;
        break;
      }
      std::printf("read back, %6ld processes  %8.2f us per line  (load average %s)\n", count,
                  per_line_us, LoadAverage().c_str());
    }
    app.SetResources(nullptr);
  }
  yk::bench::RemoveScratchInstallation(home);
  return code;
}
