// Inquire and set through the queue interface, and the definition checks:
// selectors, kinds, and staying within the caller's counts and lengths.
#include <vector>

#include "lib/kernel/attributes.h"
#include "lib/kernel/tests/kernel_fixture.h"

namespace yk::kernel::testing {
namespace {

// Gives each test a connection, a transmission queue QM2 and a remote queue that names QM2. Inq
// and Set return the completion and reason codes as a pair, comparable with kOk or Codes(1, ...)
// for a warning and Codes(2, ...) for a failure.
class AttributesTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    LocalQueueRecord xmit = LocalQueue("QM2");
    xmit.USAGE = kUsageTransmission;
    Define(xmit);
    Define(RemoteQueue("REMOTE.Q", "R", "QM2", ""));
    c_ = Connect();
  }
  // Both limits go through as given, so a test can claim less room than its buffers have, or a
  // negative amount. The selector count comes from the vector; tests of a bad count or a null
  // array call zsqYKINQ directly.
  Codes Inq(YKHOBJ h, std::vector<int32_t> selectors, int32_t intCount, int32_t* ints, int32_t charLength,
            char* chars) {
    int32_t cc, rc;
    zsqYKINQ(c_, h, static_cast<int32_t>(selectors.size()), selectors.data(), intCount, ints, charLength, chars,
             &cc, &rc);
    return {cc, rc};
  }
  // Unlike in Inq, each count here is the true size of what is passed, so a mismatch is made by
  // giving too few values.
  Codes Set(YKHOBJ h, std::vector<int32_t> selectors, std::vector<int32_t> ints, std::string chars = "") {
    int32_t cc, rc;
    zsqYKSET(c_, h, static_cast<int32_t>(selectors.size()), selectors.data(), static_cast<int32_t>(ints.size()),
             ints.data(), static_cast<int32_t>(chars.size()), chars.data(), &cc, &rc);
    return {cc, rc};
  }
  YKHCONN c_ = 0;
};

TEST_F(AttributesTest, SelectorNotForTheQueueType) {
  YKHOBJ h;
  ASSERT_EQ(Open(c_, "REMOTE.Q", YKOO_INQUIRE, &h), kOk);
  char chars[64];
  int32_t value = 0;
  // Only a warning: the character field is filled with asterisks over its whole 64 bytes and the
  // integer becomes -1. Starting value at 0 shows that the call wrote it.
  EXPECT_EQ(Inq(h, {sel::TRIGDATA, sel::MAXDEPTH}, 1, &value, 64, chars), Codes(1, YKRC_SELECTOR_NOT_FOR_TYPE));
  EXPECT_EQ(std::string(chars, 64), std::string(64, '*'));
  EXPECT_EQ(value, -1);
  char rname[48];
  // A character selector needs no integer array, so a null one with count 0 is accepted.
  EXPECT_EQ(Inq(h, {sel::RNAME}, 0, nullptr, 48, rname), kOk);
  EXPECT_EQ(Trim(rname, 48), "R");
}

TEST_F(AttributesTest, InquireStaysWithinCountsAndLengths) {
  YKHOBJ h;
  ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INQUIRE, &h), kOk);
  // The -7 and '#' fillers mark places the call must leave alone.
  int32_t ints[3] = {-7, -7, -7};
  char chars[60];
  std::memset(chars, '#', sizeof chars);
  // Three integer selectors into two places; a 48-character name into 40.
  EXPECT_EQ(Inq(h, {sel::MAXDEPTH, sel::SHARE, sel::DEFSOPT}, 2, ints, 60, chars),
            Codes(1, YKRC_INT_ATTR_COUNT_TOO_SMALL));
  // The values that fit are still delivered: two places take 5000 and 1, and the third selector's
  // value is dropped.
  EXPECT_EQ(ints[0], 5000);
  EXPECT_EQ(ints[1], 1);
  EXPECT_EQ(ints[2], -7);
  EXPECT_EQ(Inq(h, {sel::QNAME}, 0, nullptr, 40, chars), Codes(1, YKRC_CHAR_ATTRS_TOO_SHORT));
  // A name that doesn't fit is left out whole; not even the first 40 characters are written.
  EXPECT_EQ(std::string(chars, 60), std::string(60, '#'));
  // Negative counts take nothing.
  EXPECT_EQ(Inq(h, {sel::MAXDEPTH}, -5, ints, -5, chars), Codes(1, YKRC_INT_ATTR_COUNT_TOO_SMALL));
  EXPECT_EQ(ints[0], 5000);
}

TEST_F(AttributesTest, SelectorCounts) {
  YKHOBJ h;
  ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INQUIRE | YKOO_SET, &h), kOk);
  std::vector<int32_t> many(257, sel::MAXDEPTH);
  std::vector<int32_t> ints(257, -7);
  EXPECT_EQ(Inq(h, many, 257, ints.data(), 0, nullptr), Codes(2, YKRC_SELECTOR_LIMIT_EXCEEDED));
  // Code 2 refuses the whole call, so no value is delivered, unlike the warnings in the test
  // above.
  EXPECT_EQ(ints[0], -7);
  int32_t cc, rc;
  int32_t selector = sel::MAXDEPTH;
  // Inq can send neither a negative count nor a null selector array, hence the direct calls.
  zsqYKINQ(c_, h, -1, &selector, 0, nullptr, 0, nullptr, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), Codes(2, YKRC_SELECTOR_COUNT_ERROR));
  zsqYKINQ(c_, h, 1, nullptr, 0, nullptr, 0, nullptr, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), Codes(2, YKRC_SELECTOR_ERROR));
  zsqYKINQ(c_, h, 1, &selector, 1, nullptr, 0, nullptr, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), Codes(2, YKRC_INT_ATTRS_ARRAY_ERROR));
  EXPECT_EQ(Inq(h, {9999}, 1, ints.data(), 0, nullptr), Codes(2, YKRC_SELECTOR_ERROR));
}

