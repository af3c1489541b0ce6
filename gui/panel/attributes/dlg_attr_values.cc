// The attribute dialog's values: where each row's value comes from in the
// model object, and where a changed value goes back.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "gui/panel/attributes/attr_tables.h"
#include "gui/panel/attributes/dlg_attr.h"
#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/component.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/application.h"
#include "gui/ui/shell.h"
#include "yk/ykcfg.h"

namespace yk::panel {

namespace {

// A constant text for a number of a read-only row.
struct Named {
  int32_t number;
  const char* text;
};

// Where a row's value lives in a model object of class T: a number (a list
// or range row, or a read-only text row printed with "%d" or named from
// `names`), or a text.
template <class T>
struct Binding {
  uint16_t label;
  int32_t T::*number = nullptr;
  std::string T::*text = nullptr;
  std::span<const Named> names = {};
  bool print_unnamed = false;  // a number without a name shows as "%d" (else empty)
};

constexpr Named kPlatforms[] = {{5, "YKPL_WINDOWS"}, {11, "YKPL_WINDOWS_NT"}};
constexpr Named kCommandLevels[] = {{100, "YKCMDL_LEVEL_1"},
                                    {110, "YKCMDL_LEVEL_110"},
                                    {200, "YKCMDL_LEVEL_200"},
                                    {201, "YKCMDL_LEVEL_201"},
                                    {221, "YKCMDL_LEVEL_221"}};
constexpr Named kSyncpoint[] = {{0, "YKSP_NOT_AVAILABLE"}, {1, "YKSP_AVAILABLE"}};
constexpr Named kEvents[] = {{0, "YKEVR_DISABLED"}, {1, "YKEVR_ENABLED"}};
constexpr Named kQueueTypes[] = {{1, "YKQT_LOCAL"}, {2, "YKQT_MODEL"}, {3, "YKQT_ALIAS"}, {6, "YKQT_REMOTE"}};
constexpr Named kScopes[] = {{1, "YKSCO_Q_MGR"}, {2, "YKSCO_CELL"}};
constexpr Named kDefinitionTypes[] = {
    {1, "YKQDT_PREDEFINED"}, {2, "YKQDT_PERMANENT_DYNAMIC"}, {3, "YKQDT_TEMPORARY_DYNAMIC"}};
constexpr Named kTriggerTypes[] = {{0, "YKTT_NONE"}, {1, "YKTT_FIRST"}, {2, "YKTT_EVERY"}, {3, "YKTT_DEPTH"}};
constexpr Named kChannelTypes[] = {
    {1, "YKCHT_SENDER"}, {2, "YKCHT_SERVER"}, {3, "YKCHT_RECEIVER"}, {4, "YKCHT_REQUESTER"}};
constexpr Named kConversions[] = {{0, "YKCDC_NO_SENDER_CONVERSION"}, {1, "YKCDC_SENDER_CONVERSION"}};
constexpr Named kAgentTypes[] = {{1, "YKMCAT_PROCESS"}, {2, "YKMCAT_THREAD"}};

using Q = CYKQueueManager;
const Binding<Q> kQueueManagerBindings[] = {
    {252, &Q::Platform, nullptr, kPlatforms, true},
    {256, &Q::CommandLevel, nullptr, kCommandLevels},
    {259, &Q::TriggerInterval},
    {261, nullptr, &Q::DeadLetterQueue},
    {263, &Q::MaxPriority},
    {265, nullptr, &Q::CommandQueue},
    {267, nullptr, &Q::DefaultXmitQueue},
    {269, &Q::CodedCharSetId},
    {271, &Q::MaxHandles},
    {273, &Q::MaxUncommitted},
    {275, &Q::MaxMsgLength},
    {277, &Q::Syncpoint, nullptr, kSyncpoint},
    {279, &Q::AuthorityEvent, nullptr, kEvents},
    {281, &Q::InhibitEvent},
    {283, &Q::LocalEvent},
    {285, &Q::RemoteEvent},
    {287, &Q::StartStopEvent},
    {289, &Q::PerformanceEvent},
};

using U = CYKQueue;
const Binding<U> kQueueBindings[] = {
    {295, &U::QueueType, nullptr, kQueueTypes},
    {297, &U::GetInhibited},
    {300, &U::PutInhibited},
    {303, &U::DefaultPriority},
    {305, &U::DefaultPersistence},
    {307, &U::Scope, nullptr, kScopes},
    {309, nullptr, &U::ProcessName},
    {311, &U::MaxDepth},
    {313, &U::MaxMsgLength},
    {315, &U::BackoutThreshold},
    {317, nullptr, &U::BackoutQueue},
    {319, &U::Shareable},
    {321, &U::DefaultShareOption},
    {323, &U::HardenBackout},
    {325, &U::DeliverySequence},
    {327, &U::RetentionInterval},
    {329, &U::DefinitionType, nullptr, kDefinitionTypes},
    {331, &U::Usage},
    {333, &U::OpenInputCount},
    {335, &U::OpenOutputCount},
    {337, &U::CurrentDepth},
    {339, nullptr, &U::CreationDate},
    {341, nullptr, &U::CreationTime},
    {343, nullptr, &U::InitiationQueue},
    {347, &U::TriggerType, nullptr, kTriggerTypes},
    {349, &U::TriggerMsgPriority},
    {351, &U::TriggerDepth},
    {353, nullptr, &U::TriggerData},
    {355, &U::DepthHighLimit},
    {357, &U::DepthLowLimit},
    {359, &U::DepthMaxEvent},
    {361, &U::DepthHighEvent},
    {363, &U::DepthLowEvent},
    {365, &U::ServiceInterval},
    {367, &U::ServiceIntervalEvent},
    {369, nullptr, &U::RemoteName},
    {371, nullptr, &U::RemoteQMgrName},
    {373, nullptr, &U::XmitQueue},
    {375, nullptr, &U::TargetQueue},
};

using C = CYKChannel;
const Binding<C> kChannelBindings[] = {
    {383, &C::ChannelType, nullptr, kChannelTypes},
    {385, nullptr, &C::ConnectionName},
    {389, nullptr, &C::XmitQueue},
    {391, &C::BatchSize},
    {393, &C::DiscInterval},
    {395, &C::MaxMsgLength},
    {398, nullptr, &C::McaUser},
    {403, nullptr, &C::MsgExitData},
    {405, nullptr, &C::MsgExit},
    {407, nullptr, &C::QMgrName},
    {409, &C::PutAuthority},
    {411, nullptr, &C::RcvExitData},
    {413, nullptr, &C::RcvExit},
    {415, nullptr, &C::ScyExitData},
    {417, nullptr, &C::ScyExit},
    {419, nullptr, &C::SendExitData},
    {421, nullptr, &C::SendExit},
    {423, &C::SeqWrap},
    {425, &C::ShortRetryCount},
    {427, &C::ShortRetryInterval},
    {429, &C::LongRetryCount},
    {431, &C::LongRetryInterval},
    {433, nullptr, &C::ModeName},
    {435, nullptr, &C::Password},
    {437, nullptr, &C::TpName},
    {439, nullptr, &C::UserId},
    {441, &C::DataConversion, nullptr, kConversions},
    {443, nullptr, &C::McaName},
    {445, &C::McaType, nullptr, kAgentTypes},
    {447, nullptr, &C::ShortConnectionName},
    {449, nullptr, &C::Version2Field1},
    {451, nullptr, &C::Version2Field2},
    {453, nullptr, &C::MsgRetryExit},
    {455, nullptr, &C::MsgRetryExitData},
    {457, &C::MsgRetryCount},
    {459, &C::MsgRetryInterval},
    {461, &C::NonPersistentMsgSpeed},
    {463, &C::PendingResetSeq},
};

template <class T>
const Binding<T>* FindBinding(std::span<const Binding<T>> bindings, uint16_t label) {
  for (const Binding<T>& binding : bindings) {
    if (binding.label == label) return &binding;
  }
  return nullptr;
}

std::string NameOf(std::span<const Named> names, int32_t number, bool print_unnamed) {
  for (const Named& named : names) {
    if (named.number == number) return named.text;
  }
  return print_unnamed || names.empty() ? std::to_string(number) : std::string();
}

// A whole decimal number within 32 bits, blanks around it allowed.
bool ParseInt32(const std::string& text, int32_t* value) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return false;
  const std::string trimmed = TrimRight(text.substr(begin));
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  int32_t parsed = 0;
  auto [end, error] = std::from_chars(first, last, parsed);
  if (error != std::errc() || end != last) return false;
  *value = parsed;
  return true;
}

// Fills the row from its binding: numbers of list and range rows are the
// value; read-only text rows show the number named or printed.
template <class T>
void Fill(const T& object, CYKAttribute& row, std::span<const Binding<T>> bindings) {
  const Binding<T>* binding = FindBinding(bindings, row.LabelId);
  if (binding == nullptr) return;
  if (binding->text != nullptr) {
    row.CurrentText = object.*(binding->text);
  } else if (row.Kind == kKindList || row.Kind == kKindRange) {
    row.Numeric = 1;
    row.CurrentNumber = object.*(binding->number);
  } else {
    row.CurrentNumber = object.*(binding->number);
    row.CurrentText = NameOf(binding->names, row.CurrentNumber, binding->print_unnamed);
  }
}

// Stores a changed editable row into its binding; false when it was not
// stored: a text row bound to a number (the coded character set id) is
// stored only when it reads as a whole number within 32 bits, otherwise
// the object keeps its value.
template <class T>
bool Store(T& object, const CYKAttribute& row, std::span<const Binding<T>> bindings) {
  const Binding<T>* binding = FindBinding(bindings, row.LabelId);
  if (binding == nullptr) return false;
  if (binding->text != nullptr) {
    object.*(binding->text) = row.CurrentText;
  } else if (row.Numeric != 0) {
    object.*(binding->number) = row.CurrentNumber;
  } else {
    int32_t value = 0;
    if (!ParseInt32(row.CurrentText, &value)) return false;
    object.*(binding->number) = value;
  }
  return true;
}

// True when `object` holds what a stored row wrote (texts without their
// trailing blanks).
template <class T>
bool Holds(const T& object, const CYKAttribute& row, std::span<const Binding<T>> bindings) {
  const Binding<T>* binding = FindBinding(bindings, row.LabelId);
  if (binding == nullptr) return false;
  if (binding->text != nullptr) return TrimRight(object.*(binding->text)) == TrimRight(row.CurrentText);
  int32_t value = row.CurrentNumber;
  if (row.Numeric == 0 && !ParseInt32(row.CurrentText, &value)) return false;
  return object.*(binding->number) == value;
}

// Writes the changed editable rows into `object`: the description (the
// second row) and the bound ones. The rows stored.
template <class T>
std::vector<const CYKAttribute*> StoreRows(T& object, const std::vector<std::unique_ptr<CYKAttribute>>& rows,
                                           std::span<const Binding<T>> bindings) {
  std::vector<const CYKAttribute*> stored;
  for (size_t i = 0; i < rows.size(); ++i) {
    const CYKAttribute& row = *rows[i];
    if (row.Changed == 0 || row.Editable == 0) continue;
    if (i == 1) {
      object.SetDescription(row.CurrentText);
      stored.push_back(&row);
    } else if (Store<T>(object, row, bindings)) {
      stored.push_back(&row);
    }
  }
  return stored;
}

// True when `object` (read again after the save) holds every stored row.
template <class T>
bool HoldsAll(const T& object, const std::vector<const CYKAttribute*>& stored, const CYKAttribute* description,
              std::span<const Binding<T>> bindings) {
  for (const CYKAttribute* row : stored) {
    const bool held = row == description ? TrimRight(object.GetDescription()) == TrimRight(row->CurrentText)
                                         : Holds<T>(object, *row, bindings);
    if (!held) return false;
  }
  return true;
}

// The bound values and the description of an object, put back when the
// changes typed into it did not reach the queue manager, so that the model
// never shows a value the queue manager does not hold.
template <class T>
class KeptValues {
 public:
  KeptValues(const T& object, std::span<const Binding<T>> bindings)
      : bindings_(bindings), description_(object.GetDescription()) {
    for (const Binding<T>& binding : bindings_) {
      if (binding.text != nullptr) {
        texts_.push_back(object.*(binding.text));
      } else {
        numbers_.push_back(object.*(binding.number));
      }
    }
  }
  void PutBack(T& object) const {
    size_t text = 0, number = 0;
    for (const Binding<T>& binding : bindings_) {
      if (binding.text != nullptr) {
        object.*(binding.text) = texts_[text++];
      } else {
        object.*(binding.number) = numbers_[number++];
      }
    }
    object.SetDescription(description_);
  }

