// Definition-file runs whose process is killed (SIGKILL) at a named point:
// after the save, in the middle of the sections, before and during the
// commit, during a discard. Each case runs the real run in a process of
// its own, kills it there, has another process use the library, and then
// compares the registry byte for byte with what it held before the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "lib/api/daemon_status.h"
#include "lib/config/config_store.h"
#include "lib/config/messages.h"
#include "lib/config/run_journal.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/process.h"
#include "yk/ykcfg.h"

namespace yk::config::testing {
namespace {

constexpr int kNewConnections = 200;
constexpr int kKilled = 128 + SIGKILL;

const char* kill_point = "";
int kill_at = 0;

void KillAtPoint(const char* point) {
  static int passed = 0;
  if (std::strcmp(point, kill_point) == 0 && ++passed == kill_at) std::raise(SIGKILL);
}

// A whole run of the file argv[1] with the log argv[2], ended by argv[5]
// ("commit" or "discard"); the process kills itself at the argv[4]th pass
// of the point argv[3].
YK_CHILD_ROLE(definition_run) {
  if (argc != 6) return 2;
  kill_point = argv[3];
  kill_at = std::atoi(argv[4]);
  SetRunPointHookForTests(KillAtPoint);
  const FakeLanguage language;
  YkdWorkArea work;
  ZYKUSaveYKDConfig(0, &work);
  uint16_t sections = 0;
  ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, argv[1], argv[2], &sections);
  if (std::strcmp(argv[5], "commit") == 0) {
    ZYKUCommitYKDChanges(0, &work);
  } else {
    ZYKUDiscardYKDChanges(0, &work, &language, 0, argv[2]);
  }
  return 0;
}

// A run of the file argv[1] with the log argv[2] that, once processed,
// makes the file argv[3] and waits for the file argv[4] before it commits.
YK_CHILD_ROLE(waiting_run) {
  if (argc != 5) return 2;
  const FakeLanguage language;
  YkdWorkArea work;
  ZYKUSaveYKDConfig(0, &work);
  uint16_t sections = 0;
  ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, argv[1], argv[2], &sections);
  std::ofstream(argv[3]) << "processed";
  if (!yk::testing::WaitUntil([&] { return std::filesystem::exists(argv[4]); }, std::chrono::seconds(120))) return 3;
  ZYKUCommitYKDChanges(0, &work);
  return 0;
}

// A whole run of the file argv[1] with the log argv[2], committed; makes
// the file argv[3] when it has to wait for another process's open run.
YK_CHILD_ROLE(second_run) {
  if (argc != 4) return 2;
  static std::string waiting;
  waiting = argv[3];
  SetRunPointHookForTests([](const char* point) {
    if (std::strcmp(point, "run-turn-awaited") == 0) std::ofstream(waiting) << "waiting";
  });
  const FakeLanguage language;
  YkdWorkArea work;
  ZYKUSaveYKDConfig(0, &work);
  uint16_t sections = 0;
  const int32_t result = ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, argv[1], argv[2], &sections);
  ZYKUCommitYKDChanges(0, &work);
  return result == 0 ? 0 : 1;
}

// Adds the connection argv[1] of QM1 and removes the connection argv[2].
YK_CHILD_ROLE(change_connections) {
  if (argc != 3) return 2;
  RegisterConnection(argv[1], "QM1");
  return ZYKUDeleteConn(0, Field(argv[2]).c_str(), nullptr, nullptr, 0, 1) == 1 ? 0 : 1;
}

// The next use of the library: one call that reads.
YK_CHILD_ROLE(count_connections) {
  uint16_t count = 0;
  return ZYKURegGetNoOfConnections(0, &count) == 0 ? 0 : 1;
}

// Every key and value of the registry: "key|name" to type and bytes.
std::map<std::string, std::string> WholeRegistry() {
  std::map<std::string, std::string> all;
  std::vector<std::string> keys = {""};
  while (!keys.empty()) {
    const std::string path = keys.back();
    keys.pop_back();
    const auto key = os::RegistryKey::Open(path);
    for (const std::string& name : key.EnumValues()) {
      const auto value = key.QueryValue(name);
      all[path + "|" + name] = std::to_string(static_cast<uint32_t>(value->type)) + ":" + value->bytes;
    }
    for (const std::string& sub : key.EnumSubkeys()) keys.push_back(path.empty() ? sub : path + "\\" + sub);
  }
  return all;
}

std::set<std::string> FolderNames(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.insert(entry.path().filename());
  return names;
}

struct KillCase {
  const char* name;
  const char* point;
  int at;
  const char* end;
  bool kept;       // the run is kept whole; else the installation is as before it
  bool logged;     // the run had opened its log when it was killed
};

void PrintTo(const KillCase& row, std::ostream* out) { *out << row.name; }

class DefinitionRunProcessTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    AddQMgr("QM1");
    AddQMgr("QM2");
    AddGroup("G1", "QM1");
    const uint16_t first = AddConnection("A", "QM1", "G1");
    AddConnection("B", "QM1");
    AddConnection("D", "QM1");
    MakeConnectionToStart(first);
    ASSERT_EQ(ZYKURegSetRefreshRate(0, 30000), 0);
    ASSERT_EQ(ZYKURegSetPassword(0, "secret      "), 0);
    ASSERT_FALSE(HasValue("ShowSmallIcons"));

    std::string text =
        "[Process]\nRefreshRate=60\nShowIcon=NO\nUseSmallIcons=YES\nPassword=other\nChannelLogSize=7\n"
        "[Component_1]\nComponentType=QUEUEMANAGER\nName=QM2\nDelete=YES\nConfirmDelete=YES\n"
        "[Component_2]\nComponentType=CHANNELGROUP\nName=G2\nQueueManagerName=QM1\nStartListener=YES\n"
        "[Component_3]\nComponentType=CONNECTION\nName=B\nQueueManagerName=QM1\nReplace=YES\nAutostart=YES\n"
        "[Component_4]\nComponentType=CONNECTION\nName=D\nDelete=YES\nConfirmDelete=YES\n";
    for (int n = 1; n <= kNewConnections; ++n) {
      text += "[Component_" + std::to_string(n + 4) + "]\nComponentType=CONNECTION\nName=C" + std::to_string(n) +
              "\nQueueManagerName=QM1\n" + (n % 50 == 0 ? "Autostart=YES\n" : "");
    }
    std::ofstream(file(), std::ios::binary) << text;
  }

  std::string JournalPath() const { return home() + "/definition-run.journal"; }
  // The next use of the library sets the journal aside and changes nothing.
  void ExpectTheNextUseSetsTheJournalAside() {
    const auto after_run = WholeRegistry();
    auto use = yk::testing::Child::StartRole("count_connections");
    ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
    EXPECT_EQ(WholeRegistry(), after_run);
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    EXPECT_TRUE(std::filesystem::exists(JournalPath() + ".damaged"));
  }
  std::string QMgrs() const { return home() + "/QMGRS"; }

  std::string file() const { return home() + "/run.ykd"; }
  std::string log() const { return home() + "/run.log"; }
};

class DefinitionKillTest : public DefinitionRunProcessTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(DefinitionKillTest, AKilledRunIsDiscardedWholeAtTheNextUseAndACommittedOneStaysWhole) {
  const KillCase& row = GetParam();
  const auto before = WholeRegistry();
  const auto folders_before = FolderNames(QMgrs());

  auto run = yk::testing::Child::StartRole("definition_run",
                                           {file(), log(), row.point, std::to_string(row.at), row.end});
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), std::string(row.point) == "none" ? 0 : kKilled);
  if (std::string(row.point) == "section") {
    // What the fault left: the killed run's records stay until the next use.
    EXPECT_NE(WholeRegistry(), before);
    EXPECT_TRUE(std::filesystem::exists(JournalPath()));
  }

  auto use = yk::testing::Child::StartRole("count_connections");
  ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
  EXPECT_FALSE(std::filesystem::exists(JournalPath()));
  const auto lines = LogLines(log());
  const bool discarded_logged = lines.size() >= 6 && lines[lines.size() - 3] == "  " + Shown(9029, {file()}) &&
                                lines.back() == std::string(80, '_');

  if (!row.kept) {
    EXPECT_EQ(WholeRegistry(), before);
    EXPECT_EQ(FolderNames(QMgrs()), folders_before);
    EXPECT_EQ(discarded_logged, row.logged);
    return;
  }
  EXPECT_FALSE(discarded_logged);
  // Whole: every section's effect is there and nothing is left marked.
  uint16_t count = 0;
  ASSERT_EQ(ZYKURegGetNoOfConnections(0, &count), 0);
  EXPECT_EQ(count, 2 + kNewConnections);
  for (int n = 1; n <= kNewConnections; ++n) {
    EXPECT_EQ(ZYKUDoesConnExist(0, Field("C" + std::to_string(n)).c_str()), 1) << n;
  }
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("D").c_str()), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM2").c_str()), 0);
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("QM1").c_str(), Field("G2").c_str()), 1);
  EXPECT_EQ(FolderNames(QMgrs()).size(), folders_before.size() - 1);
  uint16_t cursor = 0;
  ConnectionRecord connection{};
  int autostart = 0;
  while (ZYKURegGetNextCN(0, &cursor, &connection, 1) == 0) {
    EXPECT_EQ(connection.Deleted, 0u) << Trimmed(connection.Name);
    autostart += connection.Autostart != 0 ? 1 : 0;
  }
  EXPECT_EQ(autostart, 1);
  EXPECT_EQ(ConnectionAt(static_cast<uint16_t>(Dword("LastConnectionIndex").value_or(0))).Autostart, 1u);
  EXPECT_EQ(Dword("RefreshRate"), 60000u);
  EXPECT_EQ(Dword("ShowSmallIcons"), 1u);
  EXPECT_EQ(Dword("ChannelLogSize"), 7u);
}

