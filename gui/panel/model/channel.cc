// A channel: its definition copied in and out of the definition file, and
// its start and stop through the channel library.
#include "gui/panel/model/channel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "yk/ykmca.h"

namespace yk::panel {
namespace {


struct TextField {
  std::string CYKChannel::*member;
  size_t offset;
  size_t width;
};
struct NumberField {
  int32_t CYKChannel::*member;
  size_t offset;
};

// The definition attributes and where they sit in the definition forms.
// The exits and their data are the single fields of the caller form, the
// first entry of each list in the stored form.
const TextField kTextFields[] = {
    {&CYKChannel::ConnectionName, 1024, 264}, {&CYKChannel::XmitQueue, 144, 48},
    {&CYKChannel::McaUser, 1008, 12},         {&CYKChannel::MsgExitData, 888, 32},
    {&CYKChannel::MsgExit, 456, 128},         {&CYKChannel::QMgrName, 96, 48},
    {&CYKChannel::RcvExitData, 952, 32},      {&CYKChannel::RcvExit, 712, 128},
    {&CYKChannel::ScyExitData, 856, 32},      {&CYKChannel::ScyExit, 328, 128},
    {&CYKChannel::SendExitData, 920, 32},     {&CYKChannel::SendExit, 584, 128},
    {&CYKChannel::ModeName, 232, 8},          {&CYKChannel::Password, 996, 12},
    {&CYKChannel::TpName, 240, 64},           {&CYKChannel::UserId, 984, 12},
    {&CYKChannel::McaName, 212, 20},          {&CYKChannel::ShortConnectionName, 192, 20},
    {&CYKChannel::Version2Field1, 1288, 12},  {&CYKChannel::Version2Field2, 1300, 12},
    {&CYKChannel::MsgRetryExit, 1312, 128},   {&CYKChannel::MsgRetryExitData, 1440, 32},
};
const NumberField kNumberFields[] = {
    {&CYKChannel::BatchSize, 304},         {&CYKChannel::DiscInterval, 308},
    {&CYKChannel::MaxMsgLength, 844},      {&CYKChannel::PutAuthority, 848},
    {&CYKChannel::SeqWrap, 840},           {&CYKChannel::ShortRetryCount, 312},
    {&CYKChannel::ShortRetryInterval, 316}, {&CYKChannel::LongRetryCount, 320},
    {&CYKChannel::LongRetryInterval, 324}, {&CYKChannel::DataConversion, 852},
    {&CYKChannel::McaType, 1020},          {&CYKChannel::MsgRetryCount, 1472},
    {&CYKChannel::MsgRetryInterval, 1476}, {&CYKChannel::NonPersistentMsgSpeed, 1488},
    {&CYKChannel::PendingResetSeq, 1540},
};
// The six exit lists of the stored form, in their stored order.
std::string CYKChannel::* const kExitListMembers[6] = {
    &CYKChannel::MsgExit, &CYKChannel::MsgExitData, &CYKChannel::SendExit,
    &CYKChannel::SendExitData, &CYKChannel::RcvExit, &CYKChannel::RcvExitData,
};
constexpr size_t kExitSingleOffsets[6] = {456, 888, 584, 920, 712, 952};
constexpr size_t kExitSingleWidths[6] = {128, 32, 128, 32, 128, 32};
constexpr size_t kDescriptionOffset = 32;
constexpr size_t kDescriptionWidth = 64;

// The text of a fixed field: up to its width and its first NUL.
std::string FieldText(const uint8_t* form, size_t offset, size_t width) {
  const char* text = reinterpret_cast<const char*>(form + offset);
  return std::string(text, strnlen(text, width));
}

void PutField(uint8_t* form, size_t offset, size_t width, const std::string& text) {
  std::memset(form + offset, 0, width);
  std::memcpy(form + offset, text.data(), std::min(text.size(), width));
}

bool SameName(const char* stored, const std::string& name) {
  return ChannelCompareName(std::string(stored, 20)) == ChannelCompareName(name);
}

// The stored form's exit lists as texts.
std::vector<std::vector<std::string>> ParseExitLists(const uint8_t* lists, size_t length) {
  std::vector<std::vector<std::string>> parsed(6);
  size_t list = 0;
  std::string entry;
  for (size_t at = 0; at < length && list < 6; ++at) {
    if (lists[at] == rrxExitEntryEnd) {
      parsed[list].push_back(entry);
      entry.clear();
    } else if (lists[at] == rrxExitListEnd) {
      entry.clear();
      ++list;
    } else {
      entry.push_back(static_cast<char>(lists[at]));
    }
  }
  return parsed;
}

std::vector<uint8_t> PackExitLists(const std::vector<std::vector<std::string>>& parsed) {
  std::vector<uint8_t> packed;
  for (const auto& list : parsed) {
    for (const std::string& entry : list) {
      packed.insert(packed.end(), entry.begin(), entry.end());
      packed.push_back(rrxExitEntryEnd);
    }
    packed.push_back(rrxExitListEnd);
  }
  return packed;
}

// An exit entry compared as a field is: without the NUL that ends a text
// and without trailing blanks.
std::string ExitText(const std::string& entry) { return TrimRight(entry.substr(0, entry.find('\0'))); }

}  // namespace

std::string ChannelNameField(const std::string& name) {
  return PadField(TrimRight(name).substr(0, 20), 20) + '\0';
}

std::string ChannelCompareName(const std::string& name) {
  std::string field = name.substr(0, std::min<size_t>(20, name.size()));
  for (char& c : field) {
    if (c == '\0') c = ' ';
  }
  return PadField(field, 20);
}

namespace {

// The 1560-byte form of a stored definition of `length` bytes: its fixed
// part, and the first entry of each exit list in the single exit field.
void CallerForm(const uint8_t* record, size_t length, rrxOldChannelDef* form) {
  *form = rrxOldChannelDef{};
  std::memcpy(form, record, offsetof(rrxOldChannelDef, ExitListsLen));
  const auto* stored = reinterpret_cast<const rrxStoredChannelDef*>(record);
  const size_t room = length > sizeof(rrxStoredChannelDef) ? length - sizeof(rrxStoredChannelDef) : 0;
  const auto lists =
      ParseExitLists(record + sizeof(rrxStoredChannelDef), std::min<size_t>(stored->ExitListsLen, room));
  auto* bytes = reinterpret_cast<uint8_t*>(form);
  for (size_t i = 0; i < 6; ++i) {
    PutField(bytes, kExitSingleOffsets[i], kExitSingleWidths[i], lists[i].empty() ? std::string() : lists[i].front());
  }
  form->ExitListsLen = 6;
  std::memset(form->ExitLists, rrxExitListEnd, 6);
}

}  // namespace

uint32_t ForEachChannelDefinition(const std::string& qmgr,
                                  const std::function<bool(const rrxOldChannelDef&)>& visit) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  rrxChannelDefHandle* handle = nullptr;
  const uint32_t opened = rrxOpenChannelDef(1, qmgr.c_str(), nullptr, &handle, &work);
  if (opened != 0) return opened;
  // Read in the stored form with room for the longest exit lists: the
  // readers of the 1560-byte form fail on a definition whose lists do not
  // fit their own buffer, and the walk would end at it. A longer record
  // (never written here) still gives its whole fixed part.
  std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
  rrxOldChannelDef form;
  uint16_t length = static_cast<uint16_t>(record.size());
  for (uint32_t got = rrxGetFirstChannelDef(handle, nullptr, &length, record.data(), &work);
       got == 0 || got == rrcW_TRUNCATED;
       length = static_cast<uint16_t>(record.size()),
                got = rrxGetNextChannelDef(handle, &length, record.data(), &work)) {
    // A truncated read fills the buffer whole and gives the length needed.
    CallerForm(record.data(), got == 0 ? length : record.size(), &form);
    if (!visit(form)) break;
  }
  // The user id and password were deciphered into both.
  std::fill(record.begin(), record.end(), 0);
  std::memset(&form, 0, sizeof form);
  rrxCloseChannelDef(handle, &work);
  return 0;
}

