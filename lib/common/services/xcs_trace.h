// Trace and first-failure helpers of the control block, process services,
// mutex table and memory sets. Private to ykcommon, except TracedCall,
// which the channel library uses for its own entry and exit lines.
//
// Lines go to the common services' trace handle (xcsTraceHandle) and are
// formatted only while that handle is open, so an untraced call costs one
// test. TracedCall writes a function's entry line on construction and its
// exit line with the result given to Return().
//
// Lines are formatted by the trace client into the record they travel in,
// so any thread may use these at any time. Nothing here fails in a
// way the caller sees: tracing never changes what a service does.
#pragma once

#include <cstdint>

namespace yk::common::trace {

inline constexpr uint16_t kCommonServicesX = 23;
inline constexpr uint16_t kCommonServicesY = 24;

// True while the common services' trace is open.
bool On();
// A formatted line at `point` (1 general, 6 semaphores, 16 memory), cut to
// the 1023 characters of a trace line.
void Line(uint16_t point, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A dump of `length` bytes titled `title` at `point`.
void Dump(uint16_t point, const void* data, uint16_t length, const char* title);

// Which pair of front-end lines (trace_front_end.h) a call writes:
// xtr_CEI_entry / xtr_cei_retcode, or xtr_FNC_entry / xtr_fnc_retcode. Each
// service keeps the kind its trace lines have always had.
enum class EntryKind { Cei, Fnc };

// One traced call of a service: lives on the service's stack for the
// length of the call. The exit line carries 0 unless Return() noted another
// result, so every path out of a service should leave through Return().
class TracedCall {
 public:
  // `source_file` is the caller's __FILE__; only its file name is written.
  TracedCall(EntryKind kind, uint16_t component, uint16_t function, const char* source_file);
  ~TracedCall();
  TracedCall(const TracedCall&) = delete;
  TracedCall& operator=(const TracedCall&) = delete;
  // Notes the result for the exit line and passes it on.
  uint32_t Return(uint32_t result) {
    result_ = result;
    return result;
  }

 private:
  EntryKind kind_;
  uint16_t component_;
  uint16_t function_;
  uint32_t result_ = 0;
};

// A first-failure record (first_failure.h) of `component` and `function` at
// probe `probe`, with a numeric insert and up to two texts (null: none),
// and no dump. The texts are only read.
void RecordFailure(uint16_t component, uint16_t function, uint32_t probe, uint32_t result,
                   uint32_t insert1, const char* text1 = nullptr, const char* text2 = nullptr);

}  // namespace yk::common::trace
