#include "gui/panel/attributes/tests/attr_test_support.h"

#include <fstream>
#include <sstream>

#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/application.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {

void AttrTest::SetUp() {
  UiTest::SetUp();
  host.library = UseResources("ZYKSETEW.DLL");
  host.dialup = &dialer;
  InstallModelHost(&host);
  config::InstallUiHost(&ui_host);
}

void AttrTest::TearDown() {
  main.reset();
  // Exit codes are ignored, so a test that never started one of these queue managers still ends
  // normally.
  Run("ykrun", {"stop", "QMA"});
  Run("ykrun", {"stop", "QMB"});
  config::InstallUiHost(nullptr);
  InstallModelHost(nullptr);
  yk::testing::CloseInstallationViews();
  UiTest::TearDown();
}

int AttrTest::Run(const std::string& program, const std::vector<std::string>& args) {
  return yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/" + program, args)
      .Wait(std::chrono::seconds(60));
}

std::string AttrTest::Play(const std::string& text, const std::string& qmgr) {
  char directory[261] = {};
  ZYKUIniGetQueueManagerPath(0, Field(qmgr).c_str(), directory, sizeof directory);
  // The file name is joined without a separator, so the returned directory has to end in one.
  const std::string log = std::string(directory) + "yksc.log";
  auto read = [&log] {
    std::ifstream in(log, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  };
  const std::string before = read();
  const std::string path = home() + "/script.tst";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ykscript opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(Run("ykscript", {path}), 0) << text;
  const std::string after = read();
  // The log is appended to, or written anew by each run.
  return after.rfind(before, 0) == 0 ? after.substr(before.size()) : after;
}

void AttrTest::BuildWorld() {
  // A failed assertion leaves only this method; the calling test carries on.
  ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  // XQ comes first because the remote queue and the sending channels name it.
  Play("DEFINE QLOCAL(XQ) USAGE(XMITQ)\n"
       "DEFINE QLOCAL(ORDERS) MAXDEPTH(1000) DEFPSIST(NO) DESCR('Incoming orders')\n"
       "DEFINE QMODEL(MODELQ)\n"
       "DEFINE QREMOTE(REMOTEQ) RNAME(FAR) RQMNAME(QMB) XMITQ(XQ)\n"
       "DEFINE QALIAS(ALIASQ) TARGQ(ORDERS)\n"
       "DEFINE CHANNEL(TO.B) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('127.0.0.1(1)') XMITQ(XQ) BATCHSZ(50) +\n"
       "  USERID('uid') PASSWORD('Xyzzy9')\n"
       "DEFINE CHANNEL(SVR.B) CHLTYPE(SVR) TRPTYPE(TCP) XMITQ(XQ)\n"
       "DEFINE CHANNEL(RCV.A) CHLTYPE(RCVR) TRPTYPE(TCP)\n"
       "DEFINE CHANNEL(REQ.A) CHLTYPE(RQSTR) TRPTYPE(TCP) CONNAME('127.0.0.1(1)')\n");
}

// The model is read at the first call and then kept, so queue managers registered later need a
// Reload.
FakePanelMain& AttrTest::Main() {
  if (!main) main = std::make_unique<FakePanelMain>();
  return *main;
}

CYKQueueManager* AttrTest::Started(const std::string& name) {
  CYKQueueManager* qmgr = Main().Model().FindQueueManager(Field(name));
  if (qmgr == nullptr) return nullptr;
  int32_t cc = 0, rc = 0;
  qmgr->Start(&cc, &rc, 1);
  // A failed start is reported but does not return null; null means only that the model lacks the
  // name.
  EXPECT_EQ(cc, 0) << rc;
  qmgr->LoadQueues(0);
  qmgr->LoadChannels(0);
  return qmgr;
}

bool AttrTest::ChooseRow(ui::testing::Driver& d, uint16_t label) {
  const std::string text = ui::Application::LoadString(label);
  // List 652 is read again after each click because its rows belong to the view shown. When
  // nothing matches, the last enabled view stays open.
  for (uint32_t button = 649; button <= 651; ++button) {
    if (!d.IsEnabled(button)) continue;
    d.Click(button);
    const std::vector<std::string> items = d.Items(652);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == text) return d.Choose(652, static_cast<int>(i));
    }
  }
  return false;
}

size_t AttrTest::RowsInView(ui::testing::Driver& d, uint32_t button) {
  // 0 stands for a disabled view as well as an empty one.
  if (!d.IsEnabled(button)) return 0;
  d.Click(button);
  return d.Items(652).size();
}

}  // namespace yk::panel::testing
