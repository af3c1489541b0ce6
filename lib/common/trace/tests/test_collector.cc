/*
 * Plays the collecting side of the trace mailbox inside a test process, so that tests can see what
 * writers hand over. Start creates the mutex and events, runs a window on its own thread and then
 * publishes process id and window. A writer's wakeup message leads that thread to take the one
 * record in the mailbox, answer it in place, keep a copy and signal the writer. Test threads read
 * the copies under a lock, or wait on a condition variable for them. Stop withdraws the published
 * words before it ends the thread.
 */
#include "lib/common/trace/tests/test_collector.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "lib/common/trace/trace_client.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/sync.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"

namespace yk::trace::testing {
namespace {

// Handles and direct ids run from 1 to 64; 0 means none was given, so the tables have one slot
// more and leave slot 0 unused.
constexpr uint32_t kMaxHandles = 64;
constexpr uint16_t kMaxDirectIds = 64;
constexpr int64_t kMutexWaitMs = 200;

std::atomic_ref<uint32_t> SharedWord(TraceBuffer* view, size_t offset) {
  return std::atomic_ref<uint32_t>(
      *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(view) + offset));
}

std::atomic<int> g_class_counter{0};

}  // namespace

// The length comes from the record, so it is capped at the size of the text field before anything
// is read.
std::string TextOf(const TraceRecord& record) {
  const size_t length = std::min<size_t>(record.TextLength, sizeof record.Text);
  return std::string(record.Text, length);
}

// The collector thread runs Procedure and all it calls. TakeRecord takes `lock` while it holds the
// mailbox mutex, so code holding `lock` must not wait for that mutex.
struct TestCollector::State {
  TraceBuffer* mailbox = nullptr;
  os::Mutex mutex;
  os::Event free_event;
  os::Event return_event;
  os::Thread thread;
  os::WindowHandle window = 0;
  uint32_t wakeup_message = 0;
  uint32_t pidtid_message = 0;

  std::mutex lock;  // guards everything below
  std::condition_variable changed;
  std::vector<TraceRecord> records;
  std::vector<ThreadEnded> ends;
  bool paused = false;
  bool wakeup_while_paused = false;

  // Answering state, used on the collector thread only.
  std::array<bool, kMaxHandles + 1> handle_in_use{};
  struct Direct {
    std::string name;
    uint32_t tid = 0;
    bool open = false;
  };
  std::array<Direct, kMaxDirectIds + 1> directs{};

  // Gives the lowest free handle: with 1, 2 and 3 open and 2 closed again, the next is 2. Returns
  // 0 when all are in use.
  uint32_t NewHandle() {
    for (uint32_t h = 1; h <= kMaxHandles; ++h) {
      if (!handle_in_use[h]) {
        handle_in_use[h] = true;
        return h;
      }
    }
    return 0;
  }

  // The same name and thread get their open id again; otherwise the lowest closed slot is taken.
  // Returns 0 when none is left.
  uint16_t DirectIdFor(const std::string& name, uint32_t tid) {
    for (uint16_t id = 1; id <= kMaxDirectIds; ++id) {
      if (directs[id].open && directs[id].name == name && directs[id].tid == tid) return id;
    }
    for (uint16_t id = 1; id <= kMaxDirectIds; ++id) {
      if (!directs[id].open) {
        directs[id] = Direct{name, tid, true};
        return id;
      }
    }
    return 0;
  }

  // Writes the answer into the mailbox record itself, where a writer waiting for an open reads
  // Handle and DirectId.
  void Answer(TraceRecord& record) {
    const uint16_t kind = record.Kind;
    if (kind == kKindHandleOpen) {
      record.Handle = NewHandle();
    } else if (kind == kKindDirectOpen) {
      record.DirectId = DirectIdFor(std::string(record.Name, strnlen(record.Name, kTraceNameSize)),
                                    record.Tid);
    } else if (kind == kKindHandleClose) {
      if (record.Handle <= kMaxHandles) handle_in_use[record.Handle] = false;
    } else if (kind == kKindDirectClose) {
      if (record.DirectId <= kMaxDirectIds) directs[record.DirectId].open = false;
    } else if ((kind & kKindDirect) != 0) {
      if (record.DirectId == 0) {
        record.DirectId = DirectIdFor(
            std::string(record.Name, strnlen(record.Name, kTraceNameSize)), record.Tid);
      } else if (record.DirectId <= kMaxDirectIds && directs[record.DirectId].open) {
        const std::string& name = directs[record.DirectId].name;
        // string::copy writes no terminator; the zeros filled in first provide it.
        std::fill(std::begin(record.Name), std::end(record.Name), '\0');
        name.copy(record.Name, kTraceNameSize - 1);
      }
    }
  }

