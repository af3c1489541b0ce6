// Object administration: define, change, inquire, delete, purge and
// statistics of queues and of the queue manager.
#include <atomic>
#include <regex>
#include <thread>

#include "lib/kernel/admin_tests/admin_fixture.h"
#include "lib/os/clock.h"

namespace yk::kernel::admin_testing {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The two trailing blanks bring the ten characters of the date to 12, the length at which the
// tests inquire CRDATE, so the result compares directly with the attribute text. The moduli hold
// each part of an ordinary date to its digits: 4+1+2+1+2+2 is 12 characters, and the NUL still
// fits in the 16 bytes.
std::string LocalDate() {
  const auto t = os::LocalTime(os::Now());
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d  ", t.year % 10000, t.month % 100, t.day % 100);
  return text;
}

// Without a like object nothing can supply a missing attribute, so the whole list must be given. A
// local queue takes 30 selectors: one dropped gives 29, one added gives 31, and both are refused
// with the like-object reason although no like object is named.
TEST_F(AdminTest, DefineWithoutALikeObjectGivesEveryAttribute) {
  Attrs tooFew = LocalQueueAttrs();
  tooFew.DropLastInt();
  Attrs tooMany = LocalQueueAttrs();
  tooMany.Int(sel::DEFTYPE, kDefTypePermanentDynamic);
  ASSERT_EQ(tooFew.count(), 29);
  ASSERT_EQ(tooMany.count(), 31);
  EXPECT_EQ(Define(conn, kSelectorKindLocal, "Q1", tooFew), Failed(YKRCCF_LIKE_OBJECT_WRONG_TYPE));
  EXPECT_EQ(Define(conn, kSelectorKindLocal, "Q1", tooMany), Failed(YKRCCF_LIKE_OBJECT_WRONG_TYPE));

  ASSERT_EQ(LocalQueueAttrs().count(), 30);
  ASSERT_EQ(Define(conn, kSelectorKindLocal, "Q1", LocalQueueAttrs()), kOk);
  EXPECT_EQ(InqInt(conn, "Q1", sel::QTYPE), kQTypeLocal);
  EXPECT_EQ(InqInt(conn, "Q1", sel::DEFTYPE), kDefTypePredefined);
  EXPECT_EQ(InqInt(conn, "Q1", sel::MAXDEPTH), 5000);
  // These three are counters of the queue's use and not attributes of the definition, so a new
  // queue starts them at 0.
  for (int32_t selector : {sel::IPPROCS, sel::OPPROCS, sel::CURDEPTH}) EXPECT_EQ(InqInt(conn, "Q1", selector), 0);
  EXPECT_EQ(InqText(conn, kSelectorKindLocal, "Q1", sel::CRDATE, 12), LocalDate());
  // The time is stamped as hh.mm.ss with dots, eight characters in all. Only its form is checked,
  // since the second of the definition is not known here.
  EXPECT_TRUE(std::regex_match(InqText(conn, kSelectorKindLocal, "Q1", sel::CRTIME, 8),
                               std::regex(R"([0-2][0-9]\.[0-5][0-9]\.[0-5][0-9])")));

  // The other kinds: model 30, alias 7, remote 8.
  EXPECT_EQ(Define(conn, kSelectorKindModel, "M1", ModelQueueAttrs()), kOk);
  // A model's definition type tells what an open of it creates, so it differs from the predefined
  // type that the local queue reported above.
  EXPECT_EQ(InqInt(conn, "M1", sel::DEFTYPE), kDefTypeTemporaryDynamic);
  Attrs alias = AliasQueueAttrs("Q1");
  EXPECT_EQ(alias.count(), 7);
  EXPECT_EQ(Define(conn, kSelectorKindAlias, "A1", alias), kOk);
  Attrs remote = RemoteQueueAttrs("THEIRS", "QM2", "XQ");
  EXPECT_EQ(remote.count(), 8);
  EXPECT_EQ(Define(conn, kSelectorKindRemote, "R1", remote), kOk);
  // One selector is far from the seven of an alias, and the refusal has the same reason as for the
  // local queue, so the completeness check covers the other kinds too.
  EXPECT_EQ(Define(conn, kSelectorKindAlias, "A2", Attrs().Int(sel::GET, 0)), Failed(YKRCCF_LIKE_OBJECT_WRONG_TYPE));
}

// The right number of selectors does not make a definition complete when
// one of them stands in the place of another: the attribute left out would
// keep the empty record's 0, which no check lets through (SCOPE 0 here).
TEST_F(AdminTest, DefineWithoutALikeObjectNamesEachAttributeOnce) {
  // Renames one selector and leaves the count and the values alone, so the value that belonged to
  // the left-out attribute is now read as a second value of the given one. The attributes come in
  // by value, so the caller's are untouched. The selector to leave out must be in the list,
  // because the result of the search is written through unchecked.
  const auto inPlaceOf = [](Attrs attrs, int32_t left, int32_t given) {
    *std::find(attrs.selectors.begin(), attrs.selectors.end(), left) = given;
    return attrs;
  };
  struct Case {
    const char* what;
    uint32_t kind;
    Attrs attrs;
  };
  // Each row keeps the count right for its kind, so only the check for repeated or foreign
  // selectors can refuse it. The DEFTYPE row first puts a definition type under SCOPE, so that
  // after the renaming the entry carries a value of the kind its selector expects.
  const Case cases[] = {
      {"a local queue's SHARE twice", kSelectorKindLocal, inPlaceOf(LocalQueueAttrs(), sel::SCOPE, sel::SHARE)},
      {"a local queue's DEFTYPE, which is always 1", kSelectorKindLocal,
       inPlaceOf(LocalQueueAttrs().Replace(sel::SCOPE, kDefTypePermanentDynamic), sel::SCOPE, sel::DEFTYPE)},
      {"a model queue's HARDENBO twice", kSelectorKindModel, inPlaceOf(ModelQueueAttrs(), sel::QSVCIEV, sel::HARDENBO)},
      {"an alias queue's GET twice", kSelectorKindAlias, inPlaceOf(AliasQueueAttrs("Q1"), sel::SCOPE, sel::GET)},
      {"a remote queue's PUT twice", kSelectorKindRemote,
       inPlaceOf(RemoteQueueAttrs("THEIRS", "QM2", "XQ"), sel::SCOPE, sel::PUT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Define(conn, c.kind, "INCOMPLETE", c.attrs), Failed(YKRCCF_LIKE_OBJECT_WRONG_TYPE));
    // An inquiry with no selectors and no buffers serves as a plain test for existence: the
    // unknown-name reason shows that the refused definition left no object behind.
    EXPECT_EQ(Inq(conn, kSelectorKindAnyQueue, "INCOMPLETE", {}, nullptr, nullptr), Failed(YKRC_UNKNOWN_OBJECT_NAME));
  }
}

TEST_F(AdminTest, DefineFailures) {
  // Q1 and A1 must exist before the table runs: its rows use them as the name already taken, as
  // the object to replace and as the like object.
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "A1", AliasQueueAttrs("Q1")), kOk);
  struct Case {
    const char* what;
    uint32_t kind;
    std::string name;
    Attrs attrs;
    std::string like;
    int32_t replace;
    Codes expected;
  };
  // Each row is built around one flaw, so the reason expected belongs to that flaw. Replace set to
  // 1 lifts the refusal of an existing name but not the rule that the type stays the same. The
  // rows with a like object may give a partial list, since the like object supplies the rest.
  const Case cases[] = {
      {"existing name", kSelectorKindLocal, "Q1", LocalQueueAttrs(), "", 0, Failed(YKRCCF_OBJECT_ALREADY_EXISTS)},
      {"replace by another type", kSelectorKindAlias, "Q1", AliasQueueAttrs("A1"), "", 1,
       Failed(YKRCCF_OBJECT_WRONG_TYPE)},
      {"like object of another type", kSelectorKindAlias, "A2", Attrs(), "Q1", 0,
       Failed(YKRCCF_LIKE_OBJECT_WRONG_TYPE)},
      {"any-queue kind", kSelectorKindAnyQueue, "Q2", LocalQueueAttrs(), "", 0, Failed(YKRC_OBJECT_TYPE_ERROR)},
      {"queue-manager kind", kSelectorKindQMgr, "Q2", LocalQueueAttrs(), "", 0, Failed(YKRC_OBJECT_TYPE_ERROR)},
      {"unknown kind", 7, "Q2", LocalQueueAttrs(), "", 0, Failed(YKRC_OBJECT_TYPE_ERROR)},
      {"blank inside the name", kSelectorKindLocal, "Q 2", LocalQueueAttrs(), "", 0,
       Failed(YKRCCF_OBJECT_NAME_ERROR)},
      {"character outside the name set", kSelectorKindLocal, "Q-2", LocalQueueAttrs(), "", 0,
       Failed(YKRCCF_OBJECT_NAME_ERROR)},
      {"blank name", kSelectorKindLocal, "", LocalQueueAttrs(), "", 0, Failed(YKRCCF_OBJECT_NAME_ERROR)},
      {"value out of range", kSelectorKindLocal, "Q2", LocalQueueAttrs().Replace(sel::MAXDEPTH, 640001), "", 0,
       Failed(YKRCCF_ATTR_VALUE_ERROR)},
      {"selector not of the type", kSelectorKindAlias, "A2", Attrs().Int(sel::MAXDEPTH, 5), "A1", 0,
       Failed(YKRC_SELECTOR_NOT_FOR_TYPE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Define(conn, c.kind, c.name, c.attrs, c.like, c.replace), c.expected);
  }
  // Nothing of the failed definitions was made.
  for (const char* name : {"Q2", "A2"})
    EXPECT_EQ(Inq(conn, kSelectorKindAnyQueue, name, {}, nullptr, nullptr), Failed(YKRC_UNKNOWN_OBJECT_NAME));

  // Receives one code for each selector, so that a caller who gets the single overall reason can
  // find out which attribute caused it.
  std::vector<int32_t> errors;
  ASSERT_EQ(Define(conn, kSelectorKindLocal, "Q2", LocalQueueAttrs().Replace(sel::MAXDEPTH, 640001), "", 0, &errors),
            Failed(YKRCCF_ATTR_VALUE_ERROR));
  const Attrs attrs = LocalQueueAttrs();
  // Entry i belongs to selector i of the list passed in. With MAXDEPTH as the only bad value, its
  // position holds the value error and the other positions hold 0.
  for (size_t i = 0; i < errors.size(); ++i)
    EXPECT_EQ(errors[i], attrs.selectors[i] == sel::MAXDEPTH ? YKRCCF_ATTR_VALUE_ERROR : 0) << i;

  // A selector that does not match an object's type with the wrong selector
  // and an object selector that is not one.
  LpiObjectSelector s = Selector(kSelectorKindLocal, "Q3");
  // The Define helper takes a kind and a name and not a selector, so a selector with another
  // version has to go to spiSPIDefine directly.
  s.version = 2;
  // Neither -1 is a code these tests expect, so a verb that returned without setting its codes
  // would show up as a mismatch.
  Codes codes{-1, -1};
  const Attrs full = LocalQueueAttrs();
  spiSPIDefine(conn, 0, &s, "", full.count(), full.selectors.data(), static_cast<int32_t>(full.ints.size()),
               full.ints.data(), static_cast<int32_t>(full.chars.size()), full.chars.data(), nullptr, &codes.first,
               &codes.second);
  EXPECT_EQ(codes, Failed(lpiRC_OBJECT_SELECTOR_ERROR));
  // The same attributes are complete and valid for a local queue, which leaves the connection
  // handle as the reason for the refusal, both above the valid handles and below zero.
  EXPECT_EQ(Define(65, kSelectorKindLocal, "Q3", full), Failed(YKRC_HCONN_ERROR));
  EXPECT_EQ(Define(-1, kSelectorKindLocal, "Q3", full), Failed(YKRC_HCONN_ERROR));
}

TEST_F(AdminTest, DefineLikeCopiesAndReplaceKeepsWhatTheQueueHolds) {
  ASSERT_EQ(Define(conn, kSelectorKindLocal, "Q1", LocalQueueAttrs().Replace(sel::MAXDEPTH, 42)), kOk);
  // The stamps are read before the clock moves, since they are what the copy must differ from and
  // the replaced queue must keep.
  const std::string date = InqText(conn, kSelectorKindLocal, "Q1", sel::CRDATE, 12);
  const std::string time = InqText(conn, kSelectorKindLocal, "Q1", sel::CRTIME, 8);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(conn, h, "kept"), kOk);
  ASSERT_EQ(Close(conn, &h), kOk);
  // Thirty hours pass midnight from any starting time, so a new stamp has another date: 00:00
  // leads to 06:00 the next day, 23:00 to 05:00 two days on. The time of day moves by about six
  // hours as well, so a renewed CRTIME would also be noticed.
  os::AdvanceClockForTests(hours(30));

