// The layer's insides, shared by its files and by ykuitesting and ykshots
// (which live in this folder): the application's state, what a Window and
// a Control hold, and the helpers between the layer's types and Qt's.
// Nothing outside gui/ui includes this header.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "gui/ui/window.h"
#include "yk/ykresources.h"

class QButtonGroup;
class QDialog;
class QEventLoop;
class QTabWidget;
class QTimer;
class QTreeWidgetItem;
class QPushButton;

namespace yk::ui {
class PropertyPage;
}

namespace yk::ui::detail {

inline QString ToQ(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }

// An icon of the Application's resources drawn from its SVG; null when missing.
QIcon ResourceIcon(uint32_t icon_id);
QPixmap ResourcePixmap(uint32_t icon_id, int size);
// Cell `index` of `cells` square cells side by side of icon `strip` (a
// toolbar's strip), at `size` pixels; null when missing.
QPixmap StripCell(uint32_t strip, int cells, int index, int size);

// A modal window on the stack of open modal loops: a dialog, a sheet or a
// box. `cancel` gives it its Cancel; `ended` says whether it has ended (or
// is ending).
struct ModalEntry {
  Window* window = nullptr;  // null for a box
  std::function<void()> cancel;
  std::function<bool()> ended;
};

// The application's state; GUI thread only.
struct AppState {
  const ResourceLibrary* resources = nullptr;
  QFont dialog_font;
  std::vector<ModalEntry> modal_stack;
  std::map<os::WindowHandle, Window*> windows_by_handle;
  // Every window open now (a Window object may go away while a queued
  // call still names it: such calls check here first).
  std::vector<Window*> open_windows;
  std::vector<std::string> registered_classes;
  ShellHooks hooks;
  // Called (queued, inside the loop) when a modal window's loop starts.
  std::function<void(Window&)> modal_opened;
  int wait_cursors = 0;
  // The toolkit's watch on the GUI thread's lib/os endpoint.
  std::unique_ptr<QSocketNotifier> endpoint_watch;
  int watched_descriptor = -1;
};
AppState& State();

// Keeps the toolkit's watch on the GUI thread's lib/os endpoint current
// (the endpoint moves when the installation does, as between tests).
void WatchMessageEndpoint();

// Pushes and pops modal entries; RunModalLoop runs one (for boxes).
void PushModal(ModalEntry entry);
void PopModal(Window* window);
// Gives every entry above `position` its Cancel, innermost first; false as
// soon as one refuses.
bool CancelModalsAbove(size_t position);
// The position of `window` on the modal stack, -1 when not there.
int ModalPosition(const Window* window);

// The dialog font's base units in pixels.
struct BaseUnits {
  int x = 6, y = 13;
};
BaseUnits DialogBaseUnits(const QFont& font);
inline int UnitsToPixelsX(const BaseUnits& base, int units) { return (units * base.x + 2) / 4; }
inline int UnitsToPixelsY(const BaseUnits& base, int units) { return (units * base.y + 4) / 8; }

enum class WindowKind { Dialog, Sheet, Page, Frame };

struct ControlImpl;

struct WindowImpl {
  WindowImpl(Window* self, WindowKind kind, uint32_t template_id, Window* parent)
      : self(self), kind(kind), template_id(template_id), parent(parent) {}
  ~WindowImpl();

  Window* self;
  WindowKind kind;
  uint32_t template_id;
  Window* parent;
  const resources::Template* tmpl = nullptr;

  // While open: the top-level widget (a dialog or sheet) or the page widget.
  QPointer<QWidget> widget;
  std::vector<std::unique_ptr<Control>> controls;
  std::map<uint32_t, Control*> by_id;
  std::map<std::pair<uint32_t, int>, std::function<void()>> bindings;
  std::map<std::pair<uint32_t, int>, std::function<bool(const NotifyInfo&)>> notify_bindings;
  std::map<uint32_t, QTimer*> timers;
  std::vector<QPointer<QObject>> accelerator_filters;
  // When set, an accelerator's command is sent only when this allows it.
  std::function<bool(uint32_t)> accelerator_allowed;
  std::map<uint32_t, MessageHandler> handlers;
  bool wants_messages = false;
  std::string class_name;
  os::WindowHandle handle = 0;
  std::string caption;
  uint32_t caption_id = 0;  // a sheet's caption string, loaded when it opens
  BaseUnits base;

  // Modal state.
  bool modal = false;
  bool ending = false;
  int result = 0;
  QEventLoop* loop = nullptr;
  bool visible_when_opened = true;

  // Property sheets.
  std::vector<PropertyPage*> pages;
  QTabWidget* tabs = nullptr;
  int active_page = -1;
  int start_page = 0;
  bool show_apply = true, show_help = true, initially_hidden = false;
  bool changing_page = false;
  std::map<uint32_t, QPushButton*> sheet_buttons;
  std::vector<std::unique_ptr<Control>> sheet_controls;
  // Property pages.
  Window* sheet = nullptr;
  std::string title;
  uint32_t tab_icon = 0;
  bool modified = false;
  bool created = false;

