// The component base: names, status and texts, record times, reason maps,
// identity of live components and the model's class table.
#include "gui/panel/model/component.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/clock.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykmca.h"
#include "yk/ykqi.h"

namespace yk::panel {
namespace {

constexpr uint16_t kEntryLine = 4;
constexpr uint16_t kExitLine = 8;

// Live components by id; ids are never given twice.
struct LiveComponents {
  std::mutex lock;
  uint32_t last_id = 0;
  std::unordered_map<uint32_t, CYKComponent*> by_id;
  std::unordered_map<const void*, uint32_t> by_address;
};
LiveComponents& Live() {
  // Allocated once and not deleted, so components destroyed late in program exit still find the
  // maps and the lock.
  static LiveComponents* live = new LiveComponents;
  return *live;
}

// Declared apart from the definition to carry the attribute that lets the compiler check the
// arguments against the format.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  // Longer text is cut to 1023 characters, which shortens only the trace line and not the value
  // being set.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void TraceLine(uint16_t flags, const std::string& text) {
  // A handle of 0 means that no trace is open and the line is dropped.
  const uint32_t handle = ModelTraceHandle();
  if (handle != 0) KvrtTrcMsg(text.c_str(), 1, flags, handle);
}

// Gives each class a plain function whose address fits into its RuntimeClass; the class needs a
// default constructor.
template <typename T>
std::unique_ptr<CYKObject> Make() {
  return std::make_unique<T>();
}

struct ReasonRow {
  uint32_t code;
  int32_t reason;
};
// Searched from the top by MapChannelReason, so with a repeated code the first row would win.
// Several codes may share one reason, as the two that give 4032 do. A code with no row ends as
// kUnexpectedError.
constexpr ReasonRow kChannelReasons[] = {
    {3008, 3008},
    {rrcW_CHANNEL_NOT_ACTIVE, 4064},
    {0x10809904, 4043},
    {0x20009201, 4009},
    {0x20009202, 4010},
    {0x20009203, 4011},
    {0x20009204, 4012},
    {0x20009205, 4013},
    {0x20009206, 4014},
    {0x20009207, 4015},
    {0x20009208, 4016},
    {0x20009209, 4017},
    {0x20009211, 4018},
    {0x20009215, 4019},
    {0x20009217, 4020},
    {rrcE_BAD_CHANNEL_TYPE, 3034},
    {rrcE_BIND_FAILED, 4024},
    {rrcE_CHANNEL_INDOUBT, 4025},
    {rrcE_YKCONN_FAILED, 4026},
    {rrcE_YKOPEN_FAILED, 4027},
    {rrcE_YKGET_FAILED, 4028},
    {rrcE_YKPUT_FAILED, 4029},
    {0x20009512, 4030},
    {rrcE_CHANNEL_IN_USE, 4031},
    {rrcE_FILE_ERROR, 2208},
    {rrcE_CHANNEL_NOT_FOUND, 4032},
    {rrcE_NOT_FOUND, 4032},
    {rrcE_REMOTE_CHANNEL_NOT_FOUND, 4033},
    {rrcE_REMOTE_QM_UNAVAILABLE, 4034},
    {rrcE_REMOTE_QM_TERMINATING, 4035},
    {rrcE_YKINC_FAILED, 4036},
    {rrcE_NOT_TRANSMISSION_Q, 4037},
    {rrcE_YKSET_FAILED, 4063},
    {rrcE_CHANNEL_DISABLED, 4038},
    {0x20009535, 4039},
    {0x20009536, 4065},
    {rrcE_COMMIT_FAILED, 4040},
    {0x20009541, 3049},
    {rrcE_ALREADY_EXISTS, 4042},
};
constexpr int32_t kUnexpectedError = 2195;
constexpr int32_t kFileSystemError = 2208;
constexpr int32_t kAdminFileError = 0x7002;

// CreateModelObject can only make classes listed here, so a new model class needs an entry as well
// as its own kRuntimeClass.
const RuntimeClass* const kModelClasses[] = {
    &CYKComponent::kRuntimeClass,   &CYKTransportLink::kRuntimeClass, &CYKAttribute::kRuntimeClass,
    &CYKStatus::kRuntimeClass,      &CYKQueueManager::kRuntimeClass,  &CYKQueue::kRuntimeClass,
    &CYKChannel::kRuntimeClass,     &CYKChannelGroup::kRuntimeClass,  &CYKListener::kRuntimeClass,
    &CYKConnection::kRuntimeClass,  &CYKPhoneEntry::kRuntimeClass,    &CYKSettings::kRuntimeClass,
};

}  // namespace

