/*
 * Runs the delete loop shared by the delete dialogs, together with its confirmation box and the
 * dialog that deletes queue managers or connections. DeleteSelectedRows copies the selected rows,
 * asks CDlgDltCf until an answer settles the rest, and calls back into the owning dialog for the
 * delete itself. CDlgNmDlt fills its list from the registration records, and its callback calls
 * the configuration library first and updates the model only on success. The last answer is
 * returned to the caller because it decides whether a summary is shown.
 */
#include "gui/panel/create/dlg_nm_dlt.h"

#include <vector>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/create/create_common.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {

constexpr uint32_t kText = 740;
constexpr uint32_t kIcon = 739;
constexpr uint32_t kYesToAllButton = 738;
constexpr uint32_t kList = 737;
constexpr int kListWidthUnits = 253;

}  // namespace

// --- Confirmation --------------------------------------------------------------

bool CDlgDltCf::OnInitDialog() {
  MethodTrace trace("dlgdltcf", "OnInitDialog");
  // Without a loaded language the bare name is shown, so the user still sees which object is
  // meant.
  SetItemText(kText, Language() != nullptr ? config::FormatMessage(*Language(), 937, {name_}) : name_);
  if (auto* icon = Item<ui::Static>(kIcon)) icon->SetIcon(kQuestionIcon);
  EnableItem(kYesToAllButton, multiple_);
  return true;
}

bool CDlgDltCf::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked) {
    switch (id) {
      // kYes and kNo serve both as button ids and as dialog results. Yes to all has button id 738
      // but ends with 10, and Cancel is left to the base class.
      case kYes: EndDialog(kYes); return true;
      case kNo: EndDialog(kNo); return true;
      case kYesToAllButton: EndDialog(kYesToAll); return true;
      default: break;
    }
  }
  return Dialog::OnCommand(id, code);
}

// --- Shared by the delete dialogs ---------------------------------------------------

int DeleteSelectedRows(ui::Dialog& dialog, uint32_t list,
                       const std::function<bool(const std::string&, uint64_t, int)>& remove, int* last_answer) {
  auto* view = dialog.Item<ui::ListView>(list);
  // Starting with Yes makes the loop ask for the first row. It is also what the caller gets when
  // nothing is selected, so the returned count has to be checked before the answer.
  int answer = CDlgDltCf::kYes;
  int deleted = 0;
  if (view != nullptr) {
    std::vector<int> rows;
    for (int row = view->GetNextSelected(-1); row >= 0; row = view->GetNextSelected(row)) rows.push_back(row);
    struct Row {
      std::string name;
      uint64_t data;
    };
    // Names and item data are copied before the first question, so nothing that happens to the
    // list or its selection while boxes are open can change which objects are deleted.
    std::vector<Row> selected;
    for (int row : rows) selected.push_back({view->GetItemText(row, 0).substr(0, 48), view->GetItemData(row)});
    for (const Row& row : selected) {
      // Yes and No hold for one row only, so the next row asks again; Yes to all stays in force
      // for the remaining rows.
      if (answer == CDlgDltCf::kYes || answer == CDlgDltCf::kNo) {
        CDlgDltCf confirm(&dialog);
        confirm.SetName(row.name);
        confirm.SetMultiple(selected.size() > 1);
        answer = confirm.DoModal();
        // Any result that is not one of the three answers, such as a box that failed to open, is
        // treated as Cancel, so nothing is deleted without a clear yes.
        if (answer != CDlgDltCf::kYes && answer != CDlgDltCf::kNo && answer != CDlgDltCf::kYesToAll) {
          answer = CDlgDltCf::kCancel;
        }
      }
      // Cancel stops the loop but does not undo the rows already deleted; they remain in the
      // count.
      if (answer == CDlgDltCf::kCancel) break;
      if (answer == CDlgDltCf::kNo) continue;
      ui::WaitCursor wait;
      // A failed or declined delete is just not counted, and the loop goes on with the next row.
      if (remove(row.name, row.data, answer)) ++deleted;
      // The window shows again where a question stood, between deletes too.
      dialog.UpdateWindow();
    }
  }
  if (last_answer != nullptr) *last_answer = answer;
  return deleted;
}

void AddNameColumns(ui::Dialog& dialog, uint32_t list, int width_units) {
  auto* view = dialog.Item<ui::ListView>(list);
  if (view == nullptr) return;
  // Integer division can leave up to 6 pixels unused: a width of 380 gives sevenths of 54 and
  // columns of 162 and 216, together 378.
  const int seventh = dialog.DialogUnitsToPixelsX(width_units) / 7;
  view->InsertColumn(0, Text(897), seventh * 3);
  view->InsertColumn(1, Text(898), seventh * 4);
}

// --- Queue managers and connections ---------------------------------------------------

