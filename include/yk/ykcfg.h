// The configuration library (libykcfglib.so): the configuration and run
// state of the installation, kept as values under the product key
// HKEY_LOCAL_MACHINE "SOFTWARE\Tessaly\Yarkon for Windows\2.1".
//
// It keeps simple settings and status values, and three numbered lists of
// records: queue managers ("QueueManager_<n>"), channel groups
// ("ChannelGroup_<n>") and connections ("Connection_<n>"), each with a count
// of the records present and the highest slot number ever given. A new
// record takes the slot after the highest; freed slots are never reused.
// The slot number is the record's index. A record whose Deleted mark is set
// is soft-deleted: lookups treat it as absent until a definition-file run
// commits (removes it) or discards (unmarks it).
//
// This library is the only writer of these records. The kernel and the
// application library read the queue-manager records directly
// (lib/common/qmgr_records), relying on Name, Directory and Deleted.
//
// Conventions of every export:
// - The first argument is a trace handle of the trace client; 0 traces
//   nothing. With one, each call writes an entry and an exit line. The
//   password is never traced.
// - The product key is opened by each call and closed before it returns;
//   nothing is cached. Every call holds the installation's configuration
//   lock while it uses the key, so a read-modify-write (a count, a queue
//   manager's list of channel groups) is never interleaved with another
//   process's. The lock is never held across a wait for another process.
// - The first call on a fresh installation ("NewInstall" non-zero) sets up
//   the counters, "ActiveConnection" 1, "ChannelLogSize" 100 and the folder
//   QMGRS in "BaseDir", and copies the shipped command scripts that are
//   missing there (QMGRS/ZYKSCOMW.TST, SAMPLES/ZYKSCOSW.TST) from the
//   program directory; counters that exist are kept, and "NewInstall" is
//   cleared only when that all succeeded, so a failed first run runs again.
// - Codes (16-bit): 0 done, 8 the key could not be opened, no such record,
//   or a write failed; call-specific codes as given below. Getters of a
//   single number return it (0 when it cannot be read).
// - Names are fixed-width, blank-padded fields compared over their full
//   width: 48 characters for queue managers, channel groups and
//   connections, 20 for channels. Indices and cursors are 16-bit.
// - Every number is stored as a 4-byte DWORD; a 16-bit value as its low 16
//   bits. Records are stored as the packed structs below.
// - No export throws. All are safe from any thread of any process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// --- Records ---------------------------------------------------------------

#pragma pack(push, 1)

// One queue manager, "QueueManager_<n>" (480 bytes).
struct QueueManagerRecord {
  char Name[48];                     //   0 blank-padded
  char NameEnd;                      //  48 0
  char Description[64];              //  49 blank-padded
  char DescriptionEnd;               // 113 0
  char Directory[261];               // 114 its directory, ending in '/', NUL-terminated; "" = none
  char Reserved1;                    // 375
  uint32_t LoadSamples;              // 376 create request: play the sample script (1)
  uint16_t UserScriptCount;          // 380 create request: number of user scripts
  uint16_t Reserved2;                // 382
  uint32_t UserScripts;              // 384 create request's script chain: stored as 0
  uint32_t Replace;                  // 388 create request: replace one of the same name (1)
  uint16_t ChannelGroupCount;        // 392 0 to 16
  uint16_t ChannelGroupIds[16];      // 394 channel-group indices, used slots first; 0 = free
  uint16_t Reserved3;                // 426
  uint32_t Deleted;                  // 428 soft-delete mark
  uint16_t DisplayFlags;             // 432 bit 0 shown, 1 deletable, 2 offered; creators store 7
  uint16_t Reserved4;                // 434
  uint32_t Created;                  // 436 seconds since 1970
  uint32_t StartTime;                // 440
  uint32_t StopTime;                 // 444
  uint16_t OldChannelGroupIds[16];   // 448 indices removed during the current run; 0 = free
};

