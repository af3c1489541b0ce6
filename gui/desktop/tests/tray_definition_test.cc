// The default definition file: when a start or the menu applies it, what
// is asked and shown, what is recorded, the failure dialog, and no run while
// queue managers may be in use.
#include <algorithm>
#include <chrono>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <functional>

#include "gui/desktop/definition_check.h"
#include "gui/desktop/tests/tray_test_support.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/config/definition_file.h"
#include "lib/config/run_journal.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::tray::testing {
namespace {

using std::chrono::seconds;

class TrayDefinitionTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    SetDword("ChannelLogSize", 100);
  }

 public:
  // The cases of a table prepare the file and its record with these.
  using TrayTest::definition_file;
  void Write(const std::string& content) { std::ofstream(definition_file(), std::ios::binary) << content; }
  // The file with "ChannelLogSize=<rate>" in its [Process] section.
  void WriteRate(uint32_t rate) { Write("[Process]\nChannelLogSize=" + std::to_string(rate) + "\n"); }
  void MoveTime(std::chrono::seconds by) {
    std::filesystem::last_write_time(definition_file(), std::filesystem::last_write_time(definition_file()) + by);
  }
  void RecordCurrent() { CDefinitionFileCheck::Record(*ReadDefinitionFile(definition_file())); }
  // As after installation: nothing recorded.
  void ClearRecord() {
    os::RegistryKey key = os::RegistryKey::Create(os::kProductKey);
    for (const char* name : {"CreateYKDDate", "CreateYKDSize", "CreateYKDChecksum", "CreateYKDDigest"})
      key.DeleteValue(name);
  }
 protected:
  std::optional<std::string> Binary(const std::string& name) const {
    auto value = os::RegistryKey::Open(os::kProductKey).QueryValue(name);
    return value ? std::optional<std::string>(value->bytes) : std::nullopt;
  }
  std::string RecordedDigest() const { return Binary("CreateYKDDigest").value_or(""); }
  std::string FileDigest() const {
    auto facts = ReadDefinitionFile(definition_file());
    return std::string(reinterpret_cast<const char*>(facts->digest.data()), facts->digest.size());
  }
  std::vector<uint32_t> BoxIds() const {
    std::vector<uint32_t> ids;
    for (const auto& box : boxes()) ids.push_back(box.string_id);
    return ids;
  }
  std::string ReadFile(const std::string& path) const {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::string LogPath() const { return home() + "/data/CREATEYK.LOG"; }
  // Makes the text editor a script that appends its arguments, a line per
  // start, to the file whose path it returns.
  std::string InstallRecordingEditor() {
    const std::string editor = home() + "/editor";
    const std::string opened = home() + "/opened.log";
    std::ofstream(editor) << "#!/bin/sh\necho \"$@\" >> '" << opened << "'\n";
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    EXPECT_EQ(os::RegistryKey::Create("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE")
                  .SetString("", editor),
              os::RegStatus::Ok);
    return opened;
  }
};

