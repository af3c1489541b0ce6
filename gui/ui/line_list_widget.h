// The widget of a LineList (gui/ui/controls.h): a scroll area that draws
// only the lines in view, asking the control's source for their text.
// The layer's own (Qt); the test driver reaches it for clicks and state.
#pragma once

#include <QAbstractScrollArea>
#include <QLabel>

#include <cstdint>

#include "gui/ui/internal.h"

namespace yk::ui::detail {

class LineListWidget : public QAbstractScrollArea {
 public:
  LineListWidget(ControlImpl* control, QWidget* parent);

  LineList::LineSource source;
  size_t count = 0;
  int64_t selection = -1;
  int64_t hot = -1;
  bool hot_frame = false;
  int extent = 0;

  void SetCount(size_t lines);
  void RemoveFromTop(size_t lines);
  void Select(int64_t index, bool notify);
  void SetFixedFont(int pixel_height);
  void SetHeading(const QString& text);
  int line_height() const { return line_height_; }
  // The control, null once it is gone.
  ControlImpl* control() const { return link_.get(); }
  int64_t top() const;
  int visible_lines() const;
  // The line at viewport point `y`, -1 when none.
  int64_t LineAt(int y) const;
  // The viewport rectangle of line `index` (empty when out of view).
  QRect LineRect(int64_t index) const;
  void UpdateScrollBars();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetHot(int64_t index);
  void PlaceHeading();

  ControlLink link_;
  QLabel* heading_ = nullptr;
  int line_height_ = 16;
};

}  // namespace yk::ui::detail
