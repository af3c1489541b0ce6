// Channels, channel groups, the listener and the status poll against the
// real programs: definitions read and rewritten, a group started and
// stopped between two installations on loopback TCP, the poll with the
// clock moved, and the group's record.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "cmd/servers/tests/peer_installation.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/start_stop_block.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "gui/panel/model/tests/partner_support.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/clock.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/tcp.h"
#include "lib/os/thread.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykmca.h"

namespace yk::panel::testing {
namespace {

using yk::testing::WaitUntil;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string QMgrDirectory(const std::string& name) {
  char directory[261] = {};
  ZYKUIniGetQueueManagerPath(0, Field(name).c_str(), directory, sizeof directory);
  return directory;
}

// The stored definition of `channel` of the running queue manager.
std::vector<uint8_t> StoredDefinition(const std::string& qmgr, const std::string& channel) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  rrxChannelDefHandle* handle = nullptr;
  std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
  if (rrxOpenChannelDef(1, qmgr.c_str(), nullptr, &handle, &work) != 0) return {};
  uint16_t length = static_cast<uint16_t>(record.size());
  const std::string name = ChannelNameField(channel);
  const uint32_t read = rrxReadChannelDef(handle, name.c_str(), 0, &length, record.data(), &work);
  rrxCloseChannelDef(handle, &work);
  if (read != 0) return {};
  record.resize(length);
  return record;
}

// Rewrites the stored definition with a heartbeat, a batch interval and
// further message exits (after its first) that the caller form cannot carry.
void AddStoredOnlyFields(const std::string& qmgr, const std::string& channel,
                         const std::vector<std::string>& more_exits = {"second"}) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  rrxChannelDefHandle* handle = nullptr;
  ASSERT_EQ(rrxOpenChannelDef(2, qmgr.c_str(), nullptr, &handle, &work), 0u);
  std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
  uint16_t length = static_cast<uint16_t>(record.size());
  const std::string name = ChannelNameField(channel);
  ASSERT_EQ(rrxReadChannelDef(handle, name.c_str(), 0, &length, record.data(), &work), 0u);
  record.resize(length);
  auto* stored = reinterpret_cast<rrxStoredChannelDef*>(record.data());
  stored->Def.HeartbeatInterval = 301;
  stored->Def.BatchInterval = 50;
  // The message-exit list is the first: its first entry, then the others.
  std::vector<uint8_t> lists(record.begin() + sizeof(rrxStoredChannelDef), record.end());
  std::vector<uint8_t> entries;
  for (const std::string& exit : more_exits) {
    entries.insert(entries.end(), exit.begin(), exit.end());
    entries.push_back(rrxExitEntryEnd);
  }
  lists.insert(std::find(lists.begin(), lists.end(), rrxExitListEnd), entries.begin(), entries.end());
  record.resize(sizeof(rrxStoredChannelDef));
  record.insert(record.end(), lists.begin(), lists.end());
  reinterpret_cast<rrxStoredChannelDef*>(record.data())->ExitListsLen = static_cast<uint32_t>(lists.size());
  EXPECT_EQ(rrxWriteChannelDef(handle, record.data(), &work), 0u);
  rrxCloseChannelDef(handle, &work);
}

class ChannelTest : public ModelTest {
 protected:
  // QMA running with the transmission queue QMB and the sender A.TO.B (with
  // `attributes`) to a loopback port nobody listens on; QMA's model.
  void DefineLoneSender(const std::string& attributes, std::unique_ptr<CYKQueueManager>* qmgr) {
    ASSERT_TRUE(StartWithYkrun("QMA"));
    ASSERT_EQ(Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                   "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMB) " +
                   attributes + " +\n  CONNAME('127.0.0.1(" + std::to_string(FreePort()) + ")')\n"),
              0)
        << ScriptLog("QMA");
    *qmgr = StartedModel("QMA");
  }
};

