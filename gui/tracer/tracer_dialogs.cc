/*
 * Runs the viewer's dialogs: each fills its controls from live or saved trace state or from the
 * settings, and writes that state back on OK, Save or Apply. The trace point and direct trace
 * dialogs look their entry up again through Entry() for each action, because a trace can close
 * while the dialog is up. The property pages check their edits with CheckedNumber before they
 * change a setting, then store the values in the registry and tell the view, if there is one. The
 * focus rectangle alone is handed over after the sheet has closed. The find dialog holds only the
 * search input and leaves the search to its callback.
 */
#include "gui/tracer/tracer_dialogs.h"

#include <charconv>
#include <optional>

#include "gui/tracer/core/find_line.h"
#include "gui/tracer/core/line_format.h"
#include "gui/tracer/frame_resources.h"
#include "gui/ui/controls.h"
#include "gui/ui/menu.h"
#include "gui/ui/shell.h"
#include "lib/os/registry.h"

namespace yk::tracer {
namespace {

namespace id = control;

// The help context of the properties sheet.
constexpr uint32_t kSheetHelpContext = 1001;
// The longest marker text; it is stored as 256 bytes.
constexpr int kMarkerLength = static_cast<int>(kMarkerTextBytes) - 1;

// The whole text of an edit as a number, nullopt when it is not one.
std::optional<long> NumberIn(const ui::Window& window, uint32_t edit) {
  // from_chars has to consume the whole text: "12" gives 12, while "12a", " 12" and "+12" give
  // nullopt. A number too large for long fails through the error code.
  const std::string text = window.GetItemText(edit);
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The number of an edit when it lies in low..high; otherwise the framework's
// validation box, the focus to the edit and nullopt.
std::optional<uint32_t> CheckedNumber(ui::Window& window, uint32_t edit, long low, long high) {
  const std::optional<long> value = NumberIn(window, edit);
  // The cast can't lose a sign, because every caller passes a low bound of 1 or more.
  if (value && *value >= low && *value <= high) return static_cast<uint32_t>(*value);
  ui::MessageBox(&window,
                 "Please enter an integer between " + std::to_string(low) + " and " +
                     std::to_string(high) + ".",
                 kFrameTitle, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  // The focus moves only after the box is closed, so the user lands in the edit that has to be
  // corrected.
  window.SetFocusItem(edit);
  return std::nullopt;
}

// The edit gets its text after the button has its position, so a value above the button's range is
// still shown in full: 50000 with a high of 10000 reads 50000.
void SetSpin(ui::Window& window, uint32_t spin, uint32_t edit, int low, int high, uint32_t value) {
  if (ui::SpinButton* button = window.Item<ui::SpinButton>(spin)) {
    button->SetRange(low, high);
    button->SetPos(static_cast<int>(value));
  }
  // The edit may hold more than the spin goes to ("MaxList").
  window.SetItemText(edit, std::to_string(value));
}

// A control that isn't there counts as off, as does any check state other than 1.
bool IsChecked(const ui::Window& window, uint32_t button) {
  const ui::Button* box = window.Item<ui::Button>(button);
  return box != nullptr && box->GetCheck() == 1;
}

void SetChecked(ui::Window& window, uint32_t button, bool on) {
  if (ui::Button* box = window.Item<ui::Button>(button)) box->SetCheck(on ? 1 : 0);
}

}  // namespace

// Base and file name are joined as they are, so a separator has to come with the base. A missing
// key and a missing value end in the same default.
std::string HelpFilePath() {
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
  const std::string base = key ? key.QueryStoredPath("BaseDir").value_or("") : "";
  return base + "ZYKTRCUW.HLP";
}

// --- Find ------------------------------------------------------------------

CFindLineDlg::CFindLineDlg(std::function<void()> find_next)
    : Dialog(dialog::kFind), find_next_(std::move(find_next)) {}

// The IsOpen() tests let the view ask at any time. Before the dialog is made the direction reads
// as down, which is also what OnInitDialog sets.
std::string CFindLineDlg::text() const { return IsOpen() ? GetItemText(id::kFindText) : std::string(); }
bool CFindLineDlg::match_case() const { return IsOpen() && IsChecked(*this, id::kMatchCase); }
bool CFindLineDlg::down() const { return !IsOpen() || IsChecked(*this, id::kDown); }

// Both buttons are set, so exactly one of the pair is on after the call.
void CFindLineDlg::SetDown(bool down) {
  if (!IsOpen()) return;
  SetChecked(*this, id::kDown, down);
  SetChecked(*this, id::kUp, !down);
}

// The dialog is made visible and active first, since a hidden window can't take the keyboard
// focus.
void CFindLineDlg::ShowAndFocus() {
  if (!IsOpen()) return;
  ShowWindow(true);
  Activate();
  SetFocusItem(id::kFindText);
}

bool CFindLineDlg::OnInitDialog() {
  SetWindowText("Find");
  SetDown(true);
  return true;
}

// Button presses arrive as Clicked and the choices of the field code menu as Command, so the code
// tells the two groups apart before the id is compared.
bool CFindLineDlg::OnCommand(uint32_t command, ui::Notification code) {
  if (command == id::kFindNext && code == ui::Notification::Clicked) {
    find_next_();
    return true;
  }
  if (command == id::kFieldCodes && code == ui::Notification::Clicked) {
    // The menu opens at the button's top-left corner.
    const ui::Placement placement = GetPlacement();
    ui::PopupMenu menu(kFieldCodeMenu, 0);
    // The offset is given in dialog units, which scale with the dialog's font, and is added to the
    // dialog's own position.
    menu.Track(*this, ui::PopupMenu::Point{placement.x + DialogUnitsToPixelsX(178),
                                           placement.y + DialogUnitsToPixelsY(6)});
    return true;
  }
  if (code == ui::Notification::Command) {
    const struct {
      uint32_t command;
      std::string_view code;
    } kCodes[] = {{id::kCodeLine, kFindLineCode},       {id::kCodeHandle, kFindHandleCode},
                  {id::kCodePoint, kFindPointCode},     {id::kCodeProcess, kFindProcessCode},
                  {id::kCodeThread, kFindThreadCode}};
    for (const auto& entry : kCodes) {
      if (entry.command != command) continue;
      // The code replaces the whole text, so an earlier search text is lost.
      SetItemText(id::kFindText, entry.code);
      SetFocusItem(id::kFindText);
      // An empty selection at the end puts the caret behind the code: for the three characters of
      // "\l:" it is SetSel(3, 3), and the user types the value straight on.
      const int end = static_cast<int>(entry.code.size());
      if (ui::Edit* edit = Item<ui::Edit>(id::kFindText)) edit->SetSel(end, end);
      return true;
    }
  }
  return Dialog::OnCommand(command, code);
}

// The base class isn't called, so the dialog stays open and the search can be repeated.
void CFindLineDlg::OnOK() { find_next_(); }

// Hiding keeps the controls and their contents, so the view's find commands still work with the
// last text after the dialog has gone from the screen.
void CFindLineDlg::OnCancel() { ShowWindow(false); }

// --- Trace points -------------------------------------------------------------

CTracePointsDlg::CTracePointsDlg(Collector& collector, SavedStore& saved, uint32_t handle)
    : Dialog(dialog::kTracePoints), collector_(&collector), saved_(saved), number_(handle) {
  // Name and owner are noted now, so that Entry() can later tell this trace from another one under
  // the same handle.
  if (const TraceEntry* entry = collector.handle_entry(handle)) {
    name_ = entry->name;
    owner_pid_ = entry->owner_pid;
  }
}

// collector_ stays null here. That null is what marks a saved selection in Entry(), OnInitDialog()
// and OnOK(), and it makes number_ a slot instead of a handle.
CTracePointsDlg::CTracePointsDlg(SavedStore& saved, uint32_t slot)
    : Dialog(dialog::kTracePoints), saved_(saved), number_(slot) {
  if (const TraceEntry* entry = saved.selection(slot)) name_ = entry->name;
}

// Looks the entry up afresh on each call. Callers use the pointer at once and don't keep it,
// because the trace may close between two user actions. If handle 3 is closed and then opened by
// another process, the owner differs and the result is null.
TraceEntry* CTracePointsDlg::Entry() {
  if (collector_ == nullptr) return saved_.selection(number_);
  TraceEntry* entry = collector_->handle_entry(number_);
  // The handle may have closed and been given to another trace meanwhile.
  if (entry == nullptr || entry->name != name_ || entry->owner_pid != owner_pid_) return nullptr;
  return entry;
}

// Box i stands for bit i, so the first and third boxes checked give 1 + 4 = 5. This needs
// consecutive control ids from kFirstPoint and at most 32 points, the width of the mask.
uint32_t CTracePointsDlg::CheckedMask() const {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < trace::kTracePointCount; ++i) {
    if (IsChecked(*this, id::kFirstPoint + i)) mask |= 1u << i;
  }
  return mask;
}

bool CTracePointsDlg::OnInitDialog() {
  const TraceEntry* entry = Entry();
  // The trace may have closed since the constructor ran. The dialog then ends as if cancelled, and
  // no control is filled.
  if (entry == nullptr) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  if (collector_ != nullptr) {
    SetWindowText(FormatLine("Trace points for \"%s\" (trace handle %i)", entry->name.c_str(),
                             static_cast<int>(number_)));
  } else {
    SetWindowText(FormatLine("Saved trace points for \"%s\"", entry->name.c_str()));
    // A saved selection is written by OK, so it has no use for a separate Save.
    ShowItem(id::kSave, false);
  }
  for (uint32_t i = 0; i < trace::kTracePointCount; ++i) {
    const std::string& point = entry->point_names[i];
    const uint32_t box = id::kFirstPoint + i;
    // The number is shown from 1 and padded to two places: i = 0 gives " 1: name" and i = 9 gives
    // "10: name".
    SetItemText(box, FormatLine("%2.1i: %s", static_cast<int>(i + 1), point.c_str()));
    // A point without a name is shown unchecked and disabled even when its bit is set. The next
    // mask read from the boxes therefore has that bit clear: mask 5 with the third point unnamed
    // becomes 1.
    SetChecked(*this, box, ((entry->mask >> i) & 1) != 0 && !point.empty());
    EnableItem(box, !point.empty());
  }
  return true;
}

bool CTracePointsDlg::OnCommand(uint32_t command, ui::Notification code) {
  if (code == ui::Notification::Clicked && (command == id::kSelectAll || command == id::kSelectNone)) {
    for (uint32_t i = 0; i < trace::kTracePointCount; ++i) {
      const uint32_t box = id::kFirstPoint + i;
      // Disabled boxes are passed over, so selecting all doesn't set bits for points that have no
      // name.
      if (const ui::Control* control = Item(box); control != nullptr && control->IsEnabled()) {
        SetChecked(*this, box, command == id::kSelectAll);
      }
    }
    return true;
  }
  if (code == ui::Notification::Clicked && command == id::kSave) {
    // The open trace takes the mask as well as the saved copy, so a later Cancel doesn't undo a
    // Save. When the trace is gone, neither is touched.
    if (TraceEntry* entry = Entry()) {
      entry->mask = CheckedMask();
      saved_.SaveSelection(true, entry->name, entry->point_names, entry->mask);
    }
    return true;
  }
  return Dialog::OnCommand(command, code);
}

// For an open trace only the live mask changes, and keeping it takes Save. For a saved selection
// the slot is also written back. The dialog closes even when the entry has gone.
void CTracePointsDlg::OnOK() {
  if (TraceEntry* entry = Entry()) {
    entry->mask = CheckedMask();
    if (collector_ == nullptr) saved_.WriteSelection(number_);
  }
  Dialog::OnOK();
}

// --- Direct trace ----------------------------------------------------------------

CDirectTraceDlg::CDirectTraceDlg(Collector& collector, SavedStore& saved, uint32_t direct_id)
    : Dialog(dialog::kDirectTrace), collector_(&collector), saved_(saved), number_(direct_id) {
  // A direct trace is recognised by name and owning thread, where a trace handle uses the owning
  // process.
  if (const DirectEntry* entry = collector.direct_entry(direct_id)) {
    name_ = entry->name;
    owner_tid_ = entry->owner_tid;
  }
}

// As with saved selections, the null collector_ marks the saved case and number_ is the slot.
CDirectTraceDlg::CDirectTraceDlg(SavedStore& saved, uint32_t slot)
    : Dialog(dialog::kDirectTrace), saved_(saved), number_(slot) {
  if (const DirectEntry* entry = saved.direct(slot)) name_ = entry->name;
}

// Null means that the trace is gone or that its ID now belongs to another name or thread. Callers
// then leave everything as it is.
DirectEntry* CDirectTraceDlg::Entry() {
  if (collector_ == nullptr) return saved_.direct(number_);
  DirectEntry* entry = collector_->direct_entry(number_);
  if (entry == nullptr || entry->name != name_ || entry->owner_tid != owner_tid_) return nullptr;
  return entry;
}

bool CDirectTraceDlg::OnInitDialog() {
  const DirectEntry* entry = Entry();
  if (entry == nullptr) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  if (collector_ != nullptr) {
    SetWindowText(FormatLine("Direct trace for \"%s\" (ID %i)", entry->name.c_str(), static_cast<int>(number_)));
  } else {
    SetWindowText(FormatLine("Saved direct trace for \"%s\"", entry->name.c_str()));
    ShowItem(id::kSave, false);
  }
  SetChecked(*this, id::kSelect, entry->enabled);
  return true;
}

bool CDirectTraceDlg::OnCommand(uint32_t command, ui::Notification code) {
  if (code == ui::Notification::Clicked && command == id::kSave) {
    // The live entry and the saved one get the same state, and the dialog stays open.
    if (DirectEntry* entry = Entry()) {
      entry->enabled = IsChecked(*this, id::kSelect);
      saved_.SaveDirectEntry(true, entry->name, entry->enabled);
    }
    return true;
  }
  return Dialog::OnCommand(command, code);
}

void CDirectTraceDlg::OnOK() {
  if (DirectEntry* entry = Entry()) {
    entry->enabled = IsChecked(*this, id::kSelect);
    // Only a saved entry is written out here; an open one changes in memory alone.
    if (collector_ == nullptr) saved_.WriteDirectEntry(number_);
  }
  Dialog::OnOK();
}

// --- The properties sheet ---------------------------------------------------------

namespace {

// What both pages share: the settings, the view (null at start-up), the
// modified mark on clicks and edits, and help.
class TracerPage : public ui::PropertyPage {
 public:
  // The page keeps a reference to the caller's settings, so what OnApply writes is seen by the
  // caller at once and isn't undone by a later Cancel.
  TracerPage(uint32_t template_id, TracerSettings& settings, ViewCalls* view)
      : PropertyPage(template_id), settings_(settings), view_(view) {}

