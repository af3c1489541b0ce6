// The check that keeps a keyed record file whole after a change was cut
// short (a crash, a killed process, a failed write).
//
// Every change of the keyed file routines has one commit point, the header
// write that puts a slot in use or frees it, and writes its links only
// after it; so after any interruption the in-use slots are the truth and
// the links may be stale. The check compares the slots in file order with
// the chain and, when they disagree, makes the chain the in-use slots in
// key order again:
// - of two in-use slots with one key (a move cut short between writing the
//   new slot and freeing the old) the one at the lower offset is kept and
//   the other freed; both hold a whole record;
// - every in-use slot whose Prev or Next differs from its neighbours in key
//   order gets them rewritten;
// - bytes after the end marker (a record written for an append whose
//   header never was) are cut off.
// Each repair write is flushed, and the repair gives the same result when
// it runs again, so a repair cut short is finished by the next one.
#pragma once

#include <cstdint>

#include "lib/remote/keyed_file.h"

namespace yk::mca {

// Checks the handle's file and repairs it when needed (through a second
// opening for writing when the handle reads only). The caller holds the
// file's lock. Clears the handle's search start after a repair. Returns 0,
// 1001 for a damaged header, which the check does not touch, or the error
// of a failed write.
uint32_t CheckAndRepairKeyedFile(rflFile& handle);

}  // namespace yk::mca
