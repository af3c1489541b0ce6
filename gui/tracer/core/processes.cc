/*
 * Keeps the traced processes in one list, with hash indexes that hold positions in that list, and
 * works out how far each trace line is indented. Live and reread processes both enter through
 * List, which fills the indexes by number and by program; AddProcess alone adds the index by pid.
 * Forget takes a process out of the pid index and queues it in end_confirmed_, and Prune later
 * drops the queued ones that nothing outside the list refers to. A position must leave every index
 * before its list entry is erased, because the indexes would otherwise hold dangling iterators.
 */
#include "gui/tracer/core/processes.h"

#include <algorithm>
#include <unordered_set>

#include "gui/tracer/core/line_format.h"
#include "lib/common/trace/trace_mailbox.h"

namespace yk::tracer {
namespace {

template <typename Key>
TracedThread* FindThread(std::list<TracedThread>& threads, uint32_t key, Key TracedThread::*field) {
  if (key == 0) return threads.size() > 1 ? &threads.front() : nullptr;
  // Threads are added at the front, so when a tid was reused the newest thread with it is the one
  // found.
  for (TracedThread& thread : threads) {
    if (thread.*field == key) return &thread;
  }
  return nullptr;
}

// The process found by `key`: the one added last, or null.
template <typename Index>
ProcessRef NewestOf(const Index& index, const typename Index::key_type& key) {
  // A key that is present has at least one position, since DropFromIndex erases emptied keys;
  // back() depends on that.
  const auto found = index.find(key);
  return found == index.end() ? nullptr : *found->second.back();
}

// Removes the positions for which `gone` holds from the processes of `key`.
template <typename Index, typename Gone>
void DropFromIndex(Index& index, const typename Index::key_type& key, const Gone& gone) {
  const auto found = index.find(key);
  if (found == index.end()) return;
  // erase_if keeps the order of the rest, so the newest process stays at the back for NewestOf.
  std::erase_if(found->second, gone);
  if (found->second.empty()) index.erase(found);
}

}  // namespace

TracedThread* TracedProcess::FindThreadByTid(uint32_t tid) {
  return FindThread(threads, tid, &TracedThread::tid);
}

TracedThread* TracedProcess::FindThreadBySeq(uint32_t seq) {
  return FindThread(threads, seq, &TracedThread::seq);
}

ProcessRef ProcessRegistry::FindByPid(uint32_t pid) const { return NewestOf(live_by_pid_, pid); }

ProcessRef ProcessRegistry::FindBySeq(uint32_t seq) const { return NewestOf(by_seq_, seq); }

ProcessRef ProcessRegistry::FindByProgram(const std::string& program) const {
  return NewestOf(by_program_, program);
}

ProcessRef ProcessRegistry::AddProcess(uint32_t pid, const std::string& program,
                                       os::ProcessId handle) {
  auto process = std::make_shared<TracedProcess>();
  process->pid = pid;
  process->seq = ++process_counter_;
  process->program = program;
  process->handle = handle;
  ProcessRef listed = List(std::move(process));
  // List has just put the process at the front, so begin() is its position. Without a handle it
  // counts as not live and stays out of this index.
  if (listed->handle) live_by_pid_[pid].push_back(processes_.begin());
  return listed;
}

ProcessRef ProcessRegistry::AddRereadProcess(uint32_t pid, uint32_t seq, const std::string& program) {
  auto process = std::make_shared<TracedProcess>();
  process->pid = pid;
  process->seq = seq;
  process->program = program;
  // With the counter at 4, a reread number 9 makes the next live process 10; a reread number 2
  // leaves the counter at 4.
  process_counter_ = std::max(process_counter_, seq);
  return List(std::move(process));
}

ProcessRef ProcessRegistry::List(ProcessRef process) {
  processes_.push_front(std::move(process));
  const Listed listed = processes_.begin();
  by_seq_[(*listed)->seq].push_back(listed);
  by_program_[(*listed)->program].push_back(listed);
  return *listed;
}

TracedThread& ProcessRegistry::AddThread(TracedProcess& process, uint32_t tid) {
  // The returned reference stays valid while other threads come and go, because list nodes do not
  // move.
  process.threads.push_front(TracedThread{tid, ++thread_counter_, 0});
  return process.threads.front();
}

TracedThread& ProcessRegistry::AddRereadThread(TracedProcess& process, uint32_t tid, uint32_t seq) {
  process.threads.push_front(TracedThread{tid, seq, 0});
  thread_counter_ = std::max(thread_counter_, seq);
  return process.threads.front();
}

void ProcessRegistry::Forget(TracedProcess& process) {
  // A second call for the same process must not queue its position again, or Prune would erase one
  // list entry twice.
  if (!process.end_confirmed) {
    const auto same_seq = by_seq_.find(process.seq);
    if (same_seq != by_seq_.end()) {
      // Searched from the newest: a live process is usually among the last added.
      const auto listed = std::find_if(same_seq->second.rbegin(), same_seq->second.rend(),
                                       [&](Listed entry) { return entry->get() == &process; });
      if (listed != same_seq->second.rend()) end_confirmed_.push_back(*listed);
    }
  }
  // The handle tells whether the process is in the pid index, so this has to run before the handle
  // is cleared below.
  if (process.handle) {
    DropFromIndex(live_by_pid_, process.pid, [&](Listed entry) { return entry->get() == &process; });
  }
  process.handle = {};
  process.ended = false;
  process.end_confirmed = true;
  // This can destroy `process` when the list holds the last reference, so the caller must not
  // touch it afterwards without a ProcessRef of its own. Such a reference also counts as a use and
  // keeps the process listed until a later Prune.
  Prune();
}

void ProcessRegistry::Prune() {
  // A process whose end is confirmed is kept only by the lines that show
  // it; a count of 1 is the list's own reference.
  const auto going = std::partition(end_confirmed_.begin(), end_confirmed_.end(),
                                    [](Listed entry) { return entry->use_count() > 1; });
  if (going == end_confirmed_.end()) return;
  // Unindex reads the keys through the positions, so it must come before the erase that
  // invalidates them.
  Unindex(going, end_confirmed_.cend());
  for (auto entry = going; entry != end_confirmed_.end(); ++entry) processes_.erase(*entry);
  end_confirmed_.erase(going, end_confirmed_.end());
}

void ProcessRegistry::Unindex(std::vector<Listed>::const_iterator first,
                              std::vector<Listed>::const_iterator last) {
  std::unordered_set<const TracedProcess*> gone;
  for (auto entry = first; entry != last; ++entry) gone.insert((*entry)->get());
  const auto is_gone = [&](Listed entry) { return gone.contains(entry->get()); };
  // Each key's processes are filtered once, however many of them go, so that
  // dropping many processes of one program at once stays linear.
  std::unordered_set<uint32_t> seqs_done;
  std::unordered_set<std::string> programs_done;
  // The pid index needs no work here, since Forget has already removed these processes from it.
  for (auto entry = first; entry != last; ++entry) {
    const TracedProcess& process = ***entry;
    if (seqs_done.insert(process.seq).second) DropFromIndex(by_seq_, process.seq, is_gone);
    if (programs_done.insert(process.program).second) {
      DropFromIndex(by_program_, process.program, is_gone);
    }
  }
}

std::string IndentFor(TracedThread* thread, uint16_t line_flags, size_t field) {
  if (thread == nullptr) return {};
  // Signed, so that a field wider than the indent gives a negative difference instead of wrapping
  // to a huge one.
  const int64_t n = static_cast<int64_t>(field);
  // With indent 0 and a field of 3, an entry line gets 0 - 3 + 6 = 3 blanks and sets the indent to
  // 2; a line inside then gets 2 - 3 + 5 = 4. A line with both flags counts as an entry.
  if ((line_flags & trace::kLineEntry) != 0) {
    std::string indent = Blanks(thread->indent - n + 6);
    // Bounded so that a writer that never exits cannot grow it without end.
    thread->indent = std::min<int32_t>(thread->indent + 2, static_cast<int32_t>(kMaxIndent) + 8);
    return indent;
  }
  std::string indent = Blanks(thread->indent - n + 5);
  // Lowered only after the blanks are computed, so the exit line aligns with the lines inside its
  // level. The floor of 0 absorbs exits that had no entry.
  if ((line_flags & trace::kLineExit) != 0) thread->indent = std::max(thread->indent - 2, 0);
  return indent;
}

}  // namespace yk::tracer

