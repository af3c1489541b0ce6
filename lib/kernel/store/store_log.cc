#include "lib/kernel/store/store.h"

namespace yk::kernel {

int PersStore::PreparePers() { return kPersPrepareState; }
int PersStore::CommitPers() { return kPersCommitState; }
int PersStore::ApplyLog() { return kPersApplyState; }
int PersStore::ReApplyLog(const std::string&, int) { return kPersReApplyTwice; }

}  // namespace yk::kernel
