/*
 * Builds the controls of a dialog template as Qt widgets and gives the program one plain interface
 * to them. Create makes the widget for a template entry, hands its ControlImpl to the public
 * control object, places the widget and calls Connect, which turns Qt's signals and events into
 * Command and Notify calls on the owning window. The public methods then work on the widget
 * through that shared ControlImpl, which also holds what Qt has no place for, such as tree ids,
 * the last edit text and the spin range. Where the window must not hear of a change made by code,
 * a Quiet is held around it.
 */
#include "gui/ui/controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTabBar>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

#include "gui/ui/image_list.h"
#include "gui/ui/internal.h"
#include "gui/ui/line_list_widget.h"
#include "lib/os/clock.h"

namespace yk::ui {

using detail::ControlImpl;
using detail::FromQ;
using detail::ToQ;
using resources::ControlKind;
namespace style = resources::style;

namespace detail {

namespace {

// Extra data kept in list and tree items beside the text. A tree item carries its own id under the
// first role, so that a Qt item can be turned back into the id the program holds; the second holds
// the program's own 64-bit value.
constexpr int kItemIdRole = Qt::UserRole;
constexpr int kItemDataRole = Qt::UserRole + 1;
constexpr int kItemImageRole = Qt::UserRole + 2;  // tree items: the image index given

// Counts changes made by code, during which the control's signals do not
// reach the window's handlers.
class Quiet {
 public:
  // A counter and not a flag, so that nested uses work: with two alive the count is 2, the end of
  // the inner one leaves 1, and the control stays silent until the outer one ends too. The control
  // must outlive this object.
  explicit Quiet(ControlImpl* control) : control_(control) { ++control_->quiet; }
  ~Quiet() { --control_->quiet; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  ControlImpl* control_;
};

// Whether an edit's character `code` may reach its text: the number style,
// then the filter.
bool Accepts(const ControlImpl* control, uint32_t code) {
  // The number style passes the ten ASCII digits alone, so a minus sign or a decimal point is
  // refused before the filter is asked.
  if ((control->style & style::kNumber) && (code < '0' || code > '9')) return false;
  return !control->filter || control->filter(code);
}

// Takes the refused characters out of `inserted`; true when any went.
bool FilterInserted(const ControlImpl* control, QString* inserted) {
  bool removed = false;
  QString kept;
  // Goes by whole code points: a character outside the 16-bit range is two units in a QString, and
  // the filter must see it as one. Line breaks pass unasked, so a filter does not join the lines
  // of a pasted text.
  for (char32_t code : inserted->toUcs4()) {
    if (code == '\n' || code == '\r' || Accepts(control, code)) {
      kept += QString::fromUcs4(&code, 1);
    } else {
      removed = true;
    }
  }
  // Upper-cased after the filter, which therefore sees the characters as they came in. The result
  // tells of refused characters, not of a change of case; a caller that needs both compares the
  // texts.
  if (control->style & style::kUpperCase) kept = kept.toUpper();
  *inserted = kept;
  return removed;
}

// The longest start of `text`, in whole characters, whose UTF-8 form has
// at most `bytes` bytes.
QString FitBytes(const QString& text, qsizetype bytes) {
  // `used` counts UTF-8 bytes and `end` counts QString units, which differ. For "a", "é" and a
  // 4-byte emoji with 5 bytes allowed, `used` goes to 1 and then 3; the emoji would make 7, so the
  // loop stops with `end` at 2 and "aé" is left.
  qsizetype used = 0, end = 0;
  for (const char32_t code : text.toUcs4()) {
    const qsizetype size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (used + size > bytes) break;
    used += size;
    end += code < 0x10000 ? 1 : 2;
  }
  return text.left(end);
}

// The one-line edit's validator, for what reaches the text past the key,
// paste and drop handling below (the context menu's paste): what a change
// inserted (the text between the part it kept at the front and the part it
// kept at the end) is filtered, with one beep when it lost any.
class EditValidator : public QValidator {
 public:
  EditValidator(ControlImpl* control, QObject* parent) : QValidator(parent), link_(control) {}

  // Repairs the text instead of refusing it: the result is Acceptable on every path, and `input`
  // is rewritten where needed. What was inserted is found by comparing with last_text, so code
  // that sets the text must store the new text there first; then nothing counts as inserted and
  // nothing is filtered.
  State validate(QString& input, int& position) const override {
    ControlImpl* control_ = link_.get();
    if (control_ == nullptr) return Acceptable;
    const QString before = ToQ(control_->last_text);
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < input.size() && before[prefix] == input[prefix]) ++prefix;
    // The suffix may not reach back over the prefix. From "abcd" to "abXcd" both are 2 and "X" is
    // left as inserted. From "aa" to "aaa" the prefix is 2, which leaves nothing of the old text
    // for the suffix, and the last "a" is the inserted part.
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < input.size() - prefix &&
           before[before.size() - 1 - suffix] == input[input.size() - 1 - suffix])
      ++suffix;
    QString inserted = input.mid(prefix, input.size() - prefix - suffix);
    if (inserted.isEmpty()) return Acceptable;
    qsizetype length = inserted.size();
    if (FilterInserted(control_, &inserted)) BeepNow(BeepKind::Default);
    // The text that was kept has first claim on the byte limit. With a limit of 10 and 8 bytes
    // kept, 2 are left, so of an inserted "éé" (4 bytes) one "é" stays.
    if (control_->byte_limit > 0) {
      const qsizetype kept = (input.left(prefix) + input.right(suffix)).toUtf8().size();
      inserted = FitBytes(inserted, std::max<qsizetype>(0, control_->byte_limit - kept));
    }
    // Rewrites the text and puts the caret behind the inserted part when something changed;
    // otherwise the caret stays where Qt put it.
    if (inserted.size() != length || inserted != input.mid(prefix, length)) {
      input = input.left(prefix) + inserted + input.right(suffix);
      position = static_cast<int>(std::min<qsizetype>(prefix + inserted.size(), input.size()));
    }
    return Acceptable;
  }

 private:
  ControlLink link_;
};

// Typed characters, pastes and drops pass the control's filter before they
// reach the text: a refused typed key is dropped with a beep, refused
// characters leave pasted and dropped text (one beep when any did). The
// validator catches what comes another way (the context menu's paste).
class LineEdit : public QLineEdit {
 public:
  LineEdit(ControlImpl* control, QWidget* parent) : QLineEdit(parent), link_(control) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ControlImpl* control = link_.get();
    if (control == nullptr) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    // The hook comes before the other handling and swallows the key by returning true. When it
    // returns false the key goes on to Qt, as it does without a hook.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && control->enter_hook &&
        control->enter_hook()) {
      event->accept();
      return;
    }
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
      InsertFiltered(control, QApplication::clipboard()->text());
      event->accept();
      return;
    }
    QString text = event->text();
    // Backspace, the arrows and the like have no printable text, and shortcuts carry a modifier;
    // both must reach Qt or they would stop working.
    bool typed = !text.isEmpty() && text[0].isPrint() &&
                 !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed && !isReadOnly()) {
      InsertFiltered(control, text);
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }

  void dropEvent(QDropEvent* event) override {
    ControlImpl* control = link_.get();
    if (control == nullptr || isReadOnly() || !event->mimeData()->hasText()) {
      QLineEdit::dropEvent(event);
      return;
    }
    QString text = event->mimeData()->text();
    if (FilterInserted(control, &text)) BeepNow(BeepKind::Default);
    // Qt takes the text from the event, so the drop is repeated as a new event with the filtered
    // text at the same position. `filtered` can live on the stack because the base handles the
    // event before it returns. The outcome is copied back to the real event, which the caller
    // looks at.
    QMimeData filtered;
    filtered.setText(text);
    QDropEvent again(event->position(), event->possibleActions(), &filtered, event->buttons(), event->modifiers());
    QLineEdit::dropEvent(&again);
    event->setAccepted(again.isAccepted());
  }

 private:
  void InsertFiltered(ControlImpl* control, QString text) {
    if (FilterInserted(control, &text)) BeepNow(BeepKind::Default);
    // QLineEdit::insert replaces the selection, and with an empty text it would just delete it.
    // Skipping it means that a refused key leaves the selected text as it was.
    if (!text.isEmpty()) insert(text);
  }

  ControlLink link_;
};

// The multi-line edit, with the same filter and Enter hook as LineEdit but no validator to fall
// back on. Typed text is filtered in keyPressEvent; pastes and drops are filtered in
// insertFromMimeData, which QPlainTextEdit calls for both.
class TextEdit : public QPlainTextEdit {
 public:
  TextEdit(ControlImpl* control, QWidget* parent) : QPlainTextEdit(parent), link_(control) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ControlImpl* control_ = link_.get();
    if (control_ == nullptr) {
      QPlainTextEdit::keyPressEvent(event);
      return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && control_->enter_hook &&
        control_->enter_hook()) {
      event->accept();
      return;
    }
    QString text = event->text();
    if (!text.isEmpty() && text[0].isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
      QString kept = text;
      if (FilterInserted(control_, &kept)) {
        BeepNow(BeepKind::Default);
        if (kept.isEmpty()) return;
      }
      // Qt would insert the event's own text, so a text that was filtered or upper-cased is
      // inserted here instead. An unchanged one goes to the base as normal typing.
      if (kept != text) {
        insertPlainText(kept);
        return;
      }
    }
    QPlainTextEdit::keyPressEvent(event);
  }

  void insertFromMimeData(const QMimeData* source) override {
    if (!source->hasText()) return;
    QString text = source->text();
    ControlImpl* control_ = link_.get();
    if (control_ != nullptr && FilterInserted(control_, &text)) BeepNow(BeepKind::Default);
    insertPlainText(text);
  }

 private:
  ControlLink link_;
};

// A combo box that tells the window before its list opens, so that a handler of DropDown can still
// fill the list about to be shown.
class ComboBoxWidget : public QComboBox {
 public:
  ComboBoxWidget(ControlImpl* control, QWidget* parent) : QComboBox(parent), link_(control) {}
  void showPopup() override {
    if (ControlImpl* control = link_.get()) control->Command(Notification::DropDown);
    QComboBox::showPopup();
  }

