// The connection's name list: define, inquire and delete with selector
// kind 64.
#include "lib/kernel/admin_tests/admin_fixture.h"

namespace yk::kernel::admin_testing {
namespace {

class NameListTest : public AdminTest {
 protected:
  // Selector 1 carries the kind to list and 2001 the name pattern, in that order, so errors[0]
  // belongs to the kind and errors[1] to the pattern.
  Codes DefineList(const std::string& generic, int32_t kind = 1, std::vector<int32_t>* errors = nullptr,
                   const std::string& list = "LIST") {
    return Define(conn, kSelectorKindNameList, list, Attrs().Int(1, kind).Name(2001, generic), "", 0, errors);
  }
  // The default selectors return the kind in ints[0], the number of names in ints[1], and the
  // names themselves in `chars`, 48 characters each.
  Codes InquireList(std::vector<int32_t>* ints, std::string* chars, std::vector<int32_t> selectors = {1, 2, 2001},
                    const std::string& list = "LIST") {
    return Inq(conn, kSelectorKindNameList, list, selectors, ints, chars);
  }
  // Does not check the length: `chars` must hold at least count * 48 characters, so tests assert
  // the count first.
  std::vector<std::string> Names(const std::string& chars, int32_t count) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(Trim(chars.data() + i * 48, 48));
    return names;
  }
};

TEST_F(NameListTest, ListsEveryQueueSortedByName) {
  for (const char* name : {"ZED", "ALPHA", "AB.ONE", "MID"}) ASSERT_EQ(DefineLocal(conn, name), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "ABALIAS", AliasQueueAttrs("ZED")), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindModel, "MODEL", ModelQueueAttrs()), kOk);
  // A temporary dynamic queue is not listed.
  YKHOBJ dynamic = -1;
  ASSERT_EQ(Open(conn, "MODEL", YKOO_INPUT_SHARED, &dynamic), kOk);

  ASSERT_EQ(DefineList("*"), kOk);
  std::vector<int32_t> ints(2, -1);
  // Four local queues, the alias and the model make six names, 288 characters. The room is exact,
  // so a listed dynamic queue would not fit.
  std::string chars(6 * 48, '?');
  ASSERT_EQ(InquireList(&ints, &chars), kOk);
  EXPECT_EQ(ints[0], 1);
  ASSERT_EQ(ints[1], 6);
  // The order is by character code: '.' sorts before 'A', which puts "AB.ONE" ahead of "ABALIAS".
  EXPECT_EQ(Names(chars, 6), (std::vector<std::string>{"AB.ONE", "ABALIAS", "ALPHA", "MID", "MODEL", "ZED"}));

  EXPECT_EQ(DefineList("*"), Failed(YKRCCF_OBJECT_ALREADY_EXISTS));
  EXPECT_EQ(Delete(conn, kSelectorKindNameList, "OTHER"), Failed(YKRC_UNKNOWN_OBJECT_NAME));
  EXPECT_EQ(Delete(conn, kSelectorKindNameList, "LIST"), kOk);
  EXPECT_EQ(InquireList(&ints, &chars), Failed(YKRC_UNKNOWN_OBJECT_NAME));

  // A generic prefix and a kind.
  ASSERT_EQ(DefineList("AB*", static_cast<int32_t>(kSelectorKindLocal)), kOk);
  ASSERT_EQ(InquireList(&ints, &chars), kOk);
  EXPECT_EQ(ints[0], static_cast<int32_t>(kSelectorKindLocal));
  ASSERT_EQ(ints[1], 1);
  // "ABALIAS" matches the prefix too, but it is an alias and the kind admits only local queues.
  EXPECT_EQ(Names(chars, 1), std::vector<std::string>{"AB.ONE"});
}

TEST_F(NameListTest, TheBufferMustHoldEveryName) {
  for (const char* name : {"Q1", "Q2", "Q3"}) ASSERT_EQ(DefineLocal(conn, name), kOk);
  ASSERT_EQ(DefineList("Q*"), kOk);
  // Room for two names where three need 144 characters. The call must fail without storing the two
  // that would fit.
  std::string chars(96, '?');
  EXPECT_EQ(InquireList(nullptr, &chars, {2001}), Failed(YKRC_CHAR_ATTRS_TOO_SHORT));
  EXPECT_EQ(chars, std::string(96, '?'));
  chars.assign(144, '?');
  ASSERT_EQ(InquireList(nullptr, &chars, {2001}), kOk);
  EXPECT_EQ(Names(chars, 3), (std::vector<std::string>{"Q1", "Q2", "Q3"}));
  chars.assign(200, '?');
  ASSERT_EQ(InquireList(nullptr, &chars, {2001}), kOk);
  // The 56 characters past the third name stay untouched rather than being blanked.
  EXPECT_EQ(chars.substr(144), std::string(56, '?'));

  std::vector<int32_t> ints(1, -1);
  EXPECT_EQ(InquireList(&ints, nullptr, {2, 1}), Failed(YKRC_INT_ATTR_COUNT_TOO_SMALL));
  // Unlike the names, integers are stored as far as there is room: the count was asked for first
  // and arrives although the call fails for want of a second entry.
  EXPECT_EQ(ints[0], 3);
  ints.assign(2, -1);
  EXPECT_EQ(InquireList(&ints, nullptr, {2, 3}), Failed(YKRC_SELECTOR_ERROR));
  // A bad selector is found before anything is stored; otherwise the count, asked for first, would
  // already be in ints[0].
  EXPECT_EQ(ints, (std::vector<int32_t>{-1, -1}));
}