TEST(DefFileChecksumTest, WordsAreLittleEndianAndAPartialLastWordCountsWithZeros) {
  EXPECT_EQ(DefFileChecksum(""), 0u);
  EXPECT_EQ(DefFileChecksum(std::string("\x01\x02\x03", 3)), 0x00030201u);
  EXPECT_EQ(DefFileChecksum(std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x05", 9)), 8u);
  EXPECT_EQ(DefFileChecksum(std::string("\xFF\xFF\xFF\xFF\x02\x00\x00\x00", 8)), 1u);  // modulo 2^32
}

// One start of the applet after `prepare`; the box answered with `answer`.
struct StartCase {
  const char* what;
  std::function<void(TrayDefinitionTest&)> prepare;
  int answer;
  std::vector<uint32_t> boxes;
  uint32_t log_size;  // after the start (7: not applied)
  bool recorded;          // the file's digest is recorded afterwards
};

// A file whose run ends with a warning and no error (result 4): its second
// section has a component type the run does not know.
constexpr char kWarningsFile[] = "[Process]\nChannelLogSize=48\n[Component_1]\nComponentType=NOTHING\n";

TEST_F(TrayDefinitionTest, AStartAppliesTheFileOnlyWhenItsContentChanged) {
  // The same size and sum as the file recorded, other bytes: two words swap.
  const std::string body = "[Process]\nChannelLogSize=43\n";  // 28 bytes: whole words follow
  ASSERT_EQ(DefFileChecksum(body + "AAAABBBB\n"), DefFileChecksum(body + "BBBBAAAA\n"));
  const StartCase cases[] = {
      {"first start: silent", [](auto& t) { t.ClearRecord(); t.WriteRate(41); }, 0, {}, 41, true},
      {"same bytes touched: only the time",
       [](auto& t) { t.WriteRate(7); t.RecordCurrent(); t.MoveTime(seconds(100)); }, 0, {}, 100, true},
      {"same size and sum, other bytes",
       [&](auto& t) { t.Write(body + "AAAABBBB\n"); t.RecordCurrent(); t.Write(body + "BBBBAAAA\n"); }, ui::IDYES,
       {kYkdChangedText, kYkdAppliedText}, 43, true},
      {"older time, other bytes",
       [](auto& t) { t.WriteRate(7); t.RecordCurrent(); t.WriteRate(44); t.MoveTime(seconds(-86400)); },
       ui::IDYES, {kYkdChangedText, kYkdAppliedText}, 44, true},
      {"declined", [](auto& t) { t.WriteRate(7); t.RecordCurrent(); t.WriteRate(45); }, ui::IDNO,
       {kYkdChangedText}, 100, false},
      {"declined before: asked again", [](auto&) {}, ui::IDNO, {kYkdChangedText}, 100, false},
      {"unchanged", [](auto& t) { t.WriteRate(46); t.RecordCurrent(); }, 0, {}, 100, true},
      {"not due yet",
       [](auto& t) { t.ClearRecord(); t.Write("[Process]\nUseAfterDate=2999/01/01\nChannelLogSize=47\n"); }, 0,
       {kYkdNotDueText}, 100, false},
      {"missing", [](auto& t) { t.ClearRecord(); std::filesystem::remove(t.definition_file()); }, 0,
       {kYkdCannotOpenText}, 100, false},
      {"missing at the next start too", [](auto&) {}, 0, {kYkdCannotOpenText}, 100, false},
      // Warnings only: kept as a success.
      {"first start, warnings only: silent",
       [](auto& t) { t.ClearRecord(); t.Write(kWarningsFile); }, 0, {}, 48, true},
      {"changed, warnings only",
       [](auto& t) { t.WriteRate(7); t.RecordCurrent(); t.Write(std::string(kWarningsFile) + "; changed\n"); },
       ui::IDYES, {kYkdChangedText, kYkdAppliedText}, 48, true},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetDword("ChannelLogSize", 100);
    c.prepare(*this);
    const auto date_before = Binary("CreateYKDDate");
    const auto digest_before = RecordedDigest();
    const size_t boxes_before = boxes().size();
    if (c.answer != 0) AnswerBox(c.answer);
    auto applet = StartApplet();
    ASSERT_NE(applet, nullptr);
    const std::vector<uint32_t> all = BoxIds();
    std::vector<uint32_t> shown(all.begin() + static_cast<long>(boxes_before), all.end());
    EXPECT_EQ(shown, c.boxes);
    EXPECT_EQ(Dword("ChannelLogSize"), c.log_size);
    // Only a run that is not the first shows its progress (and 410).
    const bool shown_applied = std::find(shown.begin(), shown.end(), kYkdAppliedText) != shown.end();
    EXPECT_EQ(applet->definition_check().last_run_showed_progress(), shown_applied);
    EXPECT_FALSE(applet->ProcessingYKD());
    if (std::filesystem::exists(definition_file())) {
      EXPECT_EQ(RecordedDigest() == FileDigest(), c.recorded);
      if (!c.recorded) {
        EXPECT_EQ(RecordedDigest(), digest_before);
      }
    }
    if (std::string(c.what).find("warnings only") != std::string::npos) {
      EXPECT_EQ(applet->definition_check().last_run_result(), 4);
    }
    if (std::string(c.what) == "same bytes touched: only the time") {
      EXPECT_NE(Binary("CreateYKDDate"), date_before);
      EXPECT_EQ(applet->definition_check().last_run_result(), -1);
    }
  }
}

TEST_F(TrayDefinitionTest, TheFirstRunRecordsTheFileTimeSizeSumAndDigest) {
  ClearRecord();
  Write("[Process]\nChannelLogSize=48\n");
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  auto facts = ReadDefinitionFile(definition_file());
  ASSERT_TRUE(Binary("CreateYKDDate").has_value());
  std::string date = *Binary("CreateYKDDate");
  ASSERT_EQ(date.size(), 8u);
  uint64_t filetime = 0;
  for (int i = 7; i >= 0; --i) filetime = (filetime << 8) | static_cast<uint8_t>(date[i]);
  EXPECT_EQ(filetime, facts->filetime);
  // FILETIME: after 2020-01-01 (132223104000000000), in 100 ns units.
  EXPECT_GT(filetime, 132223104000000000ull);
  EXPECT_EQ(Dword("CreateYKDSize"), 28u);
  EXPECT_EQ(Dword("CreateYKDChecksum"), DefFileChecksum(ReadFile(definition_file())));
  EXPECT_EQ(RecordedDigest(), FileDigest());
}

// "DataDir" written without its closing '/' still names the data folder:
// the run log is made there, not beside it.
TEST_F(TrayDefinitionTest, TheRunLogIsInTheDataFolderWhateverDataDirEndsWith) {
  std::filesystem::create_directories(home() + "/data");
  SetString("DataDir", home() + "/data");
  ClearRecord();
  WriteRate(48);
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  EXPECT_EQ(Dword("ChannelLogSize"), 48u);
  EXPECT_EQ(applet->definition_log(), LogPath());
  EXPECT_TRUE(std::filesystem::exists(LogPath()));
  EXPECT_FALSE(std::filesystem::exists(home() + "/dataCREATEYK.LOG"));
}

TEST_F(TrayDefinitionTest, AnUnchangedFileLeavesTheLastRunsLogAsItWas) {
  WriteRate(49);
  RecordCurrent();
  std::filesystem::create_directories(home() + "/data");
  std::ofstream(LogPath(), std::ios::binary) << "the last run\r\n";
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  EXPECT_EQ(ReadFile(LogPath()), "the last run\r\n");
  EXPECT_TRUE(boxes().empty());
}

// A file that changes while its run is open (here once the run is saved,
// before it reads the file): which content the run applied is not known,
// so nothing is recorded, and when the file is set back to the content the
// start checked, the next start asks about it and applies it.
TEST_F(TrayDefinitionTest, AFileThatChangesDuringItsRunIsNotRecordedAsApplied) {
  WriteRate(7);
  RecordCurrent();
  const std::string recorded = RecordedDigest();
  WriteRate(51);
  static std::string path;
  path = definition_file();
  config::SetRunPointHookForTests([](const char* point) {
    if (std::string_view(point) == "saved") std::ofstream(path, std::ios::binary) << "[Process]\nChannelLogSize=52\n";
  });
  AnswerBox(ui::IDYES);
  {
    auto applet = StartApplet();
    config::SetRunPointHookForTests(nullptr);
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(Dword("ChannelLogSize"), 52u);
    EXPECT_EQ(RecordedDigest(), recorded);
  }

  WriteRate(51);
  const size_t boxes_before = boxes().size();
  AnswerBox(ui::IDYES);
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  const std::vector<uint32_t> all = BoxIds();
  EXPECT_EQ(std::vector<uint32_t>(all.begin() + static_cast<long>(boxes_before), all.end()),
            (std::vector<uint32_t>{kYkdChangedText, kYkdAppliedText}));
  EXPECT_EQ(Dword("ChannelLogSize"), 51u);
  EXPECT_EQ(RecordedDigest(), FileDigest());
}

// The applet killed in the middle of a run: the next start puts back what
// the run had done and, with nothing recorded, applies the file again (the
// first run: silently) and records it.
TEST_F(TrayDefinitionTest, AnAppletKilledInItsRunAppliesTheFileWholeAtTheNextStart) {
  constexpr int kConnections = 5000;
  QueueManagerRecord qmgr = config::testing::QMgrRequest("QM1");
  ASSERT_EQ(ZYKURegAddQueueManager(0, &qmgr), 0);
  // Not a full installation: the administration program ("settings") is
  // not there, and the applet ends its start with a box.
  SetString("InstallType", "BASE");
  ClearRecord();
  std::string text = "[Process]\nChannelLogSize=77\n";
  for (int n = 1; n <= kConnections; ++n) {
    text += "[Component_" + std::to_string(n) + "]\nComponentType=CONNECTION\nName=C" + std::to_string(n) +
            "\nQueueManagerName=QM1\n";
  }
  Write(text);
  const std::string journal = home() + "/definition-run.journal";
  const auto connections = [] {
    uint16_t count = 0;
    ZYKURegGetNoOfConnections(0, &count);
    return count;
  };

  auto first = StartTray({});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return std::filesystem::exists(journal) && connections() >= 10; },
                                     std::chrono::seconds(120)));
  first.Kill();
  first.Wait(std::chrono::seconds(60));
  // No use of the library here: the next applet is the one that finds the
  // run unfinished.
  ASSERT_TRUE(std::filesystem::exists(journal));

  auto second = StartTray({});
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return RecordedDigest() == FileDigest(); }, std::chrono::seconds(240)));
  EXPECT_EQ(connections(), kConnections);
  EXPECT_EQ(Dword("ChannelLogSize"), 77u);
  EXPECT_FALSE(std::filesystem::exists(journal));
  // The run's log names the run that was discarded.
  std::istringstream log(ReadFile(LogPath()));
  std::string first_line;
  std::getline(log, first_line);
  EXPECT_NE(first_line.find(definition_file()), std::string::npos) << first_line;
  second.Kill();
  second.Wait(std::chrono::seconds(60));
}