  // Like: the copy takes the attributes, not the contents or the stamp.
  ASSERT_EQ(Define(conn, kSelectorKindLocal, "Q2", Attrs(), "Q1"), kOk);
  EXPECT_EQ(InqInt(conn, "Q2", sel::MAXDEPTH), 42);
  // The source holds one message at this point, so a depth of 0 shows that the copy did not take
  // over its count.
  EXPECT_EQ(InqInt(conn, "Q2", sel::CURDEPTH), 0);
  EXPECT_NE(InqText(conn, kSelectorKindLocal, "Q2", sel::CRDATE, 12), date);

  // Replace: new attributes, the old stamp and depth.
  ASSERT_EQ(Define(conn, kSelectorKindLocal, "Q1", Attrs().Int(sel::MAXDEPTH, 7), "Q1", 1), kOk);
  // The replacement named Q1 as its own like object, which is why one selector was enough: the
  // other attributes came from the queue as it stood.
  EXPECT_EQ(InqInt(conn, "Q1", sel::MAXDEPTH), 7);
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 1);
  EXPECT_EQ(InqText(conn, kSelectorKindLocal, "Q1", sel::CRDATE, 12), date);
  EXPECT_EQ(InqText(conn, kSelectorKindLocal, "Q1", sel::CRTIME, 8), time);

  // Both reached the store.
  Restart();
  EXPECT_EQ(InqInt(conn, "Q1", sel::MAXDEPTH), 7);
  // The depth is counted again from what the store holds, so 1 means that the message outlived
  // both the replacement of its queue and the restart.
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 1);
  EXPECT_EQ(InqInt(conn, "Q2", sel::MAXDEPTH), 42);
}

