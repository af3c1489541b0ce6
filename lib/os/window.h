// Windows: 32-bit handles in the installation's window table.
//
// A window is a record in one table per installation (a file in RunDir(),
// changed under a file lock) that names its owner process (pid and start
// time, so a reused pid is never taken for the owner), its owner thread, its
// class, its title and whether it is top-level. Messages for a window go to
// the message endpoint of its owner thread (see message_loop.h).
//
// A handle is never 0 and never 0xFFFF (the broadcast handle). A window
// whose owner process has ended, however it ended (SIGKILL included), is no
// longer a window: IsWindow says false, it is not found or enumerated, and
// its table slot is reused. Windows are also removed when the thread that
// created them ends normally.
//
// Window classes and their procedures are per process, as on Windows: a
// process registers a class, then creates windows of it; its messages are
// dispatched to the class's procedure by DispatchMessage on the owner
// thread.
//
// All functions are thread-safe. Failures are values (0, false, nullopt);
// nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yk::os {

using WindowHandle = uint32_t;

// Fixed message ids, as programs of the product know them.
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_USER = 0x0400;

// Registered message ids lie in this range.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The handle that addresses every top-level window (PostMessage/SendMessage).
inline constexpr WindowHandle HWND_BROADCAST = 0xFFFF;

// Longest class name and title kept in the table; longer ones are cut (and
// FindWindow compares with the cut text).
inline constexpr size_t kMaxClassNameLength = 127;
inline constexpr size_t kMaxWindowTitleLength = 255;

// A window procedure: called on the window's owner thread with the message
// and its two 32-bit parameters; its result is what a sender receives.
using WindowProcedure =
    std::function<int32_t(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam)>;

// What a window procedure does with a message it does not handle: WM_CLOSE
// destroys the window; everything else gives 0.
int32_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);

// Registers a window class in this process. Class names compare without
// regard to case. False when the name is empty, too long or already
// registered in this process, or the procedure is empty.
bool RegisterWindowClass(std::string_view class_name, WindowProcedure procedure);

// Creates a window of a class registered in this process, owned by the
// calling thread: the calling thread must run a message loop (or pump its
// endpoint, message_loop.h) for the window to receive messages. Creating the
// first window of a thread opens the thread's message endpoint. Result: the
// handle, or 0 when the class is unknown or the table or endpoint cannot be
// used.
WindowHandle CreateWindow(std::string_view class_name, std::string_view title, bool top_level = true);

// Destroys a window of this process: calls its procedure with WM_DESTROY on
// the calling thread, then removes it from the table. False when the handle
// is not a live window of this process.
bool DestroyWindow(WindowHandle window);

// Changes the title of a window of this process (any of its threads), cut
// to kMaxWindowTitleLength like a title given at creation; FindWindow and
// EnumerateTopLevelWindows in every process see the new title from then on.
// False when the handle is not a live window of this process.
bool SetWindowText(WindowHandle window, std::string_view title);

// True while `window` names a window whose owner process is alive.
bool IsWindow(WindowHandle window);

struct WindowOwner {
  int32_t pid = 0;
  int32_t tid = 0;
};

// The owner process and thread of a live window, nullopt otherwise.
std::optional<WindowOwner> GetWindowOwner(WindowHandle window);

// The first live top-level window whose class and title match; an empty
// `class_name` or `title` matches any. Comparison ignores case. 0 when none.
WindowHandle FindWindow(std::string_view class_name, std::string_view title);

struct WindowInfo {
  WindowHandle handle = 0;
  int32_t owner_pid = 0;
  int32_t owner_tid = 0;
  std::string class_name;
  std::string title;
};

// Every live top-level window of the installation, in table order.
std::vector<WindowInfo> EnumerateTopLevelWindows();

// The installation-wide id of a registered message: the same number in
// every process of the installation for the same name, whatever its case,
// in kFirstRegisteredMessage..kLastRegisteredMessage. 0 when the name is
// empty or longer than 255 characters, or the table is full or unusable.
uint32_t RegisterWindowMessage(std::string_view name);

}  // namespace yk::os
