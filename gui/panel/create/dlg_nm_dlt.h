// Deleting queue managers or connections: CDlgNmDlt (template 241) lists
// the registered ones that may be deleted, asks CDlgDltCf (243) for each
// selected row and deletes it through the configuration library (a queue
// manager hard, with its channel groups and directory; refused while a
// connection uses it or while it runs), then takes it out of the model.
// CDlgDltCf is the per-object question with Yes, No, Yes to all (only
// when several objects are selected) and Cancel; the delete dialog of
// queues, channels and channel groups (dlg_cq_dlt.h) asks it too.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/ui/dialog.h"

namespace yk::panel {

class PanelMain;

class CDlgDltCf : public ui::Dialog {
 public:
  static constexpr int kYes = 6;
  static constexpr int kNo = 7;
  static constexpr int kYesToAll = 10;
  static constexpr int kCancel = 2;

  explicit CDlgDltCf(ui::Window* parent = nullptr) : Dialog(243, parent) {}
  void SetName(const std::string& name) { name_ = name; }
  void SetMultiple(bool multiple) { multiple_ = multiple; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;

 private:
  std::string name_;
  bool multiple_ = false;
};

class CDlgNmDlt : public ui::Dialog {
 public:
  static constexpr int kQueueManager = 1;
  static constexpr int kConnection = 2;

  explicit CDlgNmDlt(ui::Window* parent = nullptr) : Dialog(241, parent) { WantMessages(); }
  void SetSetDlg(PanelMain* main) { main_ = main; }
  // 1 queue managers, 2 connections (the default).
  void SetObjectType(int type) { object_type_ = type; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnHelp() override;

 private:
  bool DeleteQueueManager(const std::string& name, int answer);
  bool DeleteConnection(const std::string& name, int answer);

  int object_type_ = kConnection;
  PanelMain* main_ = nullptr;
};

// Deletes the selected rows of list view `list` of `dialog`, asking
// CDlgDltCf for each while the answers are Yes or No (Yes to all asks no
// more, Cancel ends); `remove` deletes one row's object (its name, its
// item data, the answer) and says whether it did. Returns the number
// deleted and in `*last_answer` the last answer.
int DeleteSelectedRows(ui::Dialog& dialog, uint32_t list,
                       const std::function<bool(const std::string&, uint64_t, int)>& remove, int* last_answer);
// The two columns (strings 897 and 898) of a delete list `width_units`
// dialog units wide: three and four sevenths of it.
void AddNameColumns(ui::Dialog& dialog, uint32_t list, int width_units);

}  // namespace yk::panel
