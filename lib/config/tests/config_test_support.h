// Test support for the configuration library: a fresh installation per
// test, records filled the way their creators fill them, and direct looks
// at the values under the product key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "lib/os/registry.h"
#include "testing/yk_testing.h"
#include "yk/ykcfg.h"

namespace yk::config::testing {

// `text` cut or blank-padded to `width`.
std::string Field(const std::string& text, size_t width = 48);

QueueManagerRecord QMgrRequest(const std::string& name);
ChannelGroupRecord GroupRequest(const std::string& name, const std::string& qmgr);
// A connection with a queue manager and, when `group` is not empty, a
// channel group.
ConnectionRecord ConnectionRequest(const std::string& name, const std::string& qmgr, const std::string& group = "");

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

  static QueueManagerRecord QMgrAt(uint16_t index);
  static ChannelGroupRecord GroupAt(uint16_t index);
  static ConnectionRecord ConnectionAt(uint16_t index);
};

}  // namespace yk::config::testing
