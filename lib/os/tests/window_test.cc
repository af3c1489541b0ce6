#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/window.h"
#include "lib/os/window_internal.h"
#include "testing/yk_testing.h"

namespace {

using namespace yk::os;
using yk::testing::Child;
using yk::testing::WaitUntil;

constexpr char kClass[] = "ykTestWindowClass";
constexpr char kInnerClass[] = "ykTestInnerClass";
constexpr char kBroadcastName[] = "YK_TEST_BROADCAST";

// Messages the window of the "window_server" role understands.
constexpr uint32_t kAdd = WM_USER + 1;       // posted: sum += wParam; wParam must count up from 0
constexpr uint32_t kQuery = WM_USER + 2;     // sent: the sum, or -1 when the posts came out of order
constexpr uint32_t kCallBack = WM_USER + 3;  // sent: sends kAnswer(lParam) to window wParam, returns its result + 1
constexpr uint32_t kAnswer = WM_USER + 4;    // sent to the test's own window: returns wParam * 2
constexpr uint32_t kDie = WM_USER + 5;       // sent: the process ends without answering
constexpr uint32_t kHang = WM_USER + 6;      // posted: the thread stops taking messages
constexpr uint32_t kRetitle = WM_USER + 7;   // sent: titles the window "retitled <wParam>"; 1 when that worked

// Runs a message loop with one top-level window (title argv[1]); with
// argv[2] == "inner" also a non-top-level window. The exit code is the
// WM_QUIT's wParam, or 50 when the inner window got a broadcast.
YK_CHILD_ROLE(window_server) {
  static int32_t sum = 0;
  static uint32_t next = 0;
  static bool in_order = true;
  static bool inner_got_broadcast = false;
  static uint32_t broadcast = RegisterWindowMessage(kBroadcastName);
  RegisterWindowClass(kClass, [](WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
    switch (message) {
      case kAdd:
        in_order = in_order && wparam == next++;
        sum += static_cast<int32_t>(wparam);
        return 0;
      case kQuery:
        return in_order ? sum : -1;
      case kCallBack: {
        SendResult answer = SendMessage(wparam, kAnswer, static_cast<uint32_t>(lparam), 0);
        return answer.status == MessageStatus::Ok ? answer.result + 1 : -1;
      }
      case kDie:
        _exit(3);
      case kHang:
        pause();
        return 0;
      case kRetitle:
        return SetWindowText(window, "retitled " + std::to_string(wparam)) ? 1 : 0;
    }
    if (message == broadcast) {
      PostQuitMessage(static_cast<int32_t>(wparam) + lparam);
      return 11;
    }
    return DefaultWindowProcedure(window, message, wparam, lparam);
  });
  RegisterWindowClass(kInnerClass, [](WindowHandle, uint32_t message, uint32_t, int32_t) -> int32_t {
    if (message == broadcast) inner_got_broadcast = true;
    return 0;
  });
  if (argc > 2 && std::string(argv[2]) == "inner" && CreateWindow(kInnerClass, argv[1], false) == 0) return 40;
  if (CreateWindow(kClass, argv[1]) == 0) return 41;
  int code = RunMessageLoop();
  return inner_got_broadcast ? 50 : code;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class Windows : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    ++run_;
  }
  // The name of this test's own window class `base`: classes stay
  // registered for the life of the process, with the procedure of the test
  // that registered them, so a test run again in the same process
  // registers its classes under new names.
  static std::string Class(const std::string& base) { return base + "." + std::to_string(run_); }

  static inline int run_ = 0;
  // Starts a window_server and waits until its window exists.
  Child StartServer(const std::string& title, WindowHandle* window, const std::string& mode = "") {
    Child child = Child::StartRole("window_server", {title, mode});
    EXPECT_TRUE(WaitUntil([&] { return (*window = FindWindow(kClass, title)) != 0; })) << title;
    return child;
  }
};

// ---------------------------------------------------------------- post and send

