// The trace front end against a collector in this process: which traces a
// component opens and closes, the entry and exit lines with and without the
// name library, text and dump lines, and the decoding of channel data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/common/trace/trace_client.h"
#include "testing/yk_testing.h"

namespace {

using yk::trace::TraceRecord;
using yk::trace::testing::TestCollector;
using yk::trace::testing::TextOf;

// The length is bounded by the array, so a name that fills it without a terminating null is still
// read correctly.
std::string NameOf(const TraceRecord& r) { return std::string(r.Name, strnlen(r.Name, sizeof r.Name)); }

class TraceFrontEndTest : public yk::testing::InstallationTest {
 protected:
  // The base class goes first because home() is used below, and the collector must be running
  // before a test opens a trace.
  void SetUp() override {
    InstallationTest::SetUp();
    ASSERT_TRUE(collector_.Start());
    // No name library unless a test asks for one.
    yk::common::SetNameLibraryPath(home() + "/no-names/libyknames.so");
  }
  // The trace handles and the name library path are globals that outlive the test. Component 0
  // closes the common and channel traces and 19 the command server's; a handle left open would
  // make the next test's xtrTraceInit do nothing. The traces are closed while the collector still
  // runs to receive it.
  void TearDown() override {
    xtrTraceTerm(0);
    xtrTraceTerm(19);
    collector_.Stop();
    yk::common::SetNameLibraryPath("");
    InstallationTest::TearDown();
  }

  // Records taken after the first `from`, once `count` of them arrived.
  std::vector<TraceRecord> RecordsAfter(size_t from, size_t count) {
    // A timeout is only recorded here, and the std::min below keeps the range valid when fewer
    // records came. The result can also hold more than `count` records, so callers check its size.
    EXPECT_TRUE(collector_.WaitForCount(from + count));
    std::vector<TraceRecord> all = collector_.Records();
    return std::vector<TraceRecord>(all.begin() + std::min(from, all.size()), all.end());
  }
  // The one text line written by `write`.
  TraceRecord OneLine(const std::function<void()>& write) {
    const size_t before = collector_.Records().size();
    write();
    std::vector<TraceRecord> records = RecordsAfter(before, 1);
    EXPECT_EQ(records.size(), 1u);
    // An empty record lets the caller's comparisons fail instead of reading past an empty vector.
    return records.empty() ? TraceRecord{} : records[0];
  }

