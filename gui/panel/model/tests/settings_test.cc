// The model root built from the registry records and the phone book, and
// kept current by Add, Remove and Replace.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "lib/api/daemon_status.h"
#include "lib/os/registry.h"
#include "platform/dialup/ras_connection.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {
namespace {

// Shared ground for the tests: the static helpers write records into the registry, and each test
// then builds a CYKSettings from them. Records and the phone book have to be in place before
// LoadRegistryValues(0), unless a test means to show what a later Add or Replace does.
class SettingsTest : public ModelTest {
 protected:
  // The base sets up first, so the dialer assigned here is what host.dialup holds when the test
  // body starts.
  void SetUp() override {
    ModelTest::SetUp();
    host.dialup = &dialer;
  }
  // Returns the record number, which has to be looked up by name because the add call hands back
  // only a return code. Field must give at least as many characters as are copied: 48 for the name
  // and 64 for the description. A failed EXPECT does not stop the test; the index then stays 0
  // unless the lookup sets it.
  static uint16_t AddQMgr(const std::string& name) {
    QueueManagerRecord record{};
    std::memcpy(record.Name, Field(name).data(), 48);
    std::memcpy(record.Description, Field("", 64).data(), 64);
    record.DisplayFlags = 7;
    EXPECT_EQ(ZYKURegAddQueueManager(0, &record), 0);
    uint16_t index = 0;
    EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field(name).c_str(), &index), 0);
    return index;
  }
  // The lookup needs both names, because two queue managers may each have a group of the same
  // name. The record has 8 channel slots and the loop does not check the count, so a caller passes
  // at most 8 channels.
  static uint16_t AddGroup(const std::string& name, const std::string& qmgr,
                           const std::vector<std::string>& channels = {}) {
    ChannelGroupRecord record{};
    std::memcpy(record.Name, Field(name).data(), 48);
    std::memcpy(record.QMgrName, Field(qmgr).data(), 48);
    for (const std::string& channel : channels) {
      // Exactly 20 characters are copied, so the byte after them keeps the zero of the
      // value-initialised record and ends the name.
      std::memcpy(record.Channels[record.ChannelCount++], Field(channel, 20).data(), 20);
    }
    EXPECT_EQ(ZYKURegAddChannelGroup(0, &record), 0);
    uint16_t index = 0;
    EXPECT_EQ(ZYKURegGetChannelGroupIndex(0, Field(qmgr).c_str(), Field(name).c_str(), &index), 0);
    return index;
  }
  // Only names are filled in: QMgrIndex and ChannelGroupIndex are 0 in the record passed to the
  // add call. An empty group or phone name leaves the matching Has flag at 0, which says the
  // connection has no such part.
  static uint16_t AddConnection(const std::string& name, const std::string& qmgr, const std::string& group = "",
                                const std::string& phone = "", bool autostart = false) {
    ConnectionRecord record{};
    std::memcpy(record.Name, Field(name).data(), 48);
    record.HasQMgr = 1;
    std::memcpy(record.QMgrName, Field(qmgr).data(), 48);
    if (!group.empty()) {
      record.HasChannelGroup = 1;
      std::memcpy(record.ChannelGroupName, Field(group).data(), 48);
    }
    if (!phone.empty()) {
      record.HasPhoneEntry = 1;
      // Unlike the other names this one is copied without padding; the zeroed record supplies its
      // terminator, so the name must be shorter than the field.
      std::memcpy(record.PhoneEntryName, phone.data(), phone.size());
    }
    record.Autostart = autostart ? 1 : 0;
    record.DisplayFlags = 7;
    EXPECT_EQ(ZYKURegAddConnection(0, &record), 0);
    uint16_t index = 0;
    EXPECT_EQ(ZYKURegGetConnectionIndex(0, Field(name).c_str(), &index), 0);
    return index;
  }
  // Writes one entry per line and replaces an earlier book. The stream is a temporary, so the file
  // is flushed and closed when the statement ends, before a model can read it.
  static void WritePhoneBook(const std::string& text) {
    const std::string data = os::RegistryKey::Open(os::kProductKey).QueryString("DataDir").value_or("");
    std::ofstream(data + "/phonebook") << text;
  }
  // No object of the model refers to `gone`.
  static void ExpectNoReferenceTo(const CYKSettings& model, const void* gone) {
    // Only addresses are compared and `gone` is never followed, so the caller may pass a pointer
    // whose object has already been deleted.
    for (size_t i = 0; i < model.GetConnectionCount(); ++i) {
      const CYKConnection* connection = model.GetConnection(i);
      EXPECT_NE(connection, gone);
      EXPECT_NE(static_cast<const void*>(connection->GetQueueManager()), gone);
      EXPECT_NE(static_cast<const void*>(connection->GetChannelGroup()), gone);
      EXPECT_NE(static_cast<const void*>(connection->GetPhoneEntry()), gone);
    }
    for (size_t i = 0; i < model.GetChannelGroupCount(); ++i) {
      EXPECT_NE(model.GetChannelGroup(i), gone);
      EXPECT_NE(static_cast<const void*>(model.GetChannelGroup(i)->GetOwningQueueManager()), gone);
    }
    for (size_t i = 0; i < model.GetQueueManagerCount(); ++i) {
      const CYKQueueManager* qmgr = model.GetQueueManager(i);
      EXPECT_NE(qmgr, gone);
      // The queue manager keeps its own list of groups beside the model's, so a group can be gone
      // from one and still linger in the other.
      for (int32_t g = 0; g < qmgr->GetChannelGroupCount(); ++g) EXPECT_NE(qmgr->GetChannelGroup(g), gone);
    }
    // The active connection is held apart from the list walked above and could outlive its entry
    // there.
    EXPECT_NE(static_cast<const void*>(model.GetActiveConnection()), gone);
  }

  dialup::RasConnection dialer;
};

