#include "lib/common/shmem/sms.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "lib/os/process.h"
#include "lib/os/section.h"
#include "lib/os/sync.h"

namespace yk::shmem {
namespace {

// Fields of the slot table are read and written by several processes
// without a lock (see sms.h); every access is one whole atomic word.
template <typename T>
T Load(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load();
}
template <typename T>
void Store(T& field, T value) {
  std::atomic_ref<T>(field).store(value);
}

struct ProcessState {
  os::SharedSection section;
  os::Mutex mutex;
  os::ProcessId self;
  SMSControlBlock* table = nullptr;
  // Daemon side: this process's mapping of each slot's section, the object
  // behind the ServerMapping/ServerView tokens, shared with every SmsHold
  // given out for it. Guarded by its slot's lock: call threads of several
  // connections may name one slot at once. A lock a slot, on a cache line
  // of its own, since every put and get of every client takes its slot's.
  struct alignas(64) ServerMap {
    std::mutex lock;
    std::shared_ptr<os::SharedSection> section;
  };
  std::array<ServerMap, kSlotCount> server_maps;
};

std::mutex open_guard;
std::atomic<ProcessState*> process_state{nullptr};

ProcessState* State() {
  if (ProcessState* state = process_state.load(std::memory_order_acquire)) return state;
  std::lock_guard lock(open_guard);
  if (ProcessState* state = process_state.load()) return state;
  auto opened = std::make_unique<ProcessState>();
  // A new section is zeroed: every slot starts free.
  opened->section = os::SharedSection::CreateOrOpen(kControlBlockName, sizeof(SMSControlBlock));
  opened->mutex = os::Mutex::Create(kSlotMutexName);
  opened->self = os::CurrentProcess();
  if (!opened->section || !opened->mutex || !opened->self) return nullptr;
  opened->table = static_cast<SMSControlBlock*>(opened->section.data());
  process_state.store(opened.get(), std::memory_order_release);
  return opened.release();
}

bool Holds(uint32_t pid, uint64_t start_time) {
  return pid != 0 && os::IsAlive(os::ProcessId{static_cast<int32_t>(pid), start_time});
}

// A slot is free when neither a live client nor a live daemon holds it. A
// holder that has ended (or whose process id now names another process)
// holds nothing, so the slots of a killed client are reclaimed once the
// daemon has let go of them.
bool IsFree(const ProcessState& state, uint32_t n) {
  const SMSSlot& slot = state.table->Slots[n];
  const SMSSlotOwners& owners = state.table->Owners[n];
  return !Holds(Load(slot.OwnerPid), Load(owners.OwnerStartTime)) &&
         !Holds(Load(slot.OwnerProcess), Load(owners.ServerStartTime));
}

// The calling thread's slot and section (client side). Released when the
// thread ends, and for the thread that runs the process's exit.
struct ClientSlot {
  uint32_t number = 0;
  os::SharedSection section;
  ~ClientSlot();
};
thread_local ClientSlot client_slot;

void ReleaseClientSide(SMSSlot& slot, ClientSlot& client) {
  Store(slot.Size, 0);
  client.section.Close();
  Store(slot.View, 0u);
  Store(slot.Mapping, 0u);
  Store(slot.Remap, 1u);
}

void ReleaseThreadSlot(ClientSlot& client) {
  ProcessState* state = process_state.load();
  if (client.number == 0 || state == nullptr) {
    client.section.Close();
    client.number = 0;
    return;
  }
  SMSSlot& slot = state->table->Slots[client.number];
  ReleaseClientSide(slot, client);
  Store(slot.OwnerPid, 0u);
  Store(state->table->Owners[client.number].OwnerStartTime, uint64_t{0});
  client.number = 0;
}

ClientSlot::~ClientSlot() { ReleaseThreadSlot(*this); }

// Takes the lowest free slot for the calling thread; 0 with `code` set when
// none can be had. Only a wait that really owns the mutex lets the scan run.
uint32_t Reserve(ProcessState& state, uint32_t& code) {
  if (!os::Succeeded(state.mutex.Wait(kReserveWaitMilliseconds))) {
    code = kOperationFailed;
    return 0;
  }
  // A forked child learns its own identity here (ForgetSlotAfterFork).
  if (!state.self) state.self = os::CurrentProcess();
  uint32_t found = 0;
  for (uint32_t n = 1; n < kSlotCount && found == 0; ++n) {
    if (!IsFree(state, n)) continue;
    SMSSlot& slot = state.table->Slots[n];
    SMSSlotOwners& owners = state.table->Owners[n];
    Store(slot.OwnerProcess, 0u);
    Store(slot.ServerMapping, 0u);
    Store(slot.ServerView, 0u);
    Store(slot.Mapping, 0u);
    Store(slot.View, 0u);
    Store(slot.Size, 0);
    Store(owners.ServerStartTime, uint64_t{0});
    Store(owners.OwnerStartTime, state.self.start_time);
    Store(slot.OwnerPid, static_cast<uint32_t>(state.self.pid));
    found = n;
  }
  state.mutex.Release();
  if (found == 0) code = kNoSlotOrSection;
  return found;
}

uint32_t MakeSection(SMSSlot& slot, ClientSlot& client, int32_t length) {
  os::SharedSection section = os::SharedSection::CreateAnonymous(static_cast<size_t>(length));
  if (!section) return kNoSlotOrSection;
  client.section = std::move(section);
  Store(slot.Mapping, static_cast<uint32_t>(client.section.fd()));
  Store(slot.View, client.number);
  Store(slot.Size, length);
  Store(slot.Remap, 1u);
  return kOk;
}

// Whether `caller` holds `slot_number` and `length` fits its section: the
// checks smsMap makes on every call, descriptor or not. Only the client
// process that holds the slot may have it mapped; a process id given since
// to another process does not match the start time.
bool CallerMayUse(const ProcessState& state, uint32_t length, uint32_t slot_number, const SmsCaller& caller) {
  if (slot_number == 0 || slot_number >= kSlotCount) return false;
  const SMSSlot& slot = state.table->Slots[slot_number];
  if (caller.pid <= 0 || Load(slot.OwnerPid) != static_cast<uint32_t>(caller.pid)) return false;
  const uint64_t start_time =
      caller.start_time != 0 ? caller.start_time : os::ProcessFromPid(caller.pid).start_time;
  if (start_time == 0 || start_time != Load(state.table->Owners[slot_number].OwnerStartTime)) return false;
  const int32_t size = Load(slot.Size);
  return size > 0 && length <= static_cast<uint32_t>(size);
}

// Whether this daemon process holds the slot.
bool HeldHere(const ProcessState& state, uint32_t slot_number) {
  return Load(state.table->Slots[slot_number].OwnerProcess) == static_cast<uint32_t>(state.self.pid) &&
         Load(state.table->Owners[slot_number].ServerStartTime) == state.self.start_time;
}

// Whether this process must map the slot's section again before use: the
// client made a new section, this process dropped or never had a mapping, or
// another daemon process held the slot.
// The caller holds the slot's lock.
bool MustMapAgain(const ProcessState& state, uint32_t slot_number) {
  const auto& mapped = state.server_maps[slot_number].section;
  return Load(state.table->Slots[slot_number].Remap) != 0 || mapped == nullptr || !*mapped ||
         !HeldHere(state, slot_number);
}

}  // namespace

SMSControlBlock* ControlBlock() {
  ProcessState* state = State();
  return state ? state->table : nullptr;
}

void ForgetSlotAfterFork() {
  ClientSlot& client = client_slot;
  client.section.Close();
  client.number = 0;
  if (ProcessState* state = process_state.load(std::memory_order_acquire)) state->self = os::ProcessId{};
}

void CloseControlBlock() {
  std::lock_guard lock(open_guard);
  ReleaseThreadSlot(client_slot);
  delete process_state.exchange(nullptr);
}

}  // namespace yk::shmem