// Removes blanks and NULs in any mixture from the end only; a text made up entirely of them
// becomes empty.
std::string TrimRight(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return text.substr(0, end);
}

// The result is exactly `width` characters long: "AB" at width 4 gives "AB" and two blanks, while
// "ABCDE" is cut to "ABCD".
std::string PadField(const std::string& text, size_t width) {
  std::string field = text.substr(0, std::min(text.size(), width));
  field.resize(width, ' ');
  return field;
}

// The name must match exactly, including case; an unknown name gives null. The caller owns the new
// object.
std::unique_ptr<CYKObject> CreateModelObject(const std::string& class_name) {
  for (const RuntimeClass* runtime_class : kModelClasses) {
    if (class_name == runtime_class->class_name) return runtime_class->create();
  }
  return nullptr;
}

const RuntimeClass CYKComponent::kRuntimeClass = {"CYKComponent", &Make<CYKComponent>};
const RuntimeClass CYKTransportLink::kRuntimeClass = {"CYKTransportLink", &Make<CYKTransportLink>};
const RuntimeClass CYKAttribute::kRuntimeClass = {"CYKAttribute", &Make<CYKAttribute>};
const RuntimeClass CYKStatus::kRuntimeClass = {"CYKStatus", &Make<CYKStatus>};

CYKComponent::CYKComponent() : CYKComponent(&kRuntimeClass) {}

// The base constructor that the others lead to; derived classes pass their own RuntimeClass. The
// component is registered here, so its id is already valid when a derived constructor calls a
// traced setter such as SetType.
CYKComponent::CYKComponent(const RuntimeClass* runtime_class) : CYKObject(runtime_class) {
  std::memcpy(eye_catcher_, "YKCM", 4);
  // The same replacement text that SetDescription uses for a blank description, so the trimmed
  // description has a text from the start.
  trimmed_description_ = ModelText(225);
  user_status_ = ModelText(557);
  user_action_ = ModelText(562);
  LiveComponents& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  // The id is drawn under the same lock as the map entries, so two threads creating components
  // cannot get the same one.
  id_ = ++live.last_id;
  live.by_id[id_] = this;
  live.by_address[this] = id_;
}

// Both entries must go: the id so that ComponentFromId returns null from now on, and the address
// because a later object may be placed there.
CYKComponent::~CYKComponent() {
  LiveComponents& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  live.by_id.erase(id_);
  live.by_address.erase(this);
  std::memset(eye_catcher_, 0, sizeof eye_catcher_);
}

// Lets a caller hold an id in place of a pointer and learn by null that the component is gone. The
// lock covers just the lookup, so the caller must see to it that the component is not destroyed
// while the returned pointer is in use.
CYKComponent* CYKComponent::ComponentFromId(uint32_t id) {
  LiveComponents& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  const auto found = live.by_id.find(id);
  return found == live.by_id.end() ? nullptr : found->second;
}

// The address is looked up before anything is read through it, so an unknown pointer is never
// dereferenced. It has to be the address of the CYKComponent part, since that is what the
// constructor registered.
bool CYKComponent::IsComponent(const void* object) {
  if (object == nullptr) return false;
  LiveComponents& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  const auto found = live.by_address.find(object);
  return found != live.by_address.end() &&
         std::memcmp(static_cast<const CYKComponent*>(object)->eye_catcher_, "YKCM", 4) == 0;
}

void CYKComponent::Trace(uint16_t line_flags, const std::string& text) const { TraceLine(line_flags, text); }

void CYKComponent::SetName(const std::string& name) {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetName, this=%08lx, name='%s'", static_cast<unsigned long>(id_),
                               name.c_str()));
  name_ = name;
  // Both forms are kept: GetName returns the name with its padding, GetTrimmedName the one
  // without.
  trimmed_name_ = TrimRight(name);
  TraceLine(kExitLine, "ykcomp - leaving SetName");
}

std::string CYKComponent::GetName() const { return name_; }
std::string CYKComponent::GetTrimmedName() const { return trimmed_name_; }