TEST_F(Windows, PostsArriveInOrderAndASendGetsTheResult) {
  WindowHandle window = 0;
  Child child = StartServer("adder", &window);
  // Far more than a datagram socket would queue (10 on stock Linux).
  constexpr uint32_t kPosts = 200;
  int32_t expected = 0;
  for (uint32_t i = 0; i < kPosts; ++i) {
    ASSERT_EQ(PostMessage(window, kAdd, i, 0), MessageStatus::Ok) << i;
    expected += static_cast<int32_t>(i);
  }
  // Sends run before queued posts, as they do on Windows: poll until all
  // posts have been handled.
  EXPECT_TRUE(WaitUntil([&] { return SendMessage(window, kQuery, 0, 0).result == expected; }));
  EXPECT_EQ(PostMessage(window, WM_QUIT, 0, 0), MessageStatus::Ok);
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(Windows, TwoProgramsThatSendToEachOtherDoNotDeadlock) {
  // Our window answers kAnswer; the child's handler of kCallBack sends to it
  // while we still wait for the child's answer.
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestCaller"), [](WindowHandle, uint32_t message, uint32_t wparam, int32_t) {
    return message == kAnswer ? static_cast<int32_t>(wparam) * 2 : 0;
  }));
  WindowHandle mine = CreateWindow(Class("ykTestCaller"), "caller");
  ASSERT_NE(mine, 0u);
  WindowHandle window = 0;
  Child child = StartServer("callback", &window);
  SendResult result = SendMessage(window, kCallBack, mine, 21);
  EXPECT_EQ(result.status, MessageStatus::Ok);
  EXPECT_EQ(result.result, 43);
  EXPECT_TRUE(DestroyWindow(mine));
}

