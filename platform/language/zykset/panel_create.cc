// The create and delete dialogs of the administration program: queue
// managers (with the progress and script-failure windows), channel groups,
// queues, channels and connections created, and every kind deleted.
#include "yk/ykresources.h"

namespace {

using namespace yk::resources;
using namespace yk::resources::style;

// Several texts depend on the dialogs below. Those that say to check "Replace" mean check box 705,
// so its label and these texts must change together. Results of a delete come in three forms: none
// (940), one by name (928) and several by count (1064), so %1 is a name in one text and a number
// in another. Texts 864 to 871 also hold the queue, channel-group and queue-manager wordings for
// dialogs whose templates are written for channels or connections.
constexpr StringEntry kStrings[] = {
    {225, "(none)"},
    // Queue managers.
    {610, "Command scripts"},
    {782, "The command script %1 is in the list already."},
    {879, "Add Command Script"},
    {880, "Add"},
    {890, "Queue manager %1 has been created."},
    {907, "A queue manager named %1 exists already. Check \"Replace\" to replace it."},
    {960, "Do you want to stop creating the queue manager?"},
    {964, "Queue manager %1 exists. Do you want to replace it, with its queues and channels?"},
    // Channel groups.
    {895, "Channel group %1 has been created."},
    {897, "Name"},
    {898, "Description"},
    {899, "A channel group holds at most 8 channels: the others are left out."},
    {900, "The queue manager could not be used: it does not start, or another queue manager runs."},
    {908, "A channel group named %1 exists already for this queue manager. Check \"Replace\" to replace it."},
    {910, "A channel group needs at least one channel or the listener."},
    {961, "Do you want to stop creating the channel group?"},
    // Queues and channels.
    {861, "Do you want to drop the attributes you changed and take those of the LIKE queue again?"},
    {862, "Do you want to drop the attributes you changed and take those of the LIKE channel again?"},
    {863, "Queue manager %1 could not be used: it does not start, or another queue manager runs."},
    {864, "Create Queue"},
    {865, "Delete Queues"},
    {866, "Delete Channel Groups"},
    {868, "&Queue:"},
    {869, "&Channel group:"},
    {870, "&Like queue:"},
    {871, "&Replace an existing queue"},
    {901, "Queue %1 could not be defined (completion code %2, reason %3)."},
    {902, "A queue named %1 exists already. Check \"Replace\" to replace it."},
    {903, "Queue %1 has been created."},
    {904, "Channel %1 could not be written (return code %2)."},
    {905, "A channel named %1 exists already. Check \"Replace\" to replace it."},
    {906, "Channel %1 has been created."},
    {931, "Channel %1 needs a connection name: change its attributes."},
    {932, "Channel %1 needs a transmission queue: change its attributes."},
    {957, "Do you want to stop creating the queue?"},
    {958, "Do you want to stop creating the channel?"},
    {962, "You changed the attributes of the new queue. Do you want to drop the changes and take the new LIKE "
          "queue?"},
    {963, "You changed the attributes of the new channel. Do you want to drop the changes and take the new "
          "LIKE channel?"},
    {965, "Queue %1 exists. Do you want to replace it?"},
    // Deletes.
    {926, "Queue %1 holds messages. Do you want to delete it with its messages?"},
    {927, "Queue %1 could not be deleted (completion code %2, reason %3)."},
    {928, "Queue %1 has been deleted."},
    {929, "Channel %1 could not be deleted (reason %2)."},
    {930, "Channel %1 has been deleted."},
    {933, "Channel group %1 has been deleted."},
    {935, "Queue manager %1 has been deleted."},
    {936, "Connection %1 has been deleted."},
    {937, "Do you want to delete %1?"},
    {938, "Deleting queue manager %1 deletes its queues, messages, channels and channel groups. Do you want to "
          "delete it?"},
    {939, "Deleting queue %1 deletes the messages it holds. Do you want to delete it?"},
    {940, "No queue has been deleted."},
    {941, "No channel has been deleted."},
    {942, "No channel group has been deleted."},
    {943, "No connection has been deleted."},
    {944, "No queue manager has been deleted."},
    {867, "Delete Queue Managers"},
    {1064, "%1 queues have been deleted."},
    {1065, "%1 channels have been deleted."},
    {1066, "%1 queue managers have been deleted."},
    {1067, "%1 connections have been deleted."},
    {1068, "%1 channel groups have been deleted."},
    // Connections.
    {891, "Queue manager only"},
    {892, "Queue manager and channel group"},
    {893, "Queue manager, channel group and phone-book entry"},
    {894, "Connection %1 has been created."},
    {896, "Choose a channel group: the queue manager has none."},
    {909, "A connection named %1 exists already. Check \"Replace\" to replace it."},
    {945, "Choose a phone-book entry: the phone book has none."},
    {959, "Do you want to stop creating the connection?"},
};

// The access letters marked with & are all different within this dialog, so a new control needs a
// letter not yet taken. Id 676 is the description's edit box here, but an empty static line in the
// channel-group, channel and delete dialogs: code shared between the dialogs cannot treat it
// alike.
constexpr Control kQMgrCreate[] = {
    {ControlKind::Static, kNoControlId, 7, 9, 60, 8, 0, "&Name:"},
    {ControlKind::Edit, 675, 70, 7, 190, 13, kTabStop},
    {ControlKind::Static, kNoControlId, 7, 27, 60, 8, 0, "&Description:"},
    {ControlKind::Edit, 676, 70, 25, 190, 13, kTabStop},
    {ControlKind::CheckBox, 705, 70, 43, 190, 10, kTabStop, "&Replace an existing queue manager"},
    {ControlKind::CheckBox, 677, 7, 60, 253, 10, kTabStop, "Load the &sample definitions"},
    {ControlKind::CheckBox, 681, 7, 74, 253, 10, kTabStop, "Run &command scripts:"},
    {ControlKind::ListBox, 685, 7, 88, 196, 62, kTabStop | kBorder},
    {ControlKind::Button, 688, 210, 88, 50, 14, kTabStop, "&Add..."},
    {ControlKind::Button, 689, 210, 106, 50, 14, kTabStop, "Re&move"},
    {ControlKind::Button, 1, 102, 160, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 156, 160, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, 9, 210, 160, 50, 14, kTabStop, "&Help"},
};

// There is no button and no tab stop, so the window offers no control to end it and the program
// has to close it when the work is done. Only the progress bar has an id to address.
constexpr Control kQMgrProgress[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 186, 18, 0,
     "Creating the queue manager and running its command scripts. Please wait..."},
    {ControlKind::ProgressBar, 584, 7, 29, 186, 12, 0},
};

