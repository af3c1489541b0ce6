#include "lib/remote/tests/mca_test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>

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
  yk::common::UnloadCommonServices();
  InstallationTest::TearDown();
}

void ChannelLibraryTest::WriteQmIni(const std::string& text) {
  std::filesystem::create_directories(home() + "/data");
  std::ofstream(home() + "/data/qm.ini", std::ios::binary) << text;
}

std::string TextOf(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

std::string PaddedTextOf(const char* field, size_t width) {
  std::string text(field, width);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace yk::mca::testing
