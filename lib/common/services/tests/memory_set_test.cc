// Shared memory sets: the allocator's layout, errors, and sharing between
// threads and processes.
#include "lib/common/services/memory_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "lib/common/services/control_block.h"
#include "lib/common/services/tests/common_services_test.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/xcs_codes.h"
#include "testing/yk_testing.h"

namespace {

using yk::common::MutexTableSlot;
using yk::testing::Child;
using yk::testing::WaitUntil;

class MemorySetTest : public yk::common::testing::CommonServicesTest {
 protected:

  // The start of this process's view of a set, found through the first
  // block at offset 32.
  static uint8_t* SectionOf(uint32_t set) {
    uint32_t first = 32;
    void* data = nullptr;
    EXPECT_EQ(xcsHSHMEMBtoPTRFn(set, &first, &data), xecOK);
    return static_cast<uint8_t*>(data) - 48;
  }
  static BlockHeader HeaderAt(uint32_t set, uint32_t offset) {
    BlockHeader h;
    std::memcpy(&h, SectionOf(set) + offset, sizeof h);
    return h;
  }
};

TEST_F(MemorySetTest, BlocksFollowTheHeaderWithoutRounding) {
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "LAYOUT", 0, 1000, 0, 0, &set, &block, &mutex), xecOK);
  EXPECT_NE(set, 0u);
  EXPECT_EQ(block, 0u);

  uint32_t first = 0, second = 0;
  ASSERT_EQ(xcsAllocateMemBlock(set, 100, 0, &first, &mutex), xecOK);
  ASSERT_EQ(xcsAllocateMemBlock(set, 200, 0, &second, &mutex), xecOK);
  EXPECT_EQ(first, 32u);
  EXPECT_EQ(second, 148u);
  EXPECT_EQ(HeaderAt(set, 148).NextOffset, 364u);
  BlockHeader rest = HeaderAt(set, 364);
  EXPECT_EQ(rest.InUse, 0u);
  EXPECT_EQ(rest.BlockSize, 1032u - 364u);
  EXPECT_EQ(rest.NextOffset, 0u);

  const SMCB* header = reinterpret_cast<const SMCB*>(SectionOf(set));
  EXPECT_STREQ(header->SetName, "LAYOUT");
  EXPECT_EQ(header->Pool, 1u);
  EXPECT_EQ(header->TotalSize, 1032u);

  void* data = nullptr;
  ASSERT_EQ(xcsHSHMEMBtoPTRFn(set, &second, &data), xecOK);
  EXPECT_EQ(static_cast<uint8_t*>(data), SectionOf(set) + 164);
  EXPECT_EQ(xcsHSHMEMBtoPTRFn(set + 100, &second, &data), xecS_E_INVALID_HSMS);
}

TEST_F(MemorySetTest, CreateRefusals) {
  uint32_t set = 5, block = 5, mutex = 5;
  // The first block needs its 16-byte header too.
  EXPECT_EQ(xcsCreateSharedMemSet(1, "SMALL", 0, 100, 100, 0, &set, &block, &mutex),
            xecS_E_CONTROL_SIZE_BAD);
  EXPECT_EQ(set, 0u);
  EXPECT_EQ(xcsCreateSharedMemSet(1, "SMALL", 0, 100, 85, 0, &set, &block, &mutex),
            xecS_E_CONTROL_SIZE_BAD);
  EXPECT_EQ(xcsCreateSharedMemSet(1, "SMALL", 0, 10, 0, 0, &set, &block, &mutex),
            xecS_E_CONTROL_SIZE_BAD);
  EXPECT_EQ(xcsCreateSharedMemSet(1, "ONE", 0, 100, 1, 0, &set, &block, &mutex),
            xecS_E_MUST_BE_FINITE);
  EXPECT_EQ(xcsCreateSharedMemSet(1, nullptr, 0, 100, 0, 0, &set, &block, &mutex),
            xecS_E_INVALID_NAME);
  // Nothing was left behind.
  uint32_t connect_set = 0;
  EXPECT_EQ(xcsConnectSharedMem(1, "SMALL", 0, &connect_set, &block, &mutex),
            xecS_E_MEM_SET_NOT_FOUND);

  // The smallest set that holds its first block.
  ASSERT_EQ(xcsCreateSharedMemSet(1, "EXACT", 0, 116, 100, 0, &set, &block, &mutex), xecOK);
  EXPECT_EQ(block, 32u);
  EXPECT_EQ(xcsAllocateMemBlock(set, 0, 0, &block, &mutex), xecS_E_NO_MEM);
}

