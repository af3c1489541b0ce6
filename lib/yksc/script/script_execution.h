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

#include "lib/yksc/script/script_parser.h"
#include "yk/ykqi.h"

namespace yk::script {

class ScriptExecutor : public CommandExecutor {
 public:
  explicit ScriptExecutor(YKHCONN hconn) : hconn_(hconn) {}
  bool Execute(const ParsedCommand& command, std::string* message) override;

 private:
  bool QueueCommand(const ParsedCommand& command, std::string* message);
  bool ChannelCommand(const ParsedCommand& command, std::string* message);
  bool DisplayCommand(const ParsedCommand& command, std::string* message);

  YKHCONN hconn_;
};

// The number a channel-library result is reported with: the reason of the
// command server's map, but 3008 stays 3008, a file error is 2208 and the
// process limit has no row. 2195 for a code without a row.
int32_t MapScriptChannelReason(uint32_t code);

// The type's SYSTEM.DEF name, blank-padded to 20 (rrxCT_*); empty for
// another type.
std::string SystemDefinitionName(uint32_t channel_type);

}  // namespace yk::script
