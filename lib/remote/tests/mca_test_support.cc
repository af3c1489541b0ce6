/*
 * Sets up and tears down the channel tests' installation and builds the fixed-width inputs they
 * feed to the library. A definition from MakeDefinition can be marked by AddSecrets, and
 * ExpectNoSecretsInTable later searches the raw status table for those marks. The text helpers
 * convert between C++ strings and padded, NUL-ended or EBCDIC fields, which DescriptorExtension
 * uses to lay out a header byte by byte.
 */
#include "lib/remote/tests/mca_test_support.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/os/library.h"
#include "lib/remote/qm_ini.h"
#include "yk/ykwire.h"

namespace yk::mca::testing {

void ChannelLibraryTest::SetUp() {
  InstallationTest::SetUp();
  ASSERT_TRUE(yk::common::LoadCommonServices());
  ForgetQmIniPath();
  rrxSetTerminate(0);
  rrxPrepareWorkArea(&work_, -1);
}

// Undoes SetUp in reverse, with the base class last because it was set up first.
void ChannelLibraryTest::TearDown() {
  ForgetQmIniPath();
  yk::ipc::CloseCommBuffer();
  yk::common::UnloadCommonServices();
  InstallationTest::TearDown();
}

void ChannelLibraryTest::WriteQmIni(const std::string& text) {
  std::filesystem::create_directories(home() + "/data");
  // Binary mode keeps the line ends of `text` as given, and the temporary stream closes at the end
  // of the statement, so the file is complete on return.
  std::ofstream(home() + "/data/qm.ini", std::ios::binary) << text;
}

rrxOldChannelDef MakeDefinition(const std::string& name, uint32_t type,
                                const std::string& connection) {
  rrxOldChannelDef definition;
  std::memset(&definition, 0, sizeof definition);
  rrxChannelDef& def = definition.Def;
  // Everything before BatchSize becomes blanks, so a number lying there must be assigned after
  // this line; later fields keep the zeros of the first memset unless set below.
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
  // Both secrets are exactly 12 characters, so the copies leave out the terminating NUL.
  std::memcpy(definition->Def.UserIdentifier, kSecretUser, 12);
  std::memcpy(definition->Def.Password, kSecretPassword, 12);
}

void ExpectNoSecretsInTable(rrxWorkArea* work) {
  // The set's 32-byte header and the table block's 16-byte header lie
  // before the table; the default set holds 36,768 bytes after its header.
  const char* section = reinterpret_cast<const char*>(work->StatusTable) - 48;
  // The explicit length (36,800 bytes) carries the search past NULs inside the section.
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
  // For an all-blank field the search gives npos, and npos + 1 wraps to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string Ebcdic(const std::string& text) {
  std::string out;
  for (char c : text) {
    // EBCDIC letters lie in three separate runs, hence one case for each; "MDE " becomes D4 C4 C5
    // 40. Any other character, lower-case letters included, becomes a blank.
    const unsigned char e = c == '.'                ? 0x4B
                            : c >= '0' && c <= '9' ? 0xF0 + (c - '0')
                            : c >= 'A' && c <= 'I' ? 0xC1 + (c - 'A')
                            : c >= 'J' && c <= 'R' ? 0xD1 + (c - 'J')
                            : c >= 'S' && c <= 'Z' ? 0xE2 + (c - 'S')
                                                   : 0x40;
    out.push_back(static_cast<char>(e));
  }
  return out;
}

std::vector<uint8_t> DescriptorExtension(uint32_t version, uint8_t byteOrder, bool ebcdic, uint32_t headerLength,
                                         uint32_t nextEncoding, uint32_t nextCcsid, const std::string& nextFormat) {
  std::vector<uint8_t> mde(72, 0);
  auto put = [&](size_t offset, uint32_t value) {
    uint32_t field;
    rfpSet(field, value, byteOrder);
    std::memcpy(mde.data() + offset, &field, 4);
  };
  auto text = [&](size_t offset, std::string value, size_t width) {
    // Padding comes before the conversion so that the added blanks are translated too.
    value.resize(width, ' ');
    if (ebcdic) value = Ebcdic(value);
    std::memcpy(mde.data() + offset, value.data(), width);
  };
  text(0, "MDE ", 4);
  put(4, version);
  put(8, headerLength);
  put(12, nextEncoding);
  put(16, nextCcsid);
  text(20, nextFormat, 8);
  put(28, 0x10);
  // A number read from the wrong offset or in the wrong byte order then shows up as a wrong value.
  for (uint32_t word = 56; word < 72; word += 4) put(word, word);
  return mde;
}

uint64_t ForwardedCalls(int32_t verb) {
  // Loaded once and never deleted, so the counts continue across calls; a failed load is not tried
  // again.
  static const yk::os::Library* forwarder = new yk::os::Library(yk::os::Library::Load("ykmcaapi.dll"));
  const auto calls =
      *forwarder ? reinterpret_cast<uint64_t (*)(int32_t)>(forwarder->Symbol("zrtForwardedCalls")) : nullptr;
  if (calls == nullptr) {
    ADD_FAILURE() << "the forwarding library's call counts cannot be read";
    return 0;
  }
  return calls(verb);
}

}  // namespace yk::mca::testing
