// The administration program's hidden main dialog and its property sheet:
// the sheet's caption (by which other programs find the program), the
// question before the close box stops the active connection, the sheet's
// keys, and the notice of a start without any connection.
#include "yk/ykresources.h"

namespace {
using namespace yk::resources;

constexpr StringEntry kStrings[] = {
    {112, "Yarkon Properties"},
    {884, "No connection is defined. Create one on the Components page."},
    {946, "A connection is active. Closing the properties stops it.\n\nDo you want to stop the connection and close?"},
};

// The main dialog is never shown: a template without controls, run hidden.
constexpr Control kMainDialog[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 100, 8, style::kHidden, ""},
};

// F5 refreshes the trees.
constexpr Accelerator kSheetKeys[] = {{key::kF5, 0, 571}};
}  // namespace

YK_RESOURCE_STRINGS(kStrings);
YK_RESOURCE_TEMPLATE(102, "Yarkon", 120, 40, 0, kMainDialog);
YK_RESOURCE_ACCELERATORS(889, kSheetKeys);
