/*
 * Shows a list of text lines without storing their text: the widget holds a line count, a
 * selection, a hot line and a horizontal extent, and asks `source` for a line's text when it
 * paints or searches. The vertical scroll bar's value is the index of the top line, and painting,
 * hit testing and key handling all work from it. Mouse and key events end in Select or SetHot,
 * which change the state first and then notify the control through `link_`. The LineList methods
 * at the end look up this widget and forward to it, giving a neutral answer when there is none.
 * The source and the count are set separately, so the caller must keep them in agreement.
 */
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cctype>

#include "gui/ui/controls.h"
#include "gui/ui/line_list_widget.h"

namespace yk::ui {

namespace detail {

namespace {

// The frame of the line under the pointer.
const QColor kHotFrameColour(200, 0, 0);
// Left margin of the text in pixels.
constexpr int kTextMargin = 2;

bool Contains(std::string_view line, std::string_view text, bool match_case) {
  // An empty `text` would match every line here; FindText rejects it beforehand.
  if (match_case) return line.find(text) != std::string_view::npos;
  auto same = [](char a, char b) {
    // toupper is undefined for negative values, which a plain char of a UTF-8 text can hold, hence
    // the casts. Case is folded byte by byte, not by whole multi-byte characters.
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  };
  return std::search(line.begin(), line.end(), text.begin(), text.end(), same) != line.end();
}

}  // namespace

LineListWidget::LineListWidget(ControlImpl* control, QWidget* parent) : QAbstractScrollArea(parent), link_(control) {
  // With both bars always shown, the viewport's size does not depend on the ranges, which
  // UpdateScrollBars computes from that very size.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Without tracking, Qt sends move events only while a button is held, and the hot line would not
  // follow the pointer.
  viewport()->setMouseTracking(true);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  SetFixedFont(13);
}

void LineListWidget::SetFixedFont(int pixel_height) {
  QFont fixed(QStringLiteral("DejaVu Sans Mono"));
  fixed.setStyleHint(QFont::Monospace);
  fixed.setFixedPitch(true);
  // Qt accepts only pixel sizes above zero.
  fixed.setPixelSize(std::max(pixel_height, 1));
  setFont(fixed);
  // A line holds the font's full height, descenders included.
  line_height_ = QFontMetrics(fixed).height() + 1;
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(QFontMetrics(fixed).averageCharWidth());
  if (heading_ != nullptr) heading_->setFont(fixed);
  // The heading comes before the scroll bars: its margin depends on the new line height and
  // changes the viewport height from which the page is computed.
  PlaceHeading();
  UpdateScrollBars();
  viewport()->update();
}

// An empty text deletes the label and gives its strip back to the lines; otherwise the label is
// made once and reused.
void LineListWidget::SetHeading(const QString& text) {
  if (text.isEmpty()) {
    delete heading_;
    heading_ = nullptr;
  } else {
    if (heading_ == nullptr) {
      heading_ = new QLabel(this);
      // A disabled label is drawn in the palette's disabled colours, which sets it apart from the
      // lines.
      heading_->setEnabled(false);
      heading_->setFont(font());
      heading_->setAutoFillBackground(true);
      heading_->setBackgroundRole(QPalette::Base);
      heading_->setContentsMargins(kTextMargin, 0, 0, 0);
      heading_->show();
    }
    heading_->setText(text);
  }
  PlaceHeading();
  UpdateScrollBars();
}

// Reserves a strip above the viewport, so the heading stays put while the lines scroll. The strip
// is one pixel taller than the label: with a line height of 16 the lines start 17 pixels down.
void LineListWidget::PlaceHeading() {
  const int height = heading_ != nullptr ? line_height_ + 1 : 0;
  setViewportMargins(0, height, 0, 0);
  if (heading_ != nullptr) {
    const QRect inside = contentsRect();
    heading_->setGeometry(inside.left(), inside.top(), inside.width(), line_height_);
  }
}

int64_t LineListWidget::top() const { return verticalScrollBar()->value(); }

// Counts whole lines only: 100 pixels at 16 a line give 6, though part of a seventh shows. The
// minimum of 1 keeps paging moving in a very low viewport.
int LineListWidget::visible_lines() const { return std::max(1, viewport()->height() / line_height_); }

void LineListWidget::UpdateScrollBars() {
  const int page = visible_lines();
  // The last top line leaves a full page in view: 100 lines with a page of 6 give 94. A list
  // shorter than a page gives 0 and cannot scroll. The cap below is there because scroll bars
  // count in int.
  const int64_t last_top = std::max<int64_t>(0, static_cast<int64_t>(count) - page);
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<int64_t>(last_top, INT32_MAX)));
  verticalScrollBar()->setPageStep(page);
  horizontalScrollBar()->setRange(0, std::max(0, extent - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void LineListWidget::SetCount(size_t lines) {
  count = lines;
  // An index past the new end is dropped without a notification, so the owner must not expect
  // ListItemChanged from a shrinking list.
  if (selection >= static_cast<int64_t>(count)) selection = -1;
  if (hot >= static_cast<int64_t>(count)) hot = -1;
  UpdateScrollBars();
  viewport()->update();
}

// Drops lines at the head while keeping the same text selected, hot and in view. Removing 10 lines
// turns selection 25 into 15 and top 20 into 10; selection 4 was itself removed and becomes -1.
// Nothing is notified, and the source must by then number its lines the new way.
void LineListWidget::RemoveFromTop(size_t lines) {
  const auto removed = static_cast<int64_t>(std::min(lines, count));
  count -= static_cast<size_t>(removed);
  selection = selection >= removed ? selection - removed : -1;
  hot = hot >= removed ? hot - removed : -1;
  // Read before the range shrinks: UpdateScrollBars may clamp the bar's value, and subtracting
  // from the clamped value would scroll too far up.
  const int64_t kept_top = std::max<int64_t>(0, top() - removed);
  UpdateScrollBars();
  verticalScrollBar()->setValue(static_cast<int>(kept_top));
  viewport()->update();
}

// An index out of range clears the selection. The view scrolls only as far as it must to show the
// line whole.
void LineListWidget::Select(int64_t index, bool notify) {
  if (index < 0 || index >= static_cast<int64_t>(count)) index = -1;
  const int64_t old = selection;
  selection = index;
  if (index >= 0) {
    const int page = visible_lines();
    if (index < top()) {
      verticalScrollBar()->setValue(static_cast<int>(index));
    } else if (index >= top() + page) {
      // Makes the line the last whole one: index 20 with a page of 6 sets the top to 15, showing
      // 15 to 20.
      verticalScrollBar()->setValue(static_cast<int>(index - page + 1));
    }
  }
  viewport()->update();
  // Selecting the line that is already selected can still scroll to it but notifies nobody.
  if (notify && old != index) {
    if (ControlImpl* control = link_.get()) {
      NotifyInfo info{NotifyCode::ListItemChanged};
      info.index = static_cast<int>(index);
      info.old_index = static_cast<int>(old);
      control->Notify(info);
    }
  }
}

int64_t LineListWidget::LineAt(int y) const {
  // Integer division rounds toward zero, so without this test a point just above the viewport,
  // such as -5, would count as the top line.
  if (y < 0) return -1;
  const int64_t line = top() + y / line_height_;
  return line < static_cast<int64_t>(count) ? line : -1;
}

QRect LineListWidget::LineRect(int64_t index) const {
  // The extra line is the one partly visible at the bottom: with top 10 and 6 whole lines, 10 to
  // 16 have a rectangle and 17 has none.
  if (index < top() || index >= top() + visible_lines() + 1) return {};
  return QRect(0, static_cast<int>(index - top()) * line_height_, viewport()->width(), line_height_);
}

void LineListWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int64_t first = top() + area.top() / line_height_;
  // `last` is exclusive while area.bottom() is the last pixel inside. With top 10 and 16-pixel
  // lines, an area over pixels 0 to 39 gives 10 + 2 + 1 = 13, so 10 to 12 are drawn.
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(count), top() + area.bottom() / line_height_ + 1);
  const int shift = horizontalScrollBar()->value();
  const QFontMetrics metrics(font());
  const QPalette& colours = palette();
  for (int64_t line = first; line < last; ++line) {
    const QRect rect = LineRect(line);
    const bool selected = line == selection;
    if (selected) painter.fillRect(rect, colours.brush(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                                     QPalette::Highlight));
    painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Without a source the lines are drawn empty. The returned view is used up before the source
    // is asked for the next line.
    const std::string_view text = source ? source(static_cast<size_t>(line)) : std::string_view();
    // Sideways scrolling moves the text alone; the highlight always spans the viewport. drawText
    // takes the baseline, hence the ascent.
    painter.drawText(kTextMargin - shift, rect.top() + metrics.ascent(), ToQ(text));
  }
  // Drawn after all the lines, because the frame's lower edge lies in the next line's first pixel
  // row and that line's highlight would cover it.
  if (hot_frame && hot >= 0) {
    const QRect rect = LineRect(hot);
    if (!rect.isEmpty()) {
      // The line's rectangle to the right edge, one pixel taller, not below the list.
      QRect frame = rect.adjusted(0, 0, -1, 0);
      frame.setBottom(std::min(frame.bottom(), viewport()->height() - 1));
      painter.setPen(kHotFrameColour);
      painter.drawRect(frame);
    }
  }
}

void LineListWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  PlaceHeading();
  UpdateScrollBars();
}

