/*
 * Lets the user edit a few display, trace and refresh settings and writes them when Apply runs.
 * The values exist in three places: the controls, the m_ members as the edited state, and shown_
 * as the state last loaded or applied. Loading goes from the settings to the members and controls
 * and ends by taking shown_. Apply reads the check boxes back, writes what differs from shown_ to
 * the registry, and then passes the changes to the settings object and the main dialog. The
 * refresh rate is kept current by its own handlers, so ReadControls leaves it out.
 */
#include "gui/panel/pages/page_options.h"

#include <algorithm>
#include <tuple>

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
// An index into the list, here 600000 ms, preselected when the stored rate is 0 or matches no
// choice. Reordering kRates changes which rate that is.
constexpr int kDefaultRatePosition = 3;

int Checked(const ui::Window& page, uint32_t id) {
  auto* box = page.Item<ui::Button>(id);
  return box != nullptr ? box->GetCheck() : 0;
}

}  // namespace

CPagOpt::CPagOpt(PanelMain& main) : PropertyPage(kTemplate), main_(main) {}

CPagOpt::~CPagOpt() = default;

int32_t CPagOpt::ConnectionCount() {
  // Starts at 0, so a call that sets nothing reads as no connections and the connection box is
  // greyed.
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
  // The box shows the setting as the applet reads it (missing: shown); it
  // can be changed only once the applet has recorded a definition file.
  // Before the applet has ever run there is no icon: the box is greyed and
  // unchecked, and nothing of it is written.
  const auto created = os::RegistryKey::Open(os::kProductKey).QueryValue("CreateYKDDate");
  // A value that exists but holds nothing except zero bytes counts as missing.
  const bool have_date = created && std::any_of(created->bytes.begin(), created->bytes.end(), [](char c) { return c != 0; });
  if (!have_date) EnableItem(kShowStatusIcon, false);
  m_fShowStatusIcon = have_date ? settings.GetShowStatusIcon() : 0;
  if (auto* rates = Item<ui::ComboBox>(kRate)) {
    rates->ResetContent();
    for (const RateChoice& choice : kRates) {
      const int index = rates->AddString(ui::Application::LoadString(choice.string_id));
      rates->SetItemData(index, static_cast<uint64_t>(choice.milliseconds));
    }
  }
  // Comes after the two members above and the combo box are filled, because it shows both members,
  // searches the items and takes shown_ from the result.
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
  // The rate as stored stays until the user picks one: a stored rate that
  // is none of the choices is still the rate in use.
  const int32_t stored_rate = m_nRefreshRate;
  // Fills m_nChosenRate from the preselected item, so that ticking the box later has a rate to
  // use. A stored 0 leaves the chosen rate at 600000 and the rate in use at 0.
  TakeChosenRate();
  TakeRefreshBox();
  // A stored 45000 ticks the box and shows the default, and the calls above set the rate to
  // 600000; this puts 45000 back, so that Apply sees no change.
  if (stored_rate != 0) m_nRefreshRate = stored_rate;
  ShowMembers();
  shown_ = Current();
}

void CPagOpt::TakeChosenRate() {
  auto* rates = Item<ui::ComboBox>(kRate);
  const int selected = rates != nullptr ? rates->GetCurSel() : -1;
  if (selected >= 0) m_nRefreshRate = m_nChosenRate = static_cast<int32_t>(rates->GetItemData(selected));
}

// m_nChosenRate outlives the unticked box: with 30000 chosen, unticking gives a rate of 0 and
// ticking again gives 30000.
void CPagOpt::TakeRefreshBox() {
  if (Checked(*this, kRefresh) != 0) {
    EnableItem(kRate, true);
    m_nRefreshRate = m_nChosenRate;
  } else {
    EnableItem(kRate, false);
    m_nRefreshRate = 0;
  }
}

void CPagOpt::OnSelchangeComboRefreshrate() {
  TakeChosenRate();
  SetModified();
}

void CPagOpt::OnCheckRefresh() {
  TakeRefreshBox();
  SetModified();
}

