// The parts the channel programs share.
#include "cmd/remote/program_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/code_text.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/comms/listener_trace.h"
#include "lib/os/message_loop.h"

namespace yk::remote {

int ExitClass(uint32_t code) {
  // Only the top byte decides: 0x10009226 gives 0x10 and so 10, 0x20009208 gives 0x20 and so 20,
  // and a nonzero code below 0x01000000 still counts as 0.
  uint32_t severity = code >> 24;
  if (severity == 0) return 0;
  return severity == 0x10 ? 10 : 20;
}

void NotifyPanel(uint32_t status_change_message) {
  CommBuffer* buffer = pCommBuffer;
  // Without a CommBuffer, a panel window or a message id there is nobody to tell, so the notice is
  // dropped silently.
  if (buffer == nullptr || buffer->PanelWindow == 0 || status_change_message == 0) return;
  yk::os::PostMessage(buffer->PanelWindow, status_change_message, 0, 0);
}

void TraceCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += argv[i];
  }
  yk::comms::TraceLine("Command line: %s", line.c_str());
  const char* path = std::getenv("PATH");
  // An unset PATH is traced as empty, since a null pointer must not reach %s; a longer one is cut
  // to 256 characters.
  yk::comms::TraceLine("PATH=%.256s", path != nullptr ? path : "");
}

std::string ProgramName() {
  char name[256] = {};
  // The length passed in is one less than the zeroed buffer, which keeps a final NUL.
  uint16_t length = sizeof name - 1;
  if (xcsQueryValueForSubpool(0, xcsPROGRAM_NAME, name, &length) != 0) return {};
  return std::string(name, strnlen(name, length));
}

void ReportToStandardError(const char* program, const char* what, const rrxErrorBlock& error) {
  auto text = [](const char* field, uint8_t length) {
    // The recorded length is capped at the size of Text1, and the view ends earlier at a NUL, so
    // the text needs no terminator.
    return std::string_view(field, strnlen(field, std::min<size_t>(length, sizeof error.Text1)));
  };
  std::fprintf(stderr, "%s: %s%s\n", program, what,
               yk::common::MessageLine(error.ReturnCode, error.Insert1, error.Insert2,
                                       {text(error.Text1, error.Text1Length), text(error.Text2, error.Text2Length),
                                        text(error.Text3, error.Text3Length)})
                   .c_str());
}

void ReportEndToStandardError(const char* program, const rrxErrorBlock& error) {
  ReportToStandardError(program, "ended with ", error);
}

}  // namespace yk::remote
