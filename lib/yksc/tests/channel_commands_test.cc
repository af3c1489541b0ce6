// The channel commands handed to pcmProcessMessage in this process, with
// the queue manager's definition file behind them: definitions created,
// changed, copied, inquired and deleted, each refusal with its reason, the
// status inquiries' refusals, and the name check and reason map as tables.
#include <cstring>
#include <fstream>
#include <sstream>

#include "lib/common/services/first_failure.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/tests/test_collector.h"
#include "cmd/servers/tests/ykscript_test_support.h"
#include "lib/yksc/cmdsrv_internal.h"
#include "lib/yksc/tests/cmdsrv_test_support.h"
#include "yk/ykmca.h"

namespace yk::cmdsrv::testing {
namespace {

constexpr int32_t kInquireQ = 13;
constexpr int32_t kInquireNames = 20;
constexpr int32_t kChange = 21;
constexpr int32_t kCopy = 22;
constexpr int32_t kCreate = 23;
constexpr int32_t kDelete = 24;
constexpr int32_t kInquire = 25;
constexpr int32_t kReset = 27;
constexpr int32_t kStart = 28;
constexpr int32_t kStop = 29;
constexpr int32_t kResolve = 39;
constexpr int32_t kStatus = 42;

constexpr int32_t kSender = 1, kServer = 2, kReceiver = 3, kRequester = 4;

PcfRequest Create(const std::string& name, int32_t type) {
  PcfRequest request(kCreate);
  request.String(3501, name).Integer(1511, type);
  return request;
}

// A sender that passes every check.
PcfRequest GoodSender(const std::string& name) {
  return Create(name, kSender).String(3505, "XMIT.Q").String(3506, "partner.example(1414)");
}

// One request of a table and the responses it gets.
struct RequestRow {
  const char* name;
  PcfRequest request;
  std::vector<Expected> expected;
};

class ChannelCommandTest : public InProcessTest {
 protected:
  // Writes a definition through the channel library, as another program
  // would.
  uint32_t WriteDirect(rrxOldChannelDef* form) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    rrxChannelDefHandle* handle = nullptr;
    uint32_t code = rrxOpenChannelDef(2, nullptr, nullptr, &handle, &work);
    if (code != 0) return code;
    code = rrxWriteOldChannelDef(handle, form, &work);
    rrxCloseChannelDef(handle, &work);
    rrxReleaseStatusTable(&work);
    return code;
  }
  // Reads a definition back through the channel library.
  uint32_t ReadBack(const std::string& name, rrxOldChannelDef* form) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    rrxChannelDefHandle* handle = nullptr;
    uint32_t code = rrxOpenChannelDef(1, nullptr, nullptr, &handle, &work);
    if (code != 0) return code;
    char field[20];
    YKSetField(field, 20, name.c_str());
    uint16_t length = sizeof *form;
    code = rrxReadOldChannelDef(handle, field, 0, &length, form, &work);
    rrxCloseChannelDef(handle, &work);
    rrxReleaseStatusTable(&work);
    return code;
  }
};