void LineListWidget::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  // Any button takes the focus, but only the left one selects here; the right button selects on
  // release. A click below the last line keeps the selection.
  if (event->button() != Qt::LeftButton) return;
  const int64_t line = LineAt(event->position().toPoint().y());
  if (line >= 0) Select(line, true);
}

void LineListWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return;
  const int64_t line = LineAt(event->position().toPoint().y());
  if (line < 0) return;
  // Selects before reporting the right click, so that a handler finds the clicked line as the
  // current one. The control is looked up afterwards, since the selection's own notification runs
  // the owner's code.
  Select(line, true);
  if (ControlImpl* control = link_.get()) {
    NotifyInfo info{NotifyCode::ListRightClick};
    info.index = static_cast<int>(line);
    // Screen coordinates, the kind PopupMenu::Track takes.
    const QPoint at = event->globalPosition().toPoint();
    info.x = at.x();
    info.y = at.y();
    control->Notify(info);
  }
}

void LineListWidget::mouseMoveEvent(QMouseEvent* event) {
  const int64_t line = LineAt(event->position().toPoint().y());
  // Over the empty space below the last line the previous hot line stays.
  if (line >= 0) SetHot(line);
}

// Reports each change of the hot line, whether or not the frame is drawn.
void LineListWidget::SetHot(int64_t index) {
  if (index == hot) return;
  const int64_t old = hot;
  hot = index;
  if (hot_frame) {
    // One pixel more than the line, to cover the frame's lower edge; otherwise a red remnant would
    // stay in the next line.
    viewport()->update(LineRect(old).adjusted(0, 0, 0, 1));
    viewport()->update(LineRect(hot).adjusted(0, 0, 0, 1));
  }
  if (ControlImpl* control = link_.get()) {
    NotifyInfo info{NotifyCode::ListHotItem};
    info.index = static_cast<int>(index);
    info.old_index = static_cast<int>(old);
    control->Notify(info);
  }
}

