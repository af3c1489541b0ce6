/*
 * Decides whether the definition file needs applying, runs it, and keeps or undoes the run as a
 * whole. The file's digest is compared with the one the registry holds from the last recorded run;
 * at start-up an equal digest ends the check, while from the menu the user may still ask for a
 * run. Both ways then require that nothing runs and that the file is due before they call Apply.
 * Apply saves the configuration ahead of the run, commits or discards it afterwards, and records
 * the file only if the changes were kept and its content is still the one checked.
 */
#include "gui/desktop/definition_check.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "gui/desktop/main_frame.h"
#include "gui/desktop/tray_app.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "gui/ui/ui_host.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/application.h"
#include "lib/common/trace/trace_client.h"
#include "lib/config/definition_file.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::tray {

namespace {

// These registry values lie under kProductKey. Record writes all four together, while ReadRecorded
// takes each on its own, so a missing one does not spoil the others.
constexpr char kDateValue[] = "CreateYKDDate";
constexpr char kSizeValue[] = "CreateYKDSize";
constexpr char kChecksumValue[] = "CreateYKDChecksum";
constexpr char kDigestValue[] = "CreateYKDDigest";
constexpr uint16_t kTracePoint = 1;
// FILETIME of 1970-01-01 UTC.
constexpr uint64_t kUnixEpochFiletime = 116444736000000000ull;
// The progress window stays this long after the run, so it can be read.
constexpr auto kProgressLinger = std::chrono::milliseconds(1000);
constexpr uint16_t kLogPathSize = 1024;
// The file is read in pieces of this size.
constexpr size_t kReadPiece = 2048;
// Results of a run (ZYKUProcessYKDFile) that keep it.
constexpr int32_t kRunSucceeded = 0;
constexpr int32_t kRunHadWarnings = 4;

void Trace(const CTrayApp& app, const char* text) {
  // The text is passed as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  if (app.TraceHandle() != 0) KvrtTrcPrintf(app.TraceHandle(), kTracePoint, 0, "%s", text);
}

// Counts in units of 100 ns: one second after the start of 1970 becomes 116444736010000000.
uint64_t ToFiletime(std::filesystem::file_time_type time) {
  const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const int64_t units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
                            since_epoch)
                            .count();
  // Times before 1601 cannot be expressed and become 0. For times between 1601 and 1970 `units` is
  // negative, and the unsigned addition wraps round to the right value.
  return units < -static_cast<int64_t>(kUnixEpochFiletime) ? 0 : kUnixEpochFiletime + units;
}

// Puts the lowest byte first whatever the byte order of the machine: 0x0102 becomes 02 01 and six
// zero bytes. ReadRecorded reverses this.
std::string LittleEndian64(uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Asks just for the first failing log. The cursor is local, so a later walk through the logs in
// OnReview still begins at the start.
bool HasFailingScriptLog(YkdWorkArea* work) {
  uint16_t cursor = 0;
  char path[kLogPathSize];
  return ZYKUGetNextFailingYKSCLog(0, work, &cursor, path, sizeof(path)) == 0;
}

}  // namespace

// Adds the bytes up as little-endian 32-bit words, with a short last word filled with zeros: 01 00
// 00 00 02 gives 1 + 2 = 3. Swapping two whole words leaves the sum unchanged, which is why the
// checks compare the digest instead.
uint32_t DefFileChecksum(std::string_view bytes) {
  uint32_t sum = 0;
  for (size_t at = 0; at < bytes.size(); at += 4) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
      word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    // The sum wraps at 32 bits, which is defined for unsigned numbers.
    sum += word;
  }
  return sum;
}

