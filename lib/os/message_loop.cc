#include "lib/os/message_loop.h"

namespace yk::os {

MessageStatus PostMessage(WindowHandle, uint32_t, uint32_t, int32_t) { return MessageStatus::Failed; }
SendResult SendMessage(WindowHandle, uint32_t, uint32_t, int32_t, int64_t) { return {}; }
bool GetMessage(WindowMessage* message) {
  *message = WindowMessage{0, WM_QUIT, 0, 0};
  return false;
}
bool PeekMessage(WindowMessage*, bool) { return false; }
int32_t DispatchMessage(const WindowMessage&) { return 0; }
void PostQuitMessage(int32_t) {}
int RunMessageLoop() { return 0; }
bool SetTimer(WindowHandle, uint32_t, uint32_t) { return false; }
bool KillTimer(WindowHandle, uint32_t) { return false; }
int MessageEndpointDescriptor() { return -1; }
bool PumpPendingMessages(int*) { return true; }

}  // namespace yk::os
