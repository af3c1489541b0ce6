// The channel status table within one process: its size, the claim, the
// look-up and iteration, the status mutex protocol, and the checks that keep
// a scan inside the table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/memory_set.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/remote/status_table.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using yk::mca::StatusMutexHold;
using yk::mca::testing::ChannelLibraryTest;
using yk::mca::testing::MakeDefinition;
using yk::mca::testing::Name20;

// Each test works through the inherited work area, so table, mutex depth and last error carry over
// from one call to the next within a test. The expected offsets follow one layout: a 32-byte
// header, 64 bytes for each initiator slot, then entries of 2260 bytes. With one slot the first
// entry is at 96 and the second at 2356.
class StatusTableTest : public ChannelLibraryTest {
 protected:
  // Runs even when a fatal assertion ended the test early. Some tests never attach, so the release
  // also has to cope with a work area whose table pointer is null.
  void TearDown() override {
    rrxReleaseStatusTable(&work_);
    ChannelLibraryTest::TearDown();
  }

  // Hands back the entry pointer whatever the code was, so a test can look at it after a refusal;
  // it stays null if the call set nothing. Kind 1 is the default, and 2 is a responding start.
  uint32_t Claim(const std::string& name, uint32_t type = rrxCT_SENDER, int32_t kind = 1,
                 rrxStatusEntry** claimed = nullptr) {
    rrxOldChannelDef definition = MakeDefinition(name, type);
    rrxStatusEntry* entry = nullptr;
    uint32_t code = rriAddStatusEntry(&definition, kind, &entry, &work_);
    if (claimed != nullptr) *claimed = entry;
    return code;
  }

  // The channel names of the entries the iteration returns, in order.
  std::vector<std::string> Iterate() {
    std::vector<std::string> names;
    rrxStatusHandle* handle = nullptr;
    rrxChannelStatus copy;
    for (;;) {
      // The step needs the old handle to know its position, so that handle is released only after
      // the next one has been obtained. On the first pass it is null, and releasing null has to
      // return 0.
      rrxStatusHandle* previous = handle;
      uint32_t code = rrxGetNextStatusEntry(&handle, &copy, &work_);
      EXPECT_EQ(rrxReleaseStatusEntry(previous, &work_), 0u);
      if (code != 0) {
        // Corruption also ends the walk with this code. Only the error record in the work area
        // tells a damaged table from a finished one, so callers check that as well.
        EXPECT_EQ(code, rrcE_NOT_FOUND);
        break;
      }
      EXPECT_NE(handle, previous);  // a new handle every step
      names.emplace_back(copy.Sync.ChannelName, 20);
    }
    return names;
  }

  // The start of the memory set's section: its 32-byte header and the
  // table block's 16-byte header lie before the table.
  const uint8_t* Section() const { return reinterpret_cast<const uint8_t*>(work_.StatusTable) - 48; }
};

TEST_F(StatusTableTest, TheDefaultTableAndItsSet) {
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  const rrxStatusTableHeader& table = *work_.StatusTable;
  EXPECT_EQ(std::string(table.EyeCatcher, 4), "RSTH");
  EXPECT_EQ(table.Version, 1u);
  EXPECT_EQ(table.FirstEntryOffset, 32 + 64);
  EXPECT_EQ(table.EndOffset, 96u);
  // The counter is raised before it is used: the first claim in a new table gets number 124.
  EXPECT_EQ(table.EntryCounter, 123);
  // Room for 16 entries: 32 + 64 + 16 * 2260 = 36256.
  EXPECT_EQ(table.TotalSize, 36256u);
  EXPECT_EQ(table.MaxActiveChannels, 8u);
  EXPECT_NE(table.FileMutex, 0u);
  EXPECT_EQ(work_.FileMutex, table.FileMutex);
  EXPECT_EQ(work_.Hpool, 0);  // Hconn -1: the pool-0 set

  SMCB set;
  std::memcpy(&set, Section(), sizeof set);
  EXPECT_EQ(set.TotalSize, 36768u + 32);
  BlockHeader block;
  std::memcpy(&block, Section() + 32, sizeof block);
  EXPECT_EQ(block.BlockSize, 36256u + 16);

  // Hconn -1 uses the pool-0 set; the channel programs' pool 1 has none.
  uint32_t set_handle = 0, block_handle = 0, mutex = 0;
  EXPECT_EQ(xcsConnectSharedMem(1, "ZYKRSTAT", 3, &set_handle, &block_handle, &mutex),
            xecS_E_MEM_SET_NOT_FOUND);
}

