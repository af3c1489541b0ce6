/*
 * Runs a command server inside a property page: it opens the command queue over the active
 * connection's queue manager, hands each message to pcmProcessMessage and reports outcomes as log
 * lines and a tab icon. Gets do not block the window: GetMessage asks for a signal, and when that
 * message arrives OnSignal gets again until the queue is empty. While gets are inhibited, a retry
 * timer takes the place of the signal. Running, queue_open_ and RetryTimerRunning decide which of
 * these paths may get. IsQMgrRunning must have set Connection and QueueManager before OnStart uses
 * them.
 */
#include "gui/panel/pages/page_cmdserver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/pages/page_common.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/os/registry.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykcmdsrv.h"

namespace yk::panel {
namespace {

// Control ids within the page's dialog.
constexpr uint32_t kStart = 730;
constexpr uint32_t kStop = 729;
constexpr uint32_t kLog = 726;
constexpr uint32_t kText = 590;

// Positions in the main window's image list, used both for the log line and for the tab icon.
constexpr int kSuccessImage = 29;
constexpr int kFailureImage = 30;

constexpr char kCommandQueueName[] = "SYSTEM.ADMIN.COMMAND.QUEUE";
// The request buffer is never smaller than this, whatever the queue allows.
constexpr int32_t kMinimumBufferLength = 6076;
// GetMessage doubles this to 60000 while tracing is on.
constexpr uint32_t kRetryMilliseconds = 30000;

// Log lines by message number.
constexpr uint32_t kLineStarted = 3700;
// These numbers are also stored with their log lines, where OnHelp takes them as help topics.
constexpr uint32_t kLineStopped = 3701;
constexpr uint32_t kLineDefineFailed = 3703;
constexpr uint32_t kLineOpenFailed = 3704;
constexpr uint32_t kLineNoMemory = 3705;
constexpr uint32_t kLineInquireFailed = 3706;
constexpr uint32_t kLineGetFailed = 3712;
constexpr uint32_t kLineGetInhibited = 3714;
constexpr uint32_t kLineGetAllowed = 3715;

std::string Number(int64_t value) { return std::to_string(value); }

// Gives ten characters, 255 becoming 0x000000FF, which fits the 16 bytes with the terminator.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

// The signal's message number is assigned at run time, so its handler is bound here by value,
// before a get can name it.
CPagCmdSrv::CPagCmdSrv(PanelMain& main) : PropertyPage(kTemplate), main_(main) {
  signal_message_ = os::RegisterWindowMessage("WM_ZYK_COMMAND_SERVER");
  OnMessage(signal_message_, [this](uint32_t wparam, int32_t) { return OnSignal(wparam); });
  // This page is the only host: a flag left at 1 by a program that ended
  // while serving describes nothing that runs.
  if (ZYKURegIsCmdServerActive(0) != 0) ZYKURegSetCmdServerActive(0, 0);
}

// Releases the queue without going through OnStop, which would reach for the controls, the timer
// and the tab icon. After OnDestroy has stopped the server, Running is 0 and nothing is left to
// do.
CPagCmdSrv::~CPagCmdSrv() {
  if (Running) {
    ReleaseQueue();
    Running = 0;
    if (command_trace_open_) xtrTraceTerm(kTraceComponentCommandServer);
  }
}

// Reading clears the flag, so several commands handled between two calls are reported once.
bool CPagCmdSrv::TakeCommandsProcessed() {
  const bool processed = CommandsProcessed_ != 0;
  CommandsProcessed_ = 0;
  return processed;
}

bool CPagCmdSrv::OnInitDialog() {
  if (auto* log = Item<ui::TreeView>(kLog)) log->SetImageList(main_.GetImageList());
  // A running server's flag has to stay, hence the test of Running first.
  if (!Running && ZYKURegIsCmdServerActive(0) != 0) ZYKURegSetCmdServerActive(0, 0);
  return true;
}

// The buttons are set anew at each activation, because the active connection may have changed
// while another page was shown.
bool CPagCmdSrv::OnSetActive() {
  SetupPage();
  return PropertyPage::OnSetActive();
}

void CPagCmdSrv::SetNewIconsSize() {
  if (auto* log = Item<ui::TreeView>(kLog)) log->SetImageList(main_.GetImageList());
}

// More than a question: on true it also stores the queue manager and its connection handle, which
// opening, getting and closing then use. On false the earlier values stay.
bool CPagCmdSrv::IsQMgrRunning() {
  bool running = false;
  if (ZYKURegGetActiveConnectionStatus(0) != 0) {
    CYKConnection* active = main_.Model().GetActiveConnection();
    if (active != nullptr && active->HasQueueManager()) {
      QueueManager = active->GetQueueManager();
      Connection = QueueManager->GetConnectionHandle(1);
      running = true;
    }
  }
  PageTrace(kTraceLeaving, "pagcmsrv - leaving IsQMgrRunning(), fRunning=%d", running ? 1 : 0);
  return running;
}

// Start and Stop are never enabled together, and without a running queue manager both are off,
// along with the log and its text.
void CPagCmdSrv::SetupPage() {
  const bool running = IsQMgrRunning();
  EnableItem(kText, running);
  EnableItem(kLog, running);
  EnableItem(kStart, running && !Running);
  EnableItem(kStop, running && Running);
}

// Does what the buttons do for other callers, and nothing if the server is already in the state
// asked for. Unlike the Stop button, a stop by this way also needs a running queue manager.
void CPagCmdSrv::Activate(bool start) {
  if (!IsQMgrRunning()) return;
  if (start) {
    if (!Running) OnStart();
  } else if (Running) {
    OnStop();
  }
}

bool CPagCmdSrv::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked && id == kStart) {
    // IsQMgrRunning comes first because OnStart relies on the handle it stores.
    if (IsQMgrRunning() && !Running) OnStart();
    return true;
  }
  if (code == ui::Notification::Clicked && id == kStop) {
    if (Running) OnStop();
    return true;
  }
  return PropertyPage::OnCommand(id, code);
}

