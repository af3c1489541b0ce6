// Small helpers the model's queue manager and queue share for the
// administration calls: object selectors, fixed-width text buffers, the
// per-call connection of the calling thread and the force question.
#pragma once

#include <cstdint>
#include <string>

#include "yk/ykobjects.h"

namespace yk::panel {

class CYKQueueManager;

// A selector of `kind` naming `name` (48 characters, blank-padded), with
// the 12 bytes after the name blank.
LpiObjectSelector MakeSelector(uint32_t kind, const std::string& name);

// The text of a zeroed inquiry buffer up to its first NUL.
std::string BufferText(const char* buffer, size_t size);

// The calling thread's connection for one operation: connects when the
// thread had none and disconnects at the end only in that case.
class OperationConnection {
 public:
  explicit OperationConnection(CYKQueueManager* qmgr);
  ~OperationConnection();
  OperationConnection(const OperationConnection&) = delete;
  OperationConnection& operator=(const OperationConnection&) = delete;
  int32_t handle() const { return handle_; }

 private:
  CYKQueueManager* qmgr_;
  bool had_connection_;
  int32_t handle_;
};

// The force question of one save: a change refused for want of force
// (3012) is repeated with force after the user's Yes. The user is asked at
// most once per save; the answer holds for the rest of the save.
class ForceQuestion {
 public:
  ForceQuestion(uint32_t owner, uint32_t text_id) : owner_(owner), text_id_(text_id) {}
  // True when the refusal (cc, reason) should be repeated with force.
  bool ShouldForce(int32_t cc, int32_t reason);

 private:
  uint32_t owner_;
  uint32_t text_id_;
  bool asked_ = false;
  bool yes_ = false;
};

}  // namespace yk::panel
