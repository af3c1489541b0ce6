// What a program asks of the desktop: message boxes, beeps, the wait
// cursor, the open-file dialog, help and the editor.
//
// GUI thread only (MessageBox, GetOpenFileName, Help run modal loops there):
// from another thread a box answers as Escape would, the open-file dialog
// as Cancel, and a beep makes no sound. Before the Application exists a
// beep is the terminal's bell.
// Tests answer boxes and file dialogs and record beeps and help calls with
// gui/ui/testing/ykuitesting.h; the hooks below are what it uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yk::ui {

class Window;

// --- Message boxes -----------------------------------------------------------

enum class BoxButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class BoxIcon { None, Error, Question, Warning, Information };

// A box's description, as shown and as tests record it.
struct BoxRequest {
  uint32_t string_id = 0;              // 0 when the text was given
  std::vector<std::string> inserts;    // of string_id
  std::string text;                    // the text shown (formatted)
  std::string caption;                 // the caption shown
  BoxButtons buttons = BoxButtons::Ok;
  BoxIcon icon = BoxIcon::None;
  int default_button = 0;              // 0-based position of the default button
  Window* owner = nullptr;             // the window the box is modal over, null none
};

// Shows a box modal over `owner` (null: over the innermost modal window, if
// any) and returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO, ...).
// Escape and the close box give IDCANCEL where the box has Cancel, IDOK for
// an OK box, IDNO for Yes/No and IDABORT for Abort/Retry/Ignore.
// `default_button` is the 0-based position of the default button.
// An empty caption takes string 32000 of the resources.
int MessageBox(Window* owner, std::string_view text, std::string_view caption = {},
               BoxButtons buttons = BoxButtons::Ok, BoxIcon icon = BoxIcon::None, int default_button = 0);
// The text is string `string_id` with `inserts` ("%1".."%9").
int MessageBox(Window* owner, uint32_t string_id, const std::vector<std::string>& inserts = {},
               BoxButtons buttons = BoxButtons::Ok, BoxIcon icon = BoxIcon::None, int default_button = 0,
               std::string_view caption = {});

// --- Beeps ---------------------------------------------------------------------

enum class BeepKind { Default, Exclamation, Error, Question, Information };
void Beep(BeepKind kind = BeepKind::Default);

// --- Wait cursor ---------------------------------------------------------------

// The wait cursor while the object lives; nests.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};
// True while any WaitCursor lives.
bool IsWaitCursorShown();
// The mouse pointer's position on the screen.
void GetCursorScreenPos(int* x, int* y);

// --- Open-file dialog ----------------------------------------------------------

struct OpenFileRequest {
  std::string title;               // empty: the toolkit's
  std::string directory;           // where it starts; empty: the current directory
  std::string file_name;           // proposed name
  // Pairs of description and patterns, e.g. {"Script files", "*.tst *.TST"}.
  std::vector<std::pair<std::string, std::string>> filters;
  bool must_exist = true;
  Window* owner = nullptr;
  std::string accept_label;        // the OK button's text; empty: the toolkit's
};
// The chosen file's absolute path, nullopt when cancelled.
std::optional<std::string> GetOpenFileName(const OpenFileRequest& request);

// --- Help and editor -----------------------------------------------------------

// Help for topic `context` of help file `file`. No help files exist on this
// platform: it shows string 32001 in a box (caption 32000, information icon)
// over the active modal window.
void Help(std::string_view file, uint32_t context);

// Opens `path` in the text editor: the program named by the default value of
// "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\WORDPAD.EXE" when the
// registry has one, else (or when it cannot be started) xdg-open, the first
// found on PATH. Started detached with an argument vector. When neither
// starts, a box (string kNoEditorText with the path, warning icon, over the
// active modal window) says so and the answer is false.
inline constexpr uint32_t kNoEditorText = 32002;
bool OpenInEditor(std::string_view path);

// --- Hooks (for tests) ---------------------------------------------------------

// While set, boxes, file dialogs, popup menus, beeps and help go to these instead of the
// screen and speaker. Set and cleared by ykuitesting; not for programs.
struct ShellHooks {
  std::function<int(const BoxRequest&)> message_box;
  std::function<std::optional<std::string>(const OpenFileRequest&)> open_file;
  std::function<void(BeepKind)> beep;
  std::function<void(std::string_view file, uint32_t context)> help;  // recorded, then the box shows
  // A popup menu about to be tracked: menu id, popup index, the command chosen (0 none).
  std::function<uint32_t(uint32_t menu_id, int submenu)> popup_menu;
};
void SetShellHooks(ShellHooks hooks);

}  // namespace yk::ui
