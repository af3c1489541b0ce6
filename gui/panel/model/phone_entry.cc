// A phone entry dialed through the application's dial-up object, and the
// dial state its callback shares with the dialing thread.
#include "gui/panel/model/phone_entry.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "gui/panel/model/model_host.h"
#include "gui/panel/model/start_stop_block.h"
#include "lib/os/clock.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "lib/os/sync.h"
#include "lib/os/text_log.h"
#include "lib/os/thread.h"
#include "platform/dialup/ras_connection.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {


// Dials and hangs up phone entries, with two threads meeting in one process-wide dial state. Start
// resets that state, opens the entry and waits in slices; RasCommonEventProc records the dialer's
// reports, logs changes and wakes Start, until a connected or disconnected state or a cancel ends
// the wait. The reset must come before the open, since reports may arrive from then on. State and
// log outlive Start: UpdateStatus judges by the last report, and the log is closed by Stop, the
// next dial or the destructor of the entry that opened it.
constexpr uint32_t kNeverLogged = 9999;
// Start looks at the cancel event between these waits, so a cancel is noticed within about 100 ms
// while no report is being handled.
constexpr int64_t kWaitSliceMs = 100;
// Start keeps an error's text on the progress window this long before it takes up the next report.
constexpr int64_t kErrorPauseMs = 2000;

// The state of the one dial in progress, shared by the dialing thread and
// the dialer's callback thread. Every field is read and written under the
// lock; the callback signals the update event after it let go of the lock.
struct DialState {
  std::mutex lock;
  uint32_t last_state = 0;
  uint32_t last_error = 0;
  bool pause = false;
  uint32_t last_logged_state = kNeverLogged;
  // Shared, so that the callback can signal its own copy although Start drops this one when the
  // dial ends.
  std::shared_ptr<os::Event> update_event;
  bool dialing = false;
  std::unique_ptr<os::TextLog> log;
  // The entry whose dial opened the log, so that destroying another entry leaves it open.
  const CYKPhoneEntry* log_owner = nullptr;
  std::string status_text;
  std::string error_text;
  dialup::RasConnection* dialer = nullptr;
};

DialState& Dial() {
  // Never freed, so a late report from the dialer's thread finds a valid lock even while the
  // process exits.
  static DialState* state = new DialState;
  return *state;
}

std::string Format(uint32_t id, const std::vector<std::string>& inserts) {
  ModelHost* host = InstalledModelHost();
  const LanguageLibrary* language = host != nullptr ? host->Language() : nullptr;
  return language != nullptr ? config::FormatMessage(*language, id, inserts) : std::string();
}

// The local time as ": %x %X " gives it in the C locale.
std::string DateAndTime() {
  const os::CalendarTime t = os::LocalTime(os::Now());
  char text[40];
  std::snprintf(text, sizeof text, ": %02d/%02d/%02d %02d:%02d:%02d ", t.month, t.day, t.year % 100, t.hour, t.minute,
                t.second);
  return text;
}

