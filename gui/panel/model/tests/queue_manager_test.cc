// The queue manager and its queues against the real ykdaemon and ykscript:
// start and stop, the threads' connections, attributes and the lists.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "cmd/servers/tests/ykscript_test_support.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "lib/api/daemon_status.h"
#include "lib/os/clock.h"
#include "lib/os/registry.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {
namespace {

using yk::testing::WaitUntil;

// The tests drive a model object and then check the outcome from outside it: through a second
// connection, the registry, the daemon's process id or the script log. The model's connection
// belongs to the thread that made it, so a check that connects either uses a thread of its own or
// comes after Disconnect.
class QueueManagerTest : public ModelTest {
 protected:
  // The model's queue manager of the registered record `name`.
  static std::unique_ptr<CYKQueueManager> Model(const std::string& name) {
    QueueManagerRecord record{};
    const uint16_t index = QMgrIndex(name);
    // QMgrIndex gives 0 for a name that is not registered, so this catches a missing queue manager
    // before its record is read.
    EXPECT_NE(index, 0) << name;
    EXPECT_EQ(ZYKURegGetQueueManager(0, index, &record), 0);
    auto qmgr = std::make_unique<CYKQueueManager>(record);
    qmgr->SetRegistryIndex(index);
    return qmgr;
  }
  // Created, started by ykrun and stopped again: registered, no daemon.
  void MakeStopped(const std::string& name) {
    ASSERT_TRUE(StartWithYkrun(name));
    ASSERT_EQ(Run("ykrun", {"stop", name}), 0);
    ASSERT_EQ(ZYKUIsDaemonActive(0), 0u);
  }
  // An empty result compares unequal to 0u, so a missing value cannot pass for a status of 0.
  static std::optional<uint32_t> Dword(const std::string& name) {
    return os::RegistryKey::Open(os::kProductKey).QueryDword(name);
  }
  // Connects on a thread of its own: the completion code.
  static int32_t ConnectElsewhere() {
    int32_t cc = -1;
    std::thread([&] {
      YKHCONN hconn = 0;
      int32_t rc = 0;
      YKCONN(Field("").c_str(), &hconn, &cc, &rc);
      // The disconnect writes to the same cc, so YKCC_OK from this helper means that both the
      // connect and the disconnect succeeded.
      if (cc == YKCC_OK) YKDISC(&hconn, &cc, &rc);
    }).join();
    return cc;
  }
};

TEST_F(QueueManagerTest, StartBringsUpTheDaemonAndStopEndsIt) {
  MakeStopped("QMA");
  auto qmgr = Model("QMA");
  // Fixed before Start, so that the start time written to the record can be compared exactly
  // rather than within a tolerance.
  os::SetClockForTests(os::WallTime(std::chrono::seconds(1'800'000'000)));
  int32_t cc = -1, rc = -1;
  qmgr->Start(&cc, &rc, 1);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(qmgr->GetStatus(), kStatusRunning);
  EXPECT_EQ(qmgr->GetUserStatus(), Shown(559));
  EXPECT_EQ(qmgr->GetUserAction(), Shown(562));
  EXPECT_EQ(ZYKUIsDaemonActive(0), 1u);
  EXPECT_NE(qmgr->GetConnectionHandle(0), 0);
  EXPECT_EQ(ConnectElsewhere(), YKCC_OK);
  // The registry value is expected to be 2 while the queue manager runs and 0 once it has stopped.
  EXPECT_EQ(Dword("ActiveQueueManagerStatus"), 2u);
  QueueManagerRecord record{};
  ASSERT_EQ(ZYKURegGetQueueManager(0, QMgrIndex("QMA"), &record), 0);
  EXPECT_EQ(record.StartTime, 1'800'000'000u);

  // Moves the test clock on by a minute: a start at 1,800,000,000 must be followed by a stop time
  // of 1,800,000,060 in the same record.
  os::AdvanceClockForTests(std::chrono::seconds(60));
  qmgr->Stop(&cc, &rc);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(qmgr->GetStatus(), kStatusStopped);
  EXPECT_EQ(qmgr->GetConnectionHandle(0), 0);
  // Polled, because the daemon process may still be ending when Stop returns.
  EXPECT_TRUE(WaitUntil([] { return yk::api::ActiveDaemonPid() == 0; }));
  EXPECT_EQ(Dword("ActiveQueueManagerStatus"), 0u);
  ASSERT_EQ(ZYKURegGetQueueManager(0, QMgrIndex("QMA"), &record), 0);
  EXPECT_EQ(record.StopTime, 1'800'000'060u);
  os::ResetClockForTests();
}

// The name is set by hand on an empty model object and has no registry record behind it. The
// failure must show in the codes, the status and both user texts, and must leave no connection.
TEST_F(QueueManagerTest, AnUnregisteredQueueManagerFailsToStart) {
  CYKQueueManager qmgr;
  qmgr.SetName(Field("NOSUCH"));
  int32_t cc = -1, rc = -1;
  qmgr.Start(&cc, &rc, 1);
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(qmgr.GetStatus(), kStatusError);
  // The reason that Start returned must appear as the second insert: with a reason of 4026 the
  // text is "560|2|4026|".
  EXPECT_EQ(qmgr.GetUserStatus(), Shown(560, {"2", std::to_string(rc)}));
  EXPECT_EQ(qmgr.GetUserAction(), Shown(564));
  EXPECT_EQ(qmgr.GetConnectionHandle(0), 0);
}

// Putting a non-persistent message on `queue` of the running queue manager.
int32_t PutNonPersistent(const std::string& queue) {
  YKHCONN hconn = 0;
  int32_t cc = 0, rc = 0;
  YKCONN(Field("").c_str(), &hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return rc;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue.c_str());
  YKMD md = MakeDefaultYKMD();
  md.persistence = YKPER_NOT_PERSISTENT;
  YKPMO pmo = MakeDefaultYKPMO();
  // Outside a unit of work the message is on the queue as soon as the put succeeds, so no commit
  // follows.
  pmo.options = YKPMO_NO_SYNCPOINT;
  YKPUT1(hconn, &od, &md, &pmo, 5, "hello", &cc, &rc);
  // Separate codes keep the disconnect from overwriting the put's reason, which is what the caller
  // gets.
  int32_t disc_cc = 0, disc_rc = 0;
  YKDISC(&hconn, &disc_cc, &disc_rc);
  return rc;
}

// Connects on the calling thread, so a test that has used the model on that thread disconnects it
// first.
int32_t Depth(const std::string& queue) {
  yk::testing::Connection connection;
  int32_t depth = -1;
  connection.InquireInteger(kSelectorKindAnyQueue, queue, 3, &depth);
  return depth;
}

// Start must attach to the running daemon instead of launching another. The unchanged process id
// shows this directly; the non-persistent message, still counted at the end, shows that the queue
// manager's contents were left alone.
TEST_F(QueueManagerTest, AQueueManagerThatRunsAlreadyCountsAsStartedAndKeepsItsMessages) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(NP.Q)\n"), 0) << ScriptLog("QMA");
  ASSERT_EQ(PutNonPersistent("NP.Q"), 0);
  const uint32_t daemon = yk::api::ActiveDaemonPid();
  ASSERT_NE(daemon, 0u);
  auto qmgr = Model("QMA");
  int32_t cc = -1, rc = -1;
  qmgr->Start(&cc, &rc, 1);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(qmgr->GetStatus(), kStatusRunning);
  EXPECT_EQ(yk::api::ActiveDaemonPid(), daemon);
  qmgr->Disconnect();
  EXPECT_EQ(Depth("NP.Q"), 1);
}

// Thread one holds a slot until told to let go. Thread two takes the other and ends without
// disconnecting, and its slot must still count as taken. The test's own thread therefore gets 0
// until thread one disconnects, and a handle afterwards.
TEST_F(QueueManagerTest, TwoThreadsHoldTheTwoSlotsAndAThirdWaitsForOne) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  auto qmgr = Model("QMA");
  std::atomic<int32_t> first{0}, second{0};
  std::atomic<bool> release_first{false}, first_done{false};
  std::thread one([&] {
    // Argument 1 connects when the thread has no connection yet: neither Start nor Connect was
    // called before. Argument 0, used elsewhere in these tests, reports the handle without asking
    // for one.
    first = qmgr->GetConnectionHandle(1);
    while (!release_first) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    qmgr->Disconnect();
    first_done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return first != 0; }));
  std::thread two([&] { second = qmgr->GetConnectionHandle(1); });
  two.join();
  EXPECT_NE(second, 0);
  EXPECT_EQ(qmgr->GetConnectionHandle(1), 0);  // this thread is the third
  release_first = true;
  one.join();
  EXPECT_NE(qmgr->GetConnectionHandle(1), 0);
  EXPECT_EQ(qmgr->Disconnect(), 1);
}

// Eight threads wait at a common gate and then race for the two slots. Two must win and six must
// fail, and each winner must find its own handle rather than the other winner's.
TEST_F(QueueManagerTest, ThreadsConnectingAtOnceNeverShareASlot) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  auto qmgr = Model("QMA");
  std::atomic<bool> go{false};
  std::atomic<int> connected{0}, finished{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (qmgr->Connect() == 1) {
        ++connected;
        // The handle found for this thread is its own connection.
        int32_t is_own = 0, cc = 0, rc = 0;
        lpiQueryHpool(qmgr->GetConnectionHandle(0), &is_own, &cc, &rc);
        EXPECT_EQ(is_own, 1);
      }
      // Counted for winners and losers alike, so the check on connected runs only after all eight
      // attempts are over.
      ++finished;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Reached only after release. If a winner let go earlier, a late thread could take the freed
      // slot and the count would exceed two.
      qmgr->Disconnect();
    });
  }
  go = true;
  ASSERT_TRUE(WaitUntil([&] { return finished == 8; }));
  EXPECT_EQ(connected, 2);
  release = true;
  for (auto& thread : threads) thread.join();
}