std::optional<DefinitionFileFacts> ReadDefinitionFile(const std::string& path) {
  std::error_code error;
  // Turns away directories and missing paths alike; when the query itself fails the answer is
  // false too.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;

  DefinitionFileFacts facts;
  facts.filetime = ToFiletime(time);
  // No more than a definition file may hold is kept in memory: a larger
  // file is told by its size alone, however large it is.
  std::string bytes;
  char piece[kReadPiece];
  // The last, shorter read fails but still delivers bytes, which gcount keeps in the loop: 5000
  // bytes arrive as 2048, 2048 and 904, and the next read ends it.
  while (file.read(piece, sizeof piece) || file.gcount() > 0) {
    bytes.append(piece, static_cast<size_t>(file.gcount()));
    if (bytes.size() > config::DefinitionFile::kFileLimit) {
      // These facts carry no digest or checksum of the file, so callers test too_large before they
      // compare anything.
      facts.too_large = true;
      const uintmax_t size = std::filesystem::file_size(path, error);
      // The file can change while it is read. The size told is at least what was read, and so
      // stays above the limit the message names.
      facts.file_size = error ? bytes.size() : std::max<uint64_t>(size, bytes.size());
      return facts;
    }
  }
  // Reaching the end does not set bad(), but a read error does. Part of a file must not pass for
  // its whole content.
  if (file.bad()) return std::nullopt;

  facts.size = static_cast<uint32_t>(bytes.size());
  facts.file_size = bytes.size();
  facts.checksum = DefFileChecksum(bytes);
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  sha256_digest(&context, facts.digest.size(), facts.digest.data());
  return facts;
}

// --- The progress window and the failure dialog ---------------------------------

bool CDefProgressDlg::OnInitDialog() {
  if (ui::ProgressBar* bar = Item<ui::ProgressBar>(kProgressBarId)) {
    bar->SetRange(0, 100);
    // Ten steps of 10 fill the bar.
    bar->SetStep(10);
  }
  return true;
}

bool CDefErrorDlg::OnInitDialog() {
  if (ui::Static* icon = Item<ui::Static>(kFailureIconId)) icon->SetIcon(kExclamationIcon);
  return true;
}

// Both buttons are handled here and other commands go to the base class. Review leaves the dialog
// open, so the user can read the logs and then still choose.
bool CDefErrorDlg::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked || code == ui::Notification::Command) {
    if (id == kKeepChangesId) {
      OnContinue();
      return true;
    }
    if (id == kReviewId) {
      OnReview();
      return true;
    }
  }
  return Dialog::OnCommand(id, code);
}

// Opens each failing script's log first and the log of the run last. The cursor carries the
// position from one call to the next until a nonzero return ends the walk.
void CDefErrorDlg::OnReview() {
  if (work_ != nullptr) {
    uint16_t cursor = 0;
    char path[kLogPathSize];
    while (ZYKUGetNextFailingYKSCLog(0, work_, &cursor, path, sizeof(path)) == 0) ui::OpenInEditor(path);
  }
  if (!log_file_.empty()) ui::OpenInEditor(log_file_);
}

// --- The check ------------------------------------------------------------------

CDefinitionFileCheck::Recorded CDefinitionFileCheck::ReadRecorded() {
  // A value that is missing or has the wrong length leaves its field at the default. RunAtStartUp
  // takes a filetime of 0 as a sign that no file was applied before.
  Recorded recorded;
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
  if (auto date = key.QueryValue(kDateValue); date && date->bytes.size() == 8) {
    // Starts from the highest byte, stored last, and shifts it up as the lower ones follow.
    for (int i = 7; i >= 0; --i) recorded.filetime = (recorded.filetime << 8) | static_cast<uint8_t>(date->bytes[i]);
  }
  recorded.size = key.QueryDword(kSizeValue).value_or(0);
  recorded.checksum = key.QueryDword(kChecksumValue).value_or(0);
  if (auto digest = key.QueryValue(kDigestValue); digest && digest->bytes.size() == 32) {
    std::array<uint8_t, 32> bytes;
    std::memcpy(bytes.data(), digest->bytes.data(), bytes.size());
    recorded.digest = bytes;
  }
  return recorded;
}

void CDefinitionFileCheck::Record(const DefinitionFileFacts& facts) {
  os::RegistryKey key = os::RegistryKey::Create(os::kProductKey);
  key.SetBinary(kDateValue, LittleEndian64(facts.filetime));
  key.SetDword(kSizeValue, facts.size);
  key.SetDword(kChecksumValue, facts.checksum);
  key.SetBinary(kDigestValue, std::string_view(reinterpret_cast<const char*>(facts.digest.data()), facts.digest.size()));
}

// For a file that was touched or copied without a change of content: the recorded digest stays
// valid and the date alone moves.
void CDefinitionFileCheck::RecordTimeOnly(uint64_t filetime) {
  os::RegistryKey::Create(os::kProductKey).SetBinary(kDateValue, LittleEndian64(filetime));
}

bool CDefinitionFileCheck::SomethingRuns() const {
  return ZYKUIsDaemonActive(app_.TraceHandle()) == 1 || CTrayApp::LivePanelWindow() != 0;
}