void CPagCmdSrv::OnStart() {
  PageTrace(kTraceInto, "pagcmsrv - into OnStart()");
  if (!command_trace_open_) {
    xtrTraceInit(kTraceComponentCommandServer);
    command_trace_open_ = true;
  }
  // Set before the queue is opened, because OpenCommandQueue drains the queue at its end and
  // GetUntilEmpty gets nothing while Running is 0.
  Running = 1;
  RetryTimerRunning = 0;
  GetInhibited = 0;
  EnableItem(kStart, false);
  EnableItem(kStop, true);
  if (!OpenCommandQueue()) OnStop();
}

// Also serves to clean up after a failed start, so each step copes with a timer, queue or trace
// that was never opened.
void CPagCmdSrv::OnStop() {
  PageTrace(kTraceInto, "pagcmsrv - into OnStop()");
  if (RetryTimerRunning) {
    KillTimer(kRetryTimer);
    RetryTimerRunning = 0;
  }
  // Must come before IsQMgrRunning below, which may store another handle: the queue is closed over
  // the connection it was opened on.
  CloseCommandQueue();
  Running = 0;
  GetInhibited = 0;
  const bool running = IsOpen() && IsQMgrRunning();
  EnableItem(kStart, running);
  EnableItem(kStop, false);
  // Closing may just have logged a line, which sets the tab icon, so the icon is cleared only
  // afterwards.
  main_.SetTabIcon(kCommandServerTab, -1);
  if (command_trace_open_) {
    xtrTraceTerm(kTraceComponentCommandServer);
    command_trace_open_ = false;
  }
}