// Follows three changed attributes to each place they must reach: the kernel, the registry record
// (description only) and a second model object that loads them afresh.
TEST_F(QueueManagerTest, SavedAttributesReachTheKernelAndTheRecord) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(QMA.XMIT) USAGE(XMITQ)\n"), 0) << ScriptLog("QMA");
  auto qmgr = Model("QMA");
  int32_t cc = -1, rc = -1;
  qmgr->Start(&cc, &rc, 1);
  ASSERT_EQ(cc, 0);
  ASSERT_EQ(qmgr->LoadYKAttributes(), 1);
  qmgr->SetDescription("Main queue manager");
  qmgr->DefaultXmitQueue = "QMA.XMIT";
  qmgr->MaxHandles = 123;
  EXPECT_EQ(qmgr->SaveYKAttributes(0), 1);

  std::thread([&] {
    yk::testing::Connection other;
    std::string text;
    EXPECT_EQ(other.InquireText(kSelectorKindQMgr, "QMA", 2014, 64, &text), 0);
    // Character attributes come back blank-padded to full width: the 18 characters of the
    // description are followed by 46 blanks, hence Field with 64. The queue name below uses
    // Field's default of 48.
    EXPECT_EQ(text, Field("Main queue manager", 64));
    EXPECT_EQ(other.InquireText(kSelectorKindQMgr, "QMA", 2025, 48, &text), 0);
    EXPECT_EQ(text, Field("QMA.XMIT"));
    int32_t handles = 0;
    EXPECT_EQ(other.InquireInteger(kSelectorKindQMgr, "QMA", 11, &handles), 0);
    EXPECT_EQ(handles, 123);
  }).join();
  QueueManagerRecord record{};
  ASSERT_EQ(ZYKURegGetQueueManager(0, QMgrIndex("QMA"), &record), 0);
  // Built with an explicit length, since a fixed-width field padded with blanks need not hold a
  // terminator.
  EXPECT_EQ(std::string(record.Description, 64), Field("Main queue manager", 64));

  qmgr->Disconnect();  // a thread holds one connection: the fresh model's
  auto fresh = Model("QMA");
  // Stands in for Start: the queue manager runs already, and the status is what tells this model
  // object so.
  fresh->SetStatus(kStatusRunning);
  ASSERT_EQ(fresh->LoadYKAttributes(), 1);
  EXPECT_EQ(TrimRight(fresh->GetDescription()), "Main queue manager");
  EXPECT_EQ(TrimRight(fresh->DefaultXmitQueue), "QMA.XMIT");
  EXPECT_EQ(fresh->MaxHandles, 123);
  EXPECT_EQ(TrimRight(fresh->GetName()), "QMA");
  // None of these changes needed force, so the user must not have been asked.
  EXPECT_TRUE(ui.questions.empty());
  fresh->Disconnect();
}

