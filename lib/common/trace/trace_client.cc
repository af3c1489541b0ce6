#include "lib/common/trace/trace_client.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lib/common/trace/mailbox_writer.h"
#include "lib/os/clock.h"
#include "lib/os/library.h"
#include "lib/os/process.h"

namespace yk::trace {
namespace {

// Open traces of this process. A user's handle is a slot number + 1; a
// direct trace's id is the collector's id, kept in the slot of that number
// (see AllocateDirectId).
//
// A handle number or direct id means something only to the collector that
// gave it: a collector that starts after another ended (a restarted viewer)
// has never heard of it and would take every line sent with it for a bad
// one. So each slot keeps, beside the number, the generation of the
// collector that gave it (MailboxWriter::collector_generation) and what the
// open asked for; a line for a trace of another generation first asks the
// present collector again, as a newly started program would, and goes with
// its answer.
struct OpenRequest {
  uint16_t kind;  // kKindHandleOpen or kKindDirectOpen
  char name[kTraceNameSize];
  char point_names[kTracePointCount * kTracePointNameSize];
  uint32_t point_mask;
  uint16_t line_flags;
};

struct TraceSlot {
  // The collector's handle number or direct id in the low half (0: that
  // collector gave none), its generation in the high half; 0 while the
  // slot is free.
  std::atomic<uint64_t> issued{0};
  // Written before `issued` is published, read only after it was seen.
  OpenRequest request{};
};

// A slot taken by Claim while it copies the request in.
constexpr uint64_t kSlotFilling = ~uint64_t{0};

constexpr size_t kHandleSlots = 1024;
std::array<TraceSlot, kHandleSlots> g_handle_slots{};
// Direct ids are the collector's, which gives few (a few dozen).
constexpr size_t kDirectSlots = 256;
std::array<TraceSlot, kDirectSlots> g_direct_slots{};
// Asking again is rare (once per open trace for each collector), so one
// lock serves all slots; it makes the threads that trace on one handle ask
// once between them.
std::mutex g_reopen_lock;

uint64_t Issued(uint32_t generation, uint32_t collector_handle) {
  return uint64_t{generation} << 32 | collector_handle;
}
uint32_t GenerationOf(uint64_t issued) { return static_cast<uint32_t>(issued >> 32); }
uint32_t CollectorHandleOf(uint64_t issued) { return static_cast<uint32_t>(issued); }

// Slot `number` of `slots` (numbers count from 1); nullptr for 0 and for a
// number out of range.
template <size_t N>
TraceSlot* SlotNumbered(std::array<TraceSlot, N>& slots, uint32_t number) {
  return number == 0 || number > N ? nullptr : &slots[number - 1];
}

// What `slot` holds; 0 for none and for a slot that is not open.
uint64_t IssuedIn(const TraceSlot* slot) {
  if (slot == nullptr) return 0;
  const uint64_t issued = slot->issued.load(std::memory_order_acquire);
  return issued == kSlotFilling ? 0 : issued;
}

// The slot of a user's handle; nullptr for 0 and for a value out of range.
TraceSlot* SlotOf(uint32_t handle) { return SlotNumbered(g_handle_slots, handle); }

// What a slot holds for a user's handle; 0 for a handle that is not open.
uint64_t IssuedOf(uint32_t handle) { return IssuedIn(SlotOf(handle)); }

// Takes `slot` for `request`, given `issued`, when it is free.
bool Claim(TraceSlot& slot, const OpenRequest& request, uint64_t issued) {
  uint64_t expected = 0;
  if (!slot.issued.compare_exchange_strong(expected, kSlotFilling)) return false;
  slot.request = request;
  slot.issued.store(issued, std::memory_order_release);
  return true;
}

uint32_t AllocateHandle(const OpenRequest& request, uint32_t generation,
                        uint32_t collector_handle) {
  for (size_t i = 0; i < kHandleSlots; ++i) {
    if (Claim(g_handle_slots[i], request, Issued(generation, collector_handle))) {
      return static_cast<uint32_t>(i + 1);
    }
  }
  return 0;
}

void FreeHandle(uint32_t handle) {
  if (TraceSlot* slot = SlotOf(handle)) slot->issued.store(0, std::memory_order_release);
}

// The slot of a direct id; nullptr for 0 and for an id out of range.
TraceSlot* DirectSlotOf(uint16_t id) { return SlotNumbered(g_direct_slots, id); }

// What the slot of direct id `id` holds; 0 for an id that was not opened
// here (it is then sent as it is).
uint64_t DirectIssuedOf(uint16_t id) { return IssuedIn(DirectSlotOf(id)); }

// The id the caller holds for the direct trace the collector of
// `generation` opened as `answer`. That is `answer` itself, in its slot,
// so that callers see the collector's id as ever; only when that slot
// still holds a trace opened with an earlier collector is another free
// slot's number used. The same trace opened again on one thread (the
// collector answers it with the id it gave before) shares the slot. With
// no slot free the id is held unfollowed, as given.
uint16_t AllocateDirectId(const OpenRequest& request, uint32_t generation, uint16_t answer) {
  const uint64_t issued = Issued(generation, answer);
  if (TraceSlot* slot = DirectSlotOf(answer)) {
    if (slot->issued.load(std::memory_order_acquire) == issued) return answer;
    if (Claim(*slot, request, issued)) return answer;
  }
  for (size_t i = 0; i < kDirectSlots; ++i) {
    if (Claim(g_direct_slots[i], request, issued)) return static_cast<uint16_t>(i + 1);
  }
  return answer;
}

// Per-thread state, created on the thread's first use of the library, so
// that threads which existed before the library was loaded have it too.
// When the thread ends the collector is told.
struct ThreadState {
  char line[kTraceTextSize] = {};
  int32_t tid = os::CurrentTid();

