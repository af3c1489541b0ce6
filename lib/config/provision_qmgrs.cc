// Queue managers by name: created (registered, made by the kernel, started,
// filled by the command scripts, stopped) and deleted.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/qmgr_records/qmgr_claim.h"
#include "lib/common/trace/trace_client.h"
#include "lib/config/qmgr_control.h"
#include "lib/config/run_journal.h"
#include "lib/os/file_system.h"
#include "lib/os/held_file.h"
#include "lib/os/installation.h"
#include "yk/ykadmin_reasons.h"
#include "yk/ykapi.h"

using namespace yk::config;
using yk::LanguageLibrary;

namespace {

constexpr uint16_t kCreated = 0;
constexpr uint16_t kScriptFailed = 9;
constexpr uint16_t kExists = 10;
constexpr uint16_t kNoDirectory = 5;
constexpr uint16_t kInUse = 6;

// What lpiCreateQM is given beside the name and description.
constexpr int32_t kTriggerInterval = 999999999;
constexpr int32_t kMaxHandles = 256;
constexpr int32_t kMaxUncommitted = 10000;

constexpr char kUtilityLog[] = "yksc.log";

void Count(uint16_t* counter) {
  if (counter != nullptr) ++*counter;
}

bool FileExists(const std::string& path) { return yk::os::RealFileSystem().Exists(path).ok(); }

std::string CreateMarkPath(const std::string& directory) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + yk::config::kCreateUnfinishedMarkName;
}

// The mark of a create under way (see CreateWasCutShort), held by this
// process until the create returns: a mark nobody holds is one whose
// creator ended inside the create, while one still held is a create under
// way that nobody else is to finish. A mark that cannot be written leaves
// the create as it was without one: only a process that dies inside it
// goes unnoticed.
yk::os::UniqueDescriptor BeginCreateMark(uint32_t trace, const std::string& directory) {
  const std::string mark = CreateMarkPath(directory);
  yk::os::UniqueDescriptor held;
  if (yk::os::HoldFile(mark, "creating", &held) != 0 ||
      !yk::os::RealFileSystem().SyncDirectory(yk::os::DirectoryOf(mark)).ok()) {
    if (trace != 0) KvrtTrcPrintf(trace, 0, 0, "cannot write %s", mark.c_str());
  }
  return held;
}

void ReportNotMarked(const Reporter& reporter, const std::string& name, uint16_t code) {
  if (code == kQMgrInUse) {
    reporter.Issue(9117, {name, std::to_string(YKCC_FAILED), std::to_string(lpiRC_Q_MGR_RUNNING)});
  } else {
    reporter.Issue(9118, {name, std::to_string(code)});
  }
}

// One create's playing of its command scripts.
struct ScriptPlay {
  uint32_t trace;
  const QueueManagerRecord& request;
  const Reporter& reporter;
  uint16_t* warnings;
  ProgressBar* progress;
  std::vector<std::string>* failing_logs;

  // Runs the utility on `script` (appending to its log with `append`);
  // false, with the messages, when the script is missing or failed.
  bool Play(const std::string& script, bool append) const {
    if (!FileExists(script)) {
      reporter.Issue(9028, {script});
      Count(warnings);
      return false;
    }
    const std::string program = yk::os::ProgramDir() + "/ykscript";
    const char* arguments[] = {script.c_str(), append ? "/A" : nullptr, nullptr};
    if (ZYKUPlayYKSCFile(trace, &request, program.c_str(), arguments) != 1) {
      const std::string directory(request.Directory, strnlen(request.Directory, sizeof request.Directory));
      reporter.Issue(9033, {script}, Reporter::Box::kNo);
      reporter.Issue(9022, {directory, kUtilityLog}, Reporter::Box::kNo);
      if (failing_logs != nullptr) failing_logs->push_back(directory + kUtilityLog);
      Count(warnings);
      return false;
    }
    if (progress != nullptr) progress->Step();
    return true;
  }

