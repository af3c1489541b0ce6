// ykpanel: the administration program. One runs per installation; a second
// start hands its request to the running one and ends.
#include "gui/panel/app/program_parts.h"
#include "lib/os/program_help.h"
#include "yk/ykcfg_provisioning.h"

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv,
                                "usage: ykpanel [/H | /SS | /SM | /T | /MSG:16] [/HWND:window]\n"
                                "Shows the property sheet \"Yarkon Properties\". /H runs hidden and starts the\n"
                                "recorded connection, /SS is the start at log-on, /SM starts the connection\n"
                                "chosen in the applet, /T stops the active connection and ends, /MSG:16 asks\n"
                                "a running program to stop its connection and close, /HWND: subscribes a\n"
                                "window to the connection's status messages.\n",
                                yk::os::SwitchStyle::kWindows)) {
    return 0;
  }
  // What the program reads of the configuration is as it stands, not as a
  // definition-file run that ended unfinished left it.
  yk::config::SettleUnfinishedRun();
  return yk::panel::RunPanel(argc, argv);
}
