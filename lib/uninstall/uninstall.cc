// libykuninst.so: the hook an uninstaller calls around the removal of the
// product's files. UninstInitialize, before: checks that the caller owns
// the installation, closes the administration program and the taskbar
// applet, makes sure no queue manager runs, closes a listener that
// outlived its queue manager, ends the trace viewer,
// deletes the installation's
// queue-manager and data trees, takes the program directory out of the
// system search path, and saves the final message, which says what it did
// (its language library goes with the program files). UninstUnInitialize,
// after: removes the control-panel applet's reference value and shows the
// saved message.
//
// No program the hook starts outlives UninstInitialize: one still running
// when the hook is done (or gives up on it) is ended.
//
// The installation is the one YKHOME names; a missing one, or a folder
// without an installation's registry store, is left as it is (both calls
// do nothing), and one the programs refuse is refused (-1). The program
// directory is this library's own.
#include <sys/stat.h>

#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gui/ui/resource_library.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/trace_mailbox.h"
#include "lib/os/directory.h"
#include "lib/os/installation.h"
#include "lib/os/library.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/section.h"
#include "lib/os/thread.h"
#include "lib/os/user.h"
#include "lib/os/window.h"
#include "lib/uninstall/uninstall_steps.h"

namespace yk::uninstall {
namespace {

constexpr char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char kSharedLibrariesKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

constexpr uint32_t kTitleText = 201;
constexpr uint32_t kFinalText = 202;
constexpr uint32_t kNotOwnerText = 203;
// The final message when the hook did not do all of its work: a queue
// manager still runs (nothing deleted); "BaseDir" names another folder
// than the installation (nothing deleted); some of the trees stayed (the
// text is followed by what stayed and why).
constexpr uint32_t kStillRunsText = 204;
constexpr uint32_t kOtherBaseDirText = 205;
constexpr uint32_t kTreesStayedText = 206;
constexpr char kBuiltInNotOwnerText[] =
    "Cannot uninstall Yarkon for Linux.\n You must own the installation to uninstall this product";

// The waits: a program started with a switch, the panel's and the
// applet's close, an active connection's stop, the daemon after the
// administration program's "/T" started and after it ended, a program the
// hook ends, the trace viewer's end, the listener's close.
constexpr int64_t kProgramWaitMs = 2000;
constexpr int kPanelCloseSeconds = 60;
constexpr int kTrayCloseSeconds = 10;
constexpr int kConnectionStopSeconds = 120;
constexpr int kDaemonEndSeconds = 50;
constexpr int kDaemonAfterPanelSeconds = 5;
constexpr int64_t kProgramEndWaitMs = 2000;
constexpr int64_t kViewerEndWaitMs = 10000;
constexpr int64_t kListenerCloseWaitMs = 10000;

// What UninstInitialize saves for UninstUnInitialize: the installation and
// program directory it worked on.
struct Setting {
  std::string home;
  std::string program_dir;
};

// The folder this library lies in, absolute: an uninstaller may load it by
// a relative path (from its current directory, which the hook leaves as it
// is), and the search path holds the folder's absolute name.
std::string ProgramDirectory() {
  static const int anchor = 0;
  const std::string directory = os::Library::DirectoryHolding(&anchor);
  if (directory.empty() || directory[0] == '/') return directory;
  std::error_code error;
  std::string absolute = std::filesystem::absolute(directory, error).lexically_normal().string();
  if (error) return directory;
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

std::optional<std::string> QueryString(const os::RegistryKey& key, const char* name) {
  return key ? key.QueryString(name) : std::nullopt;
}

uint32_t ActiveConnectionStatus() {
  const os::RegistryKey product = os::RegistryKey::Open(os::kProductKey);
  return product ? product.QueryDword("ActiveConnectionStatus").value_or(0) : 0;
}

// The programs the hook started; those still running when it goes are
// asked to stop and, when they do not within kProgramEndWaitMs, ended.
class StartedPrograms {
 public:
  StartedPrograms() = default;
  StartedPrograms(const StartedPrograms&) = delete;
  StartedPrograms& operator=(const StartedPrograms&) = delete;
  ~StartedPrograms() {
    for (const os::ProcessId& process : started_) {
      if (!os::IsAlive(process)) continue;
      os::RequestProcessStop(process);
      if (os::WaitForProcess(process, kProgramEndWaitMs) != os::ProcessWait::Ended) {
        os::TerminateProcess(process);
        os::WaitForProcess(process, kProgramEndWaitMs);
      }
    }
  }

  // Starts `program` with the one argument `switch_text` and waits for it
  // at most `wait_ms`. The process, or an empty one when it could not start.
  os::ProcessId Run(const std::string& program, const std::string& switch_text, int64_t wait_ms) {
    os::ProcessStart start{program, {program, switch_text}, {}, {}};
    start.null_stdio = true;
    os::ProcessId process;
    if (os::StartProcess(start, &process) != 0) return {};
    started_.push_back(process);
    os::WaitForProcess(process, wait_ms);
    return process;
  }

 private:
  std::vector<os::ProcessId> started_;
};

// Sends WM_CLOSE to the window in `*field` and waits, a second at a time,
// until the field is 0, at most `seconds`; a handle that is not (or no
// longer) a live window is not waited for.
void CloseWindowOf(const uint32_t* field, int seconds) {
  const os::WindowHandle window = __atomic_load_n(field, __ATOMIC_ACQUIRE);
  if (window == 0 || !os::IsWindow(window)) return;
  os::SendMessage(window, os::WM_CLOSE, 0, 0);
  for (int waited = 0; waited < seconds; ++waited) {
    const os::WindowHandle now = __atomic_load_n(field, __ATOMIC_ACQUIRE);
    if (now == 0 || !os::IsWindow(now)) return;
    os::SleepMilliseconds(1000);
  }
}

// The daemon the CommBuffer names, while it lives.
os::ProcessId LiveDaemon(const CommBuffer* buffer) {
  if (buffer == nullptr) return {};
  const uint32_t pid = __atomic_load_n(&buffer->DaemonPid, __ATOMIC_ACQUIRE);
  if (pid == 0) return {};
  const os::ProcessId daemon = os::ProcessFromPid(static_cast<int32_t>(pid));
  return daemon && os::IsAlive(daemon) ? daemon : os::ProcessId{};
}

// Has the administration program stop what runs ("/T": the connection, or
// without one the queue manager) and waits for the daemon to end: at most
// kDaemonEndSeconds, and kDaemonAfterPanelSeconds once the program ended.
// True when no daemon lives on.
bool StopQueueManager(const std::string& panel, const CommBuffer* buffer, StartedPrograms* programs) {
  os::ProcessId daemon = LiveDaemon(buffer);
  if (!daemon) return true;
  const os::ProcessId started = programs->Run(panel, "/T", 0);
  int after_panel = 0;
  for (int waited = 0; waited < kDaemonEndSeconds; ++waited) {
    if (!os::IsAlive(daemon)) return true;
    if (!started || !os::IsAlive(started)) {
      if (after_panel++ >= kDaemonAfterPanelSeconds) break;
    }
    os::SleepMilliseconds(1000);
  }
  return !os::IsAlive(daemon);
}

// The live process that made `window` (0: none). A live window's owner is
// the live process that made it, never a process that took the id of one
// that died.
os::ProcessId WindowProcess(os::WindowHandle window) {
  const std::optional<os::WindowOwner> owner = window != 0 ? os::GetWindowOwner(window) : std::nullopt;
  const os::ProcessId process = owner ? os::ProcessFromPid(owner->pid) : os::ProcessId{};
  return process && process != os::CurrentProcess() ? process : os::ProcessId{};
}

// Waits at most `wait_ms` for `program`, asked to end, to end, and ends it
// when it has not.
void EndWithin(const os::ProcessId& program, int64_t wait_ms) {
  if (os::WaitForProcess(program, wait_ms) != os::ProcessWait::Ended) {
    os::TerminateProcess(program);
    os::WaitForProcess(program, kProgramEndWaitMs);
  }
}

// Ends the installation's trace viewer, found by the collector window its
// mailbox publishes: it writes its log into the data tree and would make
// that tree again once it was deleted. It is asked to end (it writes out
// its log and goes) and ended when it has not within kViewerEndWaitMs.
void EndTraceViewer() {
  const os::SharedSection section =
      os::SharedSection::OpenExisting(trace::kTraceBufferName, sizeof(trace::TraceBuffer));
  if (!section) return;
  uint32_t window = 0;
  std::memcpy(&window, static_cast<const char*>(section.data()) + offsetof(trace::TraceBuffer, CollectorWindow),
              sizeof window);
  const os::ProcessId viewer = WindowProcess(window);
  if (!viewer) return;
  os::RequestProcessStop(viewer);
  EndWithin(viewer, kViewerEndWaitMs);
}

// Closes the installation's listener program, found by its window's class
// (also while it starts, before the CommBuffer names it). The queue
// manager's stop closes it, but one whose queue manager died runs on,
// accepting channels for nobody, and would outlive the installation. It
// gets the close message the channel library sends it and is ended when it
// has not gone within kListenerCloseWaitMs.
void CloseListener() {
  const os::WindowHandle window = os::FindWindow("zykListenerWindowClass", "");
  const os::ProcessId listener = WindowProcess(window);
  if (!listener) return;
  os::PostMessage(window, os::RegisterWindowMessage("ZYKCloseListener"), 0, 0);
  EndWithin(listener, kListenerCloseWaitMs);
}

// The language library "ZYKIU%sW" of `letter` in the program directory;
// null when the letter is not one letter or the library does not load.
std::unique_ptr<ui::ResourceLibrary> LoadLanguage(const std::string& program_dir, const std::string& letter,
                                                  std::string* path) {
  std::string name = "libzykiu";
  if (letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0]))) {
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(letter[0])));
  } else {
    name += "?";
  }
  *path = program_dir + "/" + name + "w.so";
  if (name.back() == '?') return nullptr;
  return ui::ResourceLibrary::Load(*path);
}

