// The traced processes and threads the viewer has seen, with the display
// numbers that trace lines show for them ("3/7": the third process seen,
// the seventh thread seen).
//
// A TracedProcess is shared: the registry holds it while it is listed, and
// every list line that refers to it holds one more reference
// (std::shared_ptr), so a process that ended stays known for as long as a
// line shows it. A process whose end is confirmed loses its `handle` and is
// no longer found by pid; it leaves the list once no line refers to it.
// Processes read back from a log have no handle and stay listed.
//
// A log read back may name a hundred thousand processes and then refer to
// them line by line, so the registry finds a process by display number or
// by program through an index, not by walking the list, and Prune looks
// only at the processes whose end was confirmed: reading back a log takes
// time in proportion to its length.
//
// One thread (the viewer's GUI thread) uses a registry.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/os/process.h"

namespace yk::tracer {

struct TracedThread {
  uint32_t tid = 0;
  uint32_t seq = 0;    // display number, from the registry's thread counter
  int32_t indent = 0;  // nesting indent in columns, never below 0
};

// `pid`, `seq` and `program` are the registry's lookup keys and stay as added
// while the process is listed; `end_confirmed` is set by the registry's
// Forget only.
struct TracedProcess {
  uint32_t pid = 0;
  uint32_t seq = 0;        // display number, from the registry's process counter
  std::string program;     // the writer's module name
  os::ProcessId handle;    // empty once its end is confirmed, and for processes read back from a log
  bool ended = false;      // the process announced its end
  bool end_confirmed = false;  // its end was confirmed: listed only while lines show it
  std::list<TracedThread> threads;  // newest first

  // The thread lookup rule: a non-zero key finds the first thread whose tid
  // (or seq) equals it; key 0 finds the first thread when there are more
  // than one, none otherwise.
  TracedThread* FindThreadByTid(uint32_t tid);
  TracedThread* FindThreadBySeq(uint32_t seq);
};

using ProcessRef = std::shared_ptr<TracedProcess>;

class ProcessRegistry {
 public:
  ProcessRegistry() = default;
  // The indexes point into this registry's own list.
  ProcessRegistry(const ProcessRegistry&) = delete;
  ProcessRegistry& operator=(const ProcessRegistry&) = delete;

  // The live process (one with a handle) of `pid` (of several, the one
  // added last), or null.
  ProcessRef FindByPid(uint32_t pid) const;
  // The first listed process with display number `seq` (of several, the
  // one added last), or null.
  ProcessRef FindBySeq(uint32_t seq) const;
  // The first listed process whose program text equals `program` (of
  // several, the one added last), or null.
  ProcessRef FindByProgram(const std::string& program) const;

  // A new process at the head of the list, numbered from the counter.
  ProcessRef AddProcess(uint32_t pid, const std::string& program, os::ProcessId handle);
  // A process read back from a log, numbered as the log says; the counter
  // moves past the number so that live processes never share it.
  ProcessRef AddRereadProcess(uint32_t pid, uint32_t seq, const std::string& program);
  // A new thread at the head of `process`'s threads, numbered from the
  // thread counter.
  TracedThread& AddThread(TracedProcess& process, uint32_t tid);
  // A thread read back from a log, numbered as the log says.
  TracedThread& AddRereadThread(TracedProcess& process, uint32_t tid, uint32_t seq);

  // Confirms the end of `process`: it loses its handle (and with it the
  // registry's reference once no line holds it).
  void Forget(TracedProcess& process);
  // Drops the processes whose end was confirmed and that no line shows; the
  // others keep their order.
  void Prune();

  // Every listed process, newest first.
  const std::list<ProcessRef>& processes() const { return processes_; }

 private:
  // Positions in `processes_` stay valid until their entry is erased; the
  // indexes hold positions, not references, so that a process's use count
  // still tells whether a line shows it.
  using Listed = std::list<ProcessRef>::iterator;
  // A key's listed processes, oldest first: the one found, added last, is
  // at the back. A key with no process left is erased.
  template <typename Key>
  using Index = std::unordered_map<Key, std::vector<Listed>>;

  // Puts `process` at the head of the list and into both indexes.
  ProcessRef List(ProcessRef process);
  // Takes the listed processes [first, last) out of both indexes; they are
  // still in the list.
  void Unindex(std::vector<Listed>::const_iterator first, std::vector<Listed>::const_iterator last);

  std::list<ProcessRef> processes_;
  // The live processes (those with a handle) by pid: each record collected
  // live is matched to its process here, however many processes a log read
  // back has listed.
  Index<uint32_t> live_by_pid_;
  Index<uint32_t> by_seq_;
  Index<std::string> by_program_;
  std::vector<Listed> end_confirmed_;  // the listed processes Prune may drop
  uint32_t process_counter_ = 0;
  uint32_t thread_counter_ = 0;
};

// The indentation of a message line of thread `thread` (none: empty) whose
// column before the text is `field` characters wide, and the thread's new
// nesting: entry lines (flag 4) stand one column left of the lines inside
// them and open a level of 2; exit lines (flag 8) close one.
std::string IndentFor(TracedThread* thread, uint16_t line_flags, size_t field);

}  // namespace yk::tracer