TEST_F(ChannelCommandTest, DefinitionRequestsInOrder) {
  const RequestRow rows[] = {
      {"no default sender to start from", Create("SDR1", kSender), Fails({{2, 4032, 0}})},
      {"the default sender from nothing", Create("SYSTEM.DEF.SENDER", kSender), kDone},
      {"blank connection and queue", Create("SDR1", kSender), Fails({{2, 4061, 0}, {2, 4045, 0}})},
      {"a good sender", GoodSender("SDR1").String(3518, "secret"), kDone},
      {"an existing name", GoodSender("SDR1"), Fails({{2, 4042, 0}})},
      {"the default receiver", Create("SYSTEM.DEF.RECEIVER", kReceiver), kDone},
      {"replace by another type", Create("SDR1", kReceiver).Integer(1006, 1), Fails({{2, 3034, 0}})},
      {"replace by the same type", GoodSender("SDR1").Integer(1006, 1).String(3518, "secret"), kDone},
      {"a receiver", Create("RCV1", kReceiver), kDone},
      {"disconnect interval on a receiver",
       PcfRequest(kChange).String(3501, "RCV1").Integer(1511, kReceiver).Integer(1503, 60),
       Fails({{2, 3014, 0, {{1012, 1503}}}})},
      {"batch size 10000", GoodSender("SDR2").Integer(1502, 10000), Fails({{2, 3037, 0, {{1012, 1502}}}})},
      {"sequence wrap 99", GoodSender("SDR2").Integer(1509, 99), Fails({{2, 3043, 0, {{1012, 1509}}}})},
      {"transport 1", GoodSender("SDR2").Integer(1501, 1), Fails({{2, 3036, 0, {{1012, 1501}}}})},
      {"each failing attribute answered",
       GoodSender("SDR2").Integer(1502, 0).Integer(1509, 99).Integer(1562, 3),
       Fails({{2, 3037, 0, {{1012, 1502}}}, {2, 3043, 0, {{1012, 1509}}}, {2, 4075, 0, {{1012, 1562}}}})},
      {"an agent name", GoodSender("SDR2").String(3507, "AGENT"), Fails({{2, 4047, 0, {{1012, 3507}}}})},
      {"a bad new name", GoodSender("BAD NAME"), Fails({{2, 4044, 0, {{1012, 3501}}}})},
      {"a bad copy name",
       PcfRequest(kCopy).String(3007, "SDR1").String(3008, "BAD*").Integer(1511, kSender),
       Fails({{2, 4044, 0, {{1012, 3008}}}})},
      {"a copy", PcfRequest(kCopy).String(3007, "SDR1").String(3008, "SDR2").Integer(1511, kSender), kDone},
      {"a copy of nothing", PcfRequest(kCopy).String(3007, "NONE").String(3008, "SDR3").Integer(1511, kSender),
       Fails({{2, 4032, 0}})},
      {"a change", PcfRequest(kChange).String(3501, "SDR2").Integer(1511, kSender).String(3502, "second"), kDone},
      {"a change of another type",
       PcfRequest(kChange).String(3501, "SDR2").Integer(1511, kReceiver).String(3502, "second"),
       Fails({{2, 3034, 0}})},
      {"type first", PcfRequest(kCreate).Integer(1511, kSender).String(3501, "SDR9"),
       Fails({{2, 3035, 0, {{1012, 3501}}}})},
      {"type 6", Create("CLNT", 6), Fails({{2, 3034, 0, {{1012, 1511}}}})},
      {"too few parameters", PcfRequest(kCreate).String(3501, "SDR9"), Fails({{2, 3019, 0}})},
  };
  for (const RequestRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes = row.request.Bytes();
    ExpectExchange(Process(bytes), ReadWord(bytes.data() + offsetof(YKCFH, command)), row.expected);
  }

  rrxOldChannelDef form;
  ASSERT_EQ(ReadBack("SYSTEM.DEF.SENDER", &form), 0u);
  EXPECT_EQ(form.Def.ChannelType, 1u);
  EXPECT_EQ(form.Def.TransportType, 2u);
  EXPECT_EQ(form.Def.BatchSize, 50u);
  EXPECT_EQ(form.Def.DiscInterval, 6000u);
  EXPECT_EQ(form.Def.LongRetryCount, 999999999u);
  EXPECT_EQ(form.Def.MaxMsgLength, 4194304u);
  EXPECT_EQ(form.Def.NonPersistentMsgSpeed, 2u);
  EXPECT_EQ(std::string(form.Def.XmitQName, 48), std::string(48, ' '));
  EXPECT_EQ(std::string(form.Def.ConnectionName, 264), std::string(264, ' '));
  ASSERT_EQ(ReadBack("SDR2", &form), 0u);
  EXPECT_EQ(std::string(form.Def.Desc, 6), "second");
  EXPECT_EQ(std::string(form.Def.XmitQName, 6), "XMIT.Q");
  EXPECT_EQ(std::string(form.Def.Password, 6), "secret");
}

