// Test support of the channel library: a fresh installation with the
// common services loaded, qm.ini written where the library looks for it,
// and a prepared work area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/yk_testing.h"
#include "yk/ykmca.h"

namespace yk::mca::testing {

class ChannelLibraryTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `text` as the installation's qm.ini ($YKHOME/data/qm.ini).
  void WriteQmIni(const std::string& text);

  rrxWorkArea work_{};
};

// A caller-form definition of a channel: the name blank-padded to 20, the
// type, TCP, a connection name, retry counts 3 (short) and 4 (long).
rrxOldChannelDef MakeDefinition(const std::string& name, uint32_t type,
                                const std::string& connection = "partner.example(1414)");
// The user id and password a test's definitions carry when they have them.
inline constexpr char kSecretUser[] = "agentuser123";
inline constexpr char kSecretPassword[] = "pw!s3cr3t!xy";
void AddSecrets(rrxOldChannelDef* definition);
// Expects neither secret anywhere in the status table's section (of the
// default size, attached to `work`), and blanks for both in the iteration's
// copy of the first entry.
void ExpectNoSecretsInTable(rrxWorkArea* work);

// A name blank-padded to 20 characters.
std::string Name20(const std::string& name);

// The text of a fixed-width field up to its first NUL, and of a
// blank-padded field without its trailing blanks.
std::string TextOf(const char* field, size_t width);
std::string PaddedTextOf(const char* field, size_t width);

// Text in CCSID 500, for the upper-case letters, digits, '.' and blanks
// of names and formats.
std::string Ebcdic(const std::string& text);

// A descriptor extension (format "YKHMDE  ", 72 bytes) of `version` and
// `headerLength` that names what follows it by `nextEncoding`, `nextCcsid`
// and `nextFormat`, with flags 0x10 and the four numbers at 56 to 68 equal
// to their offsets: its numbers in `byteOrder` (rfpBYTE_ORDER_*), its
// eye-catcher "MDE " and the format in EBCDIC when `ebcdic`.
std::vector<uint8_t> DescriptorExtension(uint32_t version, uint8_t byteOrder, bool ebcdic, uint32_t headerLength,
                                         uint32_t nextEncoding, uint32_t nextCcsid, const std::string& nextFormat);

// The queue calls of `verb` (4 YKGET, 7 YKINQ, ...) the forwarding library
// has forwarded in this process so far; the library stays loaded. Fails
// the test, giving 0, when it cannot be loaded.
inline constexpr int32_t kForwardedGets = 4;
inline constexpr int32_t kForwardedInquiries = 7;
uint64_t ForwardedCalls(int32_t verb);

}  // namespace yk::mca::testing