TEST_F(AdminTest, InquireOfSelectorsNotOfTheType) {
  ASSERT_EQ(Define(conn, kSelectorKindRemote, "R1", RemoteQueueAttrs("THEIRS", "QM2", "")), kOk);
  std::vector<int32_t> ints(1, 0);
  // Room for the two character attributes asked for below, 64 bytes for TRIGDATA and 48 for RNAME.
  // The question marks would remain visible in any part the inquiry did not write.
  std::string chars(64 + 48, '?');
  // Any queue kind inquires any queue, also with another queue kind.
  for (uint32_t kind : {kSelectorKindAnyQueue, kSelectorKindLocal}) {
    // Selectors that a remote definition lacks give a warning and not a failure, and the ones it
    // has are still answered. The missing ones keep their place in the output: 64 asterisks for
    // TRIGDATA and -1 for MAXDEPTH, so RNAME still starts at offset 64.
    EXPECT_EQ(Inq(conn, kind, "R1", {sel::TRIGDATA, sel::MAXDEPTH, sel::RNAME}, &ints, &chars),
              Codes(1, YKRC_SELECTOR_NOT_FOR_TYPE));
    EXPECT_EQ(chars, std::string(64, '*') + Padded("THEIRS"));
    EXPECT_EQ(ints[0], -1);
  }
  // 257 selectors are refused before anything is written.
  std::vector<int32_t> many(257, sel::MAXDEPTH);
  // MAXDEPTH would be answered with -1 for a remote definition, so the fives can only remain if
  // the refusal came before any output.
  std::vector<int32_t> out(257, 5);
  EXPECT_EQ(Inq(conn, kSelectorKindAnyQueue, "R1", many, &out, nullptr), Failed(YKRC_SELECTOR_LIMIT_EXCEEDED));
  EXPECT_EQ(out, std::vector<int32_t>(257, 5));
  EXPECT_EQ(Inq(conn, kSelectorKindAnyQueue, "NONE", {sel::MAXDEPTH}, &ints, nullptr),
            Failed(YKRC_UNKNOWN_OBJECT_NAME));
}