// Opening to append creates the log when it is absent. An existing log is left as it is.
void CDefinitionFileCheck::EnsureLog() const {
  std::error_code error;
  if (std::filesystem::exists(app_.definition_log(), error)) return;
  config::RunLog log;
  if (log.OpenToAppend(app_.definition_log())) log.Close();
}

// Takes file_size rather than size, since size is not filled in for a file over the limit. The
// inserts are the file, its size and the limit, in that order.
CDefinitionFileCheck::Message CDefinitionFileCheck::TooLarge(const DefinitionFileFacts& facts) const {
  return {kYkdTooLargeText,
          ui::BoxIcon::Warning,
          {app_.definition_file(), std::to_string(facts.file_size), std::to_string(config::DefinitionFile::kFileLimit)}};
}

void CDefinitionFileCheck::Show(const Message& message) {
  // A text of 0 means there is nothing to say, so callers can pass their message on without
  // testing it.
  if (message.text == 0) return;
  ui::MessageBox(nullptr, message.text, message.inserts, ui::BoxButtons::Ok, message.icon);
}

void CDefinitionFileCheck::RunAtStartUp() {
  last_progress_ = false;
  // Stays -1 when the check ends before a run, which tells that case from a run's own result.
  last_result_ = -1;
  Message message;
  std::optional<DefinitionFileFacts> facts = ReadDefinitionFile(app_.definition_file());
  if (!facts) {
    Trace(app_, "InitInstance - Cannot open YKD file for processing");
    Show({kYkdCannotOpenText});
    return;
  }
  if (facts->too_large) {
    Trace(app_, "InitInstance - YKD file too large for processing");
    Show(TooLarge(*facts));
    return;
  }
  const Recorded recorded = ReadRecorded();
  // Equal content needs no run, even when the date differs.
  if (recorded.digest == facts->digest) {
    if (recorded.filetime != facts->filetime) RecordTimeOnly(facts->filetime);
    return;
  }
  // The file is to be applied. Not while queue managers may be in use: the
  // next start or the menu applies it.
  if (SomethingRuns()) {
    Trace(app_, "InitInstance - YKD file changed, not processed while the daemon or ykpanel runs");
    return;
  }
  EnsureLog();
  // A result of 0 means the file is not due yet. Nothing is recorded, so a later start checks it
  // again.
  if (ZYKUIsYKDFileInDate(app_.TraceHandle(), ui::Application::Resources(), app_.definition_file().c_str(),
                          app_.definition_log().c_str()) == 0) {
    Trace(app_, "InitInstance - YKD file contains a later UseAfterDate/UseAfterTime");
    Show({kYkdNotDueText});
    return;
  }
  // The first file is applied without a question and without a progress window; a changed one
  // needs the user's yes.
  const bool first_time = recorded.filetime == 0;
  // Covers the question as well as the run, so each way out from here has to clear it again.
  app_.SetProcessingYKD(true);
  if (!first_time && ui::MessageBox(nullptr, kYkdChangedText, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) !=
                         ui::IDYES) {
    // A no is not recorded either, so the next start asks again.
    app_.SetProcessingYKD(false);
    return;
  }
  Apply(*facts, first_time, &message);
  app_.SetProcessingYKD(false);
  Show(message);
}

// Uses one chain of conditions so that every outcome reaches Show and the clearing of the flag at
// the end. For an unchanged file, a yes makes its condition false and the chain moves on to the
// same checks a changed file gets.
void CDefinitionFileCheck::RunFromMenu() {
  last_progress_ = false;
  last_result_ = -1;
  app_.SetProcessingYKD(true);
  Message message;
  std::optional<DefinitionFileFacts> facts = ReadDefinitionFile(app_.definition_file());
  if (!facts) {
    message = {kYkdCannotOpenText};
  } else if (facts->too_large) {
    message = TooLarge(*facts);
  } else if (ReadRecorded().digest == facts->digest &&
             ui::MessageBox(app_.frame(), kYkdUnchangedText, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question) !=
                 ui::IDYES) {
    // Declined: nothing to show.
  } else if (SomethingRuns()) {
    Trace(app_, "OnCommandRun - not processed while the daemon or ykpanel runs");
    // The beep is the sole sign to the user here, as the message stays empty.
    ui::Beep(ui::BeepKind::Exclamation);
  } else {
    EnsureLog();
    if (ZYKUIsYKDFileInDate(app_.TraceHandle(), ui::Application::Resources(), app_.definition_file().c_str(),
                            app_.definition_log().c_str()) == 0)
      message = {kYkdNotDueText};
    else
      Apply(*facts, false, &message);
  }
  Show(message);
  // Cleared after the message is closed, whereas RunAtStartUp clears it before showing one.
  app_.SetProcessingYKD(false);
}

