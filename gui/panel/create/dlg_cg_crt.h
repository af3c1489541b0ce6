// Creating a channel group: CDlgCGCrt (template 213) takes the group's
// name, description and queue manager, whether it starts the listener, and
// its channels: all user channels of the queue manager (senders, servers
// and requesters), or those chosen in CDlgChAdd (215); at most 8, each
// once. The configuration library creates the group (replacing one of the
// name when asked) and the model gets it. The queue manager is used as
// QueueManagerUse says while its channels are read.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/panel/create/create_common.h"
#include "gui/ui/dialog.h"
#include "gui/ui/name_edit.h"

namespace yk::panel {

class PanelMain;

class CDlgCGCrt : public ui::Dialog {
 public:
  static constexpr size_t kMaxChannels = 8;

  explicit CDlgCGCrt(ui::Window* parent = nullptr) : Dialog(213, parent) { WantMessages(); }
  void SetSetDlg(PanelMain* main) { main_ = main; }

  // Appends a channel to the group's list: false when the list holds 8
  // already; a name already in it is not added again (true).
  bool AddChannel(const std::string& name);
  size_t channel_count() const { return channels_.size(); }
  // The chosen queue manager, null when none.
  CYKQueueManager* queue_manager() const { return qmgr_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHelp() override;

 private:
  void OnSelchangeComboQmname();
  void OnChangeEditCgname();
  void OnCheckAllUserChls();
  void OnButtonAdd();
  bool Checked(uint32_t id) const;

  PanelMain* main_ = nullptr;
  ui::CNameEdit name_edit_;
  std::vector<QueueManagerEntry> qmgrs_;
  std::string qmgr48_;
  CYKQueueManager* qmgr_ = nullptr;
  bool has_user_channels_ = false;
  std::vector<std::string> channels_;
};

class CDlgChAdd : public ui::Dialog {
 public:
  explicit CDlgChAdd(ui::Window* parent = nullptr) : Dialog(215, parent) {}
  void SetCreateDialog(CDlgCGCrt* owner) { owner_ = owner; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnHelp() override;

 private:
  CDlgCGCrt* owner_ = nullptr;
};

}  // namespace yk::panel
