/*
 * Takes trace records out of a shared memory mailbox, answers open requests and turns each record
 * into lines for the sink. ReadPass calls ReadMailbox, which copies and judges one record under
 * the mutex and passes the copy to Compose after releasing it; Emit then filters the lines by the
 * trace's mask or enabled flag. OnTimer closes what dead processes left open. bad_record_,
 * open_from_saved_ and time_text_ carry results from one step to the next, so the order of calls
 * matters. Reading needs a successful CreateMailboxObjects first.
 */
#include "gui/tracer/core/collector.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "gui/tracer/core/line_format.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/process.h"

namespace yk::tracer {
namespace {

using trace::TraceRecord;

// The longest the reader waits for the mailbox's mutex in one read.
constexpr int64_t kMutexWaitMs = 200;

// The collector's two words are read by writers while it writes them.
std::atomic_ref<uint32_t> SharedWord(trace::TraceBuffer* view, size_t offset) {
  // The offset counts bytes from the start of the mailbox, as offsetof gives it, hence the cast to
  // char before adding.
  return std::atomic_ref<uint32_t>(
      *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(view) + offset));
}

std::string PointNameOf(const TraceRecord& record, size_t index) {
  return FieldText(trace::PointNameAt(record, index), trace::kTracePointNameSize - 1);
}

// A point name as a menu or dialog shows it: its first '&' removed.
std::string WithoutMnemonic(std::string name) {
  // Only the first one goes: "&Read && write" becomes "Read && write".
  const size_t amp = name.find('&');
  if (amp != std::string::npos) name.erase(amp, 1);
  return name;
}

// Who a close line names: the writer of an explicit close, or for an
// implicit one the owner process and its thread found by key 0.
struct Closer {
  uint32_t pid = 0;
  uint32_t tid = 0;
  TracedThread* thread = nullptr;
};

// A record means an explicit close. Without one, a null owner or an owner with no thread under key
// 0 yields thread id 0 and a null thread, which the close methods print as sequence 0.
Closer CloserOf(uint32_t owner_pid, TracedThread* thread, const TraceRecord* record,
                TracedProcess* owner) {
  if (record != nullptr) return Closer{record->Pid, record->Tid, thread};
  TracedThread* first = owner != nullptr ? owner->FindThreadByTid(0) : nullptr;
  return Closer{owner_pid, first != nullptr ? first->tid : 0, first};
}

// Points count from 1 and bits from 0, so mask 0x5 shows points 1 and 3. Point 0 stands for the
// trace as a whole and shows when any bit is set. The limit of 32 keeps the shift within the word.
bool MaskShows(uint32_t mask, uint32_t point) {
  if (point == 0) return mask != 0;
  return point <= 32 && ((mask >> (point - 1)) & 1) != 0;
}

}  // namespace

Collector::Collector(TracerSettings& settings, LineSink& sink, ProcessRegistry& processes,
                     CollectorHost& host)
    : settings_(settings), sink_(sink), processes_(processes), host_(host) {}

Collector::~Collector() { ReleaseMailboxObjects(); }

// Each failure returns its own exit code before published_ is set, and with published_ false the
// reading and releasing methods do nothing.
int Collector::CreateMailboxObjects(os::WindowHandle window) {
  mailbox_ = trace::OpenTraceMailbox();
  if (mailbox_ == nullptr) return kExitNoMutex;
  mutex_ = os::Mutex::Create(trace::kTraceMutexName, false);
  if (!mutex_) return kExitNoMutex;
  free_event_ = os::Event::Create(trace::kTraceFreeEventName, os::Event::ResetMode::Manual, false);
  if (!free_event_) return kExitNoFreeEvent;
  // Whatever a collector before us left in the mailbox is not read.
  free_event_.Set();
  return_event_ = os::Event::Create(trace::kTraceReturnEventName, os::Event::ResetMode::Manual, true);
  if (!return_event_) return kExitNoReturnEvent;
  return_event_.Set();
  // Published only now: a writer that sees them finds every object.
  SharedWord(mailbox_, offsetof(trace::TraceBuffer, CollectorPid))
      .store(static_cast<uint32_t>(os::CurrentPid()), std::memory_order_release);
  SharedWord(mailbox_, offsetof(trace::TraceBuffer, CollectorWindow))
      .store(window, std::memory_order_release);
  published_ = true;
  return 0;
}