// Goes through define, open, inquire and allocate; each step that fails shows its own line and
// ends the attempt. Nothing is undone here: on false OnStart calls OnStop, which closes whatever
// was opened.
bool CPagCmdSrv::OpenCommandQueue() {
  PageTrace(kTraceInto, "pagcmsrv - into OpenCommandQueue()");
  bool success = false;
  int32_t completion = 0, reason = 0;
  pcmCreateCommandQueue(Connection, &completion, &reason);
  // One more try, made only when a new connection could be had; Reconnected has by then put it
  // into Connection.
  if (completion == YKCC_FAILED && Reconnected()) pcmCreateCommandQueue(Connection, &completion, &reason);
  if (completion != YKCC_OK) {
    ShowLine(kLineDefineFailed, 912, {Number(completion), Number(reason)}, false);
  } else {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, kCommandQueueName);
    YKHOBJ queue = 0;
    YKOPEN(Connection, &od, YKOO_INPUT_SHARED | YKOO_INQUIRE, &queue, &completion, &reason);
    if (completion == YKCC_FAILED) {
      ShowLine(kLineOpenFailed, 913, {Number(completion), Number(reason)}, false);
    } else {
      CommandQueue = queue;
      // Set as soon as the open succeeds, so that a failure in the steps below still leads to the
      // queue being closed.
      queue_open_ = true;
      ReplyBuffer.assign(kCommandReplyBufferSize, 0);
      const int32_t selector = 13;  // the queue's maximum message length
      int32_t max_length = 0;
      YKINQ(Connection, CommandQueue, 1, &selector, 1, &max_length, 0, nullptr, &completion, &reason);
      if (completion == YKCC_FAILED) {
        ShowLine(kLineInquireFailed, 915, {Number(completion), Number(reason)}, false);
      } else {
        // A queue limit of 4096 gives a buffer of 6076 bytes; a limit of 100000 is taken as it is.
        BufferLength = std::max(max_length, kMinimumBufferLength);
        try {
          MessageBuffer.assign(static_cast<size_t>(BufferLength), 0);
          success = true;
        } catch (const std::bad_alloc&) {
          ShowLine(kLineNoMemory, 914, {}, false);
        }
      }
    }
  }
  if (success) {
    std::string name = QueueManager != nullptr ? QueueManager->GetTrimmedName() : std::string();
    ShowLine(kLineStarted, 916, {name}, true);
    ZYKURegSetCmdServerActive(0, 1);
    // This first round handles the messages already waiting and arms the first signal; without it
    // OnSignal would never be called.
    GetUntilEmpty();
  }
  PageTrace(kTraceLeaving, "pagcmsrv - leaving OpenCommandQueue(), fSuccess=%d", success ? 1 : 0);
  return success;
}

// The queue manager was stopped and started again by another program: the
// connection this thread kept is gone for good, though the queue manager
// runs. A new one replaces it; true when there is one to try again on.
bool CPagCmdSrv::Reconnected() {
  if (QueueManager == nullptr || !QueueManager->ReplaceLostConnection()) return false;
  Connection = QueueManager->GetConnectionHandle(0);
  PageTrace(0, "pagcmsrv - connected again, hConn=%08lx", static_cast<unsigned long>(Connection));
  return Connection != 0;
}

// Touches no control, so the destructor can use it too. The close result is left in members for
// CloseCommandQueue to report, and with no queue open only the flag and the buffers are reset.
void CPagCmdSrv::ReleaseQueue() {
  ZYKURegSetCmdServerActive(0, 0);
  MessageBuffer.clear();
  // Clearing alone keeps the capacity, and the buffer may be as large as the queue's longest
  // message.
  MessageBuffer.shrink_to_fit();
  ReplyBuffer.clear();
  ReplyBuffer.shrink_to_fit();
  BufferLength = 0;
  if (queue_open_) {
    int32_t completion = 0, reason = 0;
    YKCLOSE(Connection, &CommandQueue, 0, &completion, &reason);
    queue_open_ = false;
    CommandQueue = 0;
    last_close_completion_ = completion;
    last_close_reason_ = reason;
    closed_queue_ = true;
  }
}

void CPagCmdSrv::CloseCommandQueue() {
  PageTrace(kTraceInto, "pagcmsrv - into CloseCommandQueue()");
  // Reset first so that it tells whether this call closed a queue. A start that failed before the
  // open therefore logs no stopped line.
  closed_queue_ = false;
  ReleaseQueue();
  bool success = true;
  if (closed_queue_) {
    success = last_close_completion_ == YKCC_OK;
    if (success) {
      ShowLine(kLineStopped, 917, {}, true);
    } else {
      ShowLine(kLineStopped, 918, {Number(last_close_completion_), Number(last_close_reason_)}, true);
    }
  }
  PageTrace(kTraceLeaving, "pagcmsrv - leaving CloseCommandQueue(), fSuccess=%d", success ? 1 : 0);
}

