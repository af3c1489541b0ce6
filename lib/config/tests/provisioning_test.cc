// Channel groups and connections created and deleted by name, the checks
// of existence, and how the provisioning reports (log, boxes, none).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "lib/config/config_store.h"

#include "lib/config/tests/config_test_support.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::config::testing {
namespace {

// Handed to the calls as their owner window and expected back in each recorded box. Passing 0
// instead leaves the messages in the log alone.
constexpr uint32_t kOwner = 77;

// Joins the test store with a run log, a fake language library and a recorder of message boxes, so
// that a test can compare a call's result, its log lines, its boxes and the records it left.
class ProvisioningTest : public ConfigTest {
 public:
  void SetUp() override {
    ConfigTest::SetUp();
    // The path is built from home() only after the base SetUp has run. Each further SetUp call
    // opens the log again, which the table test below depends on.
    log_path_ = home() + "/run.log";
    ASSERT_TRUE(log.Open(log_path_));
  }

  // Closes the log before reading it back, so call it after the last action whose messages matter;
  // only another SetUp reopens the log.
  std::vector<std::string> Logged() {
    log.Close();
    return LogLines(log_path_);
  }

  // The request is taken by value, so a temporary can be passed, the call gets an address it may
  // write to, and the caller's record stays as it was.
  int32_t CreateGroup(ChannelGroupRecord request) { return ZYKUCreateChnG(0, &request, &language, &log, kOwner); }
  int32_t CreateConnection(ConnectionRecord request) { return ZYKUCreateConn(0, &request, &language, &log, kOwner); }
  static ChannelGroupRecord Replacing(ChannelGroupRecord request) {
    request.Replace = 1;
    return request;
  }
  static ConnectionRecord Replacing(ConnectionRecord request) {
    request.Replace = 1;
    return request;
  }
  // A failed lookup gives 0, which cannot be mistaken for a slot because the records in these
  // tests are numbered from 1.
  uint16_t GroupIndex(const std::string& qmgr, const std::string& group) {
    uint16_t index = 0;
    return ZYKURegGetChannelGroupIndex(0, Field(qmgr).c_str(), Field(group).c_str(), &index) == 0 ? index : 0;
  }
  uint16_t ConnectionIndex(const std::string& name) {
    uint16_t index = 0;
    return ZYKURegGetConnectionIndex(0, Field(name).c_str(), &index) == 0 ? index : 0;
  }

  // QM1 with the groups USED (of connection CN1) and UNUSED, each holding
  // the one channel TO.QM2, and with the listener when `listener`.
  void AddGroupsOfOneChannel(bool listener) {
    AddQMgr("QM1");
    // The order matters: USED gets slot 1 and UNUSED slot 2, and the tests read the records by
    // those numbers.
    for (const char* name : {"USED", "UNUSED"}) {
      ChannelGroupRecord group = GroupRequest(name, "QM1");
      group.StartListener = listener ? 1 : 0;
      group.ChannelCount = 1;
      // Copies exactly 20 bytes, the width asked of Field, so the name goes in padded and without
      // a terminator.
      std::memcpy(group.Channels[0], Field("TO.QM2", 20).c_str(), 20);
      // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
      // stop as well.
      ASSERT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
    }
    AddConnection("CN1", "QM1", "USED");
  }
  // Takes TO.QM2 out of every group of QM1: the call's result.
  int32_t RemoveTheChannelEverywhere() {
    // The final 0 is the owner window, so messages from this call are expected in the log but not
    // in a box.
    return ZYKUDeleteChannelFromAllChannelGroups(0, Field("QM1").c_str(), Field("TO.QM2", 20).c_str(), &language,
                                                 &log, 0);
  }

  FakeLanguage language;
  RecordingUiHost ui;
  RunLog log;

