// The administration program's command-server, command and options pages,
// the messages and report headers of commands run on the command page, and
// the history and back buttons' icons.
#include "yk/ykresources.h"

namespace {
using namespace yk::resources;
using namespace yk::resources::style;

// Declares three pages as constant tables and registers them by number, together with their texts
// and the three icons their buttons use. Tables and code meet only in numbers, so a control,
// string or icon number changed here has to change wherever it is used. Two insert styles share
// this table: the ZYK35xx messages use printf marks, whose count, order and argument types must
// match the caller (810 needs a long, 812 an int, 786 a character), while the texts with %1, %2
// name their insert by position, so a translation may reorder them.
constexpr StringEntry kStrings[] = {
    // The command page: the open-file dialog's title; the messages of
    // commands run (their "%s" marks take the inserts in order) and the
    // headers of a DISPLAY's report; a command file's run.
    {608, "Run Command File"},
    {734, "ZYK3500: DISPLAY was successful."},
    {783, "ZYK3527: Keyword '%s' not valid for this channel type"},
    {784, "ZYK3540: Keyword DEADQ (%s) must be blank."},
    {785, "ZYK3544: Keyword MCANAME (%s) must be blank."},
    {786, "ZYK3501: '%c' - string expected."},
    {787, "ZYK3502: %ld - value out of range."},
    {788, "ZYK3503: %s %s %s failed.  Return code = %ld"},
    {789, "ZYK3504: '%s' - attribute keyword expected."},
    {790, "ZYK3505: '%s' - left parenthesis expected."},
    {791, "ZYK3506: '%s' - number expected."},
    {792, "ZYK3507: '%s' - right parenthesis expected."},
    {793, "ZYK3508: '%s' - string expected."},
    {794, "ZYK3509: '%s' not valid for this command."},
    {795, "ZYK3500: %s %s %s was successful."},
    {796, "ZYK3510: ACTION keyword required ."},
    {797, "ZYK3511: CHLTYPE must be specified immediately after the channel name."},
    {798, "ZYK3512: CONNAME keyword required."},
    {799, "ZYK3513: Channel already exists - specify REPLACE."},
    {800, "ZYK3514: Channel not found."},
    {801, "ZYK3515: LIKE channel not found."},
    {802, "ZYK3516: Primary keyword '%s' not valid."},
    {803, "ZYK3517: Problem opening channel definition file."},
    {804, "ZYK3518: Problem reading channel definition file."},
    {805, "ZYK3519: Secondary keyword '%s' not valid."},
    {807, "ZYK3521: Unable to read continuation line."},
    {808, "ZYK3522: Unexpected comma."},
    {809, "ZYK3523: Unexpected left parenthesis."},
    {810, "ZYK3524: Unexpected number %ld."},
    {811, "ZYK3525: Unexpected right parenthesis."},
    {812, "ZYK3526: Value type %d not supported."},
    {813, "ZYK3528: Wrong CHLTYPE for LIKE channel."},
    {814, "ZYK3529: Wrong CHLTYPE for given definition."},
    {815, "ZYK3530: XMITQ keyword required."},
    {816, "ZYK3531: Character attribute buffer exceeded"},
    {818, "ZYK3533: Character '%c' not valid."},
    {819, "ZYK3534: Keyword '%s' not valid."},
    {820, "ZYK3535: LIKE channel name too long."},
    {821, "ZYK3536: Terminator to number '%s' not valid."},
    {822, "ZYK3537: Keyword beginning '%s' too long."},
    {823, "ZYK3538: Name type is not a string."},
    {824, "ZYK3539: Number beginning '%s' too long."},
    {825, "ZYK3541: String '%s' ended unexpectedly."},
    {826, "ZYK3542: String beginning '%s' too long"},
    {827, "ZYK3543: Too many attributes, ignoring this one"},
    {828, "ZYK3545: Internal error number = %lx."},
    {829, "The command file %1 has been run."},
    {830, "The command file %1 failed. The command script utility's log (View Log) tells why."},
    {831, "ZYK3546: Secondary keyword not specified."},
    {832, "ZYK3547: String length '%s' is not valid."},
    {834, "ZYK3551: '%s' - contains characters not valid for Yarkon objects."},
    {843, "ZYK3552: Internal error in the DISPLAY command. Return code = %ld."},
    {844, "ZYK3553: Insufficient memory for the DISPLAY Command."},
    {845, "ZYK3555: Yarkon object '%s' not found."},
    {846, "ZYK3554: The TYPE value specified is not supported for this DISPLAY command"},
    {835, "ZYK3556: The queue manager is not available. Return code = %ld."},
    {847, "ZYK8408: Display Queue Manager details."},
    {848, "ZYK8409: Display Queue details."},
    {849, "ZYK8414: Display Channel details."},
    // The command-server page's log lines.
    {912, "The command queue could not be defined (completion code %1, reason %2)."},
    {913, "The command queue could not be opened (completion code %1, reason %2)."},
    {914, "There is not enough memory for the command server's buffers."},
    {915, "The maximum message length of the command queue could not be read (completion code %1, reason %2)."},
    {916, "The command server runs for queue manager %1."},
    {917, "The command server has stopped."},
    {918, "The command server has stopped; closing the command queue failed (completion code %1, reason %2)."},
    {919, "The name of the dead-letter queue could not be read (reason %1)."},
    {920, "A request whose reply-to queue is unknown could not be put on the dead-letter queue."},
    {921, "A message could not be put on the dead-letter queue (reason %1)."},
    {922, "A reply-to queue could not be closed (reason %1)."},
    {923, "A temporary name list could not be deleted (reason %1)."},
    {924, "Getting a request from the command queue failed (reason %1)."},
    {925, "The command server failed (code %1)."},
    {955, "Gets are inhibited on the command queue: the command server tries again later."},
    {956, "Gets are allowed again on the command queue."},
    // The options page's refresh rates and its failure.
    {976, "5 seconds"},
    {978, "30 seconds"},
    {979, "1 minute"},
    {980, "10 minutes"},
    {981, "The options could not be saved: the registry could not be written. The options are unchanged."},
};

// Dialog units: x = 1/4 of the font's average character width, y = 1/8 of its height.
constexpr Control kCommandServerPage[] = {
    {ControlKind::Static, 590, 7, 7, 238, 16, 0,
     "The command server answers the command messages that programs put on the queue manager's command queue."},
    {ControlKind::TreeView, 726, 7, 28, 180, 130, kTabStop | kBorder},
    {ControlKind::Button, 730, 195, 28, 50, 14, kTabStop, "&Start"},
    {ControlKind::Button, 729, 195, 46, 50, 14, kTabStop, "S&top"},
};

// Two views share this page. The first nine controls are the input view; 731, 733 and 732 are the
// report view and start hidden. They occupy the same space: 731 has exactly the rectangle of the
// label 637, and the report 732 spans x 7 to 245 and y 20 to 160, over the command field, both
// history buttons and the results tree. Showing one view therefore means hiding the other, and a
// control added to either must join that switch. The last number of a button is its icon. Text 830
// names the View Log button, so rename both together.
constexpr Control kCommandPage[] = {
    {ControlKind::Static, 637, 7, 7, 180, 8, 0, "&Command:"},
    {ControlKind::Edit, 631, 7, 17, 180, 36, kMultiLine | kTabStop},
    {ControlKind::Button, 885, 195, 17, 24, 14, kTabStop, "", 118},
    {ControlKind::Button, 886, 221, 17, 24, 14, kTabStop, "", 120},
    {ControlKind::Static, 638, 7, 58, 180, 8, 0, "Res&ults:"},
    {ControlKind::TreeView, 632, 7, 68, 180, 92, kTabStop | kBorder},
    {ControlKind::Button, 639, 195, 68, 50, 14, kTabStop, "Run &File..."},
    {ControlKind::Button, 888, 195, 86, 50, 14, kTabStop, "View &Log"},
    {ControlKind::Button, 673, 195, 104, 50, 14, kTabStop, "&Reference"},
    {ControlKind::Static, 731, 7, 7, 180, 8, kHidden, "Report:"},
    {ControlKind::Button, 733, 195, 4, 50, 14, kHidden | kTabStop, "&Back", 237},
    {ControlKind::Edit, 732, 7, 20, 238, 140, kHidden | kMultiLine | kReadOnly | kTabStop},
};

// The numbers of the refresh controls are needed by code, while the two group boxes are only
// frames and carry kNoControlId. A label beside a drop-down list sits 2 units lower than the list
// (114 against 112) so that their texts line up. List 663 has no entries here; its rates are the
// strings 976 and 978 to 980, which skip 977, so they can't be reached by counting up from the
// first. The 15 minutes in 873 are plain text: if that interval changes in the code, this sentence
// must be changed by hand.
constexpr Control kOptionsPage[] = {
    {ControlKind::GroupBox, kNoControlId, 7, 7, 238, 70, 0, "Display"},
    {ControlKind::CheckBox, 577, 15, 20, 222, 10, kTabStop, "As&k which connection to start"},
    {ControlKind::CheckBox, 576, 15, 34, 222, 10, kTabStop, "Show the status &icon"},
    {ControlKind::CheckBox, 644, 15, 48, 222, 10, kTabStop, "Use &small icons"},
    {ControlKind::CheckBox, 626, 15, 62, 222, 10, kTabStop, "Start the &trace viewer with the status icon"},
    {ControlKind::GroupBox, kNoControlId, 7, 84, 238, 48, 0, "Status"},
    {ControlKind::CheckBox, 720, 15, 97, 222, 10, kTabStop, "&Refresh the status"},
    {ControlKind::Static, 872, 15, 114, 56, 8, 0, "&Every:"},
    {ControlKind::ComboBox, 663, 72, 112, 100, 13, kDropDownList | kTabStop},
    {ControlKind::Static, 873, 7, 138, 238, 18, 0,
     "Without a refresh of its own the status is refreshed every 15 minutes."},
};

// The history buttons (an arrow up to older commands, down to newer ones)
// and Back (an arrow to the left).
constexpr const char* kPreviousIcon = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path d="M8 3 L13 9 L10 9 L10 13 L6 13 L6 9 L3 9 Z" fill="#1f5f9f"/>
</svg>)svg";
// The up arrow mirrored top to bottom: each y becomes 16 - y, so the tip moves from 3 to 13.
// Change both paths together to keep the pair matched.
constexpr const char* kNextIcon = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path d="M8 13 L13 7 L10 7 L10 3 L6 3 L6 7 L3 7 Z" fill="#1f5f9f"/>
</svg>)svg";
// Tip at x 2, head back to x 8, shaft to x 14. It shares the fill colour of the history arrows,
// written out in each icon.
constexpr const char* kBackIcon = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path d="M2 8 L8 3 L8 6 L14 6 L14 10 L8 10 L8 13 Z" fill="#1f5f9f"/>
</svg>)svg";

}  // namespace

// The sibling panel sources also call their table kStrings; the unnamed namespace gives each its
// own, so the names don't clash. The registrations stand outside that namespace, after the tables
// they refer to.
YK_RESOURCE_STRINGS(kStrings);
// The three pages here have the same size, 252 by 166, as do the connections and components pages.
// Content runs from x 7 to 245, which leaves a margin of 7 on both sides.
YK_RESOURCE_TEMPLATE(235, "Command Server", 252, 166, 0, kCommandServerPage);
// Both views of the page end at y 160, so only 6 units remain below them.
YK_RESOURCE_TEMPLATE(117, "Command", 252, 166, 0, kCommandPage);
// Style 0, without the kVisible that the progress and status dialogs carry, as for the other
// pages.
YK_RESOURCE_TEMPLATE(124, "Options", 252, 166, 0, kOptionsPage);
// Button 885 asks for this icon by the number 118 and has no text, so the icon is its whole label.
YK_RESOURCE_ICON(118, kPreviousIcon);
// Used by button 886, likewise without text.
YK_RESOURCE_ICON(120, kNextIcon);
// Used by the report view's button 733, which also has the text Back.
YK_RESOURCE_ICON(237, kBackIcon);
