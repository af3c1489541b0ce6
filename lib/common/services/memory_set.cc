// Shared memory sets.
#include "lib/common/services/memory_set.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/service_lock.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/xcs_detach.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/process.h"
#include "lib/os/section.h"
#include "lib/os/sync.h"
#include "lib/os/thread.h"

namespace {

// Creates, shares and carves up named pieces of shared memory, with an optional mutex for each
// block handed out. A set is one section holding an SMCB header and then a gapless chain of blocks
// linked by offsets, so processes may map it at different addresses. Each exported call traces its
// parameters and passes to an inner function that takes the set guard; AllocateLocked and
// DestroyLocked expect the guard to be held already. Per process, one map holds the mappings by
// set handle and a list counts the uses of each thread. A thread must create or connect a set
// before it allocates, frees or disconnects, and the last use to go unmaps the set.
constexpr uint32_t kHeaderSize = sizeof(SMCB);
constexpr uint32_t kBlockHeaderSize = sizeof(BlockHeader);
// The prefix takes 14 characters, the name up to 232, the underscore 1 and the pool 8, which makes
// 255 and with the NUL exactly fills the buffer in SectionName. A longer name would be cut there
// and lose digits of the pool, so two different sets could end up with the same section name.
constexpr size_t kLongestName = 232;
constexpr uint16_t kMemoryPoint = 16;  // "ZYKXST_MEMSET_" + name + "_" + 8 digits in 255

// Local attach control block: one per thread attached to a set.
struct LACB {
  std::string SetName;         // as given (empty for an attachment by handle)
  uint32_t MappingHandle = 0;  // the set handle (key of the process's mapping)
  uint32_t Tid = 0;
  // Raised by each further attachment under the same name and handle; the record is removed when
  // it falls to 0.
  int32_t UseCount = 0;
};

// Per-process state; read and changed only under the set guard.
struct LocalState {
  std::map<uint32_t, yk::os::SharedSection> sections;  // by set handle
  std::vector<LACB> records;
  // Starts at 1 because a set handle of 0 means "no set" throughout.
  uint32_t next_handle = 1;
};

LocalState& Local() {
  static auto* state = new LocalState;  // outlives every thread's clean-up
  return *state;
}

uint32_t CurrentTid() { return static_cast<uint32_t>(yk::os::CurrentTid()); }

// The set guard ("ZYKXST_MEMSET_MSR_MTX") for a scope. Recursive, so create
// may allocate and destroy under it.
struct SetGuard : yk::common::ServiceLock {
  SetGuard() : ServiceLock(yk::common::MemorySetGuard()) {}
};

// The pool is part of the section name, so the same set name can exist once in each pool. Name
// "ABC" in pool 1 gives "ZYKXST_MEMSET_ABC_00000001".
std::string SectionName(const std::string& name, uint32_t pool) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "ZYKXST_MEMSET_%s_%8.8x", name.c_str(), pool);
  return buffer;
}

// Null for a handle this process has not mapped. The pointer stays good while other sets come and
// go, since map entries do not move, but it dies when this set's entry is erased.
yk::os::SharedSection* Mapping(uint32_t set) {
  auto it = Local().sections.find(set);
  return it == Local().sections.end() ? nullptr : &it->second;
}

// Tells whether the calling thread is attached to the set. The pointer leads into a vector that
// grows and shrinks, so it must not be kept across AddLACB or DelLACB.
LACB* ThreadRecord(uint32_t set) {
  uint32_t tid = CurrentTid();
  for (auto& r : Local().records) {
    if (r.MappingHandle == set && r.Tid == tid) return &r;
  }
  return nullptr;
}

// Counts one more use for the calling thread. The name is part of the match, so an attachment by
// handle, which has an empty name, gets a record of its own beside one made by name.
void AddLACB(const std::string& name, uint32_t set) {
  uint32_t tid = CurrentTid();
  for (auto& r : Local().records) {
    if (r.SetName == name && r.MappingHandle == set && r.Tid == tid) {
      ++r.UseCount;
      return;
    }
  }
  Local().records.push_back(LACB{name, set, tid, 1});
  // The thread's clean-up must run when it ends.
  yk::os::AttachCurrentThread();
}

