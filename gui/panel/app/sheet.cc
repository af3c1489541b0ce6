/*
 * Holds the property sheet's decisions: what each registered message, button or close request does
 * to the sheet and to the running connection. The constructor binds the messages to handlers,
 * which pass the real work to Owner (the main dialog) and its parts, so Owner must be set before
 * Run. Whether a connection is active is asked of the configuration library at each decision, not
 * remembered here. Shown and SavedPlacement carry a hidden sheet over to its next showing, and
 * close_pending_ keeps a close request that came during a start or stop.
 */
#include "gui/panel/app/sheet.h"

#include <atomic>

#include "gui/panel/app/panel_parts.h"
#include "gui/panel/app/set_dlg.h"
#include "gui/panel/app/settings_app.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/message_loop.h"
#include "yk/ykcfg.h"

namespace yk::panel {

namespace {

constexpr uint32_t kAcceleratorTable = 889;
constexpr uint32_t kCloseQuestion = 946;
constexpr uint32_t kRefreshCommand = 571;

void ClearPanelStarting() {
  if (CommBuffer* buffer = yk::ipc::OpenCommBuffer())
    std::atomic_ref<uint32_t>(buffer->PanelStarting).store(0);
}

bool ConnectionActive() { return ZYKURegGetActiveConnectionStatus(0) != 0; }

}  // namespace

CShtSet::CShtSet(ui::Window* parent) : ui::PropertySheet(kSheetCaption, parent) {
  // Each handler answers for the sheet while it is open, in every loop.
  auto on = [this](const char* name, ui::MessageHandler handler) {
    // The flag is cleared only after the handler has returned, and the handler's result goes back
    // to the sender unchanged. WM_CLOSE is bound directly below, so it leaves PanelStarting alone.
    OnMessage(os::RegisterWindowMessage(name), [handler = std::move(handler)](uint32_t w, int32_t l) {
      const int32_t result = handler(w, l);
      ClearPanelStarting();
      return result;
    });
  };
  // Only the low 16 bits name the connection: 0x10002 starts 2, and 0x10000 counts as 0, no
  // connection named.
  on("WM_ZYK_START_CONNECTION", [this](uint32_t w, int32_t) { return OnStartConnection(w & 0xFFFF); });
  on("WM_ZYK_STOP_CONNECTION", [this](uint32_t, int32_t) { return OnStopConnection(); });
  on("WM_ZYK_OPEN_PROPERTIES", [this](uint32_t, int32_t) { return OnOpenProperties(); });
  on("WM_ZYK_STATUS_MSGS_REQUIRED", [this](uint32_t w, int32_t l) {
    return Owner->app().HandleStatusMsgsRequired(w, static_cast<os::WindowHandle>(l)) ? 1 : 0;
  });
  on("WM_ZYK_ACTIVATE_CMD_SERVER", [this](uint32_t w, int32_t) { return OnActivateCommandServer(w); });
  on("ZYKChannelStatusChange", [this](uint32_t, int32_t) {
    KvrtTrcPrintf(Owner->app().TraceHandle(), 1, 4, "shtset - into OnChannelStatusChange");
    Owner->HandleChannelStatusChange();
    KvrtTrcPrintf(Owner->app().TraceHandle(), 1, 8, "shtset - leaving OnChannelStatusChange");
    return 0;
  });
  on("ZYKChannelNotStarted", [this](uint32_t, int32_t) {
    KvrtTrcPrintf(Owner->app().TraceHandle(), 1, 4, "shtset - into OnChannelNotStarted");
    Owner->HandleChannelNotStarted();
    KvrtTrcPrintf(Owner->app().TraceHandle(), 1, 8, "shtset - leaving OnChannelNotStarted");
    return 0;
  });
  on("WM_ZYK_QMSTART_PROGRESS", [this](uint32_t w, int32_t l) {
    KvrtTrcPrintf(Owner->app().TraceHandle(), 1, 4, "shtset - into OnQMStartProgress");
    Owner->ForwardQMStartProgress(w, l);
    KvrtTrcPrintf(Owner->app().TraceHandle(), 1, 8, "shtset - leaving OnQMStartProgress");
    return 0;
  });
  on("WM_ZYK_REFRESH_NOW", [this](uint32_t, int32_t) {
    KvrtTrcPrintf(Owner->app().TraceHandle(), 1, 4, "shtset - into OnRefreshNow");
    const int32_t result = Owner->OnRefreshNow();
    KvrtTrcPrintf(Owner->app().TraceHandle(), 1, 8, "shtset - leaving OnRefreshNow");
    return result;
  });
  OnMessage(os::WM_CLOSE, [this](uint32_t, int32_t) { return OnCloseMessage(); });
}

CShtSet::~CShtSet() = default;

int CShtSet::Run() {
  SetInitiallyHidden(Shown == 0);
  return DoModal();
}

// In select mode the sheet only picks a connection: OK and Cancel record the choice and end the
// sheet, and never hide it.
bool CShtSet::SelectMode() const { return Owner->app().command_line.StartRequested != 0; }

bool CShtSet::OnInitDialog() {
  LoadAccelerators(kAcceleratorTable);
  // Taken at opening so that a sheet that starts hidden has a placement to be shown at.
  SavedPlacement = GetPlacement();
  if (!SelectMode()) {
    const int image = Owner->parts().CommandServerImage();
    // A negative image number means there is no icon to set.
    if (image >= 0) Owner->SetTabIcon(kCommandServerTab, image);
  }
  ClearPanelStarting();
  published_ = handle();
  ZYKUSetPropertiesDlgWindowHandle(Owner->app().TraceHandle(), published_);
  return true;
}

bool CShtSet::OnCommand(uint32_t id, ui::Notification code) {
  if (id == kRefreshCommand) {
    Owner->HandleRefreshTick();
    return true;
  }
  return ui::PropertySheet::OnCommand(id, code);
}

void CShtSet::HidePages() { Owner->parts().HidePages(); }

void CShtSet::HideSheet() {
  // Shown again, it comes back where the user left it.
  if (IsWindowVisible()) {
    ui::Placement placement = GetPlacement();
    // Without this, a sheet hidden while minimized would come back minimized when it is asked for.
    placement.minimized = false;
    SavedPlacement = placement;
  }
  ShowWindow(false);
  Shown = 0;
  HidePages();
}

void CShtSet::OnOK() {
  if (SelectMode()) {
    ZYKURegSetConnectionIndexToStart(Owner->app().TraceHandle(), Owner->parts().SelectedConnection());
    EndDialog(ui::IDOK);
    return;
  }
  // From here the sheet was not opened to select. An active connection needs the program to run
  // on, so the sheet hides; with none, the base class applies and ends as usual.
  if (ConnectionActive()) {
    // Unapplied changes (the options page's) are applied before the hide.
    if (ui::Control* apply = Item(ui::ID_APPLY_NOW); apply != nullptr && apply->IsEnabled())
      PressButton(ui::ID_APPLY_NOW);
    HideSheet();
    return;
  }
  ui::PropertySheet::OnOK();
}

void CShtSet::OnCancel() {
  // Tested before the active connection, so cancelling a selection ends the sheet even while one
  // runs.
  if (SelectMode()) {
    ZYKURegSetActiveConnectionIndex(Owner->app().TraceHandle(), 0);
    EndDialog(ui::IDCANCEL);
    return;
  }
  if (ConnectionActive()) {
    HideSheet();
    return;
  }
  ui::PropertySheet::OnCancel();
}

void CShtSet::OnClose() {
  if (!ConnectionActive()) {
    ui::PropertySheet::OnClose();
    return;
  }
  // The last argument is the default button counted from 0, so 1 preselects No. Any answer but Yes
  // leaves both sheet and connection as they are.
  if (ui::MessageBox(this, kCloseQuestion, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) != ui::IDYES)
    return;
  Owner->StopActiveConnection();
  EndDialog(ui::IDCANCEL);
}

int32_t CShtSet::OnCloseMessage() {
  // Under a start or stop the stop would be refused, and the end would be
  // dropped with the progress dialog open above the sheet: the program
  // would run on with its connection, though asked to stop and close.
  if (Owner->StartStopBusy()) {
    // Several requests during one start or stop fold into this one flag, so a single WM_CLOSE is
    // posted afterwards.
    close_pending_ = true;
    return 0;
  }
  if (ConnectionActive()) Owner->StopActiveConnection();
  EndDialog(ui::IDCANCEL);
  return 0;
}

void CShtSet::PostPendingClose() {
  if (!close_pending_) return;
  // Cleared before the post, so one request is repeated once. The close is posted, not called, so
  // it runs from the message loop and OnCloseMessage checks again for a start or stop. If the
  // sheet has already ended, the request is dropped.
  close_pending_ = false;
  if (IsOpen()) os::PostMessage(handle(), os::WM_CLOSE, 0, 0);
}

void CShtSet::OnEndSession() { Owner->StopActiveConnection(); }

void CShtSet::OnDestroy() {}

// With index 0 the sole defined connection is started; with none or several, the first page is
// shown so the user can choose. The 0 passed to GetConnection is a position in the list, not a
// connection index.
int32_t CShtSet::OnStartConnection(uint32_t index) {
  CYKSettings& model = Owner->Model();
  if (index != 0) {
    Owner->StartConnection(static_cast<uint16_t>(index), nullptr, nullptr);
    Owner->parts().FocusAndUpdate();
  } else if (model.GetConnectionCount() == 1) {
    Owner->StartConnection(model.GetConnection(0), nullptr, nullptr);
    Owner->parts().FocusAndUpdate();
  } else {
    SetActivePage(0);
  }
  return 0;
}

int32_t CShtSet::OnStopConnection() {
  Owner->StopActiveConnection();
  // A visible sheet stays open for the user and is only refreshed. A hidden one has nothing left
  // to run for once its connection is stopped, so it ends.
  if (IsWindowVisible() && Shown != 0)
    Owner->parts().FocusAndUpdate();
  else
    EndDialog(ui::IDCANCEL);
  return 0;
}

int32_t CShtSet::OnOpenProperties() {
  if (!IsWindowVisible() || Shown == 0) {
    // Width 0 means no placement has been saved yet. A sheet already on view skips this whole
    // block and keeps its place and page; it is only activated.
    if (SavedPlacement.width != 0) SetPlacement(SavedPlacement);
    ShowWindow(true);
    Shown = 1;
    Owner->app().StartForegroundWindow = 0;
    SetActivePage(0);
  }
  Activate();
  return 0;
}

void CShtSet::EnsureCommandServerWindow() {
  ui::PropertyPage* page = Owner->parts().CommandServerPage();
  if (page == nullptr || page->IsCreated()) return;
  // The active page is noted first, because activating the other page is what creates its window;
  // the user's page is then restored.
  const int active = GetActiveIndex();
  SetActivePage(page);
  SetActivePage(active);
}

// Returns 1 when a start or stop was passed on, otherwise 0. For example, start 1 with the server
// already active gives 0, as does any value other than 0 or 1. The page's window is made first
// because the user may never have opened that page.
int32_t CShtSet::OnActivateCommandServer(uint32_t start) {
  const uint32_t trace = Owner->app().TraceHandle();
  const bool qmgr_active = ZYKUIsQueueManagerActive(trace) != 0;
  const bool server_active = ZYKURegIsCmdServerActive(trace) != 0;
  if (start == 1 && qmgr_active && !server_active) {
    EnsureCommandServerWindow();
    Owner->parts().StartCommandServer();
    return 1;
  }
  // A stop also reaches a server whose queue manager ended under it
  // (killed, its daemon gone): left marked running, it would keep its
  // dead queue, and the next start of the connection would find it
  // "running" and never serve the new queue manager.
  if (start == 0 && server_active) {
    EnsureCommandServerWindow();
    Owner->parts().StopCommandServer();
    return 1;
  }
  return 0;
}

}  // namespace yk::panel