// The registry record is cut to 100 bytes while the queue manager runs. Loading and saving must
// both still report success, yet leave the shortened value byte for byte as it was instead of
// writing a full record over it.
TEST_F(QueueManagerTest, TheDescriptionCopiesNeverRewriteARecordCutShort) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  auto qmgr = Model("QMA");
  qmgr->SetStatus(kStatusRunning);
  const std::string value_name = "QueueManager_" + std::to_string(QMgrIndex("QMA"));
  auto key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  // Kept for the end of the test: the tear-down reads this record to learn the name of the queue
  // manager it has to stop.
  const std::string whole = key.QueryValue(value_name)->bytes;
  const std::string cut = whole.substr(0, 100);
  ASSERT_EQ(key.SetBinary(value_name, cut), os::RegStatus::Ok);
  // Makes the model's description differ from the kernel's, so that there is a difference the
  // calls below could be tempted to write back.
  qmgr->SetDescription("not what the kernel holds");
  EXPECT_EQ(qmgr->LoadYKAttributes(), 1);
  EXPECT_EQ(qmgr->SaveYKAttributes(0), 1);
  EXPECT_EQ(key.QueryValue(value_name)->bytes, cut);
  qmgr->Disconnect();
  ASSERT_EQ(key.SetBinary(value_name, whole), os::RegStatus::Ok);
}

