// The definition file shared by processes: writers of every kind at once,
// and writers killed in the middle of a write.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/services/control_block.h"
#include "lib/os/installation.h"
#include "lib/remote/keyed_file.h"
#include "lib/remote/keyed_file_format.h"
#include "lib/remote/tests/channel_def_test_support.h"

namespace yk::mca::testing {
namespace {

using yk::testing::Child;

// Runs several processes against one definition file and checks that no torn, lost or doubled
// record results. A child role does the reading or writing and reports trouble through its exit
// code, while the parent starts it, waits or kills it, then inspects the file. The link between
// them is the version number: it fixes the fields a writer fills and is stored in the record
// itself, so a reader can rebuild the expected definition from what it read. Two views of the file
// are then compared, the walk along the chain in name order and the count of slots in file order.
constexpr int kNames = 8;
// Four writers of 300 operations over 8 names make 1200 operations, enough for the same name to be
// inserted, replaced and deleted by different processes at once.
constexpr int kOperationsPerWriter = 300;

// A definition whose every variable field tells `version`, so that a torn
// record shows: the description, transmission queue, connection name and
// message-retry exit are filled with one letter, the message exit holds a
// text whose length and letter follow from the version too (lengths vary,
// so rewrites move records between slots).
rrxOldChannelDef VersionedDefinition(const std::string& name, uint32_t version) {
  rrxOldChannelDef definition = BlankExitDefinition(name, rrxCT_SENDER);
  // Version 27 gives the letter 'b', as version 1 does; the two still differ in BatchSize and in
  // the message exit, which is 28 characters long for 27 and 2 for 1.
  const char letter = static_cast<char>('a' + version % 26);
  std::memset(definition.Def.Desc, letter, sizeof definition.Def.Desc);
  std::memset(definition.Def.XmitQName, letter, sizeof definition.Def.XmitQName);
  std::memset(definition.Def.ConnectionName, letter, sizeof definition.Def.ConnectionName);
  std::memset(definition.Def.MsgRetryExit, letter, sizeof definition.Def.MsgRetryExit);
  // The length runs from 1 to 120, so it stays inside the 128-character field.
  std::memset(definition.Def.MsgExit, static_cast<char>('A' + version % 26), 1 + version % 120);
  // The version is kept unreduced here because Whole reads it back from this field to rebuild all
  // the others.
  definition.Def.BatchSize = version;
  // Only odd versions carry credentials, so rewrites also switch a record between having and
  // lacking them.
  if (version % 2 == 1) {
    std::memcpy(definition.Def.UserIdentifier, "fred        ", 12);
    std::memcpy(definition.Def.Password, "secret      ", 12);
  }
  return definition;
}

// True when `read` is a whole definition of some version; that version in
// `*version`.
bool Whole(const rrxOldChannelDef& read, uint32_t* version) {
  // BatchSize is taken on trust as the version. If it came from another write than the other
  // fields, the definition rebuilt from it differs from them and the comparison fails.
  const uint32_t v = read.Def.BatchSize;
  const rrxOldChannelDef expected = VersionedDefinition(PaddedTextOf(read.Def.ChannelName, 20), v);
  *version = v;
  const auto same = [&](const char* a, const char* b, size_t n) { return std::memcmp(a, b, n) == 0; };
  return same(read.Def.Desc, expected.Def.Desc, 64) && same(read.Def.XmitQName, expected.Def.XmitQName, 48) &&
         same(read.Def.ConnectionName, expected.Def.ConnectionName, 264) &&
         same(read.Def.MsgRetryExit, expected.Def.MsgRetryExit, 128) &&
         PaddedTextOf(read.Def.MsgExit, 128) == PaddedTextOf(expected.Def.MsgExit, 128) &&
         same(read.Def.UserIdentifier, expected.Def.UserIdentifier, 24);
}

// The start-up shared by the child roles: the work area lives as long as the role's function and
// is passed to each library call it makes.
struct ChildWork {
  rrxWorkArea work{};
  // Returns false on any failure, which the roles turn into exit code 2. The pool argument is read
  // only when attached is "1", and it must be set before the status table is accessed.
  bool Start(const char* attached, const char* pool) {
    if (!yk::common::LoadCommonServices()) return false;
    rrxPrepareWorkArea(&work, -1, "QM1");
    if (std::string(attached) == "1") {
      work.Hpool = std::stoi(pool);
      if (rrxAccessStatusTable(1, &work) != 0) return false;
    }
    return true;
  }
};

// argv: attached (0/1), pool, seed. Inserts, replaces and deletes
// overlapping names; exits non-zero on any unexpected result.
YK_CHILD_ROLE(definition_writer) {
  // Each failure has its own exit code, so the parent's failed expectation tells the step: 2 and 3
  // for the setup, 10 for an insert, 11 and 12 for a replace, 13 and 14 for a delete.
  ChildWork child;
  if (argc < 4 || !child.Start(argv[1], argv[2])) return 2;
  rrxWorkArea& work = child.work;
  // The seed makes one writer's sequence of operations repeatable; how the writers interleave
  // still varies from run to run.
  std::mt19937 random(static_cast<uint32_t>(std::stoul(argv[3])));
  rrxChannelDefHandle* handle = nullptr;
  if (rrxOpenChannelDef(2, "QM1", nullptr, &handle, &work) != 0) return 3;
  for (int i = 0; i < kOperationsPerWriter; ++i) {
    const std::string name = "CH" + std::to_string(random() % kNames);
    const uint32_t version = random() % 1000;
    rrxOldChannelDef definition = VersionedDefinition(name, version);
    rrxOldChannelDef read;
    uint16_t length = sizeof read;
    // The refusals accepted below are normal here, so the code an earlier one left in the work
    // area is cleared before the next operation.
    work.Error.ReturnCode = 0;
    switch (random() % 3) {
      // A write with no read of the name before it is an insert, so finding the name already there
      // is an expected outcome.
      case 0: {
        const uint32_t rc = rrxWriteOldChannelDef(handle, &definition, &work);
        if (rc != 0 && rc != rrcE_ALREADY_EXISTS) return 10;
        break;
      }
      // The read before the write makes it a replace. Another process may delete the name between
      // the two calls, so the write may also report it as not found.
      case 1: {
        uint32_t rc = rrxReadOldChannelDef(handle, Name20(name).c_str(), 0, &length, &read, &work);
        // Leaves the switch, not the loop: a name that is absent at the moment counts as one
        // operation done.
        if (rc == rrcE_CHANNEL_NOT_FOUND) break;
        uint32_t seen = 0;
        if (rc != 0 || !Whole(read, &seen)) return 11;
        rc = rrxWriteOldChannelDef(handle, &definition, &work);
        if (rc != 0 && rc != rrcE_CHANNEL_NOT_FOUND) return 12;
        break;
      }
      default: {
        uint32_t rc = rrxReadOldChannelDef(handle, Name20(name).c_str(), 0, &length, &read, &work);
        if (rc == rrcE_CHANNEL_NOT_FOUND) break;
        if (rc != 0) return 13;
        // As with the replace, another writer may have deleted the name since the read.
        rc = rriDeleteChannelDef(handle, Name20(name).c_str(), &work);
        if (rc != 0 && rc != rrcE_CHANNEL_NOT_FOUND) return 14;
        break;
      }
    }
  }
  rrxCloseChannelDef(handle, &work);
  if (work.StatusTable != nullptr) rrxReleaseStatusTable(&work);
  return 0;
}

// argv: progress file, first version. Rewrites the channel "K" with
// rising versions for ever, noting each version whose write returned.
YK_CHILD_ROLE(killed_writer) {
  ChildWork child;
  if (argc < 3 || !child.Start("0", "0")) return 2;
  rrxWorkArea& work = child.work;
  // Opening for both input and output does not create the file, so the parent must have written it
  // first.
  std::fstream progress(argv[1], std::ios::in | std::ios::out | std::ios::binary);
  rrxChannelDefHandle* handle = nullptr;
  if (!progress || rrxOpenChannelDef(2, "QM1", nullptr, &handle, &work) != 0) return 3;
  // There is no way out of the loop but a failed write; the parent ends the process by killing it.
  for (uint32_t version = static_cast<uint32_t>(std::stoul(argv[2]));; ++version) {
    rrxOldChannelDef read;
    uint16_t length = sizeof read;
    // The result is ignored on purpose: in the first round "K" does not exist yet and the write
    // inserts it, and later the read turns the write into a replace.
    rrxReadOldChannelDef(handle, Name20("K").c_str(), 0, &length, &read, &work);
    rrxOldChannelDef definition = VersionedDefinition("K", version);
    if (rrxWriteOldChannelDef(handle, &definition, &work) != 0) return 4;
    // The version is noted only after its write returned, so the stored version can be ahead of
    // the noted one by one, but not behind it. The flush hands the bytes to the system, where they
    // outlive a killed process.
    progress.seekp(0);
    progress.write(reinterpret_cast<const char*>(&version), sizeof version);
    progress.flush();
  }
}

// argv: output file. Reads the first definition of the client channel
// table (YKCHLLIB) of an installation without a queue manager and writes
// its caller form to the file.
YK_CHILD_ROLE(table_reader) {
  ChildWork child;
  if (argc < 2 || !child.Start("0", "0")) return 2;
  rrxChannelDefHandle* handle = nullptr;
  if (rrxOpenChannelDef(1, nullptr, "*", &handle, &child.work) != 0) return 3;
  rrxOldChannelDef read;
  uint16_t length = sizeof read;
  if (rrxGetFirstOldChannelDef(handle, nullptr, &length, &read, &child.work) != 0) return 4;
  rrxCloseChannelDef(handle, &child.work);
  // The raw bytes of the structure are written, which the parent can compare directly as both run
  // the same program's layout.
  std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(&read), sizeof read);
  return 0;
}

class DefinitionProcessTest : public ChannelDefTest {
 protected:
  // Every definition in name order, each checked whole.
  std::vector<std::string> WalkWhole() {
    rrxChannelDefHandle* handle = Open(nullptr, 1);
    std::vector<std::string> names;
    rrxOldChannelDef read;
    uint16_t length = sizeof read;
    uint32_t rc = rrxGetFirstOldChannelDef(handle, nullptr, &length, &read, &work_);
    // Any non-zero code ends the walk, so the check after the loop separates the normal end of the
    // chain from an error that cut it short.
    while (rc == 0) {
      uint32_t version = 0;
      EXPECT_TRUE(Whole(read, &version)) << PaddedTextOf(read.Def.ChannelName, 20);
      names.push_back(PaddedTextOf(read.Def.ChannelName, 20));
      rc = rrxGetNextOldChannelDef(handle, &length, &read, &work_);
    }
    EXPECT_EQ(rc, rrcE_NOT_FOUND);
    Close(handle);
    return names;
  }

