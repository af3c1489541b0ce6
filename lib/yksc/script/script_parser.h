// The command-script parser: one command of the script language, read from
// its first line and any continuation lines, turned into a ParsedCommand
// and handed to an executor.
//
// Each command is parsed with a parse state of its own, and nothing is kept
// process-wide: the caller's ScriptInput and CommandExecutor are all it
// touches, so tests drive it alone with an executor of their own. It echoes every line it
// reads through the ScriptInput once it has left the line, with the value
// of a PASSWORD (everything its tokens cover between the parentheses, on
// every line it spans) replaced by twelve "*"; a message raised inside those
// parentheses quotes twelve "*" instead of what it found there. Where the
// parse cannot tell where a value ends, it masks more rather than less:
// on a refused line, and in a comment or the unread text after a "+",
// everything after the word PASSWORD; and a command refused with a value
// left open at its end has the next command masked whole (see
// CommandResult::password_may_go_on).
//
// Bytes: keywords fold case in ASCII only; every other byte, NUL and bytes
// above 127 included, is a plain character that is refused outside quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/yksc/script/script_language.h"
#include "yk/ykmca.h"

namespace yk::script {

// One command, parsed.
struct ParsedCommand {
  uint32_t verb = 0;                // kVerb*
  const ObjectRow* object = nullptr;
  std::string name;                 // as scanned, without padding ("" for QMGR)
  std::string padded_name;          // blank-padded to the object's name length (48 blanks for QMGR)

  // Queues and the queue manager: the attributes in the order given.
  std::vector<int32_t> selectors;
  std::vector<int32_t> integers;
  std::string text;                 // each string blank-padded to its field
  std::string like_name;            // blank-padded to 48 (20 for channels); empty: none given
  int32_t force = 0;
  int32_t replace = 0;
  int32_t purge = 0;

  // DISPLAY.
  bool all = false;
  int32_t display_type = 1;         // 1 any queue; 1001 every channel type
  int32_t display_integer_count = 0;
  size_t display_text_length = 0;

  // Channels: the values given, written into a copy of the built-in
  // definition, and which selectors were given.
  rrxOldChannelDef channel{};
  uint32_t channel_type = 0;        // rrxCT_*; 0 until CHLTYPE
  uint32_t channel_type_bit = 0;    // kChannelSender ...
  std::vector<int32_t> channel_selectors;
  int32_t stop_mode = 0;
  int32_t sequence_number = 1;
  int32_t action = 0;
  bool action_given = false;

  bool HasChannelSelector(int32_t selector) const;
};

// The built-in definition a channel command starts from: all zero but the
// fixed values of a new definition.
void BuiltInChannelDefinition(rrxOldChannelDef* form);

// A line of the script as read: its bytes without the line end (LF, or CR
// LF), or, for a line longer than kMaxLineLength, its first kMaxLineLength
// bytes with `too_long` set.
struct ScriptLine {
  std::string content;
  bool too_long = false;
};

enum class LineRead { kLine, kEnd, kFailed };

// Where the parser's lines come from and where their echo goes.
class ScriptInput {
 public:
  virtual ~ScriptInput() = default;
  // The next line, for a continuation: kEnd at the end of the input,
  // kFailed when it cannot be read. `rest` is what follows the "+" on the
  // line it ends (a file's lines leave it unread; one command given as a
  // single text continues in it).
  virtual LineRead ReadContinuation(std::string_view rest, ScriptLine* line) = 0;
  // Echoes a line that the parser has read: `text` ends with "\n" unless
  // the line was too long. False when the echo could not be written.
  virtual bool Echo(std::string_view text) = 0;
  // Called for each byte range [begin, end) of the line about to be echoed
  // that the echo replaces by the mask, in line order; nothing by default.
  virtual void Masked(size_t begin, size_t end) {
    (void)begin;
    (void)end;
  }
};

// Carries out parsed commands.
class CommandExecutor {
 public:
  virtual ~CommandExecutor() = default;
  // Carries out `command`; true on success. `message` receives the one
  // message of the command (none for a DISPLAY that succeeded), `report`
  // the report of a DISPLAY that succeeded.
  virtual bool Execute(const ParsedCommand& command, ScriptMessage* message, std::string* report) = 0;
};

enum class CommandOutcome {
  kEmpty,         // an empty or comment line: not counted, no message
  kDone,          // parsed and carried out
  kSyntaxError,   // refused while it was parsed
  kNotProcessed,  // parsed, refused when carried out
};

struct CommandResult {
  CommandOutcome outcome = CommandOutcome::kEmpty;
  ScriptMessage message;     // the command's message (none for kEmpty)
  std::string report;        // the report of a DISPLAY carried out
  bool stop_file = false;    // a too-long continuation line: the file stops
  bool echo_failed = false;  // an echo could not be written: the file stops
  // The command was refused with a PASSWORD value left open at the end of
  // its last line (inside quotes, or before a "+" or "-" that the user may
  // have meant to continue it): the next line may hold the rest of it.
  bool password_may_go_on = false;
};

// Parses the command that begins on `first` and carries it out through
// `executor`. Continuation lines come from `input`; every line read is
// echoed there (masked) before the command is carried out. With
// `masked_whole`, every line of the command is echoed as the mask and every
// insert of its message is the mask: it follows a command whose
// PASSWORD value may go on in it.
CommandResult ProcessScriptCommand(const ScriptLine& first, ScriptInput& input, CommandExecutor& executor,
                                   bool masked_whole = false);

// The echo text of a line the parser never tokenized (a too-long one):
// everything after the first "PASSWORD" (in any case) is masked, or the
// whole line when it continues a PASSWORD value.
std::string MaskUnparsedLine(std::string_view content, bool inside_password);

}  // namespace yk::script
