/*
 * Sends lines and dumps to the trace client on xcsTraceHandle, and failure records to xcsPXRD.
 * TracedCall brackets a service with entry and exit lines through the front end, which picks the
 * handle by component id. Only TracedCall keeps state, in its own fields.
 */
#include "lib/common/services/xcs_trace.h"

#include <cstdarg>

#include "lib/common/services/first_failure.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/trace_client.h"

namespace yk::common::trace {

bool On() { return xcsTraceHandle != 0; }

void Line(uint16_t point, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  KvrtTrcVPrintf(xcsTraceHandle, point, 0, format, arguments);
  va_end(arguments);
}

void Dump(uint16_t point, const void* data, uint16_t length, const char* title) {
  // Read once, so the value tested is the value passed even if xtrTraceTerm zeroes the handle
  // meanwhile.
  uint32_t handle = xcsTraceHandle;
  if (handle != 0) KvrtTrcDump(data, length, title, point, 0, handle);
}

TracedCall::TracedCall(EntryKind kind, uint16_t component, uint16_t function,
                       const char* source_file)
    : kind_(kind), component_(component), function_(function) {
  if (kind_ == EntryKind::Cei) {
    xtr_CEI_entry(component_, function_, 0, source_file);
  } else {
    xtr_FNC_entry(component_, function_, 0, source_file);
  }
}

// Runs after the service's return expression, so result_ already holds what Return() noted.
TracedCall::~TracedCall() {
  if (kind_ == EntryKind::Cei) {
    xtr_cei_retcode(component_, function_, result_);
  } else {
    xtr_fnc_retcode(component_, function_, result_);
  }
}

void RecordFailure(uint16_t component, uint16_t function, uint32_t probe, uint32_t result,
                   uint32_t insert1, const char* text1, const char* text2) {
  MessageInserts inserts{{'X', 'M', 'S', 'A'}, insert1, 0, text1, text2, nullptr};
  xcsPXRD(component, function, probe, result, inserts, nullptr, 0, 0);
}

}  // namespace yk::common::trace