// `quiet` leaves out the progress window and the message of success, but a failure is still
// reported. `facts` describe the content that was checked, not necessarily what the run reads.
void CDefinitionFileCheck::Apply(const DefinitionFileFacts& facts, bool quiet, Message* message) {
  const uint32_t trace = app_.TraceHandle();
  const ui::ResourceLibrary* language = ui::Application::Resources();
  const uint32_t owner = app_.frame() != nullptr ? app_.frame()->handle() : 0;
  const std::string& file = app_.definition_file();
  const std::string& log = app_.definition_log();

  // The library's boxes, name prompt and phone-book chooser during the run.
  ui::GuiUiHost host;
  config::UiHost* previous_host = config::InstalledUiHost();
  // The host lives on this stack frame, so the previous one must be back in place before the
  // function returns. An early return added in between would leave a dangling pointer.
  config::InstallUiHost(&host);

  Trace(app_, "InitInstance - Processing YKD File...");
  YkdWorkArea work;
  // Has to come before the run: the work area filled here is what the commit or discard below
  // works from.
  ZYKUSaveYKDConfig(trace, &work);
  uint16_t sections = 0;
  int32_t result;
  if (quiet) {
    result = ZYKUProcessYKDFile(trace, &work, language, owner, nullptr, file.c_str(), log.c_str(), &sections);
  } else {
    CDefProgressDlg progress;
    progress.Create();
    ui::ProgressBarAdapter bar(progress.Item<ui::ProgressBar>(kProgressBarId));
    // If the window did not open, the run goes on without a bar.
    last_progress_ = progress.IsOpen();
    result = ZYKUProcessYKDFile(trace, &work, language, owner, progress.IsOpen() ? &bar : nullptr, file.c_str(),
                                log.c_str(), &sections);
    std::this_thread::sleep_for(kProgressLinger);
    progress.DestroyWindow();
  }
  last_result_ = result;

  // Warnings without errors keep the run, as `ykrun apply` does (a queue
  // manager that already exists is only a warning), unless a command script
  // failed: that the user reviews in the failure dialog.
  bool kept = false;
  // A result of 4 is kept if no script log failed; 4 with a failing log, or any result other than
  // 0 and 4, goes on to the branches below.
  if (result == kRunSucceeded || (result == kRunHadWarnings && !HasFailingScriptLog(&work))) {
    ZYKUCommitYKDChanges(trace, &work);
    kept = true;
    if (!quiet) *message = {kYkdAppliedText, ui::BoxIcon::Information, {file}};
  } else if (app_.FullInstall()) {
    ui::Beep(ui::BeepKind::Exclamation);
    CDefErrorDlg failure(app_.frame());
    failure.SetLogFile(log);
    failure.SetYKDWorkArea(&work);
    // Just the keep button commits. Any other way of ending the dialog discards the changes. The
    // message stays empty in both cases, as the dialog has already told the user.
    if (failure.DoModal() == static_cast<int>(kKeepChangesId)) {
      ZYKUCommitYKDChanges(trace, &work);
      kept = true;
    } else {
      ZYKUDiscardYKDChanges(trace, &work, language, owner, log.c_str());
    }
  } else {
    ZYKUDiscardYKDChanges(trace, &work, language, owner, log.c_str());
    *message = {kYkdUndoneText};
  }
  config::InstallUiHost(previous_host);

  // The run read the file anew: when it changed since the check, which of
  // the two contents was applied is not known, and recording either could
  // pass over the other at the next start. Nothing is recorded then, so the
  // next start asks about the file as it is.
  if (kept) {
    const std::optional<DefinitionFileFacts> now = ReadDefinitionFile(file);
    if (now && !now->too_large && now->digest == facts.digest) {
      // If the date alone moved during the run, the older date is recorded, and the next start
      // corrects it through RecordTimeOnly.
      Record(facts);
    } else {
      Trace(app_, "InitInstance - YKD file changed during its run, not recorded as applied");
    }
  }
  // Done after a discarded run as well as a kept one.
  app_.RereadShowStatusIcon();
}

}  // namespace yk::tray