 private:
  std::span<const Binding<T>> bindings_;
  std::string description_;
  std::vector<std::string> texts_;
  std::vector<int32_t> numbers_;
};

// The bit of a queue or channel type in the descriptors' type masks.
uint32_t QueueBit(int32_t queue_type) {
  switch (queue_type) {
    case 1: return kMaskLocal;
    case 2: return kMaskModel;
    case 6: return kMaskRemote;
    case 3: return kMaskAlias;
    default: return 0;
  }
}

uint32_t ChannelBit(int32_t channel_type) {
  switch (channel_type) {
    case 1: return kMaskSender;
    case 2: return kMaskServer;
    case 3: return kMaskReceiver;
    case 4: return kMaskRequester;
    default: return 0;
  }
}

}  // namespace

std::string CDlgAttr::TypeText() const {
  uint32_t id = 0;
  switch (type_) {
    case kTypeConnection: id = 189; break;
    case kTypeQueueManager: id = 191; break;
    case kTypeChannelGroup: id = 201; break;
    case kTypeQueue:
      switch (static_cast<CYKQueue*>(component_)->GetQueueType()) {
        case 1: id = 193; break;
        case 2: id = 195; break;
        case 3: id = 197; break;
        case 6: id = 199; break;
      }
      break;
    case kTypeChannel:
      switch (static_cast<CYKChannel*>(component_)->GetChannelType()) {
        case 1: id = 207; break;
        case 2: id = 206; break;
        case 3: id = 203; break;
        case 4: id = 204; break;
      }
      break;
  }
  return id != 0 ? ui::Application::LoadString(id) : std::string();
}

