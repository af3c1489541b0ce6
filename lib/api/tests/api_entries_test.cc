// The queue-interface entries of the application library against a real
// daemon: the argument checks in their order, connections per thread, data
// through the message-data section.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/api/qmgr_rpc_wire.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/os/rpc.h"

namespace yk::testing {
namespace {

// Starts at -1, so that a call which leaves its codes unwritten fails the checks instead of
// passing for completion code 0. Not the packed Codes of the wire header.
struct Codes {
  int32_t cc = -1;
  int32_t rc = -1;
};

// Keeps the handles that the tests share. Connected fills hconn_ and qmgr_hobj_, Ready adds hobj_
// for Q1; both belong to the thread that ran them, so a test that starts a thread or forks has to
// connect again there.
class ApiTest : public QMgrTest {
 protected:
  // Starts the queue manager, connects this thread and opens the queue
  // manager object for inquire. False (test skipped or failed) when that
  // cannot be done.
  bool Connected() {
    if (!StartQueueManager()) return false;
    Codes c;
    // The empty name stands for the default queue manager, here QM1: connecting again under that
    // name is answered with YKRC_ALREADY_CONNECTED further down.
    YKCONN("", &hconn_, &c.cc, &c.rc);
    EXPECT_EQ(c.cc, YKCC_OK) << c.rc;
    YKOD od = MakeDefaultYKOD();
    od.objectType = YKOT_Q_MGR;
    YKOPEN(hconn_, &od, YKOO_INQUIRE, &qmgr_hobj_, &c.cc, &c.rc);
    EXPECT_EQ(c.cc, YKCC_OK) << c.rc;
    // `c` holds the codes of the open by now; a failed connect has been recorded by its own
    // EXPECT.
    return c.cc == YKCC_OK;
  }
  // Connected, and Q1 defined and opened for input, output and inquire.
  bool Ready() {
    if (!Connected() || !DefineLocalQueue(hconn_, "Q1")) return false;
    // One handle with three options, so that a test can put, get and inquire through hobj_.
    // Setting attributes needs another open.
    hobj_ = OpenQueue(hconn_, "Q1", YKOO_INPUT_SHARED | YKOO_OUTPUT | YKOO_INQUIRE);
    return true;
  }

  // Puts `data` on Q1 with fresh default records and returns the codes unjudged, so the caller
  // decides what to expect. Without other options the message is outside a unit of work and needs
  // no commit.
  Codes Put(const std::string& data, uint32_t options = YKPMO_NO_SYNCPOINT, int32_t persistence = 0) {
    YKMD md = MakeDefaultYKMD();
    md.persistence = persistence;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = options;
    Codes c;
    YKPUT(hconn_, hobj_, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &c.cc, &c.rc);
    return c;
  }

  YKHCONN hconn_ = 0;
  YKHOBJ hobj_ = 0;
  YKHOBJ qmgr_hobj_ = 0;
};


// Runs wrong calls over one connection. Where several arguments are wrong, the expected reason
// names the one checked first: a put with both records null must give YKRC_PMO_ERROR, and with
// only the descriptor null YKRC_MD_ERROR. Swapping two checks in the library therefore fails here,
// even though each error would still be caught.
TEST_F(ApiTest, ArgumentChecksInTheirOrder) {
  ASSERT_TRUE(Connected());
  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  YKGMO gmo = MakeDefaultYKGMO();
  YKGMO gmo_400 = MakeDefaultYKGMO();
  gmo_400.options = 0x400;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "Q1");
  // Real storage for the length claimed, one byte above the maximum, so the refusal can come from
  // the length alone and not from a bad pointer.
  std::vector<char> big(YK_MAX_MSG_LENGTH + 1, 'b');
  char buffer[16];
  int32_t length = 0;
  int32_t selectors[2] = {sel::CURDEPTH, sel::MAXDEPTH};
  int32_t integers[2] = {};
  char characters[8];
  // This handle is open for inquire only, yet the puts and gets below expect the reason of the bad
  // argument. Those checks must therefore come before one that looks at how the object was opened.
  YKHOBJ hobj = qmgr_hobj_;
  const YKHCONN h = hconn_;
  // A value that differs from this thread's handle, which is enough for YKRC_HCONN_ERROR.
  const YKHCONN other = hconn_ + 1;

