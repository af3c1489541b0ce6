// The error block: which code a block keeps, how texts are stored, what a
// report shows, and the take-over of a conversation's error.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/remote/error_block.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using yk::mca::testing::ChannelLibraryTest;

// The leading hex digit sets the severity the cases below rely on: 0 informational, 1 warning, 2
// error, 4 severe.
constexpr uint32_t kWarning = 0x10009501;
constexpr uint32_t kError = 0x20009513;
constexpr uint32_t kOtherError = 0x20009514;
constexpr uint32_t kInformational = 0x00009002;

// One sequence of codes recorded into a fresh block, in order, and the code the block must hold at
// the end.
struct KeptCase {
  const char* name;
  std::vector<uint32_t> recorded;
  uint32_t kept;
};

class ErrorBlockTest : public ChannelLibraryTest {};

// Only a block holding a warning accepts another code. With kWarning then kError it ends on
// kError, while an informational code holds its place against a later error just as an error does.
TEST_F(ErrorBlockTest, OnlyAWarningGivesWay) {
  const KeptCase cases[] = {
      {"error after a warning replaces it", {kWarning, kError}, kError},
      {"error after an error keeps the first", {kError, kOtherError}, kError},
      {"warning after an error is dropped", {kError, kWarning}, kError},
      {"informational code stays", {kInformational, kError}, kInformational},
      {"warning after a warning replaces it", {kWarning, 0x10009528}, 0x10009528},
      {"severe code is kept", {0x40009000}, 0x40009000},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from a known stop word, so the check after the loop sees only what
    // recording did to it.
    rrxSetTerminate(0);
    rrxErrorBlock block{};
    uint32_t insert = 1;
    for (uint32_t code : c.recorded) {
      // The result is 0 whether the code was kept or dropped, so it cannot tell the two apart;
      // only ReturnCode does.
      EXPECT_EQ(rrxError(&block, code, insert, insert + 1, 0, nullptr, 0, nullptr, 0, nullptr), 0u);
      insert += 10;
    }
    EXPECT_EQ(block.ReturnCode, c.kept);
    // The block's own agent ends on its code; the process's stop word is
    // the programs' alone.
    EXPECT_EQ(rrxGetTerminate(), 0u);
  }
}

// A dropped error must leave no trace. The second call brings a text for the second field, which
// the first left empty, so a length other than 0 there would mean a block mixing two errors.
TEST_F(ErrorBlockTest, TheFirstErrorKeepsItsInserts) {
  rrxErrorBlock block{};
  yk::mca::RecordError(&block, kError, 7, 8, "first");
  yk::mca::RecordError(&block, kOtherError, 9, 10, "second", "two");
  EXPECT_EQ(block.Insert1, 7u);
  EXPECT_EQ(block.Insert2, 8u);
  EXPECT_STREQ(block.Text1, "first");
  EXPECT_EQ(block.Text2Length, 0);
}

// The length is given apart from the text, so a case can claim more or fewer characters than the
// text holds, or a negative count.
struct TextCase {
  const char* name;
  std::string text;
  int32_t length;
  std::string stored;
};