using namespace yk::shmem;
namespace os = yk::os;

uint32_t smsAlloc(int32_t length, uint32_t* slot_out, void** view_out) {
  if (length <= 0 || slot_out == nullptr || view_out == nullptr) return kNoSlotOrSection;
  ProcessState* state = State();
  if (state == nullptr) return kOperationFailed;
  ClientSlot& client = client_slot;
  if (client.number == 0) {
    uint32_t code = kOk;
    uint32_t number = Reserve(*state, code);
    if (number == 0) return code;
    client.number = number;
    // From here on the slot is the thread's, even if making its section fails.
    if (uint32_t rc = MakeSection(state->table->Slots[number], client, length)) return rc;
  } else if (!client.section || client.section.size() < static_cast<size_t>(length)) {
    SMSSlot& slot = state->table->Slots[client.number];
    ReleaseClientSide(slot, client);
    if (uint32_t rc = MakeSection(slot, client, length)) return rc;
  }
  *slot_out = client.number;
  *view_out = client.section.data();
  return kOk;
}

int smsSectionDescriptor(uint32_t slot) {
  const ClientSlot& client = client_slot;
  if (slot == 0 || client.number != slot || !client.section) return -1;
  return client.section.fd();
}

int smsDescriptorToSend(uint32_t slot_number) {
  const int fd = smsSectionDescriptor(slot_number);
  ProcessState* state = process_state.load(std::memory_order_acquire);
  if (fd < 0 || state == nullptr) return fd;
  const SMSSlot& slot = state->table->Slots[slot_number];
  const bool mapped = Load(slot.Remap) == 0 && Load(slot.OwnerProcess) != 0 && Load(slot.ServerMapping) != 0;
  return mapped ? -1 : fd;
}

