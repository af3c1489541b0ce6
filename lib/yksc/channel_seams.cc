#include "lib/yksc/channel_seams.h"

#include <cstring>

#include "lib/yksc/channel_library.h"

namespace yk::cmdsrv {

uint32_t DeleteChannelDefinition(const char* name, rrxWorkArea* work) {
  rrxStatusHandle* entry = nullptr;
  if (rrxAccessStatusTable(0, work) == 0 && rrxAccessStatusEntry(name, &entry, work) == 0) {
    const bool running = entry->Entry != nullptr && entry->Entry->Status.Running != 0;
    rrxReleaseStatusEntry(entry, work);
    if (running) return rrcE_CHANNEL_IN_USE;
  }
  DefinitionFile file(work);
  if (const uint32_t code = file.Open(2); code != 0) return code == rrcE_FILE_NOT_FOUND ? rrcE_CHANNEL_NOT_FOUND : code;
  // The library deletes the definition last read through the handle.
  rrxOldChannelDef form;
  uint32_t code = file.Read(name, &form);
  std::memset(&form, 0, sizeof form);
  if (code == 0) code = file.Delete(name);
  return code;
}

uint32_t StartChannelCall(const char*, rrxWorkArea*) { return kChannelOperationMissing; }

uint32_t StopChannelCall(const char*, int32_t, rrxWorkArea*) { return kChannelOperationMissing; }

uint32_t ResolveChannelCall(const char*, int32_t, rrxWorkArea*) { return kChannelOperationMissing; }

}  // namespace yk::cmdsrv