// One channel group, "ChannelGroup_<n>" (376 bytes).
struct ChannelGroupRecord {
  char Name[48];            //   0 blank-padded
  char NameEnd;             //  48 0
  char Description[64];     //  49 blank-padded
  char DescriptionEnd;      // 113 0
  char QMgrName[48];        // 114 owning queue manager, blank-padded
  char QMgrNameEnd[2];      // 162 0
  uint32_t Replace;         // 164 create request: replace one of the same name (1)
  uint32_t StartListener;   // 168 the group includes the listener (1)
  uint32_t AllUserChannels; // 172 built from all user channels (1)
  uint16_t ChannelCount;    // 176 0 to 8
  char Channels[8][21];     // 178 20 characters blank-padded, then 0; used slots first
  uint16_t Reserved1;       // 346
  uint32_t Deleted;         // 348 soft-delete mark
  uint16_t DisplayFlags;    // 352 creators store 7
  uint16_t Reserved2;       // 354
  uint32_t Created;         // 356
  uint32_t StartTime;       // 360
  uint32_t StopTime;        // 364
  uint32_t ListenerStartTime;  // 368
  uint32_t ListenerStopTime;   // 372
};

// One connection, "Connection_<n>" (540 bytes).
struct ConnectionRecord {
  char Name[48];                  //   0 blank-padded
  char NameEnd;                   //  48 0
  char Description[64];           //  49 blank-padded
  char DescriptionEnd[3];         // 113 0
  uint32_t HasQMgr;               // 116 (1)
  uint32_t HasChannelGroup;       // 120 (1)
  uint32_t HasPhoneEntry;         // 124 (1)
  char QMgrName[48];              // 128 blank-padded
  char QMgrNameEnd;               // 176 0
  char ChannelGroupName[48];      // 177 blank-padded
  char ChannelGroupNameEnd;       // 225 0
  char PhoneEntryName[257];       // 226 at most 256 characters, NUL-terminated
  char Reserved1;                 // 483
  uint32_t QMgrIndex;             // 484 0 = none
  uint32_t ChannelGroupIndex;     // 488 0 = none
  uint32_t Autostart;             // 492 start at logon (1); at most one connection
  uint32_t Replace;               // 496 create request (1)
  uint32_t RunCommandServer;      // 500 (1)
  uint32_t Deleted;               // 504 soft-delete mark
  uint16_t DisplayFlags;          // 508 creators store 7
  uint16_t Reserved2;             // 510
  uint32_t Created;               // 512
  uint32_t StartTime;             // 516
  uint32_t StopTime;              // 520
  uint32_t PhoneStartTime;        // 524
  uint32_t PhoneStopTime;         // 528
  uint32_t OldQMgrIndex;          // 532 during a run: the index before renumbering; 0 = not renumbered
  uint32_t OldChannelGroupIndex;  // 536 the same for the channel group
};

#pragma pack(pop)

static_assert(sizeof(QueueManagerRecord) == 480);
static_assert(offsetof(QueueManagerRecord, Directory) == 114);
static_assert(offsetof(QueueManagerRecord, LoadSamples) == 376);
static_assert(offsetof(QueueManagerRecord, UserScripts) == 384);
static_assert(offsetof(QueueManagerRecord, ChannelGroupCount) == 392);
static_assert(offsetof(QueueManagerRecord, ChannelGroupIds) == 394);
static_assert(offsetof(QueueManagerRecord, Deleted) == 428);
static_assert(offsetof(QueueManagerRecord, DisplayFlags) == 432);
static_assert(offsetof(QueueManagerRecord, Created) == 436);
static_assert(offsetof(QueueManagerRecord, OldChannelGroupIds) == 448);

