/*
 * Lets tests drive the panel's core without its real pages, progress window or a user at the
 * boxes. StandInParts supplies one page and a small dialog that resumes the start/stop worker and
 * acknowledges its messages through the shared StartStopBlock. MessageRecorder collects window
 * messages on its own thread, and the free functions write registry records and read back the
 * results. The child role at the end runs the whole program with its boxes answered automatically.
 */
#include "gui/panel/app/tests/app_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "gui/panel/app/program_parts.h"
#include "gui/panel/core/panel_main.h"
#include "gui/ui/shell.h"
#include "gui/panel/model/start_stop_block.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "lib/os/thread.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {

namespace {

// A progress window over the real worker: it resumes the worker, answers
// each notification and ends at the done message once the worker ended.
class StandInProgress : public ui::Dialog {
 public:
  // The message numbers, direction and connection are put in the block here, before OnInitDialog
  // sets ResumeEvent and lets the worker run.
  StandInProgress(ui::Window* owner, StandInParts& parts, StartStopBlock& block, CYKConnection* connection,
                  bool start)
      : ui::Dialog(102, owner), parts_(parts), block_(block) {
    block_.NotifyMessage = os::RegisterWindowMessage("WM_ZYK_START_STOP_NOTIFY");
    block_.DoneMessage = os::RegisterWindowMessage("WM_ZYK_START_STOP_DONE");
    block_.RasMonitorMessage = os::RegisterWindowMessage("WM_ZYK_ACTIVATE_RAS_MONITOR");
    block_.Start = start ? 1 : 0;
    block_.Connection = connection;
    OnMessage(block_.NotifyMessage, [this](uint32_t, int32_t) {
      // The old count is tested, so the callback runs when it goes from 0 to 1. The count lives in
      // the parts, so a second run with the same parts does not call it again. The acknowledgement
      // follows the callback, which holds back a worker waiting for it.
      if (parts_.notifications++ == 0 && parts_.during_progress) parts_.during_progress();
      block_.AckEvent.Set();
      return 0;
    });
    OnMessage(block_.DoneMessage, [this](uint32_t, int32_t) {
      block_.DialogActive = 0;
      // Acknowledged before the join: a worker still waiting for this event could not end, and
      // Join would block the GUI thread for good.
      block_.AckEvent.Set();
      if (block_.Thread != nullptr) block_.Thread->Join();
      EndDialog(ui::IDOK);
      return 0;
    });
  }

 protected:
  bool OnInitDialog() override {
    block_.ProgressWindow = handle();
    block_.DialogActive = 1;
    // Set last, so that the resumed worker finds the window handle and the active flag already in
    // place.
    block_.ResumeEvent.Set();
    return true;
  }

 private:
  StandInParts& parts_;
  StartStopBlock& block_;
};

std::atomic_ref<uint32_t> Word(uint32_t& field) { return std::atomic_ref<uint32_t>(field); }
std::atomic_ref<uint16_t> Half(uint16_t& field) { return std::atomic_ref<uint16_t>(field); }

}  // namespace

std::vector<ui::PropertyPage*> StandInParts::MakePages(PanelMain&, bool select, bool only) {
  select_mode = select;
  connections_only = only;
  // The parts own the page and the caller gets a bare pointer, so the parts must outlive the
  // sheet. Another call replaces the page and destroys the former one.
  page_ = std::make_unique<StandInPage>();
  return {page_.get()};
}

void StandInParts::RunProgress(PanelMain& main, StartStopBlock& block, CYKConnection* connection, bool start) {
  // Counted before the early return, so progress_runs also includes runs whose window never opens.
  ++progress_runs;
  if (never_resume) return;
  StandInProgress dialog(main.MainWindow(), *this, block, connection, start);
  dialog.DoModal();
}