// Three records ask for autostart. Loading keeps the flag of C1 and writes 0 back into the records
// of C2 and C3, which is why the checks read the registry again and not only the model.
TEST_F(SettingsTest, OnlyTheFirstAutostartConnectionKeepsItsFlag) {
  AddQMgr("QM1");
  const uint16_t first = AddConnection("C1", "QM1", "", "", true);
  const uint16_t second = AddConnection("C2", "QM1", "", "", true);
  const uint16_t third = AddConnection("C3", "QM1", "", "", true);
  CYKSettings model;
  model.LoadRegistryValues(0);
  ConnectionRecord record{};
  ASSERT_EQ(ZYKURegGetConnection(0, first, &record), 0);
  EXPECT_EQ(record.Autostart, 1u);
  ASSERT_EQ(ZYKURegGetConnection(0, second, &record), 0);
  EXPECT_EQ(record.Autostart, 0u);
  ASSERT_EQ(ZYKURegGetConnection(0, third, &record), 0);
  EXPECT_EQ(record.Autostart, 0u);
  EXPECT_EQ(model.FindAutostartConnection(), model.FindConnection(Field("C1")));
  // The first call finds C1's flag and returns 1; the second finds nothing left to clear and
  // returns 0.
  EXPECT_EQ(model.RemoveAutostartFromAllConnections(), 1);
  EXPECT_EQ(model.RemoveAutostartFromAllConnections(), 0);
  ASSERT_EQ(ZYKURegGetConnection(0, first, &record), 0);
  EXPECT_EQ(record.Autostart, 1u);  // in memory only
  EXPECT_TRUE(ui.boxes.empty());
}