 protected:
  bool OnCommand(uint32_t command, ui::Notification code) override {
    // Filling the edits in OnInitDialog can raise Changed too. Without ready_ a page would count
    // as modified before the user had touched it.
    if (ready_ && (code == ui::Notification::Clicked || code == ui::Notification::Changed)) {
      SetModified();
    }
    return PropertyPage::OnCommand(command, code);
  }
  void OnHelp() override { ui::Help(HelpFilePath(), kSheetHelpContext); }
  bool OnKillActive() override { return Validate(); }
  // Every value within its range (a box and the page kept otherwise).
  virtual bool Validate() = 0;

  TracerSettings& settings_;
  // Null when there is no running view; each use has to test it.
  ViewCalls* view_;
  bool ready_ = false;  // set once the page shows its values
};

// The log file's type, size and write frequency, and the handling of bad handles. The size
// controls are enabled for the types that have a size and follow the type buttons as they are
// clicked.
class CLogPage : public TracerPage {
 public:
  using TracerPage::TracerPage;

 protected:
  bool OnInitDialog() override {
    SetSpin(*this, id::kFileMaxSpin, id::kFileMax, 1, 32, settings_.file_max);
    SetSpin(*this, id::kFrequencySpin, id::kFrequency, 1, 50, settings_.log_frequency);
    EnableItem(id::kCircular, false);
    // Any type other than flip-flop is shown as continuous, so one of these two buttons is always
    // on at the start.
    const bool flip = settings_.file_type == kFileFlipFlop;
    SetChecked(*this, id::kFlipFlop, flip);
    SetChecked(*this, id::kContinuous, !flip);
    EnableSize(flip);
    SetChecked(*this, id::kErase, settings_.erase_file);
    SetChecked(*this, id::kAppend, !settings_.erase_file);
    SetChecked(*this, id::kBadHandle, settings_.bad_handle);
    // Set last, after the controls have their values, so that only later changes mark the page as
    // modified.
    ready_ = true;
    return true;
  }