bool smsNeedsDescriptor(uint32_t length, uint32_t slot_number, const SmsCaller& caller) {
  ProcessState* state = State();
  if (state == nullptr || !CallerMayUse(*state, length, slot_number, caller)) return false;
  std::lock_guard lock(state->server_maps[slot_number].lock);
  return MustMapAgain(*state, slot_number) && (caller.descriptor == nullptr || *caller.descriptor < 0);
}

uint32_t smsMap(uint32_t length, uint32_t slot_number, void** view, const SmsCaller& caller, SmsHold* hold) {
  ProcessState* state = State();
  if (state == nullptr || view == nullptr || !CallerMayUse(*state, length, slot_number, caller))
    return kOperationFailed;
  SMSSlot& slot = state->table->Slots[slot_number];
  SMSSlotOwners& owners = state->table->Owners[slot_number];
  const int32_t size = Load(slot.Size);

  ProcessState::ServerMap& server_map = state->server_maps[slot_number];
  std::lock_guard lock(server_map.lock);
  std::shared_ptr<os::SharedSection>& mapped = server_map.section;
  const bool held_here = HeldHere(*state, slot_number);
  if (MustMapAgain(*state, slot_number)) {
    // A hold given out earlier keeps the old mapping for its user.
    mapped.reset();
    Store(slot.ServerView, 0u);
    Store(slot.ServerMapping, 0u);
    if (caller.descriptor == nullptr || *caller.descriptor < 0) return kOperationFailed;
    // FromDescriptor owns the descriptor from here, also when it fails (it
    // then closes it); it refuses memory smaller than the section's size, or
    // memory its maker could still shrink under the mapping.
    int descriptor = *caller.descriptor;
    *caller.descriptor = -1;
    // The size was read after the checks and may have changed since: a
    // mapping of at least one byte, and the length checked against it below.
    os::SharedSection section =
        os::SharedSection::FromDescriptor(descriptor, static_cast<size_t>(std::max<int32_t>(size, 1)));
    if (!section) return kOperationFailed;
    mapped = std::make_shared<os::SharedSection>(std::move(section));
    // The slot is held for this process only once it maps it, so a failed
    // call (which the kernel does not record for a later smsFreeMap) leaves
    // no hold behind.
    if (!held_here) {
      Store(owners.ServerStartTime, state->self.start_time);
      Store(slot.OwnerProcess, static_cast<uint32_t>(state->self.pid));
    }
    Store(slot.ServerMapping, slot_number);
    Store(slot.ServerView, slot_number);
    Store(slot.Remap, 0u);
  }
  // The slot's size is in shared memory and may have changed since it was
  // mapped: the length is checked against the mapping that is used.
  if (length > mapped->size()) return kOperationFailed;
  *view = mapped->data();
  if (hold != nullptr) *hold = mapped;
  return kOk;
}

uint32_t smsFreeMap(uint32_t slot_number) {
  ProcessState* state = State();
  if (state == nullptr || slot_number == 0 || slot_number >= kSlotCount) return kOk;
  SMSSlot& slot = state->table->Slots[slot_number];
  ProcessState::ServerMap& server_map = state->server_maps[slot_number];
  std::lock_guard lock(server_map.lock);
  server_map.section.reset();  // a user's hold keeps it mapped
  Store(slot.ServerView, 0u);
  Store(slot.ServerMapping, 0u);
  Store(slot.OwnerProcess, 0u);
  Store(state->table->Owners[slot_number].ServerStartTime, uint64_t{0});
  Store(slot.Remap, 1u);
  return kOk;
}

