// Setting up a queue manager the way the configuration library's callers
// do: its registration through that library, its creation with the default
// attributes, and the attributes of a local queue defined from nothing.
//
// Shared by the run tool (ykrun), the tests of the daemon, the application
// library and the channel library, and the benchmarks, so that the defaults
// are written down once. The queue-manager records are written by
// the configuration library alone (yk/ykcfg.h); nothing here writes one.
//
// Nothing here throws or writes to the terminal: errors are values. The
// functions use the current installation (YKHOME) and are safe to call from
// several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/process.h"
#include "yk/ykapi.h"

namespace yk::qmsetup {

// True when `name` is a queue or queue-manager name the kernel takes: 1 to
// 48 characters, each of "A"-"Z", "a"-"z", the digits, ".", "/", "_", "%".
bool IsValidName(std::string_view name);

// `name` cut to 48 characters and blank-padded to 48.
std::string Name48(std::string_view name);

// Registers `name` through the configuration library when no present
// record has it (its folder made in QMGRS), and then makes it the active
// queue manager. The library's code: 0 (`*index` its slot, `*added` whether
// this call added it), 5 no folder could be made, 8 failed.
uint16_t RegisterQueueManager(std::string_view name, uint16_t* index, bool* added);

// True when the queue manager's store exists in `directory` (with or
// without a trailing '/'): its live file, or the copy a start or create
// left while rebuilding it.
bool StoreExists(const std::string& directory);

// The mark that a queue manager was created in `directory` (with or without
// a trailing '/'): the file "ykqmgr.created", written owner-only and flushed
// once its store was created. A store missing from a directory with the
// mark was lost, and is never silently replaced by an empty one.
inline constexpr char kCreatedMarkName[] = "ykqmgr.created";
bool WasCreated(const std::string& directory);
// Writes the mark (when missing); false when it cannot be made durable.
bool MarkCreated(const std::string& directory);

// How long a started daemon may take to listen: at most 50 waits of 250 ms,
// each ended early by the daemon's listening event (see comm_buffer.h), with
// CommBuffer.DaemonActive and the daemon's life checked between them.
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

  // Gives the integer attribute `selector` the value `value` (a
  // transmission queue: sel::USAGE 1).
  LocalQueueAttributes& Set(int32_t selector, int32_t value);

  // Defines `queue` (replacing one of that name) on the calling thread's
  // connection `hconn`; the reason, 0 on success.
  int32_t Define(YKHCONN hconn, const char* queue) const;

 private:
  void Number(int32_t selector, int32_t value);
  void Text(int32_t selector, size_t width);
};

// The integer attributes `selectors` of the queue `queue`, inquired on the
// calling thread's connection `hconn`; empty when the queue cannot be
// opened for inquiry or inquired.
std::vector<int32_t> InquireQueueNumbers(YKHCONN hconn, std::string_view queue,
                                         const std::vector<int32_t>& selectors);

// Defines the remote queue `queue` (replacing one of that name) for the
// queue `remote_queue` of `remote_qmgr`, reached through the transmission
// queue `xmitq`, on the calling thread's connection `hconn`; the reason, 0
// on success.
int32_t DefineRemoteQueue(YKHCONN hconn, const char* queue, const char* remote_queue,
                          const char* remote_qmgr, const char* xmitq);

}  // namespace yk::qmsetup
