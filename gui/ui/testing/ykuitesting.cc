/*
 * Drives the program's windows from tests as a user would, and answers the dialogs that would
 * otherwise wait for a person. Driver finds a control by id, checks that a user could reach it and
 * sends Qt mouse and key events; where a widget was never shown and has no layout, it performs the
 * effect of the click directly. UiTest installs shell hooks and a modal_opened callback in
 * detail::State(), which record calls and take queued answers. Answers and WhenModal actions must
 * therefore be queued before the code that opens the dialog runs, since that call blocks until the
 * dialog ends.
 */
#include "gui/ui/testing/ykuitesting.h"

#include <algorithm>

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QApplication>
#include <QClipboard>
#include <QTextCursor>
#include <QCursor>
#include <QComboBox>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <deque>

#include "gui/ui/frame_impl.h"
#include "gui/ui/internal.h"
#include "gui/ui/line_list_widget.h"

namespace yk::ui::testing {

using detail::FromQ;
using detail::ToQ;

namespace {

// How long a modal window may stay open after its opening was handled before the test fails and
// the window is ended: 20 seconds.
constexpr int kWatchdogMs = 20000;

// These have static storage because QApplication keeps referring to argc and argv for as long as
// it lives, which here is until the test program ends.
int qt_argc = 1;
char qt_arg0[] = "ykuitest";
char* qt_argv[] = {qt_arg0, nullptr};
// One application for the test program: the toolkit cannot be started twice.
Application* application = nullptr;

// --- Finding widgets -------------------------------------------------------

Control* FindControl(Window& window, uint32_t id) {
  if (Control* control = window.Item(id)) return control;
  // A sheet's driver also reaches the controls of its pages, the active first.
  detail::WindowImpl* impl = detail::ImplOf(window);
  if (impl->kind == detail::WindowKind::Sheet) {
    // Pages may use the same control id, so the page in front wins. A negative active_page means
    // there is none, and the search goes straight to all pages.
    if (impl->active_page >= 0) {
      if (Control* control = impl->pages[static_cast<size_t>(impl->active_page)]->Item(id)) return control;
    }
    for (PropertyPage* page : impl->pages)
      if (Control* control = page->Item(id)) return control;
  }
  return nullptr;
}

QWidget* WidgetFor(Window& window, uint32_t id) {
  Control* control = FindControl(window, id);
  // Null stands both for an unknown id and for a control that has no widget, and the callers treat
  // the two alike.
  return control != nullptr ? control->impl()->widget.data() : nullptr;
}

// Where keys for a control go: a combo box's edit field, else the control.
QWidget* KeyTarget(QWidget* widget) {
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (combo->lineEdit() != nullptr) return combo->lineEdit();
  }
  return widget;
}

// A user can reach a control that is enabled and not hidden (its window
// may be a hidden one: such dialogs are driven as well).
bool Usable(QWidget* widget) {
  if (widget == nullptr || !widget->isEnabled()) return false;
  // Walks up to the window but does not test the window itself. isHidden() reports an explicit
  // hide, whereas isVisible() would also be false for everything in a window not yet shown.
  for (QWidget* w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget())
    if (w->isHidden()) return false;
  return true;
}

// Stricter than Usable: the window and all parents must be on screen as well. It decides between
// real mouse events and the direct route.
bool Shown(QWidget* widget) { return widget != nullptr && widget->isVisible(); }

Qt::KeyboardModifiers ModifiersOf(uint16_t modifiers) {
  Qt::KeyboardModifiers result;
  if (modifiers & resources::key::kShift) result |= Qt::ShiftModifier;
  if (modifiers & resources::key::kControl) result |= Qt::ControlModifier;
  if (modifiers & resources::key::kAlt) result |= Qt::AltModifier;
  return result;
}

Qt::Key QtKeyOf(uint16_t code) {
  namespace key = resources::key;
  // Qt numbers the capital letters and digits by their character codes, so these values pass
  // through unchanged.
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return static_cast<Qt::Key>(code);
  // Both ranges run without gaps, so the distance from F1 carries over: kF1 + 4 becomes
  // Qt::Key_F5.
  if (code >= key::kF1 && code <= key::kF12) return static_cast<Qt::Key>(Qt::Key_F1 + (code - key::kF1));
  switch (code) {
    case key::kBack: return Qt::Key_Backspace;
    case key::kTab: return Qt::Key_Tab;
    case key::kReturn: return Qt::Key_Return;
    case key::kEscape: return Qt::Key_Escape;
    case key::kSpace: return Qt::Key_Space;
    case key::kPrior: return Qt::Key_PageUp;
    case key::kNext: return Qt::Key_PageDown;
    case key::kEnd: return Qt::Key_End;
    case key::kHome: return Qt::Key_Home;
    case key::kLeft: return Qt::Key_Left;
    case key::kUp: return Qt::Key_Up;
    case key::kRight: return Qt::Key_Right;
    case key::kDown: return Qt::Key_Down;
    case key::kInsert: return Qt::Key_Insert;
    case key::kDelete: return Qt::Key_Delete;
    default: return Qt::Key_unknown;
  }
}

// Walks down one level for each part between slashes: "A/B" finds the top-level item "A", then its
// child "B". Among siblings with the same text the first wins, and an item whose own text holds a
// '/' cannot be found. Any part without a match gives null.
QTreeWidgetItem* ItemAtPath(QTreeWidget* tree, std::string_view path) {
  QString rest = ToQ(path);
  QStringList parts = rest.split(QLatin1Char('/'));
  QTreeWidgetItem* found = nullptr;
  for (const QString& part : parts) {
    int count = found != nullptr ? found->childCount() : tree->topLevelItemCount();
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < count && next == nullptr; ++i) {
      QTreeWidgetItem* item = found != nullptr ? found->child(i) : tree->topLevelItem(i);
      if (item->text(0) == part) next = item;
    }
    if (next == nullptr) return nullptr;
    found = next;
  }
  return found;
}