 private:
  ControlLink link_;
};

// The up-down control: two arrow buttons stacked.
class SpinWidget : public QWidget {
 public:
  SpinWidget(ControlImpl* control, QWidget* parent) : QWidget(parent), link_(control) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // The arrows repeat while held, and each repeat arrives as a click and so as one Step. They
    // take no focus, so clicking them leaves it where it was.
    for (QToolButton* button : {up_, down_}) {
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      button->setAutoRepeat(true);
      button->setFocusPolicy(Qt::NoFocus);
      layout->addWidget(button);
    }
    connect(up_, &QToolButton::clicked, [this] { Step(1, HeldMilliseconds()); });
    connect(down_, &QToolButton::clicked, [this] { Step(-1, HeldMilliseconds()); });
    // The filter sees mouse events before the buttons do: the press time is known before the first
    // step, and on release `held_` is already false when the last click arrives, so that click
    // counts as held for 0 ms.
    up_->installEventFilter(this);
    down_->installEventFilter(this);
  }
  // One step in `direction` (1 up, -1 down) after an arrow was held for
  // `held_ms`: by the increment of the last accelerator whose time has
  // passed (1 without accelerators).
  void Step(int direction, uint64_t held_ms);
  QToolButton* up() const { return up_; }
  QToolButton* down() const { return down_; }

 protected:
  // Notes when the mouse pressed an arrow: the auto-repeat steps grow with
  // the time it is held.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      pressed_at_ = os::MonotonicMilliseconds();
      held_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      held_ = false;
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  uint64_t HeldMilliseconds() const { return held_ ? os::MonotonicMilliseconds() - pressed_at_ : 0; }

  ControlLink link_;
  QToolButton* up_;
  QToolButton* down_;
  uint64_t pressed_at_ = 0;
  bool held_ = false;
};

// Writes the position into the buddy. It is the buddy that is made quiet, not the spin control,
// since the buddy's own Changed command is what must not reach the window for a text written by
// code.
void ShowSpinPosition(ControlImpl* control) {
  if (control->buddy != nullptr) {
    Quiet quiet(control->buddy->impl());
    control->buddy->SetText(std::to_string(control->pos));
  }
}

void SpinWidget::Step(int direction, uint64_t held_ms) {
  ControlImpl* control_ = link_.get();
  if (control_ == nullptr) return;
  int delta = direction;
  // The last entry whose time has passed wins, so the list must be in order of rising seconds.
  // With {0 s, 1}, {2 s, 5}, {5 s, 20} and an arrow held for 3000 ms, the third is not due yet and
  // the step is 5.
  for (const SpinAcceleration& acceleration : control_->spin_accelerations) {
    if (static_cast<uint64_t>(acceleration.seconds) * 1000 <= held_ms) delta = direction * acceleration.increment;
  }
  // The range may run backwards, and up then moves towards `high`: with low 100 and high 0, a step
  // of 1 up from 95 gives 94. std::clamp needs its bounds in order, hence the sorted pair. At the
  // end of the range `next` equals the position and the window is not told.
  int low = std::min(control_->low, control_->high);
  int high = std::max(control_->low, control_->high);
  int next = std::clamp(control_->pos + (control_->low <= control_->high ? delta : -delta), low, high);
  if (next == control_->pos) return;
  NotifyInfo info{NotifyCode::SpinDelta};
  info.index = next;
  info.old_index = control_->pos;
  // The window hears of the proposed position before it is stored. A handler that returns true
  // refuses it, and position and buddy text stay as they were.
  if (control_->Notify(info)) return;
  control_->pos = next;
  ShowSpinPosition(control_);
}

// A tab control: the tab bar along the top at the height of its tabs, and
// below it the frame of the display area, drawn as the style draws a tab
// widget's. What the tabs show are the dialog's own controls, which lie
// above it. The bar takes the focus for it.
class TabFrame : public QWidget {
 public:
  explicit TabFrame(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setIconSize(QSize(16, 16));
    setFocusProxy(bar_);
  }
  QTabBar* bar() const { return bar_; }
  // The bar's height follows its tabs: called after they change.
  void FitBar() {
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { FitBar(); }
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    // The frame starts a little above the bar's lower edge, so that the selected tab can cover its
    // line: a bar 24 high with an overlap of 2 puts the top at 22. The result is held at 0 for a
    // bar lower than the overlap.
    const int top = std::max(0, bar_->height() - overlap);
    option.rect = QRect(0, top, width(), height() - top);
    option.shape = bar_->shape();
    // From these rectangles the style knows where to leave the frame open under the selected tab,
    // so the frame has to be painted again when another tab is selected.
    option.tabBarSize = bar_->sizeHint();
    option.tabBarRect = bar_->geometry();
    option.selectedTabRect = bar_->tabRect(bar_->currentIndex());
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
  }

 private:
  QTabBar* bar_;
};

// The tab bar of a tab control's widget; null for another kind.
QTabBar* TabBarOf(QWidget* widget) {
  // TabFrame has no Q_OBJECT, so qobject_cast cannot be used for it. A null widget gives null here
  // too.
  auto* frame = dynamic_cast<TabFrame*>(widget);
  return frame != nullptr ? frame->bar() : nullptr;
}

// Forwards focus changes of any control as SetFocus / KillFocus, and the
// tab bar's clicks as a change that the window may refuse.
class ControlEvents : public QObject {
 public:
  explicit ControlEvents(ControlImpl* control) : control_(control) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn: control_->Command(Notification::SetFocus); break;
      case QEvent::FocusOut: control_->Command(Notification::KillFocus); break;
      case QEvent::MouseButtonPress:
        // For a tab control this filter sits on both the frame and its bar. Tab positions are in
        // the bar's coordinates, so presses on the frame are passed over.
        if (control_->kind == ControlKind::TabControl && watched != control_->widget.data()) {
          QTabBar* bar = TabBarOf(control_->widget.data());
          int index = bar->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
          // A press beside the tabs gives -1 and one on the current tab changes nothing; neither
          // asks the window. Returning true swallows the press before the bar sees it, so a
          // refused change does not even begin.
          if (index >= 0 && index != bar->currentIndex()) {
            NotifyInfo info{NotifyCode::TabSelectionChanging};
            info.index = bar->currentIndex();
            if (control_->Notify(info)) return true;
          }
        }
        break;
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  ControlImpl* control_;
};

QString DisplayText(const char* text) { return text != nullptr ? QString::fromUtf8(text) : QString(); }

}  // namespace

