/*
 * Names a file's mutex by its identity: device 8, inode 42 gives "file lock 8.42".
 */
#include "lib/os/file_lock.h"

#include <string>

namespace yk::os {

Mutex CreateFileLock(const FileIdentity& identity) {
  return Mutex::Create("file lock " + std::to_string(identity.device) + "." + std::to_string(identity.inode));
}

}  // namespace yk::os
