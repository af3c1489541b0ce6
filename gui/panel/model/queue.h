// One queue of a queue manager, with all its attributes, read and changed
// through the administration calls on the owning queue manager's
// connection of the calling thread. Made and removed only by the queue
// manager's LoadQueues.
#pragma once

#include <cstdint>
#include <string>

#include "gui/panel/model/component.h"

namespace yk::panel {

class CYKQueueManager;

class CYKQueue : public CYKComponent {
 public:
  static const RuntimeClass kRuntimeClass;

  // Defaults of a queue that has not been read yet; type 3.
  CYKQueue();
  // Copies every attribute of the queue (its found flag and owner too),
  // not the base fields (name, description, status).
  CYKQueue& operator=(const CYKQueue& other);

  // Reads 30 numeric and 12 text attributes (on the owning queue manager's
  // connection of this thread, which stays open); a numeric result of a
  // selector that does not apply to the type counts. The user status
  // becomes text 561 with the depth (225 for a model queue) and the user
  // action 562; when the numbers cannot be read, text 560 with the codes
  // of the failure and the action 566 that goes with it. 1 when the last
  // text inquiry succeeded, else 0.
  int32_t LoadYKAttributes();
  // Changes the attributes that belong to the queue's type, then six text
  // attributes. A change refused for want of force (3012) asks the user
  // once per save (text 836, caption 32000; the UiHost's AskYesNo with
  // `owner`): Yes repeats that change with force, No leaves it undone and
  // the later refusals of this save are not asked again. 1 when the last
  // change succeeded, else 0.
  int32_t SaveYKAttributes(uint32_t owner);
  // Defines the queue (its name and type) like the queue `like48`, with
  // the attributes SaveYKAttributes changes for its type, in one call on
  // `handle`, replacing a queue of the name when `replace`: the queue
  // manager takes all of them or defines nothing. True when it was defined;
  // `cc` and `rc` are the call's codes.
  bool DefineLike(int32_t handle, bool replace, const std::string& like48, int32_t* cc, int32_t* rc) const;

  int32_t GetQueueType() const { return QueueType; }
  void SetFound(int32_t found) { Found = found; }
  int32_t IsFound() const { return Found; }
  void SetOwningQueueManager(CYKQueueManager* qmgr) { OwningQueueManager = qmgr; }
  CYKQueueManager* GetOwningQueueManager() const { return OwningQueueManager; }

  // The attributes, named after the fields the dialogs read and write.
  int32_t Found = 1;
  CYKQueueManager* OwningQueueManager = nullptr;
  int32_t QueueType = 1004;
  int32_t GetInhibited = 0;
  int32_t PutInhibited = 0;
  int32_t DefaultPriority = 0;
  int32_t DefaultPersistence = 1;
  int32_t Scope = 1;
  std::string ProcessName;
  int32_t MaxDepth = 0;
  int32_t MaxMsgLength = 0;
  int32_t BackoutThreshold = 0;
  std::string BackoutQueue;
  int32_t Shareable = 1;
  int32_t DefaultShareOption = 2;
  int32_t HardenBackout = 0;
  int32_t DeliverySequence = 1;
  int32_t RetentionInterval = 0;
  int32_t DefinitionType = 1;
  int32_t Usage = 0;
  int32_t OpenInputCount = 0;
  int32_t OpenOutputCount = 0;
  int32_t CurrentDepth = 0;
  std::string CreationDate = "1996-11-21";
  std::string CreationTime = "12.34.56";
  std::string InitiationQueue;
  int32_t TriggerControl = 0;
  int32_t TriggerType = 0;
  int32_t TriggerMsgPriority = 0;
  int32_t TriggerDepth = 0;
  std::string TriggerData;
  int32_t DepthHighLimit = 0;
  int32_t DepthLowLimit = 0;
  int32_t DepthMaxEvent = 0;
  int32_t DepthHighEvent = 0;
  int32_t DepthLowEvent = 0;
  int32_t ServiceInterval = 0;
  int32_t ServiceIntervalEvent = 0;
  std::string RemoteName;
  std::string RemoteQMgrName;
  std::string XmitQueue;
  std::string TargetQueue;
};

}  // namespace yk::panel
