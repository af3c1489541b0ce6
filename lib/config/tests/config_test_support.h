// Test support for the configuration library: a fresh installation per
// test, records filled the way their creators fill them, and direct looks
// at the values under the product key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/os/registry.h"
#include "testing/yk_testing.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::config::testing {

// `text` cut or blank-padded to `width`.
std::string Field(const std::string& text, size_t width = 48);

QueueManagerRecord QMgrRequest(const std::string& name);
ChannelGroupRecord GroupRequest(const std::string& name, const std::string& qmgr);
// A connection with a queue manager and, when `group` is not empty, a
// channel group.
ConnectionRecord ConnectionRequest(const std::string& name, const std::string& qmgr, const std::string& group = "");
// Registers that connection (without a queue manager when `qmgr` is empty)
// and returns its index (test failure when the library refuses it).
uint16_t RegisterConnection(const std::string& name, const std::string& qmgr, const std::string& group = "");

// A language library whose text of an id shows the id and the inserts:
// "9139 G1|1" for 9139 with the inserts "G1" and "1" (up to three; empty
// trailing ones drop out); the caption 32000 is "caption".
class FakeLanguage : public LanguageLibrary {
 public:
  std::string Text(uint32_t id) const override;
};
// The message line FakeLanguage gives for `id` and `inserts`.
std::string Shown(uint32_t id, const std::vector<std::string>& inserts = {});

// Records the boxes shown while it is installed.
class RecordingUiHost : public UiHost {
 public:
  RecordingUiHost() { InstallUiHost(this); }
  ~RecordingUiHost() override { InstallUiHost(nullptr); }
  void ShowMessageBox(uint32_t owner_window, const std::string& caption, const std::string& text) override;
  struct Shown {
    uint32_t owner;
    std::string caption;
    std::string text;
  };
  std::vector<Shown> boxes;
};

// The number of folders directly in `path` (QMGRS also holds the shipped
// default-object script).
size_t FoldersIn(const std::string& path);

// The lines of a run log (CR LF ends each); empty when it cannot be read.
std::vector<std::string> LogLines(const std::string& path);

class ConfigTest : public yk::testing::InstallationTest {
 protected:
  static os::RegistryKey Key() { return os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite); }
  static std::optional<uint32_t> Dword(const std::string& name) { return Key().QueryDword(name); }
  static bool HasValue(const std::string& name) { return Key().QueryValue(name).has_value(); }
  // Every value under the product key, by name.
  static std::map<std::string, std::string> Snapshot();

  // Adds and returns the new record's index (test failure when it fails).
  static uint16_t AddQMgr(const std::string& name);
  static uint16_t AddGroup(const std::string& name, const std::string& qmgr);
  static uint16_t AddConnection(const std::string& name, const std::string& qmgr, const std::string& group = "");
  // Makes the connection at `index` the one started at logon: its Autostart
  // flag and "ConnectionToStart" (test failure when either fails).
  static void MakeConnectionToStart(uint16_t index);

  static QueueManagerRecord QMgrAt(uint16_t index);
  static ChannelGroupRecord GroupAt(uint16_t index);
  static ConnectionRecord ConnectionAt(uint16_t index);
};

}  // namespace yk::config::testing