// The reverse of ItemAtPath: climbs to the root and puts each text in front, so child "B" of "A"
// gives "A/B". Null gives an empty string.
QString PathOf(QTreeWidgetItem* item) {
  QStringList parts;
  for (; item != nullptr; item = item->parent()) parts.prepend(item->text(0));
  return parts.join(QLatin1Char('/'));
}

// A parent is listed before its children and siblings keep their order, so the result reads like
// the fully expanded tree, whatever is collapsed.
void CollectPaths(QTreeWidgetItem* item, std::vector<std::string>* paths) {
  paths->push_back(FromQ(PathOf(item)));
  for (int i = 0; i < item->childCount(); ++i) CollectPaths(item->child(i), paths);
}

// Clicks a point of an item view, or (when the view was never shown and
// has no layout) does what the click would.
void ClickItem(QAbstractItemView* view, QTreeWidgetItem* tree_item, QListWidgetItem* list_item, bool twice,
               Qt::KeyboardModifiers modifiers = {}) {
  QRect rect;
  // Exactly one of the two items must be given, and it decides the cast of `view`. The item is
  // scrolled into view before its rectangle is read, since scrolling moves it.
  if (tree_item != nullptr) {
    auto* tree = static_cast<QTreeWidget*>(view);
    tree->scrollToItem(tree_item);
    rect = tree->visualItemRect(tree_item);
  } else {
    auto* list = static_cast<QListWidget*>(view);
    list->scrollToItem(list_item);
    rect = list->visualItemRect(list_item);
  }
  if (Shown(view) && rect.isValid()) {
    QPoint at = rect.center();
    // Stays near the start of the item, since its rectangle can be far wider than its text: a
    // width of 300 gives left + 20, a width of 30 gives left + 15.
    if (tree_item != nullptr) at.setX(rect.left() + std::min(rect.width() / 2, 20));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
    // A double-click from a real mouse follows a first click, so handlers of the single click run
    // here before those of the double one.
    if (twice) QTest::mouseDClick(view->viewport(), Qt::LeftButton, modifiers, at);
    return;
  }
  if (auto* tree = qobject_cast<QTreeWidget*>(view)) {
    tree->setCurrentItem(tree_item);
    if (twice) emit tree->itemDoubleClicked(tree_item, 0);
  } else if (auto* list = qobject_cast<QListWidget*>(view)) {
    if (modifiers & Qt::ControlModifier) {
      // Ctrl flips this item and leaves the others alone; the plain case below makes it the only
      // selected one.
      list_item->setSelected(!list_item->isSelected());
    } else {
      list->setCurrentItem(list_item, QItemSelectionModel::ClearAndSelect);
    }
    if (twice) emit list->itemDoubleClicked(list_item);
  }
}

// Stands for pressing Enter in the box. The lists keep the button order ShowBox uses, so
// default_button means the same in both: for YesNoCancel, 1 gives IDNO.
int DefaultAnswer(const BoxRequest& box) {
  std::vector<int> results;
  switch (box.buttons) {
    case BoxButtons::Ok: results = {IDOK}; break;
    case BoxButtons::OkCancel: results = {IDOK, IDCANCEL}; break;
    case BoxButtons::AbortRetryIgnore: results = {IDABORT, IDRETRY, IDIGNORE}; break;
    case BoxButtons::YesNoCancel: results = {IDYES, IDNO, IDCANCEL}; break;
    case BoxButtons::YesNo: results = {IDYES, IDNO}; break;
    case BoxButtons::RetryCancel: results = {IDRETRY, IDCANCEL}; break;
  }
  size_t position = box.default_button >= 0 ? static_cast<size_t>(box.default_button) : 0;
  // A position outside the box falls back to the first button: 5 in a YesNo box gives IDYES.
  return results[position < results.size() ? position : 0];
}

}  // namespace

// --- Driver: state ---------------------------------------------------------

bool Driver::Exists(uint32_t id) const { return FindControl(*window_, id) != nullptr; }

bool Driver::IsEnabled(uint32_t id) const {
  QWidget* widget = WidgetFor(*window_, id);
  return widget != nullptr && widget->isEnabled();
}

bool Driver::IsVisible(uint32_t id) const { return Shown(WidgetFor(*window_, id)); }

bool Driver::HasFocus(uint32_t id) const {
  QWidget* widget = WidgetFor(*window_, id);
  if (widget == nullptr) return false;
  // Asks the window for its own focus widget, not the application for the active one, so the
  // answer also holds for a window that is hidden or not active.
  QWidget* focus = widget->window()->focusWidget();
  // The focus may sit on an inner widget, such as the edit field of a combo box, and that counts
  // as the control having it.
  return focus != nullptr && (focus == widget || widget->isAncestorOf(focus));
}

std::string Driver::Text(uint32_t id) const {
  Control* control = FindControl(*window_, id);
  return control != nullptr ? control->GetText() : std::string();
}

int Driver::Check(uint32_t id) const {
  auto* button = qobject_cast<QAbstractButton*>(WidgetFor(*window_, id));
  // A control that is missing or is not a button gives 0, the same as an unchecked one; Exists
  // tells them apart.
  return button != nullptr && button->isChecked() ? 1 : 0;
}