std::vector<std::string> CDlgAttr::SelectableChannels() const {
  std::vector<std::string> names;
  if (type_ != kTypeChannelGroup) return names;
  CYKQueueManager* owner = static_cast<CYKChannelGroup*>(component_)->GetOwningQueueManager();
  if (owner == nullptr) return names;
  for (CYKChannel* channel : owner->ChannelsSnapshot()) {
    if (channel->GetChannelType() != 3) names.push_back(channel->GetTrimmedChannelName());
  }
  return names;
}

void CDlgAttr::BuildRows() {
  uint32_t bit = 0;
  if (type_ == kTypeQueue) bit = QueueBit(static_cast<CYKQueue*>(component_)->GetQueueType());
  if (type_ == kTypeChannel) bit = ChannelBit(static_cast<CYKChannel*>(component_)->GetChannelType());
  for (const AttributeDescriptor& descriptor : DescriptorsOfType(type_)) {
    if (descriptor.label_id == 0) continue;
    if ((type_ == kTypeQueue || type_ == kTypeChannel) && (descriptor.type_mask & bit) == 0) continue;
    AddRow(descriptor);
  }
}

void CDlgAttr::AddRow(const AttributeDescriptor& descriptor) {
  auto row = std::make_unique<CYKAttribute>();
  row->LabelId = descriptor.label_id;
  row->HelpId = descriptor.help_id;
  row->Kind = descriptor.kind;
  row->ValueType = descriptor.subkind;
  row->MainAttribute = static_cast<int32_t>(descriptor.main);
  row->Editable = static_cast<int32_t>(descriptor.editable);
  // A local queue's definition type is fixed: shown as text.
  if (type_ == kTypeQueue && row->LabelId == 329 && static_cast<CYKQueue*>(component_)->GetQueueType() == 1) {
    row->Kind = kKindText;
    row->ValueType = kTextPlain;
    row->Editable = 0;
  }
  FillRow(*row);
  if (row->Kind == kKindRange) row->Range = FindRange(row->ValueType);
  row->InitialText = row->CurrentText;
  row->InitialNumber = row->CurrentNumber;
  TraceRow("current", *row);
  rows_.push_back(std::move(row));
}

