// Files of the administration program.
#include "gui/panel/progress/panel_files.h"

#include "lib/os/registry.h"

namespace yk::panel {
namespace {

constexpr size_t kMaxPath = 260;

// A directory value of the product key, ending in "/"; empty when unset,
// when it leads outside the installation or longer than a path may be.
std::string Directory(const char* value) {
  const auto key = os::RegistryKey::Open(os::kProductKey);
  std::string directory = key ? key.QueryStoredPath(value).value_or("") : "";
  if (directory.size() > kMaxPath) directory.clear();
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

std::string LanguageLetter() {
  const auto key = os::RegistryKey::Open(os::kProductKey);
  const std::string letter = key ? key.QueryString("chLanguage").value_or("") : "";
  return letter.empty() ? "E" : letter.substr(0, 1);
}

}  // namespace

std::string PanelHelpFile() { return Directory("BaseDir") + "ZYKC00" + LanguageLetter() + "W.HLP"; }

std::string ChannelHelpFile() { return Directory("BaseDir") + "ZYKCHLUW.HLP"; }

std::string DialLogPath() {
  const std::string directory = Directory("DataDir");
  return directory.empty() ? "" : directory + "ZYKDIALW.LOG";
}

}  // namespace yk::panel
