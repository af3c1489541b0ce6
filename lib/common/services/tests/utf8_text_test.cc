// Cutting and counting UTF-8 text by characters: a cut falls before the
// character that would not fit whole, a count counts the characters begun.
#include "lib/common/services/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace yk::common {
namespace {

// "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes).
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Utf8TextTest, TheFirstBytesOfATextCutBetweenCharactersAndCounted) {
  struct Row {
    std::string text;
    size_t bytes;       // the first `bytes` bytes of the text
    size_t boundary;    // the longest start of them that ends between characters
    size_t characters;  // the characters begun in them
  };
  const Row rows[] = {
      {"", 0, 0, 0},
      {"", 5, 0, 0},
      {"abc", 0, 0, 0},
      {"abc", 2, 2, 2},
      {"abc", 3, 3, 3},
      {"abc", 99, 3, 3},
      {kMixed, 1, 1, 1},
      {kMixed, 2, 1, 2},  // inside "é"
      {kMixed, 3, 3, 2},
      {kMixed, 4, 3, 3},  // inside "€"
      {kMixed, 5, 3, 3},
      {kMixed, 6, 6, 3},
      {kMixed, 7, 6, 4},  // inside the four-byte character
      {kMixed, 9, 6, 4},
      {kMixed, 10, 10, 4},
      {"\x80\x80\x80", 2, 0, 0},  // continuation bytes only: nothing fits, nothing begins
      {"a\x80\x80", 2, 0, 1},     // stray continuation bytes belong to the "a" before them
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.text.size()) + " bytes, the first " + std::to_string(row.bytes));
    EXPECT_EQ(Utf8Boundary(row.text, row.bytes), row.boundary);
    EXPECT_EQ(Utf8Characters(row.text, row.bytes), row.characters);
  }
}

}  // namespace
}  // namespace yk::common