TEST_F(ChannelTest, ADefinitionIsCopiedInAndRewrittenKeepingWhatItDoesNotShow) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                 "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('127.0.0.1(1414)') XMITQ(QMB) +\n"
                 "  DESCR('to b') BATCHSZ(40) DISCINT(600) SHORTRTY(3) SHORTTMR(60) LONGRTY(5) LONGTMR(1200) +\n"
                 "  SEQWRAP(999999) MAXMSGL(4096) CONVERT(NO) MCATYPE(PROCESS) MCAUSER('mcau') +\n"
                 "  USERID('uid') PASSWORD('pw1') MSGEXIT('mexit') MSGDATA('mdata') SENDEXIT('sexit') +\n"
                 "  SENDDATA('sdata') RCVEXIT('rexit') RCVDATA('rdata') SCYEXIT('yexit') SCYDATA('ydata') +\n"
                 "  MODENAME('mode') TPNAME('tp') NPMSPEED(NORMAL)\n"),
            0)
      << ScriptLog("QMA");
  AddStoredOnlyFields("QMA", "A.TO.B");
  auto qmgr = ModelOf("QMA");
  // Names padded with blanks or NULs find the definition alike.
  for (const std::string& name : {std::string("A.TO.B"), Field("A.TO.B", 20), std::string("A.TO.B\0\0\0", 9)}) {
    CYKChannel channel;
    channel.SetName(name);
    channel.SetOwningQueueManager(qmgr.get());
    ASSERT_EQ(channel.LoadYKAttributes(), 1) << name;
    EXPECT_EQ(channel.XmitQueue, Field("QMB")) << name;
  }
  CYKChannel channel;
  channel.SetName("A.TO.B");
  channel.SetOwningQueueManager(qmgr.get());
  ASSERT_EQ(channel.LoadYKAttributes(), 1);
  EXPECT_EQ(TrimRight(channel.ConnectionName), "127.0.0.1(1414)");
  EXPECT_EQ(channel.BatchSize, 40);
  EXPECT_EQ(channel.DiscInterval, 600);
  EXPECT_EQ(channel.ShortRetryCount, 3);
  EXPECT_EQ(channel.ShortRetryInterval, 60);
  EXPECT_EQ(channel.LongRetryCount, 5);
  EXPECT_EQ(channel.LongRetryInterval, 1200);
  EXPECT_EQ(channel.SeqWrap, 999999);
  EXPECT_EQ(channel.MaxMsgLength, 4096);
  EXPECT_EQ(channel.DataConversion, 0);
  EXPECT_EQ(TrimRight(channel.McaName), "");
  EXPECT_EQ(TrimRight(channel.McaUser), "mcau");
  EXPECT_EQ(TrimRight(channel.UserId), "uid");
  EXPECT_EQ(TrimRight(channel.Password), "pw1");
  EXPECT_EQ(TrimRight(channel.MsgExit), "mexit");
  EXPECT_EQ(TrimRight(channel.MsgExitData), "mdata");
  EXPECT_EQ(TrimRight(channel.SendExit), "sexit");
  EXPECT_EQ(TrimRight(channel.SendExitData), "sdata");
  EXPECT_EQ(TrimRight(channel.RcvExit), "rexit");
  EXPECT_EQ(TrimRight(channel.RcvExitData), "rdata");
  EXPECT_EQ(TrimRight(channel.ScyExit), "yexit");
  EXPECT_EQ(TrimRight(channel.ScyExitData), "ydata");
  EXPECT_EQ(TrimRight(channel.ModeName), "mode");
  EXPECT_EQ(TrimRight(channel.TpName), "tp");
  EXPECT_EQ(channel.PutAuthority, 1);
  EXPECT_EQ(channel.NonPersistentMsgSpeed, 1);
  EXPECT_EQ(TrimRight(channel.GetDescription()), "to b");

  channel.BatchSize = 25;
  channel.SetDescription("changed");
  channel.ConnectionName = "127.0.0.1(2000)";
  channel.SendExit = "sexit2";
  EXPECT_EQ(channel.SaveYKAttributes(), 1);
  const std::vector<uint8_t> stored = StoredDefinition("QMA", "A.TO.B");
  ASSERT_FALSE(stored.empty());
  const auto* definition = reinterpret_cast<const rrxStoredChannelDef*>(stored.data());
  EXPECT_EQ(definition->Def.HeartbeatInterval, 301u);
  EXPECT_EQ(definition->Def.BatchInterval, 50u);
  EXPECT_EQ(std::string(definition->Def.Password, 3), "pw1");
  const std::string lists(stored.begin() + sizeof(rrxStoredChannelDef), stored.end());
  // The message-exit list keeps both its entries, the first as it was.
  const std::string message_exits = lists.substr(0, lists.find('\x01'));
  EXPECT_EQ(message_exits.rfind("mexit", 0), 0u) << message_exits;
  EXPECT_NE(message_exits.find("\x02second\x02"), std::string::npos) << message_exits;
  EXPECT_NE(lists.find("sexit2"), std::string::npos);
  ASSERT_EQ(Play("DISPLAY CHANNEL(A.TO.B) BATCHSZ DESCR CONNAME\n"), 0);
  const std::string log = ScriptLog("QMA");
  EXPECT_NE(log.find("BATCHSZ(25)"), std::string::npos) << log;
  EXPECT_NE(log.find("DESCR(changed)"), std::string::npos) << log;
  EXPECT_NE(log.find("CONNAME(127.0.0.1(2000))"), std::string::npos) << log;
}

// A definition with more exits than one of each kind can hold more list
// bytes than the readers of the 1560-byte form take in: it is listed and
// read like any other, and so are the definitions after it.
TEST_F(ChannelTest, ADefinitionWithLongExitListsIsListedAndReadAndSoAreThoseAfterIt) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                 "DEFINE CHANNEL(A.FIRST) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('127.0.0.1(1)') XMITQ(QMB) +\n"
                 "  DESCR('first')\n"
                 "DEFINE CHANNEL(B.LONG) CHLTYPE(SVR) TRPTYPE(TCP) XMITQ(QMB) DESCR('long') +\n"
                 "  MSGEXIT('mexit') MSGDATA('mdata') SENDEXIT('sexit') BATCHSZ(33)\n"
                 "DEFINE CHANNEL(C.LAST) CHLTYPE(RCVR) TRPTYPE(TCP) DESCR('last') MSGEXIT('cexit')\n"),
            0)
      << ScriptLog("QMA");
  AddStoredOnlyFields("QMA", "B.LONG", std::vector<std::string>(12, std::string(120, 'x')));
  {
    // The 1560-byte form's reader takes it, with its first exit.
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1);
    rrxChannelDefHandle* handle = nullptr;
    ASSERT_EQ(rrxOpenChannelDef(1, "QMA", nullptr, &handle, &work), 0u);
    rrxOldChannelDef form{};
    uint16_t length = sizeof form;
    EXPECT_EQ(rrxReadOldChannelDef(handle, ChannelNameField("B.LONG").c_str(), 0, &length, &form, &work), 0u);
    EXPECT_EQ(std::string(form.Def.MsgExit, 5), "mexit");
    rrxCloseChannelDef(handle, &work);
  }
  auto qmgr = ModelOf("QMA");
  ASSERT_EQ(qmgr->LoadChannels(0), 1);
  struct Row {
    const char* name;
    int32_t type;
    const char* description;
    const char* msg_exit;
  };
  for (const Row& row : {Row{"A.FIRST", 1, "first", ""}, Row{"B.LONG", 2, "long", "mexit"},
                         Row{"C.LAST", 3, "last", "cexit"}}) {
    const CYKChannel* listed = qmgr->FindChannel(row.name);
    ASSERT_NE(listed, nullptr) << row.name;
    EXPECT_EQ(listed->GetChannelType(), row.type) << row.name;
    EXPECT_EQ(TrimRight(listed->GetDescription()), row.description) << row.name;
    CYKChannel channel;
    channel.SetName(row.name);
    channel.SetOwningQueueManager(qmgr.get());
    ASSERT_EQ(channel.LoadYKAttributes(), 1) << row.name;
    EXPECT_EQ(TrimRight(channel.GetDescription()), row.description) << row.name;
    EXPECT_EQ(TrimRight(channel.MsgExit), row.msg_exit) << row.name;
  }
  EXPECT_EQ(qmgr->GetChannelCount(), 3);
  // The long one shows its first exit of each kind, as a short one does.
  CYKChannel channel;
  channel.SetName("B.LONG");
  channel.SetOwningQueueManager(qmgr.get());
  ASSERT_EQ(channel.LoadYKAttributes(), 1);
  EXPECT_EQ(TrimRight(channel.MsgExitData), "mdata");
  EXPECT_EQ(TrimRight(channel.SendExit), "sexit");
  EXPECT_EQ(TrimRight(channel.RcvExit), "");
  EXPECT_EQ(TrimRight(channel.XmitQueue), "QMB");
  EXPECT_EQ(channel.BatchSize, 33);
}

