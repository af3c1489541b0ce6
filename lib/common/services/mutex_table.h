// Shared mutexes named by a small number, and the library's private memory
// calls.
//
// An installation-wide table of 64 slots (the section "ZYKXCS_MUTEX_MUTEX")
// records each shared mutex: the first 8 characters of its name, its pool,
// the process that created it, the process and thread that own it and how
// often, and how many processes have it open. A caller holds a mutex by its
// slot number (1 to 64), which is the same in every process, so one process
// can store it in shared memory and another can use it. Behind each slot
// stands a named robust mutex of the platform layer.
//
// Each thread uses a mutex only after it has created or opened it itself:
// take, release, query and close act through the calling thread's own record
// (any other thread gets xecL_E_INVALID_HANDLE). Callers treat 0 and
// xecL_W_SEM_OWNER_DIED alike as "taken".
//
// Lifetime: a slot is freed when the last process that has the mutex open
// closes it or ends, however it ends. Slots of processes that died are
// reclaimed by the next create or open that meets them. Names are compared in
// full (and with the pool), not only on the 8 characters the slot keeps.
//
// A thread that ends releases what it still owns through its own records. A
// process that ends normally releases what its ending thread holds; what
// other threads of it, or a killed process, still held goes to the next
// waiter as abandoned (xecL_W_SEM_OWNER_DIED).
//
// Lock order: the memory-set guard before the table guard; the table guard
// is never held while waiting for a shared mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// One slot of the table.
struct MHCB {
  char Name[8];           //  0 first 8 characters of the name; not terminated when 8 long
  uint32_t Pool;          //  8 qualifies the name
  uint32_t CreatorHandle; // 12 non-zero marks the slot in use (a token: the slot number)
  uint32_t CreatorPid;    // 16
  uint32_t OwnerPid;      // 20 0 when nobody holds the mutex
  uint32_t OwnerTid;      // 24
  uint32_t RequestCount;  // 28 nested takes of the owner thread
  uint32_t OpenCount;     // 32 processes that have the mutex open
};
#pragma pack(pop)
static_assert(sizeof(MHCB) == 36);
static_assert(offsetof(MHCB, Pool) == 8);
static_assert(offsetof(MHCB, CreatorHandle) == 12);
static_assert(offsetof(MHCB, OwnerTid) == 24);
static_assert(offsetof(MHCB, OpenCount) == 32);

inline constexpr uint32_t kMutexTableSlots = 64;
static_assert(sizeof(MHCB) * kMutexTableSlots == 2304);

extern "C" {

// Private memory, zero-filled. Component, instance and options are only
// traced. 0, or xecS_E_NONE when no memory is left.
uint32_t xcsGetMem(uint16_t component, uint32_t instance, uint32_t length, uint16_t options,
                   void** address);
// Frees memory from xcsGetMem. Returns 0.
uint32_t xcsFreeMem(uint16_t component, void* address);

// Creates a mutex in the lowest free slot; with `initial_owner` 1 the calling
// thread owns it. `name` may be null or empty (anonymous); a name of the same
// pool that exists gives xecL_E_DUP_NAME, a full table
// xecL_E_TOO_MANY_HANDLES, a name over 233 characters xecL_E_INVALID_NAME.
uint32_t xcsCreateMutexSem(uint32_t pool, const char* name, uint32_t initial_owner,
                           uint32_t* handle);
// Opens an existing mutex by name and pool (`*handle` := its slot), or by
// the slot in `*handle` when `name` is null or empty. xecL_E_SEM_NOT_FOUND
// when there is none.
uint32_t xcsOpenMutexSem(uint32_t pool, const char* name, uint32_t* handle);
// Takes the mutex: `timeout` -1 (or any negative value) waits without limit,
// 0 only tries, otherwise at most that many milliseconds. 0,
// xecL_W_SEM_OWNER_DIED (taken; the previous owner ended without releasing),
// xecL_W_TIMEOUT (not taken) or an error.
uint32_t xcsRequestMutexSem(uint32_t handle, int32_t timeout);
// Releases one take; xecL_E_NOT_OWNER when the calling thread does not own it.
uint32_t xcsReleaseMutexSem(uint32_t handle);
// `*count` := the request count when the calling thread owns it, else 0.
uint32_t xcsQueryMutexSem(uint32_t handle, uint32_t* count);
// Ends the calling thread's open. xecL_E_SEM_NOT_RELEASED while a live
// thread owns the mutex. The process's last close frees the slot when no
// other process has it open.
uint32_t xcsCloseMutexSem(uint32_t handle);

}  // extern "C"

namespace yk::common {
// A copy of a slot, for tests and diagnostics (slot 1 to 64).
MHCB MutexTableSlot(uint32_t slot);
}  // namespace yk::common
