// The command-server page (template 235): ykpanel hosts the command server
// of the active connection's queue manager, and this page is its only host.
//
// Started (Start, or the sheet's "WM_ZYK_ACTIVATE_CMD_SERVER" with 1), the
// page has the command server library define SYSTEM.ADMIN.COMMAND.QUEUE,
// opens it for shared input and gets its messages one by one with a
// signalled get: when the queue is empty the queue manager posts
// "WM_ZYK_COMMAND_SERVER" to the page's lib/os window once a message may
// have arrived, its wait ended or the queue changed, and the page gets
// again until the queue is empty, which arms the next signal. Each message
// (a truncated one too, with the bytes the buffer holds) is handed to
// pcmProcessMessage, which answers it; a failure the library records in
// "CommandServerError" becomes a line of the log (726). Gets inhibited on
// the queue show line 3714 and are tried again by timer 1926 every 30 s
// (60 s while tracing) until they work (line 3715).
//
// After Stop, a late signal or timer tick does nothing. Closing the page's
// window or destroying the page while the server runs stops it, so the
// queue is never left open and "CmdServerActive" never left at 1.
//
// GUI thread only: the command server runs inside the page's handlers on
// the GUI thread's connection to the queue manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/ui/property_sheet.h"
#include "yk/ykqi.h"

namespace yk::panel {

class PanelMain;
class CYKQueueManager;

class CPagCmdSrv : public ui::PropertyPage {
 public:
  static constexpr uint32_t kTemplate = 235;
  // The retry timer while gets are inhibited.
  static constexpr uint32_t kRetryTimer = 1926;

  explicit CPagCmdSrv(PanelMain& main);
  ~CPagCmdSrv() override;

  // The sheet's "WM_ZYK_ACTIVATE_CMD_SERVER": `start` true starts, false
  // stops the command server, each only while a queue manager of the
  // active connection runs. The page's window must exist (the sheet makes
  // the page active once when it does not).
  void Activate(bool start);
  void StartCommandServer() { Activate(true); }
  void StopCommandServer() { Activate(false); }

  // Set after a command was handed to the command server without a
  // recorded failure. The main dialog's refresh tick reads and clears it
  // (TakeCommandsProcessed) and then rebuilds its trees.
  bool CommandsProcessed() const { return CommandsProcessed_ != 0; }
  bool TakeCommandsProcessed();

  bool IsRunning() const { return Running != 0; }
  // 29 (the success image) while running, else -1: the icon of tab 4.
  int GetTabIconIndex() const { return Running ? 29 : -1; }
  // The main dialog switched its image lists.
  void SetNewIconsSize();

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnTimer(uint32_t id) override;
  void OnHelp() override;
  void OnDestroy() override;

 private:
  bool IsQMgrRunning();
  void SetupPage();
  void OnStart();
  void OnStop();
  bool OpenCommandQueue();
  // After a failed call: connects again when the connection was lost; true
  // when a new one is there to try again on.
  bool Reconnected();
  void CloseCommandQueue();
  bool GetMessage();
  void GetUntilEmpty();
  void ProcessMessage(const YKMD& descriptor, int32_t data_length, int32_t completion, int32_t reason);
  void DisplayMessage(const std::string& text, bool success, uint32_t number);
  void ShowLine(uint32_t number, uint32_t string_id, const std::vector<std::string>& inserts, bool success);
  int32_t OnSignal(uint32_t wparam);
  void ReleaseQueue();

  PanelMain& main_;
  int32_t CommandsProcessed_ = 0;
  CYKQueueManager* QueueManager = nullptr;
  YKHCONN Connection = 0;
  YKHOBJ CommandQueue = 0;
  int32_t Running = 0;
  int32_t BufferLength = 0;
  std::vector<uint8_t> ReplyBuffer;
  std::vector<uint8_t> MessageBuffer;
  int32_t GetInhibited = 0;
  int32_t RetryTimerRunning = 0;
  bool queue_open_ = false;
  // What the last ReleaseQueue's close did, for the log line.
  bool closed_queue_ = false;
  int32_t last_close_completion_ = 0;
  int32_t last_close_reason_ = 0;
  uint32_t signal_message_ = 0;
  bool command_trace_open_ = false;
};

}  // namespace yk::panel
