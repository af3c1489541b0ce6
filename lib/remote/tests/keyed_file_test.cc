// The keyed record file on the real file system: the layout of new and
// grown files, slot reuse and moves, the result codes and their order,
// damaged files, and positions made stale by another handle.
#include "lib/remote/keyed_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/remote/tests/keyed_file_test_support.h"
#include "testing/yk_testing.h"

namespace yk::mca {
namespace {

using testing::Le32;
using testing::ParsedFile;
using testing::ParseKeyedFile;

// The key width most tests open with. Slot arithmetic below counts it in: a record with a 1-byte
// value is 21 bytes and takes a slot of 20 + 21 = 41.
constexpr int32_t kKey = 20;

std::string Rec(const std::string& key, const std::string& value) { return testing::Record(key, value, kKey); }

// Closes a handle at the end of the test.
struct Handle {
  rflFile* file = nullptr;
  // A refused open leaves the pointer null, and rflClose answers null with kRflNoHandle, so a test
  // can end without asking whether its open succeeded.
  ~Handle() { rflClose(file); }
  rflFile* operator->() const { return file; }
  // Lets a Handle go straight into Insert, Read and the rfl calls. Ownership stays with the
  // Handle.
  operator rflFile*() const { return file; }
};

// Wraps the rfl calls on one path and gives two views of the result: what the routines answer, and
// what an independent parse of the bytes on disk says. Tests compare both, since a wrong chain can
// still answer a single read correctly.
class KeyedFileTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    path_ = home() + "/ZYKRFCDA.DAT";
  }

