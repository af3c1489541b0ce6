#include "gui/panel/create/tests/create_test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/ui/application.h"
#include "gui/ui/resource_library.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/registry.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel::testing {

const LanguageLibrary* ResourcesModelHost::Language() const { return ui::Application::Resources(); }

std::string Field(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  // Resizing pads what the cut left short: Field("S1", 20) is S1 and 18 blanks, while a text of 50
  // characters at width 48 loses its last two.
  field.resize(width, ' ');
  return field;
}

void CreateDialogTest::SetUp() {
  UiTest::SetUp();
  // Loaded first, because the model host and Message take their texts from the application's
  // resources.
  ASSERT_NE(UseResources("ZYKSETEW.DLL"), nullptr);
  InstallModelHost(&model_host_);
  config::InstallUiHost(&ui_host_);
}

void CreateDialogTest::TearDown() {
  main_.reset();
  config::InstallUiHost(nullptr);
  InstallModelHost(nullptr);
  // The next test's installation has a status buffer of its own, and so on.
  yk::testing::CloseInstallationViews();
  UiTest::TearDown();
}

FakePanelMain& CreateDialogTest::Main() {
  if (!main_) {
    // The UI host is taken out while the model is first read, so that a box raised by the reading
    // does not land among the boxes a test checks.
    config::InstallUiHost(nullptr);
    main_ = std::make_unique<FakePanelMain>();
    config::InstallUiHost(&ui_host_);
  }
  return *main_;
}

void CreateDialogTest::ReloadModel() {
  // Makes sure main_ exists; on the very first use the model is therefore read twice.
  Main();
  config::InstallUiHost(nullptr);
  main_->Reload();
  config::InstallUiHost(&ui_host_);
}

bool CreateDialogTest::MakeQueueManager(const std::string& name, const std::string& script) {
  QueueManagerRecord request{};
  const std::string name48 = Field(name);
  std::memcpy(request.Name, name48.data(), sizeof request.Name);
  // The description is all blanks, the padded form of an empty text.
  std::memset(request.Description, ' ', sizeof request.Description);
  request.DisplayFlags = 7;
  std::vector<std::string> scripts;
  if (!script.empty()) scripts.push_back(WriteFile(name + ".tst", script));
  // Only 0 counts as created, so a queue manager whose script failed is reported as false as well.
  return ZYKUCreateQueueManager(0, &request, &scripts, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr) == 0;
}

int CreateDialogTest::Run(const std::string& program, const std::vector<std::string>& args) {
  yk::testing::Child child = yk::testing::Child::StartProgram(program, args);
  // The wait is bounded at 60 seconds, so a program that hangs does not hold up the test run for
  // good.
  return child.Wait(std::chrono::seconds(60));
}

bool CreateDialogTest::StartWithYkrun(const std::string& name) { return Run("ykrun", {"start", name}) == 0; }

// The same play.tst is overwritten by each call, which works because Run waits for the program
// before returning.
int CreateDialogTest::Play(const std::string& text) { return Run("ykscript", {WriteFile("play.tst", text)}); }

std::string CreateDialogTest::WriteFile(const std::string& name, const std::string& text) {
  const std::string path = home() + "/" + name;
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // program is given its path.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

std::string CreateDialogTest::ReadFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened adds nothing, and the result is an empty string.
  text << in.rdbuf();
  return text.str();
}

int CreateDialogTest::DaemonPid() {
  if (ZYKUIsDaemonActive(0) == 0) return 0;
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  return buffer != nullptr ? static_cast<int>(buffer->DaemonPid) : 0;
}

uint16_t CreateDialogTest::QMgrIndex(const std::string& name) {
  uint16_t index = 0;
  // A failed lookup and a missing name both give 0, which the tests read as not registered.
  return ZYKURegGetQueueManagerIndex(0, Field(name).c_str(), &index) == 0 ? index : 0;
}

QueueManagerRecord CreateDialogTest::QMgr(uint16_t index) {
  QueueManagerRecord record{};
  // The call's result is not checked, so callers should pass an index they got from a lookup.
  ZYKURegGetQueueManager(0, index, &record);
  return record;
}

uint16_t CreateDialogTest::GroupIndex(const std::string& qmgr, const std::string& group) {
  uint16_t index = 0;
  return ZYKURegGetChannelGroupIndex(0, Field(qmgr).c_str(), Field(group).c_str(), &index) == 0 ? index : 0;
}