void CDlgAttr::FillRow(CYKAttribute& row) {
  const std::string none = ui::Application::LoadString(225);
  // Name and description: the first two rows of every table.
  if (rows_.empty()) {
    row.CurrentText = type_ == kTypeChannel ? static_cast<CYKChannel*>(component_)->GetChannelName()
                                             : component_->GetName();
    return;
  }
  if (rows_.size() == 1) {
    row.CurrentText = component_->GetDescription();
    return;
  }
  switch (type_) {
    case kTypeConnection: {
      auto* connection = static_cast<CYKConnection*>(component_);
      switch (row.LabelId) {
        case 219:
          row.CurrentText = connection->GetQueueManager() != nullptr
                                ? connection->GetQueueManager()->GetTrimmedName() : none;
          break;
        case 221:
          row.CurrentText = connection->GetChannelGroup() != nullptr
                                ? connection->GetChannelGroup()->GetTrimmedName() : none;
          break;
        case 548:
          row.Numeric = 1;
          row.CurrentNumber = connection->GetAutostart();
          break;
        case 550:
          row.Numeric = 1;
          row.CurrentNumber = connection->GetRunCommandServer();
          break;
        case 552:
          initial_phone_entry_ = phone_entry_ = connection->GetPhoneEntry();
          row.CurrentText = phone_entry_ != nullptr ? phone_entry_->GetTrimmedName() : none;
          break;
      }
      break;
    }
    case kTypeQueueManager: {
      auto* qmgr = static_cast<Q*>(component_);
      if (qmgr->AttributesRead()) {
        Fill<Q>(*qmgr, row, kQueueManagerBindings);
      } else if (FindBinding<Q>(kQueueManagerBindings, row.LabelId) != nullptr) {
        // Never read (the queue manager has not run while the program
        // did): the value is not known. It shows empty, as text that
        // cannot be changed, rather than a placeholder that reads as the
        // queue manager's value.
        row.Kind = kKindText;
        row.ValueType = kTextPlain;
        row.Editable = 0;
      }
      break;
    }
    case kTypeQueue: {
      auto* queue = static_cast<U*>(component_);
      if (row.LabelId == 345) {
        row.CurrentText = ui::Application::LoadString(queue->TriggerControl == 0 ? 378 : 377);
      } else {
        Fill<U>(*queue, row, kQueueBindings);
      }
      break;
    }
    case kTypeChannel:
      if (row.LabelId == 387) {
        row.CurrentText = "YKXPT_TCP";
      } else {
        Fill<C>(*static_cast<C*>(component_), row, kChannelBindings);
      }
      break;
    case kTypeChannelGroup: {
      auto* group = static_cast<CYKChannelGroup*>(component_);
      if (row.LabelId == 233) {
        row.Numeric = 1;
        row.CurrentNumber = group->GetStartListener();
      } else if (row.LabelId == 236) {
        for (const std::string& name : SelectableChannels()) row.CurrentText += group->IsChannelInGroup(name) ? '1' : '0';
      }
      break;
    }
  }
}