TEST_F(TrayDefinitionTest, TheMenuAsksAboutAnUnchangedFileAndAppliesItWithProgress) {
  WriteRate(50);
  RecordCurrent();
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  AnswerBox(ui::IDNO);
  applet->frame()->SendCommand(kCommandRun);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{kYkdUnchangedText});
  EXPECT_EQ(Dword("ChannelLogSize"), 100u);

  AnswerBox(ui::IDYES);
  applet->frame()->SendCommand(kCommandRun);
  ASSERT_EQ(BoxIds(), (std::vector<uint32_t>{kYkdUnchangedText, kYkdUnchangedText, kYkdAppliedText}));
  EXPECT_EQ(boxes().back().inserts, std::vector<std::string>{definition_file()});
  EXPECT_EQ(boxes().back().icon, ui::BoxIcon::Information);
  EXPECT_TRUE(applet->definition_check().last_run_showed_progress());
  EXPECT_EQ(Dword("ChannelLogSize"), 50u);
  EXPECT_FALSE(applet->ProcessingYKD());
}

TEST_F(TrayDefinitionTest, NoRunWhileTheDaemonRunsTheNextStartAppliesIt) {
  WriteRate(7);
  RecordCurrent();
  WriteRate(51);
  CommBuffer& buffer = comm();
  const yk::testing::EndpointHolder daemon_endpoint(qmgr_rpc::kEndpoint);
  ASSERT_TRUE(daemon_endpoint.ok());
  buffer.DaemonPid = static_cast<uint32_t>(os::CurrentProcess().pid);
  buffer.DaemonActive = 1;
  {
    auto applet = StartApplet();
    ASSERT_NE(applet, nullptr);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(Dword("ChannelLogSize"), 100u);
    EXPECT_NE(RecordedDigest(), FileDigest());
    // The menu beeps.
    applet->frame()->SendCommand(kCommandRun);
    EXPECT_EQ(beeps().size(), 1u);
    EXPECT_EQ(Dword("ChannelLogSize"), 100u);
  }
  buffer.DaemonActive = 0;
  AnswerBox(ui::IDYES);
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{kYkdChangedText, kYkdAppliedText}));
  EXPECT_EQ(Dword("ChannelLogSize"), 51u);
  EXPECT_EQ(RecordedDigest(), FileDigest());
}

