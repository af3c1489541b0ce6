/*
 * Passes each verb on to the kernel entry point that carries it out, spreading Codes and
 * AttrArrays into the separate arguments the kernel takes; results come back through the caller's
 * pointers and are not examined here. Message data travels as a slot number, not a pointer. Get,
 * Put and Put1 therefore keep a CallerScope on the stack during the kernel call, and MapSlot finds
 * it through the thread-local current_scope. Initialize hands the callbacks to the kernel, so it
 * must run before a verb that needs message data mapped.
 */
#include "cmd/daemon/kernel_calls.h"

#include "lib/kernel/admin.h"
#include "lib/kernel/kernel.h"
#include "lib/os/rpc.h"

namespace yk::daemon::kernel_calls {
namespace {

// The caller of the verb running on this call thread, for the mapper, and
// the holds on the mappings that verb uses: they last until the verb has
// returned, so no other connection's rundown can unmap its data under it.
struct CallerScope;
// One pointer per thread, so verbs running at once on different threads don't see each other's
// caller. The callbacks must run on the thread that entered the verb; on another they find null.
thread_local CallerScope* current_scope = nullptr;

// Scopes must not nest on one thread: the destructor sets null instead of restoring an earlier
// scope, so after an inner one ended the outer verb could map nothing more.
struct CallerScope {
  explicit CallerScope(const shmem::SmsCaller& c) : caller(c) { current_scope = this; }
  // The body runs before the members are destroyed, so the scope can no longer be found by the
  // time its holds are released.
  ~CallerScope() { current_scope = nullptr; }
  // A copy would not publish itself, yet its destructor would still clear current_scope under the
  // original.
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

  // Only a reference, so the SmsCaller must outlive the scope; the verbs pass their own parameter,
  // which does.
  const shmem::SmsCaller& caller;
  shmem::SmsHold holds[2];  // a get or put maps its slot once; room for a second
};

void* MapSlot(int32_t, uint32_t slot, int32_t length) {
  CallerScope* scope = current_scope;
  // A negative length is refused before the cast below, which would turn -1 into 4294967295.
  if (scope == nullptr || length < 0) return nullptr;
  shmem::SmsHold* free_hold = nullptr;
  // There is no break, so the last empty hold wins: with both empty, holds[1] is taken first and
  // holds[0] next.
  for (shmem::SmsHold& hold : scope->holds) {
    if (hold == nullptr) free_hold = &hold;
  }
  // With both holds taken, a further mapping in the same verb fails instead of overwriting a hold
  // still in use.
  if (free_hold == nullptr) return nullptr;
  void* view = nullptr;
  if (smsMap(static_cast<uint32_t>(length), slot, &view, scope->caller, free_hold) != shmem::kOk) return nullptr;
  return view;
}

// Leaves the scope's hold as it is, so freeing a slot does not make room for another mapping
// within the same verb.
void FreeSlot(int32_t, uint32_t slot) { smsFreeMap(slot); }

// Gives 0 outside Get, Put and Put1, since the other verbs here set up no scope.
int32_t CallerProcessId() { return current_scope != nullptr ? current_scope->caller.pid : 0; }

}  // namespace

void Initialize() {
  kernel::SetMessageDataMapper({&MapSlot, &FreeSlot});
  kernel::SetCallerServices({&CallerProcessId, &os::RpcCallerGone});
}

void Connect(ConnectInfo* info, char* name48, int32_t* conn, Codes* codes) {
  zsqYKCONN(info, name48, conn, &codes->compCode, &codes->reason);
}
void Disconnect(int32_t* conn, Codes* codes) { zsqYKDISC(conn, &codes->compCode, &codes->reason); }
void Rundown(int32_t conn) { CX_YKHCONN_rundown(conn); }
void Gone(int32_t conn) { CX_YKHCONN_gone(conn); }
void CheckConnection(int32_t conn) { zsqCheckConnection(conn); }

void Open(int32_t conn, YKOD* od, int32_t options, YKHOBJ* hobj, Codes* codes) {
  zsqYKOPEN(conn, od, static_cast<uint32_t>(options), hobj, &codes->compCode, &codes->reason);
}
void Close(int32_t conn, YKHOBJ* hobj, int32_t options, Codes* codes) {
  zsqYKCLOSE(conn, hobj, options, &codes->compCode, &codes->reason);
}
void Get(int32_t conn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t buffer_length, uint32_t slot,
         const shmem::SmsCaller& caller, int32_t* data_length, Codes* codes) {
  // Must be a named local declared before the kernel call; an unnamed temporary would be gone
  // before the mapper ran.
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

void SpiInq1(int32_t conn, LpiObjectSelector* selector, const AttrArrays& a, Codes* codes) {
  spiSPIInq1(conn, selector, a.selectorCount, a.selectors, a.intCount, a.integers, a.charLength, a.characters,
             &codes->compCode, &codes->reason);
}
// Unlike Inquire, Set and SpiInq1, this call and SpiDefine also pass a.errors to the kernel.
void SpiSet1(int32_t conn, LpiObjectSelector* selector, int32_t force, const AttrArrays& a, Codes* codes) {
  spiSPISet1(conn, selector, force, a.selectorCount, a.selectors, a.intCount, a.integers, a.charLength,
             a.characters, a.errors, &codes->compCode, &codes->reason);
}
void SpiDefine(int32_t conn, int32_t replace, LpiObjectSelector* selector, char* like_name48, const AttrArrays& a,
               Codes* codes) {
  spiSPIDefine(conn, replace, selector, like_name48, a.selectorCount, a.selectors, a.intCount, a.integers,
               a.charLength, a.characters, a.errors, &codes->compCode, &codes->reason);
}
void SpiDelete(int32_t conn, LpiObjectSelector* selector, int32_t purge, Codes* codes) {
  spiSPIDelete(conn, selector, purge, &codes->compCode, &codes->reason);
}
void SpiPurge(int32_t conn, LpiObjectSelector* selector, Codes* codes) {
  spiSPIPurge(conn, selector, &codes->compCode, &codes->reason);
}
void SpiPerf1(int32_t conn, LpiObjectSelector* selector, LpiPerfRecord* perf, Codes* codes) {
  spiSPIPerf1(conn, selector, perf, &codes->compCode, &codes->reason);
}
void SpiAdoptUser(int32_t conn, qmgr_rpc::AdoptUserRequest& r, Codes* codes) {
  spiSPIAdoptUser(conn, r.value1, r.text12, r.text28, r.value2, r.text32, &codes->compCode, &codes->reason);
}

void CreateQM(qmgr_rpc::CreateQMRequest& r, Codes* codes) {
  spiCreateQM(r.name, r.description, r.triggerInterval, r.deadLetterQName, r.xmitQName, r.maxHandles,
              r.maxUncommitted, &codes->compCode, &codes->reason);
}
void RemoveQM(char* name48, Codes* codes) { spiRemoveQM(name48, &codes->compCode, &codes->reason); }
void StartQM(char* name48, Codes* codes) { spiStartQM(name48, &codes->compCode, &codes->reason); }

void StopQM(char* name48, int32_t value, Codes* codes) {
  spiStopQM(name48, value, &codes->compCode, &codes->reason);
}

}  // namespace yk::daemon::kernel_calls
