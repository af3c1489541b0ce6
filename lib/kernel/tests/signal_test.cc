// Signalled gets: the notice is posted through the platform's windows to
// the window given in YKGMO when a message may have arrived, when the
// interval runs out, or when the wait ends otherwise.
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <optional>

#include "lib/kernel/tests/kernel_fixture.h"
#include "lib/os/message_loop.h"
#include "lib/os/window.h"

namespace yk::kernel::testing {
namespace {

constexpr uint32_t kSignalMessage = os::WM_USER + 77;

class SignalTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    os::RegisterWindowClass("KernelSignalTest", os::DefaultWindowProcedure);
    window_ = os::CreateWindow("KernelSignalTest", "signal target");
    ASSERT_NE(window_, 0u);
    c_ = Connect();
    ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED | YKOO_OUTPUT | YKOO_BROWSE, &h_), kOk);
  }
  void TearDown() override {
    os::DestroyWindow(window_);
    KernelTest::TearDown();
  }

  Codes SignalGet(int32_t interval, uint32_t window) { return SignalOn(c_, h_, interval, window); }

  // A signalled get on handle `h` of connection `c` for the message with
  // id `msgId` (any message when empty).
  static Codes SignalOn(YKHCONN c, YKHOBJ h, int32_t interval, uint32_t window, const char* msgId = "") {
    YKMD md = MakeDefaultYKMD();
    std::memcpy(md.msgId, msgId, std::strlen(msgId));
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_SET_SIGNAL;
    gmo.waitInterval = interval;
    gmo.signalWindow = window;
    gmo.signalMessage = kSignalMessage;
    char buffer[64];
    int32_t length, cc, rc;
    zsqYKGETx(c, h, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    return {cc, rc};
  }

  // Opens a temporary dynamic queue on c_ for input: its creating handle;
  // its name goes to *name.
  YKHOBJ OpenReplyQueue(std::string* name) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "SYSTEM.DEFAULT.MODEL.QUEUE");
    YKSetField(od.dynamicQName, "REPLY.*");
    YKHOBJ creating = 0;
    EXPECT_EQ(Open(c_, &od, YKOO_INPUT_SHARED, &creating), kOk);
    if (name != nullptr) *name = Trim(od.objectName, 48);
    return creating;
  }

  // The wParam of the next signal notice, waiting at most `ms`.
  std::optional<uint32_t> NextNotice(int ms = 5000) {
    std::optional<uint32_t> found;
    yk::testing::WaitUntil(
        [&] {
          os::WindowMessage m;
          while (os::PeekMessage(&m)) {
            if (m.window == window_ && m.message == kSignalMessage) {
              found = m.wParam;
              return true;
            }
          }
          return false;
        },
        std::chrono::milliseconds(ms));
    return found;
  }

  os::WindowHandle window_ = 0;
  YKHCONN c_ = 0;
  YKHOBJ h_ = 0;
};

