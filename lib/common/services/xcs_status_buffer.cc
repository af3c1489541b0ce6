/*
 * Opens the status buffer on each call and keeps no pointer between calls.
 */
#include "lib/common/services/xcs_status_buffer.h"

#include "lib/common/ipc/comm_buffer.h"

namespace yk::common {

uint32_t StatusBufferCodePage() {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  return buffer != nullptr ? buffer->CodePage : 0;
}

}  // namespace yk::common
