// The status and action texts of the components (the component status
// dialog shows them, 742 and 743): the status a component's start, stop or
// refresh gave it, what failed, and what the user can do about it. Also the
// texts of a channel's evaluated status and of a phone entry's dial states.
//
// Inserts: 560 and 570 take the completion code (%1) and the reason (%2);
// 561 the queue's depth; a channel message the code text (%1) and the two
// inserts of its evaluation (%2, %3), each as it needs them (the user status
// shows its first 80 characters); 778 a state text and an error number;
// 779 a state number and an error number; 780 an error number and the
// dial-up library's message.
#include "yk/ykresources.h"

namespace {
using namespace yk::resources;

constexpr StringEntry kStrings[] = {
    // A component's status (CYKComponent::SetStatus) and its actions.
    {557, "Stopped."},
    {558, "Starting or stopping."},
    {559, "Running."},
    {560, "Failed with completion code %1, reason %2."},
    {561, "%1 messages on the queue."},
    {562, "No action is needed."},
    {564, "Correct the cause given in the status (the logs in the queue manager's folder tell more), then start "
          "it again."},
    {565, "Open the status of the group's listener and channels, correct the one that failed, then stop and "
          "start the group."},
    {566, "Look up the reason code, correct its cause (the logs in the queue manager's folder tell more), then "
          "stop and start the component again."},
    {570, "The last operation ended with completion code %1, reason %2."},
    // Which part of a connection or channel group failed.
    {982, "The connection's queue manager failed to start or stop, or is no longer running."},
    {983, "The connection's channel group failed: its listener or one of its channels is in error."},
    {984, "The connection's phone book entry failed to dial or to hang up."},
    {985, "The group's listener failed to start or has ended."},
    {986, "A channel of the group failed to start or is in error."},
    {988, "The listener is no longer running."},
    {1069, "A channel of the queue manager outside the connection's channel group is in error."},
    {1071, "The channel could not be started."},
    // A channel's evaluated status: %1 the code, %2 and %3 its inserts.
    {1000, "The channel is running."},
    {1001, "A user exit failed (%1): %2 %3"},
    {1002, "Data conversion failed (%1): %2 %3"},
    {1003, "Message sequence numbers differ (%1): %2 %3"},
    {1004, "Channel definition error (%1): %2 %3"},
    {1005, "Queue manager error (%1): %2 %3"},
    {1006, "TCP/IP error (%1): %2 %3"},
    {1007, "System error (%1): %2 %3"},
    {1008, "The partner reported an error (%1): %2 %3"},
    {1009, "Channel error (%1): %2 %3"},
    {1010, "The channel is not running."},
    {1011, "The channel is stopping."},
    {1012, "The channel is disabled."},
    {1013, "The partner closed the connection (%1): %2 %3"},
    {1014, "The channel is connecting to its partner."},
    {1015, "The channel is starting."},
    {1016, "The channel is waiting to retry."},
    {1017, "The channel is asking its partner to start."},
    {1018, "The channel is paused."},
    {1020, "No action is needed."},
    {1021, "Check the channel's definition and its exits against the partner's, correct them, then start the "
           "channel again."},
    {1023, "Look in channel.log in the queue manager's folder for the cause, correct it, then start the channel "
           "again."},
    {1024, "The channel retries by itself. If it keeps failing, check that the partner's queue manager and "
           "listener run and that the connection name is right."},
    // A phone entry's dial states.
    {755, "Opening the port..."},
    {756, "Port opened."},
    {757, "Connecting the device..."},
    {758, "Device connected."},
    {759, "All devices connected."},
    {760, "Authenticating..."},
    {761, "Authentication in progress."},
    {762, "Retrying the authentication..."},
    {763, "The server asks for a callback number."},
    {764, "The password must be changed."},
    {765, "Setting up the network protocols..."},
    {766, "Measuring the link speed..."},
    {767, "Authentication acknowledged."},
    {768, "Authenticating again..."},
    {769, "Preparing for the callback..."},
    {770, "Waiting for the modem to reset..."},
    {771, "Waiting for the callback..."},
    {772, "Paused for the user's input"},
    {773, "Paused to retry the authentication"},
    {774, "Paused for the callback number"},
    {775, "Paused: the password has expired"},
    {776, "Connected"},
    {777, "Disconnected"},
    {778, "%1 (error %2)"},
    {779, "Dial state %1 (error %2)"},
    {780, "Dial error %1: %2"},
    {1057, "Network protocols set up."},
    {1058, "Starting the authentication..."},
    {1059, "Callback complete."},
    {1060, "Logging on to the network..."},
    {1061, "Sub-entry connected."},
    {1072, "Authenticated."},
};
}  // namespace

YK_RESOURCE_STRINGS(kStrings);
