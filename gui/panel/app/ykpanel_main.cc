// ykpanel: the administration program. One runs per installation; a second
// start hands its request to the running one and ends.
#include "gui/panel/app/program_parts.h"
#include "yk/ykcfg_provisioning.h"

int main(int argc, char** argv) {
  // What the program reads of the configuration is as it stands, not as a
  // definition-file run that ended unfinished left it.
  yk::config::SettleUnfinishedRun();
  return yk::panel::RunPanel(argc, argv);
}