// By the time this appears the queue manager exists already, so closing the window does not by
// itself undo the creation. The last field of control 992 is the id of the icon it shows,
// registered as 32515 at the end of the file; the two numbers must stay equal.
constexpr Control kScriptFailure[] = {
    {ControlKind::Static, 992, 7, 7, 21, 20, kIcon, "", 32515},
    {ControlKind::Static, kNoControlId, 36, 7, 190, 42, 0,
     "The queue manager has been created, but a command script failed. Review the script log, then keep the "
     "queue manager as it is or delete it again."},
    {ControlKind::Button, 991, 68, 56, 50, 14, kDefault | kTabStop, "&Continue"},
    {ControlKind::Button, 993, 122, 56, 50, 14, kTabStop, "&Review"},
    {ControlKind::Button, 2, 176, 56, 50, 14, kTabStop, "Cancel"},
};

constexpr Control kGroupCreate[] = {
    {ControlKind::Static, kNoControlId, 7, 9, 70, 8, 0, "&Queue manager:"},
    {ControlKind::ComboBox, 662, 80, 7, 180, 14, kTabStop | kDropDownList},
    {ControlKind::Static, 676, 80, 23, 180, 8, kNoWrap, ""},
    {ControlKind::Static, kNoControlId, 7, 39, 70, 8, 0, "&Name:"},
    {ControlKind::Edit, 679, 80, 37, 180, 13, kTabStop},
    {ControlKind::Static, kNoControlId, 7, 57, 70, 8, 0, "&Description:"},
    {ControlKind::Edit, 683, 80, 55, 180, 13, kTabStop},
    {ControlKind::CheckBox, 705, 80, 73, 180, 10, kTabStop, "&Replace an existing channel group"},
    {ControlKind::CheckBox, 717, 7, 90, 253, 10, kTabStop, "Start the &listener"},
    {ControlKind::CheckBox, 723, 7, 104, 200, 10, kTabStop, "All &user channels"},
    {ControlKind::Button, 688, 210, 102, 50, 14, kTabStop, "&Add..."},
    {ControlKind::Button, 1, 102, 126, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 156, 126, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, 9, 210, 126, 50, 14, kTabStop, "&Help"},
};

// Several rows can be chosen at once, and the template sets no upper bound. The limit of 8
// channels a group is told by text 899 and has to be kept by the program.
constexpr Control kChannelAdd[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 246, 8, 0, "&Channels of the queue manager:"},
    {ControlKind::ListView, 724, 7, 18, 246, 100, kTabStop | kMultipleChoice},
    {ControlKind::Button, 1, 95, 126, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 149, 126, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, 9, 203, 126, 50, 14, kTabStop, "&Help"},
};

