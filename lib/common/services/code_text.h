// The words a person reads beside a return code: the code's name from the
// trace name library yknames ("rrcE_RECEIVE_FAILED"), without its family
// prefix, in lower case, with its abbreviations written out ("receive
// failed", "queue manager not available"). The channel programs' endings,
// the channel log and ykrun show it next to the hexadecimal code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "yk/ykmca.h"

namespace yk::common {

// The text of `code`; "" when it has no name (or the name library is
// missing), so that a caller shows the code alone.
std::string CodeText(uint32_t code);

// The channel library's message for a code of another component: the
// code itself is its first numeric insert.
inline constexpr uint32_t kUnexpectedReturnCode = rrcE_UNEXPECTED_RETURN_CODE;

// The text of a message `code` with its first numeric insert: CodeText,
// and for the unexpected-return-code message also the code it stands for
// ("unexpected return code 0x2080080B: queue manager not available").
std::string MessageText(uint32_t code, uint32_t insert1);

// "0x20009208 (receive failed)", or "0x20009208" for a code without text.
// With `insert1`, the text is MessageText's.
std::string CodeWithText(uint32_t code, uint32_t insert1 = 0);

// A message as one line for a person: "0x20009519 (channel not found);
// inserts 1000, 0, FOO, ZYKRFCDA.DAT": the code with its text, the numeric
// inserts and the text inserts that are not empty, each as TerminalText
// shows it (a text insert may come from a partner or a command line, and
// the line goes to a terminal).
std::string MessageLine(uint32_t code, uint32_t insert1, uint32_t insert2,
                        std::initializer_list<std::string_view> texts);

// `text` as one line for a terminal. Printable ASCII and the well-formed
// UTF-8 characters from U+00A0 on are kept as they are; every other byte
// (a NUL, a control, DEL, a C1 control alone or in UTF-8, a byte that
// begins no well-formed character) becomes '?'. Text from an application
// or a partner then can neither drive the terminal (an escape sequence)
// nor end the line early.
std::string TerminalText(std::string_view text);

}  // namespace yk::common