TEST_F(StatusTableTest, WithoutCreateAMissingTableIsNotFound) {
  EXPECT_EQ(rrxAccessStatusTable(0, &work_), rrcE_NOT_FOUND);
  rrxStatusHandle* handle = nullptr;
  rrxChannelStatus copy;
  EXPECT_EQ(rrxAccessStatusEntry(Name20("ANY").c_str(), &handle, &work_), rrcE_NOT_FOUND);
  EXPECT_EQ(rrxGetNextStatusEntry(&handle, &copy, &work_), rrcE_NOT_FOUND);
  // A missing table is an ordinary answer here, not an error, so nothing may be recorded in the
  // work area.
  EXPECT_EQ(work_.Error.ReturnCode, 0u);
  EXPECT_EQ(work_.StatusTable, nullptr);
}

// Both settings are refused for arithmetic reasons. 1024 initiators would put the first entry at
// 32 + 64 * 1024 = 65568, past what 16 bits hold, while 1023 gives 65504. 2000000 channels would
// need 96 + 2000000 * 2260 = 4520000096 bytes, past what 32 bits hold.
TEST_F(StatusTableTest, AttachRefusesATableItCannotAddress) {
  struct Case {
    const char* ini;
    uint32_t insert;
  } cases[] = {
      {"CHANNELS:\nMAXINITIATORS=1024\n", 1024},
      {"CHANNELS:\nMAXCHANNELS=2000000\n", 2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    rrxPrepareWorkArea(&work_, -1);
    WriteQmIni(c.ini);
    EXPECT_EQ(rrxAccessStatusTable(1, &work_), rrcE_STATUS_TABLE_ERROR);
    // The refusal names the setting at fault by its value, which is how the two cases are told
    // apart.
    EXPECT_EQ(work_.Error.Insert1, c.insert);
    EXPECT_EQ(work_.StatusTable, nullptr);
  }
  // The largest first-entry offset a table can have.
  rrxPrepareWorkArea(&work_, -1);
  WriteQmIni("CHANNELS:\nMAXINITIATORS=1023\nMAXCHANNELS=1\n");
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  EXPECT_EQ(work_.StatusTable->FirstEntryOffset, 32 + 64 * 1023);
}

TEST_F(StatusTableTest, AClaimFillsTheEntry) {
  rrxStatusEntry* entry = nullptr;
  ASSERT_EQ(Claim("SDR.ONE", rrxCT_SENDER, 1, &entry), 0u);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::string(entry->EyeCatcher, 4), "RSTE");
  EXPECT_EQ(entry->EntryLength, 2260);
  EXPECT_EQ(entry->EntryNumber, 124);
  EXPECT_EQ(entry->InUse, 1u);
  const rrxChannelStatus& status = entry->Status;
  EXPECT_EQ(status.Length, 2224);
  EXPECT_EQ(status.State, rrxCS_BINDING);
  EXPECT_EQ(status.Running, 1u);
  EXPECT_EQ(status.NotActivated, 0u);
  EXPECT_EQ(status.LastCode, rrcI_CHANNEL_START);
  EXPECT_STREQ(status.LastText1, "SDR.ONE");
  // Exactly 20 characters, as long as a channel name field, so the text stops before a closing
  // parenthesis.
  EXPECT_STREQ(status.LastText2, "partner.example(1414");
  EXPECT_EQ(status.StartKind, 1u);
  EXPECT_EQ(std::string(status.Sync.ChannelName, 20), Name20("SDR.ONE"));
  EXPECT_EQ(status.Sync.ShortRetriesLeft, 3u);
  EXPECT_EQ(status.Sync.LongRetriesLeft, 4u);
  EXPECT_EQ(status.Sync.ProcessId, static_cast<uint32_t>(yk::os::CurrentPid()));
  EXPECT_NE(entry->BindTime, 0u);
  EXPECT_EQ(work_.StatusTable->EndOffset, 96u + 2260);
  EXPECT_EQ(work_.StatusMutexDepth, 0);

  // A claim of the same channel from this process takes the same entry.
  rrxStatusEntry* again = nullptr;
  ASSERT_EQ(Claim("SDR.ONE", rrxCT_SENDER, 1, &again), 0u);
  EXPECT_EQ(again, entry);
  EXPECT_EQ(again->EntryNumber, 124);

  // A responding start of a disabled channel is refused.
  entry->Status.State = rrxCS_DISABLED;
  entry->Status.Running = 0;
  EXPECT_EQ(Claim("SDR.ONE", rrxCT_SENDER, 2), rrcE_CHANNEL_DISABLED);
  EXPECT_STREQ(work_.Error.Text1, "SDR.ONE");
}

