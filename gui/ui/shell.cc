/*
 * Carries desktop requests to Qt: message boxes, beeps, the wait cursor, the open-file dialog,
 * help and the editor. Both MessageBox forms build a BoxRequest and hand it to detail::ShowBox,
 * which, like GetOpenFileName, checks the thread and quitting first, then a test hook, and only
 * then opens a Qt dialog. While such a dialog runs it has an entry among the modal windows, pushed
 * before exec() and popped after it. The hooks and the count of wait cursors live in
 * detail::State(), shared by the whole program.
 */
#include "gui/ui/shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/ui/application.h"
#include "gui/ui/internal.h"
#include "gui/ui/resource_library.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::ui {

using detail::FromQ;
using detail::ToQ;

namespace detail {

void BeepNow(BeepKind kind) {
  if (Application::Instance() == nullptr) {
    // No toolkit yet (a program that fails before its window): the
    // terminal's bell.
    std::fputc('\a', stderr);
    return;
  }
  // A beep from another thread is dropped before the hook is looked at, so a hook receives
  // GUI-thread beeps only.
  if (!Application::IsGuiThread()) return;
  if (State().hooks.beep) {
    State().hooks.beep(kind);
    return;
  }
  QApplication::beep();
}

// Gives a label as it reads on screen: a single '&' goes, and "&&" becomes one '&'. "Save &&
// E&xit" gives "Save & Exit". A lone '&' at the end is dropped too.
std::string StripMnemonic(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // The comma keeps both steps under the if. Without skipping the second '&', the next pass
      // would read it as the start of a new marker and drop or pair it wrongly.
      if (i + 1 < text.size() && text[i + 1] == '&') plain += '&', ++i;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

namespace {

// The window a box or file dialog stands over: the owner's, else the
// innermost modal window's.
QWidget* ParentFor(Window* owner) {
  Window* over = owner != nullptr ? owner : Application::ActiveModal();
  QWidget* widget = over != nullptr ? WidgetOf(*over) : nullptr;
  return widget != nullptr ? widget->window() : nullptr;
}

struct BoxButton {
  QMessageBox::StandardButton button;
  int result;
};

// The order of each list matters: ShowBox takes default_button as a position in it. For
// YesNoCancel, 1 means No, wherever the desktop's style places that button.
std::vector<BoxButton> ButtonsOf(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::Ok: return {{QMessageBox::Ok, IDOK}};
    case BoxButtons::OkCancel: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case BoxButtons::AbortRetryIgnore:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case BoxButtons::YesNoCancel:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case BoxButtons::YesNo: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case BoxButtons::RetryCancel: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
  }
  return {{QMessageBox::Ok, IDOK}};
}

QMessageBox::Icon IconOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// The result of Escape or the close box: Cancel where the box has it, the
// only button of a one-button box, No for Yes/No.
int EscapeResult(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::Ok: return IDOK;
    case BoxButtons::YesNo: return IDNO;
    case BoxButtons::AbortRetryIgnore: return IDABORT;
    default: return IDCANCEL;
  }
}

int ShowBox(BoxRequest request) {
  // This comes before the hook, so a box asked for off the GUI thread or while quitting is
  // answered at once and is not passed to the hook.
  if (!Application::IsGuiThread() || Application::IsQuitting()) return EscapeResult(request.buttons);
  // Filled in before the hook is called, so that a recorded request carries the caption a user
  // would have seen.
  if (request.caption.empty()) request.caption = Application::LoadString(config::kCaptionId);
  if (State().hooks.message_box) return State().hooks.message_box(request);
  QMessageBox box(IconOf(request.icon), ToQ(request.caption), ToQ(request.text), QMessageBox::NoButton,
                  ParentFor(request.owner));
  std::vector<BoxButton> buttons = ButtonsOf(request.buttons);
  std::map<QAbstractButton*, int> results;
  for (size_t i = 0; i < buttons.size(); ++i) {
    QPushButton* button = box.addButton(buttons[i].button);
    results[button] = buttons[i].result;
    if (static_cast<int>(i) == request.default_button) box.setDefaultButton(button);
  }
  // The answer when the box ends without one of its buttons, for example when it is closed through
  // the modal entry below.
  int result = EscapeResult(request.buttons);
  bool done = false;
  // The entry's functions hold references to the local `box` and `done`, so it must be popped
  // before this function returns.
  PushModal({nullptr, [&box, &done] {
               done = true;
               box.reject();
             },
             [&done] { return done; }});
  box.exec();
  // A box the user closed did not pass through the entry's close function, so `done` is set here
  // for both ways out.
  done = true;
  PopModal(nullptr);
  auto chosen = results.find(box.clickedButton());
  if (chosen != results.end()) result = chosen->second;
  return result;
}

}  // namespace
}  // namespace detail

namespace {

BoxRequest Box(Window* owner, std::string text, std::string_view caption, BoxButtons buttons, BoxIcon icon,
               int default_button) {
  BoxRequest request;
  request.text = std::move(text);
  request.caption = std::string(caption);
  request.buttons = buttons;
  request.icon = icon;
  request.default_button = default_button;
  request.owner = owner;
  return request;
}

}  // namespace

