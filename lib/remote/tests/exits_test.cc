// The channel exits in process: loading by name, the calls at session start
// and end, the response checks, the chains and the message-retry exit, with
// the test exit library installed in the test's own installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/remote/distribution_lists.h"
#include "lib/remote/exits.h"
#include "lib/remote/exits_internal.h"
#include "lib/remote/message_put.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/exit_test_support.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using namespace yk::mca::testing;
using Strings = std::vector<std::string>;

// Packed exit lists: message names and data, send names and data, receive
// names and data.
std::vector<uint8_t> Lists(const std::vector<Strings>& runs) {
  std::vector<uint8_t> lists;
  for (const Strings& run : runs) {
    for (const std::string& entry : run) {
      lists.insert(lists.end(), entry.begin(), entry.end());
      // The end byte follows an entry, never separates two, so even the last entry of a run
      // carries one. Lists({{"N"}, {"A"}}) packs to N, entry end, list end, A, entry end, list
      // end.
      lists.push_back(rrxExitEntryEnd);
    }
    // Written for an empty run too. The runs are told apart by position alone, so leaving this
    // byte out for an empty run would shift the runs behind it to the wrong kind of exit.
    lists.push_back(rrxExitListEnd);
  }
  return lists;
}

// Fixture that drives the exit calls without a channel connection. SetUp attaches a session to
// work_ and gives it a status entry; a test then fills definition_, calls Start, scripts what the
// test exit returns, and makes the calls itself. The exit calls find their session through work_,
// which is why the helpers pass nothing else. Both work_ and home() come from the base fixture, so
// its SetUp has to run first.
class ExitTest : public ChannelLibraryTest {
 protected:
  void SetUp() override {
    ChannelLibraryTest::SetUp();
    ASSERT_TRUE(exits_.Install(home()));
    definition_ = MakeDefinition("EXITS.CHL", rrxCT_RECEIVER);
    session_ = yk::mca::session::TakeSession(&work_);
    ASSERT_NE(session_, nullptr);
    session_->Definition = definition_;
    // The upper limit for a segment an exit hands back: the response checks below use 32769, one
    // byte past it.
    session_->MaxSegment = 32768;
    // Starts above 2, so that an exit lowering the level to 2 can be seen.
    session_->NegotiatedLevel = 3;
    entry_ = std::make_unique<rrxStatusEntry>();
    std::memset(static_cast<void*>(entry_.get()), 0, sizeof(rrxStatusEntry));
    entry_->Status.State = rrxCS_READY;
    // The session gets a plain pointer while the fixture keeps ownership. The entry therefore has
    // to live until TearDown has freed the session record.
    session_->StatusEntry = entry_.get();
  }
  void TearDown() override {
    // Has to come before the session record is freed, because the started exits hang off that
    // record and are told of the session's end through it.
    rriTermExits(&work_);
    yk::mca::session::FreeSessionRecord(&work_);
    // The call names no session, so a terminate flag raised during one test would still be set for
    // the next.
    rrxSetTerminate(0);
    ChannelLibraryTest::TearDown();
  }
  // Starts the exits of the definition (its single fields, or `lists`).
  uint32_t Start(const std::vector<uint8_t>& lists = {}) {
    // The tests change definition_ after SetUp has copied it, so both copies are renewed here
    // before the exits start.
    entry_->Status.Def = definition_;
    session_->Definition = definition_;
    // An empty vector is passed as a null list, which makes the start fall back to the single exit
    // fields of the definition.
    return yk::mca::exits::InitExits(&work_, &definition_, lists.empty() ? nullptr : lists.data(),
                                     static_cast<uint32_t>(lists.size()));
  }
  // Ends them and forgets what was recorded, for the next case.
  void Restart() {
    // Ending the exits first means that their end-of-session calls are also wiped by the Reset
    // below and do not show up in the next case's log.
    rriTermExits(&work_);
    std::memset(&work_.Error, 0, sizeof work_.Error);
    rrxSetTerminate(0);
    exits_.Reset();
  }
  // The send chain on `text`; the result's text.
  uint32_t Send(const std::string& text, std::string* out) {
    std::vector<uint8_t> segment(text.begin(), text.end());
    uint32_t length = static_cast<uint32_t>(segment.size());
    void* data = segment.data();
    const uint32_t rc = rriCallSndExit(&work_, length, &length, &data);
    // The result is read through data and not from segment, since the chain may point data at
    // another buffer. HELLO comes back as HELLOAB from a chain of two, which would not fit the
    // five bytes of segment. The copy is made here because segment ends with this method.
    if (out != nullptr) *out = std::string(static_cast<const char*>(data), length);
    return rc;
  }

