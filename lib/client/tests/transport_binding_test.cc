// The transport binding: loading each transport, the stand-ins' answers,
// segment buffers, the send wrapper's length, the handle check and the
// error recording of the transports.
#include "lib/client/transport_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/common/services/first_failure.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykwire.h"

namespace {

using yk::mca::testing::ChannelLibraryTest;
using yk::mca::testing::TextOf;

// Shared by the tests that load transports or check handles. Tests that go through several cases
// prepare work_ again for each one, so that an error recorded by an earlier case cannot satisfy
// the checks of a later one.
class TransportBindingTest : public ChannelLibraryTest {
 protected:
  // Conversation parameters as every builder makes them, with a local
  // NetBIOS name so that the NetBIOS stanza reader is content.
  ccxConvParms Parms(uint16_t type) {
    ccxConvParms parms;
    ccxPrepareConvParms(&parms, type);
    if (type == rrxTT_NETBIOS) {
      std::memset(parms.NetbiosLocalName, ' ', sizeof parms.NetbiosLocalName);
      std::memcpy(parms.NetbiosLocalName, "YKTEST", 6);
    }
    return parms;
  }

  rrxErrorBlock& error() { return work_.Error; }

  // Returns the whole log as text. A log that does not exist gives an empty string, so a search in
  // it fails the test like a missing entry does.
  std::string FirstFailureLog() {
    std::ifstream file(yk::common::DefaultLogDirectory() + "/pxrd.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

TEST_F(TransportBindingTest, LoadingRefusesTypesOutsideTheTable) {
  for (uint32_t type : {0u, 6u, 255u}) {
    rrxPrepareWorkArea(&work_, -1);
    // The parameters name TCP throughout, so the refusal can only come from the separate type
    // argument.
    ccxConvParms parms = Parms(rrxTT_TCP);
    // Starts as a non-null value that is no real record, so that the null check below proves the
    // call cleared it.
    ccxConv* conv = reinterpret_cast<ccxConv*>(1);
    EXPECT_EQ(cciLoadLibrary(&parms, &conv, type, &error(), 0), rrcE_BAD_PROTOCOL_TYPE);
    EXPECT_EQ(conv, nullptr);
    EXPECT_EQ(error().ReturnCode, rrcE_BAD_PROTOCOL_TYPE);
    EXPECT_EQ(error().Insert1, type);
  }
}

// Every transport loads; each that Linux lacks refuses to allocate with
// rrcE_NO_COMMS_MANAGER naming its protocol, and so does its listener.
TEST_F(TransportBindingTest, TheStandInsLoadAndSayTheTransportIsNotAvailable) {
  struct Case {
    uint16_t type;
    const char* protocol;
    bool hasListener;
  };
  const Case cases[] = {
      {rrxTT_LU62, "APPC", true},
      {rrxTT_NETBIOS, "NETBIOS", true},
      {rrxTT_SPX, "SPX", true},
      {rrxTT_SERIAL, "SERIAL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    rrxPrepareWorkArea(&work_, -1);
    ccxConvParms parms = Parms(c.type);
    ccxConv* conv = nullptr;
    // The last argument chooses the listener side: 0 here asks for a conversation that allocates,
    // 1 further down asks for one that listens.
    ASSERT_EQ(ccxNetworkInit(&parms, &conv, &error(), 0), 0u);
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(std::memcmp(conv->EyeCatcher, "CONV", 4), 0);
    EXPECT_EQ(conv->TransportType, c.type);
    // The conversation points at the fixture's error block, which is why the later calls, given
    // only the conversation, have their errors checked through error().
    EXPECT_EQ(conv->ErrorBlock, &error());
    uint32_t word = 0;
    EXPECT_EQ(ccxAllocConv(&parms, conv, &word), rrcE_NO_COMMS_MANAGER);
    EXPECT_EQ(error().ReturnCode, rrcE_NO_COMMS_MANAGER);
    EXPECT_EQ(TextOf(error().Text1, sizeof error().Text1), c.protocol);
    EXPECT_EQ(ccxFreeConv(conv, &word), 0u);

    // Clears the protocol name left by the refused allocation; otherwise the listener's check of
    // Text1 could pass on the old text.
    rrxPrepareWorkArea(&work_, -1);
    parms = Parms(c.type);
    conv = nullptr;
    if (c.hasListener) {
      ASSERT_EQ(ccxNetworkInit(&parms, &conv, &error(), 1), 0u);
      EXPECT_EQ(ccxListenConv(&parms, conv), rrcE_NO_COMMS_MANAGER);
      EXPECT_EQ(ccxGiveConv(&parms, conv), rrcE_NO_COMMS_MANAGER);
      EXPECT_EQ(TextOf(error().Text1, sizeof error().Text1), c.protocol);
      EXPECT_EQ(ccxFreeConv(conv, &word), 0u);
    } else {
      // The serial transport itself loads (nothing names its library);
      // only then is the missing listener found.
      EXPECT_EQ(ccxNetworkInit(&parms, &conv, &error(), 1), rrcE_BAD_PROTOCOL_TYPE);
      EXPECT_EQ(conv, nullptr);
      EXPECT_EQ(error().Insert1, c.type);
      EXPECT_EQ(error().Text1Length, 0);
    }
  }
}

TEST_F(TransportBindingTest, TheTcpTransportLoadsWithoutASocket) {
  ccxConvParms parms = Parms(rrxTT_TCP);
  ccxConv* conv = nullptr;
  ASSERT_EQ(ccxNetworkInit(&parms, &conv, &error(), 0), 0u);
  // No socket exists yet after loading, though the entries are already bound. ListenConv is null
  // because the last argument above was 0.
  EXPECT_EQ(conv->Socket, -1);
  EXPECT_NE(conv->Send, nullptr);
  EXPECT_NE(conv->CheckConfig, nullptr);
  EXPECT_EQ(conv->ListenConv, nullptr);
  uint32_t word = 0;
  EXPECT_EQ(ccxFreeConv(conv, &word), 0u);
}

// A TCP conversation whose record is made but whose transport was never
// asked to connect: its segment size is set by hand.
class SegmentBufferTest : public TransportBindingTest {
 protected:
  void SetUp() override {
    TransportBindingTest::SetUp();
    parms_ = Parms(rrxTT_TCP);
    ASSERT_EQ(ccxNetworkInit(&parms_, &conv_, &error(), 0), 0u);
    conv_->MaxSegmentSize = 32768;
  }
  // Runs before the base class's part, since the conversation still points at the error block in
  // work_. The pointer is null when SetUp failed to make a conversation, and then there is nothing
  // to free.
  void TearDown() override {
    if (conv_ != nullptr) {
      uint32_t word = 0;
      ccxFreeConv(conv_, &word);
    }
    TransportBindingTest::TearDown();
  }

  ccxConvParms parms_;
  ccxConv* conv_ = nullptr;
};

// Follows one cached buffer through lending and return. While it is out, a second request gets a
// separate buffer; once it is back, the next request gets the same address again, even for the
// full 32768 bytes.
TEST_F(SegmentBufferTest, TheCachedBufferIsLentOnceThenSmallExtraBuffersAreMade) {
  void* cached = nullptr;
  ASSERT_EQ(ccxAllocMem(conv_, 0, 100, &cached), 0u);
  EXPECT_EQ(cached, conv_->SpareBuffer);
  // The whole cached buffer is usable, whatever length was asked for.
  std::memset(cached, 0xAB, conv_->MaxSegmentSize);

  void* extra = nullptr;
  ASSERT_EQ(ccxAllocMem(conv_, 0, 10, &extra), 0u);
  ASSERT_NE(extra, nullptr);
  EXPECT_NE(extra, cached);
  // Only 10 bytes were asked for, yet an extra buffer has at least kSmallestExtraBuffer bytes;
  // filling them all checks that size.
  std::memset(extra, 0xCD, yk::mca::kSmallestExtraBuffer);

  EXPECT_EQ(ccxFreeMem(conv_, cached), 0u);
  void* again = nullptr;
  ASSERT_EQ(ccxAllocMem(conv_, 0, 32768, &again), 0u);
  EXPECT_EQ(again, cached);
  EXPECT_EQ(ccxFreeMem(conv_, extra), 0u);
  EXPECT_EQ(ccxFreeMem(conv_, again), 0u);
  EXPECT_EQ(error().ReturnCode, 0u);
}

// The segment size is 32768, so the cases are the value below the range, the first one above it
// and the largest a uint32_t holds. Each must clear the caller's pointer and record the refused
// length with the parameter's name.
TEST_F(SegmentBufferTest, LengthsOutsideOneToTheSegmentSizeAreRefused) {
  for (uint32_t length : {0u, 32769u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    rrxPrepareWorkArea(&work_, -1);
    void* buffer = reinterpret_cast<void*>(1);
    EXPECT_EQ(ccxAllocMem(conv_, 0, length, &buffer), rrcE_BAD_PARAMETER);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(error().ReturnCode, rrcE_BAD_PARAMETER);
    EXPECT_EQ(error().Insert1, length);
    EXPECT_EQ(TextOf(error().Text1, sizeof error().Text1), "Length");
  }
  EXPECT_NE(FirstFailureLog().find("Length"), std::string::npos) << FirstFailureLog();
}

// What the send wrapper hands the transport.
std::vector<unsigned char> sent_segment;
// Takes the place of the transport's send entry. That entry is a plain function pointer and cannot
// carry state of its own, so the segment is copied into a variable outside the fixture.
uint32_t CaptureSend(ccxConv*, uint32_t length, void* segment, uint32_t*) {
  auto* bytes = static_cast<unsigned char*>(segment);
  sent_segment.assign(bytes, bytes + length);
  return 0;
}

TEST_F(SegmentBufferTest, SendWritesTheLengthBigEndianAndRefusesLengthsWithoutRoomForIt) {
  conv_->Send = CaptureSend;
  uint32_t word = 0;
  std::vector<unsigned char> segment(300, 0x11);
  segment[8] = rfpBYTE_ORDER_LITTLE;
  ASSERT_EQ(ccxSend(conv_, 300, segment.data(), &word), 0u);
  ASSERT_EQ(sent_segment.size(), 300u);
  // 300 is 0x012C, so bytes 4 to 7 read 00 00 01 2C. They are big-endian although byte 8 marks the
  // segment as little-endian. Bytes 3 and 8, checked next, show that the neighbours of the length
  // stay as they were.
  EXPECT_EQ(std::vector<unsigned char>(sent_segment.begin() + 4, sent_segment.begin() + 8),
            (std::vector<unsigned char>{0x00, 0x00, 0x01, 0x2C}));
  EXPECT_EQ(sent_segment[3], 0x11);
  EXPECT_EQ(sent_segment[8], rfpBYTE_ORDER_LITTLE);

  // 0 and 27 are too short, and 32769 is one more than the segment size.
  for (uint32_t length : {0u, 27u, 32769u}) {
    SCOPED_TRACE(length);
    rrxPrepareWorkArea(&work_, -1);
    // Emptied so that the check below cannot be misled by the segment captured from an earlier
    // send.
    sent_segment.clear();
    // Longer than any length tried, so a send that was wrongly let through would still read inside
    // the vector.
    std::vector<unsigned char> bytes(40000, 0x22);
    EXPECT_EQ(ccxSend(conv_, length, bytes.data(), &word), rrcE_BAD_PARAMETER);
    EXPECT_TRUE(sent_segment.empty());
    EXPECT_EQ(error().Insert1, length);
    EXPECT_EQ(bytes[4], 0x22);  // nothing written
  }
}

TEST_F(TransportBindingTest, ARecordThatIsNoConversationIsRefusedAsAnInvalidHandle) {
  ccxConv freed{};
  // Only the first byte differs from the "CONV" of a live record. The error block and segment size
  // are filled in, so the refusals must come from this mark.
  std::memcpy(freed.EyeCatcher, "?ONV", 4);
  freed.ErrorBlock = &error();
  freed.MaxSegmentSize = 32768;
  void* buffer = reinterpret_cast<void*>(1);
  uint32_t word = 0;
  uint32_t length = 0;
  EXPECT_EQ(ccxAllocMem(&freed, 0, 10, &buffer), rrcE_BAD_PARAMETER);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(ccxFreeMem(&freed, nullptr), rrcE_BAD_PARAMETER);
  // buffer is null here, cleared by the refused allocation, so the handle has to be checked before
  // the segment is touched.
  EXPECT_EQ(ccxSend(&freed, 28, buffer, &word), rrcE_BAD_PARAMETER);
  EXPECT_EQ(ccxReceive(&freed, &length, &buffer, &word), rrcE_BAD_PARAMETER);
  EXPECT_EQ(ccxFreeConv(&freed, &word), rrcE_BAD_PARAMETER);
  // A null conversation gets the same answer as a wrong mark.
  EXPECT_EQ(ccxAllocMem(nullptr, 0, 10, &buffer), rrcE_BAD_PARAMETER);
  // The record's error block is not written through a record that may be gone.
  EXPECT_EQ(error().ReturnCode, 0u);
  EXPECT_NE(FirstFailureLog().find("Invalid Handle"), std::string::npos);
}

TEST_F(TransportBindingTest, TransportErrorsAreRecordedUntilTheBlockIsTakenOver) {
  ccxConv conv{};
  std::memcpy(conv.EyeCatcher, "CONV", 4);
  rrxErrorBlock block{};
  std::memcpy(block.EyeCatcher, "RERR", 4);
  conv.ErrorBlock = &block;

  // The two numbers land in Insert1 and Insert2 and the three texts in Text1 to Text3, in order.
  // The null second text leaves its length at 0 and does not shift the third.
  cciReportError(&conv, 0x20009208, 10054, 7, "TCP/IP", nullptr, "recv()");
  EXPECT_EQ(block.ReturnCode, 0x20009208u);
  EXPECT_EQ(block.Insert1, 10054u);
  EXPECT_EQ(block.Insert2, 7u);
  EXPECT_EQ(TextOf(block.Text1, sizeof block.Text1), "TCP/IP");
  EXPECT_EQ(block.Text2Length, 0);
  EXPECT_EQ(TextOf(block.Text3, sizeof block.Text3), "recv()");

  rrxErrorBlock taken{};
  // Once TakenOver is set, the whole report is dropped: neither the code nor a text reaches the
  // block.
  taken.TakenOver = 1;
  conv.ErrorBlock = &taken;
  cciReportError(&conv, 0x20009206, 1, 2, "TCP/IP", nullptr, nullptr);
  EXPECT_EQ(taken.ReturnCode, 0u);
  EXPECT_EQ(taken.Text1Length, 0);
}

TEST(TransportStubs, CaseChangesTouchOnlyLettersAndTheStubsDoNothing) {
  // The 15 characters include the direct neighbours of the letter ranges, @ and [ around A to Z
  // and ` and { around a to z, where a wrong bound would show. The last byte lies outside ASCII
  // and must stay as it is.
  char text[] = "abz-AZ 09{}@[`\xE4";
  const std::string original(text);
  EXPECT_EQ(cccUpper(text, 15), 0u);
  EXPECT_EQ(std::string(text), "ABZ-AZ 09{}@[`\xE4");
  EXPECT_EQ(cccLower(text, 15), 0u);
  EXPECT_EQ(std::string(text), "abz-az 09{}@[`\xE4");
  char partial[] = "abcd";
  // The length, not the terminating zero, ends the work: 2 changes a and b and leaves c and d.
  cccUpper(partial, 2);
  EXPECT_STREQ(partial, "ABcd");
  EXPECT_EQ(cciAllocMem(), 0u);
  EXPECT_EQ(cciFreeMem(), 0u);
}

}  // namespace
