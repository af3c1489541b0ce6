#include "lib/os/message_loop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

#include "lib/os/installation.h"
#include "lib/os/local_socket.h"
#include "lib/os/process.h"
#include "lib/os/window_internal.h"
#include "lib/os/window_table.h"

namespace yk::os {
namespace {

using Clock = std::chrono::steady_clock;

// The one record a message connection carries, in host byte order (it never
// leaves the machine). A post or a send goes from the sender to the
// endpoint; the reply of a send comes back on the same connection.
#pragma pack(push, 1)
struct MessageRecord {
  uint32_t kind;     // 0: kPosted, kSent or kReply
  uint32_t window;   // 4
  uint32_t message;  // 8
  uint32_t wparam;   // 12
  int32_t lparam;    // 16: in a reply, the window procedure's result
};
static_assert(sizeof(MessageRecord) == 20);
#pragma pack(pop)

enum : uint32_t { kPosted = 1, kSent = 2, kReply = 3 };

// Posts that wait to be taken live in the endpoint's accept queue; the
// kernel caps this at net.core.somaxconn.
constexpr int kEndpointBacklog = 4096;
// How long a connection that has been accepted may take to deliver its
// record (the sender writes it right after connecting).
constexpr int64_t kRecordWaitMs = 1000;

struct Timer {
  WindowHandle window;
  uint32_t id;
  uint32_t interval_ms;
  Clock::time_point due;
};

// The message queue of one thread: its endpoint, the posts taken from the
// endpoint but not yet returned (taken while the thread waited in a send),
// the quit request and the timers.
struct ThreadQueue {
  int32_t pid = 0;  // the process that opened the endpoint (a fork's copy is not ours)
  int32_t tid = 0;
  std::string run_dir;  // the installation of the endpoint
  LocalListener endpoint;
  std::deque<WindowMessage> posted;
  bool quit = false;
  uint32_t quit_code = 0;
  std::vector<Timer> timers;

  bool Open() const { return endpoint.socket.valid() && pid == getpid(); }

  void CloseEndpoint() {
    if (endpoint.socket.valid() && pid == getpid()) {
      CloseListener(&endpoint);
    } else {
      endpoint.socket.Reset();  // a fork's copy: the path is the parent's
    }
  }

