/*
 * Backs the component model's tests with recording hosts, a fake progress window and control of a
 * real queue manager. What the model reports to a host is stored for the test to read back, and
 * texts come back as ids, so a test can check which text was chosen. The progress window runs a
 * message loop on its own thread; the window procedure finds its object through a process-wide map
 * guarded by a lock. The fixture installs the hosts after the base set-up and removes them before
 * the base tear-down, with the queue manager stopped first.
 */
#include "gui/panel/model/tests/model_test_support.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "gui/panel/model/component.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/message_loop.h"
#include "lib/os/window.h"
#include "platform/dialup/ras_connection.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {

std::string IdLanguage::Text(uint32_t id) const { return std::to_string(id) + "|%1|%2|%3"; }

// Builds the expected text with exactly three insert places: Shown(560, {"2", "4026"}) gives
// "560|2|4026|", the last bar standing before an empty third insert. Inserts past the third are
// dropped.
std::string Shown(uint32_t id, const std::vector<std::string>& inserts) {
  if (inserts.empty()) return IdLanguage().Text(id);
  std::string text = std::to_string(id);
  for (size_t i = 0; i < 3; ++i) text += "|" + (i < inserts.size() ? inserts[i] : std::string());
  return text;
}

void FakeModelHost::BroadcastConnectionStatus(int32_t status, int32_t cause) {
  std::lock_guard<std::mutex> hold(lock_);
  broadcasts_.push_back({status, cause});
}

std::vector<FakeModelHost::Broadcast> FakeModelHost::Broadcasts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return broadcasts_;
}

void FakeUiHost::ShowMessageBox(uint32_t owner, const std::string& caption, const std::string& text) {
  boxes.push_back({owner, caption, text});
}

bool FakeUiHost::AskYesNo(uint32_t owner, const std::string& caption, const std::string& text) {
  questions.push_back({owner, caption, text});
  return answer.load();
}

namespace {
std::mutex windows_lock;
// Never deleted, so a window thread can still use it while static objects are being destroyed.
std::map<uint32_t, FakeProgressWindow*>* windows = new std::map<uint32_t, FakeProgressWindow*>;
constexpr char kProgressClass[] = "ykFakeProgressWindow";
}  // namespace

FakeProgressWindow::FakeProgressWindow(StartStopBlock* block, bool acknowledge)
    : block_(block), acknowledge_(acknowledge) {
  // The local static registers the class once per process. The procedure captures nothing, so it
  // finds its object by window handle; messages that arrive before the map entry exists go to the
  // default procedure.
  static const bool registered = os::RegisterWindowClass(
      kProgressClass, [](os::WindowHandle window, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
        FakeProgressWindow* target = nullptr;
        {
          std::lock_guard<std::mutex> hold(windows_lock);
          const auto found = windows->find(window);
          if (found != windows->end()) target = found->second;
        }
        if (target != nullptr && message >= os::kFirstRegisteredMessage) return target->Handle(message, wparam);
        return os::DefaultWindowProcedure(window, message, wparam, lparam);
      });
  (void)registered;
  block_->NotifyMessage = os::RegisterWindowMessage("WM_ZYK_START_STOP_NOTIFY");
  block_->DoneMessage = os::RegisterWindowMessage("WM_ZYK_START_STOP_DONE");
  block_->RasMonitorMessage = os::RegisterWindowMessage("WM_ZYK_ACTIVATE_RAS_MONITOR");
  stop_message_ = os::RegisterWindowMessage("ykFakeProgressWindowStop");
  std::atomic<bool> ready{false};
  thread_ = std::thread([this, &ready] {
    const os::WindowHandle window = os::CreateWindow(kProgressClass, "progress");
    {
      std::lock_guard<std::mutex> hold(windows_lock);
      (*windows)[window] = this;
    }
    window_ = window;
    // Set after window_, so the constructor reads a stored handle once it sees true. The thread
    // must not touch this flag later: it lives on the constructor's stack.
    ready = true;
    os::WindowMessage message;
    while (os::GetMessage(&message)) os::DispatchMessage(message);
    {
      std::lock_guard<std::mutex> hold(windows_lock);
      // Unmapped before the window is destroyed, so messages sent during destruction no longer
      // reach this object.
      windows->erase(window);
    }
    os::DestroyWindow(window);
  });
  while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  block_->ProgressWindow = window_;
}

