#include "lib/kernel/message_pool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/os/memory.h"

namespace yk::kernel {
namespace {

constexpr size_t kChunkBytes = 4 << 20;
// Roughly what one trade between a thread and the shared lists moves.
constexpr size_t kBatchBytes = 32 << 10;
constexpr uint32_t kMaxBatch = 64;
constexpr uint32_t kFromHeap = UINT32_MAX;

// Precedes every block: its size class while handed out, the next free
// block while on a list. 16 bytes, so that what follows keeps the
// alignment of the chunk.
struct BlockHeader {
  BlockHeader* next;
  uint32_t sizeClass;
  uint32_t unused;
};
static_assert(sizeof(BlockHeader) == 16);

// Whole block sizes (header included): 64 bytes, then four steps for each
// doubling up to 64 KiB.
constexpr int kClasses = 41;
constexpr std::array<uint32_t, kClasses> MakeClassSizes() {
  std::array<uint32_t, kClasses> sizes{};
  sizes[0] = 64;
  int i = 1;
  for (uint32_t base = 64; i < kClasses; base *= 2)
    for (uint32_t step = 1; step <= 4; ++step) sizes[i++] = base + step * base / 4;
  return sizes;
}
constexpr std::array<uint32_t, kClasses> kClassSizes = MakeClassSizes();
static_assert(kClassSizes[kClasses - 1] == 64 << 10);

uint32_t BatchOf(int sizeClass) {
  return std::clamp<uint32_t>(static_cast<uint32_t>(kBatchBytes / kClassSizes[sizeClass]), 2, kMaxBatch);
}

void* (*chunkSource)(size_t) = os::MapPresentMemory;

// The free blocks every thread draws on, the chunk being carved, and chunks
// made present ahead.
//
// Making a chunk's pages present takes a millisecond or more (about 1.4 ms
// for 4 MiB on a virtual machine), as long as some thousands of puts of
// 1 KiB. So a thread of the pool's own (the maker) makes the next chunk
// while the last one is carved, and a thread that finds the chunk used up
// takes the ready one at once. Where threads take memory faster than the
// maker makes it (16 threads putting at once, on a machine whose processors
// they keep busy), a thread that finds none ready makes one itself, without
// the mutex, beside the maker and any other such thread, rather than all of
// them waiting for one thread; a chunk that is not needed when it is made
// (another thread's came first) is kept ready.
struct SharedLists {
  std::mutex mutex;  // guards every field
  char* carve = nullptr;
  char* carveEnd = nullptr;
  BlockHeader* free[kClasses]{};  // single blocks (freed after a thread's cache ended)
  BlockHeader* batches[kClasses]{};  // whole batches, see BatchLink
  // The chunks made ahead, each linked through its first bytes.
  struct ReadyChunk {
    ReadyChunk* next;
  };
  ReadyChunk* ready = nullptr;
  bool wanted = false;  // the maker is to make a chunk
  bool makerStarted = false;
  std::condition_variable makerWakes;  // `wanted` set
};

SharedLists& Shared() {
  // Never destroyed: a thread's cache goes back to it when the thread ends,
  // which may be after the static objects are gone; and the maker waits on
  // it until the process ends.
  static SharedLists* lists = new SharedLists;
  return *lists;
}

size_t Room(const SharedLists& s) { return static_cast<size_t>(s.carveEnd - s.carve); }

// A batch of free blocks that threads trade whole: its blocks are linked
// through their headers, and its first block's body (unused while free; 48
// bytes at least) links it to the next batch of its class and counts its
// blocks. So a thread hands a batch on or takes one with a few writes under
// the shared mutex, instead of walking some tens of blocks there that have
// long left every cache (each a miss, and often a page walk, while every
// other thread that needs blocks waits).
struct BatchLink {
  BlockHeader* nextBatch;
  uint32_t count;
};
static_assert(sizeof(BlockHeader) + sizeof(BatchLink) <= 64);

BatchLink& LinkOf(BlockHeader* first) { return *reinterpret_cast<BatchLink*>(first + 1); }

// Puts the chain `first` of `count` blocks on the shared lists as a batch.
// The caller holds the shared mutex.
void PushBatch(SharedLists& s, int sizeClass, BlockHeader* first, uint32_t count) {
  LinkOf(first) = {s.batches[sizeClass], count};
  s.batches[sizeClass] = first;
}

// Takes a batch of `sizeClass` off the shared lists, or null; `*count` is
// its number of blocks. The caller holds the shared mutex.
BlockHeader* PopBatch(SharedLists& s, int sizeClass, uint32_t* count) {
  BlockHeader* first = s.batches[sizeClass];
  if (first == nullptr) return nullptr;
  const BatchLink link = LinkOf(first);
  s.batches[sizeClass] = link.nextBatch;
  *count = link.count;
  return first;
}

void KeepReady(SharedLists& s, char* chunk) {
  auto* ready = reinterpret_cast<SharedLists::ReadyChunk*>(chunk);
  ready->next = s.ready;
  s.ready = ready;
}

// Makes a chunk without `held` (the shared mutex) and keeps it ready.
void MakeChunk(SharedLists& s, std::unique_lock<std::mutex>& held) {
  void* (*const source)(size_t) = chunkSource;
  held.unlock();
  char* chunk = static_cast<char*>(source(kChunkBytes));
  held.lock();
  if (chunk != nullptr) KeepReady(s, chunk);
}

// The maker: makes a chunk whenever one is wanted, and keeps it ready. One
// it cannot make (the system has no memory now) is left to the thread that
// needs it.
void MakeChunks(SharedLists& s) {
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.makerWakes.wait(lock, [&] { return s.wanted; });
    s.wanted = false;
    MakeChunk(s, lock);
  }
}

// Asks the maker for a chunk, starting it the first time (without it,
// threads make the chunks they need themselves). The caller holds the
// shared mutex.
void WantChunk(SharedLists& s) {
  if (!s.makerStarted) {
    try {
      std::thread(MakeChunks, std::ref(s)).detach();
    } catch (const std::system_error&) {
      return;
    }
    s.makerStarted = true;
  }
  s.wanted = true;
  s.makerWakes.notify_one();
}

// Called when the chunk being carved has less than `size` bytes left: makes
// a ready chunk (or one made here, with the mutex let go meanwhile) the one
// carved, and has the maker make the next once none is ready. The rest of
// the old chunk, less than the largest block, is left. False when the
// system has no memory to give.
bool NextChunk(SharedLists& s, std::unique_lock<std::mutex>& held, size_t size) {
  if (s.ready == nullptr) {
    WantChunk(s);
    MakeChunk(s, held);
    // Another thread's chunk came first: this one is kept for later.
    if (Room(s) >= size) return true;
    if (s.ready == nullptr) return false;
  }
  s.carve = reinterpret_cast<char*>(std::exchange(s.ready, s.ready->next));
  s.carveEnd = s.carve + kChunkBytes;
  if (s.ready == nullptr) WantChunk(s);
  return true;
}

// Blocks of `sizeClass` linked into a list: a whole batch where one waits
// (however many it holds), else up to `count`, the single free ones first,
// then new ones carved; fewer (even none) when the system has no more
// memory. `*taken` is their number (more than `count` only for a batch).
// The caller holds the shared mutex in `held`. A batch comes with it still
// held; otherwise it is let go while the thread makes a chunk, and at the
// end, before the carved blocks are linked: writing into them is the first
// touch of their lines, and other threads need not wait for it.
BlockHeader* TakeBlocks(SharedLists& s, std::unique_lock<std::mutex>& held, int sizeClass, uint32_t count,
                        uint32_t* taken) {
  if (BlockHeader* batch = PopBatch(s, sizeClass, taken)) return batch;
  BlockHeader* first = nullptr;
  uint32_t n = 0;
  while (n < count && s.free[sizeClass] != nullptr) {
    BlockHeader* b = s.free[sizeClass];
    s.free[sizeClass] = b->next;
    b->next = first;
    first = b;
    ++n;
  }
  // The carved blocks lie in at most a few runs: a batch is far smaller
  // than a chunk, so it spans two chunks at most.
  struct Run {
    char* start;
    uint32_t blocks;
  };
  Run runs[4];
  size_t run_count = 0;
  const size_t size = kClassSizes[sizeClass];
  while (n < count && run_count < std::size(runs)) {
    if (Room(s) < size && !NextChunk(s, held, size)) break;
    const auto blocks = static_cast<uint32_t>(std::min<size_t>(count - n, Room(s) / size));
    runs[run_count++] = {s.carve, blocks};
    s.carve += blocks * size;
    n += blocks;
  }
  held.unlock();
  for (size_t r = 0; r < run_count; ++r) {
    for (uint32_t i = 0; i < runs[r].blocks; ++i) {
      auto* b = reinterpret_cast<BlockHeader*>(runs[r].start + i * size);
      b->next = first;
      first = b;
    }
  }
  *taken = n;
  return first;
}

// Set once the thread's cache has ended. A thread-exit hook that runs
// later (one that ends a connection, say) may still free or make messages:
// they then go straight to and from the shared lists, so that no block is
// kept where no thread will find it again. A flag apart from the cache,
// whose members are gone with it.
thread_local bool cacheEnded = false;

// A thread's own free blocks.
struct ThreadCache {
  BlockHeader* heads[kClasses]{};
  uint32_t counts[kClasses]{};