// Undoes the publication in reverse: the window and process words are cleared before the objects
// go, so a writer that still finds them set can find the objects too. The free event is set before
// it is dropped, which leaves the mailbox marked empty. A second call does nothing.
void Collector::ReleaseMailboxObjects() {
  if (!published_) return;
  published_ = false;
  SharedWord(mailbox_, offsetof(trace::TraceBuffer, CollectorWindow)).store(0, std::memory_order_release);
  SharedWord(mailbox_, offsetof(trace::TraceBuffer, CollectorPid)).store(0, std::memory_order_release);
  mutex_ = os::Mutex();
  free_event_.Set();
  free_event_ = os::Event();
  return_event_ = os::Event();
}

// Handle numbers run from 1 to kMaxTraceHandles, one above the array index. A number outside that
// range, or one whose slot is not open, gives null.
TraceEntry* Collector::handle_entry(uint32_t handle) {
  if (handle < 1 || handle > kMaxTraceHandles) return nullptr;
  HandleSlot& slot = handles_[handle - 1];
  return slot.state == SlotState::Open ? &slot.entry : nullptr;
}

DirectEntry* Collector::direct_entry(uint32_t id) {
  if (id < 1 || id > kMaxDirectTraces) return nullptr;
  DirectSlot& slot = directs_[id - 1];
  return slot.open ? &slot.entry : nullptr;
}

// Handle numbers are shared by all processes, so a record may use one only if its process id is
// that of the opener.
bool Collector::OwnsHandle(uint32_t handle, uint32_t pid) const {
  if (handle < 1 || handle > kMaxTraceHandles) return false;
  const HandleSlot& slot = handles_[handle - 1];
  return slot.state == SlotState::Open && slot.entry.owner_pid == pid;
}

bool Collector::OwnsDirect(uint32_t id, uint32_t pid) const {
  if (id < 1 || id > kMaxDirectTraces) return false;
  const DirectSlot& slot = directs_[id - 1];
  return slot.open && slot.entry.owner_pid == pid;
}

// The flag keeps a lasting failure from posting the same text at each read; ReadMailbox clears it
// once the mutex is obtained again, so a later failure is shown anew.
void Collector::Failure(bool* shown, const std::string& text) {
  if (*shown) return;
  *shown = true;
  sink_.PostOnly(text);
}

