// The texts of a language library, by string id.
//
// The user-visible texts of the administration programs are not built into
// them: each program loads the library of the installed language and takes
// every text by its numeric string id. Code that shows or formats such a
// text (the configuration library's messages, the command-script entry of
// the administration program, the graphical programs) takes a StringTable
// from its caller instead of loading anything itself, so the caller decides
// which language, and a test can pass a table of its own.
//
// A text that has inserts is a format whose "%s", "%c", "%d", "%ld" and
// "%lx" marks the user of the text fills, in order, with texts of its own;
// users never hand a loaded text to printf.
#pragma once

#include <cstdint>

namespace yk {

class StringTable {
 public:
  virtual ~StringTable() = default;
  // The text of string `id` (NUL-ended, valid as long as the table), or
  // null when the table has no such string. Safe to call from any thread
  // that may use the table; never throws.
  virtual const char* Text(uint32_t id) const = 0;
};

}  // namespace yk
