// The texts and windows of a definition-file run: its questions and
// messages, the progress window (102) and the failure dialog (202).
#include "yk/ykresources.h"

namespace {

using namespace yk::resources;
using yk::resources::style::kDefault;
using yk::resources::style::kIcon;
using yk::resources::style::kTabStop;
using yk::resources::style::kVisible;

// The %1 to %3 marks are places for inserts given in order: 414 takes the file, its size in bytes
// and the limit, while 410 takes only the file. Changing the order or number of marks means
// changing what the caller passes.
constexpr StringEntry kStrings[] = {
    {403, "The default definition file has changed. Do you want to apply it now?"},
    {405, "The default definition file could not be applied. All its changes have been undone."},
    {406, "The default definition file cannot be opened."},
    {409, "The default definition file may not be applied yet: its UseAfterDate and UseAfterTime lie in "
          "the future."},
    {410, "The default definition file %1 has been applied."},
    {412, "The default definition file has not changed since it was last applied. Do you want to apply it "
          "again?"},
    {414, "The default definition file %1 holds %2 bytes, more than the %3 a definition file may hold. Nothing "
          "has been applied."},
};

// 1012 the progress bar.
constexpr Control kProgress[] = {
    {ControlKind::Static, kNoControlId, 10, 10, 200, 10, 0, "Applying the default definition file..."},
    {ControlKind::ProgressBar, 1012, 10, 26, 200, 10, 0},
};

// 1014 the exclamation icon; 1011 keep the changes; 1010 open the logs;
// 2 (Cancel) undo the run.
constexpr Control kFailure[] = {
    {ControlKind::Static, 1014, 10, 10, 20, 20, kIcon, "", 1100},
    {ControlKind::Static, kNoControlId, 40, 10, 190, 40, 0,
     "Errors occurred while the default definition file was applied. Keep the changes that were made, "
     "or undo all of them? Review shows the logs of the run."},
    {ControlKind::Button, 1011, 40, 58, 60, 14, kTabStop, "&Keep Changes"},
    {ControlKind::Button, 2, 105, 58, 60, 14, kDefault | kTabStop, "&Undo Changes"},
    {ControlKind::Button, 1010, 170, 58, 60, 14, kTabStop, "&Review..."},
};

// The adjacent literals join into one SVG string, and later shapes paint over earlier ones, so the
// triangle must come before the black bar and dot. Both are 3 wide from x 14.5 to 17.5, which
// centres them on the apex at x 16.
constexpr const char* kExclamation =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)svg"
    R"svg(<path d="M16 2 L31 29 L1 29 Z" fill="#f2c200" stroke="#7a5a00"/>)svg"
    R"svg(<rect x="14.5" y="10" width="3" height="11" fill="#000000"/>)svg"
    R"svg(<rect x="14.5" y="23" width="3" height="3" fill="#000000"/>)svg"
    R"svg(</svg>)svg";

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
// The size follows from the controls: the bar ends at 10 + 200 = 210 across and 26 + 10 = 36 down,
// leaving a margin of 10 in 220 by 46.
YK_RESOURCE_TEMPLATE(102, "Yarkon Definition File", 220, 46, kVisible, kProgress);
// The three buttons fill 40 to 230 with gaps of 5, so a longer label needs a wider dialog. The
// default style is on button 2, so the default choice undoes the run.
YK_RESOURCE_TEMPLATE(202, "Yarkon Definition File", 240, 80, kVisible, kFailure);
// The id must equal the last field of control 1014 in kFailure, which names its picture.
YK_RESOURCE_ICON(1100, kExclamation);