  bool OnCommand(uint32_t command, ui::Notification code) override {
    if (code == ui::Notification::Clicked) {
      if (command == id::kContinuous) EnableSize(false);
      if (command == id::kFlipFlop || command == id::kCircular) EnableSize(true);
    }
    // The base still has to see the click, since it sets the modified mark.
    return TracerPage::OnCommand(command, code);
  }

  bool Validate() override {
    // The second edit is checked only if the first is good, so the user gets one box at a time.
    // The size is checked even while its edit is disabled.
    return CheckedNumber(*this, id::kFrequency, 1, 50) && CheckedNumber(*this, id::kFileMax, 1, 32);
  }

  bool OnApply() override {
    // Both numbers are read before any setting is assigned, so a rejected Apply changes nothing.
    const std::optional<uint32_t> frequency = CheckedNumber(*this, id::kFrequency, 1, 50);
    const std::optional<uint32_t> file_max = frequency ? CheckedNumber(*this, id::kFileMax, 1, 32) : std::nullopt;
    if (!frequency || !file_max) return false;
    settings_.erase_file = IsChecked(*this, id::kErase);
    StoreSetting("EraseFile", settings_.erase_file ? 1u : 0u);
    // The running view shows bad lines by this value at once.
    settings_.bad_handle = IsChecked(*this, id::kBadHandle);
    StoreSetting("Bad Handle", settings_.bad_handle ? 1u : 0u);
    if (IsChecked(*this, id::kContinuous)) {
      // Continuous already in force stays continuous.
      if (settings_.file_type != kFileContinuous) {
        // The type is set before the view is told, so the settings already hold the new mode when
        // the view switches.
        settings_.file_type = kFileContinuous;
        if (view_ != nullptr) view_->FlipToContinuous();
      }
    } else if (IsChecked(*this, id::kFlipFlop)) {
      // The size goes in ahead of the switch for the same reason. With continuous selected, a size
      // typed earlier is dropped and the stored one stays.
      settings_.file_max = *file_max;
      if (settings_.file_type != kFileFlipFlop) {
        settings_.file_type = kFileFlipFlop;
        if (view_ != nullptr) view_->ContinuousToFlip();
      }
      StoreSetting("FileMax", settings_.file_max);
    } else {
      settings_.file_type = kFileCircular;
    }
    StoreSetting("FileType", settings_.file_type);
    if (*frequency != settings_.log_frequency) {
      // The log buffer takes the new threshold with its next line.
      settings_.log_frequency = *frequency;
      StoreSetting("LogFrequency", settings_.log_frequency);
    }
    SetModified(false);
    return true;
  }

