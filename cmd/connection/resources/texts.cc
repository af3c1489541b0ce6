// The English language library of the connection utilities
// ("ZYKTKT%sW.DLL" with the letter "E"): their usage lines and messages.
// "%1" is the connection's name.
#include "yk/ykresources.h"

// LoadLanguage falls back to the letter "A", not to "E", so it picks these texts only when "E" is
// the installed language.
YK_RESOURCE_LIBRARY("E");

namespace {

// The ids are the numbers handed to ConnectionUtility::Print, so an entry is renumbered together
// with its callers. 100 to 111 belong to ykconnstart, 120 to 128 to ykconnend. 103 and 122 have no
// full stop because the poll's dots follow on the same line, as in "Starting connection 'QM1' .".
constexpr yk::resources::StringEntry kStrings[] = {
    {100, "ykconnstart - starts a Yarkon connection through the administration program."},
    {101, "Usage: ykconnstart <connection name> [/HWND:<window>]"},
    {102, "The connection name is case-sensitive; /HWND: names a window that receives the connection's "
          "status messages."},
    {103, "Starting connection '%1'"},
    {104, "Connection '%1' is already started."},
    {105, "Another connection, '%1', is active."},
    {107, "Connection '%1' has started."},
    {108, "Connection '%1' failed to start."},
    {109, "There is no connection named '%1'."},
    {110, "The start of connection '%1' was cancelled."},
    {111, "Another start or stop of a connection is in progress; connection '%1' was not started."},
    {120, "ykconnend - ends the active Yarkon connection through the administration program."},
    {121, "Usage: ykconnend [/HWND:<window>]"},
    {122, "Ending connection '%1'"},
    {123, "No connection is active."},
    {125, "Connection '%1' has ended."},
    {126, "Connection '%1' could not be ended."},
    {127, "The end of connection '%1' was cancelled."},
    {128, "Another start or stop of a connection is in progress; connection '%1' was not ended."},
};

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