std::pair<int, int> Driver::Selection(uint32_t id) const {
  auto* edit = dynamic_cast<Edit*>(FindControl(*window_, id));
  int start = 0, end = 0;
  // For a control that is not an edit field both ends stay 0, which also is what a caret at the
  // start gives.
  if (edit != nullptr) edit->GetSel(&start, &end);
  return {start, end};
}

std::vector<std::string> Driver::Items(uint32_t id) const {
  std::vector<std::string> items;
  if (auto* list = dynamic_cast<ListControl*>(FindControl(*window_, id))) {
    for (int i = 0; i < list->GetCount(); ++i) items.push_back(list->GetItemText(i));
  }
  return items;
}

int Driver::CurSel(uint32_t id) const {
  // A line list is asked through its own type first; a control that is neither kind gives -1.
  if (auto* lines = dynamic_cast<LineList*>(FindControl(*window_, id))) return static_cast<int>(lines->GetCurSel());
  auto* list = dynamic_cast<ListControl*>(FindControl(*window_, id));
  return list != nullptr ? list->GetCurSel() : -1;
}

std::vector<int> Driver::SelectedItems(uint32_t id) const {
  // A list box can have several items selected and reports them itself. Other lists give their one
  // current item, or nothing when CurSel is negative.
  if (auto* list = dynamic_cast<ListBox*>(FindControl(*window_, id))) return list->GetSelItems();
  int single = CurSel(id);
  return single >= 0 ? std::vector<int>{single} : std::vector<int>{};
}

std::vector<std::string> Driver::TreePaths(uint32_t id) const {
  std::vector<std::string> paths;
  if (auto* tree = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id))) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) CollectPaths(tree->topLevelItem(i), &paths);
  }
  return paths;
}

std::string Driver::TreeSelection(uint32_t id) const {
  auto* tree = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  return tree != nullptr && tree->currentItem() != nullptr ? FromQ(PathOf(tree->currentItem())) : std::string();
}

TreeItem Driver::FindTreeItem(uint32_t id, std::string_view path) const {
  Control* control = FindControl(*window_, id);
  auto* tree = control != nullptr ? qobject_cast<QTreeWidget*>(control->impl()->widget.data()) : nullptr;
  // 0 is the answer for a missing control or one that is not a tree, and no item is looked up
  // then.
  if (tree == nullptr) return 0;
  return control->impl()->IdOfTreeItem(ItemAtPath(tree, path));
}

std::vector<std::vector<std::string>> Driver::Rows(uint32_t id) const {
  std::vector<std::vector<std::string>> rows;
  if (auto* view = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id))) {
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < view->columnCount(); ++c) row.push_back(FromQ(view->topLevelItem(i)->text(c)));
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

int Driver::ProgressPos(uint32_t id) const {
  auto* bar = dynamic_cast<ProgressBar*>(FindControl(*window_, id));
  return bar != nullptr ? bar->GetPos() : -1;
}

int Driver::TabIndex(uint32_t id) const {
  auto* tab = dynamic_cast<TabControl*>(FindControl(*window_, id));
  return tab != nullptr ? tab->GetCurSel() : -1;
}

// --- Driver: input ---------------------------------------------------------

// Where a click lands: the middle, but a check box or radio button takes
// clicks on its box and text only, which start at its left.
QPoint ClickPoint(QWidget* widget) {
  // A check box 200 wide is clicked at x = 8, one only 10 wide at x = 5, so the point stays inside
  // even a very narrow widget.
  if (qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr)
    return QPoint(std::min(8, widget->width() / 2), widget->height() / 2);
  return widget->rect().center();
}

bool Driver::Click(uint32_t id) {
  QWidget* widget = WidgetFor(*window_, id);
  // False means that a user could not have clicked. True says only that the click was sent, not
  // that it had any effect.
  if (!Usable(widget)) return false;
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, ClickPoint(widget));
  return true;
}

bool Driver::PointAtChar(uint32_t id, int index) {
  QWidget* widget = WidgetFor(*window_, id);
  if (widget == nullptr || !widget->isVisible()) return false;
  QPoint at;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    QTextCursor cursor(edit->document());
    // The document's count includes its closing paragraph mark, so "abc" counts 4 and allows
    // positions 0 to 3. Clamping keeps the cursor valid for any index, and position 3 is the end
    // of the text.
    cursor.setPosition(std::clamp(index, 0, edit->document()->characterCount() - 1));
    const QRect rect = edit->cursorRect(cursor);
    // cursorRect() is given in the viewport's coordinates, so the viewport and not the edit itself
    // must do the mapping.
    at = edit->viewport()->mapToGlobal(QPoint(rect.left(), rect.center().y()));
  } else {
    return false;
  }
  // Only the pointer moves. No button is pressed and the caret stays where it was.
  QCursor::setPos(at);
  return true;
}

bool Driver::DoubleClick(uint32_t id) {
  QWidget* widget = WidgetFor(*window_, id);
  if (!Usable(widget)) return false;
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, ClickPoint(widget));
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, ClickPoint(widget));
  return true;
}

bool Driver::Type(uint32_t id, std::string_view text) {
  QWidget* widget = WidgetFor(*window_, id);
  if (!Usable(widget)) return false;
  QWidget* target = KeyTarget(widget);
  target->setFocus(Qt::OtherFocusReason);
  // Goes by whole code points: a character outside the basic plane is two units in a QString and
  // would otherwise arrive as two broken halves.
  for (char32_t code : ToQ(text).toUcs4()) {
    switch (code) {
      case '\b': QTest::keyClick(target, Qt::Key_Backspace); break;
      // These act as keys, not as characters: Return may press a default button, and Tab may move
      // the focus. The remaining keys still go to the first target.
      case '\n': QTest::keyClick(target, Qt::Key_Return); break;
      case '\t': QTest::keyClick(target, Qt::Key_Tab); break;
      default:
        if (code < 128) {
          QTest::keyClick(target, static_cast<char>(code));
        } else {
          // keyClick with a char handles only ASCII, so other characters are sent as a key event
          // that carries their text and no key code.
          QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString::fromUcs4(&code, 1), Qt::NoModifier);
        }
        break;
    }
  }
  return true;
}