  TestExits exits_;
  rrxOldChannelDef definition_{};
  rriSession* session_ = nullptr;
  std::unique_ptr<rrxStatusEntry> entry_;
};

TEST_F(ExitTest, AnExitNameLoadsALibraryOfTheExitsDirectoryAndFindsItsFunction) {
  struct Case {
    std::string name;
    bool loads;
  };
  const Case cases[] = {
      {"EXITLIB(CheckMsg)", true},
      {"EXITLIB.DLL(CheckMsg)", true},
      {home() + "/exits/EXITLIB.so(Security)", true},
      {"../x(f)", false},
      {"exits/EXITLIB(CheckMsg)", false},
      {"EXITLIB(NoSuchFunction)", false},
      // Functions of the libraries the exit library uses are no exits.
      {"EXITLIB(abort)", false},
      {"EXITLIB(free)", false},
      {"EXITLIB", false},
      {"MISSING(CheckMsg)", false},
  };
  // This test loads exits directly and never calls Start, so the channel name that the error text
  // must show is put into the session by hand.
  SetField(session_->Definition.Def.ChannelName, 20, "EXITS.CHL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field = c.name;
    // The loader is given the name as the definition holds it, padded with blanks to 128 bytes.
    // The error text is still expected to show the name without the padding.
    field.resize(128, ' ');
    rriExitRecord record;
    std::memset(&work_.Error, 0, sizeof work_.Error);
    const uint32_t rc = rriLoadExit(&work_, field.c_str(), &record);
    if (c.loads) {
      EXPECT_EQ(rc, 0u);
      EXPECT_EQ(record.Loaded, 1u);
      EXPECT_EQ(record.Active, 1u);
      EXPECT_NE(record.EntryPoint, nullptr);
      // The record is local and not among the session's exits, so rriTermExits would not unload
      // this library.
      xcsUnloadFunction(record.Library);
    } else {
      EXPECT_EQ(rc, rrcE_USER_EXIT_INVALID);
      EXPECT_EQ(work_.Error.ReturnCode, rrcE_USER_EXIT_INVALID);
      EXPECT_EQ(std::string(work_.Error.Text1, work_.Error.Text1Length), "EXITS.CHL");
      EXPECT_EQ(std::string(work_.Error.Text2, work_.Error.Text2Length), c.name);
      EXPECT_EQ(record.Loaded, 0u);
    }
  }
  rriExitRecord record;
  EXPECT_EQ(rriLoadExit(&work_, std::string(128, ' ').c_str(), &record), 0u) << "a blank name is no exit";
  EXPECT_EQ(record.Loaded, 0u);

  // Without a status entry nothing is recorded.
  session_->StatusEntry = nullptr;
  // The last failing case left its code in the block; without clearing it, the check for 0 below
  // would fail whatever this call did.
  std::memset(&work_.Error, 0, sizeof work_.Error);
  // The missing status entry also changes the result: the caller gets the load failure code, not
  // rrcE_USER_EXIT_INVALID as in the cases above.
  EXPECT_EQ(rriLoadExit(&work_, ExitName("Missing").c_str(), &record), rrcE_EXIT_LOAD_FAILED);
  EXPECT_EQ(work_.Error.ReturnCode, 0u);
}

