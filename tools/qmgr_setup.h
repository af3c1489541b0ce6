// Setting up a queue manager the way the configuration library does: its
// registry record, its creation with the default attributes, and the
// attributes of a local queue defined from nothing.
//
// Shared by the run tool (ykrun), the tests of the daemon and the
// application library, and the queue-interface benchmark, so that the
// defaults are written down once. Until the configuration library exists,
// this is the only code that writes the queue-manager records (their layout
// and search: lib/common/qmgr_records/qmgr_records.h); the kernel and the
// application library only read them.
//
// Nothing here throws or writes to the terminal: errors are values. The
// functions use the current installation (YKHOME) and are safe to call from
// several threads as far as the registry is (each value write is atomic;
// choosing a free slot and writing it is not one step).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "yk/ykapi.h"

namespace yk::qmsetup {

// True when `name` is a queue or queue-manager name the kernel takes: 1 to
// 48 characters, each of "A"-"Z", "a"-"z", the digits, ".", "/", "_", "%".
bool IsValidName(std::string_view name);

// `name` cut to 48 characters and blank-padded to 48.
std::string Name48(std::string_view name);

// HomeDir()/QMGRS/<folder>/ (ending with '/'), not created. <folder> is
// the name made one safe path component: "/" and "%", which names may hold,
// become "%2F" and "%25", and a name "." or ".." has its dots as "%2E", so
// no name can reach outside QMGRS and two names never share a folder.
std::string DefaultDirectory(std::string_view name);

// The longest directory text the kernel and the application library take.
inline constexpr size_t kMaxDirectoryLength = qmgr_records::kMaxDirectoryLength;

// Writes the record of `slot` (name, `directory` as given, `deleteMark`),
// raises "LastQueueManagerIndex" to `slot` when it is lower or missing, and
// when `active` sets "ActiveQueueManager" to `slot`. The directory is
// neither checked nor made. RegStatus::Ok, or the first failure (InvalidParameter
// when the directory does not fit its field or the slot is above
// qmgr_records::kMaxSlot).
yk::os::RegStatus WriteQMgrRecord(std::string_view name, uint32_t slot, const std::string& directory,
                                  uint32_t deleteMark, bool active);

// The slot of the first live record whose name field equals Name48(name),
// in the order the kernel searches; nullopt when there is none.
std::optional<uint32_t> FindQMgrSlot(std::string_view name);

// The lowest slot whose record is missing or marked deleted, or the one
// after "LastQueueManagerIndex" (0 when that value is missing); nullopt
// when every slot is taken.
std::optional<uint32_t> NextFreeSlot();

// True when the queue manager's store exists in `directory` (with or
// without a trailing '/'): its live file, or the copy a start or create
// left while rebuilding it.
bool StoreExists(const std::string& directory);

// How the configuration library waits for a started daemon to listen:
// CommBuffer.DaemonActive polled at most 50 times, every 250 ms.
inline constexpr int kListenPolls = 50;
inline constexpr int kListenPollMilliseconds = 250;

enum class DaemonStart {
  kListening,     // the daemon runs and accepts calls
  kCannotStart,   // the program could not be started (`error` says why)
  kEndedEarly,    // it ended before it listened (another one held the endpoint?)
  kNotListening,  // it did not listen in time; it has been ended
};

// Starts ProgramDir()/ykdaemon detached, with `name` as its only argument
// and HomeDir() as its working directory, and waits until a daemon of the
// installation listens. `daemon` receives the started process, `error` the
// errno value of kCannotStart. kListening also when the started one ended
// because another daemon, started at the same time, took the endpoint.
// Never leaves a started daemon running that does not listen.
DaemonStart StartDaemon(std::string_view name, yk::os::ProcessId* daemon, int* error);

// The attributes the queue managers set up here are created with.
inline constexpr int32_t kTriggerInterval = 999999999;
inline constexpr int32_t kMaxHandles = 256;
inline constexpr int32_t kMaxUncommitted = 10000;

// lpiCreateQM for `name` with empty description, dead-letter and
// transmission queue names and the attributes above.
void CreateQueueManager(std::string_view name, int32_t* compCode, int32_t* reason);

// The attribute arrays that define a local queue without a like queue:
// every one of its 30 attributes, for lpiSPIDefine.
struct LocalQueueAttributes {
  std::vector<int32_t> selectors;
  std::vector<int32_t> integers;
  std::string characters;

  // `max_depth` at most 640000.
  explicit LocalQueueAttributes(int32_t max_depth = 100000);

  // Defines `queue` (replacing one of that name) on the calling thread's
  // connection `hconn`; the reason, 0 on success.
  int32_t Define(YKHCONN hconn, const char* queue) const;

 private:
  void Number(int32_t selector, int32_t value);
  void Text(int32_t selector, size_t width);
};

}  // namespace yk::qmsetup
