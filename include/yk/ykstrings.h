// The language library: the user-visible texts of the administration
// programs, by numeric string id.
//
// The texts are not built into the programs: each program loads the library
// of the installed language and takes every text by its id. Code that shows
// or formats such a text (the configuration library's messages, the
// in-process command-script entry, the graphical programs) takes the
// caller's LanguageLibrary instead of loading anything itself, so the caller
// decides which language, and a test can pass a table of its own.
//
// A text with inserts is a format that its user fills with texts of its own;
// no user hands a loaded text to printf, and an insert is never read as a
// format. Two kinds of marks are in use, each fixed by the ids that carry it:
// - the configuration library's messages (ids 413, 9000 to 9145) and the
//   graphical programs' texts put the inserts by position, "%1" to "%9"
//   (yk::config::FormatMessage);
// - the command-script messages and report headers (ids 734, 783 to 849)
//   are the script utility's own texts, whose "%s", "%c", "%d", "%ld" and
//   "%lx" take the inserts in order (yk/ykscript.h).
// "%%" stands for one "%" in both.
#pragma once

#include <cstdint>
#include <string>

namespace yk {

class LanguageLibrary {
 public:
  virtual ~LanguageLibrary() = default;
  // The text of string `id`; empty when the library has none. Safe to call
  // from any thread that may use the library.
  virtual std::string Text(uint32_t id) const = 0;
};

}  // namespace yk
