// Files of the administration program that its dialogs name: the help
// files (recorded for help calls; help files do not exist on this
// platform) and the dial-up log of the last dial.
#pragma once

#include <string>

namespace yk::panel {

// "ZYKC00<letter>W.HLP" in the base directory ("BaseDir"), the letter the
// installed language ("chLanguage", "E" when unset).
std::string PanelHelpFile();
// "ZYKCHLUW.HLP" in the base directory: the channel messages' help.
std::string ChannelHelpFile();
// "ZYKDIALW.LOG" in the data directory ("DataDir", at most 260
// characters, joined with "/"); empty when the directory is not known.
std::string DialLogPath();

}  // namespace yk::panel