// Killed before it had a log, the run is named in the log of the next run
// of the process that discarded it.
TEST_F(DefinitionRunProcessTest, AnUnfinishedRunWithoutALogIsNamedInTheNextRunsLog) {
  const auto before = WholeRegistry();
  auto run = yk::testing::Child::StartRole("definition_run", {file(), log(), "saved", "1", "commit"});
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
  const std::string empty = home() + "/empty.ykd";
  std::ofstream(empty) << "";
  const std::string next_log = home() + "/next.log";
  auto next = yk::testing::Child::StartRole("definition_run", {empty, next_log, "none", "0", "discard"});
  ASSERT_EQ(next.Wait(std::chrono::seconds(120)), 0);
  EXPECT_EQ(WholeRegistry(), before);
  const auto lines = LogLines(next_log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "  " + Shown(9029, {""}));
  EXPECT_FALSE(std::filesystem::exists(log()));
}

// A run killed while its queue-manager create has the daemon it started
// running: the restore ends that daemon, then removes the folder.
TEST_F(DefinitionRunProcessTest, TheDaemonAKilledRunStartedIsEndedByTheRestore) {
  const auto before = WholeRegistry();
  const auto folders_before = FolderNames(QMgrs());
  const std::string creates = home() + "/creates.ykd";
  std::ofstream(creates) << "[Component_1]\nComponentType=QUEUEMANAGER\nName=QMK\n";
  auto run = yk::testing::Child::StartRole("definition_run", {creates, log(), "queue-manager-started", "1", "commit"});
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
  const os::ProcessId daemon = os::ProcessFromPid(static_cast<int32_t>(api::ActiveDaemonPid()));
  ASSERT_TRUE(daemon) << "the killed run left no daemon running";

  auto use = yk::testing::Child::StartRole("count_connections");
  ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return !os::IsAlive(daemon); }, std::chrono::seconds(120)));
  EXPECT_EQ(api::ActiveDaemonPid(), 0u);
  EXPECT_EQ(WholeRegistry(), before);
  EXPECT_EQ(FolderNames(QMgrs()), folders_before);
}

// The protection key the killed run's password made goes with the
// password; one that was there before the run stays.
TEST_F(DefinitionRunProcessTest, TheProtectionKeyGoesOnlyWhenTheKilledRunMadeIt) {
  const std::string key = home() + "/protection.key";
  for (const bool key_before : {true, false}) {
    SCOPED_TRACE(key_before ? "a key before the run" : "no key before the run");
    if (!key_before) {
      Key().DeleteValue("Password");
      std::filesystem::remove(key);
    }
    ASSERT_EQ(std::filesystem::exists(key), key_before);
    const auto before = WholeRegistry();
    auto run = yk::testing::Child::StartRole("definition_run", {file(), log(), "section", "1", "commit"});
    ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
    ASSERT_TRUE(std::filesystem::exists(key));

    auto use = yk::testing::Child::StartRole("count_connections");
    ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
    EXPECT_EQ(WholeRegistry(), before);
    EXPECT_EQ(std::filesystem::exists(key), key_before);
  }
}

// `ykrun status` reads the installation only after settling a run whose
// process ended unfinished.
TEST_F(DefinitionRunProcessTest, YkrunStatusSettlesAnUnfinishedRunFirst) {
  const auto before = WholeRegistry();
  auto run = yk::testing::Child::StartRole("definition_run", {file(), log(), "section", "2", "commit"});
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
  ASSERT_NE(WholeRegistry(), before);
  auto status = yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/ykrun", {"status"});
  ASSERT_EQ(status.Wait(std::chrono::seconds(120)), 0);
  EXPECT_EQ(WholeRegistry(), before);
  EXPECT_FALSE(std::filesystem::exists(JournalPath()));
}

// The restore writes a killed run's discard lines only into the log file
// that is there: a link put in place of the log is not followed (the file
// it points to stays as it was), and a log removed meanwhile is not made
// again. The run is put back all the same.
TEST_F(DefinitionRunProcessTest, TheRestoreFollowsNoLinkInPlaceOfTheLogAndMakesNoMissingLog) {
  const std::string target = home() + "/elsewhere.log";
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link in place of the log" : "no log");
    const auto before = WholeRegistry();
    auto run = yk::testing::Child::StartRole("definition_run", {file(), log(), "section", "2", "commit"});
    ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
    ASSERT_TRUE(std::filesystem::remove(log()));
    if (link) {
      std::ofstream(target, std::ios::binary) << "kept\r\n";
      std::filesystem::create_symlink(target, log());
    }

    auto use = yk::testing::Child::StartRole("count_connections");
    ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    EXPECT_EQ(WholeRegistry(), before);
    EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(log())), link);
    if (link) {
      EXPECT_EQ(LogLines(target), std::vector<std::string>{"kept"});
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(log())));
    }
    std::filesystem::remove(log());
    std::filesystem::remove(target);
  }
}

