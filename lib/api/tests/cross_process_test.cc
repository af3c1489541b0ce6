// Messages between processes through one queue manager: puts in one process
// and gets in another, a client killed in the middle of a unit of work, and
// a signalled get's notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/message_loop.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"

namespace yk::testing {
namespace {

// Connects, opens `queue` with `options`; exits the role on failure.
YKHOBJ ConnectAndOpen(YKHCONN* hconn, const char* queue, int32_t options) {
  int32_t cc, rc;
  YKCONN("", hconn, &cc, &rc);
  if (cc != YKCC_OK) std::exit(10);
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue);
  YKHOBJ hobj = 0;
  YKOPEN(*hconn, &od, options, &hobj, &cc, &rc);
  if (cc != YKCC_OK) std::exit(11);
  return hobj;
}

int32_t PutText(YKHCONN hconn, YKHOBJ hobj, const std::string& text, uint32_t options, int32_t persistence) {
  YKMD md = MakeDefaultYKMD();
  md.persistence = persistence;
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = options;
  int32_t cc, rc;
  YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
  return cc == YKCC_OK ? 0 : rc;
}

// argv: queue, text, delay in ms, persistence
YK_CHILD_ROLE(putter) {
  YKHCONN hconn = 0;
  const YKHOBJ hobj = ConnectAndOpen(&hconn, argv[1], YKOO_OUTPUT);
  yk::os::SleepMilliseconds(std::atoi(argv[3]));
  if (PutText(hconn, hobj, argv[2], YKPMO_NO_SYNCPOINT, std::atoi(argv[4])) != 0) return 12;
  int32_t cc, rc;
  YKDISC(&hconn, &cc, &rc);
  return cc == YKCC_OK ? 0 : 13;
}

// Puts under syncpoint and never commits; waits to be killed.
YK_CHILD_ROLE(uncommitted_putter) {
  YKHCONN hconn = 0;
  const YKHOBJ hobj = ConnectAndOpen(&hconn, argv[1], YKOO_OUTPUT);
  if (PutText(hconn, hobj, "never committed", YKPMO_SYNCPOINT, 0) != 0) return 12;
  yk::os::SleepMilliseconds(60000);
  return 0;
}

class CrossProcessTest : public QMgrTest {
 protected:
  // Starts the queue manager, connects this thread, defines Q1 and opens it
  // for input and inquire.
  bool Ready() {
    if (!StartQueueManager()) return false;
    int32_t cc, rc;
    YKCONN("", &hconn_, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    if (cc != YKCC_OK || !DefineLocalQueue(hconn_, "Q1")) return false;
    hobj_ = OpenQueue(hconn_, "Q1", YKOO_INPUT_SHARED | YKOO_INQUIRE);
    return true;
  }
  YKHCONN hconn_ = 0;
  YKHOBJ hobj_ = 0;
};

int32_t Depth(YKHCONN hconn, YKHOBJ hobj) {
  int32_t selector = sel::CURDEPTH, depth = -1, cc, rc;
  YKINQ(hconn, hobj, 1, &selector, 1, &depth, 0, nullptr, &cc, &rc);
  return cc == YKCC_OK ? depth : -1;
}

std::string GetText(YKHCONN hconn, YKHOBJ hobj, int32_t wait_ms, int32_t* reason) {
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT | (wait_ms != 0 ? YKGMO_WAIT : 0);
  gmo.waitInterval = wait_ms;
  char buffer[256];
  int32_t length = 0, cc = -1;
  YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, reason);
  return cc == YKCC_OK ? std::string(buffer, length) : std::string();
}

// How many of `wanted` connections fit, each made on a thread of its own and
// held until all have tried; a thread that finds the table full tries again
// for up to `attempts` times 10 ms.
int ConnectionsThatFit(int wanted, int attempts = 500) {
  std::vector<std::thread> threads;
  std::atomic<int> connected{0};
  std::atomic<int> tried{0};
  std::atomic<bool> release{false};
  for (int i = 0; i < wanted; ++i) {
    threads.emplace_back([&] {
      YKHCONN h = 0;
      int32_t c = YKCC_FAILED, r;
      for (int attempt = 0; attempt < attempts; ++attempt) {
        YKCONN("", &h, &c, &r);
        if (r != YKRC_MAX_CONNS_LIMIT_REACHED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (c == YKCC_OK) ++connected;
      ++tried;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (c == YKCC_OK) YKDISC(&h, &c, &r);
    });
  }
  WaitUntil([&] { return tried == wanted; }, std::chrono::seconds(20));
  release = true;
  for (auto& t : threads) t.join();
  return connected.load();
}

TEST_F(CrossProcessTest, OneProcessPutsAnotherGets) {
  ASSERT_TRUE(Ready());
  const YKHCONN hconn = hconn_;
  const YKHOBJ hobj = hobj_;
  int32_t rc;

  Child first = Child::StartRole("putter", {"Q1", "from another process", "0", "0"});
  ASSERT_EQ(first.Wait(), 0);
  EXPECT_EQ(GetText(hconn, hobj, 0, &rc), "from another process");
  EXPECT_EQ(rc, YKRC_NONE);
  GetText(hconn, hobj, 0, &rc);
  EXPECT_EQ(rc, YKRC_NO_MSG_AVAILABLE);

  // A get that waits is served by a put that comes later.
  Child later = Child::StartRole("putter", {"Q1", "worth the wait", "300", "0"});
  EXPECT_EQ(GetText(hconn, hobj, 20000, &rc), "worth the wait");
  EXPECT_EQ(rc, YKRC_NONE);
  EXPECT_EQ(later.Wait(), 0);
}

TEST_F(CrossProcessTest, KilledClientsUncommittedPutIsBackedOutAndItsEntryFreed) {
  ASSERT_TRUE(Ready());
  const YKHCONN hconn = hconn_;
  const YKHOBJ hobj = hobj_;
  int32_t rc;

  Child client = Child::StartRole("uncommitted_putter", {"Q1"});
  ASSERT_TRUE(WaitUntil([&] { return Depth(hconn, hobj) == 1; }));
  GetText(hconn, hobj, 0, &rc);
  EXPECT_EQ(rc, YKRC_NO_MSG_AVAILABLE);  // not ours to see
  client.Kill(9);
  EXPECT_EQ(client.Wait(), 128 + 9);
  EXPECT_TRUE(WaitUntil([&] { return Depth(hconn, hobj) == 0; }));

  // The dead client's entry is free again: 63 more connections fit beside ours.
  EXPECT_EQ(ConnectionsThatFit(63), 63);
}

// 63 threads (every entry left beside the test's) connect, open argv[1] and
// wait in a get without syncpoint and without limit, until killed.
YK_CHILD_ROLE(waiters) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 63; ++i) {
    threads.emplace_back([&] {
      // The test's probe for a full table may hold an entry for a moment.
      YKHCONN h = 0;
      int32_t cc = YKCC_FAILED, rc = 0;
      for (int attempt = 0; attempt < 3000 && cc != YKCC_OK; ++attempt) {
        YKCONN("", &h, &cc, &rc);
        if (cc != YKCC_OK) yk::os::SleepMilliseconds(10);
      }
      YKOD od = MakeDefaultYKOD();
      YKSetField(od.objectName, argv[1]);
      YKHOBJ hobj = 0;
      YKOPEN(h, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
      if (cc != YKCC_OK) std::exit(11);
      GetText(h, hobj, YKWI_UNLIMITED, &rc);
      std::exit(20);  // nothing may arrive before the kill
    });
  }
  for (auto& t : threads) t.join();
  return 21;
}

// A client killed while it waits in a get must not take a message that is
// put afterwards (it would be lost: no syncpoint, no reader), and its
// connection entry must come free.
TEST_F(CrossProcessTest, ClientsKilledInAWaitingGetTakeNoMessageAndFreeTheirEntries) {
  ASSERT_TRUE(Ready());
  Child waiters = Child::StartRole("waiters", {"Q1"});
  // Every entry is taken once all 63 have connected.
  ASSERT_TRUE(WaitUntil([&] { return ConnectionsThatFit(1, 1) == 0; }));
  waiters.Kill(9);
  EXPECT_EQ(waiters.Wait(), 128 + 9);

  const YKHOBJ output = OpenQueue(hconn_, "Q1", YKOO_OUTPUT);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(PutText(hconn_, output, "message " + std::to_string(i), YKPMO_NO_SYNCPOINT, YKPER_PERSISTENT), 0);
  }
  EXPECT_EQ(Depth(hconn_, hobj_), 30);
  EXPECT_EQ(ConnectionsThatFit(63), 63);
}

YK_CHILD_ROLE(window_owner) {
  if (!yk::os::RegisterWindowClass("ForeignSignal", yk::os::DefaultWindowProcedure)) return 10;
  if (yk::os::CreateWindow("ForeignSignal", "foreign") == 0) return 11;
  yk::os::SleepMilliseconds(60000);
  return 0;
}

// A signalled get names a window of its own process; another process's is
// refused, so no client can have notices posted to windows it does not own.
TEST_F(CrossProcessTest, ASignalGoesOnlyToAWindowOfTheCallingProcess) {
  ASSERT_TRUE(Ready());
  Child owner = Child::StartRole("window_owner");
  yk::os::WindowHandle foreign = 0;
  ASSERT_TRUE(WaitUntil([&] { return (foreign = yk::os::FindWindow("ForeignSignal", "foreign")) != 0; }));
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_SET_SIGNAL | YKGMO_NO_SYNCPOINT;
  gmo.waitInterval = 20000;
  gmo.signalWindow = foreign;
  gmo.signalMessage = yk::os::WM_USER + 7;
  char buffer[64];
  int32_t length = 0, cc = -1, rc = -1;
  YKGET(hconn_, hobj_, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_EQ(rc, YKRC_SIGNAL1_ERROR);
}

TEST_F(CrossProcessTest, SignalledGetIsPostedToItsWindow) {
  ASSERT_TRUE(Ready());
  const YKHCONN hconn = hconn_;
  const YKHOBJ hobj = hobj_;
  int32_t cc, rc;

  // The class stays registered for the life of the process, so its
  // procedure reaches no variable of one run of the test.
  static std::atomic<uint32_t> notice{0};
  notice = 0;
  static const bool registered = yk::os::RegisterWindowClass(
      "SignalTest", [](yk::os::WindowHandle, uint32_t message, uint32_t wParam, int32_t) {
        if (message == yk::os::WM_USER + 7) notice = wParam;
        return 0;
      });
  ASSERT_TRUE(registered);
  const yk::os::WindowHandle window = yk::os::CreateWindow("SignalTest", "signal", false);
  ASSERT_NE(window, 0u);

  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_SET_SIGNAL | YKGMO_NO_SYNCPOINT;
  gmo.waitInterval = 20000;
  gmo.signalWindow = window;
  gmo.signalMessage = yk::os::WM_USER + 7;
  char buffer[64];
  int32_t length = 0;
  YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, YKCC_WARNING);
  ASSERT_EQ(rc, YKRC_SIGNAL_REQUEST_ACCEPTED);

  Child putter = Child::StartRole("putter", {"Q1", "signal me", "0", "0"});
  EXPECT_TRUE(WaitUntil([&] {
    yk::os::WindowMessage message;
    while (yk::os::PeekMessage(&message)) yk::os::DispatchMessage(message);
    return notice != 0;
  }, std::chrono::seconds(20)));
  EXPECT_EQ(notice.load(), static_cast<uint32_t>(YKSIG_MSG_MAY_HAVE_ARRIVED));
  EXPECT_EQ(GetText(hconn, hobj, 0, &rc), "signal me");
  EXPECT_EQ(putter.Wait(), 0);
}

// A window of this thread that collects the wParam of every signal notice
// (message WM_USER + 7) that reaches it.
class NoticeWindow {
 public:
  explicit NoticeWindow(const char* class_name) {
    if (yk::os::RegisterWindowClass(class_name, [this](yk::os::WindowHandle, uint32_t message, uint32_t wParam,
                                                       int32_t) {
          if (message == yk::os::WM_USER + 7) notices_.push_back(wParam);
          return 0;
        }))
      handle_ = yk::os::CreateWindow(class_name, class_name, false);
  }
  NoticeWindow(const NoticeWindow&) = delete;
  NoticeWindow& operator=(const NoticeWindow&) = delete;

