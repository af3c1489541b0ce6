/*
 * Limits what can be typed into a name field, and holds two dialogs: one asks for a name, the
 * other offers a list of entries to pick from. CNameEdit puts a character filter and a length
 * limit on an edit control, and the filter consults the current validator at each character.
 * Attach and SetValidator may come in either order, since both call Install. The dialogs leave
 * their results in the public Name and EntryName.
 */
#include "gui/ui/name_edit.h"

#include <algorithm>

#include "gui/ui/controls.h"
#include "platform/dialup/ras_connection.h"
#include "yk/ykcfg.h"

namespace yk::ui {

namespace {

constexpr uint32_t kBackspace = 8;
constexpr uint32_t kPromptText = 1006;
constexpr uint32_t kInformationText = 1007;
constexpr uint32_t kNameField = 1008;
constexpr uint32_t kEntryList = 1013;

}  // namespace

bool CQMgrNameValidator::IsValid(uint32_t character) const {
  // Backspace reaches the filter as a character; refusing it would stop the user from deleting.
  if (character == kBackspace) return true;
  // Must precede the cast to char, which would cut a larger code down to another character: 0x141
  // would pass as 0x41, an "A".
  if (character >= 128) return false;
  char text[2] = {static_cast<char>(character), '\0'};
  return ZYKUValidateQueueManagerNameChar(text) != 0;
}

CNameEdit::CNameEdit() = default;
CNameEdit::~CNameEdit() = default;

bool CNameEdit::Attach(Window& window, uint32_t id) {
  // A failed call leaves an earlier attachment as it was.
  if (window.Item<Edit>(id) == nullptr) return false;
  window_ = &window;
  id_ = id;
  Install();
  return true;
}

void CNameEdit::SetValidator(CCharValidator* validator) {
  // Takes over the validator passed in, so it must come from new. Null lets every character
  // through.
  validator_.reset(validator);
  Install();
}

Edit* CNameEdit::edit() const { return window_ != nullptr ? window_->Item<Edit>(id_) : nullptr; }

// Does nothing until a control is attached. The filter holds `this`, so this object must not go
// away while the control can still call it.
void CNameEdit::Install() {
  Edit* control = edit();
  if (control == nullptr) return;
  // The filter asks whatever validator the control has at the time, so a
  // later SetValidator needs no new filter.
  control->SetCharFilter([this](uint32_t code) { return validator_ == nullptr || validator_->IsValid(code); });
  control->SetLimitText(kNameLength);
}

// --- The name prompt -------------------------------------------------------

CDlgNamePrompt::CDlgNamePrompt(Window* parent) : Dialog(200, parent) {}

bool CDlgNamePrompt::OnInitDialog() {
  name_edit_.Attach(*this, kNameField);
  name_edit_.SetValidator(new CQMgrNameValidator());
  if (Edit* field = name_edit_.edit()) {
    field->SetText(Name);
    field->SetSel(0, -1, true);
    field->SetFocus();
  }
  // Set explicitly, so that OK is off from the start when no name was given in advance.
  EnableItem(IDOK, !Name.empty());
  if (!Prompt.empty()) SetItemText(kPromptText, Prompt);
  if (!Information.empty()) SetItemText(kInformationText, Information);
  return false;  // the focus is set
}

bool CDlgNamePrompt::OnCommand(uint32_t id, Notification code) {
  if (id == kNameField && code == Notification::Changed) {
    // Name follows each change instead of being read at OK, so it also holds the typed text after
    // a Cancel.
    Name = GetItemText(kNameField);
    EnableItem(IDOK, !Name.empty());
    return true;
  }
  return Dialog::OnCommand(id, code);
}

// --- The phone-book chooser ------------------------------------------------

CDlgPhoneBook::CDlgPhoneBook(Window* parent) : Dialog(103, parent) {}

void CDlgPhoneBook::SetEntries(std::vector<std::string> entries) {
  entries_ = std::move(entries);
  use_entries_ = true;
}

std::vector<std::string> CDlgPhoneBook::Entries() {
  // A list given through SetEntries wins even when it is empty; the dial-up object is then not
  // asked.
  if (use_entries_) return entries_;
  std::vector<std::string> names;
  if (dial_up_ == nullptr) return names;
  // Get(1) starts the enumeration and Get(0) continues it until null. Each name is copied before
  // the next call.
  for (const char* name = dial_up_->Get(1); name != nullptr; name = dial_up_->Get(0)) names.emplace_back(name);
  return names;
}

bool CDlgPhoneBook::HasEntries() {
  if (use_entries_) return !entries_.empty();
  // Restarts the enumeration, so it must not be called in the middle of another walk over the same
  // object.
  return dial_up_ != nullptr && dial_up_->Get(1) != nullptr;
}

bool CDlgPhoneBook::HasEntry(const std::string& name) {
  std::vector<std::string> names = Entries();
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool CDlgPhoneBook::OnInitDialog() {
  ListBox* list = Item<ListBox>(kEntryList);
  if (list == nullptr) return true;
  list->ResetContent();
  int widest = 0;
  for (const std::string& name : Entries()) {
    list->AddString(name);
    // The widest entry becomes the horizontal extent, so that long names can be scrolled into
    // view.
    widest = std::max(widest, list->TextWidth(name));
  }
  list->SetHorizontalExtent(widest);
  if (list->GetCount() > 0) list->SetCurSel(0);
  return true;
}

void CDlgPhoneBook::OnOK() {
  ListBox* list = Item<ListBox>(kEntryList);
  int selected = list != nullptr ? list->GetCurSel() : -1;
  // Without a selection EntryName keeps its earlier value. It is read before the base class
  // handles the OK.
  if (selected >= 0) EntryName = list->GetItemText(selected);
  Dialog::OnOK();
}

}  // namespace yk::ui
