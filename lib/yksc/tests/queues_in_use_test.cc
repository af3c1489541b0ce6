// Queue commands on queues that are in use, across processes: a change
// that the handles already open would not survive is refused without force
// and changes nothing, so those handles go on; with force it is made and
// they fail their next call. The read-back goes through the library, the
// effect through the handles themselves.
#include <cstring>
#include <functional>

#include "lib/yksc/tests/cmdsrv_test_support.h"

namespace yk::cmdsrv::testing {
namespace {

constexpr int32_t kChangeQ = 8;
constexpr int32_t kCreateQ = 11;

class QueuesInUseTest : public CommandServerTest {
 protected:
  // The objects of every case, defined anew (replacing what a case left):
  // local queues L1 and L2, transmission queues X1 and X2, the alias A1 of
  // L1 and the remote definition R1 of THEIRS at QM9 through X1.
  void DefineObjects() {
    for (const char* local : {"L1", "L2"}) Create(PcfRequest(kCreateQ).String(2016, local).Integer(20, 1));
    for (const char* xmitq : {"X1", "X2"})
      Create(PcfRequest(kCreateQ).String(2016, xmitq).Integer(20, 1).Integer(sel::USAGE, kUsageTransmission));
    Create(PcfRequest(kCreateQ).String(2016, "A1").Integer(20, 3).String(sel::TARGQ, "L1"));
    Create(PcfRequest(kCreateQ)
               .String(2016, "R1")
               .Integer(20, 6)
               .String(sel::RNAME, "THEIRS")
               .String(sel::RQMNAME, "QM9")
               .String(sel::XMITQ, "X1"));
  }
  void Create(PcfRequest request) {
    ExpectExchange(client_.Exchange(request.Integer(1006, 1).Bytes()), kCreateQ, kDone);
  }

  // One attribute of a queue through the library: an integer as its
  // number, a text as its field.
  std::string Attribute(const std::string& queue, int32_t selector) {
    LpiObjectSelector object{};
    std::memcpy(object.eyeCatcher, "LOS ", 4);
    object.version = 1;
    object.kind = kSelectorKindAnyQueue;
    YKSetField(object.name, queue.c_str());
    int32_t integer = 0, cc = -1, rc = -1;
    char text[48] = {};
    lpiSPIInq1(hconn_, &object, 1, &selector, 1, &integer, sizeof text, text, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << queue << " " << selector << ": " << rc;
    return selector > 2000 ? std::string(text, sizeof text) : std::to_string(integer);
  }

  // The reason of the next put (a handle for output) or get (for input).
  int32_t NextCall(YKHOBJ hobj, int32_t options) {
    int32_t cc = -1, rc = -1;
    if (options & YKOO_OUTPUT) {
      YKMD md = MakeDefaultYKMD();
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_NO_SYNCPOINT;
      YKPUT(hconn_, hobj, &md, &pmo, 4, "next", &cc, &rc);
    } else {
      YKMD md = MakeDefaultYKMD();
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = YKGMO_NO_SYNCPOINT;
      char buffer[16];
      int32_t length = 0;
      YKGET(hconn_, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    }
    return rc;
  }

  CommandClient client_{0};
};

TEST_F(QueuesInUseTest, ChangesThatOpenHandlesWouldNotSurviveNeedForce) {
  client_ = CommandClient(hconn_);
  struct Case {
    const char* what;
    const char* opened;
    int32_t options;
    const char* changed;
    int32_t type;
    int32_t selector;
    std::function<void(PcfRequest&)> value;
    bool needsForce;
    int32_t afterChange;  // the reason of the handle's next call
  };
  const Case cases[] = {
      {"SHARE off while open for shared input", "L1", YKOO_INPUT_SHARED, "L1", 1, sel::SHARE,
       [](PcfRequest& r) { r.Integer(sel::SHARE, 0); }, true, YKRC_OBJECT_CHANGED},
      {"USAGE while open for exclusive input", "L1", YKOO_INPUT_EXCLUSIVE, "L1", 1, sel::USAGE,
       [](PcfRequest& r) { r.Integer(sel::USAGE, kUsageTransmission); }, true, YKRC_OBJECT_CHANGED},
      {"USAGE while open for output through an alias", "A1", YKOO_OUTPUT, "L1", 1, sel::USAGE,
       [](PcfRequest& r) { r.Integer(sel::USAGE, kUsageTransmission); }, true, YKRC_OBJECT_CHANGED},
      {"TARGQ of an open alias", "A1", YKOO_OUTPUT, "A1", 3, sel::TARGQ,
       [](PcfRequest& r) { r.String(sel::TARGQ, "L2"); }, true, YKRC_OBJECT_CHANGED},
      {"XMITQ of an open remote definition", "R1", YKOO_OUTPUT, "R1", 6, sel::XMITQ,
       [](PcfRequest& r) { r.String(sel::XMITQ, "X2"); }, true, YKRC_OBJECT_CHANGED},
      // Needs no force, but the definition names no queue any more: its
      // handles are refused as its open now is.
      {"RNAME of an open remote definition to blanks", "R1", YKOO_OUTPUT, "R1", 6, sel::RNAME,
       [](PcfRequest& r) { r.String(sel::RNAME, " "); }, false, YKRC_REMOTE_Q_NAME_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DefineObjects();
    const YKHOBJ hobj = OpenQueue(hconn_, c.opened, c.options);
    const std::string before = Attribute(c.changed, c.selector);
    const auto change = [&] {
      PcfRequest request(kChangeQ);
      request.String(2016, c.changed).Integer(20, c.type);
      c.value(request);
      return request;
    };

    if (c.needsForce) {
      ExpectExchange(client_.Exchange(change().Bytes()), kChangeQ, {{2, 3012, 0}, {2, 3008, 1}});
      EXPECT_EQ(Attribute(c.changed, c.selector), before);
      EXPECT_EQ(NextCall(hobj, c.options), (c.options & YKOO_OUTPUT) ? YKRC_NONE : YKRC_NO_MSG_AVAILABLE);
    }
    ExpectExchange(client_.Exchange((c.needsForce ? change().Integer(1005, 1) : change()).Bytes()), kChangeQ, kDone);
    EXPECT_NE(Attribute(c.changed, c.selector), before);
    EXPECT_EQ(NextCall(hobj, c.options), c.afterChange);

    YKHOBJ closed = hobj;
    int32_t cc = -1, rc = -1;
    YKCLOSE(hconn_, &closed, 0, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    // Emptied, so that the next case's definitions may change their USAGE.
    for (const char* queue : {"L1", "L2", "X1", "X2"}) client_.Drain(queue);
  }
}

}  // namespace
}  // namespace yk::cmdsrv::testing