// Reads at most one record. The free event set means the mailbox is empty; clear means a record is
// waiting. Every path that got the mutex releases it before returning.
Collector::ReadResult Collector::ReadMailbox() {
  if (!published_) return ReadResult::Empty;
  bad_record_ = false;
  const os::WaitResult wait = mutex_.Wait(kMutexWaitMs);
  // A writer holding the mutex is normal, so a timeout is reported as Busy and ReadPass tries
  // again.
  if (wait == os::WaitResult::Timeout) return ReadResult::Busy;
  if (!os::Succeeded(wait)) {
    Failure(&mutex_failure_shown_, "Mutex hasn't been released !!!");
    return ReadResult::Failed;
  }
  mutex_failure_shown_ = false;
  if (free_event_.IsSet()) {
    mutex_.Release();
    return ReadResult::Empty;
  }
  if (AnsweredOpenWaiting()) {
    // The answer stays in the mailbox until its writer has read it and
    // freed the mailbox; it is not a new request.
    FreeIfWriterDied();
    mutex_.Release();
    return ReadResult::Empty;
  }

  // The record is judged, answered and composed from one copy: the mailbox
  // is shared memory that a process may write without taking the mutex,
  // and a field read twice could differ between its check and its use.
  // Only the answers are written back.
  TraceRecord& shared = mailbox_->Record;
  TraceRecord record = shared;
  const uint16_t kind = record.Kind;
  bool implicit_open = false;
  uint16_t new_direct = 0;
  // An open request gets its number written back to the mailbox, where the writer waits for it.
  // Number 0 tells the writer that no slot was left.
  if ((kind & trace::kKindOpen) != 0) {
    if ((kind & trace::kKindDirect) != 0) {
      bool created = false;
      record.DirectId = OpenDirectTrace(record, &created);
      if (created) new_direct = record.DirectId;
      shared.DirectId = record.DirectId;
    } else {
      record.Handle = OpenTraceHandle(record);
      shared.Handle = record.Handle;
      shared.PointMask = record.PointMask;
    }
  } else if ((kind & trace::kKindDirect) != 0) {
    const uint16_t id = record.DirectId;
    // The name comes from the table, not from the record, so the lines carry the name given at the
    // open. Clearing the field first and copying at most one byte less than its size keeps it
    // terminated.
    if (OwnsDirect(id, record.Pid)) {
      const std::string& name = directs_[id - 1].entry.name;
      std::fill(std::begin(record.Name), std::end(record.Name), '\0');
      name.copy(record.Name, trace::kTraceNameSize - 1);
      std::copy(std::begin(record.Name), std::end(record.Name), std::begin(shared.Name));
    } else if (id == 0) {
      // Text sent with id 0 opens a direct trace on the fly. If the same thread already has one of
      // that name, its id is reused and implicit_open stays false, so no second opening is
      // announced.
      record.DirectId = OpenDirectTrace(record, &implicit_open);
      if (implicit_open) new_direct = record.DirectId;
      if (record.DirectId == 0) bad_record_ = true;
      shared.DirectId = record.DirectId;
    } else {
      bad_record_ = true;
    }
  } else if (!OwnsHandle(record.Handle, record.Pid)) {
    bad_record_ = true;
  }
  // An open leaves the mailbox full until the writer has fetched the answer, so only the return
  // event is set. Other records need no answer and free the mailbox at once. Either event must be
  // set before the mutex is released, because AnsweredOpenWaiting relies on that.
  if ((kind & trace::kKindOpen) != 0) {
    return_event_.Set();
  } else {
    free_event_.Set();
  }
  mutex_.Release();

  // From here on only the private copy is used, so writers can fill the mailbox while the host and
  // the sink work.
  if (new_direct != 0) {
    host_.TraceOpened(kDirectCommandBase + new_direct,
                      FormatLine("%s(%d)", directs_[new_direct - 1].entry.name.c_str(), new_direct));
  }
  Compose(record, implicit_open);
  return ReadResult::Record;
}

// Changes only the traces open now; a later open takes its mask or flag from the saved settings or
// its defaults. 0xFFFF switches on points 1 to 16.
void Collector::SetAllOpen(bool shown) {
  for (HandleSlot& slot : handles_) {
    if (slot.state == SlotState::Open) slot.entry.mask = shown ? 0xFFFF : 0;
  }
  for (DirectSlot& slot : directs_) {
    if (slot.open) slot.entry.enabled = shown;
  }
}

// Handles one record per pass and asks for another after a record or a busy mutex. After an empty
// mailbox or a failure it asks for none. While the sink rereads its log the mailbox is left alone.
void Collector::ReadPass() {
  if (sink_.rereading()) {
    sink_.ReadLogLines();
    host_.ScheduleRead();
    return;
  }
  const ReadResult result = ReadMailbox();
  if (result == ReadResult::Record || result == ReadResult::Busy) host_.ScheduleRead();
}

