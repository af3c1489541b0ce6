// The channel-group and connection create dialogs with the real daemon:
// what the records hold afterwards, the model, and the refusals.
#include <cstring>
#include <fstream>

#include "gui/panel/create/dlg_cg_crt.h"
#include "gui/panel/create/dlg_cn_crt.h"
#include "gui/panel/create/tests/create_test_support.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "lib/os/registry.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

// Control ids of the channel-group dialog, and with kChannelList that of the list in the dialog
// its Add button opens (template 215). The driver finds controls by these numbers, so they must
// agree with the dialog templates.
constexpr uint32_t kGroupName = 679;
constexpr uint32_t kQMgrs = 662;
constexpr uint32_t kAdd = 688;
constexpr uint32_t kReplace = 705;
constexpr uint32_t kListener = 717;
constexpr uint32_t kAllUser = 723;
constexpr uint32_t kChannelList = 724;

// Control ids of the connection dialog. kReplace above serves it too, because both dialogs give
// that control the number 705.
constexpr uint32_t kConnectionName = 646;
constexpr uint32_t kKind = 661;
constexpr uint32_t kConnectionQMgrs = 693;
constexpr uint32_t kGroups = 694;
constexpr uint32_t kEntries = 695;
constexpr uint32_t kAutostart = 704;
constexpr uint32_t kCommandServer = 748;

// Takes 21 bytes by explicit length, so the padding and the closing zero byte take part in the
// comparison instead of ending the string early.
std::string Slot(const ChannelGroupRecord& record, int i) { return std::string(record.Channels[i], 21); }
// The expected content of a slot: the name as a 20-character field, then a zero byte at index 20.
std::string SlotOf(const std::string& name) { return Field(name, 20) + std::string(1, '\0'); }

// Each test prepares records, runs a dialog modally with a scripted action, and then compares the
// registry records with the model that the main dialog holds. Both sides matter, since the dialogs
// have to keep them in step.
class GroupTest : public CreateDialogTest {
 protected:
  // The action is registered before DoModal because DoModal does not return until the dialog ends;
  // the driver works inside that modal loop. An action that expects a refusal must cancel the
  // dialog itself or correct the input, or the call would not come back.
  int RunGroup(std::function<void(Driver&)> action) {
    WhenModal(213, std::move(action));
    CDlgCGCrt dialog(nullptr);
    dialog.SetSetDlg(&Main());
    return dialog.DoModal();
  }
  int RunConnection(std::function<void(Driver&)> action) {
    WhenModal(205, std::move(action));
    CDlgCNCrt dialog(nullptr);
    dialog.SetSetDlg(&Main());
    return dialog.DoModal();
  }
  // Builds a definition script for `count` sender channels: Senders(2) gives S1 and S2. The
  // transmission queue XQ is defined first because the channels name it in XMITQ.
  static std::string Senders(int count, const std::string& prefix = "S") {
    std::string script = "DEFINE QLOCAL(XQ) USAGE(XMITQ)\n";
    for (int i = 1; i <= count; ++i) {
      script += "DEFINE CHANNEL(" + prefix + std::to_string(i) +
                ") CHLTYPE(SDR) CONNAME('127.0.0.1(1414)') XMITQ(XQ)\n";
    }
    return script;
  }
};

