#include "tools/listener_port.h"

#include <cstring>
#include <string>

#include "lib/os/pipe.h"
#include "yk/ykmca.h"

namespace yk::qmsetup {
namespace {

// The listener's settings after its reply header: the queue manager (48
// bytes), the transport type, the port at offset 52, ...
constexpr size_t kSettingsLength = 432;
constexpr size_t kPortOffset = 52;
// The listener answers at once; a pipe that says nothing this long is held
// by another client (it serves one at a time), and the caller asks again.
constexpr int64_t kAnswerMilliseconds = 10000;

}  // namespace

uint16_t ListenerPort(uint32_t listener_pid) {
  os::NamedPipeClient pipe;
  if (pipe.Open(cccJobPipeName(listener_pid), kAnswerMilliseconds) != 0) return 0;
  auto read_whole = [&](void* buffer, size_t length) {
    for (size_t done = 0; done < length;) {
      os::PipeTransfer read = pipe.Read(static_cast<char*>(buffer) + done, length - done);
      if (read.error != 0 || read.bytes == 0) return false;
      done += read.bytes;
    }
    return true;
  };
  cccJobRequest request{};
  request.Code = 3;
  cccJobRequest reply{};
  uint8_t settings[kSettingsLength];
  if (pipe.Write(&request, sizeof request).error != 0 || !read_whole(&reply, sizeof reply) || reply.Code != 4 ||
      reply.Value != 0 || !read_whole(settings, sizeof settings)) {
    return 0;
  }
  int32_t port = 0;
  std::memcpy(&port, settings + kPortOffset, sizeof port);
  return port > 0 && port <= UINT16_MAX ? static_cast<uint16_t>(port) : 0;
}

}  // namespace yk::qmsetup