TEST_F(MemorySetTest, FreeBlocksMergeAndSmallRestsStayWithTheBlock) {
  uint32_t set = 0, a = 0, b = 0, c = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "MERGE", 0, 300, 0, 0, &set, &a, &mutex), xecOK);
  ASSERT_EQ(xcsAllocateMemBlock(set, 50, 0, &a, &mutex), xecOK);   // 32..98
  ASSERT_EQ(xcsAllocateMemBlock(set, 50, 0, &b, &mutex), xecOK);   // 98..164
  ASSERT_EQ(xcsAllocateMemBlock(set, 100, 0, &c, &mutex), xecOK);  // 164..280
  ASSERT_EQ(xcsFreeMemBlock(set, a), xecOK);
  ASSERT_EQ(xcsFreeMemBlock(set, b), xecOK);
  EXPECT_EQ(xcsFreeMemBlock(set, b), xecS_E_INVALID_HSMB);
  EXPECT_EQ(xcsFreeMemBlock(set, 40), xecS_E_INVALID_HSMB);  // not a block

  // Larger than either free block, not larger than both: takes the first.
  uint32_t merged = 0;
  ASSERT_EQ(xcsAllocateMemBlock(set, 80, 0, &merged, &mutex), xecOK);
  EXPECT_EQ(merged, a);
  EXPECT_EQ(HeaderAt(set, a).NextOffset, 128u);
  EXPECT_EQ(HeaderAt(set, 128).BlockSize, 36u);

  // The 52-byte tail of the set (280..332): 30 bytes leave a 6-byte rest,
  // too small for a header, so the block keeps it.
  uint32_t tail = 0;
  ASSERT_EQ(xcsAllocateMemBlock(set, 30, 0, &tail, &mutex), xecOK);
  EXPECT_EQ(tail, 280u);
  EXPECT_EQ(HeaderAt(set, 280).BlockSize, 52u);
  EXPECT_EQ(HeaderAt(set, 280).NextOffset, 0u);
  EXPECT_EQ(xcsAllocateMemBlock(set, 21, 0, &tail, &mutex), xecS_E_NO_MEM);
}

TEST_F(MemorySetTest, BlockAttributesZeroAndCreateMutexes) {
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "ATTRS", 0, 400, 64, 12, &set, &block, &mutex), xecOK);
  EXPECT_EQ(block, 32u);
  ASSERT_NE(mutex, 0u);
  uint32_t count = 0;
  ASSERT_EQ(xcsQueryMutexSem(mutex, &count), xecOK);
  EXPECT_EQ(count, 1u);  // bit 2: owned by the creating thread
  EXPECT_EQ(HeaderAt(set, 32).MutexHandle, mutex);

  void* data = nullptr;
  ASSERT_EQ(xcsHSHMEMBtoPTRFn(set, &block, &data), xecOK);
  std::memset(data, 0xAB, 64);
  ASSERT_EQ(xcsReleaseMutexSem(mutex), xecOK);
  ASSERT_EQ(xcsFreeMemBlock(set, block), xecOK);
  EXPECT_EQ(MutexTableSlot(mutex).CreatorHandle, 0u);  // freed with the block

  uint32_t again = 0, unowned = 0;
  ASSERT_EQ(xcsAllocateMemBlock(set, 64, kBlockZero | kBlockUnownedMutex, &again, &unowned), xecOK);
  EXPECT_EQ(again, 32u);
  ASSERT_EQ(xcsHSHMEMBtoPTRFn(set, &again, &data), xecOK);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<uint8_t*>(data)[i], 0);
  ASSERT_EQ(xcsQueryMutexSem(unowned, &count), xecOK);
  EXPECT_EQ(count, 0u);
}

// Connects to the set argv[1] of pool 1, takes the first block's mutex and
// writes the block handle into the block's data, then holds on until killed.
YK_CHILD_ROLE(connect_and_hold) {
  uint32_t set = 0, block = 0, mutex = 0;
  uint32_t rc = xcsConnectSharedMem(1, argv[1], 0, &set, &block, &mutex);
  if (rc != xecOK) return 10;
  if (xcsRequestMutexSem(mutex, -1) != xecOK) return 11;
  void* data = nullptr;
  xcsHSHMEMBtoPTRFn(set, &block, &data);
  std::memcpy(data, &block, 4);
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}

