// Opening and closing: option rules, model queues and dynamic names, input
// sharing, and handle values over long runs of opens.
#include <set>

#include "lib/kernel/queues.h"
#include "lib/kernel/tests/kernel_fixture.h"

namespace yk::kernel::testing {
namespace {

using OpenTest = KernelTest;

TEST_F(OpenTest, OptionRules) {
  YKHCONN c = Connect();
  struct Case {
    uint32_t options;
    Codes expected;
  } cases[] = {
      {YKOO_OUTPUT, kOk},
      {YKOO_INPUT_AS_Q_DEF | YKOO_BROWSE, kOk},
      {YKOO_OUTPUT | YKOO_IGNORED_1000 | YKOO_IGNORED_2000, kOk},
      {0, {2, YKRC_OPTIONS_ERROR}},
      {YKOO_INPUT_SHARED | YKOO_INPUT_EXCLUSIVE, {2, YKRC_OPTIONS_ERROR}},
      {YKOO_SET_ALL_CONTEXT | YKOO_INQUIRE, {2, YKRC_OPTIONS_ERROR}},
      {YKOO_OUTPUT | 0x80, {2, YKRC_OPTIONS_ERROR}},
      {YKOO_OUTPUT | YKOO_PUT1_MARK, {2, YKRC_OPTIONS_ERROR}},  // the kernel's own mark
  };
  for (const auto& k : cases) {
    YKHOBJ h = 0;
    EXPECT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", k.options, &h), k.expected) << std::hex << k.options;
    if (k.expected == kOk) {
      EXPECT_EQ(Close(c, &h), kOk);
    }
  }
}

TEST_F(OpenTest, NamesAndObjectTypes) {
  YKHCONN c = Connect();
  YKHOBJ h = 0;
  EXPECT_EQ(Open(c, "NO.SUCH.QUEUE", YKOO_OUTPUT, &h), Codes(2, YKRC_UNKNOWN_OBJECT_NAME));
  EXPECT_EQ(Open(c, "BAD NAME", YKOO_OUTPUT, &h), Codes(2, YKRC_UNKNOWN_OBJECT_NAME));
  EXPECT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h, "Q M"), Codes(2, YKRC_UNKNOWN_OBJECT_Q_MGR));
  YKOD od = MakeDefaultYKOD();
  od.objectType = 3;
  EXPECT_EQ(Open(c, &od, YKOO_OUTPUT, &h), Codes(2, YKRC_OBJECT_TYPE_ERROR));
  od = MakeDefaultYKOD();
  std::memcpy(od.eyeCatcher, "XX  ", 4);
  EXPECT_EQ(Open(c, &od, YKOO_OUTPUT, &h), Codes(2, YKRC_OD_ERROR));
  // An embedded NUL ends the name: the rest of the field is taken as blanks.
  od = MakeDefaultYKOD();
  std::memcpy(od.objectName, "SYSTEM.DEFAULT.LOCAL.QUEUE\0garbage", 34);
  ASSERT_EQ(Open(c, &od, YKOO_OUTPUT, &h), kOk);
  EXPECT_EQ(Trim(od.objectName, 48), "SYSTEM.DEFAULT.LOCAL.QUEUE");
}

TEST_F(OpenTest, SharedAndExclusiveInput) {
  YKHCONN c = Connect();
  YKHOBJ a, b, x;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &a), kOk);
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &b), kOk);
  EXPECT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_EXCLUSIVE, &x), Codes(2, YKRC_OBJECT_IN_USE));
  ASSERT_EQ(Close(c, &a), kOk);
  ASSERT_EQ(Close(c, &b), kOk);
  EXPECT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_EXCLUSIVE, &x), kOk);
}