void CYKComponent::SetDescription(const std::string& description) {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetDescription, this=%08lx, desc='%s'",
                               static_cast<unsigned long>(id_), description.c_str()));
  description_ = description;
  trimmed_description_ = TrimRight(description);
  // A blank description shows the replacement text in its trimmed form, while GetDescription still
  // returns what was set.
  if (trimmed_description_.empty()) trimmed_description_ = ModelText(225);
  TraceLine(kExitLine, "ykcomp - leaving SetDescription");
}

std::string CYKComponent::GetDescription() const { return description_; }
std::string CYKComponent::GetTrimmedDescription() const { return trimmed_description_; }

void CYKComponent::SetType(int32_t type) {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetType, this=%08lx, type=%d", static_cast<unsigned long>(id_), type));
  type_ = type;
  TraceLine(kExitLine, "ykcomp - leaving SetType");
}

// Also replaces the user texts to fit the status. For an error the return codes must be set first,
// because the status text is built from them; a caller with texts of its own must set them
// afterwards.
void CYKComponent::SetStatus(int32_t status) {
  TraceLine(kEntryLine,
            Printf("ykcomp - into    SetStatus, this=%08lx, status=%d", static_cast<unsigned long>(id_), status));
  {
    // The lock is given up before the switch, since SetUserStatus and SetUserAction take it
    // themselves and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
  }
  switch (status) {
    case kStatusStopped:
    case kStatusInTransition:
    case kStatusRunning:
      // The string number is computed, so the values of these three statuses must stay in step
      // with the strings from 557 on: a status value of 1 selects string 558.
      SetUserStatus(static_cast<uint32_t>(557 + status));
      SetUserAction(562u);
      break;
    case kStatusError:
      SetUserStatus(560u);
      // A channel keeps its action text here, because the status poll supplies a more specific one
      // from the channel's error state.
      if (type_ != kTypeChannel) SetUserAction(566u);
      break;
    default:
      break;
  }
  TraceLine(kExitLine, "ykcomp - leaving SetStatus");
}

int32_t CYKComponent::GetStatus() const {
  std::lock_guard<std::mutex> hold(lock_);
  return status_;
}

void CYKComponent::SetRegistryIndex(int32_t index) {
  TraceLine(kEntryLine,
            Printf("ykcomp - into    SetRegistryIndex, this=%08lx, index=%d", static_cast<unsigned long>(id_), index));
  registry_index_ = index;
  TraceLine(kExitLine, "ykcomp - leaving SetRegistryIndex");
}

void CYKComponent::SetUserStatus(const std::string& text) {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetUserStatus, this=%08lx, status='%s'",
                               static_cast<unsigned long>(id_), text.c_str()));
  {
    std::lock_guard<std::mutex> hold(lock_);
    user_status_ = text;
  }
  TraceLine(kExitLine, "ykcomp - leaving SetUserStatus");
}

void CYKComponent::SetUserStatus(uint32_t string_id) {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetUserStatus, this=%08lx, MsgID=%d", static_cast<unsigned long>(id_),
                               static_cast<int>(string_id)));
  std::string text;
  // These two strings take the last completion code and reason as inserts, so codes 2 and 2195 are
  // passed as "2" and "2195". Without a language library the text becomes empty.
  if (string_id == 560 || string_id == 570) {
    int32_t cc = 0, reason = 0;
    // Takes lock_ itself, so it must run before the lock below is taken.
    GetLastReturnCodes(&cc, &reason);
    ModelHost* host = InstalledModelHost();
    const LanguageLibrary* language = host != nullptr ? host->Language() : nullptr;
    if (language != nullptr) {
      text = config::FormatMessage(*language, string_id, {std::to_string(cc), std::to_string(reason)});
    }
  } else {
    text = ModelText(string_id);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    user_status_ = text;
  }
  TraceLine(kExitLine, "ykcomp - leaving SetUserStatus");
}

void CYKComponent::SetUserAction(const std::string& text) {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetUserAction, this=%08lx, action='%s'",
                               static_cast<unsigned long>(id_), text.c_str()));
  {
    std::lock_guard<std::mutex> hold(lock_);
    user_action_ = text;
  }
  TraceLine(kExitLine, "ykcomp - leaving SetUserAction");
}

void CYKComponent::SetUserAction(uint32_t string_id) {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetUserAction, this=%08lx, MsgID=%d", static_cast<unsigned long>(id_),
                               static_cast<int>(string_id)));
  // Fetched before locking, so the lock is held only for the assignment.
  const std::string text = ModelText(string_id);
  {
    std::lock_guard<std::mutex> hold(lock_);
    user_action_ = text;
  }
  TraceLine(kExitLine, "ykcomp - leaving SetUserAction");
}

