// Data conversion of segments, records and message headers, byte for byte:
// which bytes each segment type and record swaps, which characters go
// through the code-page tables and which eye-catchers take their fixed
// form; malformed input of every kind ends in 0 or a code, never in a read
// or write outside the segment (run under -DYK_SANITIZE=address for the
// proof; the mutation loop's seed and rounds come from YK_FUZZ_SEED and
// YK_FUZZ_ROUNDS).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/common/services/codepage.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/remote/conversion.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykqi.h"
#include "yk/ykwire.h"

namespace yk::mca::testing {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint8_t kBig = rfpBYTE_ORDER_BIG;
constexpr uint8_t kLittle = rfpBYTE_ORDER_LITTLE;

// Writes the number most significant byte first for kBig and least significant byte first for
// every other order value. For 0x01020304, kBig gives 01 02 03 04 and kLittle gives 04 03 02 01.
// The checked at() throws if a test names an offset outside the buffer, so a wrong offset in a
// test can't corrupt memory unnoticed.
void Put32(Bytes& bytes, size_t offset, uint32_t value, uint8_t order) {
  for (int i = 0; i < 4; ++i) {
    int shift = order == kBig ? 24 - 8 * i : 8 * i;
    bytes.at(offset + i) = static_cast<unsigned char>(value >> shift);
  }
}
void Put16(Bytes& bytes, size_t offset, uint16_t value, uint8_t order) {
  bytes.at(offset) = static_cast<unsigned char>(order == kBig ? value >> 8 : value);
  bytes.at(offset + 1) = static_cast<unsigned char>(order == kBig ? value : value >> 8);
}
uint32_t Get32(const Bytes& bytes, size_t offset, uint8_t order) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // Bytes are taken from the most significant one down, so little-endian input is read from
    // index 3 back to 0. Reading a field with the order it should have after conversion therefore
    // gives the original number only if the swap really took place.
    size_t index = order == kBig ? i : 3 - i;
    value = (value << 8) | bytes.at(offset + index);
  }
  return value;
}
// Text shorter than the field is padded up to width and longer text is cut. Only the padding uses
// blank: the text itself is copied as given, so an EBCDIC field needs both Ebcdic(...) text and a
// blank of 0x40, or it would hold a mix of the two code pages.
void PutText(Bytes& bytes, size_t offset, const std::string& text, size_t width, unsigned char blank = ' ') {
  for (size_t i = 0; i < width; ++i) bytes.at(offset + i) = i < text.size() ? text[i] : blank;
}

