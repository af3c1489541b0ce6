// ServiceLock: holds one of the installation-wide guard mutexes of the
// common services (control_block.h: the memory-set guard, the mutex-table
// guard) for one scope.
//
// The wait has no time limit: a guard is held only for a short update of a
// shared table. A guard whose previous owner ended without releasing it is
// taken all the same: refusing it would lock every process of the
// installation out of the service for good.
//
// held() is false when the guard does not exist (the library could not be
// loaded) or the wait failed; the caller then reports xecF_E_FAIL and
// touches nothing. The lock is released when the object goes. One thread
// uses an object; the guards are recursive, so a service that calls another
// under the same guard takes it again without waiting.
#pragma once

#include "lib/os/sync.h"

namespace yk::common {

class ServiceLock {
 public:
  // `mutex` may be null (nothing is held then).
  explicit ServiceLock(yk::os::Mutex* mutex) : mutex_(mutex) {
    held_ = mutex_ != nullptr && yk::os::Succeeded(mutex_->Wait(yk::os::kWaitForever));
  }
  ~ServiceLock() {
    if (held_) mutex_->Release();
  }
  ServiceLock(const ServiceLock&) = delete;
  ServiceLock& operator=(const ServiceLock&) = delete;

  bool held() const { return held_; }

 private:
  yk::os::Mutex* mutex_;
  bool held_ = false;
};

}  // namespace yk::common