bool Driver::Key(uint32_t id, uint16_t key, uint16_t modifiers) {
  QWidget* target = nullptr;
  // Id 0 addresses the window: the key goes to the widget that has its focus, or to the window's
  // widget when none has. This path makes no Usable check and does not move the focus.
  if (id == 0) {
    QWidget* top = detail::WidgetOf(*window_);
    target = top != nullptr ? (top->window()->focusWidget() != nullptr ? top->window()->focusWidget() : top) : nullptr;
  } else {
    QWidget* widget = WidgetFor(*window_, id);
    if (!Usable(widget)) return false;
    target = KeyTarget(widget);
    target->setFocus(Qt::OtherFocusReason);
  }
  if (target == nullptr) return false;
  QTest::keyClick(target, QtKeyOf(key), ModifiersOf(modifiers));
  return true;
}

bool Driver::Clear(uint32_t id) {
  QWidget* widget = WidgetFor(*window_, id);
  if (!Usable(widget)) return false;
  QWidget* target = KeyTarget(widget);
  target->setFocus(Qt::OtherFocusReason);
  // Selects everything and deletes it by keyboard, so the control handles it as a user's edit and
  // sends the notices that go with one.
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_Delete);
  return true;
}

bool Driver::Paste(uint32_t id, std::string_view text) {
  QWidget* widget = WidgetFor(*window_, id);
  if (!Usable(widget)) return false;
  // Replaces the clipboard and leaves the text there, so later steps of the same test find it.
  QApplication::clipboard()->setText(ToQ(text));
  QWidget* target = KeyTarget(widget);
  target->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
  return true;
}

bool Driver::Drop(uint32_t id, std::string_view text) {
  QWidget* widget = WidgetFor(*window_, id);
  if (!Usable(widget)) return false;
  QWidget* target = KeyTarget(widget);
  // In a text edit the drops arrive at the viewport, the child that covers its text area.
  if (auto* edit = qobject_cast<QPlainTextEdit*>(target)) target = edit->viewport();
  QMimeData mime;
  mime.setText(ToQ(text));
  QPointF at = QPointF(target->rect().center());
  // Enter, move and drop come in the order of a real drag, because a widget decides on the first
  // two whether it takes the data. sendEvent returns only after handling, so the local `mime`
  // lives long enough.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // Unlike most of the input methods, the answer here tells whether the control took the drop.
  return drop.isAccepted();
}

bool Driver::Choose(uint32_t id, int index) {
  QWidget* widget = WidgetFor(*window_, id);
  if (!Usable(widget)) return false;
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (index < 0 || index >= combo->count()) return false;
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated(), which Qt keeps for a choice made by the user, so
    // it is emitted here. That also happens when the index was already the current one, as with a
    // real choice.
    emit combo->activated(index);
    return true;
  }
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    if (index < 0 || index >= list->count()) return false;
    ClickItem(list, nullptr, list->item(index), false);
    return true;
  }
  return false;
}

bool Driver::ChooseText(uint32_t id, std::string_view text) {
  std::vector<std::string> items = Items(id);
  // With equal texts the first item is chosen. The comparison is exact, including case and spaces.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return Choose(id, static_cast<int>(i));
  return false;
}

bool Driver::ToggleItem(uint32_t id, int index) {
  auto* list = qobject_cast<QListWidget*>(WidgetFor(*window_, id));
  // The order of the tests matters: a failed cast gives null, Usable rejects null, and only then
  // is list->count() called.
  if (!Usable(list) || index < 0 || index >= list->count()) return false;
  ClickItem(list, nullptr, list->item(index), false, Qt::ControlModifier);
  return true;
}

bool Driver::DoubleClickItem(uint32_t id, int index) {
  auto* list = qobject_cast<QListWidget*>(WidgetFor(*window_, id));
  if (!Usable(list) || index < 0 || index >= list->count()) return false;
  ClickItem(list, nullptr, list->item(index), true);
  return true;
}

bool Driver::ClickTreeItem(uint32_t id, std::string_view path) {
  auto* tree = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  QTreeWidgetItem* item = tree != nullptr ? ItemAtPath(tree, path) : nullptr;
  if (!Usable(tree) || item == nullptr) return false;
  ClickItem(tree, item, nullptr, false);
  return true;
}

bool Driver::DoubleClickTreeItem(uint32_t id, std::string_view path) {
  auto* tree = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  QTreeWidgetItem* item = tree != nullptr ? ItemAtPath(tree, path) : nullptr;
  if (!Usable(tree) || item == nullptr) return false;
  ClickItem(tree, item, nullptr, true);
  return true;
}

bool Driver::RightClickTreeItem(uint32_t id, std::string_view path) {
  auto* tree = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  QTreeWidgetItem* item = tree != nullptr ? ItemAtPath(tree, path) : nullptr;
  if (!Usable(tree) || item == nullptr) return false;
  tree->scrollToItem(item);
  QRect rect = tree->visualItemRect(item);
  // Asks for the context menu by signal, without a mouse event, so the click itself selects
  // nothing. An item without a layout gives the point (0, 0).
  emit tree->customContextMenuRequested(rect.isValid() ? rect.center() : QPoint(0, 0));
  return true;
}