  yk::os::WindowHandle handle() const { return handle_; }
  // Dispatches what has reached this thread; the notices so far.
  const std::vector<uint32_t>& Pump() {
    yk::os::WindowMessage message;
    while (yk::os::PeekMessage(&message)) yk::os::DispatchMessage(message);
    return notices_;
  }
  bool WaitForNotice() {
    return WaitUntil([&] { return !Pump().empty(); }, std::chrono::seconds(20));
  }

 private:
  yk::os::WindowHandle handle_ = 0;
  std::vector<uint32_t> notices_;
};

// A signalled get without limit on `hobj` whose notices go to `window`:
// its reason (YKRC_SIGNAL_REQUEST_ACCEPTED once the signal is set).
int32_t SetSignal(YKHCONN hconn, YKHOBJ hobj, yk::os::WindowHandle window) {
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_SET_SIGNAL | YKGMO_NO_SYNCPOINT;
  gmo.waitInterval = YKWI_UNLIMITED;
  gmo.signalWindow = window;
  gmo.signalMessage = yk::os::WM_USER + 7;
  char buffer[64];
  int32_t length = 0, cc = -1, rc = -1;
  YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  return rc;
}

// argv: queue, how the signal ends (close, disconnect, exit, kill), the
// queue told "ready" once the signal is set.
YK_CHILD_ROLE(signaller) {
  YKHCONN hconn = 0;
  YKHOBJ hobj = ConnectAndOpen(&hconn, argv[1], YKOO_INPUT_SHARED);
  if (!yk::os::RegisterWindowClass("Signaller", yk::os::DefaultWindowProcedure)) return 10;
  const yk::os::WindowHandle window = yk::os::CreateWindow("Signaller", "signaller", false);
  if (window == 0 || SetSignal(hconn, hobj, window) != YKRC_SIGNAL_REQUEST_ACCEPTED) return 12;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, argv[3]);
  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  int32_t cc, rc;
  YKPUT1(hconn, &od, &md, &pmo, 5, "ready", &cc, &rc);
  if (cc != YKCC_OK) return 13;
  const std::string how = argv[2];
  if (how == "close") YKCLOSE(hconn, &hobj, 0, &cc, &rc);
  if (how == "disconnect") YKDISC(&hconn, &cc, &rc);
  if (how == "kill") yk::os::SleepMilliseconds(60000);
  return cc == YKCC_OK ? 0 : 14;
}

