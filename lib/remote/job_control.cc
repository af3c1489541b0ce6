// Job control of the channel programs: job start and end, the job monitor
// on the job pipe, the request to end a channel process, and the release of
// a job's status-table resources.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/common/services/control_block.h"
#include "lib/common/services/message_display.h"
#include "lib/common/services/process_services.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/os/library.h"
#include "lib/os/pipe.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"

#define YK_EXPORT __attribute__((visibility("default")))

struct cccJobPipe {
  yk::os::NamedPipeServer server;
};

namespace yk::mca {
namespace {

enum : uint16_t {
  kFunctionReleaseRQMResource = 25,
  kFunctionJobStart = 68,
  kFunctionJobEnd = 69,
  kFunctionJobMonitor = 70,
  kFunctionJobKill = 71,
};

enum : int16_t {
  kEndThread = 1,
  kEndThreadReply = 2,
  kListenerSettings = 3,
  kListenerSettingsReply = 4,
  kEndProcess = 5,
  kEndProcessReply = 6,
};

// Set by the first job start; the exit handler does nothing before.
std::atomic<bool> exit_handler_armed{false};

// The process id in the name of the job pipe while the job monitor serves
// it, else 0. The monitor still waits on the pipe when the process ends, so
// the exit handler withdraws the name for it. (A plain word: the exit
// handler runs after the library's static objects are destroyed.)
std::atomic<uint32_t> served_pipe_pid{0};

void WithdrawServedPipe() {
  if (uint32_t pid = served_pipe_pid.exchange(0); pid != 0) yk::os::WithdrawPipeName(cccJobPipeName(pid));
}

// The exit handler in the library's own exit list: it runs when the library
// is unloaded, normally at process end.
void JobExitHandler() {
  if (!exit_handler_armed.exchange(false)) return;
  WithdrawServedPipe();
  rrxReleaseRQMResource(1, 0);
  xcsTerminate(0, 4);
}
YK_ON_LIBRARY_UNLOAD(JobExitHandler)

// Reads exactly `length` bytes from the current client, however they are
// cut up in transit. False when the client closed or the read failed first.
bool ReadWhole(yk::os::NamedPipeServer& server, void* buffer, size_t length) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    yk::os::PipeTransfer read = server.Read(bytes + done, length - done);
    if (read.error != 0 || read.bytes == 0) return false;
    done += read.bytes;
  }
  return true;
}

void Reply(cccJobPipe* pipe, int16_t code, uint32_t value) {
  cccJobRequest reply{};
  reply.Code = code;
  reply.Value = value;
  cccProcessSend(pipe, &reply, sizeof reply, nullptr);  // a failed reply is not an error
}

// Serves one client's requests until it closes or sends a short request.
void ServeClient(cccJobPipe* pipe, cccJobCallback callback) {
  cccJobRequest request{};
  while (ReadWhole(pipe->server, &request, sizeof request)) {
    TraceLine("Job request %hd", request.Code);
    switch (request.Code) {
      case kEndThread: {
        uint32_t thread_id = 0;
        if (!ReadWhole(pipe->server, &thread_id, sizeof thread_id)) break;
        const uint32_t code = xcsKillThread();
        rrxReleaseRQMResource(2, thread_id);
        Reply(pipe, kEndThreadReply, code);
        break;
      }
      case kListenerSettings:
        if (callback == nullptr || callback(pipe) != 0) {
          Reply(pipe, kListenerSettingsReply, rrcE_NO_JOB_CALLBACK);
        }
        break;
      case kEndProcess:
        Reply(pipe, kEndProcessReply, 0);
        // Ends at once, whatever the other threads are doing: no clean-up
        // runs under a channel agent that may still be inside a unit of
        // work (the queue manager backs that out when the connection goes).
        // Only the pipe's name goes first, which the exit handler would
        // otherwise have withdrawn.
        WithdrawServedPipe();
        std::_Exit(kJobPipeEndExitCode);
      default:
        Reply(pipe, request.Code, rrcE_BAD_PARAMETER);
        break;
    }
  }
}

}  // namespace
}  // namespace yk::mca

using yk::mca::kComponentRemote;
using yk::mca::TracedOperation;