// An empty connection list is reported in a single box without an owner window, and does not cut
// the load short: queue manager, group and phone entries must all be there afterwards.
TEST_F(SettingsTest, WithoutConnectionsTheRestIsStillBuiltAndOneBoxSaysSo) {
  AddQMgr("QM1");
  AddGroup("G", "QM1", {"CH1"});
  // No connection names HOME or WORK, so the two entries counted below can come only from the
  // book.
  WritePhoneBook("HOME\nWORK\n");
  CYKSettings model;
  model.LoadRegistryValues(0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, Shown(884));
  EXPECT_EQ(ui.boxes[0].owner, 0u);
  EXPECT_EQ(model.GetQueueManagerCount(), 1u);
  EXPECT_EQ(model.GetChannelGroupCount(), 1u);
  EXPECT_EQ(model.GetPhoneEntryCount(), 2u);
  EXPECT_EQ(model.GetChannelGroup(0)->IsChannelInGroup("CH1"), 1);
  // A display value that is missing reads 1.
  EXPECT_EQ(model.GetShowStatusIcon(), 1);
  EXPECT_EQ(model.GetShowSmallIcons(), 1);
  EXPECT_EQ(model.GetShowConnection(), 1);
}

// Both queue managers have a group G, so the group name alone is ambiguous. The connection belongs
// to QM2 and must get the group with record number g2, not the first G found.
TEST_F(SettingsTest, GroupsOfOneNameAreLinkedByTheirRecordNumber) {
  AddQMgr("QM1");
  AddQMgr("QM2");
  const uint16_t g1 = AddGroup("G", "QM1");
  const uint16_t g2 = AddGroup("G", "QM2");
  ASSERT_NE(g1, g2);
  AddConnection("C", "QM2", "G");
  CYKSettings model;
  model.LoadRegistryValues(0);
  CYKConnection* connection = model.FindConnection(Field("C"));
  ASSERT_NE(connection, nullptr);
  ASSERT_NE(connection->GetChannelGroup(), nullptr);
  EXPECT_EQ(connection->GetChannelGroup()->GetRegistryIndex(), g2);
  EXPECT_EQ(connection->GetChannelGroup(), model.FindChannelGroup(Field("QM2"), Field("G")));
  EXPECT_EQ(connection->GetQueueManager(), model.FindQueueManager(Field("QM2")));

  // Removing QM1's G leaves QM2's.
  CYKChannelGroup* first = model.FindChannelGroup(Field("QM1"), Field("G"));
  // `first` was fetched before the removal and serves from here on only as an address to search
  // for.
  model.RemoveChannelGroup(Field("QM1"), Field("G"));
  ExpectNoReferenceTo(model, first);
  EXPECT_EQ(model.FindChannelGroup(Field("QM1"), Field("G")), nullptr);
  EXPECT_NE(model.FindChannelGroup(Field("QM2"), Field("G")), nullptr);
}

// The name fills all 20 characters of its slot. Once the byte behind it is no longer zero, a
// reader that looked for a terminator would run past T, so the length of the name has to come from
// the slot size.
TEST_F(SettingsTest, ASlotWithoutItsNulGivesTwentyCharacters) {
  AddQMgr("QM1");
  const uint16_t group = AddGroup("G", "QM1", {"ABCDEFGHIJKLMNOPQRST"});
  ChannelGroupRecord record{};
  ASSERT_EQ(ZYKURegGetChannelGroup(0, group, &record), 0);
  // Overwrites the terminator that the zeroed record left behind the twentieth character.
  record.Channels[0][20] = 'Z';
  record.ChannelCount = 200;  // more than the 8 slots
  ASSERT_EQ(ZYKURegUpdateChannelGroup(0, group, &record), 0);
  CYKSettings model;
  model.LoadRegistryValues(0);
  ASSERT_EQ(model.GetChannelGroupCount(), 1u);
  CYKChannelGroup* loaded = model.GetChannelGroup(0);
  // The count of 200 is cut to the 8 slots there are. It is not cut to the slots in use: only the
  // first one holds a name here.
  EXPECT_EQ(loaded->GetChannelCount(), 8);
  std::string name;
  ASSERT_EQ(loaded->GetChannel(0, &name), 1);
  EXPECT_EQ(name, "ABCDEFGHIJKLMNOPQRST");
}