  using Call = std::function<void(int32_t*, int32_t*)>;
  // One row: the label shown on failure, the call, and the completion and reason codes it must
  // give.
  struct Case {
    const char* what;
    Call call;
    int32_t cc;
    int32_t rc;
  };
  // Some rows sit right at a limit: 4194305 bytes is the maximum plus 1, and 536870912 integers of
  // 4 bytes make 2147483648 bytes, one more than an int32_t can hold. The row with 257 selectors
  // also passes a null selector array, so the limit is checked before the pointer. The row with no
  // selectors is the one that succeeds, despite its null arrays with counts 5 and 9.
  const Case cases[] = {
      {"put of 4194305 bytes", [&](int32_t* c, int32_t* r) { YKPUT(h, hobj, &md, &pmo, YK_MAX_MSG_LENGTH + 1, big.data(), c, r); },
       2, YKRC_MSG_TOO_BIG_FOR_Q_MGR},
      {"put with another handle", [&](int32_t* c, int32_t* r) { YKPUT(other, hobj, &md, &pmo, 1, "x", c, r); }, 2,
       YKRC_HCONN_ERROR},
      {"put: options before descriptor", [&](int32_t* c, int32_t* r) { YKPUT(h, hobj, nullptr, nullptr, 1, "x", c, r); },
       2, YKRC_PMO_ERROR},
      {"put: descriptor", [&](int32_t* c, int32_t* r) { YKPUT(h, hobj, nullptr, &pmo, 1, "x", c, r); }, 2, YKRC_MD_ERROR},
      {"put: negative length before a null buffer",
       [&](int32_t* c, int32_t* r) { YKPUT(h, hobj, &md, &pmo, -1, nullptr, c, r); }, 2, YKRC_BUFFER_LENGTH_ERROR},
      {"put: null buffer", [&](int32_t* c, int32_t* r) { YKPUT(h, hobj, &md, &pmo, 5, nullptr, c, r); }, 2,
       YKRC_BUFFER_ERROR},
      {"put1: object descriptor first",
       [&](int32_t* c, int32_t* r) { YKPUT1(h, nullptr, nullptr, nullptr, 1, "x", c, r); }, 2, YKRC_OD_ERROR},
      {"put1: too big", [&](int32_t* c, int32_t* r) { YKPUT1(h, &od, &md, &pmo, YK_MAX_MSG_LENGTH + 1, big.data(), c, r); },
       2, YKRC_MSG_TOO_BIG_FOR_Q_MGR},
      {"get: options record", [&](int32_t* c, int32_t* r) { YKGET(h, hobj, nullptr, nullptr, 0, nullptr, nullptr, c, r); },
       2, YKRC_GMO_ERROR},
      {"get: option 0x400 before the descriptor",
       [&](int32_t* c, int32_t* r) { YKGET(h, hobj, nullptr, &gmo_400, 0, nullptr, nullptr, c, r); }, 2,
       YKRC_OPTIONS_ERROR},
      {"get: descriptor", [&](int32_t* c, int32_t* r) { YKGET(h, hobj, nullptr, &gmo, 0, nullptr, nullptr, c, r); }, 2,
       YKRC_MD_ERROR},
      {"get: negative length", [&](int32_t* c, int32_t* r) { YKGET(h, hobj, &md, &gmo, -1, buffer, &length, c, r); }, 2,
       YKRC_BUFFER_LENGTH_ERROR},
      {"get: null buffer", [&](int32_t* c, int32_t* r) { YKGET(h, hobj, &md, &gmo, 10, nullptr, &length, c, r); }, 2,
       YKRC_BUFFER_ERROR},
      {"get: data length", [&](int32_t* c, int32_t* r) { YKGET(h, hobj, &md, &gmo, 10, buffer, nullptr, c, r); }, 2,
       YKRC_DATA_LENGTH_ERROR},
      {"open: descriptor", [&](int32_t* c, int32_t* r) { YKOPEN(h, nullptr, YKOO_OUTPUT, nullptr, c, r); }, 2,
       YKRC_OD_ERROR},
      {"open: handle pointer", [&](int32_t* c, int32_t* r) { YKOPEN(h, &od, YKOO_OUTPUT, nullptr, c, r); }, 2,
       YKRC_HOBJ_ERROR},
      {"close: handle pointer", [&](int32_t* c, int32_t* r) { YKCLOSE(h, nullptr, 0, c, r); }, 2, YKRC_HOBJ_ERROR},
      {"inquire: negative selector count",
       [&](int32_t* c, int32_t* r) { YKINQ(h, hobj, -1, nullptr, -1, nullptr, -1, nullptr, c, r); }, 2,
       YKRC_SELECTOR_COUNT_ERROR},
      {"inquire: 257 selectors", [&](int32_t* c, int32_t* r) { YKINQ(h, hobj, 257, nullptr, 0, nullptr, 0, nullptr, c, r); },
       2, YKRC_SELECTOR_LIMIT_EXCEEDED},
      {"inquire: negative integer count",
       [&](int32_t* c, int32_t* r) { YKINQ(h, hobj, 1, nullptr, -1, nullptr, -1, nullptr, c, r); }, 2,
       YKRC_INT_ATTR_COUNT_ERROR},
      {"inquire: negative character length",
       [&](int32_t* c, int32_t* r) { YKINQ(h, hobj, 1, nullptr, 0, nullptr, -1, nullptr, c, r); }, 2,
       YKRC_CHAR_ATTR_LENGTH_ERROR},
      {"inquire: selectors", [&](int32_t* c, int32_t* r) { YKINQ(h, hobj, 1, nullptr, 1, nullptr, 1, nullptr, c, r); }, 2,
       YKRC_SELECTOR_ERROR},
      {"inquire: integers", [&](int32_t* c, int32_t* r) { YKINQ(h, hobj, 1, selectors, 1, nullptr, 1, nullptr, c, r); },
       2, YKRC_INT_ATTRS_ARRAY_ERROR},
      {"inquire: characters", [&](int32_t* c, int32_t* r) { YKINQ(h, hobj, 1, selectors, 1, integers, 1, nullptr, c, r); },
       2, YKRC_CHAR_ATTRS_ERROR},
      {"inquire: no selectors, other counts not looked at",
       [&](int32_t* c, int32_t* r) { YKINQ(h, hobj, 0, nullptr, 5, nullptr, 9, nullptr, c, r); }, 0, 0},
      {"set: integer count above 536870911",
       [&](int32_t* c, int32_t* r) { YKSET(h, hobj, 1, selectors, 536870912, integers, 0, nullptr, c, r); }, 2,
       YKRC_INT_ATTR_COUNT_ERROR},
      {"commit with another handle", [&](int32_t* c, int32_t* r) { YKCMIT(other, c, r); }, 2, YKRC_HCONN_ERROR},
      {"backout with no handle", [&](int32_t* c, int32_t* r) { YKBACK(0, c, r); }, 2, YKRC_HCONN_ERROR},
      {"disconnect: null pointer", [&](int32_t* c, int32_t* r) { YKDISC(nullptr, c, r); }, 2, YKRC_HCONN_ERROR},
      {"connect: null name", [&](int32_t* c, int32_t* r) { YKCONN(nullptr, nullptr, c, r); }, 2, YKRC_Q_MGR_NAME_ERROR},
      {"connect: null handle pointer", [&](int32_t* c, int32_t* r) { YKCONN("", nullptr, c, r); }, 2, YKRC_HCONN_ERROR},
      {"zrt connect: handle pointer first", [&](int32_t* c, int32_t* r) { zrtYKCONN(nullptr, nullptr, c, r); }, 2,
       YKRC_HCONN_ERROR},
      {"zrt connect: null name", [&](int32_t* c, int32_t* r) {
         YKHCONN x = 0;
         zrtYKCONN(nullptr, &x, c, r);
       }, 2, YKRC_HCONN_ERROR},
  };
  for (const Case& c : cases) {
    // The rows share the two EXPECT lines below, so without the label a failure would not tell
    // which row it came from.
    SCOPED_TRACE(c.what);
    int32_t cc = -1, rc = -1;
    c.call(&cc, &rc);
    EXPECT_EQ(cc, c.cc);
    EXPECT_EQ(rc, c.rc);
  }
  (void)characters;
  // None of that cost the thread its connection.
  int32_t cc = -1, rc = -1;
  YKCMIT(h, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK);
}

// The accepted side of the limit: 4194304 bytes must pass where the table above has 4194305
// refused.
TEST_F(ApiTest, APutOfExactlyTheMaximumLengthIsPut) {
  ASSERT_TRUE(Ready());
  std::vector<char> max(YK_MAX_MSG_LENGTH, 'm');
  // With a last byte unlike the others, a copy shifted by a single byte no longer equals `max`.
  max.back() = 'e';
  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  int32_t cc = -1, rc = -1;
  YKPUT(hconn_, hobj_, &md, &pmo, YK_MAX_MSG_LENGTH, max.data(), &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  std::vector<char> got(YK_MAX_MSG_LENGTH);
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  int32_t length = 0;
  // The put hands its descriptor back, so the get starts from a fresh default one rather than from
  // what the put left in it.
  md = MakeDefaultYKMD();
  YKGET(hconn_, hobj_, &md, &gmo, YK_MAX_MSG_LENGTH, got.data(), &length, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(length, YK_MAX_MSG_LENGTH);
  EXPECT_EQ(got, max);
}

// Tries a live handle on a second thread, then that thread's handle here. Both must be refused,
// and the refusals must leave the first connection working.
TEST_F(ApiTest, AHandleIsOnlyValidOnItsOwnThread) {
  ASSERT_TRUE(Connected());
  Codes on_other;
  YKHCONN other_thread_hconn = 0;
  // Joined at once, so the captured locals outlive the thread and its results are complete before
  // they are read below.
  std::thread([&] {
    YKCMIT(hconn_, &on_other.cc, &on_other.rc);
    int32_t cc, rc;
    YKHCONN copy = hconn_;
    YKDISC(&copy, &cc, &rc);
    EXPECT_EQ(rc, YKRC_HCONN_ERROR);
    // A refused disconnect leaves the caller's variable alone; a successful one sets it to -1, as
    // the test of connecting twice shows.
    EXPECT_EQ(copy, hconn_);
    // The refused calls do not stop this thread from getting a connection of its own while the
    // first thread still has one.
    YKCONN("", &other_thread_hconn, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK);
  }).join();
  EXPECT_EQ(on_other.cc, YKCC_FAILED);
  EXPECT_EQ(on_other.rc, YKRC_HCONN_ERROR);
  EXPECT_NE(other_thread_hconn, hconn_);
  Codes here;
  YKCMIT(other_thread_hconn, &here.cc, &here.rc);
  EXPECT_EQ(here.rc, YKRC_HCONN_ERROR);
  // Shows that the disconnect tried with a copy of this handle on the other thread did not end the
  // connection.
  YKCMIT(hconn_, &here.cc, &here.rc);
  EXPECT_EQ(here.cc, YKCC_OK);
}

// A process forked from a connected thread does not share its parent's
// connection: the inherited handle is not the child's (2018), a connect in
// the child makes a connection of its own, and the parent's connection and
// message data are untouched by what the child does.
TEST_F(ApiTest, AForkedChildHasNoConnectionOfItsParent) {
  ASSERT_TRUE(Ready());
  ASSERT_EQ(Put("before the fork").cc, YKCC_OK);
  // The child answers with a number, since a failed EXPECT in its copy of the process would not
  // reach the parent's results: 1 for the inherited handle not refused, 2 for the connect, 3 for
  // the put, 4 for the disconnect.
  const int child = RunForked([this] {
    Codes c;
    const std::string text = "from the child";
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = MakeDefaultYKPMO();
    YKPUT(hconn_, hobj_, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &c.cc, &c.rc);
    if (c.cc != YKCC_FAILED || c.rc != YKRC_HCONN_ERROR) return 1;
    YKHCONN own = 0;
    YKCONN("", &own, &c.cc, &c.rc);
    if (c.cc != YKCC_OK || own == hconn_) return 2;
    YKOD od = MakeDefaultYKOD();
    YK_SET_FIELD(od.objectName, "Q1");
    md = MakeDefaultYKMD();
    // Puts by queue name, because hobj_ was opened under the parent's connection and the child has
    // opened nothing itself.
    YKPUT1(own, &od, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &c.cc, &c.rc);
    if (c.cc != YKCC_OK) return 3;
    YKDISC(&own, &c.cc, &c.rc);
    return c.cc == YKCC_OK ? 0 : 4;
  });
  EXPECT_EQ(child, 0);
  // Runs after the child's result is in, which fixes the order of the three messages read back
  // below.
  ASSERT_EQ(Put("after the fork").cc, YKCC_OK);
  // Getting the three texts whole and in this order shows that the parent's connection and its Q1
  // handle still work, and that the child's put neither replaced nor damaged the parent's data.
  for (const char* expected : {"before the fork", "from the child", "after the fork"}) {
    YKMD md = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    char buffer[64];
    int32_t length = 0;
    Codes c;
    YKGET(hconn_, hobj_, &md, &gmo, sizeof buffer, buffer, &length, &c.cc, &c.rc);
    ASSERT_EQ(c.cc, YKCC_OK) << c.rc;
    // Built from the returned length, as the put sent no NUL with the text.
    EXPECT_EQ(std::string(buffer, length), expected);
  }
}

// Stands in for the daemon: the first connect is held until Release, every
// later one is refused as by a queue manager that does not run.
class HeldFirstConnect : public os::RpcInterface {
 public:
  // Each session refers back to this one object, so "first" is counted across sessions and
  // processes, not per client. The object must outlive its sessions.
  std::unique_ptr<os::RpcSession> OpenSession(const os::RpcPeer&) override {
    return std::make_unique<Session>(*this);
  }
  // Tells the test that a connect has arrived and is being held; it is polled, so it takes the
  // lock briefly and does not wait.
  bool FirstConnectHeld() {
    std::lock_guard guard(lock_);
    return first_taken_;
  }
  // The flag is set under the lock before the notify, so a release that comes before the wait
  // begins is not lost: the wait tests the flag first.
  void Release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  struct Session : os::RpcSession {
    explicit Session(HeldFirstConnect& owner) : owner(owner) {}
    int32_t Call(const os::RpcRequest& request, std::vector<std::byte>& reply) override {
      // Only the connect is played; another procedure gets a status that the client treats like a
      // broken connection.
      if (request.procedure != qmgr_rpc::kYKCONN) return qmgr_rpc::kWireUnknownProcedure;
      {
        // The wait gives up lock_ while it sleeps, so FirstConnectHeld, Release and other sessions
        // can get in. The first connect sets first_taken_ and stays here; a second one finds it
        // set, skips the block and is refused at once, which is what lets the forked child finish
        // while the parent's thread is still held.
        std::unique_lock guard(owner.lock_);
        if (!owner.first_taken_) {
          owner.first_taken_ = true;
          owner.changed_.notify_all();
          owner.changed_.wait(guard, [this] { return owner.released_; });
        }
      }
      const qmgr_rpc::ConnReply refused{0, {YKCC_FAILED, YKRC_Q_MGR_NOT_AVAILABLE}};
      // ConnReply is a packed record, so its 12 bytes in memory are already the wire form.
      const auto* bytes = reinterpret_cast<const std::byte*>(&refused);
      reply.insert(reply.end(), bytes, bytes + sizeof refused);
      // The refusal travels in the codes of the reply. The status says that the procedure ran;
      // another value would make the client drop the reply's reason.
      return qmgr_rpc::kWireOk;
    }
    HeldFirstConnect& owner;
  };
  std::mutex lock_;
  std::condition_variable changed_;
  bool first_taken_ = false;
  bool released_ = false;
};

// A child forked while another thread of its parent is in the middle of a
// connect (which holds the process's lock of the calls made without a
// connection) connects all the same: the thread that held the lock does not
// run in the child, so the child's lock is its own.
TEST_F(ApiTest, AChildForkedDuringAnotherThreadsConnectCanConnect) {
  // Declared before the server, so it is destroyed after it and stays valid as long as the server
  // can call it.
  HeldFirstConnect daemon;
  os::RpcServer server(daemon);
  // Takes the daemon's own endpoint, so the library's connects arrive here. That is why this test
  // does not start the queue manager.
  ASSERT_EQ(server.Listen(qmgr_rpc::kEndpoint), os::RpcStatus::Ok);
  Codes held;
  std::thread connecting([&held] {
    YKHCONN hconn = 0;
    YKCONN("", &hconn, &held.cc, &held.rc);
  });
  ASSERT_TRUE(WaitUntil([&daemon] { return daemon.FirstConnectHeld(); }));
  const int child = RunForked([] {
    alarm(120);  // a child that cannot get the lock ends here, by the signal
    Codes c;
    YKHCONN hconn = 0;
    YKCONN("", &hconn, &c.cc, &c.rc);
    return c.cc == YKCC_FAILED && c.rc == YKRC_Q_MGR_NOT_AVAILABLE ? 0 : 1;
  });
  // Released only after the child's result is in, so the parent's thread was inside its connect
  // for the child's whole life. The join then makes `held` complete for the check below.
  daemon.Release();
  connecting.join();
  EXPECT_EQ(child, 0);
  EXPECT_EQ(held.rc, YKRC_Q_MGR_NOT_AVAILABLE);
}

// Follows one thread through connect, connect again, disconnect and a new connect. A repeated
// connect is a warning that still returns the handle, while one to another queue manager fails and
// writes no handle.
TEST_F(ApiTest, ConnectTwiceGivesTheSameHandleAndDisconnectTwiceFails) {
  ASSERT_TRUE(Connected());
  Codes c;
  YKHCONN again = 0;
  YKCONN("", &again, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_WARNING);
  EXPECT_EQ(c.rc, YKRC_ALREADY_CONNECTED);
  EXPECT_EQ(again, hconn_);
  YKCONN(Name48("QM1").c_str(), &again, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, YKRC_ALREADY_CONNECTED);
  // An arbitrary value that shows whether the failed connect wrote to the variable.
  YKHCONN untouched = 12345;
  YKCONN("OTHER.QM", &untouched, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_FAILED);
  EXPECT_EQ(c.rc, YKRC_ANOTHER_Q_MGR_CONNECTED);
  EXPECT_EQ(untouched, 12345);

  YKHCONN variable = hconn_;
  YKDISC(&variable, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_OK) << c.rc;
  EXPECT_EQ(variable, -1);
  // The variable now holds -1, so this is a disconnect with a handle that was already given up.
  YKDISC(&variable, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_FAILED);
  EXPECT_EQ(c.rc, YKRC_HCONN_ERROR);
  // The old handle is dead; a new connect gives a new one.
  YKCMIT(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, YKRC_HCONN_ERROR);
  YKHCONN fresh = 0;
  YKCONN("", &fresh, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_OK);
  // A handle value that came back at once would let a stale copy of the old one work on the new
  // connection.
  EXPECT_NE(fresh, hconn_);
}

// The same message text is read with too small a buffer in two ways: without accepting truncation
// the get only reports the length, with it the first bytes are copied. Both report 25, so a caller
// can size its next buffer.
TEST_F(ApiTest, GetTruncationCopiesWhatFitsAndReportsTheFullLength) {
  ASSERT_TRUE(Ready());
  const std::string message = "twenty-five bytes of data";
  ASSERT_EQ(message.size(), 25u);
  ASSERT_EQ(Put(message).cc, YKCC_OK);
  ASSERT_EQ(Put(message).cc, YKCC_OK);

  // Buffer length 0: no section, only the length comes back.
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  int32_t length = 0;
  Codes c;
  YKGET(hconn_, hobj_, &md, &gmo, 0, nullptr, &length, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_WARNING);
  EXPECT_EQ(c.rc, YKRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(length, 25);

  // Larger than the length of 10 passed below, which leaves bytes 10 to 15 to show a write past
  // that length.
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  md = MakeDefaultYKMD();
  gmo.options = YKGMO_NO_SYNCPOINT | YKGMO_ACCEPT_TRUNCATED_MSG;
  YKGET(hconn_, hobj_, &md, &gmo, 10, buffer, &length, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_WARNING);
  EXPECT_EQ(c.rc, YKRC_TRUNCATED_MSG_ACCEPTED);
  EXPECT_EQ(length, 25);
  EXPECT_EQ(std::string(buffer, 10), message.substr(0, 10));
  EXPECT_EQ(buffer[10], '#');  // nothing past the buffer length
}

// The first call after the stop discovers the loss and reports the queue manager as not available;
// it also ends the thread's connection, so the second call with the same handle gets
// YKRC_HCONN_ERROR. The thread itself is not spoiled: it can connect again once the queue manager
// runs.
TEST_F(ApiTest, DaemonStoppingUnderAConnectedThread) {
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(StopQueueManager());
  Codes c;
  YKCMIT(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_FAILED);
  EXPECT_EQ(c.rc, YKRC_Q_MGR_NOT_AVAILABLE);
  YKCMIT(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_FAILED);
  EXPECT_EQ(c.rc, YKRC_HCONN_ERROR);
  YKHCONN fresh = 0;
  YKCONN("", &fresh, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, YKRC_Q_MGR_NOT_AVAILABLE);

  // Two steps are needed, the daemon process first and then the queue manager inside it.
  ASSERT_TRUE(StartDaemon("QM1"));
  lpiStartQM(Name48("QM1").c_str(), &c.cc, &c.rc);
  ASSERT_EQ(c.cc, YKCC_OK) << c.rc;
  YKCONN("", &fresh, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_OK) << c.rc;
  EXPECT_NE(fresh, 0);
}

TEST_F(ApiTest, NoDaemonGivesQueueManagerNotAvailable) {
  Codes c;
  YKHCONN hconn = 77;
  YKCONN("", &hconn, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_FAILED);
  EXPECT_EQ(c.rc, YKRC_Q_MGR_NOT_AVAILABLE);
  // A failed connect leaves the handle variable as it was. The 77 then serves as a handle that was
  // never given out.
  EXPECT_EQ(hconn, 77);
  YKCMIT(hconn, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, YKRC_HCONN_ERROR);
}

TEST_F(ApiTest, ThreadsThatEndWithoutDisconnectingFreeTheirConnections) {
  ASSERT_TRUE(Connected());
  // More threads than the queue manager has connections, one after the
  // other, none disconnecting: each must still connect.
  for (int i = 0; i < 80; ++i) {
    Codes c;
    // The join at the end of the statement makes the threads run one after the other and lets them
    // write to `c` by reference.
    std::thread([&] {
      // Up to 500 attempts with 10 ms between them, so about 5 seconds for the daemon to notice
      // that the earlier thread is gone. Another reason ends the loop at once and is judged by the
      // ASSERT below.
      for (int attempt = 0; attempt < 500; ++attempt) {
        YKHCONN h = 0;
        YKCONN("", &h, &c.cc, &c.rc);
        // The previous thread's session may still be running down.
        if (c.rc != YKRC_MAX_CONNS_LIMIT_REACHED) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }).join();
    ASSERT_EQ(c.cc, YKCC_OK) << "thread " << i << " reason " << c.rc;
  }
}

TEST_F(ApiTest, InquireReturnsOnlyWhatTheCountsAllow) {
  ASSERT_TRUE(Connected());
  int32_t selectors[1] = {sel::MAXHANDS};
  // Room for 3 while the call passes a count of 1, so that element 1 shows a write beyond the
  // count.
  int32_t integers[3] = {-1, -1, -1};
  Codes c;
  YKINQ(hconn_, qmgr_hobj_, 1, selectors, 1, integers, 0, nullptr, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_OK) << c.rc;
  EXPECT_EQ(integers[0], 256);
  EXPECT_EQ(integers[1], -1);
}

// Arrays far larger than the selectors need (here 16 MiB each, more than one
// call to the daemon may carry) are a caller's right: the inquire and the set
// work, only the part the selectors use is written, and the connection with
// its unit of work stays.
TEST_F(ApiTest, InquireAndSetWithArraysFarLargerThanTheSelectorsNeed) {
  ASSERT_TRUE(Ready());
  // Left uncommitted on purpose: if a large call broke the connection, this unit of work would be
  // lost and the commit and get at the end would fail.
  ASSERT_EQ(Put("in the unit of work", YKPMO_SYNCPOINT).cc, YKCC_OK);
  // A second handle, because hobj_ was not opened with YKOO_SET.
  const YKHOBJ settable = OpenQueue(hconn_, "Q1", YKOO_INQUIRE | YKOO_SET);
  constexpr size_t kLarge = 16u << 20;
  std::vector<char> characters(kLarge, 'x');
  // 16777216 bytes are 4194304 integers, each starting at -7 so that an overwritten one can be
  // told from the rest.
  std::vector<int32_t> integers(kLarge / 4, -7);
  Codes c;

  const std::string trigger_data = "set through a large buffer";
  // The attribute takes 64 characters: the 26 of the text and 38 blanks. What follows stays 'x'
  // and is no part of the value.
  std::memset(characters.data(), ' ', 64);
  std::memcpy(characters.data(), trigger_data.data(), trigger_data.size());
  int32_t set_selector[1] = {sel::TRIGDATA};
  YKSET(hconn_, settable, 1, set_selector, static_cast<int32_t>(integers.size()), integers.data(),
        static_cast<int32_t>(characters.size()), characters.data(), &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_OK) << c.rc;

  // Wipes out the value just set, so the text found below must have come from the inquire.
  std::fill(characters.begin(), characters.end(), 'x');
  // Character and integer results are packed separately, each in selector order: the queue name
  // fills characters 0 to 47, the trigger data 48 to 111, and the depth between them goes to
  // integers[0].
  int32_t selectors[3] = {sel::QNAME, sel::CURDEPTH, sel::TRIGDATA};
  YKINQ(hconn_, settable, 3, selectors, static_cast<int32_t>(integers.size()), integers.data(),
        static_cast<int32_t>(characters.size()), characters.data(), &c.cc, &c.rc);
  ASSERT_EQ(c.cc, YKCC_OK) << c.rc;
  EXPECT_EQ(std::string(characters.data(), 48), Name48("Q1"));
  EXPECT_EQ(std::string(characters.data() + 48, trigger_data.size()), trigger_data);
  // Character 112 is the first one past the two attributes and must be unchanged, like the last of
  // the array.
  EXPECT_EQ(characters[48 + 64], 'x');
  EXPECT_EQ(characters.back(), 'x');
  // The message counts in the depth although its put is not committed yet.
  EXPECT_EQ(integers[0], 1);
  EXPECT_EQ(integers[1], -7);
  EXPECT_EQ(integers.back(), -7);

  YKCMIT(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, YKCC_OK) << c.rc;
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  char data[64];
  int32_t length = 0;
  YKGET(hconn_, hobj_, &md, &gmo, sizeof data, data, &length, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, YKCC_OK) << c.rc;
  EXPECT_EQ(std::string(data, length), "in the unit of work");
}

// Opens the library's trace (a connect, refused: no daemon runs), forks a
// child that ends through exit() as a forked worker does, then traces again
// with a commit and ends. Exit code 0 when each step went as meant.
YK_CHILD_ROLE(trace_across_a_fork) {
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn, &cc, &rc);
  if (rc != YKRC_Q_MGR_NOT_AVAILABLE) return 1;
  // Output still buffered here would be copied into the child and written a second time by its
  // exit.
  std::fflush(nullptr);
  const pid_t child = fork();
  // exit, unlike _exit, runs the exit handlers and static destructors inherited from the parent,
  // which is where a child could close a trace that is not its own.
  if (child == 0) std::exit(0);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 2;
  // The handle is still 0, so the commit is refused, but the call leaves a trace line after the
  // child's end. The test looks for that line.
  YKCMIT(hconn, &cc, &rc);
  return rc == YKRC_HCONN_ERROR ? 0 : 3;
}

// A forked child that ends does not close its parent's trace: the
// collector sees the library's trace closed once, by the process that
// opened it, after all of its lines.
TEST_F(ApiTest, AForkedChildThatEndsLeavesItsParentsTraceOpen) {
  // Started before the role, so that it is there to receive the trace from its opening on.
  trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  Child role = Child::StartRole("trace_across_a_fork");
  ASSERT_EQ(role.Wait(std::chrono::seconds(60)), 0);
  // The forked child has another process id, so a close sent by it does not satisfy the wait
  // below.
  const uint32_t pid = static_cast<uint32_t>(role.pid());
  // The role's own close is the last thing it sends.
  ASSERT_TRUE(collector.WaitForRecords([pid](const std::vector<trace::TraceRecord>& records) {
    return !records.empty() && records.back().Pid == pid && records.back().Kind == trace::kKindHandleClose;
  }));
  const std::vector<trace::TraceRecord> records = collector.Records();
  size_t closes = 0;
  // Counts the closes whatever process sent them: one by the forked child in addition to the
  // role's own would make 2.
  for (const trace::TraceRecord& record : records) closes += record.Kind == trace::kKindHandleClose ? 1 : 0;
  EXPECT_EQ(closes, 1u);
  // The commit is made after the child has ended, so its line among the records shows that the
  // trace was still open then.
  const auto commit = std::find_if(records.begin(), records.end(), [](const trace::TraceRecord& record) {
    return record.Kind == trace::kKindHandleText &&
           std::string(record.Text, record.TextLength).find("into zstYKCMIT") != std::string::npos;
  });
  EXPECT_NE(commit, records.end());
}

}  // namespace
}  // namespace yk::testing