// Makes the control for one template entry. `previous` is the control before it, or null; it
// decides radio groups, spin buddies and label mnemonics, so the order of the calls matters. The
// ControlImpl passes to the public object, which deletes it, while `c` still points at it for the
// rest of the work. An entry of an unknown kind gives null. Signals are connected last, so that
// the first text and settings send no commands.
std::unique_ptr<Control> ControlImpl::Create(WindowImpl* window, const resources::Control& entry, QWidget* parent,
                                             Control* previous) {
  auto impl = std::make_unique<ControlImpl>();
  ControlImpl* c = impl.get();
  c->owner = window->self;
  c->window = window;
  c->id = entry.id;
  c->kind = entry.kind;
  c->style = entry.style;
  c->context = new ControlEvents(c);
  QString text = DisplayText(entry.text);
  std::unique_ptr<Control> control;
  QWidget* widget = nullptr;
  switch (entry.kind) {
    case ControlKind::Static: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      // Etched wins over icon, and icon over text. SetText keeps to the same split and leaves
      // labels of the first two styles alone.
      if (entry.style & style::kEtched) {
        label->setFrameStyle(QFrame::HLine | QFrame::Sunken);
      } else if (entry.style & style::kIcon) {
        label->setPixmap(ResourcePixmap(entry.icon, 32));
      } else {
        label->setText(text);
        label->setWordWrap((entry.style & style::kNoWrap) == 0);
      }
      if (entry.style & style::kBorder) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      Qt::Alignment align = Qt::AlignTop;
      align |= (entry.style & style::kAlignRight)    ? Qt::AlignRight
               : (entry.style & style::kAlignCenter) ? Qt::AlignHCenter
                                                     : Qt::AlignLeft;
      label->setAlignment(align);
      widget = label;
      control.reset(new Static(impl.release()));
      break;
    }
    case ControlKind::GroupBox: {
      widget = new QGroupBox(text, parent);
      control.reset(new GroupBox(impl.release()));
      break;
    }
    case ControlKind::Edit: {
      if (entry.style & style::kMultiLine) {
        auto* edit = new TextEdit(c, parent);
        edit->setPlainText(text);
        edit->setReadOnly(entry.style & style::kReadOnly);
        // Tab moves on to the next control instead of typing a tab character.
        edit->setTabChangesFocus(true);
        widget = edit;
      } else {
        auto* edit = new LineEdit(c, parent);
        edit->setText(text);
        edit->setReadOnly(entry.style & style::kReadOnly);
        // setText leaves the caret at the end; at 0 the field shows the start of a text that is
        // longer than it.
        if (edit->isReadOnly()) edit->setCursorPosition(0);
        if (entry.style & style::kPassword) edit->setEchoMode(QLineEdit::Password);
        // Attached after the text is set, so the template's text is taken unfiltered.
        edit->setValidator(new EditValidator(c, edit));
        widget = edit;
      }
      // textChanged is not connected yet, so the text is recorded by hand. Without this the first
      // change would count template text as inserted and filter it.
      c->last_text = FromQ(text);
      control.reset(new Edit(impl.release()));
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(parent);
      if (entry.style & style::kArrow) {
        // Two spaces and the triangle are three QString units. SetText adds the same ending and
        // GetText takes three units off, so the three places must agree.
        button->setText(text + QStringLiteral("  \u25BE"));
      } else {
        button->setText(text);
      }
      if (entry.icon != 0) {
        button->setIcon(ResourceIcon(entry.icon));
        button->setIconSize(QSize(16, 16));
      }
      if (entry.style & style::kDefault) button->setDefault(true);
      widget = button;
      control.reset(new Button(impl.release()));
      break;
    }
    case ControlKind::CheckBox: {
      widget = new QCheckBox(text, parent);
      control.reset(new CheckBox(impl.release()));
      break;
    }
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(text, parent);
      // Qt's own rule would make one exclusive set of the radio buttons that share a parent, which
      // would join separate groups.
      radio->setAutoExclusive(false);
      // A group runs from a radio with kGroup (or the first radio) to the
      // next control with kGroup.
      ControlImpl* before = previous != nullptr ? previous->impl() : nullptr;
      // Only the control directly before counts. Radios A (kGroup), B, C (kGroup), D make the
      // groups A-B and C-D. A control of another kind between two radios also starts a new group,
      // with or without kGroup.
      if (before != nullptr && before->kind == ControlKind::RadioButton && before->group != nullptr &&
          (entry.style & style::kGroup) == 0) {
        c->group = before->group;
      } else {
        c->group = new QButtonGroup(parent);
        c->group->setExclusive(true);
      }
      c->group->addButton(radio);
      widget = radio;
      control.reset(new RadioButton(impl.release()));
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = new ComboBoxWidget(c, parent);
      combo->setEditable((entry.style & style::kDropDownList) == 0);
      // Enter in the edit field must not add the typed text to the list.
      combo->setInsertPolicy(QComboBox::NoInsert);
      if (combo->lineEdit() != nullptr) combo->lineEdit()->setText(text);
      widget = combo;
      control.reset(new ComboBox(impl.release()));
      break;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode((entry.style & style::kMultipleChoice) ? QAbstractItemView::ExtendedSelection
                                                                     : QAbstractItemView::SingleSelection);
      // An item is shown whole, never cut with "...": each item is as wide
      // as its text, and a horizontal scroll bar comes when the widest is
      // wider than the view (items of one size would all take the first
      // item's width and cut every longer one).
      list->setTextElideMode(Qt::ElideNone);
      list->setUniformItemSizes(false);
      widget = list;
      control.reset(new ListBox(impl.release()));
      break;
    }
    case ControlKind::TreeView: {
      auto* tree = new QTreeWidget(parent);
      tree->setHeaderHidden(true);
      tree->setColumnCount(1);
      // An item is shown whole, never cut with "...": the column is as wide
      // as the widest item, and a horizontal scroll bar comes when that is
      // wider than the view.
      tree->setTextElideMode(Qt::ElideNone);
      tree->header()->setStretchLastSection(false);
      tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
      tree->setSelectionMode(QAbstractItemView::SingleSelection);
      // With this policy Qt emits customContextMenuRequested, which Connect passes on as a right
      // click.
      tree->setContextMenuPolicy(Qt::CustomContextMenu);
      tree->setIconSize(QSize(16, 16));
      widget = tree;
      control.reset(new TreeView(impl.release()));
      break;
    }
    case ControlKind::ListView: {
      auto* view = new QTreeWidget(parent);
      view->setRootIsDecorated(false);
      view->setItemsExpandable(false);
      view->setColumnCount(0);
      view->setHeaderHidden(entry.style & style::kNoHeader);
      view->header()->setStretchLastSection(false);
      view->setSelectionMode((entry.style & style::kMultipleChoice) ? QAbstractItemView::ExtendedSelection
                                                                     : QAbstractItemView::SingleSelection);
      view->setContextMenuPolicy(Qt::CustomContextMenu);
      view->setIconSize(QSize(16, 16));
      widget = view;
      control.reset(new ListView(impl.release()));
      break;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      widget = bar;
      control.reset(new ProgressBar(impl.release()));
      break;
    }
    case ControlKind::TabControl: {
      widget = new TabFrame(parent);
      control.reset(new TabControl(impl.release()));
      break;
    }
    case ControlKind::LineList: {
      widget = new LineListWidget(c, parent);
      control.reset(new LineList(impl.release()));
      break;
    }
    case ControlKind::SpinButton: {
      widget = new SpinWidget(c, parent);
      if ((entry.style & style::kAutoBuddy) && previous != nullptr) c->buddy = previous;
      control.reset(new SpinButton(impl.release()));
      break;
    }
  }
  if (!control) return nullptr;
  c->widget = widget;
  const BaseUnits& base = window->base;
  widget->setGeometry(UnitsToPixelsX(base, entry.x), UnitsToPixelsY(base, entry.y), UnitsToPixelsX(base, entry.cx),
                      UnitsToPixelsY(base, entry.cy));
  switch (entry.kind) {
    case ControlKind::Static:
    case ControlKind::GroupBox:
    case ControlKind::ProgressBar:
    case ControlKind::SpinButton: widget->setFocusPolicy(Qt::NoFocus); break;
    // Without kTabStop the Tab key passes the control over, but a click still gives it the focus.
    default: widget->setFocusPolicy((entry.style & style::kTabStop) ? Qt::StrongFocus : Qt::ClickFocus); break;
  }
  if (entry.style & style::kDisabled) widget->setEnabled(false);
  // Shown explicitly: a property page makes its controls after it is shown,
  // and children made then stay hidden unless told.
  widget->setVisible((entry.style & style::kHidden) == 0);
  // A label's mnemonic moves the focus to the control after it.
  if (previous != nullptr && previous->kind() == ControlKind::Static && widget->focusPolicy() != Qt::NoFocus) {
    if (auto* label = qobject_cast<QLabel*>(previous->impl()->widget.data())) label->setBuddy(widget);
  }
  c->Connect(control.get());
  return control;
}

// Ties the widget's signals to the window. The lambdas capture `this` and name `context` as their
// receiver, so they end with the context. The quiet check sits in Command and Notify, not here, so
// a lambda can update its records first and these stay right for silent changes too.
void ControlImpl::Connect(Control* control) {
  QWidget* w = widget;
  QObject* on = context;
  w->installEventFilter(context);
  switch (kind) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      // `clicked` comes from the user and from Click, not from setChecked, so SetCheck tells the
      // window nothing.
      QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked,
                       on, [this] { Command(Notification::Clicked); });
      break;
    case ControlKind::Edit:
      if (auto* line = qobject_cast<QLineEdit*>(w)) {
        // textChanged fires for setText as well, so SetText on an edit does send Changed unless a
        // Quiet is alive. The record is renewed before the command, because the validator compares
        // the next change with it.
        QObject::connect(line, &QLineEdit::textChanged, on, [this](const QString& text) {
          last_text = FromQ(text);
          Command(Notification::Changed);
        });
      } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
        QObject::connect(edit, &QPlainTextEdit::textChanged, on, [this] { Command(Notification::Changed); });
      }
      break;
    case ControlKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      // `activated`, and `textEdited` below, fire for the user's own choice and typing, not for
      // changes made by code.
      QObject::connect(combo, &QComboBox::activated, on, [this](int) { Command(Notification::SelectionChanged); });
      if (combo->lineEdit() != nullptr)
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, on, [this](const QString&) { Command(Notification::Changed); });
      break;
    }
    case ControlKind::ListBox: {
      auto* list = static_cast<QListWidget*>(w);
      // This signal fires for changes by code too, which is why the list methods that select,
      // insert or delete hold a Quiet.
      QObject::connect(list, &QListWidget::itemSelectionChanged, on, [this] { Command(Notification::SelectionChanged); });
      QObject::connect(list, &QListWidget::itemDoubleClicked,
                       on, [this](QListWidgetItem*) { Command(Notification::DoubleClicked); });
      break;
    }
    case ControlKind::TreeView: {
      auto* tree = static_cast<QTreeWidget*>(w);
      QObject::connect(tree, &QTreeWidget::currentItemChanged, on, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        // Either item can be null, as at the first selection or when none is left; its id is then
        // 0.
        uint64_t old_item = IdOfTreeItem(before);
        selected_item = IdOfTreeItem(now);
        NotifyInfo info{NotifyCode::TreeSelectionChanged};
        info.item = selected_item;
        info.old_item = old_item;
        Notify(info);
      });
      // Qt reports an expansion after it has happened, so a refusal has to undo it. The undo fires
      // the opposite signal, and the Quiet keeps that one from asking the window again.
      auto expansion = [this, tree](QTreeWidgetItem* item, bool expand) {
        NotifyInfo info{NotifyCode::TreeItemExpanding};
        info.item = IdOfTreeItem(item);
        info.expand = expand;
        if (Notify(info)) {
          Quiet quiet(this);
          item->setExpanded(!expand);
        }
        (void)tree;
      };
      QObject::connect(tree, &QTreeWidget::itemExpanded, on, [expansion](QTreeWidgetItem* item) { expansion(item, true); });
      QObject::connect(tree, &QTreeWidget::itemCollapsed, on, [expansion](QTreeWidgetItem* item) { expansion(item, false); });
      QObject::connect(tree, &QTreeWidget::itemDoubleClicked, on, [this](QTreeWidgetItem* item, int) {
        NotifyInfo info{NotifyCode::TreeDoubleClick};
        info.item = IdOfTreeItem(item);
        Notify(info);
      });
      QObject::connect(tree, &QTreeWidget::customContextMenuRequested, on, [this, tree](const QPoint& at) {
        NotifyInfo info{NotifyCode::TreeRightClick};
        // `at` is in the viewport's coordinates, which itemAt wants, while the window gets screen
        // coordinates. Over empty space the item is 0.
        info.item = IdOfTreeItem(tree->itemAt(at));
        QPoint global = tree->viewport()->mapToGlobal(at);
        info.x = global.x();
        info.y = global.y();
        Notify(info);
      });
      // itemChanged fires for a new text, icon, font or data value as well as for a check mark.
      // The tree methods that alter items hold a Quiet, which leaves the user's click on a check
      // box to be reported.
      QObject::connect(tree, &QTreeWidget::itemChanged, on, [this](QTreeWidgetItem* item, int) {
        NotifyInfo info{NotifyCode::TreeCheckChanged};
        info.item = IdOfTreeItem(item);
        Notify(info);
      });
      break;
    }
    case ControlKind::ListView: {
      auto* view = static_cast<QTreeWidget*>(w);
      // The row reported is the first selected one, -1 for none. With rows 2 and 5 selected it is
      // 2, and adding row 7 sends nothing since the first is the same. The new row is stored
      // before the window is told, so a handler that changes the selection again is compared with
      // the right one.
      QObject::connect(view, &QTreeWidget::itemSelectionChanged, on, [this, view] {
        int now = -1;
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
          if (view->topLevelItem(i)->isSelected()) {
            now = i;
            break;
          }
        }
        if (now == selected_row) return;
        NotifyInfo info{NotifyCode::ListItemChanged};
        info.index = now;
        info.old_index = selected_row;
        selected_row = now;
        Notify(info);
      });
      QObject::connect(view, &QTreeWidget::itemDoubleClicked, on, [this, view](QTreeWidgetItem* item, int) {
        NotifyInfo info{NotifyCode::ListDoubleClick};
        info.index = view->indexOfTopLevelItem(item);
        Notify(info);
      });
      QObject::connect(view, &QTreeWidget::customContextMenuRequested, on, [this, view](const QPoint& at) {
        NotifyInfo info{NotifyCode::ListRightClick};
        QTreeWidgetItem* item = view->itemAt(at);
        info.index = item != nullptr ? view->indexOfTopLevelItem(item) : -1;
        QPoint global = view->viewport()->mapToGlobal(at);
        info.x = global.x();
        info.y = global.y();
        Notify(info);
      });
      break;
    }
    case ControlKind::TabControl:
      // Focus and clicks reach the bar, not the frame.
      TabBarOf(w)->installEventFilter(context);
      // This reports a change already made. The question beforehand comes from ControlEvents, on a
      // mouse press.
      QObject::connect(TabBarOf(w), &QTabBar::currentChanged, on, [w, this](int index) {
        w->update();  // the frame's opening follows the selected tab
        NotifyInfo info{NotifyCode::TabSelectionChanged};
        info.index = index;
        Notify(info);
      });
      break;
    default: break;
  }
  (void)control;
}