// Forced: drops the records of every thread; else lowers the calling
// thread's use.
void DelLACB(uint32_t set, bool forced) {
  // Only the list changes here; unmapping the section is left to the caller, which knows whether
  // other uses remain.
  uint32_t tid = CurrentTid();
  std::erase_if(Local().records, [&](LACB& r) {
    if (r.MappingHandle != set || set == 0) return false;
    if (forced) {
      r.UseCount = 0;
    } else if (r.Tid == tid) {
      --r.UseCount;
    } else {
      return false;
    }
    return r.UseCount <= 0;
  });
}

// The block chain of one mapped set. Every header is checked before it is
// used: another process could have written anything into the section.
class BlockChain {
 public:
  explicit BlockChain(const yk::os::SharedSection& section)
      : base_(static_cast<uint8_t*>(section.data())), size_(static_cast<uint32_t>(section.size())) {}

  // Returns the block header at `offset`, or null when it cannot be a valid one. The offset is
  // tested before the header is read, and the sum is made in 64 bits so that a huge BlockSize
  // cannot wrap past the size test.
  BlockHeader* At(uint32_t offset) const {
    if (offset < kHeaderSize || offset > size_ - kBlockHeaderSize) return nullptr;
    auto* block = reinterpret_cast<BlockHeader*>(base_ + offset);
    uint64_t end = static_cast<uint64_t>(offset) + block->BlockSize;
    if (block->BlockSize < kBlockHeaderSize || end > size_) return nullptr;
    // Blocks must lie end to end: a last block ends exactly at the end of the set, and any other
    // names the byte after itself as the next. With BlockSize at least one header, offsets rise at
    // every step, so a walk cannot loop.
    if (block->NextOffset == 0 ? end != size_ : block->NextOffset != end) return nullptr;
    return block;
  }

  // Calls `visit` for every block in address order until it returns false.
  // False when the chain is damaged.
  bool ForEach(const std::function<bool(uint32_t offset, BlockHeader* block)>& visit) const {
    // A visitor that stops early still yields true, so callers must carry their own result out of
    // the lambda; false stands for damage alone.
    for (uint32_t offset = kHeaderSize; offset != 0;) {
      BlockHeader* block = At(offset);
      if (block == nullptr) return false;
      // Read before the visit, because a visitor may merge blocks and change NextOffset. The walk
      // then steps through the headers just absorbed, which are still readable in the free memory
      // and smaller than the merged block already found too small.
      uint32_t next = block->NextOffset;
      if (!visit(offset, block)) return true;
      offset = next;
    }
    return true;
  }

  uint8_t* base() const { return base_; }
  uint32_t size() const { return size_; }

 private:
  uint8_t* base_;
  uint32_t size_;
};

// The mutexes of the blocks in use, in address order.
std::vector<uint32_t> BlockMutexes(const BlockChain& chain) {
  std::vector<uint32_t> mutexes;
  chain.ForEach([&](uint32_t, BlockHeader* block) {
    if (block->InUse == 1 && block->MutexHandle != 0) mutexes.push_back(block->MutexHandle);
    return true;
  });
  return mutexes;
}

