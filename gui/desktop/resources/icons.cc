// The status icons: a stack of messages with a mark for the active
// connection's state (1000 none, 1001 starting or stopping, 1002 running,
// 1003 in error).
#include "yk/ykresources.h"

// A macro, because only literals can be joined at compile time with the SVG text around them; a
// const char* could not. It has no svg root element of its own, so it works only between an
// opening and a closing tag.
#define YK_TRAY_STACK                                                                      \
  R"svg(<rect x="1" y="3" width="24" height="24" rx="4" fill="#1f5f9f" stroke="#0f3050"/>)svg" \
  R"svg(<rect x="5" y="8" width="16" height="4" rx="1" fill="#ffffff"/>)svg"                 \
  R"svg(<rect x="5" y="14" width="16" height="4" rx="1" fill="#cfe3f7"/>)svg"                \
  R"svg(<rect x="5" y="20" width="10" height="4" rx="1" fill="#9cc4ec"/>)svg"

namespace {

// Repeats the shapes of YK_TRAY_STACK in greys, since the macro fixes its colours. A change to the
// stack's geometry has to be made here too.
constexpr const char* kNoConnection =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)svg"
    R"svg(<rect x="1" y="3" width="24" height="24" rx="4" fill="#8a8f96" stroke="#50555c"/>)svg"
    R"svg(<rect x="5" y="8" width="16" height="4" rx="1" fill="#eeeeee"/>)svg"
    R"svg(<rect x="5" y="14" width="16" height="4" rx="1" fill="#d0d0d0"/>)svg"
    R"svg(<rect x="5" y="20" width="10" height="4" rx="1" fill="#b8b8b8"/>)svg"
    R"svg(</svg>)svg";

// The disc spans 24 ± 7 across and 22 ± 7 down, so it stays inside the 32 by 32 box. It follows
// the stack in the string in order to cover its corner.
constexpr const char* kInTransition =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)svg" YK_TRAY_STACK
    R"svg(<circle cx="24" cy="22" r="7" fill="#f2b705" stroke="#7a5c00"/>)svg"
    R"svg(<path d="M24 17.5 V22 L27 24" fill="none" stroke="#3d2e00" stroke-width="1.8" stroke-linecap="round"/>)svg"
    R"svg(</svg>)svg";

// The tick is an open path of two segments; without fill="none" SVG would fill the triangle
// between its points in black.
constexpr const char* kRunning =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)svg" YK_TRAY_STACK
    R"svg(<circle cx="24" cy="22" r="7" fill="#2e9e44" stroke="#145224"/>)svg"
    R"svg(<path d="M20.5 22 L23 24.8 L27.5 19" fill="none" stroke="#ffffff" stroke-width="2" stroke-linecap="round"/>)svg"
    R"svg(</svg>)svg";

constexpr const char* kError =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)svg" YK_TRAY_STACK
    R"svg(<circle cx="24" cy="22" r="7" fill="#d23b2f" stroke="#6e1510"/>)svg"
    R"svg(<path d="M21 19 L27 25 M27 19 L21 25" stroke="#ffffff" stroke-width="2" stroke-linecap="round"/>)svg"
    R"svg(</svg>)svg";

}  // namespace

// The frame's template names this id as its first picture.
YK_RESOURCE_ICON(1000, kNoConnection);
YK_RESOURCE_ICON(1001, kInTransition);
// The About box shows this picture too, so a change to it appears there as well.
YK_RESOURCE_ICON(1002, kRunning);
YK_RESOURCE_ICON(1003, kError);
