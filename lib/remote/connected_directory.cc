/*
 * Resolves the directory in steps: the connection's pool is queried, then YKDATA is tried, and
 * only without it is the work area's queue manager name looked up. A step that fails ends the
 * search with its code and leaves the caller's string untouched.
 */
#include "lib/remote/connected_directory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lib/client/qmgr_name.h"
#include "lib/remote/error_block.h"
#include "yk/ykapi.h"

namespace yk::mca {

namespace {
constexpr uint32_t kDirectoryBuffer = 512;
}  // namespace

uint32_t ConnectedQMgrDirectory(rrxWorkArea* work, std::string* directory) {
  int32_t is_own = 0, completion = 0, reason = 0;
  // Comes before the YKDATA test so that Hpool is set even when the environment supplies the
  // directory.
  lpiQueryHpool(work->Hconn, &is_own, &completion, &reason);
  if (completion != 0) return static_cast<uint32_t>(reason);
  work->Hpool = is_own;
  if (const char* data = std::getenv("YKDATA"); data != nullptr && data[0] != '\0') {
    *directory = data;
    return 0;
  }
  // The queue manager the connection reaches, not the default one: a
  // program may be connected to any queue manager of the installation.
  const bool blank = std::all_of(work->QMgrName, work->QMgrName + sizeof work->QMgrName,
                                 [](char c) { return c == ' ' || c == '\0'; });
  if (blank) {
    if (uint32_t rc = rriGetQMName(work); rc != 0) return rc;
  }
  // The 49th byte keeps a full 48-character name terminated; the loop below turns trailing blanks
  // into NULs.
  char name[49] = {};
  std::memcpy(name, work->QMgrName, sizeof work->QMgrName);
  for (int i = 47; i >= 0 && (name[i] == ' ' || name[i] == '\0'); --i) name[i] = '\0';
  char buffer[kDirectoryBuffer] = {};
  const int32_t rc = lpiObtainQMDetails(0, name, 0, buffer);
  if (rc != 0) return RecordError(&work->Error, static_cast<uint32_t>(rc), 0, 0, name);
  *directory = buffer;
  return 0;
}

}  // namespace yk::mca
