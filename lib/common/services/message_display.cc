// The message display: the kept message of the listener and of each channel
// program, and the record of every message in the channel log.
#include "lib/common/services/message_display.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "lib/common/services/channel_log.h"
#include "lib/common/services/code_text.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/clock.h"
#include "lib/os/library.h"
#include "lib/os/process.h"
#include "yk/ykqi.h"

// Each displayed message takes one path: the exported call traces it, decides by process id
// whether the caller is the listener, stores it in shared memory if the matching precedence rule
// allows, and then appends a log record when the log has a size. A message that the rule refuses
// to store is still logged. Both stores build one 204-byte image and copy it over consecutive
// fields, so this assertion ties the control block's layout to KeptMessage. Two pieces of process
// state outlive a call: the library entries, resolved once, and the echo program name, which
// decides whether errors also go to standard error.
static_assert(offsetof(CSCtrlBlock, ListenerMsgText3) + 64 - offsetof(CSCtrlBlock, ListenerMsgCode) ==
              sizeof(yk::common::KeptMessage));

namespace yk::common {
namespace {

using trace::Line;

constexpr uint16_t kFunctionDisplayMessage = 22;
constexpr uint32_t kWarningBit = 0x10000000;
constexpr uint32_t kErrorBit = 0x20000000;
constexpr uint32_t kSevereBit = 0x40000000;
constexpr uint32_t kSeverityBits = kWarningBit | kErrorBit | kSevereBit;

constexpr uint32_t kNormalChannelEnd = 0x00009001;
constexpr uint32_t kDiscIntervalExpired = 0x00009545;
constexpr uint32_t kConnectionClosed = 0x20009209;

constexpr size_t kNameLength = 20;

// The entries of the channel library and of the forwarding library the
// display calls, loaded by name once per process and kept loaded for its
// life. A null entry was not found.
struct ChannelEntries {
  decltype(&rrxAccessStatusTable) access_table = nullptr;
  decltype(&rrxReleaseStatusTable) release_table = nullptr;
  decltype(&rrxGetNextStatusEntry) next_entry = nullptr;
  decltype(&rrxReleaseStatusEntry) release_entry = nullptr;
  void (*connect)(const char*, YKHCONN*, int32_t*, int32_t*) = nullptr;
  void (*disconnect)(YKHCONN*, int32_t*, int32_t*) = nullptr;

