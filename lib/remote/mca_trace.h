// The channel library's trace: lines on rrxTraceHandle (trace_front_end.h),
// formatted only while that handle is open, and the entry and exit lines of
// the library's operations (component 20, or 8 for the transport side).
//
// Any thread may trace at any time; tracing never changes what an operation
// does.
#pragma once

#include <cstdint>

#include "lib/common/services/xcs_trace.h"

namespace yk::mca {

inline constexpr uint16_t kComponentRemote = 20;
inline constexpr uint16_t kComponentComms = 8;

// True while the channel library's trace is open.
bool TraceOn();
// A formatted line at point 1.
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One traced operation: its entry line on construction, its exit line with
// the result given to Return() when it goes. The front end writes the lines
// of components 8 and 20 on rrxTraceHandle.
class TracedOperation : public yk::common::trace::TracedCall {
 public:
  TracedOperation(uint16_t component, uint16_t function, const char* source_file)
      : TracedCall(yk::common::trace::EntryKind::Fnc, component, function, source_file) {}
};

}  // namespace yk::mca