// The labels 721 and 722 have ids, unlike the other captions, so that they can be given other
// words: the dialog is written for channels, and texts 864, 868, 870 and 871 are the matching
// title and labels for queues. "Queue &manager:" uses M and so leaves Q free for "&Queue:". Texts
// 931 and 932 send the user to the attributes, which button 711 changes.
constexpr Control kObjectCreate[] = {
    {ControlKind::Static, kNoControlId, 7, 9, 70, 8, 0, "Queue &manager:"},
    {ControlKind::ComboBox, 662, 80, 7, 180, 14, kTabStop | kDropDownList},
    {ControlKind::Static, 676, 80, 23, 180, 8, kNoWrap, ""},
    {ControlKind::Static, 721, 7, 39, 70, 8, 0, "&Channel:"},
    {ControlKind::Edit, 680, 80, 37, 180, 13, kTabStop},
    {ControlKind::Static, kNoControlId, 7, 57, 70, 8, 0, "&Description:"},
    {ControlKind::Edit, 684, 80, 55, 180, 13, kTabStop},
    {ControlKind::Static, kNoControlId, 7, 75, 70, 8, 0, "&Type:"},
    {ControlKind::ComboBox, 708, 80, 73, 180, 14, kTabStop | kDropDownList},
    {ControlKind::Static, 722, 7, 93, 70, 8, 0, "&Like channel:"},
    {ControlKind::ComboBox, 667, 80, 91, 180, 14, kTabStop | kDropDownList},
    {ControlKind::CheckBox, 705, 80, 109, 180, 10, kTabStop, "&Replace an existing channel"},
    {ControlKind::Button, 711, 80, 125, 60, 14, kTabStop, "Chan&ge..."},
    {ControlKind::Button, 709, 144, 125, 60, 14, kTabStop, "R&eset"},
    {ControlKind::Button, 1, 102, 150, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 156, 150, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, 9, 210, 150, 50, 14, kTabStop, "&Help"},
};

// Label 721 has an id here too, so the same layout can list other kinds: texts 865 and 868 word it
// for queues, 866 and 869 for channel groups. The list allows several rows to be chosen.
constexpr Control kObjectDelete[] = {
    {ControlKind::Static, kNoControlId, 7, 9, 70, 8, 0, "Queue &manager:"},
    {ControlKind::ComboBox, 662, 80, 7, 180, 14, kTabStop | kDropDownList},
    {ControlKind::Static, 676, 80, 23, 180, 8, kNoWrap, ""},
    {ControlKind::Static, 721, 7, 37, 253, 8, 0, "&Channel:"},
    {ControlKind::ListView, 736, 7, 48, 253, 92, kTabStop | kMultipleChoice},
    {ControlKind::Button, 1, 102, 148, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 156, 148, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, 9, 210, 148, 50, 14, kTabStop, "&Help"},
};

constexpr Control kConnectionCreate[] = {
    {ControlKind::Static, kNoControlId, 7, 9, 60, 8, 0, "&Name:"},
    {ControlKind::Edit, 646, 70, 7, 230, 13, kTabStop},
    {ControlKind::Static, kNoControlId, 7, 27, 60, 8, 0, "&Description:"},
    {ControlKind::Edit, 648, 70, 25, 230, 13, kTabStop},
    {ControlKind::Static, kNoControlId, 7, 45, 60, 8, 0, "&Kind:"},
    {ControlKind::ComboBox, 661, 70, 43, 230, 14, kTabStop | kDropDownList},
    {ControlKind::Static, kNoControlId, 7, 63, 96, 8, 0, "&Queue manager:"},
    {ControlKind::ListBox, 693, 7, 74, 96, 64, kTabStop | kBorder},
    {ControlKind::Static, kNoControlId, 107, 63, 96, 8, 0, "&Channel group:"},
    {ControlKind::ListBox, 694, 107, 74, 96, 64, kTabStop | kBorder | kHidden},
    {ControlKind::Static, 696, 107, 78, 96, 8, 0, "This kind of"},
    {ControlKind::Static, 697, 107, 88, 96, 8, 0, "connection has no"},
    {ControlKind::Static, 698, 107, 98, 96, 8, 0, "channel group."},
    {ControlKind::Static, kNoControlId, 207, 63, 93, 8, 0, "&Phone-book entry:"},
    {ControlKind::ListBox, 695, 207, 74, 93, 64, kTabStop | kBorder | kHidden},
    {ControlKind::Static, 699, 207, 78, 93, 8, 0, "This kind of"},
    {ControlKind::Static, 700, 207, 88, 93, 8, 0, "connection"},
    {ControlKind::Static, 701, 207, 98, 93, 8, 0, "does not dial:"},
    {ControlKind::Static, 702, 207, 108, 93, 8, 0, "it has no phone-"},
    {ControlKind::Static, 703, 207, 118, 93, 8, 0, "book entry."},
    {ControlKind::CheckBox, 704, 7, 144, 150, 10, kTabStop, "Start at &logon"},
    {ControlKind::CheckBox, 748, 7, 157, 150, 10, kTabStop, "Run the command &server"},
    {ControlKind::CheckBox, 705, 160, 144, 140, 10, kTabStop, "&Replace an existing connection"},
    {ControlKind::Button, 1, 142, 176, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 196, 176, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, 9, 250, 176, 50, 14, kTabStop, "&Help"},
};

