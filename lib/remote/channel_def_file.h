// Inside the channel library: what the definition file operations
// (channel_def_file.cc) share with the library's other users of the queue
// manager's files (the sync index) and with the reset.
#pragma once

#include <cstdint>
#include <string>

#include "lib/remote/keyed_file.h"
#include "yk/ykmca.h"

namespace yk::mca {

inline constexpr char kDefinitionFileName[] = "ZYKRFCDA.DAT";
inline constexpr char kClientTableName[] = "ZYKCLCHL.TAB";
inline constexpr uint32_t kChannelNameLength = 20;

// Trace function numbers (component 20) of the definition operations.
enum : uint16_t {
  kFunctionOpenChannelDef = 0,
  kFunctionCloseChannelDef = 1,
  kFunctionReadChannelDef = 2,
  kFunctionWriteChannelDef = 3,
  kFunctionGetNextChannelDef = 4,
  kFunctionResetChannel = 18,
  kFunctionGetFirstChannelDef = 24,
  kFunctionDeleteChannelDef = 45,
  kFunctionGetChannelDef = 115,
};

// The directory of the queue manager's channel files, without a trailing
// '/'. With a connection in the work area: YKDATA when set, else the
// directory of the queue manager the connection reaches (the work area's
// QMgrName, inquired over the connection when blank); Hpool becomes the
// connection's pool. Without one: Hpool -2 for the client channel table
// (`client_table`), else 0, and the directory of `qmgr_name` (48 characters
// or NUL-ended; none or empty: the default queue manager). 0, or the
// failing code (recorded, except a failing pool query, returned as it is).
// The operations' shared steps (channel_def_file.cc).


// True when `handle` is a live handle of this process (opened and not yet
// closed). Anything else is refused before it is used: the caller records
// rrcE_BAD_PARAMETER with a first-failure record of `function`.
bool LiveHandle(const rrxChannelDefHandle* handle);
uint32_t RefuseHandle(rrxWorkArea* work, uint16_t function);

// The client definition YKSERVER names, in the definition form (1560
// bytes at `buffer`). 0; rrcE_NOT_FOUND (not recorded) when YKSERVER is not
// set; rrcE_BAD_YKSERVER_VALUE (over 99 characters, fewer than two "/", a
// channel name over 20) or rrcE_UNRECOGNISED_PROTOCOL, recorded.
uint32_t DefinitionFromYkserver(uint8_t* buffer, rrxWorkArea* work);

uint32_t QMgrFileDirectory(rrxWorkArea* work, const char* qmgr_name, bool client_table,
                           std::string* directory);

// Reads the definition of `name` (20 characters) from the queue manager's
// definition file, opened in `mode` and closed again, whatever the length
// of its exit lists, into the caller form (the first entry of each list in
// the single exit fields). 0, or the error of the open or the read (then
// `*definition` is unchanged). The agent and the channel control read
// through this: the caller-form readers refuse a definition whose lists
// outgrow their work record, and leave the caller's form as it was.
uint32_t ReadWholeDefinition(rrxWorkArea* work, int32_t mode, const char* name, rrxOldChannelDef* definition);

}  // namespace yk::mca

// A definition handle. Kept in the memory of the process that opened it.
struct rrxChannelDefHandle {
  char EyeCatcher[4];         // "RCHN"; '?' first once closed
  yk::mca::rflFile* File;     // null for the YKSERVER definition
  uint32_t Current;           // 1 after a successful read or get
  char CurrentName[20];       // the definition last read or got
  uint32_t Update;            // 1 when opened for update
};