// First fit: takes the first free block that is large enough after merging, splits off what is
// left and creates the mutex if asked. The set guard must be held, and the calling thread must be
// attached.
uint32_t AllocateLocked(uint32_t set, uint32_t block_size, uint32_t attributes, uint32_t* block,
                        uint32_t* mutex) {
  if (ThreadRecord(set) == nullptr) return xecS_E_INVALID_HSMS;
  yk::os::SharedSection* section = Mapping(set);
  if (section == nullptr) return xecS_E_INVALID_HSMS;
  BlockChain chain(*section);
  // Without this test a `block_size` close to the 32-bit limit would wrap `need` to a small number
  // and be met by a small block.
  if (block_size > chain.size()) return xecS_E_NO_MEM;
  const uint32_t need = block_size + kBlockHeaderSize;

  // Offset 0 is the set's own header and never a block, so it can stand for "none found".
  uint32_t found = 0;
  bool intact = chain.ForEach([&](uint32_t offset, BlockHeader* candidate) {
    if (candidate->InUse != 0) return true;
    // Merge the free blocks right behind this one first.
    while (candidate->NextOffset != 0) {
      BlockHeader* next = chain.At(candidate->NextOffset);
      // A damaged neighbour just ends the merging here; the walk meets it by itself later if it
      // has to go on.
      if (next == nullptr || next->InUse != 0) break;
      // Freed blocks are joined only here, not when they are freed. Free blocks of 100, 60 and 40
      // bytes in a row become one of 200, which can then serve a request none of them could hold
      // alone.
      candidate->BlockSize += next->BlockSize;
      candidate->NextOffset = next->NextOffset;
    }
    if (candidate->BlockSize < need) return true;
    found = offset;
    return false;
  });
  if (!intact) return xecF_E_FAIL;
  if (found == 0) return xecS_E_NO_MEM;

  auto* taken = reinterpret_cast<BlockHeader*>(chain.base() + found);
  // A rest too small for a block header stays with the taken block.
  if (taken->BlockSize - need >= kBlockHeaderSize) {
    // Suppose a 16-byte block header, a request for 100 bytes and a free block of 200 at offset
    // 300. `need` is 116, so the rest starts at 416 with 84 bytes, and the taken block keeps 116
    // and points to 416. Had the free block been 130 bytes, the 14 left over could not hold a
    // header and would stay with it.
    auto* rest = reinterpret_cast<BlockHeader*>(chain.base() + found + need);
    rest->InUse = 0;
    rest->MutexHandle = 0;
    rest->BlockSize = taken->BlockSize - need;
    rest->NextOffset = taken->NextOffset;
    taken->BlockSize = need;
    taken->NextOffset = found + need;
  }
  taken->InUse = 1;
  taken->MutexHandle = 0;
  // The data starts right behind the header. Only the bytes asked for are cleared, not a small
  // rest that stayed with the block.
  if (attributes & kBlockZero) std::memset(taken + 1, 0, block_size);
  if (attributes & (kBlockOwnedMutex | kBlockUnownedMutex)) {
    // If both mutex attributes are given, the owned one wins.
    uint32_t owned = (attributes & kBlockOwnedMutex) ? 1 : 0;
    uint32_t handle = 0;
    if (xcsCreateMutexSem(0, nullptr, owned, &handle) != xecOK) {
      taken->InUse = 0;  // the block is not lost: the next allocation merges it
      return xecF_E_FAIL;
    }
    taken->MutexHandle = handle;
    *mutex = handle;
  }
  *block = found;
  yk::common::trace::Line(kMemoryPoint, "XCSS - Mover memory allocated (p=%8.8lx)",
                          static_cast<unsigned long>(found + kBlockHeaderSize));
  return xecOK;
}

// Needs only a mapping in this process, not an attachment of the calling thread, and ends the
// attachments of all its threads. The set guard must be held.
uint32_t DestroyLocked(uint32_t set) {
  yk::os::SharedSection* section = Mapping(set);
  if (section == nullptr) return xecS_E_INVALID_HSMS;
  for (uint32_t handle : BlockMutexes(BlockChain(*section))) {
    // A mutex may be held several times over and opened once per connect, so both calls are
    // repeated until they no longer succeed.
    while (xcsReleaseMutexSem(handle) == xecOK) {
    }
    while (xcsCloseMutexSem(handle) == xecOK) {
    }
  }
  Local().sections.erase(set);
  DelLACB(set, true);
  return xecOK;
}

