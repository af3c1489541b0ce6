// The two dialogs of definition-file runs that the configuration library
// asks the program to show: the queue-manager name prompt and the
// phone-book chooser; and the texts the gui/ui layer shows when there is no
// help or no text editor.
#include "yk/ykresources.h"

namespace {

using namespace yk::resources;
using yk::resources::style::kDefault;
using yk::resources::style::kTabStop;
using yk::resources::style::kVisible;

// 1006 prompt, 1007 information, 1008 the name, 1 OK.
constexpr Control kNamePrompt[] = {
    {ControlKind::Static, 1006, 7, 7, 206, 18, 0,
     "The definition file creates a queue manager without a name. Enter the name it should have:"},
    {ControlKind::Edit, 1008, 7, 28, 206, 13, kTabStop, ""},
    {ControlKind::Static, 1007, 7, 46, 206, 18, 0,
     "Up to 48 letters, digits and the characters . / % _"},
    {ControlKind::Button, 1, 109, 70, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 163, 70, 50, 14, kTabStop, "Cancel"},
};

// 1013 the phone book's entries, 1 OK.
constexpr Control kPhoneBook[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 172, 18, 0,
     "The definition file lets you choose the phone-book entry that the connection dials:"},
    {ControlKind::ListBox, 1013, 7, 27, 172, 62, kTabStop},
    {ControlKind::Button, 1, 75, 96, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 129, 96, 50, 14, kTabStop, "Cancel"},
};

constexpr StringEntry kStrings[] = {
    {32001, "No help is available: this installation has no help files."},
    {32002, "%1 cannot be opened: no text editor could be started (neither the editor the registry names nor "
            "xdg-open)."},
};

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
YK_RESOURCE_TEMPLATE(200, "Queue Manager Name", 220, 91, kVisible, kNamePrompt);
YK_RESOURCE_TEMPLATE(103, "Phone Book Entry", 186, 117, kVisible, kPhoneBook);
