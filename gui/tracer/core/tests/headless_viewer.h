// Test support: the collector core running as the viewer runs it, without
// a toolkit, and a raw writer that hands crafted records to it through the
// real mailbox, mutex, events and wakeup message.
//
// HeadlessViewer runs settings, process registry, line sink, collector and
// collector window on a thread of its own with a lib/os message loop and a
// one-second timer, the way the program's GUI thread does. Its host keeps
// the lines in a LineStore that the test reads under a lock. Run() executes
// a function on the collector's thread (for commands and inspection).
//
// The one-second timer runs the collector's timer work through the test's
// own window, so that the host can count the ticks.
//
// RawWriter writes records as the trace client does, but lets a test set
// every field, including ones the client never sets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/tracer/core/collector.h"
#include "gui/tracer/core/collector_window.h"
#include "gui/tracer/core/line_sink.h"
#include "gui/tracer/core/line_store.h"
#include "gui/tracer/core/processes.h"
#include "gui/tracer/core/settings.h"
#include "lib/common/trace/trace_mailbox.h"
#include "lib/os/sync.h"

namespace yk::tracer::testing {

// A host that keeps lines in a LineStore (thread-safe for the test) and
// runs a read again by posting WM_USER to the collector window.
class StoreHost : public CollectorHost {
 public:
  explicit StoreHost(TracerSettings& settings) : settings_(settings) {}
  void set_window(os::WindowHandle window) { window_ = window; }

  void PostLine(TraceLine line) override;
  void PostClear() override;
  void ScheduleRead() override;
  void TraceOpened(int command, const std::string& label) override;
  void TraceClosed(int command) override;

  std::vector<std::string> Texts();
  std::vector<TraceLine> Lines();
  std::vector<int> MenuCommands();
  // Waits until some line satisfies `match`.
  bool WaitForLine(const std::function<bool(const std::string&)>& match,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits until `count` lines satisfy `match`.
  bool WaitForCount(const std::function<bool(const std::string&)>& match, size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
  size_t Count(const std::function<bool(const std::string&)>& match);

  // Timer ticks run so far, and the tick count when the first line that
  // `match` accepts was posted (-1 when none was).
  int ticks() const { return ticks_.load(); }
  void CountTick() { ++ticks_; }
  int TickOfLine(const std::function<bool(const std::string&)>& match);

 private:
  std::atomic<int> ticks_{0};
  std::vector<std::string> texts_posted_;  // every line posted, never trimmed
  std::vector<int> line_ticks_;            // the tick count when each was posted
  TracerSettings& settings_;
  os::WindowHandle window_ = 0;
  std::mutex lock_;
  LineStore store_;
  std::vector<int> menu_;
};

struct ViewerParts {
  TracerSettings& settings;
  ProcessRegistry& processes;
  LineSink& sink;
  Collector& collector;
  StoreHost& host;
};

class HeadlessViewer {
 public:
  HeadlessViewer();
  ~HeadlessViewer();
  HeadlessViewer(const HeadlessViewer&) = delete;
  HeadlessViewer& operator=(const HeadlessViewer&) = delete;

  // Starts with these settings (the registry is not read) and log places
  // (data_dir defaults to the installation's). 0, or the exit code the
  // viewer would end with.
  int Start(const TracerSettings& settings, LogPlaces places = {});
  // Withdraws from the mailbox and ends the thread (lines buffered for the
  // log are written out).
  void Stop();

  StoreHost& host() { return *host_; }
  // Runs `work` on the collector's thread and waits for it.
  void Run(const std::function<void(ViewerParts&)>& work);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::unique_ptr<StoreHost> host_;
};

// The texts of `lines` that contain `part`.
std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& part);

// A record as a writer builds it: zero-filled, this process's pid, the
// given tid and kind, a fixed time of 12:34:56.789.
trace::TraceRecord MakeRecord(uint16_t kind, uint32_t tid);
void SetName(trace::TraceRecord& record, const std::string& name);
void SetModule(trace::TraceRecord& record, const std::string& module);
void SetText(trace::TraceRecord& record, const std::string& text);
void SetPointName(trace::TraceRecord& record, size_t index, const std::string& name);

class RawWriter {
 public:
  // Opens the mailbox and the objects a running collector made.
  bool Open();
  // Hands `record` over as a writer does: waits (at most 10 s) until it
  // holds the mutex and the mailbox is free, copies the record, marks the
  // mailbox full, wakes the collector and lets go of the mutex. For an
  // open request it then waits for the answer, copies it back into
  // `record` and frees the mailbox, unless `free_after_answer` is false
  // (a writer that dies before it reads the answer).
  bool Send(trace::TraceRecord& record, bool free_after_answer = true);
  // True while the mailbox is full (the free event is reset).
  bool MailboxFull();
  // Frees the mailbox as a writer does after reading its answer.
  void FreeMailbox() { free_event_.Set(); }
  trace::TraceBuffer* mailbox() const { return mailbox_; }

 private:
  trace::TraceBuffer* mailbox_ = nullptr;
  os::Mutex mutex_;
  os::Event free_event_;
  os::Event return_event_;
  uint32_t wakeup_message_ = 0;
};

}  // namespace yk::tracer::testing