 private:
  std::string log_path_;
};

// Each case sets up QM1 with group CG1 (slot 1) and connection CN1 using
// both, then acts; the call's result and the messages it logged (each also
// boxed) are checked, then what the case says about the records.
struct Case {
  const char* what;
  std::function<void(ProvisioningTest&)> arrange;
  std::function<int32_t(ProvisioningTest&)> act;
  // 1 when the call did its work and 0 when it refused; in this table each refusal comes with
  // exactly one message and each success with none.
  int32_t result;
  std::vector<std::string> messages;
  // Runs after the log has been closed and the boxes cleared, so it can look only at the stored
  // records.
  std::function<void(ProvisioningTest&)> check;
};

TEST_F(ProvisioningTest, ChannelGroupsAndConnectionsByName) {
  const auto none = [](ProvisioningTest&) {};
  const std::vector<Case> cases = {
      {"a group that exists, not replaced", none,
       [](ProvisioningTest& t) { return t.CreateGroup(GroupRequest("CG1", "QM1")); }, 0, {Shown(9138, {"CG1"})},
       [](ProvisioningTest& t) { EXPECT_EQ(t.GroupIndex("QM1", "CG1"), 1); }},
      {"a seventeenth group",
       [](ProvisioningTest&) {
         // With CG1 already there, these fifteen bring QM1 to sixteen groups. The next one is
         // refused with code 1, which appears as the second insert of message 9139.
         for (int n = 2; n <= 16; ++n) AddGroup("CG" + std::to_string(n), "QM1");
       },
       [](ProvisioningTest& t) { return t.CreateGroup(GroupRequest("CG17", "QM1")); }, 0, {Shown(9139, {"CG17", "1"})},
       [](ProvisioningTest& t) { EXPECT_EQ(t.GroupIndex("QM1", "CG17"), 0); }},
      {"a group of an unregistered queue manager", none,
       [](ProvisioningTest& t) { return t.CreateGroup(GroupRequest("CG2", "QM9")); }, 0, {Shown(9139, {"CG2", "8"})},
       none},
      {"a group replaced", none,
       [](ProvisioningTest& t) { return t.CreateGroup(Replacing(GroupRequest("CG1", "QM1"))); }, 1, {},
       [](ProvisioningTest& t) {
         // Replacing writes a new record and marks the old one deleted: CG1 moves from slot 1 to
         // slot 2, and the queue manager still counts one group. The queue manager and the
         // connection both switch to 2 and keep 1 in their old-index fields.
         const uint16_t fresh = t.GroupIndex("QM1", "CG1");
         EXPECT_EQ(fresh, 2);
         EXPECT_EQ(GroupAt(1).Deleted, 1u);
         const QueueManagerRecord qmgr = QMgrAt(1);
         EXPECT_EQ(qmgr.ChannelGroupCount, 1);
         EXPECT_EQ(LoadIds(qmgr.ChannelGroupIds)[0], 2);
         EXPECT_EQ(LoadIds(qmgr.OldChannelGroupIds)[0], 1);
         EXPECT_EQ(ConnectionAt(1).ChannelGroupIndex, 2u);
         EXPECT_EQ(ConnectionAt(1).OldChannelGroupIndex, 1u);
         EXPECT_NE(GroupAt(2).Created, 0u);
       }},
      {"a failed replace", [](ProvisioningTest&) {
         // A replacement needs a free place of its own, although it would give one up. With
         // sixteen groups it fails with code 1, and the old group must then remain undeleted and
         // still be used by CN1.
         for (int n = 2; n <= 16; ++n) AddGroup("CG" + std::to_string(n), "QM1");
       },
       [](ProvisioningTest& t) { return t.CreateGroup(Replacing(GroupRequest("CG1", "QM1"))); }, 0,
       {Shown(9139, {"CG1", "1"})},
       [](ProvisioningTest& t) {
         EXPECT_EQ(t.GroupIndex("QM1", "CG1"), 1);
         EXPECT_EQ(GroupAt(1).Deleted, 0u);
         EXPECT_EQ(ConnectionAt(1).ChannelGroupIndex, 1u);
       }},
      {"a group no one has", none,
       [](ProvisioningTest& t) {
         return ZYKUDeleteChnG(0, Field("QM1").c_str(), Field("CG9").c_str(), &t.language, &t.log, kOwner, 1);
       },
       0, {Shown(9121, {"CG9", "8"})}, none},
      {"a group a connection uses", none,
       [](ProvisioningTest& t) {
         // The refusal holds even for a hard delete, and the message names the connection that
         // stands in the way.
         return ZYKUDeleteChnG(0, Field("QM1").c_str(), Field("CG1").c_str(), &t.language, &t.log, kOwner, 1);
       },
       0, {Shown(9027, {"CG1", "CN1"})},
       [](ProvisioningTest& t) { EXPECT_EQ(t.GroupIndex("QM1", "CG1"), 1); }},
      {"an unused group, hard", [](ProvisioningTest&) { AddGroup("CG2", "QM1"); },
       [](ProvisioningTest& t) {
         // The last argument chooses the kind of delete: 1 removes the stored value itself, while
         // 0, in the next case, leaves the record in place with Deleted set. CG2 is in slot 2
         // because CG1 took slot 1.
         return ZYKUDeleteChnG(0, Field("QM1").c_str(), Field("CG2").c_str(), &t.language, &t.log, kOwner, 1);
       },
       1, {},
       [](ProvisioningTest&) {
         EXPECT_FALSE(HasValue("ChannelGroup_2"));
         EXPECT_EQ(QMgrAt(1).ChannelGroupCount, 1);
       }},
      {"an unused group, soft", [](ProvisioningTest&) { AddGroup("CG2", "QM1"); },
       [](ProvisioningTest& t) {
         return ZYKUDeleteChnG(0, Field("QM1").c_str(), Field("CG2").c_str(), &t.language, &t.log, kOwner, 0);
       },
       1, {}, [](ProvisioningTest&) { EXPECT_EQ(GroupAt(2).Deleted, 1u); }},
      {"a connection that exists, not replaced", none,
       [](ProvisioningTest& t) { return t.CreateConnection(ConnectionRequest("CN1", "QM1")); }, 0,
       {Shown(9140, {"CN1"})}, none},
      {"a connection to an unregistered queue manager", none,
       [](ProvisioningTest& t) { return t.CreateConnection(ConnectionRequest("CN2", "QM9")); }, 0,
       {Shown(9057, {"QM9"})}, [](ProvisioningTest& t) { EXPECT_EQ(t.ConnectionIndex("CN2"), 0); }},
      {"a connection to an unregistered group", none,
       [](ProvisioningTest& t) { return t.CreateConnection(ConnectionRequest("CN2", "QM1", "CG9")); }, 0,
       {Shown(9058, {"CG9"})}, none},
      {"a connection when the slots are used up", [](ProvisioningTest&) { Key().SetDword("LastConnectionIndex", 65534); },
       [](ProvisioningTest& t) { return t.CreateConnection(ConnectionRequest("CN2", "QM1")); }, 0,
       {Shown(9141, {"CN2", "8"})}, none},
      {"an active connection replaced",
       [](ProvisioningTest&) {
         // CN2 occupies slot 2, so the replacement of CN1 lands in slot 3. Both settings are
         // pointed at slot 1 first, to show that each follows the connection to its new slot.
         AddConnection("CN2", "QM1");
         ZYKURegSetActiveConnectionIndex(0, 1);
         ZYKURegSetConnectionIndexToStart(0, 1);
       },
       [](ProvisioningTest& t) { return t.CreateConnection(Replacing(ConnectionRequest("CN1", "QM1"))); }, 1, {},
       [](ProvisioningTest& t) {
         EXPECT_EQ(t.ConnectionIndex("CN1"), 3);
         EXPECT_EQ(ConnectionAt(1).Deleted, 1u);
         EXPECT_EQ(Dword("ActiveConnection"), 3u);
         EXPECT_EQ(Dword("ConnectionToStart"), 3u);
         EXPECT_NE(ConnectionAt(3).Created, 0u);
       }},
      {"another connection replaced", [](ProvisioningTest&) { AddConnection("CN2", "QM1"); },
       [](ProvisioningTest& t) { return t.CreateConnection(Replacing(ConnectionRequest("CN2", "QM1"))); }, 1, {},
       [](ProvisioningTest&) { EXPECT_EQ(Dword("ActiveConnection"), 1u); }},
      {"a failed connection replace", none,
       [](ProvisioningTest& t) { return t.CreateConnection(Replacing(ConnectionRequest("CN1", "QM9"))); }, 0,
       {Shown(9057, {"QM9"})},
       [](ProvisioningTest& t) {
         // The unregistered queue manager makes the creation fail, and the old connection must
         // survive that: it is still found by name in slot 1 and is not marked deleted.
         EXPECT_EQ(t.ConnectionIndex("CN1"), 1);
         EXPECT_EQ(ConnectionAt(1).Deleted, 0u);
       }},
      {"a connection no one has", none,
       [](ProvisioningTest& t) { return ZYKUDeleteConn(0, Field("CN9").c_str(), &t.language, &t.log, kOwner, 1); }, 0,
       {Shown(9142, {"CN9", "8"})}, none},
      {"a connection, hard", none,
       [](ProvisioningTest& t) { return ZYKUDeleteConn(0, Field("CN1").c_str(), &t.language, &t.log, kOwner, 1); }, 1,
       {}, [](ProvisioningTest&) { EXPECT_FALSE(HasValue("Connection_1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty store, since the expected slot numbers count from 1. The first pass
    // undoes the SetUp that the framework ran, and the TearDown for the last case is left to the
    // framework.
    TearDown();
    SetUp();
    // The group names the queue manager and the connection names both, so they are added in this
    // order; each is the first of its kind and takes slot 1.
    AddQMgr("QM1");
    AddGroup("CG1", "QM1");
    AddConnection("CN1", "QM1", "CG1");
    c.arrange(*this);
    EXPECT_EQ(c.act(*this), c.result);
    EXPECT_EQ(Logged(), c.messages);
    // An ASSERT, because the loop below indexes the boxes by the number of expected messages and
    // would read past the end if there were fewer.
    ASSERT_EQ(ui.boxes.size(), c.messages.size());
    for (size_t at = 0; at < c.messages.size(); ++at) {
      EXPECT_EQ(ui.boxes[at].text, c.messages[at]);
      EXPECT_EQ(ui.boxes[at].owner, kOwner);
      EXPECT_EQ(ui.boxes[at].caption, "caption");
    }
    // The recorder belongs to the fixture and SetUp does not empty it, so boxes left here would be
    // counted in the next case.
    ui.boxes.clear();
    c.check(*this);
  }
}

TEST_F(ProvisioningTest, AChannelLeavingItsGroupEmptyDeletesTheGroupUnlessAConnectionUsesIt) {
  ASSERT_NO_FATAL_FAILURE(AddGroupsOfOneChannel(false));
  // The result is 0 although the channel left both groups, because USED, now empty, could not be
  // deleted while CN1 uses it. Message 9112 reports the group that stayed and 9111 the one that
  // was deleted.
  EXPECT_EQ(RemoveTheChannelEverywhere(), 0);
  EXPECT_EQ(Logged(), (std::vector<std::string>{Shown(9112, {"USED"}), Shown(9111, {"UNUSED"})}));
  EXPECT_EQ(GroupIndex("QM1", "USED"), 1);
  EXPECT_EQ(GroupAt(1).ChannelCount, 0);
  EXPECT_FALSE(HasValue("ChannelGroup_2"));
  EXPECT_EQ(QMgrAt(1).ChannelGroupCount, 1);
  EXPECT_TRUE(ui.boxes.empty());  // no owner window
}

// The listener is a member of its group: without its last channel the
// group still starts the listener, and is neither deleted nor refused.
TEST_F(ProvisioningTest, AChannelLeavingAGroupOfTheListenerKeepsTheGroup) {
  ASSERT_NO_FATAL_FAILURE(AddGroupsOfOneChannel(true));
  // The same removal as in the test above now gives 1 and logs nothing: with StartListener set, a
  // channel count of 0 does not make the group empty, whether or not a connection uses it.
  EXPECT_EQ(RemoveTheChannelEverywhere(), 1);
  EXPECT_TRUE(Logged().empty());
  for (const char* name : {"USED", "UNUSED"}) {
    const uint16_t index = GroupIndex("QM1", name);
    ASSERT_NE(index, 0) << name;
    EXPECT_EQ(GroupAt(index).ChannelCount, 0) << name;
    EXPECT_EQ(GroupAt(index).StartListener, 1u) << name;
  }
  EXPECT_EQ(QMgrAt(1).ChannelGroupCount, 2);
}

TEST_F(ProvisioningTest, ExistenceCountsOnlyPresentRecords) {
  AddQMgr("QM1");
  AddGroup("CG1", "QM1");
  AddConnection("CN1", "QM1");
  AddQMgr("GONE");
  // GONE was added second and so holds slot 2; once deleted, its name must no longer be found.
  ZYKURegDeleteQueueManager(0, 2, 0);
  const std::string qm1 = Field("QM1");
  EXPECT_EQ(ZYKUDoesQMgrExist(0, qm1.c_str()), 1);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("GONE").c_str()), 0);
  // "QM" is only the beginning of "QM1": the whole padded name has to match.
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM").c_str()), 0);
  EXPECT_EQ(ZYKUDoesChnGExist(0, qm1.c_str(), Field("CG1").c_str()), 1);
  // A group is looked up under its queue manager, so CG1 existing under QM1 does not help here.
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("GONE").c_str(), Field("CG1").c_str()), 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("CN1").c_str()), 1);
  ZYKURegDeleteConnection(0, 1, 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("CN1").c_str()), 0);
}