 private:
  void EnableSize(bool enable) {
    EnableItem(id::kFileMax, enable);
    EnableItem(id::kFileMaxSpin, enable);
  }
};

// The list's length, font, marker text and focus rectangle. The focus rectangle is kept in the
// page and not written to the settings, since RunPropertiesSheet hands it on after closing.
class CEditPage : public TracerPage {
 public:
  // Starting from the current setting means that a cancelled sheet, or one whose Edit page was
  // never opened, hands back the old value.
  CEditPage(TracerSettings& settings, ViewCalls* view)
      : TracerPage(dialog::kEditPage, settings, view), focus_rectangle_(settings.focus_rectangle) {}

  // "Show Focus Rectangle" as last applied.
  bool focus_rectangle() const { return focus_rectangle_; }

 protected:
  bool OnInitDialog() override {
    // The button stops at 10000, while Validate() accepts typed values up to 100000.
    SetSpin(*this, id::kMaxListSpin, id::kMaxList, 1, 10000, settings_.max_list);
    SetSpin(*this, id::kFontHeightSpin, id::kFontHeight, 10, 30, settings_.font_height);
    SetSpin(*this, id::kFontWidthSpin, id::kFontWidth, 4, 15, settings_.font_width);
    SetChecked(*this, id::kFixedLines, settings_.fixed_lines);
    EnableItem(id::kMaxList, settings_.fixed_lines);
    SetChecked(*this, id::kFocusRectangle, focus_rectangle_);
    if (ui::Edit* marker = Item<ui::Edit>(id::kMarkerText)) marker->SetLimitText(kMarkerLength);
    SetItemText(id::kMarkerText, settings_.marker_text);
    ready_ = true;
    return true;
  }