// Gives the trace a slot and returns its number, or 0 when all slots are open. A saved mask wins
// over the requested one and is put into the record, from which ReadMailbox passes it back to the
// writer.
uint32_t Collector::OpenTraceHandle(TraceRecord& record) {
  const std::string name = FieldText(record.Name, trace::kTraceNameSize - 1);
  const std::optional<uint32_t> saved = saved_ != nullptr ? saved_->SavedMask(name) : std::nullopt;
  open_from_saved_ = saved.has_value();
  auto first_empty = [this] {
    return std::find_if(handles_.begin(), handles_.end(),
                        [](const HandleSlot& s) { return s.state == SlotState::Empty; });
  };
  auto slot = first_empty();
  if (slot == handles_.end()) {
    // Closed numbers are reused only once every number has been used.
    for (HandleSlot& s : handles_) {
      // All closed slots become empty together. Until then a closed number stays out of use, so a
      // late record with an old handle is not taken for a newer trace.
      if (s.state == SlotState::Closed) s.state = SlotState::Empty;
    }
    slot = first_empty();
  }
  if (slot == handles_.end()) return 0;
  TraceEntry entry;
  entry.name = name;
  for (size_t i = 0; i < trace::kTracePointCount; ++i) entry.point_names[i] = PointNameOf(record, i);
  entry.slot = static_cast<uint32_t>(slot - handles_.begin()) + 1;
  entry.owner_pid = record.Pid;
  entry.mask = record.PointMask;
  if (saved.has_value()) {
    entry.mask = saved.value();
    record.PointMask = entry.mask;
  } else if (settings_.auto_save && saved_ != nullptr) {
    saved_->AutoSave(entry);
  }
  slot->entry = std::move(entry);
  slot->state = SlotState::Open;
  return slot->entry.slot;
}

// Returns the id of an open trace with the same name, process and thread if there is one, with
// created false. Otherwise it takes the lowest free slot, or returns 0 when none is free.
uint16_t Collector::OpenDirectTrace(TraceRecord& record, bool* created) {
  *created = false;
  const std::string name = FieldText(record.Name, trace::kTraceNameSize - 1);
  const std::optional<bool> saved =
      saved_ != nullptr ? saved_->SavedDirectEnabled(name) : std::nullopt;
  open_from_saved_ = saved.has_value();
  for (const DirectSlot& slot : directs_) {
    if (slot.open && slot.entry.name == name && slot.entry.owner_tid == record.Tid &&
        slot.entry.owner_pid == record.Pid) {
      return static_cast<uint16_t>(slot.entry.slot);
    }
  }
  // Unlike handle numbers, a closed direct id is available again at once.
  auto slot = std::find_if(directs_.begin(), directs_.end(), [](const DirectSlot& s) { return !s.open; });
  if (slot == directs_.end()) return 0;
  DirectEntry entry;
  entry.name = name;
  entry.slot = static_cast<uint32_t>(slot - directs_.begin()) + 1;
  entry.owner_pid = record.Pid;
  entry.owner_tid = record.Tid;
  entry.enabled = saved.value_or(true);
  if (!saved && settings_.auto_save && saved_ != nullptr) saved_->AutoSaveDirect(entry);
  slot->entry = std::move(entry);
  slot->open = true;
  // Direct traces are counted here, since this is the one place that opens them; handles are
  // counted in Compose.
  ++open_count_;
  *created = true;
  return static_cast<uint16_t>(slot->entry.slot);
}

// Looks up the record's process and thread, adding and announcing whichever is new. The notices go
// straight to the sink, so no mask or flag can hide them. Both results are set on return.
void Collector::RegisterProcessThread(const TraceRecord& record, ProcessRef* process,
                                      TracedThread** thread) {
  const std::string margin(kNoticeMargin);
  *process = processes_.FindByPid(record.Pid);
  if (*process == nullptr) {
    const os::ProcessId handle = os::ProcessFromPid(static_cast<int32_t>(record.Pid));
    *process = processes_.AddProcess(record.Pid, FieldText(record.Module, trace::kTraceModuleSize - 1),
                                     handle);
    sink_.EmitLine(FormatLine("%sNew PID 0x%8.8lx: %lu, %s", margin.c_str(),
                              static_cast<unsigned long>(record.Pid),
                              static_cast<unsigned long>((*process)->seq), (*process)->program.c_str()));
    // Without a handle OnTimer skips the process, so its end is not noticed there.
    if (!handle) {
      sink_.PostOnly(FormatLine("%sPID 0x%8.8lx cannot be watched: no such process",
                                margin.c_str(), static_cast<unsigned long>(record.Pid)));
    }
  }
  *thread = (*process)->FindThreadByTid(record.Tid);
  if (*thread == nullptr) {
    *thread = &processes_.AddThread(**process, record.Tid);
    const std::string& program = (*process)->program;
    sink_.EmitLine(program.empty()
                       ? FormatLine("%sNew TID 0x%8.8lx: %lu", margin.c_str(),
                                    static_cast<unsigned long>(record.Tid),
                                    static_cast<unsigned long>((*thread)->seq))
                       : FormatLine("%sNew TID 0x%8.8lx: %lu, %s", margin.c_str(),
                                    static_cast<unsigned long>(record.Tid),
                                    static_cast<unsigned long>((*thread)->seq), program.c_str()));
  }
}