int MessageBox(Window* owner, std::string_view text, std::string_view caption, BoxButtons buttons, BoxIcon icon,
               int default_button) {
  return detail::ShowBox(Box(owner, std::string(text), caption, buttons, icon, default_button));
}

int MessageBox(Window* owner, uint32_t string_id, const std::vector<std::string>& inserts, BoxButtons buttons,
               BoxIcon icon, int default_button, std::string_view caption) {
  const ResourceLibrary* resources = Application::Resources();
  // Without a resource library the box still appears, with empty text; the id and inserts are kept
  // in the request either way.
  BoxRequest request = Box(owner, resources != nullptr ? resources->Format(string_id, inserts) : std::string(),
                           caption, buttons, icon, default_button);
  request.string_id = string_id;
  request.inserts = inserts;
  return detail::ShowBox(std::move(request));
}

void Beep(BeepKind kind) { detail::BeepNow(kind); }

WaitCursor::WaitCursor() {
  // Qt stacks override cursors, so only the outermost object sets one. Two nested objects take the
  // count 0, 1, 2, 1, 0 with one set and one restore. The count moves without an Application too,
  // to stay balanced.
  if (detail::State().wait_cursors++ == 0 && Application::Instance() != nullptr)
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
  if (--detail::State().wait_cursors == 0 && Application::Instance() != nullptr) QApplication::restoreOverrideCursor();
}

bool IsWaitCursorShown() { return detail::State().wait_cursors > 0; }

void GetCursorScreenPos(int* x, int* y) {
  const QPoint at = QCursor::pos();
  if (x != nullptr) *x = at.x();
  if (y != nullptr) *y = at.y();
}

std::optional<std::string> GetOpenFileName(const OpenFileRequest& request) {
  if (!Application::IsGuiThread()) return std::nullopt;
  if (Application::IsQuitting()) return std::nullopt;
  if (detail::State().hooks.open_file) return detail::State().hooks.open_file(request);
  QFileDialog dialog(detail::ParentFor(request.owner), ToQ(request.title), ToQ(request.directory));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(request.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters;
  // Builds the form Qt reads its patterns from: {"Script files", "*.tst *.TST"} becomes "Script
  // files (*.tst *.TST)".
  for (const auto& [description, patterns] : request.filters)
    filters << ToQ(description) + QStringLiteral(" (") + ToQ(patterns) + QStringLiteral(")");
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.file_name.empty()) dialog.selectFile(ToQ(request.file_name));
  if (!request.accept_label.empty()) dialog.setLabelText(QFileDialog::Accept, ToQ(request.accept_label));
  bool done = false;
  detail::PushModal({nullptr, [&dialog, &done] {
                       done = true;
                       dialog.reject();
                     },
                     [&done] { return done; }});
  int accepted = dialog.exec();
  done = true;
  detail::PopModal(nullptr);
  if (accepted != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return FromQ(dialog.selectedFiles().front());
}

void Help(std::string_view file, uint32_t context) {
  // The hook only takes note of the call; the box below follows in either case and goes through
  // the message_box hook when that is set.
  if (detail::State().hooks.help) detail::State().hooks.help(file, context);
  MessageBox(Application::ActiveModal(), 32001, {}, BoxButtons::Ok, BoxIcon::Information);
}

namespace {

// The editors to try, in order: the registry's, then xdg-open from PATH.
std::vector<std::string> EditorCandidates() {
  std::vector<std::string> editors;
  os::RegistryKey key = os::RegistryKey::Open("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE");
  if (key) {
    std::optional<std::string> value = key.QueryString("");
    // Only an absolute path with '/' counts. An empty value, a bare program name or a drive-letter
    // path is passed over and the PATH search decides.
    if (value && !value->empty() && (*value)[0] == '/') editors.push_back(*value);
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // The npos case needs its own branch: npos + 1 wraps to 0, and substr(0) would return the same
    // text again, so the loop would never end.
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    // An empty or relative PATH entry would make the choice depend on the current directory, so
    // both are skipped.
    if (folder.empty() || folder.front() != '/') continue;
    const std::string candidate = std::string(folder) + "/xdg-open";
    if (::access(candidate.c_str(), X_OK) == 0) {
      editors.push_back(candidate);
      break;
    }
  }
  return editors;
}

}  // namespace

bool OpenInEditor(std::string_view path) {
  for (const std::string& editor : EditorCandidates()) {
    os::ProcessStart start;
    start.program = editor;
    // The list starts with the program itself, so the path is the second entry, and it stays one
    // argument even when it holds spaces.
    start.arguments = {editor, std::string(path)};
    start.null_stdio = true;
    os::ProcessId started;
    // Zero means the process was started, not that it managed to open the file. Any other result
    // moves on to the next candidate.
    if (os::StartProcess(start, &started) == 0) return true;
  }
  MessageBox(Application::ActiveModal(), kNoEditorText, {std::string(path)}, BoxButtons::Ok, BoxIcon::Warning);
  return false;
}

void SetShellHooks(ShellHooks hooks) { detail::State().hooks = std::move(hooks); }

}  // namespace yk::ui
