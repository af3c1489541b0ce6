// Test support for the component model: a fake application host and UI
// host, a language whose texts show their id and inserts, and a fixture
// that gives each test a fresh installation with the hosts installed and
// runs the real programs (ykrun, ykscript) in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/panel/model/model_host.h"
#include "gui/panel/model/start_stop_block.h"
#include "testing/yk_testing.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykstrings.h"

namespace yk::panel::testing {

// The text of every id is "<id>|%1|%2|%3": a formatted text shows its
// inserts between bars ("560|2|4026|").
class IdLanguage : public LanguageLibrary {
 public:
  std::string Text(uint32_t id) const override;
};
// What IdLanguage gives for `id` formatted with `inserts`; without
// inserts, the text itself (a text shown as it is).
std::string Shown(uint32_t id, const std::vector<std::string>& inserts = {});

class FakeModelHost : public ModelHost {
 public:
  const LanguageLibrary* Language() const override { return &language; }
  uint32_t TraceHandle() const override { return trace_handle.load(); }
  int32_t RefreshTickCount() const override { return tick_count.load(); }
  void SetRefreshTickCount(int32_t count) override { tick_count.store(count); }
  int32_t RefreshTickLimit() const override { return tick_limit.load(); }
  void SetRefreshTickLimit(int32_t limit) override { tick_limit.store(limit); }
  void BroadcastConnectionStatus(int32_t status, int32_t cause) override;
  dialup::RasConnection* DialUp() override { return dialup; }

  struct Broadcast {
    int32_t status;
    int32_t cause;
  };
  std::vector<Broadcast> Broadcasts() const;

  IdLanguage language;
  std::atomic<uint32_t> trace_handle{0};
  std::atomic<int32_t> tick_count{0};
  std::atomic<int32_t> tick_limit{300};
  dialup::RasConnection* dialup = nullptr;

 private:
  mutable std::mutex lock_;
  std::vector<Broadcast> broadcasts_;
};

// Answers every yes-or-no question with `answer` and records the questions
// and boxes.
class FakeUiHost : public config::UiHost {
 public:
  void ShowMessageBox(uint32_t owner, const std::string& caption, const std::string& text) override;
  bool AskYesNo(uint32_t owner, const std::string& caption, const std::string& text) override;
  std::atomic<bool> answer{false};
  struct Box {
    uint32_t owner;
    std::string caption;
    std::string text;
  };
  std::vector<Box> questions;
  std::vector<Box> boxes;
};

// A progress window on a thread of its own, as the progress dialog is one
// for the start/stop worker: it fills in the block's window and message
// ids, records every notification (and the dial monitor's requests) and,
// when it acknowledges, sets AckEvent after each.
class FakeProgressWindow {
 public:
  FakeProgressWindow(StartStopBlock* block, bool acknowledge);
  ~FakeProgressWindow();
  FakeProgressWindow(const FakeProgressWindow&) = delete;
  FakeProgressWindow& operator=(const FakeProgressWindow&) = delete;

  struct Note {
    uint32_t message;     // the block's NotifyMessage or RasMonitorMessage
    uint32_t wparam;
    int32_t type;         // CurrentComponent's type (0 without one)
    std::string text;     // the status text at the notification
  };
  std::vector<Note> Notes() const;
  // The notifications with wParam 1 (the finished steps).
  size_t Steps() const;

 private:
  int32_t Handle(uint32_t message, uint32_t wparam);

  StartStopBlock* block_;
  bool acknowledge_;
  uint32_t stop_message_ = 0;
  std::atomic<uint32_t> window_{0};
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<Note> notes_;
};

// `text` cut or blank-padded to `width`.
std::string Field(const std::string& text, size_t width = 48);
// Stops the installation's running queue manager, if any (a test's end).
void StopActiveQueueManager();

class ModelTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a program of the build in this installation; its exit code (-1
  // when it did not end within 60 s).
  static int Run(const std::string& program, const std::vector<std::string>& args);
  // Creates (when needed) and starts the queue manager with its default
  // objects; true when it runs.
  bool StartWithYkrun(const std::string& name);
  // Plays the command file `text` with ykscript against the running queue
  // manager; its exit code.
  int Play(const std::string& text);
  // The queue manager's script log ("yksc.log" in its directory).
  std::string ScriptLog(const std::string& qmgr);

  // The record number of a registered queue manager (0 when none).
  static uint16_t QMgrIndex(const std::string& name);

  FakeModelHost host;
  FakeUiHost ui;
};

}  // namespace yk::panel::testing