// Inquire, change and define take the same counts, arrays and lengths, so each faulty set goes
// through all three and must give the same reason from each.
TEST_F(AdminTest, CountsAndLengthsAreCheckedBeforeUse) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  const LpiObjectSelector s = Selector(kSelectorKindLocal, "Q1");
  int32_t selectors[] = {sel::MAXDEPTH};
  int32_t ints[] = {7};
  char chars[48] = {};
  struct Case {
    const char* what;
    int32_t selectorCount;
    const int32_t* selectors;
    int32_t intCount;
    int32_t* ints;
    int32_t charLength;
    char* chars;
    int32_t reason;
  };
  // One argument is wrong in each row. The row with 257 selectors passes an array of a single
  // element, so the limit has to be applied to the count before the array is read; the null rows
  // likewise claim one entry, or 48 characters, that must not be fetched.
  const Case cases[] = {
      {"negative selector count", -1, selectors, 1, ints, 0, chars, YKRC_SELECTOR_COUNT_ERROR},
      {"257 selectors", 257, selectors, 1, ints, 0, chars, YKRC_SELECTOR_LIMIT_EXCEEDED},
      {"no selector array", 1, nullptr, 1, ints, 0, chars, YKRC_SELECTOR_ERROR},
      {"negative integer count", 1, selectors, -1, ints, 0, chars, YKRC_INT_ATTR_COUNT_ERROR},
      {"no integer array", 1, selectors, 1, nullptr, 0, chars, YKRC_INT_ATTRS_ARRAY_ERROR},
      {"negative character length", 1, selectors, 1, ints, -48, chars, YKRC_CHAR_ATTR_LENGTH_ERROR},
      {"no character buffer", 1, selectors, 1, ints, 48, nullptr, YKRC_CHAR_ATTRS_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Codes codes{-1, -1};
    spiSPIInq1(conn, &s, c.selectorCount, c.selectors, c.intCount, c.ints, c.charLength, c.chars, &codes.first,
               &codes.second);
    EXPECT_EQ(codes, Failed(c.reason)) << "inquire";
    spiSPISet1(conn, &s, 0, c.selectorCount, c.selectors, c.intCount, c.ints, c.charLength, c.chars, nullptr,
               &codes.first, &codes.second);
    EXPECT_EQ(codes, Failed(c.reason)) << "change";
    // Replace is 1 and Q1 is its own like object, so neither the existing name nor a partial list
    // can be the cause of the refusal.
    spiSPIDefine(conn, 1, &s, "Q1", c.selectorCount, c.selectors, c.intCount, c.ints, c.charLength, c.chars,
                 nullptr, &codes.first, &codes.second);
    EXPECT_EQ(codes, Failed(c.reason)) << "define";
  }
  // The integer array held 7 in the rows that passed one, so the unchanged 5000 shows that no
  // refused change or replacement got as far as applying it.
  EXPECT_EQ(InqInt(conn, "Q1", sel::MAXDEPTH), 5000);
  // More integers than selectors, and a character length beyond what the
  // selectors can use, are read only as far as the selectors go.
  std::vector<int32_t> lots(1000, 9);
  std::string text(100000, ' ');
  Codes codes{-1, -1};
  // One selector consumes one integer, so lots[0] is used and the other 999 are ignored. MAXDEPTH
  // is no character attribute, so none of the 100000 characters are needed.
  spiSPISet1(conn, &s, 0, 1, selectors, static_cast<int32_t>(lots.size()), lots.data(),
             static_cast<int32_t>(text.size()), text.data(), nullptr, &codes.first, &codes.second);
  EXPECT_EQ(codes, kOk);
  EXPECT_EQ(InqInt(conn, "Q1", sel::MAXDEPTH), 9);
}

TEST_F(AdminTest, DeleteAndPurge) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "A1", AliasQueueAttrs("Q1")), kOk);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(conn, h, "one"), kOk);
  // The last argument asks for the messages to be discarded along with the queue. That does not
  // help against an open handle, even one of the same connection.
  EXPECT_EQ(Delete(conn, kSelectorKindLocal, "Q1", 1), Failed(YKRCCF_OBJECT_OPEN));
  Codes codes{-1, -1};
  const LpiObjectSelector q1 = Selector(kSelectorKindLocal, "Q1");
  spiSPIPurge(conn, &q1, &codes.first, &codes.second);
  EXPECT_EQ(codes, Failed(YKRCCF_OBJECT_OPEN));
  ASSERT_EQ(Close(conn, &h), kOk);

  // The handle is closed now, so what stops the delete is the message. Without the discard
  // argument a queue that holds messages stays.
  EXPECT_EQ(Delete(conn, kSelectorKindLocal, "Q1"), Failed(YKRC_Q_NOT_EMPTY));
  EXPECT_EQ(Delete(conn, kSelectorKindAlias, "Q1", 1), Failed(YKRCCF_Q_WRONG_TYPE));
  EXPECT_EQ(Delete(conn, kSelectorKindLocal, "NONE"), Failed(YKRC_UNKNOWN_OBJECT_NAME));
  // A purge goes by the named object itself and does not follow an alias to its base queue, so A1
  // is refused and the message on Q1 stays.
  const LpiObjectSelector a1 = Selector(kSelectorKindAlias, "A1");
  spiSPIPurge(conn, &a1, &codes.first, &codes.second);
  EXPECT_EQ(codes, Failed(YKRCCF_Q_WRONG_TYPE));

  // A message held in a unit of work blocks delete and purge alike.
  const YKHCONN other = Connect();
  ASSERT_EQ(Open(other, "Q1", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(other, h, "uncommitted", YKPER_PERSISTENT, 0, YKPMO_SYNCPOINT), kOk);
  // Closed before the commit on purpose: with the handle gone, the refusals below must come from
  // the uncommitted message and not from an open queue. The unit of work belongs to the connection
  // and lives on after the close.
  ASSERT_EQ(Close(other, &h), kOk);
  EXPECT_EQ(Delete(conn, kSelectorKindLocal, "Q1", 1), Failed(YKRC_Q_NOT_EMPTY));
  spiSPIPurge(conn, &q1, &codes.first, &codes.second);
  EXPECT_EQ(codes, Failed(YKRC_Q_NOT_EMPTY));
  ASSERT_EQ(Commit(other), kOk);

  // After the commit both messages are ordinary ones, the first put and the one from the other
  // connection, and a single purge takes them away.
  spiSPIPurge(conn, &q1, &codes.first, &codes.second);
  EXPECT_EQ(codes, kOk);
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 0);
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(conn, h, "again"), kOk);
  ASSERT_EQ(Close(conn, &h), kOk);
  // A delete accepts the any-queue kind and finds the type itself, unlike a definition or a
  // change, which need the exact kind. The message put just before gives the discard argument
  // something to do.
  EXPECT_EQ(Delete(conn, kSelectorKindAnyQueue, "Q1", 1), kOk);
  // The base queue is already gone here: an alias refers to it by name, so it can be deleted on
  // its own.
  EXPECT_EQ(Delete(conn, kSelectorKindAlias, "A1"), kOk);

  // Gone from the store as well.
  Restart();
  EXPECT_EQ(Inq(conn, kSelectorKindAnyQueue, "Q1", {}, nullptr, nullptr), Failed(YKRC_UNKNOWN_OBJECT_NAME));
  EXPECT_EQ(Inq(conn, kSelectorKindAnyQueue, "A1", {}, nullptr, nullptr), Failed(YKRC_UNKNOWN_OBJECT_NAME));
}

