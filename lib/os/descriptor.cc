/*
 * Closes the descriptor held, if any, before taking another one.
 */
#include "lib/os/descriptor.h"

#include <unistd.h>

namespace yk::os {

void UniqueDescriptor::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

}  // namespace yk::os
