// The applet's side of the default definition file: deciding when it is
// applied, applying it in one run of the configuration library that is
// kept or undone, and recording what was applied.
//
// What is recorded under the product key after a kept run describes the
// bytes that were applied: "CreateYKDDate" (the file's last-write time as a
// FILETIME, 8 bytes little-endian), "CreateYKDSize", "CreateYKDChecksum"
// (DefFileChecksum) and "CreateYKDDigest" (the SHA-256 of the bytes, 32).
// The file counts as unchanged only when its digest equals the recorded
// one: a touched file with the same bytes only moves the recorded time, and
// any other edit (of equal size and sum, or with an older time) is a change.
// Nothing is recorded before a run, and a run that is undone, declined or
// not yet due, or whose file changed while it ran, records nothing, so the
// next start asks again.
//
// No run starts while the daemon is active or the administration program's
// window lives (a run creates and replaces queue managers): the start-up
// check then leaves everything for the next start or the menu, and the menu
// command beeps.
//
// GUI thread only. A run blocks the thread inside the configuration library
// (the progress window is stepped from there).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui/dialog.h"
#include "gui/ui/shell.h"

struct YkdWorkArea;

namespace yk::tray {

class CTrayApp;

// String ids and templates of the definition-file run.
inline constexpr uint32_t kYkdChangedText = 403;
inline constexpr uint32_t kYkdUndoneText = 405;
inline constexpr uint32_t kYkdCannotOpenText = 406;
inline constexpr uint32_t kYkdNotDueText = 409;
inline constexpr uint32_t kYkdAppliedText = 410;
inline constexpr uint32_t kYkdUnchangedText = 412;
inline constexpr uint32_t kYkdTooLargeText = 414;
inline constexpr uint32_t kProgressTemplate = 102;
inline constexpr uint32_t kProgressBarId = 1012;
inline constexpr uint32_t kFailureTemplate = 202;
inline constexpr uint32_t kFailureIconId = 1014;
inline constexpr uint32_t kKeepChangesId = 1011;
inline constexpr uint32_t kReviewId = 1010;
inline constexpr uint32_t kExclamationIcon = 1100;

// The sum, modulo 2^32, of `bytes` read as little-endian 32-bit words; a
// last word the bytes fill only partly counts with its missing bytes as 0.
uint32_t DefFileChecksum(std::string_view bytes);

// A definition file as read for one check.
struct DefinitionFileFacts {
  uint64_t filetime = 0;  // last-write time: 100 ns units since 1601-01-01 UTC
  uint32_t size = 0;
  uint32_t checksum = 0;
  std::array<uint8_t, 32> digest{};
  // Larger than a definition file may be (the configuration library would
  // read it as empty): its bytes are not read, `file_size` says how large
  // it is, and the other facts stay 0.
  bool too_large = false;
  uint64_t file_size = 0;
};

// Reads `path` in pieces, up to the size a definition file may have;
// nullopt when it cannot be opened or read.
std::optional<DefinitionFileFacts> ReadDefinitionFile(const std::string& path);

// The progress window: modeless, control 1012 a progress bar.
class CDefProgressDlg : public ui::Dialog {
 public:
  CDefProgressDlg() : Dialog(kProgressTemplate) {}

 protected:
  bool OnInitDialog() override;
};

// The failure dialog: 1011 keeps the run (the result 1011), 1010 opens the
// failing command-script logs and then the run log in the text editor, any
// other end undoes the run.
class CDefErrorDlg : public ui::Dialog {
 public:
  explicit CDefErrorDlg(ui::Window* parent = nullptr) : Dialog(kFailureTemplate, parent) {}
  void SetLogFile(std::string path) { log_file_ = std::move(path); }
  void SetYKDWorkArea(YkdWorkArea* work) { work_ = work; }
  void OnContinue() { EndDialog(static_cast<int>(kKeepChangesId)); }
  void OnReview();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;

 private:
  std::string log_file_;
  YkdWorkArea* work_ = nullptr;
};

// The check and run, for the start-up (step of InitInstance) and the menu
// command 2004.
class CDefinitionFileCheck {
 public:
  explicit CDefinitionFileCheck(CTrayApp& app) : app_(app) {}

  // Applies the file when it changed since the last kept run (the first
  // run silently), shows at most one box at the end.
  void RunAtStartUp();
  // Applies the file at the user's request (asking first when it is
  // unchanged), with the progress window; a success shows 410.
  void RunFromMenu();

  // What the last run did (for tests): whether it showed the progress
  // window, and ZYKUProcessYKDFile's result (-1: no run).
  bool last_run_showed_progress() const { return last_progress_; }
  int32_t last_run_result() const { return last_result_; }

  // Records `facts` as the file of the last kept run.
  static void Record(const DefinitionFileFacts& facts);

 private:
  struct Recorded {
    uint64_t filetime = 0;
    uint32_t size = 0;
    uint32_t checksum = 0;
    std::optional<std::array<uint8_t, 32>> digest;
  };
  // The prepared message of a check: shown at its end.
  struct Message {
    Message() = default;
    Message(uint32_t id, ui::BoxIcon kind = ui::BoxIcon::Warning, std::vector<std::string> values = {})
        : text(id), icon(kind), inserts(std::move(values)) {}
    uint32_t text = 0;
    ui::BoxIcon icon = ui::BoxIcon::Warning;
    std::vector<std::string> inserts;
  };

  static Recorded ReadRecorded();
  static void RecordTimeOnly(uint64_t filetime);
  // True while a run must not start (daemon active, administration
  // program's window alive).
  bool SomethingRuns() const;
  // Creates the log when it does not exist (leaves one that does).
  void EnsureLog() const;
  // One run of the file: the run, keep or undo, record, icon. `quiet`: the
  // first run (no progress window, no success message).
  void Apply(const DefinitionFileFacts& facts, bool quiet, Message* message);
  void Show(const Message& message);
  // The message that refuses a file that is too large.
  Message TooLarge(const DefinitionFileFacts& facts) const;

  CTrayApp& app_;
  bool last_progress_ = false;
  int32_t last_result_ = -1;
};

}  // namespace yk::tray