// A killed run whose log lies outside the installation is put back all the
// same; that log is not written after the run, and the next run's log
// names the discarded run.
TEST_F(DefinitionRunProcessTest, AKilledRunWithALogOutsideIsPutBackAndThatLogIsLeftAlone) {
  const std::string outside = home() + "-log";
  std::filesystem::create_directory(outside);
  const std::unique_ptr<const std::string, void (*)(const std::string*)> removed_at_end(
      &outside, [](const std::string* path) {
        std::error_code ignored;
        std::filesystem::remove_all(*path, ignored);
      });
  const std::string outside_log = outside + "/run.log";
  const auto before = WholeRegistry();
  auto run = yk::testing::Child::StartRole("definition_run", {file(), outside_log, "section", "2", "commit"});
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
  const auto lines_after_run = LogLines(outside_log);
  ASSERT_FALSE(lines_after_run.empty());

  const std::string empty = home() + "/empty.ykd";
  std::ofstream(empty) << "";
  auto next = yk::testing::Child::StartRole("definition_run", {empty, log(), "none", "0", "discard"});
  ASSERT_EQ(next.Wait(std::chrono::seconds(120)), 0);
  EXPECT_EQ(WholeRegistry(), before);
  EXPECT_EQ(LogLines(outside_log), lines_after_run);
  const auto next_lines = LogLines(log());
  ASSERT_FALSE(next_lines.empty());
  EXPECT_EQ(next_lines.front(), "  " + Shown(9029, {file()}));
  EXPECT_FALSE(std::filesystem::exists(JournalPath() + ".damaged"));
}

// The lookups of an open run answer from its index: what another process
// changes in the meantime is seen all the same.
TEST_F(DefinitionRunProcessTest, AnOpenRunSeesConnectionsAnotherProcessChanged) {
  const FakeLanguage language;
  YkdWorkArea work;
  const auto process = [&](const std::string& text) {
    const std::string path = home() + "/part.ykd";
    std::ofstream(path, std::ios::binary) << text;
    uint16_t sections = 0;
    ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, path.c_str(), log().c_str(), &sections);
    return LogLines(log());
  };
  ASSERT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
  process("[Component_1]\nComponentType=CONNECTION\nName=X\nQueueManagerName=QM1\n");

  auto change = yk::testing::Child::StartRole("change_connections", {"Y", "A"});
  ASSERT_EQ(change.Wait(std::chrono::seconds(120)), 0);
  const auto lines = process(
      "[Component_1]\nComponentType=CONNECTION\nName=Y\nQueueManagerName=QM1\n"
      "[Component_2]\nComponentType=CONNECTION\nName=A\nQueueManagerName=QM1\n"
      "[Component_3]\nComponentType=CONNECTION\nName=X\nQueueManagerName=QM1\n");
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("  " + Shown(9140, {"Y"})));
  EXPECT_FALSE(has("  " + Shown(9140, {"A"})));
  EXPECT_TRUE(has("  " + Shown(9140, {"X"})));
  ASSERT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("A").c_str()), 1);
}

// A journal that is not whole restores nothing: it is set aside, and the
// library goes on.
TEST_F(DefinitionRunProcessTest, AJournalThatIsNotWholeIsSetAsideAndRestoresNothing) {
  auto run = yk::testing::Child::StartRole("definition_run", {file(), log(), "processed", "1", "commit"});
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
  std::string journal;
  {
    std::ifstream in(JournalPath(), std::ios::binary);
    journal.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(journal.size(), 100u);
  std::ofstream(JournalPath(), std::ios::binary | std::ios::trunc) << journal.substr(0, journal.size() / 2);
  ExpectTheNextUseSetsTheJournalAside();
}

// A run whose process lives is no unfinished run: uses of the library by
// other processes and by this one leave it open, and it is committed whole.
TEST_F(DefinitionRunProcessTest, ARunThatIsStillOpenIsLeftAlone) {
  const std::string processed = home() + "/processed";
  const std::string go = home() + "/go";
  auto run = yk::testing::Child::StartRole("waiting_run", {file(), log(), processed, go});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return std::filesystem::exists(processed); }, std::chrono::seconds(120)));
  auto use = yk::testing::Child::StartRole("count_connections");
  ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("C" + std::to_string(kNewConnections)).c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(JournalPath()));

  std::ofstream(go) << "go";
  uint16_t count = 0;
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), 0);
  ASSERT_EQ(ZYKURegGetNoOfConnections(0, &count), 0);
  EXPECT_EQ(count, 2 + kNewConnections);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM2").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(JournalPath()));
}

