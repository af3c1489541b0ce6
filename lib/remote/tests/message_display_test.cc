// The message display with the status table: which kept message gives way
// to a new one (the listener's and the channel's rules), a caller without a
// status entry, and a channel program connected to a running queue manager
// that reports an error through rrxReportError.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/services/channel_log.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/message_display.h"
#include "lib/common/test_support/marker_files.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/remote/error_block.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/status_table.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykcfg.h"

namespace {

using yk::common::testing::AwaitMarker;
using yk::common::testing::Touch;
using yk::mca::testing::ChannelLibraryTest;
using yk::mca::testing::MakeDefinition;
using yk::mca::testing::Name20;
using yk::mca::testing::TextOf;
using yk::testing::Child;

constexpr size_t kSlot = yk::common::kChannelLogSlotSize;

MessageInserts Inserts(uint32_t one, uint32_t two, const char* t1 = nullptr,
                       const char* t2 = nullptr, const char* t3 = nullptr) {
  return MessageInserts{{'X', 'M', 'S', 'A'}, one, two, t1, t2, t3};
}

uint32_t ThisPid() { return static_cast<uint32_t>(yk::os::CurrentPid()); }

void SetLogSize(uint32_t count) { ASSERT_EQ(ZYKURegSetChannelLogSize(0, count), 0); }

// Makes this process a live channel process: it owns a channel window. The
// class stays registered for the life of the process.
void BecomeChannelProcess() {
  static const bool registered =
      yk::os::RegisterWindowClass(yk::mca::kChannelWindowClass, yk::os::DefaultWindowProcedure);
  ASSERT_TRUE(registered);
  ASSERT_NE(yk::os::CreateWindow(yk::mca::kChannelWindowClass, "channel"), 0u);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name field of record slot `k` of a log, without its blanks.
std::string NameInSlot(const std::string& log, int k) {
  if (log.size() < (k + 1) * kSlot) return "<no slot " + std::to_string(k) + ">";
  std::string name = log.substr(k * kSlot + 21, 20);
  return name.erase(name.find_last_not_of(' ') + 1);
}

// A channel program in another process: owns a channel window, claims the
// channel argv[1], says so with the marker "claimed", and runs until ended.
YK_CHILD_ROLE(claiming_program) {
  if (!yk::common::LoadCommonServices()) return 2;
  if (!yk::os::RegisterWindowClass(yk::mca::kChannelWindowClass, yk::os::DefaultWindowProcedure) ||
      yk::os::CreateWindow(yk::mca::kChannelWindowClass, "channel") == 0) {
    return 3;
  }
  rrxOldChannelDef definition = MakeDefinition(argv[1], rrxCT_SENDER);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  rrxStatusEntry* entry = nullptr;
  if (rriAddStatusEntry(&definition, 1, &entry, &work) != 0) return 4;
  Touch("claimed");
  return yk::os::RunMessageLoop();
}

class MessageDisplayTest : public ChannelLibraryTest {
 protected:
  void TearDown() override {
    if (CSCtrl != nullptr) CSCtrl->ListenerPid = 0;
    ChannelLibraryTest::TearDown();
  }
  // The writer's log without a queue manager: in the data directory.
  std::string Log() const { return ReadFile(home() + "/data/channel.log"); }
};

TEST_F(MessageDisplayTest, PrecedenceOfTheListenerAndOfAChannel) {
  BecomeChannelProcess();
  rrxOldChannelDef definition = MakeDefinition("CHAN1", rrxCT_SENDER);
  rrxStatusEntry* entry = nullptr;
  ASSERT_EQ(rriAddStatusEntry(&definition, 1, &entry, &work_), 0u);
  ASSERT_EQ(entry->Status.Sync.ProcessId, ThisPid());

  struct Case {
    uint32_t kept;
    uint32_t fresh;
    bool listener_stores;
    bool channel_stores;
  } cases[] = {
      {0, 0x10009501, true, true},                   // nothing kept
      {0x00009002, 0x00009001, true, true},          // a kept code without severity gives way
      {0x10009501, 0x20009213, true, true},          // a warning gives way to an error
      {0x10009501, 0x10009502, false, false},        // ... not to a warning
      {0x20009213, 0x10009501, false, false},        // an error stays before a warning
      {0x20009213, 0x10009528, false, true},         // ... except the closed message
      {0x20009213, 0x20009214, false, false},        // ... and before an error
      {0x20009213, 0x40009000, true, true},          // ... not before a severe message
      {0x40009000, 0x00009002, false, true},         // the start message always replaces
      {0x20009209, 0x20009213, false, true},         // a closed connection gives way to errors
      {0x20009209, 0x40009000, true, true},
      {0x20009209, 0x20009999, false, false},        // ... but not to the abnormal end
      {0x20009209, 0x10009501, false, false},
      {0x00009001, 0x20009213, true, false},         // a normal end stays
      {0x00009545, 0x20009213, true, false},         // so does the disconnect interval's end
      {0x10009528, 0x20009213, true, false},         // and the closed message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.kept << " <- " << c.fresh);
    entry->Status.LastCode = c.kept;
    CSCtrl->ListenerMsgCode = c.kept;
    CSCtrl->ListenerPid = 0;
    EXPECT_EQ(xcsDisplayMessageForSubpool(0, c.fresh, Inserts(1, 2, "text"), 0xf0000040), 0u);
    EXPECT_EQ(entry->Status.LastCode, c.channel_stores ? c.fresh : c.kept);
    EXPECT_EQ(CSCtrl->ListenerMsgCode, c.kept);  // a channel program's message stays out of it

    entry->Status.LastCode = c.kept;
    CSCtrl->ListenerPid = ThisPid();
    xcsDisplayMessageForSubpool(0, c.fresh, Inserts(1, 2, "text"), 0xf0000040);
    EXPECT_EQ(CSCtrl->ListenerMsgCode, c.listener_stores ? c.fresh : c.kept);
    EXPECT_EQ(entry->Status.LastCode, c.kept);
  }

  // The kept texts: at most 63 characters, NULs to the end of each field.
  CSCtrl->ListenerPid = 0;
  entry->Status.LastCode = 0;
  const std::string long_text(70, 'T');
  xcsDisplayMessageForSubpool(0, 0x20009213, Inserts(5, 6, long_text.c_str(), nullptr, "3rd"), 0);
  EXPECT_EQ(entry->Status.LastInsert1, 5u);
  EXPECT_EQ(entry->Status.LastInsert2, 6u);
  EXPECT_EQ(std::string(entry->Status.LastText1, 64), std::string(63, 'T') + '\0');
  EXPECT_EQ(std::string(entry->Status.LastText2, 64), std::string(64, '\0'));
  EXPECT_EQ(std::string(entry->Status.LastText3, 64), "3rd" + std::string(61, '\0'));
  EXPECT_EQ(entry->Status.StartKind, 1u);  // the field after the kept message

  // The display attached and let go of the table on this thread; this work
  // area's own attachment and status mutex still work.
  rrxStatusHandle* handle = nullptr;
  ASSERT_EQ(rrxAccessStatusEntry(Name20("CHAN1").c_str(), &handle, &work_), 0u);
  EXPECT_EQ(handle->Entry, entry);
  rrxReleaseStatusEntry(handle, &work_);
}

TEST_F(MessageDisplayTest, ACallerWithoutAnEntryLogsUnderItsFirstInsertAndKeepsNothing) {
  SetLogSize(10);
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);  // keeps the table while the child runs
  Child other = Child::StartRole("claiming_program", {"OTHER"});
  ASSERT_TRUE(AwaitMarker("claimed"));

  xcsDisplayMessageForSubpool(0, 0x20009213, Inserts(0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0);

  EXPECT_EQ(NameInSlot(Log(), 1), "ABCDEFGHIJKLMNOPQRST");
  rrxStatusHandle* handle = nullptr;
  ASSERT_EQ(rrxAccessStatusEntry(Name20("OTHER").c_str(), &handle, &work_), 0u);
  EXPECT_EQ(handle->Entry->Status.Sync.ProcessId, static_cast<uint32_t>(other.pid()));
  EXPECT_EQ(handle->Entry->Status.LastCode, rrcI_CHANNEL_START);
  EXPECT_EQ(TextOf(handle->Entry->Status.LastText1, 64), "OTHER");
  rrxReleaseStatusEntry(handle, &work_);
}

// A channel program connected to a running queue manager.
class ConnectedChannelTest : public yk::testing::QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    ASSERT_TRUE(yk::common::LoadCommonServices());
    yk::mca::ForgetQmIniPath();
    rrxSetTerminate(0);
  }
  void TearDown() override {
    yk::mca::ForgetQmIniPath();
    QMgrTest::TearDown();
  }
};

