// A small trace collector for tests: the reading side of the trace mailbox,
// as the trace viewer runs it, so that the trace client (and everything that
// writes through it) is tested against a real reader.
//
// Start() creates the mailbox's mutex and events, opens a window on a
// thread of its own and publishes this process's id and that window in the
// mailbox. On each "zykTRACE_WAKEUP" it takes the mutex (200 ms at most,
// else it tries again later) and, while a record waits, answers open
// requests (handle numbers 1..64, direct ids 1..64 per name and thread),
// names direct records, keeps a copy of the record and frees the mailbox
// (for an open request it sets the return event instead: the writer frees
// the mailbox after reading the answer). It keeps every record and every
// "zykTRACE_PIDTID" notice for the test to inspect. It does not filter.
//
// Pause() makes it take no record until Resume(), to stand for a collector
// that stops answering; the wakeups that arrive meanwhile are acted on at
// Resume().
//
// One collector per installation at a time. Stop() (or destruction) clears
// the mailbox's collector fields and ends the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/common/trace/trace_mailbox.h"

namespace yk::trace::testing {

struct ThreadEnded {
  uint32_t pid = 0;
  int32_t tid = 0;  // 0: the whole process ended
};

class TestCollector {
 public:
  TestCollector();
  ~TestCollector();
  TestCollector(const TestCollector&) = delete;
  TestCollector& operator=(const TestCollector&) = delete;

  // False when the mailbox or one of its objects cannot be created.
  bool Start();
  void Stop();

  void Pause();
  void Resume();
  // True when a "zykTRACE_WAKEUP" arrived while paused: a writer has handed
  // its record over and waits for the collector.
  bool WokenWhilePaused();
  // Whether the mailbox is free for the next record (a taken record frees
  // it just after it is counted among the records).
  bool MailboxFree();

  // Copies of the records taken so far, in order.
  std::vector<TraceRecord> Records();
  std::vector<ThreadEnded> ThreadEnds();
  // Waits until `condition` holds for the records taken so far.
  bool WaitForRecords(const std::function<bool(const std::vector<TraceRecord>&)>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until at least `count` records were taken.
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until a text record holding `text` was taken (a marker a test
  // traces last, so that every record before it has arrived).
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool WaitForThreadEnd(const std::function<bool(const ThreadEnded&)>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The texts of the text records (kinds 4 and 2) taken so far.
  std::vector<std::string> Lines();

  TraceBuffer* mailbox() const { return mailbox_; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  TraceBuffer* mailbox_ = nullptr;
};

// The text of a text record, or the bytes of a chunk record.
std::string TextOf(const TraceRecord& record);

}  // namespace yk::trace::testing
