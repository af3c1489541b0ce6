// Unique tags: {u32 seconds since 1970, u32 second word}, strictly increasing
// across the installation. The last tag given lives in the control block,
// guarded by "ZYKXCS_MUTEX_CSCtrl".
#include <cstring>

#include "lib/common/services/control_block.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/clock.h"
#include "lib/os/process.h"

namespace {

struct Tag {
  uint32_t seconds = 0;
  uint32_t word = 0;
};

Tag Decode(const uint8_t bytes[8]) {
  Tag t;
  std::memcpy(&t.seconds, bytes, 4);
  std::memcpy(&t.word, bytes + 4, 4);
  return t;
}

void Encode(const Tag& t, uint8_t bytes[8]) {
  std::memcpy(bytes, &t.seconds, 4);
  std::memcpy(bytes + 4, &t.word, 4);
}

bool NotAfter(const Tag& a, const Tag& b) {
  return a.seconds < b.seconds || (a.seconds == b.seconds && a.word <= b.word);
}

}  // namespace

uint32_t xcsGetUniqueTag(uint8_t tag[8], uint32_t) {
  using yk::common::trace::EntryKind;
  yk::common::trace::TracedCall call(EntryKind::Fnc, yk::common::trace::kCommonServicesX, 18,
                                     __FILE__);
  yk::os::Mutex* mutex = yk::common::UniqueTagMutex();
  if (mutex == nullptr || !yk::os::Succeeded(mutex->Wait(yk::os::kWaitForever))) {
    yk::common::trace::Line(1, "RC WaitForSingleObject() %li",
                            static_cast<long>(yk::os::LastSyncError()));
    return call.Return(xecF_E_FAIL);
  }

  Tag fresh{static_cast<uint32_t>(yk::os::NowSinceEpoch().seconds),
            static_cast<uint32_t>(yk::os::CurrentTid())};
  uint8_t fresh_bytes[8];
  Encode(fresh, fresh_bytes);
  CSCtrl->UniqueTagCounter += 1;
  if (std::memcmp(fresh_bytes, CSCtrl->LastUniqueTag, 8) == 0) CSCtrl->UniqueTagCounter += 1;

  // A tag of the same second from a thread with a lower id, a second call of
  // one thread, or a clock that went back would not be unique: continue
  // after the last tag instead.
  Tag last = Decode(CSCtrl->LastUniqueTag);
  uint8_t previous[8];
  std::memcpy(previous, CSCtrl->LastUniqueTag, 8);
  Tag given = fresh;
  if ((last.seconds != 0 || last.word != 0) && NotAfter(fresh, last)) {
    given = last;
    if (++given.word == 0) ++given.seconds;
  }
  Encode(given, tag);
  Encode(given, CSCtrl->LastUniqueTag);
  yk::common::trace::Dump(1, tag, 8, "New tag");
  yk::common::trace::Dump(1, previous, 8, "Prev tag");
  mutex->Release();
  return call.Return(xecOK);
}
