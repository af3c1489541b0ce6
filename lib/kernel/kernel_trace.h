// The kernel's trace: one handle trace named "ykkernel - YKWIN Queue
// Manager", opened by the queue manager's create and start and closed by
// its stop. While it is not open (handle 0) nothing is formatted, so the
// verbs pay one load and compare per trace point.
#pragma once

#include <cstdint>

namespace yk::kernel {

// Trace points of the kernel.
inline constexpr uint16_t kTraceCreate = 1;
inline constexpr uint16_t kTraceApi = 3;
inline constexpr uint16_t kTraceLpi = 5;
inline constexpr uint16_t kTraceCommon = 7;
inline constexpr uint16_t kTraceStore = 9;
inline constexpr uint16_t kTraceMemory = 11;
inline constexpr uint16_t kTraceSharedMemory = 12;
inline constexpr uint16_t kTraceEvents = 13;

// Opens the kernel's trace when it is not open (point mask 341); closes it.
void OpenKernelTrace();
void CloseKernelTrace();
bool KernelTracing();

// One line at `point`, printf-style; nothing while the trace is closed.
void KernelTrace(uint16_t point, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Traces a verb: "into <name> for Hconn <id> (<program>, thread <id>)" when
// made, "leaving <name> (<cc>,<rc>)" when it goes, reading the verb's
// outputs then.
class VerbTrace {
 public:
  VerbTrace(const char* name, int32_t conn, const int32_t* cc, const int32_t* rc);
  ~VerbTrace();
  VerbTrace(const VerbTrace&) = delete;
  VerbTrace& operator=(const VerbTrace&) = delete;

 private:
  const char* name_;
  const int32_t* cc_;
  const int32_t* rc_;
};

}  // namespace yk::kernel