const RuntimeClass CYKChannel::kRuntimeClass = {"CYKChannel",
                                                 [] { return std::unique_ptr<CYKObject>(new CYKChannel); }};

CYKChannel::CYKChannel() : CYKComponent(&kRuntimeClass) { SetType(kTypeChannel); }

CYKChannel& CYKChannel::operator=(const CYKChannel& other) {
  if (this == &other) return *this;
  std::vector<std::string> ids = IdList;
  ids.insert(ids.end(), other.IdList.begin(), other.IdList.end());
  RestartEligible = other.RestartEligible;
  RestartTime = other.RestartTime;
  Found = other.Found;
  InStatusTable = other.InStatusTable;
  NotStarted = other.NotStarted;
  OwningQueueManager = other.OwningQueueManager;
  ChannelType = other.ChannelType;
  TransportType = other.TransportType;
  for (const TextField& field : kTextFields) this->*field.member = other.*field.member;
  for (const NumberField& field : kNumberFields) this->*field.member = other.*field.member;
  LastMessageTime = other.LastMessageTime;
  MessageCount = other.MessageCount;
  BytesSent = other.BytesSent;
  BytesReceived = other.BytesReceived;
  BatchCount = other.BatchCount;
  ChannelStartTime = other.ChannelStartTime;
  BuffersSent = other.BuffersSent;
  BuffersReceived = other.BuffersReceived;
  LongRetriesLeft = other.LongRetriesLeft;
  ShortRetriesLeft = other.ShortRetriesLeft;
  AgentStatusText = other.AgentStatusText;
  StopRequestedText = other.StopRequestedText;
  FailedActive = other.FailedActive;
  CurrentBatchSize = other.CurrentBatchSize;
  SyncConnectionName = other.SyncConnectionName;
  SyncValue1 = other.SyncValue1;
  SyncValue2 = other.SyncValue2;
  InDoubtText = other.InDoubtText;
  LastSequenceNumber = other.LastSequenceNumber;
  LastLuwId = other.LastLuwId;
  CurrentBatchMessages = other.CurrentBatchMessages;
  CurrentSequenceNumber = other.CurrentSequenceNumber;
  CurrentLuwId = other.CurrentLuwId;
  SyncShortValue = other.SyncShortValue;
  StateText = other.StateText;
  AgentProcessId = other.AgentProcessId;
  AgentThreadId = other.AgentThreadId;
  IdCount = other.IdCount;
  IdList = std::move(ids);
  return *this;
}