ControlImpl::~ControlImpl() {
  // The widget may still be alive here, and its validator works with this object's state, so it is
  // detached first.
  if (auto* line = qobject_cast<QLineEdit*>(widget.data())) line->setValidator(nullptr);
  // Ends the event filter and the connections made in Connect, so that no lambda runs with a freed
  // `this`. The trailing icon painter is a child of the context and goes with it.
  delete context;
}

void ControlImpl::Command(Notification code) {
  // Nothing is sent from inside a Quiet, or once the window or its widget is gone.
  if (quiet > 0 || window == nullptr || !window->widget) return;
  window->Command(id, code);
}

bool ControlImpl::Notify(NotifyInfo info) {
  // False lets a change go on, so what a silent control does is not held up by a handler.
  if (quiet > 0 || window == nullptr || !window->widget) return false;
  return window->Notify(id, info);
}

QTreeWidgetItem* ControlImpl::TreeItemOf(uint64_t item) const {
  // The id of a deleted item is no longer in the map and gives null, so the tree methods can turn
  // down a stale id instead of following a pointer to a freed item.
  auto found = items.find(item);
  return found != items.end() ? found->second : nullptr;
}

uint64_t ControlImpl::IdOfTreeItem(QTreeWidgetItem* item) const {
  // 0 stands for no item, so signal handlers and tree walks can pass a null item straight in.
  return item != nullptr ? item->data(0, kItemIdRole).toULongLong() : 0;
}

// Does one step as if an arrow had been held for `held_ms`, without the mouse or a wait.
// SpinWidget is in an unnamed namespace, so outside callers need this way in. False when the
// widget is of another kind.
bool SpinStepHeld(QWidget* widget, bool up, uint64_t held_ms) {
  auto* spin = dynamic_cast<SpinWidget*>(widget);
  if (spin == nullptr) return false;
  spin->Step(up ? 1 : -1, held_ms);
  return true;
}

}  // namespace detail

namespace {

// Null when the widget is gone or of another class. The public methods lean on this: one can try a
// line edit, then a plain text edit, and do nothing when neither fits.
template <class Widget>
Widget* As(const Control* control) {
  return qobject_cast<Widget*>(control->impl()->widget.data());
}

// Serves tree views and list views alike, as both are QTreeWidgets.
QTreeWidget* TreeOf(const Control* control) { return As<QTreeWidget>(control); }

// Must run while the items still exist, since it reads their ids. Deleting a Qt item deletes its
// children with it, so their ids are dropped as well; otherwise the map would keep pointers to
// freed items.
void ForgetTreeItems(ControlImpl* c, QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) ForgetTreeItems(c, item->child(i));
  c->items.erase(c->IdOfTreeItem(item));
}

QIcon TreeIcon(const ImageList* images, int image, int selected_image) {
  QIcon normal = detail::ImageListIcon(images, image);
  // One picture does for both states. Otherwise the two go into one icon as Normal and Selected
  // pixmaps, at 16 and 32 pixels, and Qt picks by the item's state. A missing picture is left out.
  if (selected_image < 0 || selected_image == image) return normal;
  QIcon selected = detail::ImageListIcon(images, selected_image);
  QIcon both;
  for (int size : {16, 32}) {
    if (!normal.isNull()) both.addPixmap(normal.pixmap(size), QIcon::Normal);
    if (!selected.isNull()) both.addPixmap(selected.pixmap(size), QIcon::Selected);
  }
  return both;
}

}  // namespace

// --- Control ---------------------------------------------------------------

Control::~Control() { delete impl_; }

uint32_t Control::id() const { return impl_->id; }
ControlKind Control::kind() const { return impl_->kind; }
Window* Control::owner() const { return impl_->owner; }

// Kinds without a text to set do nothing. Whether the window hears of it depends on the kind: an
// edit sends Changed, a combo box does not.
void Control::SetText(std::string_view text) {
  QWidget* w = impl_->widget;
  if (w == nullptr) return;
  QString value = ToQ(text);
  switch (impl_->kind) {
    case ControlKind::Static:
      if (!(impl_->style & (style::kEtched | style::kIcon))) static_cast<QLabel*>(w)->setText(value);
      break;
    case ControlKind::GroupBox: static_cast<QGroupBox*>(w)->setTitle(value); break;
    case ControlKind::Edit:
      if (auto* line = qobject_cast<QLineEdit*>(w)) {
        // Cut here and not left to Qt, since last_text has to equal what the field will hold.
        // Characters are cut first, then UTF-8 bytes.
        if (line->maxLength() > 0 && value.size() > line->maxLength()) value.truncate(line->maxLength());
        if (impl_->byte_limit > 0) value = detail::FitBytes(value, impl_->byte_limit);
        // Code sets the text as given: the last text is what the validator
        // compares with, so it must not filter this change.
        impl_->last_text = FromQ(value);
        line->setText(value);
        // A field that only shows a text shows its start, as a name or a
        // description longer than the field is read from its beginning.
        if (line->isReadOnly()) line->setCursorPosition(0);
      } else {
        // "a\r\nb" is stored as "a\nb", so GetText gives back plain line feeds.
        static_cast<QPlainTextEdit*>(w)->setPlainText(value.remove(QLatin1Char('\r')));
      }
      break;
    case ControlKind::Button:
      static_cast<QPushButton*>(w)->setText((impl_->style & style::kArrow) ? value + QStringLiteral("  \u25BE") : value);
      break;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: static_cast<QAbstractButton*>(w)->setText(value); break;
    case ControlKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      if (combo->isEditable()) {
        combo->setEditText(value);
      } else {
        detail::Quiet quiet(impl_);
        // MatchFixedString ignores case. A text that is not in the list gives -1, which clears the
        // selection.
        combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString));
      }
      break;
    }
    default: break;
  }
}

