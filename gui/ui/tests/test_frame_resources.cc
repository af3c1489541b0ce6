// The layer tests' frame (resource 700): a menu with a submenu, three
// accelerators, a toolbar of four buttons in two groups over a strip of
// four pictures, and two status panes with their placeholders.
#include "yk/ykresources.h"

namespace {

using namespace yk::resources;

constexpr MenuItem kFrameMenu[] = {
    {0, 0, 0, "&File"},
    {1, 0, 710, "&Mark\tCtrl+M"},
    {1, menu::kSeparator, 0, ""},
    {1, 0, 57665, "E&xit"},
    {0, 0, 0, "&View"},
    {1, 0, 59392, "&Toolbar"},
    {1, 0, 59393, "&Status Bar"},
    {1, 0, 711, "&Switch"},
    {0, 0, 0, "&Lists"},
    {1, 0, 0, "&Kept"},
    {2, 0, 712, "Keep all"},
    {2, menu::kSeparator, 0, ""},
    {1, menu::kSeparator, 0, ""},
};

constexpr Accelerator kFrameKeys[] = {
    {'M', key::kControl, 710},
    {key::kF3, 0, 711},
    {key::kF4, 0, 713},
};

// 713 is on the toolbar only.
constexpr uint32_t kButtons[] = {57665, kToolbarSeparator, 710, 711, kToolbarSeparator, 713};
constexpr uint32_t kPanes[] = {720, 721};

constexpr StringEntry kFrameStrings[] = {
    {710, "Put a mark in the list\nMark"},
    {711, "Switch the setting\nSwitch"},
    {712, "Keep every line"},
    {713, "Go to the end\nEnd"},
    {720, "Lines: 00000"},
    {721, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    {57345, "Ready"},
    {57665, "Quit the application\nExit"},
};

// Four cells: red, green, blue, black squares.
constexpr const char* kStrip = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 16">
  <rect x="1" y="1" width="14" height="14" fill="#ff0000"/>
  <rect x="17" y="1" width="14" height="14" fill="#00ff00"/>
  <rect x="33" y="1" width="14" height="14" fill="#0000ff"/>
  <rect x="49" y="1" width="14" height="14" fill="#000000"/></svg>)svg";

}  // namespace

YK_RESOURCE_STRINGS(kFrameStrings);
YK_RESOURCE_MENU(700, kFrameMenu);
YK_RESOURCE_ACCELERATORS(700, kFrameKeys);
YK_RESOURCE_ICON(701, kStrip);
YK_RESOURCE_FRAME_BARS(700, 701, kButtons, kPanes);
