// Inquire Channel Status over entries made through the status table's own
// calls and records written to the sync store: each channel state is
// reported as its status value, the values of an entry and of a saved
// record come back in their attributes, and only what was asked for.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lib/os/clock.h"
#include "lib/os/window.h"
#include "lib/remote/status_table.h"
#include "lib/yksc/tests/cmdsrv_test_support.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"

namespace yk::cmdsrv::testing {
namespace {

constexpr int32_t kStatus = 42;
constexpr uint32_t kStartTime = 1765746245;  // 2025-12-14 21:04:05 UTC

class ChannelStatusTest : public InProcessTest {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    yk::os::ReloadTimeZone();
    InProcessTest::SetUp();
    if (HasFatalFailure()) return;
    // The command server's pool: the table is the one its inquiries see.
    rrxPrepareWorkArea(&work_, hconn_, "QM1");
    int32_t pool = 0, cc = 0, rc = 0;
    lpiQueryHpool(hconn_, &pool, &cc, &rc);
    work_.Hpool = pool;
    ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
    // This process stands for the channel programs of the running entries:
    // a live channel process owns a channel window.
    static const bool registered =
        yk::os::RegisterWindowClass(yk::mca::kChannelWindowClass, yk::os::DefaultWindowProcedure);
    ASSERT_TRUE(registered);
    window_ = yk::os::CreateWindow(yk::mca::kChannelWindowClass, "channel");
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    if (window_ != 0) yk::os::DestroyWindow(window_);
    rrxReleaseStatusTable(&work_);
    InProcessTest::TearDown();
  }

  // An entry of the channel `name`, claimed as a starting channel does.
  rrxStatusEntry* AddEntry(const std::string& name) {
    rrxOldChannelDef definition{};
    std::memset(&definition, ' ', sizeof definition.Def.ChannelName);
    YKSetField(definition.Def.ChannelName, 20, name.c_str());
    definition.Def.ChannelType = rrxCT_SENDER;
    YKSetField(definition.Def.XmitQName, 48, "XMIT.Q");
    YKSetField(definition.Def.ConnectionName, 264, "partner.example(1414)");
    definition.Def.NonPersistentMsgSpeed = 2;
    rrxStatusEntry* entry = nullptr;
    rriAddStatusEntry(&definition, 1, &entry, &work_);
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }
  // Sets an entry's state; a running entry names this process, a live
  // channel process, as its program. Done once every entry is claimed: a
  // claim takes the entries of the claiming process for ended ones.
  static void SetState(rrxStatusEntry* entry, uint8_t state, bool running) {
    entry->Status.State = state;
    entry->Status.Running = running ? 1 : 0;
    entry->Status.Sync.ProcessId = running ? static_cast<uint32_t>(getpid()) : 0;
  }

