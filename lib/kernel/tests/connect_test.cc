// Connections: the table of 64 entries, queue-manager names, the kernel's
// own connection id, disconnect and the rundown of a dead client.
#include <vector>

#include "lib/kernel/tests/kernel_fixture.h"

namespace yk::kernel::testing {
namespace {

using ConnectTest = KernelTest;

// Pads the name to the 48-byte field the call takes and returns both codes unasserted, so a test
// can expect a refusal. On success the connection id is left in `*c`.
Codes ConnectNamed(const char* name, YKHCONN* c) {
  ConnectInfo info{};
  info.ThreadId = 1;
  YKSetField(info.ProgramName, "p");
  YKSetField(info.UserId, "u");
  char field[48];
  YKSetField(field, 48, name);
  int32_t cc, rc;
  zsqYKCONN(&info, field, c, &cc, &rc);
  return {cc, rc};
}

// With 64 entries in use the next connect is refused. After one disconnect a single entry is free,
// so the next connect has to come back with that same id.
TEST_F(ConnectTest, SixtyFifthConnectionIsRefusedAndAFreedEntryIsReused) {
  std::vector<YKHCONN> conns;
  for (int i = 0; i < 64; ++i) {
    YKHCONN c = 0;
    ASSERT_EQ(ConnectNamed("", &c), kOk) << i;
    conns.push_back(c);
  }
  YKHCONN extra = 0;
  EXPECT_EQ(ConnectNamed("", &extra), Codes(2, YKRC_MAX_CONNS_LIMIT_REACHED));
  // Disconnect sets the id it is given to 0, so the old value is saved first for the comparison
  // below.
  YKHCONN freed = conns[10];
  ASSERT_EQ(Disconnect(&conns[10]), kOk);
  EXPECT_EQ(conns[10], 0);
  EXPECT_EQ(ConnectNamed("QM1", &extra), kOk);
  EXPECT_EQ(extra, freed);
}

// An empty name means the running queue manager, QM1. QM2 is a well-formed name that is not
// running here, while `#` and a leading space make the name itself invalid, which gives a
// different reason code.
TEST_F(ConnectTest, QueueManagerNames) {
  struct Case {
    const char* name;
    Codes expected;
  } cases[] = {
      {"", kOk},
      {"QM1", kOk},
      {"QM2", {2, YKRC_Q_MGR_NOT_AVAILABLE}},
      {"QM#1", {2, YKRC_Q_MGR_NAME_ERROR}},
      {" QM1", {2, YKRC_Q_MGR_NAME_ERROR}},
  };
  for (const auto& c : cases) {
    YKHCONN h = 0;
    EXPECT_EQ(ConnectNamed(c.name, &h), c.expected) << c.name;
  }
}

TEST_F(ConnectTest, NotRunningGives2059) {
  StopQueueManager();
  YKHCONN h = 0;
  EXPECT_EQ(ConnectNamed("QM1", &h), Codes(2, YKRC_Q_MGR_NOT_AVAILABLE));
}

TEST_F(ConnectTest, KernelConnectionAndFreeEntriesAreRefusedFromCallers) {
  // Three ids without a caller's connection: 0 is the kernel's own, 5 is an entry this test never
  // connected, and 65 lies past the 64 entries.
  YKHOBJ h = 0;
  EXPECT_EQ(Open(0, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), Codes(2, YKRC_HCONN_ERROR));
  EXPECT_EQ(Open(5, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), Codes(2, YKRC_HCONN_ERROR));
  EXPECT_EQ(Open(65, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), Codes(2, YKRC_HCONN_ERROR));
  YKHCONN zero = 0;
  EXPECT_EQ(Disconnect(&zero), Codes(2, YKRC_HCONN_ERROR));
  EXPECT_EQ(Commit(0), Codes(2, YKRC_HCONN_ERROR));
}

TEST_F(ConnectTest, DisconnectClosesHandlesSoExclusiveOpenSucceedsAgain) {
  YKHCONN a = Connect();
  YKHCONN b = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(a, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_EXCLUSIVE, &h), kOk);
  YKHOBJ h2;
  EXPECT_EQ(Open(b, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &h2), Codes(2, YKRC_OBJECT_IN_USE));
  ASSERT_EQ(Disconnect(&a), kOk);
  EXPECT_EQ(Open(b, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_EXCLUSIVE, &h2), kOk);
  // Only b's exclusive open counts: a's handle went with its connection, and b's refused open left
  // nothing behind.
  EXPECT_EQ(Inquire(b, "SYSTEM.DEFAULT.LOCAL.QUEUE", sel::IPPROCS), 1);
}

TEST_F(ConnectTest, QueueManagerObjectOpensForInquireOnly) {
  YKHCONN c = Connect();
  YKOD od = MakeDefaultYKOD();
  od.objectType = YKOT_Q_MGR;
  YKHOBJ h = 0;
  EXPECT_EQ(Open(c, &od, YKOO_OUTPUT, &h), Codes(2, YKRC_OPTION_NOT_VALID_FOR_TYPE));
  ASSERT_EQ(Open(c, &od, YKOO_INQUIRE, &h), kOk);
  // The queue manager handle is worked out from the connection id, not handed out as a queue
  // handle would be.
  EXPECT_EQ(h, YKHO_QMGR_BASE + c);
  int32_t selectors[] = {sel::MAXHANDS, sel::QMNAME};
  int32_t value = 0;
  char name[48];
  int32_t cc, rc;
  // Two selectors, one integer and one character attribute: hence room for 1 integer and 48
  // characters.
  zsqYKINQ(c, h, 2, selectors, 1, &value, 48, name, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), kOk);
  EXPECT_EQ(value, 256);
  EXPECT_EQ(Trim(name, 48), "QM1");
  // A refused close leaves the handle open and `h` unchanged, so the plain close after it succeeds
  // and sets `h` to -1.
  EXPECT_EQ(Close(c, &h, 1), Codes(2, YKRC_OPTION_NOT_VALID_FOR_TYPE));
  EXPECT_EQ(Close(c, &h), kOk);
  EXPECT_EQ(h, -1);
}

}  // namespace
}  // namespace yk::kernel::testing