bool Driver::ExpandTreeItem(uint32_t id, std::string_view path, bool expand) {
  auto* tree = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  QTreeWidgetItem* item = tree != nullptr ? ItemAtPath(tree, path) : nullptr;
  if (!Usable(tree) || item == nullptr) return false;
  item->setExpanded(expand);
  return true;
}

namespace {
// A click of `button` on line `row` of a line list, scrolled into view first.
bool ClickLine(QWidget* widget, int row, Qt::MouseButton button) {
  auto* list = dynamic_cast<detail::LineListWidget*>(widget);
  // The negative test must precede the cast: -1 turned into a size_t would be a huge number, and
  // the meaning of the comparison would rest on that alone.
  if (list == nullptr || !Usable(list) || row < 0 || static_cast<size_t>(row) >= list->count) return false;
  if (!Shown(list)) {
    // Never shown: no lines on screen; the choice as a click makes it.
    list->Select(row, true);
    // No mouse event reaches the list on this path, so the right-click notice is built here and
    // sent to the control, after the line was chosen.
    if (button == Qt::RightButton) {
      if (detail::ControlImpl* control = list->control()) {
        NotifyInfo info{NotifyCode::ListRightClick};
        info.index = row;
        control->Notify(info);
      }
    }
    return true;
  }
  // Lines top to top + visible_lines - 1 are on screen: with top 10 and 5 visible, rows 10 to 14
  // are left in place and row 15 is brought into view first. LineRect is read afterwards, when the
  // position is final.
  if (row < list->top() || row >= list->top() + list->visible_lines()) list->Select(row, false);
  const QPoint at = list->LineRect(row).center();
  QTest::mousePress(list->viewport(), button, Qt::NoModifier, at);
  QTest::mouseRelease(list->viewport(), button, Qt::NoModifier, at);
  return true;
}
}  // namespace

bool Driver::ClickRow(uint32_t id, int row) {
  // A line list has its own widget type, not a QTreeWidget, so it must branch off before the cast
  // below, which would give null for it.
  if (dynamic_cast<LineList*>(FindControl(*window_, id)) != nullptr)
    return ClickLine(WidgetFor(*window_, id), row, Qt::LeftButton);
  auto* view = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  if (!Usable(view) || row < 0 || row >= view->topLevelItemCount()) return false;
  ClickItem(view, view->topLevelItem(row), nullptr, false);
  return true;
}

bool Driver::ToggleRow(uint32_t id, int row) {
  auto* view = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  if (!Usable(view) || row < 0 || row >= view->topLevelItemCount()) return false;
  ClickItem(view, view->topLevelItem(row), nullptr, false, Qt::ControlModifier);
  return true;
}

bool Driver::DoubleClickRow(uint32_t id, int row) {
  auto* view = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  if (!Usable(view) || row < 0 || row >= view->topLevelItemCount()) return false;
  ClickItem(view, view->topLevelItem(row), nullptr, true);
  return true;
}

bool Driver::RightClickRow(uint32_t id, int row) {
  if (dynamic_cast<LineList*>(FindControl(*window_, id)) != nullptr)
    return ClickLine(WidgetFor(*window_, id), row, Qt::RightButton);
  auto* view = qobject_cast<QTreeWidget*>(WidgetFor(*window_, id));
  if (!Usable(view) || row < 0 || row >= view->topLevelItemCount()) return false;
  // The row is not scrolled to first, so the point may lie outside the visible part; the handler
  // of the signal still receives the row's own position.
  QRect rect = view->visualItemRect(view->topLevelItem(row));
  emit view->customContextMenuRequested(rect.isValid() ? rect.center() : QPoint(0, 0));
  return true;
}

bool Driver::ClickTab(uint32_t id, int index) {
  // A tab control's widget holds its bar.
  QWidget* widget = WidgetFor(*window_, id);
  // Looks at direct children only, so a tab bar deeper inside the control's contents is not taken
  // for its own.
  QTabBar* bar = widget != nullptr ? widget->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!Usable(bar) || index < 0 || index >= bar->count()) return false;
  QRect rect = bar->tabRect(index);
  if (Shown(bar) && rect.isValid()) {
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, rect.center());
    return true;
  }
  // Never shown: no tab geometry; the change as a click makes it.
  NotifyInfo info{NotifyCode::TabSelectionChanging};
  info.index = bar->currentIndex();
  Control* control = FindControl(*window_, id);
  // The owner may refuse the change by a nonzero answer; the tab then stays, yet true is returned
  // because the click was made. Clicking the current tab asks nothing, since nothing would change.
  if (index != bar->currentIndex() && control->impl()->Notify(info)) return true;
  bar->setCurrentIndex(index);
  return true;
}

bool Driver::Spin(uint32_t id, bool up) {
  QWidget* widget = WidgetFor(*window_, id);
  if (!Usable(widget)) return false;
  for (QToolButton* button : widget->findChildren<QToolButton*>()) {
    // The two buttons are told apart by their arrows alone, so the result does not depend on the
    // order in which they were created.
    if (button->arrowType() == (up ? Qt::UpArrow : Qt::DownArrow)) {
      button->click();
      return true;
    }
  }
  return false;
}

bool Driver::SpinHeld(uint32_t id, bool up, uint64_t held_ms) {
  QWidget* widget = WidgetFor(*window_, id);
  if (!Usable(widget)) return false;
  return detail::SpinStepHeld(widget, up, held_ms);
}

// --- Driver: the window ----------------------------------------------------

bool Driver::Cancel() {
  QWidget* top = detail::WidgetOf(*window_);
  if (top == nullptr) return false;
  // The key goes to the top-level window, not to a control. True says that it was sent; the window
  // may still be open afterwards.
  QTest::keyClick(top->window(), Qt::Key_Escape);
  return true;
}