// Both conditions are tested before each get, since stopping closes the queue and frees the buffer
// that the get would write to.
void CPagCmdSrv::GetUntilEmpty() {
  while (Running && queue_open_ && GetMessage()) {
  }
}

// Returns true only when a message was taken and processed, which keeps GetUntilEmpty going. An
// inhibited queue leaves the server running on the timer; any other failed get stops it.
bool CPagCmdSrv::GetMessage() {
  YKMD md = MakeDefaultYKMD();
  md.encoding = YKENC_NATIVE;
  std::memset(md.msgId, 0, sizeof md.msgId);
  std::memset(md.correlId, 0, sizeof md.correlId);
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_SET_SIGNAL | YKGMO_ACCEPT_TRUNCATED_MSG | YKGMO_FAIL_IF_QUIESCING;
  gmo.waitInterval = YKWI_UNLIMITED;
  gmo.signalWindow = handle();
  gmo.signalMessage = signal_message_;
  int32_t data_length = 0, completion = 0, reason = 0;
  YKGET(Connection, CommandQueue, &md, &gmo, BufferLength, MessageBuffer.data(), &data_length, &completion,
        &reason);

  // GetInhibited still holds the outcome of the previous get here, so the line appears once, at
  // the first get that is no longer refused.
  if (GetInhibited && reason != YKRC_GET_INHIBITED) ShowLine(kLineGetAllowed, 956, {}, true);
  // A truncated message is a message: the command server answers it
  // (3048) with the bytes the buffer holds.
  const bool got = completion == YKCC_OK || (completion == YKCC_WARNING && reason == YKRC_TRUNCATED_MSG_ACCEPTED);
  // A warning other than the truncated message matches none of these branches: no line is shown,
  // and the server waits for its signal.
  if (got) {
    // The reported length can exceed the buffer: with 10000 reported and a buffer of 6076, only
    // 6076 bytes may be read.
    ProcessMessage(md, std::min(data_length, BufferLength), completion, reason);
  } else if (completion == YKCC_FAILED && reason == YKRC_GET_INHIBITED) {
    ShowLine(kLineGetInhibited, 955, {}, false);
    SetTimer(kRetryTimer, PageTracing() ? 2 * kRetryMilliseconds : kRetryMilliseconds);
    // From here on OnSignal leaves the queue alone and OnTimer makes the next get.
    RetryTimerRunning = 1;
  } else if (completion == YKCC_FAILED) {
    pcmHandleReasonCodeError(0, 0x40008506, completion, reason);
    ShowLine(kLineGetFailed, 924, {Number(reason)}, false);
    GetInhibited = 0;
    // Frees the buffers and closes the queue, so the method returns at once without touching
    // either again.
    OnStop();
    PageTrace(kTraceLeaving, "pagcmsrv - leaving GetMessage(), fSuccess=0");
    return false;
  }
  GetInhibited = reason == YKRC_GET_INHIBITED ? 1 : 0;
  PageTrace(kTraceLeaving, "pagcmsrv - leaving GetMessage(), fSuccess=%d", got ? 1 : 0);
  return got;
}

