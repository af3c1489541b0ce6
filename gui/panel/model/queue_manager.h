// A queue manager of the installation as the administration program handles
// it: built from its registry record, started and stopped through the
// configuration library, its attributes read and changed through the
// administration calls, its lists of queues and channels kept current, its
// channel groups referred to, and the queue-interface connections of the
// program's threads kept in two slots.
//
// Connections: each thread that talks to the queue manager (the GUI thread
// and the start/stop worker) has its own connection, in one of the two
// ConnectionSlots; a slot is claimed atomically, so two threads never take
// one slot. A handle serves only the thread that made it. Operations that
// need a connection and find none on the calling thread connect for the
// call and disconnect at its end; a connection the thread had stays open.
//
// Lists: Queues and Channels (owned) change under the queue manager's lock;
// the getters and walks copy what they need under it. ChannelGroups are
// references to groups the model root owns. Removed queues and channels are
// deleted on the thread that reloads the lists.
//
// The channel status poll and the automatic restart of halted channels are
// GetChannelsStatus and its helpers (channel_status_poll.cc).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/panel/model/component.h"
#include "yk/ykcfg.h"
#include "yk/ykmca.h"

namespace yk::panel {

class CYKQueue;
class CYKChannel;
class CYKChannelGroup;

class CYKQueueManager : public CYKComponent {
 public:
  static const RuntimeClass kRuntimeClass;

  CYKQueueManager();
  // Name, description, display flags and times from the record; type 2.
  explicit CYKQueueManager(const QueueManagerRecord& record);
  // Deletes the queues and channels. Does not close the slots' connections
  // (the model root hands them over or closes them first); releases the
  // status table the last Start attached.
  ~CYKQueueManager();

  // Starts the queue manager (the daemon first when none listens). cc 0:
  // status 2 and, with `connect` 1, the calling thread connected; the
  // channel status table is set up and attached for this queue manager.
  // A queue manager that already runs counts as started (it is not stopped
  // and started again) and the table is attached as it stands. Any other
  // failure stops and starts once more; a failure then gives status 3,
  // user action 564. `*rc` is the mapped reason. Records start time and
  // "ActiveQueueManagerStatus".
  void Start(int32_t* cc, int32_t* rc, int32_t connect);
  // Reads the attributes once more, disconnects the calling thread, stops
  // the queue manager and marks every channel not started. Status 0 when it
  // no longer runs; when it still runs after a failed stop, status 3 with
  // the codes. Releases the status table attached by Start.
  void Stop(int32_t* cc, int32_t* rc);
  // A queue manager shown running that no longer runs (its daemon ended
  // without a stop: killed or crashed) is found ended: status 3 with the
  // codes (2, YKRC_Q_MGR_NOT_AVAILABLE), stop time now, the calling
  // thread's connection dropped, the status table released, and its
  // channels in error with it. True when it was found ended now.
  bool CheckStillRunning();
  // Found ended by CheckStillRunning since the last Start or Stop.
  bool HasEnded() const { return ended_.load(); }

  // The calling thread's connection handle; with `connect` 1, connects
  // when it has none. 0 when there is none (both slots taken, or the
  // connect failed).
  int32_t GetConnectionHandle(int32_t connect);
  // Disconnects the calling thread's old connection, claims a free slot and
  // connects. 1 when connected; 0 when both slots are taken or the connect
  // failed (the slot is then free again).
  int32_t Connect();
  // Frees the calling thread's slot and closes its connection. 1 when
  // there was nothing to close or the close succeeded.
  int32_t Disconnect();
  // When the calling thread's connection no longer reaches a queue manager
  // (this one was stopped and started again by another program since it
  // was made), connects again. True when a new connection replaced it.
  bool ReplaceLostConnection();

  // Reads 15 numeric and 5 text attributes. A changed description is also
  // copied into the registry record (only after that record was read
  // without fault). 0 when the queue manager is not active, else 1.
  int32_t LoadYKAttributes();
  // Whether a LoadYKAttributes has read the numeric attributes since the
  // object was made: until then they are placeholders, not the queue
  // manager's values.
  bool AttributesRead() const { return attributes_read_.load(); }
  // Whether the last LoadYKAttributes read the numeric attributes (it
  // answers 1 also when its inquiries failed, leaving the fields as they
  // were).
  bool LastLoadRead() const { return last_load_read_.load(); }
  // Changes 8 numeric and 2 text attributes; a refusal for want of force
  // asks the user once per save (text 837, caption 32000, AskYesNo on
  // `owner`). Writes the description into the record (after a good read).
  // 0 when not active, else 1.
  int32_t SaveYKAttributes(uint32_t owner);

