// The Qt loop serves the GUI thread's lib/os windows: another program finds
// a dialog by its caption and its posts and sends run on the GUI thread,
// also inside nested modal dialogs; a send's time-out leaves its handler
// run once; a worker's sends are all answered while dialogs come and go;
// SIGTERM reaches the application.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "gui/ui/testing/ykuitesting.h"
#include "lib/os/message_loop.h"

namespace yk::ui {
namespace {

using testing::Driver;

constexpr uint32_t kDouble = os::WM_USER + 1;  // sends: the result is twice wParam
constexpr uint32_t kNote = os::WM_USER + 2;     // posts: noted
constexpr uint32_t kSlow = os::WM_USER + 3;     // takes two seconds

os::WindowHandle FindByCaption(const std::string& caption) {
  os::WindowHandle found = 0;
  yk::testing::WaitUntil([&] { return (found = os::FindWindow("", caption)) != 0; }, std::chrono::seconds(10));
  return found;
}

// Finds the window titled argv[1], posts kNote (wParam 7), then sends
// kDouble (wParam 21); exit 0 when the send answered 42.
YK_CHILD_ROLE(sender) {
  os::WindowHandle window = FindByCaption(argv[1]);
  if (window == 0) return 2;
  if (os::PostMessage(window, kNote, 7, 0) != os::MessageStatus::Ok) return 3;
  os::SendResult sent = os::SendMessage(window, kDouble, 21, 0, 10000);
  if (sent.status != os::MessageStatus::Ok) return 4;
  return sent.result == 42 ? 0 : 5;
}

// Posts WM_CLOSE to the window titled argv[1].
YK_CHILD_ROLE(closer) {
  os::WindowHandle window = FindByCaption(argv[1]);
  if (window == 0) return 2;
  return os::PostMessage(window, os::WM_CLOSE, 0, 0) == os::MessageStatus::Ok ? 0 : 3;
}

class Terminated : public Application {
 public:
  using Application::Application;
  int signal_seen = 0;

 protected:
  void OnTermination(int signal) override {
    signal_seen = signal;
    Application::OnTermination(signal);
  }
};

// A program with a modal dialog titled "Outer" open; exit 77 when SIGTERM
// reached OnTermination and the dialog ended with Cancel.
YK_CHILD_ROLE(terminated_gui) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  Terminated app(qt_argc, argv);
  auto resources = ResourceLibrary::Load("YKUITESTEW.DLL");
  if (!resources) return 2;
  app.SetResources(resources.get());
  Dialog dialog(502);
  dialog.WantMessages();
  int result = dialog.DoModal();
  app.SetResources(nullptr);
  return app.signal_seen == SIGTERM && result == IDCANCEL ? 77 : 1;
}

// Dialog 502 ("Outer") with handlers that note the thread they run on.
class Served : public Dialog {
 public:
  explicit Served(uint32_t id = 502) : Dialog(id) {
    OnMessage(kDouble, [this](uint32_t wParam, int32_t) {
      ++doubles;
      on_gui_thread = on_gui_thread && Application::IsGuiThread();
      innermost = Application::ActiveModal();
      return static_cast<int32_t>(wParam * 2);
    });
    OnMessage(kNote, [this](uint32_t wParam, int32_t) {
      notes.push_back(wParam);
      on_gui_thread = on_gui_thread && Application::IsGuiThread();
      return 0;
    });
    OnMessage(kSlow, [this](uint32_t, int32_t) {
      ++slow_runs;
      std::this_thread::sleep_for(std::chrono::seconds(2));
      return 1;
    });
  }
  std::atomic<int> doubles{0};
  std::vector<uint32_t> notes;
  bool on_gui_thread = true;
  Window* innermost = nullptr;
  int slow_runs = 0;
  std::function<void()> on_next;

 protected:
  bool OnCommand(uint32_t id, Notification code) override {
    if (id == 1101 && code == Notification::Clicked && on_next) {
      on_next();
      return true;
    }
    return Dialog::OnCommand(id, code);
  }
};

class BridgeTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UseResources("YKUITESTEW.DLL");
  }
};

