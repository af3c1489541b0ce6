// The system-information page of the administration program's property
// sheet (template 126). A tab control (596) switches between five views:
// 0 installation verification (page_verify.cc), 1 installation details,
// 2 file levels (with the report "ZYKLEVLW.LOG" in "DataDir"), 3 resources
// and TCP/IP, 4 the channel log of a queue manager.
//
// Verification: a run is a sequence of steps driven by timer 998 of the
// page, shown by progress bar 584 and status 585. A step follows the one
// before as soon as that has ended (the timer's short pause only lets the
// window paint and take input), with its status painted before it runs. The local run creates the
// verification connection with a queue manager of its own (or, while a
// connection is active, only opens, puts, gets and closes on it), starts
// it under the installation's start/stop lock, puts a message through
// libykverify, gets that very message back by its id, stops and deletes
// what it made. The LAN run builds its queue manager from the LAN script
// and a channel group, waits for the message to come back over the network
// (the signal WM_ZYK_RemoteYKGET to the page's lib/os window) and keeps its
// connection for the next run. While a run is in progress, the LAN wait
// included, the page cannot be left.
//
// Everything runs on the GUI thread. The page reaches the model and the
// connection start and stop through the main dialog (PanelMain), which
// must outlive it: the sheet's closing, or the page's destruction, ends a
// run in progress as Stop does (closing the queue, stopping what the run
// started, freeing the start/stop lock, deleting a local run's objects).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/panel/core/panel_main.h"
#include "gui/ui/property_sheet.h"

namespace yk::panel {

class CYKConnection;
class CYKQueueManager;

class CPagSInfo : public ui::PropertyPage {
 public:
  explicit CPagSInfo(PanelMain& main);
  ~CPagSInfo() override;

  // The sheet's reset: view 0, and a running verification is stopped.
  void ResetPage();
  // True while the page is open and shows its channel-log view (4).
  bool IsChannelLogShown() const;
  // The main dialog's refresh tick: reads the selected queue manager's
  // channel log again, keeping the lines at the top of the view in place.
  // Nothing happens unless the channel-log view is shown.
  void RefreshChannelLog();
  // True from the start of a verification run until it has ended.
  bool IsVerifying() const { return m_fRunning; }

  // Timer of a verification run.
  static constexpr uint32_t kVerifyTimer = 998;

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  bool OnNotify(uint32_t id, const ui::NotifyInfo& info) override;
  void OnTimer(uint32_t id) override;
  void OnHelp() override;
  void OnDestroy() override;

 private:
  struct QMEntry {
    std::string Name;         // 48 characters, blank-padded
    std::string Description;  // trailing blanks removed; string 225 when empty
  };

  // --- Views (page_sysinfo.cc) ---
  void OnSelchangeTabservinfo();
  void ShowPage(int view, bool show);
  void ShowPage2(bool show);
  void ShowPage3(bool show);
  void ShowPage4(bool show);
  void RefreshQMList();
  void OnSelchangeQueueManager();
  int CurrentView() const;

  // --- Verification (page_verify.cc) ---
  void InitVerification();
  void OnCmdVerstart();
  // The run's first status, buttons and timer.
  void BeginRun();
  void OnCmdVerstop();
  void OnVerifyTimer();
  void OnLevelChanged();
  int32_t OnRemoteYKGET(uint32_t wparam);
  void Cleanup();
  bool CreateConnection();
  bool CreateQueueManager();
  bool CreateChannelGroup();
  bool DeleteConnection(bool connection_too);
  // Takes the start/stop lock and starts the verification connection;
  // true when it runs and gave a connection handle. On any failure nothing
  // stays started and the lock is free.
  bool StartVerificationConnection();
  // Stops the connection the page started and frees the lock.
  void StopVerificationConnection();
  // Step 4: closes the put queue, opens the reply queue and gets the run's
  // own message.
  bool GetMessage();
  // Gets the run's message from the open reply queue: 1 got, 0 failed, 2 a
  // signal is armed (LAN) for the rest of the time-out.
  int IssueReplyGet();
  void StartTimer();
  void StopTimer();
  void SetStatus(uint32_t string_id);
  uint32_t Trace() const;
  const std::string& LevelQueueManagerName() const;

  PanelMain& Owner;

  // Views.
  bool m_fLevelsPending = true;
  std::string m_szInstallDrive;
  std::vector<QMEntry> m_pQMEntries;
  std::string m_pszChannelLog;
  int m_iTab = 0;
  int m_iView = 0;

  // Verification.
  uint32_t m_uTimer = 0;
  std::string m_szConnName;
  bool m_fRemoteOK = false;
  bool m_fCNCreated = false;
  bool m_fQMCreated = false;   // this run's create registered the queue manager
  bool m_fCNStarted = false;
  bool m_fLocked = false;      // the page holds the start/stop lock
  int32_t m_hConn = 0;
  int32_t m_hObj = -1;
  int m_ixTask = 0;
  bool m_fRmtCNCreated = false;
  bool m_fSuccess = false;
  bool m_fStop = false;
  bool m_fYKVerbsOnly = false;
  bool m_fRunning = false;     // a run is in progress (the LAN wait included)
  bool m_fWaiting = false;     // a signalled LAN get is outstanding
  bool m_fInStep = false;      // a step runs (ticks meanwhile are ignored)
  CYKConnection* m_pConnection = nullptr;
  CYKQueueManager* m_pQueueManager = nullptr;
  int32_t m_nTimeout = 30000;
  // The pause between two steps.
  static constexpr uint32_t kStepPauseMs = 20;
  int m_iLevel = 0;
  uint8_t m_MessageId[24] = {};
  uint64_t m_nWaitDeadline = 0;  // monotonic milliseconds; 0 no limit
  uint32_t m_uRemoteYKGET = 0;
};

}  // namespace yk::panel