TEST_F(ChannelTest, NoTraceLineShowsThePassword) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                 "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('127.0.0.1(1)') XMITQ(QMB) +\n"
                 "  USERID('uid') PASSWORD('Xyzzy9')\n"),
            0)
      << ScriptLog("QMA");
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  char points[16][20] = {};
  uint32_t handle = 0;
  KvrtTrcInit("ykpanel", points, 0xFFFF, 0, &handle);
  ASSERT_NE(handle, 0u);
  host.trace_handle = handle;
  auto qmgr = StartedModel("QMA");
  CYKChannel* channel = qmgr->FindChannel("A.TO.B");
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->LoadYKAttributes(), 1);
  EXPECT_EQ(TrimRight(channel->Password), "Xyzzy9");
  channel->BatchSize = 10;
  EXPECT_EQ(channel->SaveYKAttributes(), 1);
  CYKAttribute row;
  row.ValueType = CYKAttribute::kPasswordValueType;
  row.CurrentText = channel->Password;
  KvrtTrcMsg(("attribute row " + row.ShownText()).c_str(), 1, 0, handle);
  qmgr->Disconnect();
  host.trace_handle = 0;
  KvrtTrcTerm("ykpanel", &handle);
  ASSERT_TRUE(collector.WaitForRecords([](const auto& records) {
    for (const auto& record : records) {
      if (yk::trace::testing::TextOf(record).find("attribute row") != std::string::npos) return true;
    }
    return false;
  }));
  const std::vector<std::string> lines = collector.Lines();
  EXPECT_GT(lines.size(), 10u);
  bool saw_save = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Xyzzy9"), std::string::npos) << line;
    saw_save = saw_save || line.find("leaving SaveYKAttributes, fRC=1") != std::string::npos;
  }
  EXPECT_TRUE(saw_save);
}

TEST_F(ChannelTest, AMissingDefinitionIsNeitherReadNorWritten) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE CHANNEL(GONE) CHLTYPE(RCVR) TRPTYPE(TCP)\nDELETE CHANNEL(GONE)\n"), 0) << ScriptLog("QMA");
  auto qmgr = ModelOf("QMA");
  const std::string file = QMgrDirectory("QMA") + "ZYKRFCDA.DAT";
  const std::string before = FileBytes(file);
  CYKChannel channel;
  channel.SetName("GONE");
  channel.SetOwningQueueManager(qmgr.get());
  channel.BatchSize = 77;
  EXPECT_EQ(channel.LoadYKAttributes(), 0);
  EXPECT_EQ(channel.BatchSize, 77);
  EXPECT_EQ(channel.SaveYKAttributes(), 0);
  EXPECT_EQ(FileBytes(file), before);
}

// The group's record: at most 8 names of 20 characters and a NUL each.
TEST_F(ChannelTest, AGroupSavesAtMostEightNamesInTheirSlots) {
  QueueManagerRecord qmgr{};
  std::memcpy(qmgr.Name, Field("QMG").data(), 48);
  std::memcpy(qmgr.Description, Field("", 64).data(), 64);
  ASSERT_EQ(ZYKURegAddQueueManager(0, &qmgr), 0);
  ChannelGroupRecord record{};
  std::memcpy(record.Name, Field("G").data(), 48);
  std::memcpy(record.QMgrName, Field("QMG").data(), 48);
  record.ListenerStopTime = 4242;
  ASSERT_EQ(ZYKURegAddChannelGroup(0, &record), 0);
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMG").c_str(), Field("G").c_str(), &index), 0);
  ChannelGroupRecord before{};
  ASSERT_EQ(ZYKURegGetChannelGroup(0, index, &before), 0);

  CYKChannelGroup group(before);
  group.SetRegistryIndex(index);
  group.SetDescription("nine channels");
  const std::string long_name(47, 'L');
  group.AddChannel(long_name);
  for (int i = 1; i < 9; ++i) group.AddChannel("CH" + std::to_string(i));
  EXPECT_EQ(group.GetChannelCount(), 9);
  group.SaveAttributes();

  ChannelGroupRecord after{};
  ASSERT_EQ(ZYKURegGetChannelGroup(0, index, &after), 0);
  EXPECT_EQ(after.ChannelCount, 8);
  EXPECT_EQ(std::string(after.Channels[0], 21), std::string(20, 'L') + '\0');
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(std::string(after.Channels[i], 21), Field("CH" + std::to_string(i), 20) + '\0');
  }
  EXPECT_EQ(std::string(after.Description, 64), Field("nine channels", 64));
  EXPECT_EQ(std::memcmp(&after.Reserved1, &before.Reserved1, sizeof after - offsetof(ChannelGroupRecord, Reserved1)),
            0);
  // Read back: the same names; a slot reads as its 20 characters whatever
  // its 21st byte holds.
  after.Channels[1][20] = 'X';
  CYKChannelGroup reread(after);
  for (int i = 0; i < after.ChannelCount; ++i) reread.AddChannel(std::string(after.Channels[i], 20));
  std::string name;
  ASSERT_EQ(reread.GetChannel(0, &name), 1);
  EXPECT_EQ(name, std::string(20, 'L'));
  ASSERT_EQ(reread.GetChannel(1, &name), 1);
  EXPECT_EQ(name, Field("CH1", 20));
  EXPECT_EQ(reread.GetChannel(8, &name), 0);
  EXPECT_EQ(reread.IsChannelInGroup("CH7"), 1);
  EXPECT_EQ(reread.IsChannelInGroup("CH8"), 0);
}

