// The installed ModelHost.
#include "gui/panel/model/model_host.h"

#include <atomic>
#include <cstdarg>

#include "lib/common/trace/trace_client.h"

#include "yk/ykstrings.h"

namespace yk::panel {
namespace {
// Holds the one process-wide host pointer in an atomic, so that GUI and worker threads can look it
// up without a lock; the text and trace shortcuts load it on every call and fall back to an empty
// string or 0 when it is null.
std::atomic<ModelHost*> installed_host{nullptr};
}  // namespace

void InstallModelHost(ModelHost* host) { installed_host.store(host); }

ModelHost* InstalledModelHost() { return installed_host.load(); }

std::string ModelText(uint32_t id) {
  ModelHost* host = InstalledModelHost();
  const LanguageLibrary* language = host != nullptr ? host->Language() : nullptr;
  return language != nullptr ? language->Text(id) : std::string();
}

uint32_t ModelTraceHandle() {
  ModelHost* host = InstalledModelHost();
  return host != nullptr ? host->TraceHandle() : 0;
}

void ModelTracePoint(uint16_t point, uint16_t line_flags, const char* format, ...) {
  // Read once, so the check and the output use the same handle.
  const uint32_t handle = ModelTraceHandle();
  if (handle == 0) return;
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(handle, point, line_flags, format, args);
  va_end(args);
}

}  // namespace yk::panel
