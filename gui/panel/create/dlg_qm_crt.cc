/*
 * Runs the create dialog from input to finished queue manager. OnOK settles the name and the
 * replace question, then hands over to Create, which fills one record from the controls and passes
 * it with the script paths to the configuration library in a single blocking call. The result
 * decides what follows: success goes on to the model, a script failure asks the user to keep or
 * undo, and other failures return to the dialog with its input intact. The progress window must be
 * given its range, opened, read and destroyed in that order around the call.
 */
#include "gui/panel/create/dlg_qm_crt.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/create/create_common.h"
#include "gui/panel/model/replaced_record.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "gui/ui/ui_host.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {

constexpr uint32_t kName = 675;
constexpr uint32_t kDescription = 676;
constexpr uint32_t kSamples = 677;
constexpr uint32_t kRunScripts = 681;
constexpr uint32_t kScripts = 685;
constexpr uint32_t kAdd = 688;
constexpr uint32_t kRemove = 689;
constexpr uint32_t kReplace = 705;
// This id belongs to the progress window, and the two after it to the script failure dialog; the
// ids above are controls of the create dialog itself.
constexpr uint32_t kProgress = 584;
constexpr uint32_t kIcon = 992;
constexpr uint32_t kReview = 993;

// The progress bar the configuration library steps: drawn at once, since
// the create keeps the GUI thread from painting.
class RepaintingProgress : public ui::ProgressBarAdapter {
 public:
  // The bar is kept here as well as in the adapter, because Step needs the control itself to
  // repaint it; a null bar skips the repaint.
  explicit RepaintingProgress(ui::ProgressBar* bar) : ProgressBarAdapter(bar), bar_(bar) {}
  void Step() override {
    ProgressBarAdapter::Step();
    if (bar_ != nullptr) bar_->RepaintNow();
  }

 private:
  ui::ProgressBar* bar_;
};

}  // namespace

// --- Progress ----------------------------------------------------------------

void CDlgQMProgress::SetRange(int steps) {
  // The count is stored because Create calls this before the window exists: the control is null
  // then, and OnInitDialog applies the stored value once it is there.
  steps_ = steps;
  if (ui::ProgressBar* bar = GetProgressCtrl()) bar->SetRange(0, steps_);
}

ui::ProgressBar* CDlgQMProgress::GetProgressCtrl() const { return Item<ui::ProgressBar>(kProgress); }

bool CDlgQMProgress::OnInitDialog() {
  if (ui::ProgressBar* bar = GetProgressCtrl()) {
    bar->SetRange(0, steps_);
    bar->SetPos(0);
    // With a step of 1 and a range of 0 to steps_, the bar is full after exactly steps_ calls of
    // Step.
    bar->SetStep(1);
  }
  return true;
}

// --- Script failure ------------------------------------------------------------

bool CYKSCErrorDlg::OnInitDialog() {
  if (auto* icon = Item<ui::Static>(kIcon)) icon->SetIcon(kWarningIcon);
  return true;
}

bool CYKSCErrorDlg::OnCommand(uint32_t id, ui::Notification code) {
  // kContinue serves as the button's id and as the dialog's result, so Create can compare the
  // value DoModal returns with the same constant.
  if (code == ui::Notification::Clicked && id == static_cast<uint32_t>(kContinue)) {
    EndDialog(kContinue);
    return true;
  }
  if (code == ui::Notification::Clicked && id == kReview) {
    OnReview();
    return true;
  }
  return Dialog::OnCommand(id, code);
}

void CYKSCErrorDlg::OnReview() {
  char directory[261] = {};
  // The name arrives trimmed and is padded again to the 48 characters the lookup is given. When
  // the lookup fails no editor opens and the dialog simply stays.
  if (ZYKUIniGetQueueManagerPath(0, Pad(name_, 48).c_str(), directory, sizeof directory) != 0) return;
  // The file name is appended without a separator, so the directory has to end in one.
  ui::OpenInEditor(std::string(directory) + "yksc.log");
}

// --- Script file ------------------------------------------------------------------

CYKSCFileDlg::CYKSCFileDlg(bool, std::string, std::string file_name, uint32_t, std::string filter,
                           ui::Window* parent)
    : file_name_(std::move(file_name)), filter_(std::move(filter)), parent_(parent) {}

int CYKSCFileDlg::DoModal() {
  ui::OpenFileRequest request;
  request.title = title_;
  request.directory = directory_;
  request.file_name = file_name_;
  request.filters = {{filter_, "*.TST *.tst"}};
  request.owner = parent_;
  request.accept_label = Text(880);
  const auto path = ui::GetOpenFileName(request);
  // A cancelled choice leaves path_ as it was; GetPathName is meaningful after IDOK.
  if (!path) return ui::IDCANCEL;
  path_ = *path;
  return ui::IDOK;
}

// --- Create ------------------------------------------------------------------------