TEST_F(OpenTest, ModelQueueMakesNumberedTemporaryQueueDeletedByItsCreatingHandle) {
  YKHCONN c = Connect();
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "SYSTEM.DEFAULT.MODEL.QUEUE");
  YKSetField(od.dynamicQName, "ZYK.*");
  YKHOBJ h;
  ASSERT_EQ(Open(c, &od, YKOO_INPUT_SHARED | YKOO_OUTPUT, &h), kOk);
  const std::string name = Trim(od.objectName, 48);
  ASSERT_EQ(name.size(), 4u + 15u) << name;
  EXPECT_EQ(name.substr(0, 4), "ZYK.");
  EXPECT_EQ(name.find_first_not_of("0123456789", 4), std::string::npos) << name;
  EXPECT_EQ(Trim(od.objectQMgrName, 48), "QM1");

  // A second handle on the dynamic queue does not keep it alive once the
  // creating handle closes; it then sees the queue as deleted.
  YKHOBJ other;
  ASSERT_EQ(Open(c, name.c_str(), YKOO_OUTPUT, &other), kOk);
  ASSERT_EQ(Put(c, h, "payload"), kOk);
  ASSERT_EQ(Close(c, &h), kOk);
  EXPECT_EQ(Put(c, other, "late"), Codes(2, YKRC_Q_DELETED));
  ASSERT_EQ(Close(c, &other), kOk);
  YKHOBJ again;
  EXPECT_EQ(Open(c, name.c_str(), YKOO_OUTPUT, &again), Codes(2, YKRC_UNKNOWN_OBJECT_NAME));
}

TEST_F(OpenTest, DynamicQueueNames) {
  YKHCONN c = Connect();
  struct Case {
    const char* dynamicName;
    Codes expected;
    const char* prefix;  // of the created name, when it succeeds
  } cases[] = {
      {"*", kOk, "a"},
      {"MY.REPLY.*", kOk, "MY.REPLY."},
      {"FIXED.NAME", kOk, "FIXED.NAME"},
      {"*X", {2, YKRC_DYNAMIC_Q_NAME_ERROR}, nullptr},
      {"BAD#NAME.*", {2, YKRC_DYNAMIC_Q_NAME_ERROR}, nullptr},
  };
  for (const auto& k : cases) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "SYSTEM.DEFAULT.MODEL.QUEUE");
    YKSetField(od.dynamicQName, k.dynamicName);
    YKHOBJ h = 0;
    EXPECT_EQ(Open(c, &od, YKOO_OUTPUT, &h), k.expected) << k.dynamicName;
    if (k.expected != kOk) continue;
    EXPECT_EQ(Trim(od.objectName, 48).rfind(k.prefix, 0), 0u) << Trim(od.objectName, 48);
    EXPECT_EQ(Close(c, &h), kOk);
  }
}

// A request/reply client that opens a model queue per request must never
// be given a handle value that is -1 or that another open handle has,
// however long it runs (the 16-bit numbers wrap).
TEST_F(OpenTest, HandleValuesStayUniqueWhenCountersWrap) {
  YKHCONN c = Connect();
  YKHOBJ longLived;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &longLived), kOk);
  YKHOBJ keptDynamic;
  YKOD kept = MakeDefaultYKOD();
  YKSetField(kept.objectName, "SYSTEM.DEFAULT.MODEL.QUEUE");
  ASSERT_EQ(Open(c, &kept, YKOO_OUTPUT, &keptDynamic), kOk);
  std::set<YKHOBJ> seen;
  for (int i = 0; i < 70000; ++i) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "SYSTEM.DEFAULT.MODEL.QUEUE");
    YKHOBJ h = 0;
    ASSERT_EQ(Open(c, &od, YKOO_INPUT_SHARED, &h), kOk) << i;
    ASSERT_NE(h, -1);
    ASSERT_NE(h, longLived);
    ASSERT_NE(h, keptDynamic);
    ASSERT_EQ(Close(c, &h), kOk);
  }
  // Repeated opens of one queue wrap its 16-bit handle counter.
  for (int i = 0; i < 70000; ++i) {
    YKHOBJ h = 0;
    ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INQUIRE, &h), kOk) << i;
    ASSERT_NE(h, longLived) << i;
    ASSERT_NE(h, -1);
    ASSERT_EQ(Close(c, &h), kOk);
  }
  // Both long-lived handles still work.
  EXPECT_EQ(Put(c, longLived, "x"), kOk);
  EXPECT_EQ(Put(c, keptDynamic, "y"), kOk);
}