  ~ThreadQueue() {
    if (pid == getpid()) ForgetWindowsOfThread(tid);
    CloseEndpoint();
  }
};

thread_local ThreadQueue queue;

MessageStatus StatusOfConnect(int error) {
  switch (error) {
    case 0: return MessageStatus::Ok;
    case EAGAIN: return MessageStatus::QueueFull;
    case ENOENT:
    case ECONNREFUSED: return MessageStatus::NoWindow;
    default: return MessageStatus::Failed;
  }
}

// Connects to the endpoint of a live window's owner thread.
MessageStatus ConnectToWindow(const WindowRecord& record, UniqueDescriptor* connection) {
  std::string path = WindowEndpointPath(record.owner_pid, record.owner_start_time, record.owner_tid);
  MessageStatus status = StatusOfConnect(ConnectLocal(path, true, connection));
  if (status != MessageStatus::Ok) return status;
  PeerCredentials peer;
  if (!GetPeerCredentials(connection->get(), &peer) || !PeerUserAllowed(peer.uid)) return MessageStatus::Failed;
  return MessageStatus::Ok;
}

int32_t CallProcedure(WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam) {
  auto procedure = LocalWindowProcedure(window);
  return procedure == nullptr ? 0 : (*procedure)(window, message, wparam, lparam);
}

// Takes one connection from the thread's endpoint: a post joins the queue, a
// send runs now and is answered. False when none was pending.
bool TakeIncoming(ThreadQueue& q) {
  UniqueDescriptor connection;
  if (AcceptLocal(q.endpoint.socket.get(), &connection) != 0) return false;
  PeerCredentials peer;
  if (!GetPeerCredentials(connection.get(), &peer) || !PeerUserAllowed(peer.uid)) return true;  // dropped
  MessageRecord record;
  if (!WaitReadable(connection.get(), kRecordWaitMs) || ReceiveExact(connection.get(), &record, sizeof record) != 0) {
    return true;
  }
  if (record.kind == kPosted) {
    q.posted.push_back(WindowMessage{record.window, record.message, record.wparam, record.lparam});
  } else if (record.kind == kSent) {
    int32_t result = CallProcedure(record.window, record.message, record.wparam, record.lparam);
    MessageRecord reply{kReply, record.window, record.message, record.wparam, result};
    SendAll(connection.get(), &reply, sizeof reply);  // a sender that gave up is no error
  }
  return true;
}

// The next message of the calling thread's queue, if one is ready: posts in
// arrival order, then the quit request, then the timer due longest.
bool NextMessage(ThreadQueue& q, WindowMessage* message, bool remove) {
  while (TakeIncoming(q)) {
  }
  if (!q.posted.empty()) {
    *message = q.posted.front();
    if (remove) q.posted.pop_front();
    return true;
  }
  if (q.quit) {
    *message = WindowMessage{0, WM_QUIT, q.quit_code, 0};
    if (remove) q.quit = false;
    return true;
  }
  auto now = Clock::now();
  Timer* due = nullptr;
  for (Timer& timer : q.timers) {
    if (timer.due <= now && (due == nullptr || timer.due < due->due)) due = &timer;
  }
  if (due == nullptr) return false;
  *message = WindowMessage{due->window, WM_TIMER, due->id, 0};
  if (remove) due->due = now + std::chrono::milliseconds(due->interval_ms);
  return true;
}

// Milliseconds until the next timer is due, -1 without timers.
int64_t UntilNextTimer(const ThreadQueue& q) {
  if (q.timers.empty()) return -1;
  auto next = std::min_element(q.timers.begin(), q.timers.end(),
                               [](const Timer& a, const Timer& b) { return a.due < b.due; })->due;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return left < 0 ? 0 : left;
}

template <typename Deliver>
MessageStatus ToEveryTopLevelWindow(Deliver deliver) {
  std::vector<WindowHandle> targets;
  ForEachLiveWindow([&](const WindowRecord& record) {
    if ((record.flags & kWindowTopLevel) != 0) targets.push_back(record.handle);
    return true;
  });
  MessageStatus status = MessageStatus::Ok;
  for (WindowHandle target : targets) {
    MessageStatus one = deliver(target);
    // A window that went away meanwhile is not a failure of the broadcast.
    if (one != MessageStatus::Ok && one != MessageStatus::NoWindow && status == MessageStatus::Ok) status = one;
  }
  return status;
}

SendResult SendToOne(WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam, int64_t timeout_ms) {
  auto record = FindLiveWindowRecord(window);
  if (!record) return {MessageStatus::NoWindow, 0};
  if (record->owner_pid == getpid() && record->owner_tid == CurrentTid()) {
    return {MessageStatus::Ok, CallProcedure(window, message, wparam, lparam)};
  }
  UniqueDescriptor connection;
  MessageStatus status = ConnectToWindow(*record, &connection);
  if (status != MessageStatus::Ok) return {status, 0};
  MessageRecord request{kSent, window, message, wparam, lparam};
  if (SendAll(connection.get(), &request, sizeof request) != 0) return {MessageStatus::NoWindow, 0};

  ThreadQueue& q = queue;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {MessageStatus::TimedOut, 0};
    // Sends to our own windows run while we wait, or two threads that send
    // to each other would wait for each other until both time out.
    pollfd fds[2] = {{connection.get(), POLLIN, 0}, {q.Open() ? q.endpoint.socket.get() : -1, POLLIN, 0}};
    int ready = poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 60000)));
    if (ready < 0 && errno != EINTR) return {MessageStatus::Failed, 0};
    if (ready <= 0) continue;
    if (fds[0].revents != 0) {
      MessageRecord reply;
      if (ReceiveExact(connection.get(), &reply, sizeof reply) != 0 || reply.kind != kReply) {
        // The owner ended (or dropped us) before it answered.
        return {MessageStatus::NoWindow, 0};
      }
      return {MessageStatus::Ok, reply.lparam};
    }
    if (fds[1].revents != 0) TakeIncoming(q);
  }
}

MessageStatus PostToOne(WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam) {
  auto record = FindLiveWindowRecord(window);
  if (!record) return MessageStatus::NoWindow;
  UniqueDescriptor connection;
  MessageStatus status = ConnectToWindow(*record, &connection);
  if (status != MessageStatus::Ok) return status;
  // A fresh connection has room for one record: this never blocks.
  MessageRecord post{kPosted, window, message, wparam, lparam};
  return SendAll(connection.get(), &post, sizeof post) == 0 ? MessageStatus::Ok : MessageStatus::NoWindow;
}

}  // namespace

