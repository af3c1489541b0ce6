/*
 * Builds queue records, brings a queue manager up and down around each test, and turns verb calls
 * into code pairs that a test can compare. Control runs from SetUp through Start, which must
 * succeed before queues are defined and connections made. Tests then pass a connection handle, and
 * usually an object handle from Open, to the other helpers. The fixture keeps no handles itself,
 * so a test holds and closes its own. The queue manager and the clock are shared by the whole
 * process, which is why both are reset before and after a test.
 */
#include "lib/kernel/tests/kernel_fixture.h"

#include <cstring>

#include "lib/kernel/wait_semaphore.h"
#include "lib/os/clock.h"

namespace yk::kernel::testing {

// Reads exactly `width` bytes, so the field needs no terminator. Only trailing blanks and nulls
// go: "A B \0" with width 5 gives "A B", and a field of nothing but padding gives an empty string.
std::string Trim(const char* field, size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

namespace {

// A record of queue type `type` with its common head filled in.
template <typename Record>
Record QueueRecordOf(const char* name, int32_t type) {
  Record r{};
  // The size of the whole record type, not just of the head, which is why this is a template.
  r.head.length = sizeof r;
  YKSetField(r.head.name, name);
  r.head.QTYPE = type;
  YKSetField(r.head.DESCR, "");
  r.head.SCOPE = 1;
  return r;
}

}  // namespace

LocalQueueRecord LocalQueue(const char* name) {
  auto r = QueueRecordOf<LocalQueueRecord>(name, kQTypeLocal);
  r.head.DEFPRTY = 0;
  r.head.DEFPSIST = 0;
  YKSetField(r.PROCESS, "");
  r.MAXDEPTH = 5000;
  r.MAXMSGL = kMaxMsgLength;
  YKSetField(r.BOQNAME, "");
  r.SHARE = 1;
  r.DEFSOPT = 2;
  r.DEFTYPE = kDefTypePredefined;
  YKSetField(r.CRDATE, "");
  YKSetField(r.CRTIME, "");
  YKSetField(r.INITQ, "");
  YKSetField(r.TRIGDATA, "");
  r.QDEPTHHI = 80;
  r.QDEPTHLO = 20;
  return r;
}

RemoteQueueRecord RemoteQueue(const char* name, const char* rname, const char* rqmname, const char* xmitq) {
  auto r = QueueRecordOf<RemoteQueueRecord>(name, kQTypeRemote);
  YKSetField(r.RNAME, rname);
  YKSetField(r.RQMNAME, rqmname);
  YKSetField(r.XMITQ, xmitq);
  return r;
}

AliasQueueRecord AliasQueue(const char* name, const char* target) {
  auto r = QueueRecordOf<AliasQueueRecord>(name, kQTypeAlias);
  YKSetField(r.TARGQ, target);
  return r;
}

void KernelTest::SetUp() {
  InstallationTest::SetUp();
  Start(DefaultQMgrRecord("QM1"));
}

void KernelTest::Start(const QMgrRecord& record) {
  // Stopping first lets a test call Start again with its own record after SetUp has already
  // started the default one.
  StopQueueManager();
  os::ResetClockForTests();
  ASSERT_EQ(StartQueueManager(record), 0);
  Define(LocalQueue("SYSTEM.ADMIN.QMGR.EVENT"));
  Define(LocalQueue("SYSTEM.ADMIN.PERFM.EVENT"));
  Define(LocalQueue("SYSTEM.DEFAULT.LOCAL.QUEUE"));
  LocalQueueRecord model = LocalQueue("SYSTEM.DEFAULT.MODEL.QUEUE");
  // Replaces the local type that LocalQueue filled in; a model queue is defined through the same
  // record layout.
  model.head.QTYPE = kQTypeModel;
  model.DEFTYPE = kDefTypeTemporaryDynamic;
  Define(model);
}

void KernelTest::TearDown() {
  StopQueueManager();
  os::ResetClockForTests();
  InstallationTest::TearDown();
}

YKHCONN ConnectAs(const char* program) {
  ConnectInfo info{};
  info.ThreadId = 7;
  YKSetField(info.ProgramName, program);
  YKSetField(info.UserId, "tester");
  return ConnectWith(info);
}

YKHCONN ConnectWith(const ConnectInfo& info) {
  char name[48];
  YKSetField(name, 48, "");
  YKHCONN c = -1;
  int32_t cc, rc;
  zsqYKCONN(&info, name, &c, &cc, &rc);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value; the caller carries on with whatever `c` holds.
  EXPECT_EQ(Codes(cc, rc), kOk);
  return c;
}

YKHCONN KernelTest::Connect() { return ConnectAs("kernel_test"); }

// The descriptor is local, so anything the verb writes back to it is lost; use the overload taking
// a YKOD to look at it afterwards.
Codes KernelTest::Open(YKHCONN c, const char* name, uint32_t options, YKHOBJ* h, const char* qmgr) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, name);
  YKSetField(od.objectQMgrName, qmgr);
  return Open(c, &od, options, h);
}

