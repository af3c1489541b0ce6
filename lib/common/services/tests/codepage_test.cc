// Code-page conversion: the generated tables against glibc's iconv, the
// search in the data directory, the two-entry cache, and the family checks.
//
// The reference conversion here calls iconv directly from one code page to
// the other, a different path from the generator's (which goes through
// Unicode), so a fault in either shows.
#include "lib/common/services/codepage.h"

#include <iconv.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/codepages/code_page_list.h"
#include "lib/common/services/codepage_table.h"
#include "lib/common/services/control_block.h"
#include "lib/os/clock.h"
#include "testing/yk_testing.h"

namespace {

namespace fs = std::filesystem;
using yk::codepage::GeneratedCodePage;
using yk::codepage::kGeneratedCodePages;
using Table = std::array<uint8_t, 256>;

// Checks conversion, code-page types and compatibility against tables that iconv builds one byte
// at a time. Convert sends all 256 byte values through the service, so its output can be compared
// directly with a whole table. The fixture gives each test an empty cache and a data directory,
// where a test can place a good table, a refused one or one for invented code pages. Spoiling a
// file after its first use then shows whether an answer came from the cache or from the disk.
Table IconvTable(const GeneratedCodePage& from, const GeneratedCodePage& to) {
  Table t;
  iconv_t cd = iconv_open(to.iconv_name, from.iconv_name);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from.iconv_name << " " << to.iconv_name;
  for (int b = 0; b < 256; ++b) {
    // Puts the descriptor back in its initial state, so that a byte that failed cannot affect the
    // next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    char out[8];
    char* src = &in;
    char* dst = out;
    size_t left_in = 1, left_out = sizeof out;
    size_t r = iconv(cd, &src, &left_in, &dst, &left_out);
    // Only a byte that is fully consumed and yields exactly one byte counts as converted; for the
    // rest the target's substitution byte is expected.
    bool one_byte = r != static_cast<size_t>(-1) && left_in == 0 && sizeof out - left_out == 1;
    t[b] = one_byte ? static_cast<uint8_t>(out[0]) : yk::codepage::SubstitutionByte(to.ebcdic);
  }
  iconv_close(cd);
  return t;
}

// Returns a reference into the generated list. An unknown number throws, so a mistyped code page
// stops the test instead of comparing against a wrong table.
const GeneratedCodePage& Page(uint32_t ccsid) {
  for (const auto& p : kGeneratedCodePages)
    if (p.ccsid == ccsid) return p;
  throw std::logic_error("not a generated code page");
}

// The input holds each byte value at its own index, so out[b] is what b converts to. The result
// code goes back through rc because some tests expect a refusal; out is zeroed beforehand and so
// has defined contents even then.
Table Convert(uint32_t from, uint32_t to, uint32_t* rc) {
  Table in, out;
  for (int b = 0; b < 256; ++b) in[b] = static_cast<uint8_t>(b);
  out.fill(0);
  uint32_t length = 0;
  *rc = xcsConvertString(from, to, in.data(), 256, out.data(), &length);
  // The length is checked on success only, since a refused conversion leaves it as it was.
  if (*rc == 0) {
    EXPECT_EQ(length, 256u);
  }
  return out;
}

// Both numbers are written as four upper-case hexadecimal digits, the source first: 437 to 500
// gives 01B501F4.TBL.
std::string TableFileName(uint32_t from, uint32_t to) {
  char name[16];
  std::snprintf(name, sizeof name, "%4.4X%4.4X.TBL", from, to);
  return name;
}

// Writes a table file of one entry; every byte converts to `fill`.
void WriteTableFile(const fs::path& path, int16_t version, uint32_t from, uint32_t to,
                    uint32_t flags, uint8_t fill) {
  using namespace yk::codepage;
  uint8_t header[sizeof(TableFileHeader)];
  EncodeHeader(TableFileHeader{version, 1, {}}, header);
  uint8_t entry[sizeof(TableFileEntry)];
  EncodeEntry(TableFileEntry{from, to, flags}, entry);
  std::string table(256, static_cast<char>(fill));
  // Truncating lets a test replace a table already at this path, as Spoil does, without leaving
  // old bytes behind the new ones.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(entry), sizeof entry);
  out << table;
}

// The cache outlives a single test, so it is emptied on both sides of each one; otherwise a table
// read by an earlier test could hide the file that this one writes.
class CodePageTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    yk::codepage::ForgetCachedTables();
    ASSERT_TRUE(yk::common::LoadCommonServices());
    // CSCtrl is read only after LoadCommonServices has succeeded.
    data_dir_ = CSCtrl->DataDir;
    fs::create_directories(data_dir_);
  }
  void TearDown() override {
    yk::os::ResetClockForTests();
    yk::codepage::ForgetCachedTables();
    yk::common::UnloadCommonServices();
    InstallationTest::TearDown();
  }
  // Puts the product's table of the pair into the data directory.
  fs::path CopyToDataDir(uint32_t from, uint32_t to) {
    fs::path target = data_dir_ / TableFileName(from, to);
    fs::copy_file(fs::path(yk::codepage::TableDirectory()) / TableFileName(from, to), target,
                  fs::copy_options::overwrite_existing);
    return target;
  }
  // Version 2 is refused when read, so a pair that still converts after this must have come from
  // the cache.
  void Spoil(const fs::path& table) { WriteTableFile(table, 2, 0, 0, 0, 0); }

  fs::path data_dir_;
};