void Driver::Close() { detail::ImplOf(*window_)->CloseRequest(); }

void Driver::Help() {
  QWidget* top = detail::WidgetOf(*window_);
  if (top != nullptr) QTest::keyClick(top->window(), Qt::Key_F1);
}

bool Driver::FireTimer(uint32_t timer_id) {
  // Only a timer the window has at this moment can fire. It fires at once, without waiting for its
  // interval.
  if (!window_->HasTimer(timer_id)) return false;
  detail::ImplOf(*window_)->FireTimer(timer_id);
  return true;
}

bool Driver::ClickPage(int index) {
  detail::WindowImpl* impl = detail::ImplOf(*window_);
  if (impl->kind != detail::WindowKind::Sheet || impl->tabs == nullptr) return false;
  if (index < 0 || index >= impl->tabs->count()) return false;
  impl->tabs->setCurrentIndex(index);
  // A sheet may refuse to leave its page, so the answer comes from the page that is active after
  // the attempt and not from the request.
  return impl->active_page == index;
}

int Driver::ActivePage() const { return detail::ImplOf(*window_)->active_page; }

// --- Driver: frames --------------------------------------------------------

namespace {

// The frame's action of command `id` after its update, null none.
QAction* FrameAction(Window& window, uint32_t id) {
  auto* frame = dynamic_cast<FrameWindow*>(&window);
  if (frame == nullptr || !frame->IsOpen()) return nullptr;
  // Brings the enabled and checked states up to date before the action is handed out. Without it
  // the menu and toolbar queries below would report the state of the last update.
  frame->UpdateCommands();
  FrameWindow::Impl* impl = FrameAccess::Of(*frame);
  auto found = impl->actions.find(id);
  return found != impl->actions.end() ? found->second : nullptr;
}

// An action knows the widgets it was added to; one that sits only on the toolbar has no menu among
// them and gives false.
bool InMenuBar(QAction* action) {
  for (QObject* object : action->associatedObjects())
    if (qobject_cast<QMenu*>(object) != nullptr) return true;
  return false;
}

// The toolbar button of command `id`, null none.
QToolButton* ToolButtonOf(Window& window, uint32_t id) {
  QAction* action = FrameAction(window, id);
  // The unchecked cast holds because FrameAction returns an action only for a window that is a
  // FrameWindow.
  FrameWindow::Impl* impl = action != nullptr ? FrameAccess::Of(static_cast<FrameWindow&>(window)) : nullptr;
  if (impl == nullptr || !impl->toolbar) return nullptr;
  return qobject_cast<QToolButton*>(impl->toolbar->widgetForAction(action));
}

}  // namespace

bool Driver::ChooseMenuItem(uint32_t id) {
  QAction* action = FrameAction(*window_, id);
  // Disabled commands are refused here, since the menu would not let a user pick them.
  if (action == nullptr || !InMenuBar(action) || !action->isEnabled()) return false;
  action->trigger();
  return true;
}

bool Driver::IsMenuItemEnabled(uint32_t id) const {
  QAction* action = FrameAction(*window_, id);
  return action != nullptr && InMenuBar(action) && action->isEnabled();
}

bool Driver::IsMenuItemChecked(uint32_t id) const {
  QAction* action = FrameAction(*window_, id);
  return action != nullptr && InMenuBar(action) && action->isChecked();
}

bool Driver::ClickToolButton(uint32_t id) {
  QToolButton* button = ToolButtonOf(*window_, id);
  // Asks whether the toolbar would be visible if its window were, so a hidden toolbar is refused
  // while a frame that was never shown can still be driven.
  if (button == nullptr || !button->isEnabled() || !button->parentWidget()->isVisibleTo(button->window())) return false;
  if (Shown(button)) {
    QTest::mouseClick(button, Qt::LeftButton);
  } else {
    button->click();
  }
  return true;
}

bool Driver::IsToolButtonEnabled(uint32_t id) const {
  QToolButton* button = ToolButtonOf(*window_, id);
  return button != nullptr && button->isEnabled();
}

bool Driver::IsToolButtonChecked(uint32_t id) const {
  QToolButton* button = ToolButtonOf(*window_, id);
  return button != nullptr && button->isChecked();
}

bool Driver::IsToolButtonShown(uint32_t id) const {
  QToolButton* button = ToolButtonOf(*window_, id);
  if (button == nullptr || !button->isVisible()) return false;
  // Inside the toolbar's own rectangle: buttons that do not fit go to its
  // overflow menu and hide.
  const QRect bar = button->parentWidget()->rect();
  // A button that sticks out even partly gives false: in a bar 100 wide, one from x = 90 with a
  // width of 23 is not counted as shown.
  return bar.contains(button->geometry());
}

bool Driver::HasToolButtonPicture(uint32_t id) const {
  QToolButton* button = ToolButtonOf(*window_, id);
  if (button == nullptr || button->icon().isNull()) return false;
  const QImage picture = button->icon().pixmap(16, 16).toImage();
  // An icon can be non-null and still draw nothing, so the pixels are searched for one that is not
  // fully transparent.
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (qAlpha(picture.pixel(x, y)) != 0) return true;
  return false;
}

std::string Driver::ToolTip(uint32_t id) const {
  QToolButton* button = ToolButtonOf(*window_, id);
  return button != nullptr ? FromQ(button->toolTip()) : std::string();
}

std::vector<uint32_t> Driver::ToolButtons() const {
  auto* frame = dynamic_cast<FrameWindow*>(window_);
  if (frame == nullptr || !frame->IsOpen()) return {};
  return FrameAccess::Of(*frame)->buttons;
}