// A reset of the sequence numbers waits in the definition of the channel it
// was asked for until that channel next starts: a channel created from the
// default sender, or copied from another channel, must not carry it away,
// while a change of the reset channel itself keeps it.
TEST_F(ChannelCommandTest, APendingResetStaysWithItsOwnChannel) {
  ExpectExchange(Process(Create("SYSTEM.DEF.SENDER", kSender).Bytes()), kCreate, kDone);
  ExpectExchange(Process(GoodSender("SDR1").Bytes()), kCreate, kDone);
  ExpectExchange(Process(PcfRequest(kReset).String(3501, "SYSTEM.DEF.SENDER").Integer(1514, 7).Bytes()), kReset,
                 kDone);
  ExpectExchange(Process(PcfRequest(kReset).String(3501, "SDR1").Integer(1514, 9).Bytes()), kReset, kDone);
  struct Row {
    const char* name;
    PcfRequest request;
    const char* channel;
    uint32_t pending;
  };
  const Row rows[] = {
      {"created from the reset default", GoodSender("SDR2"), "SDR2", 0},
      {"copied from a reset channel",
       PcfRequest(kCopy).String(3007, "SDR1").String(3008, "SDR3").Integer(1511, kSender), "SDR3", 0},
      {"the reset channel changed", PcfRequest(kChange).String(3501, "SDR1").Integer(1511, kSender)
                                        .String(3502, "changed"), "SDR1", 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> bytes = row.request.Bytes();
    ExpectExchange(Process(bytes), ReadWord(bytes.data() + offsetof(YKCFH, command)), kDone);
    rrxOldChannelDef form;
    ASSERT_EQ(ReadBack(row.channel, &form), 0u);
    EXPECT_EQ(form.PendingResetSeq, row.pending);
  }
}

TEST_F(ChannelCommandTest, Inquiries) {
  // Without a definition file there are no channels.
  auto names = Process(PcfRequest(kInquireNames).String(3501, "*").Bytes());
  ExpectExchange(names, kInquireNames, {{0, 0, 1, {}, false}});
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].parameters.at(0).strings.empty());
  ExpectExchange(Process(PcfRequest(kInquire).String(3501, "SDR*").Bytes()), kInquire, Fails({{2, 4032, 0}}));

  ExpectExchange(Process(Create("SYSTEM.DEF.SENDER", kSender).Bytes()), kCreate, kDone);
  ExpectExchange(Process(Create("SYSTEM.DEF.RECEIVER", kReceiver).Bytes()), kCreate, kDone);
  ExpectExchange(Process(GoodSender("SDR2").Bytes()), kCreate, kDone);
  ExpectExchange(Process(GoodSender("SDR1").String(3518, "secret").Bytes()), kCreate, kDone);
  ExpectExchange(Process(Create("SDRX", kReceiver).Bytes()), kCreate, kDone);

  names = Process(PcfRequest(kInquireNames).String(3501, "SDR*").Bytes());
  ExpectExchange(names, kInquireNames, {{0, 0, 1, {}, false}});
  ASSERT_EQ(names.size(), 1u);
  const PcfParameter& list = names[0].parameters.at(0);
  EXPECT_EQ(list.type, kPcfTypeStringList);
  EXPECT_EQ(list.id, 3512);
  EXPECT_EQ(list.stringLength, 20);
  EXPECT_EQ(list.strings, (std::vector<std::string>{"SDR1                ", "SDR2                ",
                                                    "SDRX                "}));
  names = Process(PcfRequest(kInquireNames).String(3501, "SDR*").Integer(1511, kReceiver).Bytes());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].parameters.at(0).strings, std::vector<std::string>{"SDRX                "});
  names = Process(PcfRequest(kInquireNames).String(3501, "NOPE*").Bytes());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].parameters.at(0).strings.empty());

  // A client-connection definition is answered with its own attributes.
  rrxOldChannelDef client;
  ASSERT_EQ(ReadBack("SDR2", &client), 0u);
  YKSetField(client.Def.ChannelName, 20, "SDRC");
  client.Def.ChannelType = rrxCT_CLIENT_CONNECTION;
  YKSetField(client.Def.QMgrName, 48, "QM2");
  ASSERT_EQ(WriteDirect(&client), 0u);

  // One data response per match, in file order, only the last closing.
  const auto all = Process(PcfRequest(kInquire).String(3501, "SDR*").Bytes());
  ExpectExchange(all, kInquire,
                 {{0, 0, 0, {}, false}, {0, 0, 0, {}, false}, {0, 0, 0, {}, false}, {0, 0, 1, {}, false}});
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].Find(3501)->text, "SDRC                ");
  EXPECT_EQ(all[2].Find(2015)->text, "QM2" + std::string(45, ' '));
  EXPECT_EQ(all[2].Find(3505), nullptr);
  EXPECT_EQ(all[2].parameters.size(), 21u);
  EXPECT_EQ(all[0].Find(3501)->text, "SDR1                ");
  EXPECT_EQ(all[0].Find(3518)->text, "************");
  EXPECT_EQ(all[0].Find(1511)->value, kSender);
  EXPECT_EQ(all[0].Find(1502)->value, 50);
  EXPECT_EQ(all[0].Find(3505)->text, "XMIT.Q" + std::string(42, ' '));
  EXPECT_EQ(all[0].Find(3506)->text.size(), 264u);
  EXPECT_EQ(all[1].Find(3518)->text, std::string(12, ' '));
  EXPECT_EQ(all[0].parameters.size(), 31u);  // name, type and the sender's 29
  EXPECT_EQ(all[3].Find(3501)->text, "SDRX                ");
  EXPECT_EQ(all[3].Find(1508)->value, 1);
  EXPECT_EQ(all[3].Find(3505), nullptr);  // not a receiver's
  for (const PcfResponse& response : all)
    for (const PcfParameter& p : response.parameters) EXPECT_EQ(p.text.find("secret"), std::string::npos);

  // An exact name with a list: the name and the listed ones, in slot order.
  const auto one = Process(PcfRequest(kInquire).String(3501, "SDR2").IntList(1015, {1502, 3502}).Bytes());
  ExpectExchange(one, kInquire, {{0, 0, 1, {}, false}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Ids(), (std::vector<int32_t>{3501, 3502, 1502}));
  ExpectExchange(Process(PcfRequest(kInquire).String(3501, "A B").Bytes()), kInquire,
                 Fails({{2, 4044, 0, {{1012, 3501}}}}));
  ExpectExchange(Process(PcfRequest(kInquire).String(3501, "SDR1").Integer(1511, 9).Bytes()), kInquire,
                 Fails({{2, 3034, 0, {{1012, 1511}}}}));
}