static_assert(sizeof(ChannelGroupRecord) == 376);
static_assert(offsetof(ChannelGroupRecord, QMgrName) == 114);
static_assert(offsetof(ChannelGroupRecord, Replace) == 164);
static_assert(offsetof(ChannelGroupRecord, ChannelCount) == 176);
static_assert(offsetof(ChannelGroupRecord, Channels) == 178);
static_assert(offsetof(ChannelGroupRecord, Deleted) == 348);
static_assert(offsetof(ChannelGroupRecord, DisplayFlags) == 352);
static_assert(offsetof(ChannelGroupRecord, Created) == 356);
static_assert(offsetof(ChannelGroupRecord, ListenerStopTime) == 372);

static_assert(sizeof(ConnectionRecord) == 540);
static_assert(offsetof(ConnectionRecord, HasQMgr) == 116);
static_assert(offsetof(ConnectionRecord, QMgrName) == 128);
static_assert(offsetof(ConnectionRecord, ChannelGroupName) == 177);
static_assert(offsetof(ConnectionRecord, PhoneEntryName) == 226);
static_assert(offsetof(ConnectionRecord, QMgrIndex) == 484);
static_assert(offsetof(ConnectionRecord, Autostart) == 492);
static_assert(offsetof(ConnectionRecord, Deleted) == 504);
static_assert(offsetof(ConnectionRecord, DisplayFlags) == 508);
static_assert(offsetof(ConnectionRecord, Created) == 512);
static_assert(offsetof(ConnectionRecord, OldQMgrIndex) == 532);
static_assert(offsetof(ConnectionRecord, OldChannelGroupIndex) == 536);

