// Sleeping on a word of this process's memory until another thread changes
// it: the waiter sleeps in the kernel at once (no spinning, no yielding), and
// the thread that changed the word wakes it. A wait can also end without a
// change (a signal, or the word changed and changed back): callers look at
// the word again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace yk::os {

// Sleeps while `word` holds `value`.
void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t value);
// The same, for at most `limit`.
void WaitWhileEqualFor(const std::atomic<uint32_t>& word, uint32_t value, std::chrono::nanoseconds limit);
// Wakes one thread sleeping on `word`, if any.
void WakeOne(std::atomic<uint32_t>& word);

}  // namespace yk::os