// While loading, C1, C2 and the book's own line all name HOME and end up with one entry.
// AddConnection on a loaded model makes a new entry for the same name, which takes the count from
// 1 to 2.
TEST_F(SettingsTest, PhoneEntriesAreSharedWhileBuildingAndNewWhenAdded) {
  AddQMgr("QM1");
  AddConnection("C1", "QM1", "", "HOME");
  AddConnection("C2", "QM1", "", "HOME");
  WritePhoneBook("HOME\n");
  CYKSettings model;
  model.LoadRegistryValues(0);
  EXPECT_EQ(model.GetPhoneEntryCount(), 1u);
  EXPECT_EQ(model.FindConnection(Field("C1"))->GetPhoneEntry(), model.FindConnection(Field("C2"))->GetPhoneEntry());
  AddConnection("C3", "QM1", "", "HOME");
  // The call takes only a name, so the record has to be in the registry before it.
  model.AddConnection(Field("C3"));
  EXPECT_EQ(model.GetPhoneEntryCount(), 2u);
  EXPECT_EQ(model.FindConnection(Field("C3"))->GetStatus(), kStatusStopped);
}

// Removing an object must also clear the pointers that others hold to it: a connection's queue
// manager and group, and the model's active connection.
TEST_F(SettingsTest, RemovesLeaveNoReferenceBehind) {
  AddQMgr("QM1");
  AddQMgr("QM2");
  AddGroup("G1", "QM1");
  AddGroup("G2", "QM1");
  // Three groups make the removal telling: a loop that erased by a rising index would take G1,
  // then G3, and leave G2 behind.
  AddGroup("G3", "QM1");
  AddConnection("C1", "QM1", "G1");
  AddConnection("C2", "QM2");
  CYKSettings model;
  model.LoadRegistryValues(0);
  ASSERT_EQ(model.GetChannelGroupCount(), 3u);
  // C2 is made active so that its removal further down has an active pointer to clear.
  model.SetActiveConnection(model.FindConnection(Field("C2")));

  CYKQueueManager* qm1 = model.FindQueueManager(Field("QM1"));
  model.RemoveQueueManager(Field("QM1"));
  // All three groups belonged to QM1 and go with it, and C1 loses its link to G1 although C1
  // itself stays.
  EXPECT_EQ(model.GetChannelGroupCount(), 0u);
  ExpectNoReferenceTo(model, qm1);
  EXPECT_EQ(model.FindConnection(Field("C1"))->GetChannelGroup(), nullptr);

  CYKConnection* c2 = model.FindConnection(Field("C2"));
  model.RemoveConnection(Field("C2"));
  ExpectNoReferenceTo(model, c2);
  EXPECT_EQ(model.GetActiveConnection(), nullptr);
}

// Replacing a queue manager points its connections at the new object but drops their group link.
// The group itself survives and is listed under the replacement, so the link can be set again by
// hand.
TEST_F(SettingsTest, AReplacedQueueManagerIsRelinkedWithoutItsGroup) {
  AddQMgr("QM1");
  AddGroup("G1", "QM1");
  AddConnection("C1", "QM1", "G1");
  CYKSettings model;
  model.LoadRegistryValues(0);
  CYKQueueManager* old = model.FindQueueManager(Field("QM1"));
  model.ReplaceQueueManager(Field("QM1"));
  CYKQueueManager* replacement = model.FindQueueManager(Field("QM1"));
  ASSERT_NE(replacement, nullptr);
  // The connection object stays the same through both replacements, so this pointer is used down
  // to the end of the test.
  CYKConnection* connection = model.FindConnection(Field("C1"));
  EXPECT_EQ(connection->GetQueueManager(), replacement);
  EXPECT_EQ(connection->GetChannelGroup(), nullptr);
  EXPECT_EQ(replacement->GetChannelGroupCount(), 1);
  // The new object may be placed at the old address. The search would then find the valid object,
  // so it is made only when the addresses differ.
  if (old != replacement) ExpectNoReferenceTo(model, old);

  // A replaced group is relinked into its connections.
  model.FindConnection(Field("C1"))->SetChannelGroup(model.FindChannelGroup(Field("QM1"), Field("G1")));
  CYKChannelGroup* old_group = model.FindChannelGroup(Field("QM1"), Field("G1"));
  model.ReplaceChannelGroup(Field("QM1"), Field("G1"));
  CYKChannelGroup* new_group = model.FindChannelGroup(Field("QM1"), Field("G1"));
  ASSERT_NE(new_group, nullptr);
  EXPECT_EQ(connection->GetChannelGroup(), new_group);
  // The count must still be 1: the new group takes the old one's place in the queue manager's list
  // and is not added beside it.
  EXPECT_EQ(replacement->GetChannelGroupCount(), 1);
  EXPECT_EQ(replacement->GetChannelGroup(0), new_group);
  if (old_group != new_group) ExpectNoReferenceTo(model, old_group);
}

