#include "gui/desktop/main_frame.h"

#include <string>

#include "gui/desktop/definition_check.h"
#include "gui/desktop/tray_app.h"
#include "gui/ui/application.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::tray {

namespace {

// The first icon of the connection states: 1000 + the status.
constexpr uint32_t kFirstStatusIcon = 1000;

std::string TrimmedName(const ConnectionRecord& record) {
  std::string name(record.Name, sizeof(record.Name));
  size_t end = name.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

// The tip while no connection is active. A library that lacks its text
// still gives a tip that says so by number: an empty tip would leave the
// last connection's name on the icon.
std::string NoConnectionTip() {
  const ui::ResourceLibrary* language = ui::Application::Resources();
  return language != nullptr ? config::ShownText(*language, kNoConnectionText) : std::string();
}

}  // namespace

CMainFrame::CMainFrame(CTrayApp& app) : Dialog(kFrameTemplate), app_(app), tray_icon_(app, *this) {
  OnMessage(app.icon_notify_message(), [this](uint32_t wParam, int32_t lParam) { return OnIconNotify(wParam, lParam); });
  OnMessage(app.taskbar_message(), [this](uint32_t wParam, int32_t lParam) { return OnSettings(wParam, lParam); });
  OnMessage(app.conn_to_start_message(), [this](uint32_t, int32_t) { return OnConnectionToStart(); });
}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::CreateFrame() {
  if (!Create()) return false;
  SetWindowText(app_.Caption());
  tray_icon_.SetNotificationWnd(handle(), app_.icon_notify_message());
  // The icon starts with the state of the active connection.
  if (app_.ShowStatusIcon())
    OnSettings(1, -1);
  else
    tray_icon_.SetIcon(0);
  return true;
}

int32_t CMainFrame::OnSettings(uint32_t wParam, int32_t lParam) {
  if (wParam == 2) {
    tray_icon_.SetIcon(0);
    return 0;
  }
  const uint32_t trace = app_.TraceHandle();
  uint16_t index = static_cast<uint16_t>(lParam);
  if (lParam == -1) ZYKURegGetActiveConnectionIndex(trace, &index);
  ConnectionRecord record{};
  if (ZYKURegGetConnection(trace, index, &record) != 0) {
    tray_icon_.SetConnStatus(0);
    tray_icon_.SetIcon(kFirstStatusIcon, NoConnectionTip());
    return 0;
  }
  // A status left by a crash shows as no connection.
  uint16_t status = app_.ActiveConnectionStatus();
  tray_icon_.SetConnStatus(status);
  std::string tip = status != 0 ? TrimmedName(record) : NoConnectionTip();
  tray_icon_.SetIcon(kFirstStatusIcon + status, tip);
  return 0;
}

int32_t CMainFrame::OnConnectionToStart() {
  if (WaitingForPanelToEnd()) return 0;
  // The administration program posts this as it ends, while its window
  // still lives: poll on a timer rather than block the applet.
  if (CTrayApp::LivePanelWindow() == 0)
    StartPanelToConnect();
  else
    SetTimer(kConnToStartTimer, kConnToStartPollMs);
  return 0;
}

void CMainFrame::OnTimer(uint32_t id) {
  if (id != kConnToStartTimer || CTrayApp::LivePanelWindow() != 0) return;
  KillTimer(kConnToStartTimer);
  StartPanelToConnect();
}

void CMainFrame::StartPanelToConnect() { app_.StartPanel({"/H"}, kPanelNotStartedText, ui::BoxIcon::Error); }

bool CMainFrame::OnCommand(uint32_t id, ui::Notification code) {
  if (code != ui::Notification::Command) return Dialog::OnCommand(id, code);
  switch (id) {
    case kCommandOpen:
      app_.StartPanel({}, kPanelNotStartedText, ui::BoxIcon::Warning);
      return true;
    case kCommandStart:
      app_.StartPanel({"/SM"}, kPanelNotStartedText, ui::BoxIcon::Warning);
      return true;
    case kCommandStop:
      app_.StartPanel({"/T"}, kPanelNotStoppedText, ui::BoxIcon::Warning);
      return true;
    case kCommandRun:
      app_.definition_check().RunFromMenu();
      return true;
    case kCommandAbout: {
      ui::Dialog about(kAboutTemplate, this);
      about.DoModal();
      return true;
    }
    default:
      return Dialog::OnCommand(id, code);
  }
}

void CMainFrame::OnClose() { app_.EndApplet(); }

}  // namespace yk::tray