TEST_F(ExitTest, EveryExitHearsOfTheSessionStartAndEndAndSuppressionHolds) {
  rrxChannelDef& def = definition_.Def;
  SetField(def.MsgExit, 128, ExitName("CheckMsg"));
  SetField(def.MsgUserData, 32, "MSG");
  SetField(def.SendExit, 128, ExitName("CheckMsg"));
  SetField(def.SendUserData, 32, "SND");
  SetField(def.ReceiveExit, 128, ExitName("CheckMsg"));
  SetField(def.ReceiveUserData, 32, "RCV");
  SetField(def.SecurityExit, 128, ExitName("CheckMsg"));
  SetField(def.SecurityUserData, 32, "SCY");
  SetField(def.MsgRetryExit, 128, ExitName("CheckMsg"));
  SetField(def.MsgRetryUserData, 32, "RTY");
  exits_.Script("SND", rriEXIT_INIT, rriEXIT_RESPONSE_SUPPRESS);
  // The last argument is the protocol level the exit hands back, here 2 against the session's 3.
  exits_.Script("MSG", rriEXIT_INIT, 0, 0, -1, -1, 0, 2);

  ASSERT_EQ(Start(), 0u);
  // An entry is the exit's user data and its exit id. The order is that of the start, message,
  // send, receive, security and retry, and not that of the ids.
  EXPECT_EQ(exits_.Calls(rriEXIT_INIT), (Strings{"MSG 12", "SND 13", "RCV 14", "SCY 11", "RTY 15"}));
  EXPECT_EQ(session_->NegotiatedLevel, 2) << "an exit may lower the protocol level";
  EXPECT_EQ(entry_->Status.Def.Def.MsgExitsDefined, 1u);
  EXPECT_EQ(entry_->Status.Def.Def.SendExitsDefined, 0u) << "suppressed";
  EXPECT_EQ(entry_->Status.Def.Def.ReceiveExitsDefined, 1u);
  EXPECT_EQ(entry_->Status.Def.Def.MsgExitPtr, 0u);
  EXPECT_NE(session_->SecurityExit, nullptr);
  EXPECT_NE(session_->MsgRetryExit, nullptr);

  std::string out;
  EXPECT_EQ(Send("HELLO", &out), 0u);
  EXPECT_EQ(out, "HELLO") << "the suppressed send exit is not called";
  // The handle is saved now because ending the exits clears session_->SecurityExit. It is used
  // afterwards just to show that a second unload fails.
  const xcsLibraryHandle security = session_->SecurityExit->Library;
  ASSERT_EQ(rriTermExits(&work_), 0u);
  EXPECT_NE(xcsUnloadFunction(security), 0u) << "the exit's library was unloaded already";
  // The suppressed send exit is in this list as well: suppression stops its segment calls, but it
  // still hears of the session's end.
  EXPECT_EQ(exits_.Calls(rriEXIT_TERM), (Strings{"MSG 12", "SND 13", "RCV 14", "SCY 11", "RTY 15"}));
  EXPECT_EQ(session_->ExitRecords, nullptr);
  EXPECT_EQ(session_->SecurityExit, nullptr);

  // A sender has no message-retry exit; an exit that ends the channel at
  // its start ends the session start.
  exits_.Reset();
  definition_.Def.ChannelType = rrxCT_SENDER;
  exits_.Script("RCV", rriEXIT_INIT, rriEXIT_RESPONSE_TERMINATE);
  // The receive exit is third in the order, so the security exit behind it is never started and is
  // missing from the calls below.
  EXPECT_EQ(Start(), rrcE_TERMINATED_BY_EXIT);
  EXPECT_EQ(exits_.Calls(rriEXIT_INIT), (Strings{"MSG 12", "SND 13", "RCV 14"}));
}