TEST_F(AttributesTest, SetThroughTheQueueInterface) {
  YKHOBJ h;
  ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_SET | YKOO_INQUIRE, &h), kOk);
  // The rows run in order on one handle. Only the last succeeds, and it leaves PUT at 1, which the
  // checks after the loop rely on.
  struct Case {
    std::vector<int32_t> selectors;
    std::vector<int32_t> ints;
    Codes expected;
  } cases[] = {
      {{sel::PUT}, {2}, {2, YKRC_INHIBIT_VALUE_ERROR}},
      {{sel::MAXDEPTH}, {10}, {2, YKRC_SELECTOR_ERROR}},       // administration only
      {{sel::CURDEPTH}, {10}, {2, YKRC_SELECTOR_ERROR}},       // never settable
      {{sel::PUT, sel::GET}, {1}, {2, YKRC_INT_ATTR_COUNT_ERROR}},
      {{sel::TRIGDATA}, {}, {2, YKRC_CHAR_ATTR_LENGTH_ERROR}},
      {{sel::TRIGGER, sel::PUT}, {1, 1}, kOk},
  };
  for (const auto& k : cases) EXPECT_EQ(Set(h, k.selectors, k.ints), k.expected) << k.selectors[0];
  EXPECT_EQ(Inquire(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", sel::PUT), 1);

  // A failed set changes nothing, not even the attributes before the failing one.
  EXPECT_EQ(Set(h, {sel::PUT, sel::GET}, {0, 5}), Codes(2, YKRC_INHIBIT_VALUE_ERROR));
  // The refused call asked for PUT 0 before the bad GET value 5, so a set applied halfway would
  // show 0 here.
  EXPECT_EQ(Inquire(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", sel::PUT), 1);

  YKHOBJ remote;
  ASSERT_EQ(Open(c_, "REMOTE.Q", YKOO_SET, &remote), kOk);
  // GET is a known selector for the local queue above, but not for a remote one.
  EXPECT_EQ(Set(remote, {sel::GET}, {1}), Codes(2, YKRC_SELECTOR_ERROR));
  YKHOBJ noSet;
  ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INQUIRE, &noSet), kOk);
  // The selector and value are valid; what refuses the call is that this handle was opened without
  // YKOO_SET.
  EXPECT_EQ(Set(noSet, {sel::PUT}, {0}), Codes(2, YKRC_NOT_OPEN_FOR_SET));
}

TEST_F(AttributesTest, DefinitionChecks) {
  // A null chars marks an integer attribute and a non-null one a character attribute; error 0
  // means the value is accepted. Rows come in pairs around a limit where there is one: a MAXDEPTH
  // of 640000 passes and 640001 doesn't.
  struct Case {
    int32_t selector;
    int32_t value;
    const char* chars;
    int32_t error;
  } cases[] = {
      {sel::MAXDEPTH, 640000, nullptr, 0},
      {sel::MAXDEPTH, 640001, nullptr, YKRCCF_ATTR_VALUE_ERROR},
      {sel::DEFSOPT, 3, nullptr, YKRCCF_ATTR_VALUE_ERROR},
      {sel::QTYPE, 6, nullptr, 0},
      {sel::QTYPE, 4, nullptr, YKRCCF_ATTR_VALUE_ERROR},
      {sel::TRIGGER, 1, nullptr, YKRCCF_ATTR_VALUE_ERROR},
      {sel::DEADQ, 0, "DLQ", YKRCCF_ATTR_VALUE_ERROR},
      {sel::DEADQ, 0, "", 0},
      {sel::QNAME, 0, "", YKRCCF_OBJECT_NAME_ERROR},
      {sel::QNAME, 0, "GOOD.NAME", 0},
      {sel::INITQ, 0, "BAD NAME", YKRCCF_OBJECT_NAME_ERROR},
      {9999, 0, nullptr, YKRCCF_ATTR_VALUE_ERROR},
  };
  for (const auto& k : cases) {
    char chars[64];
    YKSetField(chars, 64, k.chars != nullptr ? k.chars : "");
    int32_t value = k.value;
    // Accepted rows expect 0, so starting at -1 catches a check that never sets the code.
    int32_t error = -1;
    // Character rows pass a length of 48, integer rows 0, while the integer count is 1 for both.
    AttributeArrays a{1, &k.selector, 1, &value, k.chars != nullptr ? 48 : 0, chars};
    Outcome o = CheckAttrs(a, &error);
    EXPECT_EQ(error, k.error) << k.selector << " " << k.value;
    // The outcome has one general code for every refusal, and the detail is in error: "BAD NAME"
    // gives YKRCCF_OBJECT_NAME_ERROR there but YKRCCF_ATTR_VALUE_ERROR here.
    EXPECT_EQ(o.rc, k.error == 0 ? 0 : YKRCCF_ATTR_VALUE_ERROR);
  }
}

}  // namespace
}  // namespace yk::kernel::testing