// A change that would break what an open handle was promised is refused unless force is given.
// With force it goes through, and the handle is marked as changed and not silently kept in use.
TEST_F(AdminTest, ChangesThatAffectOpenHandlesNeedForce) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  YKHOBJ in = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_INPUT_SHARED, &in), kOk);
  const Attrs notShared = Attrs().Int(sel::SHARE, 0);
  EXPECT_EQ(Set(conn, kSelectorKindLocal, "Q1", notShared), Failed(lpiRC_FORCE_NEEDED));
  EXPECT_EQ(InqInt(conn, "Q1", sel::SHARE), 1);
  // A definition that replaces the queue runs into the same check as a change, so replacing is no
  // way around force.
  EXPECT_EQ(Define(conn, kSelectorKindLocal, "Q1", notShared, "Q1", 1, nullptr), Failed(lpiRC_FORCE_NEEDED));
  EXPECT_EQ(Set(conn, kSelectorKindLocal, "Q1", notShared, 1), kOk);
  EXPECT_EQ(InqInt(conn, "Q1", sel::SHARE), 0);
  EXPECT_EQ(Get(conn, in, nullptr), Failed(YKRC_OBJECT_CHANGED));
  // A handle that answers YKRC_OBJECT_CHANGED can still be closed, and must be, since the next
  // step needs the queue without open handles.
  ASSERT_EQ(Close(conn, &in), kOk);

  // USAGE of an empty closed queue changes freely; with a message it needs force.
  const Attrs xmit = Attrs().Int(sel::USAGE, kUsageTransmission);
  EXPECT_EQ(Set(conn, kSelectorKindLocal, "Q1", xmit), kOk);
  YKHOBJ out = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &out), kOk);
  ASSERT_EQ(Put(conn, out, "one"), kOk);
  // The close leaves the message as the only thing that can make the coming change of USAGE need
  // force.
  ASSERT_EQ(Close(conn, &out), kOk);
  EXPECT_EQ(Set(conn, kSelectorKindLocal, "Q1", Attrs().Int(sel::USAGE, kUsageNormal)),
            Failed(lpiRC_FORCE_NEEDED));

  // Other failures of a change.
  EXPECT_EQ(Set(conn, kSelectorKindLocal, "NONE", xmit), Failed(YKRC_UNKNOWN_OBJECT_NAME));
  EXPECT_EQ(Set(conn, kSelectorKindAlias, "Q1", xmit), Failed(YKRCCF_OBJECT_WRONG_TYPE));
  // A change needs the exact kind: the any-queue kind that serves for an inquiry or a delete is
  // refused here.
  EXPECT_EQ(Set(conn, kSelectorKindAnyQueue, "Q1", xmit), Failed(YKRCCF_OBJECT_WRONG_TYPE));
  // CURDEPTH is not open to a change, so a queue cannot be made to look empty this way while it
  // still holds its message.
  EXPECT_EQ(Set(conn, kSelectorKindLocal, "Q1", Attrs().Int(sel::CURDEPTH, 0)), Failed(YKRCCF_ATTR_VALUE_ERROR));
}

TEST_F(AdminTest, ARetargetedAliasLeadsNewOpensToItsNewBase) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(DefineLocal(conn, "Q2"), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "A1", AliasQueueAttrs("Q1")), kOk);
  YKHOBJ before = -1;
  ASSERT_EQ(Open(conn, "A1", YKOO_OUTPUT, &before), kOk);
  const Attrs toQ2 = Attrs().Name(sel::TARGQ, "Q2");
  // The handle was opened for A1 and resolved to Q1. Moving the alias would cut that handle off,
  // so the change asks for force.
  EXPECT_EQ(Set(conn, kSelectorKindAlias, "A1", toQ2), Failed(lpiRC_FORCE_NEEDED));
  ASSERT_EQ(Set(conn, kSelectorKindAlias, "A1", toQ2, 1), kOk);
  // The old handle neither follows the alias to Q2 nor goes on feeding Q1: its user has to open
  // the alias again.
  EXPECT_EQ(Put(conn, before, "old path"), Failed(YKRC_OBJECT_CHANGED));

  YKHOBJ after = -1;
  ASSERT_EQ(Open(conn, "A1", YKOO_OUTPUT, &after), kOk);
  ASSERT_EQ(Put(conn, after, "new path"), kOk);
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 0);
  EXPECT_EQ(InqInt(conn, "Q2", sel::CURDEPTH), 1);

  // Each handle gives back exactly the open counts it took.
  EXPECT_EQ(Close(conn, &before), kOk);
  EXPECT_EQ(Close(conn, &after), kOk);
  // This delete succeeds without discarding only if Q1 is empty and has no open count left. Had
  // the close of the old handle been booked on Q2, the alias's present base, Q1 would still count
  // as open.
  EXPECT_EQ(Delete(conn, kSelectorKindLocal, "Q1"), kOk);
  EXPECT_EQ(Delete(conn, kSelectorKindAlias, "A1"), kOk);
  // Q2 holds the message put through the new handle, so it has to be deleted with its messages.
  EXPECT_EQ(Delete(conn, kSelectorKindLocal, "Q2", 1), kOk);
}