// The administration window of this thread and what it was sent.
std::string not_started_name;
int not_started_calls = 0;

TEST_F(StatusTableTest, TheSeventeenthChannelFindsTheTableFull) {
  // The class stays registered for the life of the process: its procedure
  // reads the message of the current installation.
  static uint32_t message = 0;
  message = yk::os::RegisterWindowMessage("ZYKChannelNotStarted");
  static const bool registered = yk::os::RegisterWindowClass(
      "TestPanelWindow", [](uint32_t window, uint32_t msg, uint32_t wParam, int32_t lParam) {
        if (msg != message) return yk::os::DefaultWindowProcedure(window, msg, wParam, lParam);
        ++not_started_calls;
        not_started_name = pCommBuffer->NotStartedChannel;
        return 0;
      });
  ASSERT_TRUE(registered);
  // Both variables outlive the test, so they are reset here for the case that the test is repeated
  // in one process.
  not_started_calls = 0;
  not_started_name.clear();
  uint32_t panel = yk::os::CreateWindow("TestPanelWindow", "panel");
  ASSERT_NE(panel, 0u);
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  ASSERT_NE(buffer, nullptr);
  // This is how a claim finds the window: it sends to the handle stored in the shared buffer.
  buffer->PanelWindow = panel;

  for (int i = 1; i <= 16; ++i) {
    ASSERT_EQ(Claim("CHANNEL." + std::to_string(i)), 0u) << i;
  }
  // 96 + 16 * 2260 = 36256, so the end has reached the total and no further entry fits.
  EXPECT_EQ(work_.StatusTable->EndOffset, work_.StatusTable->TotalSize);
  EXPECT_EQ(Claim("CHANNEL.17"), rrcE_STATUS_TABLE_FULL);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_STATUS_TABLE_FULL);
  // No message loop runs in this test. The claim sends to a window of its own thread, so the
  // procedure has already run by the time the claim returns.
  EXPECT_EQ(not_started_calls, 1);
  EXPECT_EQ(not_started_name, Name20("CHANNEL.17"));
  EXPECT_EQ(work_.StatusMutexDepth, 0);
  // Cleared before the window is destroyed, so that the buffer never names a window that is gone.
  buffer->PanelWindow = 0;
  yk::os::DestroyWindow(panel);
}

TEST_F(StatusTableTest, IterationSkipsFreeEntries) {
  rrxStatusEntry* second = nullptr;
  ASSERT_EQ(Claim("FIRST"), 0u);
  ASSERT_EQ(Claim("SECOND", rrxCT_SENDER, 1, &second), 0u);
  ASSERT_EQ(Claim("THIRD"), 0u);
  second->InUse = 0;
  EXPECT_EQ(Iterate(), (std::vector<std::string>{Name20("FIRST"), Name20("THIRD")}));
  EXPECT_EQ(work_.Error.ReturnCode, 0u);

  // A freed entry is taken again by the next new channel.
  rrxStatusEntry* reused = nullptr;
  ASSERT_EQ(Claim("FOURTH", rrxCT_SENDER, 1, &reused), 0u);
  EXPECT_EQ(reused, second);
  // Numbers count claims of new channels, not positions: the first three took 124 to 126, so the
  // reused second position gets 127. A repeated claim of the same channel keeps its number.
  EXPECT_EQ(reused->EntryNumber, 127);
}