TEST_F(ProvisioningTest, WithoutALanguageLibraryNothingIsLoggedOrBoxed) {
  AddQMgr("QM1");
  AddConnection("CN1", "QM1");
  ConnectionRecord request = ConnectionRequest("CN1", "QM1");
  // CN1 exists and Replace is not set, the refusal that logs and boxes message 9140 in the table
  // above. With a null library the result is still 0, but both outputs stay empty despite the open
  // log and the owner.
  EXPECT_EQ(ZYKUCreateConn(0, &request, nullptr, &log, kOwner), 0);
  EXPECT_EQ(ZYKUDeleteQueueManager(0, Field("QM1").c_str(), nullptr, &log, kOwner, 1), 0);
  EXPECT_TRUE(Logged().empty());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ProvisioningTest, InsertsAreTextNeverFormats) {
  struct Template : LanguageLibrary {
    std::string Text(uint32_t) const override { return "%2 before %1, 100%% and %9."; }
  } language;
  // %2 becomes "B" and %1 becomes "%2 %s %n", whose own percent signs are not expanded again. %%
  // gives a single percent sign, and %9, which has no insert, gives nothing.
  EXPECT_EQ(FormatMessage(language, 1, {"%2 %s %n", "B"}), "B before %2 %s %n, 100% and .");
}