// A run whose second section fails: ChannelLogSize is set, the connection
// without queue manager is an error.
constexpr char kFailingFile[] = "[Process]\nChannelLogSize=52\n[Component_1]\nComponentType=CONNECTION\nName=C\n";

TEST_F(TrayDefinitionTest, AFailedRunIsKeptOrUndoneInTheFailureDialog) {
  struct Case {
    const char* what;
    std::function<void(ui::testing::Driver&)> action;
    uint32_t log_size;
    bool recorded;
  };
  const Case cases[] = {
      {"keep", [](ui::testing::Driver& d) { d.Click(kKeepChangesId); }, 52, true},
      {"undo", [](ui::testing::Driver& d) { d.Cancel(); }, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDword("ChannelLogSize", 100);
    WriteRate(7);
    RecordCurrent();
    const std::string digest_before = RecordedDigest();
    Write(std::string(kFailingFile) + "; " + c.what + "\n");
    const size_t boxes_before = boxes().size();
    AnswerBox(ui::IDYES);
    WhenModal(kFailureTemplate, c.action);
    auto applet = StartApplet();
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(applet->definition_check().last_run_result(), 8);
    EXPECT_EQ(boxes().size(), boxes_before + 1);  // the question only
    EXPECT_EQ(Dword("ChannelLogSize"), c.log_size);
    EXPECT_EQ(RecordedDigest() == FileDigest(), c.recorded);
    if (!c.recorded) {
      EXPECT_EQ(RecordedDigest(), digest_before);
    }
  }
}

TEST_F(TrayDefinitionTest, AnInstallationThatIsNotFullUndoesAFailedRunAndSays405) {
  SetString("InstallType", "CUSTOM");
  std::filesystem::copy_file(stand_in_dir() + "/ykpanel", stand_in_dir() + "/settings");
  WriteRate(7);
  RecordCurrent();
  Write(kFailingFile);
  AnswerBox(ui::IDYES);
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{kYkdChangedText, kYkdUndoneText}));
  EXPECT_EQ(Dword("ChannelLogSize"), 100u);
  EXPECT_NE(RecordedDigest(), FileDigest());
}

