// Carrying out parsed script commands on one queue-manager connection:
// queue and queue-manager commands through the administration calls of the
// application library, channel commands through the channel library.
//
// Each command gives exactly one message: "ZYK3500: ..." when it was
// carried out, otherwise the text that says why not (the reason of a
// refused administration call, a warning included, in "ZYK3503: ..."). The
// executor keeps nothing between commands but the connection; each channel
// command opens and closes the definition file itself and releases its
// work area's attachment to the status table. It runs on the thread that
// owns the connection.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "lib/yksc/script/script_display.h"
#include "lib/yksc/script/script_parser.h"
#include "yk/ykqi.h"

namespace yk::script {

class ScriptExecutor : public CommandExecutor {
 public:
  // `headers` are the first lines of the DISPLAY reports' parts.
  explicit ScriptExecutor(YKHCONN hconn, DisplayHeaders headers = DisplayHeaders::Utility())
      : hconn_(hconn), headers_(std::move(headers)) {}
  bool Execute(const ParsedCommand& command, ScriptMessage* message, std::string* report) override;

 private:
  bool QueueCommand(const ParsedCommand& command, ScriptMessage* message);
  bool ChannelCommand(const ParsedCommand& command, ScriptMessage* message);

  YKHCONN hconn_;
  DisplayHeaders headers_;
};

// The number a channel-library result is reported with: the reason of the
// command server's map, but 3008 stays 3008, a file error is 2208 and the
// process limit has no row. 2195 for a code without a row.
int32_t MapScriptChannelReason(uint32_t code);

// The message of a queue or queue-manager command whose administration
// call gave `comp_code` and `reason`; true when it was carried out (a
// warning fails it).
bool QueueCommandOutcome(const ParsedCommand& command, int32_t comp_code, int32_t reason, ScriptMessage* message);

// The message of a channel command that the channel library refused with
// `code`: the 3503 text with the mapped number, or for a code without a
// row the 3545 text with the code in lower-case hexadecimal.
ScriptMessage ChannelFailureMessage(const ParsedCommand& command, uint32_t code);

// The type's SYSTEM.DEF name, blank-padded to 20 (rrxCT_*); empty for
// another type.
std::string SystemDefinitionName(uint32_t channel_type);

}  // namespace yk::script