  // Mark-and-sweep reload of Queues from the queue manager's names (system
  // default queues and the sync queue only with `include_system` 1); the
  // sweep also runs while the queue manager is stopped, on the marks as
  // they stand, so a stopped queue manager keeps its list. 1 when the
  // names were read.
  int32_t LoadQueues(int32_t include_system);
  // Mark-and-sweep reload of Channels from the definition file (templates
  // SYSTEM.DEF.* only with `include_templates` 1), then GetChannelsStatus.
  // New senders and servers are restart-eligible. 1 when the file was read.
  int32_t LoadChannels(int32_t include_templates);
  // The description (64 characters, blank-padded) and type of a queue.
  int32_t GetQueueDescAndType(const std::string& name, std::string* description, int32_t* type);

  // First queue whose name matches `name48` in 48 characters; first channel
  // whose 20-character name matches `name20` (NULs and blanks alike).
  CYKQueue* FindQueue(const std::string& name48);
  CYKChannel* FindChannel(const std::string& name20);
  int32_t GetQueueCount() const;
  CYKQueue* GetQueue(int32_t index) const;
  int32_t GetChannelCount() const;
  CYKChannel* GetChannel(int32_t index) const;
  // A copy of the channel list as it stands (for walks on another thread).
  std::vector<CYKChannel*> ChannelsSnapshot() const;
  // Adds a channel to the list (owned from now on).
  void AddChannel(std::unique_ptr<CYKChannel> channel);
  int32_t GetChannelGroupCount() const;
  CYKChannelGroup* GetChannelGroup(int32_t index) const;
  void AddChannelGroup(CYKChannelGroup* group);
  // Removes every reference to `group` (the group is not deleted).
  void DeleteChannelGroup(CYKChannelGroup* group);
  void DeleteAllChannelGroups();

  // The status poll: reads the channel status table into the channels,
  // checks that each channel program lives, and restarts halted senders and
  // servers after their retry interval. 1 when the table was read.
  int32_t GetChannelsStatus();
  void SetStatusOfAllChannels(int32_t status);
  // 1, 2 or 3: the summary of the active channels outside `group` (none:
  // all of them).
  int32_t GetStatusOfChannelsNotInGroup(CYKChannelGroup* group);

  // The attributes.
  int32_t Platform = 11;
  int32_t CommandLevel = 110;
  int32_t TriggerInterval = 0;
  std::string DeadLetterQueue;
  int32_t MaxPriority = 0;
  std::string CommandQueue;
  std::string DefaultXmitQueue;
  int32_t CodedCharSetId = 0;
  int32_t MaxHandles = 0;
  int32_t MaxUncommitted = 0;
  int32_t MaxMsgLength = 0;
  int32_t Syncpoint = 0;
  int32_t AuthorityEvent = 0;
  int32_t InhibitEvent = 0;
  int32_t LocalEvent = 0;
  int32_t RemoteEvent = 0;
  int32_t StartStopEvent = 0;
  int32_t PerformanceEvent = 0;

 private:
  struct ConnectionSlot {
    std::atomic<uint32_t> thread_id{0};  // 0 = free
    int32_t handle = 0;                  // written only by the slot's thread
  };
  ConnectionSlot* SlotOfCallingThread();
  std::string Name48() const;
  void ReleaseStatusTable();
  // The status poll's per-entry work (channel_status_poll.cc).
  void PollEntry(const rrxChannelStatus& status, rrxWorkArea* work);

  mutable std::mutex lists_lock_;
  std::vector<std::unique_ptr<CYKQueue>> Queues;
  std::vector<std::unique_ptr<CYKChannel>> Channels;
  std::vector<CYKChannelGroup*> ChannelGroups;
  ConnectionSlot ConnectionSlots[2];

  // The status table attachment that Start made, with the thread that made
  // it (an attachment serves only its own thread).
  std::unique_ptr<rrxWorkArea> status_work_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> attributes_read_{false};
  std::atomic<bool> last_load_read_{false};
};

}  // namespace yk::panel
