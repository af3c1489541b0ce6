/*
 * Keeps one process-wide trace handle, 0 while closed, that opening publishes and each trace point
 * loads without a lock. VerbTrace brackets a verb with an entry and an exit line.
 */
#include "lib/kernel/kernel_trace.h"

#include <atomic>
#include <cstdarg>

#include "lib/common/trace/trace_client.h"
#include "lib/kernel/kernel_state.h"

namespace yk::kernel {
namespace {

std::atomic<uint32_t> traceHandle{0};

}  // namespace

void OpenKernelTrace() {
  if (traceHandle.load() != 0) return;
  // A point's name stands at its number less one: kTraceApi (3) is entry 2. Mask 341 has bits 0,
  // 2, 4, 6 and 8 set.
  static const char kPointNames[16][20] = {
      "~Create QMgr", "", "~Api", "", "~Lpi", "", "~Common", "", "~Persistence store", "",
      "~Memory", "~Shared memory", "~Events", "", "", ""};
  uint32_t handle = 0;
  KvrtTrcInit("ykkernel - YKWIN Queue Manager", kPointNames, 341, 0, &handle);
  traceHandle.store(handle);
}

void CloseKernelTrace() {
  // The exchange lets just one of several closers get the handle and end it.
  uint32_t handle = traceHandle.exchange(0);
  if (handle != 0) KvrtTrcTerm("ykkernel - YKWIN Queue Manager", &handle);
}

bool KernelTracing() { return traceHandle.load(std::memory_order_relaxed) != 0; }

void KernelTrace(uint16_t point, const char* format, ...) {
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(traceHandle.load(std::memory_order_relaxed), point, 0, format, args);
  va_end(args);
}


VerbTrace::VerbTrace(const char* name, int32_t conn, const int32_t* cc, const int32_t* rc)
    : name_(name), cc_(cc), rc_(rc) {
  if (!KernelTracing()) return;
  const Connection* c = ConnectionIdInRange(conn) ? &State().connections[conn] : nullptr;
  // The precision stops at the field's 28 bytes, should no terminator be there.
  KernelTrace(kTraceApi, "into %s for Hconn %ld (%.28s, thread %#lx)", name, static_cast<long>(conn),
              c != nullptr ? c->programName : "", static_cast<unsigned long>(c != nullptr ? c->threadId : 0));
}

// The outputs must outlive this object; a null one shows as 0.
VerbTrace::~VerbTrace() {
  if (!KernelTracing()) return;
  KernelTrace(kTraceApi, "leaving %s (%ld,%ld)", name_, static_cast<long>(cc_ != nullptr ? *cc_ : 0),
              static_cast<long>(rc_ != nullptr ? *rc_ : 0));
}

}  // namespace yk::kernel
