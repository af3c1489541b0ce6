// qm.ini: locating the file and reading its tokens, for the CHANNELS stanza
// (channels_config.cc) and the transport stanzas (transport_stanzas.cc).
//
// The file is a text of stanzas: a stanza starts with its name token ending
// in ':' and ends at the next token that ends in ':' or at the end of the
// file. Inside a stanza each key is a token, optionally followed by an "="
// token, followed by its value token.
//
// Tokens: blanks, tabs and carriage returns between tokens are skipped; ';'
// or '#' outside a token start a comment to the end of the line; a newline
// counts a line (from 1). "=" on its own is a token. Any other character
// starts a token that runs until a newline, the end of the file, '=', ';',
// '#', a tab or a carriage return; blanks inside it are kept, trailing
// blanks cut. A token holds at most 20 characters: the rest of a longer
// word becomes the next token.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace yk::mca {

inline constexpr size_t kQmIniTokenLimit = 20;

// The tokens of qm.ini as the file stood when it was opened. A file that
// cannot be located or read reads as empty.
class QmIniTokens {
 public:
  // Locates qm.ini for the 48-character queue manager name `qmgr_name` and
  // reads it. The first path located stays in use for the life of the
  // process, whatever name later readers give. Locating: a name beginning
  // with '*' names YKGDATA's directory (cut at its first blank) and
  // "qm.ini"; any other name gives the file xcsGetIniFilename names, and a
  // blank name is first replaced by the default queue manager's name, which
  // is written back into `qmgr_name`.
  explicit QmIniTokens(char* qmgr_name);
  // Tokens of the given text, for tests.
  static QmIniTokens FromText(std::string text);

  // The next token; empty at the end of the file.
  std::string Next();
  // The line of the token read last (from 1).
  int line() const { return token_line_; }
  // Reads tokens until one equals one of `names` once upper-cased (true), or
  // the file ends (false).
  bool FindStanza(std::span<const std::string_view> names);
  // The value token of a key: the next token, or the one after it when the
  // next is "=".
  std::string Value();

 private:
  QmIniTokens() = default;
  std::string text_;
  size_t position_ = 0;
  int line_ = 1;
  int token_line_ = 1;
};

// The token upper-cased (ASCII).
std::string UpperCased(std::string_view token);
// True when the token ends in ':' (a stanza name: the end of a stanza).
inline bool EndsStanza(std::string_view token) { return token.empty() || token.back() == ':'; }
// The decimal value at the start of a token, as a C reader takes it:
// optional blanks and sign, then digits; 0 without digits. Saturates at the
// limits of int32_t instead of overflowing.
int32_t DecimalValue(std::string_view token);
// The hexadecimal value at the start of a token (an "0x" prefix allowed),
// saturated at 0xFFFFFFFF.
uint32_t HexadecimalValue(std::string_view token);

// Forgets the kept path, so the next reader locates qm.ini again. For tests
// that change installations within one process.
void ForgetQmIniPath();

}  // namespace yk::mca