// Turns one record into lines. The kinds are tested in a fixed order, with open before close, then
// chunk, and plain text as what remains. An implicit open adds its own line first and then goes on
// to the record itself.
void Collector::Compose(const TraceRecord& record, bool implicit_open) {
  ProcessRef process;
  TracedThread* thread = nullptr;
  // Must come first, as the sequence numbers in every line are assigned here.
  RegisterProcessThread(record, &process, &thread);
  const uint32_t process_seq = process->seq;
  const std::string ptid = PairText(process_seq, thread->seq);
  const std::string thtp = PairText(record.Handle, record.Point);
  // Kept in a member because the close methods also run from the timer, where no record supplies a
  // time; they then print that of the last record composed.
  time_text_ = TimeText(record.Time);
  const char* time = time_text_.c_str();
  const std::string name = FieldText(record.Name, trace::kTraceNameSize - 1);
  const uint32_t h = record.Handle;
  const uint32_t d = record.DirectId;
  const uint32_t pid = record.Pid;
  const uint32_t tid = record.Tid;
  const uint16_t kind = record.Kind;

  if (implicit_open) {
    // The slot was filled in ReadMailbox, before the process had a sequence number, so it is added
    // now for use in the closing line.
    directs_[d - 1].entry.process_seq = process_seq;
    const bool saved = open_from_saved_;
    const std::string header = FormatLine("%s %5.5s %4s: ", time, ptid.c_str(), name.c_str());
    Emit(h, d, record.Point, pid, tid,
         FormatLine(saved ? "%sSaved direct trace ID %2.1i opened implicitly"
                          : "%sDirect trace ID %2.1i opened implicitly",
                    header.c_str(), static_cast<int>(d)));
  }

  if ((kind & trace::kKindOpen) != 0 && (kind & trace::kKindDirect) == 0) {
    const std::string indent = IndentFor(thread, 0, thtp.size());
    const bool saved = open_from_saved_;
    const std::string header =
        FormatLine("%s %5.5s %5.5s %s", time, ptid.c_str(), thtp.c_str(), indent.c_str());
    // With handle 0, the answer when no slot was left, Emit has no entry to test and lets this
    // line through; the method then returns without listing points or raising the count.
    Emit(h, 0, 0, pid, tid,
         FormatLine(saved ? "%sTrace handle %2.1i for saved \"%s\" opened:"
                          : "%sTrace handle %2.1i for \"%s\" opened:",
                    header.c_str(), static_cast<int>(h), name.c_str()));
    TraceEntry* entry = handle_entry(h);
    if (entry == nullptr) return;
    entry->process_seq = process_seq;
    for (uint32_t i = 1; i <= trace::kTracePointCount; ++i) {
      const bool on = ((record.PointMask >> (i - 1)) & 1) != 0;
      const std::string point_name = PointNameOf(record, i - 1);
      // A point that is off and has no name is left out; one that is on is listed even without a
      // name. With mask 0x5, points 1 and 3 are on.
      if (!on && point_name.empty()) continue;
      const std::string point_header = FormatLine("%s %5.5s %5.5s %s", time, ptid.c_str(),
                                                  PairText(h, i).c_str(), indent.c_str());
      // Point 0 is passed so that the list depends on the mask as a whole: even the points that
      // are off are shown, unless the mask is 0.
      Emit(h, 0, 0, pid, tid,
           FormatLine("%s Trace point %2.1i %s: %s", point_header.c_str(), static_cast<int>(i),
                      on ? " (on)" : "(off)", WithoutMnemonic(point_name).c_str()));
    }
    host_.TraceOpened(kHandleCommandBase + static_cast<int>(h),
                      FormatLine("%s (%i)", entry->name.c_str(), static_cast<int>(h)));
    ++open_count_;
    return;
  }

  if ((kind & trace::kKindOpen) != 0) {
    if (DirectEntry* entry = direct_entry(d)) entry->process_seq = process_seq;
    const std::string indent = IndentFor(thread, 0, name.size());
    const bool saved = open_from_saved_;
    const std::string header = FormatLine("%s %5.5s %i,%4s: %s", time, ptid.c_str(),
                                          static_cast<int>(d), name.c_str(), indent.c_str());
    Emit(0, d, 0, pid, tid,
         FormatLine(saved ? "%sSaved direct trace ID %2.1i opened" : "%sDirect trace ID %2.1i opened",
                    header.c_str(), static_cast<int>(d)));
    return;
  }

  if ((kind & trace::kKindClose) != 0) {
    // A bad close is dropped without a line, so a process cannot close a trace it does not own.
    if (bad_record_) return;
    if ((kind & trace::kKindDirect) != 0) {
      CloseDirectTrace(d, thread, &record, nullptr);
    } else {
      CloseTraceHandle(h, thread, &record, nullptr);
    }
    return;
  }

  // The length was set by the writer, so it is limited to the size of the text field before
  // anything is read by it.
  const size_t length = std::min<size_t>(record.TextLength, trace::kTraceTextSize);
  const bool direct = (kind & trace::kKindDirect) != 0;
  if ((kind & trace::kKindChunk) != 0) {
    const std::string header =
        direct ? FormatLine("%s %5.5s %4s,%i: ", time, ptid.c_str(), name.c_str(), static_cast<int>(d))
               : FormatLine("%s %5.5s %5.5s ", time, ptid.c_str(), thtp.c_str());
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.Text);
    // Each row covers 16 bytes: 40 bytes give rows 0000, 0010 and 0020, the last with 8 bytes. A
    // length of 0 gives no row.
    for (size_t offset = 0; offset < length; offset += 16) {
      Emit(h, d, record.Point, pid, tid,
           FormatLine("%s%4.4X:%s", header.c_str(), static_cast<unsigned>(offset),
                      DumpRow(bytes + offset, std::min<size_t>(16, length - offset)).c_str()));
    }
    return;
  }

  const std::string text = FieldText(record.Text, length);
  const char* mark = bad_record_ ? "#" : "";
  std::string line;
  if (direct) {
    const std::string indent = IndentFor(thread, record.LineFlags, name.size());
    line = FormatLine("%s%s %5.5s %i,%4s: %s%s", mark, time, ptid.c_str(), static_cast<int>(d),
                      name.c_str(), indent.c_str(), text.c_str());
  } else {
    const std::string indent = IndentFor(thread, record.LineFlags, thtp.size());
    line = FormatLine("%s%s %5.5s %5.5s %s%s", mark, time, ptid.c_str(), thtp.c_str(),
                      indent.c_str(), text.c_str());
  }
  // A bad text record is shown, marked with "#", only when the settings ask for it.
  if (bad_record_ && !settings_.bad_handle) return;
  Emit(h, d, record.Point, pid, tid, std::move(line));
}