  // Opening and closing: builds the controls of `tmpl` on `widget`, names
  // the window and makes its lib/os window when wanted; Close undoes all.
  void Open(QWidget* top);
  void BuildControls();
  void Close();
  void CreateMessageWindow();
  void DestroyMessageWindow();
  void FocusFirstControl();
  // A page's tab text: its title, else its template's caption.
  std::string title_or_caption() const;

  // Dispatch to bindings or the virtual handlers.
  void Command(uint32_t id, Notification code);
  bool Notify(uint32_t id, const NotifyInfo& info);
  void Help();
  void CloseRequest();
  int32_t HandleMessage(uint32_t message, uint32_t wParam, int32_t lParam);
  void FireTimer(uint32_t id);

  // Ends a modal loop with `value` after cancelling what is above it.
  void EndModal(int value);
  // Marks the loop ended without asking anything above (forced ends).
  void ForceEnd(int value);
};

WindowImpl* ImplOf(const Window& window);
bool IsOpenWindow(const Window* window);
// The widget of an open window (the top-level for dialogs and sheets).
QWidget* WidgetOf(const Window& window);

// The top-level widget of dialogs and sheets: Escape, the close box, F1 and
// the title bar's help go to the window's handlers.
QDialog* MakeFrame(WindowImpl* window, QWidget* parent);
// The widget a new dialog stands over: its parent's, else the innermost
// open modal window's.
QWidget* OwnerWidget(Window* parent);
// Moves a frame to the centre of its parent (or of the screen). Done
// before OnInitDialog too, so that the placement a window reads there is the
// one it shows at (a sheet shown later from a saved placement).
void CentreFrame(QWidget* frame);
// Shows a frame centred over its parent (or the screen).
void ShowCentred(QWidget* frame);
// Runs the modal loop of an opened dialog or sheet; its result.
int RunModal(WindowImpl* window, bool visible);

struct ControlImpl {
  ControlImpl() = default;
  ControlImpl(const ControlImpl&) = delete;
  ControlImpl& operator=(const ControlImpl&) = delete;
  // Deletes `context`, which cuts every connection and event filter that
  // still points here: the widget may outlive the control a little.
  ~ControlImpl();

  Window* owner = nullptr;
  WindowImpl* window = nullptr;
  uint32_t id = 0;
  resources::ControlKind kind = resources::ControlKind::Static;
  uint32_t style = 0;
  QPointer<QWidget> widget;
  // Receiver of the widget's signals and its event filter, owned here.
  QObject* context = nullptr;

  // Edits.
  std::function<bool()> enter_hook;
  std::function<bool(uint32_t)> filter;
  std::string last_text;  // the text before the change being validated
  int byte_limit = 0;     // longest text in bytes of its UTF-8 form; 0 none
  // Trees and list views.
  std::unordered_map<uint64_t, QTreeWidgetItem*> items;
  uint64_t next_item = 1;
  const ImageList* images = nullptr;
  uint64_t selected_item = 0;
  int selected_row = -1;
  // Radio groups, progress, spin, list boxes.
  QButtonGroup* group = nullptr;
  int low = 0, high = 100, pos = 0, step = 10;
  Control* buddy = nullptr;
  std::vector<SpinAcceleration> spin_accelerations;
  int horizontal_extent = 0;
  // Push buttons drawn with a trailing icon (SetTrailingIcons).
  uint32_t trailing_icon = 0, trailing_disabled_icon = 0, trailing_disabled_shadow = 0;
  // Changes made by code that must not notify.
  int quiet = 0;

  // Makes the control of template entry `entry` on `parent`.
  static std::unique_ptr<Control> Create(WindowImpl* window, const resources::Control& entry, QWidget* parent,
                                         Control* previous);
  void Connect(Control* control);
  void Command(Notification code);
  bool Notify(NotifyInfo info);
  QTreeWidgetItem* TreeItemOf(uint64_t item) const;
  uint64_t IdOfTreeItem(QTreeWidgetItem* item) const;
};

// How the layer's widget classes reach their control: not at all once the
// control is gone.
struct ControlLink {
  ControlImpl* control = nullptr;
  QPointer<QObject> alive;
  explicit ControlLink(ControlImpl* c) : control(c), alive(c->context) {}
  ControlImpl* get() const { return alive ? control : nullptr; }
};

// Puts the icon of image `index` of `images` on a tree item (column 0); none for -1.
QIcon ImageListIcon(const ImageList* images, int index);

// One step of the up-down control `widget` after its arrow was held for
// `held_ms` (the test driver's held arrow); false for another widget.
bool SpinStepHeld(QWidget* widget, bool up, uint64_t held_ms);

// Beeps through the hooks (tests) or the toolkit.
void BeepNow(BeepKind kind);

// Mnemonic text ("&Name") without the marks, for tests and menus.
std::string StripMnemonic(std::string_view text);

}  // namespace yk::ui::detail
