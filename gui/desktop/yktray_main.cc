// yktray: the taskbar applet. One runs per installation; a second start
// hands its request ("/MSG:n", "/WP:n") to the running one and ends.
#include <string>
#include <vector>

#include "gui/desktop/tray_app.h"
#include "gui/ui/application.h"
#include "lib/os/program_help.h"
#include "yk/ykcfg_provisioning.h"

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv,
                                "usage: yktray [/MSG:16 | /WP:1]\n"
                                "The taskbar applet. /MSG:16 closes the running applet, /WP:1 makes it show\n"
                                "the active connection again.\n",
                                yk::os::SwitchStyle::kWindows)) {
    return 0;
  }
  // What the applet reads of the configuration is as it stands, not as a
  // definition-file run that ended unfinished left it.
  yk::config::SettleUnfinishedRun();
  yk::ui::Application app(argc, argv);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  yk::tray::CTrayApp tray(std::move(arguments));
  if (!tray.InitInstance()) return tray.exit_code();
  return tray.Run();
}