// Connection records whose queue-manager or group number is damaged: the
// record's names link them; a queue-manager name of no queue manager gives one that
// fails to start (starting no daemon) and stops without a fault, so the
// connection never passes for started with nothing running.
TEST_F(SettingsTest, AConnectionWhosePartNumbersLeadNowhereIsLinkedByItsNames) {
  const uint16_t qma = AddQMgr("QMA");
  // Each row gives what is written into a connection's record and the queue manager name expected
  // after loading. The number is tried sound, as 999 and as 0 with a known name, then as 999 with
  // an unknown name; the last row has no queue manager at all.
  struct Row {
    const char* connection;
    uint32_t has_qmgr;
    const char* qmgr_name;
    uint32_t qmgr_index;
    const char* linked;  // the queue manager linked, "" none
  } rows[] = {
      {"C.SOUND", 1, "QMA", qma, "QMA"},
      {"C.NOWHERE", 1, "QMA", 999, "QMA"},
      {"C.ZERO", 1, "QMA", 0, "QMA"},
      {"C.UNKNOWN", 1, "NOPE", 999, "NOPE"},
      {"C.WITHOUT", 0, "", 0, ""},
  };
  AddGroup("G", "QMA");
  const uint16_t grouped = AddConnection("C.GROUP", "QMA", "G");
  // The group's number is damaged after the add, by reading the record, changing it and writing it
  // back. Its names stay intact, so they are all the model has to link by.
  ConnectionRecord damaged{};
  ASSERT_EQ(ZYKURegGetConnection(0, grouped, &damaged), 0);
  damaged.ChannelGroupIndex = 999;
  ASSERT_EQ(ZYKURegUpdateConnection(0, grouped, &damaged), 0);
  for (const Row& row : rows) {
    // Every row starts as a sound connection on QMA; only its queue manager fields are then
    // overwritten.
    const uint16_t index = AddConnection(row.connection, "QMA");
    ConnectionRecord record{};
    ASSERT_EQ(ZYKURegGetConnection(0, index, &record), 0);
    record.HasQMgr = row.has_qmgr;
    std::memcpy(record.QMgrName, Field(row.qmgr_name).data(), 48);
    record.QMgrIndex = row.qmgr_index;
    ASSERT_EQ(ZYKURegUpdateConnection(0, index, &record), 0);
  }
  CYKSettings model;
  model.LoadRegistryValues(0);
  for (const Row& row : rows) {
    const CYKConnection* connection = model.FindConnection(Field(row.connection));
    ASSERT_NE(connection, nullptr) << row.connection;
    const CYKQueueManager* qmgr = connection->GetQueueManager();
    // A missing queue manager is compared as an empty string, which is what the C.WITHOUT row
    // expects.
    EXPECT_EQ(qmgr != nullptr ? qmgr->GetTrimmedName() : "", row.linked) << row.connection;
  }
  // The link must lead to the very object in the model's list, not to a second one that merely
  // bears the name QMA.
  EXPECT_EQ(model.FindConnection(Field("C.NOWHERE"))->GetQueueManager(), model.FindQueueManager(Field("QMA")));
  // A group number that leads nowhere: the group of that name of the
  // connection's queue manager.
  EXPECT_EQ(model.FindConnection(Field("C.GROUP"))->GetChannelGroup(),
            model.FindChannelGroup(Field("QMA"), Field("G")));

  CYKConnection* unknown = model.FindConnection(Field("C.UNKNOWN"));
  EXPECT_TRUE(unknown->GetQueueManager()->IsVisible()) << "the trees show it in error";
  // Both values start at -1, which neither call is expected to return, so an output that was not
  // written would show.
  int32_t cc = -1, reason = -1;
  // The connection reports its own codes, 2 and 9992; the cause, a name error, is kept with the
  // queue manager and read from there.
  unknown->Start(&cc, &reason, nullptr);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(reason, 9992);
  EXPECT_EQ(unknown->GetStatus(), kStatusError);
  int32_t qmgr_cc = 0, qmgr_reason = 0;
  unknown->GetQueueManager()->GetLastReturnCodes(&qmgr_cc, &qmgr_reason);
  EXPECT_EQ(qmgr_reason, YKRC_Q_MGR_NAME_ERROR);
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u) << "no daemon for a queue manager that does not exist";
  // Stopping after the failed start must succeed and take the status from error back to stopped.
  unknown->Stop(&cc, &reason, nullptr);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(unknown->GetStatus(), kStatusStopped);
}

