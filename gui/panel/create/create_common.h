// What the create and delete dialogs share: the queue manager used for one
// piece of work, the lists of registered queue managers they offer, texts,
// fixed-width name fields and help.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace yk {
class LanguageLibrary;
}
namespace yk::ui {
class Dialog;
class Window;
class ListControl;
}  // namespace yk::ui

namespace yk::panel {

class CYKQueueManager;
class PanelMain;

// The help file of the administration program.
inline constexpr char kPanelHelpFile[] = "ZYKC00EW.HLP";

// Icons of the confirmation and failure dialogs (question and warning).
inline constexpr uint32_t kQuestionIcon = 32514;
inline constexpr uint32_t kWarningIcon = 32515;

// A queue manager used by a dialog for one piece of work (reading its
// objects, creating or deleting one), left as it was found:
// - no queue manager runs: it is started (the calling thread connected)
//   and stopped again when the object goes;
// - it is the queue manager that runs: it is used as it stands, never
//   stopped; only a connection made here is closed at the end;
// - another one runs: nothing is done (a dialog must not stop a queue
//   manager another program started), ok() is false.
class QueueManagerUse {
 public:
  explicit QueueManagerUse(CYKQueueManager* qmgr);
  ~QueueManagerUse();
  QueueManagerUse(const QueueManagerUse&) = delete;
  QueueManagerUse& operator=(const QueueManagerUse&) = delete;

  bool ok() const { return ok_; }
  // The calling thread's connection handle (0 when not ok).
  int32_t handle() const;

 private:
  CYKQueueManager* qmgr_;
  bool ok_ = false;
  bool started_ = false;
  bool disconnect_ = false;
};

// True when `name48` is the queue manager that runs now.
bool IsRunningQueueManager(const std::string& name48);

// One registered queue manager a dialog offers: its name (48 characters,
// blank-padded) and its description trimmed, or text 225 when it has none.
struct QueueManagerEntry {
  std::string name48;
  std::string description;
};
// The present queue-manager records whose display flags have `flag` set
// (2 deletable, 4 offered), in record order.
std::vector<QueueManagerEntry> ListQueueManagers(uint16_t flag);
// Fills a combo or list box with the entries' trimmed names, each with its
// position in `entries` as item data.
void FillQueueManagerList(ui::ListControl* list, const std::vector<QueueManagerEntry>& entries);

// The object kind of a queue selector for a queue type (1 local, 2 model,
// 3 alias, else remote).
uint32_t QueueSelectorKind(int32_t queue_type);

// The entry chosen in a combo box filled by FillQueueManagerList, null
// when none is chosen.
const QueueManagerEntry* ChosenQueueManager(const ui::ListControl* list,
                                            const std::vector<QueueManagerEntry>& entries);
// Chooses the first item of `list` and returns true; false when it is empty.
bool ChooseFirst(ui::ListControl* list);
// The panel model's queue manager of the registered name `name48`, null
// without a panel. One registered by another program since the model was
// read is taken into the model first, so that its objects can be read and
// what is made on it has its owner there.
CYKQueueManager* ModelQueueManager(PanelMain* main, const std::string& name48);
// QueueManagerUse of `qmgr` for a dialog that reads its objects when it is
// chosen: when the queue manager cannot be used (or is none), text 900 is
// shown and the dialog ends as cancelled, and the result is null.
std::unique_ptr<QueueManagerUse> UseOrEnd(ui::Dialog& dialog, CYKQueueManager* qmgr);

// The text of string `id` of the program's language library.
std::string Text(uint32_t id);
// The program's language library, for the configuration library's messages.
const LanguageLibrary* Language();
// `text` cut or blank-padded to `width`; without trailing blanks.
std::string Pad(const std::string& text, size_t width);
std::string Trim(const std::string& text);
// A channel-library return code as the messages show it ("20009519").
std::string CodeText(uint32_t code);

// The trace of a dialog's method (trace point 5 of the application's
// trace, only while tracing is on): "<module> - into <method>()" when made,
// "<module> - leaving <method>()" and the result text when it goes.
class MethodTrace {
 public:
  MethodTrace(const char* module, const char* method);
  ~MethodTrace();
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;
  // The text after the exit line's "()", e.g. (", fRC=%d", 1).
  void Result(const char* format, int value);

 private:
  const char* module_;
  const char* method_;
  std::string result_;
};

// Help: F1 on a control of `map` shows its topic; otherwise (the Help
// button among them) the dialog's topic `context`.
void ShowHelp(const ui::Window& window, uint32_t context, const std::map<uint32_t, uint32_t>& map);

}  // namespace yk::panel
