// A queue's attributes through the administration calls.
#include "gui/panel/model/queue.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gui/panel/model/admin_calls.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "yk/ykapi.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {


// Moves one queue's attributes between the fields of CYKQueue and the queue manager, through
// inquire, set and define calls made by selector number. A load asks for the numbers in one call
// and each text in its own, then turns the outcome into the user status and action.
// SaveYKAttributes and DefineLike share helpers that pick selectors by QueueType and lay out the
// values, so the type must be loaded or set before either runs. Load and save use the calling
// thread's connection of OwningQueueManager and return 0 when no owner is set; DefineLike uses the
// handle it is given.
constexpr int32_t kNumericSelectors[] = {20, 9,  10, 6,  5,  45, 15, 13, 22, 23, 4,  8,  16, 21, 7,
                                         12, 17, 18, 3,  24, 28, 26, 29, 40, 41, 42, 43, 44, 54, 46};
constexpr int32_t kTextSelectors[] = {2016, 2013, 2012, 2019, 2004, 2005, 2008, 2023, 2018, 2017, 2024, 2002};
// Sent for local and model queues. Each selector added here also needs a case in SavedNumbers: one
// without a case goes out with the value 0.
constexpr int32_t kLocalSaved[] = {22, 4, 5, 6, 8, 9, 10, 13, 15, 16, 21, 23, 12, 43, 40, 44, 41, 42, 54, 46};
// A save sends these in this order, and its result is that of the last one, 2024. Reordering the
// list changes which change decides the result.
constexpr int32_t kSavedTexts[] = {2019, 2002, 2013, 2018, 2017, 2024};
// The one reason that, together with a warning, still counts as a successful read of the numbers.
constexpr int32_t kSelectorAttributeDoesNotApply = 2068;
constexpr int32_t kModelQueue = 2;

}  // namespace

// A queue made by this factory has no owner yet, so LoadYKAttributes and SaveYKAttributes return 0
// until SetOwningQueueManager is called.
const RuntimeClass CYKQueue::kRuntimeClass = {"CYKQueue", [] { return std::unique_ptr<CYKObject>(new CYKQueue); }};

CYKQueue::CYKQueue() : CYKComponent(&kRuntimeClass) { SetType(kTypeQueue); }

// Fields are copied one by one, so a new field of the class stays behind until it is added here.
// The target keeps its own name, and a later save therefore still addresses the target queue. The
// owner is copied as a pointer: both objects then refer to the same queue manager.
CYKQueue& CYKQueue::operator=(const CYKQueue& other) {
  if (this == &other) return *this;
  Found = other.Found;
  OwningQueueManager = other.OwningQueueManager;
  QueueType = other.QueueType;
  GetInhibited = other.GetInhibited;
  PutInhibited = other.PutInhibited;
  DefaultPriority = other.DefaultPriority;
  DefaultPersistence = other.DefaultPersistence;
  Scope = other.Scope;
  ProcessName = other.ProcessName;
  MaxDepth = other.MaxDepth;
  MaxMsgLength = other.MaxMsgLength;
  BackoutThreshold = other.BackoutThreshold;
  BackoutQueue = other.BackoutQueue;
  Shareable = other.Shareable;
  DefaultShareOption = other.DefaultShareOption;
  HardenBackout = other.HardenBackout;
  DeliverySequence = other.DeliverySequence;
  RetentionInterval = other.RetentionInterval;
  DefinitionType = other.DefinitionType;
  Usage = other.Usage;
  OpenInputCount = other.OpenInputCount;
  OpenOutputCount = other.OpenOutputCount;
  CurrentDepth = other.CurrentDepth;
  CreationDate = other.CreationDate;
  CreationTime = other.CreationTime;
  InitiationQueue = other.InitiationQueue;
  TriggerControl = other.TriggerControl;
  TriggerType = other.TriggerType;
  TriggerMsgPriority = other.TriggerMsgPriority;
  TriggerDepth = other.TriggerDepth;
  TriggerData = other.TriggerData;
  DepthHighLimit = other.DepthHighLimit;
  DepthLowLimit = other.DepthLowLimit;
  DepthMaxEvent = other.DepthMaxEvent;
  DepthHighEvent = other.DepthHighEvent;
  DepthLowEvent = other.DepthLowEvent;
  ServiceInterval = other.ServiceInterval;
  ServiceIntervalEvent = other.ServiceIntervalEvent;
  RemoteName = other.RemoteName;
  RemoteQMgrName = other.RemoteQMgrName;
  XmitQueue = other.XmitQueue;
  TargetQueue = other.TargetQueue;
  return *this;
}

