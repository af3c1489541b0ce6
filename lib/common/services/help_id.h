// The help id of a message: the administration program points at a line of
// the channel log or of a channel's status text, and the message code
// written there in hexadecimal ("0x20009509") names the help topic (the
// code's low 16 bits, whose hexadecimal digits read like the decimal message
// number).
#pragma once

#include <cstdint>

extern "C" {

// The help id of the code nearest after the word under `position` (a
// character index into `text`): the search starts at the last blank at or
// before the position and takes the first "0x" followed by hexadecimal
// digits. 0 when there is none or the position lies outside the text (or in
// its last four characters); the code's low 16 bits when they are a known
// message id (or 0 or 1); 1 for any other code.
uint32_t xcsConvertTextToHelpId(const char* text, int32_t position);

}  // extern "C"