std::string CYKComponent::GetUserStatus() const {
  // The copy to be returned is made while the lock is held, so a setter on another thread cannot
  // change the text halfway through.
  std::lock_guard<std::mutex> hold(lock_);
  return user_status_;
}

std::string CYKComponent::GetUserAction() const {
  std::lock_guard<std::mutex> hold(lock_);
  return user_action_;
}

void CYKComponent::SetLastReturnCodes(int32_t completion_code, int32_t reason) {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetLastReturnCodes, this=%08lx, cc=%8lx rc=%08lx",
                               static_cast<unsigned long>(id_), static_cast<unsigned long>(completion_code),
                               static_cast<unsigned long>(reason)));
  {
    // Both codes are stored under one lock, so a reader does not get the completion code of one
    // call with the reason of another.
    std::lock_guard<std::mutex> hold(lock_);
    last_completion_code_ = completion_code;
    last_reason_code_ = reason;
  }
  TraceLine(kExitLine, "ykcomp - leaving SetLastReturnCodes");
}

void CYKComponent::GetLastReturnCodes(int32_t* completion_code, int32_t* reason) const {
  std::lock_guard<std::mutex> hold(lock_);
  // Either pointer may be null when the caller wants only one of the codes.
  if (completion_code != nullptr) *completion_code = last_completion_code_;
  if (reason != nullptr) *reason = last_reason_code_;
}

time_t CYKComponent::GetStartTime() const {
  std::lock_guard<std::mutex> hold(lock_);
  return start_time_;
}

time_t CYKComponent::GetStopTime() const {
  std::lock_guard<std::mutex> hold(lock_);
  return stop_time_;
}

// Changes the value in memory only; SetStartTime also writes the current time to the configuration
// record.
void CYKComponent::SetStartTimeValue(time_t t) {
  std::lock_guard<std::mutex> hold(lock_);
  start_time_ = t;
}

void CYKComponent::SetStopTimeValue(time_t t) {
  std::lock_guard<std::mutex> hold(lock_);
  stop_time_ = t;
}

void CYKComponent::SetDisplayFlags(uint16_t display_flags) {
  // Bit 1 makes the component visible and bit 4 selectable: 5 sets both, 1 only the first. Other
  // bits are ignored here.
  visible_ = (display_flags & 1) != 0 ? 1 : 0;
  selectable_ = (display_flags & 4) != 0 ? 1 : 0;
}

void CYKComponent::SetStartTime() {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetStartTime, this=%08lx", static_cast<unsigned long>(id_)));
  StampTime(true);
  TraceLine(kExitLine, "ykcomp - leaving SetStartTime");
}

void CYKComponent::SetStopTime() {
  TraceLine(kEntryLine, Printf("ykcomp - into    SetStopTime, this=%08lx", static_cast<unsigned long>(id_)));
  StampTime(false);
  TraceLine(kExitLine, "ykcomp - leaving SetStopTime");
}