TEST_F(Windows, ASendToADeadOrHungWindowReturns) {
  WindowHandle window = 0;
  Child child = StartServer("mortal", &window);
  ASSERT_EQ(PostMessage(window, kHang, 0, 0), MessageStatus::Ok);
  // Sends run before queued posts: wait until the post has hung the thread.
  ASSERT_TRUE(WaitUntil([&] { return SendMessage(window, kQuery, 0, 0, 50).status == MessageStatus::TimedOut; }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessage(window, kQuery, 0, 0, 300).status, MessageStatus::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // A caller that gives no time-out gets the default one.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessage(window, kQuery, 0, 0, 0).status, MessageStatus::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDefaultSendTimeoutMs));
  child.Kill(SIGKILL);
  child.Wait();
  EXPECT_EQ(SendMessage(window, kQuery, 0, 0).status, MessageStatus::NoWindow);
  EXPECT_EQ(PostMessage(window, kAdd, 0, 0), MessageStatus::NoWindow);
}

TEST_F(Windows, AWindowWhoseOwnerDiesDuringTheSendAnswersNoWindow) {
  WindowHandle window = 0;
  Child child = StartServer("dies", &window);
  EXPECT_EQ(SendMessage(window, kDie, 0, 0, 60000).status, MessageStatus::NoWindow);
  EXPECT_EQ(child.Wait(), 3);
}

TEST_F(Windows, APostToAFullQueueFailsCleanlyAndWorksAgainOnceDrained) {
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestIdle"), DefaultWindowProcedure));
  WindowHandle window = CreateWindow(Class("ykTestIdle"), "idle");
  ASSERT_NE(window, 0u);
  uint32_t posted = 0;
  MessageStatus status = MessageStatus::Ok;
  while (posted < 20000 && (status = PostMessage(window, kAdd, posted, 0)) == MessageStatus::Ok) ++posted;
  EXPECT_EQ(status, MessageStatus::QueueFull);
  EXPECT_GE(posted, 100u);
  WindowMessage message;
  uint32_t taken = 0;
  while (PeekMessage(&message)) {
    EXPECT_EQ(message.wParam, taken);
    ++taken;
  }
  EXPECT_EQ(taken, posted);
  EXPECT_EQ(PostMessage(window, kAdd, 0, 0), MessageStatus::Ok);
  EXPECT_TRUE(DestroyWindow(window));
}

// ---------------------------------------------------------------- broadcast and quit

TEST_F(Windows, ABroadcastReachesTheTopLevelWindowsOfEveryProcess) {
  WindowHandle first = 0, second = 0;
  Child a = StartServer("first", &first, "inner");
  Child b = StartServer("second", &second);
  uint32_t broadcast = RegisterWindowMessage(kBroadcastName);
  ASSERT_NE(broadcast, 0u);
  SendResult sent = SendMessage(HWND_BROADCAST, kQuery, 0, 0);
  EXPECT_EQ(sent.status, MessageStatus::Ok);
  EXPECT_EQ(PostMessage(HWND_BROADCAST, broadcast, 5, 2), MessageStatus::Ok);
  EXPECT_EQ(a.Wait(), 7);  // not 50: the inner window is not top-level
  EXPECT_EQ(b.Wait(), 7);
}

TEST_F(Windows, TheWParamOfTheQuitMessageBecomesTheExitCode) {
  WindowHandle window = 0;
  Child child = StartServer("quitter", &window);
  ASSERT_EQ(PostMessage(window, WM_QUIT, 42, 0), MessageStatus::Ok);
  EXPECT_EQ(child.Wait(), 42);
}

TEST_F(Windows, PostQuitMessageEndsTheLoopAfterTheMessagesAlreadyQueued) {
  std::atomic<int> handled{0};
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestCounter"), [&](WindowHandle, uint32_t message, uint32_t, int32_t) {
    if (message == kAdd) ++handled;
    return 0;
  }));
  WindowHandle window = CreateWindow(Class("ykTestCounter"), "counter");
  ASSERT_NE(window, 0u);
  ASSERT_EQ(PostMessage(window, kAdd, 0, 0), MessageStatus::Ok);
  ASSERT_EQ(PostMessage(window, kAdd, 1, 0), MessageStatus::Ok);
  PostQuitMessage(-1);
  EXPECT_EQ(RunMessageLoop(), -1);
  EXPECT_EQ(handled, 2);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(Windows, WhatTheQueueHeldForAnotherInstallationIsNotDelivered) {
  // A post taken from the endpoint into the thread's queue, a quit request
  // and a timer that is due, all of the test's installation; then the
  // process moves to a new one, whose first window may get the same handle
  // as the old one had.
  std::atomic<int> old_calls{0}, new_calls{0};
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestOldHome"), [&](WindowHandle, uint32_t message, uint32_t, int32_t) {
    if (message == kAdd || message == WM_TIMER) ++old_calls;
    return 0;
  }));
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestNewHome"), [&](WindowHandle, uint32_t message, uint32_t, int32_t) {
    if (message == kAdd || message == WM_TIMER) ++new_calls;
    return 0;
  }));
  WindowHandle old_window = CreateWindow(Class("ykTestOldHome"), "old");
  ASSERT_NE(old_window, 0u);
  ASSERT_EQ(PostMessage(old_window, kAdd, 0, 0), MessageStatus::Ok);
  WindowMessage taken;
  ASSERT_TRUE(PeekMessage(&taken, false));
  ASSERT_TRUE(SetTimer(old_window, 7, 1));
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() >= due; }));
  PostQuitMessage(3);
  ASSERT_TRUE(DestroyWindow(old_window));

  const std::string next = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(next.empty());
  WindowHandle new_window = CreateWindow(Class("ykTestNewHome"), "new");
  ASSERT_NE(new_window, 0u);
  std::vector<uint32_t> left;
  for (WindowMessage message; left.size() < 5 && PeekMessage(&message);) left.push_back(message.message);
  EXPECT_TRUE(left.empty()) << "the first of " << left.size() << " is " << left.front();
  // The new queue works.
  ASSERT_EQ(PostMessage(new_window, kAdd, 1, 0), MessageStatus::Ok);
  PostQuitMessage(-1);
  EXPECT_EQ(RunMessageLoop(), -1);
  EXPECT_EQ(new_calls, 1);
  EXPECT_EQ(old_calls, 0);
  EXPECT_TRUE(DestroyWindow(new_window));
  yk::testing::RemoveInstallation(next);
}

