/*
 * Supplies the create and delete dialogs with queue manager access, list filling, text handling,
 * tracing and help. A dialog typically lists the registered queue managers, maps the chosen item
 * back to its entry, finds the model's object for that name and holds a QueueManagerUse while it
 * works. That object's lifetime decides when a queue manager started here is stopped again. Names
 * travel as 48-character padded fields and are trimmed only for display.
 */
#include "gui/panel/create/create_common.h"

#include <algorithm>
#include <cstdio>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/dialog.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "gui/ui/window.h"
#include "yk/ykcfg.h"
#include "yk/ykobjects.h"

namespace yk::panel {

CYKQueueManager* ModelQueueManager(PanelMain* main, const std::string& name48) {
  if (main == nullptr) return nullptr;
  if (CYKQueueManager* known = main->Model().FindQueueManager(name48); known != nullptr) return known;
  main->Model().AddQueueManager(name48);
  // Looked up again after the add, so the result is still null if the model did not take the name.
  return main->Model().FindQueueManager(name48);
}

bool IsRunningQueueManager(const std::string& name48) {
  if (ZYKUIsQueueManagerActive(0) == 0) return false;
  uint16_t active = 0;
  // The whole 48-character field is compared, so a trimmed name does not match; pad it first.
  QueueManagerRecord record{};
  return ZYKURegGetActiveQueueManagerIndex(0, &active) == 0 && active != 0 &&
         ZYKURegGetQueueManager(0, active, &record) == 0 && std::string(record.Name, sizeof record.Name) == name48;
}

QueueManagerUse::QueueManagerUse(CYKQueueManager* qmgr) : qmgr_(qmgr) {
  if (qmgr_ == nullptr) return;
  int32_t cc = 2, rc = 0;
  if (ZYKUIsQueueManagerActive(0) != 0) {
    // Leaving here keeps all flags false, so the destructor touches nothing.
    if (!IsRunningQueueManager(Pad(qmgr_->GetName(), 48))) return;
    // The model's start of the queue manager that runs takes it as it
    // stands (not stopped and started again) and connects this thread.
    disconnect_ = qmgr_->GetConnectionHandle(0) == 0;
    // Whether this thread already had a connection was noted before Start, as afterwards the two
    // cases look alike. An existing connection therefore survives this object.
    qmgr_->Start(&cc, &rc, 1);
    ok_ = cc == 0;
    // After a failed start the new connection is closed at once and the flag cleared, so the
    // destructor does not close it again.
    if (!ok_ && disconnect_) qmgr_->Disconnect();
    disconnect_ = ok_ && disconnect_;
    return;
  }
  qmgr_->Start(&cc, &rc, 1);
  ok_ = cc == 0;
  started_ = ok_;
}

QueueManagerUse::~QueueManagerUse() {
  if (started_) {
    int32_t cc = 0, rc = 0;
    qmgr_->Stop(&cc, &rc);
  } else if (disconnect_) {
    qmgr_->Disconnect();
  }
}

int32_t QueueManagerUse::handle() const { return ok_ ? qmgr_->GetConnectionHandle(1) : 0; }

std::vector<QueueManagerEntry> ListQueueManagers(uint16_t flag) {
  std::vector<QueueManagerEntry> entries;
  uint16_t cursor = 0;
  QueueManagerRecord record{};
  while (ZYKURegGetNextQueueManager(0, &cursor, &record) == 0) {
    // One shared bit is enough: flags 6 pass for 2 or 4, while flags 2 are skipped for 4.
    if ((record.DisplayFlags & flag) == 0) continue;
    QueueManagerEntry entry;
    entry.name48 = std::string(record.Name, sizeof record.Name);
    entry.description = Trim(std::string(record.Description, sizeof record.Description));
    if (entry.description.empty()) entry.description = Text(225);
    ModelTracePoint(5, 0, "Adding Queue Manager Name=%s", Trim(entry.name48).c_str());
    entries.push_back(std::move(entry));
  }
  return entries;
}

void FillQueueManagerList(ui::ListControl* list, const std::vector<QueueManagerEntry>& entries) {
  if (list == nullptr) return;
  list->ResetContent();
  int widest = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string name = Trim(entries[i].name48);
    const int index = list->AddString(name);
    // The entry's position travels with the item, so the choice can be traced back even if the
    // control orders its items differently.
    list->SetItemData(index, i);
    widest = std::max(widest, list->TextWidth(name));
  }
  if (auto* box = dynamic_cast<ui::ListBox*>(list)) box->SetHorizontalExtent(widest);
}

// The result points into `entries` and is valid only while that vector lives unchanged. Item data
// beyond its end gives null.
const QueueManagerEntry* ChosenQueueManager(const ui::ListControl* list,
                                            const std::vector<QueueManagerEntry>& entries) {
  const int selected = list != nullptr ? list->GetCurSel() : -1;
  if (selected < 0) return nullptr;
  const uint64_t index = list->GetItemData(selected);
  return index < entries.size() ? &entries[index] : nullptr;
}

bool ChooseFirst(ui::ListControl* list) {
  if (list == nullptr || list->GetCount() == 0) return false;
  list->SetCurSel(0);
  return true;
}

// The caller owns the result and must keep it while reading objects, since releasing it may stop
// the queue manager. On null the dialog has already been told to end, so the caller should just
// return.
std::unique_ptr<QueueManagerUse> UseOrEnd(ui::Dialog& dialog, CYKQueueManager* qmgr) {
  std::unique_ptr<QueueManagerUse> use;
  if (qmgr != nullptr) use = std::make_unique<QueueManagerUse>(qmgr);
  if (use != nullptr && use->ok()) return use;
  use.reset();
  ui::MessageBox(&dialog, 900, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  dialog.EndDialog(ui::IDCANCEL);
  return nullptr;
}

uint32_t QueueSelectorKind(int32_t queue_type) {
  switch (queue_type) {
    case 1: return kSelectorKindLocal;
    case 2: return kSelectorKindModel;
    case 3: return kSelectorKindAlias;
    default: return kSelectorKindRemote;
  }
}

std::string Text(uint32_t id) { return ui::Application::LoadString(id); }

const LanguageLibrary* Language() { return ui::Application::Resources(); }

// "QMA" at width 48 becomes three letters and 45 blanks; longer text loses its end.
std::string Pad(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

std::string Trim(const std::string& text) {
  // The explicit length 2 keeps the NUL in the set, so fields padded with blanks or NULs are both
  // trimmed. Leading blanks stay, and text of padding alone becomes empty.
  const size_t end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string CodeText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", code);
  return text;
}

// Only the pointers are kept, so both texts must outlive the object, as literals do.
MethodTrace::MethodTrace(const char* module, const char* method) : module_(module), method_(method) {
  ModelTracePoint(5, 4, "%s - into %s()", module_, method_);
}

MethodTrace::~MethodTrace() { ModelTracePoint(5, 8, "%s - leaving %s()%s", module_, method_, result_.c_str()); }

void MethodTrace::Result(const char* format, int value) {
  // Skips the formatting when tracing is off. `format` must take exactly one int.
  if (ModelTraceHandle() == 0) return;
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  result_ = text;
}

void ShowHelp(const ui::Window& window, uint32_t context, const std::map<uint32_t, uint32_t>& map) {
  const uint32_t focused = window.FocusedItem();
  // The Help button is excluded before the lookup, so it opens the dialog's own topic even if the
  // map lists it.
  const auto topic = focused != ui::IDHELP ? map.find(focused) : map.end();
  ui::Help(kPanelHelpFile, topic != map.end() ? topic->second : context);
}

}  // namespace yk::panel