// Every attribute of each channel type, created with a value of its own and
// inquired back: the attributes of the type in slot order, each with the
// slot's width, the value given and the password masked.
TEST_F(ChannelCommandTest, EachTypeInquiredByTheSlotTable) {
  // The slots of these types that are answered, in slot order; width 0
  // for an integer.
  struct Slot {
    int32_t selector;
    int32_t width;
    int32_t integer;
    const char* text;
  };
  const Slot slots[] = {
      {3502, 64, 0, "every attribute"}, {3505, 48, 0, "XMIT.Q"},    {3507, 20, 0, " "},
      {3503, 8, 0, "MODE1"},            {3504, 64, 0, "TP.NAME"},
      {1502, 0, 77, nullptr},           {1503, 0, 123, nullptr},    {1505, 0, 11, nullptr},
      {1504, 0, 61, nullptr},           {1507, 0, 12345, nullptr},  {1506, 0, 1201, nullptr},
      {3508, 128, 0, "scyexit"},        {3509, 128, 0, "msgexit"},  {3510, 128, 0, "sendexit"},
      {3511, 128, 0, "rcvexit"},        {1509, 0, 888888, nullptr}, {1510, 0, 65536, nullptr},
      {1508, 0, 2, nullptr},            {1515, 0, 0, nullptr},      {3513, 32, 0, "scydata"},
      {3514, 32, 0, "msgdata"},         {3515, 32, 0, "senddata"},  {3516, 32, 0, "rcvdata"},
      {3517, 12, 0, "userid"},          {3518, 12, 0, "pw"},        {3527, 12, 0, "mcauser"},
      {1517, 0, 1, nullptr},            {3506, 264, 0, "partner(1414)"},
      {3534, 128, 0, " "},               {3535, 32, 0, "mrdata"},    {1544, 0, 0, nullptr},
      {1545, 0, 0, nullptr},            {1562, 0, 1, nullptr},
  };
  const std::vector<int32_t> senderOrServer = {3502, 3505, 3507, 3503, 3504, 1502, 1503, 1505, 1504, 1507,
                                               1506, 3508, 3509, 3510, 3511, 1509, 1510, 1515, 3513, 3514,
                                               3515, 3516, 3517, 3518, 3527, 1517, 3506, 1562};
  const struct {
    const char* name;
    int32_t type;
    const char* base;
    std::vector<int32_t> attributes;  // besides the name, the type and the transport
  } rows[] = {
      {"ALL.SDR", kSender, "SYSTEM.DEF.SENDER", senderOrServer},
      {"ALL.SVR", kServer, "SYSTEM.DEF.SERVER", senderOrServer},
      {"ALL.RCV", kReceiver, "SYSTEM.DEF.RECEIVER",
       {3502, 1502, 3508, 3509, 3510, 3511, 1509, 1510, 1508, 3513, 3514, 3515, 3516, 3527, 3534, 3535, 1544,
        1545, 1562}},
      {"ALL.RQS", kRequester, "SYSTEM.DEF.REQUESTER",
       {3502, 3507, 3503, 3504, 1502, 3508, 3509, 3510, 3511, 1509, 1510, 1508, 3513, 3514, 3515, 3516, 3517,
        3518, 3527, 1517, 3506, 3534, 3535, 1544, 1545, 1562}},
  };
  const auto slotOf = [&](int32_t selector) -> const Slot& {
    for (const Slot& slot : slots)
      if (slot.selector == selector) return slot;
    ADD_FAILURE() << "no slot " << selector;
    return slots[0];
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectExchange(Process(Create(row.base, row.type).Bytes()), kCreate, kDone);
    PcfRequest create = Create(row.name, row.type);
    create.Integer(1501, 2);
    for (int32_t selector : row.attributes) {
      const Slot& slot = slotOf(selector);
      if (slot.width == 0) {
        create.Integer(selector, slot.integer);
      } else {
        create.String(selector, slot.text);
      }
    }
    ExpectExchange(Process(create.Bytes()), kCreate, kDone);

    const auto responses = Process(PcfRequest(kInquire).String(3501, row.name).Bytes());
    ExpectExchange(responses, kInquire, {{0, 0, 1, {}, false}});
    ASSERT_EQ(responses.size(), 1u);
    std::vector<int32_t> ids = {3501, 1511, 1501};
    ids.insert(ids.end(), row.attributes.begin(), row.attributes.end());
    ASSERT_EQ(responses[0].Ids(), ids);
    for (const PcfParameter& parameter : responses[0].parameters) {
      SCOPED_TRACE(parameter.id);
      if (parameter.id == 3501) {
        EXPECT_EQ(parameter.text, (row.name + std::string(20, ' ')).substr(0, 20));
      } else if (parameter.id == 1511 || parameter.id == 1501) {
        EXPECT_EQ(parameter.type, kPcfTypeInteger);
        EXPECT_EQ(parameter.value, parameter.id == 1511 ? row.type : 2);
      } else if (const Slot& slot = slotOf(parameter.id); slot.width == 0) {
        EXPECT_EQ(parameter.type, kPcfTypeInteger);
        EXPECT_EQ(parameter.value, slot.integer);
      } else {
        EXPECT_EQ(parameter.type, kPcfTypeString);
        EXPECT_EQ(parameter.stringLength, slot.width);
        std::string expected = parameter.id == 3518 ? std::string(12, '*') : std::string(slot.text);
        expected.resize(static_cast<size_t>(slot.width), ' ');
        EXPECT_EQ(parameter.text, expected);
      }
    }
  }
}