// With the answer no, the save must leave the kernel's usage at 0; with yes, the same change must
// go through. The number of questions grows from 1 to 2 over the two saves, which is one for each
// save.
TEST_F(QueueManagerTest, AChangeThatNeedsForceIsAskedOncePerSave) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(FULL.Q)\n"), 0) << ScriptLog("QMA");
  ASSERT_EQ(PutNonPersistent("FULL.Q"), 0);
  auto qmgr = Model("QMA");
  qmgr->SetStatus(kStatusRunning);
  ASSERT_EQ(qmgr->LoadQueues(1), 1);
  CYKQueue* queue = qmgr->FindQueue(Field("FULL.Q"));
  ASSERT_NE(queue, nullptr);
  // Loaded before the change, so that Usage is the only attribute the save finds altered.
  queue->LoadYKAttributes();
  ASSERT_EQ(queue->Usage, 0);
  // Asked on a thread of its own: this thread's connection is the model's.
  const auto usage = [] {
    int32_t value = -1;
    std::thread([&] { yk::testing::Connection().InquireInteger(kSelectorKindAnyQueue, "FULL.Q", 12, &value); }).join();
    return value;
  };
  // The usage change of a queue that holds a message needs force.
  queue->Usage = 1;
  ui.answer = false;
  // The number 77 is an arbitrary owner window that must arrive unchanged in the question.
  queue->SaveYKAttributes(77);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].owner, 77u);
  EXPECT_EQ(ui.questions[0].caption, Shown(32000));
  EXPECT_EQ(ui.questions[0].text, Shown(836));
  EXPECT_EQ(usage(), 0);
  ui.answer = true;
  queue->SaveYKAttributes(77);
  EXPECT_EQ(ui.questions.size(), 2u);
  EXPECT_EQ(usage(), 1);
  qmgr->Disconnect();
}

