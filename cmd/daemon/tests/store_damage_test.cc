// A store damaged in ways no crash makes, read back by a real daemon's
// start: files cut, grown or changed by another program, words flipped,
// a log that does not fit its store, a link, FIFO or directory in place of
// a store file, a store of another queue manager. The start must refuse
// (and leave the files as they were) or load what is sound; it never
// crashes, hangs or touches a file outside the queue manager's directory.
//
// The random round at the end is seeded and repeatable: YK_STORE_DAMAGE_SEED
// (default 17) and YK_STORE_DAMAGE_ROUNDS (default 12; a start each) choose
// the run, e.g.
//   YK_STORE_DAMAGE_SEED=5 YK_STORE_DAMAGE_ROUNDS=500 build/bin/ykdaemon_store_damage_test
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/kernel/store/store_format.h"

namespace yk::testing {
namespace {

using namespace yk::kernel;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

uint32_t WordAt(const std::string& bytes, size_t at) {
  return LoadLe32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}
void SetWord(std::string* bytes, size_t at, uint32_t value) {
  StoreLe32(reinterpret_cast<unsigned char*>(bytes->data() + at), value);
}
// `bytes` with the word at `at` set to `value`.
std::string WithWord(std::string bytes, size_t at, uint32_t value) {
  SetWord(&bytes, at, value);
  return bytes;
}

// The store `bytes` cut at its end mark `end_mark`, with a complete log
// there of `entries` (type, handle) between its start and end marks, named
// by the header: as a crash after the log's completion leaves it.
std::string WithCompleteLog(std::string bytes, size_t end_mark, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  bytes.resize(end_mark);
  std::vector<std::pair<uint32_t, uint32_t>> log = {{PERS_LOG_START, 0}};
  log.insert(log.end(), entries.begin(), entries.end());
  log.push_back({PERS_LOG_END, 0});
  for (const auto& [type, handle] : log) {
    unsigned char pair[8];
    EncodePair(type, handle, pair);
    bytes.append(reinterpret_cast<const char*>(pair), sizeof pair);
  }
  SetWord(&bytes, 0, PERS_LOG_COMPLETE);
  SetWord(&bytes, 4, static_cast<uint32_t>(end_mark));
  return bytes;
}

// A damage done to the files, named for the test's trace.
struct Damage {
  const char* what;
  std::function<void()> damage;
};

struct StoredRecord {
  size_t at;
  uint32_t type;
  uint32_t l1;
  uint32_t l2;
};

// The records of an undamaged store up to its end mark, and the end mark's
// offset.
std::vector<StoredRecord> Records(const std::string& bytes, size_t* end_mark) {
  std::vector<StoredRecord> records;
  size_t at = kStoreHeaderSize;
  while (at + kRecordHeaderSize <= bytes.size() && WordAt(bytes, at) != PERS_END_MARK) {
    const StoredRecord record{at, WordAt(bytes, at), WordAt(bytes, at + 8), WordAt(bytes, at + 12)};
    records.push_back(record);
    at += kRecordHeaderSize + record.l1 + record.l2;
  }
  *end_mark = at;
  return records;
}

std::string Text(int index) { return "message " + std::to_string(index); }

class StoreDamageDaemonTest : public QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    directory_ = home() + "/QMGRS/QM1/";
    live_ = directory_ + "ykpers.yki";
    copy_ = directory_ + "ykpers.ykc";
    outside_ = home() + "/outside";
  }