// Serves both kinds of close: a record means the writer closed the handle, and null means its
// process ended, with owner supplying the thread. A handle that is not open is ignored.
void Collector::CloseTraceHandle(uint32_t handle, TracedThread* thread, const TraceRecord* record,
                                 TracedProcess* owner) {
  TraceEntry* entry = handle_entry(handle);
  if (entry == nullptr) return;
  host_.TraceClosed(kHandleCommandBase + static_cast<int>(handle));
  // The floor keeps the count from going below zero.
  open_count_ = std::max(open_count_ - 1, 0);
  const Closer closer = CloserOf(entry->owner_pid, thread, record, owner);
  thread = closer.thread;
  const uint32_t pid = closer.pid;
  const uint32_t tid = closer.tid;
  const std::string thtp = PairText(handle, 0);
  const std::string indent = IndentFor(thread, 0, thtp.size());
  const std::string header =
      FormatLine("%s %5.5s %5.5s %s", time_text_.c_str(),
                 PairText(entry->process_seq, thread != nullptr ? thread->seq : 0).c_str(),
                 thtp.c_str(), indent.c_str());
  Emit(handle, 0, 0, pid, tid,
       FormatLine(record != nullptr ? "%sTrace handle %2.1i for %s closed"
                                    : "%sTrace handle %2.1i for %s closed implicitly",
                  header.c_str(), static_cast<int>(handle), entry->name.c_str()));
  // Emptied only after Emit, which looks the entry up for its mask and name. The state becomes
  // Closed and not Empty, which holds the number back until OpenTraceHandle runs out of empty
  // slots.
  HandleSlot& slot = handles_[handle - 1];
  slot.entry = TraceEntry();
  slot.state = SlotState::Closed;
}