TEST_F(QueueManagerTest, QueuesOfEachTypeLoadAndSaveTheirAttributes) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(T.LOCAL) DESCR('local one') MAXDEPTH(500)\n"
                 "DEFINE QMODEL(T.MODEL) DESCR('model one')\n"
                 "DEFINE QALIAS(T.ALIAS) TARGQ(T.LOCAL)\n"
                 "DEFINE QREMOTE(T.REMOTE) RNAME(FAR.Q) RQMNAME(QMB) XMITQ(QMB)\n"),
            0)
      << ScriptLog("QMA");
  // Gives T.LOCAL a depth of 1, which its user status must show as "561|1||" and which
  // CurrentDepth is checked against further down.
  ASSERT_EQ(PutNonPersistent("T.LOCAL"), 0);
  auto qmgr = Model("QMA");
  qmgr->SetStatus(kStatusRunning);
  ASSERT_EQ(qmgr->LoadQueues(0), 1);
  struct Row {
    // The type is the value expected from GetQueueType. The model queue's status is text 225
    // without inserts, so its placeholders stay in: "225|%1|%2|%3".
    const char* name;
    int32_t type;
    std::string user_status;
  };
  // An alias or remote queue has no depth of its own: the kernel answers
  // its "not applicable" value.
  for (const Row& row : {Row{"T.LOCAL", 1, Shown(561, {"1"})}, Row{"T.MODEL", 2, Shown(225)},
                         Row{"T.ALIAS", 3, Shown(561, {"-1"})}, Row{"T.REMOTE", 6, Shown(561, {"-1"})}}) {
    CYKQueue* queue = qmgr->FindQueue(Field(row.name));
    ASSERT_NE(queue, nullptr) << row.name;
    EXPECT_EQ(queue->GetQueueType(), row.type) << row.name;
    queue->LoadYKAttributes();
    EXPECT_EQ(queue->GetUserStatus(), row.user_status) << row.name;
    queue->SetDescription(std::string("changed ") + row.name);
    queue->DefaultPriority = 7;
    queue->SaveYKAttributes(0);
    // A separate object that knows only the name and the owner, so what it loads cannot be a value
    // left in the object just saved.
    CYKQueue reread;
    reread.SetName(queue->GetName());
    reread.SetOwningQueueManager(qmgr.get());
    reread.LoadYKAttributes();
    EXPECT_EQ(TrimRight(reread.GetDescription()), std::string("changed ") + row.name);
    EXPECT_EQ(reread.DefaultPriority, 7) << row.name;
  }
  CYKQueue* local = qmgr->FindQueue(Field("T.LOCAL"));
  // Set by the script and not by the test, so it also shows that saving the description and
  // priority did not disturb the maximum depth.
  EXPECT_EQ(local->MaxDepth, 500);
  EXPECT_EQ(local->CurrentDepth, 1);
  CYKQueue* remote = qmgr->FindQueue(Field("T.REMOTE"));
  EXPECT_EQ(TrimRight(remote->RemoteName), "FAR.Q");
  qmgr->Disconnect();
  // A last look from outside the model: ykscript displays the four queues, and its output is read
  // back from the script log.
  ASSERT_EQ(Play("DISPLAY QUEUE(T.*) DESCR\n"), 0);
  const std::string log = ScriptLog("QMA");
  for (const char* name : {"T.LOCAL", "T.MODEL", "T.ALIAS", "T.REMOTE"}) {
    EXPECT_NE(log.find(std::string("DESCR(changed ") + name + ")"), std::string::npos) << log;
  }
}

// Copies the names out, so a list taken before a reload can still be compared after it.
std::vector<std::string> QueueNames(CYKQueueManager& qmgr) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < qmgr.GetQueueCount(); ++i) names.push_back(qmgr.GetQueue(i)->GetTrimmedName());
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Argument 0 leaves out the system queues checked here and argument 1 brings them in. The list is
// refreshed only while the model's status is running; otherwise the call returns 0 and the old
// entries stay.
TEST_F(QueueManagerTest, LoadQueuesFollowsTheQueueManagerWhileItRuns) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(GOING.Q)\n"), 0) << ScriptLog("QMA");
  auto qmgr = Model("QMA");
  qmgr->SetStatus(kStatusRunning);
  ASSERT_EQ(qmgr->LoadQueues(0), 1);
  std::vector<std::string> names = QueueNames(*qmgr);
  EXPECT_TRUE(Has(names, "GOING.Q"));
  EXPECT_FALSE(Has(names, "SYSTEM.CHANNEL.SYNCQ"));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  for (const std::string& name : names) EXPECT_NE(name.rfind("SYSTEM.DEFAULT.", 0), 0u) << name;
  ASSERT_EQ(qmgr->LoadQueues(1), 1);
  names = QueueNames(*qmgr);
  EXPECT_TRUE(Has(names, "SYSTEM.CHANNEL.SYNCQ"));
  EXPECT_TRUE(Has(names, "SYSTEM.DEFAULT.LOCAL.QUEUE"));
  // Taken from the list with system queues, because the later loads also pass 1 and must be
  // compared with the same selection.
  const size_t count = names.size();

  // Deleted by another program, so the model can learn of it only by loading again.
  ASSERT_EQ(Play("DELETE QLOCAL(GOING.Q)\n"), 0) << ScriptLog("QMA");
  // Stopped: the list stays as it was.
  qmgr->SetStatus(kStatusStopped);
  EXPECT_EQ(qmgr->LoadQueues(1), 0);
  EXPECT_EQ(QueueNames(*qmgr).size(), count);
  // Running: the deleted queue leaves it.
  qmgr->SetStatus(kStatusRunning);
  ASSERT_EQ(qmgr->LoadQueues(1), 1);
  names = QueueNames(*qmgr);
  EXPECT_FALSE(Has(names, "GOING.Q"));
  EXPECT_EQ(names.size(), count - 1);
  // The loads made their own connection and must have given it up again, leaving this thread
  // without one.
  EXPECT_EQ(qmgr->GetConnectionHandle(0), 0);
}