TEST_F(GroupTest, AGroupOfTheListenerAloneOrOfChosenChannelsIsCreated) {
  // R1 is a receiver, put in so that the channel list below has something to leave out.
  ASSERT_TRUE(MakeQueueManager("QM1", Senders(3) + "DEFINE CHANNEL(R1) CHLTYPE(RCVR)\n"));
  EXPECT_EQ(RunGroup([](Driver& d) {
              // Without a name OK is disabled, while Add can already be used because QM1 has
              // sender channels to offer.
              EXPECT_FALSE(d.IsEnabled(ui::IDOK));
              EXPECT_TRUE(d.IsEnabled(kAdd));
              d.Type(kGroupName, "CG1");
              d.Click(kListener);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{895});
  ChannelGroupRecord record = Group(GroupIndex("QM1", "CG1"));
  EXPECT_EQ(record.StartListener, 1u);
  EXPECT_EQ(record.ChannelCount, 0);
  EXPECT_EQ(record.DisplayFlags, 7);
  // The record alone is not enough: the dialog must also add the group to the model of the running
  // panel.
  EXPECT_NE(Main().Model().FindChannelGroup(Field("QM1"), Field("CG1")), nullptr);

  // Three channels chosen, one of them twice; no receiver is offered.
  ClearRecords();
  // The click on the first row starts the selection and the toggles add the others to it. The rows
  // are captured by value because the parameter is gone by the time the action runs.
  auto choose = [](std::vector<int> rows) {
    return [rows](Driver& d) {
      EXPECT_EQ(d.Rows(kChannelList).size(), 3u);
      for (const auto& row : d.Rows(kChannelList)) EXPECT_NE(row[0], "R1");
      d.ClickRow(kChannelList, rows[0]);
      for (size_t i = 1; i < rows.size(); ++i) d.ToggleRow(kChannelList, rows[i]);
      d.Click(ui::IDOK);
    };
  };
  // One selection is queued for each press of Add. The first gives S1 and S2, the second S2 and
  // S3; S2 is stored once, which leaves three channels in the order in which they were first
  // chosen.
  WhenModal(215, choose({0, 1}));
  WhenModal(215, choose({1, 2}));
  EXPECT_EQ(RunGroup([](Driver& d) {
              d.Type(kGroupName, "CG2");
              d.Click(kAdd);
              d.Click(kAdd);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{895});
  record = Group(GroupIndex("QM1", "CG2"));
  ASSERT_EQ(record.ChannelCount, 3);
  EXPECT_EQ(Slot(record, 0), SlotOf("S1"));
  EXPECT_EQ(Slot(record, 1), SlotOf("S2"));
  EXPECT_EQ(Slot(record, 2), SlotOf("S3"));
  EXPECT_EQ(record.StartListener, 0u);
}

// All user channels are read when OK is pressed: when the queue manager
// cannot be used then (another administrator started another one), the
// group is not made without them, and the dialog stays open.
TEST_F(GroupTest, AllUserChannelsThatCannotBeReadMakeNoGroup) {
  ASSERT_TRUE(MakeQueueManager("QM1", Senders(2)));
  ASSERT_TRUE(MakeQueueManager("QM2"));
  // 863 comes from the OK that fails, 961 from the cancel that ends the dialog, so the answers are
  // queued in that order.
  AnswerBox(ui::IDOK);   // 863
  AnswerBox(ui::IDYES);  // 961
  EXPECT_EQ(RunGroup([&](Driver& d) {
              EXPECT_EQ(d.Text(kQMgrs), "QM1");
              d.Type(kGroupName, "ALL");
              d.Click(kListener);
              d.Click(kAllUser);
              // The place of this line matters: All User was chosen while QM1 could still be used,
              // and QM2 starts before OK reads the channels. If the assertion fails it leaves this
              // lambda and not the test body.
              ASSERT_TRUE(StartWithYkrun("QM2"));
              d.Click(ui::IDOK);
              EXPECT_TRUE(d.window().IsOpen());
              d.Cancel();
            }),
            ui::IDCANCEL);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{863, 961}));
  // The listener was chosen too, and the first test shows that a listener alone makes a valid
  // group. Finding no group here therefore proves that the failed read stops the create instead of
  // just leaving the channels out.
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("QM1").c_str(), Field("ALL").c_str()), 0);
  EXPECT_EQ(Main().Model().FindChannelGroup(Field("QM1"), Field("ALL")), nullptr);
  EXPECT_EQ(Run("ykrun", {"stop", "QM2"}), 0);
}

