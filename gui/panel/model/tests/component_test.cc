// The component base: status texts, names, record times, reason maps and
// the identity of live components.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/component.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "lib/os/clock.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {
namespace {

using ComponentTest = ModelTest;

// Each row gives the component its own two texts first, so that a text SetStatus writes can be
// told from one it leaves alone. Queue manager status 1, for example, must replace "own status"
// with text 558 and "own action" with text 562, while status 7 must leave both as they were.
TEST_F(ComponentTest, SetStatusGivesTheTextsOfEachStatus) {
  struct Row {
    int32_t type;
    int32_t status;
    std::string user_status;
    std::string user_action;
  };
  const Row rows[] = {
      {kTypeQueueManager, 0, Shown(557), Shown(562)}, {kTypeQueueManager, 1, Shown(558), Shown(562)},
      {kTypeQueueManager, 2, Shown(559), Shown(562)}, {kTypeQueueManager, 3, Shown(560, {"0", "0"}), Shown(566)},
      // A channel keeps its own action on an error; 7 keeps both texts.
      {kTypeChannel, 3, Shown(560, {"0", "0"}), "own action"}, {kTypeQueueManager, 7, "own status", "own action"},
  };
  for (const Row& row : rows) {
    // A new component for each row keeps texts and codes of the row before out of the result. As
    // no return codes are set on it, the error text 560 is expected with "0" and "0" filled in.
    CYKComponent component;
    component.SetType(row.type);
    component.SetUserStatus(std::string("own status"));
    component.SetUserAction(std::string("own action"));
    component.SetStatus(row.status);
    EXPECT_EQ(component.GetStatus(), row.status);
    EXPECT_EQ(component.GetUserStatus(), row.user_status) << row.type << "/" << row.status;
    EXPECT_EQ(component.GetUserAction(), row.user_action) << row.type << "/" << row.status;
  }
}

// The return codes have to be set before the error text is asked for, since the text is filled
// from them. Trimming, by contrast, happens on reading: the plain getters still return what was
// stored, blanks included.
TEST_F(ComponentTest, TheErrorTextCarriesTheLastCodesAndNamesLoseTrailingBlanks) {
  CYKComponent component;
  // A new component already has texts: 557, which the test above expects for status 0, and 225 in
  // place of an empty description.
  EXPECT_EQ(component.GetUserStatus(), Shown(557));
  EXPECT_EQ(component.GetTrimmedDescription(), Shown(225));
  component.SetLastReturnCodes(2, 4026);
  // An unsigned argument picks a text by its number, where a std::string is stored as it is. The
  // codes 2 and 4026 from the line above become the two inserts, and SetStatus(kStatusError) below
  // must arrive at the same text.
  component.SetUserStatus(560u);
  EXPECT_EQ(component.GetUserStatus(), Shown(560, {"2", "4026"}));
  component.SetStatus(kStatusError);
  EXPECT_EQ(component.GetUserStatus(), Shown(560, {"2", "4026"}));

  // A description of blanks only trims to nothing and so counts as empty: the trimmed getter falls
  // back to text 225, although the three blanks are still stored.
  component.SetDescription("   ");
  EXPECT_EQ(component.GetDescription(), "   ");
  EXPECT_EQ(component.GetTrimmedDescription(), Shown(225));
  component.SetDescription("Main queue manager  ");
  EXPECT_EQ(component.GetTrimmedDescription(), "Main queue manager");
  component.SetName("QMA   ");
  EXPECT_EQ(component.GetName(), "QMA   ");
  EXPECT_EQ(component.GetTrimmedName(), "QMA");
}

// Several codes may share one reason, as 0x20009519 and 0x20809901 both give 4032, so the mapping
// can't be turned round. Nor may it be applied twice: 4032 as input is no known code and gives
// 2195, whereas 3008 passes through unchanged.
TEST_F(ComponentTest, ChannelReasonsMapAsTheTableSays) {
  const std::pair<uint32_t, int32_t> rows[] = {
      {3008, 3008},       {0x10009533, 4064}, {0x10809904, 4043}, {0x20009201, 4009}, {0x20009202, 4010},
      {0x20009203, 4011}, {0x20009204, 4012}, {0x20009205, 4013}, {0x20009206, 4014}, {0x20009207, 4015},
      {0x20009208, 4016}, {0x20009209, 4017}, {0x20009211, 4018}, {0x20009215, 4019}, {0x20009217, 4020},
      {0x20009502, 3034}, {0x20009503, 4024}, {0x20009507, 4025}, {0x20009508, 4026}, {0x20009509, 4027},
      {0x20009510, 4028}, {0x20009511, 4029}, {0x20009512, 4030}, {0x20009514, 4031}, {0x20009516, 2208},
      {0x20009519, 4032}, {0x20809901, 4032}, {0x20009520, 4033}, {0x20009524, 4034}, {0x20009525, 4035},
      {0x20009530, 4036}, {0x20009531, 4037}, {0x20009532, 4063}, {0x20009534, 4038}, {0x20009535, 4039},
      {0x20009536, 4065}, {0x20009540, 4040}, {0x20009541, 3049}, {0x20809903, 4042},
      // Anything else is unexpected.
      {0, 2195},          {0x20009999, 2195}, {0x20009513, 2195}, {4032, 2195},
  };
  CYKComponent component;
  for (const auto& [code, reason] : rows) EXPECT_EQ(component.MapChannelReason(code), reason) << std::hex << code;
  // 0x7002 is 28674. Its neighbours 28673 and 0x7003 come back as they are, and so do 0 and -1: a
  // reason without a translation is passed on, unlike an unknown channel code, which becomes 2195.
  EXPECT_EQ(component.MapLPIReason(0x7002), 2208);
  for (const int32_t other : {0, 2085, 28673, 0x7003, -1}) EXPECT_EQ(component.MapLPIReason(other), other);
}

// Components can be looked up by address and by id for as long as they live, whatever their class.
// Destroying one must end both lookups, so that a stale pointer or id is answered with false or
// null.
TEST_F(ComponentTest, OnlyLiveComponentsAreComponents) {
  auto live = std::make_unique<CYKQueue>();
  const uint32_t live_id = live->GetId();
  auto doomed = std::make_unique<CYKChannel>();
  const uint32_t doomed_id = doomed->GetId();
  // The address is taken while the object lives, because reset leaves the unique_ptr null and the
  // test needs the old address afterwards.
  const void* doomed_address = doomed.get();
  EXPECT_NE(live_id, doomed_id);
  EXPECT_TRUE(CYKComponent::IsComponent(live.get()));
  EXPECT_EQ(CYKComponent::ComponentFromId(live_id), live.get());
  doomed.reset();
  EXPECT_FALSE(CYKComponent::IsComponent(doomed_address));
  EXPECT_EQ(CYKComponent::ComponentFromId(doomed_id), nullptr);
  // A new component never takes the id of one that went.
  CYKQueue next;
  // If ids were used again, a holder of the old id would get this unrelated queue from
  // ComponentFromId instead of null.
  EXPECT_NE(next.GetId(), doomed_id);
  // A buffer that starts like a component is not one.
  char foreign[256] = {};
  // The mark is put at offset 0 and again at 8, where the first member would follow a virtual
  // table pointer on common 64-bit platforms. Carrying these bytes must not be enough to pass.
  std::memcpy(foreign, "YKCM", 4);
  std::memcpy(foreign + 8, "YKCM", 4);
  EXPECT_FALSE(CYKComponent::IsComponent(foreign));
  EXPECT_FALSE(CYKComponent::IsComponent(nullptr));
  EXPECT_EQ(CYKComponent::ComponentFromId(0), nullptr);
}

// The factory must return an object that reports the very name it was made by, so a class entered
// under another's name fails here. A name it doesn't know gives null, which callers have to check.
TEST_F(ComponentTest, EveryModelClassIsMadeByItsName) {
  for (const char* name : {"CYKComponent", "CYKTransportLink", "CYKAttribute", "CYKStatus", "CYKQueueManager",
                           "CYKQueue", "CYKChannel", "CYKChannelGroup", "CYKListener"}) {
    const auto object = CreateModelObject(name);
    // Fatal, because the next line calls through the pointer.
    ASSERT_NE(object, nullptr) << name;
    EXPECT_STREQ(object->GetClassName(), name);
  }
  EXPECT_EQ(CreateModelObject("CObject"), nullptr);
  EXPECT_EQ(CYKTransportLink().GetType(), kTypeTransportLink);
}

// ShownText looks at Numeric before it looks at the password type. The mask has twelve characters
// whatever the text, here six letters, so it doesn't give away the length.
TEST_F(ComponentTest, APasswordRowIsShownMasked) {
  CYKAttribute row;
  row.CurrentText = "secret";
  EXPECT_EQ(row.ShownText(), "secret");
  row.ValueType = CYKAttribute::kPasswordValueType;
  EXPECT_EQ(row.ShownText(), "************");
  // ValueType is still the password type here, yet 42 is shown: the mask covers the text of a row,
  // not its number.
  row.Numeric = 1;
  row.CurrentNumber = 42;
  EXPECT_EQ(row.ShownText(), "42");
}

// Registry records of each kind the start and stop times are recorded in.
class RecordTimeTest : public ModelTest {
 protected:
  // The queue manager is added first, as the group and the connection name it and the group's
  // index is looked up under it. A fatal failure here keeps the test body from running, so the
  // tests can rely on all three indexes.
  void SetUp() override {
    ModelTest::SetUp();
    QueueManagerRecord qmgr{};
    std::memcpy(qmgr.Name, Field("QMT").data(), 48);
    // This field is 64 bytes wide, so Field is told the width; memcpy would read past the end of a
    // shorter string.
    std::memcpy(qmgr.Description, Field("", 64).data(), 64);
    // A value other than zero lets the comparison of whole records notice a stamp that resets this
    // field.
    qmgr.DisplayFlags = 7;
    ASSERT_EQ(ZYKURegAddQueueManager(0, &qmgr), 0);
    ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QMT").c_str(), &qmgr_index), 0);
    ChannelGroupRecord group{};
    std::memcpy(group.Name, Field("G").data(), 48);
    std::memcpy(group.QMgrName, Field("QMT").data(), 48);
    ASSERT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
    ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMT").c_str(), Field("G").c_str(), &group_index), 0);
    ConnectionRecord connection{};
    std::memcpy(connection.Name, Field("C").data(), 48);
    connection.HasQMgr = 1;
    std::memcpy(connection.QMgrName, Field("QMT").data(), 48);
    ASSERT_EQ(ZYKURegAddConnection(0, &connection), 0);
    ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("C").c_str(), &connection_index), 0);
    // The clock stands still from here, so recorded times can be compared exactly instead of
    // within a range.
    os::SetClockForTests(os::WallTime(std::chrono::seconds(1'700'000'000)));
  }
  void TearDown() override {
    // The test clock is set through free functions and outlives the fixture; left in place, it
    // would hold the time for later tests in the same process.
    os::ResetClockForTests();
    ModelTest::TearDown();
  }

  static std::string Value(const std::string& name) {
    const auto value = os::RegistryKey::Open(os::kProductKey).QueryValue(name);
    return value ? value->bytes : std::string("<none>");
  }

  uint16_t qmgr_index = 0, group_index = 0, connection_index = 0;
};

// Each kind stamps its own record's field and nothing else.
TEST_F(RecordTimeTest, EachKindRecordsItsTimeInItsOwnRecordOnly) {
  const uint32_t now = 1'700'000'000;
  // The three values are read before anything is stamped, as the expected records below are built
  // from them.
  const std::string qmgr_before = Value("QueueManager_" + std::to_string(qmgr_index));
  const std::string group_before = Value("ChannelGroup_" + std::to_string(group_index));
  const std::string connection_before = Value("Connection_" + std::to_string(connection_index));

  // A queue and a channel keep the time in memory only.
  CYKQueue queue;
  CYKChannel channel;
  queue.SetStartTime();
  channel.SetStopTime();
  EXPECT_EQ(queue.GetStartTime(), now);
  EXPECT_EQ(channel.GetStopTime(), now);
  EXPECT_EQ(Value("QueueManager_" + std::to_string(qmgr_index)), qmgr_before);
  EXPECT_EQ(Value("ChannelGroup_" + std::to_string(group_index)), group_before);
  EXPECT_EQ(Value("Connection_" + std::to_string(connection_index)), connection_before);

  CYKQueueManager qmgr;
  // The index ties the model object to its record, so it must be set before the time is.
  qmgr.SetRegistryIndex(qmgr_index);
  qmgr.SetStartTime();
  // The expected record is the old one with a single field changed. Comparing all its bytes then
  // shows both that StartTime was written and that the name, description and flags stayed.
  QueueManagerRecord expected_qmgr{};
  std::memcpy(&expected_qmgr, qmgr_before.data(), sizeof expected_qmgr);
  expected_qmgr.StartTime = now;
  QueueManagerRecord stored_qmgr{};
  ASSERT_EQ(ZYKURegGetQueueManager(0, qmgr_index, &stored_qmgr), 0);
  EXPECT_EQ(std::memcmp(&stored_qmgr, &expected_qmgr, sizeof stored_qmgr), 0);

  CYKChannelGroup group;
  group.SetRegistryIndex(group_index);
  group.SetStopTime();
  // This has to come before GetListener is used below, which is called through without a null
  // check.
  group.SetStartListener(1);
  // The five seconds keep the two stamps in the group's record apart: the group's stop at
  // 1700000000 and the listener's start at 1700000005. The listener is stamped into its group's
  // record, not one of its own.
  os::AdvanceClockForTests(std::chrono::seconds(5));
  group.GetListener()->SetStartTime();
  ChannelGroupRecord expected_group{};
  std::memcpy(&expected_group, group_before.data(), sizeof expected_group);
  expected_group.StopTime = now;
  expected_group.ListenerStartTime = now + 5;
  ChannelGroupRecord stored_group{};
  ASSERT_EQ(ZYKURegGetChannelGroup(0, group_index, &stored_group), 0);
  EXPECT_EQ(std::memcmp(&stored_group, &expected_group, sizeof stored_group), 0);

  // A plain component will do here, as the type alone selects the connection record. The clock is
  // still five seconds ahead, hence now + 5.
  CYKComponent connection;
  connection.SetType(kTypeConnection);
  connection.SetRegistryIndex(connection_index);
  connection.SetStartTime();
  ConnectionRecord expected_connection{};
  std::memcpy(&expected_connection, connection_before.data(), sizeof expected_connection);
  expected_connection.StartTime = now + 5;
  ConnectionRecord stored_connection{};
  ASSERT_EQ(ZYKURegGetConnection(0, connection_index, &stored_connection), 0);
  EXPECT_EQ(std::memcmp(&stored_connection, &expected_connection, sizeof stored_connection), 0);
}

// A stamp changes one field of a stored record, so a value shorter than the record can't be
// completed without inventing the rest. It must be left byte for byte as it was.
TEST_F(RecordTimeTest, ARecordCutShortIsNeverRewritten) {
  auto key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  const std::string qmgr_name = "QueueManager_" + std::to_string(qmgr_index);
  const std::string group_name = "ChannelGroup_" + std::to_string(group_index);
  // Both lengths end inside the leading text fields: 100 is less than the 48 + 64 bytes of name
  // and description, and 60 less than the two 48-byte names of a group.
  const std::string cut_qmgr = Value(qmgr_name).substr(0, 100);
  const std::string cut_group = Value(group_name).substr(0, 60);
  ASSERT_EQ(key.SetBinary(qmgr_name, cut_qmgr), os::RegStatus::Ok);
  ASSERT_EQ(key.SetBinary(group_name, cut_group), os::RegStatus::Ok);

  CYKQueueManager qmgr;
  qmgr.SetRegistryIndex(qmgr_index);
  qmgr.SetStartTime();
  qmgr.SetStopTime();
  CYKChannelGroup group;
  group.SetRegistryIndex(group_index);
  group.SetStartTime();
  group.SetStartListener(1);
  group.GetListener()->SetStopTime();
  // Saving the attributes is another way to write the group's record and has to respect the cut
  // value too.
  group.SaveAttributes();
  // The object still takes the time in memory, even though its record can't.
  EXPECT_EQ(qmgr.GetStartTime(), 1'700'000'000);
  EXPECT_EQ(Value(qmgr_name), cut_qmgr);
  EXPECT_EQ(Value(group_name), cut_group);
}

}  // namespace
}  // namespace yk::panel::testing