// Each record is rewritten only after it was read without fault: a record
// that cannot be read (missing, cut short) must never be replaced by a
// zeroed one carrying a single field.
void CYKComponent::StampTime(bool start) {
  const time_t now = static_cast<time_t>(os::NowSinceEpoch().seconds);
  if (start) {
    SetStartTimeValue(now);
  } else {
    SetStopTimeValue(now);
  }
  const uint32_t value = static_cast<uint32_t>(now);
  switch (type_) {
    case kTypeConnection: {
      ConnectionRecord record{};
      const auto index = static_cast<uint16_t>(registry_index_);
      if (ZYKURegGetConnection(0, index, &record) != 0) break;
      (start ? record.StartTime : record.StopTime) = value;
      // The whole record just read is written back, so its other fields keep their values. The
      // result is not checked.
      ZYKURegUpdateConnection(0, index, &record);
      break;
    }
    case kTypeQueueManager: {
      QueueManagerRecord record{};
      const auto index = static_cast<uint16_t>(registry_index_);
      if (ZYKURegGetQueueManager(0, index, &record) != 0) break;
      (start ? record.StartTime : record.StopTime) = value;
      ZYKURegUpdateQueueManager(0, index, &record);
      break;
    }
    case kTypeChannelGroup: {
      ChannelGroupRecord record{};
      const auto index = static_cast<uint16_t>(registry_index_);
      if (ZYKURegGetChannelGroup(0, index, &record) != 0) break;
      (start ? record.StartTime : record.StopTime) = value;
      ZYKURegUpdateChannelGroup(0, index, &record);
      break;
    }
    // A phone entry's times are kept in the record of the active connection, so that index is
    // looked up and the entry's own registry index plays no part.
    case kTypePhoneEntry: {
      uint16_t index = 0;
      if (ZYKURegGetActiveConnectionIndex(0, &index) != 0) break;
      ConnectionRecord record{};
      if (ZYKURegGetConnection(0, index, &record) != 0) break;
      (start ? record.PhoneStartTime : record.PhoneStopTime) = value;
      ZYKURegUpdateConnection(0, index, &record);
      break;
    }
    case kTypeListener: {
      // A listener's times are kept in the record of its channel group. The cast relies on
      // kTypeListener being set on CYKListener objects only. With no group, just the time in
      // memory changes.
      const CYKChannelGroup* group = static_cast<const CYKListener*>(this)->GetChannelGroup();
      if (group == nullptr) break;
      const auto index = static_cast<uint16_t>(group->GetRegistryIndex());
      ChannelGroupRecord record{};
      if (ZYKURegGetChannelGroup(0, index, &record) != 0) break;
      (start ? record.ListenerStartTime : record.ListenerStopTime) = value;
      ZYKURegUpdateChannelGroup(0, index, &record);
      break;
    }
    // Other types, such as channels, have no record to update here and keep the time in memory
    // alone.
    default:
      break;
  }
}

// Puts a component into the state after a stop without error: stop time in memory and record,
// codes 0, status stopped. The codes are cleared before the status changes, so nobody sees it
// stopped with old codes. Either pointer may be null.
void CYKComponent::RecordCleanStop(int32_t* cc, int32_t* reason) {
  SetStopTime();
  SetLastReturnCodes(0, 0);
  SetStatus(kStatusStopped);
  SetUserAction(562u);
  if (cc != nullptr) *cc = 0;
  if (reason != nullptr) *reason = 0;
}

int32_t CYKComponent::MapChannelReason(uint32_t code) const {
  TraceLine(kEntryLine, Printf("ykcomp - into    MapChannelReason, reason=%08lx", static_cast<unsigned long>(code)));
  // Remains the answer when no row matches. The trace prints reasons in hexadecimal, so 2195 shows
  // there as 00000893.
  int32_t reason = kUnexpectedError;
  for (const ReasonRow& row : kChannelReasons) {
    if (row.code == code) {
      reason = row.reason;
      break;
    }
  }
  TraceLine(kExitLine,
            Printf("ykcomp - leaving MapChannelReason, mapped reason=%08lx", static_cast<unsigned long>(reason)));
  return reason;
}

int32_t CYKComponent::MapLPIReason(int32_t reason) const {
  TraceLine(kEntryLine, Printf("ykcomp - into    MapLPIReason, reason=%08lx", static_cast<unsigned long>(reason)));
  // Replaces one single code: 0x7002 becomes 2208, the reason that rrcE_FILE_ERROR also maps to.
  // Any other reason, 0 included, passes through unchanged.
  const int32_t mapped = reason == kAdminFileError ? kFileSystemError : reason;
  TraceLine(kExitLine,
            Printf("ykcomp - leaving MapLPIReason, mapped reason=%08lx", static_cast<unsigned long>(mapped)));
  return mapped;
}

// The type is set at construction because SetStatus and StampTime choose their behaviour by it.
CYKTransportLink::CYKTransportLink() : CYKComponent(&kRuntimeClass) { SetType(kTypeTransportLink); }

CYKAttribute::CYKAttribute() : CYKObject(&kRuntimeClass) {}

std::string CYKAttribute::ShownText() const {
  // The numeric test comes first, so the password rule applies only to text values.
  if (Numeric != 0) return std::to_string(CurrentNumber);
  // The number of asterisks is fixed at 12, so the display does not give away the password's
  // length or whether one is set.
  if (ValueType == kPasswordValueType) return std::string(12, '*');
  return CurrentText;
}

CYKStatus::CYKStatus() : CYKObject(&kRuntimeClass) {}

}  // namespace yk::panel
