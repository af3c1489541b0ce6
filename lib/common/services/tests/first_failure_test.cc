// First-failure records: the bytes of a "pxrd.log" record, the dump lines,
// the dump block, the trace lines, and records written by several processes
// at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/services/first_failure.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/os/clock.h"
#include "testing/yk_testing.h"

namespace {

using namespace std::string_literals;
using yk::testing::Child;

// A text left out is a null pointer, which the log shows differently from an empty string. The
// structure is given the caller's pointers, so the strings must live until xcsPXRD() returns.
MessageInserts Inserts(uint32_t one, uint32_t two, const char* t1 = nullptr,
                       const char* t2 = nullptr, const char* t3 = nullptr) {
  return MessageInserts{{'X', 'M', 'S', 'A'}, one, two, t1, t2, t3};
}

// Worked out anew on each call, because DataDir changes when another installation is loaded. Needs
// the control block, so it cannot be used after an unload.
std::string LogPath() { return std::string(CSCtrl->DataDir) + "/pxrd.log"; }

// Binary, so that the NULs and "\r\n" arrive unchanged. A log that does not exist reads as empty.
std::string ReadLog() {
  std::ifstream in(LogPath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The 328-byte block as the log holds it, built field by field.
std::string ExpectedBlock(const std::string& time, const std::string& ids, const std::string& codes,
                          const std::string texts[3]) {
  // Content must not be longer than width: the subtraction is unsigned and would wrap to a huge
  // count.
  auto field = [](const std::string& content, size_t width, char pad) {
    return content + std::string(width - content.size(), pad);
  };
  // The lines take 43, 44 and 37 bytes and the three texts 68 each, 328 in all. The first text
  // therefore starts at 124 + 2 = 126, the offset used by the tests below.
  std::string block = time + " "s + '\0' + std::string(19, ' ') + "\r\n";
  block += "  " + field(ids + '\0', 40, ' ') + "\r\n";
  block += "  " + field(codes + '\0', 33, ' ') + "\r\n";
  for (int i = 0; i < 3; ++i) {
    // "-" stands for a null text and is filled with blanks, while a text that is present is filled
    // with NULs. An empty text is thus 64 NULs and not a dash.
    const bool absent = texts[i] == "-";
    block += "  " + field(texts[i], 64, absent ? ' ' : '\0') + "\r\n";
  }
  return block;
}

class FirstFailureTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    ASSERT_TRUE(yk::common::LoadCommonServices());
    // 2026-03-04 05:06:07.890 local time
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    // Going through mktime() makes the expected text the same in every time zone. The record shows
    // the seconds as three digits, "007", and the 890 milliseconds do not appear in it.
    yk::os::SetClockForTests(std::chrono::system_clock::from_time_t(std::mktime(&local)) +
                             std::chrono::milliseconds(890));
  }
  void TearDown() override {
    yk::os::ResetClockForTests();
    yk::common::UnloadCommonServices();
    InstallationTest::TearDown();
  }
};

TEST_F(FirstFailureTest, AfterAnUnloadTheRecordsGoToTheLogOfTheInstallationLoadedNext) {
  xcsPXRD(1, 1, 1, 1, Inserts(0, 0, "first home"), nullptr, 0, 0);
  // Kept as a copy, because after the next load LogPath() gives the new installation's path.
  const std::string first_log = LogPath();
  ASSERT_NE(ReadLog().find("first home"), std::string::npos) << first_log;

  // A log path or open file kept from the first load would send the second record to the old log;
  // the checks below would notice.
  yk::common::UnloadCommonServices();
  const std::string next = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(next.empty());
  ASSERT_TRUE(yk::common::LoadCommonServices());
  ASSERT_NE(LogPath(), first_log);
  xcsPXRD(2, 2, 2, 2, Inserts(0, 0, "next home"), nullptr, 0, 0);
  EXPECT_NE(ReadLog().find("next home"), std::string::npos) << LogPath();
  EXPECT_EQ(ReadLog().find("first home"), std::string::npos);
  yk::common::UnloadCommonServices();
  yk::testing::RemoveInstallation(next);
}

TEST_F(FirstFailureTest, RecordWithDumpByteForByte) {
  // Longer than its field: 63 characters and a NUL are what remains of the 100.
  const std::string long_text(100, 'L');
  DumpBlock* dump = nullptr;
  // Values on both sides of the printable range: 0x20 and 0x7E appear as themselves, 0x01, 0x7F
  // and 0x80 as dots. Twenty bytes fill one dump line and leave four for a second.
  const unsigned char data[20] = {0x00, 0x01, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 'a',  'b', 'c',
                                  'd',  'e',  'f',  'g',  'h',  'i',  'A',  ' ', 0x09, '~'};
  ASSERT_EQ(xcsBuildDumpPtr(&dump, 1, "Status Table corruption", data, sizeof data), 0u);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(xcsPXRD(20, 41, 3, 0x20009543, Inserts(1, 0xFFFFFFFF, "abc", nullptr, long_text.c_str()),
                    dump, 0, 0),
            0u);

  const std::string texts[3] = {"abc", "-", std::string(63, 'L')};
  std::string expected = ExpectedBlock("2026/03/04 05:06:007", "20, 41, 3",
                                       "0x20009543 0x00000001 0xffffffff", texts);
  ASSERT_EQ(expected.size(), 328u);
  expected += "  Status Table corruption\r\n";
  // Two blanks of the record's indent and the one that starts the dump line itself make three.
  expected += "   0001207E 7F80FF61 62636465 66676869 *.. ~...abcdefghi*\r\n";
  expected += "   4120097E ........ ........ ........ *A .~            *\r\n";
  EXPECT_EQ(ReadLog(), expected);
}

TEST_F(FirstFailureTest, RecordWithoutInsertsOrDumpAndWithLargeIds) {
  // Allocated with malloc() because xcsPXRD() frees the block it is given. With a total of 0 no
  // title or data is set up.
  DumpBlock* empty = static_cast<DumpBlock*>(std::malloc(sizeof(DumpBlock)));
  empty->TotalLength = 0;  // a block of total 0 adds nothing
  // Component and function are written as signed 16-bit numbers, so 40000 becomes 40000 - 65536 =
  // -25536 and 65535 becomes -1. The probe is signed with 32 bits, which makes 0xFFFFFFFF -1 as
  // well.
  xcsPXRD(40000, 65535, 0xFFFFFFFF, 0, Inserts(0, 0), empty, 0, 0);
  xcsPXRD(8, 2, 1, 2, Inserts(3, 4, "", nullptr, "3 c"), nullptr, 0, 0);

  const std::string none[3] = {"-", "-", "-"};
  const std::string some[3] = {"", "-", "3 c"};
  const std::string expected =
      ExpectedBlock("2026/03/04 05:06:007", "-25536, -1, -1", "0x00000000 0x00000000 0x00000000", none) +
      ExpectedBlock("2026/03/04 05:06:007", "8, 2, 1", "0x00000002 0x00000003 0x00000004", some);
  EXPECT_EQ(ReadLog(), expected);
}

TEST_F(FirstFailureTest, DumpLines) {
  const unsigned char bytes[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 0xAB};
  struct Case {
    size_t count;
    std::string line;
  };
  // A full line, a whole group, one byte into the second group, and a single byte. Missing bytes
  // are dots in the hex part and blanks in the text part, so the length stays 55.
  const Case cases[] = {
      {16, " 30313233 34353637 38394142 434445AB *0123456789ABCDE.*"},
      {4, " 30313233 ........ ........ ........ *0123            *"},
      {5, " 30313233 34...... ........ ........ *01234           *"},
      {1, " 30...... ........ ........ ........ *0               *"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yk::common::FormatDumpLine(bytes, c.count), c.line);
    EXPECT_EQ(c.line.size(), yk::common::kDumpLineLength);
  }
}

TEST_F(FirstFailureTest, DumpBlockHoldsTotalTitleAndData) {
  DumpBlock* block = nullptr;
  ASSERT_EQ(xcsBuildDumpPtr(&block, 1, "title", "\x01\x02\x03", 3), 0u);
  ASSERT_NE(block, nullptr);
  // Four bytes for the total itself, six for "title" with its NUL and three of data: 13.
  EXPECT_EQ(block->TotalLength, 4u + 6u + 3u);
  const char* bytes = reinterpret_cast<const char*>(block);
  // The s suffix keeps the NUL inside the literal; as a plain C string the comparison would end
  // after "title".
  EXPECT_EQ(std::string(bytes + 4, 9), "title\0\x01\x02\x03"s);
  xcsPXRD(23, 2, 1, 0, Inserts(0, 0), block, 0, 0);  // frees the block
  EXPECT_NE(ReadLog().find("  title\r\n   010203.. "), std::string::npos);
}

TEST_F(FirstFailureTest, RecordIsTraced) {
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  xtrTraceInit(23);
  ASSERT_NE(xcsTraceHandle, 0u);
  // The empty second text gets no trace line, which is why "third" directly follows "first" in the
  // expected lines.
  xcsPXRD(40000, 7, 9, 0x20806003, Inserts(0x10, 0x20, "first", "", "third"), nullptr, 0, 0);
  // Finding the log directory may trace lines of its own first (the
  // application library's lookup); the record's lines follow them.
  const std::vector<std::string> expected = {
      "PXRD Component: 40000, Function: 7, Probe ID: 9",
      "rc: 0x20806003 rc1: 0x00000010 rc2: 0x00000020", "first", "third"};
  // Reads the collector again on each call, since lines may still be arriving. Until the record's
  // first line is there the result is empty, and the wait goes on.
  auto recordLines = [&] {
    std::vector<std::string> lines = collector.Lines();
    auto start = std::find(lines.begin(), lines.end(), expected[0]);
    return std::vector<std::string>(start, lines.end());
  };
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return recordLines().size() >= expected.size(); }));
  // The wait accepts more lines than expected, so this comparison is what catches a surplus one.
  EXPECT_EQ(recordLines(), expected);
  xtrTraceTerm(23);
  collector.Stop();
}

