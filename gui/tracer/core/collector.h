// The collector: the reading side of the trace mailbox that every traced
// process writes through the trace client (lib/common/trace).
//
// It creates the mailbox's mutex and two events and only then publishes its
// process id and window in the mailbox, so a writer that sees them finds
// the objects. Each ReadMailbox takes at most one record (waiting at most
// 200 ms for the mutex): it answers open requests with a trace handle
// (1..64) or direct-trace id (1..64), names direct records, copies the
// record, frees the mailbox and only then turns the copy into lines, which
// pass the trace filter and go to the line sink.
//
// Its tables: the open trace handles (each remembers its point names and
// the mask of points shown), the open direct traces (shown or not), and
// the traced processes and threads. A record that names a handle or direct
// id that is not open, or that another process opened, is "bad": its
// message line is marked "#" and shown only while "Bad Handle" is on, and a
// bad close closes nothing.
//
// An open request is answered once: the mailbox then stays with its writer
// until it frees it after reading the answer (or dies, when the collector
// frees it). Each timer tick checks every live process it recorded, so a
// killed writer's traces are closed ("closed implicitly"), its "ended" line
// is shown and its slots come free within a tick or two, whether or not it
// announced its end.
//
// Single-threaded: every call comes from the GUI thread (the thread that
// owns the collector window). Nothing here opens a box: failures are lines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/tracer/core/collector_host.h"
#include "gui/tracer/core/line_sink.h"
#include "gui/tracer/core/processes.h"
#include "gui/tracer/core/settings.h"
#include "lib/common/trace/trace_mailbox.h"
#include "lib/os/sync.h"
#include "lib/os/window.h"

namespace yk::tracer {

inline constexpr uint32_t kMaxTraceHandles = 64;
inline constexpr uint32_t kMaxDirectTraces = 64;
// Menu commands of open traces: handle h is 400 + h, direct id d 700 + d.
inline constexpr int kHandleCommandBase = 400;
inline constexpr int kDirectCommandBase = 700;

// Exit codes of a viewer whose mailbox objects cannot be made (-5, -6, -7).
inline constexpr int kExitNoMutex = -5;
inline constexpr int kExitNoFreeEvent = -6;
inline constexpr int kExitNoReturnEvent = -7;

// An open trace handle.
struct TraceEntry {
  std::string name;  // at most 35 characters
  std::array<std::string, trace::kTracePointCount> point_names;  // each at most 19
  uint32_t mask = 0;  // bit i: point i+1 shown
  uint32_t slot = 0;  // the handle number
  uint32_t owner_pid = 0;
  uint32_t process_seq = 0;
};

// An open direct trace.
struct DirectEntry {
  std::string name;
  uint32_t slot = 0;  // the direct id
  uint32_t owner_pid = 0;
  uint32_t process_seq = 0;
  uint32_t owner_tid = 0;
  bool enabled = true;  // its lines are shown
};

// Selections the user saved by trace name (SavedStore). Without one,
// nothing is saved and every open takes the mask it asks for.
class SavedSelections {
 public:
  virtual ~SavedSelections() = default;
  // The saved mask of a trace name, when one is saved.
  virtual std::optional<uint32_t> SavedMask(std::string_view name) = 0;
  // Whether a saved direct trace of that name is shown, when one is saved.
  virtual std::optional<bool> SavedDirectEnabled(std::string_view name) = 0;
  // "AutoSave": a trace or direct-trace name seen for the first time.
  virtual void AutoSave(const TraceEntry& entry) = 0;
  virtual void AutoSaveDirect(const DirectEntry& entry) = 0;
};

class Collector {
 public:
  Collector(TracerSettings& settings, LineSink& sink, ProcessRegistry& processes,
            CollectorHost& host);
  // Withdraws from the mailbox (ReleaseMailboxObjects).
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  void set_saved_selections(SavedSelections* saved) { saved_ = saved; }

  // Creates the mutex, the free event (reset, then set) and the return
  // event (set), then publishes this process and `window` in the mailbox.
  // 0, or kExitNoMutex / kExitNoFreeEvent / kExitNoReturnEvent (also when
  // the mailbox itself cannot be opened: kExitNoMutex).
  int CreateMailboxObjects(os::WindowHandle window);
  // Clears the published window and process id, sets the free event so
  // that a waiting writer gives up, and closes the objects.
  void ReleaseMailboxObjects();