// Why RemoveTree left `tree` (in part), from its result `error`.
std::string WhyTreeStayed(const std::string& tree, int error) {
  if (error == EBUSY) return tree + " is a mount point";
  if (error == ENOTEMPTY) {
    return tree + " keeps a mount point, a folder whose name begins with \".\" or one nested too deep";
  }
  return tree + ": " + std::strerror(error);
}

// Deletes the queue-manager and data trees, each only when it is a tree of
// the installation. False when "BaseDir" does not name the installation
// (nothing deleted); otherwise says in `*stayed` why a tree (or part of
// one) is left, and shows each.
bool DeleteTrees(const std::string& home, const os::RegistryKey& product, std::vector<std::string>* stayed) {
  const std::optional<std::string> base_dir = QueryString(product, "BaseDir");
  if (!base_dir || !BaseDirNamesHome(*base_dir, home)) {
    ShowBox("uninstall", "BaseDir \"" + base_dir.value_or("") + "\" does not name the installation " + home +
                             ": no folder deleted");
    return false;
  }
  EndTraceViewer();
  std::vector<std::string> trees{home + "/QMGRS"};
  if (const std::optional<std::string> data_dir = QueryString(product, "DataDir"); data_dir && !data_dir->empty()) {
    trees.push_back(*data_dir);
  }
  for (const std::string& candidate : trees) {
    std::string why;
    const std::optional<std::string> tree = InstallationTree(home, candidate, &why);
    if (!tree) {
      ShowBox("uninstall", why + ": not deleted");
    } else if (const int error = os::RemoveTree(*tree); error != 0) {
      why = WhyTreeStayed(*tree, error);
      ShowBox("uninstall", why + ": not all deleted");
    } else {
      continue;
    }
    stayed->push_back(why);
  }
  return true;
}