TEST_F(NameListTest, DefinitionFailures) {
  std::vector<int32_t> errors;
  EXPECT_EQ(DefineList("A*B", 1, &errors), Failed(YKRCCF_OBJECT_NAME_ERROR));
  EXPECT_EQ(errors, (std::vector<int32_t>{0, YKRCCF_OBJECT_NAME_ERROR}));
  // The empty pattern arrives as 48 blanks, which is refused rather than taken to match every
  // name.
  EXPECT_EQ(DefineList("", 1, &errors), Failed(YKRCCF_OBJECT_NAME_ERROR));
  EXPECT_EQ(DefineList("*", 3, &errors), Failed(YKRCCF_ATTR_VALUE_ERROR));
  EXPECT_EQ(errors, (std::vector<int32_t>{YKRCCF_ATTR_VALUE_ERROR, 0}));
  // The two selectors in the other order.
  EXPECT_EQ(Define(conn, kSelectorKindNameList, "LIST", Attrs().Name(2001, "*").Int(1, 1)), kOk);
  // Removes the list so that the cases below, and the inquiry after them, start without one.
  EXPECT_EQ(Delete(conn, kSelectorKindNameList, "LIST"), kOk);

  struct Case {
    const char* what;
    Attrs attrs;
    int32_t reason;
  };
  // The last three cases give two selectors each, so they get past the count check and fail for
  // the reason they name.
  const Case cases[] = {
      {"one selector", Attrs().Int(1, 1), YKRC_SELECTOR_COUNT_ERROR},
      {"three selectors", Attrs().Int(1, 1).Name(2001, "*").Int(2, 0), YKRC_SELECTOR_COUNT_ERROR},
      {"repeated selector", Attrs().Int(1, 1).Int(1, 1), YKRC_SELECTOR_ERROR},
      {"another selector", Attrs().Int(1, 1).Int(2, 1), YKRC_SELECTOR_ERROR},
      {"a name of another length", Attrs().Int(1, 1).Text(2001, "*", 47), YKRC_CHAR_ATTR_LENGTH_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Define(conn, kSelectorKindNameList, "LIST", c.attrs), Failed(c.reason));
  }
  // The unknown name shows that none of the refused definitions left a list behind.
  EXPECT_EQ(InquireList(nullptr, nullptr, {}), Failed(YKRC_UNKNOWN_OBJECT_NAME));
}

TEST_F(NameListTest, EachConnectionHasItsOwn) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(DefineList("*"), kOk);
  const YKHCONN other = Connect();
  std::vector<int32_t> ints(1, -1);
  EXPECT_EQ(Inq(other, kSelectorKindNameList, "LIST", {2}, &ints, nullptr), Failed(YKRC_UNKNOWN_OBJECT_NAME));
  // The same list name is accepted here while `conn` still holds its own; a shared list would give
  // the already-exists reason seen earlier.
  EXPECT_EQ(Define(other, kSelectorKindNameList, "LIST", Attrs().Int(1, 1).Name(2001, "*")), kOk);
  EXPECT_EQ(Inq(other, kSelectorKindNameList, "LIST", {2}, &ints, nullptr), kOk);
  EXPECT_EQ(ints[0], 1);

  // A disconnect frees the list: the next connection given that entry has none.
  YKHCONN leaving = other;
  int32_t cc = -1, rc = -1;
  zsqYKDISC(&leaving, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);
  // The new connection must receive the same handle. With a different one, the unknown name below
  // would not show that the old list was freed.
  ASSERT_EQ(Connect(), other);
  EXPECT_EQ(Inq(other, kSelectorKindNameList, "LIST", {2}, &ints, nullptr), Failed(YKRC_UNKNOWN_OBJECT_NAME));
}

}  // namespace
}  // namespace yk::kernel::admin_testing