  // Queue manager QM1 with local queue Q1 holding messages 0 to count - 1,
  // of which the first `got` are got again (their records become free
  // space in front of the others), stopped in order.
  void MakeQueueManager(int count, int got = 0) {
    YKHCONN hconn = StartWithLocalQueue("Q1");
    ASSERT_NE(hconn, 0);
    const YKHOBJ output = OpenQueue(hconn, "Q1", YKOO_OUTPUT);
    for (int i = 0; i < count; ++i) {
      YKMD md = MakeDefaultYKMD();
      md.persistence = YKPER_PERSISTENT;
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_NO_SYNCPOINT;
      const std::string text = Text(i);
      int32_t cc = -1, rc = -1;
      YKPUT(hconn, output, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
      ASSERT_EQ(cc, YKCC_OK) << rc;
    }
    const YKHOBJ input = OpenQueue(hconn, "Q1", YKOO_INPUT_SHARED);
    for (int i = 0; i < got; ++i) {
      YKMD md = MakeDefaultYKMD();
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = YKGMO_NO_SYNCPOINT;
      char buffer[64];
      int32_t length = 0, cc = -1, rc = -1;
      YKGET(hconn, input, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      ASSERT_EQ(cc, YKCC_OK) << rc;
      ASSERT_EQ(std::string(buffer, length), Text(i));
    }
    int32_t cc = -1, rc = -1;
    YKDISC(&hconn, &cc, &rc);
    ASSERT_TRUE(StopQueueManager());
    ASSERT_EQ(WordAt(ReadBytes(live_), 0), PERS_CLEAN_STOP);
  }

  // Starts a daemon and in it the queue manager: 0 when it runs, else the
  // reason. A daemon whose start failed is stopped (it must end in order).
  int32_t Start() {
    if (!StartDaemon("QM1")) {
      ADD_FAILURE() << "ykdaemon did not start";
      return -1;
    }
    int32_t cc = -1, rc = -1;
    lpiStartQM(Name48("QM1").c_str(), &cc, &rc);
    if (cc == YKCC_OK) return 0;
    EXPECT_TRUE(StopQueueManager()) << "the daemon did not end in order after a refused start";
    return rc;
  }

  // The texts on Q1 in queue order; then stops the queue manager.
  std::vector<std::string> TextsAndStop() {
    std::vector<std::string> texts;
    YKHCONN hconn = 0;
    int32_t cc = -1, rc = -1;
    YKCONN("", &hconn, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "Q1");
    YKHOBJ hobj = 0;
    YKOPEN(hconn, &od, YKOO_BROWSE, &hobj, &cc, &rc);
    if (cc != YKCC_OK) texts.push_back("(Q1 cannot be opened: reason " + std::to_string(rc) + ")");
    for (uint32_t options = YKGMO_BROWSE_FIRST; cc == YKCC_OK; options = YKGMO_BROWSE_NEXT) {
      YKMD md = MakeDefaultYKMD();
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = options | YKGMO_NO_SYNCPOINT;
      char buffer[64];
      int32_t length = 0;
      YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      if (cc != YKCC_OK) break;
      texts.emplace_back(buffer, length);
    }
    YKDISC(&hconn, &cc, &rc);
    EXPECT_TRUE(StopQueueManager());
    return texts;
  }

  static std::vector<std::string> Texts(int from, int to) {
    std::vector<std::string> texts;
    for (int i = from; i < to; ++i) texts.push_back(Text(i));
    return texts;
  }

  std::string directory_, live_, copy_, outside_;
};

constexpr int32_t kFileError = 28674;        // lpiRC_FILE_ERROR
constexpr int32_t kFileSystemError = 2208;   // YKRC_FILE_SYSTEM_ERROR
constexpr int32_t kNoQueueManager = 28688;   // lpiRC_Q_MGR_DOES_NOT_EXIST

// Each damage is refused with a store failure, leaves the store files and
// the file outside as they were, and the undamaged store starts afterwards
// with every message.
TEST_F(StoreDamageDaemonTest, DamageThatCannotBeLoadedIsRefusedAndLeavesTheFilesAsTheyWere) {
  constexpr int kCount = 6;
  MakeQueueManager(kCount, 1);
  const std::string sound = ReadBytes(live_);
  size_t end_mark = 0;
  const std::vector<StoredRecord> records = Records(sound, &end_mark);
  std::vector<StoredRecord> messages, free;
  for (const StoredRecord& record : records) {
    if (record.type == PERS_TYPE_MESSAGE) messages.push_back(record);
    if (record.type == PERS_TYPE_FREE) free.push_back(record);
  }
  ASSERT_EQ(messages.size(), static_cast<size_t>(kCount) - 1);
  ASSERT_EQ(free.size(), 1u) << "the message got leaves free space between the others";
  const std::string outside_bytes = "a file of someone else's\n";

  // The store as a crash leaves it: the copy is made (and replaces it).
  auto crashed = [&] { return WithWord(sound, 0, PERS_CONSISTENT); };
  const Damage cases[] = {
      {"a later format version",
       [&] { WriteBytes(live_, WithWord(sound, 8, kPersVersion + 1)); }},
      {"a copy still being built in the live file's place",
       [&] { WriteBytes(live_, WithWord(sound, 0, PERS_NEW)); }},
      // The load finds no record at all: nothing to start, and nothing to
      // replace the file with.
      {"the first record's type word overwritten by an end mark",
       [&] { WriteBytes(live_, WithWord(sound, kStoreHeaderSize, PERS_END_MARK)); }},
      {"cut in the middle of a message",
       [&] { WriteBytes(live_, sound.substr(0, messages[1].at + kRecordHeaderSize + 10)); }},
      {"a message's length grown by a flipped bit", [&] { WriteBytes(live_, WithWord(sound, messages[1].at + 12, messages[1].l2 | 0x01000000)); }},
      // Read as it says, the free record would hide every message behind it.
      {"free space whose length runs past the end of the file",
       [&] { WriteBytes(live_, WithWord(sound, free[0].at + 8, 0x7FFF0000)); }},
      {"free space whose length runs past the end of a crashed store's file",
       [&] { WriteBytes(live_, WithWord(crashed(), free[0].at + 8, 0x7FFF0000)); }},
      // A complete log whose third entry names no record: its first two
      // (a commit and a deletion) must not have been applied either.
      {"a complete log that does not fit the store",
       [&] {
         WriteBytes(live_, WithCompleteLog(sound, end_mark,
                                           {{PERS_TYPE_MESSAGE, static_cast<uint32_t>(messages[0].at)},
                                            {PERS_TYPE_FREE, static_cast<uint32_t>(messages[1].at)},
                                            {PERS_TYPE_FREE, 20}}));
       }},
      // A handle into the middle of a record, at message data that reads as
      // a message's type word: a deletion there would damage the message.
      {"a complete log that names the data of a message",
       [&] {
         const size_t inside = messages[0].at + kRecordHeaderSize + messages[0].l1;
         WriteBytes(live_, WithCompleteLog(WithWord(sound, inside, PERS_TYPE_MESSAGE), end_mark,
                                           {{PERS_TYPE_FREE, static_cast<uint32_t>(inside)}}));
       }},
      {"a FIFO in the live file's place",
       [&] {
         std::filesystem::remove(live_);
         ASSERT_EQ(::mkfifo(live_.c_str(), 0600), 0);
       }},
      {"a directory in the live file's place",
       [&] {
         std::filesystem::remove(live_);
         std::filesystem::create_directory(live_);
       }},
      {"a link to a store outside in the live file's place",
       [&] {
         WriteBytes(outside_, sound);
         std::filesystem::remove(live_);
         std::filesystem::create_symlink(outside_, live_);
       }},
      {"a link to a file outside in the copy's place",
       [&] {
         WriteBytes(live_, crashed());
         WriteBytes(outside_, outside_bytes);
         std::filesystem::create_symlink(outside_, copy_);
       }},
      {"a FIFO in the copy's place",
       [&] {
         WriteBytes(live_, crashed());
         ASSERT_EQ(::mkfifo(copy_.c_str(), 0600), 0);
       }},
  };
  auto snapshot = [&] {
    std::string files;
    for (const std::string& path : {live_, copy_, outside_}) {
      std::error_code error;
      const auto status = std::filesystem::symlink_status(path, error);
      files += path + ": type " + std::to_string(static_cast<int>(status.type()));
      if (status.type() == std::filesystem::file_type::regular) {
        const std::string bytes = ReadBytes(path);
        files += ", " + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
      }
      if (status.type() == std::filesystem::file_type::symlink) {
        files += " to " + std::filesystem::read_symlink(path).string();
      }
      files += "\n";
    }
    return files;
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const std::string before = snapshot();
    const int32_t reason = Start();
    EXPECT_TRUE(reason == kFileError || reason == kFileSystemError || reason == kNoQueueManager) << "reason " << reason;
    if (reason == 0) TextsAndStop();
    EXPECT_EQ(snapshot(), before) << "the refused start changed the files";
    if (std::filesystem::exists(outside_) && !std::filesystem::is_symlink(outside_)) {
      const std::string now = ReadBytes(outside_);
      EXPECT_TRUE(now == sound || now == outside_bytes) << "the file outside was written";
    }
    for (const std::string& path : {live_, copy_, outside_}) std::filesystem::remove_all(path);
    WriteBytes(live_, sound);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(TextsAndStop(), Texts(1, kCount));
  }
}

// The store of another queue manager, moved into this one's directory:
// the start must not run this queue manager under the other's name and
// attributes.
TEST_F(StoreDamageDaemonTest, TheStoreOfAnotherQueueManagerIsRefused) {
  MakeQueueManager(2);
  const std::string own = ReadBytes(live_);
  const std::string other_directory = RegisterQueueManager("QM2", 7, false);
  ASSERT_TRUE(StartDaemon("QM2"));
  int32_t cc = -1, rc = -1;
  yk::qmsetup::CreateQueueManager("QM2", &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  lpiStopQM(Name48("QM2").c_str(), 0, &cc, &rc);
  ASSERT_EQ(daemon_.Wait(std::chrono::seconds(20)), 0);
  const std::string other = ReadBytes(other_directory + "ykpers.yki");
  ASSERT_GT(other.size(), kStoreHeaderSize);

  WriteBytes(live_, other);
  EXPECT_EQ(Start(), kFileError);
  EXPECT_TRUE(ReadBytes(live_) == other) << "the refused start changed the store";

  WriteBytes(live_, own);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(TextsAndStop(), Texts(0, 2));
}

// Damage that leaves every record sound: the start loads every message,
// in order, and so does the start after it.
TEST_F(StoreDamageDaemonTest, DamageThatLeavesTheRecordsSoundLosesNoMessage) {
  constexpr int kCount = 5;
  MakeQueueManager(kCount);
  const std::string sound = ReadBytes(live_);
  size_t end_mark = 0;
  const std::vector<StoredRecord> records = Records(sound, &end_mark);
  size_t queue_at = 0;
  for (const StoredRecord& record : records) {
    if (record.type == PERS_TYPE_QUEUE && std::string(sound.data() + record.at + 20, 3) == std::string("Q1\0", 3)) {
      queue_at = record.at;
    }
  }
  ASSERT_NE(queue_at, 0u);
  const Damage cases[] = {
      // Deferred behind its own messages, which wait for it.
      {"the queue record's map word flipped",
       [&] { WriteBytes(live_, WithWord(sound, queue_at + 4, 0x400)); }},
      {"bytes appended behind the end mark",
       [&] { WriteBytes(live_, sound + std::string(5000, '\x5a')); }},
      {"a copy still being built left beside the store",
       [&] {
         std::string copy = sound.substr(0, records[1].at);
         SetWord(&copy, 0, PERS_NEW);
         WriteBytes(copy_, copy);
       }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(TextsAndStop(), Texts(0, kCount));
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(TextsAndStop(), Texts(0, kCount)) << "at the start after";
    std::filesystem::remove(copy_);
    WriteBytes(live_, sound);
  }
}

int EnvironmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::atoi(text) : fallback;
}

// Random damage to a real store, clean or left by a kill, each followed by
// a start: a start that is refused ends the daemon in order and leaves the
// files as they were (unless the header asked for its log to be applied,
// which the start does first); a start that loads runs, and what it loaded
// loads the same at the next start.
TEST_F(StoreDamageDaemonTest, RandomDamageIsRefusedOrLoadsTheSameTwice) {
  const int seed = EnvironmentNumber("YK_STORE_DAMAGE_SEED", 17);
  const int rounds = EnvironmentNumber("YK_STORE_DAMAGE_ROUNDS", 12);
  MakeQueueManager(8, 2);
  const std::string clean = ReadBytes(live_);
  // Left by a kill: a unit of work committed, one open.
  ASSERT_EQ(Start(), 0);
  // On a thread of its own, whose connection the kill leaves behind.
  std::thread([this] {
    YKHCONN hconn = 0;
    int32_t cc = -1, rc = -1;
    YKCONN("", &hconn, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    const YKHOBJ output = OpenQueue(hconn, "Q1", YKOO_OUTPUT);
    for (int i = 8; i < 12; ++i) {
      YKMD md = MakeDefaultYKMD();
      md.persistence = YKPER_PERSISTENT;
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_SYNCPOINT;
      const std::string text = Text(i);
      YKPUT(hconn, output, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
      EXPECT_EQ(cc, YKCC_OK) << rc;
      if (i == 9) {
        YKCMIT(hconn, &cc, &rc);
        EXPECT_EQ(cc, YKCC_OK) << rc;
      }
    }
  }).join();
  daemon_.Kill(SIGKILL);
  ASSERT_EQ(daemon_.Wait(), 128 + SIGKILL);
  const std::string crashed = ReadBytes(live_);
  const std::string seeds[] = {clean, crashed};
  const uint32_t meaningful[] = {0,          1,          12,         68,           0x7FFFFFFF,        0xFFFFFFFF,
                                 0xFFFE0000, 1000,       PERS_END_MARK, PERS_LOG_START, PERS_LOG_END,
                                 PERS_TYPE_FREE, PERS_TYPE_SKIPPED, PERS_TYPE_QMGR, PERS_TYPE_QUEUE,
                                 PERS_TYPE_MESSAGE, PERS_TYPE_UNCOMMITTED, PERS_LOG_COMPLETE, PERS_LOG_OPEN,
                                 PERS_CONSISTENT, PERS_CLEAN_STOP, PERS_NEW};
  std::mt19937 random(static_cast<uint32_t>(seed));
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    std::string bytes = seeds[round % 2];
    for (int change = 1 + static_cast<int>(random() % 3); change > 0 && bytes.size() >= 16; --change) {
      switch (random() % 5) {
        case 0:
          bytes[random() % bytes.size()] ^= static_cast<char>(1u << (random() % 8));
          break;
        case 1:
        case 2: {
          const size_t at = random() % (bytes.size() / 4) * 4;
          SetWord(&bytes, at, random() % 2 == 0 ? meaningful[random() % std::size(meaningful)]
                                                 : static_cast<uint32_t>(random() % (bytes.size() + 200)));
          break;
        }
        case 3:
          bytes.resize(random() % bytes.size());
          break;
        case 4:
          bytes.append(random() % 300, static_cast<char>(random()));
          break;
      }
    }
    std::filesystem::remove(copy_);
    WriteBytes(live_, bytes);
    const bool applies_a_log = bytes.size() >= 4 && WordAt(bytes, 0) == PERS_LOG_COMPLETE;
    const int32_t reason = Start();
    if (reason != 0) {
      EXPECT_FALSE(std::filesystem::exists(copy_)) << "reason " << reason;
      if (!applies_a_log) {
        EXPECT_TRUE(ReadBytes(live_) == bytes) << "reason " << reason << ": the refused start changed the store";
      }
      continue;
    }
    const std::vector<std::string> first = TextsAndStop();
    ASSERT_EQ(Start(), 0) << "what loaded once does not load again";
    EXPECT_EQ(TextsAndStop(), first);
  }
}

}  // namespace
}  // namespace yk::testing