TEST_F(TrayDefinitionTest, ReviewOpensEachFailingScriptLogAndTheRunLogInTheEditor) {
  const std::string opened = InstallRecordingEditor();
  YkdWorkArea work;
  ASSERT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
  work.FailingScriptLogs = {home() + "/QMGRS/QM1/yksc.log", home() + "/QMGRS/QM2/yksc.log"};
  WhenModal(kFailureTemplate, [](ui::testing::Driver& d) {
    d.Click(kReviewId);
    d.Cancel();
  });
  CDefErrorDlg dialog;
  dialog.SetLogFile(LogPath());
  dialog.SetYKDWorkArea(&work);
  EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
  // The editors run side by side: their lines come in any order.
  auto lines = [&] {
    std::vector<std::string> read;
    std::istringstream text(ReadFile(opened));
    for (std::string line; std::getline(text, line);) read.push_back(line);
    std::sort(read.begin(), read.end());
    return read;
  };
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return lines().size() >= 3; }));
  std::vector<std::string> expected{LogPath(), home() + "/QMGRS/QM1/yksc.log", home() + "/QMGRS/QM2/yksc.log"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, nullptr, 0, LogPath().c_str()), 0);
}

// The whole way, with the real daemon and script utility: a queue manager
// whose user script fails; review opens its script log and the run log,
// and the undo removes the queue manager again.
TEST_F(TrayDefinitionTest, AFailingUserScriptIsReviewedAndUndone) {
  const std::string opened = InstallRecordingEditor();
  const std::string script = home() + "/bad.tst";
  std::ofstream(script) << "THIS IS NOT A COMMAND\n";
  WriteRate(7);
  RecordCurrent();
  const std::string digest_before = RecordedDigest();
  Write("[Component_1]\nComponentType=QUEUEMANAGER\nName=QMF\nLoadUserYKSC_1=" + script + "\n");
  AnswerBox(ui::IDYES);
  WhenModal(kFailureTemplate, [](ui::testing::Driver& d) {
    d.Click(kReviewId);
    d.Cancel();
  });
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  EXPECT_NE(applet->definition_check().last_run_result(), 0);
  EXPECT_TRUE(yk::testing::WaitUntil([&] {
    std::ifstream file(opened);
    return std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n') >= 2;
  }));
  const std::string editors = ReadFile(opened);
  EXPECT_NE(editors.find(home() + "/QMGRS/QMF/yksc.log\n"), std::string::npos) << editors;
  EXPECT_NE(editors.find(LogPath() + "\n"), std::string::npos) << editors;
  char name[49];
  std::snprintf(name, sizeof name, "%-48s", "QMF");
  EXPECT_EQ(ZYKUDoesQMgrExist(0, name), 0);
  EXPECT_FALSE(std::filesystem::exists(home() + "/QMGRS/QMF"));
  EXPECT_EQ(RecordedDigest(), digest_before);
  int32_t cc, rc;
  if (ZYKUIsDaemonActive(0) != 0) ZYKUStopQM(0, std::string(48, ' ').c_str(), 0, &cc, &rc);
}