// A group record cut short (too short to hold its delete mark) cannot be
// read, so a save leaves its bytes as they were instead of writing a record
// built from zeros.
TEST_F(ChannelTest, AGroupRecordCutShortIsLeftAsItWas) {
  QueueManagerRecord qmgr{};
  std::memcpy(qmgr.Name, Field("QMG").data(), 48);
  std::memcpy(qmgr.Description, Field("", 64).data(), 64);
  ASSERT_EQ(ZYKURegAddQueueManager(0, &qmgr), 0);
  ChannelGroupRecord record{};
  std::memcpy(record.Name, Field("G").data(), 48);
  std::memcpy(record.QMgrName, Field("QMG").data(), 48);
  ASSERT_EQ(ZYKURegAddChannelGroup(0, &record), 0);
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMG").c_str(), Field("G").c_str(), &index), 0);
  ChannelGroupRecord stored{};
  ASSERT_EQ(ZYKURegGetChannelGroup(0, index, &stored), 0);

  auto key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  ASSERT_TRUE(key);
  const std::string value = "ChannelGroup_" + std::to_string(index);
  const std::string short_bytes(reinterpret_cast<const char*>(&stored), 100);
  ASSERT_EQ(key.SetBinary(value, short_bytes), os::RegStatus::Ok);

  CYKChannelGroup group(stored);
  group.SetRegistryIndex(index);
  group.SetDescription("changed");
  group.AddChannel("CH1");
  group.SaveAttributes();
  const auto after = key.QueryValue(value);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->bytes, short_bytes);
}

// The summary of channels outside a group, from the states the poll left.
TEST_F(ChannelTest, ChannelsOutsideTheGroupSumUp) {
  CYKQueueManager qmgr;
  CYKChannelGroup group;
  group.AddChannel("IN.GROUP");
  struct Case {
    const char* name;
    int32_t type;
    int32_t status;
    int32_t in_table;
    bool not_started;
    int32_t expected;
  };
  const Case cases[] = {
      {"RUNNING", 1, 2, 1, false, 2},      {"IN.ERROR", 1, 3, 1, false, 3},
      {"STARTING", 1, 1, 1, false, 1},     {"NOT.STARTED", 1, 3, 0, true, 3},
      {"RCVR.NO.ENTRY", 3, 1, 0, false, 2}, {"SDR.NO.ENTRY", 1, 1, 0, false, 1},
      {"IN.GROUP", 1, 3, 1, false, 2},     {"STOPPED", 1, 0, 1, false, 2},
  };
  for (const Case& c : cases) {
    CYKQueueManager own;
    auto channel = std::make_unique<CYKChannel>();
    channel->SetName(c.name);
    channel->SetChannelType(c.type);
    channel->SetInStatusTable(c.in_table);
    channel->SetStatus(c.status);
    if (c.not_started) channel->SetNotStarted(&own);
    own.AddChannel(std::move(channel));
    EXPECT_EQ(own.GetStatusOfChannelsNotInGroup(&group), c.expected) << c.name;
  }
}

TEST_F(ChannelTest, AStoppedQueueManagerReadsNothingAndShowsItsChannelsStopped) {
  auto qmgr = std::make_unique<CYKQueueManager>();
  qmgr->SetName(Field("QMX"));
  auto channel = std::make_unique<CYKChannel>();
  channel->SetName("S");
  channel->SetStatus(kStatusRunning);
  CYKChannel* kept = channel.get();
  qmgr->AddChannel(std::move(channel));
  EXPECT_EQ(qmgr->GetChannelsStatus(), 0);
  EXPECT_EQ(kept->GetStatus(), kStatusStopped);
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
}