TEST_F(FirstFailureTest, LinkAtTheLogsNameIsNotFollowed) {
  // The link points at a file that exists and at one that does not: the
  // record must reach neither.
  const std::string existing = home() + "/elsewhere.txt";
  { std::ofstream(existing) << "kept"; }
  for (const std::string& target : {existing, home() + "/created-elsewhere.txt"}) {
    // Removes the link of the round before, not its target; create_symlink() fails when the name
    // is taken.
    std::filesystem::remove(LogPath());
    std::filesystem::create_symlink(target, LogPath());
    // The caller gets 0 although nothing is written: a record that cannot be logged is not
    // reported as an error.
    EXPECT_EQ(xcsPXRD(20, 1, 1, 1, Inserts(0, 0, "through a link"), nullptr, 0, 0), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(LogPath()));
  }
  std::ifstream in(existing, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  EXPECT_FALSE(std::filesystem::exists(home() + "/created-elsewhere.txt"));

  // Without the link the records go to the log again.
  std::filesystem::remove(LogPath());
  xcsPXRD(20, 1, 2, 1, Inserts(0, 0, "plain"), nullptr, 0, 0);
  EXPECT_EQ(ReadLog().size(), 328u);
}

// A full disk (here the file size limit) that cuts a record short leaves
// nothing of it: the log holds whole records only, and the next record,
// once there is room, begins where the last whole one ended.
TEST_F(FirstFailureTest, ARecordThatTheDiskCutsShortLeavesNothingOfItself) {
  const unsigned char data[40] = {};
  // Builds a new dump for each record, as xcsPXRD() frees the one it gets. The record counts as
  // successful even when the disk cuts it short.
  auto record = [&](uint32_t probe, const char* text) {
    DumpBlock* dump = nullptr;
    ASSERT_EQ(xcsBuildDumpPtr(&dump, 1, "data", data, sizeof data), 0u);
    EXPECT_EQ(xcsPXRD(20, 1, probe, 1, Inserts(0, 0, text), dump, 0, 0), 0u);
  };
  // 328 + 8 + 3 * 59 = 513: 40 bytes of data need three dump lines, each 55 characters with two
  // blanks before and "\r\n" after.
  const size_t record_size = 328 + std::strlen("  data\r\n") + 3 * (2 + 55 + 2);
  record(1, "first");
  ASSERT_EQ(ReadLog().size(), record_size);
  // Cuts the record inside its block, exactly between block and title line, and one byte before
  // its end.
  for (size_t room : {size_t{100}, size_t{328}, record_size - 1}) {
    // The limit covers the whole file, so the first record's size is added. It lasts until the end
    // of the round, which leaves room again for the third record.
    yk::testing::FileSizeLimit full(record_size + room);
    record(2, "cut short");
    EXPECT_EQ(ReadLog().size(), record_size) << room;
  }
  record(3, "third");
  const std::string log = ReadLog();
  ASSERT_EQ(log.size(), 2 * record_size);
  // The text ends at the first NUL of its field, so no length is needed.
  EXPECT_EQ(std::string(log.c_str() + 126), "first");
  EXPECT_EQ(std::string(log.c_str() + record_size + 126), "third");
  EXPECT_EQ(log.substr(record_size, 20), log.substr(0, 20));  // the next record's time, at its start
}

// Writes argv[1] records whose first text names the child and the record.
YK_CHILD_ROLE(recorder) {
  const int count = std::stoi(argv[1]);
  const std::string who = argv[2];
  const unsigned char data[40] = {};
  for (int i = 0; i < count; ++i) {
    // The parent takes this text apart again with sscanf(), so its form and the "child" prefix in
    // argv[2] have to match the pattern there.
    const std::string text = who + " record " + std::to_string(i);
    DumpBlock* dump = nullptr;
    xcsBuildDumpPtr(&dump, 1, "data", data, sizeof data);
    xcsPXRD(20, 1, static_cast<uint32_t>(i), 1, Inserts(0, 0, text.c_str()), dump, 0, 0);
  }
  return 0;
}

TEST_F(FirstFailureTest, ProcessesRecordingAtOnceWriteWholeRecords) {
  constexpr int kChildren = 4;
  constexpr int kRecords = 100;
  std::vector<Child> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(Child::StartRole("recorder", {std::to_string(kRecords), "child" + std::to_string(c)}));
  }
  for (Child& child : children) ASSERT_EQ(child.Wait(), 0);

  // Each record: the block, the title line and three dump lines.
  const size_t record_size = 328 + std::strlen("  data\r\n") + 3 * (2 + 55 + 2);
  const std::string log = ReadLog();
  // 513 * 400 = 205200 bytes. A lost or partly written record shows here before any is looked at.
  ASSERT_EQ(log.size(), record_size * kChildren * kRecords);
  std::vector<int> next(kChildren, 0);
  for (size_t offset = 0; offset < log.size(); offset += record_size) {
    const std::string record = log.substr(offset, record_size);
    // Fixed places at the start, at the end of the block and at the title. Bytes of another
    // process mixed into the record would shift them.
    ASSERT_EQ(record.substr(41, 2), "\r\n");
    ASSERT_EQ(record.substr(326, 10), "\r\n  data\r\n");
    const std::string text(record.c_str() + 126);
    int child = -1, index = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "child%d record %d", &child, &index), 2) << text;
    ASSERT_TRUE(child >= 0 && child < kChildren);
    // The children may take turns in any way, but each one's numbers must come as 0, 1, 2 and so
    // on, without gaps or repeats.
    EXPECT_EQ(index, next[child]++);  // each process's records in its order
  }
  for (int c = 0; c < kChildren; ++c) EXPECT_EQ(next[c], kRecords);
}

}  // namespace