// A change that needs no force leaves open handles where their open put
// them: puts through an alias or a remote definition still reach the
// queue they were resolved to, and nothing lands on the definition itself.
TEST_F(AdminTest, HandlesKeepTheirQueueThroughAChangeThatNeedsNoForce) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(DefineLocal(conn, "XQ"), kOk);
  // XQ has to be a transmission queue before R1 can be used, since puts through the remote
  // definition are placed there. A2 adds a chain of two steps: alias to remote definition to XQ.
  ASSERT_EQ(Set(conn, kSelectorKindLocal, "XQ", Attrs().Int(sel::USAGE, kUsageTransmission)), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "A1", AliasQueueAttrs("Q1")), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindRemote, "R1", RemoteQueueAttrs("FAR", "QM2", "XQ")), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "A2", AliasQueueAttrs("R1")), kOk);
  // The object opened and the object changed may differ, as in the row that opens A2 and changes
  // R1 beneath it. The kind is that of the changed object, and landsOn is the local queue where
  // both puts must arrive.
  const struct {
    const char* opened;
    const char* changed;
    uint32_t kind;
    const char* landsOn;
    bool byReplace;
  } cases[] = {
      {"A1", "A1", kSelectorKindAlias, "Q1", false}, {"R1", "R1", kSelectorKindRemote, "XQ", false},
      {"A2", "A2", kSelectorKindAlias, "XQ", false}, {"A2", "R1", kSelectorKindRemote, "XQ", false},
      {"A1", "A1", kSelectorKindAlias, "Q1", true},  {"R1", "R1", kSelectorKindRemote, "XQ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.opened) + " after a change of " + c.changed + (c.byReplace ? " by replace" : ""));
    YKHOBJ h = -1;
    ASSERT_EQ(Open(conn, c.opened, YKOO_OUTPUT, &h), kOk);
    ASSERT_EQ(Put(conn, h, "before"), kOk);
    // A new description has no bearing on open handles, so both ways of changing it go through
    // without force. The replacement uses the object as its own like object, which leaves the
    // description as the one difference.
    const Attrs description = Attrs().Text(sel::QDESCR, c.byReplace ? "replaced" : "changed", 64);
    ASSERT_EQ(c.byReplace ? Define(conn, c.kind, c.changed, description, c.changed, 1)
                          : Set(conn, c.kind, c.changed, description),
              kOk);
    EXPECT_EQ(Put(conn, h, "after"), kOk);
    // One message was put before the change and one after it, so 2 means both reached the same
    // queue.
    EXPECT_EQ(InqInt(conn, c.landsOn, sel::CURDEPTH), 2);
    ASSERT_EQ(Close(conn, &h), kOk);
    // Deleting and defining the queue again brings its depth back to 0 for the next row. The alias
    // and remote definitions can stay, since they find the queue by name.
    ASSERT_EQ(Delete(conn, kSelectorKindLocal, c.landsOn, 1), kOk);
    ASSERT_EQ(DefineLocal(conn, c.landsOn), kOk);
    // A fresh queue does not have XQ's usage, so it is set again here; without it the later rows
    // through R1 would not find a transmission queue.
    const int32_t usage = std::string(c.landsOn) == "XQ" ? kUsageTransmission : kUsageNormal;
    ASSERT_EQ(Set(conn, kSelectorKindLocal, c.landsOn, Attrs().Int(sel::USAGE, usage)), kOk);
  }
}

// A remote definition whose RNAME is changed to blanks while it is open
// (which needs no force) names no queue any more: puts through its open
// handles, directly or through an alias, are refused as its open now is,
// instead of sending a message to no queue; once it names one again, they
// go on again.
TEST_F(AdminTest, PutsThroughARemoteDefinitionThatNamesNoQueueAreRefused) {
  ASSERT_EQ(DefineLocal(conn, "XQ"), kOk);
  ASSERT_EQ(Set(conn, kSelectorKindLocal, "XQ", Attrs().Int(sel::USAGE, kUsageTransmission)), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindRemote, "R1", RemoteQueueAttrs("FAR", "QM2", "XQ")), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "A1", AliasQueueAttrs("R1")), kOk);
  // The two handles reach R1 by different ways, one by its name and one through the alias, and the
  // check at the put has to hold for both.
  YKHOBJ direct = -1, throughAlias = -1;
  ASSERT_EQ(Open(conn, "R1", YKOO_OUTPUT, &direct), kOk);
  ASSERT_EQ(Open(conn, "A1", YKOO_OUTPUT, &throughAlias), kOk);

  ASSERT_EQ(Set(conn, kSelectorKindRemote, "R1", Attrs().Name(sel::RNAME, "")), kOk);
  YKHOBJ fresh = -1;
  EXPECT_EQ(Open(conn, "R1", YKOO_OUTPUT, &fresh), Failed(YKRC_REMOTE_Q_NAME_ERROR));
  EXPECT_EQ(Put(conn, direct, "to no queue"), Failed(YKRC_REMOTE_Q_NAME_ERROR));
  EXPECT_EQ(Put(conn, throughAlias, "to no queue"), Failed(YKRC_REMOTE_Q_NAME_ERROR));
  EXPECT_EQ(InqInt(conn, "XQ", sel::CURDEPTH), 0);

  // Naming a queue again changes a queue-manager alias while it is open.
  ASSERT_EQ(Set(conn, kSelectorKindRemote, "R1", Attrs().Name(sel::RNAME, "FAR"), 1), kOk);
  // The handles opened before are used again without a new open. The forced change does not end
  // them with YKRC_OBJECT_CHANGED, as forced changes of SHARE and TARGQ do in the tests above.
  EXPECT_EQ(Put(conn, direct, "to FAR"), kOk);
  EXPECT_EQ(Put(conn, throughAlias, "to FAR"), kOk);
  EXPECT_EQ(InqInt(conn, "XQ", sel::CURDEPTH), 2);
  EXPECT_EQ(Close(conn, &direct), kOk);
  EXPECT_EQ(Close(conn, &throughAlias), kOk);
}