TEST_F(CodePageTest, EveryPairConvertsLikeIconv) {
  for (const auto& from : kGeneratedCodePages) {
    for (const auto& to : kGeneratedCodePages) {
      // A code page paired with itself is not a conversion: the service refuses it, as
      // EmptyInputAndUnknownPairs checks.
      if (from.ccsid == to.ccsid) continue;
      uint32_t rc = 1;
      Table got = Convert(from.ccsid, to.ccsid, &rc);
      ASSERT_EQ(rc, 0u) << from.ccsid << " to " << to.ccsid;
      EXPECT_EQ(got, IconvTable(from, to)) << from.ccsid << " to " << to.ccsid;
    }
  }
  // A few bytes everyone knows, in place.
  uint8_t text[] = {'A', ' ', '0', 'a'};
  uint32_t length = 0;
  // Source and target are the same buffer, so this also covers converting in place.
  ASSERT_EQ(xcsConvertString(437, 500, text, 4, text, &length), 0u);
  EXPECT_EQ(std::vector<uint8_t>(text, text + 4), (std::vector<uint8_t>{0xC1, 0x40, 0xF0, 0x81}));
}

TEST_F(CodePageTest, TableIsReadOnceThenServedFromTheCache) {
  // The copy must be there before the first conversion, so that this is the file read and later
  // spoiled.
  fs::path table = CopyToDataDir(437, 500);
  uint32_t rc = 1;
  Table first = Convert(437, 500, &rc);
  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(first, IconvTable(Page(437), Page(500)));

  // The file is not read again: spoiling it changes nothing.
  Spoil(table);
  EXPECT_EQ(Convert(437, 500, &rc), first);
  EXPECT_EQ(rc, 0u);

  // Read afresh, the spoiled (version 2) file of the data directory is found
  // first and refused; the product's own table behind it does not count.
  yk::codepage::ForgetCachedTables();
  Convert(437, 500, &rc);
  EXPECT_EQ(rc, xecX_E_CONV_NOT_SUP);
}

