#include "lib/kernel/store/store.h"

namespace yk::kernel {

struct PersStore::RecordHead {};

PersStore::PersStore(os::FileSystem& fs) : fs_(fs) {}
PersStore::~PersStore() = default;

int PersStore::CreatePers(const std::string&) { return kPersCopyCreate; }
int PersStore::InitPersMain(const std::string&, int) { return kPersNoFile; }
int64_t PersStore::NextPersObj(uint32_t*, uint32_t*, uint32_t*) { return -1; }
int PersStore::BrowsePersObj(PersHandle, char*, void*, uint32_t, void*, uint32_t, uint32_t*) { return kPersBrowseState; }
PersHandle PersStore::PutPersObj(PersHandle, uint32_t, const char*, const void*, uint32_t, const void*, uint32_t, uint32_t) { return 0; }
int PersStore::DelPersObj(PersHandle) { return kPersDeleteState; }
int PersStore::TermPers() { state_ = PS_CLOSED; return 0; }
int PersStore::TermCopy() { return kPersNoCopy; }
int PersStore::LoadNext(PersLoadedRecord*) { return -1; }

}  // namespace yk::kernel