ChannelGroupRecord CreateDialogTest::Group(uint16_t index) {
  ChannelGroupRecord record{};
  ZYKURegGetChannelGroup(0, index, &record);
  return record;
}

uint16_t CreateDialogTest::ConnectionIndex(const std::string& name) {
  uint16_t index = 0;
  return ZYKURegGetConnectionIndex(0, Field(name).c_str(), &index) == 0 ? index : 0;
}

ConnectionRecord CreateDialogTest::Connection(uint16_t index) {
  ConnectionRecord record{};
  ZYKURegGetConnection(0, index, &record);
  return record;
}

bool CreateDialogTest::AddGroup(const std::string& qmgr, const std::string& group,
                                const std::vector<std::string>& channels, bool listener) {
  ChannelGroupRecord record{};
  // 48 characters are copied into a zeroed record, so what follows the name in its field stays
  // zero.
  std::memcpy(record.Name, Field(group).data(), 48);
  std::memset(record.Description, ' ', sizeof record.Description);
  std::memcpy(record.QMgrName, Field(qmgr).data(), 48);
  record.StartListener = listener ? 1 : 0;
  for (const std::string& channel : channels) {
    // ChannelCount is the next free slot and the final count at once: two channels fill slots 0
    // and 1 and leave it at 2. The caller must keep within the array.
    std::memcpy(record.Channels[record.ChannelCount++], Field(channel, 20).data(), 20);
  }
  record.DisplayFlags = 7;
  // Success is 1 here and in AddConnection, unlike the 0 of ZYKUCreateQueueManager.
  return ZYKUCreateChnG(0, &record, nullptr, nullptr, 0) == 1;
}

bool CreateDialogTest::AddConnection(const std::string& name, const std::string& qmgr, const std::string& group,
                                     bool autostart) {
  ConnectionRecord record{};
  std::memcpy(record.Name, Field(name).data(), 48);
  std::memset(record.Description, ' ', sizeof record.Description);
  record.HasQMgr = 1;
  std::memcpy(record.QMgrName, Field(qmgr).data(), 48);
  // Blank with HasChannelGroup at 0 means no group; both change together below when one is given.
  std::memset(record.ChannelGroupName, ' ', 48);
  if (!group.empty()) {
    record.HasChannelGroup = 1;
    std::memcpy(record.ChannelGroupName, Field(group).data(), 48);
  }
  std::memset(record.PhoneEntryName, ' ', 256);
  record.Autostart = autostart ? 1 : 0;
  record.DisplayFlags = 7;
  return ZYKUCreateConn(0, &record, nullptr, nullptr, 0) == 1;
}

std::vector<uint32_t> CreateDialogTest::BoxIds() const {
  std::vector<uint32_t> ids;
  for (const auto& box : boxes()) ids.push_back(box.string_id);
  return ids;
}

std::string CreateDialogTest::Message(uint32_t id, const std::vector<std::string>& inserts) {
  return config::FormatMessage(*ui::Application::Resources(), id, inserts);
}

std::string CreateDialogTest::InstallRecordingEditor() {
  const std::string editor = home() + "/editor";
  const std::string opened = home() + "/opened.log";
  // The script appends its arguments as one line, so a test can count the starts and see which
  // file was opened.
  std::ofstream(editor) << "#!/bin/sh\necho \"$@\" >> '" << opened << "'\n";
  // The file needs execute permission before it can be started as a program.
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  EXPECT_EQ(os::RegistryKey::Create("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE")
                .SetString("", editor),
            os::RegStatus::Ok);
  return opened;
}

}  // namespace yk::panel::testing

#include "yk/ykapi.h"

namespace yk::panel::testing {

std::vector<int32_t> OpenFailures(const std::string& qmgr, const std::vector<std::string>& queues) {
  YKHCONN hconn = 0;
  int32_t cc = 0, rc = 0;
  YKCONN(Field(qmgr).c_str(), &hconn, &cc, &rc);
  // Without a connection no queue can be tried, so the single entry is the reason of the connect
  // and not of a queue.
  if (cc == YKCC_FAILED) return {rc};
  std::vector<int32_t> failures;
  for (const std::string& queue : queues) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue.c_str());
    YKHOBJ hobj = 0;
    YKOPEN(hconn, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    if (cc == YKCC_FAILED) {
      failures.push_back(rc);
      // A queue that did not open has no handle to close. Queues that open add no entry, so three
      // names of which two are gone give two reasons, in the order of the names.
      continue;
    }
    YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  }
  YKDISC(&hconn, &cc, &rc);
  return failures;
}

}  // namespace yk::panel::testing