TEST_F(StatusTableTest, LookUp) {
  ASSERT_EQ(Claim("KNOWN"), 0u);
  rrxStatusHandle* handle = nullptr;
  EXPECT_EQ(rrxAccessStatusEntry(Name20("UNKNOWN").c_str(), &handle, &work_), rrcE_NOT_FOUND);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(work_.Error.ReturnCode, 0u);  // a miss records nothing

  ASSERT_EQ(rrxAccessStatusEntry(Name20("KNOWN").c_str(), &handle, &work_), 0u);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(std::string(handle->EyeCatcher, 4), "RHST");
  EXPECT_EQ(handle->EntryNumber, 124);
  EXPECT_EQ(std::string(handle->ChannelName, 20), Name20("KNOWN"));
  // The claim was this process's, which is no channel process: the
  // evaluation marks it ended.
  EXPECT_EQ(handle->Entry->Status.Running, 0u);
  EXPECT_EQ(handle->Entry->Status.LastCode, rrcE_ABNORMAL_CHANNEL_END);
  EXPECT_EQ(rrxReleaseStatusEntry(handle, &work_), 0u);

  // This handle is a local variable that the library never handed out, so the release has to
  // reject it by its eye catcher before doing anything else with it.
  rrxStatusHandle bogus{};
  std::memcpy(bogus.EyeCatcher, "XXXX", 4);
  EXPECT_EQ(rrxReleaseStatusEntry(&bogus, &work_), rrcE_BAD_PARAMETER);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_BAD_PARAMETER);
}

TEST_F(StatusTableTest, ANestedCallNeitherReleasesTheMutex) {
  ASSERT_EQ(Claim("HELD"), 0u);
  StatusMutexHold hold;
  ASSERT_EQ(hold.Acquire(&work_, 0), 0u);
  EXPECT_EQ(work_.StatusMutexDepth, 1);
  rrxStatusHandle* handle = nullptr;
  ASSERT_EQ(rrxAccessStatusEntry(Name20("HELD").c_str(), &handle, &work_), 0u);
  rrxReleaseStatusEntry(handle, &work_);
  EXPECT_EQ(work_.StatusMutexDepth, 1);
  uint32_t count = 0;
  // Asks the mutex itself, because the depth in the work area could still read 1 after the mutex
  // had been let go.
  EXPECT_EQ(xcsQueryMutexSem(work_.StatusMutex, &count), xecOK);
  EXPECT_EQ(count, 1u);  // still held once, by the outer holder
  hold.Release();
  EXPECT_EQ(work_.StatusMutexDepth, 0);
  EXPECT_EQ(xcsQueryMutexSem(work_.StatusMutex, &count), xecOK);
  EXPECT_EQ(count, 0u);
}

// The count checked in the test above would also be 1 if the nested call took the mutex and
// released it again. Holding it in another thread rules that out, since such a call would have to
// wait.
TEST_F(StatusTableTest, ANestedCallNeitherTakesTheMutex) {
  ASSERT_EQ(Claim("OTHER"), 0u);
  // Another thread holds the status mutex until this one has made its call
  // (or at most 30 seconds): a call that took the mutex would return only
  // after the other thread let go.
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    rrxWorkArea other;
    rrxPrepareWorkArea(&other, -1);
    StatusMutexHold hold;
    ASSERT_EQ(hold.Acquire(&other, 0), 0u);
    held = true;
    yk::testing::WaitUntil([&] { return done.load(); }, std::chrono::seconds(30));
    // Must come before the release. A call that had been blocked could otherwise return and still
    // see the flag set, and the check below would pass wrongly.
    held = false;
    hold.Release();
    rrxReleaseStatusTable(&other);
  });
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return held.load(); }));
  work_.StatusMutexDepth = 1;  // as if this work area held it
  rrxStatusHandle* handle = nullptr;
  EXPECT_EQ(rrxAccessStatusEntry(Name20("OTHER").c_str(), &handle, &work_), 0u);
  // Still true only if the look-up returned while the other thread held the mutex. A look-up that
  // waited would get through after the 30-second limit, find false here and fail instead of
  // hanging.
  EXPECT_TRUE(held.load());
  EXPECT_EQ(work_.StatusMutexDepth, 1);
  done = true;
  holder.join();
  rrxReleaseStatusEntry(handle, &work_);
  // Undoes the pretence, so that the detach in TearDown does not take the mutex for held.
  work_.StatusMutexDepth = 0;
}