// Runs of two processes follow one another: the second waits while the
// first is open, so neither its commit removes what the first only marked
// deleted, nor the restore of the first, whose process is killed, undoes
// what the second kept.
TEST_F(DefinitionRunProcessTest, ARunWaitsForTheOpenRunOfAnotherProcess) {
  uint16_t qm2 = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM2").c_str(), &qm2), 0);
  const std::string qm2_folder = QMgrAt(qm2).Directory;
  ASSERT_TRUE(std::filesystem::exists(qm2_folder));
  const std::string processed = home() + "/processed";
  auto first = yk::testing::Child::StartRole("waiting_run", {file(), log(), processed, home() + "/never"});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return std::filesystem::exists(processed); }, std::chrono::seconds(120)));
  ASSERT_EQ(ZYKUDoesQMgrExist(0, Field("QM2").c_str()), 0);

  const std::string second_file = home() + "/second.ykd";
  std::ofstream(second_file) << "[Component_1]\nComponentType=CONNECTION\nName=SECOND\nQueueManagerName=QM1\n";
  const std::string waiting = home() + "/waiting";
  auto second = yk::testing::Child::StartRole("second_run", {second_file, home() + "/second.log", waiting});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return std::filesystem::exists(waiting) || !second.running(); },
                                     std::chrono::seconds(120)));
  first.Kill();
  ASSERT_EQ(first.Wait(std::chrono::seconds(120)), kKilled);
  ASSERT_EQ(second.Wait(std::chrono::seconds(120)), 0);

  auto use = yk::testing::Child::StartRole("count_connections");
  ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("SECOND").c_str()), 1);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("D").c_str()), 1);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("C1").c_str()), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM2").c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(qm2_folder));
  EXPECT_FALSE(std::filesystem::exists(JournalPath()));
}

// A queue manager that another administrator made and started while a run
// was open is no part of the run: when the run's process is killed, the
// restore leaves its record and its store, and puts the rest back.
TEST_F(DefinitionRunProcessTest, TheRestoreLeavesAQueueManagerThatRunsBesideTheKilledRun) {
  const std::string processed = home() + "/processed";
  auto run = yk::testing::Child::StartRole("waiting_run", {file(), log(), processed, home() + "/never"});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return std::filesystem::exists(processed); }, std::chrono::seconds(120)));
  QueueManagerRecord request = QMgrRequest("QMZ");
  ASSERT_EQ(ZYKUCreateQueueManager(0, &request, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
  struct Stop {
    ~Stop() {
      int32_t cc, rc;
      if (ZYKUIsDaemonActive(0) != 0) ZYKUStopQM(0, Field("QMZ").c_str(), 0, &cc, &rc);
    }
  } stop;
  ASSERT_EQ(ZYKUStartDaemon(0, Field("QMZ").c_str()), 1);
  int32_t cc = -1, rc = -1;
  ZYKUStartQM(0, Field("QMZ").c_str(), &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QMZ").c_str(), &index), 0);
  const std::string directory = QMgrAt(index).Directory;

  run.Kill();
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
  auto use = yk::testing::Child::StartRole("count_connections");
  ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
  EXPECT_FALSE(std::filesystem::exists(JournalPath()));
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QMZ").c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(directory + "ykpers.yki"));
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM2").c_str()), 1);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("C1").c_str()), 0);
  uint16_t count = 0;
  ASSERT_EQ(ZYKURegGetNoOfQueueManagers(0, &count), 0);
  EXPECT_EQ(count, 3);
}

// What another program does while a run is open is no part of the run:
// when the run's process is killed, the restore takes back what the run
// did and leaves the connection and the channel group that the other
// program added (the group still listed by its queue manager, which the
// run had changed too), the connection it removed and the one it changed
// (whose old index, left by an earlier run, the run's save cleared) as it
// left them.
TEST_F(DefinitionRunProcessTest, TheRestoreKeepsWhatAnotherProgramChangedBesideTheKilledRun) {
  uint16_t qm1 = 0, removed = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM1").c_str(), &qm1), 0);
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("A").c_str(), &removed), 0);
  const uint16_t changed = AddConnection("E", "QM1");
  ConnectionRecord record = ConnectionAt(changed);
  record.OldQMgrIndex = qm1;
  ASSERT_EQ(ZYKURegUpdateConnection(0, changed, &record), 0);
  const auto before = Snapshot();
  const std::string processed = home() + "/processed";
  auto run = yk::testing::Child::StartRole("waiting_run", {file(), log(), processed, home() + "/never"});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return std::filesystem::exists(processed); }, std::chrono::seconds(120)));

  const uint16_t other = RegisterConnection("OTHER", "QM1");
  const uint16_t group = AddGroup("GX", "QM1");
  ASSERT_EQ(ZYKUDeleteConn(0, Field("A").c_str(), nullptr, nullptr, 0, 1), 1);
  record = ConnectionAt(changed);
  EXPECT_EQ(record.OldQMgrIndex, 0);
  std::memcpy(record.Description, Field("changed beside the run", 64).data(), 64);
  ASSERT_EQ(ZYKURegUpdateConnection(0, changed, &record), 0);
  const auto made = Snapshot();
  const std::string changed_value = "Connection_" + std::to_string(changed);
  const std::string other_value = "Connection_" + std::to_string(other);
  const std::string group_value = "ChannelGroup_" + std::to_string(group);

  run.Kill();
  ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
  auto use = yk::testing::Child::StartRole("count_connections");
  ASSERT_EQ(use.Wait(std::chrono::seconds(120)), 0);
  EXPECT_FALSE(std::filesystem::exists(JournalPath()));

  const auto after = Snapshot();
  const auto now = [&](const std::string& name) { return after.count(name) != 0 ? after.at(name) : "missing"; };
  EXPECT_EQ(now(other_value), made.at(other_value));
  EXPECT_EQ(now(group_value), made.at(group_value));
  EXPECT_EQ(now(changed_value), made.at(changed_value));
  EXPECT_EQ(after.count("Connection_" + std::to_string(removed)), 0u);
  const QueueManagerRecord qmgr = QMgrAt(qm1);
  EXPECT_EQ(qmgr.ChannelGroupCount, 2);
  EXPECT_EQ(qmgr.ChannelGroupIds[1], group);
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("QM1").c_str(), Field("GX").c_str()), 1);
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("QM1").c_str(), Field("G2").c_str()), 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("C1").c_str()), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM2").c_str()), 1);
  uint16_t count = 0;
  ASSERT_EQ(ZYKURegGetNoOfConnections(0, &count), 0);
  EXPECT_EQ(count, 4);  // B, D, E and OTHER
  EXPECT_EQ(Dword("NumberOfChannelGroups"), 2u);
  EXPECT_EQ(Dword("LastConnectionIndex"), other);
  EXPECT_EQ(Dword("LastChannelGroupIndex"), group);

  // Everything else is as before the run.
  for (const auto& [name, value] : before) {
    if (name == "QueueManager_" + std::to_string(qm1) || name.starts_with("NumberOf") || name.starts_with("Last") ||
        name == "Connection_" + std::to_string(removed) || name == changed_value) {
      continue;
    }
    EXPECT_EQ(now(name), value) << name;
  }
  for (const auto& [name, value] : after) {
    EXPECT_TRUE(before.count(name) != 0 || name == other_value || name == group_value) << name;
  }
}

