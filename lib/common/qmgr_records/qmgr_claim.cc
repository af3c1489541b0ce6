#include "lib/common/qmgr_records/qmgr_claim.h"

#include <string>
#include <string_view>

#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/os/held_file.h"
#include "lib/os/installation.h"

namespace yk::qmgr_records {
namespace {

std::string ClaimPath() { return os::RunDir() + "/qmgr.claim"; }

}  // namespace

int QMgrClaim::Take(const char* name48) {
  Release();
  return os::HoldFile(ClaimPath(), std::string_view(name48, kNameLength), &file_);
}

void QMgrClaim::Release() { os::ReleaseFile(&file_); }

bool QMgrClaimed(const char* name48) {
  const auto text = os::HeldFileText(ClaimPath());
  if (!text) return false;
  // A text of another length is a claim not yet written (or unreadable).
  return text->size() != kNameLength || text->compare(0, kNameLength, name48, kNameLength) == 0;
}

}  // namespace yk::qmgr_records