// The outcome is read from the registry value CommandServerError, not from the completion and
// reason codes, which are local copies here. Its first four bytes are a line number and the next
// four an insert; a missing or shorter value counts as number 0, a command handled without error.
void CPagCmdSrv::ProcessMessage(const YKMD& descriptor, int32_t data_length, int32_t completion, int32_t reason) {
  char name[49] = {};
  // The name takes 48 characters and the 49th byte stays zero as its terminator.
  YKSetField(name, 48, QueueManager != nullptr ? QueueManager->GetName().c_str() : "");
  pcmProcessMessage(Connection, 0, CommandQueue, &descriptor, data_length, MessageBuffer.data(), ReplyBuffer.data(),
                    name, &completion, &reason);
  uint32_t number = 0;
  int32_t insert = 0;
  const auto error = os::RegistryKey::Open(os::kProductKey).QueryValue("CommandServerError");
  if (error && error->bytes.size() >= 8) {
    std::memcpy(&number, error->bytes.data(), 4);
    std::memcpy(&insert, error->bytes.data() + 4, 4);
  }
  if (number == 0) {
    CommandsProcessed_ = 1;
    return;
  }
  if (number >= 3707 && number <= 3713) {
    // The strings run parallel to the numbers: 3707 gives 919, 3710 gives 922 and 3713 gives 925.
    const uint32_t string_id = 919 + (number - 3707);
    if (number == 3708) {
      ShowLine(number, string_id, {}, false);
    } else if (number == 3713) {
      ShowLine(number, string_id, {Hex(static_cast<uint32_t>(insert))}, false);
    } else {
      ShowLine(number, string_id, {Number(insert)}, false);
    }
  } else {
    // Numbers outside the range share string 925, but the line keeps its own number for the help.
    ShowLine(number, 925, {Hex(static_cast<uint32_t>(insert))}, false);
  }
}

int32_t CPagCmdSrv::OnSignal(uint32_t wparam) {
  // Whatever ended the wait (a message, the wait's end, a change of the
  // queue), the signal is used up: get again, which answers what is there
  // and arms the next one, or shows why gets fail.
  (void)wparam;
  // While the retry timer runs a signal is dropped without loss, because the timer's get will find
  // whatever is there.
  if (Running && queue_open_ && !RetryTimerRunning) GetUntilEmpty();
  return 0;
}

void CPagCmdSrv::OnTimer(uint32_t id) {
  if (id != kRetryTimer) return;
  // Stopped first so that one tick makes one round of gets; GetMessage sets the timer again if the
  // queue is still inhibited.
  KillTimer(kRetryTimer);
  RetryTimerRunning = 0;
  if (Running && queue_open_) GetUntilEmpty();
}

// The number goes into the tree item as its data, and the new line is selected, so help asked for
// right away concerns the latest outcome. The tab icon changes even when there is no log control.
void CPagCmdSrv::DisplayMessage(const std::string& text, bool success, uint32_t number) {
  const int image = success ? kSuccessImage : kFailureImage;
  if (auto* log = Item<ui::TreeView>(kLog)) {
    const ui::TreeItem item = log->InsertItem(text, ui::kTreeRoot, ui::kTreeLast, image, image, number);
    log->EnsureVisible(item);
    log->SelectItem(item);
  }
  main_.SetTabIcon(kCommandServerTab, image);
}

void CPagCmdSrv::ShowLine(uint32_t number, uint32_t string_id, const std::vector<std::string>& inserts,
                          bool success) {
  const ui::ResourceLibrary* resources = ui::Application::Resources();
  // Without a resource library the line is still added, with an empty text but its image and
  // number.
  DisplayMessage(resources != nullptr ? resources->Format(string_id, inserts) : std::string(), success, number);
}

// Opens the topic of the selected line only when the log has the focus; otherwise the page's
// general topic is shown.
void CPagCmdSrv::OnHelp() {
  auto* log = Item<ui::TreeView>(kLog);
  const ui::TreeItem item = log != nullptr ? log->GetSelectedItem() : 0;
  const uint64_t number = item != 0 ? log->GetItemData(item) : 0;
  // A number other than 0 implies that log is not null, so the focus can be asked for without
  // another test.
  if (number != 0 && log->HasFocus()) {
    ui::Help(kCommandReferenceHelpFile, static_cast<uint32_t>(number));
  } else {
    ui::Help(kApplicationHelpFile, 1800);
  }
}

void CPagCmdSrv::OnDestroy() {
  // The signals go to this window: without it the server could not go on.
  if (Running) OnStop();
  if (auto* log = Item<ui::TreeView>(kLog)) {
    // Comes after the stop, which may still add a line to the log. The image list belongs with the
    // main window, so it is only detached here; OnInitDialog attaches it again.
    log->DeleteAllItems();
    log->SetImageList(nullptr);
  }
}

}  // namespace yk::panel