// A sender whose partner does not answer: its program ends and the poll
// restarts it after its short retry interval.
TEST_F(ChannelTest, APollRestartsAHaltedSenderWhenItsIntervalHasRunOut) {
  std::unique_ptr<CYKQueueManager> qmgr;
  ASSERT_NO_FATAL_FAILURE(DefineLoneSender("SHORTRTY(3) SHORTTMR(60) LONGRTY(0)", &qmgr));
  int32_t cc = -1, rc = -1;
  CYKChannel* sender = qmgr->FindChannel("A.TO.B");
  ASSERT_NE(sender, nullptr);
  sender->Start(&cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  // Its program tries, fails and ends.
  ASSERT_TRUE(WaitUntil(
      [&] {
        qmgr->GetChannelsStatus();
        return sender->IsInStatusTable() != 0 && sender->GetRestartTime() != 0;
      },
      std::chrono::seconds(60)));
  const time_t due = sender->GetRestartTime();
  const int32_t retries = sender->ShortRetriesLeft;
  EXPECT_GT(retries, 0);
  EXPECT_EQ(sender->GetStatus(), kStatusInTransition);
  os::SetClockForTests(os::WallTime(std::chrono::seconds(due - 60)));
  EXPECT_EQ(host.tick_count.load(), 300 - 60 + static_cast<int32_t>(0));
  // Not yet due: nothing is restarted.
  os::SetClockForTests(os::WallTime(std::chrono::seconds(due - 1)));
  qmgr->GetChannelsStatus();
  EXPECT_EQ(sender->GetRestartTime(), due);
  EXPECT_EQ(host.tick_count.load(), 299);
  EXPECT_EQ(sender->ShortRetriesLeft, retries);
  // Due: one restart, which spends a short retry.
  os::SetClockForTests(os::WallTime(std::chrono::seconds(due)));
  qmgr->GetChannelsStatus();
  EXPECT_EQ(sender->GetStatus(), kStatusInTransition);
  ASSERT_TRUE(WaitUntil(
      [&] {
        qmgr->GetChannelsStatus();
        return sender->ShortRetriesLeft == retries - 1;
      },
      std::chrono::seconds(60)));
  EXPECT_NE(sender->GetStatus(), kStatusRunning);
  os::ResetClockForTests();
  qmgr->Disconnect();
}

// The identifiers after the status copy are read only as far as the
// 2248-byte entry buffer goes, whatever length the entry claims.
TEST_F(ChannelTest, ThePollReadsIdentifiersOnlyWithinItsBuffer) {
  std::unique_ptr<CYKQueueManager> qmgr;
  ASSERT_NO_FATAL_FAILURE(DefineLoneSender("SHORTRTY(0) LONGRTY(0)", &qmgr));
  CYKChannel* sender = qmgr->FindChannel("A.TO.B");
  ASSERT_NE(sender, nullptr);
  int32_t cc = -1, rc = -1;
  sender->Start(&cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  // Its program fails to connect and ends: nothing writes the entry any more.
  ASSERT_TRUE(WaitUntil(
      [&] {
        qmgr->GetChannelsStatus();
        return sender->IsInStatusTable() != 0 && sender->GetStatus() == kStatusError &&
               rrxGetHwndFromClass("zykChannelWindowClass", 0) == 0;
      },
      std::chrono::seconds(60)));

  const int32_t hconn = qmgr->GetConnectionHandle(1);
  ASSERT_NE(hconn, 0);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, Field("QMA").c_str());
  ASSERT_EQ(rrxAccessStatusTable(1, &work), 0u);
  rrxStatusHandle* entry = nullptr;
  ASSERT_EQ(rrxAccessStatusEntry(ChannelNameField("A.TO.B").c_str(), &entry, &work), 0u);
  rrxChannelSync& sync = entry->Entry->Status.Sync;
  sync.MsgIds[0] = 0xAB;
  sync.MsgIds[1] = 0xCD;
  // The two bytes of the copy, then the cleared rest of the buffer.
  const std::string first_id = "ABCD" + std::string(44, '0');
  struct Case {
    uint16_t length;
    int32_t ids;
  };
  const Case cases[] = {{0, 0}, {23, 0}, {24, 1}, {48, 1}, {2220, 1}, {0xFFFF, 1}};
  for (const Case& c : cases) {
    sync.MsgIdBytes = c.length;
    ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
    EXPECT_EQ(sender->IdCount, c.ids) << c.length;
    ASSERT_EQ(sender->IdList.size(), static_cast<size_t>(c.ids)) << c.length;
    if (c.ids > 0) {
      EXPECT_EQ(sender->IdList[0], first_id) << c.length;
    }
  }
  sync.MsgIdBytes = 0;
  rrxReleaseStatusEntry(entry, &work);
  rrxReleaseStatusTable(&work);
  qmgr->Disconnect();
}

// A stopped sender is disabled: the poll never restarts it and shows it in
// error once no program works on it.
TEST_F(ChannelTest, AStoppedSenderIsNeverRestarted) {
  std::unique_ptr<CYKQueueManager> qmgr;
  ASSERT_NO_FATAL_FAILURE(DefineLoneSender("SHORTRTY(3) SHORTTMR(1)", &qmgr));
  CYKChannel* sender = qmgr->FindChannel("A.TO.B");
  ASSERT_NE(sender, nullptr);
  int32_t cc = -1, rc = -1;
  sender->Stop(&cc, &rc);
  EXPECT_EQ(sender->GetStatus(), kStatusStopped);
  os::SetClockForTests(os::Now());
  for (int poll = 0; poll < 3; ++poll) {
    ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
    EXPECT_EQ(sender->IsInStatusTable(), 1);
    EXPECT_EQ(sender->StateText, "YKCHS_STOPPED");
    EXPECT_EQ(sender->GetStatus(), kStatusError);
    EXPECT_EQ(sender->GetRestartTime(), 0);
    os::AdvanceClockForTests(std::chrono::seconds(120));
  }
  os::ResetClockForTests();
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);
  qmgr->Disconnect();
}