TEST_F(ExitTest, WhatAnExitReturnsIsCheckedBeforeItIsUsed) {
  SetField(definition_.Def.SendExit, 128, ExitName("CheckMsg"));
  SetField(definition_.Def.SendUserData, 32, "SND");
  struct Case {
    const char* what;
    int32_t response;
    int32_t response2;
    int32_t dataLength;
    int32_t exitBufferLength;
    uint32_t shown;  // 0: nothing shown
    uint32_t insert1;
    uint32_t insert2;
    uint32_t error;
  };
  // A length of -1 leaves that value as the exit would return it by itself. The length rows sit
  // just past one limit at a time: 4001 against the agent buffer of 4000, and 20 against an exit
  // buffer of 10. The 32769 bytes would fit their exit buffer of 40000, so there the session's
  // segment size of 32768 is what refuses them.
  const Case cases[] = {
      {"contradictory flags", 0, 0x03, -1, -1, rrcE_EXIT_BAD_RESPONSE2, 3, 0, rrcE_EXIT_FAILED},
      {"no data", 0, 0, 0, -1, rrcE_EXIT_BAD_DATA_LENGTH, 0, 0, rrcE_EXIT_FAILED},
      {"above the agent buffer", 0, 0, 4001, -1, rrcE_EXIT_ABOVE_AGENT_BUFFER, 4001, 4000, rrcE_EXIT_FAILED},
      {"above the exit buffer", 0, 0x04, 20, 10, rrcE_EXIT_ABOVE_EXIT_BUFFER, 20, 10, rrcE_EXIT_FAILED},
      // The transport sends nothing longer than the session's segments.
      {"a segment past the session's size", 0, 0x04, 32769, 40000, rrcE_EXIT_ABOVE_AGENT_BUFFER, 32769, 32768,
       rrcE_EXIT_FAILED},
      {"exit buffer without an address", 0, 0x04, -1, -1, rrcE_EXIT_NO_BUFFER, 0, 0, rrcE_EXIT_FAILED},
      {"unknown response", 7, 0, -1, -1, rrcE_EXIT_BAD_RESPONSE, 7, 0, rrcE_EXIT_FAILED},
      {"ends the channel", rriEXIT_RESPONSE_TERMINATE, 0, -1, -1, 0, 0, 0, rrcE_TERMINATED_BY_EXIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed case leaves its error in work_, so the exits are ended and started afresh for the
    // next one.
    Restart();
    ASSERT_EQ(Start(), 0u);
    exits_.Script("SND", rriEXIT_SEGMENT, c.response, c.response2, c.dataLength, c.exitBufferLength);
    MessageCapture capture;
    EXPECT_EQ(Send("HELLO", nullptr), c.error);
    EXPECT_EQ(work_.Error.ReturnCode, c.error);
    const std::vector<ShownMessage> shown = capture.Messages();
    // An exit that ends the channel has given a valid answer, so no message is shown, though the
    // call still fails with its own code. The insert checks below do not apply to it.
    if (c.shown == 0) {
      EXPECT_TRUE(shown.empty());
      continue;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, c.shown);
    EXPECT_EQ(shown[0].insert1, c.insert1);
    EXPECT_EQ(shown[0].insert2, c.insert2);
    EXPECT_EQ(shown[0].text1, "EXITLIB(CheckMsg)");
    // The session's error names the exit, its call and the channel.
    EXPECT_EQ(work_.Error.Insert1, static_cast<uint32_t>(rriEXIT_ID_SEND));
    EXPECT_EQ(work_.Error.Insert2, static_cast<uint32_t>(rriEXIT_SEGMENT));
    EXPECT_EQ(std::string(work_.Error.Text1, work_.Error.Text1Length), "EXITLIB(CheckMsg)");
  }
}

TEST_F(ExitTest, ChainsRunInOrderAndHandOnTheirData) {
  const std::string name = ExitName("CheckMsg");
  const std::string none;
  // The nth data entry belongs to the nth name of the same kind. All four names are the same
  // function, so the user data M1, M2, A and B is what tells the exits apart in scripts and log.
  // The two empty runs stand for no receive exits.
  const std::vector<uint8_t> lists =
      Lists({{name, name}, {"M1", "M2"}, {name, name}, {"A", "B"}, {}, {}});
  struct Case {
    const char* what;
    int32_t response2;
    int32_t exitBufferLength;
    std::string out;
    Strings calls;  // "key length room data|definition data"
  };
  // The test exit appends the first letter of its user data, so HELLO becomes HELLOA after A and
  // HELLOAB after B. In the last case B is told a buffer length of 64 instead of 4000, which shows
  // that it was handed A's buffer and not the agent's.
  const Case cases[] = {
      {"both in turn", 0, -1, "HELLOAB", {"A 13 14 5 4000 HELLO|A", "B 13 14 6 4000 HELLOA|B"}},
      {"the first skips the rest", rriEXIT2_SKIP_REMAINING, -1, "HELLOA", {"A 13 14 5 4000 HELLO|A"}},
      {"the first's own buffer goes on", rriEXIT2_USE_EXIT_BUFFER, 64, "HELLOAB",
       {"A 13 14 5 4000 HELLO|A", "B 13 14 6 64 HELLOA|B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    ASSERT_EQ(Start(lists), 0u);
    ASSERT_EQ(session_->ExitCounts[rriEXIT_KIND_SEND], 2);
    exits_.Script("A", rriEXIT_SEGMENT, 0, c.response2, -1, c.exitBufferLength);
    exits_.Script("B", rriEXIT_SEGMENT, 0);
    std::string out;
    ASSERT_EQ(Send("HELLO", &out), 0u);
    EXPECT_EQ(out, c.out);
    Strings calls;
    for (const std::string& line : exits_.Log()) {
      // Keeps the calls of a send exit (13) for a segment (14); the log also holds the start calls
      // of both chains.
      if (line.find(" 13 14 ") != std::string::npos) calls.push_back(line);
    }
    EXPECT_EQ(calls, c.calls);
  }

  // A message exit's rejection without feedback gives 268; the chain goes on.
  Restart();
  ASSERT_EQ(Start(lists), 0u);
  exits_.Script("M1", rriEXIT_MESSAGE, rriEXIT_RESPONSE_CLOSE);
  exits_.Script("M2", rriEXIT_MESSAGE, 0, rriEXIT2_USER_FLAG_2);
  // Ten bytes are in use and the rest is room for the exits to append to.
  std::vector<uint8_t> message(100, 'm');
  uint32_t length = 10;
  void* out = nullptr;
  int32_t feedback = 0;
  int32_t flags = 0;
  ASSERT_EQ(rriCallMsgExit(&work_, static_cast<uint32_t>(message.size()), &length, message.data(), &out,
                           &feedback, &flags),
            0u);
  // M1 rejected the message, yet M2 ran after it: its flag arrives, and the length has grown from
  // 10 to 12 with an M from each exit.
  EXPECT_EQ(feedback, rriEXIT_DEFAULT_FEEDBACK);
  EXPECT_EQ(flags, rriEXIT2_USER_FLAG_2);
  EXPECT_EQ(std::string(static_cast<const char*>(out), length), "mmmmmmmmmmMM");
}

TEST_F(ExitTest, TheMessageRetryExitIsNotCalledAFourthTimeOnceTheChannelIsDisabled) {
  SetField(definition_.Def.MsgRetryExit, 128, ExitName("CheckMsg"));
  SetField(definition_.Def.MsgRetryUserData, 32, "RTY");
  ASSERT_EQ(Start(), 0u);
  exits_.Script("RTY", rriEXIT_RETRY_PUT, 0, 0, -1);
  std::vector<uint8_t> message(600, 'x');
  // The length is set again in each pass because the call overwrites it: the exit appends one
  // byte, so 500 comes back as 501. The 600-byte buffer leaves room for that.
  for (int i = 1; i <= 3; ++i) {
    uint32_t length = 500;
    void* out = nullptr;
    // A value the exit never returns, so the 0 expected below proves that the call wrote the
    // response.
    int32_t response = -9;
    int32_t interval = 1000;
    ASSERT_EQ(rriCallMsgRetryExit(&work_, static_cast<uint32_t>(message.size()), &length, message.data(), &out,
                                  2053, &response, &interval),
              0u);
    EXPECT_EQ(response, 0);
    EXPECT_EQ(length, 501u);
  }
  EXPECT_EQ(exits_.Calls(rriEXIT_RETRY_PUT).size(), 3u);
  // The state changes while the exits are still started. The next call must notice it before it
  // reaches the exit, so the count of calls stays at three.
  entry_->Status.State = rrxCS_DISABLED;
  uint32_t length = 500;
  void* out = nullptr;
  int32_t response = 0;
  int32_t interval = 1000;
  EXPECT_EQ(rriCallMsgRetryExit(&work_, static_cast<uint32_t>(message.size()), &length, message.data(), &out, 2053,
                                &response, &interval),
            rrcE_CHANNEL_DISABLED);
  EXPECT_EQ(exits_.Calls(rriEXIT_RETRY_PUT).size(), 3u);
}

TEST_F(ExitTest, TheMessageRetryExitDecidesWhetherAFailedPutIsTriedAgain) {
  SetField(definition_.Def.MsgRetryExit, 128, ExitName("CheckMsg"));
  SetField(definition_.Def.MsgRetryUserData, 32, "RTY");
  definition_.Def.MsgRetryCount = 0;  // the exit, not the count, decides
  definition_.Def.MsgRetryInterval = 0;
  ASSERT_EQ(Start(), 0u);
  std::vector<uint8_t> message(600, 'x');
  struct Case {
    const char* what;
    int32_t response;
    int succeedAt;   // the try that puts the message; 0: none
    int disableAt;   // the try after which the channel is DISABLED; 0: never
    int tries;
    size_t calls;
    uint32_t error;
  };
  // The put has already failed once before the helper is entered, so an exit call comes ahead of
  // each try. In the first row call 1 leads to a failing try and call 2 to the try that succeeds,
  // two of each. In the second, the one call gives up and there is no try. In the third, the
  // channel is disabled during try 3, and the helper stops before a fourth call.
  const Case cases[] = {
      {"retried until the put goes", 0, 2, 0, 2, 2, 0},
      {"the exit gives up", rriEXIT_RESPONSE_CLOSE, 0, 0, 0, 1, 0},
      {"no fourth call once disabled", 0, 0, 3, 3, 3, rrcE_CHANNEL_DISABLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exits_.Reset();
    std::memset(&work_.Error, 0, sizeof work_.Error);
    // The disabling case changes this shared entry, so the state is set again for whichever case
    // comes next.
    entry_->Status.State = rrxCS_READY;
    exits_.Script("RTY", rriEXIT_RETRY_PUT, c.response, 0, 500);  // the message as it was
    int32_t completion = YKCC_FAILED;
    int32_t reason = 2053;
    uint32_t interval = 0;
    int tries = 0;
    yk::mca::RetryFailedCall(
        &work_, &interval, &completion, &reason,
        [&](int32_t* cc, int32_t* rc) {
          ++tries;
          // Other tries leave both codes untouched, so the put still counts as failed with reason
          // 2053 and the helper asks the exit again.
          if (tries == c.succeedAt) *cc = YKCC_OK, *rc = 0;
          if (tries == c.disableAt) entry_->Status.State = rrxCS_DISABLED;
        },
        message.data(), 500);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(exits_.Calls(rriEXIT_RETRY_PUT).size(), c.calls);
    EXPECT_EQ(work_.Error.ReturnCode, c.error);
    rrxSetTerminate(0);
  }
}

// A message exit is told where the message's data begins: behind the
// transmission-queue header, and for a list message behind its
// distribution header too, unless that header's length runs past the
// message.
TEST_F(ExitTest, AMessageExitIsToldTheLengthOfTheHeadersAheadOfTheData) {
  SetField(definition_.Def.MsgExit, 128, ExitName("CheckMsg"));
  SetField(definition_.Def.MsgUserData, 32, "MSG");
  ASSERT_EQ(Start(), 0u);
  struct Case {
    const char* what;
    const char* format;
    uint32_t distLength;  // the distribution header's HeaderLength
    int32_t told;
  };
  // A distribution header with a single destination record, the length that the well-formed cases
  // claim.
  const uint32_t kDistLength = sizeof(rriDistHeader) + sizeof(rriDestRecord);
  // The length told is 428 without a distribution header, and 428 plus kDistLength with one. The
  // first row carries the same valid header length as the second, so the format alone makes the
  // difference. The lengths 4000 and 8 cannot be right for this message, and the exit is then told
  // 428, as if there were no distribution header.
  const Case cases[] = {
      {"a single message", "YKSTR   ", kDistLength, 428},
      {"a list message", "YKHDIST ", kDistLength, static_cast<int32_t>(428 + kDistLength)},
      {"a list whose header runs past the message", "YKHDIST ", 4000, 428},
      {"a list whose header is shorter than itself", "YKHDIST ", 8, 428},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exits_.Reset();
    YKXQH xqh{};
    std::memcpy(xqh.eyeCatcher, "XQH ", 4);
    xqh.version = 1;
    xqh.msgDesc = MakeDefaultYKMD();
    // This format, in the message descriptor inside the transmission-queue header, is what marks a
    // list message.
    std::memcpy(xqh.msgDesc.format, c.format, 8);
    rriDistHeader header{};
    header.HeaderLength = c.distLength;
    std::vector<uint8_t> message(sizeof xqh + kDistLength + 10, 'd');
    std::memcpy(message.data(), &xqh, sizeof xqh);
    std::memcpy(message.data() + sizeof xqh, &header, sizeof header);
    std::vector<uint8_t> buffer = message;
    // The spare 100 bytes let the exit append to the message; length still gives the message
    // without them.
    buffer.resize(message.size() + 100);
    uint32_t length = static_cast<uint32_t>(message.size());
    void* out = nullptr;
    int32_t feedback = 0;
    int32_t flags = 0;
    ASSERT_EQ(rriCallMsgExit(&work_, static_cast<uint32_t>(buffer.size()), &length, buffer.data(), &out, &feedback,
                             &flags),
              0u);
    // Comparing with a list of one also checks that the exit was called exactly once for the
    // message.
    EXPECT_EQ(exits_.HeaderLengths(rriEXIT_MESSAGE), std::vector<int32_t>{c.told});
  }
}

}  // namespace
