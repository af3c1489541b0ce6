// The installation's start lock. Starts, stops and deletes of channels take
// it in turn, and a start holds it until its new program has claimed the
// channel's entry, so that neither a second start nor a delete falls between
// a start's read of the definition and its program's claim.
#pragma once

#include <cstdint>

#include "lib/os/sync.h"

namespace yk::mca {

// The start lock, held for the life of the object; held() is false when it
// could not be had within two minutes.
class StartLock {
 public:
  StartLock() : mutex_(yk::os::Mutex::Create("ZYKChannelStartLock")) {
    held_ = mutex_ && yk::os::Succeeded(mutex_.Wait(kWaitMs));
  }
  ~StartLock() {
    if (held_) mutex_.Release();
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
  bool held() const { return held_; }

 private:
  static constexpr int64_t kWaitMs = 120000;
  yk::os::Mutex mutex_;
  bool held_ = false;
};

}  // namespace yk::mca
