// The definition-file processor: a run opened by a save, the [Process]
// section and the date test, the component sections handed to their
// handlers, and the commit or discard that ends the run.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/config/config_store.h"
#include "lib/config/definition_run.h"
#include "lib/config/provisioning.h"
#include "lib/config/run_journal.h"
#include "lib/os/clock.h"
#include "lib/os/directory.h"
#include "yk/ykadmin_reasons.h"
#include "yk/ykapi.h"

using namespace yk::config;
using yk::LanguageLibrary;

namespace {

constexpr int32_t kResultOk = 0;
constexpr int32_t kNotInDate = 1;
constexpr int32_t kNothingApplied = 2;
constexpr int32_t kWarnings = 4;
constexpr int32_t kErrors = 8;
constexpr int32_t kNotOpen = 16;

constexpr char kEyeCatcher[4] = {'Y', 'K', 'D', 'W'};
constexpr size_t kPasswordLength = 12;
const std::string kRule(80, '_');

bool IsOpen(const YkdWorkArea* work) {
  return work != nullptr && std::memcmp(work->EyeCatcher, kEyeCatcher, sizeof kEyeCatcher) == 0;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One message line of the run's log (nothing without a log or a language).
void LogMessage(RunLog* log, const LanguageLibrary* language, uint32_t id, const std::vector<std::string>& inserts) {
  if (log == nullptr || language == nullptr || !log->is_open()) return;
  log->Line(FormatMessage(*language, id, inserts));
}

void LogLine(RunLog* log, const std::string& text) {
  if (log != nullptr && log->is_open()) log->Line(text);
}

// An empty line, a rule, an empty line, 9000 with the section's name
// underlined, an empty line.
void LogSectionHeader(RunLog* log, const LanguageLibrary* language, const std::string& section) {
  if (log == nullptr || language == nullptr || !log->is_open()) return;
  const std::string title = FormatMessage(*language, 9000, {section});
  for (const std::string& line : {std::string(), kRule, std::string(), title, std::string(title.size(), '-'),
                                  std::string()}) {
    log->Line(line);
  }
}

// The decimal number made of exactly the characters of `text`; nullopt when
// one is not a digit or it does not fit 32 bits.
std::optional<uint32_t> DecimalNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool IsLeapYear(int year) { return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0); }

struct Moment {
  int year = 1990, month = 1, day = 1, hour = 0, minute = 0;
};

// "YYYY/MM/DD" into `moment`; false (moment unchanged) when it is not a
// valid date of that form.
bool ParseDate(const std::string& text, Moment* moment) {
  if (text.size() < 10 || text[4] != '/' || text[7] != '/') return false;
  const auto year = DecimalNumber(std::string_view(text).substr(0, 4));
  const auto month = DecimalNumber(std::string_view(text).substr(5, 2));
  const auto day = DecimalNumber(std::string_view(text).substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int length = kDays[*month - 1] + ((*month == 2 && IsLeapYear(static_cast<int>(*year))) ? 1 : 0);
  if (static_cast<int>(*day) > length) return false;
  moment->year = static_cast<int>(*year);
  moment->month = static_cast<int>(*month);
  moment->day = static_cast<int>(*day);
  return true;
}

// "HH:MM" into `moment`; false (unchanged) when it is not a valid time.
bool ParseTime(const std::string& text, Moment* moment) {
  if (text.size() < 5 || text[2] != ':') return false;
  const auto hour = DecimalNumber(std::string_view(text).substr(0, 2));
  const auto minute = DecimalNumber(std::string_view(text).substr(3, 2));
  if (!hour || !minute || *hour > 23 || *minute > 59) return false;
  moment->hour = static_cast<int>(*hour);
  moment->minute = static_cast<int>(*minute);
  return true;
}

// The date test: true when the file's use-after moment lies before the
// current local time. `warnings` (may be null) counts a bad date or time.
bool IsInDate(const DefinitionFile& file, const std::string& path, const LanguageLibrary* language, RunLog* log,
              uint16_t* warnings) {
  Moment after;
  const std::string date = file.Value("Process", "UseAfterDate");
  if (!date.empty() && !ParseDate(date, &after)) {
    LogMessage(log, language, 9040, {});
    if (warnings != nullptr) ++*warnings;
  }
  const std::string time = file.Value("Process", "UseAfterTime");
  if (!time.empty() && !ParseTime(time, &after)) {
    LogMessage(log, language, 9041, {});
    if (warnings != nullptr) ++*warnings;
  }
  const yk::os::CalendarTime now = yk::os::LocalTime(yk::os::Now());
  const auto key = [](int y, int mo, int d, int h, int mi, int s) {
    return ((((static_cast<int64_t>(y) * 13 + mo) * 32 + d) * 24 + h) * 60 + mi) * 60 + s;
  };
  const bool in_date = key(after.year, after.month, after.day, after.hour, after.minute, 0) <
                       key(now.year, now.month, now.day, now.hour, now.minute, now.second);
  if (!in_date) LogMessage(log, language, 9034, {path});
  return in_date;
}

void UpdateResult(YkdWorkArea& work) {
  if (work.ErrorCount != 0) {
    work.Result = kErrors;
  } else if (work.WarningCount != 0) {
    if (work.Result != kErrors) work.Result = kWarnings;
  } else if (work.Result == kNothingApplied) {
    work.Result = kResultOk;
  }
}

// A YES/other switch of [Process]: stored as 1 or 0 by `store`, logged as
// `on` or `off`.
void ApplySwitch(const DefinitionFile& file, const char* key, uint16_t (*store)(uint32_t, uint32_t),
                 uint32_t on, uint32_t off, YkdWorkArea& work, bool* applied) {
  const std::string value = file.Value("Process", key);
  if (value.empty()) return;
  *applied = true;
  const bool yes = Upper(value) == "YES";
  store(work.TraceHandle, yes ? 1 : 0);
  LogMessage(work.LogFile, work.MessageLibrary, yes ? on : off, {});
}

// The [Process] section, once the file is known to be in date.
void ApplyProcessSection(const DefinitionFile& file, YkdWorkArea& work) {
  LogSectionHeader(work.LogFile, work.MessageLibrary, "Process");
  bool applied = false;
  const uint32_t trace = work.TraceHandle;

  std::string password = file.Value("Process", "Password");
  if (!password.empty()) {
    applied = true;
    char stored[kPasswordLength];
    if (password == "<>") {
      stored[0] = '\0';
      std::memset(stored + 1, ' ', kPasswordLength - 1);
    } else {
      password.resize(std::min(password.size(), kPasswordLength));
      std::memset(stored, ' ', kPasswordLength);
      std::memcpy(stored, password.data(), password.size());
    }
    NoteKeyBeforeSeal();
    char old[kPasswordLength];
    ZYKURegGetAdminPassword(trace, old);
    ZYKURegSetPassword(trace, stored);
    if (std::memcmp(old, stored, kPasswordLength) != 0) LogMessage(work.LogFile, work.MessageLibrary, 9035, {});
  }
  ApplySwitch(file, "ShowIcon", ZYKURegSetStatusIcon, 9037, 9036, work, &applied);
  ApplySwitch(file, "UseSmallIcons", ZYKURegSetSmallIcons, 9050, 9049, work, &applied);
  ApplySwitch(file, "EnableLANVerify", ZYKURegSetEnableRemoteVerify, 9053, 9054, work, &applied);
  ApplySwitch(file, "PromptForConnection", ZYKURegSetPromptConn, 9039, 9038, work, &applied);

  const std::string rate = file.Value("Process", "RefreshRate");
  if (!rate.empty()) {
    applied = true;
    const auto seconds = DecimalNumber(rate);
    if (seconds && (*seconds == 0 || *seconds == 5 || *seconds == 30 || *seconds == 60 || *seconds == 600)) {
      ZYKURegSetRefreshRate(trace, *seconds * 1000);
      if (*seconds == 0) {
        LogMessage(work.LogFile, work.MessageLibrary, 9047, {});
      } else {
        LogMessage(work.LogFile, work.MessageLibrary, 9046, {std::to_string(*seconds)});
      }
    } else {
      LogMessage(work.LogFile, work.MessageLibrary, 9048, {rate});
      ++work.WarningCount;
    }
  }
  const std::string log_size = file.Value("Process", "ChannelLogSize");
  if (!log_size.empty()) {
    applied = true;
    // A size that is not a plain decimal number is not taken as 0.
    if (const auto size = DecimalNumber(log_size)) {
      ZYKURegSetChannelLogSize(trace, *size);
      LogMessage(work.LogFile, work.MessageLibrary, 9062, {log_size});
    } else {
      LogMessage(work.LogFile, work.MessageLibrary, 9064, {log_size});
      ++work.WarningCount;
    }
  }
  if (applied) ++work.SectionsProcessed;
}

// The name keys of each type's sections.
const std::vector<const char*> kQMgrNames = {"Name"};
const std::vector<const char*> kGroupNames = {"Name", "QueueManagerName"};
const std::vector<const char*> kConnectionNames = {"Name", "QueueManagerName", "ChannelGroupName"};

// False, with 9020 and a warning, when a name key holds more than a name
// field takes: cut, it could name another component than meant (two long
// names would become one).
bool NamesFit(const SectionRun& run, const std::vector<const char*>& keys) {
  for (const char* key : keys) {
    std::string name = run.Value(key);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() <= kNameLength) continue;
    run.Log(9020, {name});
    run.Warning();
    return false;
  }
  return true;
}

void ApplyComponentSection(const DefinitionFile& file, const std::string& section, YkdWorkArea& work) {
  const std::string type = Upper(file.Value(section, "ComponentType"));
  LogSectionHeader(work.LogFile, work.MessageLibrary, section);
  const SectionRun run{file, section, work, work.LogFile};
  const bool remove = run.IsYes("Delete") && run.IsYes("ConfirmDelete");
  const auto names = type == "QUEUEMANAGER" ? &kQMgrNames
                     : type == "CHANNELGROUP" ? &kGroupNames
                     : type == "CONNECTION"   ? &kConnectionNames
                                              : nullptr;
  if (names != nullptr && !NamesFit(run, *names)) return;
  if (type == "QUEUEMANAGER") {
    remove ? HandleDeleteQM(run) : HandleCreateQM(run);
  } else if (type == "CHANNELGROUP") {
    remove ? HandleDeleteCG(run) : HandleCreateCG(run);
  } else if (type == "CONNECTION") {
    remove ? HandleDeleteCN(run) : HandleCreateCN(run);
  } else {
    run.Log(9021, {file.Value(section, "ComponentType")});
    run.Warning();
    return;
  }
  ++work.SectionsProcessed;
}

// The raw settings a run saves, by name.
struct SavedSetting {
  const char* name;
  std::optional<uint32_t> YkdWorkArea::*field;
};
constexpr SavedSetting kSavedSettings[] = {
    {"RefreshRate", &YkdWorkArea::SavedRefreshRate},
    {"ShowSmallIcons", &YkdWorkArea::SavedSmallIcons},
    {"ShowConnection", &YkdWorkArea::SavedPromptConnection},
    {"ShowStatusIcon", &YkdWorkArea::SavedStatusIcon},
    {"EnableLANVerify", &YkdWorkArea::SavedLANVerify},
    {"ChannelLogSize", &YkdWorkArea::SavedChannelLogSize},
    {"ActiveConnection", &YkdWorkArea::SavedActiveConnection},
    {"ConnectionToStart", &YkdWorkArea::SavedConnectionToStart},
};
constexpr char kPasswordValue[] = "Password";

void SaveSettings(ConfigStore& store, YkdWorkArea& work) {
  for (const SavedSetting& setting : kSavedSettings) work.*setting.field = store.Read(setting.name);
  const auto password = store.key().QueryValue(kPasswordValue);
  work.SavedPassword = password ? std::optional<std::string>(password->bytes) : std::nullopt;
}

void RestoreSettings(const YkdWorkArea& work) {
  ConfigStore store;
  if (!store.ok()) return;
  for (const SavedSetting& setting : kSavedSettings) {
    const auto& saved = work.*setting.field;
    if (saved) {
      store.Write(setting.name, *saved);
    } else {
      store.key().DeleteValue(setting.name);
    }
  }
  if (work.SavedPassword) {
    store.key().SetBinary(kPasswordValue, *work.SavedPassword);
  } else {
    store.key().DeleteValue(kPasswordValue);
  }
}

// Connections whose channel group is gone (a replaced queue manager took
// its groups with it) lose the group and the phone entry that needs one.
void DropDanglingGroupReferences(ConfigStore& store) {
  ForEachRecord<ConnectionRecord>(store, false, [&](uint16_t, ConnectionRecord& connection) {
    if (connection.HasChannelGroup == 0 && connection.ChannelGroupIndex == 0) return false;
    const auto group = ReadPresent<ChannelGroupRecord>(store, connection.ChannelGroupIndex);
    if (group && SameName(group->Name, connection.ChannelGroupName)) return false;
    connection.HasChannelGroup = 0;
    connection.ChannelGroupIndex = 0;
    std::memset(connection.ChannelGroupName, ' ', kNameLength);
    connection.HasPhoneEntry = 0;
    return true;
  });
}

void GiveAutostartBack(const std::vector<uint16_t>& indices) {
  ConfigStore store;
  if (!store.ok()) return;
  for (const uint16_t index : indices) {
    auto connection = ReadSlot<ConnectionRecord>(store, index);
    if (!connection) continue;
    connection->Autostart = 1;
    WriteSlot(store, index, *connection);
  }
}

// Tells the run's journal its file and log, with the closing lines a
// discard of the run writes there should its process end unfinished.
void NoteDiscardLines(const YkdWorkArea& work, const char* log_file) {
  std::vector<std::string> lines;
  std::string log_path;
  if (log_file != nullptr && *log_file != '\0' && work.MessageLibrary != nullptr) {
    std::error_code failed;
    log_path = std::filesystem::absolute(log_file, failed).string();
    lines = {std::string(), kRule, std::string(), FormatMessage(*work.MessageLibrary, 9029, {work.DefinitionFile}),
             std::string(), kRule};
  }
  NoteRunLog(work.DefinitionFile, log_path, lines);
}

// The run's log file, or null when there is none: a log path that names
// the definition file itself (the same file, by any name) is not written,
// since creating the log would empty that file before it is read and a
// discard would append to it.
const char* LogFileApart(const char* log_file, const std::string& definition_file) {
  if (log_file == nullptr || *log_file == '\0') return nullptr;
  struct stat log_status {};
  struct stat definition_status {};
  if (::stat(log_file, &log_status) == 0 && ::stat(definition_file.c_str(), &definition_status) == 0 &&
      log_status.st_dev == definition_status.st_dev && log_status.st_ino == definition_status.st_ino) {
    return nullptr;
  }
  return log_file;
}

void Close(YkdWorkArea& work) {
  const uint32_t trace = work.TraceHandle;
  work = YkdWorkArea{};
  work.TraceHandle = trace;
}

// Takes a queue manager the run created away again, unless another
// administrator has started it since: its store is in use then, so it
// stays, and the log says why. A later section of the run may have marked
// it deleted (a delete or a replace of the same name): it goes all the
// same, or clearing the marks would bring it back.
void DiscardCreatedQMgr(uint32_t trace, uint16_t index, const LanguageLibrary* language, RunLog* log) {
  QueueManagerRecord record{};
  {
    ConfigStore store;
    const auto found = store.ok() ? ReadSlot<QueueManagerRecord>(store, index) : std::nullopt;
    if (!found) return;
    record = *found;
  }
  const std::string name48(record.Name, sizeof record.Name);
  if (MarkQMgrUnlessInUse(trace, index, name48.c_str()) == kQMgrInUse) {
    LogMessage(log, language, 9117, {Trimmed(record.Name), std::to_string(YKCC_FAILED), std::to_string(lpiRC_Q_MGR_RUNNING)});
    return;
  }
  ZYKURegDeleteQueueManager(trace, index, 1);
}

}  // namespace