int32_t CYKQueue::LoadYKAttributes() {
  ModelTrace(4, "ykqueue - into    LoadYKAttributes");
  if (OwningQueueManager == nullptr) return 0;
  // The kind is any queue because QueueType itself is among the values still to be read. The
  // selector is built once, so the SetName in the loop below does not change which queue the later
  // inquiries ask about.
  const LpiObjectSelector selector = MakeSelector(kSelectorKindAnyQueue, PadField(GetName(), 48));
  const int32_t handle = OwningQueueManager->GetConnectionHandle(1);
  int32_t values[std::size(kNumericSelectors)] = {};
  int32_t cc = 0, rc = 0;
  lpiSPIInq1(handle, &selector, std::size(kNumericSelectors), kNumericSelectors, std::size(kNumericSelectors), values,
             0, nullptr, &cc, &rc);
  ModelTrace(0, "ykqueue - lpiSPIInq1 for int attrs ret %ld/%ld", static_cast<long>(cc), static_cast<long>(rc));
  // An alias, for example, has no depth, so a warning with 2068 is normal and the values are
  // taken. A warning with another reason, or a failure, leaves all numeric fields as they were.
  const bool numbers_read = cc == YKCC_OK || (cc == YKCC_WARNING && rc == kSelectorAttributeDoesNotApply);
  // The text inquiries below reuse cc and rc, so the codes of the numeric call are kept aside for
  // the failure status.
  const int32_t numbers_cc = cc, numbers_rc = rc;
  if (numbers_read) {
    // Position ties each field to its selector: values[0] answers selector 20 and goes to
    // QueueType, values[18] answers selector 3 and goes to CurrentDepth. The assertion below
    // compares the lengths but not the order, so both lists must be changed together.
    int32_t* fields[] = {&QueueType,         &GetInhibited,     &PutInhibited,       &DefaultPriority,
                         &DefaultPersistence, &Scope,           &MaxDepth,           &MaxMsgLength,
                         &BackoutThreshold,  &Shareable,        &DefaultShareOption, &HardenBackout,
                         &DeliverySequence,  &RetentionInterval, &DefinitionType,    &Usage,
                         &OpenInputCount,    &OpenOutputCount,  &CurrentDepth,       &TriggerControl,
                         &TriggerType,       &TriggerMsgPriority, &TriggerDepth,     &DepthHighLimit,
                         &DepthLowLimit,     &DepthMaxEvent,    &DepthHighEvent,     &DepthLowEvent,
                         &ServiceInterval,   &ServiceIntervalEvent};
    static_assert(std::size(fields) == std::size(kNumericSelectors));
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = values[i];
  }
  bool last_ok = false;
  // Each text has its own call, so one that fails leaves its field unchanged and does not stop the
  // others. The function's result follows the last entry, 2002; appending a selector would change
  // which inquiry decides it.
  for (const int32_t text_selector : kTextSelectors) {
    char buffer[256] = {};
    lpiSPIInq1(handle, &selector, 1, &text_selector, 0, nullptr, sizeof buffer, buffer, &cc, &rc);
    ModelTrace(0, "ykqueue - lpiSPIInq1 for Selector %d ret %ld/%ld", text_selector, static_cast<long>(cc),
               static_cast<long>(rc));
    last_ok = cc == YKCC_OK;
    if (!last_ok) continue;
    const std::string text = BufferText(buffer, sizeof buffer);
    switch (text_selector) {
      case 2016: SetName(text); break;
      case 2013: SetDescription(text); break;
      case 2012: ProcessName = text; break;
      case 2019: BackoutQueue = text; break;
      case 2004: CreationDate = text; break;
      case 2005: CreationTime = text; break;
      case 2008: InitiationQueue = text; break;
      case 2023: TriggerData = text; break;
      case 2018: RemoteName = text; break;
      case 2017: RemoteQMgrName = text; break;
      case 2024: XmitQueue = text; break;
      case 2002: TargetQueue = text; break;
    }
  }
  if (!numbers_read) {
    // The depth was not read (the queue is gone, or its queue manager no
    // longer answers): the status tells the failure, never a depth kept
    // from an earlier inquiry, and the action is the one of a failure, not
    // that nothing needs doing.
    SetLastReturnCodes(numbers_cc, numbers_rc);
    SetUserStatus(560u);
    SetUserAction(566u);
  } else if (QueueType == kModelQueue) {
    // A model queue gets a fixed text in place of a depth.
    SetUserStatus(ModelText(225));
  } else {
    ModelHost* host = InstalledModelHost();
    const LanguageLibrary* language = host != nullptr ? host->Language() : nullptr;
    // With a CurrentDepth of 12, the string "12" is the single insert of message 561. Without a
    // host or a language library the status becomes an empty string.
    SetUserStatus(language != nullptr ? config::FormatMessage(*language, 561, {std::to_string(CurrentDepth)})
                                      : std::string());
  }
  // Read again after a failure (the queue defined anew, its queue manager
  // back): nothing needs doing any more.
  if (numbers_read) SetUserAction(562u);
  ModelTrace(8, "ykqueue - leaving LoadYKAttributes, fRC=%d", last_ok ? 1 : 0);
  return last_ok ? 1 : 0;
}