TEST_F(StatusTableTest, AClientConnectionClaimLeavesTheTableAlone) {
  rrxStatusEntry* entry = nullptr;
  ASSERT_EQ(Claim("CLIENT", rrxCT_CLIENT_CONNECTION, 1, &entry), 0u);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->EntryLength, 2224);
  EXPECT_EQ(entry->InUse, 1u);
  EXPECT_EQ(entry->Status.LastCode, rrcI_CHANNEL_START);
  EXPECT_EQ(work_.StatusTable, nullptr);  // not even attached
  rrxWorkArea probe;
  rrxPrepareWorkArea(&probe, -1);
  // Attaching without create shows that the claim did not make a table for others either.
  EXPECT_EQ(rrxAccessStatusTable(0, &probe), rrcE_NOT_FOUND);

  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  ASSERT_EQ(Claim("CLIENT", rrxCT_CLIENT_CONNECTION), 0u);
  // The same holds with a table attached: no entry is taken and no number is used up.
  EXPECT_EQ(work_.StatusTable->EndOffset, work_.StatusTable->FirstEntryOffset);
  EXPECT_EQ(work_.StatusTable->EntryCounter, 123);
}

TEST_F(StatusTableTest, NoSecretReachesTheSharedSection) {
  rrxOldChannelDef definition = MakeDefinition("SECRET.CHL", rrxCT_SENDER);
  yk::mca::testing::AddSecrets(&definition);
  rrxStatusEntry* entry = nullptr;
  ASSERT_EQ(rriAddStatusEntry(&definition, 1, &entry, &work_), 0u);
  std::string section(reinterpret_cast<const char*>(Section()), 36768 + 32);
  // Proves that the search looks in the right bytes before the absence of secrets is trusted. The
  // position is 184: 48 to the table, 96 to the first entry, then 36 + 4 within it.
  EXPECT_EQ(section.find("SECRET.CHL"), 48 + 96 + 36 + 4);  // the definition copy is there
  yk::mca::testing::ExpectNoSecretsInTable(&work_);
}

TEST_F(StatusTableTest, ABrokenEntryEndsTheIteration) {
  rrxStatusEntry* second = nullptr;
  ASSERT_EQ(Claim("GOOD"), 0u);
  ASSERT_EQ(Claim("BROKEN", rrxCT_SENDER, 1, &second), 0u);
  ASSERT_EQ(Claim("BEHIND"), 0u);
  std::memcpy(second->EyeCatcher, "JUNK", 4);
  EXPECT_EQ(Iterate(), std::vector<std::string>{Name20("GOOD")});
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_STATUS_TABLE_CORRUPT);
  // The end is cut back to the start of the broken entry, 2356, so the intact entry behind it is
  // lost as well.
  EXPECT_EQ(work_.StatusTable->EndOffset, 96u + 2260);
}

// The second case agrees with itself, its end of 113000000 lying below its total of 135600000, so
// only the real block size exposes it. In the third, 196 is 100 bytes into an entry.
TEST_F(StatusTableTest, AHeaderPointingOutsideTheBlockIsCorruption) {
  ASSERT_EQ(Claim("ONLY"), 0u);
  struct Case {
    const char* name;
    uint32_t end_offset;
    uint32_t total_size;
  } cases[] = {
      {"end beyond the total", 96 + 2 * 2260, 96 + 2260},
      {"total beyond the block", 50000 * 2260, 60000u * 2260},
      {"end between entries", 96 + 100, 36256},
  };
  const uint32_t end = work_.StatusTable->EndOffset, total = work_.StatusTable->TotalSize;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rrxPrepareWorkArea(&work_, -1);
    // Attached while the header is still sound, so that it is the look-up that has to notice the
    // damage.
    ASSERT_EQ(rrxAccessStatusTable(0, &work_), 0u);
    work_.StatusTable->EndOffset = c.end_offset;
    work_.StatusTable->TotalSize = c.total_size;
    rrxStatusHandle* handle = nullptr;
    // The name is in no entry, so the scan cannot succeed on the first entry before the end
    // matters.
    EXPECT_EQ(rrxAccessStatusEntry(Name20("MISSING").c_str(), &handle, &work_),
              rrcE_STATUS_TABLE_CORRUPT);
    EXPECT_EQ(work_.Error.ReturnCode, rrcE_STATUS_TABLE_CORRUPT);
    // The next case attaches again and TearDown detaches, and both need the true values back.
    work_.StatusTable->EndOffset = end;
    work_.StatusTable->TotalSize = total;
  }
}

TEST_F(StatusTableTest, AThreadWithoutARecordOfTheFileMutexOpensIt) {
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  std::thread other([&] {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1);
    ASSERT_EQ(rrxAccessStatusTable(0, &work), 0u);
    // As a thread that attached before the file-mutex block existed.
    ASSERT_EQ(xcsCloseMutexSem(work.FileMutex), xecOK);
    EXPECT_EQ(yk::mca::RequestFileMutex(&work, 0), xecOK);
    EXPECT_EQ(yk::mca::ReleaseFileMutex(&work), xecOK);
    rrxReleaseStatusTable(&work);
  });
  other.join();
}