  enum class ReadResult {
    Record,  // a record was read and its lines emitted
    Empty,   // nothing waits (or an answered open is still with its writer)
    Busy,    // the mutex was not free within 200 ms: try again later
    Failed,  // the mutex could not be waited for
  };
  ReadResult ReadMailbox();

  // The idle work: the next batch of an old log while one is read back,
  // else one record; asks the host to run it again while there is more.
  void ReadPass();

  // "zykTRACE_PIDTID": thread `tid` of process `pid` ended; tid 0: the
  // whole process.
  void OnThreadEnded(uint32_t pid, uint32_t tid);
  // The one-second timer: confirms the ends of recorded processes.
  void OnTimer();

  // The open traces, for the menu commands and dialogs (null when the slot
  // is not open).
  TraceEntry* handle_entry(uint32_t handle);
  DirectEntry* direct_entry(uint32_t id);
  // Number of open handles and direct traces in the menu.
  int open_count() const { return open_count_; }
  // "Select all / no trace points": every open handle's mask 0xFFFF or 0,
  // every open direct trace shown or not.
  void SetAllOpen(bool shown);

 private:
  enum class SlotState { Empty, Open, Closed };
  struct HandleSlot {
    SlotState state = SlotState::Empty;
    TraceEntry entry;
  };
  struct DirectSlot {
    bool open = false;
    DirectEntry entry;
  };

  // Answer an open request, on the reader's copy of the mailbox record
  // (under the mutex); the reader writes the answer back.
  uint32_t OpenTraceHandle(trace::TraceRecord& record);
  uint16_t OpenDirectTrace(trace::TraceRecord& record, bool* created);
  bool OwnsHandle(uint32_t handle, uint32_t pid) const;
  bool OwnsDirect(uint32_t id, uint32_t pid) const;
  // True while the full mailbox holds an open request already answered
  // (under the mutex).
  bool AnsweredOpenWaiting() const;
  // Frees the mailbox when the writer of the record in it has died (under
  // the mutex).
  void FreeIfWriterDied();
  // FreeIfWriterDied for an answered open, taking the mutex (timer work).
  void FreeForDeadWriter();

  // Turns the copy of a record into lines.
  void Compose(const trace::TraceRecord& record, bool implicit_open);
  void RegisterProcessThread(const trace::TraceRecord& record, ProcessRef* process,
                             TracedThread** thread);
  // Explicit closes pass the record and its thread; implicit ones (the
  // owner ended) pass the owner.
  void CloseTraceHandle(uint32_t handle, TracedThread* thread, const trace::TraceRecord* record,
                        TracedProcess* owner);
  void CloseDirectTrace(uint32_t id, TracedThread* thread, const trace::TraceRecord* record,
                        TracedProcess* owner);
  void ConfirmEnd(const ProcessRef& process);

  // The trace filter, then the sink.
  void Emit(uint32_t handle, uint32_t direct, uint32_t point, uint32_t pid, uint32_t tid,
            std::string text);
  // A failure notice, shown once until the thing works again.
  void Failure(bool* shown, const std::string& text);

  TracerSettings& settings_;
  LineSink& sink_;
  ProcessRegistry& processes_;
  CollectorHost& host_;
  SavedSelections* saved_ = nullptr;

  trace::TraceBuffer* mailbox_ = nullptr;
  os::Mutex mutex_;
  os::Event free_event_;
  os::Event return_event_;
  bool published_ = false;

  std::array<HandleSlot, kMaxTraceHandles> handles_{};
  std::array<DirectSlot, kMaxDirectTraces> directs_{};
  int open_count_ = 0;
  bool bad_record_ = false;
  // The last open took its mask (or shown state) from a saved selection:
  // its "opened" line says "saved".
  bool open_from_saved_ = false;
  std::string time_text_ = "00:00:00.0";
  bool mutex_failure_shown_ = false;
};

}  // namespace yk::tracer
