// The claim a daemon holds on the queue manager it starts or runs, so that
// a delete of that queue manager can tell it is in use before its record
// and store are gone.
//
// A start looks the queue manager's directory up in the registry and then
// spends a while loading the store before the queue manager counts as
// running; a delete that only asked "does it run?" could remove the record
// and the directory under that load. So the daemon takes the claim (a file
// of the run directory held with os::HoldFile, its text the 48-byte name)
// before it looks the record up, and lets it go once the queue manager has
// stopped or its start has failed. A delete marks the record first and asks
// QMgrClaimed after: either the start's lookup comes after the mark and finds
// no record, or the claim was taken before the question and the delete is
// refused (and the mark taken back). The same holds for a create, which
// writes the new store into the directory.
#pragma once

#include "lib/os/descriptor.h"

namespace yk::qmgr_records {

// The claim of one daemon process. Not thread-safe: the daemon takes and
// lets go of it under its life-cycle lock.
class QMgrClaim {
 public:
  // Claims the queue manager `name48` (48 bytes); an errno value when the
  // claim file cannot be made or taken (nothing is then held).
  int Take(const char* name48);
  void Release();
  bool held() const { return file_.valid(); }

 private:
  os::UniqueDescriptor file_;
};

// True when a live daemon of this installation claims the queue manager
// `name48` (48 bytes, compared byte for byte), or when the claim is held
// and cannot be read.
bool QMgrClaimed(const char* name48);

}  // namespace yk::qmgr_records
