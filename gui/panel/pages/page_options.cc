#include "gui/panel/pages/page_options.h"

#include <algorithm>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/pages/page_common.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "lib/os/window.h"
#include "yk/ykcfg.h"

namespace yk::panel {
namespace {

constexpr uint32_t kShowConnection = 577;
constexpr uint32_t kShowStatusIcon = 576;
constexpr uint32_t kShowSmallIcons = 644;
constexpr uint32_t kStartSrvTrace = 626;
constexpr uint32_t kRefresh = 720;
constexpr uint32_t kRate = 663;

struct RateChoice {
  uint32_t string_id;
  int32_t milliseconds;
};
constexpr RateChoice kRates[] = {{976, 5000}, {978, 30000}, {979, 60000}, {980, 600000}};
constexpr int kDefaultRatePosition = 3;

int Checked(const ui::Window& page, uint32_t id) {
  auto* box = page.Item<ui::Button>(id);
  return box != nullptr ? box->GetCheck() : 0;
}

}  // namespace

CPagOpt::CPagOpt(PanelMain& main) : PropertyPage(kTemplate), main_(main) {}

CPagOpt::~CPagOpt() = default;

int32_t CPagOpt::ConnectionCount() {
  uint16_t count = 0;
  ZYKURegGetNoOfConnections(ModelTraceHandle(), &count);
  return count;
}

bool CPagOpt::OnInitDialog() {
  PageTrace(kTraceInto, "pagopt - into OnInitDialog()");
  CYKSettings& settings = main_.Model();
  if (ConnectionCount() > 1) {
    m_fShowConnection = settings.GetShowConnection();
  } else {
    EnableItem(kShowConnection, false);
    m_fShowConnection = 0;
  }
  // Without the applet's record of a definition file there is no icon to show.
  const auto created = os::RegistryKey::Open(os::kProductKey).QueryValue("CreateYKDDate");
  const bool have_date = created && std::any_of(created->bytes.begin(), created->bytes.end(), [](char c) { return c != 0; });
  if (!have_date) {
    m_fShowStatusIcon = 0;
    EnableItem(kShowStatusIcon, false);
  } else {
    m_fShowStatusIcon = settings.GetShowStatusIcon();
  }
  if (auto* rates = Item<ui::ComboBox>(kRate)) {
    rates->ResetContent();
    for (const RateChoice& choice : kRates) {
      const int index = rates->AddString(ui::Application::LoadString(choice.string_id));
      rates->SetItemData(index, static_cast<uint64_t>(choice.milliseconds));
    }
  }
  LoadFromSettings();
  PageTrace(kTraceLeaving, "pagopt - leaving OnInitDialog()");
  return true;
}

// The flags and the rate from the settings into the members and controls.
void CPagOpt::LoadFromSettings() {
  CYKSettings& settings = main_.Model();
  m_fShowSmallIcons = settings.GetShowSmallIcons();
  m_fStartSrvTrace = settings.GetStartSrvTrace();
  m_nRefreshRate = settings.GetRefreshRate();
  if (auto* refresh = Item<ui::Button>(kRefresh)) refresh->SetCheck(m_nRefreshRate != 0 ? 1 : 0);
  if (auto* rates = Item<ui::ComboBox>(kRate)) {
    rates->SetCurSel(kDefaultRatePosition);
    for (int i = 0; i < rates->GetCount(); ++i) {
      if (static_cast<int32_t>(rates->GetItemData(i)) == m_nRefreshRate) {
        rates->SetCurSel(i);
        break;
      }
    }
  }
  OnSelchangeComboRefreshrate();
  OnCheckRefresh();
  ShowMembers();
}

void CPagOpt::OnSelchangeComboRefreshrate() {
  auto* rates = Item<ui::ComboBox>(kRate);
  const int selected = rates != nullptr ? rates->GetCurSel() : -1;
  if (selected >= 0) m_nRefreshRate = m_nChosenRate = static_cast<int32_t>(rates->GetItemData(selected));
  SetModified();
}

void CPagOpt::OnCheckRefresh() {
  if (Checked(*this, kRefresh) != 0) {
    EnableItem(kRate, true);
    m_nRefreshRate = m_nChosenRate;
  } else {
    EnableItem(kRate, false);
    m_nRefreshRate = 0;
  }
  SetModified();
}

void CPagOpt::ShowMembers() {
  const std::pair<uint32_t, int32_t> boxes[] = {{kShowConnection, m_fShowConnection},
                                                {kShowStatusIcon, m_fShowStatusIcon},
                                                {kShowSmallIcons, m_fShowSmallIcons},
                                                {kStartSrvTrace, m_fStartSrvTrace}};
  for (const auto& [id, value] : boxes) {
    if (auto* box = Item<ui::Button>(id)) box->SetCheck(value != 0 ? 1 : 0);
  }
}

void CPagOpt::ReadControls() {
  m_fShowConnection = Checked(*this, kShowConnection);
  m_fShowStatusIcon = Checked(*this, kShowStatusIcon);
  m_fShowSmallIcons = Checked(*this, kShowSmallIcons);
  m_fStartSrvTrace = Checked(*this, kStartSrvTrace);
}

bool CPagOpt::OnSetActive() {
  PageTrace(kTraceInto, "pagopt - into OnSetActive()");
  if (ConnectionCount() >= 2) {
    m_fShowConnection = main_.Model().GetShowConnection();
    EnableItem(kShowConnection, true);
  } else {
    EnableItem(kShowConnection, false);
  }
  ShowMembers();
  return PropertyPage::OnSetActive();
}

bool CPagOpt::OnKillActive() {
  // The boxes as the user left them, for the next showing and for Apply.
  ReadControls();
  return PropertyPage::OnKillActive();
}

bool CPagOpt::StoreInRegistry() {
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  if (!key) return false;
  const std::pair<const char*, int32_t> values[] = {{"ShowStatusIcon", m_fShowStatusIcon},
                                                    {"ShowConnection", m_fShowConnection},
                                                    {"ShowSmallIcons", m_fShowSmallIcons},
                                                    {"StartSrvTrace", m_fStartSrvTrace}};
  for (const auto& [name, value] : values) {
    if (key.SetDword(name, static_cast<uint32_t>(value)) != os::RegStatus::Ok) return false;
  }
  return ZYKURegSetRefreshRate(ModelTraceHandle(), static_cast<uint32_t>(m_nRefreshRate)) == 0;
}

bool CPagOpt::OnApply() {
  PageTrace(kTraceInto, "pagopt - into OnApply()");
  if (IsOpen()) ReadControls();
  CYKSettings& settings = main_.Model();
  const bool changed = settings.GetShowStatusIcon() != m_fShowStatusIcon;
  if (!StoreInRegistry()) {
    ui::MessageBox(this, kApplyFailedText, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
    PageTrace(kTraceLeaving, "pagopt - leaving OnApply(), the registry was not written");
    return false;
  }
  settings.SetShowStatusIcon(m_fShowStatusIcon);
  settings.SetShowConnection(m_fShowConnection);
  main_.SetNewIconsSize(m_fShowSmallIcons != 0);
  settings.SetRefreshRate(m_nRefreshRate);
  settings.SetStartSrvTrace(m_fStartSrvTrace);
  main_.ApplyNewRefreshRate();
  if (changed) InformStatusIcon(m_fShowStatusIcon != 0);
  PageTrace(kTraceLeaving, "pagopt - leaving OnApply()");
  return PropertyPage::OnApply();
}

void CPagOpt::InformStatusIcon(bool show) {
  const CommBuffer* comm = ipc::OpenCommBuffer();
  if (comm == nullptr || comm->TrayWindow == 0) return;
  os::SendMessage(comm->TrayWindow, os::RegisterWindowMessage("WM_ZYK_YKWIN_TASKBAR"), show ? 0 : 2, -1);
}

void CPagOpt::ResetPage() {
  PageTrace(kTraceInto, "pagopt - into ResetPage()");
  if (!IsCreated() || !IsOpen()) return;
  if (ConnectionCount() > 1) m_fShowConnection = main_.Model().GetShowConnection();
  if (auto* box = Item<ui::Button>(kShowStatusIcon); box != nullptr && box->IsEnabled()) {
    m_fShowStatusIcon = main_.Model().GetShowStatusIcon();
  }
  LoadFromSettings();
  SetModified(false);
}

bool CPagOpt::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked) {
    switch (id) {
      case kShowSmallIcons:
      case kShowStatusIcon:
      case kShowConnection:
      case kStartSrvTrace: SetModified(); return true;
      case kRefresh: OnCheckRefresh(); return true;
      default: break;
    }
  }
  if (id == kRate && code == ui::Notification::SelectionChanged) {
    OnSelchangeComboRefreshrate();
    return true;
  }
  return PropertyPage::OnCommand(id, code);
}

void CPagOpt::OnHelp() { ui::Help(kApplicationHelpFile, 1600); }

}  // namespace yk::panel