int32_t OpenInputCount(YKHCONN hconn, YKHOBJ hobj) {
  int32_t selector = sel::IPPROCS, count = -1, cc, rc;
  YKINQ(hconn, hobj, 1, &selector, 1, &count, 0, nullptr, &cc, &rc);
  return cc == YKCC_OK ? count : -1;
}

// However a client with an outstanding signal goes, its handle and its
// connection entry come free, a message put afterwards stays for others,
// and the queue manager still stops (no signal thread is left waiting).
TEST_F(CrossProcessTest, ASignallingClientThatGoesLeavesNothingBehind) {
  ASSERT_TRUE(Ready());
  ASSERT_TRUE(DefineLocalQueue(hconn_, "READY"));
  const YKHOBJ ready = OpenQueue(hconn_, "READY", YKOO_INPUT_SHARED);
  const YKHOBJ output = OpenQueue(hconn_, "Q1", YKOO_OUTPUT);
  for (const std::string how : {"close", "disconnect", "exit", "kill"}) {
    SCOPED_TRACE(how);
    Child client = Child::StartRole("signaller", {"Q1", how, "READY"});
    int32_t rc;
    ASSERT_EQ(GetText(hconn_, ready, 60000, &rc), "ready") << rc;
    if (how == "kill") {
      client.Kill(9);
      EXPECT_EQ(client.Wait(), 128 + 9);
    } else {
      EXPECT_EQ(client.Wait(), 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return OpenInputCount(hconn_, hobj_) == 1; }));
    ASSERT_EQ(PutText(hconn_, output, "after " + how, YKPMO_NO_SYNCPOINT, YKPER_NOT_PERSISTENT), 0);
    EXPECT_EQ(GetText(hconn_, hobj_, 0, &rc), "after " + how);
  }
  EXPECT_EQ(ConnectionsThatFit(63), 63);
  EXPECT_TRUE(StopQueueManager());
}