TEST_F(CodePageTest, VersionTwoTableIsRefusedAndItsCodePagesAreNotRecognised) {
  WriteTableFile(data_dir_ / TableFileName(437, 500), 2, 437, 500, yk::codepage::kToEbcdic, 0x40);
  uint8_t text[3] = {'a', 'b', 'c'};
  uint32_t length = 77;
  EXPECT_EQ(xcsConvertString(437, 500, text, 3, text, &length), xecX_E_CONV_NOT_SUP);
  // A refusal leaves both the length and the text untouched.
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 3), "abc");
  uint32_t type[2] = {9, 9};
  EXPECT_EQ(xcsQueryCCSIDType(437, type), xecX_E_INVALID_CCSID);
  EXPECT_EQ(xcsQueryCCSIDType(500, type), xecX_E_INVALID_CCSID);
  EXPECT_EQ(type[0], 9u);
  // The source is reported although 9999 is unknown too: it is judged first.
  EXPECT_EQ(xcsCCSIDCompatible(437, 9999), xecX_E_FROM_CCSID);
  // A version 1 table is taken.
  WriteTableFile(data_dir_ / TableFileName(437, 500), 1, 437, 500, yk::codepage::kToEbcdic, 0x40);
  // The cache is not emptied in between, so the earlier refusal must not have been remembered.
  // Every byte becomes 0x40, which is '@' in ASCII.
  EXPECT_EQ(xcsConvertString(437, 500, text, 3, text, &length), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 3), "@@@");
}

TEST_F(CodePageTest, OldestOfTheTwoCachedTablesIsReplaced) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{437, 500}, {850, 37}, {1252, 273}};
  std::vector<fs::path> files;
  for (auto [from, to] : pairs) files.push_back(CopyToDataDir(from, to));
  // With a clock that the test moves by hand, the three tables are loaded at 1800000000,
  // 1800000001 and 1800000002. Without distinct times, which entry is the oldest would be left to
  // chance.
  yk::os::SetClockForTests(yk::os::WallClock::from_time_t(1800000000));
  uint32_t rc = 1;
  for (auto [from, to] : pairs) {
    Convert(from, to, &rc);
    ASSERT_EQ(rc, 0u);
    yk::os::AdvanceClockForTests(std::chrono::seconds(1));
  }
  for (const auto& f : files) Spoil(f);
  // The two later pairs are still cached; the first was replaced and its
  // file is read again.
  Convert(850, 37, &rc);
  EXPECT_EQ(rc, 0u);
  Convert(1252, 273, &rc);
  EXPECT_EQ(rc, 0u);
  Convert(437, 500, &rc);
  EXPECT_EQ(rc, xecX_E_CONV_NOT_SUP);
}