bool Driver::HoverToolButton(uint32_t id) {
  QToolButton* button = ToolButtonOf(*window_, id);
  if (button == nullptr || !button->isVisible()) return false;
  const QPointF centre = QRectF(button->rect()).center();
  // The event carries the same point three times, in the button's, the window's and the screen's
  // coordinates. The pointer itself does not move.
  QEnterEvent enter(centre, button->mapTo(button->window(), centre), button->mapToGlobal(centre));
  QApplication::sendEvent(button, &enter);
  return true;
}

std::string Driver::PaneText(uint32_t pane) const {
  auto* frame = dynamic_cast<FrameWindow*>(window_);
  if (frame == nullptr) return {};
  // Pane texts are refreshed first, as for the commands, so the text read is the current one.
  frame->UpdateCommands();
  return frame->GetPaneText(pane);
}

Driver::PaneSpace Driver::PaneSpaceOf(uint32_t pane) const {
  auto* frame = dynamic_cast<FrameWindow*>(window_);
  FrameWindow::Impl* impl = frame != nullptr ? FrameAccess::Of(*frame) : nullptr;
  if (impl == nullptr) return {};
  // Layout changes wait in the event queue, so pending ones are carried out now; the geometry read
  // below would otherwise be that of an earlier text or size.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  for (const auto& [id, label] : impl->panes) {
    if (id != pane) continue;
    PaneSpace space;
    space.left = label->geometry().left();
    space.width = label->width();
    // `room` is the width inside the label's margins and `text` the width its text needs, so the
    // text fits when room >= text. An unknown pane gives a default PaneSpace.
    space.room = label->contentsRect().width();
    space.text = label->fontMetrics().horizontalAdvance(label->text());
    space.bar = label->parentWidget() != nullptr ? label->parentWidget()->width() : 0;
    space.shown = detail::FromQ(label->text());
    return space;
  }
  return {};
}

bool Driver::ShowsWhole(uint32_t id, std::string_view text) const {
  QWidget* widget = WidgetFor(*window_, id);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.frame = true;
    // The style is asked for the text part of the box alone, without arrow and frame. `text` need
    // not be the current item, so the widest entry can be tested without choosing it.
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return field.width() >= combo->fontMetrics().horizontalAdvance(detail::ToQ(text));
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // A label is judged by its own text: it must wrap, and be at least as high as the wrapped
    // lines need at its present width.
    return label->wordWrap() && label->height() >= label->heightForWidth(label->width());
  }
  return false;
}

// --- The fixture -----------------------------------------------------------

struct UiTest::Records {
  // Actions wait here by template id. Those for the same id run in the order they were added, one
  // for each window opened.
  std::deque<std::pair<uint32_t, std::function<void(Driver&)>>> actions;
  std::deque<int> box_answers;
  std::deque<std::optional<std::string>> file_answers;
  std::deque<uint32_t> menu_answers;
  std::vector<BoxRequest> boxes;
  std::vector<FileDialogRecord> file_dialogs;
  std::vector<MenuRecord> menus;
  std::vector<BeepKind> beeps;
  std::vector<HelpRecord> help_calls;
  // Keeps loaded libraries alive for the whole test, because the application and the tests hold
  // plain pointers to them.
  std::vector<std::unique_ptr<ResourceLibrary>> libraries;
};

void UiTest::SetUp() {
  yk::testing::InstallationTest::SetUp();
  // Must come before the first Application, since Qt picks its platform when it starts. The final
  // 0 keeps a value already set, so a test can be watched on a real screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (application == nullptr) application = new Application(qt_argc, qt_argv);
  records_ = std::make_shared<Records>();
  // The hooks hold the records weakly, so they do not keep those of a finished test alive; one
  // called after that finds nothing to record and gives its default answer.
  std::weak_ptr<Records> records = records_;
  ShellHooks hooks;
  hooks.message_box = [records](const BoxRequest& box) {
    auto r = records.lock();
    // Used when no answer is queued, so a test needs AnswerBox only where it wants something other
    // than the default button.
    int answer = DefaultAnswer(box);
    if (r) {
      r->boxes.push_back(box);
      if (!r->box_answers.empty()) {
        answer = r->box_answers.front();
        r->box_answers.pop_front();
      }
    }
    return answer;
  };
  hooks.open_file = [records](const OpenFileRequest& request) -> std::optional<std::string> {
    auto r = records.lock();
    // Stays empty when no answer is queued, which the caller sees as a cancelled dialog. The
    // record below keeps the request together with the answer it received.
    std::optional<std::string> answer;
    if (r) {
      if (!r->file_answers.empty()) {
        answer = r->file_answers.front();
        r->file_answers.pop_front();
      }
      r->file_dialogs.push_back({request, answer});
    }
    return answer;
  };
  hooks.popup_menu = [records](uint32_t menu_id, int submenu) -> uint32_t {
    auto r = records.lock();
    uint32_t answer = 0;
    if (r) {
      if (!r->menu_answers.empty()) {
        answer = r->menu_answers.front();
        r->menu_answers.pop_front();
      }
      r->menus.push_back({menu_id, submenu, answer});
    }
    return answer;
  };
  hooks.beep = [records](BeepKind kind) {
    if (auto r = records.lock()) r->beeps.push_back(kind);
  };
  hooks.help = [records](std::string_view file, uint32_t context) {
    if (auto r = records.lock()) r->help_calls.push_back({std::string(file), context});
  };
  SetShellHooks(std::move(hooks));
  detail::State().modal_opened = [records](Window& window) {
    auto r = records.lock();
    if (!r) return;
    // All property sheets answer to the one id kAnyPropertySheet; other windows go by their
    // template.
    uint32_t wanted =
        detail::ImplOf(window)->kind == detail::WindowKind::Sheet ? kAnyPropertySheet : window.template_id();
    for (auto it = r->actions.begin(); it != r->actions.end(); ++it) {
      if (it->first != wanted) continue;
      // The action is moved out and erased before it runs, because it may open another modal
      // window or call WhenModal. Both change the deque, which would invalidate `it` and destroy a
      // function still running.
      auto action = std::move(it->second);
      r->actions.erase(it);
      Driver driver(window);
      action(driver);
      // One opening uses up one action. Leaving is also necessary because erase() has made `it`
      // invalid.
      break;
    }
    // A window left open with nothing more to do would wait for a person.
    QWidget* widget = detail::WidgetOf(window);
    if (widget == nullptr || !window.IsOpen() || detail::ImplOf(window)->ending) return;
    Window* target = &window;
    // The widget is the timer's context, so the check is dropped when the widget is destroyed
    // first.
    QTimer::singleShot(kWatchdogMs, widget, [target, wanted] {
      // The window may have gone in the meantime, so the pointer is looked up among the open
      // windows before it is used.
      if (!detail::IsOpenWindow(target) || detail::ImplOf(*target)->ending) return;
      ADD_FAILURE() << "modal window " << wanted << " stayed open with no action left for it";
      detail::WindowImpl* impl = detail::ImplOf(*target);
      // Ending the window lets the blocked call return, so the test fails with a message instead
      // of hanging.
      impl->EndModal(IDCANCEL);
      impl->ForceEnd(IDCANCEL);
    });
  };
}

