// Creating a queue or a channel: CDlgCQCrt (template 209) copies an
// existing object of the chosen type on the chosen queue manager (the LIKE
// object, normally its system template), with the attributes the user
// changed through the attribute dialog (Change). A queue is defined
// through the administration calls; a channel's definition is copied in
// the channel library's definition file and then given the new attributes.
// The queue manager is used as QueueManagerUse says: started for each
// piece of work when none runs, never stopped when it was running already.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/panel/create/create_common.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/queue.h"
#include "gui/ui/dialog.h"
#include "gui/ui/name_edit.h"

namespace yk::panel {

class PanelMain;

class CDlgCQCrt : public ui::Dialog {
 public:
  static constexpr int kQueue = 1;
  static constexpr int kChannel = 2;

  explicit CDlgCQCrt(ui::Window* parent = nullptr) : Dialog(209, parent) { WantMessages(); }
  // Reloads the chosen queue manager's channel list without the templates.
  ~CDlgCQCrt() override;
  void SetSetDlg(PanelMain* main) { main_ = main; }
  // 1 queue, 2 channel (the default).
  void SetObjectType(int type) {
    object_type_ = type;
    current_type_ = 1;
  }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHelp() override;

 private:
  struct ObjectEntry {
    std::string name;         // 48 characters, blank-padded
    std::string description;  // 64 characters, blank-padded
    int32_t type;             // queue or channel type
  };

  bool IsQueue() const { return object_type_ == kQueue; }
  void OnSelchangeComboQmname();
  void OnChangeEditCQName();
  void OnSelchangeComboCQtype();
  void OnSelchangeComboLikeCQname();
  void OnButtonReset();
  void OnButtonChange();
  // The LIKE object chosen in 667, null when none.
  const ObjectEntry* SelectedLike() const;
  // The holder of the object type, named and described as typed.
  CYKComponent* Holder();
  // Fills the holder from the LIKE object as it is now; false (863 shown)
  // when its queue manager could not be used.
  bool FillHolderFromLike();
  bool LoadCQAttributes(CYKComponent* object);
  bool CreateChannel();
  bool CreateQueue();
  bool Replace() const;

  int object_type_ = kChannel;
  int32_t current_type_ = 1;
  PanelMain* main_ = nullptr;
  CYKQueueManager* qmgr_ = nullptr;
  ui::CNameEdit name_edit_;
  std::vector<QueueManagerEntry> qmgrs_;
  std::vector<ObjectEntry> objects_;
  CYKChannel channel_holder_;
  CYKQueue queue_holder_;
  bool changed_ = false;
  std::string like_name48_;
  std::string like_description_;  // the LIKE object's description as shown in 684
};

}  // namespace yk::panel
