/*
 * Runs the trace viewer's collecting side without its GUI, and plays the writers that feed it. A
 * thread started by HeadlessViewer builds the sink, collector and windows, pumps their messages
 * and takes them down again; lines end up in StoreHost, whose lock lets the test's thread read
 * copies meanwhile. Run and Stop reach that thread through messages to a control window, so Start
 * must have succeeded before Run. On the other side the record helpers fill a record and RawWriter
 * hands it over by the mailbox protocol, which needs a started viewer.
 */
#include "gui/tracer/core/tests/headless_viewer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "lib/common/trace/trace_client.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"

namespace yk::tracer::testing {
namespace {

constexpr uint32_t kRunMessage = os::WM_USER + 1;
constexpr uint32_t kStopMessage = os::WM_USER + 2;
constexpr uint32_t kProcessTimer = 100;
// Upper limit for Run and Stop, so a viewer thread that hangs fails a test instead of blocking it
// for good.
constexpr int64_t kRunTimeoutMs = 60000;

// Gives each started viewer a window class of its own, because the class's handler is bound to
// that one viewer's state.
std::atomic<int> g_control_counter{0};

}  // namespace

// Keeps two records of a line: the list, which can be cleared or limited, and a history that grows
// with every post. The history's texts and ticks share an index, so both are added under one lock,
// and the text is copied before the line is moved away.
void StoreHost::PostLine(TraceLine line) {
  std::lock_guard guard(lock_);
  texts_posted_.push_back(line.text);
  line_ticks_.push_back(ticks_.load());
  store_.Add(std::move(line), settings_.fixed_lines, settings_.max_list);
}

// Searches the history and not the list, so it also finds a line that was cleared since. Gives the
// timer tick of the first match, or -1 when there is none.
int StoreHost::TickOfLine(const std::function<bool(const std::string&)>& match) {
  std::lock_guard guard(lock_);
  for (size_t i = 0; i < texts_posted_.size(); ++i) {
    if (match(texts_posted_[i])) return line_ticks_[i];
  }
  return -1;
}

// Empties the list but leaves the history that TickOfLine searches.
void StoreHost::PostClear() {
  std::lock_guard guard(lock_);
  store_.Clear();
}

// Posted rather than sent, so the caller returns at once and the read happens on a later turn of
// the message loop.
void StoreHost::ScheduleRead() { os::PostMessage(window_, os::WM_USER, 0, 0); }

void StoreHost::TraceOpened(int command, const std::string&) {
  std::lock_guard guard(lock_);
  menu_.push_back(command);
}

void StoreHost::TraceClosed(int command) {
  std::lock_guard guard(lock_);
  std::erase(menu_, command);
}

// Returns copies, because the viewer's thread may add or drop lines as soon as the lock is
// released.
std::vector<std::string> StoreHost::Texts() {
  std::lock_guard guard(lock_);
  std::vector<std::string> texts;
  for (size_t i = 0; i < store_.size(); ++i) texts.push_back(store_.at(i).text);
  return texts;
}

std::vector<TraceLine> StoreHost::Lines() {
  std::lock_guard guard(lock_);
  std::vector<TraceLine> lines;
  for (size_t i = 0; i < store_.size(); ++i) lines.push_back(store_.at(i));
  return lines;
}

std::vector<int> StoreHost::MenuCommands() {
  std::lock_guard guard(lock_);
  return menu_;
}

size_t StoreHost::Count(const std::function<bool(const std::string&)>& match) {
  std::lock_guard guard(lock_);
  size_t count = 0;
  for (size_t i = 0; i < store_.size(); ++i) count += match(store_.at(i).text) ? 1 : 0;
  return count;
}

bool StoreHost::WaitForCount(const std::function<bool(const std::string&)>& match, size_t count,
                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Counts before looking at the clock, so a condition already met succeeds even with a timeout of
  // 0. The lock is free during the sleep, which lets new lines in.
  while (Count(match) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool StoreHost::WaitForLine(const std::function<bool(const std::string&)>& match,
                            std::chrono::milliseconds timeout) {
  return WaitForCount(match, 1, timeout);
}

// The sink, collector and windows are created and destroyed on the viewer's thread. The settings
// stand outside them because Run lends them to a test while those parts are in use.
struct HeadlessViewer::State {
  TracerSettings settings;
  ProcessRegistry processes;
  std::unique_ptr<LineSink> sink;
  std::unique_ptr<Collector> collector;
  std::unique_ptr<CollectorWindow> window;
  os::WindowHandle control = 0;
  os::Thread thread;
  // Points at the caller's function while Run waits, and is null otherwise.
  const std::function<void(ViewerParts&)>* work = nullptr;
};

HeadlessViewer::HeadlessViewer() : state_(std::make_unique<State>()) {}

HeadlessViewer::~HeadlessViewer() { Stop(); }

// Returns once the viewer is ready for writers, with 0, or with the error code after a failed
// thread has ended. Places left empty are filled with this process's own.
int HeadlessViewer::Start(const TracerSettings& settings, LogPlaces places) {
  State& s = *state_;
  s.settings = settings;
  host_ = std::make_unique<StoreHost>(s.settings);
  if (places.data_dir.empty()) places.data_dir = DataDirectory();
  if (places.program_path.empty()) places.program_path = os::ProgramPath();
  if (places.pid == 0) places.pid = static_cast<uint32_t>(os::CurrentPid());

  std::mutex ready_lock;
  std::condition_variable ready;
  bool started = false;
  int result = 0;
  const std::string control_class = "ykTracerTestControl" + std::to_string(++g_control_counter);
  StoreHost* host = host_.get();
  // Window messages are handled on the thread that created the window, so the code in this handler
  // takes turns with the collector's own messages and needs no lock against them.
  os::RegisterWindowClass(control_class, [&s, host](os::WindowHandle w, uint32_t m, uint32_t wp,
                                                    int32_t lp) {
    if (m == kRunMessage) {
      ViewerParts parts{s.settings, s.processes, *s.sink, *s.collector, *host};
      if (s.work != nullptr) (*s.work)(parts);
      return 0;
    }
    if (m == os::WM_TIMER) {
      // Counted first, so that lines posted by the two calls below carry the number of this tick.
      host->CountTick();
      s.collector->OnTimer();
      s.collector->ReadPass();
      return 0;
    }
    if (m == kStopMessage) {
      os::PostQuitMessage(0);
      return 0;
    }
    return os::DefaultWindowProcedure(w, m, wp, lp);
  });
  // Captures the locals of Start by reference; that holds because Start waits for `started`, and
  // they are not touched after it is set.
  s.thread = os::Thread::Start([&, places] {
    s.sink = std::make_unique<LineSink>(s.settings, s.processes, *host_, places);
    s.collector = std::make_unique<Collector>(s.settings, *s.sink, s.processes, *host_);
    s.window = std::make_unique<CollectorWindow>(*s.collector);
    s.sink->StartLog();
    int code = s.window->Create();
    if (code == 0) {
      // The host must know the window before the mailbox exists, since a read may be scheduled as
      // soon as writers can find it.
      host_->set_window(s.window->handle());
      code = s.collector->CreateMailboxObjects(s.window->handle());
    }
    if (code == 0) {
      s.sink->ClearList();
      // Created before the start is reported, so the first Run already has a window to send to.
      s.control = os::CreateWindow(control_class, "control", false);
      os::SetTimer(s.control, kProcessTimer, 1000);
    }
    {
      std::lock_guard guard(ready_lock);
      result = code;
      started = true;
      // Notified with the lock still held: Start cannot wake, return and destroy the condition
      // variable while it is in use here.
      ready.notify_all();
    }
    if (code == 0) os::RunMessageLoop();
    // The sink goes last because the collector was built on a reference to it.
    s.collector.reset();
    s.window.reset();
    s.sink.reset();
    // A window can be destroyed only by the thread that created it.
    if (s.control != 0) os::DestroyWindow(s.control);
  });
  std::unique_lock guard(ready_lock);
  ready.wait(guard, [&] { return started; });
  if (result != 0) {
    guard.unlock();
    s.thread.Join();
  }
  return result;
}

// Sending, unlike posting, blocks until the handler has run the work. The work may therefore use
// the caller's locals, and sees the collector between two messages.
void HeadlessViewer::Run(const std::function<void(ViewerParts&)>& work) {
  State& s = *state_;
  s.work = &work;
  os::SendMessage(s.control, kRunMessage, 0, 0, kRunTimeoutMs);
  s.work = nullptr;
}

void HeadlessViewer::Stop() {
  State& s = *state_;
  if (!s.thread) return;
  // The quit message must come from the loop's own thread, so the handler is asked to post it.
  os::SendMessage(s.control, kStopMessage, 0, 0, kRunTimeoutMs);
  s.thread.Join();
}

std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

// Zeroing first leaves the handle, direct id, mask and flags at 0, so a helper sets just what its
// kind needs. The fixed time lets tests compare whole lines.
trace::TraceRecord MakeRecord(uint16_t kind, uint32_t tid) {
  trace::TraceRecord record;
  std::memset(&record, 0, sizeof record);
  record.Pid = static_cast<uint32_t>(os::CurrentPid());
  record.Tid = tid;
  record.Kind = kind;
  record.Time = trace::TraceTime{2026, 12, 2, 15, 12, 34, 56, 789};
  SetModule(record, "rawwriter");
  return record;
}

// A name as long as the field fills it without an ending zero, which readers of the record have to
// cope with.
void SetName(trace::TraceRecord& record, const std::string& name) {
  std::memset(record.Name, 0, sizeof record.Name);
  std::memcpy(record.Name, name.data(), std::min(name.size(), sizeof record.Name));
}

void SetModule(trace::TraceRecord& record, const std::string& module) {
  std::memset(record.Module, 0, sizeof record.Module);
  std::memcpy(record.Module, module.data(), std::min(module.size(), sizeof record.Module));
}

// The length counts the bytes copied: 20 for a text of 20, the field's size for one that is
// longer.
void SetText(trace::TraceRecord& record, const std::string& text) {
  std::memset(record.Text, 0, sizeof record.Text);
  std::memcpy(record.Text, text.data(), std::min(text.size(), sizeof record.Text));
  record.TextLength = static_cast<uint16_t>(std::min(text.size(), sizeof record.Text));
}

// The index starts at 0 while the lines count from 1, so index 0 names trace point 1.
void SetPointName(trace::TraceRecord& record, size_t index, const std::string& name) {
  char* field = trace::PointNameAt(record, index);
  std::memset(field, 0, trace::kTracePointNameSize);
  std::memcpy(field, name.data(), std::min(name.size(), trace::kTracePointNameSize));
}

// Opens objects that exist already and creates none, so it fails until a viewer has made them.
bool RawWriter::Open() {
  mailbox_ = trace::OpenTraceMailbox();
  mutex_ = os::Mutex::Open(trace::kTraceMutexName);
  free_event_ = os::Event::Open(trace::kTraceFreeEventName);
  return_event_ = os::Event::Open(trace::kTraceReturnEventName);
  wakeup_message_ = os::RegisterWindowMessage(trace::kTraceWakeupMessage);
  return mailbox_ != nullptr && mutex_ && free_event_ && return_event_ && wakeup_message_ != 0;
}

bool RawWriter::Send(trace::TraceRecord& record, bool free_after_answer) {
  // Waits for both at once: the mutex keeps other writers out, and the free event says that the
  // last record is done with.
  if (!os::Succeeded(os::WaitMutexAndEvent(mutex_, free_event_, 10000))) return false;
  const bool open = (record.Kind & trace::kKindOpen) != 0;
  mailbox_->Record = record;
  free_event_.Reset();
  // Clears an earlier answer before the wakeup, so that the wait below cannot end on it.
  if (open) return_event_.Reset();
  os::PostMessage(mailbox_->CollectorWindow, wakeup_message_, 0, 0);
  // Released before waiting for the answer; the free event, still reset, keeps other writers from
  // the mailbox.
  mutex_.Release();
  if (!open) return true;
  if (!os::Succeeded(return_event_.Wait(10000))) return false;
  // The answer has to be copied out before the mailbox is freed, because the next writer
  // overwrites it.
  record.Handle = mailbox_->Record.Handle;
  record.DirectId = mailbox_->Record.DirectId;
  record.PointMask = mailbox_->Record.PointMask;
  if (free_after_answer) free_event_.Set();
  return true;
}

bool RawWriter::MailboxFull() { return !free_event_.IsSet(); }

}  // namespace yk::tracer::testing