void UiTest::TearDown() {
  // An action left over means that an expected window did not open, which would otherwise pass
  // unnoticed, so the test fails and lists the ids.
  if (records_ && !records_->actions.empty()) {
    std::string ids;
    for (auto& [id, action] : records_->actions) ids += " " + std::to_string(id);
    ADD_FAILURE() << "WhenModal actions never ran, for templates:" << ids;
  }
  detail::State().modal_opened = nullptr;
  SetShellHooks({});
  // The application must let go of its library before records_.reset() below destroys it, or it
  // would be left with a dangling pointer.
  if (application != nullptr) application->SetResources(nullptr);
  // A test that quit the program (an applet ending, a frame closing) leaves
  // the one Application quitting, and a quitting program cancels every box
  // and dialog at once: the next test starts with a program that is not
  // ending.
  if (application != nullptr) application->ForgetQuit();
  // Widgets deleted later go now, before the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  records_.reset();
  yk::testing::InstallationTest::TearDown();
}

Application& UiTest::app() { return *application; }

const ResourceLibrary* UiTest::UseResources(std::string_view name) {
  ResourceLibrary::Status status = ResourceLibrary::Status::Ok;
  std::string error;
  std::unique_ptr<ResourceLibrary> library = ResourceLibrary::Load(name, &status, &error);
  if (!library) {
    ADD_FAILURE() << "resource library " << name << " did not load: " << error;
    return nullptr;
  }
  const ResourceLibrary* loaded = library.get();
  // A growing vector moves the owning pointers and not the libraries, so `loaded` and those
  // returned earlier stay valid until TearDown.
  records_->libraries.push_back(std::move(library));
  application->SetResources(loaded);
  return loaded;
}

void UiTest::WhenModal(uint32_t template_id, std::function<void(Driver&)> action) {
  // Only queues the action. Adding A and then B for one template runs A at the first opening and B
  // at the second.
  records_->actions.emplace_back(template_id, std::move(action));
}

size_t UiTest::PendingModalActions() const { return records_->actions.size(); }

// Each call answers one box, in order, and the value is not checked against that box's buttons: a
// queued IDYES is returned from an OK box as well.
void UiTest::AnswerBox(int result) { records_->box_answers.push_back(result); }
void UiTest::AnswerOpenFile(std::optional<std::string> path) { records_->file_answers.push_back(std::move(path)); }
void UiTest::AnswerMenu(uint32_t command) { records_->menu_answers.push_back(command); }

// This refers to the live list, which grows with each box and is emptied by ClearRecords, so an
// element must not be held across either.
const std::vector<BoxRequest>& UiTest::boxes() const { return records_->boxes; }
const std::vector<FileDialogRecord>& UiTest::file_dialogs() const { return records_->file_dialogs; }
const std::vector<MenuRecord>& UiTest::menus() const { return records_->menus; }
const std::vector<BeepKind>& UiTest::beeps() const { return records_->beeps; }
const std::vector<HelpRecord>& UiTest::help_calls() const { return records_->help_calls; }

void UiTest::ClearRecords() {
  // Drops only what was recorded. Queued answers, waiting modal actions and loaded libraries stay,
  // so this can be called in the middle of a test.
  records_->boxes.clear();
  records_->file_dialogs.clear();
  records_->menus.clear();
  records_->beeps.clear();
  records_->help_calls.clear();
}

// Runs the event loop for about `ms` milliseconds, or until `done` holds. Without `done` it runs
// the full time and returns false.
bool UiTest::ProcessEvents(int ms, std::function<bool()> done) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    // Tested before each slice, so a condition that already holds returns without handling any
    // event.
    if (done && done()) return true;
    QEventLoop loop;
    // Slices of 10 ms set how soon `done` is noticed and how far the time can overrun: with ms =
    // 25 they start near 0, 10 and 20 and end near 30.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // The last slice may have made the condition true, so it is tested once more. With ms = 0 this
  // is the only test and no events are handled.
  return done && done();
}

}  // namespace yk::ui::testing