extern "C" {

// --- Settings and status values -------------------------------------------
//
// A setter writes its value and returns 0, or 8 when the key could not be
// opened or the write failed. A getter with an out-parameter presets it to
// 0 (so a missing value reads 0) and returns 0, or returns 8 and leaves it
// untouched when the key could not be opened.

uint16_t ZYKURegSetActiveConnectionIndex(uint32_t trace, uint16_t value);       // "ActiveConnection"
uint16_t ZYKURegSetActiveConnectionStatus(uint32_t trace, uint16_t value);      // "ActiveConnectionStatus"
uint16_t ZYKURegSetConnectionIndexToStart(uint32_t trace, uint16_t value);      // "ConnectionToStart"
uint16_t ZYKURegSetActiveQueueManagerIndex(uint32_t trace, uint16_t value);     // "ActiveQueueManager"
uint16_t ZYKURegSetActiveQueueManagerStatus(uint32_t trace, uint16_t value);    // "ActiveQueueManagerStatus"
uint16_t ZYKURegSetActiveChannelGroupStatus(uint32_t trace, uint16_t value);    // "ActiveChannelGroupStatus"
uint16_t ZYKURegSetActivePhoneEntryStatus(uint32_t trace, uint16_t value);      // "ActivePhoneEntryStatus"

uint16_t ZYKURegSetCmdServerActive(uint32_t trace, uint32_t value);        // "CmdServerActive"
uint16_t ZYKURegSetRefreshRate(uint32_t trace, uint32_t value);            // "RefreshRate" (ms)
uint16_t ZYKURegSetPromptConn(uint32_t trace, uint32_t value);             // "ShowConnection"
uint16_t ZYKURegSetSmallIcons(uint32_t trace, uint32_t value);             // "ShowSmallIcons"
uint16_t ZYKURegSetStatusIcon(uint32_t trace, uint32_t value);             // "ShowStatusIcon"
uint16_t ZYKURegSetChannelLogSize(uint32_t trace, uint32_t value);         // "ChannelLogSize"
uint16_t ZYKURegSetQMgrConnectionHandle(uint32_t trace, uint32_t value);   // "Conn_Handle"

uint16_t ZYKURegGetActiveConnectionIndex(uint32_t trace, uint16_t* value);
uint16_t ZYKURegGetConnectionIndexToStart(uint32_t trace, uint16_t* value);
uint16_t ZYKURegGetActiveQueueManagerIndex(uint32_t trace, uint16_t* value);

uint16_t ZYKURegGetPromptConn(uint32_t trace, uint32_t* value);
uint16_t ZYKURegGetSmallIcons(uint32_t trace, uint32_t* value);
uint16_t ZYKURegGetStatusIcon(uint32_t trace, uint32_t* value);
uint16_t ZYKURegGetEnableRemoteVerify(uint32_t trace, uint32_t* value);  // "EnableLANVerify"

// The value itself; 0 when it cannot be read.
uint16_t ZYKURegGetActiveConnectionStatus(uint32_t trace);
uint16_t ZYKURegGetActiveQueueManagerStatus(uint32_t trace);
uint16_t ZYKURegGetActiveChannelGroupStatus(uint32_t trace);
uint16_t ZYKURegGetActivePhoneEntryStatus(uint32_t trace);
uint32_t ZYKURegGetRefreshRate(uint32_t trace);
uint32_t ZYKURegGetChannelLogSize(uint32_t trace);
uint32_t ZYKURegGetQMgrConnectionHandle(uint32_t trace);

// 1 when "CmdServerActive" is non-zero, else 0.
int32_t ZYKURegIsCmdServerActive(uint32_t trace);

// The administrator password, 12 characters blank-padded, into `password`
// (first filled with 12 blanks): 1 when read, 0 when there is none or the
// key could not be opened. The stored value is sealed with the
// installation's key (lib/os/data_protection.h); a stored value of exactly
// 12 bytes that is not sealed is the password as it stands, and a sealed
// value that does not open (another installation's) reads as none.
int32_t ZYKURegGetAdminPassword(uint32_t trace, char* password);

// "BaseDir" into `buffer` of `size` bytes (first set to ""): 0, or 2 when
// it cannot be read or does not fit.
uint16_t ZYKUIniGetBinaryPath(uint32_t trace, char* buffer, uint16_t size);

// --- The status buffer -------------------------------------------------------

// Whether the daemon listens, the listener program runs, a queue manager
// runs: 1 or 0. The daemon's flags count only while its process lives, so
// a killed daemon does not read as active.
uint32_t ZYKUIsDaemonActive(uint32_t trace);
uint32_t ZYKUIsListenerActive(uint32_t trace);
uint32_t ZYKUIsQueueManagerActive(uint32_t trace);
// CommBuffer.PanelWindow: set and read the administration program's
// window. 0, or 8 when the status buffer cannot be opened.
uint16_t ZYKUSetPropertiesDlgWindowHandle(uint32_t trace, uint32_t window);
uint16_t ZYKUGetPropertiesDlgWindowHandle(uint32_t trace, uint32_t* window);

// Starts the program directory's ykdaemon, detached (its standard streams
// on /dev/null, so it holds no output of its starter open), with the arguments
// {program, the 48-character name with its blanks} and "BaseDir" as its
// working directory, then waits up to 50 polls of 250 ms (500 ms while
// tracing) for it to listen. 1 when the process was started (listening or
// not), 0 when it could not be.
int32_t ZYKUStartDaemon(uint32_t trace, const char* name48);

// --- Queue-manager records ---------------------------------------------------

// "NumberOfQueueManagers".
uint16_t ZYKURegGetNoOfQueueManagers(uint32_t trace, uint16_t* count);

// Makes the queue manager's directory, a folder of its own in "BaseDir" +
// "QMGRS/": the name without trailing blanks, with "%" as "%25", "/" as
// "%2F", in a name of only dots each dot as "%2E", and any byte that no
// name may hold as "%" and two hex digits; when that folder exists, the
// first of <folder>.000 to <folder>.999 that does not. Fills Directory
// (ending in '/') and clears ChannelGroupCount, ChannelGroupIds and Deleted
// in `record`, and writes it into a new slot. 5 when no directory could be
// made (also for a blank name, or a directory longer than 246 characters,
// the readers' limit); 8 when the key could not be opened, the slots are
// used up (65534 is the last) or a write failed. Nothing is written or
// left made when it fails.
uint16_t ZYKURegAddQueueManager(uint32_t trace, QueueManagerRecord* record);
// The index of the present record named `name48`.
uint16_t ZYKURegGetQueueManagerIndex(uint32_t trace, const char* name48, uint16_t* index);
// The record of `index` (zeroed first): 0, or 8 when the slot is missing or
// soft-deleted (a soft-deleted record is still copied out).
uint16_t ZYKURegGetQueueManager(uint32_t trace, uint16_t index, QueueManagerRecord* record);
// The next present record at or after `*cursor`; the cursor is set past it.
// 8, cursor unchanged, when there is none. Start at 0; stop at the first 8.
uint16_t ZYKURegGetNextQueueManager(uint32_t trace, uint16_t* cursor, QueueManagerRecord* record);
// Rewrites the record of an existing slot; 8 when the slot is missing.
uint16_t ZYKURegUpdateQueueManager(uint32_t trace, uint16_t index, const QueueManagerRecord* record);
// Soft (`hard` 0): sets Deleted. Hard: deletes its channel groups, empties
// and removes its directory when that is a folder of "BaseDir" + "QMGRS/"
// (files and links directly in it are unlinked, never followed; folders in
// it stay), removes the record. 8 when the slot is missing.
uint16_t ZYKURegDeleteQueueManager(uint32_t trace, uint16_t index, int32_t hard);
// The Directory of the present record named `name48` into `buffer` of
// `size` bytes (first set to ""): 0, or 2 when there is no such record,
// the key could not be opened, or the directory does not fit (never cut).
uint16_t ZYKUIniGetQueueManagerPath(uint32_t trace, const char* name48, char* buffer, uint16_t size);

// --- Channel-group records ---------------------------------------------------

// "NumberOfChannelGroups".
uint16_t ZYKURegGetNoOfChannelGroupsForAllQMgrs(uint32_t trace, uint16_t* count);
// ChannelGroupCount of the present queue manager `qmgr48`.
uint16_t ZYKURegGetNoOfChannelGroups(uint32_t trace, const char* qmgr48, uint16_t* count);
// Adds the record (Deleted cleared) into a new slot and lists the index in
// its QMgrName's present record: 1 when that queue manager has 16 groups,
// 8 when it is not registered; nothing is written then.
uint16_t ZYKURegAddChannelGroup(uint32_t trace, ChannelGroupRecord* record);
// Searches only the present groups that the present queue manager `qmgr48`
// lists.
uint16_t ZYKURegGetChannelGroupIndex(uint32_t trace, const char* qmgr48, const char* group48, uint16_t* index);
uint16_t ZYKURegGetChannelGroup(uint32_t trace, uint16_t index, ChannelGroupRecord* record);
uint16_t ZYKURegGetNextChannelGroup(uint32_t trace, uint16_t* cursor, ChannelGroupRecord* record);
uint16_t ZYKURegUpdateChannelGroup(uint32_t trace, uint16_t index, const ChannelGroupRecord* record);
// Soft: sets Deleted. Hard: removes the record and its index from every
// queue manager. 8 when the slot is missing (a soft delete of a missing
// slot is 0 and changes nothing).
uint16_t ZYKURegDeleteChannelGroup(uint32_t trace, uint16_t index, int32_t hard);
// Removes the channel `channel20` from the present group: 7 when the group
// is now empty, 0 when not, 8 when the channel is not in it or the group
// cannot be read.
uint16_t ZYKURegDeleteChannelFromChannelGroup(uint32_t trace, uint16_t index, const char* channel20);

// --- Connection records ------------------------------------------------------

// "NumberOfConnections".
uint16_t ZYKURegGetNoOfConnections(uint32_t trace, uint16_t* count);
// Resolves QMgrName (when HasQMgr) and the pair QMgrName, ChannelGroupName
// (when HasChannelGroup) into QMgrIndex and ChannelGroupIndex (0 when not
// set), clears Deleted and adds the record into a new slot: 2 queue manager
// not found, 3 channel group not found; nothing is written then.
uint16_t ZYKURegAddConnection(uint32_t trace, ConnectionRecord* record);
// The first present connection named `name48`.
uint16_t ZYKURegGetConnectionIndex(uint32_t trace, const char* name48, uint16_t* index);
uint16_t ZYKURegGetConnection(uint32_t trace, uint16_t index, ConnectionRecord* record);
uint16_t ZYKURegGetNextConnection(uint32_t trace, uint16_t* cursor, ConnectionRecord* record);
uint16_t ZYKURegUpdateConnection(uint32_t trace, uint16_t index, const ConnectionRecord* record);
uint16_t ZYKURegDeleteConnection(uint32_t trace, uint16_t index, int32_t hard);
// Clears Autostart in every present connection: 1 when one changed, else 0.
int32_t ZYKURegRemoveAutostartFromAllConnections(uint32_t trace);
// Commits a definition-file run: hard-deletes every soft-deleted queue
// manager (with its channel groups and directory), channel group and
// connection, in that order. 0.
uint16_t ZYKURegDeleteMarkedComponents(uint32_t trace);

// --- Name checks (no trace handle) -------------------------------------------

// 1 when the 48 positions hold one or more name characters (A-Z a-z 0-9 %
// . / _) followed only by blanks, else 0.
int32_t ZYKUValidateQueueManagerName(const char* name48);
// 1 when *character is a name character (a blank is not), else 0.
int32_t ZYKUValidateQueueManagerNameChar(const char* character);

}  // extern "C"