// The control commands' refusals, and the channel library's answers for
// channels that start no program here: the sender's transmission queue is
// an ordinary local queue, and a receiver is never started by a command.
// The status table is held, so the stopped channel's entry stays between
// the commands.
TEST_F(ChannelCommandTest, ControlRequests) {
  yk::testing::StatusTableHold hold(hconn_);
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindLocal, "SYSTEM.CHANNEL.SYNCQ"), 0);
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindLocal, "XMIT.Q"), 0);
  ExpectExchange(Process(Create("SYSTEM.DEF.SENDER", kSender).Bytes()), kCreate, kDone);
  ExpectExchange(Process(Create("SYSTEM.DEF.RECEIVER", kReceiver).Bytes()), kCreate, kDone);
  ExpectExchange(Process(GoodSender("SDR1").Bytes()), kCreate, kDone);
  ExpectExchange(Process(Create("RCV1", kReceiver).Bytes()), kCreate, kDone);
  struct Row {
    const char* name;
    PcfRequest request;
    int32_t command;
    std::vector<Expected> expected;
  };
  const Row rows[] = {
      {"reset with 0", PcfRequest(kReset).String(3501, "SDR1").Integer(1514, 0), kReset,
       Fails({{2, 3030, 0, {{1012, 1514}}}})},
      {"reset", PcfRequest(kReset).String(3501, "SDR1").Integer(1514, 7), kReset, kDone},
      {"reset of nothing", PcfRequest(kReset).String(3501, "NONE"), kReset, Fails({{2, 4032, 0}})},
      {"delete from table 2", PcfRequest(kDelete).String(3501, "SDR1").Integer(1526, 2), kDelete,
       Fails({{2, 3062, 0, {{1012, 1526}}}})},
      {"resolve, the action first", PcfRequest(kResolve).Integer(1516, 1).String(3501, "SDR1"), kResolve,
       Fails({{2, 3035, 0, {{1012, 3501}}}})},
      {"resolve with only the name", PcfRequest(kResolve).String(3501, "SDR1"), kResolve, Fails({{2, 3019, 0}})},
      {"resolve with action 3", PcfRequest(kResolve).String(3501, "SDR1").Integer(1516, 3), kResolve,
       Fails({{2, 3053, 0, {{1012, 1516}}}})},
      {"resolve with nothing in doubt", PcfRequest(kResolve).String(3501, "SDR1").Integer(1516, 1), kResolve,
       kDone},
      {"stop with quiesce 2", PcfRequest(kStop).String(3501, "SDR1").Integer(1008, 2), kStop,
       Fails({{2, 3029, 0, {{1012, 1008}}}})},
      {"start with two parameters", PcfRequest(kStart).String(3501, "SDR1").Integer(1008, 1), kStart,
       Fails({{2, 3020, 0}})},
      {"start of nothing", PcfRequest(kStart).String(3501, "NONE"), kStart, Fails({{2, 4032, 0}})},
      {"start without a transmission queue", PcfRequest(kStart).String(3501, "SDR1"), kStart,
       Fails({{2, 4037, 0}})},
      {"start of a receiver", PcfRequest(kStart).String(3501, "RCV1"), kStart, kDone},
      {"stop of a channel never started", PcfRequest(kStop).String(3501, "SDR1"), kStop, kDone},
      {"stop again", PcfRequest(kStop).String(3501, "SDR1"), kStop, Fails({{2, 4064, 0}})},
      {"stop again at once", PcfRequest(kStop).String(3501, "SDR1").Integer(1008, 0), kStop,
       Fails({{2, 4064, 0}})},
      {"delete", PcfRequest(kDelete).String(3501, "SDR1").Integer(1526, 1), kDelete, kDone},
      {"delete again", PcfRequest(kDelete).String(3501, "SDR1"), kDelete, Fails({{2, 4032, 0}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectExchange(Process(row.request.Bytes()), row.command, row.expected);
  }
  rrxOldChannelDef form;
  EXPECT_EQ(ReadBack("SDR1", &form), rrcE_CHANNEL_NOT_FOUND);
  // The stop inhibited gets from the sender's queue.
  const auto queue = Process(PcfRequest(kInquireQ).String(2016, "XMIT.Q").IntList(1002, {9}).Bytes());
  ASSERT_EQ(queue.size(), 1u);
  ASSERT_NE(queue[0].Find(9), nullptr);
  EXPECT_EQ(queue[0].Find(9)->value, 1);
}

TEST_F(ChannelCommandTest, StatusRequestsRefused) {
  const RequestRow rows[] = {
      {"no status table", PcfRequest(kStatus).String(3501, "*"), Fails({{2, 3065, 0}})},
      {"instance before queue",
       PcfRequest(kStatus).String(3501, "*").Integer(1523, 1011).String(3505, "XMIT.Q"),
       Fails({{2, 3035, 0, {{1012, 3505}}}})},
      {"instance 5", PcfRequest(kStatus).String(3501, "*").Integer(1523, 5), Fails({{2, 3064, 0, {{1012, 1523}}}})},
      {"a bad name", PcfRequest(kStatus).String(3501, "A*B"), Fails({{2, 4044, 0, {{1012, 3501}}}})},
      {"saved status without a sync store", PcfRequest(kStatus).String(3501, "*").Integer(1523, 1012),
       Fails({{2, 3065, 0}})},
  };
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindLocal, "SYSTEM.CHANNEL.SYNCQ"), 0);
  for (const RequestRow& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectExchange(Process(row.request.Bytes()), kStatus, row.expected);
  }
}