void CDlgAttr::TraceRow(const char* what, const CYKAttribute& row) const {
  if (row.Numeric != 0) {
    ModelTrace(0, "dlgattr - attribute id %d, %s value = %d", row.LabelId, what, row.CurrentNumber);
  } else {
    ModelTrace(0, "dlgattr - attribute id %d, %s value = '%s'", row.LabelId, what, row.ShownText().c_str());
  }
}

bool CDlgAttr::WriteBack() {
  for (const auto& row : rows_) {
    if (row->Changed != 0) TraceRow("new", *row);
  }
  switch (type_) {
    case kTypeConnection: return WriteConnection();
    case kTypeQueueManager: return WriteQueueManager();
    case kTypeQueue: return WriteQueue();
    case kTypeChannel: return WriteChannel();
    case kTypeChannelGroup: return WriteChannelGroup();
    default: return false;
  }
}

uint32_t CDlgAttr::OwnerHandle() const {
  ui::Window* window = main_ != nullptr ? main_->MainWindow() : nullptr;
  return window != nullptr ? window->handle() : 0;
}

bool CDlgAttr::WriteConnection() {
  auto* connection = static_cast<CYKConnection*>(component_);
  CYKSettings* model = main_ != nullptr ? &main_->Model() : nullptr;
  const std::string none = ui::Application::LoadString(225);
  for (const auto& row : rows_) {
    if (row->Changed == 0) continue;
    const std::string text = TrimRight(row->CurrentText);
    switch (row->LabelId) {
      case 216:
        connection->SetDescription(row->CurrentText);
        break;
      case 219: {
        CYKQueueManager* found = nullptr;
        for (size_t i = 0; model != nullptr && found == nullptr && i < model->GetQueueManagerCount(); ++i) {
          if (model->GetQueueManager(i)->GetTrimmedName() == text) found = model->GetQueueManager(i);
        }
        connection->SetQueueManager(text == none ? nullptr : found);
        break;
      }
      case 221: {
        // A group of that name of the connection's (new) queue manager: two
        // queue managers may each have a group of one name.
        CYKChannelGroup* found = nullptr;
        for (size_t i = 0; model != nullptr && found == nullptr && i < model->GetChannelGroupCount(); ++i) {
          CYKChannelGroup* group = model->GetChannelGroup(i);
          if (group->GetOwningQueueManager() == connection->GetQueueManager() && group->GetTrimmedName() == text)
            found = group;
        }
        connection->SetChannelGroup(text == none ? nullptr : found);
        break;
      }
      case 548:
        if (connection->GetAutostart() == 0 && row->CurrentNumber != 0 && !attributes_loaded_) {
          if (model != nullptr) model->RemoveAutostartFromAllConnections();
          if (ZYKURegRemoveAutostartFromAllConnections(0) != 0)
            ui::MessageBox(nullptr, 555, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
        }
        connection->SetAutostart(row->CurrentNumber);
        break;
      case 550:
        connection->SetRunCommandServer(row->CurrentNumber);
        break;
      case 552:
        connection->SetPhoneEntry(text == none ? nullptr : phone_entry_);
        break;
    }
  }
  if (connection->HasPhoneEntry() && !connection->HasChannelGroup())
    ui::MessageBox(nullptr, 554, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  // A connection deleted or replaced underneath keeps nothing of the changes.
  return attributes_loaded_ || connection->SaveAttributes();
}

bool CDlgAttr::WriteQueueManager() {
  auto* qmgr = static_cast<Q*>(component_);
  const KeptValues<Q> before(*qmgr, kQueueManagerBindings);
  // The save writes every attribute: read what the queue manager holds now
  // (another administrator may have changed it meanwhile, or stopped and
  // started it, which lost this thread's connection), so that only the
  // changed rows go over it.
  if (!attributes_loaded_) qmgr->ReplaceLostConnection();
  if (!attributes_loaded_ && ZYKUIsQueueManagerActive(0) == 1) qmgr->LoadYKAttributes();
  const std::vector<const CYKAttribute*> stored = StoreRows<Q>(*qmgr, rows_, kQueueManagerBindings);
  if (attributes_loaded_) return !stored.empty();
  // A queue manager that stopped underneath took nothing, and its fields
  // cannot be read again over the values just typed into them: they get
  // back what they held.
  if (stored.empty() || qmgr->SaveYKAttributes(OwnerHandle()) != 1 || ZYKUIsQueueManagerActive(0) != 1) {
    before.PutBack(*qmgr);
    return false;
  }
  // The save answers 1 whenever the queue manager runs: what it holds now
  // tells whether the changes were taken (and the model shows that). A
  // read that fails (another queue manager runs now) tells nothing, and
  // leaves the values just typed in the fields.
  qmgr->LoadYKAttributes();
  if (!qmgr->LastLoadRead()) {
    before.PutBack(*qmgr);
    return false;
  }
  return HoldsAll<Q>(*qmgr, stored, rows_[1].get(), kQueueManagerBindings);
}

bool CDlgAttr::WriteQueue() {
  auto* queue = static_cast<U*>(component_);
  // The values before the change, to be read over after the save: a queue
  // that cannot be read keeps them.
  CYKQueue before;
  before = *queue;
  before.SetName(queue->GetName());
  before.SetDescription(queue->GetDescription());
  // The save writes every attribute of the type: what the queue holds now
  // is read first (through a new connection when its queue manager was
  // stopped and started again since), so that only the changed rows go
  // over it.
  if (!attributes_loaded_) {
    if (CYKQueueManager* owner = queue->GetOwningQueueManager(); owner != nullptr) owner->ReplaceLostConnection();
    queue->LoadYKAttributes();
  }
  const std::vector<const CYKAttribute*> stored = StoreRows<U>(*queue, rows_, kQueueBindings);
  if (attributes_loaded_) return !stored.empty();
  if (stored.empty()) return false;
  // The save answers for its last text change only (which does not apply to
  // every type): what the queue manager holds now tells whether the
  // changes were stored.
  queue->SaveYKAttributes(OwnerHandle());
  before.LoadYKAttributes();
  if (HoldsAll<U>(before, stored, rows_[1].get(), kQueueBindings)) return true;
  // Not taken: the queue shows what was read now, or, where nothing could
  // be read, what it held before.
  *queue = before;
  queue->SetDescription(before.GetDescription());
  return false;
}

bool CDlgAttr::WriteChannel() {
  auto* channel = static_cast<C*>(component_);
  // The save writes every field of the definition: what it holds now is
  // read first, so that only the changed rows go over it.
  if (!attributes_loaded_) channel->LoadYKAttributes();
  const std::vector<const CYKAttribute*> stored = StoreRows<C>(*channel, rows_, kChannelBindings);
  if (attributes_loaded_) return !stored.empty();
  return !stored.empty() && channel->SaveYKAttributes() == 1;
}

bool CDlgAttr::WriteChannelGroup() {
  auto* group = static_cast<CYKChannelGroup*>(component_);
  for (const auto& row : rows_) {
    if (row->Changed == 0) continue;
    if (row.get() == rows_[1].get()) {
      group->SetDescription(row->CurrentText);
    } else if (row->LabelId == 233) {
      group->SetStartListener(row->CurrentNumber);
    } else if (row->LabelId == 236) {
      const std::vector<std::string> names = SelectableChannels();
      group->DeleteAllChannels();
      size_t stored = 0;
      for (size_t i = 0; i < names.size() && i < row->CurrentText.size(); ++i) {
        if (row->CurrentText[i] != '1') continue;
        if (stored == CYKChannelGroup::kMaxStoredChannels) {
          ui::MessageBox(nullptr, 899, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
          break;
        }
        group->AddChannel(names[i]);
        ++stored;
      }
    }
  }
  return attributes_loaded_ || group->SaveAttributes();
}

}  // namespace yk::panel