// The final message: text `id` of the language library, followed by the
// details, separated by "; ".
std::string FinalText(const ui::ResourceLibrary& language, uint32_t id, const std::vector<std::string>& details) {
  // Formatted, so that a library without the text still says which it was.
  std::string text = language.Format(id, {});
  for (size_t i = 0; i < details.size(); ++i) text += (i == 0 ? " " : "; ") + details[i];
  return text;
}

void CleanSearchPath(const std::string& program_dir) {
  os::RegistryKey environment = os::RegistryKey::Open(kEnvironmentKey, os::RegAccess::ReadWrite);
  if (!environment) return;
  const std::optional<os::RegValue> value = environment.QueryValue("Path");
  if (!value || (value->type != os::RegType::String && value->type != os::RegType::ExpandString)) return;
  std::string text = value->bytes;
  if (const size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
  const std::string cleaned = RemoveFromSearchPath(text, program_dir);
  if (cleaned == text) return;
  environment.SetValue("Path", value->type, cleaned + std::string(1, '\0'));
}

int32_t Initialize() {
  const std::string home = os::HomeDirPath();
  if (!os::OwnerOf(home)) return 0;
  const std::string program_dir = ProgramDirectory();
  if (os::IsDirectory(home) && !MayUninstall(home, os::EffectiveUserId())) {
    // Another user's registry is not ours to read: the language is unknown.
    ShowBox("uninstall", kBuiltInNotOwnerText);
    return -1;
  }
  // A folder without the registry store is no installation (a mistyped
  // YKHOME, the home folder): opening the registry would make one there
  // whose trees are the folder's own "QMGRS" and "data".
  if (!os::HoldsInstallation(home)) {
    ShowBox("uninstall", home + " holds no installation (no registry store): nothing was closed or deleted");
    return 0;
  }
  // An installation every program refuses (YKHOME a link, say): none of
  // them would close or stop anything there, so nothing is touched.
  if (const std::string& problem = os::InstallationProblem(); !problem.empty()) {
    ShowBox("uninstall", "refusing the installation: " + problem + "; nothing was closed or deleted");
    return -1;
  }

  CommBuffer* buffer = ipc::OpenCommBuffer();
  if (buffer == nullptr) ShowBox("ykuninst", "Can't get at pCommBuffer");

  const os::RegistryKey product = os::RegistryKey::Open(os::kProductKey);
  // A missing "InstallType" is a full installation, as for the applet and
  // the connection utilities: its administration program is ykpanel.
  const std::string panel =
      program_dir + (QueryString(product, "InstallType").value_or("FULL") == "FULL" ? "/ykpanel" : "/settings");
  const std::string tray = program_dir + "/yktray";
  const std::string letter = QueryString(product, "chLanguage").value_or("");

  // The final message is saved once the hook knows what it did; a message
  // an earlier run left must not stand for this one.
  DiscardFinalMessage(home);
  std::string library_path;
  const std::unique_ptr<ui::ResourceLibrary> language = LoadLanguage(program_dir, letter, &library_path);
  if (!language) ShowBox("uninstall", "Can't load NLS library " + library_path);
  auto save_final_message = [&](uint32_t id, const std::vector<std::string>& details) {
    if (language) SaveFinalMessage(home, language->Format(kTitleText, {}), FinalText(*language, id, details));
  };

  StartedPrograms programs;
  if (buffer == nullptr && ActiveConnectionStatus() != 0) {
    programs.Run(panel, "/T", kProgramWaitMs);
    for (int waited = 0; waited < kConnectionStopSeconds && ActiveConnectionStatus() != 0; ++waited) {
      os::SleepMilliseconds(1000);
    }
  }
  if (buffer != nullptr) {
    CloseWindowOf(&buffer->PanelWindow, kPanelCloseSeconds);
    CloseWindowOf(&buffer->TrayWindow, kTrayCloseSeconds);
  } else {
    programs.Run(panel, "/MSG:16", kProgramWaitMs);
    programs.Run(tray, "/MSG:16", kProgramWaitMs);
    os::SleepMilliseconds(kProgramWaitMs);
  }
  // The trees hold the stores of a queue manager that may still run.
  if (!StopQueueManager(panel, buffer, &programs)) {
    ShowBox("uninstall", "a queue manager of " + home + " still runs (ykdaemon); nothing was deleted");
    save_final_message(kStillRunsText, {});
    return -1;
  }
  CloseListener();

  std::vector<std::string> stayed;
  if (!DeleteTrees(home, product, &stayed)) {
    save_final_message(kOtherBaseDirText, {});
  } else {
    save_final_message(stayed.empty() ? kFinalText : kTreesStayedText, stayed);
  }
  CleanSearchPath(program_dir);
  return 0;
}

int32_t UnInitialize() {
  const std::string home = os::HomeDirPath();
  if (!os::IsDirectory(home) || !MayUninstall(home, os::EffectiveUserId()) || !os::HoldsInstallation(home)) return 0;
  if (os::RegistryKey shared = os::RegistryKey::Open(kSharedLibrariesKey, os::RegAccess::ReadWrite)) {
    shared.DeleteValue(ProgramDirectory() + "/libykapplet.so");
  }
  if (const std::optional<FinalMessage> message = LoadFinalMessage(home)) ShowBox(message->title, message->text);
  return 0;
}

}  // namespace
}  // namespace yk::uninstall

extern "C" __attribute__((visibility("default"))) int32_t UninstInitialize(uint32_t, uint32_t, uint32_t) {
  try {
    return yk::uninstall::Initialize();
  } catch (...) {
    return -1;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t UninstUnInitialize(uint32_t, uint32_t, uint32_t) {
  try {
    return yk::uninstall::UnInitialize();
  } catch (...) {
    return 0;
  }
}