// Each rule of the attribute checks once, with the values at its limits
// accepted.
TEST_F(ChannelCommandTest, EveryAttributeRule) {
  ExpectExchange(Process(Create("SYSTEM.DEF.SENDER", kSender).Bytes()), kCreate, kDone);
  ExpectExchange(Process(Create("SYSTEM.DEF.RECEIVER", kReceiver).Bytes()), kCreate, kDone);
  const auto sender = [] { return GoodSender("CHK").Integer(1006, 1); };
  const auto receiver = [] { return Create("CHKR", kReceiver).Integer(1006, 1); };
  const auto refused = [](int32_t reason, int32_t selector) {
    return Fails({{2, reason, 0, {{1012, selector}}}});
  };
  const RequestRow rows[] = {
      {"limits accepted",
       sender().Integer(1502, 9999).Integer(1503, 999999).Integer(1505, 999999999).Integer(1504, 0)
           .Integer(1507, 999999999).Integer(1506, 999999999).Integer(1509, 100).Integer(1510, 4194304)
           .Integer(1515, 0).Integer(1517, 1).Integer(1562, 1),
       kDone},
      {"batch size 0", sender().Integer(1502, 0), refused(3037, 1502)},
      {"disconnect interval", sender().Integer(1503, 1000000), refused(3038, 1503)},
      {"short retry count", sender().Integer(1505, -1), refused(3039, 1505)},
      {"short retry interval", sender().Integer(1504, 1000000000), refused(3040, 1504)},
      {"long retry count", sender().Integer(1507, -1), refused(3041, 1507)},
      {"long retry interval", sender().Integer(1506, -5), refused(3042, 1506)},
      {"sequence wrap", sender().Integer(1509, 1000000000), refused(3043, 1509)},
      {"message length", sender().Integer(1510, 4194305), refused(3044, 1510)},
      {"conversion", sender().Integer(1515, 1), refused(3052, 1515)},
      {"agent type", sender().Integer(1517, 2), refused(3063, 1517)},
      {"message speed", sender().Integer(1562, 0), refused(4075, 1562)},
      {"transport", sender().Integer(1501, 3), refused(3036, 1501)},
      {"a transmission queue that is no name",
       Create("CHK3", kSender).String(3505, "BAD Q").String(3506, "partner(1414)"), refused(4045, 3505)},
      {"a connection name after a blank", Create("CHK2", kSender).String(3505, "XMIT.Q").String(3506, " partner"), refused(4062, 3506)},
      {"an agent name", sender().String(3507, "AGENT"), refused(4047, 3507)},
      {"receiver limits accepted",
       receiver().Integer(1508, 2).Integer(1544, 0).Integer(1545, 0).Integer(1502, 1), kDone},
      {"put authority", receiver().Integer(1508, 3), refused(3045, 1508)},
      {"message-retry count", receiver().Integer(1544, 1), refused(4069, 1544)},
      {"message-retry interval", receiver().Integer(1545, 1), refused(4073, 1545)},
      {"message-retry exit", receiver().String(3534, "exit"), refused(4071, 3534)},
      {"put authority on a sender", sender().Integer(1508, 1), refused(3014, 1508)},
  };
  for (const RequestRow& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectExchange(Process(row.request.Bytes()), kCreate, row.expected);
  }
}