  // The walk needs all four calls, as whatever it obtains it must also release. The two connection
  // entries are left out of the test, because the walk also runs without a connection.
  bool has_table() const {
    return access_table != nullptr && release_table != nullptr && next_entry != nullptr &&
           release_entry != nullptr;
  }
};

// The cast gives the untyped address the type deduced from the target field, so the declared
// prototype must agree with the exported function. An unloaded library leaves null, which is
// tested before each call.
template <typename Function>
void Resolve(const os::Library& library, const char* name, Function* entry) {
  *entry = library ? reinterpret_cast<Function>(library.Symbol(name)) : nullptr;
}

const ChannelEntries& LoadChannelEntries() {
  static ChannelEntries entries;
  static std::once_flag loaded;
  // Threads that arrive during the first load wait in call_once, so none sees half-filled entries.
  // A failed load is not tried again.
  std::call_once(loaded, [] {
    os::Library channel = os::Library::Load("ykmca");
    Resolve(channel, "rrxAccessStatusTable", &entries.access_table);
    Resolve(channel, "rrxReleaseStatusTable", &entries.release_table);
    Resolve(channel, "rrxGetNextStatusEntry", &entries.next_entry);
    Resolve(channel, "rrxReleaseStatusEntry", &entries.release_entry);
    os::Library forwarding = os::Library::Load("ykmcaapi");
    Resolve(forwarding, "YKCONN", &entries.connect);
    Resolve(forwarding, "YKDISC", &entries.disconnect);
    if (!channel) Line(kTracePointGeneral, "No channel library: %s", channel.error_text().c_str());
    // The entries stay valid for the process's life.
    channel.Release();
    forwarding.Release();
  });
  return entries;
}

KeptMessage MakeKeptMessage(uint32_t code, const MessageInserts& inserts) {
  KeptMessage kept;
  std::memset(&kept, 0, sizeof kept);
  kept.Code = code;
  kept.Insert1 = inserts.Insert1;
  kept.Insert2 = inserts.Insert2;
  auto keep_text = [](char (&field)[64], const char* text) {
    // At most 63 bytes are read, and the last byte keeps the NUL of the memset: a 70-character
    // insert is cut to 63, a 5-character one is followed by 59 NULs.
    if (text != nullptr) std::memcpy(field, text, strnlen(text, sizeof field - 1));
  };
  keep_text(kept.Text1, inserts.Text1);
  keep_text(kept.Text2, inserts.Text2);
  keep_text(kept.Text3, inserts.Text3);
  return kept;
}

// The listener keeps its message in the control block; only the listener
// process writes that area, so no lock is taken.
void KeepForListener(uint32_t code, const MessageInserts& inserts) {
  Line(kTracePointGeneral, "Called by listener; previous code was 0x%8.8lx",
       static_cast<unsigned long>(CSCtrl->ListenerMsgCode));
  if (!SeverityRuleHolds(CSCtrl->ListenerMsgCode, code)) return;
  Line(kTracePointGeneral, "Saving Info");
  const KeptMessage kept = MakeKeptMessage(code, inserts);
  // The copy runs on past ListenerMsgCode over the fields behind it: 12 bytes of code and inserts,
  // then 3 * 64 bytes of text.
  std::memcpy(&CSCtrl->ListenerMsgCode, &kept, sizeof kept);
}

// Stores the message in the status entry of this process, when it has one
// and the channel rule lets it; `name` becomes that entry's channel name.
// The walk holds the status mutex through the work area's depth, so the
// entry cannot be claimed by another process between the look-up and the
// write.
void KeepForChannel(uint32_t code, const MessageInserts& inserts, uint32_t pid,
                    std::string& name) {
  Line(kTracePointGeneral, "Called by channel PID %i", static_cast<int>(pid));
  const ChannelEntries& channel = LoadChannelEntries();
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  YKHCONN hconn = -1;
  // Starting as failed makes the connection optional: when YKCONN was not found, the disconnect at
  // the end is skipped too.
  int32_t comp_code = YKCC_FAILED, reason = 0;
  if (channel.connect != nullptr) {
    channel.connect("", &hconn, &comp_code, &reason);
    if (comp_code != YKCC_FAILED) work.Hconn = hconn;
  }
  if (channel.has_table() && channel.access_table(1, &work) == 0) {
    // A negative interval waits without limit. A mutex whose last owner died is acquired all the
    // same, so both results count as held and need the release below. With any other result the
    // walk still looks for the channel name, but nothing is stored.
    const uint32_t taken = xcsRequestMutexSem(work.StatusMutex, -1);
    const bool held = taken == xecOK || taken == xecL_W_SEM_OWNER_DIED;
    if (held) ++work.StatusMutexDepth;
    rrxStatusHandle* handle = nullptr;
    rrxChannelStatus status;
    bool found = false;
    for (;;) {
      // The earlier handle is released only after the next entry has been asked for, since
      // next_entry is passed it as the position to go on from.
      rrxStatusHandle* previous = handle;
      if (channel.next_entry(&handle, &status, &work) != 0) break;
      channel.release_entry(previous, &work);
      Line(kTracePointGeneral, "Looking at channel %.20s, PID %i", status.Sync.ChannelName,
           static_cast<int>(status.Sync.ProcessId));
      if (status.Sync.ProcessId == pid) {
        found = true;
        break;
      }
    }
    if (found) {
      // Exactly 20 characters are taken, padding included, because the field is not assumed to end
      // in a NUL.
      name.assign(status.Sync.ChannelName, kNameLength);
      Line(kTracePointGeneral, "Found channel %.20s, previous code was %8.8lX",
           status.Sync.ChannelName, static_cast<unsigned long>(status.LastCode));
      // The local status is a copy filled by next_entry, so the rule and the write go to the
      // shared entry behind the handle, whose process id is compared again there.
      rrxChannelStatus& entry = handle->Entry->Status;
      if (held && entry.Sync.ProcessId == pid && ChannelRuleHolds(entry.LastCode, code)) {
        Line(kTracePointGeneral, "Saving status info");
        const KeptMessage kept = MakeKeptMessage(code, inserts);
        std::memcpy(&entry.LastCode, &kept, sizeof kept);
      } else {
        Line(kTracePointGeneral, "Not saving status info");
      }
    }
    channel.release_entry(handle, &work);
    if (held) {
      --work.StatusMutexDepth;
      xcsReleaseMutexSem(work.StatusMutex);
    }
    channel.release_table(&work);
  }
  // Only a connection made here is ended: on a thread that is connected
  // already, YKCONN answers with that thread's own connection.
  if (comp_code == YKCC_OK && channel.disconnect != nullptr) {
    channel.disconnect(&hconn, &comp_code, &reason);
  }
}

}  // namespace

// Equal severity keeps the older message: kept 0x10000000 gives way to a fresh 0x20000000, but
// kept 0x20009209 does not give way to another code with only the error bit. So the first error
// stays visible until a severe message comes.
bool SeverityRuleHolds(uint32_t kept, uint32_t fresh) {
  return (kept & kSeverityBits) == 0 ||
         ((fresh & kErrorBit) != 0 && (kept & (kErrorBit | kSevereBit)) == 0) ||
         ((fresh & kSevereBit) != 0 && (kept & kSevereBit) == 0);
}

bool ChannelRuleHolds(uint32_t kept, uint32_t fresh) {
  bool store = false;
  if (kept == 0 || fresh == rrcI_CHANNEL_START || fresh == rrcI_CHANNEL_CLOSED) {
    Line(kTracePointGeneral, "Update code one");
    store = true;
  }
  // The normal endings carry no severity bit, so the severity rule alone would let any later
  // message replace them. With kept 0x00009001, a fresh error is refused here and below, and the
  // entry still shows how the channel ended.
  if (kept != kNormalChannelEnd && kept != kDiscIntervalExpired && kept != rrcI_CHANNEL_CLOSED &&
      kept != kConnectionClosed && SeverityRuleHolds(kept, fresh)) {
    Line(kTracePointGeneral, "Update code two");
    store = true;
  }
  // The closed connection, 0x20009209, is itself an error, so the severity rule would refuse a
  // second one. This branch lets a more telling error replace it, while the abnormal end leaves it
  // in place.
  if (kept == kConnectionClosed && fresh != rrcE_ABNORMAL_CHANNEL_END &&
      (fresh & (kErrorBit | kSevereBit)) != 0) {
    Line(kTracePointGeneral, "Update code three");
    store = true;
  }
  return store;
}

namespace {
// The program name of EchoErrorsToStandardError; empty: no echo.
std::string echo_program;
}  // namespace

void EchoErrorsToStandardError(const std::string& program) { echo_program = program; }

}  // namespace yk::common