uint32_t CreateSet(uint32_t pool, const char* name, uint32_t size,
                               uint32_t block_size, uint32_t attributes, uint32_t* set,
                               uint32_t* block, uint32_t* mutex) {
  *set = *block = *mutex = 0;
  // The set must hold its first block with that block's header, and always
  // at least one block header.
  uint64_t least = block_size != 0 ? uint64_t{block_size} + kBlockHeaderSize : kBlockHeaderSize;
  // `least` is a 64-bit sum, so a large `block_size` cannot wrap and pass. The second test keeps
  // `total`, the size with the set header added, within 32 bits.
  if (size < least || size > UINT32_MAX - kHeaderSize) return xecS_E_CONTROL_SIZE_BAD;
  if (block_size == 1) return xecS_E_MUST_BE_FINITE;
  if (name == nullptr || std::strlen(name) > kLongestName) return xecS_E_INVALID_NAME;
  std::string set_name(name);

  SetGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  const uint32_t total = size + kHeaderSize;
  auto section = yk::os::SharedSection::CreateOrOpen(
      SectionName(set_name, pool), total, [&](void* memory, size_t) {
        // The header and the first free block are in place before any other
        // process can map the set.
        auto* header = static_cast<SMCB*>(memory);
        // A name longer than the field is cut, which does no harm to lookups: ConnectSet compares
        // the name in the thread records and the pool in this header.
        std::strncpy(header->SetName, set_name.c_str(), sizeof header->SetName - 1);
        header->Pool = pool;
        header->TotalSize = total;
        auto* first = reinterpret_cast<BlockHeader*>(header + 1);
        // The first block covers everything behind the set header. Its NextOffset is not written
        // and has to read as 0, the mark of the last block, for the chain check to accept it.
        first->BlockSize = size;
      });
  if (!section) return xecF_E_FAIL;
  // CreateOrOpen also succeeds on a section that was there before, so created() has to tell the
  // two apart. Nothing has been recorded yet, so there is nothing to undo.
  if (!section.created()) return xecS_E_SET_EXISTS;

  // Set handles are numbered per process and mean nothing in another one, which gets its own by
  // connecting. Block handles are offsets in the section and so are the same everywhere.
  uint32_t handle = Local().next_handle++;
  Local().sections.emplace(handle, std::move(section));
  // Mapping and record must both be in place before AllocateLocked, which refuses a set without
  // either.
  AddLACB(set_name, handle);
  if (block_size != 0) {
    uint32_t rc = AllocateLocked(handle, block_size, attributes, block, mutex);
    if (rc != xecOK) {
      // A set whose first block cannot be had is taken down again, so the caller never gets a
      // half-made one.
      DestroyLocked(handle);
      *block = *mutex = 0;
      return rc;
    }
  }
  *set = handle;
  return xecOK;
}

uint32_t DestroySet(uint32_t set) {
  SetGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  return DestroyLocked(set);
}

