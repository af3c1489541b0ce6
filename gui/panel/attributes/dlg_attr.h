// The attribute dialog (template 179): every attribute of one object of the
// model (a connection, queue manager, channel group, queue or channel),
// those that may be changed editable, and the changed ones written back
// through the model (registry records, administration calls, the channel
// definition file).
//
// The rows come from compiled descriptor tables (attr_tables.h), one
// sub-table per object type; a type mask picks the rows of a queue or
// channel type. The rows are grouped in three views: changeable main rows
// (649), read-only main rows (650) and the others (651).
//
//   CDlgAttr dialog(page, &main);
//   dialog.SetReadOnly(view_only);
//   if (dialog.DisplayDialog(component) == 1) ...  // something was written
//
// On a holder (SetAttributesLoaded(1): the create dialog's Change on an
// object that does not exist yet) the write-back changes the holder only;
// nothing is stored. A queue manager or queue whose attributes cannot be
// read (not running) opens view-only. The main dialog's refresh timer is
// stopped while the dialog is open and started again afterwards only when
// it ran.
//
// Numbers: a text that is no decimal number within 32 bits, or that no
// further digit can bring within the row's range ("-5" of 0 to 640000,
// "700000" of it), is refused at once: message 1070 with the limits shows
// beside the field (once, with one beep, until the text changes to one
// that is not refused) and OK is disabled. The message takes no focus, so
// every key typed goes on into the field. A text that further digits can
// bring within the range ("1" of 150 to 999, or an emptied field) disables
// OK and is refused the same way when Enter or OK asks for it or the field
// is left, with the text selected. The up-down control's reported
// increment picks the range's step.
//
// GUI thread only. Password rows never put their text into a widget or a
// trace line: they show twelve "*" when set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/ui/dialog.h"
#include "gui/ui/name_edit.h"

namespace yk::panel {

class CYKAttribute;
class CYKComponent;
class CYKPhoneEntry;
class PanelMain;
struct AttributeDescriptor;
struct AttributeRange;

class CDlgAttr : public ui::Dialog {
 public:
  // Template 179 over `parent`; `main` is the main dialog (its refresh
  // timer and model), null when there is none.
  explicit CDlgAttr(ui::Window* parent = nullptr, PanelMain* main = nullptr);
  ~CDlgAttr() override;

  void SetSetDlg(PanelMain* main) { main_ = main; }
  // View-only: nothing is editable, numbers show as text, lists disabled.
  void SetReadOnly(int32_t flag) { read_only_ = flag != 0; }
  // The component's attributes are already in it: no load.
  void SetAttributesLoaded(int32_t flag) { attributes_loaded_ = flag != 0; }
  // No question on OK / on Cancel.
  void SetNoConfirm(int32_t on_ok, int32_t on_cancel) {
    no_confirm_ok_ = on_ok != 0;
    no_confirm_cancel_ = on_cancel != 0;
  }

  // Builds the rows of `component`, runs the dialog and, after OK with a
  // changed row, writes the changes back. 1 only when something was
  // written: a queue manager's or queue's changes are read back after the
  // save and count only when all of them are held; a channel's when the
  // definition was rewritten; a connection's and a channel group's when
  // their records were written; on a holder, when the holder changed.
  // Else 0. Called once per dialog object.
  int DisplayDialog(CYKComponent* component);

  // The rows as built (for the callers' tests).
  const std::vector<std::unique_ptr<CYKAttribute>>& Rows() const { return rows_; }
  int ChangedCount() const { return changed_count_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  bool OnNotify(uint32_t id, const ui::NotifyInfo& info) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHelp() override;

 private:
  // Building the rows and writing them back (dlg_attr_values.cc).
  void BuildRows();
  void AddRow(const AttributeDescriptor& descriptor);
  void FillRow(CYKAttribute& row);
  bool WriteBack();
  bool WriteConnection();
  bool WriteQueueManager();
  bool WriteQueue();
  bool WriteChannel();
  bool WriteChannelGroup();
  void TraceRow(const char* what, const CYKAttribute& row) const;
  std::string TypeText() const;
  // The window handle the model's questions stand over (the main dialog's).
  uint32_t OwnerHandle() const;

  // The dialog.
  void ShowGroup(int group);
  void SelectRow(int index);
  void FillChoiceList(CYKAttribute& row);
  void FillChannelList(CYKAttribute& row);
  void FillPhoneList(CYKAttribute& row);
  void TrackText(CYKAttribute& row, const std::string& text);
  void TrackNumber(CYKAttribute& row, int32_t number);
  void MarkChanged(CYKAttribute& row, bool differs);
  void OnValueEdited();
  void OnChoiceChanged();
  void OnNumberEdited();
  void OnSpin(int increment);
  void OnChannelsChanged();
  void OnPhoneChanged();
  void OnReset();
  // The number field's text: a number within the row's range (`*number`),
  // one that further digits may still make so, or one refused.
  enum class NumberText { kInRange, kOnItsWay, kRefused };
  NumberText ReadNumber(int32_t* number) const;
  // Shows 1070 for the selected range row beside the field (once) and
  // disables OK; `select` selects the number's text.
  void ShowRangeMessage(bool select);
  // True when OK may close: a number row not in its range shows 1070.
  bool CheckPendingNumber();
  // Ends the dialog with `result`, after question `question` answered Yes
  // when `ask` is set and a row changed.
  void EndAfterQuestion(uint32_t result, bool ask, uint32_t question);
  CYKAttribute* Selected() const;
  const AttributeRange* RangeOf(const CYKAttribute& row) const;
  std::vector<std::string> SelectableChannels() const;

  PanelMain* main_;
  CYKComponent* component_ = nullptr;
  int32_t type_ = 0;
  std::vector<std::unique_ptr<CYKAttribute>> rows_;
  int selected_ = -1;
  int changed_count_ = 0;
  bool timer_was_active_ = false;
  bool read_only_ = false;
  bool attributes_loaded_ = false;
  bool no_confirm_ok_ = false;
  bool no_confirm_cancel_ = false;
  int group_ = -1;
  std::string name_text_;
  std::string description_text_;
  std::string type_text_;
  ui::CNameEdit value_edit_;
  // The phone entry chosen in the phone-entry row, and the one it had.
  CYKPhoneEntry* phone_entry_ = nullptr;
  CYKPhoneEntry* initial_phone_entry_ = nullptr;
  // Set while code fills the value controls: their change notifications
  // are not the user's.
  int filling_ = 0;
  // The number field holds a text on its way to a number in the range that
  // was not reported yet.
  bool number_pending_ = false;
  // The dialog is closing: focus changes are not the user's.
  bool ending_ = false;
};

}  // namespace yk::panel