// Works like CloseTraceHandle, except that the slot can be taken again immediately.
void Collector::CloseDirectTrace(uint32_t id, TracedThread* thread, const TraceRecord* record,
                                 TracedProcess* owner) {
  DirectEntry* entry = direct_entry(id);
  if (entry == nullptr) return;
  host_.TraceClosed(kDirectCommandBase + static_cast<int>(id));
  open_count_ = std::max(open_count_ - 1, 0);
  const Closer closer = CloserOf(entry->owner_pid, thread, record, owner);
  thread = closer.thread;
  const uint32_t pid = closer.pid;
  const uint32_t tid = closer.tid;
  const std::string indent = IndentFor(thread, 0, entry->name.size());
  const std::string header =
      FormatLine("%s %5.5s %4s: %s", time_text_.c_str(),
                 PairText(entry->process_seq, thread != nullptr ? thread->seq : 0).c_str(),
                 entry->name.c_str(), indent.c_str());
  Emit(0, id, 0, pid, tid,
       FormatLine(record != nullptr ? "%sDirect trace ID %2.1i closed"
                                    : "%sDirect trace ID %2.1i closed implicitly",
                  header.c_str(), static_cast<int>(id)));
  // This must follow Emit, since a closed slot would make Emit drop the closing line.
  directs_[id - 1] = DirectSlot();
}

// Thread id 0 announces the end of the process: it is flagged as ended but keeps its entry under
// key 0, which CloserOf looks up for implicit closes. The traces stay open until ConfirmEnd closes
// them.
void Collector::OnThreadEnded(uint32_t pid, uint32_t tid) {
  bad_record_ = false;
  ProcessRef process = processes_.FindByPid(pid);
  if (process == nullptr) return;
  TracedThread* thread = process->FindThreadByTid(tid);
  if (thread != nullptr && thread->seq != 0) {
    const std::string margin(kNoticeMargin);
    const std::string line =
        process->program.empty()
            ? FormatLine("%sTID 0x%8.8lx: %lu; ended", margin.c_str(),
                         static_cast<unsigned long>(thread->tid), static_cast<unsigned long>(thread->seq))
            : FormatLine("%sTID 0x%8.8lx: %lu, %s; ended", margin.c_str(),
                         static_cast<unsigned long>(thread->tid),
                         static_cast<unsigned long>(thread->seq), process->program.c_str());
    Emit(0, 0, 0, pid, thread->tid, line);
    if (tid != 0) {
      // The thread pointer is invalid after this, so the line is emitted before it.
      process->threads.remove_if([tid](const TracedThread& t) { return t.tid == tid; });
    }
  }
  if (tid == 0) process->ended = true;
}

