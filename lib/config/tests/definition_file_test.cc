// The INI reader of definition files.
#include "lib/config/definition_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "testing/yk_testing.h"

namespace yk::config {
namespace {

// Checks how INI text becomes section and key lookups, and what limits apply when that text comes
// from disk. A Lookup row pairs one text with a section, a key and the value expected back, which
// is empty when nothing matches. The in-memory tests go through Parse. The disk tests first write
// a file under the fixture's home folder and go through Read, and both query the result with the
// same calls.
struct Lookup {
  const char* text;
  const char* section;
  const char* key;
  std::string expected;
};

TEST(DefinitionFile, Lookups) {
  const std::string long_value(300, 'v');
  // Among the rules held here: the first of two equal sections hides the later one entirely, so L
  // under a second [a] is not found. Quotes come off only as a matching pair. Case folding stops
  // at ASCII, so the two UTF-8 letters stay different keys. One byte order mark is skipped, but a
  // second spoils the header after it.
  const Lookup cases[] = {
      {"[Process]\nRefreshRate=30\n", "process", "REFRESHRATE", "30"},
      {"[ Process ]\r\n  RefreshRate  =  30  \r\n", "Process", "RefreshRate", "30"},
      {"[A]\nK=1\nk=2\n", "A", "K", "1"},
      {"[A]\nK=1\n[a]\nK=2\nL=3\n", "A", "K", "1"},
      {"[A]\nK=1\n[a]\nL=3\n", "A", "L", ""},
      {"[A]\nK=\"quoted value\"\n", "A", "K", "quoted value"},
      {"[A]\nK='x'\n", "A", "K", "x"},
      {"[A]\nK=\"x'\n", "A", "K", "\"x'"},
      {"[A]\nK=\"\n", "A", "K", "\""},
      {"[A]\n;K=1\n  ; L=2\nK=3\n", "A", "K", "3"},
      {"[A]\n;K=1\n", "A", "K", ""},
      {"K=1\n[A]\n", "A", "K", ""},
      {"[A]\nno equals here\nK=a=b\n", "A", "K", "a=b"},
      {"[A]\nK=1", "A", "K", "1"},
      {"[A]\r\nK=1\r\n[B]\r\nK=2\r\n", "B", "K", "2"},
      {"[A\nK=1\n", "A", "K", "1"},
      {"[A]\nK=1\n", "B", "K", ""},
      {"[A]\nK=1\n[B]\nL=2\n", "B", "K", ""},
      {"[A]\nK=1\n[B]\nk=2\n", "B", "K", "2"},
      {"[A]\nKey=1\nKEY=2\nkEY=3\n", "A", "key", "1"},
      {"[A]\nK=1\nK =2\n K=3\n", "A", "K", "1"},
      {"[A]\nK1=1\nK=2\n", "A", "K", "2"},
      {"[A]\n\xc3\x84=1\n\xc3\xa4=2\n", "A", "\xc3\xa4", "2"},
      {"\xef\xbb\xbf[A]\r\nK=1\r\n", "A", "K", "1"},
      {"\xef\xbb\xbf\xef\xbb\xbf[A]\nK=1\n", "A", "K", ""},
  };
  for (const Lookup& row : cases) {
    EXPECT_EQ(DefinitionFile::Parse(row.text).Value(row.section, row.key), row.expected) << row.text;
  }
  // L holds 302 characters with its quotes, yet 255 v's come back, so the quotes do not count
  // towards the cut.
  const std::string text = "[A]\nK=" + long_value + "\nL=\"" + long_value + "\"\n";
  EXPECT_EQ(DefinitionFile::Parse(text).Value("A", "K"), long_value.substr(0, 255));
  EXPECT_EQ(DefinitionFile::Parse(text).Value("A", "L"), long_value.substr(0, 255));
}

TEST(DefinitionFile, PresenceOfSectionsAndKeys) {
  const DefinitionFile file = DefinitionFile::Parse("[Component_1]\nComponentType=\n[Component_2]\n");
  EXPECT_TRUE(file.HasSection("component_1"));
  EXPECT_TRUE(file.HasSection("COMPONENT_2"));
  EXPECT_FALSE(file.HasSection("Component_3"));
  // Value gives an empty string both for an empty key and for a missing one; only HasKey tells
  // them apart.
  EXPECT_TRUE(file.HasKey("Component_1", "componenttype"));
  EXPECT_EQ(file.Value("Component_1", "ComponentType"), "");
  EXPECT_FALSE(file.HasKey("Component_2", "ComponentType"));
}

TEST(DefinitionFile, EveryKeyOfALargeSectionIsFoundInAnyCaseWithTheValueOfItsFirstLine) {
  constexpr int kKeys = 5000;
  std::string text = "[Component_1]\n";
  for (int n = 0; n < kKeys; ++n) text += "Channel_" + std::to_string(n) + "=" + std::to_string(n) + "\n";
  // Repeats each key in capitals, so a lookup that let the last line win would return "again".
  for (int n = 0; n < kKeys; ++n) text += "CHANNEL_" + std::to_string(n) + "=again\n";
  text += "[Component_2]\nChannel_0=other\n";
  const DefinitionFile file = DefinitionFile::Parse(text);
  for (int n = 0; n < kKeys; ++n) {
    ASSERT_EQ(file.Value("component_1", "cHANNEL_" + std::to_string(n)), std::to_string(n)) << n;
  }
  EXPECT_FALSE(file.HasKey("Component_1", "Channel_" + std::to_string(kKeys)));
  EXPECT_EQ(file.Value("Component_2", "channel_0"), "other");
  EXPECT_FALSE(file.HasKey("Component_2", "Channel_1"));
}

class DefinitionFileOnDisk : public yk::testing::InstallationTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = home() + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(DefinitionFileOnDisk, ReadsFilesAndRefusesWhatItCannotRead) {
  const std::string long_line = "[A]\nK=" + std::string(5000, 'x') + "\nL=2\n";
  const DefinitionFile long_file = DefinitionFile::Read(Write("long.ykd", long_line));
  EXPECT_EQ(long_file.Value("A", "K"), std::string(255, 'x'));
  EXPECT_EQ(long_file.Value("A", "L"), "2");