// The length limits the text first and trailing blanks go afterwards; the stored length counts
// what remains. So "abc" with three blanks and length 6 is stored as "abc" with length 3, and 300
// characters end as 255.
TEST_F(ErrorBlockTest, TextsAreCutAndTrimmed) {
  const std::string long_text(300, 'x');
  const TextCase cases[] = {
      {"length 300 stores 255", long_text, 300, std::string(255, 'x')},
      {"trailing blanks are cut", "abc   ", 6, "abc"},
      {"the length cuts the text", "abcdef", 2, "ab"},
      {"a shorter text stops at its NUL", "abc", 50, "abc"},
      {"a negative length counts as 0", "abc", -4, ""},
      {"blanks inside stay", "a b ", 4, "a b"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    rrxErrorBlock block{};
    // The third text gets a valid pointer but length 0, which must store nothing: the length
    // decides, not the pointer.
    rrxError(&block, kError, 0, 0, c.length, c.text.c_str(), c.length, c.text.c_str(), 0,
             c.text.c_str());
    EXPECT_EQ(std::string(block.Text1), c.stored);
    EXPECT_EQ(block.Text1Length, c.stored.size());
    EXPECT_EQ(std::string(block.Text2), c.stored);
    EXPECT_EQ(block.Text3Length, 0);
    EXPECT_EQ(block.Text3[0], '\0');
  }
}

// The error brings one text where the warning had three. The fields it does not fill must be
// emptied, or the warning's "second" and "third" would be reported with the error.
TEST_F(ErrorBlockTest, ARecordedErrorReplacesTheTextsOfTheWarningBeforeIt) {
  rrxErrorBlock block{};
  yk::mca::RecordError(&block, kWarning, 1, 2, "warning text", "second", "third");
  yk::mca::RecordError(&block, kError, 3, 4, "error text");
  EXPECT_STREQ(block.Text1, "error text");
  EXPECT_EQ(block.Text2Length, 0);
  EXPECT_STREQ(block.Text2, "");
  EXPECT_STREQ(block.Text3, "");
}

// What the message display received.
struct Shown {
  uint32_t pool = 0;
  uint32_t code = 0;
  uint32_t insert1 = 0;
  uint32_t insert2 = 0;
  std::string text1;
  uint32_t type = 0;
  int calls = 0;
};
// Global because the display is a plain function without a context argument; the fixture resets it
// before each test.
Shown shown;

uint32_t CapturingDisplay(uint32_t pool, uint32_t code, MessageInserts inserts, uint32_t type) {
  shown.pool = pool;
  shown.code = code;
  shown.insert1 = inserts.Insert1;
  shown.insert2 = inserts.Insert2;
  // A std::string cannot be built from a null pointer, so an absent text is recorded as empty.
  shown.text1 = inserts.Text1 != nullptr ? inserts.Text1 : "";
  shown.type = type;
  ++shown.calls;
  // A value unlike 0, so a test can see that rrxReportError hands the display's result back to its
  // caller.
  return 77;
}

class ReportErrorTest : public ErrorBlockTest {
 protected:
  void SetUp() override {
    ErrorBlockTest::SetUp();
    shown = Shown{};
    yk::mca::SetMessageDisplay(CapturingDisplay);
  }
  void TearDown() override {
    // The registration is not tied to the fixture, so it is taken back before later tests run.
    yk::mca::SetMessageDisplay(nullptr);
    ErrorBlockTest::TearDown();
  }
};

// The internal code moves into the first insert, replacing the 5 recorded there, and the general
// code is shown instead. The second insert and the text pass through unchanged.
TEST_F(ReportErrorTest, AnInternalCodeIsShownAsUnexpected) {
  rrxErrorBlock block{};
  yk::mca::RecordError(&block, 0x20806003, 5, 6, "text");
  EXPECT_EQ(rrxReportError(1, &block, 0xf0000002), 77u);
  EXPECT_EQ(shown.code, rrcE_UNEXPECTED_RETURN_CODE);
  EXPECT_EQ(shown.insert1, 0x20806003u);
  EXPECT_EQ(shown.insert2, 6u);
  EXPECT_EQ(shown.text1, "text");
  EXPECT_EQ(shown.pool, 1u);
  EXPECT_EQ(shown.type, 0xf0000040u);
  EXPECT_EQ(block.ReturnCode, 0u);
  EXPECT_EQ(block.Insert1, 0x20806003u);  // the inserts stay

  // Cleared, so the next error of the work is recorded.
  yk::mca::RecordError(&block, kError);
  EXPECT_EQ(block.ReturnCode, kError);
}

// The code chooses the display type and the switch decides whether anything is shown. The block is
// cleared in either case.
TEST_F(ReportErrorTest, DisplayTypesAndSwitch) {
  struct Case {
    uint32_t code;
    uint32_t display_switch;
    int calls;
    uint32_t type;
  } cases[] = {
      {0x10009501, 0xf0000002, 1, 0x20},        // usage message
      {rrcE_NO_PROTOCOL_SPECIFIED, 0xf0000010, 1, 0x20},
      {kError, 0xf0000002, 1, 0xf0000040},
      {kError, 0, 0, 0},                        // switch 0: cleared, not shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Without this the last row would still see the call and type of the row before it.
    shown = Shown{};
    rrxErrorBlock block{};
    yk::mca::RecordError(&block, c.code);
    rrxReportError(0, &block, c.display_switch);
    EXPECT_EQ(shown.calls, c.calls);
    EXPECT_EQ(shown.type, c.type);
    EXPECT_EQ(block.ReturnCode, 0u);
  }
  // A block without a code shows nothing and returns 0. The call count is still 0 here because the
  // last row shows nothing; a row that is shown, placed last, would need a reset first.
  rrxErrorBlock empty{};
  EXPECT_EQ(rrxReportError(0, &empty, 0xf0000002), 0u);
  EXPECT_EQ(shown.calls, 0);
}

TEST_F(ErrorBlockTest, TakingOverAConversationsError) {
  rrxErrorBlock conversation{};
  std::memcpy(conversation.EyeCatcher, "RERR", 4);
  yk::mca::RecordError(&conversation, rrcE_COMMUNICATIONS_ERROR, 11, 0, "TCP/IP");

  // Over a warning: taken over whole, and the conversation's block cleared.
  yk::mca::RecordError(&work_.Error, kWarning);
  // The result is 0 both when the error moves and when it does not, so the checks look at the two
  // blocks.
  EXPECT_EQ(yk::mca::TakeOverCommsError(&work_, &conversation), 0u);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_COMMUNICATIONS_ERROR);
  EXPECT_EQ(work_.Error.Insert1, 11u);
  EXPECT_STREQ(work_.Error.Text1, "TCP/IP");
  EXPECT_EQ(conversation.ReturnCode, 0u);
  EXPECT_EQ(conversation.TakenOver, 1u);

  // Over an error: nothing moves.
  yk::mca::RecordError(&conversation, 0x20009219, 0, 0, "later");
  EXPECT_EQ(yk::mca::TakeOverCommsError(&work_, &conversation), 0u);
  EXPECT_EQ(work_.Error.Insert1, 11u);
  EXPECT_EQ(conversation.ReturnCode, 0x20009219u);

  // The work area's own block is never copied onto itself.
  rrxWorkArea other;
  rrxPrepareWorkArea(&other, -1);
  // Source and target are the same block here; TakenOver staying 0 shows that it was not treated
  // as a conversation's.
  EXPECT_EQ(yk::mca::TakeOverCommsError(&other, &other.Error), 0u);
  EXPECT_EQ(other.Error.TakenOver, 0u);
  EXPECT_EQ(rriCommsError(&other), 0u);
}