// --- Validators of typed characters --------------------------------------------
//
// A name edit control asks its validator about each typed character code
// and drops (with a beep) what it refuses. The validators are plain logic,
// usable from any thread.

class CCharValidator {
 public:
  virtual ~CCharValidator() = default;
  // True when the typed character code is accepted.
  virtual bool IsValid(unsigned int character) const = 0;
};

// Accepts backspace (8) and the name characters.
class CQMgrNameValidator : public CCharValidator {
 public:
  bool IsValid(unsigned int character) const override;
};

// --- Definition-file runs ------------------------------------------------------
//
// A definition file (INI form) holds a [Process] section of program settings
// and sections "Component_1", "Component_2", ... that create or delete queue
// managers, channel groups and connections. A run applies it so that the
// caller can afterwards commit or discard all of it. The caller's order:
// ZYKUSaveYKDConfig, ZYKUProcessYKDFile, optionally ZYKUGetNextFailingYKSCLog
// until it gives 2, then ZYKUCommitYKDChanges or ZYKUDiscardYKDChanges. The
// work area stays in the caller's process and in place from the save to the
// commit or discard; one run at a time per process (the daemon-was-active
// flag is process-wide).

namespace yk {
class LanguageLibrary;
}
namespace yk::config {
class ProgressBar;
class RunLog;
}  // namespace yk::config

