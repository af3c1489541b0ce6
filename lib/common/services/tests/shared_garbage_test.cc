// The shared mutex table and a memory set overwritten by another process of
// the user with garbage while this process uses them: every call ends with
// a code (whichever it is), and none crashes or hangs the process.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/services/memory_set.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/tests/common_services_test.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/os/installation.h"

namespace {

// What another process writes over a whole section.
enum class Fill { kOnes, kRandom, kSmallNumbers };

// Starts with every byte at 0xff, so kOnes needs no branch and ignores the seed; the other two
// fills draw from a generator seeded by the caller, so a failing seed can be run again. For
// kSmallNumbers only bytes 0, 4, 8 and so on are set, which makes each little-endian 32-bit word a
// value from 0 to 70.
std::vector<uint8_t> Garbage(Fill fill, size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size, 0xff);
  std::mt19937 random(seed);
  for (size_t i = 0; i < size; ++i) {
    if (fill == Fill::kRandom) bytes[i] = static_cast<uint8_t>(random());
    // Words of 0 to 70: slot numbers, counts and offsets that look right.
    if (fill == Fill::kSmallNumbers) bytes[i] = i % 4 == 0 ? static_cast<uint8_t>(random() % 71) : 0;
  }
  return bytes;
}

// Writes garbage over the whole section file in place. The file is opened without O_CREAT or
// O_TRUNC, so a wrong section name fails the assertion instead of making a new file, and the
// length stays as it was. The function returns void because the ASSERT macros need that.
void Overwrite(const std::string& section, Fill fill, unsigned seed) {
  const std::string path = yk::os::SharedObjectDir() + "/" + yk::os::SharedObjectFileName("section", section);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  const off_t size = lseek(fd, 0, SEEK_END);
  const std::vector<uint8_t> bytes = Garbage(fill, static_cast<size_t>(size), seed);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), size);
  close(fd);
}

class SharedGarbageTest : public yk::common::testing::CommonServicesTest,
                          public ::testing::WithParamInterface<Fill> {};

TEST_P(SharedGarbageTest, MutexCallsOverAGarbledTableEndWithACode) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    uint32_t named = 0, anonymous = 0;
    ASSERT_EQ(xcsCreateMutexSem(1, "GARBLED", 0, &named), xecOK);
    ASSERT_EQ(xcsCreateMutexSem(0, nullptr, 1, &anonymous), xecOK);
    Overwrite("ZYKXCS_MUTEX_MUTEX", GetParam(), seed);
    uint32_t count = 0, again = 0, other = 0;
    xcsRequestMutexSem(named, 0);
    xcsQueryMutexSem(named, &count);
    xcsReleaseMutexSem(named);
    xcsReleaseMutexSem(anonymous);
    xcsOpenMutexSem(1, "GARBLED", &again);
    // The opens go by number here, with no name: the handle goes in as a candidate slot number and
    // may come back changed, hence the copy of the loop counter.
    for (uint32_t slot = 0; slot <= 65; ++slot) {
      uint32_t handle = slot;
      if (xcsOpenMutexSem(0, nullptr, &handle) == xecOK) {
        xcsRequestMutexSem(handle, 0);
        xcsReleaseMutexSem(handle);
        xcsCloseMutexSem(handle);
      }
    }
    xcsCreateMutexSem(1, "ANOTHER", 0, &other);
    // Each inner loop runs until its call stops returning xecOK, which undoes however many
    // requests and opens succeeded above. A handle still 0 after a failed call goes through the
    // same loops.
    for (uint32_t handle : {named, anonymous, again, other}) {
      while (xcsReleaseMutexSem(handle) == xecOK) {
      }
      while (xcsCloseMutexSem(handle) == xecOK) {
      }
    }
    // An empty table for the next round, as a new table starts.
    std::vector<uint8_t> zeros;
    const std::string path =
        yk::os::SharedObjectDir() + "/" + yk::os::SharedObjectFileName("section", "ZYKXCS_MUTEX_MUTEX");
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Without the zeros the next round's two creating calls, which must return xecOK, would meet
    // this round's garbage.
    zeros.assign(static_cast<size_t>(lseek(fd, 0, SEEK_END)), 0);
    ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), 0), static_cast<ssize_t>(zeros.size()));
    close(fd);
  }
}

TEST_P(SharedGarbageTest, MemorySetCallsOverAGarbledSetEndWithACode) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    uint32_t set = 0, block = 0, mutex = 0;
    ASSERT_EQ(xcsCreateSharedMemSet(1, "GARBLED", 0, 2000, 100, kBlockUnownedMutex, &set, &block, &mutex), xecOK);
    uint32_t second = 0, second_mutex = 0;
    ASSERT_EQ(xcsAllocateMemBlock(set, 200, kBlockUnownedMutex, &second, &second_mutex), xecOK);
    Overwrite("ZYKXST_MEMSET_GARBLED_00000001", GetParam(), seed);
    uint32_t third = 0, third_mutex = 0;
    xcsAllocateMemBlock(set, 50, kBlockUnownedMutex, &third, &third_mutex);
    xcsFreeMemBlock(set, second);
    void* data = nullptr;
    // The volatile write makes the process really touch the returned address, so a pointer outside
    // mapped memory would crash the test here.
    if (xcsHSHMEMBtoPTRFn(set, &block, &data) == xecOK && data != nullptr) static_cast<volatile char*>(data)[0] = 1;
    uint32_t connected = 0, first = 0, first_mutex = 0;
    std::thread([&] {
      if (xcsConnectSharedMem(1, "GARBLED", 0, &connected, &first, &first_mutex) == xecOK) {
        xcsDisconnectSharedMem(connected);
      }
    }).join();
    // The one code checked after the overwrite: destroying must work whatever the set contains,
    // since the next round creates a set of the same name and expects xecOK.
    EXPECT_EQ(xcsDestroySharedMemSet(set, 1), xecOK);
    for (uint32_t handle : {mutex, second_mutex, third_mutex}) {
      while (xcsReleaseMutexSem(handle) == xecOK) {
      }
      while (xcsCloseMutexSem(handle) == xecOK) {
      }
    }
  }
}

// Each test runs once per fill with 20 seeds, 60 rounds in all.
INSTANTIATE_TEST_SUITE_P(Fills, SharedGarbageTest,
                         ::testing::Values(Fill::kOnes, Fill::kRandom, Fill::kSmallNumbers));

}  // namespace