// The caption asks for no particular kind, so only the title has to change when something other
// than connections is listed; text 867 is the title for queue managers.
constexpr Control kNamedDelete[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 253, 8, 0, "Choose what to &delete:"},
    {ControlKind::ListView, 737, 7, 18, 253, 110, kTabStop | kMultipleChoice},
    {ControlKind::Button, 1, 102, 136, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 156, 136, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, 9, 210, 136, 50, 14, kTabStop, "&Help"},
};

// The question 740 is empty here and must be filled in before the dialog is shown, for example
// from text 937 with the object's name. Yes, No and Cancel carry the customary dialog ids 6, 7 and
// 2; "Yes to all" has no customary id and uses 738. Yes is the default button.
constexpr Control kDeleteConfirm[] = {
    {ControlKind::Static, 739, 7, 7, 21, 20, kIcon, "", 32514},
    {ControlKind::Static, 740, 36, 7, 208, 30, 0, ""},
    {ControlKind::Button, 6, 29, 44, 50, 14, kDefault | kTabStop, "&Yes"},
    {ControlKind::Button, 7, 83, 44, 50, 14, kTabStop, "&No"},
    {ControlKind::Button, 738, 137, 44, 50, 14, kTabStop, "Yes to &all"},
    {ControlKind::Button, 2, 191, 44, 50, 14, kTabStop, "Cancel"},
};

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
// The size follows from the controls with a margin of 7: the Help button ends at 210 + 50 = 260
// across and 160 + 14 = 174 down, which gives 267 by 181. Moving or adding controls at the edge
// means changing these numbers too.
YK_RESOURCE_TEMPLATE(188, "Create Queue Manager", 267, 181, kVisible | kContextHelp, kQMgrCreate);
// Context help is set just for the templates that have a Help button (id 9); this one, 989 and 243
// have neither.
YK_RESOURCE_TEMPLATE(1063, "Creating the Queue Manager", 200, 48, kVisible, kQMgrProgress);
YK_RESOURCE_TEMPLATE(989, "Command Script Failed", 233, 77, kVisible, kScriptFailure);
YK_RESOURCE_TEMPLATE(213, "Create Channel Group", 267, 147, kVisible | kContextHelp, kGroupCreate);
YK_RESOURCE_TEMPLATE(215, "Add Channels", 260, 147, kVisible | kContextHelp, kChannelAdd);
// The title names channels, so a dialog opened for a queue needs text 864 in its place.
YK_RESOURCE_TEMPLATE(209, "Create Channel", 267, 171, kVisible | kContextHelp, kObjectCreate);
YK_RESOURCE_TEMPLATE(239, "Delete Channels", 267, 169, kVisible | kContextHelp, kObjectDelete);
YK_RESOURCE_TEMPLATE(205, "Create Connection", 307, 197, kVisible | kContextHelp, kConnectionCreate);
// The title names connections; the list itself is neutral.
YK_RESOURCE_TEMPLATE(241, "Delete Connections", 267, 157, kVisible | kContextHelp, kNamedDelete);
YK_RESOURCE_TEMPLATE(243, "Confirm Delete", 251, 65, kVisible, kDeleteConfirm);
// Control 739 of the delete question refers to this id. The drawing is 32 units square and is
// scaled to the control, which is 21 by 20.
YK_RESOURCE_ICON(32514, R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><circle cx="16" cy="16" r="14" fill="#2f6fc9"/><text x="16" y="23" font-size="20" font-family="sans-serif" font-weight="bold" text-anchor="middle" fill="#ffffff">?</text></svg>)svg");
// Control 992 of the script-failure window refers to this id.
YK_RESOURCE_ICON(32515, R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><path d="M16 2 L31 29 L1 29 Z" fill="#f0c020" stroke="#806000" stroke-width="1"/><text x="16" y="26" font-size="18" font-family="sans-serif" font-weight="bold" text-anchor="middle" fill="#000000">!</text></svg>)svg");