// The work area of one run. Constructed zeroed: no eye-catcher, so a fresh
// work area is not open until ZYKUSaveYKDConfig.
struct YkdWorkArea {
  char EyeCatcher[4] = {};  // "YKDW" while a run is open
  uint32_t TraceHandle = 0;
  const yk::LanguageLibrary* MessageLibrary = nullptr;
  uint32_t CallerWindow = 0;  // owner of the boxes of delete operations; 0 = none
  yk::config::ProgressBar* ProgressControl = nullptr;
  std::string DefinitionFile;
  yk::config::RunLog* LogFile = nullptr;  // open only inside a process or discard call
  uint16_t SectionsProcessed = 0;
  uint16_t ErrorCount = 0;    // of the current section
  uint16_t WarningCount = 0;  // of the current section
  int32_t Result = 0;
  char LastQMgrName[49] = {};
  char LastChannelGroupName[49] = {};
  std::vector<std::string> FailingScriptLogs;
  // The settings as the save found them; nullopt where the value was missing
  // (a discard removes it again). The password is kept as stored (sealed).
  std::optional<std::string> SavedPassword;
  std::optional<uint32_t> SavedRefreshRate;
  std::optional<uint32_t> SavedChannelLogSize;
  std::optional<uint32_t> SavedSmallIcons;
  std::optional<uint32_t> SavedPromptConnection;
  std::optional<uint32_t> SavedStatusIcon;
  std::optional<uint32_t> SavedLANVerify;
  std::optional<uint32_t> SavedActiveConnection;
  std::optional<uint32_t> SavedConnectionToStart;
  std::vector<uint16_t> CreatedQMgrs;
  std::vector<uint16_t> CreatedChannelGroups;
  std::vector<uint16_t> CreatedConnections;
  // Connections whose Autostart the run cleared (a discard sets it again).
  std::vector<uint16_t> ClearedAutostart;
};

