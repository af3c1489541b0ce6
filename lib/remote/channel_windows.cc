// The channel library's two window functions: the search for a window by
// class and process, and the status notice to the process's own channel
// window.
#include <string_view>

#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/status_table.h"

#define YK_EXPORT __attribute__((visibility("default")))

using namespace yk::mca;

extern "C" {

YK_EXPORT uint32_t rrxGetHwndFromClass(const char* class_name, uint32_t process_id) {
  TracedOperation traced(kComponentRemote, kFunctionGetHwndFromClass, __FILE__);
  if (class_name == nullptr) return traced.Return(0);
  for (const yk::os::WindowInfo& window : yk::os::EnumerateTopLevelWindows()) {
    if (window.class_name != std::string_view(class_name)) continue;
    if (process_id != 0 && static_cast<uint32_t>(window.owner_pid) != process_id) continue;
    return traced.Return(window.handle);
  }
  return traced.Return(0);
}

uint32_t rrxWinChannelStatus(uint32_t wParam) {
  TracedOperation traced(kComponentRemote, kFunctionWinChannelStatus, __FILE__);
  uint32_t window = rrxGetHwndFromClass(kChannelWindowClass,
                                        static_cast<uint32_t>(yk::os::CurrentPid()));
  if (window != 0) yk::os::PostMessage(window, kChannelStatusMessage, wParam, 0);
  return traced.Return(0);
}

}  // extern "C"
