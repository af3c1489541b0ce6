// Provisioning by name in the configuration library (libykcfglib.so):
// queue managers are created (registered, their store made by the kernel,
// started, filled by the shipped and requested command scripts, stopped),
// started, stopped and deleted; channel groups and connections are created
// and deleted with the checks and messages their callers show the user.
//
// The conventions of yk/ykcfg.h hold (trace handle first, nothing thrown,
// names 48 blank-padded characters). The higher operations return 1 (done)
// or 0, queue-manager creation a code of its own.
//
// Messages. An operation that reports to the user is given:
// - the caller's language library (yk::LanguageLibrary, yk/ykstrings.h);
//   null suppresses every message of the call;
// - a run log (RunLog) or null: each message is one line of it;
// - an owner window (a 32-bit window handle) or 0: where a message is boxed,
//   the box goes to the UiHost the program installed (InstallUiHost), with
//   the caption string 32000. Without an owner window or a UiHost there is
//   no box.
// The library holds no texts: each message is the language library's text
// of its string id, with the inserts put in by position ("%1" is the first
// insert, "%2" the second, up to "%9"). An insert is never read as a format,
// whatever it holds. Names go in without their trailing blanks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "yk/ykcfg.h"
#include "yk/ykstrings.h"

namespace yk::os {
class TextLog;
}

namespace yk::config {

// The program's way of showing a message box (exclamation icon, one OK
// button). Called on the thread of the library call; returns when the box
// has been dismissed.
class UiHost {
 public:
  virtual ~UiHost() = default;
  virtual void ShowMessageBox(uint32_t owner_window, const std::string& caption, const std::string& text) = 0;
  // The name prompt of a definition-file run: shows `*name` (the proposed
  // name) with the prompt and information texts (empty: the dialog's own)
  // and lets the user type a queue-manager name. True (OK) with the name
  // typed in `*name`; false for Cancel. A host without a dialog cancels.
  virtual bool PromptForName(std::string* name, const std::string& prompt, const std::string& information) {
    (void)name, (void)prompt, (void)information;
    return false;
  }
  // The phone-book chooser: lists `entries` (in order, the first selected)
  // and lets the user pick one. True (OK) with the choice in `*chosen`;
  // false for Cancel. A host without a dialog cancels.
  virtual bool ChoosePhoneBookEntry(const std::vector<std::string>& entries, std::string* chosen) {
    (void)entries, (void)chosen;
    return false;
  }
  // A question with Yes and No buttons, owned by `owner_window`. True for
  // Yes. A host without a dialog answers No.
  virtual bool AskYesNo(uint32_t owner_window, const std::string& caption, const std::string& text) {
    (void)owner_window, (void)caption, (void)text;
    return false;
  }
};

// Installs the process's UiHost (null: no boxes). The host must outlive its
// use; installing another is safe while no call is showing a box.
void InstallUiHost(UiHost* host);
// The installed host, or null.
UiHost* InstalledUiHost();

// A progress bar whose range and step the caller set: the library only
// advances it.
class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual void Step() = 0;
};

// A run log: lines of text ending in CR LF, created owner-only (0600).
// One thread uses a RunLog at a time.
class RunLog {
 public:
  RunLog();
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Creates (empties) the log at `path`; false when it cannot be opened.
  bool Open(const std::string& path);
  // Opens the log at `path` to write at its end (created when missing).
  bool OpenToAppend(const std::string& path);
  // Opens the log at `path` to write at its end only when it is there, and
  // never through a symbolic link in the last component of the path: how a
  // run's log is written after the run.
  bool OpenExistingToAppend(const std::string& path);
  // From now on every line that does not start with "_" is written after
  // two blanks (the layout of a definition-file run's log).
  void IndentLines() { indent_ = true; }
  bool is_open() const;
  // Writes `text` and CR LF; false when the log is not open or the write
  // failed.
  bool Line(const std::string& text);
  // Flushes and closes; false when that failed.
  bool Close();

 private:
  std::unique_ptr<os::TextLog> log_;
  bool indent_ = false;
};

// The message `id` of `language` with `inserts` in place of "%1" to "%9"
// (a marker without its insert is left out; "%%" is one "%"). A library
// without that text gives "Message <id> (not in the language library)"
// followed by the inserts.
std::string FormatMessage(const LanguageLibrary& language, uint32_t id, const std::vector<std::string>& inserts);

// Text `id` of `language` as it is shown outside a message (a tool tip, a
// label): as the library gives it, or, when the library lacks it,
// "Message <id> (not in the language library)" as FormatMessage gives.
std::string ShownText(const LanguageLibrary& language, uint32_t id);

// String ids of the caption of every box.
inline constexpr uint32_t kCaptionId = 32000;