TEST_F(StatusTableTest, InitialisationFreesEveryEntry) {
  ASSERT_EQ(Claim("A"), 0u);
  ASSERT_EQ(Claim("B"), 0u);
  // Another thread stays attached, so the table outlives the detach that
  // ends the initialisation.
  std::atomic<bool> attached{false};
  std::atomic<bool> done{false};
  std::thread keeper([&] {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1);
    ASSERT_EQ(rrxAccessStatusTable(0, &work), 0u);
    attached = true;
    yk::testing::WaitUntil([&] { return done.load(); }, std::chrono::seconds(30));
    rrxReleaseStatusTable(&work);
  });
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return attached.load(); }));
  ASSERT_NE(CSCtrl, nullptr);
  CSCtrl->ListenerStop = 1;
  // Success is 1 here, unlike the 0 of the other table calls.
  EXPECT_EQ(rrxInitStatusTable(&work_), 1u);
  EXPECT_EQ(work_.StatusTable, nullptr);
  EXPECT_EQ(work_.StatusMutexDepth, 0);
  EXPECT_EQ(CSCtrl->ListenerStop, 0u);
  ASSERT_EQ(rrxAccessStatusTable(0, &work_), 0u);
  // Entries are freed in place: the end stays at 4616, and the walk finds nothing because it skips
  // entries not in use.
  EXPECT_EQ(work_.StatusTable->EndOffset, 96u + 2 * 2260);
  EXPECT_EQ(Iterate(), std::vector<std::string>{});
  done = true;
  keeper.join();
}

TEST_F(StatusTableTest, TheChannelWindowOfThisProcess) {
  static const bool registered = yk::os::RegisterWindowClass("zykChannelWindowClass", yk::os::DefaultWindowProcedure);
  ASSERT_TRUE(registered);
  EXPECT_EQ(rrxWinChannelStatus(1), 0u);  // no channel window yet: nothing posted
  uint32_t window = yk::os::CreateWindow("zykChannelWindowClass", "channel");
  ASSERT_NE(window, 0u);
  uint32_t self = static_cast<uint32_t>(yk::os::CurrentPid());
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", self), window);
  // Process id 0 matches a window of any process.
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), window);
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", self + 1), 0u);
  EXPECT_EQ(rrxGetHwndFromClass("ZYKCHANNELWINDOWCLASS", self), 0u);  // compared exactly

  // The result is 0 with or without a window, so only the message queue shows that something was
  // posted.
  EXPECT_EQ(rrxWinChannelStatus(1), 0u);
  yk::os::WindowMessage message;
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return yk::os::PeekMessage(&message); }));
  EXPECT_EQ(message.window, window);
  EXPECT_EQ(message.message, 0x1405u);
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_EQ(message.lParam, 0);
  EXPECT_FALSE(yk::os::PeekMessage(&message));  // one post only
  yk::os::DestroyWindow(window);
}

TEST_F(StatusTableTest, InitiatorCheck) {
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  // The initiator slots begin directly behind the table header.
  rrxInitiatorSlot* slot = reinterpret_cast<rrxInitiatorSlot*>(work_.StatusTable + 1);
  rrxInitiatorSlot* found = nullptr;
  // Starts at a value that is neither result, to show that the call sets the flag even when it
  // finds no slot.
  int32_t flag = 5;
  EXPECT_EQ(rriCheckInitiators(&found, 100, &flag, &work_), 0u);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(flag, 0);

  std::memcpy(slot->QueueName, "INIT.Q", 6);
  slot->LastPutTime = 104;
  EXPECT_EQ(rriCheckInitiators(&found, 100, &flag, &work_), 0u);
  EXPECT_EQ(found, slot);
  EXPECT_EQ(flag, 0);
  // The flag turns at a difference of 5 from the time passed in: 104 - 100 = 4 leaves it 0, and
  // 105 - 100 = 5 sets it. The slot is returned in both cases.
  slot->LastPutTime = 105;
  EXPECT_EQ(rriCheckInitiators(&found, 100, &flag, &work_), 0u);
  EXPECT_EQ(found, slot);
  EXPECT_EQ(flag, 1);
}

}  // namespace
