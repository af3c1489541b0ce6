// A named set of at most 8 channels of one queue manager, stored by the
// configuration library as a ChannelGroupRecord, with an optional TCP
// listener. The group starts its listener and channels with a progress
// step each, stops them, and reduces their states to one status for the
// connection that owns it.
//
// Built by the model root (or a dialog through it), owned by the root; the
// owning queue manager is a reference. The listener exists only while the
// start-listener flag is set and is owned by the group. Channel names are
// kept as 20-character, blank-padded texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "gui/panel/model/component.h"
#include "yk/ykcfg.h"

namespace yk::panel {

class CYKQueueManager;
class CYKListener;
struct StartStopBlock;

class CYKChannelGroup : public CYKComponent {
 public:
  static const RuntimeClass kRuntimeClass;
  // At most this many channels are stored in a record.
  static constexpr size_t kMaxStoredChannels = 8;

  CYKChannelGroup();
  // Name, description, start-listener flag, display flags and the four
  // times from the record; no owner, no listener, no names (the model root
  // links the owner and adds the names).
  explicit CYKChannelGroup(const ChannelGroupRecord& record);
  ~CYKChannelGroup();

  void SetOwningQueueManager(CYKQueueManager* qmgr) { owning_qmgr_ = qmgr; }
  CYKQueueManager* GetOwningQueueManager() const { return owning_qmgr_; }
  // 0 deletes the listener; another value makes it when there is none.
  void SetStartListener(int32_t flag);
  int32_t GetStartListener() const { return start_listener_; }
  CYKListener* GetListener() const { return listener_.get(); }
  time_t GetListenerStartTime() const { return listener_start_time_; }
  time_t GetListenerStopTime() const { return listener_stop_time_; }
  void SetListenerStartTime(time_t t) { listener_start_time_ = t; }
  void SetListenerStopTime(time_t t) { listener_stop_time_ = t; }

  // Appends a name, kept as its first 20 characters, blank-padded.
  void AddChannel(const std::string& name);
  void DeleteAllChannels();
  int32_t GetChannelCount() const { return static_cast<int32_t>(channels_.size()); }
  // 1 and the name at `index`, or 0 past the end.
  int32_t GetChannel(int32_t index, std::string* name) const;
  // 1 when the name (compared as 20 characters, blank-padded) is listed.
  int32_t IsChannelInGroup(const std::string& name) const;
  // Removes the first equal name from the list and from the record.
  void DeleteChannel(const std::string& name);

  // Writes description, start-listener flag and up to 8 names (20
  // characters and a NUL each) into the record, only after the record was
  // read without fault; the record's other fields stay. False when nothing
  // was written: the record is gone (deleted, or replaced by another of the
  // name) or the write failed.
  bool SaveAttributes();
  // Starts the listener (when flagged) and each sender, server and
  // requester of the group in the queue manager's order, notifying the
  // progress window before and after each; receivers are set to 0 and not
  // started. Brings the next status refresh forward (tick count = limit -
  // 5). cc 2 with 9995 (a channel failed; wins) or 9996 (the listener).
  void Start(int32_t* cc, int32_t* reason, StartStopBlock* block);
  // Stops every channel program and the listener of the installation; all
  // 0. The block is not used.
  void Stop(int32_t* cc, int32_t* reason, StartStopBlock* block);
  // The group's status from its listener and channels (uses the channels'
  // status as the last poll left it).
  void UpdateStatus();
  // Its queue manager was found ended (CYKQueueManager::CheckStillRunning):
  // the group and its listener are in error with the queue manager's codes.
  // A later Stop still stops a listener program that outlived the queue
  // manager; a Start starts them again.
  void ShowQueueManagerEnded(int32_t completion, int32_t reason);

 private:
  CYKQueueManager* owning_qmgr_ = nullptr;
  int32_t start_listener_ = 0;
  std::unique_ptr<CYKListener> listener_;
  std::vector<std::string> channels_;
  time_t listener_start_time_ = 0;
  time_t listener_stop_time_ = 0;
};

}  // namespace yk::panel