  void TakeRecord() {
    const os::WaitResult result = mutex.Wait(kMutexWaitMs);
    if (result == os::WaitResult::Timeout) {
      // Tries again through the message queue rather than in a loop, so that other messages, such
      // as the close from Stop, get their turn.
      os::PostMessage(window, os::WM_USER, 0, 0);
      return;
    }
    if (!os::Succeeded(result)) return;
    // A set free event means that no record is waiting, as after a second wakeup for one already
    // taken.
    if (!free_event.IsSet()) {
      TraceRecord& record = mailbox->Record;
      Answer(record);
      const TraceRecord copy = record;
      {
        // Kept before the writer is released, so that a writer that goes on
        // finds its record already among the taken ones.
        std::lock_guard guard(lock);
        records.push_back(copy);
        changed.notify_all();
      }
      // After an open request the mailbox stays full: the writer still has to read the answer and
      // sets the free event itself. Freeing it here would let another writer overwrite the answer.
      if ((copy.Kind & kKindOpen) != 0) {
        return_event.Set();
      } else {
        free_event.Set();
      }
    }
    mutex.Release();
  }

  int32_t Procedure(os::WindowHandle handle, uint32_t message, uint32_t wParam, int32_t lParam) {
    if (message == wakeup_message) {
      {
        std::lock_guard guard(lock);
        if (paused) {
          // One flag is enough for several wakeups, since the mailbox holds a single record.
          wakeup_while_paused = true;
          return 0;
        }
      }
      TakeRecord();
      return 0;
    }
    if (message == os::WM_USER) {
      TakeRecord();
      return 0;
    }
    if (message == pidtid_message) {
      std::lock_guard guard(lock);
      ends.push_back(ThreadEnded{wParam, lParam});
      changed.notify_all();
      return 0;
    }
    if (message == os::WM_DESTROY) {
      os::PostQuitMessage(0);
      return 0;
    }
    return os::DefaultWindowProcedure(handle, message, wParam, lParam);
  }
};

TestCollector::TestCollector() : state_(std::make_unique<State>()) {}

TestCollector::~TestCollector() { Stop(); }

bool TestCollector::Start() {
  State& s = *state_;
  mailbox_ = OpenTraceMailbox();
  if (mailbox_ == nullptr) return false;
  s.mailbox = mailbox_;
  s.mutex = os::Mutex::Create(kTraceMutexName, false);
  // With manual reset a successful wait leaves the events set; the writer resets them itself when
  // it puts a record in.
  s.free_event = os::Event::Create(kTraceFreeEventName, os::Event::ResetMode::Manual, false);
  s.return_event = os::Event::Create(kTraceReturnEventName, os::Event::ResetMode::Manual, true);
  if (!s.mutex || !s.free_event || !s.return_event) return false;
  // Set explicitly, so that the first writer finds the mailbox free.
  s.free_event.Set();
  s.wakeup_message = os::RegisterWindowMessage(kTraceWakeupMessage);
  s.pidtid_message = os::RegisterWindowMessage(kTracePidTidMessage);

  const std::string class_name = "ykTestTraceCollector" + std::to_string(++g_class_counter);
  if (!os::RegisterWindowClass(class_name, [&s](os::WindowHandle h, uint32_t m, uint32_t w,
                                                int32_t l) { return s.Procedure(h, m, w, l); })) {
    return false;
  }
  std::mutex ready_lock;
  std::condition_variable ready;
  bool started = false;
  s.thread = os::Thread::Start([&] {
    const os::WindowHandle window = os::CreateWindow(class_name, "Trace collector");
    {
      std::lock_guard guard(ready_lock);
      s.window = window;
      started = true;
      // Notified under the lock, so that Start cannot return and destroy `ready` while this call
      // still uses it.
      ready.notify_all();
    }
    if (window != 0) os::RunMessageLoop();
  });
  if (!s.thread) return false;
  {
    std::unique_lock guard(ready_lock);
    ready.wait(guard, [&] { return started; });
  }
  if (s.window == 0) {
    s.thread.Join();
    return false;
  }
  // Published last, when window and events are ready. Writers need both words non-zero, so between
  // the two stores they still see no collector.
  SharedWord(mailbox_, offsetof(TraceBuffer, CollectorPid))
      .store(static_cast<uint32_t>(os::CurrentPid()));
  SharedWord(mailbox_, offsetof(TraceBuffer, CollectorWindow)).store(s.window);
  return true;
}