TEST_F(BridgeTest, AnotherProgramFindsADialogByCaptionAndItsMessagesRunOnTheGuiThread) {
  Served dialog;
  WhenModal(502, [&](Driver& d) {
    ASSERT_NE(dialog.handle(), 0u);
    EXPECT_EQ(Window::FromHandle(dialog.handle()), &dialog);
    auto child = yk::testing::Child::StartRole("sender", {"Outer"});
    EXPECT_TRUE(ProcessEvents(20000, [&] { return dialog.doubles > 0 && !dialog.notes.empty(); }));
    EXPECT_EQ(child.Wait(), 0);
    d.Ok();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.notes, std::vector<uint32_t>{7});
  EXPECT_TRUE(dialog.on_gui_thread);
  // Closed: the window is gone for everyone.
  EXPECT_EQ(dialog.handle(), 0u);
  EXPECT_EQ(os::FindWindow("", "Outer"), 0u);
}

TEST_F(BridgeTest, ASendDuringANestedModalDialogIsAnsweredInsideIt) {
  Served outer;
  Dialog inner(503);
  outer.on_next = [&] { inner.DoModal(); };
  WhenModal(502, [](Driver& d) {
    d.Click(1101);
    d.Ok();
  });
  WhenModal(503, [&](Driver& d) {
    auto child = yk::testing::Child::StartRole("sender", {"Outer"});
    EXPECT_TRUE(ProcessEvents(20000, [&] { return outer.doubles > 0; }));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(outer.innermost, &inner);
    d.Ok();
  });
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_TRUE(outer.on_gui_thread);
}

TEST_F(BridgeTest, ASendThatTimesOutRunsItsHandlerOnce) {
  Served dialog;
  WhenModal(502, [&](Driver& d) {
    std::atomic<bool> done{false};
    os::SendResult result;
    std::thread worker([&] {
      result = os::SendMessage(dialog.handle(), kSlow, 0, 0, 500);
      done = true;
    });
    EXPECT_TRUE(ProcessEvents(20000, [&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.status, os::MessageStatus::TimedOut);
    ProcessEvents(500);
    EXPECT_EQ(dialog.slow_runs, 1);
    d.Ok();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST_F(BridgeTest, AWorkersSendsAreAllAnsweredWhileDialogsOpenAndClose) {
  constexpr int kSends = 1000;
  Served outer;
  int nested = 0;
  outer.on_next = [&] {
    Dialog inner(503);
    inner.DoModal();
    ++nested;
  };
  WhenModal(502, [&](Driver& d) {
    std::atomic<int> answered{0}, wrong{0};
    std::atomic<bool> done{false};
    const os::WindowHandle target = outer.handle();
    std::thread worker([&] {
      for (int i = 0; i < kSends; ++i) {
        os::SendResult sent = os::SendMessage(target, kDouble, static_cast<uint32_t>(i), 0, 10000);
        if (sent.status == os::MessageStatus::Ok && sent.result == 2 * i) {
          ++answered;
        } else {
          ++wrong;
        }
      }
      done = true;
    });
    // Nested dialogs open and close while the sends come in.
    while (!done) {
      WhenModal(503, [&](Driver& inner) {
        ProcessEvents(5);
        inner.Ok();
      });
      d.Click(1101);
      ProcessEvents(1);
    }
    worker.join();
    EXPECT_EQ(answered.load(), kSends);
    EXPECT_EQ(wrong.load(), 0);
    d.Ok();
  });
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_GT(nested, 0);
  EXPECT_EQ(outer.doubles.load(), kSends);
  EXPECT_TRUE(outer.on_gui_thread);
}

// WM_CLOSE from another program is the close box: Cancel.
TEST_F(BridgeTest, WmCloseClosesTheDialog) {
  class Closing : public Dialog {
   public:
    Closing() : Dialog(502) {}
    bool cancelled = false;

   protected:
    void OnCancel() override {
      cancelled = true;
      Dialog::OnCancel();
    }
  } dialog;
  dialog.WantMessages("YkTestDialog");
  int closer_exit = -1;
  WhenModal(502, [&](Driver&) {
    EXPECT_EQ(os::FindWindow("YkTestDialog", "Outer"), dialog.handle());
    closer_exit = yk::testing::Child::StartRole("closer", {"Outer"}).Wait();
    EXPECT_TRUE(ProcessEvents(20000, [&] { return dialog.cancelled; }));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(closer_exit, 0);
}

TEST_F(BridgeTest, SigtermReachesOnTermination) {
  auto child = yk::testing::Child::StartRole("terminated_gui");
  ASSERT_NE(FindByCaption("Outer"), 0u);
  child.Kill(SIGTERM);
  EXPECT_EQ(child.Wait(), 77);
}

}  // namespace
}  // namespace yk::ui
