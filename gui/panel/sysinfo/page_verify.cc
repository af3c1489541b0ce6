// The verification view of the system-information page: a local or LAN
// verification run, one step per tick of timer 998.
//
// Steps: 0 create the connection, 1 start it, 2 open the put queue, 3 put,
// 4 get the message back, 5 close, 6 stop, 7 delete, 8 done. A local run on
// an active connection does 2 3 4 5 8; a LAN run does 0 (or not, when its
// connection exists) 1 2 3 4 5 6 8 and keeps its connection.
//
// What a run holds is tracked by its own flag each (the connection and the
// queue manager it made, the connection it started, the start/stop lock,
// the open queue, an outstanding signalled get), so that Cleanup gives back
// exactly that on every path: a failed step, Stop, or the page closing.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/replaced_record.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/sysinfo/page_sysinfo.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/clock.h"
#include "lib/os/registry.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykverify.h"

namespace yk::panel {

namespace {

constexpr uint32_t kProgress = 584;
constexpr uint32_t kStatus = 585;
constexpr uint32_t kStartButton = 580;
constexpr uint32_t kStopButton = 582;
constexpr uint32_t kTimeoutCombo = 664;

struct Level {
  const char* connection;
  const char* connection_description;
  const char* queue_manager;
  const char* queue_manager_description;
};
constexpr Level kLevels[] = {
    {"SYSTEM.LCLVFY.USER.CONNECTION", "Connection used by Local Verify", "SYSTEM.LCLVFY.USER.QUEUE.MANAGER",
     "Queue Manager name used by Local Verify"},
    {"SYSTEM.LANVFY.USER.CONNECTION", "Connection used by LAN Verify", "SYSTEM.LANVFY.USER.QUEUE.MANAGER",
     "Queue Manager name used by LAN Verify"},
};
constexpr char kLanGroup[] = "SYSTEM.LANVFY.USER.CHANNEL.GROUP";
constexpr char kLanGroupDescription[] = "Channel group used by LAN Verify";

// Reply time-outs of combo 664: text, milliseconds (0: no limit).
constexpr struct {
  uint32_t text;
  int32_t milliseconds;
} kTimeouts[] = {{948, 5000}, {949, 10000}, {950, 30000}, {951, 60000}, {952, 120000}, {953, 300000}, {954, 0}};

// A channel group holds at most this many channels.
constexpr size_t kGroupChannels = 8;

// Marks a step in progress while it lives. A step may run a nested loop (a
// box of the configuration library, the start's progress dialog) in which
// timer 998 still ticks; such a tick must not run the next step, or end
// the run, under the one in progress.
class StepInProgress {
 public:
  explicit StepInProgress(bool* flag) : flag_(flag) { *flag_ = true; }
  ~StepInProgress() { *flag_ = false; }
  StepInProgress(const StepInProgress&) = delete;
  StepInProgress& operator=(const StepInProgress&) = delete;

