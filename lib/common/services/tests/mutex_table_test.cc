// The shared mutex table across threads and real processes.
#include "lib/common/services/mutex_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/services/tests/common_services_test.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/trace/tests/test_collector.h"
#include "testing/yk_testing.h"

namespace {

using yk::common::MutexTableSlot;
using yk::testing::Child;
using yk::testing::WaitUntil;

// Creates argv[1] anonymous mutexes, then holds them until killed.
YK_CHILD_ROLE(create_mutexes) {
  int count = std::atoi(argv[1]);
  for (int i = 0; i < count; ++i) {
    uint32_t handle;
    // Exit code 10 tells a failed create apart from a normal end. The handle is dropped, since the
    // parent counts the slots in the shared table and needs no handle from here.
    if (xcsCreateMutexSem(0, nullptr, 0, &handle) != xecOK) return 10;
  }
  // The sleep keeps the process, and with it its slots, alive until the parent kills it. A child
  // that is left over ends by itself after five minutes.
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}

// Creates the named mutex argv[1] in pool 1, owned when argv[2] is "owned";
// holds it until killed, or ends at once (without releasing or closing)
// when argv[3] is "end".
YK_CHILD_ROLE(create_named) {
  uint32_t handle;
  // A caller may pass the name alone, as with {"SHARED_NAME_1"}, so argc is tested before argv[2]
  // is read; the mutex then starts unowned.
  bool owned = argc > 2 && std::string(argv[2]) == "owned";
  if (xcsCreateMutexSem(1, argv[1], owned ? 1 : 0, &handle) != xecOK) return 10;
  // Returning here leaves the mutex open and, with "owned", still owned, so the clean-up at
  // process end has to deal with both.
  if (argc > 3 && std::string(argv[3]) == "end") return 0;
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}

// The helpers copy slots straight out of the shared table, so the tests can check what other
// processes see as well as the return codes. A handle is the slot's number, which is why the tests
// pass handles to SlotFree and MutexTableSlot.
class MutexTableTest : public yk::common::testing::CommonServicesTest {
 protected:

  static int SlotsOf(pid_t pid) {
    int n = 0;
    // Slots are numbered from 1 up to and including kMutexTableSlots, which leaves 0 free to mean
    // no slot.
    for (uint32_t s = 1; s <= kMutexTableSlots; ++s) {
      MHCB m = MutexTableSlot(s);
      // The pid alone does not count: a slot is in use when its CreatorHandle is set. The tests
      // poll this count to learn when a child has done its creates.
      if (m.CreatorHandle != 0 && m.CreatorPid == static_cast<uint32_t>(pid)) ++n;
    }
    return n;
  }
  // The slot of the named mutex that `pid` created and owns.
  static uint32_t OwnedSlotOf(pid_t pid) {
    for (uint32_t s = 1; s <= kMutexTableSlots; ++s) {
      // This looks at the owner, not at the creator. It suits the create_named role, which makes a
      // single mutex and so can own no other.
      if (MutexTableSlot(s).OwnerPid == static_cast<uint32_t>(pid)) return s;
    }
    return 0;
  }
  static bool SlotFree(uint32_t slot) {
    MHCB m = MutexTableSlot(slot);
    const char* bytes = reinterpret_cast<const char*>(&m);
    // Free means zero in every byte, so a name, pid or count left behind by an incomplete clean-up
    // makes this false.
    for (size_t i = 0; i < sizeof m; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  }
};

TEST_F(MutexTableTest, TableHolds64MutexesAcrossProcessesAndReclaimsDeadOnes) {
  Child child = Child::StartRole("create_mutexes", {"40"});
  // All 40 slots must be taken before this process starts. The child then holds slots 1 to 40,
  // which the check for handle 1 further down relies on.
  ASSERT_TRUE(WaitUntil([&] { return SlotsOf(child.pid()) == 40; }));

  std::vector<uint32_t> mine;
  // 40 slots of the child and 24 here make 64, a full table.
  for (int i = 0; i < 24; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(xcsCreateMutexSem(0, nullptr, 0, &handle), xecOK) << i;
    mine.push_back(handle);
  }
  // The value 99 shows that a failed create overwrites the handle with 0 and does not just leave
  // it alone.
  uint32_t handle = 99;
  EXPECT_EQ(xcsCreateMutexSem(0, nullptr, 0, &handle), xecL_E_TOO_MANY_HANDLES);
  EXPECT_EQ(handle, 0u);

  // A close by the last process that has it open frees the slot for reuse.
  ASSERT_EQ(xcsCloseMutexSem(mine[5]), xecOK);
  EXPECT_TRUE(SlotFree(mine[5]));
  ASSERT_EQ(xcsCreateMutexSem(0, nullptr, 0, &handle), xecOK);
  // The table was full but for the slot just closed, so no other number is possible.
  EXPECT_EQ(handle, mine[5]);

  // The slots of a killed process come back, lowest first.
  child.Kill();
  // The child is waited for before the next create, so that it is completely gone when the table
  // is searched for dead creators.
  child.Wait();
  ASSERT_EQ(xcsCreateMutexSem(0, nullptr, 0, &handle), xecOK);
  EXPECT_EQ(handle, 1u);
  // One create clears all 40 slots of the dead process, not just the one it takes. Slot 1 now
  // carries this process's pid.
  EXPECT_EQ(SlotsOf(child.pid()), 0);
}

TEST_F(MutexTableTest, NamesArePoolQualifiedAndComparedInFull) {
  uint32_t a = 0, b = 0, other_pool = 0, anon1 = 0, anon2 = 0, handle = 0;
  ASSERT_EQ(xcsCreateMutexSem(1, "STATUSMUTEX_A", 0, &a), xecOK);
  EXPECT_EQ(xcsCreateMutexSem(1, "STATUSMUTEX_A", 0, &handle), xecL_E_DUP_NAME);
  ASSERT_EQ(xcsCreateMutexSem(2, "STATUSMUTEX_A", 0, &other_pool), xecOK);
  ASSERT_EQ(xcsCreateMutexSem(1, "STATUSMUTEX_B", 0, &b), xecOK);  // same first 8 characters
  // An empty name and a null name both make anonymous mutexes, so the second is no duplicate of
  // the first.
  ASSERT_EQ(xcsCreateMutexSem(1, "", 0, &anon1), xecOK);
  ASSERT_EQ(xcsCreateMutexSem(1, nullptr, 0, &anon2), xecOK);
  // The eight characters kept here are the same for STATUSMUTEX_A and STATUSMUTEX_B, so telling
  // the two apart takes more than this part of the slot.
  EXPECT_EQ(std::string(MutexTableSlot(b).Name, 8), "STATUSMU");

  handle = 0;
  ASSERT_EQ(xcsOpenMutexSem(1, "STATUSMUTEX_B", &handle), xecOK);
  EXPECT_EQ(handle, b);
  ASSERT_EQ(xcsOpenMutexSem(2, "STATUSMUTEX_A", &handle), xecOK);
  EXPECT_EQ(handle, other_pool);
  EXPECT_EQ(xcsOpenMutexSem(1, "STATUSMUTEX_C", &handle), xecL_E_SEM_NOT_FOUND);
  EXPECT_EQ(handle, 0u);
  // Without a name, an open takes the slot number from the handle it is given. 65 is one past the
  // last of the 64 slots.
  handle = 65;
  EXPECT_EQ(xcsOpenMutexSem(1, nullptr, &handle), xecL_E_SEM_NOT_FOUND);
  EXPECT_EQ(xcsCreateMutexSem(1, std::string(234, 'n').c_str(), 0, &handle), xecL_E_INVALID_NAME);
}

TEST_F(MutexTableTest, DuplicateNameOfAnotherProcess) {
  Child child = Child::StartRole("create_named", {"SHARED_NAME_1"});
  ASSERT_TRUE(WaitUntil([&] { return SlotsOf(child.pid()) == 1; }));
  uint32_t handle = 0;
  EXPECT_EQ(xcsCreateMutexSem(1, "SHARED_NAME_1", 0, &handle), xecL_E_DUP_NAME);
  EXPECT_EQ(xcsCreateMutexSem(1, "SHARED_NAME_2", 0, &handle), xecOK);
}

TEST_F(MutexTableTest, OwnerElsewhereThenKilled) {
  Child owner = Child::StartRole("create_named", {"OWNED_MUTEX", "owned"});
  // Waiting for the owner, not just for the creator, makes sure that the requests below meet a
  // mutex that is really held.
  ASSERT_TRUE(WaitUntil([&] { return OwnedSlotOf(owner.pid()) != 0; }));
  uint32_t slot = OwnedSlotOf(owner.pid());

  uint32_t handle = 0;
  ASSERT_EQ(xcsOpenMutexSem(1, "OWNED_MUTEX", &handle), xecOK);
  EXPECT_EQ(handle, slot);
  // One open belongs to the creator and one to this process.
  EXPECT_EQ(MutexTableSlot(slot).OpenCount, 2u);
  EXPECT_EQ(xcsRequestMutexSem(handle, 0), xecL_W_TIMEOUT);
  EXPECT_EQ(xcsRequestMutexSem(handle, 30), xecL_W_TIMEOUT);
  // The refused close leaves the handle open; the request after the kill still uses it.
  EXPECT_EQ(xcsCloseMutexSem(handle), xecL_E_SEM_NOT_RELEASED);

  owner.Kill();
  owner.Wait();
  // This warning still hands over the mutex: the caller owns it now and has to release it.
  EXPECT_EQ(xcsRequestMutexSem(handle, -1), xecL_W_SEM_OWNER_DIED);
  uint32_t count = 0;
  ASSERT_EQ(xcsQueryMutexSem(handle, &count), xecOK);
  // The count starts again at 1 for the new owner, so a single release is enough.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(MutexTableSlot(slot).RequestCount, 1u);
  ASSERT_EQ(xcsReleaseMutexSem(handle), xecOK);

  // The killed creator's open is gone with it: this close is the last one.
  ASSERT_EQ(xcsCloseMutexSem(handle), xecOK);
  EXPECT_TRUE(SlotFree(slot));
}

TEST_F(MutexTableTest, ClosingAfterTheOwnerWasKilledIsAllowed) {
  Child owner = Child::StartRole("create_named", {"OWNED_MUTEX", "owned"});
  ASSERT_TRUE(WaitUntil([&] { return OwnedSlotOf(owner.pid()) != 0; }));
  uint32_t handle = 0;
  ASSERT_EQ(xcsOpenMutexSem(1, "OWNED_MUTEX", &handle), xecOK);
  owner.Kill();
  owner.Wait();
  // The same close is refused with xecL_E_SEM_NOT_RELEASED while the owner lives. Here no request
  // comes between the kill and the close, so the close itself must notice that the owner is dead.
  EXPECT_EQ(xcsCloseMutexSem(handle), xecOK);
  EXPECT_TRUE(SlotFree(handle));
}

TEST_F(MutexTableTest, SlotOfAKilledCreatorIsFreedForItsName) {
  Child child = Child::StartRole("create_named", {"ORPHAN"});
  ASSERT_TRUE(WaitUntil([&] { return SlotsOf(child.pid()) == 1; }));
  child.Kill();
  child.Wait();
  uint32_t handle = 0;
  // Nobody else had the mutex open, so it goes with its creator, and the name and slot 1 can be
  // used again.
  EXPECT_EQ(xcsOpenMutexSem(1, "ORPHAN", &handle), xecL_E_SEM_NOT_FOUND);
  ASSERT_EQ(xcsCreateMutexSem(1, "ORPHAN", 0, &handle), xecOK);
  EXPECT_EQ(handle, 1u);
}

TEST_F(MutexTableTest, NormalProcessEndReleasesAndFreesItsSlots) {
  Child child = Child::StartRole("create_named", {"SHORT_LIVED", "owned", "end"});
  ASSERT_EQ(child.Wait(), 0);
  // This is checked before this process makes any create or open, so the slot was cleared by the
  // child's own end and not reclaimed later.
  EXPECT_TRUE(SlotFree(1));
  uint32_t handle = 0;
  ASSERT_EQ(xcsCreateMutexSem(1, "SHORT_LIVED", 1, &handle), xecOK);
  EXPECT_EQ(handle, 1u);
}

TEST_F(MutexTableTest, ProcessEndWhileAnotherProcessHasItOpenKeepsTheSlot) {
  Child child = Child::StartRole("create_named", {"KEPT_OPEN", "owned"});
  ASSERT_TRUE(WaitUntil([&] { return OwnedSlotOf(child.pid()) != 0; }));
  uint32_t handle = 0;
  // This open is what keeps the slot in use once the creator is dead; compare the ORPHAN test,
  // where nobody has it open.
  ASSERT_EQ(xcsOpenMutexSem(1, "KEPT_OPEN", &handle), xecOK);
  child.Kill();
  child.Wait();
  uint32_t other = 0;
  EXPECT_EQ(xcsCreateMutexSem(1, "KEPT_OPEN", 0, &other), xecL_E_DUP_NAME);
  EXPECT_EQ(xcsOpenMutexSem(1, "KEPT_OPEN", &other), xecOK);
  EXPECT_EQ(other, handle);
}

TEST_F(MutexTableTest, ThreadThatNeverOpenedTheMutexIsRefused) {
  uint32_t handle = 0;
  ASSERT_EQ(xcsCreateMutexSem(0, "MINE", 0, &handle), xecOK);
  // The right to use a handle belongs to the thread that opened it. The new thread is in the same
  // process and knows the number, but is refused by all four calls.
  std::thread other([handle] {
    uint32_t count = 0;
    EXPECT_EQ(xcsRequestMutexSem(handle, 0), xecL_E_INVALID_HANDLE);
    EXPECT_EQ(xcsReleaseMutexSem(handle), xecL_E_INVALID_HANDLE);
    EXPECT_EQ(xcsQueryMutexSem(handle, &count), xecL_E_INVALID_HANDLE);
    EXPECT_EQ(xcsCloseMutexSem(handle), xecL_E_INVALID_HANDLE);
  });
  other.join();
  EXPECT_EQ(xcsRequestMutexSem(70, 0), xecL_E_INVALID_HANDLE);
}

TEST_F(MutexTableTest, NestedRequestsAreCounted) {
  uint32_t handle = 0;
  ASSERT_EQ(xcsCreateMutexSem(0, nullptr, 1, &handle), xecOK);
  uint32_t count = 0;
  ASSERT_EQ(xcsQueryMutexSem(handle, &count), xecOK);
  // Creating with state 1 counts as the first request. The two requests below make it 3, so three
  // releases free the mutex and a fourth finds no owner.
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(xcsRequestMutexSem(handle, -1), xecOK);
  ASSERT_EQ(xcsRequestMutexSem(handle, 0), xecOK);
  ASSERT_EQ(xcsQueryMutexSem(handle, &count), xecOK);
  EXPECT_EQ(count, 3u);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(xcsReleaseMutexSem(handle), xecOK);
  EXPECT_EQ(xcsReleaseMutexSem(handle), xecL_E_NOT_OWNER);
  ASSERT_EQ(xcsQueryMutexSem(handle, &count), xecOK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(MutexTableSlot(handle).OwnerTid, 0u);
}

TEST_F(MutexTableTest, CloseWhileAnotherThreadOwnsIt) {
  uint32_t handle = 0;
  ASSERT_EQ(xcsCreateMutexSem(0, nullptr, 0, &handle), xecOK);
  // Stage 1 means that the thread owns the mutex, stage 2 that the main thread has tried its
  // close. Without these steps the close could come before the request or after the release.
  std::atomic<int> stage{0};
  std::thread owner([&] {
    // The open is given a pointer to the handle, so the thread uses its own copy and leaves the
    // main thread's variable alone.
    uint32_t own = handle;
    ASSERT_EQ(xcsOpenMutexSem(0, nullptr, &own), xecOK);
    ASSERT_EQ(xcsRequestMutexSem(own, -1), xecOK);
    stage = 1;
    WaitUntil([&] { return stage == 2; });
    ASSERT_EQ(xcsReleaseMutexSem(own), xecOK);
    ASSERT_EQ(xcsCloseMutexSem(own), xecOK);
  });
  ASSERT_TRUE(WaitUntil([&] { return stage == 1; }));
  EXPECT_EQ(xcsCloseMutexSem(handle), xecL_E_SEM_NOT_RELEASED);
  stage = 2;
  owner.join();
  EXPECT_EQ(xcsCloseMutexSem(handle), xecOK);
  EXPECT_TRUE(SlotFree(handle));
}

TEST_F(MutexTableTest, EndingThreadReleasesWhatItOwns) {
  uint32_t handle = 0;
  ASSERT_EQ(xcsCreateMutexSem(0, "HANDOVER", 0, &handle), xecOK);
  std::thread taker([] {
    uint32_t own = 0;
    ASSERT_EQ(xcsOpenMutexSem(0, "HANDOVER", &own), xecOK);
    ASSERT_EQ(xcsRequestMutexSem(own, -1), xecOK);
    // With two requests outstanding, the clean-up has to undo the whole count; undoing one would
    // leave the mutex owned.
    ASSERT_EQ(xcsRequestMutexSem(own, -1), xecOK);
  });
  taker.join();
  EXPECT_EQ(MutexTableSlot(handle).OwnerTid, 0u);
  // Released by the thread's clean-up, not abandoned.
  EXPECT_EQ(xcsRequestMutexSem(handle, 1000), xecOK);
  EXPECT_EQ(xcsReleaseMutexSem(handle), xecOK);
}

TEST_F(MutexTableTest, SecondOpenOnOneThreadSharesTheSystemHandle) {
  Child child = Child::StartRole("create_mutexes", {"1"});
  ASSERT_TRUE(WaitUntil([&] { return SlotsOf(child.pid()) == 1; }));
  // The child's mutex is anonymous, so its slot number is the only way to open it from here.
  uint32_t handle = 1;
  ASSERT_EQ(xcsOpenMutexSem(0, nullptr, &handle), xecOK);
  ASSERT_EQ(xcsOpenMutexSem(0, nullptr, &handle), xecOK);
  // One for the child and one for this thread: the second open on the same thread does not raise
  // the count.
  EXPECT_EQ(MutexTableSlot(1).OpenCount, 2u);
  ASSERT_EQ(xcsCloseMutexSem(handle), xecOK);
  // The first close just undoes the second open. The next one gives up this thread's share and
  // brings the count to 1, after which the handle is no longer valid here.
  EXPECT_EQ(MutexTableSlot(1).OpenCount, 2u);
  ASSERT_EQ(xcsCloseMutexSem(handle), xecOK);
  EXPECT_EQ(MutexTableSlot(1).OpenCount, 1u);
  EXPECT_EQ(xcsCloseMutexSem(handle), xecL_E_INVALID_HANDLE);
}

TEST_F(MutexTableTest, CallsAreTracedWhileTheCommonServicesTraceIsOpen) {
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  xtrTraceInit(23);
  uint32_t handle = 0;
  ASSERT_EQ(xcsCreateMutexSem(0, "TRACED", 0, &handle), xecOK);
  ASSERT_EQ(xcsRequestMutexSem(handle, -1), xecOK);
  // Searches for a part of a line, since the collected lines may hold more than the text asked
  // for. The callers poll, because a line may arrive after the traced call has returned.
  auto has = [&](const std::string& text) {
    for (const auto& line : collector.Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(WaitUntil([&] { return has("Parms: name <TRACED> hpool 0x00000000 state 0"); }));
  EXPECT_TRUE(WaitUntil([&] { return has("Parms: handle 0x00000001"); }));
  EXPECT_TRUE(WaitUntil([&] { return has("OK - got mutex"); }));
  xtrTraceTerm(23);
  collector.Stop();
  EXPECT_EQ(xcsReleaseMutexSem(handle), xecOK);
}

// A plain TEST without the fixture, so none of the fixture's set-up is run for it.
TEST(PrivateMemory, GetMemIsZeroFilled) {
  void* memory = nullptr;
  ASSERT_EQ(xcsGetMem(20, 0, 64, 0, &memory), xecOK);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<unsigned char*>(memory)[i], 0);
  EXPECT_EQ(xcsFreeMem(20, memory), xecOK);
}

}  // namespace
