// Wait semaphores: what a waiting get sleeps on and what a signalled get's
// signal thread sleeps on, and how other verbs wake them.
//
// A semaphore is an auto-reset event with a posted value that says why it
// was set: 1 handle closed, 3 message arrived, 4 queue or handle changed,
// 0 queue manager ending. It is known by an id that is never reused while
// the library is loaded, so a stale id held by a handle can never match a
// newer semaphore.
//
// Lifetime: a semaphore is shared between its table entry and every thread
// waiting on it. Closing removes the table entry at once; a thread already
// waiting keeps the semaphore alive until its wait returns. A closed id is
// simply unknown: waits on it return kWaitNothing at once, posts do nothing.
//
// At queue-manager stop, PostEndEvent posts the end value to every
// semaphore and then waits until every thread that was waiting has left its
// wait, before the table is emptied. All functions are thread-safe and never
// hold a lock while they wait for an event.
#pragma once

#include <cstdint>

namespace yk::kernel {

// Posted values.
inline constexpr int32_t kPostEnding = 0;
inline constexpr int32_t kPostHandleClosed = 1;
inline constexpr int32_t kPostMessageArrived = 3;
inline constexpr int32_t kPostChanged = 4;

// Wait results besides a posted value.
inline constexpr int32_t kWaitTimedOut = 2;
inline constexpr int32_t kWaitNothing = 5;

// Makes a semaphore, not set, posted value 0. Result: its id (never 0).
uint32_t CreateSharedEventSem();

// Removes a semaphore; true when the id was known.
bool CloseEventSem(uint32_t id);

// True while the id names a semaphore that was not closed.
bool EventSemExists(uint32_t id);

// Waits for the semaphore to be set, at most `ms` milliseconds (-1 without
// limit, 0 polls). Result: the posted value when it was set; kWaitTimedOut
// when the time ran out (kWaitNothing for a zero wait); kWaitNothing at once
// for an unknown id. A time-out or an unknown id gives kPostEnding instead
// when the queue manager is no longer running.
int32_t WaitEventSem(uint32_t id, int64_t ms);

struct PostResult {
  bool known = false;        // the id named a semaphore
  bool wasSet = false;       // it was already set (posted and not yet waited for)
  bool taken = false;        // a thread waits on it now and takes this post
};
// Stores `value` and sets the semaphore.
PostResult PostEventSem(uint32_t id, int32_t value);

// Queue-manager stop: posts kPostEnding to every semaphore, waits until no
// thread is inside WaitEventSem any more, then closes every semaphore. Waits
// that begin afterwards return kPostEnding at once until AllowWaits().
void PostEndEvent();
void AllowWaits();

// The number of threads inside WaitEventSem now (for tests: a thread counted
// here is one that PostEndEvent waits for).
int EventSemWaiters();

}  // namespace yk::kernel
