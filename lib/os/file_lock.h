// A lock for one file, shared by every process of the installation that
// opens it: a named robust mutex (sync.h) whose name is made from the
// file's identity (file_system.h), so that two paths to the same file (a
// link, a relative path) give the same lock and two different files never
// do. Stores that change a file in several writes hold it around each change;
// a wait that reports WaitResult::Abandoned tells the next holder that a
// change may have been cut short and the file should be checked.
#pragma once

#include "lib/os/file_system.h"
#include "lib/os/sync.h"

namespace yk::os {

// Creates or opens the lock of the file with this identity. On failure the
// mutex is empty and its error() holds an errno value.
Mutex CreateFileLock(const FileIdentity& identity);

}  // namespace yk::os
