#include "cmd/daemon/kernel_calls.h"

#include <atomic>
#include <cstring>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/kernel/kernel.h"
#include "lib/os/registry.h"

namespace yk::daemon::kernel_calls {
namespace {

// The caller of the verb running on this call thread, for the mapper.
thread_local const shmem::SmsCaller* current_caller = nullptr;

struct CallerScope {
  explicit CallerScope(const shmem::SmsCaller& caller) { current_caller = &caller; }
  ~CallerScope() { current_caller = nullptr; }
};

void* MapSlot(int32_t, uint32_t slot, int32_t length) {
  if (current_caller == nullptr || length < 0) return nullptr;
  void* view = nullptr;
  if (smsMap(static_cast<uint32_t>(length), slot, &view, *current_caller) != shmem::kOk) return nullptr;
  return view;
}

void FreeSlot(int32_t, uint32_t slot) { smsFreeMap(slot); }

void Unavailable(Codes* codes) { *codes = {YKCC_FAILED, YKRC_UNEXPECTED_ERROR}; }

void SetQMgrActive(uint32_t value) {
  if (CommBuffer* comm = pCommBuffer) std::atomic_ref<uint32_t>(comm->QMgrActive).store(value);
}

// True when a live registry record names this queue manager (48 bytes,
// blank-padded), read with a read-only open.
bool IsRegistered(const char* name48) {
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::Read);
  if (!key) return false;
  const uint32_t last = key.QueryDword("LastQueueManagerIndex").value_or(0) & 0xffff;
  for (uint32_t slot = 0; slot <= last; ++slot) {
    auto value = key.QueryValue("QueueManager_" + std::to_string(slot));
    if (!value || value->bytes.size() < 432) continue;
    uint32_t deleted;
    std::memcpy(&deleted, value->bytes.data() + 428, 4);
    if (deleted == 0 && std::memcmp(value->bytes.data(), name48, 48) == 0) return true;
  }
  return false;
}

}  // namespace

void Initialize() { kernel::SetMessageDataMapper({&MapSlot, &FreeSlot}); }

void Connect(ConnectInfo* info, char* name48, int32_t* conn, Codes* codes) {
  zsqYKCONN(info, name48, conn, &codes->compCode, &codes->reason);
}
void Disconnect(int32_t* conn, Codes* codes) { zsqYKDISC(conn, &codes->compCode, &codes->reason); }
void Rundown(int32_t conn) { CX_YKHCONN_rundown(conn); }
void CheckConnection(int32_t conn) { zsqCheckConnection(conn); }

void Open(int32_t conn, YKOD* od, int32_t options, YKHOBJ* hobj, Codes* codes) {
  zsqYKOPEN(conn, od, static_cast<uint32_t>(options), hobj, &codes->compCode, &codes->reason);
}
void Close(int32_t conn, YKHOBJ* hobj, int32_t options, Codes* codes) {
  zsqYKCLOSE(conn, hobj, options, &codes->compCode, &codes->reason);
}
void Get(int32_t conn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t buffer_length, uint32_t slot,
         const shmem::SmsCaller& caller, int32_t* data_length, Codes* codes) {
  CallerScope scope(caller);
  zsqYKGET(conn, hobj, md, gmo, buffer_length, slot, data_length, &codes->compCode, &codes->reason);
}
void Put(int32_t conn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t length, uint32_t slot,
         const shmem::SmsCaller& caller, Codes* codes) {
  CallerScope scope(caller);
  zsqYKPUT(conn, hobj, md, pmo, length, slot, &codes->compCode, &codes->reason);
}
void Put1(int32_t conn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t length, uint32_t slot,
          const shmem::SmsCaller& caller, Codes* codes) {
  CallerScope scope(caller);
  zsqYKPUT1(conn, od, md, pmo, length, slot, &codes->compCode, &codes->reason);
}
void Inquire(int32_t conn, YKHOBJ hobj, const AttrArrays& a, Codes* codes) {
  zsqYKINQ(conn, hobj, a.selectorCount, a.selectors, a.intCount, a.integers, a.charLength, a.characters,
           &codes->compCode, &codes->reason);
}
void Set(int32_t conn, YKHOBJ hobj, const AttrArrays& a, Codes* codes) {
  zsqYKSET(conn, hobj, a.selectorCount, a.selectors, a.intCount, a.integers, a.charLength, a.characters,
           &codes->compCode, &codes->reason);
}
void Commit(int32_t conn, Codes* codes) { zsqYKCMIT(conn, &codes->compCode, &codes->reason); }
void Back(int32_t conn, Codes* codes) { zsqYKBACK(conn, &codes->compCode, &codes->reason); }

// Object administration is not in the kernel yet.
void SpiInq1(int32_t, LpiObjectSelector*, const AttrArrays&, Codes* codes) { Unavailable(codes); }
void SpiSet1(int32_t, LpiObjectSelector*, int32_t, const AttrArrays&, Codes* codes) { Unavailable(codes); }
void SpiDefine(int32_t, int32_t, LpiObjectSelector*, char*, const AttrArrays&, Codes* codes) {
  Unavailable(codes);
}
void SpiDelete(int32_t, LpiObjectSelector*, int32_t, Codes* codes) { Unavailable(codes); }
void SpiPurge(int32_t, LpiObjectSelector*, Codes* codes) { Unavailable(codes); }
void SpiPerf1(int32_t, LpiObjectSelector*, LpiPerfRecord*, Codes* codes) { Unavailable(codes); }
// Does nothing by definition.
void SpiAdoptUser(int32_t, qmgr_rpc::AdoptUserRequest&, Codes* codes) { *codes = {}; }

// The store-backed create is not in the kernel yet.
void CreateQM(qmgr_rpc::CreateQMRequest&, Codes* codes) { Unavailable(codes); }
// Does nothing by definition.
void RemoveQM(char*, Codes* codes) { *codes = {}; }

// Until the kernel's store-backed start is there, a registered queue manager
// runs in memory from its default record (no store, no queues).
void StartQM(char* name48, Codes* codes) {
  YKBlankPadAfterNul(name48, 48);
  if (!IsRegistered(name48)) {
    *codes = {YKCC_FAILED, 28673};  // lpiRC_Q_MGR_LOCATION_INVALID
    return;
  }
  const int32_t reason = kernel::StartQueueManager(kernel::DefaultQMgrRecord(name48));
  *codes = {reason == 0 ? YKCC_OK : YKCC_FAILED, reason};
  if (reason == 0) SetQMgrActive(1);
}

bool StopQM(char*, int32_t, Codes* codes) {
  kernel::StopQueueManager();
  SetQMgrActive(0);
  *codes = {};
  return true;
}

}  // namespace yk::daemon::kernel_calls