bool CDlgQMCrt::OnInitDialog() {
  MethodTrace trace("dlgqmcrt", "OnInitDialog");
  name_edit_.Attach(*this, kName);
  name_edit_.SetValidator(new ui::CQMgrNameValidator);
  // 64 is the width to which Create pads the description, so what can be typed fits the record.
  if (auto* description = Item<ui::Edit>(kDescription)) description->SetLimitText(64);
  EnableItem(ui::IDOK, false);
  EnableItem(kReplace, false);
  // Called once by hand so that the list and its buttons match the check box before the first
  // click.
  OnCheckUseryksc();
  return true;
}

bool CDlgQMCrt::OnCommand(uint32_t id, ui::Notification code) {
  if (id == kName && code == ui::Notification::Changed) {
    OnChangeEditQmname();
    return true;
  }
  if (code == ui::Notification::Clicked) {
    switch (id) {
      case kRunScripts: OnCheckUseryksc(); return true;
      case kAdd: OnButtonAdd(); return true;
      case kRemove: OnButtonRemove(); return true;
      default: break;
    }
  }
  return Dialog::OnCommand(id, code);
}

void CDlgQMCrt::OnChangeEditQmname() {
  MethodTrace trace("dlgqmcrt", "OnChangeEditQmname");
  const std::string name = GetItemText(kName);
  EnableItem(ui::IDOK, !name.empty());
  // The lookup takes the name blank-padded to 48. An empty name is not looked up and counts as not
  // existing.
  const bool exists = !name.empty() && ZYKUDoesQMgrExist(0, Pad(name, 48).c_str()) != 0;
  EnableItem(kReplace, exists);
  if (!exists) {
    // A tick must not outlive the name it was meant for. After QM1 is ticked and the text becomes
    // QM12, which does not exist, OnOK would otherwise read a stale replace from a disabled box.
    if (auto* replace = Item<ui::Button>(kReplace)) replace->SetCheck(0);
  }
}

void CDlgQMCrt::OnCheckUseryksc() {
  MethodTrace trace("dlgqmcrt", "OnCheckUseryksc");
  auto* check = Item<ui::Button>(kRunScripts);
  auto* list = Item<ui::ListBox>(kScripts);
  const bool on = check != nullptr && check->GetCheck() != 0;
  EnableItem(kAdd, on);
  EnableItem(kScripts, on);
  // Remove needs an entry to work on, so it stays disabled for an empty list even when the box is
  // ticked.
  EnableItem(kRemove, on && list != nullptr && list->GetCount() > 0);
}

