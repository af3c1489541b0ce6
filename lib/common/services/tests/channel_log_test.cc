// The channel log: the bytes of a new log, its header and records, the ring
// and the newest-first reader, rebuilding on a size change, the listener's
// kept message, and help ids.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/services/channel_log.h"
#include "lib/common/services/code_text.h"
#include "lib/common/services/help_id.h"
#include "lib/common/services/message_display.h"
#include "lib/common/services/tests/common_services_test.h"
#include "lib/os/clock.h"
#include "lib/os/process.h"
#include "tools/qmgr_setup.h"
#include "yk/ykcfg.h"

namespace {

using namespace std::string_literals;

constexpr size_t kSlot = 284;
const std::string kTime = "2026/03/04 05:06:007";

MessageInserts Inserts(uint32_t one, uint32_t two, const char* t1 = nullptr,
                       const char* t2 = nullptr, const char* t3 = nullptr) {
  return MessageInserts{{'X', 'M', 'S', 'A'}, one, two, t1, t2, t3};
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

// A header as it must read: the time, N and next as text with their NULs.
std::string ExpectedHeader(const std::string& count, const std::string& next) {
  std::string line1 = kTime + " " + count + '\0';
  line1 += Blanks(30 - line1.size()) + next + '\0';
  line1 += Blanks(41 - line1.size());
  return line1 + "\r\n" + Blanks(35) + "\r\n" + Blanks(66) + "\r\n" + Blanks(66) + "\r\n" +
         Blanks(66) + "\r\n";
}

const std::string kUnwrittenSlot = kTime + "  " + '\0' + Blanks(18) + "\r\n" + "  -" + Blanks(32) +
                                   "\r\n" + "  -" + Blanks(63) + "\r\n" + "  -" + Blanks(63) +
                                   "\r\n" + "  -" + Blanks(63) + "\r\n";

class ChannelLogTest : public yk::common::testing::CommonServicesTest {
 protected:
  void SetUp() override {
    CommonServicesTest::SetUp();
    if (HasFatalFailure()) return;
    // The default queue manager, whose directory holds the log.
    uint16_t index = 0;
    bool added = false;
    ASSERT_EQ(yk::qmsetup::RegisterQueueManager("QM1", &index, &added), 0);
    ASSERT_TRUE(yk::common::QueueManagerDirectory("QM1", directory_));
    ASSERT_EQ(directory_, home() + "/QMGRS/QM1");
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    yk::os::SetClockForTests(std::chrono::system_clock::from_time_t(std::mktime(&local)));
  }
  void TearDown() override {
    yk::os::ResetClockForTests();
    if (CSCtrl != nullptr) CSCtrl->ListenerPid = 0;
    CommonServicesTest::TearDown();
  }

  static void SetLogSize(uint32_t count) { ASSERT_EQ(ZYKURegSetChannelLogSize(0, count), 0); }
  std::string LogPath() const { return directory_ + "/channel.log"; }
  std::string ReadLog() const {
    std::ifstream in(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Slot(int k) const { return ReadLog().substr(k * kSlot, kSlot); }
  // The name field (21, 20 characters) of slot k, without its blanks.
  std::string NameInSlot(int k) const { return Trim(Slot(k).substr(21, 20)); }
  // The header's next, as its text up to the NUL.
  std::string NextInHeader() const { return std::string(Slot(0).c_str() + 30); }
  static std::string Trim(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  static void Log(const std::string& name) {
    yk::common::AppendChannelLogRecord(
        yk::common::FormatChannelLogRecord(yk::os::LocalTime(yk::os::Now()), name, 0x20009213,
                                           Inserts(1, 2, "text")));
  }
  void LogRecords(int count) {
    for (int i = 1; i <= count; ++i) Log("R" + std::to_string(i));
  }
  // The whole log read newest first with a buffer of `length` bytes.
  static std::string Read(uint32_t length) {
    std::string buffer(length, '#');
    EXPECT_EQ(xcsGetChannelLogData(&length, buffer.data(), "QM1"), 0u);
    return buffer;
  }
  static uint32_t LengthQuery(const char* qmgr = "QM1") {
    uint32_t length = 12345;
    EXPECT_EQ(xcsGetChannelLogData(&length, nullptr, qmgr), 0u);
    return length;
  }
  // The record names of a read buffer, in order.
  static std::vector<std::string> Names(const std::string& buffer) {
    std::vector<std::string> names;
    for (size_t offset = 0; offset + kSlot <= buffer.size(); offset += kSlot) {
      names.push_back(Trim(buffer.substr(offset + 21, 20)));
    }
    return names;
  }

  std::string directory_;
};

TEST_F(ChannelLogTest, NewLogAndRecordByteForByte) {
  SetLogSize(3);
  const std::string long_text(70, 'L');
  yk::common::AppendChannelLogRecord(yk::common::FormatChannelLogRecord(
      yk::os::LocalTime(yk::os::Now()), "CHANNEL.ONE", 0x20009213,
      Inserts(1, 0xFFFFFFFF, long_text.c_str(), nullptr, "abc")));

  const std::string log = ReadLog();
  ASSERT_EQ(log.size(), 4 * kSlot + 1);
  EXPECT_EQ(log.back(), '\x1A');
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(LogPath()).permissions() & perms::all,
            perms::owner_read | perms::owner_write);

  EXPECT_EQ(log.substr(0, kSlot), ExpectedHeader("3", "2"));
  const std::string record = kTime + " " + "CHANNEL.ONE" + Blanks(9) + "\r\n" + "  " +
                             "0x20009213 0x00000001 0xffffffff" + '\0' + "\r\n" + "  " +
                             std::string(64, 'L') + "\r\n" + "  -" + Blanks(63) + "\r\n" + "  abc" +
                             Blanks(61) + "\r\n";
  ASSERT_EQ(record.size(), kSlot);
  EXPECT_EQ(log.substr(kSlot, kSlot), record);
  EXPECT_EQ(log.substr(2 * kSlot, kSlot), kUnwrittenSlot);
  EXPECT_EQ(log.substr(3 * kSlot, kSlot), kUnwrittenSlot);
}

TEST_F(ChannelLogTest, RingWrapsAndReadsNewestFirst) {
  SetLogSize(3);
  const uint32_t whole = 3 * kSlot + 1;
  LogRecords(3);
  EXPECT_EQ(NextInHeader(), "1");
  EXPECT_EQ(Names(Read(whole)), (std::vector<std::string>{"R3", "R2", "R1"}));

  std::filesystem::remove(LogPath());
  LogRecords(5);
  EXPECT_EQ(NameInSlot(1), "R4");
  EXPECT_EQ(NameInSlot(2), "R5");
  EXPECT_EQ(NameInSlot(3), "R3");
  EXPECT_EQ(NextInHeader(), "3");
  const std::string buffer = Read(whole);
  EXPECT_EQ(Names(buffer), (std::vector<std::string>{"R5", "R4", "R3"}));
  // The reader's text has blanks for every NUL, and a NUL only at its end.
  EXPECT_EQ(buffer.find('\0'), whole - 1);
  EXPECT_EQ(buffer.find('\x1A'), std::string::npos);
  EXPECT_EQ(buffer.substr(45, 33), "0x20009213 0x00000001 0x00000002 ");
}

// What a reader is shown: the written records only, oldest first, with a
// time of two-digit seconds; the file keeps its three.
TEST_F(ChannelLogTest, WrittenRecordsReadOldestFirstWithAReadableTime) {
  SetLogSize(5);
  const uint32_t whole = 5 * kSlot + 1;
  using Records = std::vector<std::vector<std::string>>;
  EXPECT_EQ(yk::common::WrittenChannelLogRecords(Read(whole)), Records{});
  LogRecords(2);
  EXPECT_EQ(Slot(1).substr(0, 20), "2026/03/04 05:06:007");
  auto record = [](const std::string& name) {
    return std::vector<std::string>{"2026/03/04 05:06:07 " + name, "  0x20009213 0x00000001 0x00000002", "  text",
                                    "  -", "  communications error"};
  };
  const Records two = {record("R1"), record("R2")};
  EXPECT_EQ(yk::common::WrittenChannelLogRecords(Read(whole)), two);
  // Wrapped: the oldest left is R3.
  LogRecords(7);
  const Records wrapped = yk::common::WrittenChannelLogRecords(Read(whole));
  std::vector<std::string> firsts;
  for (const auto& record : wrapped) firsts.push_back(record.front());
  EXPECT_EQ(firsts, (std::vector<std::string>{"2026/03/04 05:06:07 R3", "2026/03/04 05:06:07 R4", "2026/03/04 05:06:07 R5",
                                              "2026/03/04 05:06:07 R6", "2026/03/04 05:06:07 R7"}));
}

TEST_F(ChannelLogTest, UntrustedHeaderSendsTheNextRecordToSlotOne) {
  SetLogSize(3);
  struct Case {
    size_t offset;
    std::string text;  // written with a NUL behind it
  } cases[] = {{30, "0"}, {30, "9"}, {30, "x"}, {21, "5"}, {21, "x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + c.text);
    std::filesystem::remove(LogPath());
    LogRecords(2);  // next is 3
    {
      std::fstream file(LogPath(), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(c.offset));
      file.write(c.text.c_str(), static_cast<std::streamsize>(c.text.size() + 1));
    }
    Log("AFTER");
    EXPECT_EQ(NameInSlot(1), "AFTER");
    EXPECT_EQ(NameInSlot(2), "R2");
    EXPECT_EQ(NextInHeader(), "2");
    EXPECT_EQ(std::string(Slot(0).c_str() + 21), "3");
    EXPECT_EQ(ReadLog().size(), 4 * kSlot + 1);
  }
}

TEST_F(ChannelLogTest, ReaderBuffersOfEveryLength) {
  SetLogSize(100);
  LogRecords(3);
  EXPECT_EQ(LengthQuery(), 100 * kSlot + 1);

  const std::string two = Read(2 * kSlot + 1);
  EXPECT_EQ(Names(two), (std::vector<std::string>{"R3", "R2"}));
  EXPECT_EQ(two.back(), '\0');

  EXPECT_EQ(Read(100), Blanks(99) + '\0');

  // The whole log: three records, then unwritten slots shown blank.
  const std::string whole = Read(100 * kSlot + 1);
  EXPECT_EQ(Names(whole)[0], "R3");
  EXPECT_EQ(Names(whole)[2], "R1");
  EXPECT_EQ(whole.substr(3 * kSlot, 24), kTime + Blanks(4));

  // A buffer of length 0 is not written to at all.
  char sentinel = '#';
  uint32_t zero = 0;
  EXPECT_EQ(xcsGetChannelLogData(&zero, &sentinel, "QM1"), 0u);
  EXPECT_EQ(sentinel, '#');

  // A queue manager nobody knows has no log.
  EXPECT_EQ(LengthQuery("NOSUCH.QMGR"), 0u);
}

TEST_F(ChannelLogTest, ChangedSizeRebuildsTheLogAtTheNextMessage) {
  SetLogSize(100);
  LogRecords(3);
  SetLogSize(50);
  CSCtrl->ListenerPid = static_cast<uint32_t>(yk::os::CurrentPid());
  xcsDisplayMessageForSubpool(0, 0x20009213, Inserts(0, 0, "after"), 0xf0000040);

  EXPECT_EQ(ReadLog().size(), 51 * kSlot + 1);
  EXPECT_EQ(NameInSlot(1), "Listener");
  EXPECT_EQ(Slot(2), kUnwrittenSlot);
  EXPECT_EQ(NextInHeader(), "2");
  EXPECT_EQ(LengthQuery(), 50 * kSlot + 1);
}

TEST_F(ChannelLogTest, NoLogWithoutASizeOrWithOneTooLarge) {
  CSCtrl->ListenerPid = static_cast<uint32_t>(yk::os::CurrentPid());
  for (uint32_t count : {0u, 15123125u}) {
    SCOPED_TRACE(count);
    SetLogSize(count);
    xcsDisplayMessageForSubpool(0, 0x20009213, Inserts(0, 0, "kept"), 0xf0000040);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(LengthQuery(), 0u);
    EXPECT_EQ(Read(100), Blanks(99) + '\0');
    // The message is kept all the same.
    EXPECT_EQ(CSCtrl->ListenerMsgCode, 0x20009213u);
    CSCtrl->ListenerMsgCode = 0;
  }
  // The largest size whose length fits 32 bits is taken.
  SetLogSize(15123124);
  EXPECT_EQ(yk::common::ChannelLogSize(), 15123124u);
}

// A link at the log's name is not followed, whether its file is there or
// not: nothing is written through it and nothing is read from it. Once it
// is gone, the log is made again.
TEST_F(ChannelLogTest, ALinkAtTheLogsNameIsNotFollowed) {
  SetLogSize(3);
  const std::string outside = home() + "/outside";
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    std::filesystem::remove(outside);
    if (exists) std::ofstream(outside) << "kept";
    std::filesystem::create_symlink(outside, LogPath());
    Log("THROUGH.LINK");
    EXPECT_EQ(LengthQuery(), 0u);
    EXPECT_EQ(std::filesystem::exists(outside), exists);
    if (exists) {
      std::ifstream in(outside);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    }
    std::filesystem::remove(LogPath());
  }
  Log("AFTER");
  EXPECT_FALSE(std::filesystem::is_symlink(LogPath()));
  EXPECT_EQ(NameInSlot(1), "AFTER");
}

// A link put at the log's name at any moment, also between the writer's
// look at the name and its open, is never followed: the file it names
// keeps what it held, whatever the writer found at the name each time.
TEST_F(ChannelLogTest, ALinkPutAtTheLogsNameWhileTheLogIsWrittenIsNotFollowed) {
  SetLogSize(3);
  const std::string outside = home() + "/outside";
  { std::ofstream(outside) << "kept"; }
  const std::string file_there = directory_ + "/file.tmp";
  const std::string link_there = directory_ + "/link.tmp";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      std::ofstream(file_there) << "a file";
      std::filesystem::rename(file_there, LogPath());
      std::filesystem::create_symlink(outside, link_there);
      std::filesystem::rename(link_there, LogPath());
    }
  });
  for (int i = 0; i < 1000; ++i) Log("RACE");
  stop.store(true);
  swapper.join();
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST_F(ChannelLogTest, ListenerKeepsItsMessageInTheControlBlock) {
  SetLogSize(10);
  CSCtrl->ListenerPid = static_cast<uint32_t>(yk::os::CurrentPid());
  const std::string long_text(70, 'T');
  xcsDisplayMessageForSubpool(0, 0x20009213, Inserts(7, 8, long_text.c_str(), nullptr, "third"),
                              0xf0000040);

  EXPECT_EQ(CSCtrl->ListenerMsgCode, 0x20009213u);
  EXPECT_EQ(CSCtrl->ListenerMsgInsert1, 7u);
  EXPECT_EQ(CSCtrl->ListenerMsgInsert2, 8u);
  EXPECT_EQ(std::string(CSCtrl->ListenerMsgText1, 64), std::string(63, 'T') + '\0');
  EXPECT_EQ(std::string(CSCtrl->ListenerMsgText2, 64), std::string(64, '\0'));
  EXPECT_EQ(std::string(CSCtrl->ListenerMsgText3, 64), "third" + std::string(59, '\0'));
  EXPECT_EQ(CSCtrl->ListenerStop, 0u);       // the field before the area
  EXPECT_EQ(CSCtrl->UniqueTagCounter, 0u);   // the field after it
  EXPECT_EQ(NameInSlot(1), "Listener");
  EXPECT_EQ(Slot(1).substr(82, 64), std::string(64, 'T'));
}

// A person reading the log sees what a code means: its text takes the
// third text line when the message leaves that line free.
TEST_F(ChannelLogTest, TheCodesTextTakesAFreeThirdTextLine) {
  SetLogSize(8);
  struct Case {
    uint32_t code;
    uint32_t insert1;
    const char* text3;
    std::string third_line;
  } cases[] = {
      {0x20009204, 10061, nullptr, "connection refused"},
      {0x20009221, 0, "", "unrecognised protocol"},
      {0x2080080B, 0, nullptr, "queue manager not available"},
      {0x20009228, 0, nullptr, "responder failed"},  // a code the name tables lack
      {0x20009546, 0x2080080B, nullptr, "unexpected return code 0x2080080B: queue manager not available"},
      {0x20009213, 0, "abc", "abc"},       // the message's own third insert stays
      {0x2000920A, 0, nullptr, "-"},       // a code without a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.third_line);
    const std::string record = yk::common::FormatChannelLogRecord(
        yk::os::LocalTime(yk::os::Now()), "CHANNEL.ONE", c.code, Inserts(c.insert1, 0, "TCP/IP", nullptr, c.text3));
    ASSERT_EQ(record.size(), kSlot);
    EXPECT_EQ(record.substr(82, 6), "TCP/IP");
    EXPECT_EQ(record.substr(150, 1), "-");
    EXPECT_EQ(Trim(record.substr(218, 64)), c.third_line);
  }
}

TEST(CodeTextTest, ACodeIsShownBesideItsText) {
  struct Case {
    uint32_t code;
    uint32_t insert1;
    std::string shown;
  } cases[] = {
      {0x20009208, 0, "0x20009208 (receive failed)"},
      {0x10009226, 0, "0x10009226 (bad listener parameter format)"},
      {0x20009215, 0, "0x20009215 (no communications manager)"},
      {0x00009545, 0, "0x00009545 (disconnect interval expired)"},
      {0x20009508, 0, "0x20009508 (YKCONN failed)"},
      {0x000007F1, 0, "0x000007F1 (no message available)"},
      {0x20007005, 0, "0x20007005 (queue manager running)"},  // lrcE_S_Q_MGR_RUNNING
      {0x20009546, 0x2080080B, "0x20009546 (unexpected return code 0x2080080B: queue manager not available)"},
      {0x20009546, 0, "0x20009546 (unexpected return code)"},
      {0x2000920A, 0, "0x2000920A"},
  };
  for (const Case& c : cases) EXPECT_EQ(yk::common::CodeWithText(c.code, c.insert1), c.shown);
  EXPECT_EQ(yk::common::MessageLine(0x20009204, 10061, 0, {"TCP/IP", "", "connect()"}),
            "0x20009204 (connection refused); inserts 10061, 0, TCP/IP, connect()");
  EXPECT_EQ(yk::common::MessageLine(0x20009546, 0x2080080B, 0, {}),
            "0x20009546 (unexpected return code 0x2080080B: queue manager not available); inserts 0");
}

// A message line goes to a terminal: no byte of a text insert may reach it
// as a control (an escape sequence, a bell, a line end, a C1 control alone
// or in UTF-8, a stray UTF-8 byte), while printable text, well-formed UTF-8
// included, stays as it is.
TEST(CodeTextTest, TextInsertsOfAMessageLineCannotDriveATerminal) {
  struct Case {
    std::string insert;
    std::string shown;
  } cases[] = {
      {"\x1b]0;title\x07", "?]0;title?"},
      {"red\x1b[31m", "red?[31m"},
      {"\x9b" "2J \xc2\x9b" "2J", "?2J ??2J"},
      {"line\r\nnext\x7f", "line??next?"},
      {"stray\xa9 cut\xc3", "stray? cut?"},
      {"/home/jos\xc3\xa9/QMGRS", "/home/jos\xc3\xa9/QMGRS"},
      {"CHANNEL.ONE (1414) ~!", "CHANNEL.ONE (1414) ~!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yk::common::MessageLine(0x20009519, 1000, 0, {c.insert, "", "ZYKRFCDA.DAT"}),
              "0x20009519 (channel not found); inserts 1000, 0, " + c.shown + ", ZYKRFCDA.DAT")
        << c.shown;
  }
}

TEST(HelpIdTest, CodesInText) {
  const std::string line = "2026/03/04 05:06:007 CHAN  0x20009509 0x00000000 0x00000000";
  const int32_t code_at = static_cast<int32_t>(line.find("0x20009509"));
  struct Case {
    std::string text;
    int32_t position;
    uint32_t id;
  } cases[] = {
      {line, code_at + 4, 0x9509},          // inside the word
      {line, code_at, 0x9509},              // at its start
      {line, code_at - 1, 0x9509},          // on the blank before it
      {"rc 0x2000920A here", 5, 1},         // hexadecimal counting is not a known id
      {"rc 0x10009528 here", 5, 0x9528},
      {"rc 0x00000001 here", 5, 1},
      {"rc 0x00000000 here", 5, 0},
      {"rc 0xZZ then 0x20009213", 4, 0x9213},  // a "0x" without digits is passed over
      {"no code in this line", 3, 0},
      {"abc", 0, 0},                        // too short
      {line, -1, 0},
      {line, static_cast<int32_t>(line.size()) - 3, 0},  // in the last four characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.position));
    EXPECT_EQ(xcsConvertTextToHelpId(c.text.c_str(), c.position), c.id);
  }
  EXPECT_EQ(xcsDisplayCopyright(), 0u);
}

}  // namespace
