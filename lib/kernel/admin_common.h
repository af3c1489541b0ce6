// What the administration calls share: the checks every call begins with,
// the lock they hold, how they find a queue, and how an entry point turns
// an exception into a reason code.
#pragma once

#include <cstdint>
#include <new>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel {

// The object an administration call names, after ValidateLpi.
struct AdminObject {
  uint32_t kind = 0;          // the selector's kind
  int32_t type = 0;           // the type used inside: a QTYPE, 1001 any queue, 2048, 64
  uint32_t recordLength = 0;  // of the type's attribute record; 0 for any queue and the name list
  char name[48]{};            // blank-padded
};

inline constexpr int32_t kObjectTypeNameList = 64;

// Connection id (0 to 64: 2018), eye-catcher and version (28931), name
// (4008; blank allowed only for the queue manager), kind (2043).
Outcome ValidateLpi(YKHCONN hconn, const LpiObjectSelector* selector, AdminObject* object);

// ValidateLpi, then the bounds of the attribute arrays (see admin.h).
Outcome ValidateLpiAndArrays(YKHCONN hconn, const LpiObjectSelector* selector, int32_t selectorCount,
                             const int32_t* selectors, int32_t intCount, const void* ints, int32_t charLength,
                             const void* chars, AdminObject* object);

// The queue-list mutex with the kernel's 30-second limit (2102), held by a
// call that then needs a started queue manager (2059).
class AdminLock {
 public:
  explicit AdminLock(bool needsStarted = true);
  const Outcome& outcome() const { return outcome_; }

 private:
  QueueListLock lock_;
  Outcome outcome_;
};

// A queue as the administration calls see it: the visible entry of that
// name, but never a temporary dynamic queue. The caller holds the lock.
Queue* FindAdminQueue(const char* name48);

// The entry and exit lines of an administration or life-cycle call at the
// "~Lpi" point: "into    <name>" now, "leaving <name> <reason>" when it goes.
class LpiTrace {
 public:
  explicit LpiTrace(const char* name);
  ~LpiTrace();
  LpiTrace(const LpiTrace&) = delete;
  LpiTrace& operator=(const LpiTrace&) = delete;
  void Leave(int32_t reason) { reason_ = reason; }

 private:
  const char* name_;
  int32_t reason_ = 0;
};

// Runs an entry point's body; an exception becomes 2071 (out of memory) or
// 2195. Locks are held by RAII objects inside the body and so released.
template <typename Body>
Outcome Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(YKRC_STORAGE_NOT_AVAILABLE);
  } catch (...) {
    return Fail(YKRC_UNEXPECTED_ERROR);
  }
}

// Runs an administration or life-cycle call between its trace lines and
// writes its completion and reason.
template <typename Body>
void RunLpiCall(const char* name, int32_t* compCode, int32_t* reason, Body body) {
  LpiTrace trace(name);
  const Outcome out = Guarded(body);
  trace.Leave(out.rc);
  WriteCodes(out, compCode, reason);
}

}  // namespace yk::kernel