std::string CYKChannel::GetChannelName() const {
  const std::string name = GetName();
  return name.substr(0, std::min<size_t>(20, name.size()));
}

std::string CYKChannel::GetTrimmedChannelName() const { return TrimRight(GetChannelName()); }

void CYKChannel::SetNotStarted(const void* marker) {
  NotStarted = marker;
  if (marker != nullptr) {
    SetStatus(kStatusError);
    SetUserStatus(1071u);
    SetUserAction(564u);
  }
}

int32_t CYKChannel::LoadYKAttributes() {
  ModelTrace(4, "ykchan - into    LoadYKAttributes");
  if (OwningQueueManager == nullptr) return 0;
  rrxOldChannelDef definition{};
  bool found = false;
  const uint32_t opened =
      ForEachChannelDefinition(OwningQueueManager->GetTrimmedName(), [&](const rrxOldChannelDef& form) {
        if (!SameName(form.Def.ChannelName, GetName())) return true;
        definition = form;
        found = true;
        return false;
      });
  ModelTrace(0, "ykchan - rrxOpenChannelDef ret %08lx", static_cast<unsigned long>(opened));
  if (opened != 0) return 0;
  if (found) {
    ModelTrace(0, "ykchan - channel def found");
    const auto* form = reinterpret_cast<const uint8_t*>(&definition);
    for (const TextField& field : kTextFields) this->*field.member = FieldText(form, field.offset, field.width);
    for (const NumberField& field : kNumberFields) {
      std::memcpy(&(this->*field.member), form + field.offset, sizeof(int32_t));
    }
    SetDescription(FieldText(form, kDescriptionOffset, kDescriptionWidth));
    std::memset(&definition, 0, sizeof definition);
  }
  ModelTrace(8, "ykchan - leaving LoadYKAttributes, fRC=%d", found ? 1 : 0);
  return found ? 1 : 0;
}

