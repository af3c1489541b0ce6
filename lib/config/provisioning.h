// Inside the configuration library: what the provisioning operations of
// queue managers, channel groups and connections share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/config/config_store.h"
#include "lib/config/messages.h"

namespace yk::config {

// Seconds since 1970 from the product's clock (the tests' seam).
uint32_t NowSeconds();

// Clears the delete mark of slot `index` (a replaced record whose
// replacement failed is present again). False when the slot is missing or
// the write failed.
template <typename Record>
bool MakePresentAgain(uint16_t index) {
  ConfigStore store;
  if (!store.ok()) return false;
  auto record = ReadSlot<Record>(store, index);
  if (!record) return false;
  record->Deleted = 0;
  return WriteSlot(store, index, *record);
}

// Marks the queue-manager record at `index` (named `name48`) deleted
// unless its queue manager is being created, started or run, so that the
// removal of its directory, now or at a commit, cannot pull the store from
// under a daemon. kDone when marked; kQMgrInUse when refused (the record is
// left present); else the registry's failure.
inline constexpr uint16_t kQMgrInUse = 6;
uint16_t MarkQMgrUnlessInUse(uint32_t trace, uint16_t index, const char* name48);

// What a create or delete that holds the configuration lock has to say,
// issued once the lock is released: a message box waits for the user, and
// every other process's configuration call would wait with it. Id 0: the
// call succeeded and says nothing.
struct Refusal {
  uint32_t id = 0;
  std::vector<std::string> inserts;
};

// The settings that name a connection by slot ("ActiveConnection",
// "ConnectionToStart") follow a replaced one to its new slot; left on the
// old one they would name a deleted connection.
void MoveConnectionSlotReferences(uint32_t trace, uint16_t old_index, uint16_t new_index);

// Finishes the replaces of channel groups and connections that a process
// left half done outside a definition-file run (ended between its create
// and its removal of the record it replaced): every marked group or
// connection of which a present one of the same name (a group: of the same
// queue manager) exists is removed for good, its references moved to that
// one. Called by a run's save, when no other run is open: a mark then left
// in place would be cleared by the run's discard, and the two would be
// present under one name.
void FinishLeftReplaces(ConfigStore& store);

// Clears the old indices of every queue-manager and connection record,
// writing only the records that hold one (ZYKURegResetOldComponentIndices).
void ClearOldComponentIndices(ConfigStore& store);

// The name of connection `index` without trailing blanks, for a message.
std::string ConnectionName(uint16_t index);

// True when connection `index` is the one that runs now: recorded as the
// active connection while its queue manager, or the administration program
// that runs it, is still there (a record that a program which died left
// behind does not count).
bool ConnectionRuns(uint16_t index);

// The daemon-was-active flag: set when a queue-manager create started the
// daemon (or a definition-file run found it running), cleared when a
// create stopped its queue manager again. While it is set, a create does
// not start the daemon. Process-wide.
bool DaemonWasActive();
void SetDaemonWasActive(bool active);

// How long ZYKUPlayYKSCFile lets a script run (15 s). For tests only.
void SetScriptWaitForTests(int64_t milliseconds);

}  // namespace yk::config