YK_CHILD_ROLE(post_to_window) {
  auto window = static_cast<WindowHandle>(std::strtoul(argv[1], nullptr, 10));
  if (PostMessage(window, kAdd, 5, 0) != MessageStatus::Ok) return 10;
  return PostMessage(window, WM_QUIT, 9, 0) == MessageStatus::Ok ? 0 : 11;
}

TEST_F(Windows, AToolkitLoopWatchesTheEndpointAndPumpsWhatArrived) {
  std::atomic<int> added{0};
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestToolkit"), [&](WindowHandle, uint32_t message, uint32_t w, int32_t) {
    if (message == kAdd) added += static_cast<int>(w);
    return 0;
  }));
  WindowHandle window = CreateWindow(Class("ykTestToolkit"), "toolkit");
  ASSERT_NE(window, 0u);
  int fd = MessageEndpointDescriptor();
  ASSERT_GE(fd, 0);
  int exit_code = 0;
  EXPECT_TRUE(PumpPendingMessages(&exit_code));  // nothing there yet
  EXPECT_EQ(Child::StartRole("post_to_window", {std::to_string(window)}).Wait(), 0);
  pollfd readable{fd, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 10000), 1);
  EXPECT_FALSE(PumpPendingMessages(&exit_code));
  EXPECT_EQ(added, 5);
  EXPECT_EQ(exit_code, 9);
  EXPECT_TRUE(DestroyWindow(window));
}

// ---------------------------------------------------------------- table

YK_CHILD_ROLE(register_message) {
  return RegisterWindowMessage(argv[1]) == static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) ? 0 : 1;
}

TEST_F(Windows, ARegisteredNameHasTheSameIdInEveryProcessWhateverItsCase) {
  uint32_t stop = RegisterWindowMessage("ZYKStopChannel");
  uint32_t status = RegisterWindowMessage("ZYKChannelStatusChange");
  EXPECT_GE(stop, kFirstRegisteredMessage);
  EXPECT_LE(stop, kLastRegisteredMessage);
  EXPECT_NE(stop, status);
  EXPECT_EQ(RegisterWindowMessage("zykstopchannel"), stop);
  EXPECT_EQ(Child::StartRole("register_message", {"ZYKSTOPCHANNEL", std::to_string(stop)}).Wait(), 0);
  EXPECT_EQ(Child::StartRole("register_message", {"ZYKChannelStatusChange", std::to_string(status)}).Wait(), 0);
  // A name first registered by another process is known here too.
  Child::StartRole("register_message", {"ZYKCloseListener", "0"}).Wait();
  uint32_t close = RegisterWindowMessage("zykcloselistener");
  EXPECT_NE(close, 0u);
  EXPECT_NE(close, stop);
  EXPECT_NE(close, status);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(std::string(256, 'x')), 0u);
}

// Writes a table header (magic, version 1, `slots`) over the whole file in
// place, or empties the file when `magic` is null.
void WriteTableHeader(const std::string& file, const char* magic, uint32_t slots) {
  std::ofstream out(RunDir() + "/" + file, std::ios::binary | std::ios::trunc);
  if (magic == nullptr) return;
  const uint32_t rest[3] = {1, slots, 0};
  out.write(magic, 4);
  out.write(reinterpret_cast<const char*>(rest), sizeof rest);
}

