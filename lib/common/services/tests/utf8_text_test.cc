// Cutting and counting UTF-8 text by characters: a cut falls before the
// character that would not fit whole, a count counts characters begun.
#include "lib/common/services/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace yk::common {
namespace {

// "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes).
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Utf8TextTest, ACutFallsBetweenCharacters) {
  struct Row {
    std::string text;
    size_t limit;
    size_t boundary;
  };
  const Row rows[] = {
      {"", 0, 0},
      {"", 5, 0},
      {"abc", 2, 2},
      {"abc", 3, 3},
      {"abc", 99, 3},
      {kMixed, 0, 0},
      {kMixed, 1, 1},
      {kMixed, 2, 1},   // inside "é"
      {kMixed, 3, 3},
      {kMixed, 4, 3},   // inside "€"
      {kMixed, 5, 3},
      {kMixed, 6, 6},
      {kMixed, 9, 6},   // inside the four-byte character
      {kMixed, 10, 10},
      {"\x80\x80\x80", 2, 0},  // continuation bytes only: nothing fits
      {"a\x80\x80", 2, 0},   // stray continuation bytes belong to the "a" before them
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8Boundary(row.text, row.limit), row.boundary) << row.text.size() << " bytes, limit " << row.limit;
  }
}

TEST(Utf8TextTest, ACountCountsTheCharactersBegun) {
  struct Row {
    std::string text;
    size_t bytes;
    size_t characters;
  };
  const Row rows[] = {
      {"", 3, 0},
      {"abc", 0, 0},
      {"abc", 2, 2},
      {"abc", 99, 3},
      {kMixed, 1, 1},
      {kMixed, 2, 2},  // "é" begun
      {kMixed, 3, 2},
      {kMixed, 6, 3},
      {kMixed, 7, 4},
      {kMixed, 10, 4},
      {"\x80\x80", 2, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8Characters(row.text, row.bytes), row.characters) << row.text.size() << " bytes, first " << row.bytes;
  }
}

}  // namespace
}  // namespace yk::common