TEST_F(OpenTest, HandleOfAnotherConnectionIsRefused) {
  YKHCONN a = Connect();
  YKHCONN b = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(a, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), kOk);
  EXPECT_EQ(Put(b, h, "x"), Codes(2, YKRC_HOBJ_ERROR));
  YKHOBJ copy = h;
  EXPECT_EQ(Close(b, &copy), Codes(2, YKRC_HOBJ_ERROR));
  EXPECT_EQ(Put(a, h, "x"), kOk);
}

TEST_F(OpenTest, MaxHandlesPerConnection) {
  QMgrRecord r = DefaultQMgrRecord("QM1");
  r.MAXHANDS = 3;
  Start(r);
  YKHCONN c = Connect();
  YKHOBJ h[4];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h[i]), kOk);
  EXPECT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h[3]), Codes(2, YKRC_HANDLE_NOT_AVAILABLE));
  ASSERT_EQ(Close(c, &h[0]), kOk);
  EXPECT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h[3]), kOk);
}

TEST_F(OpenTest, AliasResolution) {
  Define(AliasQueue("ALIAS.OK", "SYSTEM.DEFAULT.LOCAL.QUEUE"));
  Define(AliasQueue("ALIAS.NOBASE", "MISSING"));
  Define(AliasQueue("ALIAS.OFMODEL", "SYSTEM.DEFAULT.MODEL.QUEUE"));
  YKHCONN c = Connect();
  YKHOBJ h;
  EXPECT_EQ(Open(c, "ALIAS.NOBASE", YKOO_OUTPUT, &h), Codes(2, YKRC_UNKNOWN_ALIAS_BASE_Q));
  EXPECT_EQ(Open(c, "ALIAS.OFMODEL", YKOO_OUTPUT, &h), Codes(2, YKRC_ALIAS_BASE_Q_TYPE_ERROR));
  ASSERT_EQ(Open(c, "ALIAS.OK", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(c, h, "via alias"), kOk);
  EXPECT_EQ(Depth(c, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 1);
}

// A queue deleted while open stays until its last handle closes; an alias
// opened again meanwhile reaches the queue defined anew under that name.
// Each handle keeps to the queue it was opened on.
TEST_F(OpenTest, AliasHandlesKeepTheirQueueWhenTheBaseIsReplaced) {
  Define(LocalQueue("BASE.Q"));
  Define(AliasQueue("ALIAS.Q", "BASE.Q"));
  YKHCONN c = Connect();
  YKHOBJ oldHandle, newHandle;
  ASSERT_EQ(Open(c, "ALIAS.Q", YKOO_OUTPUT, &oldHandle), kOk);
  {
    QueueListLock lock;
    Queue* base = FindQueue(LocalQueue("BASE.Q").head.name);
    ASSERT_NE(base, nullptr);
    ASSERT_FALSE(DeleteQ(base, kDeleteQueue).failed());
  }
  EXPECT_EQ(Put(c, oldHandle, "x"), Codes(2, YKRC_Q_DELETED));
  Define(LocalQueue("BASE.Q"));
  ASSERT_EQ(Open(c, "ALIAS.Q", YKOO_OUTPUT, &newHandle), kOk);
  EXPECT_NE(newHandle, oldHandle);
  ASSERT_EQ(Put(c, newHandle, "to the new base"), kOk);
  EXPECT_EQ(Close(c, &oldHandle), kOk);
  EXPECT_EQ(Inquire(c, "BASE.Q", sel::OPPROCS), 1);
  EXPECT_EQ(Put(c, newHandle, "still open"), kOk);
  EXPECT_EQ(Depth(c, "BASE.Q"), 2);
  // The new base, deleted while the new handle is open, must wait for it.
  {
    QueueListLock lock;
    ASSERT_FALSE(DeleteQ(FindQueue(LocalQueue("BASE.Q").head.name), kDeletePurge).failed());
  }
  EXPECT_EQ(Put(c, newHandle, "deleted"), Codes(2, YKRC_Q_DELETED));
  EXPECT_EQ(Close(c, &newHandle), kOk);
}

}  // namespace
}  // namespace yk::kernel::testing