// Tries to create the set argv[1]; exits with 0 when it exists already.
YK_CHILD_ROLE(create_existing) {
  uint32_t set = 0, block = 0, mutex = 0;
  return xcsCreateSharedMemSet(1, argv[1], 0, 100, 0, 0, &set, &block, &mutex) ==
                 xecS_E_SET_EXISTS
             ? 0
             : 1;
}

TEST_F(MemorySetTest, AnotherProcessConnectsByNameAndUsesTheBlockMutex) {
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "ZYKRSTAT", 0, 1000, 100, kBlockUnownedMutex, &set, &block,
                                  &mutex),
            xecOK);
  EXPECT_EQ(Child::StartRole("create_existing", {"ZYKRSTAT"}).Wait(), 0);

  void* data = nullptr;
  ASSERT_EQ(xcsHSHMEMBtoPTRFn(set, &block, &data), xecOK);
  Child child = Child::StartRole("connect_and_hold", {"ZYKRSTAT"});
  ASSERT_TRUE(WaitUntil([&] {
    uint32_t seen;
    std::memcpy(&seen, data, 4);
    return seen == block;
  }));
  EXPECT_EQ(xcsRequestMutexSem(mutex, 0), xecL_W_TIMEOUT);
  child.Kill();
  child.Wait();
  EXPECT_EQ(xcsRequestMutexSem(mutex, -1), xecL_W_SEM_OWNER_DIED);
  EXPECT_EQ(xcsReleaseMutexSem(mutex), xecOK);
}

// Creates the set argv[1] of pool 1 with a first block that carries an
// unowned mutex, makes the file argv[2], then holds on until killed.
YK_CHILD_ROLE(create_and_hold) {
  uint32_t set = 0, block = 0, mutex = 0;
  if (xcsCreateSharedMemSet(1, argv[1], 0, 200, 16, kBlockUnownedMutex, &set, &block, &mutex) != xecOK) return 10;
  std::ofstream(argv[2]) << "created\n";
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}

// A thread that ends still attached leaves nothing of the set behind in its
// process: once the process that made the set has gone too, the set is gone
// and a new one of that name is made, rather than the old section staying
// mapped with block mutexes that nobody holds any more (which every later
// connect fails on). Attached meanwhile by another thread of the process
// and detached, as a program that reads the set now and then does.
TEST_F(MemorySetTest, AThreadThatEndsAttachedLeavesNoSetBehindInItsProcess) {
  const std::string ready = home() + "/created";
  Child creator = Child::StartRole("create_and_hold", {"ENDED", ready});
  ASSERT_TRUE(WaitUntil([&] { return std::ifstream(ready).good(); }, std::chrono::seconds(60)));
  std::thread([] {
    uint32_t s = 0, b = 0, m = 0;
    ASSERT_EQ(xcsConnectSharedMem(1, "ENDED", 0, &s, &b, &m), xecOK);
  }).join();
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsConnectSharedMem(1, "ENDED", 0, &set, &block, &mutex), xecOK);
  ASSERT_EQ(xcsDisconnectSharedMem(set), xecOK);
  creator.Kill();
  creator.Wait();

  set = 0;
  EXPECT_EQ(xcsConnectSharedMem(1, "ENDED", 0, &set, &block, &mutex), xecS_E_MEM_SET_NOT_FOUND);
  ASSERT_EQ(xcsCreateSharedMemSet(1, "ENDED", 0, 200, 16, kBlockUnownedMutex, &set, &block, &mutex), xecOK);
  uint32_t count = 5;
  EXPECT_EQ(xcsQueryMutexSem(mutex, &count), xecOK);
  EXPECT_EQ(count, 0u);
}

TEST_F(MemorySetTest, ConnectByWrongPoolOrNameFails) {
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "POOLED", 0, 200, 0, 0, &set, &block, &mutex), xecOK);
  std::thread other([&] {
    uint32_t s = 0, b = 0, m = 0;
    EXPECT_EQ(xcsConnectSharedMem(2, "POOLED", 0, &s, &b, &m), xecS_E_MEM_SET_NOT_FOUND);
    EXPECT_EQ(xcsConnectSharedMem(1, "NOSUCH", 0, &s, &b, &m), xecS_E_MEM_SET_NOT_FOUND);
    s = set;
    EXPECT_EQ(xcsConnectSharedMem(1, "POOLED", 0, &s, &b, &m), xecS_E_AMBIGUOUS_NAME);
    s = 0;
    ASSERT_EQ(xcsConnectSharedMem(1, "POOLED", 0, &s, &b, &m), xecOK);
    EXPECT_EQ(s, set);  // one mapping per process
  });
  other.join();
}

