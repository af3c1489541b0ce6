#include "lib/kernel/wait_semaphore.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "lib/kernel/kernel_state.h"
#include "lib/os/rpc.h"

namespace yk::kernel {
namespace {

struct Semaphore {
  std::mutex mutex;
  std::condition_variable cv;
  bool set = false;
  int32_t posted = 0;
  int blocked = 0;  // threads inside the wait below that have not yet taken a post
};

struct SemaphoreTable {
  std::mutex mutex;                      // guards the fields below, never held while waiting
  std::condition_variable waitersLeft;
  std::unordered_map<uint32_t, std::shared_ptr<Semaphore>> byId;
  uint32_t nextId = 1;
  int waiters = 0;
  bool ending = false;
};

SemaphoreTable& Table() {
  static SemaphoreTable* table = new SemaphoreTable;  // outlives every thread that may still use it
  return *table;
}

std::shared_ptr<Semaphore> Find(uint32_t id) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.byId.find(id);
  return it == t.byId.end() ? nullptr : it->second;
}

}  // namespace

uint32_t CreateSharedEventSem() {
  auto& t = Table();
  auto sem = std::make_shared<Semaphore>();
  std::lock_guard lock(t.mutex);
  uint32_t id = t.nextId++;
  if (id == 0) id = t.nextId++;          // 2^32 semaphores later: skip the "none" value
  t.byId.emplace(id, std::move(sem));
  return id;
}

bool CloseEventSem(uint32_t id) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  return t.byId.erase(id) != 0;
}

bool EventSemExists(uint32_t id) { return id != 0 && Find(id) != nullptr; }

int32_t WaitEventSem(uint32_t id, int64_t ms) {
  auto& t = Table();
  std::shared_ptr<Semaphore> sem;
  {
    std::lock_guard lock(t.mutex);
    if (t.ending) return kPostEnding;
    auto it = t.byId.find(id);
    if (it == t.byId.end()) return Running() ? kWaitNothing : kPostEnding;
    sem = it->second;
    ++t.waiters;
  }
  // A wait may last: the server serves this thread's other clients
  // meanwhile (the post may come from one of them).
  if (ms != 0) os::RpcCallWaits();
  int32_t result;
  {
    std::unique_lock lock(sem->mutex);
    ++sem->blocked;
    bool set;
    if (ms < 0) {
      sem->cv.wait(lock, [&] { return sem->set; });
      set = true;
    } else {
      set = sem->cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return sem->set; });
    }
    --sem->blocked;
    if (set) {
      sem->set = false;                  // auto-reset
      result = sem->posted;
    } else {
      result = ms == 0 ? kWaitNothing : kWaitTimedOut;
      if (!Running()) result = kPostEnding;
    }
  }
  {
    std::lock_guard lock(t.mutex);
    if (--t.waiters == 0) t.waitersLeft.notify_all();
  }
  return result;
}

PostResult PostEventSem(uint32_t id, int32_t value) {
  PostResult r;
  auto sem = Find(id);
  if (!sem) return r;
  r.known = true;
  std::lock_guard lock(sem->mutex);
  r.wasSet = sem->set;
  r.taken = sem->blocked > 0 && !sem->set;
  sem->posted = value;
  sem->set = true;
  sem->cv.notify_all();
  return r;
}

void PostEndEvent() {
  auto& t = Table();
  std::unique_lock lock(t.mutex);
  t.ending = true;
  for (auto& [id, sem] : t.byId) {
    std::lock_guard semLock(sem->mutex);
    sem->posted = kPostEnding;
    sem->set = true;
    sem->cv.notify_all();
  }
  // Every waiter was set above and new waits return at once, so this ends
  // as soon as the woken threads have left their waits.
  t.waitersLeft.wait(lock, [&] { return t.waiters == 0; });
  t.byId.clear();
}

int EventSemWaiters() {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  return t.waiters;
}

void AllowWaits() {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  t.ending = false;
}

}  // namespace yk::kernel