// A library that lacks a text still gives a message that says which one
// and what it was about, never an empty box or console line.
TEST_F(ProvisioningTest, AMessageTheLibraryLacksNamesItsNumberAndInserts) {
  struct Lacking : LanguageLibrary {
    std::string Text(uint32_t) const override { return ""; }
  } language;
  EXPECT_EQ(FormatMessage(language, 9017, {}), "Message 9017 (not in the language library)");
  // Inserts follow a colon, separated by commas, and "%1 B" is kept as written. With no inserts,
  // as in the line above, the colon is left out too.
  EXPECT_EQ(FormatMessage(language, 109, {"QM1", "%1 B"}), "Message 109 (not in the language library): QM1, %1 B");
  EXPECT_EQ(ShownText(language, 402), "Message 402 (not in the language library)");
}

// A text shown as it is (a tool tip) is never formatted.
TEST_F(ProvisioningTest, AShownTextKeepsItsPercentSigns) {
  struct Template : LanguageLibrary {
    std::string Text(uint32_t) const override { return "100%% of %1"; }
  } language;
  // FormatMessage would turn %% into one percent sign and replace %1; here both come back
  // untouched.
  EXPECT_EQ(ShownText(language, 1), "100%% of %1");
}

}  // namespace
}  // namespace yk::config::testing
