#include "lib/common/trace/mailbox_writer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "lib/common/trace/trace_client.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/section.h"
#include "lib/os/sync.h"
#include "lib/os/window.h"

extern "C" {
yk::trace::TraceBuffer* pTraceBuffer = nullptr;
}

namespace yk::trace {
namespace {

// One wait for the mailbox or an answer; the collector's presence is judged
// again after each.
constexpr int64_t kWaitSliceMs = 1000;
// How long the recovery from a dead writer waits for the mutex: whoever holds
// it holds it only for a copy.
constexpr int64_t kRecoveryMutexWaitMs = 100;
// A record is handed over at most kRecordWaitLimitMs after it was made; one
// still unread a whole limit after that shows a collector that takes none.
constexpr int64_t kUnreadLimitMs = 2 * kRecordWaitLimitMs;
// An open request given up unanswered (its writer waited the whole limit)
// drops new open requests at once until this long after it was made; then
// one waits again and, should the collector still not answer, leaves fresh
// evidence.
constexpr int64_t kGivenUpEvidenceMs = 3 * kRecordWaitLimitMs;

// The collector writes its two words while writers read them, so they are
// read and written as whole 32-bit words. Both lie at 4-byte aligned
// offsets of a page-aligned mapping.
std::atomic_ref<uint32_t> SharedWord(TraceBuffer* view, size_t offset) {
  return std::atomic_ref<uint32_t>(
      *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(view) + offset));
}
uint32_t CollectorPidOf(TraceBuffer* view) {
  return SharedWord(view, offsetof(TraceBuffer, CollectorPid)).load(std::memory_order_acquire);
}
uint32_t CollectorWindowOf(TraceBuffer* view) {
  return SharedWord(view, offsetof(TraceBuffer, CollectorWindow)).load(std::memory_order_acquire);
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at most one wait slice; 0 when past.
int64_t NextWait(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return std::clamp<int64_t>(left, 0, kWaitSliceMs);
}

// Milliseconds from `from` to `to`, two record times (local, so a change of
// the clock or of daylight saving time shows as a jump).
int64_t MillisecondsBetween(const TraceTime& from, const TraceTime& to) {
  const auto ms = [](const TraceTime& t) {
    const std::chrono::sys_days day{std::chrono::year{t.Year} / std::chrono::month{t.Month} /
                                    std::chrono::day{t.Day}};
    return std::chrono::duration_cast<std::chrono::milliseconds>(day.time_since_epoch()).count() +
           ((t.Hour * 60 + t.Minute) * 60 + t.Second) * int64_t{1000} + t.Milliseconds;
  };
  return ms(to) - ms(from);
}

std::string ModuleNameOf(const std::string& program_path) {
  std::string name = program_path.substr(program_path.find_last_of('/') + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.size() > kTraceModuleSize - 1) name.resize(kTraceModuleSize - 1);
  return name;
}

std::atomic<MailboxWriter*> g_writer{nullptr};
std::mutex g_writer_lock;  // guards creating and dropping the writer

// See collector_generation(). Kept apart from the writer's objects so that
// it only ever grows, whatever becomes of them.
std::atomic<uint32_t> g_collector_generation{0};

}  // namespace

// The named objects are opened on first need and then kept until the process
// ends; `opened_*` publish them to threads that do not take `lock`.
struct MailboxWriter::Objects {
  os::SharedSection section;
  std::mutex lock;  // guards opening the objects below and `collector`
  os::Mutex mutex;
  os::Event free_event;
  os::Event return_event;
  std::atomic<bool> opened_mutex{false};
  std::atomic<bool> opened_free{false};
  std::atomic<bool> opened_return{false};
  os::ProcessId collector;  // the collector process last seen alive
  // The collector that the current generation stands for: its process and
  // window. Kept while the collector is away, so that one that comes back
  // (a stop seen only for a moment) is not taken for another.
  os::ProcessId generation_collector;
  uint32_t generation_window = 0;
  // The mailbox as it was when a record last waited its whole limit in
  // vain (see StuckSinceLastWait); guarded by `stuck_lock`.
  std::mutex stuck_lock;
  bool stuck = false;
  uint32_t stuck_collector = 0;
  bool stuck_free = false;
  TraceRecord stuck_record{};
};

MailboxWriter& MailboxWriter::Instance() {
  // One load on every trace call, as a function-local static would cost.
  if (MailboxWriter* writer = g_writer.load(std::memory_order_acquire)) return *writer;
  return Create();
}

MailboxWriter& MailboxWriter::Create() {
  std::lock_guard guard(g_writer_lock);
  if (MailboxWriter* writer = g_writer.load(std::memory_order_acquire)) return *writer;
  return BindLocked();
}

MailboxWriter& MailboxWriter::BindLocked() {
  // Not destroyed at process end: threads may still trace while static
  // objects of the process are being destroyed.
  auto* writer = new MailboxWriter();
  g_writer.store(writer, std::memory_order_release);
  return *writer;
}

void MailboxWriter::Rebind() {
  std::lock_guard guard(g_writer_lock);
  delete g_writer.exchange(nullptr, std::memory_order_acq_rel);
  pTraceBuffer = nullptr;
}

MailboxWriter& MailboxWriter::InstanceOfCurrentInstallation() {
  std::lock_guard guard(g_writer_lock);
  MailboxWriter* writer = g_writer.load(std::memory_order_acquire);
  if (writer != nullptr && writer->installation_ == os::InstallationTag()) return *writer;
  delete writer;
  return BindLocked();
}

MailboxWriter* MailboxWriter::InstanceIfCreated() { return g_writer.load(std::memory_order_acquire); }

MailboxWriter::MailboxWriter() : objects_(new Objects) {
  wakeup_message_ = os::RegisterWindowMessage(kTraceWakeupMessage);
  pidtid_message_ = os::RegisterWindowMessage(kTracePidTidMessage);
  objects_->section = os::SharedSection::CreateOrOpen(kTraceBufferName, sizeof(TraceBuffer));
  if (objects_->section) view_ = static_cast<TraceBuffer*>(objects_->section.data());
  module_name_ = ModuleNameOf(os::ProgramPath());
  installation_ = os::InstallationTag();
  pTraceBuffer = view_;
}

MailboxWriter::~MailboxWriter() { delete objects_; }

bool MailboxWriter::CollectorPresent() {
  if (view_ == nullptr) return false;
  const uint32_t pid = CollectorPidOf(view_);
  const uint32_t window = CollectorWindowOf(view_);
  Objects& o = *objects_;
  std::lock_guard guard(o.lock);
  if (pid == 0 || window == 0) {
    o.collector = {};
    return false;
  }
  if (!o.collector || o.collector.pid != static_cast<int32_t>(pid)) {
    o.collector = os::ProcessFromPid(static_cast<int32_t>(pid));
  }
  if (!o.collector || !os::IsAlive(o.collector)) {
    o.collector = {};
    return false;
  }
  if (o.collector != o.generation_collector || window != o.generation_window) {
    o.generation_collector = o.collector;
    o.generation_window = window;
    // Never 0: that stands for "no collector yet".
    uint32_t next = g_collector_generation.load(std::memory_order_relaxed) + 1;
    if (next == 0) next = 1;
    g_collector_generation.store(next, std::memory_order_release);
  }
  if (!o.opened_free.load(std::memory_order_acquire)) {
    if (auto event = os::Event::Open(kTraceFreeEventName)) {
      o.free_event = std::move(event);
      o.opened_free.store(true, std::memory_order_release);
    }
  }
  if (!o.opened_mutex.load(std::memory_order_acquire)) {
    if (auto mutex = os::Mutex::Open(kTraceMutexName)) {
      o.mutex = std::move(mutex);
      o.opened_mutex.store(true, std::memory_order_release);
    }
  }
  if (!o.opened_return.load(std::memory_order_acquire)) {
    if (auto event = os::Event::Open(kTraceReturnEventName)) {
      o.return_event = std::move(event);
      o.opened_return.store(true, std::memory_order_release);
    }
  }
  return o.opened_free && o.opened_mutex && o.opened_return;
}

uint32_t MailboxWriter::collector_generation() const {
  return g_collector_generation.load(std::memory_order_acquire);
}

bool MailboxWriter::Send(TraceRecord& record) {
  Objects& o = *objects_;
  if (view_ == nullptr || !o.opened_mutex.load(std::memory_order_acquire) ||
      !o.opened_free.load(std::memory_order_acquire)) {
    return false;
  }
  const bool open_request = (record.Kind & kKindOpen) != 0;
  if (open_request && !o.opened_return.load(std::memory_order_acquire)) return false;

  // A collector that has left the mailbox as it was since a record waited
  // its whole limit in vain (stopped, hung) gets one try for each record
  // rather than another wait: else every line of every traced program
  // would cost that limit for as long as it does not answer.
  const bool only_try = StuckSinceLastWait() || LeftUnread(record.Time);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kRecordWaitLimitMs);
  for (bool first = true;; first = false) {
    const int64_t wait = only_try ? 0 : NextWait(deadline);
    if (!first && wait == 0) {
      if (!only_try) NoteStuckMailbox(nullptr);
      return false;
    }
    const os::WaitResult result = os::WaitMutexAndEvent(o.mutex, o.free_event, wait);
    if (result == os::WaitResult::Failed) return false;
    if (result == os::WaitResult::Timeout) {
      RecoverFromDeadWriter(only_try ? 0 : kRecoveryMutexWaitMs);
    } else if (CollectorPidOf(view_) == 0 || CollectorWindowOf(view_) == 0) {
      // The collector stopped while we waited.
      o.mutex.Release();
      o.free_event.Set();
    } else if (open_request && OpenGivenUpLately(record.Time)) {
      // The request would wait the whole limit for its answer as the last
      // one did. The mailbox is left as it is, for the writers after this
      // one; a line handed over would show a collector that works again.
      o.mutex.Release();
      return false;
    } else {
      const uint32_t window = CollectorWindowOf(view_);
      view_->Record = record;
      o.free_event.Reset();
      if (open_request) o.return_event.Reset();
      // Wake the collector before letting go of the mailbox: if the wakeup
      // cannot be delivered nobody would ever empty it, so the record is
      // taken back at once.
      const bool woken =
          os::PostMessage(window, wakeup_message_, 0, 0) == os::MessageStatus::Ok;
      if (!woken) o.free_event.Set();
      o.mutex.Release();
      if (!woken) return false;
      // A record handed over on a try is what a collector that still does
      // not answer leaves in the mailbox from now on.
      if (only_try && !open_request) NoteStuckMailbox(&record);
      if (!open_request) return true;
      // The mailbox stays full until the answer is read, so that no other
      // writer overwrites it; then it is freed whatever happened.
      const bool answered = WaitForAnswer(record, deadline);
      o.free_event.Set();
      if (!answered) NoteStuckMailbox(nullptr);
      return answered;
    }
    if (!CollectorPresent()) return false;
  }
}