MessageRecorder::MessageRecorder(const std::string& title) {
  static const bool registered = os::RegisterWindowClass("YkTestRecorder", os::DefaultWindowProcedure);
  (void)registered;
  std::atomic<bool> ready{false};
  // `ready` is a local captured by reference; the constructor must not return before the thread
  // has set it, which the loop below ensures. It also means window() is valid once construction
  // ends.
  thread_ = std::thread([this, title, &ready] {
    window_ = os::CreateWindow("YkTestRecorder", title, true);
    ready = true;
    os::WindowMessage message;
    while (os::GetMessage(&message)) {
      std::lock_guard<std::mutex> guard(lock_);
      // Messages are recorded here and not dispatched to the window procedure.
      messages_.push_back({message.message, message.wParam, message.lParam});
    }
    os::DestroyWindow(window_);
  });
  while (!ready) std::this_thread::yield();
}

MessageRecorder::~MessageRecorder() {
  // The quit message ends the thread's GetMessage loop; without it the join would wait forever.
  os::PostMessage(window_, os::WM_QUIT, 0, 0);
  thread_.join();
}

std::vector<MessageRecorder::Message> MessageRecorder::Received(uint32_t message) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Message> found;
  for (const Message& m : messages_)
    if (m.message == message) found.push_back(m);
  return found;
}

uint16_t AddConnection(const std::string& name, const std::string& qmgr, const std::string& group, bool autostart,
                       bool run_command_server) {
  ConnectionRecord record = config::testing::ConnectionRequest(name, qmgr, group);
  record.HasQMgr = qmgr.empty() ? 0 : 1;
  record.Autostart = autostart ? 1 : 0;
  record.RunCommandServer = run_command_server ? 1 : 0;
  EXPECT_EQ(ZYKURegAddConnection(0, &record), 0) << name;
  // EXPECT_EQ does not stop the test, so a failed lookup is reported and 0 is returned.
  uint16_t index = 0;
  EXPECT_EQ(ZYKURegGetConnectionIndex(0, config::testing::Field(name).c_str(), &index), 0) << name;
  return index;
}

void AddGroup(const std::string& name, const std::string& qmgr, const std::vector<std::string>& channels,
              bool listener) {
  ChannelGroupRecord record = config::testing::GroupRequest(name, qmgr);
  record.StartListener = listener ? 1 : 0;
  record.ChannelCount = static_cast<uint16_t>(channels.size());
  // Exactly 20 bytes are copied for each name, whatever its length, so Field is asked for that
  // width.
  for (size_t i = 0; i < channels.size() && i < 8; ++i)
    std::memcpy(record.Channels[i], config::testing::Field(channels[i], 20).data(), 20);
  EXPECT_EQ(ZYKURegAddChannelGroup(0, &record), 0) << name;
}

std::optional<uint32_t> Dword(const std::string& name) {
  return os::RegistryKey::Open(os::kProductKey).QueryDword(name);
}

uint32_t PanelWindow() {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  // 0 stands both for no buffer and for no published window; a test cannot tell them apart.
  return buffer != nullptr ? Word(buffer->PanelWindow).load() : 0;
}

uint16_t ConnStartStatus() {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  return buffer != nullptr ? Half(buffer->ConnStartStatus).load() : 0;
}

uint16_t ConnStopStatus() {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  return buffer != nullptr ? Half(buffer->ConnStopStatus).load() : 0;
}

}  // namespace yk::panel::testing

YK_CHILD_ROLE(panel) {
  yk::ui::ShellHooks hooks;
  hooks.message_box = [](const yk::ui::BoxRequest& box) {
    if (const char* path = std::getenv("YK_PANEL_BOXES"))
      std::ofstream(path, std::ios::app) << box.string_id << "\n";
    switch (box.buttons) {
      // default_button counts from 0: the sheet's close question passes 1 and is therefore
      // answered IDNO, which leaves the sheet open.
      case yk::ui::BoxButtons::YesNo: return box.default_button == 0 ? yk::ui::IDYES : yk::ui::IDNO;
      case yk::ui::BoxButtons::OkCancel: return box.default_button == 0 ? yk::ui::IDOK : yk::ui::IDCANCEL;
      default: return yk::ui::IDOK;
    }
  };
  hooks.beep = [](yk::ui::BeepKind) {};
  yk::ui::SetShellHooks(std::move(hooks));
  return yk::panel::RunPanel(argc, argv);
}
