/*
 * Passes printf-style lines to the trace client when rrxTraceHandle is not 0.
 */
#include "lib/remote/mca_trace.h"

#include <cstdarg>

#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/trace_client.h"

namespace yk::mca {

bool TraceOn() { return rrxTraceHandle != 0; }

void TraceLine(const char* format, ...) {
  // Copied once, so the test and the write use one value.
  uint32_t handle = rrxTraceHandle;
  if (handle == 0) return;
  va_list arguments;
  va_start(arguments, format);
  KvrtTrcVPrintf(handle, 1, 0, format, arguments);
  va_end(arguments);
}

}  // namespace yk::mca
