// The writing side of the trace mailbox (internal to yktrace).
//
// One MailboxWriter per process holds the view of the mailbox section, the
// collector's mutex and events once opened, the collector process it last
// saw and the two registered message ids. It is created on the first call
// of the library, not when the library is loaded, so that a process binds
// to the installation (YKHOME) it runs in when it first traces. It is not
// destroyed at process end: threads may trace while the process exits.
//
// Thread-safe: any thread may call CollectorPresent and Send at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lib/common/trace/trace_mailbox.h"

namespace yk::trace {

class MailboxWriter {
 public:
  // The process's writer; its view may be null when the section cannot be
  // opened (then nothing is ever sent).
  static MailboxWriter& Instance();
  // The writer when some call has created it, else nullptr (for the unload
  // and thread-end notifications, which must not create it).
  static MailboxWriter* InstanceIfCreated();
  // Lets go of the writer: its view, mutex and events are closed and the
  // next call of the library binds a new writer to the installation current
  // then. A product process runs in one installation for its life and never
  // calls this; a test that switches installations in-process does, when no
  // thread of the process traces and no collector of the process uses the
  // view (OpenTraceMailbox) any more.
  static void Rebind();
  // The writer, bound afresh first when it is bound to another installation
  // than the current one (only a test switches installations). For
  // collectors, which take their view of the mailbox from it.
  static MailboxWriter& InstanceOfCurrentInstallation();

  TraceBuffer* view() const { return view_; }
  // The program's file name, lower-cased, at most 63 characters.
  const std::string& module_name() const { return module_name_; }

  // Judges afresh whether a collector runs: its process id and window are
  // published in the mailbox, that process lives, and the mutex and both
  // events are open. Opens the named objects on first need.
  bool CollectorPresent();

  // Which collector CollectorPresent found present last: a number that
  // changes whenever it finds one other than the one before (another
  // process, or the same process with another window), never 0 once one
  // was found. Whatever a collector handed out (trace handles) means
  // nothing to the next one; a caller that keeps the number beside what it
  // was given can tell with one compare. Read after CollectorPresent.
  uint32_t collector_generation() const;

  // Hands one record to the collector. For an open request (Kind bit
  // kKindOpen) the collector's answer is copied back into `record`'s
  // Handle and DirectId (both 0 when it did not answer). Waits at most
  // kRecordWaitLimitMs in all; false when the record was dropped.
  bool Send(TraceRecord& record);

  // Tells the collector that a thread (`tid` non-zero) or the whole process
  // (`tid` 0) of this process ended. Never waits.
  void PostThreadEnded(uint32_t tid);

  // The process unloads the library: a collector that unloads clears its
  // own fields; any other process tells the collector that it ended.
  void ProcessDetach();

  struct Objects;  // the platform objects, in mailbox_writer.cc

 private:
  MailboxWriter();
  ~MailboxWriter();
  MailboxWriter(const MailboxWriter&) = delete;
  MailboxWriter& operator=(const MailboxWriter&) = delete;
  // Creates the writer unless another thread did first.
  static MailboxWriter& Create();
  // Creates the writer, bound to the current installation; the caller holds
  // the lock that guards creating and dropping it.
  static MailboxWriter& BindLocked();
  // Sets the free event of a mailbox left full by a writer that died in the
  // middle of an open request (nobody else ever would), and wakes the
  // collector for a record whose writer died before it could. Waits at most
  // `mutex_wait_ms` for the mutex.
  void RecoverFromDeadWriter(int64_t mutex_wait_ms);
  // Remembers the mailbox as a collector that does not answer leaves it:
  // as it is now, or (`handed_over`) holding that record, not yet taken.
  void NoteStuckMailbox(const TraceRecord* handed_over);
  // Whether the mailbox is still exactly as NoteStuckMailbox saw it: the
  // collector has taken nothing since, so a record only tries once.
  bool StuckSinceLastWait();
  // Whether the full mailbox holds a record left unread far past the time
  // its writer could wait (`now` is the time of the record to send): the
  // collector takes no records, and a new writer only tries.
  bool LeftUnread(const TraceTime& now);
  // With the mutex held and the mailbox free: whether the record in it is an
  // open request that its writer gave up waiting for lately, so that the
  // collector is not answering and an open request to send is dropped at
  // once.
  bool OpenGivenUpLately(const TraceTime& now);
  bool WaitForAnswer(TraceRecord& record, std::chrono::steady_clock::time_point deadline);

  Objects* objects_;
  TraceBuffer* view_ = nullptr;
  std::string module_name_;
  std::string installation_;  // tag of the installation bound to
  uint32_t wakeup_message_ = 0;
  uint32_t pidtid_message_ = 0;
};

}  // namespace yk::trace