  ~ThreadCache() {
    for (int c = 0; c < kClasses; ++c) GiveBack(c, counts[c]);
    cacheEnded = true;
  }

  // Moves `count` blocks of class `c` (at most all it has) from this cache
  // to the shared lists, as one batch. The blocks are split off here,
  // without the shared mutex.
  void GiveBack(int c, uint32_t count) {
    count = std::min(count, counts[c]);
    if (count == 0 || heads[c] == nullptr) return;
    BlockHeader* first = heads[c];
    BlockHeader* last = first;
    for (uint32_t i = 1; i < count; ++i) last = last->next;
    heads[c] = last->next;
    last->next = nullptr;
    counts[c] -= count;
    SharedLists& s = Shared();
    std::lock_guard lock(s.mutex);
    PushBatch(s, c, first, count);
  }
};

thread_local ThreadCache cache;

}  // namespace

void SetPoolChunkSourceForTests(void* (*source)(size_t bytes)) {
  std::lock_guard lock(Shared().mutex);
  chunkSource = source != nullptr ? source : os::MapPresentMemory;
}

void* PoolAllocate(size_t bytes) {
  const size_t whole = bytes + sizeof(BlockHeader);
  if (whole < bytes || whole > kClassSizes[kClasses - 1]) {
    auto* b = static_cast<BlockHeader*>(::operator new(whole < bytes ? SIZE_MAX : whole, std::nothrow));
    if (b == nullptr) return nullptr;
    b->sizeClass = kFromHeap;
    return b + 1;
  }
  const int c = static_cast<int>(std::lower_bound(kClassSizes.begin(), kClassSizes.end(), whole) - kClassSizes.begin());
  if (cacheEnded) {
    SharedLists& s = Shared();
    std::unique_lock lock(s.mutex);
    uint32_t taken = 0;
    BlockHeader* b = TakeBlocks(s, lock, c, 1, &taken);
    if (b == nullptr) return nullptr;
    // A whole batch came (with the mutex still held): the rest of it goes
    // back as one.
    if (taken > 1) PushBatch(s, c, b->next, taken - 1);
    b->sizeClass = static_cast<uint32_t>(c);
    return b + 1;
  }
  ThreadCache& own = cache;
  if (own.heads[c] == nullptr) {
    SharedLists& s = Shared();
    std::unique_lock lock(s.mutex);
    own.heads[c] = TakeBlocks(s, lock, c, BatchOf(c), &own.counts[c]);
    if (own.heads[c] == nullptr) return nullptr;
  }
  BlockHeader* b = own.heads[c];
  own.heads[c] = b->next;
  --own.counts[c];
  b->sizeClass = static_cast<uint32_t>(c);
  return b + 1;
}

void PoolFree(void* block) {
  if (block == nullptr) return;
  BlockHeader* b = static_cast<BlockHeader*>(block) - 1;
  if (b->sizeClass == kFromHeap) {
    ::operator delete(b);
    return;
  }
  const int c = static_cast<int>(b->sizeClass);
  if (cacheEnded) {
    SharedLists& s = Shared();
    std::lock_guard lock(s.mutex);
    b->next = s.free[c];
    s.free[c] = b;
    return;
  }
  ThreadCache& own = cache;
  b->next = own.heads[c];
  own.heads[c] = b;
  // A thread that frees more than it allocates (one that gets what others
  // put) hands the surplus on in batches.
  const uint32_t batch = BatchOf(c);
  if (++own.counts[c] > 2 * batch) own.GiveBack(c, batch);
}

}  // namespace yk::kernel
