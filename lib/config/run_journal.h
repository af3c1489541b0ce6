// Inside the configuration library: the journal that keeps a
// definition-file run whole when its process ends before the commit or
// discard (killed, crashed, or ended without either).
//
// The save writes, before the run changes anything, the records, their
// counters, the default queue manager and the run's settings as it finds
// them into "definition-run.journal" in the installation's directory, and
// the run's process holds the run lock ("definition-run.lock" in RunDir)
// until the run ends. The journal also says whether the run's password may
// make the installation's protection key and which daemon the run started
// last. A journal whose lock nobody holds is of a run whose process ended
// unfinished: the next use of the library (any ConfigStore) ends that
// daemon while it runs, puts the run's settings back as the journal holds
// them, puts back every record the run itself wrote or removed as it stood
// before the run's first write ("definition-run.undo", beside the journal),
// leaves the records that other programs added, changed or removed
// meanwhile as they are (a channel group another program added to a queue
// manager that the run changed is listed by it again, and the counters
// count what is there), removes the folders of the queue managers the run
// registered (one that runs then, started by another administrator, stays
// with its record) and the key the run made, writes to the run's log (when
// it lies in the installation) and to the next run's log of the process
// that found it that the unfinished run was discarded, and removes the
// journal last, so a use cut short does it again.
//
// The commit removes the marked records first (the journal still holds
// them), then replaces the journal in one rename by one that names only the
// folders of the removed queue managers: from that rename on the run is
// kept, and a use that finds such a journal finishes removing them.
#pragma once

#include <string>
#include <vector>

#include "lib/config/config_store.h"
#include "lib/os/process.h"

namespace yk::config {

// Takes the run lock and writes the journal of the values named: every
// record slot, the counters, and `settings`. `fresh` says that a new run
// opens: a journal this process holds of an earlier run that it never
// ended is replaced; otherwise (a second save of the open run) the first
// save's journal stays. Called under the store's lock before the run
// changes anything. False when the journal could not be written (another
// process's run holds the lock, or the disk failed): the run then goes on
// without one.
bool BeginRunJournal(ConfigStore& store, bool fresh, const std::vector<std::string>& settings);

// Called before a new run opens: waits while another process of the
// installation has a run open, and takes the run lock for the new run, so
// that runs of several processes follow one another. Two open at once
// would each find the other's changes in its save: the restore of one
// whose process ended unfinished would undo the other's kept changes,
// and the discard of one would clear the other's delete marks. Returns at
// once when this process has its run open already, and without the lock
// when the lock file cannot be opened (the run then goes on without a
// journal).
void AwaitRunTurn();

// Names the run's definition file and log in the journal, with the lines
// (message texts in the run's language) that a discard of the unfinished
// run appends to that log.
void NoteRunLog(const std::string& definition_file, const std::string& log_path,
                const std::vector<std::string>& discard_lines);

// Called before the run's password is sealed: when the installation has no
// protection key yet (the first seal makes it), the journal says that the
// run may make it, and the restore of the run removes it again.
void NoteKeyBeforeSeal();

// The daemon a queue-manager create of the open run started, for the
// queue manager `qmgr`: the restore of the run ends it while it runs.
void NoteRunDaemon(const os::ProcessId& daemon, const std::string& qmgr);

// The names of the settings a run saves (defined with the run).
std::vector<std::string> SavedSettingNames();

// Called before this process writes or removes the record value of `slot`
// of `list`: while its run is open, the value as it stands now is added to
// the run's undo list, once per value (durably, before the write), and a
// removal is noted as the run's. The restore of the run, should its process
// end unfinished, puts back only the record values of that list and leaves
// every other record as other programs left it. When the list cannot be
// written the journal falls back to putting back every record as the save
// found it.
void NoteRunSlotChange(ConfigStore& store, const ListNames& list, uint32_t slot, bool removal);

// The commit point: the journal becomes one naming only `folders`, the
// folders still to remove. False when it could not be written (the run is
// then kept only once the caller has removed them and ended the journal).
bool MarkRunCommitted(const std::vector<std::string>& folders);

// Removes the journal and lets the run lock go.
void EndRunJournal();

// Empties the folder of a queue manager whose record went, when it is a
// folder of its own directly in the installation's QMGRS (after links are
// resolved); any other folder is left alone.
void RemoveQMgrFolder(const std::string& folder);

// Called by every ConfigStore once it holds the library's lock and the
// key: settles the journal of a run whose process ended unfinished. A
// journal that is not one a run writes (not whole; a link in its place;
// larger than any run's; naming a folder that is not the folder of a
// removed queue manager directly in the installation's QMGRS, a log outside
// the installation, values that are not a run's, or lacking a record the
// run found) is refused whole: renamed to "definition-run.journal.damaged",
// the reason appended to "definition-run.refused" in the installation, and
// nothing restored from it.
void SettleUnfinishedRun(ConfigStore& store);

// The definition files of the unfinished runs this process discarded since
// the last call (the next run's log names them).
std::vector<std::string> TakeDiscardedRuns();

// For tests: `hook` is called with the name of each point a run passes
// ("run-turn-awaited" when another process's open run makes a new run
// wait, "saved", "queue-manager-started" when a create has started its queue
// manager, "section" after each component section, "processed",
// "commit-records-removed", "commit-point-passed",
// "discard-records-removed"); null removes it.
void SetRunPointHookForTests(void (*hook)(const char* point));
void RunPoint(const char* point);

}  // namespace yk::config