  bool OnCommand(uint32_t command, ui::Notification code) override {
    if (command == id::kFixedLines && code == ui::Notification::Clicked) {
      // The limit can be edited only while the list is bounded by it.
      EnableItem(id::kMaxList, IsChecked(*this, id::kFixedLines));
    }
    return TracerPage::OnCommand(command, code);
  }

  bool Validate() override {
    return CheckedNumber(*this, id::kMaxList, 1, 100000) && CheckedNumber(*this, id::kFontHeight, 10, 30) &&
           CheckedNumber(*this, id::kFontWidth, 4, 15);
  }

  bool OnApply() override {
    // Once this has passed, each NumberIn below holds a value and can be dereferenced without a
    // test.
    if (!Validate()) return false;
    settings_.max_list = static_cast<uint32_t>(*NumberIn(*this, id::kMaxList));
    StoreSetting("MaxList", settings_.max_list);
    settings_.fixed_lines = IsChecked(*this, id::kFixedLines);
    StoreSetting("FixedLines", settings_.fixed_lines ? 1u : 0u);
    const auto height = static_cast<uint32_t>(*NumberIn(*this, id::kFontHeight));
    const auto width = static_cast<uint32_t>(*NumberIn(*this, id::kFontWidth));
    // One test covers both sizes, so the view rebuilds its font once even when both change. The
    // settings are assigned first because the frame's ChangeFont() reads them.
    if (height != settings_.font_height || width != settings_.font_width) {
      settings_.font_height = height;
      settings_.font_width = width;
      StoreSetting("FontHeight", height);
      StoreSetting("FontWidth", width);
      if (view_ != nullptr) view_->ChangeFont();
    }
    // Cuts the text to the stored length again, whatever the edit's own limit let through: 300
    // characters become 255.
    settings_.marker_text = GetItemText(id::kMarkerText).substr(0, kMarkerLength);
    StoreSetting("MarkerText", settings_.marker_text);
    focus_rectangle_ = IsChecked(*this, id::kFocusRectangle);
    SetModified(false);
    return true;
  }

