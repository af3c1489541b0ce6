/*
 * Sets up a scratch installation for the tree tests, drives it with child programs and registry
 * calls, and shows pages in a modal sheet under a test driver. SetUp must run before the rest,
 * since it installs the hosts the model and pages reach. BuildWorld starts QMA through Run,
 * scripts it through Play, and then adds the registry records. Its ASSERT checks leave BuildWorld
 * alone on failure, so the calling test continues unless it looks for the failure itself.
 */
#include "gui/panel/trees/tests/trees_test_support.h"

#include <cstring>
#include <fstream>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {

using config::testing::ConnectionRequest;
using config::testing::GroupRequest;
using config::testing::QMgrRequest;

void TreesTest::SetUp() {
  UiTest::SetUp();
  UseResources("ZYKSETEW.DLL");
  host.dialup = &dialer;
  InstallModelHost(&host);
  config::InstallUiHost(&ui_host);
}

void TreesTest::TearDown() {
  // The exit code is ignored, so teardown goes on the same way when a test never started QMA or
  // has stopped it already.
  Run("ykrun", {"stop", "QMA"});
  // The installed pointers refer to members of this fixture, so they are cleared before those
  // members are destroyed.
  config::InstallUiHost(nullptr);
  InstallModelHost(nullptr);
  yk::testing::CloseInstallationViews();
  UiTest::TearDown();
}

int TreesTest::Run(const std::string& program, const std::vector<std::string>& args) {
  return yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/" + program, args)
      .Wait(std::chrono::seconds(60));
}

int TreesTest::Play(const std::string& text) {
  const std::string path = home() + "/script.tst";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before ykscript opens it. Truncation lets each Play reuse the one path.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return Run("ykscript", {path});
}

uint16_t TreesTest::ConnectionIndex(const std::string& name) {
  uint16_t index = 0;
  // ASSERT needs a void function, so a failed lookup is only recorded here, with the name, and the
  // caller still gets an index.
  EXPECT_EQ(ZYKURegGetConnectionIndex(0, Field(name).c_str(), &index), 0) << name;
  return index;
}

void TreesTest::BuildWorld(bool running) {
  ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  // Nobody listens on port 1 of the loopback: the sender TO.B retries (in
  // ten minutes, past any test), the sender TO.C ends at its start.
  ASSERT_EQ(Play("DEFINE QLOCAL(XQ) USAGE(XMITQ)\n"
                 "DEFINE CHANNEL(TO.B) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(XQ) CONNAME('127.0.0.1(1)') "
                 "SHORTRTY(10) SHORTTMR(600) LONGRTY(0)\n"
                 "DEFINE CHANNEL(TO.C) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(XQ) CONNAME('127.0.0.1(1)') "
                 "SHORTRTY(0) LONGRTY(0)\n"),
            0);
  // The definitions need a running queue manager, so the stopped variant starts QMA too and stops
  // it only after the script.
  if (!running) {
    ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
  }

  ChannelGroupRecord group = GroupRequest("QMA.GROUP", "QMA");
  std::memcpy(group.Channels[group.ChannelCount++], Field("TO.B", 20).data(), 20);
  ASSERT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
  ChannelGroupRecord hidden_group = GroupRequest("HIDDEN.GROUP", "QMA");
  hidden_group.DisplayFlags = 2;
  ASSERT_EQ(ZYKURegAddChannelGroup(0, &hidden_group), 0);
  for (const char* name : {"QMB", "QM.HIDDEN"}) {
    QueueManagerRecord qmgr = QMgrRequest(name);
    if (std::strcmp(name, "QM.HIDDEN") == 0) qmgr.DisplayFlags = 2;
    ASSERT_EQ(ZYKURegAddQueueManager(0, &qmgr), 0);
  }
  struct Connection {
    const char* name;
    const char* qmgr;
    const char* group;
    const char* phone;
    uint16_t flags;
  };
  for (const Connection& c : {Connection{"CONN.A", "QMA", "QMA.GROUP", "", 7}, Connection{"CONN.B", "QMB", "", "", 7},
                              Connection{"CONN.C", "QMA", "QMA.GROUP", "HOME", 7},
                              Connection{"CONN.D", "QMA", "", "HOME", 7}, Connection{"CONN.E", "QM.HIDDEN", "", "", 7},
                              Connection{"CONN.F", "QMA", "HIDDEN.GROUP", "HOME", 7},
                              Connection{"CONN.HIDDEN", "QMA", "", "", 2}}) {
    ConnectionRecord record = ConnectionRequest(c.name, c.qmgr, c.group);
    record.DisplayFlags = c.flags;
    // An empty phone name leaves the record's phone fields as ConnectionRequest made them.
    if (*c.phone != 0) {
      record.HasPhoneEntry = 1;
      std::memcpy(record.PhoneEntryName, c.phone, std::strlen(c.phone));
    }
    ASSERT_EQ(ZYKURegAddConnection(0, &record), 0) << c.name;
  }
  const std::string data = os::RegistryKey::Open(os::kProductKey).QueryString("DataDir").value_or("");
  std::ofstream(data + "/phonebook") << "HOME\n";
}

void TreesTest::RunSheet(const std::vector<ui::PropertyPage*>& pages, int start_page,
                         const std::function<void(ui::testing::Driver&)>& action) {
  ui::PropertySheet sheet("Trees");
  for (ui::PropertyPage* page : pages) sheet.AddPage(page);
  sheet.SetStartPage(start_page);
  // The action is registered first because DoModal returns only when the sheet has ended. The
  // captured references stay valid, as the sheet and the arguments outlive that call.
  WhenModal(ui::testing::kAnyPropertySheet, [&](ui::testing::Driver& d) {
    action(d);
    // An action may have closed the sheet itself; otherwise this is what lets DoModal return.
    if (d.window().IsOpen()) sheet.EndDialog(ui::IDCANCEL);
  });
  sheet.DoModal();
}

}  // namespace yk::panel::testing

// Under AddressSanitizer: the toolkit's font library keeps its caches until
// the process ends, which the leak check would report at every exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
