// The TCP listener of a channel group: started through the channel library
// for the owning queue manager (so its port is that queue manager's qm.ini
// port), ended by the "ZYKCloseListener" broadcast, and its status read
// from the status buffer. Owned by its channel group; its start and stop
// times are recorded in the group's record.
#pragma once

#include <cstdint>
#include <ctime>

#include "gui/panel/model/component.h"

namespace yk::panel {

class CYKQueueManager;
class CYKChannelGroup;

class CYKListener : public CYKComponent {
 public:
  static const RuntimeClass kRuntimeClass;

  // Named with text 860; type 8.
  CYKListener();

  CYKQueueManager* GetOwningQueueManager() const { return owning_qmgr_; }
  void SetOwningQueueManager(CYKQueueManager* qmgr) { owning_qmgr_ = qmgr; }
  CYKChannelGroup* GetChannelGroup() const { return group_; }
  void SetChannelGroup(CYKChannelGroup* group) { group_ = group; }
  void SetStartTimeFrom(time_t t) { SetStartTimeValue(t); }
  void SetStopTimeFrom(time_t t) { SetStopTimeValue(t); }
  int32_t IsStarted() const { return started_; }

  // Starts the listener program and waits (at most 10 short polls) for it
  // to run. cc 0 and status 2, or cc 2 with the library's code as reason
  // (the listener-not-started code when the program was started but does
  // not run, e.g. its port is taken), status 3 and user action 564.
  void Start(int32_t* cc, int32_t* reason);
  // Asks the listener program to close; status 0.
  void Stop(int32_t* cc, int32_t* reason);
  // Before any successful start: nothing. Otherwise status 2 while the
  // listener runs, else 3 with 9996, user status 988 and action 564.
  void UpdateStatus();

 private:
  CYKQueueManager* owning_qmgr_ = nullptr;
  CYKChannelGroup* group_ = nullptr;
  int32_t started_ = 0;
};

}  // namespace yk::panel