 private:
  bool focus_rectangle_;
};

}  // namespace

namespace {

// "<FileDescription> Properties": the Log page, then the Edit page.
class CPropSheet : public ui::PropertySheet {
 public:
  // The sheet is given pointers to its own members, so the pages last as long as it does. They are
  // added in the order in which they appear.
  CPropSheet(TracerSettings& settings, ViewCalls* view)
      : PropertySheet(std::string(kFileDescription) + " Properties"),
        log_(dialog::kLogPage, settings, view),
        edit_(settings, view) {
    AddPage(&log_);
    AddPage(&edit_);
  }
  const CEditPage& edit_page() const { return edit_; }

 private:
  CLogPage log_;
  CEditPage edit_;
};

}  // namespace

// Reads the focus rectangle from the page after DoModal() returns, whatever the result. A value
// applied before Cancel therefore still counts, while a click that was never applied doesn't.
int RunPropertiesSheet(TracerSettings& settings, ViewCalls* view) {
  CPropSheet sheet(settings, view);
  const int result = sheet.DoModal();
  // The list takes the focus rectangle as the sheet closes.
  const bool focus_rectangle = sheet.edit_page().focus_rectangle();
  if (view != nullptr) {
    // The setting isn't touched here, because the frame compares it with the new value to decide
    // whether to store. Assigning it first would hide the change.
    view->SetFocusRectangle(focus_rectangle);
  } else if (focus_rectangle != settings.focus_rectangle) {
    settings.focus_rectangle = focus_rectangle;
    StoreSetting("FocusRectangle", focus_rectangle ? 1u : 0u);
  }
  return result;
}

}  // namespace yk::tracer
