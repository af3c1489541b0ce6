// Channel events: the PCF message each reason builds, read back parameter
// by parameter, and its put on SYSTEM.ADMIN.CHANNEL.EVENT.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/remote/agent_steps.h"
#include "lib/remote/channel_events.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"

namespace {

using namespace yk::mca;
using namespace yk::mca::testing;

std::string Filled(size_t length, char c) { return std::string(length, c); }

// A status entry of a sender channel with the given transmission queue and
// connection name.
rrxStatusEntry Entry(const std::string& xmitq, const std::string& connection, uint8_t state) {
  rrxStatusEntry entry;
  // Zeroing first gives the fields not set below a known value of 0.
  std::memset(&entry, 0, sizeof entry);
  // The field is padded with blanks and gets no terminator. The copy below takes the string's own
  // length, so a queue name may have at most 48 characters and a connection name at most 264; the
  // longest-fields test uses exactly these.
  std::memset(entry.Status.Def.Def.XmitQName, ' ', 48);
  std::memcpy(entry.Status.Def.Def.XmitQName, xmitq.data(), xmitq.size());
  std::memset(entry.Status.Def.Def.ConnectionName, ' ', 264);
  std::memcpy(entry.Status.Def.Def.ConnectionName, connection.data(), connection.size());
  entry.Status.State = state;
  return entry;
}

rrxWorkArea Work(const std::string& qmgr, uint32_t code = 0) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, qmgr.c_str());
  // Set after the preparation, which fills the same structure.
  work.Error.ReturnCode = code;
  return work;
}

TEST(ChannelEvents, AStoppedEventWithTheLongestFieldsIsComplete) {
  rrxWorkArea work = Work(Filled(48, 'Q'), rrcE_ABNORMAL_CHANNEL_END);
  work.Error.Insert1 = 11;
  work.Error.Insert2 = 22;
  // The tuples hold pointers into the work area, so writing through them changes `work` itself
  // although the loop variables are copies.
  for (auto [length, text, c] : {std::tuple{&work.Error.Text1Length, work.Error.Text1, 'a'},
                                 std::tuple{&work.Error.Text2Length, work.Error.Text2, 'b'},
                                 std::tuple{&work.Error.Text3Length, work.Error.Text3, 'c'}}) {
    *length = 255;
    // Fills the text without a terminator; the length stored beside it is what marks its end.
    std::memset(text, c, 255);
  }
  const rrxStatusEntry entry = Entry(Filled(48, 'X'), Filled(264, 'C'), rrxCS_CLOSING);
  const std::vector<uint8_t> message =
      ChannelEventMessage(kEventChannelStopped, 0, Filled(20, 'N').c_str(), nullptr, &work, &entry);
  // A string record takes 20 bytes plus its text, rounded up to a multiple of 4; an integer record
  // takes 16. So 68 + 40 + 68 + 284 for the four names, 3 * 276 for the texts of 255 and 4 * 16
  // for the integers make 1352, after a header of 36.
  ASSERT_EQ(message.size(), 36u + 1352u);

  const ChannelEvent event = ParseChannelEvent(message);
  // Stops here on a message that was not read to its end, because the lookups with at() below
  // throw for a missing parameter.
  ASSERT_TRUE(event.complete);
  EXPECT_EQ(event.reason, 2283);
  // Goes with the error code in the work area: the stopped case of the next test has code 0 and
  // expects YKCC_OK.
  EXPECT_EQ(event.completion, YKCC_FAILED);
  EXPECT_EQ(event.parameters, 11);
  EXPECT_EQ(event.strings.at(2015), Filled(48, 'Q'));
  EXPECT_EQ(event.strings.at(3501), Filled(20, 'N'));
  EXPECT_EQ(event.strings.at(3505), Filled(48, 'X'));
  EXPECT_EQ(event.strings.at(3506), Filled(264, 'C'));
  EXPECT_EQ(event.integers.at(1020), kStopError);
  EXPECT_EQ(event.integers.at(1013), static_cast<int32_t>(rrcE_ABNORMAL_CHANNEL_END));
  EXPECT_EQ(event.integers.at(1070), 11);
  EXPECT_EQ(event.integers.at(1071), 22);
  EXPECT_EQ(event.strings.at(3026), Filled(255, 'a'));
  EXPECT_EQ(event.strings.at(3027), Filled(255, 'b'));
  EXPECT_EQ(event.strings.at(3028), Filled(255, 'c'));
}