  // The slots in use in the file, counted in file order.
  size_t SlotsInUse() {
    // Reads the file below the definition calls and does not follow the chain, so a record that
    // dropped off the chain is still counted.
    rflFile* file = nullptr;
    EXPECT_EQ(rflOpen(DefinitionPath(), 20, 0, &file), 0u);
    if (file == nullptr) return 0;
    uint64_t size = 0;
    EXPECT_TRUE(file->File->Size(&size).ok());
    KeyedFileAccess access(*file->File, 20, size);
    size_t in_use = 0;
    uint32_t end = 0;
    EXPECT_EQ(access.WalkSlots(
                  [&](uint32_t, const rflRecordHeader& header) {
                    // A data length of 0 marks a slot that is not in use; returning 0 lets the
                    // walk go on.
                    if (header.DataLength != 0) ++in_use;
                    return 0u;
                  },
                  &end),
              0u);
    rflClose(file);
    return in_use;
  }
};

TEST_F(DefinitionProcessTest, WritersOfEveryKindKeepTheChainWhole) {
  struct Writer {
    const char* attached;
    const char* pool;
  };
  const Writer writers[] = {{"0", "0"}, {"1", "0"}, {"1", "1"}, {"0", "1"}};
  std::vector<Child> children;
  int seed = 1;
  for (const Writer& writer : writers) {
    // All children are started before the first wait, otherwise they would run one after another
    // and never compete.
    children.push_back(Child::StartRole("definition_writer", {writer.attached, writer.pool, std::to_string(seed++)}));
  }
  for (Child& child : children) EXPECT_EQ(child.Wait(std::chrono::minutes(3)), 0);

  const std::vector<std::string> names = WalkWhole();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Looking at neighbours finds duplicates only in a sorted list, which the check before
  // establishes.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "each name once";
  // With 5 names walked and 6 slots in use, for example, one record would be lost to the chain
  // while still occupying its slot.
  EXPECT_EQ(SlotsInUse(), names.size()) << "each slot in use is on the chain once";
}

TEST_F(DefinitionProcessTest, ACopiedClientTableIsReadByAnotherInstallation) {
  rrxOldChannelDef definition = VersionedDefinition("CLIENT1", 3);  // with a user id and password
  definition.Def.ChannelType = rrxCT_CLIENT_CONNECTION;
  rrxChannelDefHandle* handle = Open("*");
  ASSERT_EQ(rrxWriteOldChannelDef(handle, &definition, &work_), 0u);
  // The comparison is between two reads, here and in the child, rather than with the definition as
  // it was passed to the write.
  rrxOldChannelDef expected;
  uint16_t length = sizeof expected;
  ASSERT_EQ(rrxGetFirstOldChannelDef(handle, nullptr, &length, &expected, &work_), 0u);
  Close(handle);

  // The other installation has no queue manager: only the table and the
  // stored-field key are copied to it.
  const std::string other = home() + "/other";
  if (other.size() > yk::os::kMaxHomeLength) GTEST_SKIP() << other << " is longer than a YKHOME may be";
  std::filesystem::create_directories(other + "/chl");
  std::filesystem::permissions(other, std::filesystem::perms::owner_all);
  std::filesystem::copy_file(QMgrDirectory() + "/ZYKCLCHL.TAB", other + "/chl/ZYKCLCHL.TAB");
  std::filesystem::copy_file(home() + "/storedfield.key", other + "/storedfield.key");
  const std::string own_home = home();
  // The child takes over the environment as it stands when started. The parent's own values are
  // put back before the wait, so a failed assertion cannot leave later tests in the other
  // installation.
  setenv("YKHOME", other.c_str(), 1);
  setenv("YKCHLLIB", (other + "/chl").c_str(), 1);
  Child reader = Child::StartRole("table_reader", {other + "/read.bin"});
  setenv("YKHOME", own_home.c_str(), 1);
  unsetenv("YKCHLLIB");
  ASSERT_EQ(reader.Wait(), 0);

  const std::vector<uint8_t> read = FileBytes(other + "/read.bin");
  ASSERT_EQ(read.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(read.data(), &expected, sizeof expected), 0);
  uint32_t version = 0;
  rrxOldChannelDef copy;
  std::memcpy(&copy, read.data(), sizeof copy);
  EXPECT_TRUE(Whole(copy, &version));
  EXPECT_EQ(std::string(copy.Def.Password, 6), "secret");
}

TEST_F(DefinitionProcessTest, AWriterKilledMidWriteLeavesTheOldOrTheNewDefinition) {
  const std::string progress_path = home() + "/progress";
  std::mt19937 random(7);
  // The highest version known to be stored, carried from round to round.
  uint32_t returned = 0;
  for (int round = 0; round < 12; ++round) {
    { std::ofstream(progress_path, std::ios::binary).write(reinterpret_cast<const char*>(&returned), 4); }
    const uint32_t first = returned + 1;
    Child child = Child::StartRole("killed_writer", {progress_path, std::to_string(first)});
    // Between 0 and 19 further versions are let through, so the kill falls at varying points. The
    // target is above the value the progress file starts the round with, so the wait cannot
    // succeed before this child has written.
    const uint32_t target = first + random() % 20;
    const auto progress = [&] {
      uint32_t value = 0;
      std::ifstream(progress_path, std::ios::binary).read(reinterpret_cast<char*>(&value), 4);
      return value;
    };
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return progress() >= target; }));
    child.Kill(9);
    child.Wait();
    // Read again once the child is gone, as it went on writing after the wait saw the target.
    returned = progress();

    rrxChannelDefHandle* handle = Open(nullptr, 1);
    rrxOldChannelDef read;
    ASSERT_EQ(ReadOld(handle, "K", &read), 0u) << "round " << round;
    Close(handle);
    uint32_t version = 0;
    EXPECT_TRUE(Whole(read, &version)) << "round " << round;
    // With 8 noted, version 9 is also valid: the kill then fell after the new definition took
    // effect but before its number was noted.
    EXPECT_TRUE(version == returned || version == returned + 1)
        << "round " << round << ": stored " << version << ", last returned " << returned;
    // Continues from what is stored: if that was 9 with 8 noted, the next round starts at 10.
    returned = version;
  }
  EXPECT_EQ(WalkWhole(), std::vector<std::string>{"K"});
  // Twelve kills must not leave a second slot in use, such as the old or half-written copy of a
  // record being moved.
  EXPECT_EQ(SlotsInUse(), 1u);
}

}  // namespace
}  // namespace yk::mca::testing
