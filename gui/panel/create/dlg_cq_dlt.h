// Deleting queues, channels or channel groups of a queue manager:
// CDlgCQDlt (template 239) lists the chosen queue manager's objects of the
// type, asks CDlgDltCf for each selected one and deletes it: a queue
// through the administration calls (with its messages only after a second
// question), a channel through the channel library (its definition, status
// entry and sync records; the model's groups lose it too), a channel group
// through the configuration library. The queue manager is used as
// QueueManagerUse says, once for all the objects that one OK deletes: a
// queue manager that was not running is started for the first delete and
// stopped after the last, not for each object.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/panel/create/create_common.h"
#include "gui/ui/dialog.h"

namespace yk::panel {

class PanelMain;

class CDlgCQDlt : public ui::Dialog {
 public:
  static constexpr int kQueue = 1;
  static constexpr int kChannel = 2;
  static constexpr int kChannelGroup = 3;

  explicit CDlgCQDlt(ui::Window* parent = nullptr) : Dialog(239, parent) { WantMessages(); }
  // Reloads the chosen queue manager's queue list.
  ~CDlgCQDlt() override;
  void SetSetDlg(PanelMain* main) { main_ = main; }
  // 1 queues, 2 channels (the default), 3 channel groups.
  void SetObjectType(int type) { object_type_ = type; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;
  void OnHelp() override;

 private:
  void OnSelchangeComboQmname();
  bool DeleteQueue(const std::string& name, int32_t queue_type, int answer);
  bool DeleteChannel(const std::string& name, int answer);
  bool DeleteChnGrp(const std::string& name, int answer);
  std::string QMgrName48() const;
  // The use of the queue manager for the deletes of one OK, made at the
  // first; false (after box 863) when the queue manager cannot be used.
  bool UseQueueManager();

  int object_type_ = kChannel;
  std::optional<QueueManagerUse> use_;
  PanelMain* main_ = nullptr;
  CYKQueueManager* qmgr_ = nullptr;
  std::string qmgr48_;
  std::vector<QueueManagerEntry> qmgrs_;
};

}  // namespace yk::panel