CPagOpt::Values CPagOpt::Current() const {
  return {m_fShowStatusIcon, m_fShowConnection, m_fShowSmallIcons, m_fStartSrvTrace, m_nRefreshRate};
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
    // Member and baseline move together, so a setting read here isn't taken for an edit by the
    // user. The count can have grown since OnInitDialog greyed the box.
    m_fShowConnection = shown_.show_connection = main_.Model().GetShowConnection();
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

// Only the values that differ from what the page showed are written, so a
// setting the user did not touch keeps its bytes (or stays missing).
bool CPagOpt::StoreInRegistry(const Values& now) {
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  if (!key) return false;
  const std::tuple<const char*, int32_t, int32_t> values[] = {
      {"ShowStatusIcon", now.show_status_icon, shown_.show_status_icon},
      {"ShowConnection", now.show_connection, shown_.show_connection},
      {"ShowSmallIcons", now.show_small_icons, shown_.show_small_icons},
      {"StartSrvTrace", now.start_srv_trace, shown_.start_srv_trace}};
  for (const auto& [name, value, before] : values) {
    // The first failed write ends the run; values written before it stay in the registry. OnApply
    // then keeps shown_, so another Apply writes them again.
    if (value != before && key.SetDword(name, static_cast<uint32_t>(value)) != os::RegStatus::Ok) return false;
  }
  return now.refresh_rate == shown_.refresh_rate ||
         ZYKURegSetRefreshRate(ModelTraceHandle(), static_cast<uint32_t>(now.refresh_rate)) == 0;
}

bool CPagOpt::OnApply() {
  PageTrace(kTraceInto, "pagopt - into OnApply()");
  if (!IsModified()) {
    PageTrace(kTraceLeaving, "pagopt - leaving OnApply(), nothing changed");
    return PropertyPage::OnApply();
  }
  // Without an open window the members keep what OnKillActive read; a box that can't be found
  // would read as unchecked.
  if (IsOpen()) ReadControls();
  const Values now = Current();
  CYKSettings& settings = main_.Model();
  const bool changed = now.show_status_icon != shown_.show_status_icon;
  // The registry comes first: if it can't be written, neither the settings object nor the main
  // dialog takes the new values, and the page still differs from shown_.
  if (!StoreInRegistry(now)) {
    ui::MessageBox(this, kApplyFailedText, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
    PageTrace(kTraceLeaving, "pagopt - leaving OnApply(), the registry was not written");
    return false;
  }
  if (changed) settings.SetShowStatusIcon(now.show_status_icon);
  if (now.show_connection != shown_.show_connection) settings.SetShowConnection(now.show_connection);
  if (now.show_small_icons != shown_.show_small_icons) main_.SetNewIconsSize(now.show_small_icons != 0);
  if (now.start_srv_trace != shown_.start_srv_trace) settings.SetStartSrvTrace(now.start_srv_trace);
  if (now.refresh_rate != shown_.refresh_rate) {
    settings.SetRefreshRate(now.refresh_rate);
    main_.ApplyNewRefreshRate();
  }
  // From here on the applied values are the baseline; the status icon comparison was made earlier
  // because it would now find no difference.
  shown_ = now;
  if (changed) InformStatusIcon(now.show_status_icon != 0);
  PageTrace(kTraceLeaving, "pagopt - leaving OnApply()");
  return PropertyPage::OnApply();
}

void CPagOpt::InformStatusIcon(bool show) {
  const CommBuffer* comm = ipc::OpenCommBuffer();
  // Without a communication buffer or a recorded tray window there is nobody to tell, and the
  // registry value written before is what remains.
  if (comm == nullptr || comm->TrayWindow == 0) return;
  os::SendMessage(comm->TrayWindow, os::RegisterWindowMessage("WM_ZYK_YKWIN_TASKBAR"), show ? 0 : 2, -1);
}

void CPagOpt::ResetPage() {
  PageTrace(kTraceInto, "pagopt - into ResetPage()");
  if (!IsCreated() || !IsOpen()) return;
  if (ConnectionCount() > 1) m_fShowConnection = main_.Model().GetShowConnection();
  // The greyed state stands for the missing record found in OnInitDialog; the member is then left
  // alone.
  if (auto* box = Item<ui::Button>(kShowStatusIcon); box != nullptr && box->IsEnabled()) {
    m_fShowStatusIcon = main_.Model().GetShowStatusIcon();
  }
  LoadFromSettings();
  SetModified(false);
}

bool CPagOpt::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked) {
    // The first four boxes just mark the page, since ReadControls fetches their state later; the
    // refresh box acts at once because it also enables the rate list.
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