  // The default objects, the samples when asked, then the user's scripts
  // (a relative path is taken from "BaseDir", where the utility runs); the
  // first failure ends the playing.
  bool PlayAll(const std::string& base, const std::vector<std::string>* user_scripts) const {
    if (!Play(base + "QMGRS/ZYKSCOMW.TST", false)) return false;
    if (request.LoadSamples != 0 && !Play(base + "SAMPLES/ZYKSCOSW.TST", true)) return false;
    if (user_scripts == nullptr) return true;
    for (const std::string& script : *user_scripts) {
      if (!Play(!script.empty() && script[0] == '/' ? script : base + script, true)) return false;
    }
    return true;
  }
};

}  // namespace

namespace yk::config {

bool CreateWasCutShort(const std::string& directory) {
  const std::string mark = CreateMarkPath(directory);
  return yk::os::RealFileSystem().Exists(mark).error != yk::os::FileError::kNotFound &&
         !yk::os::HeldFileText(mark).has_value();
}

bool EndCutShortCreate(const std::string& directory) {
  auto& files = yk::os::RealFileSystem();
  const std::string mark = CreateMarkPath(directory);
  if (files.Exists(mark).error == yk::os::FileError::kNotFound) return true;
  return files.Remove(mark).ok() && files.SyncDirectory(yk::os::DirectoryOf(mark)).ok();
}

// The mark comes first: a start that looks the record up after it finds
// none, and one that looked it up before holds the daemon's claim by then,
// as a queue manager that runs does until its store is closed.
uint16_t MarkQMgrUnlessInUse(uint32_t trace, uint16_t index, const char* name48) {
  if (const uint16_t code = ZYKURegDeleteQueueManager(trace, index, 0); code != kDone) return code;
  if (!yk::qmgr_records::QMgrClaimed(name48)) return kDone;
  MakePresentAgain<QueueManagerRecord>(index);
  return kQMgrInUse;
}

}  // namespace yk::config

