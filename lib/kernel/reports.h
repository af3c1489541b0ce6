// What the kernel does on behalf of messages and waiting gets: report
// messages to a message's reply-to queue, the arrival notification that
// wakes waiting gets, and the signal threads of signalled gets.
//
// All run with the queue-list mutex held, except a signal thread while it
// waits. Signal threads are tracked so that the queue manager's stop can
// join every one of them before it frees anything.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel {

// Builds the report of feedback `feedback` (258 expired, 259 arrived, 260
// delivered) for message `m` and puts it to m's reply-to queue with the
// put-one path on connection `conn`; the outcome is not looked at.
void SendReportMsg(int32_t conn, const Message& m, int32_t feedback);

// Wakes the gets waiting on `q` that may take `m`: every browsing waiter,
// and one destructive waiter.
void PostMessageArrival(Queue* q, const Message* m);

// Starts the signal thread of a signalled get on `h` (whose semaphore,
// wait interval, signal window and message are set). False when no thread
// could be started.
bool StartSignalThread(std::shared_ptr<Handle> h);

// Waits until every signal thread has ended (they end once the semaphores
// have been posted with the end value). Called by the stop.
void JoinSignalThreads();

}  // namespace yk::kernel
