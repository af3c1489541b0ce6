/*
 * Runs typed script commands in-process and shows their messages, recent commands and reports on
 * one page with two views. Enter reaches OnEnter, which trims the text and hands it to RunCommand;
 * that masks passwords, runs the command on Connection and passes the message to DisplayResult.
 * SetupPage has to run first, because it fetches the connection handle and the queue manager name,
 * and it does so at each activation. ModelChanged collects successes between activation and
 * deactivation, and OnKillActive then has the main dialog regenerate once. ReportShown tells which
 * view is up and so which controls SetupPage enables.
 */
#include "gui/panel/pages/page_command.h"

#include <algorithm>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/pages/page_common.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "lib/common/services/utf8_text.h"
#include "lib/os/installation.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykscript.h"

namespace yk::panel {
namespace {

constexpr uint32_t kEntry = 631;
constexpr uint32_t kResults = 632;
constexpr uint32_t kPrevious = 885;
constexpr uint32_t kNext = 886;
constexpr uint32_t kFile = 639;
constexpr uint32_t kReference = 673;
constexpr uint32_t kViewLog = 888;
constexpr uint32_t kText1 = 637;
constexpr uint32_t kText2 = 638;
constexpr uint32_t kReportTitle = 731;
constexpr uint32_t kReport = 732;
constexpr uint32_t kBack = 733;

// The two sets share no control, and TogglePageControls shows one while hiding the other. A
// control in neither set is left as it is when the view changes.
constexpr uint32_t kEntryControls[] = {kEntry, kPrevious, kNext, kFile, kResults, kReference, kViewLog, kText1, kText2};
constexpr uint32_t kReportControls[] = {kBack, kReportTitle, kReport};

constexpr int kSuccessImage = 29;
constexpr int kFailureImage = 30;
// Has to equal the number of asterisks MaskScriptCommand writes, since RunCommand selects this
// many characters from the mask's start.
constexpr size_t kMaskLength = 12;

std::string TrimmedRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// Characters (not bytes) of the first `bytes` bytes of UTF-8 `text`.
int Characters(const std::string& text, size_t bytes) {
  // Edit selections count characters while the mask offset counts bytes: after "é", two bytes in
  // UTF-8, an offset of 2 becomes position 1.
  return static_cast<int>(common::Utf8Characters(text, bytes));
}

// The command as the script entry and the masks see it: line ends as blanks.
std::string OneLine(std::string text) {
  // One byte is swapped for one byte, so "\r\n" turns into two blanks and offsets in the result
  // still fit the text in the entry.
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

struct Masked {
  std::string text;
  int32_t mask_offset = -1;  // a PASSWORD value that already is the mask
};

// Masks in two passes: the first call has no buffer and yields the length and the mask offset, the
// second fills a buffer of that length.
Masked MaskPasswords(const std::string& command) {
  Masked masked;
  const int32_t length = MaskScriptCommand(command.c_str(), nullptr, 0, &masked.mask_offset);
  if (length <= 0) return masked;
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  MaskScriptCommand(command.c_str(), buffer.data(), buffer.size(), nullptr);
  buffer.resize(static_cast<size_t>(length));
  masked.text = std::move(buffer);
  return masked;
}

// "Description|patterns|Description|patterns" of a string into filters.
std::vector<std::pair<std::string, std::string>> Filters(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  // The position may equal the size, so a closing bar adds one empty part; the pairing loop then
  // drops it for want of a partner. "A|*.a|B|*.b|" gives five parts and two filters.
  while (at <= text.size()) {
    const size_t bar = text.find('|', at);
    parts.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> filters;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!parts[i].empty()) filters.emplace_back(parts[i], parts[i + 1]);
  }
  return filters;
}

std::string Format(uint32_t id, const std::vector<std::string>& inserts) {
  const ui::ResourceLibrary* resources = ui::Application::Resources();
  return resources != nullptr ? resources->Format(id, inserts) : std::string();
}

}  // namespace

CPagYKSC::CPagYKSC(PanelMain& main) : PropertyPage(kTemplate), main_(main) {}

CPagYKSC::~CPagYKSC() = default;

bool CPagYKSC::OnInitDialog() {
  PageTrace(kTraceInto, "pagyksc - into OnInitDialog()");
  if (auto* entry = Item<ui::Edit>(kEntry)) entry->SetEnterHook([this] { return OnEnter(); });
  if (auto* previous = Item<ui::Button>(kPrevious)) previous->SetIcon(118);
  if (auto* next = Item<ui::Button>(kNext)) next->SetIcon(120);
  EnableItem(kPrevious, false);
  EnableItem(kNext, false);
  if (auto* back = Item<ui::Button>(kBack)) back->SetIcon(237);
  if (auto* results = Item<ui::TreeView>(kResults)) results->SetImageList(main_.GetImageList());
  ProgramDirectory = os::ProgramDir();
  char base[261] = {};
  ScriptDirectory = ZYKUIniGetBinaryPath(0, base, sizeof base) == 0 ? base : ProgramDirectory;
  TogglePageControls(false);
  PageTrace(kTraceLeaving, "pagyksc - leaving OnInitDialog()");
  return true;
}

bool CPagYKSC::OnSetActive() {
  ModelChanged = false;
  SetupPage();
  return PropertyPage::OnSetActive();
}

bool CPagYKSC::OnKillActive() {
  // Regenerate runs once for the visit, whether one command succeeded or ten, and not at all after
  // failures alone.
  if (ModelChanged) main_.Regenerate();
  ModelChanged = false;
  return PropertyPage::OnKillActive();
}

void CPagYKSC::SetupPage() {
  PageTrace(kTraceInto, "pagyksc - into SetupPage()");
  // Both are emptied first, so that without an active queue manager no handle or name of an
  // earlier one stays behind.
  Connection = 0;
  QueueManagerName.clear();
  bool running = false;
  if (ZYKURegGetActiveConnectionStatus(0) != 0) {
    CYKConnection* active = main_.Model().GetActiveConnection();
    if (active != nullptr && active->HasQueueManager()) {
      CYKQueueManager* qmgr = active->GetQueueManager();
      Connection = qmgr->GetConnectionHandle(1);
      QueueManagerName = qmgr->GetName();
      running = true;
    }
  }
  if (!ReportShown) {
    for (uint32_t id : {kEntry, kFile, kResults, kReference, kViewLog, kText1, kText2}) EnableItem(id, running);
    EnableItem(kPrevious, running && HistoryCount != 0);
    EnableItem(kNext, running && HistoryCount != 0);
    if (running) SetFocusItem(kEntry);
  } else {
    for (uint32_t id : kReportControls) EnableItem(id, running);
  }
}

// Returning true takes the key from the edit control; false leaves it there, which is how a text
// ending in "+" gets its new line. Blanks after the "+" don't matter, because the trimmed text is
// tested.
bool CPagYKSC::OnEnter() {
  auto* entry = Item<ui::Edit>(kEntry);
  if (entry == nullptr) return false;
  const std::string typed = TrimmedRight(entry->GetText());
  if (typed.empty()) {
    ui::Beep();
    return true;
  }
  // The command goes on on the next line.
  if (typed.back() == '+') return false;
  RunCommand(typed);
  return true;
}

void CPagYKSC::RunCommand(const std::string& typed) {
  auto* entry = Item<ui::Edit>(kEntry);
  const std::string command = OneLine(typed);
  const Masked masked = MaskPasswords(command);
  if (masked.mask_offset >= 0) {
    // A recalled command: its password is the mask, not the password.
    ui::Beep();
    const int start = Characters(command, static_cast<size_t>(masked.mask_offset));
    entry->SetFocus();
    entry->SetSel(start, start + static_cast<int>(kMaskLength));
    return;
  }
  PageTrace(0, "pagyksc - running a command");
  int32_t success = 0;
  char message[kScriptMessageSize] = {};
  int32_t number = 0;
  char* report = nullptr;
  RunScriptCommand(Connection, ui::Application::Resources(), command.c_str(), &success, message, &number, &report);
  if (number == 0) {
    // A comment only: nothing ran, and nothing failed either.
    ui::Beep();
    return;
  }
  DisplayResult(message, success != 0, static_cast<uint32_t>(number));
  if (success == 0) {
    ReleaseScriptReport(report);
    // The command stays in the entry: Enter runs it again on the new one.
    CYKConnection* active = main_.Model().GetActiveConnection();
    CYKQueueManager* qmgr = active != nullptr && active->HasQueueManager() ? active->GetQueueManager() : nullptr;
    // The handle is fetched anew once the queue manager object has replaced its connection;
    // otherwise the next Enter would go on using the lost one.
    if (qmgr != nullptr && qmgr->ReplaceLostConnection()) Connection = qmgr->GetConnectionHandle(0);
    return;
  }
  // What the entry and the history keep: the command as typed, unless it
  // holds a password, which only the mask stands for.
  const std::string kept = masked.text != command ? masked.text : typed;
  // When masking gave no text, the kept text is empty too, because it differs from the command;
  // the unmasked command is then not kept. A masked command comes back on one line, an unmasked
  // one with its line breaks.
  entry->SetText(kept);
  entry->SetSel(0, -1);
  if (HistoryCount == 0) {
    EnableItem(kPrevious, true);
    EnableItem(kNext, true);
  }
  // Counts on past kHistoryLimit; the code that reads it just asks whether it is zero. The number
  // of entries is History_.size().
  ++HistoryCount;
  History_.push_back(kept);
  // The 33rd command pushes out the oldest, which leaves 32 entries and position 31 for the
  // newest.
  if (History_.size() > kHistoryLimit) History_.erase(History_.begin());
  HistoryPosition = static_cast<int>(History_.size()) - 1;
  if (report != nullptr) {
    ReportShown = true;
    TogglePageControls(true);
    SetItemText(kReport, report);
    SetFocusItem(kReport);
    ReleaseScriptReport(report);
  } else {
    ReportShown = false;
  }
}

// The message number is stored as the line's item data, where OnHelp reads it back to pick the
// help topic. Selecting the new line makes it the one OnHelp looks at.
void CPagYKSC::DisplayResult(const std::string& text, bool success, uint32_t number) {
  PageTrace(kTraceInto, "pagyksc - into DisplayResult()");
  if (auto* results = Item<ui::TreeView>(kResults)) {
    const int image = success ? kSuccessImage : kFailureImage;
    const ui::TreeItem item = results->InsertItem(text, ui::kTreeRoot, ui::kTreeLast, image, image, number);
    results->EnsureVisible(item);
    results->SelectItem(item);
  }
  if (success) ModelChanged = true;
  PageTrace(kTraceLeaving, "pagyksc - leaving DisplayResult()");
}

// The history is a ring: Previous shows the entry before the one shown
// (the last one after a command ran), Next the one after it.
void CPagYKSC::OnEditUp() {
  PageTrace(kTraceInto, "pagyksc - into OnEditUp()");
  if (History_.empty()) return;
  const int count = static_cast<int>(History_.size());
  // Adding the count before the modulo keeps the value from going negative: with three entries,
  // position 0 gives (0 + 3 - 1) % 3 = 2, the newest.
  HistoryPosition = HistoryPosition < 0 ? count - 1 : (HistoryPosition + count - 1) % count;
  ShowHistoryEntry();
}

void CPagYKSC::OnEditDown() {
  PageTrace(kTraceInto, "pagyksc - into OnEditDown()");
  if (History_.empty()) return;
  const int count = static_cast<int>(History_.size());
  HistoryPosition = HistoryPosition < 0 ? 0 : (HistoryPosition + 1) % count;
  ShowHistoryEntry();
}

void CPagYKSC::ShowHistoryEntry() {
  if (auto* entry = Item<ui::Edit>(kEntry)) {
    // Both callers return early on an empty history and set a position within it, so the index
    // needs no check here.
    entry->SetText(History_[static_cast<size_t>(HistoryPosition)]);
    entry->SetFocus();
    entry->SetSel(0, -1);
  }
}

void CPagYKSC::OnYkscfile() {
  PageTrace(kTraceInto, "pagyksc - into OnYkscfile()");
  ui::OpenFileRequest request;
  request.title = ui::Application::LoadString(608);
  request.filters = Filters(ui::Application::LoadString(610));
  request.directory = ScriptDirectory;
  request.owner = this;
  const std::optional<std::string> chosen = ui::GetOpenFileName(request);
  if (!chosen) return;
  const std::string program = ProgramDirectory + "/ykscript";
  const char* arguments[] = {chosen->c_str(), "/A", nullptr};
  const bool played = ZYKUPlayYKSCFile(ModelTraceHandle(), nullptr, program.c_str(), arguments) != 0;
  if (played) {
    DisplayResult(Format(829, {*chosen}), true, 3549);
  } else {
    DisplayResult(Format(830, {*chosen}), false, 3550);
  }
  // The next file dialog opens where this file was: "/a/b.txt" leaves "/a/". This happens after a
  // failed run too.
  const size_t slash = chosen->rfind('/');
  if (slash != std::string::npos) ScriptDirectory = chosen->substr(0, slash + 1);
}

void CPagYKSC::OnViewlog() {
  PageTrace(kTraceInto, "pagyksc - into OnViewlog()");
  char name[49] = {};
  // The array is one byte longer than the 48 passed and starts zeroed, so a name of full length
  // still ends in a zero.
  YKSetField(name, 48, QueueManagerName.c_str());
  char directory[261] = {};
  if (ZYKUIniGetQueueManagerPath(0, name, directory, sizeof directory) != 0) {
    ui::Beep();
    return;
  }
  // The file name is appended without a separator, so the directory has to end in one.
  if (!ui::OpenInEditor(std::string(directory) + "yksc.log")) ui::Beep();
}

void CPagYKSC::OnButtonBack() {
  PageTrace(kTraceInto, "pagyksc - into OnButtonBack()");
  TogglePageControls(false);
  SetItemText(kReport, "");
  ReportShown = false;
  if (auto* entry = Item<ui::Edit>(kEntry)) {
    entry->SetFocus();
    // The entry still holds the command that produced the report; with it selected, typing
    // replaces it.
    entry->SetSel(0, -1);
  }
}

void CPagYKSC::TogglePageControls(bool report) {
  PageTrace(kTraceInto, "pagyksc - into TogglePageControls()");
  for (uint32_t id : kEntryControls) ShowItem(id, !report);
  for (uint32_t id : kReportControls) ShowItem(id, report);
}

void CPagYKSC::ResetPage() {
  PageTrace(kTraceInto, "pagyksc - into ResetPage()");
  if (!IsCreated() || !IsOpen()) return;
  TogglePageControls(false);
  ReportShown = false;
  SetItemText(kReport, "");
  History_.clear();
  HistoryCount = 0;
  HistoryPosition = -1;
  EnableItem(kPrevious, false);
  EnableItem(kNext, false);
  SetItemText(kEntry, "");
  if (auto* results = Item<ui::TreeView>(kResults)) results->DeleteAllItems();
}

void CPagYKSC::SetNewIconSize() {
  if (auto* results = Item<ui::TreeView>(kResults)) results->SetImageList(main_.GetImageList());
}

bool CPagYKSC::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked) {
    switch (id) {
      case kPrevious: OnEditUp(); return true;
      case kNext: OnEditDown(); return true;
      case kFile: OnYkscfile(); return true;
      case kViewLog: OnViewlog(); return true;
      case kBack: OnButtonBack(); return true;
      case kReference: ui::Help(kCommandReferenceHelpFile, 0); return true;
      default: break;
    }
  }
  return PropertyPage::OnCommand(id, code);
}

void CPagYKSC::OnHelp() {
  // Help on a message needs a selected result line with a nonzero number and the focus in the
  // list; otherwise the page's own topic, 1700, opens.
  auto* results = Item<ui::TreeView>(kResults);
  const ui::TreeItem item = results != nullptr ? results->GetSelectedItem() : 0;
  const uint64_t number = item != 0 ? results->GetItemData(item) : 0;
  if (number != 0 && results->HasFocus()) {
    ui::Help(kCommandReferenceHelpFile, static_cast<uint32_t>(number));
  } else {
    ui::Help(kApplicationHelpFile, 1700);
  }
}

void CPagYKSC::OnDestroy() {
  if (auto* results = Item<ui::TreeView>(kResults)) {
    results->DeleteAllItems();
    results->SetImageList(nullptr);
  }
}

}  // namespace yk::panel