// A table file whose header counts more slots than a table can have (a
// damaged file) is refused: the count is never used to size a read.
TEST_F(Windows, ATableThatCountsTooManySlotsIsRefusedNotRead) {
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestDamaged"), DefaultWindowProcedure));
  WriteTableHeader("windows.table", "YKWT", 0xFFFFFFF0u);
  EXPECT_EQ(CreateWindow(Class("ykTestDamaged"), "damaged"), 0u);
  EXPECT_EQ(FindWindow("", "damaged"), 0u);
  EXPECT_TRUE(EnumerateTopLevelWindows().empty());
  EXPECT_NE(RegisterWindowMessage("ZYKFirstName"), 0u);  // the other table still serves

  WriteTableHeader("windows.table", nullptr, 0);
  WriteTableHeader("messages.table", "YKRM", 0xFFFFFFF0u);
  EXPECT_EQ(RegisterWindowMessage("ZYKSecondName"), 0u);
  WindowHandle window = CreateWindow(Class("ykTestDamaged"), "damaged");
  EXPECT_NE(window, 0u);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(Windows, AWindowIsFoundEnumeratedAndOwnedUntilItsOwnerIsKilled) {
  WindowHandle window = 0;
  Child child = StartServer("Findable Title", &window, "inner");
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(FindWindow("YKTESTWINDOWCLASS", ""), window);
  EXPECT_EQ(FindWindow("", "findable title"), window);
  EXPECT_EQ(FindWindow(kClass, "other title"), 0u);
  EXPECT_EQ(FindWindow(kInnerClass, ""), 0u);  // not top-level
  auto owner = GetWindowOwner(window);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, child.pid());
  auto windows = EnumerateTopLevelWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].handle, window);
  EXPECT_EQ(windows[0].class_name, kClass);
  EXPECT_EQ(windows[0].title, "Findable Title");
  EXPECT_EQ(windows[0].owner_pid, child.pid());

  child.Kill(SIGKILL);
  child.Wait();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(GetWindowOwner(window).has_value());
  EXPECT_EQ(FindWindow(kClass, ""), 0u);
  EXPECT_TRUE(EnumerateTopLevelWindows().empty());

  // The dead window's slot is reused under another handle.
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestReuse"), DefaultWindowProcedure));
  WindowHandle reused = CreateWindow(Class("ykTestReuse"), "reuse");
  ASSERT_NE(reused, 0u);
  EXPECT_NE(reused, window);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(reused));
}

TEST_F(Windows, ANewTitleIsFoundByEveryProcessAndOnlyTheOwnerCanGiveIt) {
  WindowHandle window = 0;
  Child child = StartServer("first title", &window);
  EXPECT_FALSE(SetWindowText(window, "taken over")) << "another process's window";
  EXPECT_EQ(SendMessage(window, kRetitle, 7, 0).result, 1);
  EXPECT_EQ(FindWindow(kClass, "retitled 7"), window);
  EXPECT_EQ(FindWindow(kClass, "first title"), 0u);
  EXPECT_EQ(FindWindow(kClass, "taken over"), 0u);
  auto windows = EnumerateTopLevelWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "retitled 7");
  EXPECT_EQ(PostMessage(window, WM_QUIT, 0, 0), MessageStatus::Ok);
  EXPECT_EQ(child.Wait(), 0);

  // A title longer than the table holds is cut, and the class beside it
  // stays whole; a destroyed window takes no title.
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestRetitled"), DefaultWindowProcedure));
  WindowHandle mine = CreateWindow(Class("ykTestRetitled"), "short");
  ASSERT_NE(mine, 0u);
  EXPECT_TRUE(SetWindowText(mine, std::string(kMaxWindowTitleLength + 40, 't')));
  EXPECT_EQ(FindWindow(Class("ykTestRetitled"), std::string(kMaxWindowTitleLength, 't')), mine);
  EXPECT_TRUE(SetWindowText(mine, ""));
  windows = EnumerateTopLevelWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "");
  EXPECT_EQ(windows[0].class_name, Class("ykTestRetitled"));
  EXPECT_TRUE(DestroyWindow(mine));
  EXPECT_FALSE(SetWindowText(mine, "gone"));
}