void CDlgQMCrt::OnButtonAdd() {
  MethodTrace trace("dlgqmcrt", "OnButtonAdd");
  auto* list = Item<ui::ListBox>(kScripts);
  if (list == nullptr) return;
  CYKSCFileDlg file(true, "TST", "*.TST", 0, Text(610), this);
  file.SetTitle(Text(879));
  file.SetInitialDir(last_directory_);
  if (file.DoModal() != ui::IDOK) return;
  const std::string path = file.GetPathName();
  bool duplicate = false;
  // Paths are compared as exact text, so two spellings of one file count as different entries.
  for (int i = 0; i < list->GetCount(); ++i) duplicate |= list->GetItemText(i) == path;
  if (duplicate) {
    ui::MessageBox(this, 782, {path}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  } else {
    const bool was_empty = list->GetCount() == 0;
    // The scroll width grows to the widest path added so far and is not reduced when entries are
    // removed.
    list->SetHorizontalExtent(std::max(list->GetHorizontalExtent(), list->TextWidth(path)));
    list->SetCurSel(list->AddString(path));
    if (was_empty) EnableItem(kRemove, true);
  }
  const size_t slash = path.rfind('/');
  // The folder is remembered for a duplicate too, with its slash: /tmp/a.tst gives /tmp/. A path
  // without a slash leaves the previous folder in place.
  if (slash != std::string::npos) last_directory_ = path.substr(0, slash + 1);
}

void CDlgQMCrt::OnButtonRemove() {
  MethodTrace trace("dlgqmcrt", "OnButtonRemove");
  auto* list = Item<ui::ListBox>(kScripts);
  if (list == nullptr) return;
  const int selected = list->GetCurSel();
  if (selected < 0) return;
  list->DeleteString(selected);
  // The entry before the deleted one is selected next: deleting index 2 selects 1, and deleting
  // index 0 selects the new index 0.
  if (list->GetCount() > 0) list->SetCurSel(selected > 0 ? selected - 1 : 0);
  if (list->GetCount() == 0) EnableItem(kRemove, false);
}

void CDlgQMCrt::OnOK() {
  MethodTrace trace("dlgqmcrt", "OnOK");
  const std::string name = GetItemText(kName);
  const std::string name48 = Pad(name, 48);
  auto* replace_check = Item<ui::Button>(kReplace);
  const bool replace = replace_check != nullptr && replace_check->GetCheck() != 0;
  // Asked again here because another program may have registered the name since the last edit of
  // the field.
  if (!replace && ZYKUDoesQMgrExist(0, name48.c_str()) != 0) {
    ui::MessageBox(this, 907, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return;
  }
  if (replace && ui::MessageBox(this, 964, {name}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) != ui::IDYES) {
    return;
  }
  // Both buttons stay off until Create returns, since Create opens windows of its own and this
  // dialog must not be ended or started again underneath them.
  EnableItem(ui::IDOK, false);
  EnableItem(ui::IDCANCEL, false);
  if (Create(name48, GetItemText(kDescription), replace)) {
    ui::MessageBox(this, 890, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
    EndDialog(ui::IDOK);
    return;
  }
  // The controls keep their contents after a failure, so the user can change the name and try
  // again.
  EnableItem(ui::IDOK, true);
  EnableItem(ui::IDCANCEL, true);
  SetFocusItem(kName);
}

bool CDlgQMCrt::Create(const std::string& name48, const std::string& description, bool replace) {
  QueueManagerRecord request{};
  // The copy takes the field's full size from name48, so the caller has to pass it padded,
  // whatever the length of the typed name.
  std::memcpy(request.Name, name48.data(), sizeof request.Name);
  const std::string description64 = Pad(description, 64);
  std::memcpy(request.Description, description64.data(), sizeof request.Description);
  auto* samples = Item<ui::Button>(kSamples);
  request.LoadSamples = samples != nullptr && samples->GetCheck() != 0 ? 1 : 0;
  // The scripts in the list are played even while the check box is
  // cleared: the box only guards the list against changes.
  std::vector<std::string> scripts;
  if (auto* list = Item<ui::ListBox>(kScripts)) {
    for (int i = 0; i < list->GetCount(); ++i) {
      if (!list->GetItemText(i).empty()) scripts.push_back(list->GetItemText(i));
    }
  }
  request.UserScriptCount = static_cast<uint16_t>(scripts.size());
  request.Replace = replace ? 1 : 0;
  request.DisplayFlags = 7;
  // The slot of the queue manager a replace sets aside, for an undo.
  uint16_t replaced_index = 0;
  // Looked up before the create, while the name can lead only to the existing record. Without a
  // replace the index stays 0.
  if (replace) ZYKURegGetQueueManagerIndex(0, name48.c_str(), &replaced_index);

  CDlgQMProgress progress(this);
  // Two fixed steps, one for the samples and one per script: samples with three scripts make 2 + 1
  // + 3 = 6.
  progress_steps_ = 2 + static_cast<int>(request.LoadSamples) + static_cast<int>(scripts.size());
  progress.SetRange(progress_steps_);
  progress.Create();
  RepaintingProgress bar(progress.GetProgressCtrl());
  // The empty bar is drawn now, because the call below holds the GUI thread and no ordinary paint
  // would get through.
  if (ui::ProgressBar* control = progress.GetProgressCtrl()) control->RepaintNow();
  const uint16_t result = ZYKUCreateQueueManager(0, &request, &scripts, nullptr, nullptr, Language(), nullptr,
                                                 handle(), &bar, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // Read before the window is destroyed, as the control is gone afterwards.
  progress_reached_ = progress.GetProgressCtrl() != nullptr ? progress.GetProgressCtrl()->GetPos() : 0;
  progress.DestroyWindow();

  bool created = result == 0;
  // Result 9 is the one failure the user may accept; with other nonzero results created stays
  // false and no question is asked.
  if (result == 9) {
    CYKSCErrorDlg failure(this);
    failure.SetOwner(main_);
    failure.SetQueueManagerName(Trim(name48));
    created = failure.DoModal() == CYKSCErrorDlg::kContinue;
    if (!created) ZYKUUndoCreateQueueManager(0, name48.c_str(), replaced_index, Language(), nullptr, handle());
  }
  if (!created) return false;
  // Reached only for a queue manager that is kept, so a failed or undone create does not remove
  // the replaced record here.
  RemoveReplaced<QueueManagerRecord>(0, replaced_index, name48, ZYKURegGetQueueManager, ZYKURegDeleteQueueManager);
  // The model is told last, when the registry is in its final state; without a main dialog there
  // is no model to update.
  if (main_ != nullptr) {
    if (replace) {
      main_->Model().ReplaceQueueManager(name48);
    } else {
      main_->Model().AddQueueManager(name48);
    }
  }
  return true;
}

void CDlgQMCrt::OnCancel() {
  MethodTrace trace("dlgqmcrt", "OnCancel");
  // Any answer but Yes returns to the dialog with its input unchanged.
  if (ui::MessageBox(this, 960, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) == ui::IDYES) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  SetFocusItem(kName);
}

void CDlgQMCrt::OnHelp() {
  ShowHelp(*this, 3400,
           {{kName, 3402}, {kDescription, 3403}, {ui::IDOK, 3405}, {ui::IDCANCEL, 3406}, {ui::IDHELP, 3407},
            {kSamples, 3408}, {kRunScripts, 3409}, {kScripts, 3410}, {kAdd, 3411}, {kRemove, 3412},
            {kReplace, 3413}});
}

}  // namespace yk::panel
