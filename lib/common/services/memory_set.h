// Shared memory sets: a named section that several processes map, carved
// into blocks by a first-fit allocator whose bookkeeping lives in the
// section itself. A block can carry a shared mutex (mutex_table.h), created
// with the block and opened by every thread that connects to the set.
//
// A set is named by a short name and a pool: its section is
// "ZYKXST_MEMSET_<name>_<pool as 8 hex digits>", sized the caller's size plus
// a 32-byte header. Blocks follow the header in address order and cover the
// rest of the section; each starts with a 16-byte header.
//
// Handles: a set handle is a token of this process (each process has its
// own value for a set). A block handle is the offset of the block's header
// from the start of the section: the same in every process, never an
// address. xcsHSHMEMBtoPTRFn turns it into an address in this process's view.
//
// Each thread that uses a set records its own attachment (create or
// connect); allocate, free and disconnect act through the calling thread's
// attachment. A process maps a set once, whatever number of its threads
// attach; the last disconnect of the process unmaps it, and the set is gone
// when the last process has unmapped it or ended. A thread that ends while
// attached is detached as it ends, and unmaps the set when it was the
// process's last attachment: its pointers into the set are no longer valid.
//
// All calls hold the set guard "ZYKXST_MEMSET_MSR_MTX" (taken before the
// mutex-table guard) and never wait for a block mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The set header, the first 32 bytes of the section.
struct SMCB {
  char SetName[16];    //  0 at most 15 characters, NUL-terminated
  uint32_t Pool;       // 16
  uint32_t Reserved1;  // 20
  uint32_t TotalSize;  // 24 size of the whole section: caller's size + 32
  uint32_t Reserved2;  // 28
};

// The header of one block; the block's data follow it.
struct BlockHeader {
  uint32_t InUse;        //  0 1 allocated, 0 free
  uint32_t MutexHandle;  //  4 the block's shared mutex (slot), 0 when none
  uint32_t BlockSize;    //  8 bytes of the block including this header
  uint32_t NextOffset;   // 12 offset of the next block from the section start; 0 for the last
};
#pragma pack(pop)
static_assert(sizeof(SMCB) == 32);
static_assert(offsetof(SMCB, TotalSize) == 24);
static_assert(sizeof(BlockHeader) == 16);
static_assert(offsetof(BlockHeader, NextOffset) == 12);

// Block attributes of create and allocate.
inline constexpr uint32_t kBlockZero = 1;           // zero the data
inline constexpr uint32_t kBlockUnownedMutex = 2;   // give the block an unowned mutex
inline constexpr uint32_t kBlockOwnedMutex = 4;     // ... owned by the calling thread (wins over 2)

extern "C" {

// Creates the set (size bytes after the header) and, when `block_size` is
// not 0, allocates its first block with `attributes`. The size must hold the
// first block and its header (block size + 16 bytes), and at least one block
// header: else xecS_E_CONTROL_SIZE_BAD. Block size 1: xecS_E_MUST_BE_FINITE;
// null name: xecS_E_INVALID_NAME; a section of that name and pool exists
// (in any process): xecS_E_SET_EXISTS. Names keep 15 characters in the
// header. `set_class` is only traced. A failed create leaves no section.
uint32_t xcsCreateSharedMemSet(uint32_t pool, const char* name, uint32_t set_class, uint32_t size,
                               uint32_t block_size, uint32_t attributes, uint32_t* set,
                               uint32_t* block, uint32_t* mutex);
// Releases and closes this thread's block mutexes, unmaps and closes the
// set for every thread of this process. The option is only traced.
uint32_t xcsDestroySharedMemSet(uint32_t set, uint32_t option);
// Attaches the calling thread to an existing set by name and pool (`*set`
// := its handle), or by the handle in `*set` when `name` is null. Gives the
// first block in use and its mutex, and opens the mutex of every block in
// use for this thread. xecS_E_MEM_SET_NOT_FOUND when there is no such set,
// xecS_E_AMBIGUOUS_NAME for a name with a non-zero handle,
// xecS_W_ALREADY_CONNECTED (outputs valid) when the thread was attached
// already. A failing connect reports the first failure and leaves nothing
// attached or opened.
uint32_t xcsConnectSharedMem(uint32_t pool, const char* name, uint32_t set_class, uint32_t* set,
                             uint32_t* block, uint32_t* mutex);
// Ends the calling thread's attachment (releasing and closing the block
// mutexes once); the process's last one unmaps the set.
uint32_t xcsDisconnectSharedMem(uint32_t set);
// First fit: the first free block (merged with the free blocks right behind
// it) that holds `block_size` bytes and a header. A rest of 16 bytes or more
// is split off as a free block; a smaller rest stays with the block.
// xecS_E_NO_MEM when no block fits.
uint32_t xcsAllocateMemBlock(uint32_t set, uint32_t block_size, uint32_t attributes,
                             uint32_t* block, uint32_t* mutex);
// Frees a block in use and its mutex; xecS_E_INVALID_HSMB when `block` is
// not a block in use.
uint32_t xcsFreeMemBlock(uint32_t set, uint32_t block);
// `*data` := the address of the block's data in this process's view of the
// set. xecS_E_INVALID_HSMS when the process is not attached to the set,
// xecS_E_INVALID_HSMB when the offset is not inside it.
uint32_t xcsHSHMEMBtoPTRFn(uint32_t set, const uint32_t* block, void** data);

}  // extern "C"