// Every handle a connection may hold with a signal of its own: one arrival
// gives one notice, and the signals left end with the connection, without
// a notice: their handles come free and none keeps the queue manager from
// stopping.
TEST_F(CrossProcessTest, AConnectionFullOfSignalsEndsThemAll) {
  ASSERT_TRUE(Ready());
  NoticeWindow window("ManySignals");
  ASSERT_NE(window.handle(), 0u);

  std::vector<YKHOBJ> handles;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "Q1");
  int32_t cc = YKCC_OK, rc = YKRC_NONE;
  while (cc == YKCC_OK && handles.size() < 1000) {
    YKHOBJ hobj = 0;
    YKOPEN(hconn_, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    if (cc == YKCC_OK) handles.push_back(hobj);
  }
  EXPECT_EQ(rc, YKRC_HANDLE_NOT_AVAILABLE);
  EXPECT_EQ(handles.size(), static_cast<size_t>(yk::qmsetup::kMaxHandles - 1));  // beside hobj_
  for (const YKHOBJ hobj : handles) ASSERT_EQ(SetSignal(hconn_, hobj, window.handle()), YKRC_SIGNAL_REQUEST_ACCEPTED);
  EXPECT_EQ(SetSignal(hconn_, handles.front(), window.handle()), YKRC_SIGNAL_OUTSTANDING);

  Child putter = Child::StartRole("putter", {"Q1", "one arrival", "0", "0"});
  EXPECT_EQ(putter.Wait(), 0);
  EXPECT_TRUE(window.WaitForNotice());
  EXPECT_EQ(GetText(hconn_, hobj_, 0, &rc), "one arrival");

  YKDISC(&hconn_, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  YKCONN("", &hconn_, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  const YKHOBJ again = OpenQueue(hconn_, "Q1", YKOO_INQUIRE);
  EXPECT_TRUE(WaitUntil([&] { return OpenInputCount(hconn_, again) == 0; }));
  // The stop returns once every signal thread has ended: whatever they
  // posted is there to be read, and the signals of closed handles posted
  // nothing, also those that the stop overtook.
  EXPECT_TRUE(StopQueueManager());
  EXPECT_EQ(window.Pump(), std::vector<uint32_t>{static_cast<uint32_t>(YKSIG_MSG_MAY_HAVE_ARRIVED)});
}

// An application that looks for another message with a plain get while its
// signal is outstanding still has the notice of the next arrival from
// another process.
TEST_F(CrossProcessTest, APlainGetLeavesTheSignalOfItsHandleWaiting) {
  ASSERT_TRUE(Ready());
  NoticeWindow window("PlainGetSignal");
  ASSERT_NE(window.handle(), 0u);
  ASSERT_EQ(SetSignal(hconn_, hobj_, window.handle()), YKRC_SIGNAL_REQUEST_ACCEPTED);
  YKMD md = MakeDefaultYKMD();
  std::memcpy(md.msgId, "ANOTHER", 7);
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  int32_t length = 0, cc, rc;
  YKGET(hconn_, hobj_, &md, &gmo, 0, nullptr, &length, &cc, &rc);
  EXPECT_EQ(rc, YKRC_NO_MSG_AVAILABLE);

  Child putter = Child::StartRole("putter", {"Q1", "noticed", "0", "0"});
  EXPECT_EQ(putter.Wait(), 0);
  EXPECT_TRUE(window.WaitForNotice());
  EXPECT_EQ(window.Pump(), std::vector<uint32_t>{static_cast<uint32_t>(YKSIG_MSG_MAY_HAVE_ARRIVED)});
  EXPECT_EQ(GetText(hconn_, hobj_, 0, &rc), "noticed");
}

TEST_F(CrossProcessTest, PersistentMessagesSurviveARestart) {
  ASSERT_TRUE(StartQueueManager());
  YKHCONN hconn = 0;
  int32_t cc, rc;
  YKCONN("", &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK);
  ASSERT_TRUE(DefineLocalQueue(hconn, "Q1"));
  // Persistent messages from other processes, one after the other, with a
  // non-persistent one among them that the restart must not bring back.
  const struct {
    const char* text;
    const char* persistence;
  } puts[] = {{"first", "1"}, {"not kept", "0"}, {"second", "1"}, {"third", "1"}};
  for (const auto& p : puts) {
    Child putter = Child::StartRole("putter", {"Q1", p.text, "0", p.persistence});
    ASSERT_EQ(putter.Wait(), 0) << p.text;
  }
  ASSERT_TRUE(StopQueueManager());

  ASSERT_TRUE(StartDaemon("QM1"));
  lpiStartQM(Name48("QM1").c_str(), &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  // The old connection died with the first daemon: the first connect finds
  // it broken, the next one connects afresh.
  YKCONN("", &hconn, &cc, &rc);
  EXPECT_EQ(rc, YKRC_CONNECTION_BROKEN);
  YKCONN("", &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  const YKHOBJ hobj = OpenQueue(hconn, "Q1", YKOO_INPUT_SHARED);
  for (const char* expected : {"first", "second", "third"}) {
    EXPECT_EQ(GetText(hconn, hobj, 0, &rc), expected);
  }
  GetText(hconn, hobj, 0, &rc);
  EXPECT_EQ(rc, YKRC_NO_MSG_AVAILABLE);
}

}  // namespace
}  // namespace yk::testing