// A change of a local queue's DEFTYPE to temporary dynamic would hide a
// stored queue from administration and have its next close delete it with
// its messages: a change keeps the value the queue has.
TEST_F(AdminTest, ALocalQueueKeepsItsDefinitionType) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(conn, h, "kept"), kOk);
  ASSERT_EQ(Close(conn, &h), kOk);
  const std::string description = InqText(conn, kSelectorKindLocal, "Q1", sel::QDESCR, 64);
  for (int32_t other : {kDefTypeTemporaryDynamic, kDefTypePermanentDynamic}) {
    SCOPED_TRACE(other);
    // The valid description stands in front of the refused DEFTYPE. A change applies all of its
    // attributes or none, so the text must not have been stored by the time the second one fails.
    EXPECT_EQ(Set(conn, kSelectorKindLocal, "Q1", Attrs().Text(sel::QDESCR, "changed", 64).Int(sel::DEFTYPE, other)),
              Failed(YKRCCF_ATTR_VALUE_ERROR));
  }
  EXPECT_EQ(InqText(conn, kSelectorKindLocal, "Q1", sel::QDESCR, 64), description);
  EXPECT_EQ(InqInt(conn, "Q1", sel::DEFTYPE), kDefTypePredefined);

  // An open and close is what would remove a temporary dynamic queue, so the depth of 1 afterwards
  // shows that the queue still behaves as a predefined one.
  ASSERT_EQ(Open(conn, "Q1", YKOO_INPUT_SHARED, &h), kOk);
  ASSERT_EQ(Close(conn, &h), kOk);
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 1);
}

// Gets are inhibited by a change, or by a definition that replaces the
// queue's with one that inhibits them.
TEST_F(AdminTest, InhibitingGetsWakesAWaitingGet) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "A1", AliasQueueAttrs("Q1")), kOk);
  // Four rounds, a change and a replacement each for the base queue and the alias. The get waits
  // through the same name whose definition is then altered.
  for (const bool replace : {false, true}) {
    for (const char* name : {"Q1", "A1"}) {
      SCOPED_TRACE(std::string(name) + (replace ? " replaced" : " changed"));
      const uint32_t kind = name[0] == 'Q' ? kSelectorKindLocal : kSelectorKindAlias;
      // The round before left GET at 1 on one of the two objects. Both are set back to 0, which
      // allows gets, as an inhibition on either would end a get through the alias at once.
      ASSERT_EQ(Set(conn, kSelectorKindLocal, "Q1", Attrs().Int(sel::GET, 0)), kOk);
      ASSERT_EQ(Set(conn, kSelectorKindAlias, "A1", Attrs().Int(sel::GET, 0)), kOk);
      const YKHCONN waiterConn = Connect();
      YKHOBJ h = -1;
      ASSERT_EQ(Open(waiterConn, name, YKOO_INPUT_SHARED, &h), kOk);
      Codes waited{-1, -1};
      std::thread waiter([&] { waited = Get(waiterConn, h, nullptr, YKGMO_WAIT, 60000); });
      // The get must already be waiting when gets are inhibited. Otherwise it might start
      // afterwards and be refused straight away, and the waking would go untested.
      ASSERT_TRUE(yk::testing::WaitUntil([&] { return WaitingGet(waiterConn); }));
      if (replace) {
        // No like object is named in the replacement, so the full attribute list is needed, with
        // GET turned to 1 in it.
        Attrs inhibiting = kind == kSelectorKindLocal ? LocalQueueAttrs() : AliasQueueAttrs("Q1");
        inhibiting.Replace(sel::GET, 1);
        EXPECT_EQ(Define(conn, kind, name, inhibiting, "", 1), kOk);
      } else {
        EXPECT_EQ(Set(conn, kind, name, Attrs().Int(sel::GET, 1)), kOk);
      }
      // The waiter's codes are written by the other thread, so they may be read only after the
      // join.
      waiter.join();
      EXPECT_EQ(waited, Failed(YKRC_GET_INHIBITED));
      Codes codes{-1, -1};
      zsqYKDISC(const_cast<YKHCONN*>(&waiterConn), &codes.first, &codes.second);
    }
  }
}

