#include "lib/remote/tests/mca_test_support.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/remote/qm_ini.h"

namespace yk::mca::testing {

void ChannelLibraryTest::SetUp() {
  InstallationTest::SetUp();
  ASSERT_TRUE(yk::common::LoadCommonServices());
  ForgetQmIniPath();
  rrxSetTerminate(0);
  rrxPrepareWorkArea(&work_, -1);
}

void ChannelLibraryTest::TearDown() {
  ForgetQmIniPath();
  yk::ipc::CloseCommBuffer();
  yk::common::UnloadCommonServices();
  InstallationTest::TearDown();
}

void ChannelLibraryTest::WriteQmIni(const std::string& text) {
  std::filesystem::create_directories(home() + "/data");
  std::ofstream(home() + "/data/qm.ini", std::ios::binary) << text;
}

rrxOldChannelDef MakeDefinition(const std::string& name, uint32_t type,
                                const std::string& connection) {
  rrxOldChannelDef definition;
  std::memset(&definition, 0, sizeof definition);
  rrxChannelDef& def = definition.Def;
  std::memset(&def, ' ', offsetof(rrxChannelDef, BatchSize));
  std::memcpy(def.ChannelName, Name20(name).data(), 20);
  def.StrucVersion = 4;
  def.ChannelType = type;
  def.TransportType = rrxTT_TCP;
  def.ShortRetryCount = 3;
  def.LongRetryCount = 4;
  std::memset(def.ConnectionName, ' ', sizeof def.ConnectionName);
  std::memcpy(def.ConnectionName, connection.data(), std::min(connection.size(), sizeof def.ConnectionName));
  std::memset(def.UserIdentifier, ' ', 36);
  def.StrucLength = sizeof def;
  return definition;
}

void AddSecrets(rrxOldChannelDef* definition) {
  std::memcpy(definition->Def.UserIdentifier, kSecretUser, 12);
  std::memcpy(definition->Def.Password, kSecretPassword, 12);
}

void ExpectNoSecretsInTable(rrxWorkArea* work) {
  // The set's 32-byte header and the table block's 16-byte header lie
  // before the table; the default set holds 36,768 bytes after its header.
  const char* section = reinterpret_cast<const char*>(work->StatusTable) - 48;
  std::string bytes(section, 36768 + 32);
  EXPECT_EQ(bytes.find(kSecretUser), std::string::npos);
  EXPECT_EQ(bytes.find(kSecretPassword), std::string::npos);

  rrxStatusHandle* handle = nullptr;
  rrxChannelStatus copy;
  ASSERT_EQ(rrxGetNextStatusEntry(&handle, &copy, work), 0u);
  EXPECT_EQ(std::string(copy.Def.Def.UserIdentifier, 12), std::string(12, ' '));
  EXPECT_EQ(std::string(copy.Def.Def.Password, 12), std::string(12, ' '));
  rrxReleaseStatusEntry(handle, work);
}

std::string Name20(const std::string& name) { return (name + std::string(20, ' ')).substr(0, 20); }

std::string TextOf(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

std::string PaddedTextOf(const char* field, size_t width) {
  std::string text(field, width);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace yk::mca::testing