  std::string at_limit = "[A]\nK=1\n";
  // The text so far is 8 bytes; the semicolons fill it to exactly kFileLimit as one long comment
  // line.
  at_limit += std::string(DefinitionFile::kFileLimit - at_limit.size(), ';');
  EXPECT_EQ(DefinitionFile::Read(Write("limit.ykd", at_limit)).Value("A", "K"), "1");
  // One byte more refuses the whole file instead of cutting it: even the section at its start is
  // gone.
  EXPECT_FALSE(DefinitionFile::Read(Write("over.ykd", at_limit + "\n")).HasSection("A"));

  EXPECT_FALSE(DefinitionFile::Read(home() + "/missing.ykd").HasSection("A"));
  std::filesystem::create_directory(home() + "/folder.ykd");
  EXPECT_FALSE(DefinitionFile::Read(home() + "/folder.ykd").HasSection("A"));
}

TEST(DefinitionFile, AnyBytesReadSafely) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(35);
  const char pieces[] = {'[', ']', '=', ';', '"', '\'', '\r', '\n', ' ', '\t', '\0', 'a', 'K', '\xff'};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t length = random() % 2000;
    for (size_t at = 0; at < length; ++at) {
      // About a third are arbitrary bytes; the rest come from characters the format reacts to,
      // which makes headers and keys likelier.
      text += (random() % 3 == 0) ? static_cast<char>(random()) : pieces[random() % sizeof pieces];
    }
    const DefinitionFile file = DefinitionFile::Parse(text);
    EXPECT_LE(file.Value("a", "K").size(), DefinitionFile::kValueLimit);
  }
}

}  // namespace
}  // namespace yk::config
