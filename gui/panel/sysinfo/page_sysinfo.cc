// The system-information page: its tabs, views 1 to 4 and the channel log.
// The verification view (0) is in page_verify.cc.
#include "gui/panel/sysinfo/page_sysinfo.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "gui/panel/model/model_host.h"
#include "gui/panel/progress/panel_files.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "lib/common/services/channel_log.h"
#include "lib/common/services/help_id.h"
#include "lib/os/file_system.h"
#include "lib/os/registry.h"
#include "lib/os/system_info.h"
#include "yk/ykcfg.h"
#include "yk/ykinstinfo.h"

namespace yk::panel {

namespace {

// Runs a tabbed property page whose five views share one window. OnInitDialog fills the texts that
// stay fixed, OnSetActive rebuilds the tabs, and a tab change passes through
// OnSelchangeTabservinfo to ShowPage, which shows or hides the controls of a view and lets views 2
// to 4 load their data when shown. For the channel log, RefreshQMList fills the combo and
// m_pQMEntries together, and OnSelchangeQueueManager reads the log of the selected entry. m_iView
// names the view shown and gates the periodic refresh; m_fRunning keeps the page from being left
// during a run.
constexpr uint32_t kTabControl = 596;
constexpr uint32_t kLevelList = 594;
constexpr uint32_t kQueueManagerCombo = 662;
constexpr uint32_t kChannelLog = 967;

// Tab captions in view order.
constexpr uint32_t kTabCaptions[] = {625, 109, 105, 106, 107};

// The controls of each view.
const std::vector<uint32_t> kViewControls[] = {
    {578, 579, 664, 580, 582, 584, 585, 586, 587, 588, 589, 590, 746},
    {616, 617, 593, 874, 615, 618, 597, 875},
    {594, 595, 598},
    {606, 609, 613, 601, 603, 877, 747, 604, 607, 614, 745, 600, 602, 876},
    {662, 676, 967, 968, 969, 970, 972},
};

// Help contexts of the views, and of the controls.
constexpr uint32_t kViewHelp[] = {2100, 2200, 2300, 2400, 2500};
// Searched from the front by OnHelp. 967 is listed too, so a log line without a topic of its own
// still opens 2505.
constexpr std::pair<uint32_t, uint32_t> kControlHelp[] = {
    {596, 2001}, {578, 2102}, {579, 2103}, {664, 2104}, {580, 2106}, {582, 2107}, {584, 2105}, {585, 2105},
    {586, 2105}, {587, 2105}, {588, 2105}, {589, 2105}, {590, 2105}, {594, 2302}, {595, 2303}, {616, 2202},
    {617, 2203}, {593, 2204}, {874, 2205}, {606, 2402}, {609, 2403}, {613, 2404}, {601, 2405}, {603, 2406},
    {877, 2407}, {662, 2503}, {676, 2504}, {967, 2505}};

// Lines kept in place at the top of the channel log when it is read again.
constexpr int kKeptLines = 5;

// Strips blanks and NULs in any mix from the end, so an all-blank fixed-width field becomes empty.
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Splits at '\n' and drops one '\r' before it: "a\r\nb" gives "a" and "b". Text with n line feeds
// gives n + 1 lines, so empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With <= the piece after a final '\n' still counts: "a\n" has size 2, start reaches 2, and an
  // empty second line is added.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

CPagSInfo::CPagSInfo(PanelMain& main) : PropertyPage(126), Owner(main) {
  // The registered number goes into the LAN get as its signal message, so the handler has to be in
  // place before a run can start.
  m_uRemoteYKGET = os::RegisterWindowMessage("WM_ZYK_RemoteYKGET");
  OnMessage(m_uRemoteYKGET, [this](uint32_t wparam, int32_t) { return OnRemoteYKGET(wparam); });
}

// Cleanup may run a second time after OnDestroy; the first call cleared the flags and the queue
// handle, so nothing is given back twice.
CPagSInfo::~CPagSInfo() {
  // The sheet closed the page (OnDestroy) unless it never opened; what a
  // run still holds is given back either way.
  Cleanup();
}

uint32_t CPagSInfo::Trace() const { return ModelTraceHandle(); }

bool CPagSInfo::OnInitDialog() {
  ModelTracePoint(2, 0, "pagsinfo - into OnInitDialog");
  InitVerification();
  int32_t kind = instinfo::kFullInstallation;
  std::string product, directory, host;
  SI_GetInstallDetails(&kind, &product, &directory, &host);
  SetItemText(616, ui::Application::LoadString(kind == instinfo::kFullInstallation ? 180 : 178));
  SetItemText(617, product);
  SetItemText(593, directory);
  SetItemText(874, host);
  // The "drive" of the installation directory is the mount point of the
  // file system that holds it.
  m_szInstallDrive = directory.empty() ? std::string() : os::MountPointOf(directory);
  // An empty mount point is kept as it is; ShowPage3 then passes null for the drive.
  SetItemText(606, m_szInstallDrive);
  std::string description, version, highest;
  SI_GetTCPIPDetails(&description, &version, &highest);
  SetItemText(601, description);
  SetItemText(603, version);
  SetItemText(877, highest);
  m_iView = 0;
  // Hiding loads nothing, because the loaders of views 2 to 4 return at once when show is false.
  // Their data is read when their tab is first chosen.
  for (int view = 1; view < 5; ++view) ShowPage(view, false);
  ShowPage(0, true);
  return true;
}

// Runs at each activation and restores the tabs that OnKillActive removed, with m_iTab as the
// selection. The registry is read again here because the active connection or the LAN setting may
// have changed in between.
bool CPagSInfo::OnSetActive() {
  ModelTracePoint(2, 0, "pagsinfo - into OnSetActive");
  auto* tabs = Item<ui::TabControl>(kTabControl);
  if (tabs) {
    tabs->DeleteAllItems();
    for (int view = 0; view < 5; ++view) tabs->InsertItem(view, ui::Application::LoadString(kTabCaptions[view]));
    tabs->SetCurSel(m_iTab);
    // Called directly so that the controls shown and m_iView agree with the restored tab.
    OnSelchangeTabservinfo();
  }
  m_fYKVerbsOnly = ZYKURegGetActiveConnectionStatus(Trace()) != 0;
  // Starts at 0, so a read that sets nothing leaves LAN verification off.
  uint32_t enable_lan = 0;
  ZYKURegGetEnableRemoteVerify(Trace(), &enable_lan);
  // An active connection rules out the LAN run even when the setting allows it: enable_lan 1 with
  // m_fYKVerbsOnly true gives false.
  m_fRemoteOK = enable_lan != 0 && !m_fYKVerbsOnly;
  // The level must hold until a run ends, since Cleanup decides by m_iLevel what to delete.
  if (!m_fRunning) {
    EnableItem(579, m_fRemoteOK);
    auto* lan = Item<ui::Button>(579);
    // LAN was chosen earlier but is no longer possible, so the choice falls back to local and both
    // radios are set to match.
    if (lan && lan->GetCheck() && !m_fRemoteOK) {
      m_iLevel = 0;
      if (auto* local = Item<ui::Button>(578)) local->SetCheck(1);
      lan->SetCheck(0);
    }
    OnLevelChanged();
  }
  return true;
}

bool CPagSInfo::OnKillActive() {
  if (m_fRunning) {
    ui::Beep(ui::BeepKind::Exclamation);
    return false;
  }
  if (auto* tabs = Item<ui::TabControl>(kTabControl)) {
    // Read before the tabs are deleted, which loses the selection. A result of -1 becomes 0, a
    // valid tab for the next activation.
    m_iTab = std::max(0, tabs->GetCurSel());
    tabs->DeleteAllItems();
  }
  return true;
}

void CPagSInfo::ResetPage() {
  // Set even when the page has no window, so that its next activation starts at view 0.
  m_iTab = 0;
  if (!IsCreated() || !Item(kTabControl)) return;
  if (auto* tabs = Item<ui::TabControl>(kTabControl)) tabs->SetCurSel(0);
  for (int view = 1; view < 5; ++view) ShowPage(view, false);
  ShowPage(0, true);
  m_iView = 0;
  // Ends the run at once, or at the next timer tick when a step is still executing.
  if (m_fRunning) OnCmdVerstop();
}

int CPagSInfo::CurrentView() const { return m_iView; }

// m_iView keeps its last value after the page closes, so the control is looked up first.
bool CPagSInfo::IsChannelLogShown() const { return Item(kTabControl) != nullptr && m_iView == 4; }

// Reuses the selection handler: only the log is read again. The list of queue managers is rebuilt
// when the view is next shown.
void CPagSInfo::RefreshChannelLog() {
  if (IsChannelLogShown()) OnSelchangeQueueManager();
}

bool CPagSInfo::OnCommand(uint32_t id, ui::Notification code) {
  switch (id) {
    case 580:
      if (code == ui::Notification::Clicked) OnCmdVerstart();
      return true;
    case 582:
      if (code == ui::Notification::Clicked) OnCmdVerstop();
      return true;
    // Both radios share one handler, which reads the state of 579 rather than which of them was
    // clicked.
    case 578:
    case 579:
      if (code == ui::Notification::Clicked) OnLevelChanged();
      return true;
    case kQueueManagerCombo:
      if (code == ui::Notification::SelectionChanged) OnSelchangeQueueManager();
      return true;
    default:
      return PropertyPage::OnCommand(id, code);
  }
}

bool CPagSInfo::OnNotify(uint32_t id, const ui::NotifyInfo& info) {
  if (id == kTabControl && info.code == ui::NotifyCode::TabSelectionChanged) {
    OnSelchangeTabservinfo();
    return true;
  }
  return PropertyPage::OnNotify(id, info);
}

void CPagSInfo::OnSelchangeTabservinfo() {
  auto* tabs = Item<ui::TabControl>(kTabControl);
  // No selection (-1) becomes view 0; the clamp also keeps the unchecked array index in ShowPage
  // within 0 to 4.
  const int selected = tabs ? std::clamp(tabs->GetCurSel(), 0, 4) : 0;
  for (int view = 0; view < 5; ++view) {
    if (view != selected) ShowPage(view, false);
  }
  m_iView = selected;
  ShowPage(selected, true);
}

// view must be 0 to 4, as the table is indexed without a check. Views 0 and 1 need no loading
// here: their texts are set by the verification code and by OnInitDialog.
void CPagSInfo::ShowPage(int view, bool show) {
  for (uint32_t id : kViewControls[view]) ShowItem(id, show);
  switch (view) {
    case 2: ShowPage2(show); break;
    case 3: ShowPage3(show); break;
    case 4: ShowPage4(show); break;
    default: break;
  }
}

// Collects the levels at the first showing only; m_fLevelsPending is then cleared, even when the
// report could not be written.
void CPagSInfo::ShowPage2(bool show) {
  if (!show || !m_fLevelsPending) return;
  ModelTracePoint(2, 0, "pagsinfo - into ShowPage2 (collecting the file levels)");
  ui::WaitCursor wait;
  int32_t kind = instinfo::kFullInstallation;
  SI_GetInstallDetails(&kind, nullptr, nullptr, nullptr);

  std::vector<instinfo::FileLevel> levels;
  std::string report;
  // The three categories share one list and one report, used only after the last call.
  for (int32_t category = 0; category < 3; ++category) SI_GetFileLevels(kind, category, &levels, &report);

  if (auto* list = Item<ui::ListView>(kLevelList)) {
    list->DeleteAllItems();
    // Deleting the items leaves the columns, so they are added only when there are none.
    if (list->GetColumnCount() == 0) {
      // Two equal columns: 426 pixels give 426 / 2 - 8 = 205 each, while 90 pixels would give 37
      // and are raised to 40.
      const int width = std::max(40, DialogUnitsToPixelsX(284) / 2 - 8);
      list->InsertColumn(0, ui::Application::LoadString(881), width);
      list->InsertColumn(1, ui::Application::LoadString(882), width);
    }
    for (const auto& level : levels) {
      const int row = list->InsertItem(-1, level.name);
      list->SetItemText(row, 1, level.level);
    }
  }

  // The report goes to "DataDir" + "ZYKLEVLW.LOG", owner-only, never
  // through a link planted at that name.
  std::string data_dir;
  if (const auto key = os::RegistryKey::Open(os::kProductKey)) data_dir = key.QueryStoredPath("DataDir").value_or("");
  // No separator is added, so data_dir has to end with one.
  const std::string path = data_dir + "ZYKLEVLW.LOG";
  std::unique_ptr<os::File> file;
  // The chain stops at the first failure, and an empty data_dir opens no file at all. Any failure
  // shows string 186 in place of the path.
  bool written = !data_dir.empty() && os::OpenRegularFileNoLink(path, os::OpenMode::kCreateTruncate, &file).ok() &&
                 file->Write(0, report.data(), report.size()).ok() && file->DataSync().ok();
  file.reset();
  SetItemText(595, written ? path : ui::Application::LoadString(186));
  m_fLevelsPending = false;
}

// Read again at every showing, because free space and memory change while the sheet is open.
void CPagSInfo::ShowPage3(bool show) {
  if (!show) return;
  std::string free_space, free_memory;
  SI_GetResourceDetails(m_szInstallDrive.empty() ? nullptr : m_szInstallDrive.c_str(), &free_space, &free_memory);
  const auto* resources = ui::Application::Resources();
  SetItemText(609, resources ? resources->Format(181, {free_space}) : free_space);
  SetItemText(613, resources ? resources->Format(183, {free_memory}) : free_memory);
}

void CPagSInfo::ShowPage4(bool show) {
  if (!show) return;
  ui::WaitCursor wait;
  RefreshQMList();
}

// Each combo row carries the index of its entry in m_pQMEntries as item data, so lookups do not
// depend on the order of the rows. Both are emptied together to keep those indexes valid.
void CPagSInfo::RefreshQMList() {
  ModelTracePoint(2, 0, "pagsinfo - into RefreshQMList");
  auto* combo = Item<ui::ComboBox>(kQueueManagerCombo);
  if (!combo) return;
  combo->ResetContent();
  m_pQMEntries.clear();
  // The list grows with every record the walk returns, however many the
  // count said there were.
  uint16_t cursor = 0;
  QueueManagerRecord record{};
  while (ZYKURegGetNextQueueManager(Trace(), &cursor, &record) == 0) {
    // Only records with bit 2 set are listed: flags 2 and 3 pass, 1 does not. The verification run
    // sets 2 on its own queue manager, so that one can appear here.
    if ((record.DisplayFlags & 2) == 0) continue;
    QMEntry entry;
    // The blank padding is kept, because the name is later compared with the active record's field
    // and passed to the log reader. Only the combo text is trimmed.
    entry.Name.assign(record.Name, sizeof record.Name);
    entry.Description = TrimRight(std::string(record.Description, sizeof record.Description));
    if (entry.Description.empty()) entry.Description = ui::Application::LoadString(225);
    const int index = combo->AddString(TrimRight(entry.Name));
    // The size before push_back is the index the entry is about to get.
    combo->SetItemData(index, m_pQMEntries.size());
    m_pQMEntries.push_back(std::move(entry));
  }
  if (m_pQMEntries.empty()) {
    SetItemText(676, "");
    SetItemText(kChannelLog, "");
    // Forgotten so that a later log is not searched for lines of this one.
    m_pszChannelLog.clear();
    return;
  }
  int selected = 0;
  uint16_t active = 0;
  QueueManagerRecord active_record{};
  // Each test guards the next, and index 0 counts as no active queue manager. If the active one is
  // not in the list, the first row stays selected.
  if (ZYKURegGetActiveQueueManagerIndex(Trace(), &active) == 0 && active != 0 &&
      ZYKURegGetQueueManager(Trace(), active, &active_record) == 0) {
    const std::string name(active_record.Name, sizeof active_record.Name);
    for (int i = 0; i < combo->GetCount(); ++i) {
      if (m_pQMEntries[combo->GetItemData(i)].Name == name) selected = i;
    }
  }
  combo->SetCurSel(selected);
  OnSelchangeQueueManager();
}

// Reads the log in two calls, one for the length and one for the data, and rebuilds the view
// without moving what the user was reading. It serves both a new selection and the refresh tick.
void CPagSInfo::OnSelchangeQueueManager() {
  auto* combo = Item<ui::ComboBox>(kQueueManagerCombo);
  auto* log = Item<ui::Edit>(kChannelLog);
  if (!combo || !log) return;
  const int selected = combo->GetCurSel();
  if (selected < 0) return;
  const uint64_t data = combo->GetItemData(selected);
  if (data >= m_pQMEntries.size()) return;
  const QMEntry& entry = m_pQMEntries[data];
  SetItemText(676, entry.Description);

  uint32_t length = 0;
  xcsGetChannelLogData(&length, nullptr, entry.Name.c_str());
  if (length == 0) {
    // A queue manager without a log shows none, not the log of the one
    // shown before.
    log->SetText("");
    m_pszChannelLog.clear();
    return;
  }
  log->SetReadOnly(true);

  // The five lines at the top of the view, to be found again in the new text.
  std::string kept;
  const std::vector<std::string> old_lines = SplitLines(m_pszChannelLog);
  if (static_cast<int>(old_lines.size()) > kKeptLines) {
    int first = log->GetFirstVisibleLine();
    if (first > static_cast<int>(old_lines.size()) - kKeptLines - 1)
      first = static_cast<int>(old_lines.size()) - kKeptLines - 1;
    first = std::max(first, 0);
    // Joined with the same "\r\n" as the new text but without one at the end, or the search below
    // could not match.
    for (int i = first; i < first + kKeptLines; ++i) kept += old_lines[i] + (i + 1 < first + kKeptLines ? "\r\n" : "");
  }

  std::string buffer(length, ' ');
  xcsGetChannelLogData(&length, buffer.data(), entry.Name.c_str());
  // The log may have changed between the two calls, so the smaller count holds: 4000 asked for and
  // 3000 returned leaves 3000.
  buffer.resize(std::min<size_t>(buffer.size(), length));
  while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
  // Each record is a few lines, oldest first; slots never written are left out.
  std::string text;
  for (const std::vector<std::string>& record : common::WrittenChannelLogRecords(buffer)) {
    for (const std::string& line : record) {
      if (!text.empty()) text += "\r\n";
      text += line;
    }
  }
  // Remembered for the next call. After a change of queue manager the kept lines come from the
  // former log, and the new one opens at its end unless it contains them.
  m_pszChannelLog = text;
  log->SetText(text);
  log->SetFocus();
  // The lines that were at the top stay there; else the newest records, at
  // the end, are shown.
  const size_t found = kept.empty() ? std::string::npos : text.find(kept);
  const auto end = found != std::string::npos ? text.begin() + static_cast<long>(found) : text.end();
  log->SetFirstVisibleLine(static_cast<int>(std::count(text.begin(), end, '\n')));
}

// F1 on a channel-log record asks for the topic of the message code on the
// line under the mouse pointer (at the caret when the pointer is
// elsewhere), and selects that line; on another control its topic; else
// the topic of the view shown.
void CPagSInfo::OnHelp() {
  const uint32_t focused = FocusedItem();
  if (focused == kChannelLog) {
    if (auto* log = Item<ui::Edit>(kChannelLog)) {
      int x = 0, y = 0;
      ui::GetCursorScreenPos(&x, &y);
      int at = log->CharFromScreenPoint(x, y);
      if (at < 0) log->GetSel(&at, nullptr);
      const std::string text = log->GetText();
      // Limits the position to the text, which makes the searches and the subtraction below valid.
      const size_t place = std::min(static_cast<size_t>(std::max(at, 0)), text.size());
      // Searching from place - 1 puts a position on a line feed in the line it ends. Place 0 is
      // tested first because the subtraction would wrap. In "ab\r\ncd" place 5 finds the feed at
      // 3, so the line starts at 4 and the offset passed on is 1.
      const size_t feed = place > 0 ? text.rfind('\n', place - 1) : std::string::npos;
      const size_t line_start = feed == std::string::npos ? 0 : feed + 1;
      // On the last line find gives npos, the largest value, so min yields the text size.
      const size_t line_end = std::min(text.find('\n', line_start), text.size());
      log->SetSel(static_cast<int>(line_start), static_cast<int>(line_end));
      const std::string line = text.substr(line_start, std::min<size_t>(line_end - line_start, 100));
      const uint32_t topic = xcsConvertTextToHelpId(line.c_str(), static_cast<int32_t>(place - line_start));
      // Topic 0 means none was found for the line, and the search goes on in the control table.
      if (topic != 0) {
        ui::Help(ChannelHelpFile(), topic);
        return;
      }
    }
  }
  for (const auto& [control, topic] : kControlHelp) {
    if (control == focused) {
      ui::Help(PanelHelpFile(), topic);
      return;
    }
  }
  // Reached when the focused control has no topic, such as 972, which gives 2500 on view 4.
  ui::Help(PanelHelpFile(), m_iView >= 0 && m_iView < 5 ? kViewHelp[m_iView] : 2000);
}

}  // namespace yk::panel
