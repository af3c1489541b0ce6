#include "lib/yksc/channel_seams.h"

#include <cstring>

namespace yk::cmdsrv {
namespace {

// The library takes a channel name as a NUL-ended field of 21 characters.
struct NameField {
  explicit NameField(const char* name) { std::memcpy(text, name, 20); }
  char text[21] = {};
};

}  // namespace

uint32_t DeleteChannelDefinition(const char* name, rrxWorkArea* work) {
  return rrxDeleteChannel(nullptr, NameField(name).text, work);
}

uint32_t StartChannelCall(const char*, rrxWorkArea*) { return kChannelOperationMissing; }

uint32_t StopChannelCall(const char*, int32_t, rrxWorkArea*) { return kChannelOperationMissing; }

uint32_t ResolveChannelCall(const char* name, int32_t commit, rrxWorkArea* work) {
  return rrxResolveChannel(NameField(name).text, commit, work);
}

}  // namespace yk::cmdsrv