  ThreadState() = default;
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
  ~ThreadState() {
    // The main thread's end is the process's end, told by the unload.
    if (tid == os::CurrentPid()) return;
    if (MailboxWriter* writer = MailboxWriter::InstanceIfCreated()) {
      writer->PostThreadEnded(static_cast<uint32_t>(tid));
    }
  }
};

ThreadState& CurrentThreadState() {
  thread_local ThreadState state;
  return state;
}

// Length of `text` up to its NUL, but at most `limit`.
size_t BoundedLength(const char* text, size_t limit) {
  const void* nul = std::memchr(text, '\0', limit);
  return nul == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(nul) - text);
}

// Copies at most size - 1 characters of `text` (null: none) and a NUL;
// returns the number copied.
size_t CopyText(char* target, size_t size, const char* text) {
  size_t length = text == nullptr ? 0 : BoundedLength(text, size - 1);
  if (length != 0) std::memcpy(target, text, length);
  target[length] = '\0';
  return length;
}

TraceTime LocalTimeNow() {
  const os::CalendarTime t = os::LocalTime(os::Now());
  return TraceTime{static_cast<uint16_t>(t.year),   static_cast<uint16_t>(t.month),
                   static_cast<uint16_t>(t.day_of_week), static_cast<uint16_t>(t.day),
                   static_cast<uint16_t>(t.hour),   static_cast<uint16_t>(t.minute),
                   static_cast<uint16_t>(t.second), static_cast<uint16_t>(t.millisecond)};
}

// A zero-filled record with the writer's fields set; the caller sets the
// kind, the name and the text.
TraceRecord NewRecord(const MailboxWriter& writer, uint16_t kind, uint32_t handle,
                      uint16_t point, uint16_t line_flags, uint16_t direct_id) {
  CurrentThreadState();  // so that the collector hears when this thread ends
  TraceRecord record{};
  record.Pid = static_cast<uint32_t>(os::CurrentPid());
  record.Tid = static_cast<uint32_t>(os::CurrentTid());
  record.Time = LocalTimeNow();
  record.Kind = kind;
  record.Handle = handle;
  record.Point = point;
  record.LineFlags = line_flags;
  record.DirectId = direct_id;
  CopyText(record.Module, sizeof record.Module, writer.module_name().c_str());
  return record;
}

void SetText(TraceRecord& record, const char* text) {
  record.TextLength = static_cast<uint16_t>(CopyText(record.Text, sizeof record.Text, text));
}

// Formats the record's text like printf, cut to its field as SetText cuts.
void FormatText(TraceRecord& record, const char* format, va_list args) {
  if (format == nullptr || std::vsnprintf(record.Text, sizeof record.Text, format, args) < 0) {
    record.Text[0] = '\0';
  }
  record.TextLength = static_cast<uint16_t>(BoundedLength(record.Text, sizeof record.Text - 1));
}

// Sends a dump: the title as a text record of `text_kind`, then the data in
// chunks of `chunk_kind`; chunk offsets go into the line flags when
// `offsets_in_flags`. A dropped record ends the dump.
void SendDump(MailboxWriter& writer, TraceRecord record, uint16_t text_kind, uint16_t chunk_kind,
              bool offsets_in_flags, const void* data, uint16_t length, const char* title) {
  record.Kind = text_kind;
  SetText(record, title);
  if (!writer.Send(record)) return;
  const auto* bytes = static_cast<const char*>(data);
  if (bytes == nullptr) return;
  record.Kind = chunk_kind;
  for (size_t offset = 0; offset < length; offset += kTraceTextSize) {
    const size_t chunk = std::min<size_t>(kTraceTextSize, length - offset);
    std::memset(record.Text, 0, sizeof record.Text);
    std::memcpy(record.Text, bytes + offset, chunk);
    record.TextLength = static_cast<uint16_t>(chunk);
    record.LineFlags = offsets_in_flags ? static_cast<uint16_t>(offset) : 0;
    if (!writer.Send(record)) return;
  }
}

// The open request of a trace, with `request`'s fields.
TraceRecord OpenRecord(const MailboxWriter& writer, const OpenRequest& request) {
  TraceRecord record = NewRecord(writer, request.kind, 0, 0, request.line_flags, 0);
  record.PointMask = request.point_mask;
  std::memcpy(record.Name, request.name, sizeof record.Name);
  std::memcpy(PointNameAt(record, 0), request.point_names, sizeof request.point_names);
  return record;
}

// The collector's handle number or direct id for the open trace in `slot`
// (`issued` as last read from it), asking the present collector for one
// when another collector gave it. 0 when this collector gives none; it is
// then not asked again.
uint32_t CollectorHandleFor(MailboxWriter& writer, TraceSlot& slot, uint64_t issued) {
  const uint32_t generation = writer.collector_generation();
  if (GenerationOf(issued) == generation) return CollectorHandleOf(issued);
  std::lock_guard guard(g_reopen_lock);
  issued = slot.issued.load(std::memory_order_acquire);
  if (issued == 0 || issued == kSlotFilling) return 0;  // closed meanwhile
  if (GenerationOf(issued) == generation) return CollectorHandleOf(issued);
  TraceRecord record = OpenRecord(writer, slot.request);
  uint32_t answer = 0;
  if (writer.Send(record)) answer = slot.request.kind == kKindDirectOpen ? record.DirectId : record.Handle;
  // A close meanwhile wins: the slot stays free.
  slot.issued.compare_exchange_strong(issued, Issued(generation, answer));
  return answer;
}

// For a text record of an open handle trace while a collector runs: fills
// `record` and gives the writer; nullptr otherwise (nothing to send).
MailboxWriter* StartHandleText(uint32_t handle, uint16_t point, uint16_t line_flags,
                               TraceRecord& record) {
  const uint64_t issued = IssuedOf(handle);
  if (issued == 0) return nullptr;
  MailboxWriter& writer = MailboxWriter::Instance();
  if (!writer.CollectorPresent()) return nullptr;
  const uint32_t collector_handle = CollectorHandleFor(writer, *SlotOf(handle), issued);
  if (collector_handle == 0) return nullptr;
  record = NewRecord(writer, kKindHandleText, collector_handle, point, line_flags, 0);
  return &writer;
}

const char* DirectName(const char* name) { return name == nullptr ? "Unknown" : name; }

// For a direct text record on id `id` (as its caller holds it) while a
// collector runs: fills `record` with the present collector's id for it
// and name `name`, and gives the writer; nullptr otherwise (nothing to
// send). An id not opened here goes as it is (0 asks the collector to open
// the trace under `name`).
MailboxWriter* StartDirectText(uint16_t id, const char* name, uint16_t line_flags,
                               TraceRecord& record) {
  const uint64_t issued = DirectIssuedOf(id);
  MailboxWriter& writer = MailboxWriter::Instance();
  if (!writer.CollectorPresent()) return nullptr;
  uint16_t collector_id = id;
  if (issued != 0) {
    collector_id = static_cast<uint16_t>(CollectorHandleFor(writer, *DirectSlotOf(id), issued));
    if (collector_id == 0) return nullptr;
  }
  record = NewRecord(writer, kKindDirectText, 0, 0, line_flags, collector_id);
  CopyText(record.Name, sizeof record.Name, DirectName(name));
  return &writer;
}

void ProcessDetach() {
  if (MailboxWriter* writer = MailboxWriter::InstanceIfCreated()) writer->ProcessDetach();
}
YK_ON_LIBRARY_UNLOAD(ProcessDetach)

}  // namespace