extern "C" {

int32_t ZYKUDoesQMgrExist(uint32_t trace, const char* name48) {
  CallTrace t(trace, "ZYKUDoesQMgrExist");
  uint16_t index = 0;
  return t.Leave(ZYKURegGetQueueManagerIndex(trace, name48, &index) == kDone ? 1 : 0, "value");
}

uint16_t ZYKUCreateQueueManager(uint32_t trace, QueueManagerRecord* request,
                                const std::vector<std::string>* user_scripts, uint16_t* errors, uint16_t* warnings,
                                const LanguageLibrary* language, RunLog* log, uint32_t owner_window,
                                ProgressBar* progress, std::vector<std::string>* failing_logs) {
  CallTrace t(trace, "ZYKUCreateQueueManager");
  if (request == nullptr) return t.Leave(kFailed);
  const Reporter reporter(trace, language, log, owner_window);
  const std::string name = Trimmed(request->Name);
  char base[261];
  if (ZYKUIniGetBinaryPath(trace, base, sizeof base) != kDone) {
    Count(errors);
    reporter.Issue(9124, {name, std::to_string(kFailed)});
    return t.Leave(kFailed);
  }
  auto exists = [&] {
    Count(warnings);
    reporter.Issue(9123, {name});
    return t.Leave(kExists);
  };
  uint16_t old_index = 0;
  if (request->Replace == 0 && ZYKURegGetQueueManagerIndex(trace, request->Name, &old_index) == kDone) {
    return exists();
  }
  // Every failure below leaves the registry as it was: the new record and
  // its directory go, and the replaced queue manager is present again.
  // Each counts an error, so a caller that sums its section never reports
  // a failed create as a success.
  old_index = 0;
  uint16_t new_index = 0;
  auto fail = [&](uint32_t id, std::vector<std::string> inserts) {
    Count(errors);
    if (new_index != 0) ZYKURegDeleteQueueManager(trace, new_index, 1);
    if (old_index != 0) MakePresentAgain<QueueManagerRecord>(old_index);
    reporter.Issue(id, inserts);
    return t.Leave(kFailed);
  };

  request->Created = NowSeconds();
  // The flag says a daemon was started or found before; one that has ended
  // since (a failed create leaves the flag set) is started again, or the
  // kernel could not be reached.
  if (!DaemonWasActive() || ZYKUIsDaemonActive(trace) == 0) {
    SetDaemonWasActive(ZYKUStartDaemon(trace, request->Name) != 0);
  }
  // The test for a queue manager of that name, the replaced one's mark, the
  // add and the new record's index under one hold of the lock: a create of
  // the same name in another process cannot come between them. Else both
  // would add a record of that name, and the one whose kernel create then
  // failed would take the other's record, by its name, for its own new one
  // and remove it with its folder and store.
  uint16_t code = kFailed;
  bool taken = false;
  {
    ConfigStore whole;
    if (whole.ok()) {
      if (ZYKURegGetQueueManagerIndex(trace, request->Name, &old_index) == kDone) {
        taken = request->Replace == 0;
        if (!taken) ZYKURegDeleteQueueManager(trace, old_index, 0);
      }
      if (taken) old_index = 0;
      code = taken ? kDone : ZYKURegAddQueueManager(trace, request);
      if (!taken && code == kDone && ZYKURegGetQueueManagerIndex(trace, request->Name, &new_index) != kDone) {
        code = kFailed;
      }
    }
  }
  if (taken) return exists();
  if (code == kNoDirectory) return fail(9125, {name});
  if (code != kDone) return fail(9124, {name, std::to_string(code)});
  // From here on a process that dies leaves a registered queue manager
  // that may lack its store or default objects: the mark tells the next
  // start so. A failure below removes it with the directory.
  const std::string directory(request->Directory, strnlen(request->Directory, sizeof request->Directory));
  yk::os::UniqueDescriptor creating = BeginCreateMark(trace, directory);
  const std::string blank(48, ' ');
  const std::string description(request->Description, sizeof request->Description);
  int32_t cc = YKCC_FAILED, rc = 0;
  lpiCreateQM(request->Name, description.c_str(), kTriggerInterval, blank.c_str(), blank.c_str(), kMaxHandles,
              kMaxUncommitted, &cc, &rc);
  if (cc != YKCC_OK) return fail(9126, {name, std::to_string(cc), std::to_string(rc)});
  if (progress != nullptr) progress->Step();
  ZYKUStartQM(trace, request->Name, &cc, &rc);
  if (cc != YKCC_OK) return fail(9127, {name, std::to_string(cc), std::to_string(rc)});
  RunPoint("queue-manager-started");

  const ScriptPlay play{trace, *request, reporter, warnings, progress, failing_logs};
  const bool played = play.PlayAll(base, user_scripts);
  const bool stopped = StopQueueManager(trace, request->Name, 0, &cc, &rc);
  SetDaemonWasActive(false);
  uint16_t result = played ? kCreated : kScriptFailed;
  if (!stopped || cc != YKCC_OK) {
    // The queue manager is made, but may still run: not a clean create.
    if (trace != 0) KvrtTrcPrintf(trace, 0, 0, "stop of %s: cc=%d rc=%d, stopped=%d", name.c_str(), cc, rc, stopped);
    Count(warnings);
    result = kScriptFailed;
  }
  if (old_index != 0) ZYKURegUpdateQueueManagerReferences(trace, old_index, new_index);
  // The caller hears how the create went, a failed script or stop too: it
  // was not cut short.
  EndCutShortCreate(directory);
  yk::os::ReleaseFile(&creating);
  return t.Leave(result);
}

int32_t ZYKUDeleteQueueManager(uint32_t trace, const char* name48, const LanguageLibrary* language, RunLog* log,
                               uint32_t owner_window, int32_t hard) {
  CallTrace t(trace, "ZYKUDeleteQueueManager");
  if (name48 == nullptr) return t.Leave(0, "fOK");
  const Reporter reporter(trace, language, log, owner_window);
  const std::string name = Trimmed(name48);
  uint16_t index = 0;
  if (const uint16_t code = ZYKURegGetQueueManagerIndex(trace, name48, &index); code != kDone) {
    reporter.Issue(9118, {name, std::to_string(code)});
    return t.Leave(0, "fOK");
  }
  uint16_t user = 0;
  if (ZYKURegIsQueueManagerInUse(trace, index, &user) == kInUse) {
    reporter.Issue(9027, {name, ConnectionName(user)});
    return t.Leave(0, "fOK");
  }
  // Removing the directory of a queue manager that runs (or is loading its
  // store) would unlink the store under its kernel: refused as the kernel
  // refuses a second start. A soft delete is refused too, since its commit
  // removes the directory.
  if (const uint16_t code = MarkQMgrUnlessInUse(trace, index, name48); code != kDone) {
    ReportNotMarked(reporter, name, code);
    return t.Leave(0, "fOK");
  }
  if (hard == 0) return t.Leave(1, "fOK");
  int32_t cc = YKCC_FAILED, rc = 0;
  lpiRemoveQM(name48, &cc, &rc);
  if (cc != YKCC_OK) {
    MakePresentAgain<QueueManagerRecord>(index);
    reporter.Issue(9117, {name, std::to_string(cc), std::to_string(rc)});
    return t.Leave(0, "fOK");
  }
  if (const uint16_t code = ZYKURegDeleteQueueManager(trace, index, 1); code != kDone) {
    MakePresentAgain<QueueManagerRecord>(index);
    reporter.Issue(9118, {name, std::to_string(code)});
    return t.Leave(0, "fOK");
  }
  return t.Leave(1, "fOK");
}

int32_t ZYKUUndoCreateQueueManager(uint32_t trace, const char* name48, uint16_t replaced_index,
                                   const LanguageLibrary* language, RunLog* log, uint32_t owner_window) {
  CallTrace t(trace, "ZYKUUndoCreateQueueManager");
  if (name48 == nullptr) return t.Leave(0, "fOK");
  const Reporter reporter(trace, language, log, owner_window);
  const std::string name = Trimmed(name48);
  uint16_t created = 0;
  if (const uint16_t code = ZYKURegGetQueueManagerIndex(trace, name48, &created);
      code != kDone || created == replaced_index) {
    reporter.Issue(9118, {name, std::to_string(code != kDone ? code : kFailed)});
    return t.Leave(0, "fOK");
  }
  if (const uint16_t code = MarkQMgrUnlessInUse(trace, created, name48); code != kDone) {
    ReportNotMarked(reporter, name, code);
    return t.Leave(0, "fOK");
  }
  bool replaced = false;
  if (replaced_index != 0) {
    ConfigStore store;
    const auto old = store.ok() ? ReadSlot<QueueManagerRecord>(store, replaced_index) : std::nullopt;
    replaced = old && old->Deleted != 0 && SameName(old->Name, name48);
    if (replaced) {
      // The connections the create moved to the new queue manager go back,
      // as they were before it.
      ForEachRecord<ConnectionRecord>(store, false, [&](uint16_t, ConnectionRecord& record) {
        if (record.QMgrIndex != created) return false;
        record.QMgrIndex = replaced_index;
        if (record.OldQMgrIndex == replaced_index) record.OldQMgrIndex = 0;
        return true;
      });
    }
  }
  if (const uint16_t code = ZYKURegDeleteQueueManager(trace, created, 1); code != kDone) {
    MakePresentAgain<QueueManagerRecord>(created);
    reporter.Issue(9118, {name, std::to_string(code)});
    return t.Leave(0, "fOK");
  }
  if (replaced) MakePresentAgain<QueueManagerRecord>(replaced_index);
  return t.Leave(1, "fOK");
}

}  // extern "C"
