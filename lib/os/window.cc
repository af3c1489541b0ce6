#include "lib/os/window.h"

namespace yk::os {

int32_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uint32_t, int32_t) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}
bool RegisterWindowClass(std::string_view, WindowProcedure) { return false; }
WindowHandle CreateWindow(std::string_view, std::string_view, bool) { return 0; }
bool DestroyWindow(WindowHandle) { return false; }
bool IsWindow(WindowHandle) { return false; }
std::optional<WindowOwner> GetWindowOwner(WindowHandle) { return std::nullopt; }
WindowHandle FindWindow(std::string_view, std::string_view) { return 0; }
std::vector<WindowInfo> EnumerateTopLevelWindows() { return {}; }
uint32_t RegisterWindowMessage(std::string_view) { return 0; }

}  // namespace yk::os
