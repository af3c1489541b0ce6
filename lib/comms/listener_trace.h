// Trace lines of the listener library and the channel programs: entry and
// exit lines of a function of a component, and formatted text lines.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "lib/common/services/trace_front_end.h"

namespace yk::comms {

// Traces the entry of a function on construction and its result on Return.
class TracedFunction {
 public:
  TracedFunction(uint16_t component, uint16_t function, const char* source_file)
      : component_(component), function_(function) {
    xtr_FNC_entry(component, function, 0, source_file);
  }
  uint32_t Return(uint32_t rc) {
    xtr_fnc_retcode(component_, function_, rc);
    return rc;
  }

 private:
  uint16_t component_;
  uint16_t function_;
};

// A formatted text line on the channel trace.
inline void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void TraceLine(const char* format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  xtr_text(line);
}

}  // namespace yk::comms
