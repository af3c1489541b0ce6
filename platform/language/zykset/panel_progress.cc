// The start/stop progress dialog (993) and the component status dialog
// (245) of the administration program, with their texts: captions, the
// status lines' labels and explanations, the kinds of component and the
// yes/no values.
#include "yk/ykresources.h"

namespace {
using namespace yk::resources;
using namespace yk::resources::style;

// Supplies the texts and layouts of two dialogs: one follows a connection while it starts or
// stops, the other shows a component's state in detail. The status lines come in pairs, where the
// explanation's number is the label's plus one: 492 is the label Long retries left and 493
// explains it. The pairs don't all start on an even number (395 and 461 are labels) and the
// numbers have gaps, such as 522 and 523, so the pairs can't be found by parity or by counting
// through the range. A new line needs two adjacent free numbers.
constexpr StringEntry kStrings[] = {
    // Kinds of component.
    {189, "Connection"},
    {191, "Queue manager"},
    {193, "Local queue"},
    {195, "Model queue"},
    {197, "Alias queue"},
    {199, "Remote queue"},
    {201, "Channel group"},
    {203, "Receiver channel"},
    {204, "Requester channel"},
    {206, "Server channel"},
    {207, "Sender channel"},
    {567, "Phone book entry"},
    {860, "Listener"},
    // Yes/no values.
    {240, "Yes"},
    {242, "No"},
    // The progress dialog.
    {1051, "Starting Connection"},
    {1052, "Stopping Connection"},
    {1053, "Starting connection %1..."},
    {1054, "Stopping connection %1..."},
    // Status lines: label, then its explanation.
    {468, "Last started"},
    {469, "The date and time at which the component was last started."},
    {470, "Last stopped"},
    {471, "The date and time at which the component was last stopped."},
    {472, "Last message time"},
    {473, "The time at which the channel last sent or received a message."},
    {474, "Last message date"},
    {475, "The date on which the channel last sent or received a message."},
    {476, "Messages"},
    {477, "The number of messages the channel has sent or received since it started."},
    {478, "Bytes sent"},
    {479, "The number of bytes the channel has sent since it started."},
    {480, "Bytes received"},
    {481, "The number of bytes the channel has received since it started."},
    {482, "Batches"},
    {483, "The number of batches the channel has completed since it started."},
    {484, "Channel start time"},
    {485, "The time at which the channel program started."},
    {486, "Channel start date"},
    {487, "The date on which the channel program started."},
    {488, "Buffers sent"},
    {489, "The number of transmission buffers the channel has sent."},
    {490, "Buffers received"},
    {491, "The number of transmission buffers the channel has received."},
    {492, "Long retries left"},
    {493, "The number of long retries left before the channel gives up."},
    {494, "Short retries left"},
    {495, "The number of short retries left before the channel uses its long retries."},
    {496, "Channel program"},
    {497, "Whether the channel program is running."},
    {498, "Stop requested"},
    {499, "Whether a stop of the channel has been requested."},
    {500, "Failed while active"},
    {501, "Whether the channel failed while it was active."},
    {502, "Current batch size"},
    {503, "The number of messages in the batch being sent or received."},
    {504, "Synchronisation connection"},
    {505, "The connection name recorded with the channel's synchronisation data."},
    {506, "Synchronisation value 1"},
    {507, "The first value of the channel's synchronisation data."},
    {508, "Synchronisation value 2"},
    {509, "The second value of the channel's synchronisation data."},
    {510, "In doubt"},
    {511, "Whether the channel's last batch is in doubt."},
    {512, "Last sequence number"},
    {513, "The sequence number of the last message of the last committed batch."},
    {514, "Last unit of work"},
    {515, "The identifier of the last committed unit of work."},
    {516, "Messages in current batch"},
    {517, "The number of messages of the current batch so far."},
    {518, "Current sequence number"},
    {519, "The sequence number of the last message sent or received."},
    {520, "Current unit of work"},
    {521, "The identifier of the current unit of work."},
    {524, "Channel state"},
    {525, "The state of the channel."},
    {526, "Channel process id"},
    {527, "The process id of the channel program."},
    {528, "Channel thread id"},
    {529, "The thread id of the channel program."},
    {530, "Message identifiers"},
    {531, "The number of message identifiers of the current batch."},
    {532, "Message identifier list"},
    {533, "The identifiers of the messages of the current batch."},
    {395, "Maximum message length"},
    {396, "The longest message the channel carries, in bytes."},
    {461, "Non-persistent message speed"},
    {462, "How the channel carries non-persistent messages."},
    {9998, "Dial-up log"},
    {9999, "The log of the last dial of this phone book entry."},
};

// Dialog units. The lower half (status tree and its Status button) shows
// only after Details grows the dialog to its full height.
constexpr Control kProgressDialog[] = {
    {ControlKind::Static, 994, 7, 7, 246, 10, 0, ""},
    {ControlKind::TreeView, 999, 7, 20, 246, 14, kDisabled},
    {ControlKind::ProgressBar, 995, 7, 40, 246, 10, 0},
    {ControlKind::Static, 996, 7, 54, 246, 18, 0, ""},
    {ControlKind::Button, 1, 7, 78, 56, 14, kTabStop | kDisabled, "OK"},
    {ControlKind::Button, 2, 68, 78, 56, 14, kTabStop | kDisabled, "Cancel"},
    {ControlKind::Button, 998, 129, 78, 60, 14, kTabStop | kDisabled, "&Details >>"},
    {ControlKind::Button, 9, 197, 78, 56, 14, kTabStop, "&Help"},
    {ControlKind::Static, kNoControlId, 7, 104, 246, 1, kEtched},
    {ControlKind::TreeView, 1050, 7, 110, 246, 66, kTabStop | kBorder},
    {ControlKind::Button, 585, 197, 180, 56, 14, kTabStop, "&Status..."},
};

constexpr Control kStatusDialog[] = {
    {ControlKind::Static, kNoControlId, 7, 9, 50, 8, 0, "Name:"},
    {ControlKind::Edit, 646, 60, 7, 233, 12, kReadOnly},
    {ControlKind::Static, kNoControlId, 7, 24, 50, 8, 0, "Kind:"},
    {ControlKind::Edit, 647, 60, 22, 233, 12, kReadOnly},
    {ControlKind::Static, kNoControlId, 7, 39, 50, 8, 0, "Description:"},
    {ControlKind::Edit, 648, 60, 37, 233, 12, kReadOnly},
    {ControlKind::Static, kNoControlId, 7, 55, 50, 8, 0, "Status:"},
    {ControlKind::Edit, 742, 60, 53, 233, 30, kMultiLine | kReadOnly | kTabStop},
    {ControlKind::Static, kNoControlId, 7, 88, 50, 8, 0, "Action:"},
    {ControlKind::Edit, 743, 60, 86, 233, 30, kMultiLine | kReadOnly | kTabStop},
    {ControlKind::GroupBox, 749, 7, 122, 286, 108, 0, "Status details"},
    {ControlKind::Static, 750, 14, 134, 110, 8, 0, "&Lines:"},
    {ControlKind::ListBox, 652, 14, 144, 110, 80, kTabStop | kBorder},
    {ControlKind::Static, 751, 130, 134, 156, 8, 0, "Value:"},
    {ControlKind::Edit, 656, 130, 144, 156, 12, kReadOnly | kTabStop},
    {ControlKind::ListBox, 781, 130, 144, 156, 48, kTabStop | kBorder | kHidden},
    {ControlKind::Static, 655, 130, 196, 156, 28, 0, ""},
    {ControlKind::Button, 1, 180, 236, 54, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 9, 239, 236, 54, 14, kTabStop, "&Help"},
};

}  // namespace

// String numbers of the panel sources interleave: 567 here lies between 566 and 570 of the
// component status texts, and 1051 to 1054 lie just before the dial states from 1057. No number
// occurs twice among these tables, so look through the others before taking one that seems free
// here.
YK_RESOURCE_STRINGS(kStrings);
// The height of 200 is that of the opened dialog. The upper half ends with the buttons at y 92 and
// the dividing line is at 104, so the closed dialog must be cut between the two. The lower
// controls aren't marked kHidden; the cut alone keeps them out of sight, and a control added to
// that half has to lie below 104. The caption is the one for a start, the same text as string
// 1051; a stop needs 1052 set in its place. OK, Cancel and Details start disabled and wait for the
// code to enable them.
YK_RESOURCE_TEMPLATE(993, "Starting Connection", 260, 200, kVisible, kProgressDialog);
// The fields end at x 293 and the buttons at y 250, inside the 300 by 256 given here. The title is
// general; which component is shown appears in the fields 646 to 648.
YK_RESOURCE_TEMPLATE(245, "Component Status", 300, 256, kVisible, kStatusDialog);