 private:
  bool* flag_;
};

std::string Padded(const std::string& text, size_t width = 48) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

void SetField(char* field, size_t width, const std::string& text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The LAN verification queue manager's command script.
std::string LanScriptPath() {
  if (const char* path = std::getenv("YKW_LANVFYPATH"); path && *path) return path;
  std::string base;
  if (const auto key = os::RegistryKey::Open(os::kProductKey)) base = key.QueryStoredPath("BaseDir").value_or("");
  return base + "LANVFY.TST";
}

}  // namespace

const std::string& CPagSInfo::LevelQueueManagerName() const {
  static const std::string names[] = {Padded(kLevels[0].queue_manager), Padded(kLevels[1].queue_manager)};
  return names[m_iLevel == 1 ? 1 : 0];
}

void CPagSInfo::SetStatus(uint32_t string_id) { SetItemText(kStatus, ui::Application::LoadString(string_id)); }

void CPagSInfo::StartTimer() {
  SetTimer(kVerifyTimer, kStepPauseMs);
  m_uTimer = kVerifyTimer;
}

void CPagSInfo::StopTimer() {
  KillTimer(kVerifyTimer);
  m_uTimer = 0;
}

void CPagSInfo::InitVerification() {
  EnableItem(kStopButton, false);
  if (auto* progress = Item<ui::ProgressBar>(kProgress)) {
    progress->SetStep(1);
    progress->SetPos(0);
  }
  SetStatus(127);
  m_nTimeout = 30000;
  if (auto* combo = Item<ui::ComboBox>(kTimeoutCombo)) {
    combo->ResetContent();
    for (const auto& timeout : kTimeouts) {
      const int index = combo->AddString(ui::Application::LoadString(timeout.text));
      combo->SetItemData(index, static_cast<uint32_t>(timeout.milliseconds));
    }
    combo->SetCurSel(6);
    for (int i = 0; i < combo->GetCount(); ++i) {
      if (static_cast<int32_t>(combo->GetItemData(i)) == 30000) combo->SetCurSel(i);
    }
  }
  EnableItem(kTimeoutCombo, false);
  m_iLevel = 0;
  if (auto* local = Item<ui::Button>(578)) local->SetCheck(1);
}

// The radios only enable the time-out; the level is read when a run
// starts and holds until it ends.
void CPagSInfo::OnLevelChanged() {
  auto* lan = Item<ui::Button>(579);
  EnableItem(kTimeoutCombo, lan && lan->GetCheck() && m_fRemoteOK);
}

void CPagSInfo::OnCmdVerstart() {
  ModelTracePoint(2, 0, "pagsinfo - into OnCmdVerstart");
  if (m_fRunning) return;
  auto* lan = Item<ui::Button>(579);
  m_iLevel = lan && lan->GetCheck() && m_fRemoteOK ? 1 : 0;
  OnLevelChanged();
  auto* progress = Item<ui::ProgressBar>(kProgress);
  if (progress) progress->SetPos(0);
  m_hConn = 0;
  m_hObj = -1;
  m_pQueueManager = nullptr;
  m_pConnection = nullptr;
  m_fSuccess = false;
  m_fStop = false;
  m_fCNCreated = m_fQMCreated = m_fCNStarted = false;
  std::memset(m_MessageId, 0, sizeof m_MessageId);
  m_szConnName = Padded(kLevels[m_iLevel].connection);
  CYKSettings& model = Owner.Model();

  if (m_iLevel == 1) {
    m_fRmtCNCreated = ZYKUDoesConnExist(Trace(), m_szConnName.c_str()) != 0;
    if (ui::MessageBox(this, 947, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question) != ui::IDYES) return;
    if (progress) progress->SetRange(0, m_fRmtCNCreated ? 6 : 7);
    m_ixTask = m_fRmtCNCreated ? 1 : 0;
    if (auto* combo = Item<ui::ComboBox>(kTimeoutCombo); combo && combo->GetCurSel() >= 0)
      m_nTimeout = static_cast<int32_t>(combo->GetItemData(combo->GetCurSel()));
    BeginRun();
    StepInProgress step(&m_fInStep);
    if (!m_fRmtCNCreated) {
      m_fSuccess = CreateConnection();
    } else {
      m_pConnection = model.FindConnection(m_szConnName);
      m_pQueueManager = m_pConnection ? m_pConnection->GetQueueManager() : nullptr;
      StopTimer();
      m_fSuccess = m_pConnection && m_pQueueManager && StartVerificationConnection();
      StartTimer();
    }
    return;
  }

  if (progress) progress->SetRange(0, m_fYKVerbsOnly ? 4 : 8);
  m_ixTask = m_fYKVerbsOnly ? 2 : 0;
  BeginRun();
  StepInProgress step(&m_fInStep);
  if (m_fYKVerbsOnly) {
    m_pConnection = model.GetActiveConnection();
    m_pQueueManager = m_pConnection ? m_pConnection->GetQueueManager() : nullptr;
    m_hConn = m_pQueueManager ? m_pQueueManager->GetConnectionHandle(1) : 0;
    m_fSuccess = m_hConn != 0 && VI_OpenQueue(m_hConn, 0, &m_hObj) != 0;
  } else {
    m_fSuccess = CreateConnection();
  }
}

void CPagSInfo::BeginRun() {
  SetStatus(128 + static_cast<uint32_t>(m_ixTask));
  EnableItem(kStartButton, false);
  EnableItem(kStopButton, true);
  // The first step runs now, on the GUI thread: its status shows before,
  // and before the timer runs (painting may let a tick through).
  UpdateWindow();
  m_fRunning = true;
  StartTimer();
}

void CPagSInfo::OnCmdVerstop() {
  ModelTracePoint(2, 0, "pagsinfo - into OnCmdVerstop");
  EnableItem(kStopButton, false);
  if (!m_fRunning) return;
  m_fStop = true;
  SetStatus(158);
  // Within a step the next tick ends the run.
  if (!m_fInStep) OnVerifyTimer();
}

void CPagSInfo::OnTimer(uint32_t id) {
  if (id == kVerifyTimer && !m_fInStep) OnVerifyTimer();
}

void CPagSInfo::OnVerifyTimer() {
  StepInProgress step(&m_fInStep);
  auto* progress = Item<ui::ProgressBar>(kProgress);
  if (m_fStop) {
    StopTimer();
    Cleanup();
    SetStatus(127);
    if (progress) progress->SetPos(0);
    m_fStop = false;
    m_fRunning = false;
    EnableItem(kStartButton, true);
    return;
  }
  if (!m_fSuccess) {
    const auto* resources = ui::Application::Resources();
    const std::string step = ui::Application::LoadString(static_cast<uint32_t>(m_ixTask) + 141);
    SetItemText(kStatus, resources ? resources->Format(157, {step}) : step);
    StopTimer();
    EnableItem(kStartButton, true);
    EnableItem(kStopButton, false);
    Cleanup();
    m_fRunning = false;
    return;
  }

  ++m_ixTask;
  if (progress) progress->StepIt();
  if (m_fYKVerbsOnly && m_iLevel == 0 && m_ixTask == 6) m_ixTask = 8;
  if (m_iLevel == 1 && m_ixTask == 7) m_ixTask = 8;
  SetStatus(128 + static_cast<uint32_t>(m_ixTask));
  UpdateWindow();
  ModelTracePoint(2, 0, "pagsinfo - verification step %d", m_ixTask);

  switch (m_ixTask) {
    case 1:
      StopTimer();
      m_fSuccess = StartVerificationConnection();
      StartTimer();
      break;
    case 2:
      m_fSuccess = VI_OpenQueue(m_hConn, m_iLevel == 1 ? 1 : 0, &m_hObj) != 0;
      break;
    case 3:
      m_fSuccess = VI_PutMessage(m_hConn, m_hObj, m_MessageId) != 0;
      break;
    case 4:
      if (m_iLevel == 1) StopTimer();
      m_fSuccess = GetMessage();
      break;
    case 5:
      m_fSuccess = VI_CloseQueue(m_hConn, &m_hObj) != 0;
      break;
    case 6:
      StopTimer();
      StopVerificationConnection();
      StartTimer();
      break;
    case 7:
      m_fSuccess = DeleteConnection(true);
      m_fCNCreated = m_fQMCreated = false;
      break;
    case 8:
      StopTimer();
      EnableItem(kStartButton, true);
      EnableItem(kStopButton, false);
      m_fRunning = false;
      break;
    default:
      break;
  }
}

bool CPagSInfo::StartVerificationConnection() {
  m_fCNStarted = false;
  m_hConn = 0;
  if (!m_pConnection || !m_pQueueManager) return false;
  if (!m_fLocked) {
    if (ZYKULockStartStopConn() == 0) return false;
    m_fLocked = true;
  }
  int32_t cc = 0, rc = 0;
  const bool started = Owner.StartConnection(m_pConnection, &cc, &rc);
  if (started) m_hConn = m_pQueueManager->GetConnectionHandle(1);
  if (started && m_hConn != 0) {
    m_fCNStarted = true;
    return true;
  }
  ModelTracePoint(2, 0, "pagsinfo - verification start failed, cc=%d, rc=%d, hconn=%d", cc, rc, m_hConn);
  // A connection that started without giving a handle is of no use to the
  // run: it is stopped again, and the lock is never kept by a failure.
  if (started) Owner.StopConnection(m_pConnection, nullptr, nullptr);
  m_hConn = 0;
  ZYKUUnlockStartStopConn();
  m_fLocked = false;
  return false;
}

void CPagSInfo::StopVerificationConnection() {
  if (m_fCNStarted) {
    Owner.StopConnection(m_pConnection, nullptr, nullptr);
    m_fCNStarted = false;
  }
  m_hConn = 0;
  if (m_fLocked) {
    ZYKUUnlockStartStopConn();
    m_fLocked = false;
  }
}

bool CPagSInfo::GetMessage() {
  VI_CloseQueue(m_hConn, &m_hObj);
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, m_iLevel == 1 ? verify::kLanReplyQueue : verify::kLocalQueue);
  int32_t cc = 0, rc = 0;
  YKHOBJ hobj = YKHO_NONE;
  YKOPEN(m_hConn, &od, YKOO_INPUT_AS_Q_DEF, &hobj, &cc, &rc);
  if (cc == YKCC_FAILED) {
    ModelTracePoint(2, 0, "pagsinfo - reply queue not opened, reason %d", rc);
    if (m_iLevel == 1) StartTimer();
    return false;
  }
  m_hObj = hobj;
  m_nWaitDeadline = m_nTimeout > 0 ? os::MonotonicMilliseconds() + static_cast<uint64_t>(m_nTimeout) : 0;
  switch (IssueReplyGet()) {
    case 1:
      if (m_iLevel == 1) StartTimer();
      return true;
    case 2:
      // The timer stays stopped until the signal comes.
      return false;
    default:
      // Nothing will signal a get that was not armed: the failure is shown
      // at the next tick.
      if (m_iLevel == 1) StartTimer();
      return false;
  }
}

int CPagSInfo::IssueReplyGet() {
  YKMD md = MakeDefaultYKMD();
  md.msgType = YKMT_DATAGRAM;
  // Only this run's own message: a user's message on the queue, or one
  // left by an earlier run, is never taken for it.
  std::memcpy(md.msgId, m_MessageId, sizeof md.msgId);
  YKGMO gmo = MakeDefaultYKGMO();
  if (m_iLevel == 1) {
    int32_t wait = -1;
    if (m_nWaitDeadline != 0) {
      const uint64_t now = os::MonotonicMilliseconds();
      if (now >= m_nWaitDeadline) return 0;
      wait = static_cast<int32_t>(m_nWaitDeadline - now);
    }
    gmo.options = YKGMO_SET_SIGNAL;
    gmo.waitInterval = wait;
    gmo.signalWindow = handle();
    gmo.signalMessage = m_uRemoteYKGET;
  }
  char buffer[verify::kMessageBufferLength];
  int32_t length = 0, cc = 0, rc = 0;
  YKGET(m_hConn, m_hObj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  if (cc == YKCC_OK) return 1;
  if (m_iLevel == 1 && cc == YKCC_WARNING && rc == YKRC_SIGNAL_REQUEST_ACCEPTED) {
    m_fWaiting = true;
    return 2;
  }
  ModelTracePoint(2, 0, "pagsinfo - get of the verification message: cc=%d, reason=%d", cc, rc);
  return 0;
}

int32_t CPagSInfo::OnRemoteYKGET(uint32_t wparam) {
  ModelTracePoint(2, 0, "pagsinfo - into OnRemoteYKGET %u", wparam);
  // A signal of a get that is no longer outstanding (the run ended or was
  // stopped) changes nothing.
  if (!m_fWaiting) return 0;
  m_fWaiting = false;
  if (wparam == 2) {
    // A message has come: get this run's own by its id, or wait again for
    // the rest of the time-out when it was another one.
    const int result = IssueReplyGet();
    if (result == 2) return 0;
    m_fSuccess = result == 1;
  } else {
    m_fSuccess = false;
  }
  StartTimer();
  return 0;
}

void CPagSInfo::Cleanup() {
  ModelTracePoint(2, 0, "pagsinfo - into Cleanup");
  m_fWaiting = false;
  if (m_hObj != -1) VI_CloseQueue(m_hConn, &m_hObj);
  m_hObj = -1;
  if (m_fYKVerbsOnly && m_iLevel == 0) {
    m_hConn = 0;
    return;
  }
  StopVerificationConnection();
  if (m_iLevel == 0 && (m_fCNCreated || m_fQMCreated)) {
    DeleteConnection(m_fCNCreated);
    m_fCNCreated = m_fQMCreated = false;
  }
}

bool CPagSInfo::CreateConnection() {
  ModelTracePoint(2, 0, "pagsinfo - into CreateConnection");
  if (!CreateQueueManager()) return false;
  std::string group_name;
  if (m_iLevel == 1) {
    if (!CreateChannelGroup()) return false;
    group_name = Padded(kLanGroup);
  }
  ConnectionRecord record{};
  SetField(record.Name, sizeof record.Name, m_szConnName);
  SetField(record.Description, sizeof record.Description, kLevels[m_iLevel].connection_description);
  SetField(record.QMgrName, sizeof record.QMgrName, LevelQueueManagerName());
  SetField(record.ChannelGroupName, sizeof record.ChannelGroupName, group_name);
  SetField(record.PhoneEntryName, sizeof record.PhoneEntryName - 1, "");
  record.HasQMgr = 1;
  record.HasChannelGroup = m_iLevel == 1 ? 1 : 0;
  record.HasPhoneEntry = 0;
  record.Autostart = 0;
  record.Replace = 1;
  record.RunCommandServer = 0;
  record.DisplayFlags = 2;
  uint16_t replaced = 0;
  ZYKURegGetConnectionIndex(Trace(), m_szConnName.c_str(), &replaced);
  if (ZYKUCreateConn(Trace(), &record, ui::Application::Resources(), nullptr, handle()) == 0) return false;
  RemoveReplaced<ConnectionRecord>(Trace(), replaced, m_szConnName, ZYKURegGetConnection, ZYKURegDeleteConnection);
  // Made by this run: deleted again by a failed local run, even when the
  // model cannot show it.
  m_fCNCreated = true;
  CYKSettings& model = Owner.Model();
  if (model.FindConnection(m_szConnName)) {
    model.ReplaceConnection(m_szConnName);
  } else {
    model.AddConnection(m_szConnName);
  }
  m_pConnection = model.FindConnection(m_szConnName);
  m_pQueueManager = m_pConnection ? m_pConnection->GetQueueManager() : nullptr;
  return m_pConnection && m_pQueueManager;
}

bool CPagSInfo::CreateQueueManager() {
  QueueManagerRecord record{};
  SetField(record.Name, sizeof record.Name, LevelQueueManagerName());
  SetField(record.Description, sizeof record.Description, kLevels[m_iLevel].queue_manager_description);
  record.Replace = 1;
  record.LoadSamples = 0;
  record.ChannelGroupCount = 0;
  record.DisplayFlags = 2;
  std::vector<std::string> scripts;
  if (m_iLevel == 1) {
    scripts.push_back(LanScriptPath());
    record.UserScriptCount = 1;
  }
  uint16_t replaced = 0;
  ZYKURegGetQueueManagerIndex(Trace(), LevelQueueManagerName().c_str(), &replaced);
  const uint16_t result = ZYKUCreateQueueManager(Trace(), &record, scripts.empty() ? nullptr : &scripts, nullptr,
                                                 nullptr, ui::Application::Resources(), nullptr, handle(), nullptr,
                                                 nullptr);
  ModelTracePoint(2, 0, "pagsinfo - ZYKUCreateQueueManager gave %u", result);
  // A queue manager registered by this run is deleted again when the run
  // fails, even when a script of its create failed.
  if (result == 0 || result == 9) {
    m_fQMCreated = true;
    RemoveReplaced<QueueManagerRecord>(Trace(), replaced, LevelQueueManagerName(), ZYKURegGetQueueManager,
                                       ZYKURegDeleteQueueManager);
  }
  if (result != 0) return false;
  CYKSettings& model = Owner.Model();
  // A verification queue manager of an earlier run may still be in the
  // model: it is replaced, never doubled.
  if (model.FindQueueManager(LevelQueueManagerName())) {
    model.ReplaceQueueManager(LevelQueueManagerName());
  } else {
    model.AddQueueManager(LevelQueueManagerName());
  }
  m_pQueueManager = model.FindQueueManager(LevelQueueManagerName());
  return m_pQueueManager != nullptr;
}

bool CPagSInfo::CreateChannelGroup() {
  if (!m_pQueueManager) return false;
  ChannelGroupRecord record{};
  SetField(record.Name, sizeof record.Name, kLanGroup);
  SetField(record.Description, sizeof record.Description, kLanGroupDescription);
  SetField(record.QMgrName, sizeof record.QMgrName, LevelQueueManagerName());
  record.Replace = 1;
  record.StartListener = 0;
  record.AllUserChannels = 1;

  int32_t cc = 0, rc = 0;
  m_pQueueManager->Start(&cc, &rc, 1);
  if (cc != 0) {
    ModelTracePoint(2, 0, "pagsinfo - LAN queue manager did not start: %d %d", cc, rc);
    return false;
  }
  m_pQueueManager->LoadChannels(0);
  // The group holds the user channels it can start, as a definition file's
  // AllUserChannels has them: no SYSTEM.DEF.* templates and no receivers.
  std::vector<std::string> channels;
  for (int32_t i = 0; i < m_pQueueManager->GetChannelCount(); ++i) {
    const CYKChannel* channel = m_pQueueManager->GetChannel(i);
    if (!channel) continue;
    const std::string name = channel->GetChannelName();
    if (name.rfind("SYSTEM.DEF.", 0) == 0 || channel->GetChannelType() == 3) continue;
    channels.push_back(Padded(name, 20));
  }
  m_pQueueManager->Stop(&cc, &rc);
  if (channels.empty() || channels.size() > kGroupChannels) {
    ModelTracePoint(2, 0, "pagsinfo - LAN queue manager has %zu channels for the group", channels.size());
    return false;
  }
  for (const auto& name : channels) {
    std::memcpy(record.Channels[record.ChannelCount], name.data(), 20);
    record.Channels[record.ChannelCount][20] = '\0';
    ++record.ChannelCount;
  }
  if (ZYKUCreateChnG(Trace(), &record, ui::Application::Resources(), nullptr, handle()) == 0) return false;
  CYKSettings& model = Owner.Model();
  if (model.FindChannelGroup(LevelQueueManagerName(), Padded(kLanGroup))) {
    model.ReplaceChannelGroup(LevelQueueManagerName(), Padded(kLanGroup));
  } else {
    model.AddChannelGroup(LevelQueueManagerName(), Padded(kLanGroup));
  }
  return true;
}

bool CPagSInfo::DeleteConnection(bool connection_too) {
  ModelTracePoint(2, 0, "pagsinfo - into DeleteConnection");
  CYKSettings& model = Owner.Model();
  bool result = true;
  if (connection_too) {
    result = ZYKUDeleteConn(Trace(), m_szConnName.c_str(), ui::Application::Resources(), nullptr, handle(), 1) != 0;
    if (result) {
      model.RemoveConnection(m_szConnName);
      m_pConnection = nullptr;
    }
  }
  const std::string& qmgr = LevelQueueManagerName();
  result = ZYKUDeleteQueueManager(Trace(), qmgr.c_str(), ui::Application::Resources(), nullptr, handle(), 1) != 0;
  if (result) {
    model.RemoveQueueManager(qmgr);
    m_pQueueManager = nullptr;
  }
  return result;
}

void CPagSInfo::OnDestroy() {
  // The sheet closes while a run is in progress (Cancel): the run ends here.
  StopTimer();
  Cleanup();
  m_fRunning = false;
  PropertyPage::OnDestroy();
}

}  // namespace yk::panel
