// The administration program's system-information page: installation
// verification, installation details, file levels, resources and the
// channel log of a queue manager, one view per tab.
#include "yk/ykresources.h"

namespace {
using namespace yk::resources;
using namespace yk::resources::style;

// Lays five views over one another inside a tab control and supplies their texts; a change of tab
// has to hide one view's controls and show the next one's. The tab texts stand in view order, 625,
// 109, 105, 106, 107, which isn't numeric order. Verification texts follow the step: step n shows
// 127 + n, and its failure phrase is 140 + n for steps 1 to 8. Step 5 thus shows 132, and if it
// fails, 145 goes into 157 to give: Verification failed: could not get the test message back. A
// new step must keep both runs unbroken.
constexpr StringEntry kStrings[] = {
    // Tabs.
    {625, "Verification"},
    {109, "Installation"},
    {105, "File levels"},
    {106, "Resources"},
    {107, "Channel log"},
    // Installation details and levels.
    {178, "Custom installation"},
    {180, "Full installation"},
    {881, "File"},
    {882, "Level"},
    {186, "The report file could not be created."},
    {181, "%1 free"},
    {183, "%1 available"},
    // Verification status, one text for each step (0 to 8).
    {127, "Ready to verify the installation."},
    {128, "Creating the verification connection..."},
    {129, "Starting the verification connection..."},
    {130, "Opening the queue..."},
    {131, "Putting the test message..."},
    {132, "Getting the test message back..."},
    {133, "Closing the queue..."},
    {134, "Stopping the verification connection..."},
    {135, "Deleting the verification connection..."},
    {136, "The installation was verified successfully."},
    // The failed step, inserted into 157.
    {141, "create the verification connection"},
    {142, "start the verification connection"},
    {143, "open the queue"},
    {144, "put the test message"},
    {145, "get the test message back"},
    {146, "close the queue"},
    {147, "stop the verification connection"},
    {148, "delete the verification connection"},
    {157, "Verification failed: could not %1."},
    {158, "Stopping the verification..."},
    {947, "LAN verification sends a test message to the partner installation and waits for it to come "
          "back. The verification connection, its queue manager and its channel group are created if "
          "needed and kept afterwards.\n\nDo you want to go on?"},
    // Reply time-outs.
    {948, "5 seconds"},
    {949, "10 seconds"},
    {950, "30 seconds"},
    {951, "1 minute"},
    {952, "2 minutes"},
    {953, "5 minutes"},
    {954, "No limit"},
};

// Every view lies inside the tab control; views 1 to 4 start hidden.
constexpr Control kSystemInfoPage[] = {
    {ControlKind::TabControl, 596, 5, 5, 302, 200, kTabStop},
    // View 0: installation verification.
    {ControlKind::Static, 586, 14, 24, 284, 18, 0,
     "Verify the installation by putting a test message on a queue and getting it back."},
    {ControlKind::Static, 587, 14, 48, 80, 8, 0, "Verification level:"},
    {ControlKind::RadioButton, 578, 20, 60, 120, 10, kGroup | kTabStop, "&Local"},
    {ControlKind::RadioButton, 579, 20, 73, 120, 10, 0, "LA&N, with a partner"},
    {ControlKind::Static, 588, 150, 48, 100, 8, kGroup, "Reply time-out:"},
    {ControlKind::ComboBox, 664, 150, 59, 90, 12, kDropDownList | kTabStop},
    {ControlKind::Button, 580, 14, 92, 60, 14, kTabStop, "&Start"},
    {ControlKind::Button, 582, 80, 92, 60, 14, kTabStop, "S&top"},
    {ControlKind::Static, 589, 14, 116, 80, 8, 0, "Progress:"},
    {ControlKind::ProgressBar, 584, 14, 127, 284, 10},
    {ControlKind::Static, 590, 14, 144, 80, 8, 0, "Status:"},
    {ControlKind::Static, 585, 14, 155, 284, 22, kBorder},
    {ControlKind::Static, 746, 14, 182, 284, 18, 0,
     "A LAN verification needs the value EnableLANVerify and no active connection."},
    // View 1: installation details.
    {ControlKind::Static, 615, 14, 28, 90, 8, kHidden, "Installation type:"},
    {ControlKind::Static, 616, 110, 28, 188, 8, kHidden},
    {ControlKind::Static, 618, 14, 44, 90, 8, kHidden, "Product and level:"},
    {ControlKind::Static, 617, 110, 44, 188, 8, kHidden},
    {ControlKind::Static, 597, 14, 60, 90, 8, kHidden, "Installation directory:"},
    {ControlKind::Static, 593, 110, 60, 188, 20, kHidden},
    {ControlKind::Static, 875, 14, 84, 90, 8, kHidden, "Host name:"},
    {ControlKind::Static, 874, 110, 84, 188, 8, kHidden},
    // View 2: file levels.
    {ControlKind::ListView, 594, 14, 24, 284, 144, kHidden | kTabStop | kBorder},
    {ControlKind::Static, 598, 14, 174, 60, 8, kHidden, "Report file:"},
    {ControlKind::Static, 595, 76, 174, 222, 20, kHidden},
    // View 3: resources.
    {ControlKind::Static, 747, 14, 26, 284, 8, kHidden, "Installation file system"},
    {ControlKind::Static, 604, 20, 40, 80, 8, kHidden, "Mount point:"},
    {ControlKind::Static, 606, 104, 40, 194, 8, kHidden},
    {ControlKind::Static, 607, 20, 54, 80, 8, kHidden, "Free space:"},
    {ControlKind::Static, 609, 104, 54, 194, 8, kHidden},
    {ControlKind::Static, 614, 20, 68, 80, 8, kHidden, "Free memory:"},
    {ControlKind::Static, 613, 104, 68, 194, 8, kHidden},
    {ControlKind::Static, 745, 14, 90, 284, 8, kHidden, "TCP/IP"},
    {ControlKind::Static, 600, 20, 104, 80, 8, kHidden, "Description:"},
    {ControlKind::Static, 601, 104, 104, 194, 8, kHidden},
    {ControlKind::Static, 602, 20, 118, 80, 8, kHidden, "Version:"},
    {ControlKind::Static, 603, 104, 118, 194, 8, kHidden},
    {ControlKind::Static, 876, 20, 132, 80, 8, kHidden, "Highest level:"},
    {ControlKind::Static, 877, 104, 132, 194, 8, kHidden},
    // View 4: the channel log.
    // The list spans the page and the description has two lines: a name
    // of 48 characters and a description of 64 are shown whole.
    {ControlKind::Static, 968, 14, 26, 284, 8, kHidden, "Queue manager:"},
    {ControlKind::ComboBox, 662, 14, 36, 284, 12, kHidden | kDropDownList | kTabStop},
    {ControlKind::Static, 969, 14, 53, 70, 8, kHidden, "Description:"},
    {ControlKind::Static, 676, 88, 53, 210, 16, kHidden},
    {ControlKind::Static, 970, 14, 72, 200, 8, kHidden, "Channel log, oldest record first:"},
    {ControlKind::Edit, 967, 14, 83, 284, 106, kHidden | kMultiLine | kReadOnly | kTabStop},
    {ControlKind::Static, 972, 14, 192, 284, 8, kHidden, "Press F1 on a record for help on its message."},
};
}  // namespace

// Inserted phrases such as 141 to 148 begin in lower case and have no full stop, because 157
// supplies the start and the end of the sentence. The question 947 is written as adjacent
// literals, which the compiler joins without adding anything, so the space at the end of each
// piece is what separates the words. The time-outs 948 to 954 belong to list 664; some repeat the
// wording of the options page's refresh rates but are separate entries, so either list can change
// without the other.
YK_RESOURCE_STRINGS(kStrings);
// The tab control takes 302 by 200 of this 312 by 210 page and leaves 5 units on each side. The
// views keep to x 14 to 298, and the lowest text, 972, ends at y 200, 5 above the tab control's
// lower edge, so the channel log view has no room for another line. Control numbers count only
// within their own template: 585 is the verification status here but a button in the progress
// dialog. A control added to views 1 to 4 needs kHidden, or it shows through view 0 when the page
// opens.
YK_RESOURCE_TEMPLATE(126, "System information", 312, 210, 0, kSystemInfoPage);
