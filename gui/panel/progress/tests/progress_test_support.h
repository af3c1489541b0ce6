// Test support for the progress and status dialogs: a fixture that runs
// the toolkit offscreen in a fresh installation with the model's fake
// application host, the start/stop worker's steps on a thread of their
// own, and a dialer whose dial waits until it is closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmd/servers/tests/peer_installation.h"
#include "gui/panel/model/start_stop_block.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "gui/ui/testing/ykuitesting.h"
#include "lib/os/thread.h"
#include "platform/dialup/ras_connection.h"

namespace yk::panel::testing {

// The worker of a start or stop, as the main dialog runs it: it waits for
// the dialog's resume, starts or stops the block's connection, sends the
// final notification, posts the done and waits for its acknowledgement.
// `linger_ms` more after that before it ends.
class TestWorker {
 public:
  explicit TestWorker(StartStopBlock* block, int64_t linger_ms = 0);
  ~TestWorker();
  bool ended() const { return ended_.load(); }
  // The done message has been posted to the dialog.
  bool done_posted() const { return done_posted_.load(); }
  int32_t completion() const { return completion_.load(); }

 private:
  void Run();

  StartStopBlock* block_;
  int64_t linger_ms_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> done_posted_{false};
  std::atomic<int32_t> completion_{-1};
  os::Thread thread_;
};

// Reports its script's states from a thread of its own, then holds the
// dial until Close.
class HoldingDialer : public dialup::RasConnection {
 public:
  explicit HoldingDialer(std::vector<uint32_t> states) : states_(std::move(states)) {}
  ~HoldingDialer() override;
  uint32_t Open(const char* entry, dialup::RasEventProc callback, uint32_t) override;
  uint32_t Paused(uint32_t) override { return 0; }
  uint32_t StartMonitor() override { return ++start_monitors, 0; }
  uint32_t StopMonitor() override { return ++stop_monitors, 0; }
  uint32_t Close(const char*) override;

  std::atomic<int> start_monitors{0}, stop_monitors{0};

 private:
  std::vector<uint32_t> states_;
  std::mutex lock_;
  std::condition_variable closed_changed_;
  bool closed_ = false;
  std::thread dial_;
};

class ProgressTest : public yk::ui::testing::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a program of the build in this installation; its exit code.
  static int Run(const std::string& program, const std::vector<std::string>& args);
  // Plays a command file with ykscript against the running queue manager.
  int Play(const std::string& text);
  // Creates QMA with its default objects and leaves it stopped.
  bool CreateStopped(const std::string& name);
  // Appends a TCP port to this installation's qm.ini (the listener's).
  void SetListenerPort(uint16_t port);

  // B (a second installation) with QMB, TARGET and the receiver A.TO.B,
  // its group and listener started on a free port; the port, 0 on failure.
  uint16_t StartPartner();
  // A: QMA (left running) with the transmission queue QMB, the remote
  // queue TO.B, the sender A.TO.B to `port` and the receiver B.TO.A.
  bool DefineA(uint16_t port);

  // Registers channel group `group` of QMA (with the listener flag and
  // `channels`) and connection `name` of QMA and that group (no group when
  // `group` is empty); the connection's record number.
  uint16_t AddConnection(const std::string& name, const std::string& group, bool listener,
                         const std::vector<std::string>& channels);

  FakeModelHost host;
  FakeUiHost ui_host;
  std::unique_ptr<yk::testing::PeerInstallation> peer;
};

}  // namespace yk::panel::testing