TEST_F(SignalTest, ArrivalIsPostedToTheWindow) {
  EXPECT_EQ(SignalGet(-1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  EXPECT_EQ(SignalGet(-1, window_), Codes(2, YKRC_SIGNAL_OUTSTANDING));
  ASSERT_EQ(Put1(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", "arrived"), kOk);
  EXPECT_EQ(NextNotice(), std::optional<uint32_t>(YKSIG_MSG_MAY_HAVE_ARRIVED));
  // The application then gets the message with a plain get.
  std::string data;
  yk::testing::WaitUntil([&] { return Get(c_, h_, &data) == kOk; });
  EXPECT_EQ(data, "arrived");
}

TEST_F(SignalTest, IntervalRunsOut) {
  EXPECT_EQ(SignalGet(100, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  EXPECT_EQ(NextNotice(), std::optional<uint32_t>(YKSIG_WAIT_INTERVAL_EXPIRED));
  // Once the notice is posted the handle may signal again.
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return SignalGet(100, window_) == Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED); }));
}

// A zero interval ends at once with "wait ended". Nothing of it stays on
// the handle: the handle may wait or signal again, and a message that
// arrives later wakes a get that really waits for it, on another
// connection.
TEST_F(SignalTest, ZeroIntervalLeavesNothingOutstanding) {
  EXPECT_EQ(SignalGet(0, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  EXPECT_EQ(NextNotice(), std::optional<uint32_t>(YKSIG_WAIT_ENDED));
  WaitForWaiters(0);

  const YKHCONN other = ConnectAs("waiter");
  YKHOBJ waiting;
  ASSERT_EQ(Open(other, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &waiting), kOk);
  std::string data;
  auto waiter = std::async(std::launch::async, [&] {
    return Get(other, waiting, &data, nullptr, YKGMO_WAIT, 60000);
  });
  WaitForWaiters(1);
  ASSERT_EQ(Put1(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", "for the waiter"), kOk);
  EXPECT_EQ(waiter.get(), kOk);
  EXPECT_EQ(data, "for the waiter");

  EXPECT_EQ(SignalGet(0, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  EXPECT_EQ(NextNotice(), std::optional<uint32_t>(YKSIG_WAIT_ENDED));
  EXPECT_EQ(Get(c_, h_, nullptr, nullptr, YKGMO_WAIT, 10), Codes(2, YKRC_NO_MSG_AVAILABLE));
}

TEST_F(SignalTest, MessageAlreadyThereIsGotAtOnce) {
  ASSERT_EQ(Put1(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", "ready"), kOk);
  EXPECT_EQ(SignalGet(-1, window_), kOk);
}

TEST_F(SignalTest, WindowMustExist) {
  EXPECT_EQ(SignalGet(-1, 0), Codes(2, YKRC_SIGNAL1_ERROR));
  EXPECT_EQ(SignalGet(-1, 0x7777), Codes(2, YKRC_SIGNAL1_ERROR));
  // Never every window at once.
  EXPECT_EQ(SignalGet(-1, os::HWND_BROADCAST), Codes(2, YKRC_SIGNAL1_ERROR));
}

TEST_F(SignalTest, ClosedHandleGetsNoNoticeAndStopEndsSignalThreads) {
  EXPECT_EQ(SignalGet(-1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  YKHOBJ copy = h_;
  ASSERT_EQ(Close(c_, &copy), kOk);
  EXPECT_EQ(NextNotice(300), std::nullopt);
  ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &h_), kOk);
  EXPECT_EQ(SignalGet(-1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  StopQueueManager();  // returns only once the signal thread has ended
  EXPECT_EQ(NextNotice(), std::optional<uint32_t>(YKSIG_WAIT_ENDED));
}

TEST_F(SignalTest, GetInhibitedEndsTheWait) {
  YKHOBJ setter;
  ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_SET, &setter), kOk);
  EXPECT_EQ(SignalGet(-1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  int32_t selector = sel::GET, one = 1, cc, rc;
  zsqYKSET(c_, setter, 1, &selector, 1, &one, 0, nullptr, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);
  EXPECT_EQ(NextNotice(), std::optional<uint32_t>(YKSIG_WAIT_ENDED));
}

// A plain get that takes a message while a signal is outstanding on the
// same handle ends the signal: its thread is woken and leaves (it would
// otherwise wait on a semaphore nobody can post, and a stop would wait for
// it for ever), telling the signal's window that the wait has ended.
TEST_F(SignalTest, PlainGetWhileASignalIsOutstandingEndsTheSignalThread) {
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_SET_SIGNAL;
  gmo.waitInterval = -1;
  gmo.signalWindow = window_;
  gmo.signalMessage = kSignalMessage;
  std::memcpy(md.msgId, "AWAITED", 7);
  char buffer[64];
  int32_t length, cc, rc;
  zsqYKGETx(c_, h_, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  WaitForWaiters(1);
  YKMD other = MakeDefaultYKMD();
  std::memcpy(other.msgId, "SOMETHING ELSE", 14);
  ASSERT_EQ(Put1(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", "not awaited", &other), kOk);
  std::string data;
  ASSERT_EQ(Get(c_, h_, &data), kOk);
  EXPECT_EQ(data, "not awaited");
  // The application learns that its signal has ended.
  EXPECT_EQ(NextNotice(20000), std::optional<uint32_t>(YKSIG_WAIT_ENDED));
  WaitForWaiters(0);
  // The handle may signal again.
  EXPECT_EQ(SignalGet(-1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
}

// A get that neither waits nor signals, on a handle whose signal is
// outstanding, searches with its own options and ids: the signal still
// waits for what it asked for and its notice still reaches its window.
TEST_F(SignalTest, PlainGetsLeaveAnOutstandingSignalAsTheyFoundIt) {
  struct Case {
    const char* name;
    uint32_t options;
    const char* msgId;  // the plain get's selection
  };
  const Case cases[] = {
      {"get of any message", 0, ""},
      {"get of another id", 0, "SOMETHING ELSE"},
      {"browse", YKGMO_BROWSE_FIRST, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SignalOn(c_, h_, -1, window_, "AWAITED"), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));

    YKMD plain = MakeDefaultYKMD();
    std::memcpy(plain.msgId, c.msgId, std::strlen(c.msgId));
    EXPECT_EQ(Get(c_, h_, nullptr, &plain, c.options), Codes(2, YKRC_NO_MSG_AVAILABLE));
    EXPECT_EQ(SignalGet(-1, window_), Codes(2, YKRC_SIGNAL_OUTSTANDING));

    YKMD awaited = MakeDefaultYKMD();
    std::memcpy(awaited.msgId, "AWAITED", 7);
    ASSERT_EQ(Put1(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", "awaited", &awaited), kOk);
    EXPECT_EQ(NextNotice(20000), std::optional<uint32_t>(YKSIG_MSG_MAY_HAVE_ARRIVED));
    std::string data;
    EXPECT_TRUE(yk::testing::WaitUntil([&] { return Get(c_, h_, &data) == kOk; }));
    EXPECT_EQ(data, "awaited");
    WaitForWaiters(0);
  }
}

// A notice of an arrival that cannot reach its window (destroyed while the
// signal was outstanding, or gone with the thread that made it) passes the
// arrival on: a get that waits on the same queue on another connection is
// woken and takes the message.
TEST_F(SignalTest, AnArrivalWhoseWindowIsGoneWakesAWaitingGet) {
  os::RegisterWindowClass("KernelSignalTestGone", os::DefaultWindowProcedure);
  // Each sets a signal for a window of its own and leaves that window gone.
  const auto destroyed = [&] {
    const os::WindowHandle w = os::CreateWindow("KernelSignalTestGone", "destroyed");
    const Codes codes = SignalGet(-1, w);
    EXPECT_TRUE(os::DestroyWindow(w));
    return std::pair(w, codes);
  };
  const auto threadEnded = [&] {
    std::pair<os::WindowHandle, Codes> signalled;
    std::thread([&] {
      signalled.first = os::CreateWindow("KernelSignalTestGone", "made by a thread that ends");
      signalled.second = SignalGet(-1, signalled.first);
    }).join();
    return signalled;
  };
  struct Case {
    const char* name;
    std::function<std::pair<os::WindowHandle, Codes>()> signal;
  };
  const Case cases[] = {{"window destroyed", destroyed}, {"its thread ended", threadEnded}};
  const YKHCONN other = ConnectAs("waiter");
  YKHOBJ waiting;
  ASSERT_EQ(Open(other, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &waiting), kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [gone, codes] = c.signal();
    ASSERT_NE(gone, 0u);
    ASSERT_EQ(codes, Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
    ASSERT_FALSE(os::IsWindow(gone));

    std::string data;
    auto waiter = std::async(std::launch::async, [&] {
      return Get(other, waiting, &data, nullptr, YKGMO_WAIT, 60000);
    });
    WaitForWaiters(2);
    ASSERT_EQ(Put1(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", "for the waiter"), kOk);
    EXPECT_EQ(waiter.get(), kOk);
    EXPECT_EQ(data, "for the waiter");
    WaitForWaiters(0);
  }
}

// A temporary dynamic queue goes when the handle that made it closes, also
// while other connections still have it open: a get that waits on it and a
// signal set on it end then, rather than wait for a message that can no
// longer come.
TEST_F(SignalTest, AWaitAndASignalEndWhenTheirQueueIsDeleted) {
  std::string name;
  YKHOBJ creating = OpenReplyQueue(&name);

  const YKHCONN other = ConnectAs("waiter");
  YKHOBJ waiting, signalled;
  ASSERT_EQ(Open(other, name.c_str(), YKOO_INPUT_SHARED, &waiting), kOk);
  ASSERT_EQ(Open(other, name.c_str(), YKOO_INPUT_SHARED, &signalled), kOk);
  ASSERT_EQ(SignalOn(other, signalled, -1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  auto waiter = std::async(std::launch::async, [&] { return Get(other, waiting, nullptr, nullptr, YKGMO_WAIT, 60000); });
  WaitForWaiters(2);

  ASSERT_EQ(Close(c_, &creating), kOk);
  EXPECT_EQ(waiter.get(), Codes(2, YKRC_Q_DELETED));
  EXPECT_EQ(NextNotice(20000), std::optional<uint32_t>(YKSIG_WAIT_ENDED));
  WaitForWaiters(0);
  EXPECT_EQ(Close(other, &waiting), kOk);
  EXPECT_EQ(Close(other, &signalled), kOk);
}

// Another connection's unit of work is seen by a signal only when its
// messages become visible: a put backed out gives no notice and leaves the
// signal outstanding; a commit, and the backout of a get, give one.
TEST_F(SignalTest, AnotherConnectionsUnitOfWorkSignalsOnlyWhatBecomesVisible) {
  const YKHCONN other = ConnectAs("worker");
  YKHOBJ h;
  ASSERT_EQ(Open(other, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED | YKOO_OUTPUT, &h), kOk);

  EXPECT_EQ(SignalGet(-1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  ASSERT_EQ(Put(other, h, "backed out", nullptr, YKPMO_SYNCPOINT), kOk);
  ASSERT_EQ(Backout(other), kOk);
  EXPECT_EQ(SignalGet(-1, window_), Codes(2, YKRC_SIGNAL_OUTSTANDING));
  ASSERT_EQ(Put(other, h, "committed", nullptr, YKPMO_SYNCPOINT), kOk);
  EXPECT_EQ(SignalGet(-1, window_), Codes(2, YKRC_SIGNAL_OUTSTANDING));
  ASSERT_EQ(Commit(other), kOk);
  EXPECT_EQ(NextNotice(20000), std::optional<uint32_t>(YKSIG_MSG_MAY_HAVE_ARRIVED));
  WaitForWaiters(0);

  std::string data;
  ASSERT_EQ(Get(other, h, &data, nullptr, YKGMO_SYNCPOINT), kOk);
  EXPECT_EQ(data, "committed");
  EXPECT_EQ(SignalGet(-1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  ASSERT_EQ(Backout(other), kOk);
  EXPECT_EQ(NextNotice(20000), std::optional<uint32_t>(YKSIG_MSG_MAY_HAVE_ARRIVED));
  EXPECT_EQ(Get(c_, h_, &data), kOk);
  EXPECT_EQ(data, "committed");
  EXPECT_EQ(Depth(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);
}

// A handle closed with its signal outstanding gets no notice, also when
// the close deletes its queue (the handle made a temporary dynamic queue)
// and the queue manager stops right after.
TEST_F(SignalTest, AClosedHandleGetsNoNoticeWhenItsQueueGoesWithIt) {
  YKHOBJ creating = OpenReplyQueue(nullptr);
  ASSERT_EQ(SignalOn(c_, creating, -1, window_), Codes(1, YKRC_SIGNAL_REQUEST_ACCEPTED));
  WaitForWaiters(1);
  ASSERT_EQ(Close(c_, &creating), kOk);
  StopQueueManager();  // returns only once the signal thread has ended
  EXPECT_EQ(NextNotice(0), std::nullopt);
}

}  // namespace
}  // namespace yk::kernel::testing