bool EnsureThreadEndpoint() {
  ThreadQueue& q = queue;
  if (q.Open() && q.run_dir == RunDir()) return true;
  q.CloseEndpoint();
  if (!q.run_dir.empty() && q.run_dir != RunDir()) {
    // The process moved to another installation: what the old queue held
    // (posts taken from its endpoint, a quit request, timers) was meant for
    // windows of that installation's table, whose handles the new table
    // gives out again. It goes, as the posts still waiting in the closed
    // endpoint do.
    q.posted.clear();
    q.quit = false;
    q.timers.clear();
  }
  ProcessId self = CurrentProcess();
  q.pid = self.pid;
  q.tid = CurrentTid();
  q.run_dir = RunDir();
  return ListenLocal(WindowEndpointPath(self.pid, self.start_time, q.tid), kEndpointBacklog, &q.endpoint,
                     false) == 0;
}

MessageStatus PostMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  if (window == HWND_BROADCAST) {
    return ToEveryTopLevelWindow([&](WindowHandle target) { return PostToOne(target, message, wParam, lParam); });
  }
  return PostToOne(window, message, wParam, lParam);
}

SendResult SendMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam, int64_t timeout_ms) {
  if (timeout_ms <= 0) timeout_ms = kDefaultSendTimeoutMs;
  if (window == HWND_BROADCAST) {
    MessageStatus status = ToEveryTopLevelWindow(
        [&](WindowHandle target) { return SendToOne(target, message, wParam, lParam, timeout_ms).status; });
    return {status, 0};
  }
  return SendToOne(window, message, wParam, lParam, timeout_ms);
}

bool GetMessage(WindowMessage* message) {
  if (!EnsureThreadEndpoint()) {
    // No queue: end the loop with a failure code, never with 0.
    *message = WindowMessage{0, WM_QUIT, static_cast<uint32_t>(-1), 0};
    return false;
  }
  ThreadQueue& q = queue;
  for (;;) {
    if (NextMessage(q, message, true)) return message->message != WM_QUIT;
    WaitReadable(q.endpoint.socket.get(), UntilNextTimer(q));
  }
}

bool PeekMessage(WindowMessage* message, bool remove) {
  if (!EnsureThreadEndpoint()) return false;
  return NextMessage(queue, message, remove);
}

int32_t DispatchMessage(const WindowMessage& message) {
  if (message.message == WM_QUIT || message.window == 0) return 0;
  return CallProcedure(message.window, message.message, message.wParam, message.lParam);
}

void PostQuitMessage(int32_t exit_code) {
  queue.quit = true;
  queue.quit_code = static_cast<uint32_t>(exit_code);
}

int RunMessageLoop() {
  WindowMessage message;
  while (GetMessage(&message)) DispatchMessage(message);
  return static_cast<int>(message.wParam);
}

bool SetTimer(WindowHandle window, uint32_t timer_id, uint32_t interval_ms) {
  if (interval_ms == 0 || LocalWindowProcedure(window) == nullptr) return false;
  auto due = Clock::now() + std::chrono::milliseconds(interval_ms);
  for (Timer& timer : queue.timers) {
    if (timer.window == window && timer.id == timer_id) {
      timer.interval_ms = interval_ms;
      timer.due = due;
      return true;
    }
  }
  queue.timers.push_back(Timer{window, timer_id, interval_ms, due});
  return true;
}

bool KillTimer(WindowHandle window, uint32_t timer_id) {
  auto& timers = queue.timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == timer_id; });
  if (it == timers.end()) return false;
  timers.erase(it);
  return true;
}

int MessageEndpointDescriptor() { return EnsureThreadEndpoint() ? queue.endpoint.socket.get() : -1; }

bool PumpPendingMessages(int* exit_code) {
  if (!EnsureThreadEndpoint()) return true;
  WindowMessage message;
  while (NextMessage(queue, &message, true)) {
    if (message.message == WM_QUIT) {
      if (exit_code != nullptr) *exit_code = static_cast<int>(message.wParam);
      return false;
    }
    DispatchMessage(message);
  }
  return true;
}

}  // namespace yk::os
