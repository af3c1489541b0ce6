// Clean-up entry points that the load routine of ykcommon calls: the
// thread-end and process-end work of the shared mutex table and the shared
// memory sets. Private to the library.
#pragma once

namespace yk::common::detail {

// On the ending thread: releases the mutexes it still owns through its own
// records and drops its mutex records and memory-set attachments.
void MutexTableThreadDetach();
void MemorySetThreadDetach();

// At process end or unload: releases what the process holds, closes its
// mutexes (freeing slots nobody else has open) and unmaps its memory sets,
// then forgets all per-process records.
void MemorySetProcessDetach();
void MutexTableProcessDetach();

}  // namespace yk::common::detail