TEST_F(GroupTest, AllUserChannelsTakesEightSendersAndNoReceiver) {
  // Ten senders compete for eight slots, with a receiver defined before them and another after
  // them, so that a receiver would be noticed at either end of the list.
  ASSERT_TRUE(MakeQueueManager("QM1", "DEFINE CHANNEL(R1) CHLTYPE(RCVR)\n" + Senders(10) +
                                          "DEFINE CHANNEL(R2) CHLTYPE(RCVR)\n"));
  EXPECT_EQ(RunGroup([](Driver& d) {
              d.Type(kGroupName, "ALL");
              d.Click(kAllUser);
              // All User takes over the choice of channels, so Add is disabled while it is set.
              EXPECT_FALSE(d.IsEnabled(kAdd));
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  // Reaching the limit does not refuse the group: 899 comes first, then the box of the finished
  // create, and the dialog ends with IDOK.
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{899, 895}));
  const ChannelGroupRecord record = Group(GroupIndex("QM1", "ALL"));
  ASSERT_EQ(record.ChannelCount, 8);
  EXPECT_EQ(record.AllUserChannels, 1u);
  for (int i = 0; i < 8; ++i) {
    // Which eight of the ten senders are kept is left open; a slot just has to hold a name
    // beginning with S and the zero byte at index 20.
    const std::string slot = Slot(record, i);
    EXPECT_EQ(slot[20], '\0');
    EXPECT_EQ(slot[0], 'S') << slot;
  }

  // Chosen in two visits, five and then six (two of them again): eight
  // names, and 899 for the ninth.
  ClearRecords();
  auto choose = [](int first, int last) {
    return [=](Driver& d) {
      d.ClickRow(kChannelList, first);
      for (int row = first + 1; row <= last; ++row) d.ToggleRow(kChannelList, row);
      d.Click(ui::IDOK);
    };
  };
  // Rows 0 to 4 give five names. Rows 3 to 8 give six, of which 3 and 4 are there already, so rows
  // 5, 6 and 7 fill the eight slots and row 8 is the ninth name.
  WhenModal(215, choose(0, 4));
  WhenModal(215, choose(3, 8));
  EXPECT_EQ(RunGroup([](Driver& d) {
              d.Type(kGroupName, "CHOSEN");
              d.Click(kAdd);
              d.Click(kAdd);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{899, 895}));
  EXPECT_EQ(Group(GroupIndex("QM1", "CHOSEN")).ChannelCount, 8);
}

TEST_F(GroupTest, AGroupIsRefusedEmptyOrExistingAndReplacedWhenAsked) {
  ASSERT_TRUE(MakeQueueManager("QM1", Senders(2)));
  ASSERT_TRUE(AddGroup("QM1", "CG1", {"S1"}));
  // Kept to show that a replace makes a new record under a new index rather than rewriting the old
  // one.
  const uint16_t old_index = GroupIndex("QM1", "CG1");
  // The first call to Main() loads the model, so it comes after CG1 was recorded: the replace then
  // finds the old group in the model and has to update it.
  Main();
  AnswerBox(ui::IDOK);  // 910
  AnswerBox(ui::IDOK);  // 908
  EXPECT_EQ(RunGroup([](Driver& d) {
              // CG2 has neither a listener nor a channel at this point, so OK brings 910 and the
              // dialog stays open.
              d.Type(kGroupName, "CG2");
              d.Click(ui::IDOK);
              EXPECT_TRUE(d.window().IsOpen());
              d.Clear(kGroupName);
              d.Type(kGroupName, "CG1");
              // Replace becomes available once the typed name is that of an existing group.
              EXPECT_TRUE(d.IsEnabled(kReplace));
              // With the listener set the group is no longer empty, which leaves the existing name
              // as the reason for the next refusal, 908.
              d.Click(kListener);
              d.Click(ui::IDOK);
              EXPECT_TRUE(d.window().IsOpen());
              d.Click(kReplace);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{910, 908, 895}));
  const uint16_t new_index = GroupIndex("QM1", "CG1");
  EXPECT_NE(new_index, old_index);
  EXPECT_EQ(Group(new_index).StartListener, 1u);
  // The old CG1 held S1. A count of 0 shows that the new group takes nothing over from the one it
  // replaces.
  EXPECT_EQ(Group(new_index).ChannelCount, 0);
  CYKChannelGroup* group = Main().Model().FindChannelGroup(Field("QM1"), Field("CG1"));
  ASSERT_NE(group, nullptr);
  // The replaced record is gone, so a model entry that kept the old index would point at nothing.
  EXPECT_EQ(group->GetRegistryIndex(), new_index);
}

TEST_F(GroupTest, OnlyUserChannelsAndOfferedQueueManagersCanBeChosen) {
  // QM1 defines a receiver and no sender, so it is offered in the list but has no channel for a
  // group; Add and All User are disabled below.
  ASSERT_TRUE(MakeQueueManager("QM1", "DEFINE CHANNEL(R1) CHLTYPE(RCVR)\n"));
  ASSERT_TRUE(MakeQueueManager("HIDDEN"));
  QueueManagerRecord hidden = QMgr(QMgrIndex("HIDDEN"));
  // This value keeps HIDDEN out of the dialog's list. The record is read, changed in this one
  // field and written back, so its other fields stay as they were.
  hidden.DisplayFlags = 3;
  ASSERT_EQ(ZYKURegUpdateQueueManager(0, QMgrIndex("HIDDEN"), &hidden), 0);
  AnswerBox(ui::IDYES);  // 961
  EXPECT_EQ(RunGroup([](Driver& d) {
              EXPECT_EQ(d.Items(kQMgrs), std::vector<std::string>{"QM1"});
              EXPECT_FALSE(d.IsEnabled(kAdd));
              EXPECT_FALSE(d.IsEnabled(kAllUser));
              d.Cancel();
            }),
            ui::IDCANCEL);
}

// A queue manager another program registered while the panel runs is
// offered with its channels, and the group made on it is shown under it.
TEST_F(GroupTest, AGroupIsMadeOnAQueueManagerRegisteredSinceThePanelStarted) {
  // Loads the model while QM1 does not exist yet. The assertion after the next step confirms that
  // the model has not picked it up by itself, without which the test would prove nothing.
  Main();
  ASSERT_TRUE(MakeQueueManager("QM1", Senders(1)));
  ASSERT_EQ(Main().Model().FindQueueManager(Field("QM1")), nullptr);
  EXPECT_EQ(RunGroup([](Driver& d) {
              EXPECT_EQ(d.Items(kQMgrs), std::vector<std::string>{"QM1"});
              EXPECT_TRUE(d.IsEnabled(kAllUser));
              d.Type(kGroupName, "CG1");
              d.Click(kAllUser);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{895});
  EXPECT_EQ(Group(GroupIndex("QM1", "CG1")).ChannelCount, 1u);
  // Looked up again after the dialog: making the group must have brought its queue manager into
  // the model as well.
  CYKQueueManager* qmgr = Main().Model().FindQueueManager(Field("QM1"));
  CYKChannelGroup* group = Main().Model().FindChannelGroup(Field("QM1"), Field("CG1"));
  ASSERT_NE(qmgr, nullptr);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(qmgr->GetRegistryIndex(), QMgrIndex("QM1"));
  // The group must hang on the same object the model finds by name, not on a second one for the
  // same queue manager.
  EXPECT_EQ(group->GetOwningQueueManager(), qmgr);
}

TEST_F(GroupTest, ConnectionsOfEachKindAreRecordedWithTheirParts) {
  ASSERT_TRUE(MakeQueueManager("QM1", Senders(1)));
  ASSERT_TRUE(MakeQueueManager("QM2"));
  ASSERT_TRUE(AddGroup("QM1", "CG1", {"S1"}));
  // OLD starts out as the autostart connection and has to lose that to K2 at the end.
  ASSERT_TRUE(AddConnection("OLD", "QM2", "", true));
  const std::string data = os::RegistryKey::Open(os::kProductKey).QueryString("DataDir").value_or("");
  ASSERT_FALSE(data.empty());
  // The two lines become the two phone entries the dialog offers. The stream is a temporary, so
  // the file is flushed and closed at the end of this statement, before a dialog reads it.
  std::ofstream(data + (data.back() == '/' ? "" : "/") + "phonebook") << "Office\nHome\n";
  Main();

  struct Case {
    const char* name;
    int kind;
    bool autostart;
  };
  // Kind 0 needs neither a group nor a phone entry, kind 1 needs a group, kind 2 needs both. The
  // connections accumulate over the loop, and K2 is the one that asks for autostart.
  for (const Case& c : {Case{"K0", 0, false}, Case{"K1", 1, false}, Case{"K2", 2, true}}) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    EXPECT_EQ(RunConnection([&](Driver& d) {
                EXPECT_EQ(d.Items(kEntries), (std::vector<std::string>{"Office", "Home"}));
                d.Type(kConnectionName, c.name);
                d.Choose(kKind, c.kind);
                EXPECT_EQ(d.IsVisible(kGroups), c.kind != 0);
                EXPECT_EQ(d.IsVisible(kEntries), c.kind == 2);
                if (c.kind != 0) {
                  EXPECT_EQ(d.Items(kGroups), std::vector<std::string>{"CG1"});
                }
                // Entry 1 is "Home". Taking the second one tells a real choice from an entry that
                // merely comes first.
                if (c.kind == 2) d.Choose(kEntries, 1);
                if (c.autostart) d.Click(kAutostart);
                d.Click(kCommandServer);
                d.Click(ui::IDOK);
              }),
              ui::IDOK);
    EXPECT_EQ(BoxIds(), std::vector<uint32_t>{894});
    const ConnectionRecord record = Connection(ConnectionIndex(c.name));
    EXPECT_EQ(record.HasQMgr, 1u);
    EXPECT_EQ(record.QMgrIndex, QMgrIndex("QM1"));
    EXPECT_EQ(record.HasChannelGroup, c.kind != 0 ? 1u : 0u);
    EXPECT_EQ(record.ChannelGroupIndex, c.kind != 0 ? GroupIndex("QM1", "CG1") : 0u);
    EXPECT_EQ(record.HasPhoneEntry, c.kind == 2 ? 1u : 0u);
    // The name is padded with blanks to 256 characters: "Home" and 252 blanks, or 256 blanks when
    // there is no entry.
    EXPECT_EQ(std::string(record.PhoneEntryName), c.kind == 2 ? "Home" + std::string(252, ' ') : std::string(256, ' '));
    EXPECT_EQ(record.RunCommandServer, 1u);
    EXPECT_EQ(record.DisplayFlags, 7);
    ASSERT_NE(Main().Model().FindConnection(Field(c.name)), nullptr);
  }
  // The new autostart connection is the only one, in the registry and the model.
  EXPECT_EQ(Connection(ConnectionIndex("K2")).Autostart, 1u);
  // No dialog was opened on OLD; creating K2 with autostart has to clear the flag in this other
  // record.
  EXPECT_EQ(Connection(ConnectionIndex("OLD")).Autostart, 0u);
  ASSERT_NE(Main().Model().FindAutostartConnection(), nullptr);
  EXPECT_EQ(Main().Model().FindAutostartConnection(), Main().Model().FindConnection(Field("K2")));
}

TEST_F(GroupTest, AConnectionIsRefusedWithoutItsPartsOrWhenItExistsAndReplacedWhenAsked) {
  ASSERT_TRUE(MakeQueueManager("QM1", Senders(1)));
  ASSERT_TRUE(MakeQueueManager("QM2"));
  ASSERT_TRUE(AddGroup("QM1", "CG1", {"S1"}));
  ASSERT_TRUE(AddConnection("CN1", "QM1"));
  const uint16_t old_index = ConnectionIndex("CN1");
  Main();
  for (int i = 0; i < 3; ++i) AnswerBox(ui::IDOK);  // 896, 945, 909
  EXPECT_EQ(RunConnection([](Driver& d) {
              EXPECT_FALSE(d.IsEnabled(kEntries));  // an empty phone book
              d.Type(kConnectionName, "CN2");
              d.Choose(kKind, 1);
              // Row 1 is QM2, which has no channel group. The group list is disabled, and OK for
              // kind 1 is refused with 896.
              d.Choose(kConnectionQMgrs, 1);
              EXPECT_FALSE(d.IsEnabled(kGroups));
              d.Click(ui::IDOK);
              // Back on QM1 there is a group to use, but kind 2 also needs a phone entry and the
              // phone book is empty, so the next OK brings 945.
              d.Choose(kConnectionQMgrs, 0);
              EXPECT_TRUE(d.IsEnabled(kGroups));
              d.Choose(kKind, 2);
              d.Click(ui::IDOK);
              // Kind 0 needs neither part, which leaves the existing name CN1 as the reason for
              // 909.
              d.Choose(kKind, 0);
              d.Clear(kConnectionName);
              d.Type(kConnectionName, "CN1");
              d.Click(ui::IDOK);
              EXPECT_TRUE(d.window().IsOpen());
              d.Click(705);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{896, 945, 909, 894}));
  EXPECT_NE(ConnectionIndex("CN1"), old_index);
  // Index 0 means that there is no such record: the two refused attempts under the name CN2 left
  // nothing behind.
  EXPECT_EQ(ConnectionIndex("CN2"), 0);
  ASSERT_NE(Main().Model().FindConnection(Field("CN1")), nullptr);
  EXPECT_EQ(Main().Model().FindConnection(Field("CN1"))->GetRegistryIndex(), ConnectionIndex("CN1"));
}

// A replace in the dialogs removes for good the record it replaced and no
// other: the records another program's definition-file run, still open,
// has replaced stay marked, so that its discard puts them back.
TEST_F(GroupTest, AReplaceLeavesTheMarksOfAnOpenDefinitionRun) {
  ASSERT_TRUE(MakeQueueManager("QM1", Senders(1)));
  ASSERT_TRUE(AddGroup("QM1", "CG1", {"S1"}));
  // RUNG and RUNC are for the definition run to replace, CG1 and CN1 for the dialogs, so the two
  // sets of replaced records do not overlap.
  ASSERT_TRUE(AddGroup("QM1", "RUNG", {"S1"}));
  ASSERT_TRUE(AddConnection("CN1", "QM1"));
  ASSERT_TRUE(AddConnection("RUNC", "QM1", "RUNG"));
  // The old indexes later tell a restored record from a new one that has the same name.
  const uint16_t run_group = GroupIndex("QM1", "RUNG");
  const uint16_t run_connection = ConnectionIndex("RUNC");
  const uint16_t dialog_group = GroupIndex("QM1", "CG1");
  const uint16_t dialog_connection = ConnectionIndex("CN1");
  Main();

  YkdWorkArea work;
  // The same work area goes through save, run and discard, in that order; the discard at the end
  // depends on the two calls before it.
  ASSERT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
  const std::string file = WriteFile(
      "run.ykd",
      "[Component_1]\nComponentType=CHANNELGROUP\nName=RUNG\nQueueManagerName=QM1\nChannel_1=S1\nReplace=YES\n"
      "[Component_2]\nComponentType=CONNECTION\nName=RUNC\nQueueManagerName=QM1\nHasChannelGroup=YES\n"
      "ChannelGroupName=RUNG\nReplace=YES\n");
  uint16_t sections = 0;
  ASSERT_EQ(ZYKUProcessYKDFile(0, &work, nullptr, 0, nullptr, file.c_str(), nullptr, &sections), 0);
  // Makes sure the run really gave new records. Otherwise the checks after the discard would pass
  // with nothing having been restored.
  ASSERT_NE(GroupIndex("QM1", "RUNG"), run_group);
  ASSERT_NE(ConnectionIndex("RUNC"), run_connection);

  EXPECT_EQ(RunGroup([](Driver& d) {
              d.Type(kGroupName, "CG1");
              d.Click(kListener);
              d.Click(kReplace);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(RunConnection([](Driver& d) {
              d.Type(kConnectionName, "CN1");
              d.Click(kReplace);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{895, 894}));
  ChannelGroupRecord group{};
  ConnectionRecord connection{};
  // The records the dialogs replaced cannot be read by their old index, even while the run is
  // still open.
  EXPECT_NE(ZYKURegGetChannelGroup(0, dialog_group, &group), 0);
  EXPECT_EQ(group.Name[0], '\0');
  EXPECT_NE(ZYKURegGetConnection(0, dialog_connection, &connection), 0);
  EXPECT_EQ(connection.Name[0], '\0');

  ASSERT_EQ(ZYKUDiscardYKDChanges(0, &work, nullptr, 0, nullptr), 0);
  EXPECT_EQ(GroupIndex("QM1", "RUNG"), run_group);
  EXPECT_EQ(ConnectionIndex("RUNC"), run_connection);
  // A connection refers to its group by index, so the restored one fits only if the group came
  // back under its old index too.
  EXPECT_EQ(Connection(run_connection).ChannelGroupIndex, run_group);
  // The discard takes back what the run did and not what the dialogs did: CG1 keeps its listener
  // and CN1 its new record.
  EXPECT_EQ(Group(GroupIndex("QM1", "CG1")).StartListener, 1u);
  EXPECT_NE(ConnectionIndex("CN1"), dialog_connection);
}

}  // namespace
}  // namespace yk::panel::testing