std::string Control::GetText() const {
  QWidget* w = impl_->widget;
  if (w == nullptr) return {};
  switch (impl_->kind) {
    case ControlKind::Static: return FromQ(static_cast<QLabel*>(w)->text());
    case ControlKind::GroupBox: return FromQ(static_cast<QGroupBox*>(w)->title());
    case ControlKind::Edit:
      if (auto* line = qobject_cast<QLineEdit*>(w)) return FromQ(line->text());
      return FromQ(static_cast<QPlainTextEdit*>(w)->toPlainText());
    case ControlKind::Button: {
      QString text = static_cast<QPushButton*>(w)->text();
      // Takes off the two spaces and the triangle, so the program reads back the text it set.
      if (impl_->style & style::kArrow) text.chop(3);
      return FromQ(text);
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: return FromQ(static_cast<QAbstractButton*>(w)->text());
    case ControlKind::ComboBox: return FromQ(static_cast<QComboBox*>(w)->currentText());
    case ControlKind::ListBox: {
      QListWidgetItem* item = static_cast<QListWidget*>(w)->currentItem();
      // An item can be current without being selected; the list then counts as having no choice.
      return item != nullptr && item->isSelected() ? FromQ(item->text()) : std::string();
    }
    default: return {};
  }
}

void Control::Enable(bool enable) {
  if (impl_->widget) impl_->widget->setEnabled(enable);
}
bool Control::IsEnabled() const { return impl_->widget && impl_->widget->isEnabled(); }
void Control::Show(bool show) {
  if (impl_->widget) impl_->widget->setVisible(show);
}
// Asks for the control's own hidden state and not isVisible, so the answer is true for a control
// of a dialog that is not on the screen yet.
bool Control::IsVisible() const { return impl_->widget && !impl_->widget->isHidden(); }
void Control::SetFocus() {
  if (impl_->widget) impl_->widget->setFocus(Qt::OtherFocusReason);
}
bool Control::HasFocus() const { return impl_->widget && impl_->widget->hasFocus(); }
int Control::TextWidth(std::string_view text) const {
  if (!impl_->widget) return 0;
  return impl_->widget->fontMetrics().horizontalAdvance(ToQ(text));
}

Control::ScreenRect Control::GetScreenRect() const {
  QWidget* w = impl_->widget;
  if (w == nullptr) return {};
  const QPoint top_left = w->mapToGlobal(QPoint(0, 0));
  return {top_left.x(), top_left.y(), w->width(), w->height()};
}

// --- Static ----------------------------------------------------------------

bool Static::SetIcon(uint32_t icon_id) {
  auto* label = As<QLabel>(this);
  QPixmap pixmap = detail::ResourcePixmap(icon_id, 32);
  if (label == nullptr || pixmap.isNull()) return false;
  label->setPixmap(pixmap);
  return true;
}

// --- Edit ------------------------------------------------------------------

void Edit::SetLimitText(int characters) {
  // One number limits both characters and UTF-8 bytes, and the tighter one holds: with 10, ten "a"
  // fit a one-line field but just five "é". 0 or less lifts both limits; 32767 is QLineEdit's own
  // default.
  impl_->byte_limit = std::max(characters, 0);
  if (auto* line = As<QLineEdit>(this)) line->setMaxLength(characters > 0 ? characters : 32767);
}
int Edit::GetLimitText() const {
  auto* line = As<QLineEdit>(this);
  // 32767 stands for no limit and is reported as 0, which is also the answer for a multi-line
  // edit.
  return line != nullptr && line->maxLength() != 32767 ? line->maxLength() : 0;
}
void Edit::SetReadOnly(bool read_only) {
  if (auto* line = As<QLineEdit>(this)) line->setReadOnly(read_only);
  if (auto* edit = As<QPlainTextEdit>(this)) edit->setReadOnly(read_only);
}
bool Edit::IsReadOnly() const {
  if (auto* line = As<QLineEdit>(this)) return line->isReadOnly();
  if (auto* edit = As<QPlainTextEdit>(this)) return edit->isReadOnly();
  return false;
}
void Edit::SetSel(int start, int end, bool no_scroll) {
  (void)no_scroll;
  if (auto* line = As<QLineEdit>(this)) {
    int length = static_cast<int>(line->text().size());
    // A negative start clears the selection; a negative or too large end means the end of the
    // text. In "hello", SetSel(2, -1) selects 3 characters from 2 on, and SetSel(0, -1) selects
    // the whole text.
    if (start < 0) {
      line->deselect();
      return;
    }
    if (end < 0 || end > length) end = length;
    start = std::min(start, length);
    line->setSelection(start, end - start);
  } else if (auto* edit = As<QPlainTextEdit>(this)) {
    QTextCursor cursor = edit->textCursor();
    int length = static_cast<int>(edit->toPlainText().size());
    if (end < 0 || end > length) end = length;
    // The first call sets the anchor and the second moves the caret away from it, so the caret
    // ends up at `end`. Here a negative start means 0 and does not clear the selection.
    cursor.setPosition(std::clamp(start, 0, length));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
  }
}
void Edit::GetSel(int* start, int* end) const {
  int s = 0, e = 0;
  if (auto* line = As<QLineEdit>(this)) {
    if (line->hasSelectedText()) {
      s = line->selectionStart();
      e = line->selectionEnd();
    } else {
      s = e = line->cursorPosition();
    }
  } else if (auto* edit = As<QPlainTextEdit>(this)) {
    s = edit->textCursor().selectionStart();
    e = edit->textCursor().selectionEnd();
  }
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
}
void Edit::ReplaceSel(std::string_view text) {
  if (auto* line = As<QLineEdit>(this)) {
    // Set as a whole, like SetText: code's text passes no filter.
    QString value = ToQ(text);
    QString now = line->text();
    int start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    int length = line->hasSelectedText() ? static_cast<int>(line->selectedText().size()) : 0;
    // The room is the limit less the text that stays. With a limit of 10 and 3 of 8 characters
    // selected, 5 stay and 5 may come in. The byte limit below is worked out the same way.
    if (line->maxLength() > 0) value.truncate(std::max<qsizetype>(0, line->maxLength() - (now.size() - length)));
    if (impl_->byte_limit > 0) {
      const qsizetype kept = (now.left(start) + now.mid(start + length)).toUtf8().size();
      value = detail::FitBytes(value, std::max<qsizetype>(0, impl_->byte_limit - kept));
    }
    now.replace(start, length, value);
    impl_->last_text = FromQ(now);
    line->setText(now);
    // setText puts the caret at the end of the field, so it is moved back to just behind the new
    // text.
    line->setCursorPosition(start + static_cast<int>(value.size()));
  }
  if (auto* edit = As<QPlainTextEdit>(this)) edit->insertPlainText(ToQ(text));
}
int Edit::LineCount() const {
  // Counts lines by their line breaks; a long line wrapped on the screen is one.
  if (auto* edit = As<QPlainTextEdit>(this)) return edit->document()->blockCount();
  return impl_->widget ? 1 : 0;
}
int Edit::CharFromScreenPoint(int x, int y) const {
  if (auto* edit = As<QPlainTextEdit>(this)) {
    const QPoint at = edit->viewport()->mapFromGlobal(QPoint(x, y));
    // -1 outside the text area, so a point on a scroll bar gives no character.
    if (!edit->viewport()->rect().contains(at)) return -1;
    return edit->cursorForPosition(at).position();
  }
  if (auto* line = As<QLineEdit>(this)) {
    const QPoint at = line->mapFromGlobal(QPoint(x, y));
    if (!line->rect().contains(at)) return -1;
    return line->cursorPositionAt(at);
  }
  return -1;
}
int Edit::GetFirstVisibleLine() const {
  auto* edit = As<QPlainTextEdit>(this);
  // The text line at the top edge, counted from 0 by line breaks: when the top shows the middle of
  // a wrapped line, it is still that line's number.
  return edit != nullptr ? edit->cursorForPosition(QPoint(0, 0)).blockNumber() : 0;
}
void Edit::SetFirstVisibleLine(int line) {
  auto* edit = As<QPlainTextEdit>(this);
  if (edit == nullptr) return;
  // A line past the end becomes the last one: with 10 lines, 50 gives 9.
  const QTextBlock block = edit->document()->findBlockByNumber(std::clamp(line, 0, edit->document()->blockCount() - 1));
  // The scroll bar counts the lines of the layout, wrapped lines included.
  if (block.isValid()) edit->verticalScrollBar()->setValue(block.firstLineNumber());
}
void Edit::SetEnterHook(std::function<bool()> hook) { impl_->enter_hook = std::move(hook); }
void Edit::SetCharFilter(std::function<bool(uint32_t code)> filter) { impl_->filter = std::move(filter); }

// --- Buttons ---------------------------------------------------------------

void Button::Click() {
  auto* button = As<QAbstractButton>(this);
  // Takes the same path as a user's click: the window gets Clicked and a check box changes its
  // state. A disabled button does nothing.
  if (button != nullptr && button->isEnabled()) button->click();
}
bool Button::SetIcon(uint32_t icon_id) {
  auto* button = As<QAbstractButton>(this);
  QIcon icon = detail::ResourceIcon(icon_id);
  if (button == nullptr || icon.isNull()) return false;
  button->setIcon(icon);
  button->setIconSize(QSize(16, 16));
  return true;
}
namespace {

// Paints a push button as its text followed by an icon (SetTrailingIcons).
class TrailingIconPainter : public QObject {
 public:
  TrailingIconPainter(detail::ControlImpl* control, QObject* parent) : QObject(parent), control_(control) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Events other than painting go through, and so does painting when no trailing icon is set,
    // which gives Qt's normal look back.
    if (event->type() != QEvent::Paint || control_->trailing_icon == 0) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button == nullptr) return false;
    QStylePainter painter(button);
    QStyleOptionButton option;
    option.initFrom(button);
    option.state |= button->isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QString text = button->text();
    const QFontMetrics metrics(button->font());
    // The & marks the mnemonic and is not drawn, so it must not add to the width. A text 60 wide
    // makes 60 + 4 + 16 = 80, and in a button 120 wide the content starts at (120 - 80) / 2 = 20.
    const int text_width = metrics.horizontalAdvance(QString(text).remove(QLatin1Char('&')));
    const int icon_size = 16;
    const int gap = 4;
    const int content_width = text_width + gap + icon_size;
    const int content_height = std::max(metrics.height(), icon_size);
    QRect content((button->width() - content_width) / 2, (button->height() - content_height) / 2, content_width,
                  content_height);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    auto draw = [&](const QRect& at, const QColor& color, uint32_t icon_id) {
      QRect text_rect(at.left(), at.top(), text_width, at.height());
      painter.setPen(color);
      painter.drawText(text_rect, flags, text);
      const QPixmap icon = detail::ResourceIcon(icon_id).pixmap(icon_size, icon_size);
      painter.drawPixmap(at.left() + text_width + gap, at.top(), icon);
    };
    const QPalette& palette = button->palette();
    if (!button->isEnabled()) {
      // The white copy, one pixel down and to the right, has to come first: the one in the
      // disabled colour covers most of it and leaves a light edge, which looks engraved.
      draw(content.translated(1, 1), Qt::white, control_->trailing_disabled_shadow);
      draw(content, palette.color(QPalette::Disabled, QPalette::ButtonText), control_->trailing_disabled_icon);
    } else if (button->isDown()) {
      draw(content.translated(2, 2), palette.color(QPalette::ButtonText), control_->trailing_icon);
    } else {
      draw(content, palette.color(QPalette::ButtonText), control_->trailing_icon);
    }
    if (button->hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(button);
      focus.rect = content.adjusted(-1, -1, 1, 1);
      painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
    // True stops the button's own painting, which would cover this.
    return true;
  }

 private:
  detail::ControlImpl* control_;
};

}  // namespace

