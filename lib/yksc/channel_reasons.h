// The reasons a channel-library code is reported with, for the command
// server (a PCF reason) and for the command-script interpreter (the number
// in its failure message). Both read one table: the script's map is the
// command server's with three rows changed, so a code added here reaches
// both. Header-only, because the interpreter is linked without the command
// server's library.
#pragma once

#include <cstdint>

namespace yk::cmdsrv {

// Which reader looks a code up.
enum class ChannelReasonReader { kCommandServer, kScript };

// The reason of `code` for `reader`, or 0 when the code has no row (the
// caller reports it as an unexpected code).
constexpr int32_t LookUpChannelReason(uint32_t code, ChannelReasonReader reader) {
  struct Row {
    uint32_t code;
    int32_t reason;
  };
  constexpr Row kShared[] = {
      {0x10009533, 4064}, {0x10809904, 4043}, {0x20009211, 4018}, {0x20009215, 4019}, {0x20009217, 4020},
      {0x20009502, 3034}, {0x20009503, 4024}, {0x20009507, 4025}, {0x20009508, 4026}, {0x20009509, 4027},
      {0x20009510, 4028}, {0x20009511, 4029}, {0x20009512, 4030}, {0x20009514, 4031}, {0x20009519, 4032},
      {0x20809901, 4032}, {0x20009520, 4033}, {0x20009524, 4034}, {0x20009525, 4035}, {0x20009530, 4036},
      {0x20009531, 4037}, {0x20009532, 4063}, {0x20009534, 4038}, {0x20009535, 4039}, {0x20009536, 4065},
      {0x20009540, 4040}, {0x20009541, 3049}, {0x20809903, 4042},
  };
  // The command server hands the process limit on as the code itself; the
  // script reports it as unexpected.
  constexpr Row kCommandServerOnly[] = {{0x20006026, 0x20006026}};
  // The script reports its own closing reason and a file error as the
  // queue interface's file-system reason.
  constexpr Row kScriptOnly[] = {{3008, 3008}, {0x20009516, 2208}};

  if (code >= 0x20009201 && code <= 0x20009209) return static_cast<int32_t>(4009 + (code - 0x20009201));
  for (const Row& row : kShared) {
    if (row.code == code) return row.reason;
  }
  if (reader == ChannelReasonReader::kCommandServer) {
    for (const Row& row : kCommandServerOnly) {
      if (row.code == code) return row.reason;
    }
  } else {
    for (const Row& row : kScriptOnly) {
      if (row.code == code) return row.reason;
    }
  }
  return 0;
}

}  // namespace yk::cmdsrv