// The undo list is the library's own too: one that names a value other
// than a record, or a record the library never writes, restores nothing.
TEST_F(DefinitionRunProcessTest, AnUndoListNamingMoreThanRecordsIsSetAsideWithItsJournal) {
  const auto entry = [](std::initializer_list<std::string> fields) {
    std::string bytes;
    for (const std::string& field : fields) {
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((field.size() >> shift) & 0xff));
      bytes += field;
    }
    return bytes;
  };
  const std::string undo = home() + "/definition-run.undo";
  for (const std::string& planted :
       {entry({"before", "BaseDir", "+", "1", "/elsewhere/"}), entry({"before", "Connection_60000", "+", "4", "1234"}),
        entry({"before", "Connection_60000", "+", "3", std::string(4096, 'x')}),
        entry({"removed", "Connection_60000"})}) {
    SCOPED_TRACE(planted.substr(4, 12));
    auto run = yk::testing::Child::StartRole("definition_run", {file(), log(), "processed", "1", "commit"});
    ASSERT_EQ(run.Wait(std::chrono::seconds(120)), kKilled);
    ASSERT_TRUE(std::filesystem::exists(undo));
    std::ofstream(undo, std::ios::binary | std::ios::app) << planted;
    ExpectTheNextUseSetsTheJournalAside();
    EXPECT_TRUE(std::filesystem::exists(undo + ".damaged"));

    // The next run starts from what the killed one left.
    std::filesystem::remove(JournalPath() + ".damaged");
    std::filesystem::remove(undo + ".damaged");
    auto next = yk::testing::Child::StartRole("definition_run", {file(), log(), "none", "0", "discard"});
    ASSERT_EQ(next.Wait(std::chrono::seconds(120)), 0);
  }
}

// Every file and link below `top`, by path below it: a file's bytes, a
// link's target.
std::map<std::string, std::string> TreeOf(const std::string& top) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    const std::string below = entry.path().string().substr(top.size());
    if (entry.is_symlink()) {
      tree[below] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ostringstream bytes;
      bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
      tree[below] = bytes.str();
    }
  }
  return tree;
}

