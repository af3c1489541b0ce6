// A connection: what the administration program starts and stops as one
// unit, an optional dial-up phone entry, a queue manager and an optional
// channel group of it. Start runs the parts in the order phone entry (only
// with a group), queue manager, channel group, and Stop in reverse, each
// step reported to the progress window through the StartStopBlock; the
// parts' states reduce to one status, recorded in the registry
// ("ActiveConnectionStatus", "ActiveConnection") and broadcast through the
// ModelHost whenever it changes.
//
// The parts are owned by the model root; the connection refers to them.
// Start and Stop run on the start/stop worker (or the GUI thread) and mark
// the connection busy meanwhile; UpdateStatus and the broadcast run on the
// GUI thread. Tree items are opaque handles of the program's trees, kept
// per tree index 0-3; an index above 3 is ignored by the setters and
// answers none.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <vector>

#include "gui/panel/model/component.h"
#include "yk/ykcfg.h"

namespace yk::panel {

class CYKQueueManager;
class CYKChannelGroup;
class CYKPhoneEntry;
struct StartStopBlock;

// Completion code of a start the user cancelled.
inline constexpr int32_t kCancelled = 99;

class CYKConnection : public CYKComponent {
 public:
  static const RuntimeClass kRuntimeClass;
  static constexpr int kTreeCount = 4;
  using TreeItem = uintptr_t;  // 0 = none

  CYKConnection();
  // Name, description, RunCommandServer, Autostart, display flags and the
  // two times from the record; no parts (the model root links them).
  explicit CYKConnection(const ConnectionRecord& record);
  ~CYKConnection();

  void SetRunCommandServer(int32_t flag) { run_command_server_ = flag; }
  int32_t GetRunCommandServer() const { return run_command_server_; }
  void SetAutostart(int32_t flag) { autostart_ = flag; }
  int32_t GetAutostart() const { return autostart_; }

  void SetQueueManager(CYKQueueManager* qmgr) { qmgr_ = qmgr; }
  int32_t HasQueueManager() const { return qmgr_ != nullptr; }
  CYKQueueManager* GetQueueManager() const { return qmgr_; }
  void SetChannelGroup(CYKChannelGroup* group) { group_ = group; }
  int32_t HasChannelGroup() const { return group_ != nullptr; }
  CYKChannelGroup* GetChannelGroup() const { return group_; }
  void SetPhoneEntry(CYKPhoneEntry* entry) { phone_ = entry; }
  int32_t HasPhoneEntry() const { return phone_ != nullptr; }
  CYKPhoneEntry* GetPhoneEntry() const { return phone_; }

  void SetConnectionItem(TreeItem item, int tree);
  TreeItem GetConnectionItem(int tree) const;
  void SetQueueManagerItem(TreeItem item, int tree);
  TreeItem GetQueueManagerItem(int tree) const;
  void SetChannelGroupItem(TreeItem item, int tree);
  TreeItem GetChannelGroupItem(int tree) const;
  void SetListenerItem(TreeItem item, int tree);
  TreeItem GetListenerItem(int tree) const;
  void SetPhoneEntryItem(TreeItem item, int tree);
  TreeItem GetPhoneEntryItem(int tree) const;
  // Queue and channel items by position: the list grows to hold `n`; the
  // getter answers none past the end.
  void SetQueueItem(TreeItem item, int tree, size_t n);
  TreeItem GetQueueItem(int tree, size_t n) const;
  void SetChannelItem(TreeItem item, int tree, size_t n);
  TreeItem GetChannelItem(int tree, size_t n) const;
  // Clears the connection, queue-manager and channel-group items of the
  // tree and every queue and channel item; listener and phone items stay.
  void ResetAllTreeItemHandles(int tree);

  void SetConnectionExpanded(int32_t flag, int tree);
  int32_t GetConnectionExpanded(int tree) const;
  void SetQueueManagerExpanded(int32_t flag, int tree);
  int32_t GetQueueManagerExpanded(int tree) const;
  void SetChannelGroupExpanded(int32_t flag, int tree);
  int32_t GetChannelGroupExpanded(int tree) const;

  // The wParam-1 steps a full Start (`start` 1) or Stop reports: the queue
  // manager; with a group, the group, its listener when flagged and each
  // sender, server and requester in it; the phone entry only with a group.
  int32_t CountSteps(int32_t start) const;

  // Starts the parts: cc 0; 2 with 9994 (phone entry), 9992 (queue
  // manager) or 9993 (group); 99 when the user cancelled the dial.
  void Start(int32_t* cc, int32_t* reason, StartStopBlock* block);
  // Stops the parts that are active; every part ends 0. A part that failed
  // to stop gives cc 2 and the last failing part's reason (9992-9994).
  void Stop(int32_t* cc, int32_t* reason, StartStopBlock* block);
  // Writes the connection's fields into its record, only after the record
  // was read without fault. False when nothing was written: the record is
  // gone (deleted, or replaced by another of the name) or the write failed.
  bool SaveAttributes();
  // The status from the parts (the channel status poll included); records
  // and broadcasts it. The calling thread's connection to a queue manager
  // that runs again after another program restarted it is replaced.
  void UpdateStatus();
  // Broadcasts status 1 once while busy; otherwise the status when it
  // differs from the last broadcast, with the cause.
  void BroadcastStatusIfChanged();

  int32_t IsBusy() const { return busy_.load(); }
  int32_t GetCauseType() const { return cause_type_; }
  int32_t GetCauseId() const { return cause_id_; }

 private:
  void SetCause(int32_t type, int32_t id) {
    cause_type_ = type;
    cause_id_ = id;
  }

  int32_t run_command_server_ = 0;
  int32_t autostart_ = 0;
  CYKQueueManager* qmgr_ = nullptr;
  CYKChannelGroup* group_ = nullptr;
  CYKPhoneEntry* phone_ = nullptr;
  TreeItem connection_items_[kTreeCount] = {};
  TreeItem qmgr_items_[kTreeCount] = {};
  TreeItem group_items_[kTreeCount] = {};
  TreeItem listener_items_[kTreeCount] = {};
  TreeItem phone_items_[kTreeCount] = {};
  std::vector<TreeItem> queue_items_[kTreeCount];
  std::vector<TreeItem> channel_items_[kTreeCount];
  int32_t connection_expanded_[kTreeCount] = {};
  int32_t qmgr_expanded_[kTreeCount] = {};
  int32_t group_expanded_[kTreeCount] = {};
  int32_t cause_type_ = 0;
  int32_t cause_id_ = 0;
  int32_t last_broadcast_status_ = 0;
  std::atomic<int32_t> busy_{0};
};

}  // namespace yk::panel
