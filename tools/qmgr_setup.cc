/*
 * Registers, creates and starts queue managers and defines or inquires their queues, by wrapping
 * the configuration library, the kernel calls and the process layer. Names become 48-character
 * blank-padded fields before they reach the libraries. Both kinds of queue definition build
 * parallel selector, integer and character arrays and end in one shared define call. The created
 * mark and the store check work on the file system alone, and treat an unclear answer as
 * "present". No state is kept here between calls; results come back as codes, enums or empty
 * vectors.
 */
#include "tools/qmgr_setup.h"

#include <algorithm>
#include <cstring>

#include "lib/api/daemon_status.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/file_system.h"
#include "lib/os/clock.h"
#include "lib/os/installation.h"
#include "lib/os/sync.h"
#include "lib/os/thread.h"
#include "yk/ykcfg.h"

namespace yk::qmsetup {

constexpr size_t kNameLength = 48;

bool IsValidName(std::string_view name) {
  // The empty check is needed because all_of is true for an empty range.
  return !name.empty() && name.size() <= kNameLength && std::all_of(name.begin(), name.end(), YKIsNameCharacter);
}

std::string Name48(std::string_view name) {
  // Cutting comes first, so the resize can only pad: "QM1" becomes QM1 and 45 blanks, and a
  // 60-character name keeps its first 48. Validity is not checked here.
  std::string field(name.substr(0, kNameLength));
  field.resize(kNameLength, ' ');
  return field;
}

uint16_t RegisterQueueManager(std::string_view name, uint16_t* index, bool* added) {
  const std::string name48 = Name48(name);
  *added = false;
  // Any nonzero code, not just one for a missing record, leads to the attempt to add.
  if (ZYKURegGetQueueManagerIndex(0, name48.c_str(), index) != 0) {
    QueueManagerRecord request{};
    std::memcpy(request.Name, name48.data(), kNameLength);
    std::memset(request.Description, ' ', sizeof request.Description);
    request.DisplayFlags = 7;
    request.Created = static_cast<uint32_t>(yk::os::NowSinceEpoch().seconds);
    if (const uint16_t code = ZYKURegAddQueueManager(0, &request); code != 0) return code;
    // The add call does not give the slot, so the name is looked up again. `*added` turns true
    // only after that.
    if (const uint16_t code = ZYKURegGetQueueManagerIndex(0, name48.c_str(), index); code != 0) return code;
    *added = true;
  }
  // Runs for a record found as well as for a new one; when it fails, `*added` still tells whether
  // a record was made.
  return ZYKURegSetActiveQueueManagerIndex(0, *index);
}

namespace {
std::string WithSlash(const std::string& directory) {
  // The empty test guards back(), which is undefined on an empty string; an empty directory
  // becomes "/".
  return directory.empty() || directory.back() != '/' ? directory + '/' : directory;
}

// Defines a queue of the given kind from nothing (no model) with exactly the
// attributes given; 0 or the define's reason.
int32_t DefineFromNothing(YKHCONN hconn, int32_t kind, const char* queue, const std::vector<int32_t>& selectors,
                          const std::vector<int32_t>& integers, const std::string& characters) {
  LpiObjectSelector selector{};
  YKSetField(selector.eyeCatcher, "LOS ");
  selector.version = 1;
  selector.kind = kind;
  YKSetField(selector.name, queue);
  selector.reserved[0] = ' ';
  // The define gets one error slot per selector; only the overall completion and reason are used
  // afterwards.
  std::vector<int32_t> errors(selectors.size());
  const std::string like(kNameLength, ' ');
  int32_t cc = -1, rc = -1;
  lpiSPIDefine(hconn, 1, &selector, like.c_str(), static_cast<int32_t>(selectors.size()), selectors.data(),
               static_cast<int32_t>(integers.size()), integers.data(), static_cast<int32_t>(characters.size()),
               characters.data(), errors.data(), &cc, &rc);
  // Any completion other than OK, a warning included, yields the reason.
  return cc == YKCC_OK ? 0 : rc;
}

}  // namespace

bool WasCreated(const std::string& directory) {
  // Anything but "not found" counts as marked: a store is never made where
  // that cannot be told.
  return yk::os::RealFileSystem().Exists(WithSlash(directory) + kCreatedMarkName).error !=
         yk::os::FileError::kNotFound;
}

bool MarkCreated(const std::string& directory) {
  auto& files = yk::os::RealFileSystem();
  const std::string mark = WithSlash(directory) + kCreatedMarkName;
  if (files.Exists(mark).ok()) return true;
  std::unique_ptr<yk::os::File> file;
  if (!files.Open(mark, yk::os::OpenMode::kCreate, yk::os::AccessHint::kNormal, &file).ok()) return false;
  // Syncing the file alone does not make its directory entry durable, so the directory is synced
  // too; both must succeed.
  return file->Sync().ok() && files.SyncDirectory(yk::os::DirectoryOf(mark)).ok();
}

bool StoreExists(const std::string& directory) {
  const std::string prefix = WithSlash(directory);
  auto& files = yk::os::RealFileSystem();
  // An error other than "not found" counts as present: creating over a
  // store that could not be seen would be refused by the kernel anyway.
  return files.Exists(prefix + "ykpers.yki").error != yk::os::FileError::kNotFound ||
         files.Exists(prefix + "ykpers.ykc").error != yk::os::FileError::kNotFound;
}

DaemonStart StartDaemon(std::string_view name, yk::os::ProcessId* daemon, int* error) {
  *daemon = {};
  // Made before the daemon starts, so that its Set cannot come first and be
  // lost; reset, since a daemon that listened before and ended leaves it set
  // while anyone else holds it open.
  yk::os::Event listening =
      yk::os::Event::Create(kDaemonListeningEventName, yk::os::Event::ResetMode::Manual, false);
  if (listening) listening.Reset();
  // The daemon outlives its starter and says what it has to say in its
  // trace: it must not hold the starter's output open.
  yk::os::ProcessStart start{yk::os::ProgramDir() + "/ykdaemon", {"ykdaemon", std::string(name)}, yk::os::HomeDir(), {}};
  start.null_stdio = true;
  *error = yk::os::StartProcess(start, daemon);
  if (*error != 0) return DaemonStart::kCannotStart;
  // The waits add up to at most 50 x 250 ms = 12.5 seconds; an event that fires shortens them.
  for (int poll = 0; poll < kListenPolls; ++poll) {
    // Checked before the first wait, so a daemon that already listens is noticed at once.
    if (yk::api::IsDaemonActive()) return DaemonStart::kListening;
    // One started at the same time by someone else may hold the endpoint.
    if (!yk::os::IsAlive(*daemon)) {
      // Asked again because another daemon may have begun to listen between the check above and
      // the finding that this one had ended.
      return yk::api::IsDaemonActive() ? DaemonStart::kListening : DaemonStart::kEndedEarly;
    }
    // Without the event the loop sleeps for the same interval: the time limit holds, only the
    // early wake-up is lost.
    if (listening) {
      listening.Wait(kListenPollMilliseconds);
    } else {
      yk::os::SleepMilliseconds(kListenPollMilliseconds);
    }
  }
  // The last wait is followed by no check inside the loop, so a daemon that began to listen during
  // it is caught here before it would be ended.
  if (yk::api::IsDaemonActive()) return DaemonStart::kListening;
  yk::os::TerminateProcess(*daemon);
  return DaemonStart::kNotListening;
}

void CreateQueueManager(std::string_view name, int32_t* compCode, int32_t* reason) {
  lpiCreateQM(Name48(name).c_str(), "", kTriggerInterval, "", "", kMaxHandles, kMaxUncommitted, compCode, reason);
}

// Fills 30 selectors: 25 integers and 5 texts, the texts taking 64 + 48 + 48 + 48 + 64 = 272
// blanks. The values carry no selector of their own, so the order of these calls ties each value
// to its attribute.
LocalQueueAttributes::LocalQueueAttributes(int32_t max_depth) {
  Text(sel::QDESCR, 64);
  Number(sel::DEFPSIST, 0);
  Number(sel::DEFPRTY, 0);
  Number(sel::PUT, 0);
  Number(sel::SCOPE, 1);
  Number(sel::GET, 0);
  Text(sel::PROCESS, 48);
  Number(sel::MAXDEPTH, max_depth);
  Number(sel::MAXMSGL, YK_MAX_MSG_LENGTH);
  Number(sel::BOTHRESH, 0);
  Text(sel::BOQNAME, 48);
  Number(sel::SHARE, 1);
  Number(sel::DEFSOPT, 2);
  Number(sel::HARDENBO, 0);
  Number(sel::MSGDLVSQ, 0);
  Number(sel::RETINTVL, 999999999);
  Number(sel::USAGE, 0);
  Text(sel::INITQ, 48);
  Number(sel::TRIGGER, 0);
  Number(sel::TRIGTYPE, 1);
  Number(sel::TRIGMPRI, 0);
  Number(sel::TRIGDPTH, 1);
  Text(sel::TRIGDATA, 64);
  Number(sel::QDEPTHHI, 80);
  Number(sel::QDEPTHLO, 20);
  Number(sel::QDPMAXEV, 0);
  Number(sel::QDPHIEV, 0);
  Number(sel::QDPLOEV, 0);
  Number(sel::QSVCINT, 999999999);
  Number(sel::QSVCIEV, 0);
}

int32_t LocalQueueAttributes::Define(YKHCONN hconn, const char* queue) const {
  return DefineFromNothing(hconn, kSelectorKindLocal, queue, selectors, integers, characters);
}

int32_t DefineRemoteQueue(YKHCONN hconn, const char* queue, const char* remote_queue,
                          const char* remote_qmgr, const char* xmitq) {
  const std::vector<int32_t> selectors = {sel::QDESCR, sel::DEFPSIST, sel::DEFPRTY, sel::PUT, sel::SCOPE,
                                          sel::RNAME,  sel::RQMNAME,  sel::XMITQ};
  // The values of DEFPSIST, DEFPRTY, PUT and SCOPE, in selector order.
  const std::vector<int32_t> integers = {0, 0, 0, 1};
  // The blank description comes first, then the three names in the order of RNAME, RQMNAME and
  // XMITQ: 64 + 3 x 48 = 208 characters.
  std::string characters(64, ' ');
  for (const char* name : {remote_queue, remote_qmgr, xmitq}) {
    std::string field(name);
    field.resize(kNameLength, ' ');
    characters += field;
  }
  return DefineFromNothing(hconn, kSelectorKindRemote, queue, selectors, integers, characters);
}

LocalQueueAttributes& LocalQueueAttributes::Set(int32_t selector, int32_t value) {
  // Character selectors (2001 on) have no place among the integers.
  size_t integer = 0;
  // `integer` counts only the integer selectors passed. In the default list USAGE stands at
  // position 16 with three texts before it, so its value is integers[13].
  for (int32_t known : selectors) {
    if (known > 2000) continue;
    if (known == selector) {
      integers[integer] = value;
      return *this;
    }
    ++integer;
  }
  // An attribute not yet in the list is appended; one already there is overwritten above, so it is
  // not listed twice.
  Number(selector, value);
  return *this;
}

void LocalQueueAttributes::Number(int32_t selector, int32_t value) {
  selectors.push_back(selector);
  integers.push_back(value);
}

// Adds no integer, which is why Set has to skip these selectors when it counts.
void LocalQueueAttributes::Text(int32_t selector, size_t width) {
  selectors.push_back(selector);
  characters.append(width, ' ');
}

std::vector<int32_t> InquireQueueNumbers(YKHCONN hconn, std::string_view queue,
                                         const std::vector<int32_t>& selectors) {
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, Name48(queue).data(), 48);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0;
  int32_t rc = 0;
  YKOPEN(hconn, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return {};
  std::vector<int32_t> values(selectors.size(), 0);
  const int32_t count = static_cast<int32_t>(selectors.size());
  // The same count serves selectors and values, and there is no character buffer, so `selectors`
  // must name integer attributes only.
  YKINQ(hconn, hobj, count, selectors.data(), count, values.data(), 0, nullptr, &cc, &rc);
  // The close has its own completion code, so it cannot hide a failed inquiry; the queue is closed
  // in either case.
  int32_t closeCc = 0;
  YKCLOSE(hconn, &hobj, YKCO_NONE, &closeCc, &rc);
  if (cc != YKCC_OK) return {};
  return values;
}

}  // namespace yk::qmsetup