  rrxWorkArea work_{};
  yk::os::WindowHandle window_ = 0;
};

TEST_F(ChannelStatusTest, EachStateReported) {
  struct Row {
    const char* name;
    uint8_t state;
    bool running;
    int32_t reported;
  };
  const Row rows[] = {
      {"ST.BINDING", rrxCS_BINDING, true, 1},   {"ST.STARTING", rrxCS_STARTING, true, 2},
      {"ST.READY", rrxCS_READY, true, 3},       {"ST.CLOSING", rrxCS_CLOSING, true, 4},
      {"ST.DISABLED", rrxCS_DISABLED, true, 4}, {"ST.DISABLED.IDLE", rrxCS_DISABLED, false, 6},
      {"ST.RETRY", rrxCS_RETRY, true, 5},       {"ST.REQUESTING", rrxCS_REQUESTING, true, 7},
      {"ST.PAUSED", rrxCS_PAUSED, true, 8},     {"ST.STARTED", rrxCS_STARTED, true, 6},
      {"ST.STOPPED", rrxCS_STOPPED, true, 6},
  };
  std::vector<rrxStatusEntry*> entries;
  for (const Row& row : rows) {
    entries.push_back(AddEntry(row.name));
    ASSERT_NE(entries.back(), nullptr);
  }
  for (size_t i = 0; i < std::size(rows); ++i) SetState(entries[i], rows[i].state, rows[i].running);
  const auto responses = Process(PcfRequest(kStatus).String(3501, "ST*").IntList(1524, {1527, 1542}).Bytes());
  ASSERT_EQ(responses.size(), std::size(rows));
  for (size_t i = 0; i < responses.size(); ++i) {
    const PcfResponse& response = responses[i];
    EXPECT_EQ(response.header.control, i + 1 == responses.size() ? 1 : 0);
    EXPECT_EQ(response.header.msgSeqNumber, static_cast<int32_t>(i + 1));
    // The four always given, then the listed ones, in attribute order.
    EXPECT_EQ(response.Ids(), (std::vector<int32_t>{3501, 3505, 3506, 1523, 1527, 1542}));
    const std::string name = response.Find(3501)->text;
    const Row* row = nullptr;
    for (const Row& r : rows)
      if (name == (std::string(r.name) + std::string(20, ' ')).substr(0, 20)) row = &r;
    ASSERT_NE(row, nullptr) << name;
    SCOPED_TRACE(row->name);
    EXPECT_EQ(response.Find(1527)->value, row->reported);
    EXPECT_EQ(response.Find(1542)->value, row->running ? 3 : 0);
    EXPECT_EQ(response.Find(1523)->value, 1011);
  }
}

TEST_F(ChannelStatusTest, ValuesOfAnEntryAndOfItsSavedRecord) {
  rrxStatusEntry* entry = AddEntry("VAL.SDR");
  ASSERT_NE(entry, nullptr);
  SetState(entry, rrxCS_READY, true);
  rrxChannelSync& sync = entry->Status.Sync;
  sync.Counters[0] = 100;
  sync.Counters[1] = 4096;
  sync.LastSeqNumber = 100;
  sync.StartTime = kStartTime;
  sync.ThreadId = 0xAB;
  const uint8_t luw[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  std::memcpy(sync.LastLuwId, luw, 8);

  auto responses = Process(PcfRequest(kStatus).String(3501, "VAL.SDR").IntList(1524, {1009}).Bytes());
  ExpectExchange(responses, kStatus, {{0, 0, 1, {}, false}});
  ASSERT_EQ(responses.size(), 1u);
  const PcfResponse& current = responses[0];
  EXPECT_EQ(current.parameters.size(), 27u);
  EXPECT_EQ(current.Find(3505)->text, "XMIT.Q" + std::string(42, ' '));
  EXPECT_EQ(current.Find(1527)->value, 3);
  EXPECT_EQ(current.Find(1534)->value, 100);
  EXPECT_EQ(current.Find(1535)->value, 4096);
  EXPECT_EQ(current.Find(1529)->value, 100);
  EXPECT_EQ(current.Find(3531)->text, "0123456789ABCDEF");
  EXPECT_EQ(current.Find(3528)->text, "21.04.05");
  EXPECT_EQ(current.Find(3529)->text, "2025-12-14  ");
  EXPECT_EQ(current.Find(3524)->text, std::string(8, ' '));  // no message yet
  char job[29];
  std::snprintf(job, sizeof job, "%08X000000AB            ", static_cast<unsigned>(getpid()));
  EXPECT_EQ(current.Find(3530)->text, job);
  EXPECT_EQ(current.Find(1542)->value, 3);

  // Without a list only the four that name the channel come back.
  responses = Process(PcfRequest(kStatus).String(3501, "VAL.SDR").Bytes());
  ExpectExchange(responses, kStatus, {{0, 0, 1, {}, false}});
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].Ids(), (std::vector<int32_t>{3501, 3505, 3506, 1523}));
  EXPECT_EQ(responses[0].Find(3506)->text, "partner.example(1414)" + std::string(243, ' '));
  EXPECT_EQ(responses[0].Find(1523)->value, 1011);

  // A filter on another transmission queue matches nothing.
  ExpectExchange(Process(PcfRequest(kStatus).String(3501, "VAL*").String(3505, "OTHER.Q").Bytes()), kStatus,
                 {{2, 3065, 0}, {2, 3008, 1}});

  // The saved status: only the ten attributes the sync store keeps.
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindLocal, "SYSTEM.CHANNEL.SYNCQ"), 0);
  rrxSyncHandle* store = nullptr;
  ASSERT_EQ(rrxOpenSync(2, 0, &store, &work_), 0u);
  std::vector<uint8_t> bytes(rrxSyncRecordBase, 0);
  auto* record = reinterpret_cast<rrxChannelSync*>(bytes.data());
  YKSetField(record->XmitQName, 48, "XMIT.Q");
  YKSetField(record->ChannelName, 20, "VAL.SDR");
  YKSetField(record->ConnectionName, 264, "partner.example(1414)");
  record->InDoubt = 'N';
  record->Length = static_cast<uint16_t>(bytes.size());
  record->LastSeqNumber = 100;
  ASSERT_EQ(rrxWriteSync(store, record, 0, &work_), 0u);
  int32_t cc = 0, rc = 0;
  YKCMIT(hconn_, &cc, &rc);
  rrxCloseSync(store, &work_);
  responses = Process(PcfRequest(kStatus).String(3501, "VAL*").Integer(1523, 1012).IntList(1524, {1009}).Bytes());
  ExpectExchange(responses, kStatus, {{0, 0, 1, {}, false}});
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].Ids(),
            (std::vector<int32_t>{3501, 3505, 3506, 1523, 1528, 1529, 3531, 1531, 1532, 3532}));
  EXPECT_EQ(responses[0].Find(1523)->value, 1012);
  EXPECT_EQ(responses[0].Find(1529)->value, 100);
  responses = Process(PcfRequest(kStatus).String(3501, "VAL*").Integer(1523, 1012).Bytes());
  ExpectExchange(responses, kStatus, {{0, 0, 1, {}, false}});
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].Ids(), (std::vector<int32_t>{3501, 3505, 3506, 1523}));
  EXPECT_EQ(responses[0].Find(1523)->value, 1012);
}

}  // namespace
}  // namespace yk::cmdsrv::testing
