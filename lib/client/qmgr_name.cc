/*
 * Finds the connected queue manager's name by opening the queue manager object, inquiring one
 * character attribute and closing the object again; a failed open or inquiry is recorded in the
 * work area's error block and its code returned.
 */
#include "lib/client/qmgr_name.h"

#include <cstring>

#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace {

uint32_t RecordQueueFailure(rrxWorkArea* workArea, uint32_t code, int32_t reason) {
  rrxError(&workArea->Error, code, static_cast<uint32_t>(reason), 0, 0, nullptr,
           static_cast<int32_t>(sizeof workArea->QMgrName), workArea->QMgrName, 0, nullptr);
  return code;
}

}  // namespace

uint32_t rriGetQMName(rrxWorkArea* workArea) {
  YKOD descriptor = MakeDefaultYKOD();
  descriptor.objectType = YKOT_Q_MGR;
  YKHOBJ object = YKHO_NONE;
  int32_t completion = 0;
  int32_t reason = 0;
  YKOPEN(workArea->Hconn, &descriptor, YKOO_INQUIRE, &object, &completion, &reason);
  if (completion == YKCC_FAILED) return RecordQueueFailure(workArea, rrcE_YKOPEN_FAILED, reason);

  char name[48];
  const int32_t selector = yk::sel::QMNAME;
  YKINQ(workArea->Hconn, object, 1, &selector, 0, nullptr, sizeof name, name, &completion, &reason);
  uint32_t rc = 0;
  if (completion == YKCC_FAILED) {
    rc = RecordQueueFailure(workArea, rrcE_YKINC_FAILED, reason);
  } else {
    // Copied only after a successful inquiry, so on failure the work area keeps the name it had.
    std::memcpy(workArea->QMgrName, name, sizeof name);
  }
  // The close has codes of its own, which are not looked at: rc keeps the inquiry's result.
  int32_t closeCompletion = 0;
  int32_t closeReason = 0;
  YKCLOSE(workArea->Hconn, &object, YKCO_NONE, &closeCompletion, &closeReason);
  return rc;
}
