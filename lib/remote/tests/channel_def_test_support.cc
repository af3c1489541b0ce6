/*
 * Gives the channel definition tests a registered queue manager QM1, with its directory on disk,
 * and one work area that Open, Close and ReadOld share. SetUp has to run before those three, since
 * it prepares that work area. The free functions build a definition with blanked exit fields and
 * search the raw bytes of a file.
 */
#include "lib/remote/tests/channel_def_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"

namespace yk::mca::testing {

void ChannelDefTest::SetUp() {
  ChannelLibraryTest::SetUp();
  // Cleared so that values inherited from the caller's environment cannot steer a test.
  unsetenv("YKCHLLIB");
  unsetenv("YKCHLTAB");
  unsetenv("YKSERVER");
  unsetenv("YKDATA");
  uint16_t index = 0;
  bool added = false;
  ASSERT_EQ(yk::qmsetup::RegisterQueueManager("QM1", &index, &added), 0);
  char directory[512] = {};
  ASSERT_EQ(lpiObtainQMDetails(0, "QM1", 0, directory), 0);
  qmgr_directory_ = directory;
  std::filesystem::create_directories(qmgr_directory_);
  rrxPrepareWorkArea(&work_, -1, "QM1");
}

void ChannelDefTest::TearDown() {
  unsetenv("YKCHLLIB");
  unsetenv("YKCHLTAB");
  unsetenv("YKSERVER");
  ChannelLibraryTest::TearDown();
}

rrxChannelDefHandle* ChannelDefTest::Open(const char* file_name, int32_t mode) {
  rrxChannelDefHandle* handle = nullptr;
  EXPECT_EQ(rrxOpenChannelDef(mode, "QM1", file_name, &handle, &work_), 0u);
  return handle;
}

void ChannelDefTest::Close(rrxChannelDefHandle* handle) { EXPECT_EQ(rrxCloseChannelDef(handle, &work_), 0u); }

uint32_t ChannelDefTest::ReadOld(rrxChannelDefHandle* handle, const std::string& name, rrxOldChannelDef* out) {
  // Goes in as the size of the caller's structure.
  uint16_t length = sizeof *out;
  return rrxReadOldChannelDef(handle, Name20(name).c_str(), 0, &length, out, &work_);
}

rrxOldChannelDef BlankExitDefinition(const std::string& name, uint32_t type, const std::string& connection) {
  rrxOldChannelDef definition = MakeDefinition(name, type, connection);
  // Both fills run from one member up to the next named one, so they depend on the field order of
  // rrxChannelDef: a field added in between is blanked too.
  std::memset(definition.Def.SecurityExit, ' ', offsetof(rrxChannelDef, SeqNumberWrap) - offsetof(rrxChannelDef, SecurityExit));
  std::memset(definition.Def.SecurityUserData, ' ', offsetof(rrxChannelDef, UserIdentifier) - offsetof(rrxChannelDef, SecurityUserData));
  return definition;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Contains(const std::vector<uint8_t>& bytes, const std::string& needle) {
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

}  // namespace yk::mca::testing