bool Button::SetTrailingIcons(uint32_t icon, uint32_t disabled_icon, uint32_t disabled_shadow) {
  auto* button = As<QPushButton>(this);
  if (button == nullptr) return false;
  // The ids are checked before anything is stored, so a bad one leaves the button as it was. 0
  // passes the check, and 0 for `icon` turns the drawing off.
  for (uint32_t id : {icon, disabled_icon, disabled_shadow})
    if (id != 0 && detail::ResourceIcon(id).isNull()) return false;
  // The painter is found again by its name, so later calls change the icons without installing a
  // second one. It belongs to the context, and so is gone before the ControlImpl it points to.
  if (icon != 0 && impl_->context->findChild<QObject*>(QStringLiteral("ykTrailingIconPainter")) == nullptr) {
    auto* painter = new TrailingIconPainter(impl_, impl_->context);
    painter->setObjectName(QStringLiteral("ykTrailingIconPainter"));
    button->installEventFilter(painter);
  }
  impl_->trailing_icon = icon;
  impl_->trailing_disabled_icon = disabled_icon;
  impl_->trailing_disabled_shadow = disabled_shadow;
  button->update();
  return true;
}

uint32_t Button::TrailingIcon() const {
  QWidget* w = impl_->widget;
  if (w == nullptr || impl_->trailing_icon == 0) return 0;
  return w->isEnabled() ? impl_->trailing_icon : impl_->trailing_disabled_icon;
}

void Button::SetDefault(bool is_default) {
  if (auto* button = As<QPushButton>(this)) button->setDefault(is_default);
}

void Button::SetCheck(int state) {
  auto* button = As<QAbstractButton>(this);
  if (button == nullptr || !button->isCheckable()) return;
  QButtonGroup* group = impl_->group;
  // An exclusive group keeps one button checked; unchecking by code may
  // leave none, as the program expects.
  if (state == 0 && group != nullptr) group->setExclusive(false);
  button->setChecked(state != 0);
  // Back on at once, or the user could check two buttons of the group.
  if (state == 0 && group != nullptr) group->setExclusive(true);
}

int Button::GetCheck() const {
  auto* button = As<QAbstractButton>(this);
  return button != nullptr && button->isCheckable() && button->isChecked() ? 1 : 0;
}

// --- Combo and list boxes --------------------------------------------------

namespace {

// The index at which a sorted list keeps `text`.
int SortedPosition(const QStringList& texts, const QString& text) {
  // Takes the list as already sorted without regard to case. Equal texts stay ahead of the new
  // one: "pear" put into "Apple", "Pear", "Plum" goes to index 2.
  auto at = std::upper_bound(texts.begin(), texts.end(), text,
                             [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return static_cast<int>(at - texts.begin());
}

QStringList ItemTexts(const Control* control) {
  QStringList texts;
  if (auto* combo = As<QComboBox>(control)) {
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  } else if (auto* list = As<QListWidget>(control)) {
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  }
  return texts;
}

}  // namespace

int ListControl::AddString(std::string_view text) {
  int index = -1;
  // The sorted place is looked up here; InsertString keeps to the index it is given, kSort or not,
  // and appends for -1.
  if (impl_->style & style::kSort) index = SortedPosition(ItemTexts(this), ToQ(text));
  return InsertString(index, text);
}

int ListControl::InsertString(int index, std::string_view text) {
  detail::Quiet quiet(impl_);
  int count = GetCount();
  if (index < 0 || index > count) index = count;
  if (auto* combo = As<QComboBox>(this)) {
    // Read before the insert, because selecting the first item would overwrite what the user
    // typed.
    QString edit_text = combo->isEditable() ? combo->currentText() : QString();
    combo->insertItem(index, ToQ(text), QVariant::fromValue<qulonglong>(0));
    // Inserting into an empty combo selects the item; the program's control does not.
    if (count == 0) {
      combo->setCurrentIndex(-1);
      if (combo->isEditable()) combo->setEditText(edit_text);
    }
  } else if (auto* list = As<QListWidget>(this)) {
    auto* item = new QListWidgetItem(ToQ(text));
    item->setData(detail::kItemDataRole, QVariant::fromValue<qulonglong>(0));
    list->insertItem(index, item);
  } else {
    return -1;
  }
  return index;
}

int ListControl::DeleteString(int index) {
  detail::Quiet quiet(impl_);
  if (index < 0 || index >= GetCount()) return -1;
  if (auto* combo = As<QComboBox>(this)) combo->removeItem(index);
  // takeItem hands the item over without freeing it, so it is deleted here.
  if (auto* list = As<QListWidget>(this)) delete list->takeItem(index);
  return GetCount();
}

void ListControl::ResetContent() {
  detail::Quiet quiet(impl_);
  if (auto* combo = As<QComboBox>(this)) {
    // clear empties the edit field too, so the typed text is put back and the list alone is reset.
    QString edit_text = combo->isEditable() ? combo->currentText() : QString();
    combo->clear();
    if (combo->isEditable()) combo->setEditText(edit_text);
  }
  if (auto* list = As<QListWidget>(this)) list->clear();
}

int ListControl::GetCount() const {
  if (auto* combo = As<QComboBox>(this)) return combo->count();
  if (auto* list = As<QListWidget>(this)) return list->count();
  return 0;
}

std::string ListControl::GetItemText(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  if (auto* combo = As<QComboBox>(this)) return FromQ(combo->itemText(index));
  if (auto* list = As<QListWidget>(this)) return FromQ(list->item(index)->text());
  return {};
}

int ListControl::FindStringExact(std::string_view text, int start_after) const {
  QStringList texts = ItemTexts(this);
  QString wanted = ToQ(text);
  int count = static_cast<int>(texts.size());
  // Goes round the list, beginning behind start_after and ending with it. With 5 items and
  // start_after 3 the order is 4, 0, 1, 2, 3; -1 begins at 0. % keeps a negative sign, hence the
  // correction. An empty list does not enter the loop, so there is no division by 0.
  for (int step = 1; step <= count; ++step) {
    int i = (start_after + step) % count;
    if (i < 0) i += count;
    if (texts[i].compare(wanted, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

bool ListControl::SetItemData(int index, uint64_t data) {
  if (index < 0 || index >= GetCount()) return false;
  if (auto* combo = As<QComboBox>(this)) combo->setItemData(index, QVariant::fromValue<qulonglong>(data));
  if (auto* list = As<QListWidget>(this)) list->item(index)->setData(detail::kItemDataRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

uint64_t ListControl::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return 0;
  if (auto* combo = As<QComboBox>(this)) return combo->itemData(index).toULongLong();
  if (auto* list = As<QListWidget>(this)) return list->item(index)->data(detail::kItemDataRole).toULongLong();
  return 0;
}

int ListControl::GetCurSel() const {
  if (auto* combo = As<QComboBox>(this)) return combo->currentIndex();
  if (auto* list = As<QListWidget>(this)) {
    QListWidgetItem* item = list->currentItem();
    return item != nullptr && item->isSelected() ? list->row(item) : -1;
  }
  return -1;
}

bool ListControl::SetCurSel(int index) {
  detail::Quiet quiet(impl_);
  // An index out of range clears the choice and returns false, so false does not mean that nothing
  // happened.
  bool valid = index >= 0 && index < GetCount();
  if (auto* combo = As<QComboBox>(this)) combo->setCurrentIndex(valid ? index : -1);
  if (auto* list = As<QListWidget>(this)) {
    if (valid) {
      list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
      list->clearSelection();
      list->setCurrentRow(-1);
    }
  }
  return valid;
}

int ComboBox::SelectString(std::string_view text) {
  QStringList texts = ItemTexts(this);
  QString wanted = ToQ(text);
  for (int i = 0; i < texts.size(); ++i) {
    // Looks at the start of each text, ignoring case, from the first item on, so an empty text
    // takes the first item. The window is not told, as SetCurSel is silent.
    if (texts[i].startsWith(wanted, Qt::CaseInsensitive)) {
      SetCurSel(i);
      return i;
    }
  }
  return -1;
}

void ComboBox::SetLimitText(int characters) {
  auto* combo = As<QComboBox>(this);
  if (combo != nullptr && combo->lineEdit() != nullptr) combo->lineEdit()->setMaxLength(characters > 0 ? characters : 32767);
}

void ComboBox::ShowDropDown(bool show) {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr) return;
  if (show) {
    // Opens the list the way the user does, so DropDown is sent first.
    combo->showPopup();
  } else {
    combo->hidePopup();
  }
}

bool ListBox::SetSel(int index, bool selected) {
  auto* list = As<QListWidget>(this);
  if (list == nullptr || index >= list->count()) return false;
  detail::Quiet quiet(impl_);
  if (index < 0) {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(selected);
    return true;
  }
  list->item(index)->setSelected(selected);
  return true;
}

bool ListBox::GetSel(int index) const {
  auto* list = As<QListWidget>(this);
  return list != nullptr && index >= 0 && index < list->count() && list->item(index)->isSelected();
}

int ListBox::GetSelCount() const { return static_cast<int>(GetSelItems().size()); }

std::vector<int> ListBox::GetSelItems() const {
  std::vector<int> selected;
  if (auto* list = As<QListWidget>(this)) {
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected()) selected.push_back(i);
  }
  return selected;
}

void ListBox::SetHorizontalExtent(int pixels) {
  impl_->horizontal_extent = pixels;
  // The view's width is taken at the time of the call; after a resize the policy stays as it is
  // until the method runs again.
  if (auto* list = As<QListWidget>(this))
    list->setHorizontalScrollBarPolicy(pixels > list->viewport()->width() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

int ListBox::GetHorizontalExtent() const { return impl_->horizontal_extent; }

void ListBox::SetTopIndex(int index) {
  auto* list = As<QListWidget>(this);
  if (list != nullptr && index >= 0 && index < list->count()) list->scrollToItem(list->item(index), QAbstractItemView::PositionAtTop);
}

// --- Tree view -------------------------------------------------------------

void TreeView::SetImageList(const ImageList* images) {
  // The pointer is kept and read at later inserts and image changes, so the image list must live
  // that long. Items already in the tree keep the icons they have.
  impl_->images = images;
  QTreeWidget* tree = TreeOf(this);
  if (tree != nullptr && images != nullptr) tree->setIconSize(QSize(images->size(), images->size()));
}

const ImageList* TreeView::GetImageList() const { return impl_->images; }

TreeItem TreeView::InsertItem(std::string_view text, TreeItem parent, TreeItem after, int image, int selected_image,
                              uint64_t data) {
  QTreeWidget* tree = TreeOf(this);
  if (tree == nullptr) return 0;
  detail::Quiet quiet(impl_);
  QTreeWidgetItem* parent_item = nullptr;
  // An unknown parent ends the call before anything is made, and 0 tells the caller so.
  if (parent != kTreeRoot) {
    parent_item = impl_->TreeItemOf(parent);
    if (parent_item == nullptr) return 0;
  }
  auto* item = new QTreeWidgetItem();
  // Ids count up and start no new round when items are deleted, so an old id does not come to mean
  // a new item.
  TreeItem id = impl_->next_item++;
  item->setText(0, ToQ(text));
  item->setData(0, detail::kItemIdRole, QVariant::fromValue<qulonglong>(id));
  item->setData(0, detail::kItemDataRole, QVariant::fromValue<qulonglong>(data));
  item->setData(0, detail::kItemImageRole, image);
  item->setIcon(0, TreeIcon(impl_->images, image, selected_image));
  if (impl_->style & style::kCheckBoxes) {
    // Qt draws a box just for items that have a check state, so the flag alone would show nothing.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
  }
  int count = parent_item != nullptr ? parent_item->childCount() : tree->topLevelItemCount();
  int index = count;
  if (after == 0) {
    index = 0;  // first
  } else if (after != kTreeLast) {
    QTreeWidgetItem* sibling = impl_->TreeItemOf(after);
    // A sibling that is unknown or has another parent is ignored, and the item goes last. After a
    // sibling at index 2 the new item gets index 3.
    if (sibling != nullptr && sibling->parent() == parent_item)
      index = (parent_item != nullptr ? parent_item->indexOfChild(sibling) : tree->indexOfTopLevelItem(sibling)) + 1;
  }
  if (parent_item != nullptr) {
    parent_item->insertChild(index, item);
  } else {
    tree->insertTopLevelItem(index, item);
  }
  impl_->items[id] = item;
  return id;
}

bool TreeView::DeleteItem(TreeItem item) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  detail::Quiet quiet(impl_);
  ForgetTreeItems(impl_, node);
  delete node;
  // Deleting the current item makes Qt choose another, of which the window is not told, so the
  // record is read anew from the tree.
  impl_->selected_item = impl_->IdOfTreeItem(TreeOf(this)->currentItem());
  return true;
}

void TreeView::DeleteAllItems() {
  QTreeWidget* tree = TreeOf(this);
  if (tree == nullptr) return;
  detail::Quiet quiet(impl_);
  tree->clear();
  impl_->items.clear();
  impl_->selected_item = 0;
}

TreeItem TreeView::GetRootItem() const {
  QTreeWidget* tree = TreeOf(this);
  return tree != nullptr && tree->topLevelItemCount() > 0 ? impl_->IdOfTreeItem(tree->topLevelItem(0)) : 0;
}

TreeItem TreeView::GetChildItem(TreeItem item) const {
  if (item == kTreeRoot) return GetRootItem();
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr && node->childCount() > 0 ? impl_->IdOfTreeItem(node->child(0)) : 0;
}

namespace {

// The node `offset` places away under the same parent, null past either end. A top-level item has
// no parent node and is counted by the tree itself, hence the two ways in each line.
QTreeWidgetItem* Sibling(QTreeWidget* tree, QTreeWidgetItem* node, int offset) {
  QTreeWidgetItem* parent = node->parent();
  int index = parent != nullptr ? parent->indexOfChild(node) : tree->indexOfTopLevelItem(node);
  int count = parent != nullptr ? parent->childCount() : tree->topLevelItemCount();
  int next = index + offset;
  if (next < 0 || next >= count) return nullptr;
  return parent != nullptr ? parent->child(next) : tree->topLevelItem(next);
}

}  // namespace

TreeItem TreeView::GetNextSiblingItem(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr ? impl_->IdOfTreeItem(Sibling(TreeOf(this), node, 1)) : 0;
}

TreeItem TreeView::GetPrevSiblingItem(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr ? impl_->IdOfTreeItem(Sibling(TreeOf(this), node, -1)) : 0;
}

TreeItem TreeView::GetParentItem(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr ? impl_->IdOfTreeItem(node->parent()) : 0;
}

bool TreeView::ItemHasChildren(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr && node->childCount() > 0;
}

// Counts the items of all levels, collapsed ones included, as the map has one entry for each.
int TreeView::GetCount() const { return static_cast<int>(impl_->items.size()); }

TreeItem TreeView::GetSelectedItem() const {
  QTreeWidget* tree = TreeOf(this);
  return tree != nullptr ? impl_->IdOfTreeItem(tree->currentItem()) : 0;
}

bool TreeView::SelectItem(TreeItem item) {
  QTreeWidget* tree = TreeOf(this);
  if (tree == nullptr) return false;
  if (item == 0) {
    tree->setCurrentItem(nullptr);
    tree->clearSelection();
    return true;
  }
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  // The program's control notifies a selection made by code too.
  tree->setCurrentItem(node);
  return true;
}

bool TreeView::Expand(TreeItem item, bool expand) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  // For code the window is not asked: without the Quiet the expansion would send
  // TreeItemExpanding, and a refusal would undo this call.
  detail::Quiet quiet(impl_);
  node->setExpanded(expand);
  return true;
}

bool TreeView::IsExpanded(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr && node->isExpanded();
}

bool TreeView::SetItemText(TreeItem item, std::string_view text) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  detail::Quiet quiet(impl_);
  node->setText(0, ToQ(text));
  return true;
}

std::string TreeView::GetItemText(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr ? FromQ(node->text(0)) : std::string();
}

bool TreeView::SetItemImage(TreeItem item, int image, int selected_image) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  detail::Quiet quiet(impl_);
  // The index is stored beside the icon because GetItemImage could not get it back from the
  // picture.
  node->setData(0, detail::kItemImageRole, image);
  node->setIcon(0, TreeIcon(impl_->images, image, selected_image));
  return true;
}

int TreeView::GetItemImage(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return -1;
  QVariant image = node->data(0, detail::kItemImageRole);
  return image.isValid() ? image.toInt() : -1;
}

bool TreeView::SetItemData(TreeItem item, uint64_t data) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  detail::Quiet quiet(impl_);
  node->setData(0, detail::kItemDataRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

uint64_t TreeView::GetItemData(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr ? node->data(0, detail::kItemDataRole).toULongLong() : 0;
}

bool TreeView::SetItemBold(TreeItem item, bool bold) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  detail::Quiet quiet(impl_);
  QFont font = node->font(0);
  font.setBold(bold);
  node->setFont(0, font);
  return true;
}

bool TreeView::SetCheck(TreeItem item, bool checked) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  detail::Quiet quiet(impl_);
  node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  return true;
}

bool TreeView::GetCheck(TreeItem item) const {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  return node != nullptr && node->checkState(0) == Qt::Checked;
}

void TreeView::EnsureVisible(TreeItem item) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node != nullptr) TreeOf(this)->scrollToItem(node);
}