TEST_F(ConnectedChannelTest, AReportedErrorLandsInTheEntryAndTheLog) {
  SetLogSize(10);
  YKHCONN hconn = StartWithLocalQueue("TARGET.Q");
  ASSERT_NE(hconn, 0);
  BecomeChannelProcess();
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, "QM1");
  rrxOldChannelDef definition = MakeDefinition("TO.QM2", rrxCT_SENDER);
  rrxStatusEntry* entry = nullptr;
  ASSERT_EQ(rriAddStatusEntry(&definition, 1, &entry, &work), 0u);
  ASSERT_EQ(work.Hpool, 1);  // the table of callers with their own connection

  yk::mca::RecordError(&work.Error, rrcE_COMMUNICATIONS_ERROR, 11, 0, "TCP/IP", "partner");
  rrxReportError(static_cast<uint32_t>(work.Hpool), &work.Error, 0xf0000002);

  EXPECT_EQ(entry->Status.LastCode, rrcE_COMMUNICATIONS_ERROR);
  EXPECT_EQ(entry->Status.LastInsert1, 11u);
  EXPECT_EQ(TextOf(entry->Status.LastText1, 64), "TCP/IP");
  EXPECT_EQ(TextOf(entry->Status.LastText2, 64), "partner");

  uint32_t length = 0;
  xcsGetChannelLogData(&length, nullptr, yk::testing::Name48("QM1").c_str());
  ASSERT_EQ(length, 10 * kSlot + 1);
  std::string log(length, '\0');
  xcsGetChannelLogData(&length, log.data(), yk::testing::Name48("QM1").c_str());
  EXPECT_EQ(NameInSlot(log, 0), "TO.QM2");
  EXPECT_EQ(log.substr(45, 32), "0x20009213 0x0000000b 0x00000000");

  // The thread's own connection was not taken away by the display.
  YKHOBJ hobj = OpenQueue(hconn, "TARGET.Q", YKOO_OUTPUT);
  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  int32_t cc = -1, rc = -1;
  YKPUT(hconn, hobj, &md, &pmo, 5, "after", &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << "reason " << rc;

  rrxReleaseStatusTable(&work);
  YKDISC(&hconn, &cc, &rc);
}

}  // namespace