// The save works on the stored form through one handle: read by name, then
// written back through the same handle, so it replaces the definition it
// read and never inserts one. The caller form would lose the heartbeat,
// the batch interval and every exit after the first of each list.
int32_t CYKChannel::SaveYKAttributes() {
  ModelTrace(4, "ykchan - into    SaveYKAttributes");
  last_save_code_ = rrcE_BAD_PARAMETER;
  if (OwningQueueManager == nullptr) return 0;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  rrxChannelDefHandle* handle = nullptr;
  const std::string qmgr = OwningQueueManager->GetTrimmedName();
  const uint32_t opened = rrxOpenChannelDef(2, qmgr.c_str(), nullptr, &handle, &work);
  ModelTrace(0, "ykchan - rrxOpenChannelDef ret %08lx", static_cast<unsigned long>(opened));
  last_save_code_ = opened;
  if (opened != 0) return 0;
  std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
  uint16_t length = static_cast<uint16_t>(record.size());
  const std::string name = ChannelNameField(GetName());
  const uint32_t read = rrxReadChannelDef(handle, name.c_str(), 0, &length, record.data(), &work);
  ModelTrace(0, "ykchan - rrxReadChannelDef ret %08lx", static_cast<unsigned long>(read));
  int32_t result = 0;
  last_save_code_ = read != 0 ? read : rrcE_BAD_PARAMETER;
  if (read == 0 && length >= sizeof(rrxStoredChannelDef)) {
    uint8_t* form = record.data();
    auto* stored = reinterpret_cast<rrxStoredChannelDef*>(form);
    const size_t lists_length = std::min<size_t>(stored->ExitListsLen, length - sizeof(rrxStoredChannelDef));
    auto lists = ParseExitLists(form + sizeof(rrxStoredChannelDef), lists_length);
    for (size_t i = 0; i < 6; ++i) {
      const std::string& value = this->*kExitListMembers[i];
      const std::string first = lists[i].empty() ? std::string() : ExitText(lists[i].front());
      if (TrimRight(value) == first) continue;
      if (lists[i].empty()) {
        lists[i].push_back(value);
      } else if (TrimRight(value).empty()) {
        lists[i].erase(lists[i].begin());
      } else {
        lists[i].front() = value;
      }
    }
    for (const TextField& field : kTextFields) {
      const bool exit_field = std::find(std::begin(kExitSingleOffsets), std::end(kExitSingleOffsets),
                                        field.offset) != std::end(kExitSingleOffsets);
      if (!exit_field) PutField(form, field.offset, field.width, this->*field.member);
    }
    for (const NumberField& field : kNumberFields) {
      std::memcpy(form + field.offset, &(this->*field.member), sizeof(int32_t));
    }
    std::string description = GetDescription();
    std::memset(form + kDescriptionOffset, 0, kDescriptionWidth);
    std::memcpy(form + kDescriptionOffset, description.data(), std::min(description.size(), kDescriptionWidth));
    const std::vector<uint8_t> packed = PackExitLists(lists);
    if (packed.size() <= rrxMaxExitListsLen) {
      record.resize(sizeof(rrxStoredChannelDef));
      record.insert(record.end(), packed.begin(), packed.end());
      reinterpret_cast<rrxStoredChannelDef*>(record.data())->ExitListsLen = static_cast<uint32_t>(packed.size());
      const uint32_t written = rrxWriteChannelDef(handle, record.data(), &work);
      ModelTrace(0, "ykchan - rrxWriteChannelDef ret %08lx", static_cast<unsigned long>(written));
      last_save_code_ = written;
      result = written == 0 ? 1 : 0;
    }
  }
  rrxCloseChannelDef(handle, &work);
  ModelTrace(8, "ykchan - leaving SaveYKAttributes, fRC=%d", result);
  return result;
}