extern "C" {

// Opens a run: a work area without the eye-catcher is reset and marked; one
// that has it keeps its lists. Saves the settings ("RefreshRate",
// "ChannelLogSize", "ShowSmallIcons", "ShowConnection", "ShowStatusIcon",
// "EnableLANVerify", "Password", "ActiveConnection", "ConnectionToStart")
// and clears the old indices of the records. The run is journalled until
// its commit or discard: should this process end before either, the next
// use of the library puts the installation back as the save found it
// (README, "Definition files"). One run per process. 0; 16 for a null work
// area.
int32_t ZYKUSaveYKDConfig(uint32_t trace, YkdWorkArea* work);

// Applies the definition file and writes the run log (created 0600, CR LF
// lines). `sections` receives the number of sections applied. Results: 0
// every section succeeded; 1 the file is not in date (nothing applied); 2
// nothing to apply; 4 warnings, no errors; 8 at least one error; 16 the
// work area is not open. A missing or unreadable file is one without
// sections; a section with a name longer than 48 characters is skipped
// with a warning (9020). Blocks while queue managers are created.
int32_t ZYKUProcessYKDFile(uint32_t trace, YkdWorkArea* work, const yk::LanguageLibrary* language,
                           uint32_t owner_window, yk::config::ProgressBar* progress, const char* definition_file,
                           const char* log_file, uint16_t* sections);

// Keeps the run: soft-deleted records are removed for good, connections left
// naming a removed channel group lose it, and the work area is closed. 0,
// or 16 when it is not open.
int32_t ZYKUCommitYKDChanges(uint32_t trace, YkdWorkArea* work);

// Undoes the run: the saved settings are put back (a missing one removed),
// the records the run created are removed (queue managers with their
// directories), soft-deleted records are present again with their old
// indices, cleared Autostart flags are set again; the log gets the closing
// lines with 9051 appended. 0, or 16 when the work area is not open.
int32_t ZYKUDiscardYKDChanges(uint32_t trace, YkdWorkArea* work, const yk::LanguageLibrary* language,
                              uint32_t unused, const char* log_file);

// The failing command-script log at `*cursor` into `buffer` of `size` bytes,
// advancing the cursor: 0; 2 and "" when there is no more, the work area is
// not open, or the path does not fit.
int32_t ZYKUGetNextFailingYKSCLog(uint32_t trace, YkdWorkArea* work, uint16_t* cursor, char* buffer, uint16_t size);

// The date test of a definition file alone, with its own log (9040, 9041,
// 9034): 1 in date, 0 not.
int32_t ZYKUIsYKDFileInDate(uint32_t trace, const yk::LanguageLibrary* language, const char* definition_file,
                            const char* log_file);

}  // extern "C"