// A journal in the library's own format: after the 8-byte mark, fields of
// a 32-bit little-endian length and that many bytes.
class JournalWriter {
 public:
  JournalWriter() : bytes_("YKDRUN1", 8) {}
  JournalWriter& Text(const std::string& text) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>((text.size() >> shift) & 0xff));
    bytes_ += text;
    return *this;
  }
  JournalWriter& List(const std::vector<std::string>& texts) {
    Text(std::to_string(texts.size()));
    for (const std::string& text : texts) Text(text);
    return *this;
  }
  // Every record (unless not `with_records`), counter and run setting of
  // the installation as it stands, as a run's save writes them.
  JournalWriter& ValuesAsTheyStand(bool with_records = true) {
    const auto key = os::RegistryKey::Open(os::kProductKey);
    std::vector<std::string> names;
    for (const std::string& name : with_records ? key.EnumValues() : std::vector<std::string>()) {
      for (const char* prefix : {"QueueManager_", "ChannelGroup_", "Connection_"}) {
        if (name.starts_with(prefix)) names.push_back(name);
      }
    }
    for (const char* counter : {"NumberOfQueueManagers", "LastQueueManagerIndex", "NumberOfChannelGroups",
                                "LastChannelGroupIndex", "NumberOfConnections", "LastConnectionIndex"}) {
      names.push_back(counter);
    }
    for (const std::string& setting : SavedSettingNames()) names.push_back(setting);
    Text(std::to_string(names.size()));
    for (const std::string& name : names) {
      const auto value = key.QueryValue(name);
      Text(name).Text(value ? "+" : "-");
      if (value) Text(std::to_string(static_cast<uint32_t>(value->type)));
      Text(value ? value->bytes : "");
    }
    return *this;
  }
  std::string End() { return Text("END").bytes_; }

 private:
  std::string bytes_;
};

enum class Crafted {
  kKeptRun,
  kKeptRunOfALinkInQMGRS,
  kOpenRunLog,
  kOpenRunWithoutValues,
  kOpenRunWithoutRecords,
  kLinkToAKeptRun,
  kSparse
};

struct CraftedCase {
  const char* name;
  Crafted kind;
  // The folder or log the journal names: "{home}", "{outside}", "{qm1}"
  // and "{outside-name}" stand for the installation, a folder beside it,
  // the folder of the registered QM1 and that folder's name.
  const char* path;
};

void PrintTo(const CraftedCase& row, std::ostream* out) { *out << row.name; }

class CraftedJournalTest : public DefinitionRunProcessTest, public ::testing::WithParamInterface<CraftedCase> {
 protected:
  void SetUp() override {
    DefinitionRunProcessTest::SetUp();
    outside_ = home() + "-outside";
    for (const char* folder : {"/victim", "/etc", "/work/here"}) std::filesystem::create_directories(outside_ + folder);
    std::ofstream(outside_ + "/victim/data") << "outside data";
    std::ofstream(outside_ + "/etc/passwd") << "root:x:0:0::/root:/bin/sh\n";
    std::ofstream(QM1Folder() + "/store", std::ios::binary) << "QM1's store";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(outside_, ignored);
    DefinitionRunProcessTest::TearDown();
  }

  std::string QM1Folder() const {
    const QueueManagerRecord record = QMgrAt(1);
    std::string folder(record.Directory, strnlen(record.Directory, sizeof record.Directory));
    return folder.substr(0, folder.size() - 1);
  }
  std::string Expanded(std::string text) const {
    const std::pair<std::string, std::string> names[] = {
        {"{home}", home()},
        {"{outside-name}", std::filesystem::path(outside_).filename().string()},
        {"{outside}", outside_},
        {"{qm1}", QM1Folder()}};
    for (const auto& [mark, value] : names) {
      for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    }
    return text;
  }

  std::string outside_;
};