TEST_F(CodePageTest, EmptyInputAndUnknownPairs) {
  uint8_t text[2] = {'x', 'y'};
  uint32_t length = 5;
  // Converting nothing succeeds, even in this buffer of two bytes: the length becomes 0 and no
  // byte is written.
  EXPECT_EQ(xcsConvertString(437, 500, text, 0, text, &length), 0u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(text[0], 'x');
  // Set again so that the check below shows that neither refusal stored a length.
  length = 5;
  EXPECT_EQ(xcsConvertString(437, 9999, text, 2, text, &length), xecX_E_CONV_NOT_SUP);
  EXPECT_EQ(xcsConvertString(437, 437, text, 2, text, &length), xecX_E_CONV_NOT_SUP);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(text[0], 'x');
}

TEST_F(CodePageTest, FamiliesAndCompatibility) {
  struct Case {
    uint32_t a, b, expected;
  };
  // Compatible means the same family, ASCII or EBCDIC, so a code page is compatible with itself
  // although it cannot be converted to itself. When both numbers are unknown, the source is the
  // one reported.
  const Case cases[] = {
      {437, 850, 0},
      {850, 1252, 0},
      {819, 437, 0},
      {500, 1047, 0},
      {37, 1148, 0},
      {437, 437, 0},
      {437, 500, xecX_W_INCOMPATIBLE_CCSIDS},
      {1140, 1252, xecX_W_INCOMPATIBLE_CCSIDS},
      {9999, 437, xecX_E_FROM_CCSID},
      {9999, 9998, xecX_E_FROM_CCSID},
      {437, 9999, xecX_E_TO_CCSID},
  };
  for (const Case& c : cases) EXPECT_EQ(xcsCCSIDCompatible(c.a, c.b), c.expected) << c.a << " " << c.b;

  const std::map<uint32_t, uint32_t> types = {
      {437, kCcsidTypeAscii},   {819, kCcsidTypeAscii},   {850, kCcsidTypeAscii},
      {1252, kCcsidTypeAscii},  {37, kCcsidTypeEbcdic},   {500, kCcsidTypeEbcdic},
      {1047, kCcsidTypeEbcdic}, {1148, kCcsidTypeEbcdic},
  };
  for (auto [ccsid, expected] : types) {
    uint32_t type[2] = {0, 0};
    ASSERT_EQ(xcsQueryCCSIDType(ccsid, type), 0u) << ccsid;
    EXPECT_EQ(type[0], expected) << ccsid;
    EXPECT_EQ(type[1], kCcsidSingleByte);
  }
  // An unknown code page must leave both elements of the caller's array alone.
  uint32_t untouched[2] = {7, 7};
  EXPECT_EQ(xcsQueryCCSIDType(9999, untouched), xecX_E_INVALID_CCSID);
  EXPECT_EQ(untouched[0], 7u);
  EXPECT_EQ(untouched[1], 7u);
}

TEST_F(CodePageTest, FamilyComesFromTheCodePagesOwnEntriesWhateverIsCached) {
  // Code page 4000 stands only on the to side of one table, marked EBCDIC
  // there; 4001 only on the from side, ASCII.
  WriteTableFile(data_dir_ / TableFileName(4001, 4000), 1, 4001, 4000, yk::codepage::kToEbcdic, 0x3F);
  uint32_t type[2] = {0, 0};
  ASSERT_EQ(xcsQueryCCSIDType(4000, type), 0u);
  EXPECT_EQ(type[0], kCcsidTypeEbcdic);
  ASSERT_EQ(xcsQueryCCSIDType(4001, type), 0u);
  EXPECT_EQ(type[0], kCcsidTypeAscii);

  // No table for the pair: the answer comes from each code page's own
  // table, the same with an empty cache and with anything cached.
  yk::codepage::ForgetCachedTables();
  EXPECT_EQ(xcsCCSIDCompatible(437, 4000), xecX_W_INCOMPATIBLE_CCSIDS);
  EXPECT_EQ(xcsCCSIDCompatible(4001, 437), 0u);
  yk::codepage::ForgetCachedTables();
  EXPECT_EQ(xcsCCSIDCompatible(4001, 437), 0u);
  EXPECT_EQ(xcsCCSIDCompatible(437, 4000), xecX_W_INCOMPATIBLE_CCSIDS);
  uint32_t rc = 1;
  // These two conversions bring in tables that name neither 437 nor 4000, so the next answer
  // cannot lean on a cached table of the pair.
  Convert(850, 500, &rc);
  Convert(1252, 37, &rc);
  EXPECT_EQ(xcsCCSIDCompatible(437, 4000), xecX_W_INCOMPATIBLE_CCSIDS);
  // Code page 4000 is known from its entry on the to side, so the error must name the target.
  EXPECT_EQ(xcsCCSIDCompatible(4000, 9999), xecX_E_TO_CCSID);
}

TEST_F(CodePageTest, ThreadsConvertingDifferentPairsAtOnceGetTheirOwnTables) {
  // Eight pairs compete for a cache of two entries, so the threads keep pushing out each other's
  // tables; a table replaced while in use would show up as a wrong result.
  const std::pair<uint32_t, uint32_t> pairs[] = {{437, 500}, {500, 437}, {850, 1047}, {1252, 1148},
                                                 {37, 819},  {273, 850}, {1140, 437}, {297, 1252}};
  std::vector<Table> expected;
  for (auto [from, to] : pairs) expected.push_back(IconvTable(Page(from), Page(to)));
  std::vector<int> wrong(std::size(pairs), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(pairs); ++i) {
    // The index is captured by value because the loop moves on while the thread runs. Each thread
    // counts only in its own element of wrong, so no lock is needed, and the counts are read after
    // every join.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 200; ++round) {
        uint32_t rc = 1;
        Table got = Convert(pairs[i].first, pairs[i].second, &rc);
        if (rc != 0 || got != expected[i]) ++wrong[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < std::size(pairs); ++i) EXPECT_EQ(wrong[i], 0) << pairs[i].first << " to " << pairs[i].second;
}

}  // namespace