TraceBuffer* OpenTraceMailbox() { return MailboxWriter::InstanceOfCurrentInstallation().view(); }

void RebindTraceMailbox() { MailboxWriter::Rebind(); }

}  // namespace yk::trace

using yk::trace::MailboxWriter;
using yk::trace::TraceRecord;
namespace trace = yk::trace;

extern "C" {

char* KvrtTrcBuffer() { return trace::CurrentThreadState().line; }

int32_t KvrtTrcInit(const char* name, const char (*pointNames)[20], uint32_t pointMask,
                    uint16_t lineFlags, uint32_t* handle) {
  if (handle == nullptr) return 0;
  *handle = 0;
  MailboxWriter& writer = MailboxWriter::Instance();
  if (!writer.CollectorPresent()) return 0;
  const uint32_t generation = writer.collector_generation();
  trace::OpenRequest request{};
  request.kind = trace::kKindHandleOpen;
  request.point_mask = pointMask;
  request.line_flags = lineFlags;
  trace::CopyText(request.name, sizeof request.name, name);
  for (size_t i = 0; pointNames != nullptr && i < trace::kTracePointCount; ++i) {
    char* point_name = request.point_names + i * trace::kTracePointNameSize;
    // The table's names are 20 bytes each and need not be terminated.
    const size_t length = trace::BoundedLength(pointNames[i], trace::kTracePointNameSize - 1);
    std::memcpy(point_name, pointNames[i], length);
    if (char* tilde = static_cast<char*>(std::memchr(point_name, '~', length))) *tilde = '&';
  }
  TraceRecord record = trace::OpenRecord(writer, request);
  if (writer.Send(record) && record.Handle != 0) {
    *handle = trace::AllocateHandle(request, generation, record.Handle);
  }
  return 0;
}

int32_t KvrtTrcTerm(const char* name, uint32_t* handle) {
  if (handle == nullptr || *handle == 0) return 0;
  const uint64_t issued = trace::IssuedOf(*handle);
  // A close never binds a writer (one let go of by a rebind, or at the
  // process's end after its shared objects were cleared): without one there
  // is no collector to tell.
  MailboxWriter* writer = MailboxWriter::InstanceIfCreated();
  if (writer != nullptr && trace::CollectorHandleOf(issued) != 0) {
    // A handle that another collector gave means nothing to this one (it
    // may even be one of this one's own numbers): nothing to close there.
    if (writer->CollectorPresent() &&
        trace::GenerationOf(issued) == writer->collector_generation()) {
      TraceRecord record = trace::NewRecord(*writer, trace::kKindHandleClose,
                                            trace::CollectorHandleOf(issued), 0, 0, 0);
      trace::CopyText(record.Name, sizeof record.Name, name);
      writer->Send(record);
    }
  }
  trace::FreeHandle(*handle);
  *handle = 0;
  return 0;
}

int32_t KvrtTrcMsg(const char* text, uint16_t point, uint16_t lineFlags, uint32_t handle) {
  TraceRecord record;
  if (MailboxWriter* writer = trace::StartHandleText(handle, point, lineFlags, record)) {
    trace::SetText(record, text);
    writer->Send(record);
  }
  return 0;
}

int32_t KvrtTrcVPrintf(uint32_t handle, uint16_t point, uint16_t lineFlags, const char* format,
                       va_list args) {
  TraceRecord record;
  if (MailboxWriter* writer = trace::StartHandleText(handle, point, lineFlags, record)) {
    trace::FormatText(record, format, args);
    writer->Send(record);
  }
  return 0;
}

int32_t KvrtTrcPrintf(uint32_t handle, uint16_t point, uint16_t lineFlags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(handle, point, lineFlags, format, args);
  va_end(args);
  return 0;
}

int32_t KvrtTrcDump(const void* data, uint16_t length, const char* title, uint16_t point,
                    uint16_t lineFlags, uint32_t handle) {
  TraceRecord record;
  if (MailboxWriter* writer = trace::StartHandleText(handle, point, lineFlags, record)) {
    trace::SendDump(*writer, record, trace::kKindHandleText, trace::kKindHandleChunk, true, data,
                    length, title);
  }
  return 0;
}

int32_t KvrtTrcInitDirect(const char* name, uint16_t* id) {
  if (id == nullptr) return 0;
  *id = 0;
  MailboxWriter& writer = MailboxWriter::Instance();
  if (!writer.CollectorPresent()) return 0;
  const uint32_t generation = writer.collector_generation();
  trace::OpenRequest request{};
  request.kind = trace::kKindDirectOpen;
  trace::CopyText(request.name, sizeof request.name, name);
  TraceRecord record = trace::OpenRecord(writer, request);
  if (writer.Send(record) && record.DirectId != 0) {
    *id = trace::AllocateDirectId(request, generation, record.DirectId);
  }
  return 0;
}

int32_t KvrtTrcMsgDirect(uint16_t id, const char* name, const char* text, uint16_t lineFlags) {
  TraceRecord record;
  if (MailboxWriter* writer = trace::StartDirectText(id, name, lineFlags, record)) {
    trace::SetText(record, text);
    writer->Send(record);
  }
  return 0;
}

int32_t KvrtTrcVPrintfDirect(uint16_t id, const char* name, uint16_t lineFlags, const char* format,
                             va_list args) {
  if (id == 0) return 0;
  TraceRecord record;
  if (MailboxWriter* writer = trace::StartDirectText(id, name, lineFlags, record)) {
    trace::FormatText(record, format, args);
    writer->Send(record);
  }
  return 0;
}

int32_t KvrtTrcPrintfDirect(uint16_t id, const char* name, uint16_t lineFlags, const char* format,
                            ...) {
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintfDirect(id, name, lineFlags, format, args);
  va_end(args);
  return 0;
}

int32_t KvrtTrcDumpDirect(uint16_t id, const char* name, const void* data, uint16_t length,
                          const char* title, uint16_t lineFlags) {
  TraceRecord record;
  if (MailboxWriter* writer = trace::StartDirectText(id, name, lineFlags, record)) {
    trace::SendDump(*writer, record, trace::kKindDirectText, trace::kKindDirectChunk, false, data,
                    length, title);
  }
  return 0;
}

int32_t KvrtTrcTermDirect(const char* name, uint16_t* id) {
  const uint16_t held = id == nullptr ? 0 : *id;
  const uint64_t issued = trace::DirectIssuedOf(held);
  // As for a handle's close, no writer is bound for it.
  MailboxWriter* writer = MailboxWriter::InstanceIfCreated();
  if (writer != nullptr && writer->CollectorPresent()) {
    // An id not opened here goes as it is. One opened here goes as the
    // collector that gave it knows it, and not at all to another (to which
    // it means nothing, or is even one of its own ids).
    uint16_t collector_id = held;
    if (issued != 0) {
      const bool same = trace::GenerationOf(issued) == writer->collector_generation();
      collector_id = same ? static_cast<uint16_t>(trace::CollectorHandleOf(issued)) : 0;
    }
    if (issued == 0 || collector_id != 0) {
      TraceRecord record =
          trace::NewRecord(*writer, trace::kKindDirectClose, 0, 0, 0, collector_id);
      trace::CopyText(record.Name, sizeof record.Name, trace::DirectName(name));
      writer->Send(record);
    }
  }
  if (issued != 0) trace::DirectSlotOf(held)->issued.store(0, std::memory_order_release);
  if (id != nullptr) *id = 0;
  return 0;
}

int32_t KvrtTrcSetPts() { return 0; }
int32_t KvrtTrcGetPts() { return 0; }

}  // extern "C"
