// The command-script interpreter inside a program: one command of the
// script language per call, run on the caller's own queue-manager
// connection, with its outcome handed back instead of written to a log.
//
// The administration program's command page calls RunScriptCommand when the
// user enters a command. The command is parsed and carried out as the
// command-script utility would (the same keywords, checks and reports); the
// differences are that every message text comes from the caller's language
// library by string id, that the message number is returned beside it, and
// that a DISPLAY hands its report to the caller.
//
// Both entries are safe to call from any thread that owns the connection;
// the entry keeps nothing between calls and never throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yk/ykqi.h"
#include "yk/ykstrings.h"

// Size of the caller's message buffer, its terminating NUL included.
inline constexpr size_t kScriptMessageSize = 260;

extern "C" {

// Runs the one command in `command` (NUL-ended; line ends already replaced
// by blanks, so a "+" where a token would begin continues the command with
// the rest of the text) on the connection `hconn`, which stays open.
//
// - `language`: the texts of the messages and of the report headers (string
//   ids 734, 783 to 849), whose "%s"-style marks take the message's inserts
//   in order. A missing library or text gives an empty message.
// - `*success` is set to 1 when the command was carried out; otherwise it is
//   left as the caller set it.
// - `message` (kScriptMessageSize bytes) receives the message text, cut to
//   fit and always NUL-ended; `*message_number` its number (3500 when the
//   command was carried out).
// - `*report` receives, after a DISPLAY carried out, the report text
//   (NUL-ended), which the caller gives back with ReleaseScriptReport; it is
//   left as the caller set it otherwise.
// An empty text, or one of a comment only, changes none of the outputs.
//
// Returns 0 when the command was refused while it was parsed, 1 otherwise
// (no command, or a command that went on to be carried out, whatever the
// outcome). Any null pointer but `language` and `report` returns 0 and
// changes nothing.
int32_t RunScriptCommand(YKHCONN hconn, const yk::LanguageLibrary* language, const char* command, int32_t* success,
                         char* message, int32_t* message_number, char** report);

// Frees a report handed out by RunScriptCommand; null is allowed.
void ReleaseScriptReport(char* report);

// The text of the one command in `command` as the command-script utility's
// log echoes it: the value of every PASSWORD (what its tokens cover between
// the parentheses, a "+" continuation inside included) replaced by twelve
// "*". Nothing is carried out and no connection is used. For showing or
// keeping a command after it ran.
// - `masked` (`size` bytes, may be null when `size` is 0) receives the text,
//   cut to fit and NUL-ended when `size` is not 0.
// - `*mask_offset` (may be null) receives the byte offset in `command` of
//   the first PASSWORD value that already is the twelve "*" (quoted or not),
//   -1 when there is none: a command recalled after masking, which must not
//   set the mask as a password.
// Returns the length of the whole masked text (a result of `size` or more
// means it was cut), -1 for a null `command`.
int32_t MaskScriptCommand(const char* command, char* masked, size_t size, int32_t* mask_offset);

}  // extern "C"