  TestCollector collector_;
};

// Follows the three global handles through opening, repeated opening and closing, and matches them
// with the open and close records that reach the collector.
TEST_F(TraceFrontEndTest, ComponentsOpenAndCloseTheirTraces) {
  xtrTraceInit(0);
  ASSERT_NE(xcsTraceHandle, 0u);
  ASSERT_NE(rrxTraceHandle, 0u);
  std::vector<TraceRecord> opens = RecordsAfter(0, 2);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(NameOf(opens[0]), "Common Services");
  // 0x8031 has bits 0, 4, 5 and 15 set, which are points 1, 5, 6 and 16, the same ones that have
  // names below. The front end's tables write the names with a tilde, while the records carry an
  // ampersand.
  EXPECT_EQ(opens[0].PointMask, 0x8031u);
  EXPECT_EQ(opens[0].LineFlags, 0);
  const char* common_points[16] = {"&General", "", "", "", "&Codepage conv", "&Semaphores", "",
                                   "", "", "", "", "", "", "", "", "&Memory"};
  for (size_t i = 0; i < 16; ++i) EXPECT_STREQ(yk::trace::PointNameAt(opens[0], i), common_points[i]);
  EXPECT_EQ(NameOf(opens[1]), "Message Channel Agent");
  EXPECT_EQ(opens[1].PointMask, 3u);
  EXPECT_STREQ(yk::trace::PointNameAt(opens[1], 0), "&General");
  EXPECT_STREQ(yk::trace::PointNameAt(opens[1], 1), "&Comms I/O");
  // Point 3 has a name although the mask 3 switches on only points 1 and 2.
  EXPECT_STREQ(yk::trace::PointNameAt(opens[1], 2), "&File and sync I/O");

  // Already open: nothing new. Component 21 has no trace.
  const uint32_t channel = rrxTraceHandle;
  xtrTraceInit(20);
  xtrTraceInit(23);
  xtrTraceInit(21);
  xtrTraceTerm(21);
  EXPECT_EQ(rrxTraceHandle, channel);

  xtrTraceInit(19);
  ASSERT_NE(pcmTraceHandle, 0u);
  xtrTraceTerm(23);  // closes "Common Services" only
  EXPECT_EQ(xcsTraceHandle, 0u);
  EXPECT_EQ(rrxTraceHandle, channel);
  xtrTraceTerm(23);  // already closed: nothing sent

  // Skips the two opens from the start. Exactly two more records are expected, one open and one
  // close, so the repeated opens, component 21 and the second close of 23 must have sent nothing.
  std::vector<TraceRecord> rest = RecordsAfter(2, 2);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(NameOf(rest[0]), "Command Server");
  EXPECT_EQ(rest[0].PointMask, 1u);
  EXPECT_EQ(rest[1].Kind, yk::trace::kKindHandleClose);
  EXPECT_EQ(rest[1].Handle, opens[0].Handle);
}

// The fixture's library path does not exist, so every number has to appear in its hexadecimal
// fallback form.
TEST_F(TraceFrontEndTest, EntryAndExitLinesWithoutNameLibrary) {
  xtrTraceInit(0);
  xtrTraceInit(19);
  const std::string channel = "Message Channel Agent";
  const std::string common = "Common Services";
  const std::string command_server = "Command Server";
  struct Case {
    std::function<void()> write;
    std::string trace;
    uint16_t flags;
    std::string text;
  };
  // Flag 4 marks an entry line and 8 an exit line. Components 8 and 20 write to the channel trace
  // and 19 to the command server's; 23, 24 and 33 land in the common one. Component 23 prints as
  // 0x0017, and a fix number of 0xFFFFFFFF prints as -1 because it is shown as a signed 32-bit
  // number. The source paths cover both kinds of separator and a path with none.
  const Case cases[] = {
      {[] { xtr_fnc_retcode(20, 6, 0x20009509); }, channel, 8,
       "leaving 0x0006, type FNC, rc=0x20009509"},
      {[] { xtr_cei_retcode(23, 1, 0); }, common, 8, "leaving 0x0001, type CEI, rc=0x00000000"},
      {[] { xtr_api_retcode(19, 0xABCD, 0xFFFFFFFF); }, command_server, 8,
       "leaving 0xabcd, type API, rc=0xFFFFFFFF"},
      {[] { xtr_CEI_entry(23, 1, 0xFFFFFFFF, "/src/lib/common/services/control_block.cc"); },
       common, 4, "into 0x0001, control_block.cc (0x0017), type API, SVFX -1"},
      {[] { xtr_FNC_entry(8, 2, 42, "E:\\src\\ccx.c"); }, channel, 4,
       "into 0x0002, ccx.c (0x0008), type API, SVFX 42"},
      {[] { xtr_API_entry(33, 3, 0, "plain.c"); }, common, 4,
       "into 0x0003, plain.c (0x0021), type API, SVFX 0"},
      {[] { xtr_MOD_entry(24, "rriModule", "dir/mod.c"); }, common, 4,
       "into rriModule, mod.c (0x0018)"},
      {[] { xtr_mod_retcode(20, "rriModule", 0x10009528); }, channel, 8,
       "leaving rriModule, rc=0x10009528"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TraceRecord line = OneLine(c.write);
    EXPECT_EQ(TextOf(line), c.text);
    EXPECT_EQ(line.LineFlags, c.flags);
    EXPECT_EQ(line.Point, 1);
    // Sent on the collector's handle number of the component's trace.
    uint32_t trace_handle = 0;
    // The open record links a trace name to the collector's number for it. Each trace is opened
    // once in this test, so one record can match; if none does, 0 is compared and the check fails.
    for (const TraceRecord& r : collector_.Records()) {
      if (r.Kind == yk::trace::kKindHandleOpen && NameOf(r) == c.trace) trace_handle = r.Handle;
    }
    EXPECT_EQ(line.Handle, trace_handle);
  }
}

TEST_F(TraceFrontEndTest, NamesComeFromTheNameLibraryWhenItLoads) {
  xtrTraceInit(20);
  char component[64], function[64], code[64];
  // A result of 1 means the hexadecimal forms were left in place, 0 that the name library was
  // called. Component 20 is 0x0014.
  EXPECT_EQ(xcsGetInternalNames(20, 6, 0x20009509, component, function, code), 1);
  EXPECT_STREQ(component, "0x0014");
  EXPECT_STREQ(function, "0x0006");
  EXPECT_STREQ(code, "0x20009509");

  // A failed load is tried again at the next call.
  const std::string directory = home() + "/names";
  // Only the directory exists at first, so the next call fails to load. After the copy the same
  // path works without being set again, which shows that a failure is not remembered.
  std::filesystem::create_directories(directory);
  const std::string path = directory + "/libykfakenames.so";
  yk::common::SetNameLibraryPath(path);
  EXPECT_EQ(xcsGetInternalNames(20, 6, 0x20009509, component, function, code), 1);
  std::filesystem::copy_file(yk::testing::ProgramDir() + "/libykfakenames.so", path);
  EXPECT_EQ(xcsGetInternalNames(20, 6, 0x20009509, component, function, code), 0);
  EXPECT_STREQ(component, "component-20");
  EXPECT_STREQ(function, "function-6");
  EXPECT_STREQ(code, "code-20009509");

  EXPECT_EQ(TextOf(OneLine([] { xtr_fnc_retcode(20, 6, 0x20009509); })),
            "leaving function-6, type FNC, rc=code-20009509");
  // The function name of a module line comes from the caller as text; only the component goes
  // through the library.
  EXPECT_EQ(TextOf(OneLine([] { xtr_MOD_entry(8, "rriModule", "x/mod.c"); })),
            "into rriModule, mod.c (component-8)");

  // A library without GetNames leaves the fallbacks.
  yk::common::SetNameLibraryPath(yk::testing::ProgramDir() + "/libyktrace.so");
  EXPECT_EQ(xcsGetInternalNames(20, 6, 0x20009509, component, function, code), 1);
  EXPECT_STREQ(function, "0x0006");
}

TEST_F(TraceFrontEndTest, LinesWithTheRealNameLibrary) {
  if (!std::filesystem::exists(yk::testing::ProgramDir() + "/libyknames.so")) {
    GTEST_SKIP() << "libyknames.so is not built";
  }
  // The empty path replaces the fixture's missing one and selects the default library.
  yk::common::SetNameLibraryPath("");
  xtrTraceInit(0);
  EXPECT_EQ(TextOf(OneLine([] { xtr_fnc_retcode(20, 6, 0x20009509); })),
            "leaving rrxStartChannel, type FNC, rc=rrcE_YKOPEN_FAILED");
  EXPECT_EQ(TextOf(OneLine([] { xtr_cei_retcode(23, 1, 0); })),
            "leaving xcsInitialize, type CEI, rc=OK");
}

TEST_F(TraceFrontEndTest, NothingIsWrittenWhileTheHandleIsZero) {
  xtrTraceInit(19);  // only the command server traces
  xtr_fnc_retcode(20, 6, 1);
  xtr_CEI_entry(23, 1, 0, "a.c");
  xtr_text("no");
  xtrXFile("no", 2, "no");
  const unsigned char segment[40] = {'T', 'S', 'H', ' '};
  xtr_comm(kCommsSent, segment, sizeof segment);
  // Sent last so that it marks the end: had one of the calls before it written something, the
  // collector would hold more than the open record and this line.
  xtr_api_retcode(19, 1, 0);  // the one line that goes out
  ASSERT_TRUE(collector_.WaitForCount(2));
  const std::vector<TraceRecord> records = collector_.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(TextOf(records[1]), "leaving 0x0001, type API, rc=0x00000000");
}

TEST_F(TraceFrontEndTest, TextLinesAndDumpsGoToTheChannelTrace) {
  xtrTraceInit(20);
  const size_t before = collector_.Records().size();
  xtr_text("a text line");
  xtrFile("a file line");
  xtrXText("abc", 3, "text dump");
  xtrXFile("defg", 4, "file dump");
  // Four calls make six records, since each dump sends its title as a text line and then its bytes
  // as a chunk. The file calls use point 3, which is outside the opening mask 0x0003, yet their
  // records are expected to arrive.
  const std::vector<TraceRecord> r = RecordsAfter(before, 6);
  ASSERT_EQ(r.size(), 6u);
  const struct {
    uint16_t kind;
    uint16_t point;
    std::string text;
  } expected[] = {{4, 1, "a text line"}, {4, 3, "a file line"}, {4, 1, "text dump"},
                  {16, 1, "abc"},         {4, 3, "file dump"},   {16, 3, "defg"}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(r[i].Kind, expected[i].kind) << i;
    EXPECT_EQ(r[i].Point, expected[i].point) << i;
    EXPECT_EQ(TextOf(r[i]), expected[i].text) << i;
    EXPECT_EQ(r[i].Handle, r[0].Handle);
  }
}

// A segment of `length` bytes: "TSH " (or the EBCDIC form), type, flags and
// 32-bit fields at the given offsets; the other bytes count up from 0x40.
std::vector<unsigned char> Segment(size_t length, uint8_t type, uint8_t flags,
                                   std::vector<std::pair<size_t, uint32_t>> fields = {},
                                   bool ebcdic = false) {
  std::vector<unsigned char> s(length);
  // The filler runs from 0x40 to 0x7B and so never equals an asterisk (0x2A), which lets the
  // masking test tell masked bytes from original ones.
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<unsigned char>(0x40 + i % 60);
  const unsigned char ascii[4] = {0x54, 0x53, 0x48, 0x20};
  const unsigned char ebcdic_eye[4] = {0xE3, 0xE2, 0xC8, 0x40};
  std::memcpy(s.data(), ebcdic ? ebcdic_eye : ascii, std::min<size_t>(4, length));
  if (length > 10) {
    s[9] = type;
    s[10] = flags;
  }
  // A field that would run past the end is dropped. Values are copied in the machine's byte order,
  // the order in which the front end reads them.
  for (auto [offset, value] : fields) {
    if (offset + 4 <= length) std::memcpy(s.data() + offset, &value, 4);
  }
  return s;
}

TEST_F(TraceFrontEndTest, ChannelDataIsAnnouncedDecodedAndDumped) {
  xtrTraceInit(20);
  struct Case {
    std::string what;
    uint32_t direction;
    std::vector<unsigned char> data;
    std::string title;
  };
  std::vector<unsigned char> plain(600, 'x');
  // The rows sit on the edges of the decoder. Decoding needs 28 bytes, and an error type needs 36.
  // Error 23 is one past the last known error, type 9 one past the data types, 0x8C one past the
  // requests and 0x90 one before the replies. Type 0x86 is the sixth request, counting from 0x81,
  // and 0x9B the last reply. Flags are named from the lowest bit up, so 0x06 gives the error flag
  // and then the close request. Direction 1 is neither sent nor received.
  const Case cases[] = {
      {"long data shows 512 bytes", 1, plain, "Comms data lth 512 of 600:"},
      {"20 bytes are never decoded", kCommsReceived, Segment(20, 5, 1),
       "Received comms data lth 20 of 20:"},
      {"status without error type", kCommsSent, Segment(30, 5, 0x03),
       "Sent comms data lth 30 of 30, rfpTST_STATUS_DATA, rfpTCF_CONFIRM_REQUEST, rfpTCF_ERROR:"},
      {"status with error type", kCommsReceived, Segment(40, 5, 0x06, {{32, 3}}),
       "Received comms data lth 40 of 40, rfpTST_STATUS_DATA, rfpTCF_ERROR, "
       "rfpTCF_REQUEST_CLOSE, rfpERR_QM_UNAVAILABLE:"},
      {"unknown error type", kCommsReceived, Segment(40, 5, 0, {{32, 23}}),
       "Received comms data lth 40 of 40, rfpTST_STATUS_DATA:"},
      {"heartbeat with status data", kCommsSent, Segment(40, 9, 0, {{32, 3}}),
       "Sent comms data lth 40 of 40:"},
      {"type 0x8C", kCommsSent, Segment(28, 0x8C, 0x80), "Sent comms data lth 28 of 28, rfpTCF_DLQ_USED:"},
      {"type 0x90", kCommsSent, Segment(28, 0x90, 0), "Sent comms data lth 28 of 28:"},
      {"request", kCommsSent, Segment(28, 0x86, 0), "Sent comms data lth 28 of 28, rfpTST_YKPUT:"},
      {"reply", kCommsSent, Segment(28, 0x9B, 0x40),
       "Sent comms data lth 28 of 28, rfpTST_YKBACK_REPLY, rfpTCF_REQUEST_ACCEPTED:"},
      {"ebcdic eye-catcher", kCommsReceived, Segment(28, 7, 0x08, {}, true),
       "Received comms data lth 28 of 28, rfpTST_PING_DATA, rfpTCF_CLOSE_CHANNEL:"},
      {"message segment too short for its numbers", kCommsSent, Segment(40, 4, 0x30),
       "Sent comms data lth 40 of 40, rfpTST_MESSAGE_DATA, rfpTCF_FIRST, rfpTCF_LAST:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = collector_.Records().size();
    xtr_comm(c.direction, c.data.data(), static_cast<uint32_t>(c.data.size()));
    // At most 512 bytes are dumped, while the title still gives the full length.
    const size_t shown = std::min<size_t>(c.data.size(), 512);
    const std::vector<TraceRecord> r = RecordsAfter(before, 2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Kind, yk::trace::kKindHandleText);
    EXPECT_EQ(r[0].Point, 2);
    EXPECT_EQ(TextOf(r[0]), c.title);
    EXPECT_EQ(r[1].Kind, yk::trace::kKindHandleChunk);
    EXPECT_EQ(r[1].Point, 2);
    EXPECT_EQ(TextOf(r[1]), std::string(c.data.begin(), c.data.begin() + shown));
  }
}

TEST_F(TraceFrontEndTest, MessageSegmentGetsALineAndANumberedDump) {
  xtrTraceInit(20);
  // Flags 0x31 are bits 0, 4 and 5. The sequence number 7 is at offset 32 and the segment number 2
  // at offset 40; 60 bytes hold both, so the decoded text gets a line of its own and the dump
  // takes the numbers as its title. That makes three records instead of two.
  const std::vector<unsigned char> data = Segment(60, 4, 0x31, {{32, 7}, {40, 2}});
  const size_t before = collector_.Records().size();
  xtr_comm(kCommsSent, data.data(), 60);
  const std::vector<TraceRecord> r = RecordsAfter(before, 3);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(TextOf(r[0]),
            "Sent comms data lth 60 of 60, rfpTST_MESSAGE_DATA, rfpTCF_CONFIRM_REQUEST, "
            "rfpTCF_FIRST, rfpTCF_LAST:");
  EXPECT_EQ(TextOf(r[1]), "Message number 7 segment 2");
  EXPECT_EQ(TextOf(r[2]), std::string(data.begin(), data.end()));
}

TEST_F(TraceFrontEndTest, PasswordsAndSecurityDataAreMasked) {
  xtrTraceInit(20);
  struct Case {
    std::string what;
    std::vector<unsigned char> data;
    // The masked range runs from this offset up to, but not including, masked_to.
    size_t masked_from;
    size_t masked_to;
  };
  // The password takes 12 bytes from offset 44: a 50-byte segment has 6 of them to mask, and a
  // 44-byte one none. Security data are masked from offset 32 to the end of what is shown, so 600
  // bytes are masked up to 512. The value at offset 28 does not affect the mask.
  const Case cases[] = {
      {"user-id segment", Segment(56, 8, 0), 44, 56},
      {"user-id segment cut short", Segment(50, 8, 0), 44, 50},
      {"user-id segment without password", Segment(44, 8, 0), 44, 44},
      {"security segment", Segment(48, 6, 0, {{28, 16}}), 32, 48},
      {"security segment of 600 bytes", Segment(600, 6, 0, {{28, 572}}), 32, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> original = c.data;
    const size_t before = collector_.Records().size();
    xtr_comm(kCommsReceived, c.data.data(), static_cast<uint32_t>(c.data.size()));
    EXPECT_EQ(c.data, original);  // the caller's data are not changed
    const std::vector<TraceRecord> r = RecordsAfter(before, 2);
    ASSERT_EQ(r.size(), 2u);
    const std::string dumped = TextOf(r[1]);
    const size_t shown = std::min<size_t>(c.data.size(), 512);
    ASSERT_EQ(dumped.size(), shown);
    for (size_t i = 0; i < shown; ++i) {
      const bool masked = i >= c.masked_from && i < c.masked_to;
      ASSERT_EQ(static_cast<unsigned char>(dumped[i]), masked ? '*' : c.data[i]) << i;
    }
  }
}

}  // namespace