// Changes every field through a first model, saves, checks the raw record, then loads a second
// model from it. The first model lives in its own block and is gone by then, so what the second
// one shows has come through the registry.
TEST_F(SettingsTest, EveryConnectionFieldRoundTripsThroughItsRecord) {
  AddQMgr("QM1");
  AddQMgr("QM2");
  const uint16_t group = AddGroup("G2", "QM2");
  const uint16_t index = AddConnection("C1", "QM1");
  WritePhoneBook("HOME\n");
  {
    CYKSettings model;
    model.LoadRegistryValues(0);
    CYKConnection* connection = model.FindConnection(Field("C1"));
    ASSERT_NE(connection, nullptr);
    connection->SetDescription("round trip");
    // The connection moves from QM1 to QM2, so the saved record must carry QM2's number as well as
    // its name; a stale number would show in the QMgrIndex check.
    connection->SetQueueManager(model.FindQueueManager(Field("QM2")));
    connection->SetChannelGroup(model.FindChannelGroup(Field("QM2"), Field("G2")));
    connection->SetPhoneEntry(model.GetPhoneEntry(0));
    connection->SetAutostart(1);
    connection->SetRunCommandServer(1);
    connection->SaveAttributes();
  }
  ConnectionRecord record{};
  ASSERT_EQ(ZYKURegGetConnection(0, index, &record), 0);
  // The description comes back padded to 64 characters and the names to 48, whereas the phone
  // entry name is compared as a terminated string.
  EXPECT_EQ(std::string(record.Description, 64), Field("round trip", 64));
  EXPECT_EQ(std::string(record.QMgrName, 48), Field("QM2"));
  uint16_t qm2 = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM2").c_str(), &qm2), 0);
  EXPECT_EQ(record.QMgrIndex, qm2);
  EXPECT_EQ(record.ChannelGroupIndex, group);
  EXPECT_EQ(std::string(record.ChannelGroupName, 48), Field("G2"));
  EXPECT_STREQ(record.PhoneEntryName, "HOME");
  EXPECT_EQ(record.HasPhoneEntry, 1u);
  EXPECT_EQ(record.Autostart, 1u);
  EXPECT_EQ(record.RunCommandServer, 1u);

  CYKSettings rebuilt;
  rebuilt.LoadRegistryValues(0);
  CYKConnection* connection = rebuilt.FindConnection(Field("C1"));
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(TrimRight(connection->GetDescription()), "round trip");
  EXPECT_EQ(connection->GetQueueManager(), rebuilt.FindQueueManager(Field("QM2")));
  EXPECT_EQ(connection->GetChannelGroup(), rebuilt.FindChannelGroup(Field("QM2"), Field("G2")));
  ASSERT_NE(connection->GetPhoneEntry(), nullptr);
  EXPECT_EQ(connection->GetPhoneEntry()->GetTrimmedName(), "HOME");
  EXPECT_EQ(connection->GetAutostart(), 1);
  EXPECT_EQ(connection->GetRunCommandServer(), 1);
  // This overload finds a connection by its record number and must return the same object as the
  // search by name.
  EXPECT_EQ(rebuilt.FindConnection(index), connection);
}

