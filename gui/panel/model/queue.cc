// A queue's attributes through the administration calls.
#include "gui/panel/model/queue.h"

#include <cstring>

#include "gui/panel/model/admin_calls.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "yk/ykapi.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {


constexpr int32_t kNumericSelectors[] = {20, 9,  10, 6,  5,  45, 15, 13, 22, 23, 4,  8,  16, 21, 7,
                                         12, 17, 18, 3,  24, 28, 26, 29, 40, 41, 42, 43, 44, 54, 46};
constexpr int32_t kTextSelectors[] = {2016, 2013, 2012, 2019, 2004, 2005, 2008, 2023, 2018, 2017, 2024, 2002};
constexpr int32_t kLocalSaved[] = {22, 4, 5, 6, 8, 9, 10, 13, 15, 16, 21, 23, 12, 43, 40, 44, 41, 42, 54, 46};
constexpr int32_t kSavedTexts[] = {2019, 2002, 2013, 2018, 2017, 2024};
constexpr int32_t kSelectorAttributeDoesNotApply = 2068;
constexpr int32_t kModelQueue = 2;

}  // namespace

const RuntimeClass CYKQueue::kRuntimeClass = {"CYKQueue", [] { return std::unique_ptr<CYKObject>(new CYKQueue); }};

CYKQueue::CYKQueue() : CYKComponent(&kRuntimeClass) { SetType(kTypeQueue); }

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
  const LpiObjectSelector selector = MakeSelector(kSelectorKindAnyQueue, PadField(GetName(), 48));
  const int32_t handle = OwningQueueManager->GetConnectionHandle(1);
  int32_t values[std::size(kNumericSelectors)] = {};
  int32_t cc = 0, rc = 0;
  lpiSPIInq1(handle, &selector, std::size(kNumericSelectors), kNumericSelectors, std::size(kNumericSelectors), values,
             0, nullptr, &cc, &rc);
  ModelTrace(0, "ykqueue - lpiSPIInq1 for int attrs ret %ld/%ld", static_cast<long>(cc), static_cast<long>(rc));
  if (cc == YKCC_OK || (cc == YKCC_WARNING && rc == kSelectorAttributeDoesNotApply)) {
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
  if (QueueType == kModelQueue) {
    SetUserStatus(ModelText(225));
  } else {
    ModelHost* host = InstalledModelHost();
    const LanguageLibrary* language = host != nullptr ? host->Language() : nullptr;
    SetUserStatus(language != nullptr ? config::FormatMessage(*language, 561, {std::to_string(CurrentDepth)})
                                      : std::string());
  }
  ModelTrace(8, "ykqueue - leaving LoadYKAttributes, fRC=%d", last_ok ? 1 : 0);
  return last_ok ? 1 : 0;
}

int32_t CYKQueue::SaveYKAttributes(uint32_t owner) {
  ModelTrace(4, "ykqueue - into    SaveYKAttributes");
  if (OwningQueueManager == nullptr) return 0;
  uint32_t kind = kSelectorKindAnyQueue;
  switch (QueueType) {
    case 1: kind = kSelectorKindLocal; break;
    case 2: kind = kSelectorKindModel; break;
    case 3: kind = kSelectorKindAlias; break;
    case 6: kind = kSelectorKindRemote; break;
  }
  const LpiObjectSelector selector = MakeSelector(kind, PadField(GetName(), 48));
  const int32_t handle = OwningQueueManager->GetConnectionHandle(1);

  const auto value_of = [this](int32_t id) -> int32_t {
    switch (id) {
      case 22: return BackoutThreshold;
      case 4: return DefaultShareOption;
      case 5: return DefaultPersistence;
      case 6: return DefaultPriority;
      case 8: return HardenBackout;
      case 9: return GetInhibited;
      case 10: return PutInhibited;
      case 13: return MaxMsgLength;
      case 15: return MaxDepth;
      case 16: return DeliverySequence;
      case 21: return RetentionInterval;
      case 23: return Shareable;
      case 12: return Usage;
      case 43: return DepthHighEvent;
      case 40: return DepthHighLimit;
      case 44: return DepthLowEvent;
      case 41: return DepthLowLimit;
      case 42: return DepthMaxEvent;
      case 54: return ServiceInterval;
      case 46: return ServiceIntervalEvent;
      case 7: return DefinitionType;
    }
    return 0;
  };
  std::vector<int32_t> selectors;
  if (QueueType == 1 || QueueType == 2) {
    selectors.assign(std::begin(kLocalSaved), std::end(kLocalSaved));
    if (QueueType == 2) selectors.push_back(7);
  } else {
    selectors = {5, 6, 10};
    if (QueueType == 3) selectors.push_back(9);
  }
  std::vector<int32_t> values;
  for (const int32_t id : selectors) values.push_back(value_of(id));

  ForceQuestion force(owner, 836);
  std::vector<int32_t> errors(selectors.size());
  int32_t cc = 0, rc = 0;
  const auto count = static_cast<int32_t>(selectors.size());
  lpiSPISet1(handle, 0, &selector, count, selectors.data(), count, values.data(), 0, nullptr, errors.data(), &cc, &rc);
  ModelTrace(0, "ykqueue - lpiSPISet1 for int attrs ret %ld/%ld", static_cast<long>(cc), static_cast<long>(rc));
  if (force.ShouldForce(cc, rc)) {
    lpiSPISet1(handle, 1, &selector, count, selectors.data(), count, values.data(), 0, nullptr, errors.data(), &cc,
               &rc);
    ModelTrace(0, "ykueue - lpiSPISet1 with force for int attrs ret %ld/%ld", static_cast<long>(cc),
               static_cast<long>(rc));
  }
  for (const int32_t text_selector : kSavedTexts) {
    std::string text;
    size_t width = 48;
    switch (text_selector) {
      case 2019: text = BackoutQueue; break;
      case 2002: text = TargetQueue; break;
      case 2013: text = GetDescription(); width = 64; break;
      case 2018: text = RemoteName; break;
      case 2017: text = RemoteQMgrName; break;
      case 2024: text = XmitQueue; break;
    }
    std::string buffer(256, '\0');
    std::memset(buffer.data(), ' ', width);
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), width));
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

}  // namespace yk::panel