// Attaches the calling thread by name and pool, or by the handle in `*set` when `name` is null.
// `*set` is therefore an input as well and must be 0 when a name is given.
uint32_t ConnectSet(uint32_t pool, const char* name, uint32_t* set,
                             uint32_t* block, uint32_t* mutex) {
  *block = *mutex = 0;
  if (name != nullptr && *set != 0) return xecS_E_AMBIGUOUS_NAME;
  if (name != nullptr && std::strlen(name) > kLongestName) return xecS_E_MEM_SET_NOT_FOUND;
  std::string set_name = name != nullptr ? name : "";

  SetGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  auto& local = Local();
  uint32_t handle = 0;
  bool already_connected = false;
  // Looks for a mapping this process already has, whichever thread made it, so that one set is not
  // mapped twice. The first match settles the handle; a record of the calling thread for it leads
  // to the warning at the end.
  for (const auto& r : local.records) {
    bool match = false;
    if (name != nullptr) {
      // The records hold no pool, so it is read from the mapped header to tell apart sets of the
      // same name.
      yk::os::SharedSection* section = Mapping(r.MappingHandle);
      match = r.SetName == set_name && section != nullptr &&
              static_cast<const SMCB*>(section->data())->Pool == pool;
    } else {
      match = r.MappingHandle == *set;
    }
    if (!match) continue;
    if (handle == 0) handle = r.MappingHandle;
    if (r.MappingHandle == handle && r.Tid == CurrentTid()) already_connected = true;
  }

  bool new_mapping = false;
  if (handle == 0) {
    if (name == nullptr) return xecS_E_INVALID_HSMS;
    // The size is in the set's header: map that first, then the whole set.
    std::string section_name = SectionName(set_name, pool);
    auto header = yk::os::SharedSection::OpenExisting(section_name, kHeaderSize);
    if (!header) return header.error() == ENOENT ? xecS_E_MEM_SET_NOT_FOUND : xecS_E_INVALID_HSMS;
    uint32_t total = static_cast<const SMCB*>(header.data())->TotalSize;
    // The total comes out of shared memory. A value with no room for one block header would make
    // the subtraction in BlockChain::At wrap.
    if (total < kHeaderSize + kBlockHeaderSize) return xecS_E_INVALID_HSMS;
    auto section = yk::os::SharedSection::OpenExisting(section_name, total);
    if (!section) return section.error() == ENOENT ? xecS_E_MEM_SET_NOT_FOUND : xecS_E_INVALID_HSMS;
    handle = local.next_handle++;
    local.sections.emplace(handle, std::move(section));
    // Remembered so that a failure below unmaps only what this call mapped, not a section other
    // threads are using.
    new_mapping = true;
  }
  AddLACB(set_name, handle);

  // Open every block mutex for this thread; the first block in use gives the
  // block and mutex handles.
  uint32_t first_block = 0;
  uint32_t first_mutex = 0;
  uint32_t rc = xecOK;
  std::vector<uint32_t> opened;
  bool intact = BlockChain(*Mapping(handle)).ForEach([&](uint32_t offset, BlockHeader* b) {
    if (b->InUse != 1) return true;
    // Must be worked out before `first_block` is set, since it also decides whether this block's
    // mutex is the one returned. If the first block in use has no mutex, `*mutex` is 0 even when
    // later blocks have one.
    bool first = first_block == 0;
    if (first) first_block = offset;
    if (b->MutexHandle == 0) return true;
    // A copy, so that the open call writes to this variable and not to the header in shared
    // memory.
    uint32_t mutex_handle = b->MutexHandle;
    rc = xcsOpenMutexSem(0, nullptr, &mutex_handle);
    // Stopping here leaves `intact` true; the failure is carried by `rc`, and only a damaged chain
    // needs a code supplied below.
    if (rc != xecOK) return false;
    opened.push_back(mutex_handle);
    if (first) first_mutex = mutex_handle;
    return true;
  });
  if (!intact && rc == xecOK) rc = xecF_E_FAIL;
  if (rc != xecOK) {
    // Leave nothing behind: no opened mutex, no record, no mapping.
    for (uint32_t mutex_handle : opened) xcsCloseMutexSem(mutex_handle);
    DelLACB(handle, false);
    if (new_mapping) local.sections.erase(handle);
    return rc;
  }
  *set = handle;
  *block = first_block;
  *mutex = first_mutex;
  // The warning is still a full connect: the use was counted and the mutexes opened once more, so
  // it needs its own disconnect.
  return already_connected ? xecS_W_ALREADY_CONNECTED : xecOK;
}

uint32_t DisconnectSet(uint32_t set) {
  SetGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  // Summed over all threads before the record is lowered, so 1 means that this call ends the last
  // use. With two threads attached once each the sum is 2 and the mapping stays.
  int32_t process_uses = 0;
  for (const auto& r : Local().records) {
    if (r.MappingHandle == set) process_uses += r.UseCount;
  }
  yk::os::SharedSection* section = Mapping(set);
  if (ThreadRecord(set) == nullptr || section == nullptr) return xecS_E_INVALID_HSMS;
  for (uint32_t handle : BlockMutexes(BlockChain(*section))) {
    // One release and one close per mutex, to match the single open of one connect. The results
    // are ignored because the thread need not own the mutex.
    xcsReleaseMutexSem(handle);
    xcsCloseMutexSem(handle);
  }
  DelLACB(set, false);
  if (process_uses == 1) Local().sections.erase(set);
  return xecOK;
}