namespace {

// The selector kind of a queue type, for its selector.
uint32_t SelectorKind(int32_t queue_type) {
  switch (queue_type) {
    case 1: return kSelectorKindLocal;
    case 2: return kSelectorKindModel;
    case 3: return kSelectorKindAlias;
    case 6: return kSelectorKindRemote;
  }
  return kSelectorKindAnyQueue;
}

// The numeric attributes a save changes for the queue's type, and their values.
void SavedNumbers(const CYKQueue& q, std::vector<int32_t>* selectors, std::vector<int32_t>* values) {
  if (q.QueueType == 1 || q.QueueType == kModelQueue) {
    selectors->assign(std::begin(kLocalSaved), std::end(kLocalSaved));
    if (q.QueueType == kModelQueue) selectors->push_back(7);
  } else {
    *selectors = {5, 6, 10};
    if (q.QueueType == 3) selectors->push_back(9);
  }
  for (const int32_t id : *selectors) {
    int32_t value = 0;
    switch (id) {
      case 22: value = q.BackoutThreshold; break;
      case 4: value = q.DefaultShareOption; break;
      case 5: value = q.DefaultPersistence; break;
      case 6: value = q.DefaultPriority; break;
      case 8: value = q.HardenBackout; break;
      case 9: value = q.GetInhibited; break;
      case 10: value = q.PutInhibited; break;
      case 13: value = q.MaxMsgLength; break;
      case 15: value = q.MaxDepth; break;
      case 16: value = q.DeliverySequence; break;
      case 21: value = q.RetentionInterval; break;
      case 23: value = q.Shareable; break;
      case 12: value = q.Usage; break;
      case 43: value = q.DepthHighEvent; break;
      case 40: value = q.DepthHighLimit; break;
      case 44: value = q.DepthLowEvent; break;
      case 41: value = q.DepthLowLimit; break;
      case 42: value = q.DepthMaxEvent; break;
      case 54: value = q.ServiceInterval; break;
      case 46: value = q.ServiceIntervalEvent; break;
      case 7: value = q.DefinitionType; break;
    }
    values->push_back(value);
  }
}

// A text attribute as a save writes it: blank-padded to its width (64 for
// the description, else 48).
std::string SavedText(const CYKQueue& q, int32_t selector) {
  std::string text;
  size_t width = 48;
  switch (selector) {
    case 2019: text = q.BackoutQueue; break;
    case 2002: text = q.TargetQueue; break;
    case 2013: text = q.GetDescription(); width = 64; break;
    case 2018: text = q.RemoteName; break;
    case 2017: text = q.RemoteQMgrName; break;
    case 2024: text = q.XmitQueue; break;
  }
  text.resize(std::min(text.size(), width));
  text.resize(width, ' ');
  return text;
}

// The text attributes of kSavedTexts that belong to a queue type.
std::vector<int32_t> SavedTextsOfType(int32_t queue_type) {
  switch (queue_type) {
    case 1: case kModelQueue: return {2019, 2013};
    case 3: return {2002, 2013};
    case 6: return {2013, 2018, 2017, 2024};
  }
  return {2013};
}

}  // namespace