TEST_F(ErrorBlockTest, APreparedWorkAreaHoldsTheFixedValues) {
  rrxWorkArea work;
  // Fills the area with a non-zero pattern, so a field that preparing leaves untouched cannot pass
  // for a zero that was set.
  std::memset(static_cast<void*>(&work), 0x5A, sizeof work);
  rrxPrepareWorkArea(&work, 7, "QM1");
  EXPECT_EQ(std::string(work.EyeCatcher, 4), "RWRK");
  // The name is padded with blanks to its full width: 3 characters and 45 blanks make 48, with no
  // NUL.
  EXPECT_EQ(std::string(work.QMgrName, 48), "QM1" + std::string(45, ' '));
  EXPECT_EQ(work.Hconn, 7);
  EXPECT_EQ(work.Hpool, 0);
  EXPECT_EQ(work.Error.ReturnCode, 0u);
  EXPECT_EQ(work.StatusTable, nullptr);
  EXPECT_EQ(work.StatusMutexDepth, 0);
  EXPECT_EQ(work.RequesterUserId[0], 0);
  const cccChannelsConfig& config = work.ChannelsConfig;
  EXPECT_EQ(config.Parsed, 0);
  EXPECT_EQ(config.RetryAll, 1);
  EXPECT_EQ(config.MaxActiveGiven, 0);
  EXPECT_EQ(config.Convert, 1);
  EXPECT_EQ(config.MaxChannels, -1);
  EXPECT_EQ(config.BindType, -1);
}

// A program that links the library's objects loads libykmca.so as well
// (here at the latest by name): each exported word still exists once, the
// one the library's code binds to is the one the program's agent uses, so
// what the agent sets the library reads.
TEST(ExportedWords, ExistOnceInAProgramThatAlsoLoadsTheLibrary) {
  void* library = dlopen("libykmca.so", RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  // Equal addresses prove there is one word; equal values could also come from two separate
  // copies.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "rrxTerminate"), static_cast<void*>(&rrxTerminate));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "StatusTable"), static_cast<void*>(&StatusTable));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "hStatusSem"), static_cast<void*>(&hStatusSem));
  auto* library_word = static_cast<uint32_t*>(dlsym(RTLD_DEFAULT, "rrxTerminate"));
  // The checks above do not end the test on failure, so a missing symbol must not be dereferenced
  // here.
  if (library_word != nullptr) {
    rrxSetTerminate(rrcI_CHANNEL_CLOSED);
    EXPECT_EQ(*library_word, rrcI_CHANNEL_CLOSED);
    // The word is shared by the whole process, so it is set back for the tests that follow.
    rrxSetTerminate(0);
  }
  dlclose(library);
}

}  // namespace