bool MailboxWriter::WaitForAnswer(TraceRecord& record, Clock::time_point deadline) {
  Objects& o = *objects_;
  for (;;) {
    record.Handle = 0;
    record.DirectId = 0;
    const int64_t wait = NextWait(deadline);
    if (wait == 0) return false;
    const os::WaitResult result = o.return_event.Wait(wait);
    if (os::Succeeded(result)) {
      record.Handle = view_->Record.Handle;
      record.DirectId = view_->Record.DirectId;
      return true;
    }
    if (result == os::WaitResult::Failed || !CollectorPresent()) return false;
  }
}

bool MailboxWriter::LeftUnread(const TraceTime& now) {
  Objects& o = *objects_;
  const auto unread = [&] {
    return !o.free_event.IsSet() &&
           MillisecondsBetween(view_->Record.Time, now) > kUnreadLimitMs;
  };
  if (!unread()) return false;
  // Seen again under the mutex, where no writer is copying a record in.
  if (!os::Succeeded(o.mutex.Wait(kRecoveryMutexWaitMs))) return false;
  const bool left = unread();
  o.mutex.Release();
  return left;
}

bool MailboxWriter::OpenGivenUpLately(const TraceTime& now) {
  Objects& o = *objects_;
  // Only a writer that gave up waiting for its answer frees the mailbox
  // while the return event is reset: every other one resets the return
  // event together with the free event, and the answer sets it.
  if ((view_->Record.Kind & kKindOpen) == 0 || !o.opened_return.load(std::memory_order_acquire) ||
      o.return_event.IsSet()) {
    return false;
  }
  const int64_t since = MillisecondsBetween(view_->Record.Time, now);
  return since >= 0 && since < kGivenUpEvidenceMs;
}