TEST_F(Windows, DestroyingRunsWMDestroyAndAnEndingThreadTakesItsWindowsAlong) {
  std::atomic<int> destroyed{0};
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestMortal"), [&](WindowHandle window, uint32_t message, uint32_t w, int32_t l) {
    if (message == WM_DESTROY) ++destroyed;
    return DefaultWindowProcedure(window, message, w, l);
  }));
  EXPECT_FALSE(RegisterWindowClass(Upper(Class("ykTestMortal")), DefaultWindowProcedure));  // already registered
  EXPECT_EQ(CreateWindow("ykTestUnknown", "x"), 0u);

  WindowHandle window = CreateWindow(Class("ykTestMortal"), "closing");
  ASSERT_NE(window, 0u);
  // WM_CLOSE's default is to destroy the window.
  EXPECT_EQ(SendMessage(window, WM_CLOSE, 0, 0).status, MessageStatus::Ok);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(DestroyWindow(window));

  WindowHandle threads_window = 0;
  std::thread([&] { threads_window = CreateWindow(Class("ykTestMortal"), "thread"); }).join();
  ASSERT_NE(threads_window, 0u);
  EXPECT_FALSE(IsWindow(threads_window));
}

TEST_F(Windows, TimersDeliverWMTimerToTheLoop) {
  std::atomic<int> ticks{0};
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestTimer"), [&](WindowHandle window, uint32_t message, uint32_t w, int32_t) {
    if (message == WM_TIMER && w == 9 && ++ticks == 3) {
      EXPECT_TRUE(KillTimer(window, 9));
      PostQuitMessage(0);
    }
    return 0;
  }));
  WindowHandle window = CreateWindow(Class("ykTestTimer"), "timer");
  ASSERT_NE(window, 0u);
  EXPECT_FALSE(SetTimer(window, 9, 0));
  EXPECT_FALSE(SetTimer(12345, 9, 10));
  ASSERT_TRUE(SetTimer(window, 9, 10));
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(KillTimer(window, 9));
  EXPECT_TRUE(DestroyWindow(window));
}

// ---------------------------------------------------------------- other users

YK_CHILD_ROLE(other_user_poster) {
  if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 9;
  auto window = static_cast<WindowHandle>(std::strtoul(argv[1], nullptr, 10));
  // The test opened the way, so both reach the endpoint; it must drop them.
  // The endpoint may close a foreign connection before the posted record is
  // written, so a post sees either outcome; what counts is that it is dropped.
  const MessageStatus posted = PostMessage(window, kAdd, 666, 0);
  if (posted != MessageStatus::Ok && posted != MessageStatus::NoWindow) return 10;
  if (SendMessage(window, kAdd, 667, 0, 30000).status != MessageStatus::NoWindow) return 11;
  return 0;
}

TEST_F(Windows, MessagesFromAnotherUserAreDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  std::atomic<int> from_others{0};
  ASSERT_TRUE(RegisterWindowClass(Class("ykTestGuarded"), [&](WindowHandle, uint32_t message, uint32_t w, int32_t) {
    if (message == kAdd && w >= 666) ++from_others;
    return 0;
  }));
  WindowHandle window = CreateWindow(Class("ykTestGuarded"), "guarded");
  ASSERT_NE(window, 0u);
  ProcessId self = CurrentProcess();
  ASSERT_EQ(chmod(HomeDir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(RunDir().c_str(), 0711), 0);
  ASSERT_EQ(chmod((RunDir() + "/windows.table").c_str(), 0666), 0);
  ASSERT_EQ(chmod(WindowEndpointPath(self.pid, self.start_time, CurrentTid()).c_str(), 0777), 0);

  Child child = Child::StartRole("other_user_poster", {std::to_string(window)});
  int exit_code = -1;
  // Longer than the poster's own 30 s send: it must have ended by its answer.
  ASSERT_TRUE(WaitUntil([&] {
    int ignored;
    PumpPendingMessages(&ignored);
    return (exit_code = child.Wait(std::chrono::milliseconds(0))) != -1;
  }, std::chrono::seconds(60)));
  EXPECT_EQ(exit_code, 0);
  ASSERT_EQ(PostMessage(window, kAdd, 1, 0), MessageStatus::Ok);
  WindowMessage message;
  ASSERT_TRUE(PeekMessage(&message));
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_EQ(from_others, 0);
  EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