// The block must live until the join returns, since the window thread reads it while handling
// messages.
FakeProgressWindow::~FakeProgressWindow() {
  os::PostMessage(window_, stop_message_, 0, 0);
  thread_.join();
}

int32_t FakeProgressWindow::Handle(uint32_t message, uint32_t wparam) {
  if (message == stop_message_) {
    os::PostQuitMessage(0);
    return 0;
  }
  // Other registered messages, DoneMessage among them, are neither recorded nor acknowledged.
  if (message != block_->NotifyMessage && message != block_->RasMonitorMessage) return 0;
  const CYKComponent* component = block_->CurrentComponent;
  {
    std::lock_guard<std::mutex> hold(lock_);
    notes_.push_back({message, wparam, component != nullptr ? component->GetType() : 0, block_->GetStatusText()});
  }
  if (message == block_->RasMonitorMessage) {
    ModelHost* host = InstalledModelHost();
    if (host != nullptr && host->DialUp() != nullptr) {
      if (wparam != 0) {
        host->DialUp()->StartMonitor();
      } else {
        host->DialUp()->StopMonitor();
      }
    }
  }
  // Set last, so whoever waits on the event finds the note stored and the monitor request already
  // passed on.
  if (acknowledge_) block_->AckEvent.Set();
  return 0;
}

std::vector<FakeProgressWindow::Note> FakeProgressWindow::Notes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return notes_;
}

size_t FakeProgressWindow::Steps() const {
  size_t steps = 0;
  for (const Note& note : Notes()) steps += note.message == block_->NotifyMessage && note.wparam == 1 ? 1 : 0;
  return steps;
}

std::string Field(const std::string& text, size_t width) {
  std::string field = text.substr(0, std::min(text.size(), width));
  field.resize(width, ' ');
  return field;
}

void ModelTest::SetUp() {
  InstallationTest::SetUp();
  InstallModelHost(&host);
  config::InstallUiHost(&ui);
}

void StopActiveQueueManager() {
  if (ZYKUIsDaemonActive(0) == 0) return;
  int32_t cc = 0, rc = 0;
  // One byte more than the 48 copied, so the name stays terminated even when it fills the field.
  char name[49] = {};
  uint16_t index = 0;
  QueueManagerRecord record{};
  if (ZYKURegGetActiveQueueManagerIndex(0, &index) == 0 && ZYKURegGetQueueManager(0, index, &record) == 0) {
    std::memcpy(name, record.Name, 48);
    ZYKUStopQM(0, name, 0, &cc, &rc);
  }
}

void ModelTest::TearDown() {
  // Needs the installation's registry records to find the name to stop, so it runs before anything
  // is taken down.
  StopActiveQueueManager();
  config::InstallUiHost(nullptr);
  InstallModelHost(nullptr);
  yk::testing::CloseInstallationViews();
  InstallationTest::TearDown();
}

int ModelTest::Run(const std::string& program, const std::vector<std::string>& args) {
  yk::testing::Child child = yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/" + program, args);
  return child.Wait(std::chrono::seconds(60));
}

bool ModelTest::StartWithYkrun(const std::string& name) { return Run("ykrun", {"start", name}) == 0; }

int ModelTest::Play(const std::string& text) {
  const std::string path = home() + "/script.tst";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before ykscript opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return Run("ykscript", {path});
}

std::string ModelTest::ScriptLog(const std::string& qmgr) {
  char directory[261] = {};
  if (ZYKUIniGetQueueManagerPath(0, Field(qmgr).c_str(), directory, sizeof directory) != 0) return {};
  std::ifstream in(std::string(directory) + "yksc.log", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

uint16_t ModelTest::QMgrIndex(const std::string& name) {
  uint16_t index = 0;
  return ZYKURegGetQueueManagerIndex(0, Field(name).c_str(), &index) == 0 ? index : 0;
}

}  // namespace yk::panel::testing
