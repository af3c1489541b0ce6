// The options page (template 124): whether to ask for the connection at
// start (577), show the status icon (576), use small icons (644) and start
// the trace viewer with the taskbar applet (626), and the refresh rate of
// the component views (720 on/off, 663 the rate). The values live in the
// model's settings and under the product key.
//
// Changes take effect only on Apply (or OK); ResetPage drops them. Only
// the user marks the page modified (filling it does not), and Apply of a
// page the user did not change writes nothing; otherwise it writes the
// values that differ from what the page showed, so an untouched setting
// keeps its bytes (a missing one stays missing; a missing "ShowStatusIcon"
// reads as 1, as in the applet, and a disabled box is never written). Apply
// writes the registry first and checks every write: when one fails (the
// product key is gone, the store cannot be written) a box says so, the
// page stays modified and the model keeps its values. Only then does the
// model take the changed values, the main dialog switch its icons or
// restart its refresh timer, and the taskbar applet hear of a changed
// status icon. A stored refresh rate that is none of the choices stays in
// use until the user picks one.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "gui/ui/property_sheet.h"

namespace yk::panel {

class PanelMain;

class CPagOpt : public ui::PropertyPage {
 public:
  static constexpr uint32_t kTemplate = 124;
  // The box shown when Apply could not store the options.
  static constexpr uint32_t kApplyFailedText = 981;

  explicit CPagOpt(PanelMain& main);
  ~CPagOpt() override;

  // Reloads the page from the settings and clears the modified mark.
  void ResetPage();

  int32_t RefreshRate() const { return m_nRefreshRate; }

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnHelp() override;

 private:
  // The values as the page holds them.
  struct Values {
    int32_t show_status_icon;
    int32_t show_connection;
    int32_t show_small_icons;
    int32_t start_srv_trace;
    int32_t refresh_rate;
  };
  Values Current() const;
  void LoadFromSettings();
  // The chosen rate and the refresh box into the members (no modified mark).
  void TakeChosenRate();
  void TakeRefreshBox();
  void OnCheckRefresh();
  void OnSelchangeComboRefreshrate();
  void ShowMembers();
  void ReadControls();
  bool StoreInRegistry(const Values& now);
  void InformStatusIcon(bool show);
  static int32_t ConnectionCount();

  PanelMain& main_;
  int32_t m_nRefreshRate = 0;
  int32_t m_nChosenRate = 0;
  int32_t m_fShowConnection = 0;
  int32_t m_fShowStatusIcon = 0;
  int32_t m_fShowSmallIcons = 0;
  int32_t m_fStartSrvTrace = 0;
  // What the page showed when it was filled, or last applied.
  Values shown_{};
};

}  // namespace yk::panel
