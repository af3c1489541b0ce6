// The product key as every call opens it, the settings and status values,
// the password and the status buffer's words.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "lib/api/daemon_status.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/common/trace/trace_client.h"
#include "lib/config/config_store.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/installation.h"
#include "lib/os/registry.h"
#include "yk/ykapi.h"

namespace yk::config::testing {
namespace {

namespace fs = std::filesystem;

using SettingsTest = ConfigTest;

// Each of the three lists keeps two values: how many records it holds and the highest slot given
// so far. They part ways after a delete, because a freed slot is not given out again.
const char* const kCounters[] = {"NumberOfQueueManagers", "LastQueueManagerIndex", "NumberOfChannelGroups",
                                 "LastChannelGroupIndex", "NumberOfConnections",   "LastConnectionIndex"};

TEST_F(SettingsTest, TheFirstCallSetsUpAFreshInstallationOnce) {
  EXPECT_EQ(Dword("NewInstall"), 1u);
  for (const char* counter : kCounters) EXPECT_FALSE(Dword(counter)) << counter;
  EXPECT_FALSE(fs::exists(home() + "/QMGRS"));

  // A plain read is enough to trigger the setup. The refresh rate is not among the defaults the
  // setup writes, so it still reads 0 afterwards, unlike the channel log size, which becomes 100.
  EXPECT_EQ(ZYKURegGetRefreshRate(0), 0u);  // never written
  for (const char* counter : kCounters) EXPECT_EQ(Dword(counter), 0u) << counter;
  EXPECT_EQ(Dword("ActiveConnection"), 1u);
  EXPECT_EQ(Dword("ChannelLogSize"), 100u);
  EXPECT_EQ(Dword("NewInstall"), 0u);
  struct stat st;
  // lstat does not follow a symbolic link, so a link that points to a directory would fail the
  // S_ISDIR check below.
  ASSERT_EQ(lstat((home() + "/QMGRS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits and leaves the permissions: 0700 gives the owner full access
  // and nobody else any.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Later calls take the ordinary path.
  EXPECT_EQ(ZYKURegSetChannelLogSize(0, 7), 0);
  // Reading 7 and not 100 shows that the setup did not run again and write its default over the
  // new value.
  EXPECT_EQ(ZYKURegGetChannelLogSize(0), 7u);
}

TEST_F(SettingsTest, AReinstallKeepsTheRecordsAndAnExistingQMGRS) {
  const uint16_t index = AddQMgr("QM1");
  // Setting the flag back to 1 makes the next call run the first-run setup again, this time over a
  // list that already holds QM1 in slot 1. Zeroing the counters now would lose track of that
  // record.
  ASSERT_EQ(Key().SetDword("NewInstall", 1), os::RegStatus::Ok);
  uint16_t count = 0;
  EXPECT_EQ(ZYKURegGetNoOfQueueManagers(0, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Dword("LastQueueManagerIndex"), 1u);
  EXPECT_EQ(Dword("NewInstall"), 0u);
  // Name is a fixed field of 48 bytes, so the length is given explicitly and the whole field is
  // compared, not just the text up to a terminator.
  EXPECT_EQ(std::string(QMgrAt(index).Name, 48), Field("QM1"));
}

TEST_F(SettingsTest, AFileNamedQMGRSKeepsTheFirstRunPendingUntilTheWayIsFree) {
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the next call looks for the folder.
  std::ofstream(home() + "/QMGRS") << "in the way";
  EXPECT_EQ(ZYKURegSetRefreshRate(0, 5000), 0);  // the key is usable all the same
  EXPECT_EQ(ZYKURegGetRefreshRate(0), 5000u);
  // The flag stays at 1 although the counters have been written. That is what makes a later call
  // try the folder again.
  EXPECT_EQ(Dword("NewInstall"), 1u);
  EXPECT_EQ(Dword("NumberOfQueueManagers"), 0u);
  QueueManagerRecord record = QMgrRequest("QM1");
  // Queue managers have their folders below QMGRS, so this call fails while the file blocks the
  // way, even though plain settings can be stored.
  EXPECT_EQ(ZYKURegAddQueueManager(0, &record), 5);

  fs::remove(home() + "/QMGRS");
  // The same harmless read now completes the pending setup, and the rate stored in the meantime
  // survives it.
  EXPECT_EQ(ZYKURegGetRefreshRate(0), 5000u);
  EXPECT_EQ(Dword("NewInstall"), 0u);
  EXPECT_TRUE(fs::is_directory(home() + "/QMGRS"));
}

// Without the product key every export answers its failure and nothing is
// made: no key, no value, no folder, no out-parameter touched.
TEST_F(SettingsTest, WithoutTheProductKeyEveryCallFailsAndCreatesNothing) {
  // Opening the key first proves that it was there, so the deletion below really takes something
  // away.
  ASSERT_TRUE(Key());
  ASSERT_EQ(os::RegistryKey::DeleteKey(os::kProductKey), os::RegStatus::Ok);
  const std::string qm = Field("QM1");
  const std::string group = Field("G1");
  // The exports return different integer types; wrapping each in a function that returns long lets
  // one table hold them all, with the call's name for the failure message.
  struct Case {
    const char* call;
    std::function<long()> run;
    long expected;
  };
  // 77 is a marker that none of the calls is expected to write, so any change to an out-parameter
  // shows up.
  uint16_t out16 = 77;
  uint32_t out32 = 77;
  QueueManagerRecord qmgr = QMgrRequest("QM1");
  ChannelGroupRecord cg = GroupRequest("G1", "QM1");
  ConnectionRecord cn = ConnectionRequest("C1", "QM1");
  char password[12];
  // The buffer starts non-empty so that the final check can tell a path call that cleared it from
  // one that left it alone.
  char buffer[300] = "x";
  // The expected answer depends on the kind of call. Those that report a status give 8, and the
  // two path calls give 2. Getters that return their value directly give 0, as does the password
  // getter, for which 0 means no password. The calls of the soft-delete transaction also give 0:
  // without a store they leave early with kDone, so their result does not reveal that nothing was
  // done.
  const std::vector<Case> cases = {
      {"SetActiveConnectionIndex", [] { return ZYKURegSetActiveConnectionIndex(0, 2); }, 8},
      {"SetRefreshRate", [] { return ZYKURegSetRefreshRate(0, 2); }, 8},
      {"GetActiveQueueManagerIndex", [&] { return ZYKURegGetActiveQueueManagerIndex(0, &out16); }, 8},
      {"GetStatusIcon", [&] { return ZYKURegGetStatusIcon(0, &out32); }, 8},
      {"GetActiveConnectionStatus", [] { return ZYKURegGetActiveConnectionStatus(0); }, 0},
      {"GetChannelLogSize", [] { return ZYKURegGetChannelLogSize(0); }, 0},
      {"IsCmdServerActive", [] { return ZYKURegIsCmdServerActive(0); }, 0},
      {"GetAdminPassword", [&] { return ZYKURegGetAdminPassword(0, password); }, 0},
      {"SetPassword", [] { return ZYKURegSetPassword(0, "SECRETSECRET"); }, 8},
      {"IniGetBinaryPath", [&] { return ZYKUIniGetBinaryPath(0, buffer, sizeof buffer); }, 2},
      {"GetNoOfQueueManagers", [&] { return ZYKURegGetNoOfQueueManagers(0, &out16); }, 8},
      {"AddQueueManager", [&] { return ZYKURegAddQueueManager(0, &qmgr); }, 8},
      {"GetQueueManagerIndex", [&] { return ZYKURegGetQueueManagerIndex(0, qm.c_str(), &out16); }, 8},
      {"GetNextQueueManager", [&] { return ZYKURegGetNextQueueManager(0, &out16, &qmgr); }, 8},
      {"UpdateQueueManager", [&] { return ZYKURegUpdateQueueManager(0, 1, &qmgr); }, 8},
      {"DeleteQueueManager", [] { return ZYKURegDeleteQueueManager(0, 1, 1); }, 8},
      {"IniGetQueueManagerPath", [&] { return ZYKUIniGetQueueManagerPath(0, qm.c_str(), buffer, 300); }, 2},
      {"GetNoOfChannelGroups", [&] { return ZYKURegGetNoOfChannelGroups(0, qm.c_str(), &out16); }, 8},
      {"AddChannelGroup", [&] { return ZYKURegAddChannelGroup(0, &cg); }, 8},
      {"GetChannelGroupIndex",
       [&] { return ZYKURegGetChannelGroupIndex(0, qm.c_str(), group.c_str(), &out16); }, 8},
      {"DeleteChannelGroup", [] { return ZYKURegDeleteChannelGroup(0, 1, 0); }, 8},
      {"DeleteChannelFromChannelGroup",
       [] { return ZYKURegDeleteChannelFromChannelGroup(0, 1, "CHANNEL             "); }, 8},
      {"GetNoOfConnections", [&] { return ZYKURegGetNoOfConnections(0, &out16); }, 8},
      {"AddConnection", [&] { return ZYKURegAddConnection(0, &cn); }, 8},
      {"DeleteConnection", [] { return ZYKURegDeleteConnection(0, 1, 1); }, 8},
      {"RemoveAutostartFromAllConnections", [] { return ZYKURegRemoveAutostartFromAllConnections(0); }, 0},
      {"DeleteMarkedComponents", [] { return ZYKURegDeleteMarkedComponents(0); }, 0},
      {"ResetOldComponentIndices", [] { return ZYKURegResetOldComponentIndices(0); }, 0},
      {"UnmarkDeletedComponents", [] { return ZYKURegUnmarkDeletedComponents(0); }, 0},
      {"RestoreOldComponentIndices", [] { return ZYKURegRestoreOldComponentIndices(0); }, 0},
  };
  for (const Case& c : cases) {
    // The markers are set anew for each case, so a stray write is reported against the call that
    // made it and not against those after it.
    out16 = 77;
    out32 = 77;
    EXPECT_EQ(c.run(), c.expected) << c.call;
    EXPECT_EQ(out16, 77) << c.call;
    EXPECT_EQ(out32, 77u) << c.call;
  }
  // The password is the exception among the out-parameters: on failure it is still filled with 12
  // blanks, so the caller never reads uninitialised bytes.
  EXPECT_EQ(std::string(password, 12), std::string(12, ' '));
  EXPECT_STREQ(buffer, "");
  // Open is used here because it must not bring the key back; this checks that none of the calls
  // above recreated it.
  EXPECT_FALSE(os::RegistryKey::Open(os::kProductKey));
  EXPECT_FALSE(fs::exists(home() + "/QMGRS"));
}

TEST_F(SettingsTest, SettersAndGettersKeepTheirValues) {
  // Each row ties the stored value's name to its setter and getter, adapted to common signatures
  // so that one loop can drive 16-bit and 32-bit calls alike.
  struct Pair {
    const char* value;
    std::function<uint16_t(uint32_t)> set;
    std::function<uint32_t()> get;
  };
  // The local starts at 99 and a failed call yields 0xdead, so neither an untouched out-parameter
  // nor an error can pass for the 0 or 1 that the loop expects.
  auto get16 = [](uint16_t (*call)(uint32_t, uint16_t*)) {
    return [call] {
      uint16_t v = 99;
      return call(0, &v) == 0 ? uint32_t{v} : 0xdeadu;
    };
  };
  auto get32 = [](uint16_t (*call)(uint32_t, uint32_t*)) {
    return [call] {
      uint32_t v = 99;
      return call(0, &v) == 0 ? v : 0xdeadu;
    };
  };
  auto set16 = [](uint16_t (*call)(uint32_t, uint16_t)) {
    return [call](uint32_t v) { return call(0, static_cast<uint16_t>(v)); };
  };
  auto set32 = [](uint16_t (*call)(uint32_t, uint32_t)) { return [call](uint32_t v) { return call(0, v); }; };
  const std::vector<Pair> pairs = {
      {"ActiveConnection", set16(ZYKURegSetActiveConnectionIndex), get16(ZYKURegGetActiveConnectionIndex)},
      {"ConnectionToStart", set16(ZYKURegSetConnectionIndexToStart), get16(ZYKURegGetConnectionIndexToStart)},
      {"ActiveQueueManager", set16(ZYKURegSetActiveQueueManagerIndex), get16(ZYKURegGetActiveQueueManagerIndex)},
      {"ActiveConnectionStatus", set16(ZYKURegSetActiveConnectionStatus),
       [] { return uint32_t{ZYKURegGetActiveConnectionStatus(0)}; }},
      {"ActiveQueueManagerStatus", set16(ZYKURegSetActiveQueueManagerStatus),
       [] { return uint32_t{ZYKURegGetActiveQueueManagerStatus(0)}; }},
      {"ActiveChannelGroupStatus", set16(ZYKURegSetActiveChannelGroupStatus),
       [] { return uint32_t{ZYKURegGetActiveChannelGroupStatus(0)}; }},
      {"ActivePhoneEntryStatus", set16(ZYKURegSetActivePhoneEntryStatus),
       [] { return uint32_t{ZYKURegGetActivePhoneEntryStatus(0)}; }},
      {"CmdServerActive", set32(ZYKURegSetCmdServerActive),
       [] { return static_cast<uint32_t>(ZYKURegIsCmdServerActive(0)); }},
      {"RefreshRate", set32(ZYKURegSetRefreshRate), [] { return ZYKURegGetRefreshRate(0); }},
      {"ShowConnection", set32(ZYKURegSetPromptConn), get32(ZYKURegGetPromptConn)},
      {"ShowSmallIcons", set32(ZYKURegSetSmallIcons), get32(ZYKURegGetSmallIcons)},
      {"ShowStatusIcon", set32(ZYKURegSetStatusIcon), get32(ZYKURegGetStatusIcon)},
      {"EnableLANVerify", set32(ZYKURegSetEnableRemoteVerify), get32(ZYKURegGetEnableRemoteVerify)},
      {"ChannelLogSize", set32(ZYKURegSetChannelLogSize), [] { return ZYKURegGetChannelLogSize(0); }},
      {"Conn_Handle", set32(ZYKURegSetQMgrConnectionHandle), [] { return ZYKURegGetQMgrConnectionHandle(0); }},
  };
  ZYKURegGetRefreshRate(0);  // first run done
  for (const Pair& p : pairs) {
    // These two get defaults of 1 and 100 from the first-run setup, so they are never missing at
    // this point and cannot read 0.
    if (std::string(p.value) != "ActiveConnection" && std::string(p.value) != "ChannelLogSize") {
      EXPECT_EQ(p.get(), 0u) << p.value << " missing reads 0";
    }
    EXPECT_EQ(p.set(1), 0) << p.value;
    EXPECT_EQ(p.get(), 1u) << p.value;
    // The stored value is also read by name, past the getter. A setter and getter that agreed on a
    // wrong name would pass the check above but fail here.
    EXPECT_EQ(Dword(p.value), 1u) << p.value;
  }
  // A 16-bit value is the low half of what is stored.
  ASSERT_EQ(Key().SetDword("ActiveQueueManager", 0x10005), os::RegStatus::Ok);
  uint16_t active = 0;
  EXPECT_EQ(ZYKURegGetActiveQueueManagerIndex(0, &active), 0);
  // 0x10005 is 65541; without its upper half, 0x10000, it leaves 5.
  EXPECT_EQ(active, 5);
  // The status icon reads the value its own setter writes.
  ZYKURegSetStatusIcon(0, 1);
  // The loop left both switches at 1. Giving them different values means a getter that read
  // ShowSmallIcons by mistake would answer 0 and not 1.
  ZYKURegSetSmallIcons(0, 0);
  uint32_t icon = 0;
  EXPECT_EQ(ZYKURegGetStatusIcon(0, &icon), 0);
  EXPECT_EQ(icon, 1u);
}

TEST_F(SettingsTest, BinaryPathIsBaseDirOrNothing) {
  char buffer[300];
  EXPECT_EQ(ZYKUIniGetBinaryPath(0, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), home() + "/");
  // The two extra bytes are the added slash and the terminating null. For a home of 6 characters,
  // such as "/tmp/a", the result takes 7 characters and needs a buffer of 8.
  const uint16_t exact = static_cast<uint16_t>(home().size() + 2);
  EXPECT_EQ(ZYKUIniGetBinaryPath(0, buffer, exact), 0);
  // One byte too few gives an empty string, not a path cut short that a caller might go on to use.
  EXPECT_EQ(ZYKUIniGetBinaryPath(0, buffer, exact - 1), 2);
  EXPECT_STREQ(buffer, "");
}

// Binary mode and raw buffer iterators keep null bytes and white space, which the command line
// check below depends on. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PasswordTest : public ConfigTest {
 protected:
  // This also runs after the tests that never start the collector. It is stopped before the base
  // fixture takes its own set-up apart.
  void TearDown() override {
    collector_.Stop();
    ConfigTest::TearDown();
  }
  // Folds the return value and the 12 bytes into one string, so a single comparison checks both:
  // "none:" and 12 blanks for no password, the bare text otherwise. The field has no terminator,
  // hence the explicit length.
  static std::string Password() {
    char password[12] = {'x'};
    const int32_t read = ZYKURegGetAdminPassword(0, password);
    return (read ? "" : "none:") + std::string(password, 12);
  }
  yk::trace::testing::TestCollector collector_;
};

TEST_F(PasswordTest, IsStoredSealedAndReadBack) {
  EXPECT_EQ(Password(), "none:" + std::string(12, ' '));
  EXPECT_EQ(ZYKURegSetPassword(0, "Open Sesame!"), 0);
  const auto stored = Key().QueryValue("Password");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, os::RegType::Binary);
  EXPECT_EQ(stored->bytes.find("Sesame"), std::string::npos);
  // The length matters as well as the content, because a value of exactly 12 bytes that is not
  // sealed is taken as the password itself.
  EXPECT_GT(stored->bytes.size(), 12u);
  EXPECT_EQ(Password(), "Open Sesame!");
  struct stat st;
  ASSERT_EQ(lstat((home() + "/protection.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A value of 12 bytes that is not sealed is the password as it stands.
  ASSERT_EQ(Key().SetBinary("Password", "PLAINPASSWRD"), os::RegStatus::Ok);
  EXPECT_EQ(Password(), "PLAINPASSWRD");
  // A sealed value that does not open reads as none.
  std::string broken = stored->bytes;
  // One flipped bit is enough to make the whole value unreadable; the caller gets blanks, not a
  // partly garbled password.
  broken[20] ^= 1;
  ASSERT_EQ(Key().SetBinary("Password", broken), os::RegStatus::Ok);
  EXPECT_EQ(Password(), "none:" + std::string(12, ' '));
}

TEST_F(PasswordTest, AnotherInstallationsSealedPasswordDoesNotOpen) {
  ASSERT_EQ(ZYKURegSetPassword(0, "OTHERSECRET "), 0);
  const std::string sealed = Key().QueryValue("Password")->bytes;
  const std::string other = home() + "/other";
  // The changed variable takes effect through ReloadInstallation, so the two calls belong
  // together, here and on the way back.
  setenv("YKHOME", other.c_str(), 1);
  os::ReloadInstallation();
  ASSERT_EQ(Key().SetBinary("Password", sealed), os::RegStatus::Ok);
  EXPECT_EQ(Password(), "none:" + std::string(12, ' '));
  // Back in the first installation the same sealed bytes open again, which shows that the failure
  // came from the change of installation and not from the value. It also leaves the environment as
  // the fixture's teardown expects it.
  setenv("YKHOME", home().c_str(), 1);
  os::ReloadInstallation();
  EXPECT_EQ(Password(), "OTHERSECRET ");
}

TEST_F(PasswordTest, NoTraceLineShowsIt) {
  ASSERT_TRUE(collector_.Start());
  static const char kPoints[16][20] = {"~General"};
  uint32_t handle = 0;
  KvrtTrcInit("Config Test", kPoints, 1, 0, &handle);
  // The other tests pass 0 as the handle. Stopping here on 0 keeps the search for the password
  // from passing merely because nothing was traced.
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(ZYKURegSetPassword(handle, "TRACEDSECRET"), 0);
  char password[12];
  EXPECT_EQ(ZYKURegGetAdminPassword(handle, password), 1);
  EXPECT_EQ(std::string(password, 12), "TRACEDSECRET");
  // Trace records arrive with a delay. The getter is the last call made with this handle, so its
  // leaving line is the one to wait for before the lines are searched.
  ASSERT_TRUE(collector_.WaitForRecords([](const auto& records) {
    for (const auto& record : records) {
      if (yk::trace::testing::TextOf(record).find("leaving ZYKURegGetAdminPassword") != std::string::npos) return true;
    }
    return false;
  }));
  bool entered = false;
  for (const std::string& line : collector_.Lines()) {
    // Searching for part of the password also catches a line that shows it cut short.
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    // Seeing the setter's entry line proves that the calls were traced; with no lines at all, the
    // check above would pass without testing anything.
    entered = entered || line == "into    ZYKURegSetPassword";
  }
  EXPECT_TRUE(entered);
  KvrtTrcTerm("Config Test", &handle);
}

TEST_F(SettingsTest, ThePanelWindowIsKeptInTheStatusBuffer) {
  uint32_t window = 5;
  EXPECT_EQ(ZYKUSetPropertiesDlgWindowHandle(0, 0x1234), 0);
  EXPECT_EQ(ZYKUGetPropertiesDlgWindowHandle(0, &window), 0);
  EXPECT_EQ(window, 0x1234u);
  // Reading the field directly confirms that the window went into the buffer and was not just
  // remembered by the two calls.
  EXPECT_EQ(pCommBuffer->PanelWindow, 0x1234u);
  EXPECT_EQ(ZYKUIsListenerActive(0), 0u);
  pCommBuffer->ListenerActive = 1;
  EXPECT_EQ(ZYKUIsListenerActive(0), 1u);
  // A daemon that is not running does not count as active, whatever its
  // flags say.
  pCommBuffer->DaemonActive = 1;
  pCommBuffer->QMgrActive = 1;
  // 0x7ffffff0 is 2147483632, far above the highest process id Linux gives out (4194304), so no
  // running process can match it by chance.
  pCommBuffer->DaemonPid = 0x7ffffff0;
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
  EXPECT_EQ(ZYKUIsQueueManagerActive(0), 0u);
  yk::ipc::CloseCommBuffer();
}

TEST_F(SettingsTest, StartDaemonRunsTheDaemonWithTheFullNameInBaseDir) {
  ASSERT_NE(yk::ipc::OpenCommBuffer(), nullptr);
  const std::string name = Field("QM1");
  EXPECT_EQ(ZYKUStartDaemon(0, name.c_str()), 1);
  EXPECT_EQ(ZYKUIsDaemonActive(0), 1u);
  const uint32_t pid = yk::api::ActiveDaemonPid();
  // 0 stands for no running daemon, and the paths below need a real process id.
  ASSERT_NE(pid, 0u);
  const std::string proc = "/proc/" + std::to_string(pid);
  // Linux lists the arguments in cmdline with a null byte after each one: the program path, then
  // the queue manager's full-width name. The first null is built as a one-character string because
  // the literal "\0" would append nothing.
  EXPECT_EQ(ReadFile(proc + "/cmdline"), yk::testing::ProgramDir() + "/ykdaemon" + std::string(1, '\0') + name + '\0');
  EXPECT_EQ(fs::read_symlink(proc + "/cwd").string(), home());
  int32_t cc = -1, rc = -1;
  // The stop comes after the /proc checks, since those entries vanish with the process. The wait
  // below then makes sure the daemon does not outlive the test.
  lpiStopQM(name.c_str(), 0, &cc, &rc);
  EXPECT_TRUE(yk::testing::WaitUntil([] { return yk::api::ActiveDaemonPid() == 0; }));
  yk::ipc::CloseCommBuffer();
}

}  // namespace
}  // namespace yk::config::testing
