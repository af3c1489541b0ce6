// The connection and the definition read that the administration operations
// on a channel's stored state hold for one call.
#include "lib/remote/admin_call.h"

#include <cstring>

#include "lib/common/services/mutex_table.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/status_table.h"

namespace yk::mca {

uint32_t CallConnection::Open(rrxWorkArea* work) {
  if (work->Hconn != -1) return 0;
  YKHCONN hconn = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Conn(work->QMgrName, &hconn, &completion, &reason);
  if (completion == YKCC_FAILED) {
    return RecordError(&work->Error, rrcE_YKCONN_FAILED, static_cast<uint32_t>(reason), 0, nullptr,
                       FieldText(work->QMgrName, sizeof work->QMgrName).c_str());
  }
  work->Hconn = hconn;
  if (reason != YKRC_ALREADY_CONNECTED) {
    work->ConnectedHere = 1;
    made_for_ = work;
  }
  return 0;
}

CallConnection::~CallConnection() {
  if (made_for_ == nullptr) return;
  int32_t completion = 0;
  int32_t reason = 0;
  YKHCONN hconn = made_for_->Hconn;
  forwarded::Disc(&hconn, &completion, &reason);
  made_for_->Hconn = -1;
  made_for_->ConnectedHere = 0;
}

uint32_t DefinitionForCall::Read(int32_t mode, const char* file_name, const char* channel_name,
                                 rrxWorkArea* work) {
  work_ = work;
  if (uint32_t rc = rrxOpenChannelDef(mode, work->QMgrName, file_name, &handle_, work); rc != 0) {
    handle_ = nullptr;
    return rc;
  }
  return rriGetChannelDef(handle_, channel_name, 0, &definition_, work);
}

DefinitionForCall::~DefinitionForCall() {
  if (definition_ != nullptr) {
    std::memset(definition_, 0, sizeof(rrxStoredChannelDef) + definition_->ExitListsLen);
    xcsFreeMem(kComponentRemote, definition_);
  }
  if (handle_ != nullptr) rrxCloseChannelDef(handle_, work_);
}

uint32_t FindIdleEntry(const char* channel_name, rrxStatusHandle** entry, rrxWorkArea* work) {
  *entry = nullptr;
  const uint32_t rc = rrxAccessStatusEntry(channel_name, entry, work);
  if (rc == rrcE_NOT_FOUND) {
    *entry = nullptr;
    return 0;
  }
  if (rc != 0) return rc;
  // A server-connection channel has an entry for each client it serves:
  // the channel is in use while any of them runs, not only the first. Each
  // is evaluated as the look-up evaluated the first: one whose program has
  // ended (killed, say) runs no more.
  EntryScan scan(work, kFunctionAccessStatusEntry);
  while (rrxStatusEntry* other = scan.Next()) {
    if (other->InUse == 0 || other->Status.Running == 0 || !SameChannel(*other, channel_name)) continue;
    EvaluateStatus(&other->Status);
    if (other->Status.Running == 0) continue;
    return RecordError(&work->Error, rrcE_CHANNEL_IN_USE, 0, 0, FieldText(channel_name, 20).c_str());
  }
  return scan.corrupt() ? rrcE_STATUS_TABLE_CORRUPT : 0;
}

}  // namespace yk::mca