  // Overwrites handle->file without closing what it held. A Handle whose open succeeded must be
  // closed and set to null before it is opened again.
  uint32_t Open(Handle* handle, int32_t mode = kRflModeUpdate, int32_t key_length = kKey) {
    return rflOpen(path_, key_length, mode, &handle->file);
  }
  static std::string BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Bytes() const { return BytesOf(path_); }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
  // are on the file system before the next open.
  void SetBytes(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  ParsedFile Parsed() const { return ParseKeyedFile(Bytes(), kKey); }

  static uint32_t Insert(rflFile* file, const std::string& record) {
    return rflWrite(file, record.data(), static_cast<uint32_t>(record.size()));
  }
  static uint32_t Update(rflFile* file, const std::string& record) {
    return rflUpdate(file, record.data(), static_cast<uint32_t>(record.size()));
  }
  static uint32_t Delete(rflFile* file, const std::string& record) {
    return rflDelete(file, record.data(), static_cast<uint32_t>(record.size()));
  }
  // Reads by key (blank-padded); the record, or "" with `*rc` set.
  static std::string Read(rflFile* file, const std::string& key, int32_t mode = kRflReadExact,
                          uint32_t* rc = nullptr, uint32_t size = 400) {
    std::string padded = key;
    padded.resize(kKey, ' ');
    std::string buffer(size, '\0');
    // The length goes in as the buffer's size and comes back as the record's, so the buffer can be
    // cut to it below.
    uint32_t length = size;
    uint32_t result = rflReadK(file, padded.data(), buffer.data(), &length, mode);
    if (rc != nullptr) *rc = result;
    // "" stands for any failure, a too small buffer included; a test that cares which one passes
    // `rc`.
    if (result != 0) return "";
    buffer.resize(length);
    return buffer;
  }
  // Every record in key order, read on from the handle's current key.
  static std::vector<std::string> ReadAll(rflFile* file) {
    std::vector<std::string> keys;
    // Zero bytes sort below any key used here, so the first read-after lands on the head of the
    // chain.
    std::fill(file->CurrentKey.begin(), file->CurrentKey.end(), 0);
    for (;;) {
      std::string buffer(400, '\0');
      // Set again for each read, because the call before left the record's length in it.
      uint32_t length = 400;
      // Progress comes from the handle: each successful read moves CurrentKey to the record it
      // returned. Any nonzero code ends the loop, so records must fit in 400 bytes to be listed.
      if (rflReadK(file, file->CurrentKey.data(), buffer.data(), &length, kRflReadAfter) != 0) break;
      // Keeps the padded key and drops the value, which is why callers compare with Rec(key, "").
      keys.push_back(buffer.substr(0, kKey));
    }
    return keys;
  }

  // Two handles on the records W, X and Z, each with X current.
  void BothReadX(Handle* a, Handle* b) {
    // An ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    ASSERT_EQ(Open(a), 0u);
    ASSERT_EQ(Open(b), 0u);
    // Inserted in key order, so X is slots[1]. The gap between X and Z leaves room for a Y that
    // takes over both X's slot and its place in the chain.
    for (std::string key : {"W", "X", "Z"}) ASSERT_EQ(Insert(*a, Rec(key, "old")), 0u);
    ASSERT_NE(Read(*a, "X"), "");
    ASSERT_NE(Read(*b, "X"), "");
  }

  std::string path_;
};

TEST_F(KeyedFileTest, ANewFileIsTheMagicAndAnEndMarkerAndTheFirstSlotFollowsIt) {
  Handle file;
  ASSERT_EQ(Open(&file), 0u);
  // The explicit length is needed because the literal holds zero bytes: 4 of magic, then a zero
  // slot length that serves as the end marker.
  EXPECT_EQ(Bytes(), std::string("ZYKR\0\0\0\0", 8));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string record = Rec("CHANNEL.ONE", "some definition bytes");
  const uint32_t n = static_cast<uint32_t>(record.size());
  ASSERT_EQ(Insert(file, record), 0u);
  const std::string bytes = Bytes();
  // 28 is 4 of magic, 20 of slot header and 4 of end marker. Here n is 20 + 21 = 41, so the slot
  // is 61 bytes and the file 69.
  ASSERT_EQ(bytes.size(), 28 + n);
  EXPECT_EQ(Le32(bytes, 4), n + 20);  // SlotLength
  EXPECT_EQ(Le32(bytes, 8), n);       // DataLength
  EXPECT_EQ(Le32(bytes, 12), 0u);     // Reserved
  EXPECT_EQ(Le32(bytes, 16), 0u);     // Prev
  EXPECT_EQ(Le32(bytes, 20), 0u);     // Next
  EXPECT_EQ(bytes.substr(24, n), record);
  EXPECT_EQ(Le32(bytes, 24 + n), 0u);  // the end marker
  EXPECT_EQ(Read(file, "CHANNEL.ONE"), record);
}

TEST_F(KeyedFileTest, DescendingInsertsAreReadAscendingAndTheFirstRecordSitsLast) {
  Handle file;
  ASSERT_EQ(Open(&file), 0u);
  // Each insert becomes the new head of the chain while its slot is appended, so file order and
  // key order end up exactly reversed.
  for (std::string key : {"E", "D", "C", "B", "A"}) ASSERT_EQ(Insert(file, Rec(key, "v" + key)), 0u);
  ParsedFile parsed = Parsed();
  ASSERT_EQ(parsed.problem, "");
  EXPECT_EQ(parsed.slots.back().record, Rec("A", "vA"));
  EXPECT_EQ(parsed.slots.back().prev, 0u);
  EXPECT_EQ(ReadAll(file), (std::vector<std::string>{Rec("A", ""), Rec("B", ""), Rec("C", ""), Rec("D", ""),
                                                    Rec("E", "")}));
  uint32_t rc = 0;
  Read(file, "E", kRflReadAfter, &rc);
  EXPECT_EQ(rc, kRflNotFound);
  Read(file, "ABSENT", kRflReadExact, &rc);
  EXPECT_EQ(rc, kRflNotFound);
  // The key alone decides a duplicate; the different value does not matter.
  EXPECT_EQ(Insert(file, Rec("C", "again")), kRflDuplicateKey);
}

TEST_F(KeyedFileTest, AShorterRecordReusesTheLowestFreeSlotThatFitsAndALongerOneAppends) {
  Handle file;
  ASSERT_EQ(Open(&file), 0u);
  // The slots are 20 of header, 20 of key and the value: A 50, B 80, C 80, D 41. D stays in use,
  // so the three freed slots lie in front of a live one.
  ASSERT_EQ(Insert(file, Rec("A", std::string(10, 'a'))), 0u);
  ASSERT_EQ(Insert(file, Rec("B", std::string(40, 'b'))), 0u);
  ASSERT_EQ(Insert(file, Rec("C", std::string(40, 'c'))), 0u);
  ASSERT_EQ(Insert(file, Rec("D", "d")), 0u);
  for (std::string key : {"A", "B", "C"}) {
    // Delete acts on the current record, so each one needs its own read first.
    Read(file, key);
    ASSERT_EQ(Delete(file, Rec(key, "")), 0u);
  }
  const size_t size = Bytes().size();
  // Freed slots keep their place in the file and in `slots`, with data length 0, so index 1 is
  // still B's.
  const uint32_t b_slot = Parsed().slots[1].offset;
  const uint32_t b_length = Parsed().slots[1].slot_length;

  // Too long for A's slot, so the lowest that fits is B's.
  ASSERT_EQ(Insert(file, Rec("E", std::string(30, 'e'))), 0u);
  ParsedFile parsed = Parsed();
  ASSERT_EQ(parsed.problem, "");
  EXPECT_EQ(Bytes().size(), size);
  EXPECT_EQ(parsed.slots[1].offset, b_slot);
  // The slot is not split. It keeps its 80 bytes, 10 of them spare, so later slots stay where they
  // were.
  EXPECT_EQ(parsed.slots[1].slot_length, b_length);
  EXPECT_EQ(parsed.slots[1].data_length, kKey + 30u);

  // F needs 140 bytes. The free slots left are A's 50 and C's 80, so it goes to the end and the
  // file grows by exactly its slot.
  ASSERT_EQ(Insert(file, Rec("F", std::string(100, 'f'))), 0u);
  parsed = Parsed();
  ASSERT_EQ(parsed.problem, "");
  EXPECT_EQ(parsed.slots.back().record, Rec("F", std::string(100, 'f')));
  EXPECT_EQ(Bytes().size(), size + 20 + kKey + 100);
  EXPECT_EQ(ReadAll(file), (std::vector<std::string>{Rec("D", ""), Rec("E", ""), Rec("F", "")}));
}

TEST_F(KeyedFileTest, AnUpdateThatOutgrowsItsSlotMovesAndFreesTheOldSlotForReuse) {
  Handle file;
  ASSERT_EQ(Open(&file), 0u);
  for (std::string key : {"A", "B", "C"}) ASSERT_EQ(Insert(file, Rec(key, "short")), 0u);
  const uint32_t old_slot = Parsed().slots[1].offset;

  Read(file, "B");
  // "short" gave B room for 25 bytes; this record has 24, so it is rewritten in place.
  ASSERT_EQ(Update(file, Rec("B", "fits")), 0u);
  EXPECT_EQ(Parsed().slots[1].offset, old_slot);
  // The update above used up the current record, so it has to be read again.
  Read(file, "B");
  ASSERT_EQ(Update(file, Rec("B", std::string(200, 'x'))), 0u);
  ParsedFile parsed = Parsed();
  ASSERT_EQ(parsed.problem, "");
  EXPECT_EQ(parsed.slots[1].data_length, 0u);  // the old slot is free
  EXPECT_EQ(parsed.slots.back().record, Rec("B", std::string(200, 'x')));
  // A move must turn both neighbours to the new offset: A's forward link and C's back link.
  EXPECT_EQ(parsed.slots[0].next, parsed.slots.back().offset);
  EXPECT_EQ(parsed.slots[2].prev, parsed.slots.back().offset);

  // AB is 21 bytes and fits the 25 that B left. Its place in the chain, between A and B, has
  // nothing to do with where its slot lies.
  ASSERT_EQ(Insert(file, Rec("AB", "s")), 0u);
  EXPECT_EQ(Parsed().slots[1].record, Rec("AB", "s"));
  EXPECT_EQ(Parsed().problem, "");
}

TEST_F(KeyedFileTest, ASmallBufferGetsThePartAndTheFullLengthAndTheRecordBecomesCurrent) {
  Handle file;
  ASSERT_EQ(Open(&file), 0u);
  const std::string record = Rec("LONG", std::string(50, 'l'));
  ASSERT_EQ(Insert(file, record), 0u);
  std::string key = Rec("LONG", "");
  std::string buffer(30, '\0');
  uint32_t length = 30;
  EXPECT_EQ(rflReadK(file, key.data(), buffer.data(), &length, kRflReadExact), kRflBufferTooSmall);
  EXPECT_EQ(length, record.size());
  EXPECT_EQ(buffer, record.substr(0, 30));
  // No read in between: the call that returned kRflBufferTooSmall had already made the record
  // current, and this update depends on that.
  EXPECT_EQ(Update(file, Rec("LONG", "now shorter")), 0u);
  EXPECT_EQ(Read(file, "LONG"), Rec("LONG", "now shorter"));
}

TEST_F(KeyedFileTest, AfterADeleteTheCurrentKeyIsBlankSoReadingOnStartsAtTheFirstRecord) {
  Handle file;
  ASSERT_EQ(Open(&file), 0u);
  for (std::string key : {"A", "B", "C"}) ASSERT_EQ(Insert(file, Rec(key, "")), 0u);
  Read(file, "B");
  // The value differs from the stored one and the delete still succeeds; the key is what has to
  // match.
  ASSERT_EQ(Delete(file, Rec("B", "ignored")), 0u);
  // Blanks sort below "A", which is what makes the read-after below start over at the first record
  // instead of going on to C.
  EXPECT_EQ(std::string(file->CurrentKey.begin(), file->CurrentKey.end()), std::string(kKey, ' '));
  std::string buffer(100, '\0');
  uint32_t length = 100;
  ASSERT_EQ(rflReadK(file, file->CurrentKey.data(), buffer.data(), &length, kRflReadAfter), 0u);
  EXPECT_EQ(buffer.substr(0, length), Rec("A", ""));
}

TEST_F(KeyedFileTest, ChangesWithoutACurrentRecordGive1009) {
  Handle file;
  ASSERT_EQ(Open(&file), 0u);
  ASSERT_EQ(Insert(file, Rec("A", "1")), 0u);
  EXPECT_EQ(Update(file, Rec("A", "2")), kRflNoCurrentRecord);  // right after the insert
  Read(file, "A");
  EXPECT_EQ(Update(file, Rec("A", "2")), 0u);
  EXPECT_EQ(Update(file, Rec("A", "3")), kRflNoCurrentRecord);  // twice in a row
  Read(file, "A");
  EXPECT_EQ(Delete(file, Rec("A", "")), 0u);
  EXPECT_EQ(Delete(file, Rec("A", "")), kRflNoCurrentRecord);
  EXPECT_EQ(Read(file, "A"), "");
}

// Every combination of the failing checks of update and delete: the code of
// the last failing check (1004, 1010, 1008, 1009 in that order) is returned,
// and nothing changes.
TEST_F(KeyedFileTest, TheLastFailingCheckGivesTheCode) {
  {
    Handle file;
    ASSERT_EQ(Open(&file), 0u);
    ASSERT_EQ(Insert(file, Rec("KEY", "original")), 0u);
  }
  const std::string before = Bytes();
  // Each bit of the mask switches on one failing check. Mask 5, for example, is a short record on
  // a read-only handle and expects 1008.
  for (int mask = 1; mask < 16; ++mask) {
    const bool too_short = mask & 1, other_key = mask & 2, read_only = mask & 4, no_current = mask & 8;
    uint32_t expected = 0;
    if (too_short) expected = kRflRecordTooShort;
    // A record cut below the key length cannot match the current key either, so 1010 replaces 1004
    // whenever the record is short.
    if (too_short || other_key) expected = kRflKeyChanged;
    if (read_only) expected = kRflReadOnly;
    if (no_current) expected = kRflNoCurrentRecord;
    for (bool is_delete : {false, true}) {
      SCOPED_TRACE("case " + std::to_string(mask) + (is_delete ? " delete" : " update"));
      // A fresh handle for each case, since a current record left from the case before would hide
      // the no-current check.
      Handle file;
      ASSERT_EQ(Open(&file, read_only ? 0 : kRflModeUpdate), 0u);
      if (!no_current) {
        ASSERT_NE(Read(file, "KEY"), "");
      }
      std::string record = Rec(other_key ? "OTHER" : "KEY", "changed");
      if (too_short) record.resize(kKey - 1);
      EXPECT_EQ(is_delete ? Delete(file, record) : Update(file, record), expected);
      // This also lets one starting file serve all 30 cases.
      EXPECT_EQ(Bytes(), before);
    }
  }
  Handle reader;
  ASSERT_EQ(Open(&reader, 0), 0u);
  EXPECT_EQ(Insert(reader, "short"), kRflReadOnly);  // 1004, then 1008: the last wins
  EXPECT_EQ(Insert(reader, Rec("NEW", "")), kRflReadOnly);
  Handle writer;
  ASSERT_EQ(Open(&writer), 0u);
  // With a writable handle the length check stands alone, so 1004 gets through. Insert has no
  // current key to compare with.
  EXPECT_EQ(Insert(writer, "short"), kRflRecordTooShort);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(rflWrite(nullptr, "x", 1), kRflNoHandle);
  // The null buffer and length show that the handle is checked before the other arguments are
  // used.
  EXPECT_EQ(rflReadK(nullptr, "x", nullptr, nullptr, 1), kRflNoHandle);
  EXPECT_EQ(rflClose(nullptr), kRflNoHandle);
}

TEST_F(KeyedFileTest, OpenRefusesLongKeysForeignEmptyAndUnreachableFiles) {
  Handle file;
  EXPECT_EQ(Open(&file, kRflModeUpdate, 351), kRflKeyTooLong);
  EXPECT_EQ(file.file, nullptr);
  EXPECT_EQ(Open(&file, kRflModeUpdate, 350), 0u);
  // The same Handle is used for the opens below and closes its pointer at the end, so it is closed
  // and set to null by hand here.
  rflClose(file.file);
  file.file = nullptr;

  // A missing file for reading, a missing directory, a name too long.
  std::filesystem::remove(path_);
  // Mode 0 does not create the file; only update mode does, and as the next line shows it creates
  // no directories.
  EXPECT_EQ(Open(&file, 0), kRflCannotOpen);
  EXPECT_EQ(rflOpen(home() + "/no/such/dir/F.DAT", kKey, kRflModeUpdate, &file.file), kRflCannotOpen);
  EXPECT_EQ(rflOpen(home() + "/" + std::string(300, 'N'), kKey, kRflModeUpdate, &file.file), kRflCannotOpen);
  EXPECT_EQ(file.file, nullptr);

  SetBytes("");
  // An existing empty file counts as cut short, not as new: even update mode leaves it empty
  // rather than writing the magic.
  EXPECT_EQ(Open(&file), kRflFileEnded);
  EXPECT_EQ(Open(&file, 0), kRflFileEnded);
  EXPECT_EQ(Bytes(), "");
  const std::string foreign = "NOTAKEYEDFILE\0\0\0\0";
  SetBytes(foreign);
  EXPECT_EQ(Open(&file), kRflNotKeyedFile);
  EXPECT_EQ(Bytes(), foreign);
  EXPECT_EQ(file.file, nullptr);
}

// A link at the file's path is refused, for reading and for update, and
// never followed: the file it names is neither read nor changed, and a
// link to nothing makes no file where it points.
TEST_F(KeyedFileTest, ALinkAtThePathIsRefusedAndWhatItNamesIsNeitherUsedNorMade) {
  const std::string elsewhere = home() + "/elsewhere";
  std::filesystem::create_directory(elsewhere);
  {
    Handle made;
    ASSERT_EQ(Open(&made), 0u);
    ASSERT_EQ(Insert(made, Rec("A", "kept")), 0u);
  }
  // The target is a valid keyed file, so following the link would make the open succeed and be
  // noticed.
  std::filesystem::rename(path_, elsewhere + "/ZYKRFCDA.DAT");
  const std::string kept = BytesOf(elsewhere + "/ZYKRFCDA.DAT");
  for (const std::string& target : {elsewhere + "/ZYKRFCDA.DAT", elsewhere + "/MISSING.DAT"}) {
    // Removes the link of the round before, not the file it points to.
    std::filesystem::remove(path_);
    std::filesystem::create_symlink(target, path_);
    for (const int32_t mode : {kRflModeUpdate, 0}) {
      Handle file;
      // The system's own error number comes back here, not one of the kRfl codes.
      EXPECT_EQ(Open(&file, mode), uint32_t{ELOOP}) << target << ", mode " << mode;
      EXPECT_EQ(file.file, nullptr);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
  }
  EXPECT_EQ(BytesOf(elsewhere + "/ZYKRFCDA.DAT"), kept);
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/MISSING.DAT"));
}

// Openers that start together on a file no one has made yet: one makes it,
// the others open it whole, never the empty file between its making and
// its first bytes. Readers among them find it missing or whole.
TEST_F(KeyedFileTest, OpenersStartingTogetherAllFindTheNewFileWhole) {
  constexpr int kOpeners = 6;
  for (int round = 0; round < 100; ++round) {
    std::filesystem::remove(path_);
    std::latch start(kOpeners);
    // Starts at 1, a failure, so an opener that never stored its result would show up.
    std::vector<uint32_t> results(kOpeners, 1);
    std::vector<std::thread> openers;
    for (int i = 0; i < kOpeners; ++i) {
      openers.emplace_back([&, i] {
        // Openers 2 and 5 are readers, the other four may create the file.
        const int32_t mode = i % 3 == 2 ? 0 : kRflModeUpdate;
        Handle handle;
        start.arrive_and_wait();
        results[i] = rflOpen(path_, kKey, mode, &handle.file);
        // A reader may come before the file exists. Any other code, such as kRflFileEnded from an
        // empty file, still counts as a failure.
        if (mode == 0 && results[i] == kRflCannotOpen) results[i] = 0;
      });
    }
    // Each thread writes its own element, and the join comes before the results are read, so no
    // lock is needed.
    for (std::thread& opener : openers) opener.join();
    for (int i = 0; i < kOpeners; ++i) EXPECT_EQ(results[i], 0u) << "round " << round << ", opener " << i;
    EXPECT_EQ(Parsed().problem, "") << "round " << round;
  }
}

// Damaged headers and links end the routine with 1001 and change nothing.
TEST_F(KeyedFileTest, DamagedHeadersAndLinksGive1001AndChangeNothing) {
  {
    Handle file;
    ASSERT_EQ(Open(&file), 0u);
    ASSERT_EQ(Insert(file, Rec("A", "aaaa")), 0u);
    ASSERT_EQ(Insert(file, Rec("B", "bbbb")), 0u);
  }
  const std::string good = Bytes();
  // The first slot starts at 4 and is 20 + 20 + 4 = 44 bytes long, so the second starts at 48 and
  // its Prev field is at 60.
  const uint32_t second = 4 + 20 + kKey + 4;
  struct Damage {
    const char* what;
    // Counted from the start of the file. The first slot's header begins at 4, so 4 is its slot
    // length, 8 its data length and 20 its Next.
    uint32_t offset;
    uint32_t value;
  } damages[] = {
      {"slot length below 20", 4, 19},
      {"slot past the end", 4, 5000},
      {"record longer than its slot", 8, kKey + 5},
      {"record shorter than a key", 8, 3},
      {"next link outside the file", 20, 9000},
      {"prev link outside the file", second + 12, 2},
      {"next link to the end marker", 20, static_cast<uint32_t>(good.size() - 4)},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string bytes = good;
    // Written low byte first, as the format stores its numbers: 5000 is 0x1388 and becomes 88 13
    // 00 00.
    for (int i = 0; i < 4; ++i) bytes[damage.offset + i] = static_cast<char>(damage.value >> (8 * i));
    SetBytes(bytes);
    Handle file;
    // The damage is found on opening, before any record is asked for. Both opens fail and leave
    // the pointer null, so one Handle can serve them.
    EXPECT_EQ(Open(&file), kRflFileEnded);
    EXPECT_EQ(Open(&file, 0), kRflFileEnded);
    EXPECT_EQ(Bytes(), bytes);
  }
}

TEST_F(KeyedFileTest, ASearchHintOnASlotFreedAtTheEndStillFindsEveryRecord) {
  Handle a, b;
  ASSERT_EQ(Open(&a), 0u);
  ASSERT_EQ(Open(&b), 0u);
  for (std::string key : {"A", "B", "C"}) ASSERT_EQ(Insert(a, Rec(key, "")), 0u);
  ASSERT_EQ(Read(a, "C"), Rec("C", ""));  // a's search start is the last slot
  ASSERT_NE(Read(b, "C"), "");
  // The slot that handle a remembers is now free, and a has not been told. Its next search must
  // not rely on links found there.
  ASSERT_EQ(Delete(b, Rec("C", "")), 0u);
  EXPECT_EQ(Read(a, "A"), Rec("A", ""));
  EXPECT_EQ(Read(a, "B"), Rec("B", ""));
  ASSERT_NE(Read(b, "B"), "");
  ASSERT_EQ(Delete(b, Rec("B", "")), 0u);
  ASSERT_NE(Read(b, "A"), "");
  ASSERT_EQ(Delete(b, Rec("A", "")), 0u);
  uint32_t rc = 0;
  Read(a, "A", kRflReadExact, &rc);
  EXPECT_EQ(rc, kRflNotFound);
  // By now every slot is free and a's last record is gone too, so finding Z takes a search that
  // starts from the file as it is now.
  ASSERT_EQ(Insert(b, Rec("Z", "")), 0u);
  EXPECT_EQ(Read(a, "Z"), Rec("Z", ""));
}

TEST_F(KeyedFileTest, AnUpdateOfARecordDeletedMeanwhileGives1009AndLeavesItsSlotsNewRecordAlone) {
  Handle a, b;
  ASSERT_NO_FATAL_FAILURE(BothReadX(&a, &b));
  ASSERT_EQ(Delete(b, Rec("X", "")), 0u);
  ASSERT_EQ(Insert(b, Rec("Y", "new")), 0u);  // into X's freed slot
  ParsedFile parsed = Parsed();
  // Without this the test would prove nothing: Y must really lie in the slot that a still
  // remembers as X's.
  ASSERT_EQ(parsed.slots[1].record, Rec("Y", "new"));
  // The remembered position alone is not enough. Writing there would put X's bytes over Y, so the
  // key has to be looked up again.
  EXPECT_EQ(Update(a, Rec("X", "changed")), kRflNoCurrentRecord);
  EXPECT_EQ(Read(a, "Y"), Rec("Y", "new"));
  ASSERT_EQ(Parsed().problem, "");
  EXPECT_EQ(Parsed().records.size(), 3u);
}

TEST_F(KeyedFileTest, ADeleteFindsItsRecordWhereAnotherHandleMovedIt) {
  Handle a, b;
  ASSERT_NO_FATAL_FAILURE(BothReadX(&a, &b));
  // The new record is 320 bytes and X's slot has room for 23, so it moves and a's remembered slot
  // becomes free.
  ASSERT_EQ(Update(b, Rec("X", std::string(300, 'g'))), 0u);  // moves to the end
  ASSERT_EQ(Delete(a, Rec("X", "")), 0u);
  ParsedFile parsed = Parsed();
  ASSERT_EQ(parsed.problem, "");
  // The slot freed is the one at the new place. It stays in the file as a free slot even though it
  // is the last.
  EXPECT_EQ(parsed.slots.back().data_length, 0u);
  EXPECT_EQ(parsed.records.size(), 2u);
  EXPECT_EQ(parsed.records.count(Rec("X", "")), 0u);
}

TEST_F(KeyedFileTest, AReadOnlyOpenRepairsAChainThatDisagreesWithTheSlots) {
  {
    Handle file;
    ASSERT_EQ(Open(&file), 0u);
    for (std::string key : {"A", "B", "C"}) ASSERT_EQ(Insert(file, Rec(key, "v")), 0u);
  }
  // An insert of "BB" cut short after its commit: the slot is in use, its
  // own links are right, its neighbours' are not; and a record written for
  // an append whose header never was follows the end marker.
  std::string bytes = Bytes();
  // Three slots of 41 bytes start at 4, 45 and 86, so the end marker is at 127.
  const uint32_t end = static_cast<uint32_t>(bytes.size() - 4);
  const uint32_t slot = 20 + kKey + 1;
  std::string header(20, '\0');
  auto put = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  put(header, 0, slot);
  put(header, 4, kKey + 1);
  // BB's own links point to B at 45 and C at 86, while those two still point to each other.
  put(header, 12, 4 + slot);
  put(header, 16, 4 + 2 * slot);
  // The old end marker is overwritten by the new slot's header; a new marker follows the record,
  // then five bytes that belong to no slot.
  bytes.replace(end, 4, header + Rec("BB", "n") + std::string(4, '\0') + "stray");
  SetBytes(bytes);
  ASSERT_NE(ParseKeyedFile(bytes, kKey).problem, "");

  Handle reader;
  // Even mode 0 writes to the file here. Links that name real slots but disagree are rebuilt,
  // unlike links that point outside the file, which give 1001.
  ASSERT_EQ(Open(&reader, 0), 0u);
  ParsedFile parsed = Parsed();
  // The parser requires the end marker to be the last 4 bytes, so this also shows that the stray
  // bytes are gone.
  ASSERT_EQ(parsed.problem, "");
  // BB's slot was in use, so the repair links it in rather than dropping it.
  EXPECT_EQ(parsed.records.size(), 4u);
  EXPECT_EQ(ReadAll(reader), (std::vector<std::string>{Rec("A", ""), Rec("B", ""), Rec("BB", ""), Rec("C", "")}));
}

// One file of any length without the disk space: the bytes written are
// kept, every other byte reads as zero.
class SparseFileSystem final : public os::FileSystem {
 public:
  SparseFileSystem(std::string path, uint64_t size) : path_(std::move(path)), size_(size) {}
  // Counts the extents, including those a test adds through Put, so it is useful as a difference
  // between two moments.
  size_t writes() const { return extents_.size(); }
  // Leaves the size alone, so a test can lay bytes into a file whose length it has already set.
  void Put(uint64_t offset, const std::string& bytes) { extents_.push_back({offset, bytes}); }

  os::FileStatus Open(const std::string& path, os::OpenMode, os::AccessHint, std::unique_ptr<os::File>* file) override {
    if (path != path_) return {os::FileError::kNotFound, ENOENT};
    *file = std::make_unique<SparseFile>(this);
    return {};
  }
  os::FileStatus Rename(const std::string&, const std::string&) override { return {}; }
  os::FileStatus Remove(const std::string&) override { return {}; }
  os::FileStatus Exists(const std::string&) override { return {}; }
  os::FileStatus SyncDirectory(const std::string&) override { return {}; }

 private:
  class SparseFile final : public os::File {
   public:
    explicit SparseFile(SparseFileSystem* fs) : fs_(fs) {}
    os::FileStatus Read(uint64_t offset, void* buffer, size_t size, size_t* done) override {
      // Limits the read to the file's length: 20 bytes asked for at 90 in a file of 100 gives 10
      // and kShort.
      const size_t got = offset >= fs_->size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(size, fs_->size_ - offset));
      auto* out = static_cast<char*>(buffer);
      std::memset(out, 0, got);
      // Extents are applied in the order they were written, so where two overlap the later bytes
      // win.
      for (const auto& [at, bytes] : fs_->extents_) {
        for (size_t i = 0; i < bytes.size(); ++i) {
          if (at + i >= offset && at + i < offset + got) out[at + i - offset] = bytes[i];
        }
      }
      if (done != nullptr) *done = got;
      return got < size ? os::FileStatus{os::FileError::kShort, 0} : os::FileStatus{};
    }
    os::FileStatus Write(uint64_t offset, const void* data, size_t size) override {
      fs_->Put(offset, std::string(static_cast<const char*>(data), size));
      // A write inside the file leaves the length as it is; one past the end extends it.
      fs_->size_ = std::max<uint64_t>(fs_->size_, offset + size);
      return {};
    }
    os::FileStatus DataSync() override { return {}; }
    os::FileStatus Sync() override { return {}; }
    os::FileStatus Truncate(uint64_t length) override {
      fs_->size_ = length;
      return {};
    }
    os::FileStatus Allocate(uint64_t) override { return {}; }
    os::FileStatus Size(uint64_t* size) override {
      *size = fs_->size_;
      return {};
    }
    os::FileStatus Identity(os::FileIdentity* identity) override {
      *identity = os::FileIdentity{0, 1};
      return {};
    }

   private:
    // Not owned. The file system must outlive its open files, so the test declares it before the
    // Handle.
    SparseFileSystem* fs_;
  };

  std::string path_;
  uint64_t size_;
  std::vector<std::pair<uint64_t, std::string>> extents_;
};

TEST_F(KeyedFileTest, AnAppendThatWouldCarryTheFilePast4GiBIsRefused) {
  // One record filling the file up to 256 bytes below 4 GiB.
  const uint32_t giant = 0xFFFFFF00u - 4;
  // The 64-bit 4 comes first so that the sum is not done in 32 bits.
  SparseFileSystem fs("/big/ZYKRFCDA.DAT", uint64_t{4} + giant + 4);
  std::string head = "ZYKR";
  head.resize(24, '\0');
  for (int i = 0; i < 4; ++i) {
    head[4 + i] = static_cast<char>(giant >> (8 * i));
    head[8 + i] = static_cast<char>(kKey >> (8 * i));
  }
  fs.Put(0, head + Rec("A", ""));
  Handle file;
  ASSERT_EQ(rflOpen("/big/ZYKRFCDA.DAT", kKey, kRflModeUpdate, &file.file, fs), 0u);
  // Taken after the open, so that nothing written by opening counts against the refused insert.
  const size_t writes = fs.writes();
  // C needs 20 + 20 + 300 = 340 bytes, and 256 are left. The spare room inside A's giant slot does
  // not help, since a slot in use holds one record.
  EXPECT_EQ(Insert(file, Rec("C", std::string(300, 'c'))), uint32_t{EFBIG});
  // The size is checked before anything is written, so a refusal leaves no half-made append.
  EXPECT_EQ(fs.writes(), writes);
  // B needs 240 bytes: the end marker moves to 0xFFFFFFF0 and the file ends 12 bytes below 4 GiB.
  // D's 40 no longer fit.
  EXPECT_EQ(Insert(file, Rec("B", std::string(200, 'b'))), 0u);
  EXPECT_EQ(Insert(file, Rec("D", "")), uint32_t{EFBIG});
  EXPECT_EQ(Read(file, "B"), Rec("B", std::string(200, 'b')));
}

}  // namespace
}  // namespace yk::mca
