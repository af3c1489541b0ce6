// What a FrameWindow holds (gui/ui/frame.h): the layer's own (Qt), shared
// with the test driver and ykshots.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <map>
#include <vector>

#include "gui/ui/frame.h"
#include "gui/ui/internal.h"

namespace yk::ui {

// A status pane after the message pane: as wide as its placeholder, or,
// stretching, as wide as the bar leaves it, down to a few characters. A
// text wider than its room shows cut in the middle with "...", whole in
// its tool tip.
class PaneLabel : public QLabel {
 public:
  PaneLabel(QWidget* parent, const QString& placeholder);
  void SetStretch(bool stretch);
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowFitting();

  QString full_;
  int width_ = 0;
  bool stretch_ = false;
};

struct FrameWindow::Impl {
  FrameWindow* self = nullptr;
  uint32_t resource_id = 0;
  QPointer<QMainWindow> main;
  QPointer<QToolBar> toolbar;
  QLabel* message = nullptr;
  // Status panes after the message pane, by pane id, in order.
  std::vector<std::pair<uint32_t, PaneLabel*>> panes;
  // What the status bar takes beyond its panes' widths.
  int bar_overhead = 0;
  // The panes that give way when the bar is short (SetPaneStretch).
  std::vector<uint32_t> stretch_panes;
  // One action per command: the menu item and the toolbar button share it.
  std::map<uint32_t, QAction*> actions;
  // Toolbar buttons in order (0 a separator).
  std::vector<uint32_t> buttons;
  std::string idle_message;
  bool shown = false;
  bool has_view = false;

  // The action of command `id`, made (with `text`) when there is none.
  QAction* ActionFor(uint32_t id, const QString& text);
  void BuildMenu(const resources::Menu& menu);
  void BuildBars(const resources::FrameBars& bars);
  // The frame's least width, set when it shows: that of its status panes.
  void FitPanes();
  void Run(uint32_t id);
  void Update();
  // The popup at `path` from the menu bar, null none.
  QMenu* PopupAt(std::initializer_list<int> path) const;
  void Moved();
  void Resized();
  void ShowMessage(const QString& text);
};

// The test driver's and ykshots' way in.
class FrameAccess {
 public:
  static FrameWindow::Impl* Of(const FrameWindow& frame) { return frame.frame_.get(); }
};

}  // namespace yk::ui