// Defines one channel of each of four types and expects the sender and the server to be eligible
// for restart, the receiver and the requester not. Later loads must add the system definitions on
// request and drop a deleted channel.
TEST_F(QueueManagerTest, LoadChannelsListsTheDefinitionsAndMarksRestartEligibleOnes) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                 "DEFINE CHANNEL(A.SDR) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('127.0.0.1(1)') XMITQ(QMB)\n"
                 "DEFINE CHANNEL(A.SVR) CHLTYPE(SVR) TRPTYPE(TCP) XMITQ(QMB)\n"
                 "DEFINE CHANNEL(A.RCVR) CHLTYPE(RCVR) TRPTYPE(TCP)\n"
                 "DEFINE CHANNEL(A.RQSTR) CHLTYPE(RQSTR) TRPTYPE(TCP) CONNAME('127.0.0.1(1)')\n"),
            0)
      << ScriptLog("QMA");
  auto qmgr = Model("QMA");
  qmgr->SetStatus(kStatusRunning);
  ASSERT_EQ(qmgr->LoadChannels(0), 1);
  struct Row {
    const char* name;
    int32_t type;
    int32_t eligible;
  };
  for (const Row& row : {Row{"A.SDR", 1, 1}, Row{"A.SVR", 2, 1}, Row{"A.RCVR", 3, 0}, Row{"A.RQSTR", 4, 0}}) {
    CYKChannel* channel = qmgr->FindChannel(row.name);
    ASSERT_NE(channel, nullptr) << row.name;
    EXPECT_EQ(channel->GetChannelType(), row.type) << row.name;
    EXPECT_EQ(channel->GetRestartEligible(), row.eligible) << row.name;
    EXPECT_EQ(channel->GetOwningQueueManager(), qmgr.get());
  }
  for (int32_t i = 0; i < qmgr->GetChannelCount(); ++i) {
    EXPECT_NE(qmgr->GetChannel(i)->GetChannelName().rfind("SYSTEM.DEF.", 0), 0u);
  }
  // Exactly the four defined above. The load with argument 1 must give more, and after A.SVR is
  // deleted a filtered load gives 3.
  EXPECT_EQ(qmgr->GetChannelCount(), 4);
  ASSERT_EQ(qmgr->LoadChannels(1), 1);
  EXPECT_GT(qmgr->GetChannelCount(), 4);
  ASSERT_EQ(Play("DELETE CHANNEL(A.SVR)\n"), 0) << ScriptLog("QMA");
  ASSERT_EQ(qmgr->LoadChannels(0), 1);
  EXPECT_EQ(qmgr->FindChannel("A.SVR"), nullptr);
  EXPECT_NE(qmgr->FindChannel("A.SDR"), nullptr);
  EXPECT_EQ(qmgr->GetChannelCount(), 3);
}

// Needs no installation, so it is a plain test without the fixture. It reads the process's own
// memory map, where every mapped library file appears by path.
TEST(ModelLinkTest, TheTestProgramLinksNoToolkit) {
  // The loaded libraries of this process: the test program and all it needs.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool saw_model_libraries = false;
  while (std::getline(maps, line)) {
    EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
    if (line.find("libykcfglib") != std::string::npos) saw_model_libraries = true;
  }
  // Guards against an empty pass: if the map could not be read, the loop would run no checks, and
  // this expectation would fail.
  EXPECT_TRUE(saw_model_libraries);
}

}  // namespace
}  // namespace yk::panel::testing
