// yktracer: the trace viewer. Collects the trace mailbox of the
// installation, shows every line and writes the log files.
//
//   yktracer [file] [/s]
//
// `file` is the log file instead of "zyktracw.log" in the data directory.
// "/s" (an argument of its own: a path may hold "/s") opens the properties
// sheet before the window shows; its changes are settings only. Other
// switches ("/S", any word that starts with "-") are ignored.
// A second viewer of the same installation beeps and ends at once (exit
// code 1) without touching the mailbox; one that cannot make its mailbox
// objects ends with 255..249 (-1..-7).
#include <string>

#include "gui/tracer/core/collector_window.h"
#include "gui/tracer/frame_resources.h"
#include "gui/tracer/tracer_frame.h"
#include "gui/ui/application.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "lib/os/program_help.h"
#include "lib/os/sync.h"

namespace {

// Remembers a SIGTERM or SIGINT: one that ends the start-up sheet ends the
// program before its main loop starts.
class TracerApplication : public yk::ui::Application {
 public:
  using Application::Application;
  int termination_code() const { return termination_code_; }

 protected:
  void OnTermination(int signal) override {
    termination_code_ = 128 + signal;
    Application::OnTermination(signal);
  }

 private:
  int termination_code_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv,
                                "usage: yktracer [file] [/s]\n"
                                "The trace viewer: collects the trace of the installation's programs, shows it\n"
                                "and writes it to file (default zyktracw.log in the data directory). /s opens\n"
                                "the properties sheet first.\n",
                                yk::os::SwitchStyle::kWindows)) {
    return 0;
  }
  TracerApplication app(argc, argv);
  // The program's own texts, templates and icons.
  const auto resources = yk::ui::ResourceLibrary::FromTable(yk::tracer::TracerResourceTable());
  app.SetResources(resources.get());
  yk::os::Mutex run_mutex;
  switch (yk::tracer::AcquireRunMutex(&run_mutex)) {
    case yk::tracer::RunCheck::Acquired:
      break;
    case yk::tracer::RunCheck::OtherViewer:
      yk::ui::Beep(yk::ui::BeepKind::Error);
      return 1;
    case yk::tracer::RunCheck::Unavailable:
      yk::ui::Beep(yk::ui::BeepKind::Error);
      return 255;
  }
  std::string log_file;
  bool sheet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "/s") {
      sheet = true;
      continue;
    }
    // "/S" and every "-" word are switches this program does not know:
    // none of them names the log file. A "/" word is a path otherwise.
    if (argument == "/S" || argument.starts_with('-')) continue;
    if (log_file.empty()) log_file = argument;
  }
  int code = 0;
  {
    yk::tracer::TracerFrame frame(log_file);
    if (sheet) frame.RunProperties(true);
    code = app.termination_code();
    if (code == 0) code = frame.Start();
    if (code == 0) {
      frame.ShowAsStored();
      code = app.Run();
    } else if (app.termination_code() == 0) {
      yk::ui::Beep(yk::ui::BeepKind::Error);
    }
  }
  run_mutex.Release();
  return code;
}