extern "C" {

YK_EXPORT uint32_t cccJobStart(const char*, int32_t start_monitor, rrxErrorBlock* error,
                               int32_t banner, cccJobCallback callback) {
  TracedOperation traced(kComponentRemote, yk::mca::kFunctionJobStart, __FILE__);
  std::memset(error, 0, sizeof *error);

  int32_t completion = 0;
  int32_t reason = 0;
  lpiQMUserInit(&completion, &reason);
  if (completion != 0) {
    return traced.Return(yk::mca::RecordError(error, rrcE_USER_INIT_FAILED,
                                               static_cast<uint32_t>(completion),
                                               static_cast<uint32_t>(reason)));
  }
  char directory[260] = {};
  if (int32_t code = lpiObtainQMDetails(0, nullptr, 0, directory); code != 0) {
    return traced.Return(yk::mca::RecordError(error, static_cast<uint32_t>(code)));
  }
  if (uint32_t code = xcsInitialize(48, 0x4107, 0, 0, 0); rrxIsErrorOrSevere(code)) {
    return traced.Return(yk::mca::RecordError(error, code));
  }
  if (banner != 0) xcsDisplayCopyright();
  yk::mca::exit_handler_armed.store(true);
  if (start_monitor != 0) {
    uint32_t thread_id = 0;
    xcsCreateThreadWithHandle(&thread_id, 0, 0, cccJobMonitor, reinterpret_cast<void*>(callback));
  }
  return traced.Return(0);
}

YK_EXPORT uint32_t cccJobEnd(const char*, uint32_t final_code) {
  xtr_FNC_entry(kComponentRemote, yk::mca::kFunctionJobEnd, 0, __FILE__);  // entry only
  rrxReleaseRQMResource(0, 0);
  xcsTerminate(0, 4);
  switch (rrxSeverity(final_code)) {
    case 0: return 0;
    case 0x10: return 10;
    default: return 20;
  }
}

YK_EXPORT uint32_t cccProcessSend(cccJobPipe* pipe, const void* buffer, uint32_t length,
                                  uint32_t* written) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    yk::os::PipeTransfer write = pipe->server.Write(bytes + done, length - done);
    if (written != nullptr) *written = static_cast<uint32_t>(write.bytes);
    if (write.error != 0) return static_cast<uint32_t>(write.error);
    done += static_cast<uint32_t>(write.bytes);
  }
  return 0;
}

YK_EXPORT uint32_t cccJobMonitor(void* callback_parameter) {
  TracedOperation traced(kComponentRemote, yk::mca::kFunctionJobMonitor, __FILE__);
  const auto callback = reinterpret_cast<cccJobCallback>(callback_parameter);
  cccJobPipe pipe;
  uint32_t pid = 0;
  uint16_t length = sizeof pid;
  xcsQueryValueForSubpool(0, xcsPID, reinterpret_cast<char*>(&pid), &length);
  const std::string name = cccJobPipeName(pid);
  if (int error = pipe.server.Create(name); error != 0) {
    return traced.Return(static_cast<uint32_t>(error));
  }
  yk::mca::served_pipe_pid.store(pid);
  for (;;) {
    if (int error = pipe.server.WaitForClient(); error != 0) {
      yk::mca::served_pipe_pid.store(0);
      return traced.Return(static_cast<uint32_t>(error));
    }
    yk::mca::ServeClient(&pipe, callback);
    pipe.server.Disconnect();
  }
}

YK_EXPORT uint32_t cccJobKill(const uint32_t* process_id, rrxWorkArea*) {
  TracedOperation traced(kComponentRemote, yk::mca::kFunctionJobKill, __FILE__);
  xcsKillProgram(process_id);
  return traced.Return(0);
}

YK_EXPORT uint32_t rrxReleaseRQMResource(int32_t, uint32_t) {
  yk::common::trace::TracedCall traced(yk::common::trace::EntryKind::Cei, kComponentRemote,
                                       yk::mca::kFunctionReleaseRQMResource, __FILE__);
  // Nothing ever sets the two: there is no table of this job to release.
  StatusTable = nullptr;
  hStatusSem = 0;
  return traced.Return(0);
}

}  // extern "C"
