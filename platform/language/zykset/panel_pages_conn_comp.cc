// The administration program's connections and components pages, the
// components page's New and Delete menus and its arrow icons.
#include "yk/ykresources.h"

namespace {
using namespace yk::resources;
using namespace yk::resources::style;

// The kinds of object the New and Delete menus name.
constexpr char kConnection[] = "&Connection...";
constexpr char kQueueManager[] = "Queue &Manager...";
constexpr char kChannelGroup[] = "Channel &Group...";
constexpr char kQueue[] = "&Queue...";
constexpr char kChannel[] = "C&hannel...";

constexpr StringEntry kStrings[] = {
    {838, kConnection}, {839, kQueueManager}, {840, kChannelGroup}, {841, kQueue}, {842, kChannel},
};

// Dialog units: x = 1/4 of the font's average character width, y = 1/8 of its height.
constexpr Control kConnectionsPage[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 180, 8, 0, "&Connections:"},
    {ControlKind::TreeView, 645, 7, 18, 180, 112, kTabStop | kBorder},
    {ControlKind::Button, 640, 195, 18, 50, 14, kTabStop, "&Start"},
    {ControlKind::Button, 641, 195, 36, 50, 14, kTabStop, "S&top"},
    {ControlKind::Static, 741, 7, 134, 238, 8, kHidden, "Select the connection to start, then press OK."},
    {ControlKind::Static, kNoControlId, 7, 146, 50, 8, 0, "Description:"},
    {ControlKind::Static, 573, 58, 146, 187, 16, 0, ""},
};

constexpr Control kComponentsPage[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 180, 8, 0, "&Components:"},
    {ControlKind::TreeView, 575, 7, 18, 180, 122, kTabStop | kBorder},
    {ControlKind::Button, 642, 195, 18, 50, 14, kTabStop, "&New"},
    {ControlKind::Button, 643, 195, 36, 50, 14, kTabStop, "&Delete"},
    {ControlKind::Button, 628, 195, 62, 50, 14, kTabStop, "&Properties"},
    {ControlKind::Button, 599, 195, 80, 50, 14, kTabStop, "S&tatus"},
    {ControlKind::Static, kNoControlId, 7, 146, 50, 8, 0, "Description:"},
    {ControlKind::Static, 671, 58, 146, 187, 16, 0, ""},
};

// Popup 0: New; popup 1: Delete.
constexpr MenuItem kNewDeleteMenu[] = {
    {0, 0, 0, "New"},
    {1, 0, 851, kQueueManager},
    {1, 0, 852, kChannelGroup},
    {1, 0, 850, kConnection},
    {1, 0, 853, kQueue},
    {1, 0, 854, kChannel},
    {0, 0, 0, "Delete"},
    {1, 0, 856, kQueueManager},
    {1, 0, 857, kChannelGroup},
    {1, 0, 855, kConnection},
    {1, 0, 858, kQueue},
    {1, 0, 859, kChannel},
};

// The drop-down arrow of the New and Delete buttons; greyed, and the white
// shadow drawn under the grey one.
constexpr const char* kArrowIcon = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path d="M4 6 L12 6 L8 11 Z" fill="#000000"/>
</svg>)svg";
constexpr const char* kArrowGreyIcon = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path d="M4 6 L12 6 L8 11 Z" fill="#808080"/>
</svg>)svg";
constexpr const char* kArrowShadowIcon = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path d="M4 6 L12 6 L8 11 Z" fill="#ffffff"/>
</svg>)svg";

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
YK_RESOURCE_TEMPLATE(122, "Connections", 252, 166, 0, kConnectionsPage);
YK_RESOURCE_TEMPLATE(119, "Components", 252, 166, 0, kComponentsPage);
YK_RESOURCE_MENU(119, kNewDeleteMenu);
YK_RESOURCE_ICON(194, kArrowIcon);
YK_RESOURCE_ICON(200, kArrowGreyIcon);
YK_RESOURCE_ICON(202, kArrowShadowIcon);