// Every place a password could leak to, while a trace collector takes the
// command server's and the channel library's lines.
TEST_F(ChannelCommandTest, NoTraceRecordOrResponseShowsAPassword) {
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  xtrTraceInit(0);
  xtrTraceInit(kTraceComponentCommandServer);
  std::vector<PcfResponse> responses;
  for (const PcfRequest& request :
       {Create("SYSTEM.DEF.SENDER", kSender), GoodSender("SDR1").String(3518, "secret"),
        // refused after its attributes were read: the form is not written
        GoodSender("SDR2").String(3518, "secret").Integer(1502, 0),
        PcfRequest(kChange).String(3501, "SDR1").Integer(1511, kSender).String(3518, "secret2"),
        PcfRequest(kCopy).String(3007, "SDR1").String(3008, "SDR3").Integer(1511, kSender),
        PcfRequest(kInquire).String(3501, "SDR*")}) {
    for (PcfResponse& response : Process(request.Bytes())) responses.push_back(response);
  }
  const std::vector<std::string> lines = collector.Lines();
  xtrTraceTerm(kTraceComponentCommandServer);
  xtrTraceTerm(0);
  collector.Stop();

  std::string trace;
  for (const std::string& line : lines) trace += line + "\n";
  EXPECT_NE(trace.find("into pcmChlDefUpd"), std::string::npos) << "the trace was collected";
  std::ifstream pxrd(yk::common::DefaultLogDirectory() + "/pxrd.log");
  std::stringstream records;
  records << pxrd.rdbuf();
  for (const std::string& shown : {trace, records.str()}) {
    EXPECT_EQ(shown.find("secret"), std::string::npos);
    EXPECT_EQ(shown.find("736563726574"), std::string::npos);  // "secret" in hexadecimal
  }
  for (const PcfResponse& response : responses)
    for (const PcfParameter& parameter : response.parameters)
      EXPECT_EQ(parameter.text.find("secret"), std::string::npos);
  rrxOldChannelDef form;
  ASSERT_EQ(ReadBack("SDR3", &form), 0u);
  EXPECT_EQ(std::string(form.Def.Password, 7), "secret2") << "the copy keeps the password";
}