Codes KernelTest::Open(YKHCONN c, YKOD* od, uint32_t options, YKHOBJ* h) {
  int32_t cc, rc;
  zsqYKOPEN(c, od, options, h, &cc, &rc);
  return {cc, rc};
}

Codes KernelTest::Close(YKHCONN c, YKHOBJ* h, int32_t options) {
  int32_t cc, rc;
  zsqYKCLOSE(c, h, options, &cc, &rc);
  return {cc, rc};
}

Codes KernelTest::Put(YKHCONN c, YKHOBJ h, const std::string& data, YKMD* md, uint32_t pmoOptions) {
  YKMD local = MakeDefaultYKMD();
  if (md == nullptr) md = &local;
  YKPMO pmo = MakeDefaultYKPMO();
  // Assigned, not or-ed: the caller's options replace the default ones entirely.
  pmo.options = pmoOptions;
  int32_t cc, rc;
  zsqYKPUTx(c, h, md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
  return {cc, rc};
}

Codes KernelTest::Put1(YKHCONN c, const char* name, const std::string& data, YKMD* md, uint32_t pmoOptions) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, name);
  YKMD local = MakeDefaultYKMD();
  if (md == nullptr) md = &local;
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = pmoOptions;
  int32_t cc, rc;
  zsqYKPUT1x(c, &od, md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
  return {cc, rc};
}

Codes KernelTest::Get(YKHCONN c, YKHOBJ h, std::string* data, YKMD* md, uint32_t options, int32_t waitInterval,
                      int32_t bufferLength, int32_t* dataLength) {
  YKMD local = MakeDefaultYKMD();
  if (md == nullptr) md = &local;
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = options;
  gmo.waitInterval = waitInterval;
  std::string buffer(static_cast<size_t>(bufferLength), '\0');
  int32_t length = 0;
  int32_t cc, rc;
  zsqYKGETx(c, h, md, &gmo, bufferLength, buffer.data(), &length, &cc, &rc);
  // The reported length can exceed the buffer, so the copy is capped: a length of 3000 with a
  // 1024-byte buffer gives 1024 bytes in *data and 3000 in *dataLength. *data is overwritten
  // whatever the completion code.
  if (data != nullptr) *data = buffer.substr(0, static_cast<size_t>(std::min(length, bufferLength)));
  if (dataLength != nullptr) *dataLength = length;
  return {cc, rc};
}

Codes KernelTest::Commit(YKHCONN c) {
  int32_t cc, rc;
  zsqYKCMIT(c, &cc, &rc);
  return {cc, rc};
}

Codes KernelTest::Backout(YKHCONN c) {
  int32_t cc, rc;
  zsqYKBACK(c, &cc, &rc);
  return {cc, rc};
}

Codes KernelTest::Disconnect(YKHCONN* c) {
  int32_t cc, rc;
  zsqYKDISC(c, &cc, &rc);
  return {cc, rc};
}

int32_t KernelTest::Inquire(YKHCONN c, const char* name, int32_t selector) {
  YKHOBJ h;
  EXPECT_EQ(Open(c, name, YKOO_INQUIRE, &h), kOk);
  // A marker that shows up in the result if the inquiry stores no value.
  int32_t value = -99;
  int32_t cc, rc;
  zsqYKINQ(c, h, 1, &selector, 1, &value, 0, nullptr, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), kOk);
  EXPECT_EQ(Close(c, &h), kOk);
  return value;
}

int32_t KernelTest::Depth(YKHCONN c, const char* name) { return Inquire(c, name, sel::CURDEPTH); }

// The count must equal `n` exactly, so waiters left over from earlier steps count too. A timeout
// ends only this helper, not the calling test.
void KernelTest::WaitForWaiters(int n) {
  ASSERT_TRUE(yk::testing::WaitUntil([n] { return EventSemWaiters() == n; })) << "waiters: " << EventSemWaiters();
}

}  // namespace yk::kernel::testing