namespace yk::config {

std::vector<std::string> SavedSettingNames() {
  std::vector<std::string> names{kPasswordValue};
  for (const SavedSetting& setting : kSavedSettings) names.emplace_back(setting.name);
  return names;
}

bool SectionRun::IsYes(const char* key) const { return Upper(Value(key)) == "YES"; }

void SectionRun::Log(uint32_t id, const std::vector<std::string>& inserts) const {
  LogMessage(log, work.MessageLibrary, id, inserts);
}

Reporter SectionRun::Reporting(uint32_t owner_window) const {
  return Reporter(work.TraceHandle, work.MessageLibrary, log, owner_window);
}

void SectionRun::Summary(uint32_t id) const {
  const std::string outcome = work.MessageLibrary == nullptr ? std::string()
                              : FormatMessage(*work.MessageLibrary, work.ErrorCount == 0 ? 9017 : 9018, {});
  Log(id, {outcome, std::to_string(work.ErrorCount), std::to_string(work.WarningCount)});
}

}  // namespace yk::config

extern "C" {

int32_t ZYKUSaveYKDConfig(uint32_t trace, YkdWorkArea* work) {
  CallTrace t(trace, "ZYKUSaveYKDConfig");
  if (work == nullptr) return t.Leave(kNotOpen);
  const bool fresh = !IsOpen(work);
  if (fresh) {
    *work = YkdWorkArea{};
    std::memcpy(work->EyeCatcher, kEyeCatcher, sizeof kEyeCatcher);
  }
  work->TraceHandle = trace;
  if (fresh) AwaitRunTurn();
  {
    // The store's first use settles a run an ended process left open, so
    // this save and its journal see the installation as that run found it.
    ConfigStore store;
    if (store.ok()) {
      // With the run's turn no other run is open: a mark now is one a
      // replace outside a run left behind.
      if (fresh) FinishLeftReplaces(store);
      // The old indices an earlier run left mean nothing to this one:
      // clearing them before the journal is no change of this run's, which
      // its undo would put back over what other programs change meanwhile.
      ClearOldComponentIndices(store);
      SaveSettings(store, *work);
      BeginRunJournal(store, fresh, SavedSettingNames());
    }
  }
  OpenRunIndex();
  RunPoint("saved");
  return t.Leave(0);
}

int32_t ZYKUProcessYKDFile(uint32_t trace, YkdWorkArea* work, const LanguageLibrary* language, uint32_t owner_window,
                           ProgressBar* progress, const char* definition_file, const char* log_file,
                           uint16_t* sections) {
  CallTrace t(trace, "ZYKUProcessYKDFile");
  if (!IsOpen(work)) return t.Leave(kNotOpen);
  if (sections != nullptr) *sections = 0;
  work->Result = kNothingApplied;
  work->TraceHandle = trace;
  work->MessageLibrary = language;
  work->CallerWindow = owner_window;
  work->ProgressControl = progress;
  work->DefinitionFile = definition_file == nullptr ? std::string() : definition_file;
  work->SectionsProcessed = 0;
  work->ErrorCount = 0;
  work->WarningCount = 0;
  log_file = LogFileApart(log_file, work->DefinitionFile);
  RunLog log;
  if (log_file != nullptr && log.Open(log_file)) log.IndentLines();
  work->LogFile = &log;
  for (const std::string& discarded : TakeDiscardedRuns()) LogMessage(&log, language, 9029, {discarded});
  NoteDiscardLines(*work, log_file);
  SetDaemonWasActive(ZYKUIsDaemonActive(trace) != 0);

  const DefinitionFile file = DefinitionFile::Read(work->DefinitionFile);
  std::vector<std::string> components;
  for (int n = 1;; ++n) {
    const std::string name = "Component_" + std::to_string(n);
    if (file.Value(name, "ComponentType").empty()) break;
    components.push_back(name);
  }

  const bool in_date = IsInDate(file, work->DefinitionFile, language, &log, &work->WarningCount);
  if (!in_date) {
    LogMessage(&log, language, 9034, {work->DefinitionFile});
    work->Result = kNotInDate;
  } else {
    ApplyProcessSection(file, *work);
    if (progress != nullptr) progress->Step();
    UpdateResult(*work);
    for (const std::string& section : components) {
      work->ErrorCount = 0;
      work->WarningCount = 0;
      ApplyComponentSection(file, section, *work);
      if (progress != nullptr) progress->Step();
      UpdateResult(*work);
      RunPoint("section");
    }
    for (const std::string& line : {std::string(), kRule, std::string()}) LogLine(&log, line);
  }
  if (sections != nullptr) *sections = work->SectionsProcessed;
  if (in_date && work->SectionsProcessed == 0) {
    LogMessage(&log, language, 9030, {work->DefinitionFile});
    ++work->WarningCount;
    work->Result = kNothingApplied;
  }
  log.Close();
  work->LogFile = nullptr;
  RunPoint("processed");
  return t.Leave(work->Result);
}

int32_t ZYKUCommitYKDChanges(uint32_t trace, YkdWorkArea* work) {
  CallTrace t(trace, "ZYKUCommitYKDChanges");
  if (!IsOpen(work)) return t.Leave(kNotOpen);
  // The records go first, while the journal still holds every one of them:
  // a commit cut short before its point is discarded whole. The folders of
  // removed queue managers cannot be put back, so they go only after it.
  std::vector<std::string> folders;
  {
    ConfigStore store;
    if (store.ok()) {
      RemoveMarkedComponents(store, &folders);
      RunPoint("commit-records-removed");
      DropDanglingGroupReferences(store);
    }
  }
  MarkRunCommitted(folders);
  RunPoint("commit-point-passed");
  for (const std::string& folder : folders) RemoveQMgrFolder(folder);
  EndRunJournal();
  CloseRunIndex();
  Close(*work);
  return t.Leave(0);
}

int32_t ZYKUDiscardYKDChanges(uint32_t trace, YkdWorkArea* work, const LanguageLibrary* language, uint32_t,
                              const char* log_file) {
  CallTrace t(trace, "ZYKUDiscardYKDChanges");
  if (!IsOpen(work)) return t.Leave(kNotOpen);
  log_file = LogFileApart(log_file, work->DefinitionFile);
  RunLog log;
  if (log_file != nullptr && log.OpenToAppend(log_file)) log.IndentLines();
  RestoreSettings(*work);
  for (const uint16_t index : work->CreatedChannelGroups) ZYKURegDeleteChannelGroup(trace, index, 1);
  for (const uint16_t index : work->CreatedQMgrs) DiscardCreatedQMgr(trace, index, language, &log);
  for (const uint16_t index : work->CreatedConnections) ZYKURegDeleteConnection(trace, index, 1);
  RunPoint("discard-records-removed");
  ZYKURegUnmarkDeletedComponents(trace);
  ZYKURegRestoreOldComponentIndices(trace);
  GiveAutostartBack(work->ClearedAutostart);
  for (const std::string& line : {std::string(), kRule, std::string()}) LogLine(&log, line);
  LogMessage(&log, language, 9051, {});
  for (const std::string& line : {std::string(), kRule}) LogLine(&log, line);
  log.Close();
  EndRunJournal();
  CloseRunIndex();
  Close(*work);
  return t.Leave(0);
}

int32_t ZYKUGetNextFailingYKSCLog(uint32_t trace, YkdWorkArea* work, uint16_t* cursor, char* buffer, uint16_t size) {
  CallTrace t(trace, "ZYKUGetNextFailingYKSCLog");
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (!IsOpen(work) || cursor == nullptr || buffer == nullptr || *cursor >= work->FailingScriptLogs.size()) {
    return t.Leave(2);
  }
  const std::string& path = work->FailingScriptLogs[*cursor];
  if (path.size() >= size) return t.Leave(2);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  ++*cursor;
  return t.Leave(0);
}

int32_t ZYKUIsYKDFileInDate(uint32_t trace, const LanguageLibrary* language, const char* definition_file,
                            const char* log_file) {
  CallTrace t(trace, "ZYKUIsYKDFileInDate");
  const std::string path = definition_file == nullptr ? std::string() : definition_file;
  log_file = LogFileApart(log_file, path);
  RunLog log;
  if (log_file != nullptr && log.Open(log_file)) log.IndentLines();
  const bool in_date = IsInDate(DefinitionFile::Read(path), path, language, &log, nullptr);
  log.Close();
  return t.Leave(in_date ? 1 : 0, "fInDate");
}

}  // extern "C"
