// The component status dialog: one component's name, kind, description,
// user status and action, and its status lines (CYKStatus rows), the value
// of the selected line shown beside the list.
//
// A channel shows the values of the last status poll (none when it is not
// in the status table); connections, queue managers, channel groups and
// listeners their last start time while active, else their last stop
// time; a phone entry as well the dial-up log of its last dial. Queues and
// transport links show no lines.
//
// ShowStatus copies everything it shows out of the model before the
// dialog opens and keeps no reference into it: the dialog may be open while
// the start/stop worker or a refresh changes or reloads the model. Changes
// nothing in the model. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/panel/model/component.h"
#include "gui/ui/dialog.h"

namespace yk::panel {

inline constexpr uint32_t kStatusDialogTemplate = 245;
// The dial-up log is read only up to this size; a bigger one is not shown.
inline constexpr size_t kMaxDialLogBytes = 1u << 20;

// A time as the status lines show it (`format` of strftime, local time);
// empty for a time never set.
std::string StatusTimeText(time_t t, const char* format);

class CDlgCStat : public ui::Dialog {
 public:
  explicit CDlgCStat(ui::Window* parent);
  ~CDlgCStat() override;

  // Copies the component's status and runs the dialog modally; its result.
  int ShowStatus(CYKComponent* component);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnHelp() override;

 private:
  void Load(CYKComponent& component);
  void AddTimeRows(const CYKComponent& component);
  void LoadDialLog(const std::string& entry_name);
  void OnSelChange();

  bool loaded_ = false;
  std::string name_;
  std::string description_;
  std::string kind_;
  std::string user_status_;
  std::string user_action_;
  int32_t ComponentType = 0;
  std::vector<CYKStatus> Rows;
  int32_t SelectedRow = 0;
  int32_t IdCount = 0;
  std::vector<std::string> IdList;
  std::string DialLog;  // the log read whole; empty when it is not this entry's
};

}  // namespace yk::panel