// The set verb inhibits gets through an alias whose cached base a change
// that needs no force dropped: the get waiting on the base still wakes.
TEST_F(AdminTest, InhibitingGetsThroughAnAliasWakesAWaitingGetAfterAChange) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(Define(conn, kSelectorKindAlias, "A1", AliasQueueAttrs("Q1")), kOk);
  YKHOBJ setter = -1;
  // Opened before the alias is changed, so that the set verb below works through a handle that has
  // lived through the change.
  ASSERT_EQ(Open(conn, "A1", YKOO_SET, &setter), kOk);
  const YKHCONN waiterConn = Connect();
  YKHOBJ h = -1;
  ASSERT_EQ(Open(waiterConn, "A1", YKOO_INPUT_SHARED, &h), kOk);
  // Both handles are open at this point, and the description needs no force. The order matters:
  // the change comes after the opens and before the get starts to wait.
  ASSERT_EQ(Set(conn, kSelectorKindAlias, "A1", Attrs().Text(sel::QDESCR, "changed", 64)), kOk);
  Codes waited{-1, -1};
  std::thread waiter([&] { waited = Get(waiterConn, h, nullptr, YKGMO_WAIT, 60000); });
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return WaitingGet(waiterConn); }));
  const int32_t selector = sel::GET;
  const int32_t inhibited = 1;
  Codes set{-1, -1};
  // The verb gets one selector, one integer and no characters, and acts on the alias through its
  // handle, while the get waits on the base queue.
  zsqYKSET(conn, setter, 1, &selector, 1, &inhibited, 0, nullptr, &set.first, &set.second);
  EXPECT_EQ(set, kOk);
  waiter.join();
  EXPECT_EQ(waited, Failed(YKRC_GET_INHIBITED));
  Codes codes{-1, -1};
  zsqYKDISC(const_cast<YKHCONN*>(&waiterConn), &codes.first, &codes.second);
}

TEST_F(AdminTest, QueueManagerChangesReachTheStore) {
  ASSERT_EQ(Set(conn, kSelectorKindQMgr, "", Attrs().Text(sel::QMDESCR, "changed", 64).Int(sel::MAXUMSGS, 77)),
            kOk);
  // On the queue manager, a queue attribute such as MAXDEPTH and its own fixed PLATFORM are both
  // refused as attribute value errors, not with the selector reason that the alias definition gave
  // for a foreign selector.
  EXPECT_EQ(Set(conn, kSelectorKindQMgr, "", Attrs().Int(sel::MAXDEPTH, 1)), Failed(YKRCCF_ATTR_VALUE_ERROR));
  EXPECT_EQ(Set(conn, kSelectorKindQMgr, "", Attrs().Int(sel::PLATFORM, 1)), Failed(YKRCCF_ATTR_VALUE_ERROR));
  Restart();
  EXPECT_EQ(InqText(conn, kSelectorKindQMgr, "", sel::QMDESCR, 64), Padded("changed", 64));
  std::vector<int32_t> ints(1);
  ASSERT_EQ(Inq(conn, kSelectorKindQMgr, "", {sel::MAXUMSGS}, &ints, nullptr), kOk);
  EXPECT_EQ(ints[0], 77);
}

TEST_F(AdminTest, StatisticsAreReadAndReset) {
  os::SetClockForTests(os::Now());  // whole seconds only move when the test says so
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT | YKOO_INPUT_SHARED, &h), kOk);
  // Three puts and then one get leave a depth of 2 with a highest depth of 3, so the statistics
  // below can tell the present depth from the peak.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Put(conn, h, "message"), kOk);
  ASSERT_EQ(Get(conn, h, nullptr), kOk);
  os::AdvanceClockForTests(seconds(5));

  const LpiObjectSelector s = Selector(kSelectorKindLocal, "Q1");
  LpiPerfRecord perf{};
  // The record is an input as well: the caller fills in its eye-catcher and version before the
  // call.
  std::memcpy(perf.eyeCatcher, "LPIP", 4);
  perf.version = 1;
  Codes codes{-1, -1};
  spiSPIPerf1(conn, &s, &perf, &codes.first, &codes.second);
  ASSERT_EQ(codes, kOk);
  EXPECT_EQ(perf.EnqueueCount, 3u);
  EXPECT_EQ(perf.DequeueCount, 1u);
  EXPECT_EQ(perf.HighQDepth, 3u);
  EXPECT_EQ(perf.TimeSinceReset, 5u);
  // Reading the statistics also resets them, so the second call shows the new period. The counts
  // are 0, but the highest depth restarts from the present one, 3 puts less 1 get, which is 2. The
  // clock stood still between the calls, so the time since the reset is 0.
  spiSPIPerf1(conn, &s, &perf, &codes.first, &codes.second);
  ASSERT_EQ(codes, kOk);
  EXPECT_EQ(perf.EnqueueCount, 0u);
  EXPECT_EQ(perf.DequeueCount, 0u);
  EXPECT_EQ(perf.HighQDepth, 2u);
  EXPECT_EQ(perf.TimeSinceReset, 0u);

  perf.version = 2;
  spiSPIPerf1(conn, &s, &perf, &codes.first, &codes.second);
  EXPECT_EQ(codes, Failed(lpiRC_PERF_DATA_ERROR));
  perf.version = 1;
  // Statistics need the exact local kind, although an inquiry or a delete would find the same
  // queue under the any-queue kind.
  const LpiObjectSelector any = Selector(kSelectorKindAnyQueue, "Q1");
  spiSPIPerf1(conn, &any, &perf, &codes.first, &codes.second);
  EXPECT_EQ(codes, Failed(YKRC_OBJECT_TYPE_ERROR));
}

TEST_F(AdminTest, AdministrationNeedsARunningQueueManager) {
  ASSERT_EQ(Stop(), kOk);
  // With the queue manager stopped, the answer is that it is not available and not that the
  // connection handle is bad: its state is reported first.
  EXPECT_EQ(DefineLocal(1, "Q1"), Failed(YKRC_Q_MGR_NOT_AVAILABLE));
  EXPECT_EQ(Inq(1, kSelectorKindQMgr, "", {sel::MAXUMSGS}, nullptr, nullptr), Failed(YKRC_Q_MGR_NOT_AVAILABLE));
  Codes codes{-1, -1};
  // Adopting a user works without a running queue manager, unlike the definition and the inquiry
  // above.
  spiSPIAdoptUser(1, 0, "", "", 0, "", &codes.first, &codes.second);
  EXPECT_EQ(codes, kOk);
}

}  // namespace
}  // namespace yk::kernel::admin_testing
