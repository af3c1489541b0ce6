// Window messages between threads and processes, and the message loop of
// programs without a GUI toolkit.
//
// Every thread that creates a window gets a message endpoint: a Unix stream
// socket in RunDir() on which it listens. A posted message is one short
// connection that carries one 20-byte record and is closed at once; it waits
// in the endpoint's accept queue until the owner thread takes it, so a post
// never blocks and fails at once when the target is gone or its queue (the
// listen backlog) is full. A sent message carries its reply back on its own
// connection.
//
// Sends always have a time-out (5 s unless the caller gives another), so no
// program hangs on a dead or busy peer. While a thread waits for the reply of
// a send it still runs sends addressed to its own windows (and keeps the
// posts that arrive for its later GetMessage), so two programs that send to
// each other do not deadlock. A send to a window of the calling thread calls
// the procedure directly.
//
// Peers of another user are refused: the endpoint checks each connection's
// SO_PEERCRED (same user or root) and drops any other.
//
// wParam and lParam are 32-bit values: the records that cross processes are
// fixed 32-bit.
//
// Threads: GetMessage, PeekMessage, PostQuitMessage, SetTimer and KillTimer
// act on the calling thread's own queue; PostMessage and SendMessage may be
// called from any thread.
#pragma once

#include <cstdint>

#include "lib/os/window.h"

namespace yk::os {

struct WindowMessage {
  WindowHandle window = 0;  // 0 for a thread message (WM_QUIT of PostQuitMessage)
  uint32_t message = 0;
  uint32_t wParam = 0;
  int32_t lParam = 0;
};

enum class MessageStatus {
  Ok,
  NoWindow,    // the handle is not a live window (or its owner has gone)
  QueueFull,   // the target's queue is full; nothing was delivered
  TimedOut,    // a send that got no reply in time (the handler may still run)
  Failed,      // a system failure (socket, table)
};

// Default time-out of a send, in milliseconds.
inline constexpr int64_t kDefaultSendTimeoutMs = 5000;

// Queues a message for the window's owner thread and returns at once.
// To HWND_BROADCAST: posts to every live top-level window and gives Ok when
// every post succeeded (none is retried).
MessageStatus PostMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);

struct SendResult {
  MessageStatus status = MessageStatus::Failed;
  int32_t result = 0;  // the window procedure's result when status is Ok
};

// Runs the window's procedure on its owner thread and waits for its result
// at most `timeout_ms` (a negative or zero value means the default). A
// window of the calling thread is called directly.
// To HWND_BROADCAST: sends to every live top-level window one after another,
// each with the time-out; status Ok when all answered, result 0.
SendResult SendMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                       int64_t timeout_ms = kDefaultSendTimeoutMs);

// Waits for the next posted message (or timer, or quit) of the calling
// thread, running incoming sends while it waits. Returns false when the
// message is WM_QUIT (its wParam is the program's exit code), true for any
// other message. A thread without a message endpoint gets one; when it
// cannot, the result is false with WM_QUIT and wParam 0xFFFFFFFF (exit code
// -1), never a clean 0.
bool GetMessage(WindowMessage* message);

// Like GetMessage without waiting: true and the message when one is ready
// (removed from the queue when `remove`), false when none.
bool PeekMessage(WindowMessage* message, bool remove = true);

// Calls the procedure of the message's window, when that is a window of
// this process, and returns its result; 0 otherwise (and for WM_QUIT).
int32_t DispatchMessage(const WindowMessage& message);

// Asks the calling thread's loop to end: its GetMessage returns false with
// WM_QUIT and wParam `exit_code` once the messages already queued are taken.
void PostQuitMessage(int32_t exit_code);

// Runs GetMessage and DispatchMessage until WM_QUIT and returns its wParam,
// the program's exit code.
int RunMessageLoop();

// Starts or restarts a timer of a window of the calling thread: every
// `interval_ms` the thread's loop gets WM_TIMER with wParam `timer_id`.
// Timers fire only while the thread runs GetMessage or PeekMessage; a timer
// that is due is delivered once however late it is. False for a zero
// interval or an unknown window.
bool SetTimer(WindowHandle window, uint32_t timer_id, uint32_t interval_ms);
bool KillTimer(WindowHandle window, uint32_t timer_id);

// The calling thread's endpoint, for a GUI toolkit's loop: it becomes
// readable when a message arrives; the toolkit then calls
// PumpPendingMessages. -1 when the endpoint cannot be opened.
int MessageEndpointDescriptor();

// Dispatches every message and send that is ready, without waiting (timers
// included). Returns false when a WM_QUIT was taken and puts its wParam in
// `exit_code`; true otherwise.
bool PumpPendingMessages(int* exit_code);

}  // namespace yk::os