TEST(ChannelEvents, EachReasonCarriesItsParameters) {
  rrxWorkArea work = Work("QM1");
  const rrxStatusEntry sender = Entry("XQ", "127.0.0.1(1414)", rrxCS_READY);
  // With both names blank the table expects 3505 and 3506 to be left out, just as when there is no
  // entry at all.
  const rrxStatusEntry receiver = Entry("", "", rrxCS_READY);
  const struct {
    uint32_t reason;
    uint32_t value;
    const rrxStatusEntry* entry;
    std::vector<int32_t> ids;
  } cases[] = {
      {kEventChannelStarted, 0, &sender, {2015, 3501, 3505, 3506}},
      {kEventChannelStarted, 0, &receiver, {2015, 3501}},
      {kEventChannelStarted, 0, nullptr, {2015, 3501}},
      {kEventChannelStopped, 0, &receiver, {2015, 3501, 1020, 1013, 1070, 1071, 3026, 3027, 3028}},
      {kEventConversionError, 2119, &sender, {2015, 3501, 3505, 3506, 1072, 3533}},
      {kEventChannelActivated, 0, &sender, {2015, 3501, 3505, 3506}},
      {kEventChannelNotActivated, 0, nullptr, {2015, 3501}},
  };
  // The format name is passed in each case, but only the conversion error may carry it, as 3533.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const ChannelEvent event =
        ParseChannelEvent(ChannelEventMessage(c.reason, c.value, "TO.B", "YKSTR   ", &work, c.entry));
    ASSERT_TRUE(event.complete);
    EXPECT_EQ(event.reason, static_cast<int32_t>(c.reason));
    EXPECT_EQ(event.completion, YKCC_OK);
    // Compares the ids in the order they were read, so a parameter that is moved or doubled fails
    // as well as one that is missing.
    EXPECT_EQ(event.order, c.ids);
  }
  // The loop looked only at which parameters are there; this message is built again to check their
  // values, with the number given as the second argument coming back as 1072.
  const ChannelEvent conversion =
      ParseChannelEvent(ChannelEventMessage(kEventConversionError, 2119, "TO.B", "YKSTR   ", &work, &sender));
  EXPECT_EQ(conversion.integers.at(1072), 2119);
  EXPECT_EQ(conversion.strings.at(3533), "YKSTR");
  // A six-character name padded with blanks is a six-character string in
  // a 28-byte record.
  EXPECT_EQ(conversion.strings.at(3501), "TO.B");
  const ChannelEvent padded = ParseChannelEvent(
      ChannelEventMessage(kEventChannelStarted, 0, "SIXCHR              ", nullptr, &work, nullptr));
  EXPECT_EQ(padded.strings.at(3501), "SIXCHR");
  // 20 bytes plus 6 characters are 26, rounded up to 28. Had the blanks been sent along, the
  // record would have 20 + 20 = 40 bytes.
  EXPECT_EQ(padded.lengths.at(3501), 28);

  // A reason that has no event gives an empty vector, not a bare header.
  EXPECT_TRUE(ChannelEventMessage(2285, 0, "TO.B", nullptr, &work, nullptr).empty());
}

TEST(ChannelEvents, TheStopQualifierComesFromTheStateAndTheError) {
  // The rows fix an order of precedence: a qualifier given by the caller wins, then the states
  // retry and disabled decide, and only then the code. An expired disconnect interval is a nonzero
  // code and still a normal stop, so testing the code against 0 would not do.
  const struct {
    uint8_t state;
    uint32_t code;
    uint32_t given;
    int32_t qualifier;
  } cases[] = {
      {rrxCS_CLOSING, 0, 0, kStopNormal},
      {rrxCS_CLOSING, rrcI_DISCINTERVAL_EXPIRED, 0, kStopNormal},
      {rrxCS_CLOSING, rrcE_ABNORMAL_CHANNEL_END, 0, kStopError},
      {rrxCS_RETRY, rrcE_ABNORMAL_CHANNEL_END, 0, kStopRetry},
      {rrxCS_DISABLED, rrcE_ABNORMAL_CHANNEL_END, 0, kStopDisabled},
      {rrxCS_CLOSING, 0, kStopDisabled, kStopDisabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.code));
    rrxWorkArea work = Work("QM1", c.code);
    const rrxStatusEntry entry = Entry("XQ", "", c.state);
    const ChannelEvent event =
        ParseChannelEvent(ChannelEventMessage(kEventChannelStopped, c.given, "TO.B", nullptr, &work, &entry));
    EXPECT_EQ(event.integers.at(1020), c.qualifier);
  }
}

class ChannelEventPutTest : public AgentTest {};

TEST_F(ChannelEventPutTest, AnEventIsPutOutsideSyncpointAndAMissingQueueLosesItQuietly) {
  StartQueueManagerWith(10000);
  EXPECT_EQ(rriEvent(kEventChannelStopped, 0, "TO.B", nullptr, &work_), 0u);
  // Backing the connection's work out keeps the event.
  int32_t cc = 0;
  int32_t rc = 0;
  YKBACK(hconn_, &cc, &rc);
  const std::vector<GotMessage> events = DrainQueue(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT");
  // A put inside the unit of work would have gone with the backout and left 0 messages here.
  ASSERT_EQ(events.size(), 1u);
  // The format is compared as exactly 8 characters, the trailing blank included.
  EXPECT_EQ(std::string(events[0].descriptor.format, 8), "YKEVENT ");
  EXPECT_EQ(events[0].descriptor.msgType, YKMT_DATAGRAM);
  const ChannelEvent event = ParseChannelEvent(events[0].data);
  EXPECT_TRUE(event.complete);
  EXPECT_EQ(event.reason, 2283);
  // No entry, no given qualifier and no error in the work area add up to a normal stop.
  EXPECT_EQ(event.integers.at(1020), kStopNormal);

  // Without the queue the put's reason comes back and nothing is recorded.
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, yk::qmsetup::Name48("SYSTEM.ADMIN.CHANNEL.EVENT").data(), 48);
  // Starts from zeros, so the selector fields not set below are 0.
  yk::LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = yk::kSelectorKindLocal;
  std::memcpy(selector.name, od.objectName, 48);
  lpiSPIDelete(hconn_, &selector, 0, &cc, &rc);
  // With the queue still there the put below would succeed and the check would say nothing about a
  // missing one.
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(rriEvent(kEventChannelStarted, 0, "TO.B", nullptr, &work_), static_cast<uint32_t>(YKRC_UNKNOWN_OBJECT_NAME));
  // The stopped event takes its error code from the work area, so a code left here would later
  // appear as the cause of a channel's end.
  EXPECT_EQ(work_.Error.ReturnCode, 0u);
}

}  // namespace
