// Trace and first-failure helpers of the control block, process services,
// mutex table and memory sets. Private to ykcommon.
//
// Lines go to the common services' trace handle (xcsTraceHandle) and are
// formatted only while that handle is open, so an untraced call costs one
// test. TracedCall writes a function's entry line on construction and its
// exit line with the result given to Return().
#pragma once

#include <cstdint>

namespace yk::common::trace {

inline constexpr uint16_t kCommonServicesX = 23;
inline constexpr uint16_t kCommonServicesY = 24;

// True while the common services' trace is open.
bool On();
// A formatted line at `point` (1 general, 6 semaphores, 16 memory).
void Line(uint16_t point, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A dump of `length` bytes titled `title` at `point`.
void Dump(uint16_t point, const void* data, uint16_t length, const char* title);

enum class EntryKind { Cei, Fnc };

class TracedCall {
 public:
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

// A first-failure record with a numeric insert and up to two texts.
void RecordFailure(uint16_t component, uint16_t function, uint32_t probe, uint32_t result,
                   uint32_t insert1, const char* text1 = nullptr, const char* text2 = nullptr);

}  // namespace yk::common::trace