uint32_t AllocateBlock(uint32_t set, uint32_t block_size, uint32_t attributes,
                             uint32_t* block, uint32_t* mutex) {
  *block = *mutex = 0;
  SetGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  return AllocateLocked(set, block_size, attributes, block, mutex);
}

// Marks the block free where it lies and gives up its mutex; its memory rejoins its neighbours at
// a later allocation.
uint32_t FreeBlock(uint32_t set, uint32_t block) {
  SetGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  yk::os::SharedSection* section = Mapping(set);
  if (ThreadRecord(set) == nullptr || section == nullptr) return xecS_E_INVALID_HSMS;
  BlockHeader* freed = nullptr;
  BlockChain(*section).ForEach([&](uint32_t offset, BlockHeader* b) {
    if (offset == block && b->InUse == 1) freed = b;
    // Blocks come in address order, so the walk can end once it reaches the handle. A handle that
    // is not the start of a block in use leaves `freed` null.
    return offset < block;
  });
  if (freed == nullptr) return xecS_E_INVALID_HSMB;
  freed->InUse = 0;
  if (uint32_t handle = freed->MutexHandle) {
    while (xcsReleaseMutexSem(handle) == xecOK) {
    }
    xcsCloseMutexSem(handle);
    // Cleared so that a stale handle does not remain in the header.
    freed->MutexHandle = 0;
  }
  return xecOK;
}

// Turns a block handle into an address in this process: the handle is the offset of the block's
// header, and the data follows it. The address is good only while the set stays mapped here.
uint32_t BlockAddress(uint32_t set, const uint32_t* block, void** data) {
  SetGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  yk::os::SharedSection* section = Mapping(set);
  if (section == nullptr) return xecS_E_INVALID_HSMS;
  if (*block < kHeaderSize || *block > section->size() - kBlockHeaderSize) return xecS_E_INVALID_HSMB;
  *data = static_cast<uint8_t*>(section->data()) + *block + kBlockHeaderSize;
  return xecOK;
}

}  // namespace

using yk::common::trace::EntryKind;
using yk::common::trace::Line;
using yk::common::trace::TracedCall;
using yk::common::trace::kCommonServicesX;

uint32_t xcsCreateSharedMemSet(uint32_t pool, const char* name, uint32_t set_class, uint32_t size,
                               uint32_t block_size, uint32_t attributes, uint32_t* set,
                               uint32_t* block, uint32_t* mutex) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 7, __FILE__);
  Line(kMemoryPoint, "Parms: name <%s> pool %lu class %lu size %lu blksize %lu attrib %lu",
       name != nullptr ? name : "(null)", static_cast<unsigned long>(pool),
       static_cast<unsigned long>(set_class), static_cast<unsigned long>(size),
       static_cast<unsigned long>(block_size), static_cast<unsigned long>(attributes));
  // CreateSet zeroes the three outputs before its first test, so the trace line below reads
  // defined values on failure too.
  uint32_t rc = CreateSet(pool, name, size, block_size, attributes, set, block, mutex);
  Line(kMemoryPoint, "Set handle 0x%8.8lx, block handle 0x%8.8lx, mutex handle 0x%8.8lx",
       static_cast<unsigned long>(*set), static_cast<unsigned long>(*block),
       static_cast<unsigned long>(*mutex));
  return call.Return(rc);
}

// `option` is traced and otherwise has no effect.
uint32_t xcsDestroySharedMemSet(uint32_t set, uint32_t option) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 8, __FILE__);
  Line(kMemoryPoint, "Parms: set handle 0x%8.8lx, option %lu", static_cast<unsigned long>(set),
       static_cast<unsigned long>(option));
  return call.Return(DestroySet(set));
}