TEST(ChannelNameTest, ValidNames) {
  struct Row {
    const char* name;
    int32_t length;
    int32_t blankAllowed, genericAllowed;
    int32_t valid, star;
  };
  const Row rows[] = {
      {"ABC                 ", 20, 0, 0, 1, -1},
      {"A B                 ", 20, 0, 0, 0, -1},
      {"AB*                 ", 20, 0, 1, 1, 2},
      {"AB*                 ", 20, 0, 0, 0, -1},
      {"AB*C                ", 20, 0, 1, 0, -1},
      {"                    ", 20, 0, 0, 0, -1},
      {"                    ", 20, 1, 0, 1, -1},
      {"*                   ", 20, 0, 1, 1, 0},
      {"a.b/c_d%9           ", 20, 0, 0, 1, -1},
      {"A-B                 ", 20, 0, 0, 0, -1},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV", 48, 0, 0, 1, -1},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVW", 49, 0, 0, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int32_t star = -1;
    EXPECT_EQ(pcmCheckValidNameYKM(row.name, row.length, row.blankAllowed, row.genericAllowed, &star), row.valid);
    EXPECT_EQ(star, row.star);
  }
}

TEST(ChannelReasonTest, EveryMappedCode) {
  struct Row {
    uint32_t code;
    int32_t reason;
  };
  const Row rows[] = {
      {0x10009533, 4064}, {0x10809904, 4043}, {0x20006026, 0x20006026}, {0x20009201, 4009}, {0x20009202, 4010},
      {0x20009203, 4011}, {0x20009204, 4012}, {0x20009205, 4013}, {0x20009206, 4014}, {0x20009207, 4015},
      {0x20009208, 4016}, {0x20009209, 4017}, {0x20009211, 4018}, {0x20009215, 4019}, {0x20009217, 4020},
      {0x20009502, 3034}, {0x20009503, 4024}, {0x20009507, 4025}, {0x20009508, 4026}, {0x20009509, 4027},
      {0x20009510, 4028}, {0x20009511, 4029}, {0x20009512, 4030}, {0x20009514, 4031}, {0x20009519, 4032},
      {0x20809901, 4032}, {0x20009520, 4033}, {0x20009524, 4034}, {0x20009525, 4035}, {0x20009530, 4036},
      {0x20009531, 4037}, {0x20009532, 4063}, {0x20009534, 4038}, {0x20009535, 4039}, {0x20009536, 4065},
      {0x20009540, 4040}, {0x20009541, 3049}, {0x20809903, 4042},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    int32_t parameter = -1, value = -1;
    EXPECT_EQ(pcmMapChannelReason(row.code, &parameter, &value), row.reason);
    EXPECT_EQ(parameter, 0);
    EXPECT_EQ(value, 0);
  }
  // Either side of the run 0x20009201 to 0x20009209, counted in hexadecimal.
  for (uint32_t unknown : {0x20009200u, 0x2000920Au, 0x20009210u, 0x20009518u, 0x12345678u}) {
    int32_t parameter = 0, value = 0;
    EXPECT_EQ(pcmMapChannelReason(unknown, &parameter, &value), 2195);
    EXPECT_EQ(parameter, 1013);
    EXPECT_EQ(value, static_cast<int32_t>(unknown));
  }
}

}  // namespace
}  // namespace yk::cmdsrv::testing