std::string TimeOfDay() {
  const os::CalendarTime t = os::LocalTime(os::Now());
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

// Closes the dial's log; the caller holds the lock.
void CloseLogLocked(DialState& dial) {
  if (dial.log != nullptr) dial.log->Close();
  dial.log.reset();
  dial.log_owner = nullptr;
}

std::string DataDirectory() {
  const auto key = os::RegistryKey::Open(os::kProductKey);
  std::string directory = key ? key.QueryStoredPath("DataDir").value_or("") : "";
  // An overlong path counts as none, and an empty result makes Start dial without a log.
  if (directory.size() > 260) directory.clear();
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace

std::string CYKPhoneEntry::StateText(uint32_t state, uint32_t error) {
  const std::string error_text = std::to_string(error);
  // Text ids run on within each range: state 5 gives 760, 16 gives 770, 20 gives 1059. The listed
  // states from 0x1000 up are wrapped in text 778 together with the error number, so 0x1002
  // inserts text 774; a state outside the ranges shows its number through text 779.
  if (state <= 13) return ModelText(755 + state);
  if (state == 14) return ModelText(1072);
  if (state <= 17) return ModelText(769 + (state - 15));
  if (state <= 22) return ModelText(1057 + (state - 18));
  if (state >= 0x1000 && state <= 0x1003) return Format(778, {ModelText(772 + (state - 0x1000)), error_text});
  if (state == kRasConnected || state == kRasDisconnected) {
    return Format(778, {ModelText(776 + (state - kRasConnected)), error_text});
  }
  return Format(779, {std::to_string(state), error_text});
}

const RuntimeClass CYKPhoneEntry::kRuntimeClass = {"CYKPhoneEntry",
                                                    [] { return std::unique_ptr<CYKObject>(new CYKPhoneEntry); }};

CYKPhoneEntry::CYKPhoneEntry() : CYKComponent(&kRuntimeClass) {
  SetType(kTypePhoneEntry);
  ModelHost* host = InstalledModelHost();
  // Looked up once: an entry made before the host is installed keeps null, and its Start then
  // answers kDialUpNotAvailable.
  dialup_ = host != nullptr ? host->DialUp() : nullptr;
}

CYKPhoneEntry::~CYKPhoneEntry() {
  DialState& dial = Dial();
  std::lock_guard<std::mutex> hold(dial.lock);
  if (dial.log_owner == this) CloseLogLocked(dial);
}

void CYKPhoneEntry::RasCommonEventProc(uint32_t state, uint32_t error) {
  ModelTrace(4, "ykphone - into RasCommonEventProc %d %ld", static_cast<int>(state), static_cast<long>(error));
  DialState& dial = Dial();
  std::shared_ptr<os::Event> signal;
  bool refresh = false;
  uint32_t reported = 0;
  {
    std::lock_guard<std::mutex> hold(dial.lock);
    if (error != 0) {
      const std::string message = dial.dialer != nullptr ? dial.dialer->LastErrorText() : std::string();
      // The error number takes the place of the state, so error 678 after state 5 counts as a
      // change and wakes Start. Being below kRasConnected it does not end the wait.
      dial.last_state = error;
      dial.status_text = Format(780, {std::to_string(error), message});
      dial.last_error = error;
      dial.error_text = dial.status_text;
      dial.pause = true;
    } else {
      dial.last_state = state & 0xFFFF;
      dial.status_text = StateText(dial.last_state, dial.last_error);
      // Among the reports only a connection clears the error: when 678 is followed by
      // kRasDisconnected, Start still returns 678 as its reason and UpdateStatus still shows its
      // text.
      if (dial.last_state == kRasConnected) {
        dial.error_text.clear();
        dial.last_error = 0;
      }
    }
    reported = dial.last_state;
    // A repeated state is neither logged nor signalled. Start presets kNeverLogged, so that even a
    // first report of state 0 differs.
    if (dial.last_state != dial.last_logged_state) {
      if (dial.log != nullptr) {
        char status[48];
        // Both numbers are decimal, and the state is the reported one even beside an error:
        // kRasConnected without an error is logged as "Status 8192/0000:".
        std::snprintf(status, sizeof status, "Status %04u/%04u:  ", static_cast<unsigned>(state & 0xFFFF),
                      static_cast<unsigned>(error));
        dial.log->Write(TimeOfDay() + "  " + status + dial.status_text + "\n");
      }
      // Outside a dial no thread waits on the event, so the properties dialog, if one is open, is
      // asked to refresh instead.
      if (dial.dialing) {
        signal = dial.update_event;
      } else {
        refresh = true;
      }
      dial.last_logged_state = dial.last_state;
    }
  }
  if (signal != nullptr) signal->Set();
  if (refresh) {
    uint32_t window = 0;
    if (ZYKUGetPropertiesDlgWindowHandle(0, &window) == 0 && window != 0) {
      os::PostMessage(window, os::RegisterWindowMessage("WM_ZYK_REFRESH_NOW"), 0, 0);
    }
  }
  ModelTrace(8, "ykchan - leaving RasCommonEventProc, status=%d", static_cast<int>(reported));
}

void CYKPhoneEntry::Start(int32_t* cc, int32_t* reason, StartStopBlock* block) {
  ModelTrace(4, "ykphone - into    Start");
  SetStatus(kStatusInTransition);
  auto* dialer = static_cast<dialup::RasConnection*>(dialup_);
  DialState& dial = Dial();
  const std::string entry = GetTrimmedName();
  // Returns before the shared state is touched, so the log and last state of an earlier dial stay
  // as they were.
  if (dialer == nullptr || block == nullptr) {
    SetLastReturnCodes(2, static_cast<int32_t>(dialup::kDialUpNotAvailable));
    SetStatus(kStatusError);
    SetUserAction(564u);
    if (cc != nullptr) *cc = 2;
    if (reason != nullptr) *reason = static_cast<int32_t>(dialup::kDialUpNotAvailable);
    return;
  }
  auto update = std::make_shared<os::Event>(os::Event::Create("", os::Event::ResetMode::Manual, false));
  {
    std::lock_guard<std::mutex> hold(dial.lock);
    CloseLogLocked(dial);
    const std::string directory = DataDirectory();
    auto log = std::make_unique<os::TextLog>();
    // Never through a link planted at the log's name: opening it replaces
    // what it points to.
    os::TextLogOptions options;
    options.follow_link = false;
    // The log is optional: without a directory, or when opening fails, dial.log stays null and the
    // dial goes on.
    if (!directory.empty() && log->Open(directory + "ZYKDIALW.LOG", false, options).ok()) {
      log->Write(entry + "\n" + ModelText(468) + DateAndTime() + "\n");
      dial.log = std::move(log);
      dial.log_owner = this;
    }
    dial.update_event = update;
    dial.dialing = true;
    dial.status_text.clear();
    dial.error_text.clear();
    dial.last_state = 0;
    dial.last_error = 0;
    dial.pause = false;
    dial.last_logged_state = kNeverLogged;
    dial.dialer = dialer;
  }
  ModelTrace(0, "ykphone - Opening RAS Connection %s", entry.c_str());
  dialer->Open(entry.c_str(), &CYKPhoneEntry::RasCommonEventProc, 0);
  ModelTrace(0, "ykphone - sending start monitor...");
  SendAndWaitForAck(block, block->RasMonitorMessage, 1, "ykphone");

  bool cancelled = false;
  for (;;) {
    // Polled first in each round, so a cancel wins over a report that is waiting at the same time.
    if (block->CancelEvent.Wait(os::kWaitNone) == os::WaitResult::Acquired) {
      ModelTrace(0, "ykphone - cancel pressed");
      cancelled = true;
      SendAndWaitForAck(block, block->RasMonitorMessage, 0, "ykphone");
      dialer->Close(entry.c_str());
      break;
    }
    if (update->Wait(kWaitSliceMs) != os::WaitResult::Acquired) continue;
    // Reset before the state is read: a report landing in between sets the event again and costs
    // one more round, while the reverse order could lose it.
    update->Reset();
    std::string text;
    bool pause = false;
    uint32_t state = 0;
    {
      std::lock_guard<std::mutex> hold(dial.lock);
      text = dial.status_text;
      pause = dial.pause;
      state = dial.last_state;
    }
    ModelTrace(0, "RAS update event set, new status=%d", static_cast<int>(state));
    // Works from the copies with the lock released, so the dialer's callback is not held up
    // meanwhile.
    NotifyProgress(block, this, 0, "ykphone", 1, text);
    if (pause) {
      os::SleepMilliseconds(kErrorPauseMs);
      std::lock_guard<std::mutex> hold(dial.lock);
      dial.pause = false;
    }
    // A paused state is answered here and replaced by the state the answer
    // leads to, unless the dialer has reported a newer one meanwhile.
    if (state >= 0x1001 && state <= 0x1003) {
      const uint32_t paused = state;
      // For 0x1002 a nonzero answer from Paused goes on at state 15, and 0 counts as connected,
      // which ends the loop below; 0x1001 and 0x1003 go on at 13.
      if (paused == 0x1002) {
        state = dialer->Paused(paused) != 0 ? 15 : kRasConnected;
      } else {
        dialer->Paused(paused);
        state = 13;
      }
      std::lock_guard<std::mutex> hold(dial.lock);
      if (dial.last_state == paused) {
        dial.last_state = state;
      } else {
        state = dial.last_state;
      }
    }
    // Connected (0x2000) and disconnected (0x2001) end the dial; smaller values, such as error
    // 678, keep it waiting.
    if (state >= kRasConnected) break;
  }
  uint32_t last_state = 0, last_error = 0;
  std::string error_text;
  {
    std::lock_guard<std::mutex> hold(dial.lock);
    // From here on reports no longer signal the event; the log stays open for them.
    dial.dialing = false;
    dial.update_event.reset();
    last_state = dial.last_state;
    last_error = dial.last_error;
    error_text = dial.error_text;
  }
  int32_t completion = 0, failure = 0;
  // A cancel leaves the start time, the last return codes and the status in the registry
  // untouched.
  if (cancelled) {
    completion = 99;
    failure = 1;
    SetStatus(kStatusStopped);
  } else {
    // The last state alone decides; a disconnect with no error before it gives cc 2 with reason 0.
    const int32_t status = last_state == kRasConnected ? kStatusRunning : kStatusError;
    if (status == kStatusError) {
      completion = 2;
      failure = static_cast<int32_t>(last_error);
    }
    ModelTrace(0, "ykphone - RAS Connection completed");
    SetStartTime();
    SetLastReturnCodes(completion, failure);
    SetStatus(status);
    if (status == kStatusError) {
      SetUserStatus(error_text);
      SetUserAction(564u);
    }
    ZYKURegSetActivePhoneEntryStatus(0, static_cast<uint16_t>(status));
  }
  if (cc != nullptr) *cc = completion;
  if (reason != nullptr) *reason = failure;
  ModelTrace(8, "ykphone - leaving Start, retcode=%ld/%ld", static_cast<long>(completion),
             static_cast<long>(failure));
}

void CYKPhoneEntry::Stop(int32_t* cc, int32_t* reason, StartStopBlock* block) {
  ModelTrace(4, "ykphone - into    Stop");
  SetStatus(kStatusInTransition);
  auto* dialer = static_cast<dialup::RasConnection*>(dialup_);
  if (block != nullptr) SendAndWaitForAck(block, block->RasMonitorMessage, 0, "ykphone");
  ModelTrace(0, "Closing the RAS Connection");
  if (dialer != nullptr) dialer->Close(GetTrimmedName().c_str());
  {
    DialState& dial = Dial();
    std::lock_guard<std::mutex> hold(dial.lock);
    // Written after the hang-up, so that changes reported during Close stand before the end line.
    if (dial.log != nullptr) {
      dial.log->Write(ModelText(470) + DateAndTime() + "\n");
      CloseLogLocked(dial);
    }
  }
  RecordCleanStop(cc, reason);
  ZYKURegSetActivePhoneEntryStatus(0, 0);
  ModelTrace(8, "ykhone - leaving Stop, retcode=%ld/%ld", 0L, 0L);
}

void CYKPhoneEntry::UpdateStatus() {
  ModelTrace(4, "ykphone - into    UpdateStatus");
  // Stop leaves the dial state as it is, so going on here would judge an entry already hung up by
  // its last report.
  if (GetStatus() == kStatusStopped) return;
  DialState& dial = Dial();
  uint32_t last_state = 0;
  std::string error_text;
  {
    std::lock_guard<std::mutex> hold(dial.lock);
    last_state = dial.last_state;
    error_text = dial.error_text;
  }
  // A kept error outranks the state; it lasts until a connection is reported or a new dial begins.
  if (!error_text.empty()) {
    SetStatus(kStatusError);
    SetUserStatus(error_text);
    SetUserAction(564u);
    ZYKURegSetActivePhoneEntryStatus(0, kStatusError);
    return;
  }
  // The answer for a dial under way: a last state of 5 gives in transition with texts 558 and 562.
  int32_t status = kStatusInTransition;
  uint32_t user_status = 558, user_action = 562;
  const int32_t current = GetStatus();
  // State 0 means that nothing but 0 was reported since the last reset, so an entry marked running
  // or failed has no connection to show for it; one in transition keeps the defaults.
  if (last_state == 0 && (current == kStatusRunning || current == kStatusError)) {
    status = kStatusError;
    user_status = 557;
    user_action = 564;
  } else if (last_state == kRasConnected) {
    status = kStatusRunning;
    user_status = 559;
  } else if (last_state == kRasDisconnected) {
    status = kStatusError;
    user_status = 557;
    user_action = 564;
  }
  SetStatus(status);
  ZYKURegSetActivePhoneEntryStatus(0, static_cast<uint16_t>(status));
  SetUserStatus(user_status);
  SetUserAction(user_action);
  ModelTrace(8, "ykchan - leaving UpdateStatus, new status=%d", status);
}

}  // namespace yk::panel
