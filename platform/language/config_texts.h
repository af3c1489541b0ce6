// The English texts of the string ids that the configuration library
// reports (its messages 9000 to 9145 and 413, and the caption 32000 of its
// boxes), written once as a table: the language libraries take it in, and
// a command-line tool shows its messages through TableLanguage.
//
// "%1" to "%9" mark where the inserts go (yk::config::FormatMessage).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "yk/ykcfg_provisioning.h"

namespace yk::language {

struct StringText {
  uint32_t id;
  const char* text;
};

// Ordered by id; every id once.
std::span<const StringText> ConfigLibraryEnglishTexts();

// A LanguageLibrary over a table of texts; an id the table lacks reads as
// "message <id>" followed by its inserts' markers, so nothing reported is
// lost for want of a text.
class TableLanguage : public yk::LanguageLibrary {
 public:
  explicit TableLanguage(std::span<const StringText> table = ConfigLibraryEnglishTexts()) : table_(table) {}
  std::string Text(uint32_t id) const override;

 private:
  std::span<const StringText> table_;
};

}  // namespace yk::language