void CYKChannel::Start(int32_t* cc, int32_t* reason) {
  ModelTrace(4, "ykchan - into Start");
  SetStatus(kStatusInTransition);
  // A start begins afresh, with full retry counts in the library: a restart
  // the poll had planned for an earlier program must not restart this one
  // before its own retry interval has run.
  SetRestartTime(0);
  uint32_t result = 0;
  if (OwningQueueManager != nullptr &&
      (ChannelType == rrxCT_SENDER || ChannelType == rrxCT_SERVER || ChannelType == rrxCT_REQUESTER)) {
    rrxWorkArea work;
    const std::string qmgr = PadField(OwningQueueManager->GetName(), 48);
    rrxPrepareWorkArea(&work, OwningQueueManager->GetConnectionHandle(1), qmgr.c_str());
    ModelTrace(0, "ykchan - starting channel...");
    const std::string name = ChannelNameField(GetName());
    result = rrxStartChannel(name.c_str(), 1, &work);
    ModelTrace(0, "ykchan - rrxStartChannel ret %08lx", static_cast<unsigned long>(result));
    if (work.StatusTable != nullptr) rrxReleaseStatusTable(&work);
    // A channel whose program runs already (started from outside, or by an
    // earlier start) is started: the library refuses only a second program,
    // and a running channel must not show as failed.
    if (result == rrcE_CHANNEL_IN_USE) result = 0;
  }
  int32_t completion = 0, mapped = 0;
  if (result == 0) {
    SetLastReturnCodes(0, 0);
    SetStatus(kStatusRunning);
    SetUserAction(562u);
  } else {
    completion = 2;
    mapped = MapChannelReason(result);
    SetLastReturnCodes(completion, mapped);
    SetStatus(kStatusError);
    SetUserAction(566u);
  }
  if (cc != nullptr) *cc = completion;
  if (reason != nullptr) *reason = mapped;
  ModelTrace(8, "ykchan - leaving Start, retcode=%ld/%ld", static_cast<long>(completion),
               static_cast<long>(mapped));
}

void CYKChannel::Stop(int32_t* cc, int32_t* reason) {
  ModelTrace(4, "ykchan - into Stop");
  SetStatus(kStatusInTransition);
  int32_t completion = 0, mapped = 0;
  if (OwningQueueManager != nullptr) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, OwningQueueManager->GetConnectionHandle(1));
    const std::string name = ChannelNameField(GetName());
    const uint32_t result = rrxStopChannel(name.c_str(), 0, 0, 0, &work);
    ModelTrace(0, "ykchan - rrxStopChannel returned %08lx", static_cast<unsigned long>(result));
    if (work.StatusTable != nullptr) rrxReleaseStatusTable(&work);
    if (result != 0) {
      completion = 2;
      mapped = MapChannelReason(result);
    }
  }
  SetStatus(kStatusStopped);
  if (cc != nullptr) *cc = completion;
  if (reason != nullptr) *reason = mapped;
  ModelTrace(8, "ykchan - leaving Stop, retcode=%ld/%ld", static_cast<long>(completion), static_cast<long>(mapped));
}

}  // namespace yk::panel
