#include "gui/tracer/core/processes.h"

#include <algorithm>

#include "gui/tracer/core/line_format.h"
#include "lib/common/trace/trace_mailbox.h"

namespace yk::tracer {
namespace {

template <typename Key>
TracedThread* FindThread(std::list<TracedThread>& threads, uint32_t key, Key TracedThread::*field) {
  if (key == 0) return threads.size() > 1 ? &threads.front() : nullptr;
  for (TracedThread& thread : threads) {
    if (thread.*field == key) return &thread;
  }
  return nullptr;
}

}  // namespace

TracedThread* TracedProcess::FindThreadByTid(uint32_t tid) {
  return FindThread(threads, tid, &TracedThread::tid);
}

TracedThread* TracedProcess::FindThreadBySeq(uint32_t seq) {
  return FindThread(threads, seq, &TracedThread::seq);
}

ProcessRef ProcessRegistry::FindByPid(uint32_t pid) const {
  for (const ProcessRef& process : processes_) {
    if (process->handle && process->pid == pid) return process;
  }
  return nullptr;
}

ProcessRef ProcessRegistry::FindBySeq(uint32_t seq) const {
  for (const ProcessRef& process : processes_) {
    if (process->seq == seq) return process;
  }
  return nullptr;
}

ProcessRef ProcessRegistry::FindByProgram(const std::string& program) const {
  for (const ProcessRef& process : processes_) {
    if (process->program == program) return process;
  }
  return nullptr;
}

ProcessRef ProcessRegistry::AddProcess(uint32_t pid, const std::string& program,
                                       os::ProcessId handle) {
  auto process = std::make_shared<TracedProcess>();
  process->pid = pid;
  process->seq = ++process_counter_;
  process->program = program;
  process->handle = handle;
  processes_.push_front(process);
  return process;
}

ProcessRef ProcessRegistry::AddRereadProcess(uint32_t pid, uint32_t seq, const std::string& program) {
  auto process = std::make_shared<TracedProcess>();
  process->pid = pid;
  process->seq = seq;
  process->program = program;
  processes_.push_front(process);
  process_counter_ = std::max(process_counter_, seq);
  return process;
}

TracedThread& ProcessRegistry::AddThread(TracedProcess& process, uint32_t tid) {
  process.threads.push_front(TracedThread{tid, ++thread_counter_, 0});
  return process.threads.front();
}

TracedThread& ProcessRegistry::AddRereadThread(TracedProcess& process, uint32_t tid, uint32_t seq) {
  process.threads.push_front(TracedThread{tid, seq, 0});
  thread_counter_ = std::max(thread_counter_, seq);
  return process.threads.front();
}

void ProcessRegistry::Forget(TracedProcess& process) {
  process.handle = {};
  process.ended = false;
  process.end_confirmed = true;
  Prune();
}

void ProcessRegistry::Prune() {
  // A process whose end is confirmed is kept only by the lines that show
  // it; a count of 1 is the list's own reference.
  processes_.remove_if([](const ProcessRef& p) { return p->end_confirmed && p.use_count() == 1; });
}

std::string IndentFor(TracedThread* thread, uint16_t line_flags, size_t field) {
  if (thread == nullptr) return {};
  const int64_t n = static_cast<int64_t>(field);
  if ((line_flags & trace::kLineEntry) != 0) {
    std::string indent = Blanks(thread->indent - n + 6);
    // Bounded so that a writer that never exits cannot grow it without end.
    thread->indent = std::min<int32_t>(thread->indent + 2, static_cast<int32_t>(kMaxIndent) + 8);
    return indent;
  }
  std::string indent = Blanks(thread->indent - n + 5);
  if ((line_flags & trace::kLineExit) != 0) thread->indent = std::max(thread->indent - 2, 0);
  return indent;
}

}  // namespace yk::tracer