bool Collector::AnsweredOpenWaiting() const {
  // Every writer of an open request resets the return event while it holds
  // the mutex, and only the answer sets it: an open request in the full
  // mailbox with the event set has been answered.
  return (mailbox_->Record.Kind & trace::kKindOpen) != 0 && return_event_.IsSet();
}

// Called with the mutex held and an answered open in the mailbox. Only the writer would free it,
// so a dead one would leave it full for good.
void Collector::FreeIfWriterDied() {
  const auto writer = static_cast<int32_t>(mailbox_->Record.Pid);
  if (!os::IsAlive(os::ProcessFromPid(writer))) free_event_.Set();
}

// ReadPass stops asking for reads while an answered open waits, so the timer makes this check on
// its own. If the mutex is not obtained in time, the next tick tries again.
void Collector::FreeForDeadWriter() {
  if (!published_) return;
  if (!os::Succeeded(mutex_.Wait(kMutexWaitMs))) return;
  if (!free_event_.IsSet() && AnsweredOpenWaiting()) FreeIfWriterDied();
  mutex_.Release();
}

void Collector::OnTimer() {
  // The closing lines below do not belong to the last record, and a leftover true would make Emit
  // skip its filters.
  bad_record_ = false;
  FreeForDeadWriter();
  // Every live process is looked at, not only those that announced their
  // end: a killed writer announces nothing.
  std::vector<ProcessRef> ended;
  for (const ProcessRef& process : processes_.processes()) {
    // Collected first, because ConfirmEnd makes the registry forget the process, which must not
    // happen during the walk over its list.
    if (process->handle && !os::IsAlive(process->handle)) ended.push_back(process);
  }
  for (const ProcessRef& process : ended) ConfirmEnd(process);
  processes_.Prune();
}

// Closes the traces of a process found dead, announces its end and forgets it. The null record
// makes both close methods write "closed implicitly".
void Collector::ConfirmEnd(const ProcessRef& process) {
  for (uint32_t i = 1; i <= kMaxTraceHandles; ++i) {
    if (OwnsHandle(i, process->pid)) CloseTraceHandle(i, nullptr, nullptr, process.get());
    // OwnsDirect returns false beyond its own limit, so i needs no separate bound here.
    if (OwnsDirect(i, process->pid)) CloseDirectTrace(i, nullptr, nullptr, process.get());
  }
  const std::string margin(kNoticeMargin);
  // The line names a thread only when the process has exactly one; otherwise it carries 0.
  const uint32_t tid = process->threads.size() == 1 ? process->threads.front().tid : 0;
  sink_.EmitLine(process->program.empty()
                     ? FormatLine("%sPID 0x%8.8lx: %lu; ended", margin.c_str(),
                                  static_cast<unsigned long>(process->pid),
                                  static_cast<unsigned long>(process->seq))
                     : FormatLine("%sPID 0x%8.8lx: %lu, %s; ended", margin.c_str(),
                                  static_cast<unsigned long>(process->pid),
                                  static_cast<unsigned long>(process->seq), process->program.c_str()),
                 tid, {}, process);
  // Comes last because Emit finds the process by its id to attach it to the closing lines.
  processes_.Forget(*process);
}

// Drops the line if its trace is switched off or no longer open, and otherwise passes it on with
// the trace's name. A direct id takes precedence over a handle. Lines of bad records, and those
// with neither number, pass unfiltered and without a name.
void Collector::Emit(uint32_t handle, uint32_t direct, uint32_t point, uint32_t pid, uint32_t tid,
                     std::string text) {
  std::string name;
  if (direct != 0 && !bad_record_) {
    const DirectEntry* entry = direct_entry(direct);
    if (entry == nullptr || !entry->enabled) return;
    name = entry->name;
  } else if (direct == 0 && handle != 0 && !bad_record_) {
    const TraceEntry* entry = handle_entry(handle);
    if (entry == nullptr || !MaskShows(entry->mask, point)) return;
    name = entry->name;
  }
  sink_.EmitLine(std::move(text), tid, std::move(name), processes_.FindByPid(pid));
}

}  // namespace yk::tracer