TEST_F(GroupTest, AGroupStartsItsSenderAcrossToAPartnerAndStopsIt) {
  const uint16_t port = StartPartner();
  ASSERT_NE(port, 0);
  DefineA(port);
  auto qmgr = StartedModel("QMA");
  int32_t cc = -1, rc = -1;
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.AddChannel("A.TO.B");
  group.AddChannel("B.TO.A");
  StartStopBlock block;
  ASSERT_TRUE(block.CreateEvents());
  {
    FakeProgressWindow window(&block, true);
    host.tick_limit = 300;
    group.Start(&cc, &rc, &block);
    EXPECT_EQ(cc, 0);
    EXPECT_EQ(rc, 0);
    // One finished step for the sender, none for the receiver.
    EXPECT_EQ(window.Steps(), 1u);
    for (const auto& note : window.Notes()) EXPECT_EQ(note.type, kTypeChannel);
  }
  EXPECT_EQ(host.tick_count.load(), 295);
  EXPECT_EQ(qmgr->FindChannel("A.TO.B")->GetStatus(), kStatusRunning);
  EXPECT_EQ(qmgr->FindChannel("B.TO.A")->GetStatus(), kStatusStopped);
  EXPECT_EQ(group.GetStatus(), kStatusRunning);

  ASSERT_EQ(PutPersistent("TO.B", 100), 0);
  EXPECT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 100; }, std::chrono::seconds(60)));
  qmgr->GetChannelsStatus();
  group.UpdateStatus();
  EXPECT_EQ(group.GetStatus(), kStatusRunning);

  os::SetClockForTests(os::WallTime(std::chrono::seconds(1'900'000'000)));
  group.Stop(&cc, &rc, nullptr);
  os::ResetClockForTests();
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(group.GetStatus(), kStatusStopped);
  EXPECT_EQ(group.GetStopTime(), 1'900'000'000);
  EXPECT_EQ(qmgr->FindChannel("A.TO.B")->GetStatus(), kStatusStopped);
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);
  qmgr->Disconnect();
}

// A progress window that never acknowledges holds each step for its bounds
// only: the start still ends.
TEST_F(GroupTest, AWindowThatNeverAcknowledgesDoesNotHoldTheStart) {
  DefineA(FreePort());
  auto qmgr = StartedModel("QMA");
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.AddChannel("A.TO.B");
  StartStopBlock block;
  ASSERT_TRUE(block.CreateEvents());
  FakeProgressWindow window(&block, false);
  int32_t cc = -1, rc = -1;
  group.Start(&cc, &rc, &block);
  EXPECT_EQ(window.Steps(), 1u);
  EXPECT_EQ(window.Notes().size(), 2u);
  EXPECT_FALSE(block.AckEvent.IsSet());
  qmgr->Disconnect();
}

TEST_F(GroupTest, AListenerWhosePortIsTakenFailsTheGroup) {
  // The port is held open by this test while the group starts.
  os::UniqueDescriptor holder;
  ASSERT_EQ(os::TcpOpen(&holder), 0);
  ASSERT_EQ(os::TcpBind(holder.get(), {os::kTcpAnyAddress, 0}), 0);
  ASSERT_EQ(os::TcpListen(holder.get(), 1), 0);
  os::TcpEndpoint local;
  ASSERT_EQ(os::TcpLocalEndpoint(holder.get(), &local), 0);
  DefineA(local.port);
  const auto key = os::RegistryKey::Open(os::kProductKey);
  std::ofstream(key.QueryString("DataDir").value_or("") + "/qm.ini", std::ios::app)
      << "TCP:\n   PORT=" << local.port << "\n";
  auto qmgr = StartedModel("QMA");
  int32_t cc = -1, rc = -1;
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.SetStartListener(1);
  group.AddChannel("B.TO.A");
  // Listener UpdateStatus before any start changes nothing.
  group.GetListener()->SetStatus(kStatusInTransition);
  group.GetListener()->UpdateStatus();
  EXPECT_EQ(group.GetListener()->GetStatus(), kStatusInTransition);
  group.Start(&cc, &rc, nullptr);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(rc, 9996);
  EXPECT_EQ(group.GetStatus(), kStatusError);
  EXPECT_EQ(group.GetUserStatus(), Shown(985));
  EXPECT_EQ(group.GetListener()->GetStatus(), kStatusError);
  qmgr->Disconnect();
}

// B running, and A's sender A.TO.B (with `sender_extra`) started through
// A's model until its program runs; then that program is killed with
// SIGKILL, has ended, and the queue manager has run its connection down.
class KilledSenderTest : public GroupTest {
 protected:
  void KillRunningSender(const std::string& sender_extra) {
    port_ = StartPartner();
    ASSERT_NE(port_, 0);
    DefineA(port_, sender_extra);
    qmgr_ = StartedModel("QMA");
    sender_ = qmgr_->FindChannel("A.TO.B");
    ASSERT_NE(sender_, nullptr);
    int32_t cc = -1, rc = -1;
    sender_->Start(&cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
    ASSERT_TRUE(WaitUntil(
        [&] {
          qmgr_->GetChannelsStatus();
          return sender_->GetStatus() == kStatusRunning && sender_->AgentProcessId > 0;
        },
        std::chrono::seconds(60)));
    killed_ = os::ProcessFromPid(sender_->AgentProcessId);
    ASSERT_TRUE(killed_);
    ASSERT_EQ(os::TerminateProcess(killed_), 0);
    ASSERT_EQ(os::WaitForProcess(killed_, 60'000), os::ProcessWait::Ended);
    // The queue manager runs the killed program's connection down only
    // after its process has ended; until then that program's handle still
    // reads the transmission queue, and a start finds the queue in use.
    // A restart comes a retry interval after the end, so a test that moves
    // the clock there waits for the rundown that the interval gives.
    ASSERT_TRUE(WaitUntil([] { return InputHandles("QMB") == 0; }, std::chrono::seconds(60)))
        << "the killed program's handle on QMB is still open";
  }

  uint16_t port_ = 0;
  std::unique_ptr<CYKQueueManager> qmgr_;
  CYKChannel* sender_ = nullptr;
  os::ProcessId killed_;
};

// A sender whose program is killed while it still has retries: the next
// poll shows it halted with a restart time, nothing is restarted before it,
// and one restart at it starts a new channel program.
TEST_F(KilledSenderTest, WithRetriesItIsRestartedOnceAtItsDueTime) {
  ASSERT_NO_FATAL_FAILURE(KillRunningSender("SHORTRTY(3) SHORTTMR(60)"));
  auto& qmgr = qmgr_;
  CYKChannel* sender = sender_;
  const os::ProcessId killed = killed_;
  int32_t cc = -1, rc = -1;

  const time_t now = static_cast<time_t>(os::NowSinceEpoch().seconds);
  os::SetClockForTests(os::WallTime(std::chrono::seconds(now)));
  ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
  EXPECT_GT(sender->ShortRetriesLeft, 0);
  EXPECT_EQ(sender->GetStatus(), kStatusInTransition);
  EXPECT_EQ(sender->GetRestartTime(), now + 60);
  // Not yet due: no channel program is started.
  os::SetClockForTests(os::WallTime(std::chrono::seconds(now + 59)));
  ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
  EXPECT_EQ(sender->GetRestartTime(), now + 60);
  EXPECT_EQ(sender->GetStatus(), kStatusInTransition);
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);
  // Due: one restart. The clock stays here, so a later poll that still sees
  // the old program's entry only sets a new restart time ahead.
  os::SetClockForTests(os::WallTime(std::chrono::seconds(now + 60)));
  ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
  EXPECT_EQ(sender->GetStatus(), kStatusInTransition);
  EXPECT_EQ(sender->GetRestartTime(), 0);
  // The restarted program records itself in the entry.
  ASSERT_TRUE(WaitUntil(
      [&] {
        qmgr->GetChannelsStatus();
        return sender->AgentProcessId > 0 && sender->AgentProcessId != killed.pid;
      },
      std::chrono::seconds(60)));
  // No second restart while the clock stands: none pending, or one ahead.
  EXPECT_TRUE(sender->GetRestartTime() == 0 || sender->GetRestartTime() > now + 60) << sender->GetRestartTime();
  os::ResetClockForTests();
  sender->Stop(&cc, &rc);
  qmgr->Disconnect();
}

// A sender whose program is killed with no retries left: the poll shows it
// failed with the abnormal-end text, never running or waiting for a restart.
TEST_F(KilledSenderTest, WithoutRetriesItIsFailedWithTheAbnormalEndText) {
  ASSERT_NO_FATAL_FAILURE(KillRunningSender("SHORTRTY(0) LONGRTY(0)"));
  auto& qmgr = qmgr_;
  CYKChannel* sender = sender_;
  const uint16_t port = port_;
  int32_t cc = -1, rc = -1;

  ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
  EXPECT_EQ(sender->ShortRetriesLeft, 0);
  EXPECT_EQ(sender->LongRetriesLeft, 0);
  EXPECT_EQ(sender->GetStatus(), kStatusError);
  EXPECT_EQ(sender->GetRestartTime(), 0);
  EXPECT_EQ(sender->GetUserStatus(), Shown(1009, {"0x20009999", "A.TO.B", "127.0.0.1(" + std::to_string(port) + ")"}));
  // Nothing is restarted by later polls either.
  ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
  EXPECT_EQ(sender->GetStatus(), kStatusError);
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);
  sender->Stop(&cc, &rc);
  qmgr->Disconnect();
}

// The partner's listener is down when the sender starts: the poll restarts
// the sender each time its short retry interval runs out, spending a retry
// each time, until the listener is back; then the messages put meanwhile
// arrive once.
TEST_F(GroupTest, ASenderComesBackWhenItsPartnersListenerDoes) {
  ASSERT_TRUE(peer_->StartQueueManager("QMB"));
  ASSERT_EQ(peer_->Play("DEFINE QLOCAL(TARGET)\nDEFINE CHANNEL(A.TO.B) CHLTYPE(RCVR) TRPTYPE(TCP)\n"), 0)
      << peer_->Log();
  const uint16_t port = FreePort();
  DefineA(port, "SHORTRTY(10) SHORTTMR(2)");
  auto qmgr = StartedModel("QMA");
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.AddChannel("A.TO.B");
  int32_t cc = -1, rc = -1;
  group.Start(&cc, &rc, nullptr);
  CYKChannel* sender = qmgr->FindChannel("A.TO.B");
  ASSERT_NE(sender, nullptr);
  ASSERT_EQ(PutPersistent("TO.B", 20), 0);

  // Polls each second until two restarts were spent.
  int32_t first_retries = -1, last_retries = -1;
  for (int second = 0; second < 60; ++second) {
    ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
    EXPECT_NE(sender->GetStatus(), kStatusRunning);
    if (sender->IsInStatusTable() != 0 && sender->GetRestartTime() != 0) {
      EXPECT_EQ(sender->GetStatus(), kStatusInTransition);
      if (first_retries < 0) first_retries = sender->ShortRetriesLeft;
      // One restart per due time: a retry at most is spent between polls.
      if (last_retries >= 0) {
        EXPECT_LE(sender->ShortRetriesLeft, last_retries);
        EXPECT_GE(sender->ShortRetriesLeft, last_retries - 1);
      }
      last_retries = sender->ShortRetriesLeft;
    }
    if (first_retries >= 0 && last_retries <= first_retries - 2) break;
    os::SleepMilliseconds(1000);
  }
  ASSERT_GE(first_retries, 0);
  EXPECT_LE(last_retries, first_retries - 2);
  EXPECT_GT(last_retries, 0);

  // B's model starts its group with the listener on the sender's port.
  yk::testing::Child partner =
      yk::testing::Child::StartRole("partner_group", {std::to_string(port)}, {"YKHOME=" + peer_->home()});
  ASSERT_EQ(partner.Wait(std::chrono::seconds(60)), 0) << "B's group start";
  bool running = false;
  for (int second = 0; second < 60 && !running; ++second) {
    ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
    running = sender->GetStatus() == kStatusRunning;
    if (!running) os::SleepMilliseconds(1000);
  }
  EXPECT_TRUE(running);
  EXPECT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 20; }, std::chrono::seconds(60)))
      << peer_->QueueDepth("TARGET") << " in TARGET";
  // None twice: with the transmission queue empty, TARGET still holds 20.
  ASSERT_TRUE(WaitUntil(
      [&] {
        Play("DISPLAY QUEUE(QMB) CURDEPTH\n");
        return ScriptLog("QMA").find("CURDEPTH(0)") != std::string::npos;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(peer_->QueueDepth("TARGET"), 20);
  group.Stop(&cc, &rc, nullptr);
  qmgr->Disconnect();
}

// A receiver started by its partner and unknown to the model is added by the
// poll once; when its program is killed it is never restarted, however much
// time passes.
TEST_F(GroupTest, AKilledReceiverIsNeverRestarted) {
  const uint16_t port = FreePort();
  DefineA(FreePort());
  const auto key = os::RegistryKey::Open(os::kProductKey);
  std::ofstream(key.QueryString("DataDir").value_or("") + "/qm.ini", std::ios::app)
      << "TCP:\n   PORT=" << port << "\n";
  auto qmgr = StartedModel("QMA");
  int32_t cc = -1, rc = -1;
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.SetStartListener(1);
  group.AddChannel("B.TO.A");
  group.Start(&cc, &rc, nullptr);
  ASSERT_EQ(cc, 0) << rc;
  // A receiver defined after the model loaded its channels: the poll adds it.
  ASSERT_EQ(Play("DEFINE CHANNEL(C.TO.A) CHLTYPE(RCVR) TRPTYPE(TCP)\n"), 0) << ScriptLog("QMA");
  ASSERT_EQ(qmgr->FindChannel("C.TO.A"), nullptr);
  // B's sender, without retries, starts A's receiver through A's listener.
  ASSERT_TRUE(peer_->StartQueueManager("QMB"));
  ASSERT_EQ(peer_->Play("DEFINE QLOCAL(QMA) USAGE(XMITQ)\n"
                        "DEFINE CHANNEL(C.TO.A) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMA) SHORTRTY(0) LONGRTY(0) +\n"
                        "  CONNAME('127.0.0.1(" + std::to_string(port) + ")')\n"
                        "START CHANNEL(C.TO.A)\n"),
            0)
      << peer_->Log();
  CYKChannel* receiver = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        qmgr->GetChannelsStatus();
        receiver = qmgr->FindChannel("C.TO.A");
        return receiver != nullptr && receiver->GetStatus() == kStatusRunning && receiver->AgentProcessId > 0;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(receiver->GetChannelType(), rrxCT_RECEIVER);
  EXPECT_EQ(receiver->GetRestartEligible(), 0);
  const os::ProcessId killed = os::ProcessFromPid(receiver->AgentProcessId);
  ASSERT_TRUE(killed);
  ASSERT_EQ(os::TerminateProcess(killed), 0);
  ASSERT_EQ(os::WaitForProcess(killed, 60'000), os::ProcessWait::Ended);

  os::SetClockForTests(os::Now());
  for (int poll = 0; poll < 3; ++poll) {
    ASSERT_EQ(qmgr->GetChannelsStatus(), 1);
    EXPECT_EQ(receiver->IsInStatusTable(), 1);
    EXPECT_EQ(receiver->GetRestartTime(), 0);
    EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);
    os::AdvanceClockForTests(std::chrono::hours(1));
  }
  // Added once, however many polls saw its entry.
  int named = 0;
  for (CYKChannel* channel : qmgr->ChannelsSnapshot()) {
    if (channel->GetChannelName() == receiver->GetChannelName()) ++named;
  }
  EXPECT_EQ(named, 1);
  os::ResetClockForTests();
  group.Stop(&cc, &rc, nullptr);
  qmgr->Disconnect();
}

// A listener program killed by SIGKILL leaves the status buffer's flag set;
// the listener and its group still read as failed.
TEST_F(GroupTest, AKilledListenerFailsTheListenerAndTheGroup) {
  const uint16_t port = FreePort();
  DefineA(port);
  const auto key = os::RegistryKey::Open(os::kProductKey);
  std::ofstream(key.QueryString("DataDir").value_or("") + "/qm.ini", std::ios::app)
      << "TCP:\n   PORT=" << port << "\n";
  auto qmgr = StartedModel("QMA");
  int32_t cc = -1, rc = -1;
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.SetStartListener(1);
  group.AddChannel("B.TO.A");
  group.Start(&cc, &rc, nullptr);
  ASSERT_EQ(cc, 0) << rc;
  ASSERT_EQ(group.GetListener()->GetStatus(), kStatusRunning);
  group.UpdateStatus();
  EXPECT_EQ(group.GetStatus(), kStatusRunning);

  ASSERT_NE(ipc::OpenCommBuffer(), nullptr);
  const os::ProcessId listener = os::ProcessFromPid(static_cast<int32_t>(pCommBuffer->ListenerPid));
  ASSERT_TRUE(listener);
  ASSERT_EQ(os::TerminateProcess(listener), 0);
  ASSERT_EQ(os::WaitForProcess(listener, 60'000), os::ProcessWait::Ended);
  // The flag the program would have cleared is still set.
  EXPECT_EQ(ZYKUIsListenerActive(0), 1u);

  group.UpdateStatus();
  CYKListener* shown = group.GetListener();
  EXPECT_EQ(shown->GetStatus(), kStatusError);
  EXPECT_EQ(shown->GetUserStatus(), Shown(988));
  int32_t listener_cc = 0, listener_reason = 0;
  shown->GetLastReturnCodes(&listener_cc, &listener_reason);
  EXPECT_EQ(listener_cc, 2);
  EXPECT_EQ(listener_reason, 9996);
  EXPECT_EQ(group.GetStatus(), kStatusError);
  EXPECT_EQ(group.GetUserStatus(), Shown(985));
  int32_t group_cc = 0, group_reason = 0;
  group.GetLastReturnCodes(&group_cc, &group_reason);
  EXPECT_EQ(group_cc, 2);
  EXPECT_EQ(group_reason, 9996);
  qmgr->Disconnect();
}

TEST_F(GroupTest, ASenderWithoutATransmissionQueueFailsTheGroup) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(NOT.XMIT)\n"
                 "DEFINE CHANNEL(BAD.SDR) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(NOT.XMIT) CONNAME('127.0.0.1(1)')\n"),
            0)
      << ScriptLog("QMA");
  auto qmgr = StartedModel("QMA");
  int32_t cc = -1, rc = -1;
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.AddChannel("BAD.SDR");
  group.Start(&cc, &rc, nullptr);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(rc, 9995);
  EXPECT_EQ(group.GetUserStatus(), Shown(986));
  EXPECT_EQ(qmgr->FindChannel("BAD.SDR")->GetStatus(), kStatusError);
  int32_t channel_cc = 0, channel_reason = 0;
  qmgr->FindChannel("BAD.SDR")->GetLastReturnCodes(&channel_cc, &channel_reason);
  EXPECT_EQ(channel_reason, 4037);
  qmgr->Disconnect();
}

// The same sender in a group whose listener fails first (its port is
// taken): the group still reports the channel's failure, the last one met.
TEST_F(GroupTest, ASenderWithoutATransmissionQueueFailsTheGroupAfterItsListener) {
  os::UniqueDescriptor holder;
  ASSERT_EQ(os::TcpOpen(&holder), 0);
  ASSERT_EQ(os::TcpBind(holder.get(), {os::kTcpAnyAddress, 0}), 0);
  ASSERT_EQ(os::TcpListen(holder.get(), 1), 0);
  os::TcpEndpoint local;
  ASSERT_EQ(os::TcpLocalEndpoint(holder.get(), &local), 0);
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(NOT.XMIT)\n"
                 "DEFINE CHANNEL(BAD.SDR) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(NOT.XMIT) CONNAME('127.0.0.1(1)')\n"),
            0)
      << ScriptLog("QMA");
  const auto key = os::RegistryKey::Open(os::kProductKey);
  std::ofstream(key.QueryString("DataDir").value_or("") + "/qm.ini", std::ios::app)
      << "TCP:\n   PORT=" << local.port << "\n";
  auto qmgr = StartedModel("QMA");
  int32_t cc = -1, rc = -1;
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.SetStartListener(1);
  group.AddChannel("BAD.SDR");
  group.Start(&cc, &rc, nullptr);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(rc, 9995);
  EXPECT_EQ(group.GetStatus(), kStatusError);
  EXPECT_EQ(group.GetUserStatus(), Shown(986));
  EXPECT_EQ(group.GetListener()->GetStatus(), kStatusError);
  EXPECT_EQ(qmgr->FindChannel("BAD.SDR")->GetStatus(), kStatusError);
  qmgr->Disconnect();
}

}  // namespace
}  // namespace yk::panel::testing