void TestCollector::Stop() {
  State& s = *state_;
  if (!s.thread) return;
  SharedWord(mailbox_, offsetof(TraceBuffer, CollectorWindow)).store(0);
  SharedWord(mailbox_, offsetof(TraceBuffer, CollectorPid)).store(0);
  // Wakes a writer waiting for a free mailbox; it then finds the words cleared and gives up
  // instead of waiting out its limit.
  s.free_event.Set();
  os::PostMessage(s.window, os::WM_CLOSE, 0, 0);
  s.thread.Join();
  s.window = 0;
}

void TestCollector::Pause() {
  std::lock_guard guard(state_->lock);
  state_->paused = true;
}

void TestCollector::Resume() {
  bool wake = false;
  {
    std::lock_guard guard(state_->lock);
    state_->paused = false;
    wake = state_->wakeup_while_paused;
    state_->wakeup_while_paused = false;
  }
  // Posted rather than taken here, because the answering state belongs to the collector thread.
  if (wake) os::PostMessage(state_->window, state_->wakeup_message, 0, 0);
}

bool TestCollector::WokenWhilePaused() {
  std::lock_guard guard(state_->lock);
  return state_->wakeup_while_paused;
}

bool TestCollector::MailboxFree() { return state_->free_event.IsSet(); }

std::vector<TraceRecord> TestCollector::Records() {
  std::lock_guard guard(state_->lock);
  return state_->records;
}

std::vector<ThreadEnded> TestCollector::ThreadEnds() {
  std::lock_guard guard(state_->lock);
  return state_->ends;
}

// The condition runs with `lock` held, so it must not call Records or another method that takes
// it. Returns at once when it already holds, false on timeout.
bool TestCollector::WaitForRecords(
    const std::function<bool(const std::vector<TraceRecord>&)>& condition,
    std::chrono::milliseconds timeout) {
  std::unique_lock guard(state_->lock);
  return state_->changed.wait_for(guard, timeout, [&] { return condition(state_->records); });
}

// Counts all records since the collector was made, not just those arriving during the wait.
bool TestCollector::WaitForCount(size_t count, std::chrono::milliseconds timeout) {
  return WaitForRecords([count](const std::vector<TraceRecord>& r) { return r.size() >= count; },
                        timeout);
}

bool TestCollector::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitForRecords(
      [&text](const std::vector<TraceRecord>& records) {
        return std::any_of(records.begin(), records.end(),
                           [&text](const TraceRecord& record) { return TextOf(record).find(text) != std::string::npos; });
      },
      timeout);
}

bool TestCollector::WaitForThreadEnd(const std::function<bool(const ThreadEnded&)>& condition,
                                     std::chrono::milliseconds timeout) {
  std::unique_lock guard(state_->lock);
  return state_->changed.wait_for(guard, timeout, [&] {
    for (const ThreadEnded& end : state_->ends) {
      if (condition(end)) return true;
    }
    return false;
  });
}

// Leaves out opens, closes and chunks.
std::vector<std::string> TestCollector::Lines() {
  std::vector<std::string> lines;
  for (const TraceRecord& record : Records()) {
    if ((record.Kind & (kKindOpen | kKindClose | kKindChunk)) == 0) lines.push_back(TextOf(record));
  }
  return lines;
}

}  // namespace yk::trace::testing