TEST_F(MemorySetTest, SecondConnectOfAThreadWarnsAndNeedsTwoDisconnects) {
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "TWICE", 0, 200, 16, 0, &set, &block, &mutex), xecOK);
  std::thread user([] {
    uint32_t s = 0, b = 0, m = 0;
    ASSERT_EQ(xcsConnectSharedMem(1, "TWICE", 0, &s, &b, &m), xecOK);
    uint32_t s2 = 0;
    EXPECT_EQ(xcsConnectSharedMem(1, "TWICE", 0, &s2, &b, &m), xecS_W_ALREADY_CONNECTED);
    EXPECT_EQ(s2, s);
    EXPECT_EQ(b, 32u);
    EXPECT_EQ(xcsDisconnectSharedMem(s), xecOK);
    EXPECT_EQ(xcsDisconnectSharedMem(s), xecOK);
    EXPECT_EQ(xcsDisconnectSharedMem(s), xecS_E_INVALID_HSMS);
  });
  user.join();
  // The creating thread is still attached.
  uint32_t more = 0;
  EXPECT_EQ(xcsAllocateMemBlock(set, 16, 0, &more, &mutex), xecOK);
  ASSERT_EQ(xcsDisconnectSharedMem(set), xecOK);
  EXPECT_EQ(xcsAllocateMemBlock(set, 16, 0, &more, &mutex), xecS_E_INVALID_HSMS);
  // The last attachment of the process unmapped the set, and it is gone.
  uint32_t s = 0;
  EXPECT_EQ(xcsConnectSharedMem(1, "TWICE", 0, &s, &block, &mutex), xecS_E_MEM_SET_NOT_FOUND);
}

TEST_F(MemorySetTest, FailedConnectLeavesNothingBehind) {
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "BROKEN", 0, 200, 16, kBlockUnownedMutex, &set, &block,
                                  &mutex),
            xecOK);
  uint32_t second = 0, second_mutex = 0;
  ASSERT_EQ(xcsAllocateMemBlock(set, 16, kBlockUnownedMutex, &second, &second_mutex), xecOK);
  // The second block names a mutex slot that is not in use.
  reinterpret_cast<BlockHeader*>(SectionOf(set) + second)->MutexHandle = 60;

  std::thread other([&] {
    uint32_t s = 0, b = 7, m = 7;
    EXPECT_EQ(xcsConnectSharedMem(1, "BROKEN", 0, &s, &b, &m), xecL_E_SEM_NOT_FOUND);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(m, 0u);
    // No attachment and no open of the first block's mutex remain.
    EXPECT_EQ(xcsDisconnectSharedMem(set), xecS_E_INVALID_HSMS);
    uint32_t count = 0;
    EXPECT_EQ(xcsQueryMutexSem(mutex, &count), xecL_E_INVALID_HANDLE);
  });
  other.join();
}

TEST_F(MemorySetTest, LongNamesAreCutInTheHeaderOnly) {
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "A_VERY_LONG_SET_NAME", 0, 100, 0, 0, &set, &block, &mutex),
            xecOK);
  EXPECT_STREQ(reinterpret_cast<const SMCB*>(SectionOf(set))->SetName, "A_VERY_LONG_SET");
  uint32_t s = 0;
  EXPECT_EQ(xcsConnectSharedMem(1, "A_VERY_LONG_SET_NAME", 0, &s, &block, &mutex),
            xecS_W_ALREADY_CONNECTED);
  EXPECT_EQ(s, set);
}

TEST_F(MemorySetTest, DestroyEndsTheProcessUseForAllThreads) {
  uint32_t set = 0, block = 0, mutex = 0;
  ASSERT_EQ(xcsCreateSharedMemSet(1, "DOOMED", 0, 200, 32, kBlockOwnedMutex, &set, &block, &mutex),
            xecOK);
  ASSERT_EQ(xcsDestroySharedMemSet(set, 1), xecOK);
  EXPECT_EQ(MutexTableSlot(mutex).CreatorHandle, 0u);
  EXPECT_EQ(xcsDestroySharedMemSet(set, 1), xecS_E_INVALID_HSMS);
  uint32_t s = 0;
  EXPECT_EQ(xcsConnectSharedMem(1, "DOOMED", 0, &s, &block, &mutex), xecS_E_MEM_SET_NOT_FOUND);
  ASSERT_EQ(xcsCreateSharedMemSet(1, "DOOMED", 0, 200, 0, 0, &set, &block, &mutex), xecOK);
}

}  // namespace