int32_t CYKQueue::SaveYKAttributes(uint32_t owner) {
  ModelTrace(4, "ykqueue - into    SaveYKAttributes");
  if (OwningQueueManager == nullptr) return 0;
  const LpiObjectSelector selector = MakeSelector(SelectorKind(QueueType), PadField(GetName(), 48));
  const int32_t handle = OwningQueueManager->GetConnectionHandle(1);

  std::vector<int32_t> selectors;
  std::vector<int32_t> values;
  SavedNumbers(*this, &selectors, &values);

  // One object serves all the changes of this save, which is how an answer given for the numbers
  // also holds for the texts that follow.
  ForceQuestion force(owner, 836);
  std::vector<int32_t> errors(selectors.size());
  int32_t cc = 0, rc = 0;
  const auto count = static_cast<int32_t>(selectors.size());
  lpiSPISet1(handle, 0, &selector, count, selectors.data(), count, values.data(), 0, nullptr, errors.data(), &cc, &rc);
  ModelTrace(0, "ykqueue - lpiSPISet1 for int attrs ret %ld/%ld", static_cast<long>(cc), static_cast<long>(rc));
  // The repeat overwrites cc and rc, so from here on they describe the forced attempt.
  if (force.ShouldForce(cc, rc)) {
    lpiSPISet1(handle, 1, &selector, count, selectors.data(), count, values.data(), 0, nullptr, errors.data(), &cc,
               &rc);
    ModelTrace(0, "ykueue - lpiSPISet1 with force for int attrs ret %ld/%ld", static_cast<long>(cc),
               static_cast<long>(rc));
  }
  // All six go out whatever the queue's type, each in its own call, so a refusal of one does not
  // hold back the rest.
  for (const int32_t text_selector : kSavedTexts) {
    std::string buffer = SavedText(*this, text_selector);
    // The call is told a length of 256, so the padded text of 48 or 64 characters is extended with
    // zero bytes to fill that size.
    buffer.resize(256, '\0');
    int32_t error = 0;
    lpiSPISet1(handle, 0, &selector, 1, &text_selector, 0, nullptr, 256, buffer.data(), &error, &cc, &rc);
    ModelTrace(0, "ykqueue - lpiSPISet1 for Selector %d ret %ld/%ld", text_selector, static_cast<long>(cc),
               static_cast<long>(rc));
    if (force.ShouldForce(cc, rc)) {
      lpiSPISet1(handle, 1, &selector, 1, &text_selector, 0, nullptr, 256, buffer.data(), &error, &cc, &rc);
    }
  }
  const int32_t result = cc == YKCC_OK ? 1 : 0;
  ModelTrace(8, "ykqueue - leaving SaveYKAttributes, fRC=%d", result);
  return result;
}

// Selectors are listed numbers first, then texts, and the number count separates the two groups.
// Unlike a save, it asks no force question and needs no OwningQueueManager. A completion with a
// warning returns false, so a caller that must tell it from a failure has to look at cc.
bool CYKQueue::DefineLike(int32_t handle, bool replace, const std::string& like48, int32_t* cc, int32_t* rc) const {
  ModelTrace(4, "ykqueue - into    DefineLike");
  const LpiObjectSelector selector = MakeSelector(SelectorKind(QueueType), PadField(GetName(), 48));
  std::vector<int32_t> selectors;
  std::vector<int32_t> values;
  SavedNumbers(*this, &selectors, &values);
  const auto numbers = static_cast<int32_t>(values.size());
  std::string texts;
  for (const int32_t text_selector : SavedTextsOfType(QueueType)) {
    selectors.push_back(text_selector);
    texts += SavedText(*this, text_selector);
  }
  // One error entry per selector, so it is sized after the text selectors have been added.
  std::vector<int32_t> errors(selectors.size());
  *cc = YKCC_FAILED;
  *rc = 0;
  // For a local queue this passes 22 selectors, 20 numbers and 112 characters; for an alias, 6
  // selectors, 4 numbers and 112 characters.
  lpiSPIDefine(handle, replace ? 1 : 0, &selector, PadField(like48, 48).c_str(),
               static_cast<int32_t>(selectors.size()), selectors.data(), numbers, values.data(),
               static_cast<int32_t>(texts.size()), texts.data(), errors.data(), cc, rc);
  ModelTrace(8, "ykqueue - leaving DefineLike, lpiSPIDefine ret %ld/%ld", static_cast<long>(*cc),
             static_cast<long>(*rc));
  return *cc == YKCC_OK;
}

}  // namespace yk::panel