// A journal that names anything but what a run writes is refused whole:
// nothing outside the installation is touched, nothing of the installation
// changes, and the journal is set aside with the reason noted.
TEST_P(CraftedJournalTest, IsRefusedWholeAndSetAside) {
  const CraftedCase& row = GetParam();
  const std::string path = Expanded(row.path);
  const std::string rule(80, '_');
  switch (row.kind) {
    case Crafted::kKeptRunOfALinkInQMGRS:
      std::filesystem::create_directory_symlink(outside_ + "/victim", path);
      [[fallthrough]];
    case Crafted::kKeptRun:
      std::ofstream(JournalPath(), std::ios::binary) << JournalWriter().Text("committed").Text("").Text("").List({})
                                                            .Text("0").List({path}).End();
      break;
    case Crafted::kOpenRunLog:
      std::ofstream(JournalPath(), std::ios::binary)
          << JournalWriter().Text("open").Text(file()).Text(path)
                 .List({"", rule, "", Shown(9029, {file()}), "", rule}).ValuesAsTheyStand().List({}).End();
      break;
    case Crafted::kOpenRunWithoutValues:
      std::ofstream(JournalPath(), std::ios::binary)
          << JournalWriter().Text("open").Text("").Text("").List({}).Text("0").List({}).End();
      break;
    case Crafted::kOpenRunWithoutRecords:
      std::ofstream(JournalPath(), std::ios::binary)
          << JournalWriter().Text("open").Text("").Text("").List({}).ValuesAsTheyStand(false).List({}).End();
      break;
    case Crafted::kLinkToAKeptRun:
      std::ofstream(outside_ + "/crafted.journal", std::ios::binary)
          << JournalWriter().Text("committed").Text("").Text("").List({}).Text("0").List({path}).End();
      std::filesystem::create_symlink(outside_ + "/crafted.journal", JournalPath());
      break;
    case Crafted::kSparse: {
      std::ofstream(JournalPath(), std::ios::binary) << JournalWriter().Text("open").End();
      std::error_code failed;
      std::filesystem::resize_file(JournalPath(), uint64_t{64} << 30, failed);
      if (failed) GTEST_SKIP() << "no 64 GiB sparse file can be made here: " << failed.message();
      break;
    }
  }
  const auto outside_before = TreeOf(outside_);
  const auto qmgrs_before = TreeOf(QMgrs());
  const auto registry_before = WholeRegistry();

  // The use, from a working folder in which "../../etc" is outside's.
  const auto working = std::filesystem::current_path();
  std::filesystem::current_path(outside_ + "/work/here");
  uint16_t count = 0;
  const uint16_t used = ZYKURegGetNoOfConnections(0, &count);
  std::filesystem::current_path(working);
  EXPECT_EQ(used, 0);

  EXPECT_EQ(TreeOf(outside_), outside_before);
  EXPECT_EQ(TreeOf(QMgrs()), qmgrs_before);
  EXPECT_EQ(WholeRegistry(), registry_before);
  EXPECT_TRUE(std::filesystem::exists(home() + "/registry.db"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(JournalPath())));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(JournalPath() + ".damaged")));
  std::ifstream list(home() + "/definition-run.refused");
  std::string line;
  EXPECT_TRUE(std::getline(list, line) && line.find("nothing restored") != std::string::npos) << line;
  std::filesystem::remove(JournalPath() + ".damaged");
}

INSTANTIATE_TEST_SUITE_P(
    Journals, CraftedJournalTest,
    ::testing::Values(CraftedCase{"KeptRunNamesAFolderOutside", Crafted::kKeptRun, "{outside}/victim"},
                      CraftedCase{"KeptRunNamesAFolderRelativeToTheWorkingFolder", Crafted::kKeptRun, "../../etc"},
                      CraftedCase{"KeptRunClimbsOutOfQMGRS", Crafted::kKeptRun,
                                  "{home}/QMGRS/../../{outside-name}/victim"},
                      CraftedCase{"KeptRunNamesTheInstallation", Crafted::kKeptRun, "{home}"},
                      CraftedCase{"KeptRunNamesALinkInQMGRSToAFolderOutside", Crafted::kKeptRunOfALinkInQMGRS,
                                  "{home}/QMGRS/QMX"},
                      CraftedCase{"KeptRunNamesARegisteredQueueManagersFolder", Crafted::kKeptRun, "{qm1}"},
                      CraftedCase{"OpenRunNamesALogOutside", Crafted::kOpenRunLog, "../../etc/passwd"},
                      CraftedCase{"OpenRunWithoutValues", Crafted::kOpenRunWithoutValues, ""},
                      CraftedCase{"OpenRunWithoutTheRecordsThereWere", Crafted::kOpenRunWithoutRecords, ""},
                      CraftedCase{"JournalIsALink", Crafted::kLinkToAKeptRun, "{outside}/victim"},
                      CraftedCase{"SparseJournalOf64GiB", Crafted::kSparse, ""}),
    [](const ::testing::TestParamInfo<CraftedCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Points, DefinitionKillTest,
    ::testing::Values(KillCase{"AfterTheSave", "saved", 1, "commit", false, false},
                      KillCase{"AfterTheFirstSections", "section", 2, "commit", false, true},
                      KillCase{"InTheMiddleOfTheSections", "section", 100, "commit", false, true},
                      KillCase{"BeforeTheCommit", "processed", 1, "commit", false, true},
                      KillCase{"DuringTheCommit", "commit-records-removed", 1, "commit", false, true},
                      KillCase{"PastTheCommitPoint", "commit-point-passed", 1, "commit", true, true},
                      KillCase{"NotKilled", "none", 0, "commit", true, true},
                      KillCase{"DuringADiscard", "discard-records-removed", 1, "discard", false, true}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace yk::config::testing
