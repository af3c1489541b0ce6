/*
 * Drives a queue manager's life cycle, queue calls and administration calls from tests. Wrappers
 * start both result codes at -1, so a call that leaves them unset cannot pass for the success pair
 * (0, 0). Text goes out blank-padded to fixed widths, and Attrs gathers the selector, integer and
 * character arrays that Define and Set hand on unchanged. The order matters: a name is registered,
 * created and started before Connect, and TearDown stops the queue manager before the installation
 * under it is taken down.
 */
#include "lib/kernel/admin_tests/admin_fixture.h"

#include <algorithm>
#include <cstring>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/os/clock.h"
#include "lib/os/installation.h"
#include "lib/os/registry.h"

namespace yk::kernel::admin_testing {

// Reads exactly `width` bytes, so the field needs no terminator. Only the tail is cut: "AB.ONE"
// followed by 42 blanks gives "AB.ONE", while a NUL in the middle stays.
std::string Trim(const char* field, size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Cuts as well as pads, so the result is exactly `width` long: "QM1" gains 45 blanks at the
// default 48, and a 50-character text loses its last two.
std::string Padded(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

// Longer texts are cut to the record's fields and shorter ones leave zero bytes behind them. An
// ASSERT here ends only this function, so Register still goes on to return its directory.
void WriteRegistryRecord(int slot, const std::string& name, const std::string& directory, uint32_t deleteMark) {
  QueueManagerRecord record{};
  std::memcpy(record.Name, name.data(), std::min(name.size(), sizeof record.Name));
  std::memcpy(record.Directory, directory.data(), std::min(directory.size(), sizeof record.Directory));
  record.Deleted = deleteMark;
  os::RegistryKey key = os::RegistryKey::Create(os::kProductKey);
  ASSERT_TRUE(key);
  const std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
  ASSERT_EQ(key.SetBinary(qmgr_records::RecordValueName(slot), bytes), os::RegStatus::Ok);
  const uint32_t last = key.QueryDword(qmgr_records::kLastIndexValue).value_or(0);
  // With no stored index `last` is 0, and comparing with >= rather than > makes slot 0 write the
  // value too, so it exists after the first registration.
  if (static_cast<uint32_t>(slot) >= last) {
    ASSERT_EQ(key.SetDword(qmgr_records::kLastIndexValue, slot), os::RegStatus::Ok);
  }
}

Attrs& Attrs::Int(int32_t selector, int32_t value) {
  selectors.push_back(selector);
  ints.push_back(value);
  return *this;
}

// Values are joined without separators, so a value's place in `chars` follows from the widths of
// the texts added before it.
Attrs& Attrs::Text(int32_t selector, const std::string& text, size_t width) {
  selectors.push_back(selector);
  chars += Padded(text, width);
  return *this;
}

// Character selectors, 2000 and above, own no entry in `ints` and are passed over without
// counting. With the selectors {2001, 1}, replacing 1 therefore writes ints[0], not ints[1]. Only
// the first match changes, and a missing selector records a failure and leaves the arrays as they
// were.
Attrs& Attrs::Replace(int32_t selector, int32_t value) {
  size_t nextInt = 0;
  for (int32_t s : selectors) {
    if (s >= 2000) continue;
    if (s == selector) {
      ints[nextInt] = value;
      return *this;
    }
    ++nextInt;
  }
  ADD_FAILURE() << "selector " << selector << " is not in the list";
  return *this;
}

// The list must not be empty. `chars` is left alone, so dropping a character selector would put
// the arrays out of step; the EXPECT reports that but does not stop it.
Attrs& Attrs::DropLastInt() {
  EXPECT_LT(selectors.back(), 2000);
  selectors.pop_back();
  ints.pop_back();
  return *this;
}

namespace {

Attrs CommonQueueAttrs(bool scope) {
  Attrs a;
  a.Text(sel::QDESCR, "a queue", 64).Int(sel::DEFPSIST, 0).Int(sel::DEFPRTY, 0).Int(sel::PUT, 0);
  if (scope) a.Int(sel::SCOPE, 1);
  return a;
}

}  // namespace

// The 30 selectors split into 25 integers and 5 texts, which take 64 + 3 * 48 + 64 = 272
// characters.
Attrs LocalQueueAttrs() {
  Attrs a = CommonQueueAttrs(true);
  a.Int(sel::GET, 0).Name(sel::PROCESS, "").Int(sel::MAXDEPTH, 5000).Int(sel::MAXMSGL, 4194304)
      .Int(sel::BOTHRESH, 0).Name(sel::BOQNAME, "").Int(sel::SHARE, 1).Int(sel::DEFSOPT, 2)
      .Int(sel::HARDENBO, 0).Int(sel::MSGDLVSQ, 0).Int(sel::RETINTVL, 999999999).Int(sel::USAGE, 0)
      .Name(sel::INITQ, "").Int(sel::TRIGGER, 0).Int(sel::TRIGTYPE, 1).Int(sel::TRIGMPRI, 0)
      .Int(sel::TRIGDPTH, 1).Text(sel::TRIGDATA, "", 64).Int(sel::QDEPTHHI, 80).Int(sel::QDEPTHLO, 20)
      .Int(sel::QDPMAXEV, 1).Int(sel::QDPHIEV, 0).Int(sel::QDPLOEV, 0).Int(sel::QSVCINT, 999999999)
      .Int(sel::QSVCIEV, 0);
  return a;
}

// The value is replaced while the selector is still SCOPE, because Replace finds it by that
// number. Renaming the selector in place then keeps it matched to the same entry of `ints`.
Attrs ModelQueueAttrs() {
  Attrs a = LocalQueueAttrs();
  // A model queue has no SCOPE; it gives its DEFTYPE instead.
  a.Replace(sel::SCOPE, kDefTypeTemporaryDynamic);
  *std::find(a.selectors.begin(), a.selectors.end(), sel::SCOPE) = sel::DEFTYPE;
  return a;
}

Attrs AliasQueueAttrs(const std::string& target) {
  Attrs a = CommonQueueAttrs(true);
  a.Int(sel::GET, 0).Name(sel::TARGQ, target);
  return a;
}

Attrs RemoteQueueAttrs(const std::string& rname, const std::string& rqmname, const std::string& xmitq) {
  Attrs a = CommonQueueAttrs(true);
  a.Name(sel::RNAME, rname).Name(sel::RQMNAME, rqmname).Name(sel::XMITQ, xmitq);
  return a;
}

// Names longer than 48 bytes are cut, and one of 48 or more gets no terminator from this copy.
LpiObjectSelector Selector(uint32_t kind, const std::string& name) {
  LpiObjectSelector s{};
  std::memcpy(s.eyeCatcher, "LOS ", 4);
  s.version = 1;
  s.kind = kind;
  std::memcpy(s.name, name.data(), std::min<size_t>(name.size(), 48));  // NUL-terminated when shorter
  s.reserved[0] = ' ';
  return s;
}

void QMgrTest::SetUp() { InstallationTest::SetUp(); }

// Runs after every test, whether or not a queue manager is still up, so the result of the stop is
// not asked for. The base class comes last, mirroring SetUp.
void QMgrTest::TearDown() {
  spiStopQM(Padded("").c_str(), 0, nullptr, nullptr);
  ipc::CloseCommBuffer();
  os::ResetClockForTests();
  InstallationTest::TearDown();
}

// The parent directory is made first because the second one lies inside it. Failed EXPECTs do not
// stop the function, so a path is returned even then.
std::string QMgrTest::Register(const std::string& name, int slot) {
  const std::string qmgrs = os::HomeDir() + "/QMGRS";
  const std::string directory = qmgrs + "/" + name + "/";
  EXPECT_TRUE(os::MakeOwnerOnlyDirectory(qmgrs));
  EXPECT_TRUE(os::MakeOwnerOnlyDirectory(directory));
  WriteRegistryRecord(slot, Padded(name), directory);
  return directory;
}

std::string QMgrTest::StoreFile(const std::string& name) const {
  return os::HomeDir() + "/QMGRS/" + name + "/ykpers.yki";
}

Codes QMgrTest::Create(const std::string& name, const std::string& description, int32_t triggerInterval,
                       int32_t maxHandles, int32_t maxUncommitted) {
  Codes codes{-1, -1};
  const std::string name48 = Padded(name), descr = Padded(description, 64), dead = Padded(""),
                    xmitq = Padded("");
  spiCreateQM(name48.data(), descr.data(), triggerInterval, dead.data(), xmitq.data(), maxHandles,
              maxUncommitted, &codes.first, &codes.second);
  return codes;
}

Codes QMgrTest::Start(const std::string& name) {
  Codes codes{-1, -1};
  spiStartQM(Padded(name).data(), &codes.first, &codes.second);
  return codes;
}

// Passes 48 blanks instead of a name; Restart relies on this to stop "QM1".
Codes QMgrTest::Stop() {
  Codes codes{-1, -1};
  spiStopQM(Padded("").data(), 0, &codes.first, &codes.second);
  return codes;
}

// A failed connect is reported here but not fatal: the caller still gets the handle, which is 0 if
// the call did not set it.
YKHCONN QMgrTest::Connect() {
  ConnectInfo info{};
  info.ThreadId = 1;
  YKSetField(info.ProgramName, "admin test");
  YKSetField(info.UserId, "tester");
  YKHCONN c = 0;
  int32_t cc = -1, rc = -1;
  zsqYKCONN(&info, Padded("").data(), &c, &cc, &rc);
  EXPECT_EQ(Codes(cc, rc), kOk);
  return c;
}

Codes QMgrTest::Open(YKHCONN c, const std::string& queue, uint32_t options, YKHOBJ* h) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue.c_str());
  Codes codes{-1, -1};
  zsqYKOPEN(c, &od, options, h, &codes.first, &codes.second);
  return codes;
}

Codes QMgrTest::Close(YKHCONN c, YKHOBJ* h) {
  Codes codes{-1, -1};
  zsqYKCLOSE(c, h, 0, &codes.first, &codes.second);
  return codes;
}

// Works on a copy of `given`, so the caller's descriptor is not updated. The persistence and
// priority arguments overwrite its fields: a descriptor with priority 5 is still put with 0 unless
// 5 is also passed as the argument.
Codes QMgrTest::Put(YKHCONN c, YKHOBJ h, const std::string& data, int32_t persistence, int32_t priority,
                    uint32_t pmoOptions, YKMD* given) {
  YKMD md = given != nullptr ? *given : MakeDefaultYKMD();
  md.persistence = persistence;
  md.priority = priority;
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = pmoOptions;
  Codes codes{-1, -1};
  zsqYKPUTx(c, h, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &codes.first, &codes.second);
  return codes;
}

Codes QMgrTest::Get(YKHCONN c, YKHOBJ h, std::string* data, uint32_t options, int32_t wait) {
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = options;
  gmo.waitInterval = wait;
  char buffer[1024];
  int32_t length = 0;
  Codes codes{-1, -1};
  zsqYKGETx(c, h, &md, &gmo, sizeof buffer, buffer, &length, &codes.first, &codes.second);
  // Completion 2 gives an empty string, which keeps the uninitialized buffer out of the result.
  // Otherwise the length is capped at the buffer size, so a reported 3000 yields 1024 bytes.
  if (data != nullptr) data->assign(buffer, codes.first == 2 ? 0 : std::min<int32_t>(length, sizeof buffer));
  return codes;
}

Codes QMgrTest::Commit(YKHCONN c) {
  Codes codes{-1, -1};
  zsqYKCMIT(c, &codes.first, &codes.second);
  return codes;
}

Codes QMgrTest::Define(YKHCONN c, uint32_t kind, const std::string& name, const Attrs& a, const std::string& like,
                       int32_t replace, std::vector<int32_t>* errors) {
  const LpiObjectSelector s = Selector(kind, name);
  const std::string like48 = Padded(like);
  // The spare element keeps data() usable for an empty attribute list and is removed before the
  // caller sees the slots: two selectors give two results. A slot the call never wrote stays -1,
  // which differs from a reported 0.
  std::vector<int32_t> slots(a.selectors.size() + 1, -1);
  Codes codes{-1, -1};
  spiSPIDefine(c, replace, &s, like48.data(), a.count(), a.selectors.data(), static_cast<int32_t>(a.ints.size()),
               a.ints.data(), static_cast<int32_t>(a.chars.size()), a.chars.data(), slots.data(), &codes.first,
               &codes.second);
  slots.pop_back();
  if (errors != nullptr) *errors = slots;
  return codes;
}

Codes QMgrTest::Set(YKHCONN c, uint32_t kind, const std::string& name, const Attrs& a, int32_t force) {
  const LpiObjectSelector s = Selector(kind, name);
  std::vector<int32_t> errors(a.selectors.size() + 1, 0);
  Codes codes{-1, -1};
  spiSPISet1(c, &s, force, a.count(), a.selectors.data(), static_cast<int32_t>(a.ints.size()), a.ints.data(),
             static_cast<int32_t>(a.chars.size()), a.chars.data(), errors.data(), &codes.first, &codes.second);
  return codes;
}

// The current sizes of `ints` and `chars` are the room offered to the call, so callers size them
// beforehand; null offers none. Neither is resized afterwards.
Codes QMgrTest::Inq(YKHCONN c, uint32_t kind, const std::string& name, const std::vector<int32_t>& selectors,
                    std::vector<int32_t>* ints, std::string* chars) {
  const LpiObjectSelector s = Selector(kind, name);
  Codes codes{-1, -1};
  spiSPIInq1(c, &s, static_cast<int32_t>(selectors.size()), selectors.data(),
             ints != nullptr ? static_cast<int32_t>(ints->size()) : 0, ints != nullptr ? ints->data() : nullptr,
             chars != nullptr ? static_cast<int32_t>(chars->size()) : 0, chars != nullptr ? chars->data() : nullptr,
             &codes.first, &codes.second);
  return codes;
}

Codes QMgrTest::Delete(YKHCONN c, uint32_t kind, const std::string& name, int32_t purge) {
  const LpiObjectSelector s = Selector(kind, name);
  Codes codes{-1, -1};
  spiSPIDelete(c, &s, purge, &codes.first, &codes.second);
  return codes;
}

// A result of -99 means the call stored nothing. The failed EXPECT names the queue and selector,
// and the test continues.
int32_t QMgrTest::InqInt(YKHCONN c, const std::string& queue, int32_t selector) {
  std::vector<int32_t> ints(1, -99);
  EXPECT_EQ(Inq(c, kSelectorKindAnyQueue, queue, {selector}, &ints, nullptr), kOk) << queue << " " << selector;
  return ints[0];
}

std::string QMgrTest::InqText(YKHCONN c, uint32_t kind, const std::string& name, int32_t selector, size_t width) {
  std::string chars(width, '?');
  EXPECT_EQ(Inq(c, kind, name, {selector}, nullptr, &chars), kOk) << name << " " << selector;
  return chars;
}

Codes QMgrTest::DefineLocal(YKHCONN c, const std::string& name) {
  return Define(c, kSelectorKindLocal, name, LocalQueueAttrs());
}

// Holds the list lock through the whole walk. The answer is a snapshot that may be out of date
// once the lock is released, so a test waiting for a get has to ask repeatedly.
bool QMgrTest::WaitingGet(YKHCONN c) {
  QueueListLock lock;
  for (const auto& q : State().queues)
    for (const auto& h : q->handles)
      if (h->conn == c && h->semaphore != 0) return true;
  return false;
}

// A failed ASSERT leaves `conn` at 0, and googletest then skips the test body.
void AdminTest::SetUp() {
  QMgrTest::SetUp();
  Register("QM1");
  ASSERT_EQ(Create("QM1"), kOk);
  ASSERT_EQ(Start("QM1"), kOk);
  conn = Connect();
}

// Nothing is registered or created again, so what the queue manager knows afterwards comes from
// its store. Object handles opened on the old connection must be opened anew.
void AdminTest::Restart() {
  ASSERT_EQ(Stop(), kOk);
  ASSERT_EQ(Start("QM1"), kOk);
  conn = Connect();
}

}  // namespace yk::kernel::admin_testing