void MailboxWriter::NoteStuckMailbox(const TraceRecord* handed_over) {
  Objects& o = *objects_;
  std::lock_guard guard(o.stuck_lock);
  o.stuck = true;
  o.stuck_collector = CollectorPidOf(view_);
  o.stuck_free = handed_over == nullptr && o.free_event.IsSet();
  std::memcpy(&o.stuck_record, handed_over != nullptr ? handed_over : &view_->Record, sizeof o.stuck_record);
}

bool MailboxWriter::StuckSinceLastWait() {
  Objects& o = *objects_;
  std::lock_guard guard(o.stuck_lock);
  if (!o.stuck) return false;
  // Any change (a record taken, another one written, another collector)
  // shows a collector at work: records wait for it again.
  o.stuck = o.stuck_collector == CollectorPidOf(view_) && o.stuck_free == o.free_event.IsSet() &&
            std::memcmp(&o.stuck_record, &view_->Record, sizeof o.stuck_record) == 0;
  return o.stuck;
}

void MailboxWriter::RecoverFromDeadWriter(int64_t mutex_wait_ms) {
  Objects& o = *objects_;
  if (!os::Succeeded(o.mutex.Wait(mutex_wait_ms))) return;
  if (!o.free_event.IsSet()) {
    const TraceRecord& waiting = view_->Record;
    const auto writer_pid = static_cast<int32_t>(waiting.Pid);
    const bool writer_alive =
        writer_pid == os::CurrentPid() || os::IsAlive(os::ProcessFromPid(writer_pid));
    if (!writer_alive) {
      if ((waiting.Kind & kKindOpen) != 0) {
        // Its writer would have freed the mailbox after reading the answer.
        o.free_event.Set();
      } else if (const uint32_t window = CollectorWindowOf(view_)) {
        // Its writer may have died before it woke the collector.
        os::PostMessage(window, wakeup_message_, 0, 0);
      }
    }
  }
  o.mutex.Release();
}

void MailboxWriter::PostThreadEnded(uint32_t tid) {
  if (view_ == nullptr) return;
  if (const uint32_t window = CollectorWindowOf(view_)) {
    os::PostMessage(window, pidtid_message_, static_cast<uint32_t>(os::CurrentPid()),
                    static_cast<int32_t>(tid));
  }
}

void MailboxWriter::ProcessDetach() {
  if (view_ == nullptr) return;
  if (CollectorPidOf(view_) == static_cast<uint32_t>(os::CurrentPid())) {
    SharedWord(view_, offsetof(TraceBuffer, CollectorPid)).store(0, std::memory_order_release);
    SharedWord(view_, offsetof(TraceBuffer, CollectorWindow)).store(0, std::memory_order_release);
  } else {
    PostThreadEnded(0);
  }
}

}  // namespace yk::trace
