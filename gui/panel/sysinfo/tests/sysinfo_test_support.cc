/*
 * Runs the page inside a modal property sheet and gives the tests ways to drive it, to change the
 * installation's settings and to exchange messages. SetUp installs the hosts before it builds the
 * dialog and pages, and TearDown takes the objects down before the hosts. A test acts through
 * WithPage, while the sheet is open, and steps the verification timer by hand with Fire and
 * RunToEnd. PutText and DrainTexts work on a connection and thread of their own, apart from the
 * GUI thread.
 */
#include "gui/panel/sysinfo/tests/sysinfo_test_support.h"

#include <cstring>
#include <fstream>
#include <thread>

#include "gui/panel/model/model_host.h"
#include "gui/ui/application.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/registry.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {

void SysInfoTest::SetUp() {
  UiTest::SetUp();
  UseResources("ZYKSETEW.DLL");
  InstallModelHost(&host);
  config::InstallUiHost(&ui_host);
  main = std::make_unique<FakePanelMain>();
  page = std::make_unique<CPagSInfo>(*main);
  other = std::make_unique<ui::PropertyPage>(126);
  other->SetTitle("Other");
  sheet = std::make_unique<ui::PropertySheet>("Settings");
  // The order fixes the page numbers: the page under test is 0, the one to leave it for is 1.
  sheet->AddPage(page.get());
  sheet->AddPage(other.get());
}

void SysInfoTest::TearDown() {
  // The sheet was given plain pointers to both pages, and the page a reference to the main dialog,
  // so each goes before what it refers to.
  sheet.reset();
  other.reset();
  page.reset();
  main.reset();
  if (ZYKUIsDaemonActive(0) != 0) {
    int32_t cc = 0, rc = 0;
    uint16_t index = 0;
    QueueManagerRecord record{};
    if (ZYKURegGetActiveQueueManagerIndex(0, &index) == 0 && ZYKURegGetQueueManager(0, index, &record) == 0) {
      // One byte more than the field and zeroed, so the copied 48 characters are terminated.
      char name[49] = {};
      std::memcpy(name, record.Name, 48);
      ZYKUStopQM(0, name, 0, &cc, &rc);
    }
  }
  config::InstallUiHost(nullptr);
  InstallModelHost(nullptr);
  yk::testing::CloseInstallationViews();
  UiTest::TearDown();
}

void SysInfoTest::WithPage(const std::function<void(ui::testing::Driver&)>& action) {
  // Registered before DoModal, which returns only once the sheet has closed.
  WhenModal(ui::testing::kAnyPropertySheet, [&](ui::testing::Driver& d) {
    action(d);
    // Also reached after a failed ASSERT in the action, which returns from the action only;
    // otherwise DoModal would keep waiting.
    if (sheet->IsOpen()) sheet->EndDialog(ui::IDCANCEL);
  });
  sheet->DoModal();
}

int SysInfoTest::Run(const std::string& program, const std::vector<std::string>& args) {
  yk::testing::Child child = yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/" + program, args);
  return child.Wait(std::chrono::seconds(60));
}

int SysInfoTest::Play(const std::string& text) {
  const std::string path = home() + "/script.tst";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before ykscript starts.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return Run("ykscript", {path});
}

void SysInfoTest::SetDword(const std::string& name, uint32_t value) {
  ASSERT_EQ(os::RegistryKey::Create(os::kProductKey).SetDword(name, value), os::RegStatus::Ok);
}

std::string SysInfoTest::DataDir() {
  return os::RegistryKey::Open(os::kProductKey).QueryString("DataDir").value_or("");
}

std::string SysInfoTest::BaseDir() {
  return os::RegistryKey::Open(os::kProductKey).QueryString("BaseDir").value_or("");
}

std::string SysInfoTest::Text(uint32_t id) { return ui::Application::LoadString(id); }

bool SysInfoTest::Fire() {
  ui::testing::Driver page_driver(*page);
  return page_driver.FireTimer(CPagSInfo::kVerifyTimer);
}

std::vector<std::string> SysInfoTest::RunToEnd(ui::testing::Driver& d, int limit) {
  std::vector<std::string> statuses;
  // The limit is tested before Fire, so no tick beyond it is fired. A timer that is not running
  // gives an empty result.
  for (int i = 0; i < limit && Fire(); ++i) statuses.push_back(d.Text(585));
  return statuses;
}

namespace {

// Runs `work` on a thread connected to the default queue manager.
template <class Work>
void OnOwnConnection(Work work) {
  // Joined at once, so the caller waits for the work and the captured references stay valid.
  std::thread([&] {
    YKHCONN hconn = 0;
    int32_t cc = 0, rc = 0;
    YKCONN(Field("").c_str(), &hconn, &cc, &rc);
    // A failed connect reaches the work as handle 0 with its reason; a warning counts as
    // connected.
    work(cc == YKCC_FAILED ? 0 : hconn, rc);
    if (cc != YKCC_FAILED) YKDISC(&hconn, &cc, &rc);
  }).join();
}

}  // namespace

int32_t PutText(const std::string& queue, const std::string& text, bool persistent) {
  int32_t result = 0;
  OnOwnConnection([&](YKHCONN hconn, int32_t reason) {
    if (hconn == 0) {
      result = reason;
      return;
    }
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue.c_str());
    YKMD md = MakeDefaultYKMD();
    md.persistence = persistent ? YKPER_PERSISTENT : YKPER_NOT_PERSISTENT;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_NO_SYNCPOINT;
    int32_t cc = 0, rc = 0;
    YKPUT1(hconn, &od, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
    // Only a failure is reported; a put with a warning returns 0.
    if (cc == YKCC_FAILED) result = rc;
  });
  return result;
}

std::vector<std::string> DrainTexts(const std::string& queue) {
  std::vector<std::string> texts;
  OnOwnConnection([&](YKHCONN hconn, int32_t) {
    if (hconn == 0) return;
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue.c_str());
    YKHOBJ hobj = YKHO_NONE;
    int32_t cc = 0, rc = 0;
    YKOPEN(hconn, &od, YKOO_INPUT_AS_Q_DEF, &hobj, &cc, &rc);
    if (cc == YKCC_FAILED) return;
    for (;;) {
      // Rebuilt for each message, so nothing left by the previous get takes part in the next.
      YKMD md = MakeDefaultYKMD();
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = YKGMO_NO_SYNCPOINT;
      char buffer[1024];
      int32_t length = 0;
      YKGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      // An emptied queue ends the loop here, like any completion code other than YKCC_OK.
      if (cc != YKCC_OK) break;
      texts.emplace_back(buffer, static_cast<size_t>(length));
    }
    YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  });
  return texts;
}

}  // namespace yk::panel::testing