// A connection handle serves only its own thread: at the end the model
// closes the GUI thread's and records none, even while the command server
// runs.
TEST_F(SettingsTest, TheEndClosesTheThreadsConnectionAndRecordsNoHandle) {
  // The daemon has to run before a connection handle can be had, so the test ends here if it does
  // not start.
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ZYKURegSetCmdServerActive(0, 1);
  int32_t handle = 0;
  {
    CYKSettings model;
    model.LoadRegistryValues(0);
    CYKQueueManager* qmgr = model.FindQueueManager(Field("QMA"));
    ASSERT_NE(qmgr, nullptr);
    // The queue manager was started outside the model, so its status is set by hand.
    qmgr->SetStatus(kStatusRunning);
    handle = qmgr->GetConnectionHandle(1);
    ASSERT_NE(handle, 0);
  }
  // The model has gone out of scope by now; its end must leave no handle in the registry, although
  // the command server flag is still 1.
  EXPECT_EQ(ZYKURegGetQMgrConnectionHandle(0), 0u);
  // is_own starts at -1, so the 0 expected below must have been written by the query: the handle
  // no longer belongs to this thread.
  int32_t is_own = -1, cc = 0, rc = 0;
  lpiQueryHpool(handle, &is_own, &cc, &rc);
  EXPECT_EQ(is_own, 0);
  // The thread can connect afresh.
  YKHCONN hconn = 0;
  YKCONN(Field("").c_str(), &hconn, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK);
  YKDISC(&hconn, &cc, &rc);
}

// Works on a connection without a model. A tree number out of range, such as 4 or 9, is ignored
// when set and reads 0 instead of touching other memory.
TEST_F(SettingsTest, TreeItemsKeepToTheirTrees) {
  CYKConnection connection;
  connection.SetConnectionItem(11, 0);
  connection.SetConnectionItem(99, 4);  // no tree 4: ignored
  EXPECT_EQ(connection.GetConnectionItem(0), 11u);
  EXPECT_EQ(connection.GetConnectionItem(4), 0u);
  // Only position 5 is set: position 6 beyond it and position 2 before it must both read 0.
  connection.SetQueueItem(21, 1, 5);
  EXPECT_EQ(connection.GetQueueItem(1, 5), 21u);
  EXPECT_EQ(connection.GetQueueItem(1, 6), 0u);
  EXPECT_EQ(connection.GetQueueItem(1, 2), 0u);
  connection.SetListenerItem(31, 1);
  connection.SetPhoneEntryItem(41, 1);
  connection.SetQueueManagerItem(51, 1);
  connection.SetChannelItem(61, 1, 0);
  connection.SetConnectionExpanded(1, 1);
  connection.SetConnectionExpanded(1, 9);
  EXPECT_EQ(connection.GetConnectionExpanded(1), 1);
  EXPECT_EQ(connection.GetConnectionExpanded(9), 0);
  // The reset covers tree 1's queue, channel and queue manager items. The listener and phone entry
  // items of that tree stay, and so does tree 0.
  connection.ResetAllTreeItemHandles(1);
  EXPECT_EQ(connection.GetQueueItem(1, 5), 0u);
  EXPECT_EQ(connection.GetChannelItem(1, 0), 0u);
  EXPECT_EQ(connection.GetQueueManagerItem(1), 0u);
  EXPECT_EQ(connection.GetListenerItem(1), 31u);
  EXPECT_EQ(connection.GetPhoneEntryItem(1), 41u);
  EXPECT_EQ(connection.GetConnectionItem(0), 11u);
}

}  // namespace
}  // namespace yk::panel::testing