void LineListWidget::keyPressEvent(QKeyEvent* event) {
  if (count == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const int64_t last = static_cast<int64_t>(count) - 1;
  // With nothing selected, movement starts from the top line in view. If that is 40, Down selects
  // 40 itself, while Up selects 39.
  const int64_t from = selection >= 0 ? selection : top();
  int64_t to = -2;
  switch (event->key()) {
    case Qt::Key_Up: to = std::max<int64_t>(0, from - 1); break;
    case Qt::Key_Down: to = std::min(last, selection >= 0 ? from + 1 : from); break;
    case Qt::Key_PageUp: to = std::max<int64_t>(0, from - visible_lines()); break;
    case Qt::Key_PageDown: to = std::min(last, from + visible_lines()); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    // Other keys go to the scroll area and leave the selection alone.
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  Select(to, true);
}

}  // namespace detail

namespace {
// Null when the widget is gone or is of another class, so every caller tests the result.
detail::LineListWidget* ListOf(const Control* control) {
  return dynamic_cast<detail::LineListWidget*>(control->impl()->widget.data());
}
}  // namespace

void LineList::SetSource(LineSource source) {
  if (auto* list = ListOf(this)) {
    list->source = std::move(source);
    list->viewport()->update();
  }
}

void LineList::SetCount(size_t count) {
  if (auto* list = ListOf(this)) list->SetCount(count);
}

size_t LineList::GetCount() const {
  auto* list = ListOf(this);
  return list != nullptr ? list->count : 0;
}

void LineList::RemoveFromTop(size_t count) {
  if (auto* list = ListOf(this)) list->RemoveFromTop(count);
}

void LineList::SetCurSel(int64_t index) {
  // A selection made by code does not notify; those made by mouse and keys do.
  if (auto* list = ListOf(this)) list->Select(index, false);
}

int64_t LineList::GetCurSel() const {
  auto* list = ListOf(this);
  return list != nullptr ? list->selection : -1;
}

int64_t LineList::GetTopIndex() const {
  auto* list = ListOf(this);
  return list != nullptr ? list->top() : 0;
}

int LineList::VisibleLineCount() const {
  auto* list = ListOf(this);
  return list != nullptr ? list->visible_lines() : 0;
}

int64_t LineList::FindText(std::string_view text, bool match_case, bool down, int64_t from) const {
  auto* list = ListOf(this);
  if (list == nullptr || text.empty() || list->count == 0 || !list->source) return -1;
  const auto count = static_cast<int64_t>(list->count);
  int64_t start = from < 0 || from >= count ? (down ? -1 : count) : from;
  for (int64_t step = 1; step <= count; ++step) {
    // Wraps round and tests the starting line last: 5 lines, from 3 going down, visits 4, 0, 1, 2,
    // 3. Going up from 0, -1 % 5 is -1 in C++, and adding the count makes it 4.
    const int64_t line = ((down ? start + step : start - step) % count + count) % count;
    if (detail::Contains(list->source(static_cast<size_t>(line)), text, match_case)) return line;
  }
  return -1;
}

void LineList::SetFixedFont(int pixel_height) {
  if (auto* list = ListOf(this)) list->SetFixedFont(pixel_height);
}

int LineList::GetFontHeight() const {
  auto* list = ListOf(this);
  // The pixel size that was set, not the height of a row, which LineHeight gives.
  return list != nullptr ? list->font().pixelSize() : 0;
}

int LineList::LineHeight() const {
  auto* list = ListOf(this);
  return list != nullptr ? list->line_height() : 0;
}

void LineList::SetHorizontalExtent(int pixels) {
  if (auto* list = ListOf(this)) {
    // The widget never measures its lines, so the sideways range is only as wide as the caller
    // says.
    list->extent = pixels;
    list->UpdateScrollBars();
  }
}

int LineList::GetHorizontalExtent() const {
  auto* list = ListOf(this);
  return list != nullptr ? list->extent : 0;
}

void LineList::SetHeading(std::string_view text) {
  if (auto* list = ListOf(this)) list->SetHeading(detail::ToQ(text));
}

void LineList::SetHotFrame(bool on) {
  if (auto* list = ListOf(this)) {
    list->hot_frame = on;
    // Forgotten when switching on as well as off, without a notification; the next pointer move
    // over a line reports it afresh.
    list->hot = -1;
    list->viewport()->update();
  }
}

int64_t LineList::GetHotLine() const {
  auto* list = ListOf(this);
  return list != nullptr ? list->hot : -1;
}

}  // namespace yk::ui