// A segment header in the given byte order and CCSID, the body filled with
// a byte pattern so that every swap shows.
Bytes MakeSegment(uint8_t type, uint32_t length, uint8_t order, uint16_t ccsid, uint8_t flags = 0,
                  bool ebcdic = false) {
  Bytes bytes(length);
  // Neighbouring bytes differ by 7, so no 32-bit or 16-bit field in the body reads the same after
  // a swap. With a constant or zero fill, a field swapped by mistake would look untouched. The
  // length must cover at least the header, because the lines below write bytes 0 to 27 without a
  // bounds check.
  for (uint32_t i = rfpTSH_LENGTH; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  std::memcpy(bytes.data(), ebcdic ? rfpEYE_TSH.Ebcdic : rfpEYE_TSH.Ascii, 4);
  // The segment length is big-endian whatever order the segment is in, and conversion has to leave
  // it alone. That is why the expected bytes in the tests change the encoding and the CCSID of the
  // header but never bytes 4 to 7.
  Put32(bytes, 4, length, kBig);
  bytes[8] = order;
  bytes[9] = type;
  bytes[10] = flags;
  bytes[11] = 0;
  // Bytes 12 to 19 get the recognisable values 0xAC to 0xB3. They belong to no number that
  // conversion swaps, so a whole-segment comparison shows any change to them.
  for (int i = 12; i < 20; ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i);
  // Conversion changes the byte order of this field but not its value: a segment that came with
  // 273 still says 273 afterwards, written little-endian. The expected bytes in the tests rely on
  // this.
  Put32(bytes, 20, order == kBig ? 273 : rfpENCODING_NATIVE, order);
  Put16(bytes, 24, ccsid, order);
  Put16(bytes, 26, 0, order);
  return bytes;
}

// Fixture shared by all conversion tests. Every conversion reports through the one inherited
// work_, so the error block left by one case is still there for the next unless Reset clears it.
// Googletest builds a new fixture for each test, so nothing carries over between tests.
class ConversionTest : public ChannelLibraryTest {
 protected:
  // A fresh conversion state of a responding side with local CCSID `local`.
  static rriConversion Responding(uint16_t local) {
    // Partner and local side start out equal, with a little-endian partner. Tests that need an
    // initiating side, conversion on send or version-2 records set Initiator, ConvertOnSend or
    // ServerOptions afterwards.
    rriConversion conv{};
    conv.LocalCcsid = local;
    conv.PartnerCcsid = local;
    conv.PartnerEncoding = kLittle;
    return conv;
  }

  // Converts `bytes` (exactly as long as the segment, so a sanitizer sees
  // any access past it) and returns the result.
  uint32_t Convert(rriConversion* conv, Bytes& bytes, uint8_t order, uint32_t ccsid, uint8_t* carriedOrder = nullptr,
                   uint32_t* carriedCcsid = nullptr, uint32_t length = UINT32_MAX) {
    // UINT32_MAX stands for the whole vector. An explicit length must not be larger than the
    // vector, since that many bytes are copied out of it and back into it.
    if (length == UINT32_MAX) length = static_cast<uint32_t>(bytes.size());
    // A vector may own more memory than its size, and an access into that spare room could go
    // unreported. The separate allocation ends exactly at the segment's last byte. An empty
    // segment still gets one byte, so the converter is always handed a real allocation.
    auto exact = std::make_unique<unsigned char[]>(std::max<uint32_t>(length, 1));
    std::memcpy(exact.get(), bytes.data(), length);
    uint32_t rc = rriConvert(&work_, conv, exact.get(), length, order, ccsid, carriedOrder, carriedCcsid);
    // The bytes are copied back even when the conversion failed. Tests need this to check what a
    // refused segment looks like afterwards, such as the data length of a get reply whose header
    // could not be converted.
    std::memcpy(bytes.data(), exact.get(), length);
    return rc;
  }

  // Ends each case with a clean error block and terminate code.
  void Reset() {
    // Loops over cases call this before each conversion. Without it, a case that expects an empty
    // error block would fail on the code recorded by the case before it, and the test would blame
    // the wrong segment.
    rrxPrepareWorkArea(&work_, -1);
    rrxSetTerminate(0);
  }
};

// ---------------------------------------------------------------------------
// Numbers, segment type by segment type
// ---------------------------------------------------------------------------

struct SwapCase {
  const char* name;
  uint8_t type;
  uint8_t flags;
  uint32_t length;
  std::function<void(Bytes&)> prepare;  // steering fields, written big-endian
  // Offsets here and in halves count from the start of the segment, header included. The encoding
  // at 20 and the CCSID at 24 are left out because the test changes them for every case.
  std::vector<uint32_t> words;          // 32-bit numbers expected reversed
  std::vector<uint32_t> halves;         // 16-bit numbers expected exchanged
};

TEST_F(ConversionTest, BigEndianSegmentsHaveExactlyTheirNumbersSwapped) {
  // The number at 28 decides how many status words are converted, and it counts itself: in a
  // 40-byte segment 28 + 12 reaches the end exactly, so the words at 28, 32 and 36 swap. With 8 in
  // 36 bytes only 28 and 32 do. Security data uses the same offset but counts only what follows
  // the number, so there 32 + 8 gives 40.
  auto statusLength = [](uint32_t value) { return [value](Bytes& b) { Put32(b, 28, value, kBig); }; };
  // The level at byte 32 decides how far initial data reaches. Level 2 has its last number at 48,
  // level 3 adds the 16-bit one at 74, and level 4 adds those at 124 and 128. It is a single byte,
  // so it reads the same in both orders and can steer the conversion before anything is swapped.
  auto level = [](uint8_t value) { return [value](Bytes& b) { b[32] = value; }; };
  auto nothing = [](Bytes&) {};
  // Several rows differ only in length or type to pin down a boundary. The connect word at 156
  // needs 160 bytes and the one at 160 needs 164, so a 156-byte connect swaps neither. A close
  // swaps the word at 44 while a close reply of the same length leaves it. Continuations carry no
  // record headers: a message continuation swaps only its four numbers, a put continuation none at
  // all.
  const SwapCase cases[] = {
      {"status 40", rfpTST_STATUS_DATA, rfpTCF_ERROR, 40, statusLength(12), {28, 32, 36}, {}},
      {"status 36", rfpTST_STATUS_DATA, rfpTCF_ERROR, 36, statusLength(8), {28, 32}, {}},
      {"status 32", rfpTST_STATUS_DATA, 0, 32, statusLength(0), {28}, {}},
      {"status 28", rfpTST_STATUS_DATA, rfpTCF_CLOSE_CHANNEL, 28, nothing, {}, {}},
      {"heartbeat 40", rfpTST_HEARTBEAT, rfpTCF_REQUEST_CLOSE, 40, statusLength(12), {28, 32, 36}, {}},
      {"resync", rfpTST_RESYNCH, rfpTCF_CONFIRM_REQUEST, 44, nothing, {28, 32}, {}},
      {"reset", rfpTST_RESET, 0, 36, nothing, {28, 32}, {}},
      {"security", rfpTST_SECURITY_DATA, 0, 40, statusLength(8), {28}, {}},
      {"ping", rfpTST_PING_DATA, 0, 40, nothing, {}, {}},
      {"initial data level 2", rfpTST_INITIAL_DATA, 1, 72, level(2), {40, 44, 48}, {38}},
      {"initial data level 3", rfpTST_INITIAL_DATA, 1, 76, level(3), {40, 44, 48}, {38, 74}},
      {"initial data level 4", rfpTST_INITIAL_DATA, 1, 132, level(4), {40, 44, 48, 124}, {38, 74, 128}},
      {"message continuation", rfpTST_MESSAGE_DATA, rfpTCF_LAST, 60, nothing, {32, 36, 40, 44}, {}},
      {"disconnect", rfpTST_YKDISC, rfpTCF_FIRST | rfpTCF_LAST, 44, nothing, {32, 36, 40}, {}},
      {"close", rfpTST_YKCLOSE, rfpTCF_FIRST | rfpTCF_LAST, 48, nothing, {32, 36, 40, 44}, {}},
      {"close reply", rfpTST_YKCLOSE_REPLY, rfpTCF_FIRST | rfpTCF_LAST, 48, nothing, {32, 36, 40}, {}},
      {"commit reply", rfpTST_YKCMIT_REPLY, rfpTCF_FIRST | rfpTCF_LAST, 44, nothing, {32, 36, 40}, {}},
      {"connect 124", rfpTST_YKCONN, rfpTCF_FIRST | rfpTCF_LAST, 156, nothing, {32, 36, 40, 120}, {}},
      {"connect 160", rfpTST_YKCONN, rfpTCF_FIRST | rfpTCF_LAST, 160, nothing, {32, 36, 40, 120, 156}, {}},
      {"connect 164", rfpTST_YKCONN, rfpTCF_FIRST | rfpTCF_LAST, 164, nothing, {32, 36, 40, 120, 156, 160}, {}},
      {"queue-interface continuation", rfpTST_YKPUT, rfpTCF_LAST, 60, nothing, {}, {}},
      {"unused type", 77, 0, 40, nothing, {}, {}},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Bytes segment = MakeSegment(c.type, c.length, kBig, 850, c.flags);
    c.prepare(segment);
    // Four bytes past the segment's end must stay as they are.
    Bytes buffer = segment;
    // This test calls rriConvert directly instead of using Convert, because Convert allocates no
    // room behind the segment for these guard bytes. The call is given c.length, not the size of
    // the buffer, so the converter is never told about them.
    buffer.insert(buffer.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    Bytes expected = buffer;
    // Every segment changes the same three header fields, whatever its type: the order byte, the
    // encoding and the CCSID. Everything else in expected stays as built, so the comparison of the
    // whole buffer also fails for a number that was swapped without being listed.
    expected[8] = kLittle;
    std::reverse(expected.begin() + 20, expected.begin() + 24);
    Put16(expected, 24, 850, kLittle);
    for (uint32_t w : c.words) std::reverse(expected.begin() + w, expected.begin() + w + 4);
    for (uint32_t h : c.halves) std::swap(expected[h], expected[h + 1]);

    rriConversion conv = Responding(850);
    uint8_t carriedOrder = 0;
    uint32_t carriedCcsid = 0;
    // Both CCSIDs are 850, so no text changes and any difference comes from byte order alone. The
    // carried values report what the segment's header said on arrival, which the caller can no
    // longer read there once the header has been rewritten.
    ASSERT_EQ(rriConvert(&work_, &conv, buffer.data(), c.length, kLittle, 850, &carriedOrder, &carriedCcsid), 0u);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(carriedOrder, kBig);
    EXPECT_EQ(carriedCcsid, 850u);
    EXPECT_EQ(work_.Error.ReturnCode, 0u);
  }
}

// ---------------------------------------------------------------------------
// An EBCDIC partner
// ---------------------------------------------------------------------------

// Initial data as this agent builds it: level 4, little-endian, CCSID 850.
Bytes OurInitialData() {
  Bytes id = MakeSegment(rfpTST_INITIAL_DATA, 132, kLittle, 850, rfpTCF_CONFIRM_REQUEST);
  // Replaces the pattern from MakeSegment with zeros, so that the body holds only the fields set
  // below. The round trip to EBCDIC and back compares every byte, and arbitrary pattern bytes in
  // the text fields would make that depend on the code-page tables.
  std::fill(id.begin() + 28, id.end(), 0);
  std::memcpy(id.data() + 28, rfpEYE_ID.Ascii, 4);
  id[32] = 4;
  id[33] = 0x05;
  Put16(id, 38, 50, kLittle);
  Put32(id, 40, 32768, kLittle);
  Put32(id, 44, 4194304, kLittle);
  Put32(id, 48, 999999999, kLittle);
  PutText(id, 52, "TO.PARTNER", 20);
  id[72] = 0x02;
  // This CCSID is a number in the body, separate from the one in the header. When the segment is
  // converted for an EBCDIC partner the header changes to 500, while this field keeps 850 and
  // changes only its byte order.
  Put16(id, 74, 850, kLittle);
  PutText(id, 76, "QM1", 48);
  Put32(id, 124, 300, kLittle);
  return id;
}

TEST_F(ConversionTest, InitialDataGoesToAnEbcdicBigEndianPartnerAndComesBackUnchanged) {
  const Bytes ours = OurInitialData();
  Bytes id = ours;
  rriConversion sending = Responding(850);
  // An initiating side converts the channel name at 52 only when it also converts on send. With
  // ConvertOnSend left at 0 the name would stay ASCII and the comparison with expected would fail.
  sending.Initiator = 1;
  sending.ConvertOnSend = 1;
  uint8_t carriedOrder = 0;
  uint32_t carriedCcsid = 0;
  ASSERT_EQ(Convert(&sending, id, kBig, 500, &carriedOrder, &carriedCcsid), 0u);
  EXPECT_EQ(carriedOrder, kLittle);
  EXPECT_EQ(carriedCcsid, 850u);

  // The expected segment is built field by field from the original, not derived from the result.
  // The length at 4 needs no line here because it is big-endian on both sides.
  Bytes expected = ours;
  std::memcpy(expected.data(), rfpEYE_TSH.Ebcdic, 4);
  expected[8] = kBig;
  Put32(expected, 20, rfpENCODING_NATIVE, kBig);
  Put16(expected, 24, 500, kBig);
  std::memcpy(expected.data() + 28, rfpEYE_ID.Ebcdic, 4);
  Put16(expected, 38, 50, kBig);
  Put32(expected, 40, 32768, kBig);
  Put32(expected, 44, 4194304, kBig);
  Put32(expected, 48, 999999999, kBig);
  PutText(expected, 52, Ebcdic("TO.PARTNER"), 20, 0x40);
  Put16(expected, 74, 850, kBig);
  PutText(expected, 76, Ebcdic("QM1"), 48, 0x40);
  Put32(expected, 124, 300, kBig);
  EXPECT_EQ(id, expected);
  // These two checks use literal bytes, so they hold even if Put32 or Ebcdic had a mistake that
  // cancels out above. E3 E2 C8 40 is \"TSH \" in EBCDIC, and 32768 is 0x8000, hence 00 00 80 00
  // in big-endian order.
  EXPECT_EQ((Bytes{id.begin(), id.begin() + 4}), (Bytes{0xE3, 0xE2, 0xC8, 0x40}));
  EXPECT_EQ((Bytes{id.begin() + 40, id.begin() + 44}), (Bytes{0x00, 0x00, 0x80, 0x00}));

  // The partner's answer, converted back by a responding side.
  rriConversion receiving = Responding(850);
  // The second conversion works on the output of the first, with a fresh state for the receiving
  // side. It must find order and CCSID in the segment's header, since the call names only the
  // target.
  ASSERT_EQ(Convert(&receiving, id, kLittle, 850, &carriedOrder, &carriedCcsid), 0u);
  EXPECT_EQ(carriedOrder, kBig);
  EXPECT_EQ(carriedCcsid, 500u);
  EXPECT_EQ(id, ours);
  // The target CCSID 850 is ASCII-based, and the pair counts as incompatible because 500 is
  // EBCDIC. An incompatible pair is what makes names and eye-catchers convert as well as the
  // numbers.
  EXPECT_EQ(receiving.ConvTargetAscii, 1u);
  EXPECT_EQ(receiving.ConvCompatible, 0u);
}

TEST_F(ConversionTest, TheChannelNameIsConvertedOnlyWhereTheSideConvertsItsOwnSegments) {
  struct Case {
    uint32_t initiator;
    uint32_t convertOnSend;
    bool nameConverted;
  };
  // A responding side converts the name even with convert on send off. An initiating side does so
  // only with it on.
  for (Case c : {Case{0, 0, true}, Case{1, 1, true}, Case{1, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << "initiator " << c.initiator << " convert on send " << c.convertOnSend);
    Reset();
    Bytes id = OurInitialData();
    rriConversion conv = Responding(850);
    conv.Initiator = c.initiator;
    conv.ConvertOnSend = c.convertOnSend;
    // The target order equals the segment's own, so no number needs swapping and the difference in
    // CCSID alone has to trigger the conversion.
    ASSERT_EQ(Convert(&conv, id, kLittle, 500), 0u);
    std::string name(id.begin() + 52, id.begin() + 62);
    EXPECT_EQ(name, c.nameConverted ? Ebcdic("TO.PARTNER") : "TO.PARTNER");
    // The name at 76 is converted in all three cases. This shows that the third case skips only
    // the channel name and not the text conversion as a whole.
    EXPECT_EQ(std::string(id.begin() + 76, id.begin() + 79), Ebcdic("QM1"));
  }
}

TEST_F(ConversionTest, UserIdDataIsConvertedWithItsEyeCatcherAndItsPasswordIsNeverTraced) {
  // The code-page service dumps what it converts into the trace; a
  // password goes through it all the same, unseen.
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  xtrTraceInit(kTraceComponentCommonServicesX);
  // Header, eye-catcher, user and password are all in EBCDIC here, so the password has to pass
  // through the code-page tables to become readable. Otherwise its absence from the trace would
  // say nothing about the conversion.
  Bytes uid = MakeSegment(rfpTST_USERID_DATA, 56, kBig, 500, 0, true);
  std::memcpy(uid.data() + 28, rfpEYE_UID.Ebcdic, 4);
  PutText(uid, 32, Ebcdic("ALICE"), 12, 0x40);
  PutText(uid, 44, Ebcdic("S3CRET"), 12, 0x40);
  rriConversion conv = Responding(850);
  ASSERT_EQ(Convert(&conv, uid, kLittle, 850), 0u);
  EXPECT_EQ(std::string(uid.begin(), uid.begin() + 4), "TSH ");
  // The 28 bytes from offset 28 are the eye-catcher with 4, the user with 12 and the password with
  // 12. Comparing them all proves that the password was converted, and not merely skipped to keep
  // it out of the trace.
  EXPECT_EQ(std::string(uid.begin() + 28, uid.end()), "UID ALICE       S3CRET      ");

  // A line traced last, so that every record before it has arrived.
  uint32_t type[2];
  EXPECT_EQ(xcsQueryCCSIDType(4711, type), xecX_E_INVALID_CCSID);
  ASSERT_TRUE(collector.WaitForText("ccsid: 4711"));
  std::string trace;
  for (const auto& record : collector.Records()) trace += yk::trace::testing::TextOf(record) + "\n";
  xtrTraceTerm(kTraceComponentCommonServicesX);
  collector.Stop();
  // Finding the user name proves that tracing was on and that the conversion reached it. Without
  // this check, an empty trace would also pass the two password checks below.
  EXPECT_NE(trace.find("ALICE"), std::string::npos) << "the conversion was traced";
  EXPECT_EQ(trace.find("S3CRET"), std::string::npos);
  // A dump may show a buffer before or after conversion, so the password is searched for in both
  // its EBCDIC and its ASCII form.
  EXPECT_EQ(trace.find(Ebcdic("S3CRET")), std::string::npos);
}

TEST_F(ConversionTest, AnUnknownCcsidFailsEveryTimeAndLeavesNoPairPrepared) {
  rriConversion conv = Responding(850);
  // The code tells which side of the pair is unknown: here 4242 is the target, so the result is
  // the \"to\" code, while the loop below has it as the source and gets the \"from\" code. Both
  // leave rrcE_INVALID_CCSID in the error block, with source and target as the two inserts.
  EXPECT_EQ(rriSetConversion(&work_, &conv, 850, 4242), xecX_E_TO_CCSID);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_INVALID_CCSID);
  EXPECT_EQ(work_.Error.Insert1, 850u);
  EXPECT_EQ(work_.Error.Insert2, 4242u);
  // A partner that keeps sending the same unknown CCSID is refused each
  // time: the failed pair does not count as prepared.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // Only the work area is cleared between attempts. conv is deliberately kept, since the second
    // attempt is the one that would wrongly succeed if the failed pair had been remembered in it.
    Reset();
    Bytes id = OurInitialData();
    Put16(id, 24, 4242, kLittle);
    uint32_t carriedCcsid = 0;
    EXPECT_EQ(Convert(&conv, id, kLittle, 850, nullptr, &carriedCcsid), xecX_E_FROM_CCSID);
    // The carried CCSID is filled in although the conversion fails, so a caller can still tell
    // which CCSID the partner sent.
    EXPECT_EQ(carriedCcsid, 4242u);
    EXPECT_EQ(work_.Error.ReturnCode, rrcE_INVALID_CCSID);
    // A source CCSID of 0 marks that no pair is prepared. If 4242 stayed here, the next segment
    // could be taken as matching the prepared pair and skip the setup that refuses it.
    EXPECT_EQ(conv.ConvFromCcsid, 0u);
  }
}

// ---------------------------------------------------------------------------
// Message segments and queue-interface records
// ---------------------------------------------------------------------------

// A version-1 descriptor in `order` at `at`, with text fields that show
// which blocks were converted.
void PutDescriptor(Bytes& bytes, size_t at, uint8_t order, const std::string& format, uint32_t version = 1) {
  std::memcpy(bytes.data() + at, "MD  ", 4);
  Put32(bytes, at + 4, version, order);
  // Each word gets its own value, from 0x01020308 at offset 8 to 0x0102031C at offset 28. A swap
  // that is missing, doubled or applied to the wrong word therefore reads back as a different
  // number.
  for (uint32_t word = 8; word < 32; word += 4) Put32(bytes, at + word, 0x01020300 + word, order);
  PutText(bytes, at + 32, format, 8);
  Put32(bytes, at + 40, 5, order);
  Put32(bytes, at + 44, 1, order);
  // Each text ends in 0x9B because that character has different codes in 437 and 850. Plain
  // letters are the same in both, so without it a block that was converted could not be told from
  // one that was left alone.
  PutText(bytes, at + 100, "REPLY\x9b", 96);
  PutText(bytes, at + 196, "USER\x9b", 12);
  PutText(bytes, at + 240, "IDENT\x9b", 32);
  Put32(bytes, at + 272, 11, order);
  PutText(bytes, at + 276, "PUTAPPL\x9b", 28);
  PutText(bytes, at + 304, "20261214", 8);
  PutText(bytes, at + 312, "2300000\x9b", 8);
  PutText(bytes, at + 320, "OR\x9b", 4);
}

// A first message segment whose transmission header carries a descriptor.
Bytes MakeFirstMessageSegment(uint8_t order, uint16_t ccsid, uint32_t length = 500) {
  // The transmission header starts at 48 and is 428 bytes long, with its descriptor 104 bytes in,
  // at 152. It ends at 476, so the default length of 500 leaves 24 bytes of message data, still
  // holding the byte pattern. A length under 476 would leave no room for the descriptor.
  Bytes msg = MakeSegment(rfpTST_MESSAGE_DATA, length, order, ccsid, rfpTCF_FIRST | rfpTCF_LAST);
  std::memcpy(msg.data() + 28, rfpEYE_MSH.Ascii, 4);
  std::memcpy(msg.data() + 48, rfpEYE_XQH.Ascii, 4);
  Put32(msg, 52, 1, order);
  PutText(msg, 56, "TARGET.Q\x9b", 48);
  PutText(msg, 104, "QM2", 48);
  PutDescriptor(msg, 152, order, "YKSTR   ");
  return msg;
}

TEST_F(ConversionTest, ACompatiblePairStillConvertsTheDescriptorsIdentityFields) {
  // 437 and 850 are both ASCII-based: only the identity and origin texts of
  // the descriptor change (0x9B is a cent sign in 437, at 0xBD in 850).
  Bytes msg = MakeFirstMessageSegment(kBig, 437);
  const Bytes before = msg;
  rriConversion conv = Responding(850);
  ASSERT_EQ(Convert(&conv, msg, kLittle, 850), 0u);
  EXPECT_EQ(conv.ConvCompatible, 1u);

  auto text = [&](const Bytes& b, size_t at, size_t width) { return std::string(b.begin() + at, b.begin() + at + width); };
  EXPECT_EQ(text(msg, 152 + 196, 12), "USER\xbd       ");
  EXPECT_EQ(text(msg, 152 + 240, 6), "IDENT\xbd");
  EXPECT_EQ(text(msg, 152 + 276, 8), "PUTAPPL\xbd");
  EXPECT_EQ(text(msg, 152 + 320, 4), "OR\xbd ");
  // Names, format and put time stay as they came.
  EXPECT_EQ(text(msg, 152 + 100, 6), text(before, 152 + 100, 6));
  // The put time also ends in 0x9B, so it would differ if it had been converted along with the
  // origin texts on either side of it.
  EXPECT_EQ(text(msg, 152 + 312, 8), text(before, 152 + 312, 8));
  EXPECT_EQ(text(msg, 56, 9), text(before, 56, 9));
  // Numbers of the segment, the transmission header and the descriptor.
  EXPECT_EQ(Get32(msg, 36, kLittle), Get32(before, 36, kBig));
  EXPECT_EQ(Get32(msg, 52, kLittle), 1u);
  EXPECT_EQ(Get32(msg, 152 + 4, kLittle), 1u);
  for (uint32_t word = 8; word < 32; word += 4) EXPECT_EQ(Get32(msg, 152 + word, kLittle), 0x01020300 + word);
  EXPECT_EQ(Get32(msg, 152 + 272, kLittle), 11u);
  // The message bytes behind the transmission header are not touched.
  EXPECT_EQ(Bytes(msg.begin() + 476, msg.end()), Bytes(before.begin() + 476, before.end()));
}

TEST_F(ConversionTest, AnIncompatiblePairConvertsNamesAndEyeCatchersToo) {
  Bytes msg = MakeFirstMessageSegment(kLittle, 850);
  rriConversion conv = Responding(850);
  conv.Initiator = 1;
  ASSERT_EQ(Convert(&conv, msg, kLittle, 500), 0u);
  // The bytes are \"MSH \" and below it \"XQH \" in EBCDIC. Source and target order are both
  // little-endian here, so this test isolates the text conversion that the compatible pair in the
  // test above does not do.
  EXPECT_EQ(Bytes(msg.begin() + 28, msg.begin() + 32), (Bytes{0xD4, 0xE2, 0xC8, 0x40}));
  EXPECT_EQ(Bytes(msg.begin() + 48, msg.begin() + 52), (Bytes{0xE7, 0xD8, 0xC8, 0x40}));
  EXPECT_EQ(std::string(msg.begin() + 104, msg.begin() + 107), Ebcdic("QM2"));
  EXPECT_EQ(std::string(msg.begin() + 152, msg.begin() + 156), Ebcdic("MD") + "\x40\x40");
  EXPECT_EQ(std::string(msg.begin() + 184, msg.begin() + 192), Ebcdic("YKSTR   "));
}

// A get reply: descriptor, get options, data length and data.
Bytes MakeGetReply(uint8_t order, uint16_t ccsid, const std::string& format, uint32_t getOptions,
                   const Bytes& data) {
  // The descriptor takes 44 to 367, the get options 368 to 439, the data length 440 to 443, and
  // the data starts at 444. With a 428-byte transmission header as data, the reply is 872 bytes
  // long. Tests that cut a reply inside its data rely on this 444.
  const uint32_t length = 44 + 324 + 72 + 4 + static_cast<uint32_t>(data.size());
  Bytes reply = MakeSegment(rfpTST_YKGET_REPLY, length, order, ccsid, rfpTCF_FIRST | rfpTCF_LAST);
  Put32(reply, 28, length, order);
  PutDescriptor(reply, 44, order, format);
  std::memcpy(reply.data() + 368, "GMO ", 4);
  Put32(reply, 372, 1, order);
  // The options are at 376, which is offset 8 of the get options. The conversion of the data
  // depends on them: with 0x4000 set, a dead-letter header is left as it came.
  Put32(reply, 376, getOptions, order);
  PutText(reply, 392, "GOT.Q", 48);
  Put32(reply, 440, static_cast<uint32_t>(data.size()), order);
  std::copy(data.begin(), data.end(), reply.begin() + 444);
  return reply;
}

Bytes TransmissionHeader(uint8_t order) {
  // The descriptor fills the header from 104 to its end, 104 + 324 = 428. A message cut to 427
  // bytes is therefore complete up to the descriptor and fails on the descriptor, not on the
  // header.
  Bytes xqh(428, 0);
  std::memcpy(xqh.data(), "XQH ", 4);
  Put32(xqh, 4, 1, order);
  PutText(xqh, 8, "REMOTE.Q", 48);
  PutText(xqh, 56, "REMOTE.QM", 48);
  PutDescriptor(xqh, 104, order, "YKSTR   ");
  return xqh;
}

Bytes DeadLetterHeader(uint8_t order) {
  // The header itself is 172 bytes. The 8 bytes of 'x' behind it stand for message data, so that
  // the header does not end together with the reply.
  Bytes dlh(172 + 8, 'x');
  std::memcpy(dlh.data(), "DLH ", 4);
  Put32(dlh, 4, 1, order);
  Put32(dlh, 8, 2053, order);
  PutText(dlh, 12, "DEST.Q", 96);
  Put32(dlh, 108, 546, order);
  Put32(dlh, 112, 850, order);
  PutText(dlh, 116, "YKSTR", 8);
  Put32(dlh, 124, 11, order);
  PutText(dlh, 128, "APPL", 28);
  PutText(dlh, 156, "2026121423000000", 16);
  return dlh;
}

TEST_F(ConversionTest, AGetReplyConvertsTheHeaderItsFormatNames) {
  struct Case {
    const char* name;
    std::string format;
    uint32_t getOptions;
    Bytes data;
    std::vector<uint32_t> swappedInData;  // offsets in the data of words read back
  };
  // The offsets 104 + 4 and 104 + 272 are numbers of the descriptor inside the transmission
  // header, so this row proves that the conversion goes down into it. An empty list means that the
  // data must come back byte for byte.
  const Case cases[] = {
      {"transmission header", "YKXMIT  ", 0, TransmissionHeader(kBig), {4, 104 + 4, 104 + 272}},
      {"dead-letter header", "YKDEAD  ", 0, DeadLetterHeader(kBig), {4, 8, 108, 112, 124}},
      {"dead-letter header left alone", "YKDEAD  ", 0x4000u, DeadLetterHeader(kBig), {}},
      {"other format", "YKSTR   ", 0, DeadLetterHeader(kBig), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // The format has to be EBCDIC like the CCSID in the reply's header says. The converter can
    // only recognise which header follows once it has the name in its own code page.
    Bytes reply = MakeGetReply(kBig, 500, Ebcdic(c.format), c.getOptions, c.data);
    rriConversion conv = Responding(850);
    conv.ServerOptions = 0;
    ASSERT_EQ(Convert(&conv, reply, kLittle, 850), 0u);
    EXPECT_EQ(std::string(reply.begin() + 44 + 32, reply.begin() + 44 + 40), c.format);
    EXPECT_EQ(Get32(reply, 376, kLittle), c.getOptions);
    EXPECT_EQ(Get32(reply, 440, kLittle), c.data.size());
    Bytes data(reply.begin() + 444, reply.end());
    // Only the numbers are compared, because these headers hold ASCII text inside a reply marked
    // as 500.
    for (uint32_t at : c.swappedInData) EXPECT_EQ(Get32(data, at, kLittle), Get32(c.data, at, kBig)) << at;
    if (c.swappedInData.empty()) {
      EXPECT_EQ(data, c.data);
    }
  }
}

TEST_F(ConversionTest, AGetReplyWhoseMessageLacksTheHeaderItsFormatNamesStillHasItsLengthConverted) {
  // Any application may put a message of these formats; a reply that gives
  // one to a client in the other byte order goes out with the header's
  // reason unconverted, and the client must still read its length.
  struct Case {
    const char* name;
    std::string format;
    Bytes data;
    uint32_t reason;
  };
  // A complete header in the right byte order, with nothing wrong except the descriptor version.
  // The reason therefore has to be the descriptor's and not that of the header around it.
  Bytes badDescriptor = TransmissionHeader(kLittle);
  Put32(badDescriptor, 104 + 4, 9, kLittle);
  const Case cases[] = {
      {"transmission header cut short", "YKXMIT  ", Bytes(60, 'x'), YKRC_HEADER_ERROR},
      {"transmission header with a descriptor of version 9", "YKXMIT  ", badDescriptor, YKRC_MD_ERROR},
      {"dead-letter header cut short", "YKDEAD  ", Bytes(100, 'x'), YKRC_DLH_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Both CCSIDs are 437, so only the byte order differs. The length at 440 has to be converted
    // before or in spite of the failing data: a client of the other order would read 60 as
    // 0x3C000000.
    Bytes reply = MakeGetReply(kLittle, 437, c.format, 0, c.data);
    rriConversion conv = Responding(437);
    conv.Initiator = 0;
    EXPECT_EQ(Convert(&conv, reply, kBig, 437), c.reason);
    EXPECT_EQ(Get32(reply, 440, kBig), c.data.size());
  }
}

// ---------------------------------------------------------------------------
// Version-2 records and their lists
// ---------------------------------------------------------------------------

TEST_F(ConversionTest, VersionTwoRecordsNeedTheServerOptionAndConvertTheirLists) {
  // Put options of version 2 with two put-message records (message id and
  // feedback: 28 bytes each, the feedback at 24) and two result records.
  Bytes pmo(152 + 2 * 28 + 2 * 8, 0);
  std::memcpy(pmo.data(), "PMO ", 4);
  Put32(pmo, 4, 2, kBig);
  Put32(pmo, 8, 0x44, kBig);
  PutText(pmo, 32, "RESOLVED", 96);
  Put32(pmo, 128, 2, kBig);     // records present
  // The flags decide the size of each record: 0x01 adds the message id with 24 bytes and 0x08 the
  // feedback with 4, so 0x09 gives 28. Two records from 152 end at 208, where the result records
  // begin.
  Put32(pmo, 132, 0x09, kBig);  // message id and feedback
  // Both list offsets count from the start of the put options, not from the start of a segment.
  Put32(pmo, 136, 152, kBig);
  Put32(pmo, 140, 152 + 56, kBig);
  for (uint32_t i = 0; i < 2; ++i) {
    PutText(pmo, 152 + 28 * i, "MSGID", 24);
    Put32(pmo, 152 + 28 * i + 24, 300 + i, kBig);
    Put32(pmo, 208 + 8 * i, 2, kBig);
    Put32(pmo, 208 + 8 * i + 4, 2085 + i, kBig);
  }
  rriConversion conv = Responding(850);
  unsigned char* end = nullptr;
  Bytes refused = pmo;
  // Without the server option the version-2 record is refused as a whole. The comparison below
  // makes sure that it is refused before anything is swapped, since a half-converted record could
  // not be used by anyone.
  EXPECT_EQ(rriConvertYKPMO(&work_, &conv, true, false, false, refused.data(), refused.size(), &end),
            static_cast<uint32_t>(YKRC_PMO_ERROR));
  EXPECT_EQ(refused, pmo);

  conv.ServerOptions = rriSERVER_OPTION_V2_RECORDS;
  ASSERT_EQ(rriConvertYKPMO(&work_, &conv, true, false, false, pmo.data(), pmo.size(), &end), 0u);
  // The end pointer has to lie behind the lists and not behind the fixed 152 bytes: 152 + 56 + 16
  // = 224. In a request, the next record starts there.
  EXPECT_EQ(end, pmo.data() + pmo.size());
  EXPECT_EQ(Get32(pmo, 8, kLittle), 0x44u);
  EXPECT_EQ(Get32(pmo, 128, kLittle), 2u);
  EXPECT_EQ(Get32(pmo, 140, kLittle), 208u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::string(pmo.begin() + 152 + 28 * i, pmo.begin() + 157 + 28 * i), "MSGID");
    EXPECT_EQ(Get32(pmo, 152 + 28 * i + 24, kLittle), 300 + i);
    EXPECT_EQ(Get32(pmo, 208 + 8 * i, kLittle), 2u);
    EXPECT_EQ(Get32(pmo, 212 + 8 * i, kLittle), 2085 + i);
  }

  // An object descriptor of version 2 whose destination records go to EBCDIC.
  Bytes od(200 + 96 + 8, 0);
  std::memcpy(od.data(), "OD  ", 4);
  Put32(od, 4, 2, kLittle);
  Put32(od, 8, 1, kLittle);
  PutText(od, 12, "Q", 156);
  Put32(od, 168, 1, kLittle);
  Put32(od, 184, 200, kLittle);
  Put32(od, 188, 296, kLittle);
  PutText(od, 200, "DEST.Q", 96);
  Put32(od, 300, 2045, kLittle);
  conv.Initiator = 1;
  // rriConvert prepares the code-page pair from a segment's header, but this test calls the record
  // converters directly. The pair has to be set here first, or there would be no tables for the
  // text. The get options below use the same pair.
  ASSERT_EQ(rriSetConversion(&work_, &conv, 850, 500), 0u);
  ASSERT_EQ(rriConvertYKOD(&work_, &conv, true, true, true, od.data(), od.size(), &end), 0u);
  EXPECT_EQ(end, od.data() + od.size());
  EXPECT_EQ(Get32(od, 168, kBig), 1u);
  EXPECT_EQ(Get32(od, 300, kBig), 2045u);
  EXPECT_EQ(std::string(od.begin(), od.begin() + 2), Ebcdic("OD"));
  EXPECT_EQ(std::string(od.begin() + 200, od.begin() + 206), Ebcdic("DEST.Q"));

  // Get options of version 2: the number at 72 swaps, the four characters
  // at 76 convert.
  Bytes gmo(80, 0);
  // Version 1 of the get options ends at 72, as MakeGetReply lays it out. Version 2 adds 8 bytes,
  // which is why the end pointer must be at 80.
  std::memcpy(gmo.data(), "GMO ", 4);
  Put32(gmo, 4, 2, kLittle);
  Put32(gmo, 72, 3, kLittle);
  PutText(gmo, 76, "YN A", 4);
  ASSERT_EQ(rriConvertYKGMO(&work_, &conv, true, true, true, gmo.data(), gmo.size(), &end), 0u);
  EXPECT_EQ(Get32(gmo, 72, kBig), 3u);
  EXPECT_EQ(std::string(gmo.begin() + 76, gmo.end()), Ebcdic("YN A"));
  EXPECT_EQ(end, gmo.data() + 80);
}

// ---------------------------------------------------------------------------
// Message headers
// ---------------------------------------------------------------------------

// A transmission message whose descriptor (this machine's order) names the
// first header.
Bytes MessageWithHeaders(uint32_t encoding, uint32_t ccsid, const std::string& format, const Bytes& headers) {
  Bytes message(428, 0);
  PutDescriptor(message, 104, kLittle, format);
  // Overwrites the pattern words at 24 and 28 of the descriptor, which say how the first header
  // behind it is encoded. The headers are in that encoding, while the descriptor itself is always
  // little-endian here.
  Put32(message, 104 + 24, encoding, kLittle);
  Put32(message, 104 + 28, ccsid, kLittle);
  message.insert(message.end(), headers.begin(), headers.end());
  return message;
}

// A distribution header with one destination, in `order` and EBCDIC.
Bytes DistributionHeader(uint8_t order, uint32_t headerLength) {
  // One destination of 96 bytes from 48 and one 4-byte feedback record at 144 make 148 bytes. The
  // buffer always has this size, and headerLength only sets the field at 8, so a test can give a
  // length that disagrees with the real one.
  Bytes dh(48 + 96 + 4, 0);
  PutText(dh, 0, Ebcdic("DH  "), 4);
  Put32(dh, 4, 1, order);
  Put32(dh, 8, headerLength, order);
  // Encoding, CCSID and format here describe what follows this header. How the header itself is
  // encoded is stated by whatever comes before it, the descriptor or an extension.
  Put32(dh, 12, 273, order);
  Put32(dh, 16, 500, order);
  PutText(dh, 20, Ebcdic("YKSTR   "), 8);
  Put32(dh, 32, 0x08, order);  // feedback only
  Put32(dh, 36, 1, order);
  Put32(dh, 40, 48, order);
  Put32(dh, 44, 144, order);
  PutText(dh, 48, Ebcdic("DEST.Q"), 96, 0x40);
  Put32(dh, 144, 7, order);
  return dh;
}

TEST_F(ConversionTest, AVersionOneExtensionIsPassedByAndTheWalkGoesOn) {
  // The walk goes from the descriptor to the 72-byte extension at 428 and from there to the
  // distribution header at 500. Each step takes encoding, CCSID and format from the step before
  // it, so the distribution header can be found only if the extension is read correctly.
  Bytes headers = DescriptorExtension(1, kBig, true, 72, 273, 500, "YKHDIST ");
  Bytes dh = DistributionHeader(kBig, 148);
  headers.insert(headers.end(), dh.begin(), dh.end());
  Bytes message = MessageWithHeaders(273, 500, "YKHMDE  ", headers);
  const Bytes before = message;
  rriConversion conv = Responding(850);
  // Both results start at 1, so the zeros checked below prove that the call stores them also when
  // nothing fails.
  uint32_t distResult = 1, extResult = 1;
  ASSERT_EQ(rriConvertMsgHdrs(&work_, &conv, message.data(), message.data() + 428, message.size() - 428, 546, 850,
                              &distResult, &extResult),
            0u);
  EXPECT_EQ(distResult, 0u);
  EXPECT_EQ(extResult, 0u);
  // The descriptor still names the extension as it is; the extension's
  // bytes are unchanged except the fields that name what follows it.
  EXPECT_EQ(Get32(message, 104 + 24, kLittle), 273u);
  EXPECT_EQ(Get32(message, 104 + 28, kLittle), 500u);
  Bytes mde(message.begin() + 428, message.begin() + 500);
  // The distribution header behind the extension has been converted, so these two fields must now
  // say 546 and 850. They are still written big-endian, because the extension itself was not
  // converted. Stale values would make a reader decode the distribution header wrongly.
  EXPECT_EQ(Get32(mde, 12, kBig), 546u);
  EXPECT_EQ(Get32(mde, 16, kBig), 850u);
  EXPECT_EQ(Bytes(mde.begin(), mde.begin() + 12), Bytes(before.begin() + 428, before.begin() + 440));
  EXPECT_EQ(Bytes(mde.begin() + 20, mde.end()), Bytes(before.begin() + 448, before.begin() + 500));
  // The distribution header is now little-endian ASCII.
  Bytes converted(message.begin() + 500, message.end());
  EXPECT_EQ(std::string(converted.begin(), converted.begin() + 4), "DH  ");
  EXPECT_EQ(Get32(converted, 8, kLittle), 148u);
  EXPECT_EQ(Get32(converted, 36, kLittle), 1u);
  EXPECT_EQ(std::string(converted.begin() + 20, converted.begin() + 28), "YKSTR   ");
  EXPECT_EQ(std::string(converted.begin() + 48, converted.begin() + 54), "DEST.Q");
  EXPECT_EQ(Get32(converted, 144, kLittle), 7u);
}

TEST_F(ConversionTest, AVersionTwoExtensionInAnUnknownCcsidIsTakenByItsEyeCatcher) {
  Bytes headers = DescriptorExtension(2, kBig, true, 72, 273, 500, "YKSTR   ");
  // The descriptor gives 4242 for the extension, which no table can convert from. The extension is
  // really in EBCDIC, so its eye-catcher is the only thing that can tell.
  Bytes message = MessageWithHeaders(273, 4242, "YKHMDE  ", headers);
  rriConversion conv = Responding(850);
  uint32_t distResult = 1, extResult = 1;
  ASSERT_EQ(rriConvertMsgHdrs(&work_, &conv, message.data(), message.data() + 428, 72, 546, 850, &distResult,
                              &extResult),
            0u);
  // The unknown CCSID must leave no trace in the error block or the terminate code. Otherwise a
  // message that converted well could still end the channel.
  EXPECT_EQ(work_.Error.ReturnCode, 0u);
  EXPECT_EQ(rrxGetTerminate(), 0u);
  // A version-2 extension is converted itself, so the descriptor has to name the new encoding and
  // CCSID. For version 1, in the test above, it keeps the old ones.
  EXPECT_EQ(Get32(message, 104 + 24, kLittle), 546u);
  EXPECT_EQ(Get32(message, 104 + 28, kLittle), 850u);
  EXPECT_EQ(std::string(message.begin() + 428, message.begin() + 432), "MDE ");
  EXPECT_EQ(Get32(message, 428 + 4, kLittle), 2u);
  // This number describes the data behind the extension. The format there names no further header,
  // so that data stays as it is and the value stays 273, only in the new byte order.
  EXPECT_EQ(Get32(message, 428 + 12, kLittle), 273u);
  EXPECT_EQ(Get32(message, 428 + 60, kLittle), 60u);
  EXPECT_EQ(std::string(message.begin() + 448, message.begin() + 456), "YKSTR   ");
}

// ---------------------------------------------------------------------------
// Malformed input
// ---------------------------------------------------------------------------

// True when `rc` is one of the queue-interface reasons a conversion gives
// for a record, list or header that does not fit.
bool IsRecordReason(uint32_t rc) {
  // The mutation test accepts a reason only if it is listed here. A converter that returns a new
  // reason needs an entry, or that test fails as soon as a mutation triggers it.
  static const int32_t reasons[] = {YKRC_MD_ERROR, YKRC_OD_ERROR, YKRC_PMO_ERROR, YKRC_GMO_ERROR,
                                    YKRC_RECS_PRESENT_ERROR, YKRC_OBJECT_RECORDS_ERROR,
                                    YKRC_RESPONSE_RECORDS_ERROR, YKRC_PMO_RECORD_FLAGS_ERROR,
                                    YKRC_PUT_MSG_RECORDS_ERROR, YKRC_SELECTOR_COUNT_ERROR,
                                    YKRC_INT_ATTR_COUNT_ERROR, YKRC_CHAR_ATTR_LENGTH_ERROR, YKRC_DH_ERROR,
                                    YKRC_DLH_ERROR, YKRC_HEADER_ERROR};
  return std::find(std::begin(reasons), std::end(reasons), static_cast<int32_t>(rc)) != std::end(reasons);
}

// A put request of version-2 records: object, descriptor, put options with
// one put-message record and one result record, data length, data.
Bytes MakePutOneRequest(uint8_t order) {
  // The parts follow each other without gaps: object at 44 with 304 bytes, descriptor at 348 with
  // 364, put options at 712 with 184, data length at 896 and 10 bytes of data, 910 in all. The
  // malformed cases address fields and cuts by these offsets.
  Bytes request = MakeSegment(rfpTST_YKPUT1, 44, order, 850, rfpTCF_FIRST | rfpTCF_LAST);
  Bytes od(200 + 96 + 8, 0);
  std::memcpy(od.data(), "OD  ", 4);
  Put32(od, 4, 2, order);
  Put32(od, 168, 1, order);
  Put32(od, 184, 200, order);
  Put32(od, 188, 296, order);
  Bytes md(364, 0);
  PutDescriptor(md, 0, order, "YKSTR   ", 2);
  Bytes pmo(152 + 24 + 8, 0);
  std::memcpy(pmo.data(), "PMO ", 4);
  Put32(pmo, 4, 2, order);
  Put32(pmo, 128, 1, order);
  Put32(pmo, 132, 0x01, order);
  Put32(pmo, 136, 152, order);
  Put32(pmo, 140, 176, order);
  Bytes tail(4 + 10, 'd');
  Put32(tail, 0, 10, order);
  for (const Bytes* part : {&od, &md, &pmo, &tail}) request.insert(request.end(), part->begin(), part->end());
  // MakeSegment wrote 44 as the length, before the records were appended. The field has to be set
  // again to the full size, big-endian as in every segment.
  Put32(request, 4, static_cast<uint32_t>(request.size()), kBig);
  return request;
}

Bytes MakeInquireReply(uint8_t order, uint32_t selectors, uint32_t integers, uint32_t characters) {
  // The three counts steer how the rest is split: selectors and integers with 4 bytes each from
  // 56, then the characters. For 2, 1 and 8 this is 56 + 12 + 8 = 76.
  const uint32_t length = 56 + 4 * (selectors + integers) + characters;
  Bytes reply = MakeSegment(rfpTST_YKINQ_REPLY, length, order, 500, rfpTCF_FIRST | rfpTCF_LAST);
  Put32(reply, 44, selectors, order);
  Put32(reply, 48, integers, order);
  Put32(reply, 52, characters, order);
  return reply;
}

// Leaves 71 bytes, one less than an extension needs, while the length field inside still says 72.
Bytes cut72(Bytes bytes) {
  bytes.resize(71);
  return bytes;
}
Bytes at32copy(Bytes bytes, size_t offset, uint32_t value, uint8_t order) {
  Put32(bytes, offset, value, order);
  return bytes;
}

struct MalformedCase {
  const char* name;
  std::function<Bytes()> make;
  uint32_t expected;   // the result
  uint32_t insert1;    // for a recorded protocol error
};

TEST_F(ConversionTest, MalformedSegmentsGiveTheirCodes) {
  constexpr uint32_t kProtocol = rfpPROTOCOL_ERROR_CODE;
  // Shortens the bytes but leaves the length in the header as it was. The converter has to go by
  // the length it is called with. The parameter is a copy, so put1 can be used again by other
  // cases.
  auto cut = [](Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
  };
  auto at32 = [](Bytes bytes, size_t offset, uint32_t value, uint8_t order = kBig) {
    Put32(bytes, offset, value, order);
    return bytes;
  };
  const Bytes put1 = MakePutOneRequest(kBig);
  const uint32_t pmoAt = 44 + 304 + 364;
  // Many cases miss a limit by little. Inquire characters of 9 need 77 of 76 bytes. Others aim at
  // arithmetic: 0xFFFFFFFF integers times 4 wraps in 32 bits, and an offset of 0x7FFFFFF0 plus 96
  // leaves the signed range. An offset of 100 would put the object records inside the 200-byte
  // descriptor, and 0x21 adds the unknown bit 0x20 to a valid record flag. Insert 11 goes with
  // length errors, 13 with the eye-catcher.
  const MalformedCase cases[] = {
      {"header cut", [&] { return cut(MakeSegment(rfpTST_STATUS_DATA, 28, kBig, 500), 27); }, kProtocol, 11},
      {"status length past the end",
       [&] { return at32(MakeSegment(rfpTST_STATUS_DATA, 36, kBig, 500), 28, 12); }, kProtocol, 11},
      {"initial data cut at the CCSID",
       [&] { Bytes b = MakeSegment(rfpTST_INITIAL_DATA, 74, kBig, 500); b[32] = 3; return b; }, kProtocol, 11},
      {"security data past the end",
       [&] { return at32(MakeSegment(rfpTST_SECURITY_DATA, 40, kBig, 500), 28, 9); }, kProtocol, 11},
      // Short of its transmission-queue header: left unconverted for the
      // receiving loop, which answers it with the length error.
      {"first message segment cut", [&] { return cut(MakeFirstMessageSegment(kBig, 500), 475); }, 0, 0},
      {"message segment cut to its header",
       [&] { return cut(MakeFirstMessageSegment(kBig, 500), 28); }, 0, 0},
      {"bad eye-catcher",
       [&] { Bytes b = MakeSegment(rfpTST_PING_DATA, 28, kBig, 500); b[0] = 'X'; return b; }, kProtocol, 13},
      {"message descriptor of version 3",
       [&] { return at32(MakeFirstMessageSegment(kBig, 500), 156, 3); }, YKRC_MD_ERROR, 0},
      {"object descriptor cut", [&] { return cut(put1, 44 + 199); }, YKRC_OD_ERROR, 0},
      {"negative record count", [&] { return at32(put1, 44 + 168, 0xFFFFFFFF); }, YKRC_RECS_PRESENT_ERROR, 0},
      {"records neither by offset nor pointer",
       [&] { return at32(at32(put1, 44 + 184, 0), 44 + 188, 0); }, YKRC_RECS_PRESENT_ERROR, 0},
      {"object records past the end", [&] { return at32(put1, 44 + 184, 0x7FFFFFF0); },
       YKRC_OBJECT_RECORDS_ERROR, 0},
      {"object records inside the descriptor", [&] { return at32(put1, 44 + 184, 100); },
       YKRC_OBJECT_RECORDS_ERROR, 0},
      {"result records by offset and pointer", [&] { return at32(put1, 44 + 196, 1); },
       YKRC_RESPONSE_RECORDS_ERROR, 0},
      {"descriptor cut", [&] { return cut(put1, 44 + 304 + 363); }, YKRC_MD_ERROR, 0},
      {"put options cut", [&] { return cut(put1, pmoAt + 151); }, YKRC_PMO_ERROR, 0},
      {"unknown record fields", [&] { return at32(put1, pmoAt + 132, 0x21); }, YKRC_PMO_RECORD_FLAGS_ERROR, 0},
      {"put-message records past the end", [&] { return at32(put1, pmoAt + 128, 1000); },
       YKRC_PUT_MSG_RECORDS_ERROR, 0},
      {"put-message records by offset and pointer", [&] { return at32(put1, pmoAt + 144, 8); },
       YKRC_PUT_MSG_RECORDS_ERROR, 0},
      {"selectors past the end", [&] { return at32(MakeInquireReply(kBig, 2, 1, 8), 44, 40); },
       YKRC_SELECTOR_COUNT_ERROR, 0},
      {"integers past the end", [&] { return at32(MakeInquireReply(kBig, 2, 1, 8), 48, 0xFFFFFFFF); },
       YKRC_INT_ATTR_COUNT_ERROR, 0},
      {"characters past the end", [&] { return at32(MakeInquireReply(kBig, 2, 1, 8), 52, 9); },
       YKRC_CHAR_ATTR_LENGTH_ERROR, 0},
      {"transmission header cut",
       [&] { return cut(MakeGetReply(kBig, 500, Ebcdic("YKXMIT  "), 0, TransmissionHeader(kBig)), 444 + 100); },
       YKRC_HEADER_ERROR, 0},
      {"descriptor in the transmission header cut",
       [&] { return cut(MakeGetReply(kBig, 500, Ebcdic("YKXMIT  "), 0, TransmissionHeader(kBig)), 444 + 427); },
       YKRC_MD_ERROR, 0},
      {"dead-letter header cut",
       [&] { return cut(MakeGetReply(kBig, 500, Ebcdic("YKDEAD  "), 0, DeadLetterHeader(kBig)), 444 + 171); },
       YKRC_DLH_ERROR, 0},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Bytes segment = c.make();
    rriConversion conv = Responding(850);
    // The put request holds version-2 records. Without this option they would be refused for their
    // version, and the cases would never reach the counts and offsets they are about.
    conv.ServerOptions = rriSERVER_OPTION_V2_RECORDS;
    EXPECT_EQ(Convert(&conv, segment, kLittle, 850), c.expected);
    // The two kinds of failure are reported differently. A protocol error fills the error block,
    // with the length actually received as second insert. A record's reason is only returned and
    // must leave the block empty.
    if (c.expected == kProtocol) {
      EXPECT_EQ(work_.Error.ReturnCode, kProtocol);
      EXPECT_EQ(work_.Error.Insert1, c.insert1);
      EXPECT_EQ(work_.Error.Insert2, segment.size());
    } else {
      EXPECT_EQ(work_.Error.ReturnCode, 0u) << "a record's reason is the caller's to answer with";
    }
  }
  // The valid forms of the same segments convert.
  Reset();
  rriConversion conv = Responding(850);
  conv.ServerOptions = rriSERVER_OPTION_V2_RECORDS;
  // Shows that the put request and the inquire reply convert as built, so the codes above come
  // from the one change each case makes.
  Bytes valid = put1;
  EXPECT_EQ(Convert(&conv, valid, kLittle, 850), 0u);
  Bytes inquire = MakeInquireReply(kBig, 2, 1, 8);
  EXPECT_EQ(Convert(&conv, inquire, kLittle, 850), 0u);
}

TEST_F(ConversionTest, HeaderWalksEndOnHeadersThatDoNotFit) {
  struct Case {
    const char* name;
    std::string format;
    Bytes headers;
    uint32_t dist;
    uint32_t ext;
  };
  // A length of 0 or 8 in an extension that names another extension would keep the walk on the
  // same bytes, so it has to end there. The reason goes to the result of the header that failed:
  // an intact extension naming a missing distribution header sets dist and not ext. The list cases
  // pass 148 bytes narrowly or widely: two destinations need 48 + 192 = 240, and feedback at 146
  // needs 150.
  const Case cases[] = {
      {"distribution header length 0", "YKHDIST ", DistributionHeader(kBig, 0), YKRC_DH_ERROR, 0},
      {"extension length 0", "YKHMDE  ", DescriptorExtension(2, kBig, false, 0, 273, 850, "YKHMDE  "), 0,
       YKRC_HEADER_ERROR},
      {"version-1 extension length 8", "YKHMDE  ", DescriptorExtension(1, kBig, false, 8, 273, 850, "YKHMDE  "),
       0, YKRC_HEADER_ERROR},
      {"extension names a header past the end", "YKHMDE  ",
       DescriptorExtension(2, kBig, false, 72, 273, 850, "YKHDIST "), YKRC_DH_ERROR, 0},
      {"extension cut", "YKHMDE  ", cut72(DescriptorExtension(2, kBig, false, 72, 273, 850, "YKSTR   ")), 0,
       YKRC_HEADER_ERROR},
      {"destinations past the end", "YKHDIST ", [] {
         Bytes dh = DistributionHeader(kBig, 148);
         Put32(dh, 36, 2, kBig);
         return dh;
       }(), YKRC_DH_ERROR, 0},
      {"destination list inside the header", "YKHDIST ", [] {
         Bytes dh = DistributionHeader(kBig, 148);
         Put32(dh, 40, 4, kBig);
         return dh;
       }(), YKRC_DH_ERROR, 0},
      {"feedback records past the end", "YKHDIST ", [] {
         Bytes dh = DistributionHeader(kBig, 148);
         Put32(dh, 44, 146, kBig);
         return dh;
       }(), YKRC_DH_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Bytes message = MessageWithHeaders(273, 850, c.format, c.headers);
    auto exact = std::make_unique<unsigned char[]>(message.size());
    std::memcpy(exact.get(), message.data(), message.size());
    rriConversion conv = Responding(850);
    uint32_t dist = 1, ext = 1;
    uint32_t rc = rriConvertMsgHdrs(&work_, &conv, exact.get(), exact.get() + 428,
                                    static_cast<uint32_t>(message.size() - 428), 546, 850, &dist, &ext);
    // One result must hold the reason and the other must be stored as 0, replacing the 1 set
    // before the call. The return value repeats whichever of the two is not zero.
    EXPECT_EQ(dist, c.dist);
    EXPECT_EQ(ext, c.ext);
    EXPECT_EQ(rc, c.dist != 0 ? c.dist : c.ext);
  }
}

// ---------------------------------------------------------------------------
// Mutations
// ---------------------------------------------------------------------------

uint32_t EnvOr(const char* name, uint32_t fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but holds no number gives 0, not the fallback. For YK_FUZZ_ROUNDS this
  // means that no round is run.
  return value != nullptr ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

TEST_F(ConversionTest, MutatedSegmentsEndInZeroOrACode) {
  const uint32_t seed = EnvOr("YK_FUZZ_SEED", 12);
  const uint32_t rounds = EnvOr("YK_FUZZ_ROUNDS", 3000);
  std::mt19937 random(seed);
  std::vector<Bytes> templates;
  // Runs parallel to templates, with the same index in both. A template added without keeping the
  // two in step would be handed to the wrong converter.
  std::vector<bool> headerChains;  // message bytes for the header walk, not a segment
  for (uint8_t order : {kBig, kLittle}) {
    templates.push_back(OurInitialData());
    templates.push_back(MakeFirstMessageSegment(order, 500));
    templates.push_back(MakePutOneRequest(order));
    templates.push_back(MakeGetReply(order, 500, Ebcdic("YKXMIT  "), 0, TransmissionHeader(order)));
    templates.push_back(MakeGetReply(order, 500, Ebcdic("YKDEAD  "), 0, DeadLetterHeader(order)));
    templates.push_back(MakeInquireReply(order, 3, 2, 20));
    templates.push_back(at32copy(MakeSegment(rfpTST_STATUS_DATA, 40, order, 500), 28, 12, order));
    Bytes connect = MakeSegment(rfpTST_YKCONN, 164, order, 500, rfpTCF_FIRST | rfpTCF_LAST);
    templates.push_back(connect);
    Bytes headers = DescriptorExtension(2, order, true, 72, 273, 500, "YKHDIST ");
    Bytes dh = DistributionHeader(order, 148);
    headers.insert(headers.end(), dh.begin(), dh.end());
    // Catches up for the eight segment templates pushed before it in this pass, and the header
    // chain then gets its true. In the first pass this marks index 8. In the second, the list
    // grows from 9 to 17 entries with false and keeps that mark.
    headerChains.resize(templates.size(), false);
    templates.push_back(MessageWithHeaders(order == kBig ? 273 : 546, 500, "YKHMDE  ", headers));
    headerChains.push_back(true);
  }
  for (uint32_t round = 0; round < rounds; ++round) {
    const size_t pick = random() % templates.size();
    Bytes bytes = templates[pick];
    const bool headerChain = headerChains[pick];
    // A few mutations: a byte, a word at a field boundary, a cut.
    const uint32_t mutations = 1 + random() % 3;
    // The test for empty comes before the offset is drawn, because a cut to length 0 would make
    // the next modulo divide by zero.
    for (uint32_t m = 0; m < mutations && !bytes.empty(); ++m) {
      const size_t offset = random() % bytes.size();
      switch (random() % 4) {
        case 0:
          bytes[offset] = static_cast<unsigned char>(random());
          break;
        case 1:
          // Rounding down to a multiple of 4 hits whole number fields instead of straddling two.
          // If offset + 4 fits, the rounded word fits as well: with 11 bytes, offset 7 writes 4 to
          // 7.
          if (offset + 4 <= bytes.size()) {
            // Counts, lengths and offsets tend to break at their limits, which a purely random
            // word would hardly ever hit. The buffer's own size is included since it is the first
            // offset past the end.
            const uint32_t values[] = {0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, static_cast<uint32_t>(bytes.size()),
                                       static_cast<uint32_t>(random())};
            Put32(bytes, offset & ~size_t{3}, values[random() % 7], random() % 2 ? kBig : kLittle);
          }
          break;
        case 2:
          bytes.resize(offset);
          break;
        default:
          bytes[offset] ^= static_cast<unsigned char>(1u << (random() % 8));
          break;
      }
    }
    Reset();
    rriConversion conv = Responding(850);
    conv.Initiator = random() % 2;
    conv.ConvertOnSend = random() % 2;
    conv.ServerOptions = random() % 2;
    auto exact = std::make_unique<unsigned char[]>(std::max<size_t>(bytes.size(), 1));
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    uint32_t rc = 0;
    // A header chain cut below 428 bytes has no complete transmission header, and length - 428
    // would wrap to a huge unsigned number. Such a remainder is passed to rriConvert as if it were
    // a segment, which has to refuse or leave it like any other bytes.
    if (headerChain && length >= 428) {
      uint32_t dist = 0, ext = 0;
      rc = rriConvertMsgHdrs(&work_, &conv, exact.get(), exact.get() + 428, length - 428, 546, 850, &dist, &ext);
    } else {
      const uint8_t target = random() % 2 ? kBig : kLittle;
      rc = rriConvert(&work_, &conv, exact.get(), length, target, random() % 2 ? 850 : 500, nullptr, nullptr);
    }
    // A code-page failure may return the service's code while the error
    // block holds what it means for the channel (rrcE_INVALID_CCSID).
    ASSERT_TRUE(rc == 0 || IsRecordReason(rc) || (work_.Error.ReturnCode != 0 && rc > 0xFFFF))
        << "round " << round << " of seed " << seed << ": " << std::hex << rc;
  }
}

}  // namespace
}  // namespace yk::mca::testing