// The applet's first start on an installation where the file's queue
// manager already exists (made by `ykrun apply` or an earlier run): the
// run only warns that it exists (result 4) and is kept without a word.
TEST_F(TrayDefinitionTest, AFirstRunWhoseQueueManagerExistsIsKeptSilently) {
  Write("[Process]\nChannelLogSize=49\n[Component_1]\nComponentType=QUEUEMANAGER\nName=QMW\n");
  int32_t cc, rc;
  const auto stop_daemon = [&] {
    if (ZYKUIsDaemonActive(0) != 0) ZYKUStopQM(0, std::string(48, ' ').c_str(), 0, &cc, &rc);
    return ZYKUIsDaemonActive(0) == 0;
  };
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the queue manager is made" : "it exists");
    ClearRecord();
    SetDword("ChannelLogSize", 100);
    const size_t boxes_before = boxes().size();
    auto applet = StartApplet();
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(applet->definition_check().last_run_result(), start == 0 ? 0 : 4);
    EXPECT_EQ(boxes().size(), boxes_before);
    EXPECT_EQ(Dword("ChannelLogSize"), 49u);
    EXPECT_EQ(RecordedDigest(), FileDigest());
    ASSERT_TRUE(yk::testing::WaitUntil(stop_daemon));
  }
  char name[49];
  std::snprintf(name, sizeof name, "%-48s", "QMW");
  EXPECT_EQ(ZYKUDoesQMgrExist(0, name), 1);
}

TEST_F(TrayDefinitionTest, ARunThatSwitchesTheIconOffRemovesIt) {
  WriteRate(7);
  RecordCurrent();
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  ASSERT_TRUE(applet->frame()->TrayIcon().shown());
  Write("[Process]\nShowIcon=NO\n");
  applet->frame()->SendCommand(kCommandRun);
  EXPECT_EQ(applet->definition_check().last_run_result(), 0);
  EXPECT_FALSE(applet->ShowStatusIcon());
  EXPECT_FALSE(applet->frame()->TrayIcon().shown());
}

// A file larger than a definition file may be (the run would read it as
// empty and log that it holds nothing to apply): refused with its size, at
// a start and from the menu, with nothing asked, applied or recorded.
TEST_F(TrayDefinitionTest, AFileLargerThanADefinitionFileMayBeIsRefusedWithItsSize) {
  const std::string big =
      "[Process]\nChannelLogSize=51\n" + std::string(config::DefinitionFile::kFileLimit, ';') + "\n";
  const std::string limit = std::to_string(config::DefinitionFile::kFileLimit);
  struct Case {
    const char* what;
    std::function<void(TrayDefinitionTest&)> prepare;
    bool from_menu;
  };
  const Case cases[] = {
      {"first start", [](auto& t) { t.ClearRecord(); }, false},
      {"changed since the last run", [](auto& t) { t.WriteRate(7); t.RecordCurrent(); }, false},
      {"from the menu", [](auto& t) { t.WriteRate(7); t.RecordCurrent(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDword("ChannelLogSize", 100);
    c.prepare(*this);
    const auto digest_before = RecordedDigest();
    Write(big);
    const size_t boxes_before = boxes().size();
    auto applet = StartApplet();
    ASSERT_NE(applet, nullptr);
    if (c.from_menu) applet->frame()->SendCommand(kCommandRun);
    const std::vector<uint32_t> all = BoxIds();
    ASSERT_EQ(std::vector<uint32_t>(all.begin() + static_cast<long>(boxes_before), all.end()),
              std::vector<uint32_t>(c.from_menu ? 2 : 1, kYkdTooLargeText));
    EXPECT_EQ(boxes().back().inserts, (std::vector<std::string>{definition_file(), std::to_string(big.size()), limit}));
    EXPECT_EQ(applet->definition_check().last_run_result(), -1);
    EXPECT_EQ(Dword("ChannelLogSize"), 100u);
    EXPECT_EQ(RecordedDigest(), digest_before);
    EXPECT_FALSE(applet->ProcessingYKD());
  }
}

// However large the file is, no more of it is read than a definition file
// may hold: a sparse file of 5 GiB is told by its size.
TEST_F(TrayDefinitionTest, AHugeFileIsToldByItsSizeWithoutBeingReadWhole) {
  constexpr uint64_t kHuge = uint64_t{5} << 30;
  Write("[Process]\n");
  std::filesystem::resize_file(definition_file(), kHuge);
  const std::optional<DefinitionFileFacts> facts = ReadDefinitionFile(definition_file());
  ASSERT_TRUE(facts.has_value());
  EXPECT_TRUE(facts->too_large);
  EXPECT_EQ(facts->file_size, kHuge);

  Write("[Process]\nChannelLogSize=52\n");
  const std::optional<DefinitionFileFacts> small = ReadDefinitionFile(definition_file());
  ASSERT_TRUE(small.has_value());
  EXPECT_FALSE(small->too_large);
  EXPECT_EQ(small->file_size, 28u);
  EXPECT_EQ(small->size, 28u);
}

}  // namespace
}  // namespace yk::tray::testing
