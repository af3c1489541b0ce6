// The applet's texts, its popup menu, its frame and its About box.
#include "yk/ykproduct.h"
#include "yk/ykresources.h"

namespace {

using namespace yk::resources;
using yk::resources::style::kDefault;
using yk::resources::style::kIcon;
using yk::resources::style::kNoWrap;
using yk::resources::style::kTabStop;
using yk::resources::style::kVisible;

// The window title is how a second applet finds the first: the frame's
// template carries the same text.
constexpr char kTitle[] = "Yarkon Taskbar Applet";
constexpr char kOpen[] = "&Open Yarkon Properties";
constexpr char kStartOne[] = "&Start Connection";
constexpr char kStartSeveral[] = "&Start a Connection...";
constexpr char kStop[] = "S&top Connection";
constexpr char kApply[] = "&Apply Definition File";
constexpr char kAbout[] = "A&bout...";

constexpr StringEntry kStrings[] = {
    {101, "Yarkon"},
    {300, kOpen},
    {301, kStartOne},
    {3010, kStartSeveral},
    {302, kStop},
    {304, kApply},
    {305, kAbout},
    {401, kTitle},
    {402, "Yarkon - no connection is active"},
    {407, "The Yarkon administration program could not be started."},
    {408, "The trace program could not be started. The applet runs without it."},
    {411, "The Yarkon administration program could not be started to stop the connection."},
};

// Menu 100: popup 0 when at most one connection is defined, popup 1 when
// there are more (its start item lets the user choose).
constexpr MenuItem kTrayMenu[] = {
    {0, 0, 0, "One connection"},
    {1, menu::kDefault, 2001, kOpen},
    {1, 0, 2002, kStartOne},
    {1, 0, 2003, kStop},
    {1, menu::kSeparator, 0, ""},
    {1, 0, 2004, kApply},
    {1, menu::kSeparator, 0, ""},
    {1, 0, 2005, kAbout},
    {0, 0, 0, "Several connections"},
    {1, menu::kDefault, 2001, kOpen},
    {1, 0, 2002, kStartSeveral},
    {1, 0, 2003, kStop},
    {1, menu::kSeparator, 0, ""},
    {1, 0, 2004, kApply},
    {1, menu::kSeparator, 0, ""},
    {1, 0, 2005, kAbout},
};

// The frame, shown where the desktop has no notification area: 150 the
// status icon, 151 its tip.
constexpr Control kFrame[] = {
    {ControlKind::Static, 150, 6, 5, 20, 20, kIcon, "", 1000},
    {ControlKind::Static, 151, 32, 9, 150, 10, kNoWrap, "Yarkon - no connection is active"},
};

constexpr Control kAboutBox[] = {
    {ControlKind::Static, kNoControlId, 10, 10, 20, 20, kIcon, "", 1002},
    {ControlKind::Static, kNoControlId, 40, 10, 170, 10, 0, kTitle},
    {ControlKind::Static, kNoControlId, 40, 22, 170, 10, 0, yk::kProductNameAndVersion},
    {ControlKind::Static, kNoControlId, 40, 38, 170, 36, 0,
     "Shows the state of the active connection. Double-click the icon to open the administration "
     "program; right-click it to start or stop a connection."},
    {ControlKind::Button, 1, 85, 80, 50, 14, kDefault | kTabStop, "OK"},
};

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
YK_RESOURCE_MENU(100, kTrayMenu);
YK_RESOURCE_TEMPLATE(100, kTitle, 190, 30, 0, kFrame);
YK_RESOURCE_TEMPLATE(201, "About Yarkon Taskbar Applet", 220, 101, kVisible, kAboutBox);