// Settles a definition-file run whose process ended unfinished, as every
// call of the library does first: put back as it was, or finished when it
// had passed its commit. A program that reads the configuration otherwise
// than through the library calls this before it reads.
void SettleUnfinishedRun();

// A create cut short. While ZYKUCreateQueueManager makes a queue manager,
// the new directory holds the mark "ykqmgr.creating": written, and made
// durable, once the record and the directory exist, held (flock) by the
// creating process, and removed when the create returns. A mark found
// later that nobody holds tells that the creating process ended inside the
// create (killed, or its machine failed): the store may be missing and the
// default objects only partly defined, and whoever starts the queue
// manager next finishes the create before handing it out.
inline constexpr char kCreateUnfinishedMarkName[] = "ykqmgr.creating";
// True when `directory` (with or without a trailing '/') holds the mark
// and no process holds it: not a create still under way.
bool CreateWasCutShort(const std::string& directory);
// Removes the mark, durably; false when it is still there.
bool EndCutShortCreate(const std::string& directory);

}  // namespace yk::config

extern "C" {

// --- Queue managers ----------------------------------------------------------

// Creates the queue manager of the request (Name, Description, LoadSamples,
// Replace, DisplayFlags 7; the rest 0) and plays into it the default-object
// script BaseDir + "QMGRS/ZYKSCOMW.TST", with LoadSamples the sample script
// BaseDir + "SAMPLES/ZYKSCOSW.TST", then `user_scripts` (paths, may be null)
// in order, each with ykscript in the program directory. The request's
// Created is set from the clock. Counters, log, progress bar and the list
// of failing script logs (which receives Directory + "yksc.log" of a failed
// script) may be null.
//
// Results: 0 created; 9 created, but a script or the final stop failed;
// 10 a queue manager of that name exists and Replace is 0 (a warning, no
// change); 8 failed, with the registry as before the call: a replaced queue
// manager is present again and the new record and directory are gone.
// A replaced queue manager stays soft-deleted (ZYKURegDeleteMarkedComponents
// removes it), and the connections that used it use the new one.
//
// Messages: 9123, 9124, 9125, 9126, 9127 and 9028 boxed; 9033 then 9022
// logged only. Every failure of a script or of the stop counts a warning.
// Blocks for the daemon's start and the queue manager's start and stop
// (12.5 s each at most, doubled while tracing) and each script (15 s, after
// which it is ended).
uint16_t ZYKUCreateQueueManager(uint32_t trace, QueueManagerRecord* request,
                                const std::vector<std::string>* user_scripts, uint16_t* errors,
                                uint16_t* warnings, const yk::LanguageLibrary* language,
                                yk::config::RunLog* log, uint32_t owner_window, yk::config::ProgressBar* progress,
                                std::vector<std::string>* failing_logs);

// Deletes the queue manager `name48`: soft (`hard` 0) marks its record;
// hard removes it with its channel groups and directory. 1 deleted; 0 not:
// 9118 when there is no such queue manager or the record could not be
// deleted, 9027 when a present connection uses it (nothing is removed),
// 9117 when the kernel refused the removal, and for a hard delete of the
// queue manager that runs (inserts 2 and 28677; nothing is removed).
int32_t ZYKUDeleteQueueManager(uint32_t trace, const char* name48, const yk::LanguageLibrary* language,
                               yk::config::RunLog* log, uint32_t owner_window, int32_t hard);

// Undoes a create of `name48` that the caller does not keep (its scripts
// failed): the new queue manager is removed with its directory and, when
// the create replaced the queue manager of slot `replaced_index` (the
// index of the name before the create; 0 none), that one is present again
// and the connections the create moved to the new one name it again, as a
// failed create leaves them. 1 undone; 0 not: 9118 when no present queue
// manager other than `replaced_index` has the name, 9117 (2, 28677) when it
// runs; nothing changes then.
int32_t ZYKUUndoCreateQueueManager(uint32_t trace, const char* name48, uint16_t replaced_index,
                                   const yk::LanguageLibrary* language, yk::config::RunLog* log,
                                   uint32_t owner_window);

// Asks the kernel to start the queue manager `name48` and waits (50 polls of
// 250 ms, 500 ms while tracing) for it to run. When the start completed
// with 0 and the queue manager runs, its slot becomes "ActiveQueueManager"
// (the default queue manager). The codes are the kernel's.
void ZYKUStartQM(uint32_t trace, const char* name48, int32_t* comp_code, int32_t* reason);

// Asks the kernel to stop the queue manager `name48` (callers pass mode 0),
// then waits (as above) for it to stop and for the daemon to end; once the
// daemon has ended "ActiveQueueManager" is 0. The codes are the kernel's.
void ZYKUStopQM(uint32_t trace, const char* name48, int32_t mode, int32_t* comp_code, int32_t* reason);

// Runs `program` (an absolute path) with `arguments` (argv after the
// program; null-terminated, may be null) in "BaseDir" and waits for it at
// most 15 s. 1 when it exited with code 0; 0 when it exited with another
// code, was ended by a signal, its code could not be read, it could not be
// started, or it still ran after the wait (it is then ended and reaped).
// `request` is not used.
int32_t ZYKUPlayYKSCFile(uint32_t trace, const QueueManagerRecord* request, const char* program,
                         const char* const* arguments);

// --- Channel groups ------------------------------------------------------------

// Creates the channel group of the request (Name, Description, QMgrName,
// Replace, StartListener, AllUserChannels, ChannelCount with Channels,
// DisplayFlags 7); Created is set from the clock. 1 created; 0 not: 9138
// when the queue manager lists a present group of that name and Replace is
// 0; 9139 with the code of ZYKURegAddChannelGroup (1: the queue manager has
// 16 groups; 8: it is not registered). A replaced group is soft-deleted, its
// index moved to the queue manager's OldChannelGroupIds and the connections
// that used it use the new one; it is present again when the create fails.
int32_t ZYKUCreateChnG(uint32_t trace, ChannelGroupRecord* request, const yk::LanguageLibrary* language,
                       yk::config::RunLog* log, uint32_t owner_window);

// Deletes the channel group `group48` of `qmgr48`, soft or hard. 1 deleted;
// 0 not: 9121 when there is no such group or its record could not be
// deleted, 9027 when a present connection uses it.
int32_t ZYKUDeleteChnG(uint32_t trace, const char* qmgr48, const char* group48,
                       const yk::LanguageLibrary* language, yk::config::RunLog* log, uint32_t owner_window,
                       int32_t hard);

// Removes the channel `channel20` from a channel group: the group of slot
// `index`; the group `group48` of `qmgr48`; every group that `qmgr48` lists
// and that holds the channel. A group left without channels is hard-deleted
// with 9111 when no connection uses it; when one does, it stays, 9112 is
// issued and the call fails. 1 done; 0 when the group is not found, does
// not hold the channel (the first two) or a removal failed.
int32_t ZYKUDeleteChannelFromChannelGroupID(uint32_t trace, uint16_t index, const char* channel20,
                                            const yk::LanguageLibrary* language, yk::config::RunLog* log,
                                            uint32_t owner_window);
int32_t ZYKUDeleteChannelFromChannelGroup(uint32_t trace, const char* qmgr48, const char* group48,
                                          const char* channel20, const yk::LanguageLibrary* language,
                                          yk::config::RunLog* log, uint32_t owner_window);
int32_t ZYKUDeleteChannelFromAllChannelGroups(uint32_t trace, const char* qmgr48, const char* channel20,
                                              const yk::LanguageLibrary* language, yk::config::RunLog* log,
                                              uint32_t owner_window);

// --- Connections ---------------------------------------------------------------

// Creates the connection of the request (Name, Description, HasQMgr with
// QMgrName, HasChannelGroup with ChannelGroupName, HasPhoneEntry with
// PhoneEntryName, Autostart, Replace, RunCommandServer, DisplayFlags 7);
// Created is set from the clock. 1 created; 0 not: 9140 when a present
// connection has the name and Replace is 0; 9057 the queue manager is not
// registered; 9058 the channel group is not registered for it; 9141 (name,
// code) any other failure. A replaced connection is soft-deleted, and
// "ActiveConnection" and "ConnectionToStart" that named it name the new
// one; it is present again when the create fails.
int32_t ZYKUCreateConn(uint32_t trace, ConnectionRecord* request, const yk::LanguageLibrary* language,
                       yk::config::RunLog* log, uint32_t owner_window);

// Deletes the connection `name48`, soft or hard. 1 deleted; 0 with 9142
// (name, code) when there is none or the record could not be deleted.
int32_t ZYKUDeleteConn(uint32_t trace, const char* name48, const yk::LanguageLibrary* language,
                       yk::config::RunLog* log, uint32_t owner_window, int32_t hard);

// --- Existence ---------------------------------------------------------------------

// 1 when a present record has the name (for a channel group: one that the
// present queue manager `qmgr48` lists), else 0.
int32_t ZYKUDoesQMgrExist(uint32_t trace, const char* name48);
int32_t ZYKUDoesChnGExist(uint32_t trace, const char* qmgr48, const char* group48);
int32_t ZYKUDoesConnExist(uint32_t trace, const char* name48);

}  // extern "C"
