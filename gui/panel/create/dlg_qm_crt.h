// Creating a queue manager: CDlgQMCrt (template 188) collects the name,
// the description, whether the samples are loaded, the command scripts to
// play and whether an existing queue manager of the name is replaced; it
// has the configuration library create the queue manager while
// CDlgQMProgress (1063) shows the steps, and, when only the scripts
// failed, CYKSCErrorDlg (989) lets the user keep the queue manager or undo
// the create (Review opens the script log in the editor). On success the
// model gets the queue manager. CYKSCFileDlg is the open-file dialog for
// command scripts, also used by the command page.
//
// The create runs on the GUI thread and blocks it (up to the library's
// bounds); the progress bar is drawn at each step meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui/controls.h"
#include "gui/ui/dialog.h"
#include "gui/ui/name_edit.h"

namespace yk::panel {

class PanelMain;

class CDlgQMProgress : public ui::Dialog {
 public:
  explicit CDlgQMProgress(ui::Window* parent = nullptr) : Dialog(1063, parent) {}
  // The number of steps: the bar's range is 0 to `steps`.
  void SetRange(int steps);
  // The progress control (584), null while the window is not open.
  ui::ProgressBar* GetProgressCtrl() const;

 protected:
  bool OnInitDialog() override;

 private:
  int steps_ = 0;
};

// Ends with 991 (Continue: keep the queue manager) or IDCANCEL.
class CYKSCErrorDlg : public ui::Dialog {
 public:
  static constexpr int kContinue = 991;
  explicit CYKSCErrorDlg(ui::Window* parent = nullptr) : Dialog(989, parent) {}
  void SetOwner(PanelMain* owner) { owner_ = owner; }
  void SetQueueManagerName(const std::string& name) { name_ = name; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;

 private:
  void OnReview();
  PanelMain* owner_ = nullptr;
  std::string name_;
};

// The open-file dialog for command scripts: the layer's dialog with the
// filter string 610 ("*.TST *.tst") and OK labelled with string 880.
class CYKSCFileDlg {
 public:
  CYKSCFileDlg(bool open, std::string default_extension, std::string file_name, uint32_t flags,
               std::string filter, ui::Window* parent);
  // The title (empty: the toolkit's) and the folder it starts in.
  void SetTitle(std::string title) { title_ = std::move(title); }
  void SetInitialDir(std::string directory) { directory_ = std::move(directory); }
  // IDOK with a file chosen, else IDCANCEL.
  int DoModal();
  std::string GetPathName() const { return path_; }

 private:
  std::string file_name_;
  std::string filter_;
  std::string title_;
  std::string directory_;
  ui::Window* parent_;
  std::string path_;
};

class CDlgQMCrt : public ui::Dialog {
 public:
  explicit CDlgQMCrt(ui::Window* parent = nullptr) : Dialog(188, parent) { WantMessages(); }
  void SetSetDlg(PanelMain* main) { main_ = main; }

  // What the last create's progress bar showed before it closed: its range
  // and the position it reached.
  int progress_steps() const { return progress_steps_; }
  int progress_reached() const { return progress_reached_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHelp() override;

 private:
  void OnChangeEditQmname();
  void OnCheckUseryksc();
  void OnButtonAdd();
  void OnButtonRemove();
  // Creates the queue manager; true when it was created and kept.
  bool Create(const std::string& name48, const std::string& description, bool replace);

  PanelMain* main_ = nullptr;
  ui::CNameEdit name_edit_;
  std::string last_directory_;
  int progress_steps_ = 0;
  int progress_reached_ = 0;
};

}  // namespace yk::panel