namespace common = yk::common;

extern "C" {

uint32_t xcsDisplayMessageForSubpool(uint32_t, uint32_t code, MessageInserts inserts,
                                     uint32_t type) {
  using common::trace::Line;
  common::trace::TracedCall call(common::trace::EntryKind::Fnc, common::trace::kCommonServicesX,
                                 common::kFunctionDisplayMessage, __FILE__);
  // The time is taken before the wait for the status mutex, so the log record carries the time of
  // the call.
  const yk::os::CalendarTime now = yk::os::LocalTime(yk::os::Now());
  std::string name;
  if (inserts.Text1 != nullptr) name.assign(inserts.Text1, strnlen(inserts.Text1, common::kNameLength));
  Line(kTracePointGeneral, "Type: %i:", static_cast<int>(type));
  Line(kTracePointGeneral, "rc: 0x%8.8lX rc1: 0x%8.8lX rc2: 0x%8.8lX", static_cast<unsigned long>(code),
       static_cast<unsigned long>(inserts.Insert1), static_cast<unsigned long>(inserts.Insert2));
  for (const char* text : {inserts.Text1, inserts.Text2, inserts.Text3}) {
    if (text != nullptr && *text != '\0') Line(kTracePointGeneral, "%s", text);
  }

  const uint32_t pid = static_cast<uint32_t>(yk::os::CurrentPid());
  // The load comes first, because CSCtrl is read only after it succeeded. Without a control block
  // the caller is handled as a channel program.
  if (common::LoadCommonServices() && CSCtrl != nullptr && CSCtrl->ListenerPid == pid) {
    name = "Listener";
    common::KeepForListener(code, inserts);
  } else {
    common::KeepForChannel(code, inserts, pid, name);
  }

  if (common::ChannelLogSize() != 0) {
    common::AppendChannelLogRecord(common::FormatChannelLogRecord(now, name, code, inserts));
  }
  if (!common::echo_program.empty() && (code & (common::kErrorBit | common::kSevereBit)) != 0) {
    // The views point into the caller's texts without a copy, and a null insert becomes an empty
    // view. The bound of 64 also covers an insert that has no NUL.
    auto text = [](const char* insert) {
      return insert != nullptr ? std::string_view(insert, strnlen(insert, 64)) : std::string_view();
    };
    std::fprintf(stderr, "%s: %s\n", common::echo_program.c_str(),
                 common::MessageLine(code, inserts.Insert1, inserts.Insert2,
                                     {text(inserts.Text1), text(inserts.Text2), text(inserts.Text3)})
                     .c_str());
  }
  return call.Return(0);
}

uint32_t xcsDisplayCopyright() { return 0; }

}  // extern "C"