uint32_t xcsConnectSharedMem(uint32_t pool, const char* name, uint32_t set_class, uint32_t* set,
                             uint32_t* block, uint32_t* mutex) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 9, __FILE__);
  Line(kMemoryPoint, "Parms: name <%s> pool %lu class %lu", name != nullptr ? name : "(null)",
       static_cast<unsigned long>(pool), static_cast<unsigned long>(set_class));
  // On failure `*set` keeps what the caller put in, so the trace shows the handle asked for.
  uint32_t rc = ConnectSet(pool, name, set, block, mutex);
  Line(kMemoryPoint, "Set handle 0x%8.8lx, block handle 0x%8.8lx, mutex handle 0x%8.8lx",
       static_cast<unsigned long>(*set), static_cast<unsigned long>(*block),
       static_cast<unsigned long>(*mutex));
  return call.Return(rc);
}

uint32_t xcsDisconnectSharedMem(uint32_t set) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 10, __FILE__);
  Line(kMemoryPoint, "Parms: set handle 0x%8.8lx", static_cast<unsigned long>(set));
  return call.Return(DisconnectSet(set));
}

uint32_t xcsAllocateMemBlock(uint32_t set, uint32_t block_size, uint32_t attributes,
                             uint32_t* block, uint32_t* mutex) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 11, __FILE__);
  Line(kMemoryPoint, "Parms: set handle 0x%8.8lx blksize %lu attrib %lu",
       static_cast<unsigned long>(set), static_cast<unsigned long>(block_size),
       static_cast<unsigned long>(attributes));
  return call.Return(AllocateBlock(set, block_size, attributes, block, mutex));
}

uint32_t xcsFreeMemBlock(uint32_t set, uint32_t block) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 12, __FILE__);
  Line(kMemoryPoint, "Parms: set handle 0x%8.8lx block handle 0x%8.8lx",
       static_cast<unsigned long>(set), static_cast<unsigned long>(block));
  return call.Return(FreeBlock(set, block));
}

uint32_t xcsHSHMEMBtoPTRFn(uint32_t set, const uint32_t* block, void** data) {
  TracedCall call(EntryKind::Fnc, yk::common::trace::kCommonServicesY, 89, __FILE__);
  // The handle is read for the trace before any test, so `block` must not be null.
  Line(kMemoryPoint, "Parms: block handle 0x%8.8lx", static_cast<unsigned long>(*block));
  return call.Return(BlockAddress(set, block, data));
}

namespace yk::common::detail {

// A thread that ends attached is detached; the sets its process no longer
// has any attachment to are unmapped, as the process's last disconnect
// unmaps them. A mapping left without an attachment would keep the set alive
// after its block mutexes have gone with the processes that held them, and
// every later connect would fail on those mutexes.
void MemorySetThreadDetach() {
  SetGuard guard;
  if (!guard.held()) return;
  uint32_t tid = CurrentTid();
  auto& local = Local();
  std::vector<uint32_t> detached;
  // Whole records go, whatever their use count, since the thread cannot disconnect any more.
  std::erase_if(local.records, [&](const LACB& r) {
    if (r.Tid != tid) return false;
    detached.push_back(r.MappingHandle);
    return true;
  });
  // A set can be listed twice, once by name and once by handle; erasing it again has no effect.
  for (uint32_t set : detached) {
    bool attached = std::any_of(local.records.begin(), local.records.end(),
                                [set](const LACB& r) { return r.MappingHandle == set; });
    if (!attached) local.sections.erase(set);
  }
}

// Drops every record and mapping of the process at once, without looking at use counts or block
// mutexes. The handle counter is not reset, so old handles are not given out again.
void MemorySetProcessDetach() {
  SetGuard guard;
  Local().records.clear();
  Local().sections.clear();
}

}  // namespace yk::common::detail
