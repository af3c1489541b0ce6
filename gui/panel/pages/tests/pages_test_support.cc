#include "gui/panel/pages/tests/pages_test_support.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/controls.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/yksc/tests/cmdsrv_test_support.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel::testing {
namespace {

using yk::testing::Child;

constexpr int32_t kCreateQ = 11;

// Defines a local queue unless one of that name exists (a definition
// would replace it).
void EnsureQueue(YKHCONN hconn, const std::string& name) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, name.c_str());
  YKHOBJ hobj = 0;
  int32_t cc = -1, rc = -1;
  YKOPEN(hconn, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
  // Opening for inquiry is the existence test. A warning still counts as found, while a failure
  // for whatever reason leads to the definition below.
  if (cc != YKCC_FAILED) {
    YKCLOSE(hconn, &hobj, 0, &cc, &rc);
    return;
  }
  yk::cmdsrv::testing::DefineQueue(hconn, 0x10001, name);
}

// argv: queue, wait in ms, reply-to queue, length.
YK_CHILD_ROLE(pcfrequest) {
  using namespace yk::cmdsrv::testing;
  // 20 and 21 lie outside RequestOutcome (0 to 4), so a child that could not begin is not mistaken
  // for an outcome of the request.
  if (argc < 5) return 20;
  const std::string queue = argv[1];
  const int wait_ms = std::stoi(argv[2]);
  const std::string reply_to = argv[3];
  const size_t length = static_cast<size_t>(std::stoul(argv[4]));
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return 21;
  EnsureQueue(hconn, kCommandQueue);
  if (wait_ms > 0) EnsureQueue(hconn, reply_to);
  std::vector<uint8_t> request = PcfRequest(kCreateQ).String(2016, queue).Integer(20, 1).Bytes();
  // Zero bytes follow the finished request. The default length 0, or one shorter than the request,
  // leaves it uncut.
  if (request.size() < length) request.resize(length, 0);
  CommandClient client(hconn);
  RequestOptions options;
  options.replyToQ = reply_to;
  const YKMD md = client.Put(request, options);
  if (wait_ms <= 0) return kPutOnly;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::vector<PcfResponse> responses;
  while (std::chrono::steady_clock::now() < end) {
    for (PcfResponse& response : client.TakeResponses(md.msgId, reply_to)) responses.push_back(std::move(response));
    // Responses may arrive in several batches, so they are collected until the last one has
    // control 1 or the time is up.
    if (!responses.empty() && responses.back().header.control == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (responses.empty()) return kNoReply;
  // Reason 3048 in one response decides the outcome, even when the closing response has completion
  // code 0.
  for (const PcfResponse& response : responses) {
    if (response.header.reason == 3048) return kAnsweredTruncated;
  }
  const PcfResponse& last = responses.back();
  // If time ran out before a response with control 1 came last, the result is kAnsweredOther, not
  // kNoReply.
  return last.header.control == 1 && last.header.compCode == 0 ? kAnswered : kAnsweredOther;
}

}  // namespace

// Walks the root items only; children of an item are not listed. A missing tree gives the same
// empty result as a tree without items.
std::vector<TreeLine> TreeLines(const ui::Window& window, uint32_t tree_id) {
  std::vector<TreeLine> lines;
  auto* tree = window.Item<ui::TreeView>(tree_id);
  if (tree == nullptr) return lines;
  for (ui::TreeItem item = tree->GetRootItem(); item != 0; item = tree->GetNextSiblingItem(item)) {
    lines.push_back({tree->GetItemText(item), tree->GetItemData(item), tree->GetItemImage(item)});
  }
  return lines;
}

void PagesTest::SetUp() {
  UiTest::SetUp();
  UseResources("ZYKSETEW.DLL");
  InstallModelHost(&host_);
}

void PagesTest::TearDown() {
  // Tests that did not start a queue manager come through here too, so QM1 is stopped only while a
  // daemon is active.
  if (ZYKUIsDaemonActive(0) != 0) {
    int32_t cc = 0, rc = 0;
    ZYKUStopQM(0, config::testing::Field("QM1").c_str(), 0, &cc, &rc);
  }
  // The main dialog and its model go before the host they were created under is uninstalled.
  main_.reset();
  InstallModelHost(nullptr);
  yk::testing::CloseInstallationViews();
  UiTest::TearDown();
}

// On a repeated call the new dialog is built before the old one is destroyed, and pointers taken
// from the old one become invalid.
void PagesTest::MakeMain() { main_ = std::make_unique<FakePanelMain>(); }

bool PagesTest::StartConnection() {
  Child ykrun = Child::StartProgram(yk::testing::ProgramDir() + "/ykrun", {"start", "QM1"});
  const int started = WaitChild(ykrun);
  EXPECT_EQ(started, 0) << "ykrun start QM1";
  if (started != 0) return false;
  // Registered before MakeMain, since the model built there has to contain the connection for
  // FindConnection to return it.
  const uint16_t index = config::testing::RegisterConnection("C1", "QM1");
  MakeMain();
  CYKConnection* connection = main_->model->FindConnection(index);
  EXPECT_NE(connection, nullptr);
  if (connection == nullptr) return false;
  int32_t cc = -1, rc = -1;
  EXPECT_TRUE(main_->StartConnection(connection, &cc, &rc)) << cc << " " << rc;
  if (cc != 0 || main_->model->GetActiveConnection() == nullptr) return false;
  hconn_ = main_->model->GetActiveConnection()->GetQueueManager()->GetConnectionHandle(1);
  EXPECT_NE(hconn_, 0);
  return hconn_ != 0;
}

int PagesTest::WaitChild(Child& child) {
  // Waiting in Wait from the start would hold up the GUI's events, so they run until the child has
  // ended and Wait then fetches the exit code.
  ProcessEvents(60000, [&child] { return !child.running(); });
  return child.Wait(std::chrono::seconds(5));
}

int PagesTest::Play(const std::string& text) {
  static int count = 0;
  // The static counter gives each call its own file, play1.tst, then play2.tst, even within one
  // test.
  const std::string path = home() + "/play" + std::to_string(++count) + ".tst";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before ykscript starts.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  Child ykscript = Child::StartProgram(yk::testing::ProgramDir() + "/ykscript", {path});
  const int code = WaitChild(ykscript);
  if (code != 0) {
    std::ifstream log(QMgrDirectory() + "yksc.log");
    std::string line;
    while (std::getline(log, line)) ADD_FAILURE() << "ykscript log: " << line;
  }
  return code;
}

Child PagesTest::PutRequest(const std::string& queue, int wait_ms, const std::string& reply_to, int length) {
  // The order must match argv[1] to argv[4] in the pcfrequest role, which reads them by position.
  return Child::StartRole("pcfrequest", {queue, std::to_string(wait_ms), reply_to, std::to_string(length)});
}

int32_t PagesTest::Inquire(const std::string& queue, int32_t selector) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue.c_str());
  YKHOBJ hobj = 0;
  int32_t cc = -1, rc = -1;
  YKOPEN(hconn_, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
  if (cc == YKCC_FAILED) return -1;
  int32_t value = -1;
  YKINQ(hconn_, hobj, 1, &selector, 1, &value, 0, nullptr, &cc, &rc);
  // Closing has its own codes so that it cannot overwrite the result of YKINQ, which decides the
  // return value.
  int32_t close_cc = 0, close_rc = 0;
  YKCLOSE(hconn_, &hobj, 0, &close_cc, &close_rc);
  return cc == YKCC_FAILED ? -1 : value;
}

std::string PagesTest::QMgrDirectory() {
  // Play appends a file name directly to this path, so it has to end with a separator.
  char directory[261] = {};
  ZYKUIniGetQueueManagerPath(0, config::testing::Field("QM1").c_str(), directory, sizeof directory);
  return directory;
}

}  // namespace yk::panel::testing