TreeItem TreeView::GetFirstVisibleItem() const {
  QTreeWidget* tree = TreeOf(this);
  if (tree == nullptr) return 0;
  // A point just inside the corner finds the top row. With nothing under it the first top-level
  // item stands in, and an empty tree gives 0.
  QTreeWidgetItem* top = tree->itemAt(QPoint(1, 1));
  if (top == nullptr && tree->topLevelItemCount() > 0) top = tree->topLevelItem(0);
  return impl_->IdOfTreeItem(top);
}

bool TreeView::SetFirstVisibleItem(TreeItem item) {
  QTreeWidgetItem* node = impl_->TreeItemOf(item);
  if (node == nullptr) return false;
  TreeOf(this)->scrollToItem(node, QAbstractItemView::PositionAtTop);
  return true;
}

TreeItem TreeView::HitTest(int x, int y) const {
  QTreeWidget* tree = TreeOf(this);
  if (tree == nullptr) return 0;
  // Takes screen coordinates, as the right-click notification gives them; 0 when no item lies
  // there.
  return impl_->IdOfTreeItem(tree->itemAt(tree->viewport()->mapFromGlobal(QPoint(x, y))));
}

// --- List view -------------------------------------------------------------

void ListView::SetImageList(const ImageList* images) { impl_->images = images; }

// The new column is first added at the end; then headings, widths and cell texts move right by
// one, last column first, so that nothing is overwritten before it is copied. With A, B, C and
// column 1: C goes to 3, B to 2, and 1 gets the new heading and empty cells. A column out of range
// is appended.
int ListView::InsertColumn(int column, std::string_view heading, int width_pixels) {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr) return -1;
  int count = view->columnCount();
  if (column < 0 || column > count) column = count;
  view->setColumnCount(count + 1);
  QTreeWidgetItem* header = view->headerItem();
  for (int i = count; i > column; --i) {
    header->setText(i, header->text(i - 1));
    view->setColumnWidth(i, view->columnWidth(i - 1));
    for (int row = 0; row < view->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = view->topLevelItem(row);
      item->setText(i, item->text(i - 1));
    }
  }
  header->setText(column, ToQ(heading));
  for (int row = 0; row < view->topLevelItemCount(); ++row) view->topLevelItem(row)->setText(column, QString());
  view->setColumnWidth(column, width_pixels);
  return column;
}

int ListView::GetColumnCount() const {
  QTreeWidget* view = TreeOf(this);
  return view != nullptr ? view->columnCount() : 0;
}

void ListView::SetColumnWidth(int column, int width_pixels) {
  if (QTreeWidget* view = TreeOf(this)) view->setColumnWidth(column, width_pixels);
}