bool CDlgNmDlt::OnInitDialog() {
  MethodTrace trace("dlgnmdlt", "OnInitDialog");
  if (object_type_ == kQueueManager) SetWindowText(Text(867));
  AddNameColumns(*this, kList, kListWidthUnits);
  auto* view = Item<ui::ListView>(kList);
  auto add_row = [&](const char* name, size_t name_size, const char* description, size_t description_size,
                     uint16_t flags) {
    // Only records with bit 2 of the display flags set are listed: flags 3 pass, flags 1 do not.
    if ((flags & 2) == 0 || view == nullptr) return;
    // The record fields have a fixed size, so the length is passed along instead of relying on a
    // terminating zero.
    const int row = view->InsertItem(-1, Trim(std::string(name, name_size)));
    std::string text = Trim(std::string(description, description_size));
    view->SetItemText(row, 1, text.empty() ? Text(225) : text);
  };
  // The library moves the cursor on with each call. It must start at 0, and the first nonzero
  // return ends the loop.
  uint16_t cursor = 0;
  if (object_type_ == kQueueManager) {
    QueueManagerRecord record{};
    while (ZYKURegGetNextQueueManager(0, &cursor, &record) == 0) {
      add_row(record.Name, sizeof record.Name, record.Description, sizeof record.Description, record.DisplayFlags);
    }
  } else {
    ConnectionRecord record{};
    while (ZYKURegGetNextConnection(0, &cursor, &record) == 0) {
      add_row(record.Name, sizeof record.Name, record.Description, sizeof record.Description, record.DisplayFlags);
    }
  }
  const bool any = view != nullptr && view->GetItemCount() > 0;
  EnableItem(ui::IDOK, any);
  EnableItem(kList, any);
  if (any) {
    view->SetSelected(0);
    view->SetFocus();
    // False tells the dialog code that the focus has been set here; true would let it move the
    // focus to the default control.
    return false;
  }
  return true;
}

void CDlgNmDlt::OnOK() {
  MethodTrace trace("dlgnmdlt", "OnOK");
  const bool qmgrs = object_type_ == kQueueManager;
  int answer = 0;
  const int deleted = DeleteSelectedRows(
      *this, kList,
      [&](const std::string& name, uint64_t, int given) {
        // Connections are deleted after the one confirmation. A queue manager answered with a
        // plain Yes needs a second one, which Yes to all skips.
        if (!qmgrs) return DeleteConnection(name, given);
        if (given == CDlgDltCf::kYes &&
            ui::MessageBox(this, 938, {name}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) != ui::IDYES) {
          return false;
        }
        return DeleteQueueManager(name, given);
      },
      &answer);
  // One success closes the dialog, even if other rows failed or the user cancelled later. The list
  // is not refilled after a delete, so staying open would show objects that are gone.
  if (deleted > 0) {
    if (answer == CDlgDltCf::kYesToAll) {
      ui::MessageBox(this, qmgrs ? 1066 : 1067, {std::to_string(deleted)}, ui::BoxButtons::Ok,
                     ui::BoxIcon::Warning);
    }
    EndDialog(ui::IDOK);
    return;
  }
  ui::MessageBox(this, qmgrs ? 944 : 943, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  SetFocusItem(kList);
}

bool CDlgNmDlt::DeleteQueueManager(const std::string& name, int answer) {
  MethodTrace trace("dlgnmdlt", "DeleteQueueManager");
  const std::string name48 = Pad(name, 48);
  // Only a return of 1 counts as deleted. Anything else leaves the model unchanged, so it keeps
  // showing the queue manager.
  if (ZYKUDeleteQueueManager(0, name48.c_str(), Language(), nullptr, handle(), 1) != 1) return false;
  if (main_ != nullptr) main_->Model().RemoveQueueManager(name48);
  if (answer != CDlgDltCf::kYesToAll) {
    ui::MessageBox(this, 935, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  }
  return true;
}

bool CDlgNmDlt::DeleteConnection(const std::string& name, int answer) {
  MethodTrace trace("dlgnmdlt", "DeleteConnection");
  const std::string name48 = Pad(name, 48);
  if (ZYKUDeleteConn(0, name48.c_str(), Language(), nullptr, handle(), 1) != 1) return false;
  if (main_ != nullptr) main_->Model().RemoveConnection(name48);
  // After Yes to all the box for each object is left out, and OnOK reports the total instead.
  if (answer != CDlgDltCf::kYesToAll) {
    ui::MessageBox(this, 936, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  }
  return true;
}

void CDlgNmDlt::OnHelp() {
  // The offsets are the same for both types: the list's help is 4002 for queue managers and 4202
  // for connections.
  const uint32_t x = object_type_ == kQueueManager ? 4000 : 4200;
  ShowHelp(*this, x, {{kList, x + 2}, {ui::IDOK, x + 4}, {ui::IDCANCEL, x + 5}, {ui::IDHELP, x + 6}});
}

}  // namespace yk::panel