int ListView::InsertItem(int index, std::string_view text, int image) {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr) return -1;
  detail::Quiet quiet(impl_);
  int count = view->topLevelItemCount();
  if (index < 0 || index > count) index = count;
  auto* item = new QTreeWidgetItem();
  item->setText(0, ToQ(text));
  item->setIcon(0, detail::ImageListIcon(impl_->images, image));
  item->setData(0, detail::kItemDataRole, QVariant::fromValue<qulonglong>(0));
  if (impl_->style & style::kCheckBoxes) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
  }
  view->insertTopLevelItem(index, item);
  // Rows from the new one on move down, and the remembered row with them: 2 becomes 3 after an
  // insert at 1. Without this the next selection change would be compared with the wrong row. -1
  // is below any index here and stays.
  if (impl_->selected_row >= index) ++impl_->selected_row;
  return index;
}

bool ListView::SetItemText(int index, int column, std::string_view text) {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr || index < 0 || index >= view->topLevelItemCount() || column < 0) return false;
  view->topLevelItem(index)->setText(column, ToQ(text));
  return true;
}

std::string ListView::GetItemText(int index, int column) const {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr || index < 0 || index >= view->topLevelItemCount() || column < 0) return {};
  return FromQ(view->topLevelItem(index)->text(column));
}

bool ListView::SetItemImage(int index, int image) {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr || index < 0 || index >= view->topLevelItemCount()) return false;
  view->topLevelItem(index)->setIcon(0, detail::ImageListIcon(impl_->images, image));
  return true;
}

bool ListView::DeleteItem(int index) {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr || index < 0 || index >= view->topLevelItemCount()) return false;
  detail::Quiet quiet(impl_);
  delete view->takeTopLevelItem(index);
  // Rows below the deleted one move up, and the remembered row with them: 4 becomes 3 when row 1
  // goes.
  if (impl_->selected_row == index) {
    impl_->selected_row = -1;
  } else if (impl_->selected_row > index) {
    --impl_->selected_row;
  }
  return true;
}

void ListView::DeleteAllItems() {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr) return;
  detail::Quiet quiet(impl_);
  view->clear();
  impl_->selected_row = -1;
}

int ListView::GetItemCount() const {
  QTreeWidget* view = TreeOf(this);
  return view != nullptr ? view->topLevelItemCount() : 0;
}

bool ListView::SetItemData(int index, uint64_t data) {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr || index < 0 || index >= view->topLevelItemCount()) return false;
  view->topLevelItem(index)->setData(0, detail::kItemDataRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

uint64_t ListView::GetItemData(int index) const {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr || index < 0 || index >= view->topLevelItemCount()) return 0;
  return view->topLevelItem(index)->data(0, detail::kItemDataRole).toULongLong();
}

int ListView::GetNextSelected(int start) const {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr) return -1;
  // Starts behind `start`, so -1 begins at row 0, and passing each result back in walks through
  // the selected rows until -1 comes.
  for (int i = std::max(start + 1, 0); i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->isSelected()) return i;
  return -1;
}

bool ListView::SetSelected(int index, bool selected) {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr || index < 0 || index >= view->topLevelItemCount()) return false;
  QTreeWidgetItem* item = view->topLevelItem(index);
  // In single selection the row replaces the old choice; in multiple selection it is added to it.
  if (selected) {
    // The program's control notifies selections made by code too.
    view->setCurrentItem(item, 0,
                         view->selectionMode() == QAbstractItemView::SingleSelection
                             ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                             : QItemSelectionModel::Select | QItemSelectionModel::Rows);
  } else {
    item->setSelected(false);
  }
  return true;
}

int ListView::GetSelectedCount() const {
  QTreeWidget* view = TreeOf(this);
  return view != nullptr ? static_cast<int>(view->selectedItems().size()) : 0;
}

bool ListView::SetCheck(int index, bool checked) {
  QTreeWidget* view = TreeOf(this);
  if (view == nullptr || index < 0 || index >= view->topLevelItemCount()) return false;
  // Sends nothing even without a Quiet, since Connect listens to item changes for trees and not
  // for lists.
  view->topLevelItem(index)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  return true;
}

bool ListView::GetCheck(int index) const {
  QTreeWidget* view = TreeOf(this);
  return view != nullptr && index >= 0 && index < view->topLevelItemCount() &&
         view->topLevelItem(index)->checkState(0) == Qt::Checked;
}

void ListView::EnsureVisible(int index) {
  QTreeWidget* view = TreeOf(this);
  if (view != nullptr && index >= 0 && index < view->topLevelItemCount()) view->scrollToItem(view->topLevelItem(index));
}

// --- Progress bar ----------------------------------------------------------

void ProgressBar::SetRange(int low, int high) {
  if (auto* bar = As<QProgressBar>(this)) bar->setRange(low, std::max(low, high));
}
void ProgressBar::GetRange(int* low, int* high) const {
  auto* bar = As<QProgressBar>(this);
  if (low != nullptr) *low = bar != nullptr ? bar->minimum() : 0;
  if (high != nullptr) *high = bar != nullptr ? bar->maximum() : 0;
}
void ProgressBar::SetPos(int position) {
  // Qt ignores a value outside the range; clamped, it gives an empty or a full bar instead.
  if (auto* bar = As<QProgressBar>(this)) bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}
int ProgressBar::GetPos() const {
  auto* bar = As<QProgressBar>(this);
  // After a range change Qt can hold a value below the minimum, which means no progress yet; it is
  // reported as the minimum.
  return bar != nullptr ? std::max(bar->value(), bar->minimum()) : 0;
}
void ProgressBar::SetStep(int step) { impl_->step = step; }
void ProgressBar::RepaintNow() {
  // Paints at once instead of waiting for the event loop, so that long work on the GUI thread can
  // show its progress.
  if (auto* bar = As<QProgressBar>(this)) bar->repaint();
}
void ProgressBar::StepIt() {
  auto* bar = As<QProgressBar>(this);
  if (bar == nullptr) return;
  int next = GetPos() + impl_->step;
  // Past the end the rest carries over to the start: from 0 to 100 with step 10, 95 gives 105 and
  // so 5. A step longer than the range could still land beyond it, and a negative one below it,
  // hence the clamp.
  if (next > bar->maximum()) next = bar->minimum() + (next - bar->maximum());
  bar->setValue(std::clamp(next, bar->minimum(), bar->maximum()));
}

// --- Tab control -----------------------------------------------------------

namespace {
// Run after tabs are added or removed, since the bar's height comes from its tabs and the frame
// begins where the bar ends.
void FitTabs(detail::ControlImpl* control) {
  if (auto* frame = dynamic_cast<detail::TabFrame*>(control->widget.data())) frame->FitBar();
}
}  // namespace

void TabControl::SetImageList(const ImageList* images) { impl_->images = images; }

int TabControl::InsertItem(int index, std::string_view text, int image) {
  QTabBar* bar = detail::TabBarOf(impl_->widget.data());
  if (bar == nullptr) return -1;
  // Qt makes the first tab of an empty bar current by itself; the window is not told of that.
  detail::Quiet quiet(impl_);
  // Qt appends when the index is out of range, so the returned index can differ from the one
  // given.
  const int inserted = bar->insertTab(index, detail::ImageListIcon(impl_->images, image), ToQ(text));
  FitTabs(impl_);
  return inserted;
}
bool TabControl::DeleteItem(int index) {
  QTabBar* bar = detail::TabBarOf(impl_->widget.data());
  if (bar == nullptr || index < 0 || index >= bar->count()) return false;
  detail::Quiet quiet(impl_);
  bar->removeTab(index);
  FitTabs(impl_);
  return true;
}
void TabControl::DeleteAllItems() {
  QTabBar* bar = detail::TabBarOf(impl_->widget.data());
  if (bar == nullptr) return;
  detail::Quiet quiet(impl_);
  while (bar->count() > 0) bar->removeTab(0);
  FitTabs(impl_);
}
int TabControl::GetItemCount() const {
  QTabBar* bar = detail::TabBarOf(impl_->widget.data());
  return bar != nullptr ? bar->count() : 0;
}
int TabControl::GetCurSel() const {
  QTabBar* bar = detail::TabBarOf(impl_->widget.data());
  return bar != nullptr ? bar->currentIndex() : -1;
}
bool TabControl::SetCurSel(int index) {
  QTabBar* bar = detail::TabBarOf(impl_->widget.data());
  if (bar == nullptr || index < 0 || index >= bar->count()) return false;
  // Neither the question nor the report reaches the window: the first comes from a mouse press,
  // and the second is silenced here.
  detail::Quiet quiet(impl_);
  bar->setCurrentIndex(index);
  return true;
}
std::string TabControl::GetItemText(int index) const {
  QTabBar* bar = detail::TabBarOf(impl_->widget.data());
  return bar != nullptr ? FromQ(bar->tabText(index)) : std::string();
}

// --- Spin button -----------------------------------------------------------

void SpinButton::SetRange(int low, int high) {
  // `low` may be above `high`, which turns the direction of the arrows round, as Step shows. The
  // position is pulled into the new range, but the buddy's text is not rewritten; SetPos does
  // that.
  impl_->low = low;
  impl_->high = high;
  impl_->pos = std::clamp(impl_->pos, std::min(low, high), std::max(low, high));
}
void SpinButton::GetRange(int* low, int* high) const {
  if (low != nullptr) *low = impl_->low;
  if (high != nullptr) *high = impl_->high;
}
void SpinButton::SetPos(int position) {
  impl_->pos = std::clamp(position, std::min(impl_->low, impl_->high), std::max(impl_->low, impl_->high));
  detail::ShowSpinPosition(impl_);
}
void SpinButton::SetAccelerations(std::vector<SpinAcceleration> accelerations) {
  impl_->spin_accelerations = std::move(accelerations);
}
int SpinButton::GetPos() const {
  // The buddy's number when it holds one: the user may have typed it.
  if (impl_->buddy != nullptr) {
    std::string text = impl_->buddy->GetText();
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number. In a range of 0 to 100, "250" gives 100, while "12a", " 5"
    // or an empty field gives the stored position. The typed value is returned, not stored.
    if (error == std::errc() && end == text.data() + text.size() && !text.empty())
      return std::clamp(value, std::min(impl_->low, impl_->high), std::max(impl_->low, impl_->high));
  }
  return impl_->pos;
}

}  // namespace yk::ui
