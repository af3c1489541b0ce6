// The message display of the channel programs and the listener, which show
// no screen: every message the channel library shows (rrxReportError) comes
// here. The display keeps the most important message of the calling program
// where the administration program reads it, and appends every message to
// the channel log (channel_log.h).
//
// Where a message is kept:
// - the listener (its process id in CSCtrlBlock.ListenerPid) keeps it in
//   the listener area of the control block, when it takes precedence under
//   the severity rule;
// - a channel program keeps it in the last-message fields of its entry in
//   the shared channel status table (the entry whose process id is the
//   caller's), when the channel rule lets it. The entry is found and written
//   under the status mutex, and only while it still names this process.
// - any other caller keeps nothing; its record is logged under the first 20
//   characters of text insert 1.
//
// ykcommon cannot link the channel library (the channel library links
// ykcommon), so the display loads it (the status-table calls) and the
// forwarding library (YKCONN, YKDISC) by name from the program directory, once
// per process. A library that cannot be loaded means no status table, never
// a failure. Any thread may call the display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/common/services/first_failure.h"
#include "yk/ykmca.h"

extern "C" {

// Keeps and logs the message `code` with `inserts`. `pool` is not used;
// `type` is only traced. Returns 0.
uint32_t xcsDisplayMessageForSubpool(uint32_t pool, uint32_t code, MessageInserts inserts,
                                     uint32_t type);
// Shows nothing. Returns 0.
uint32_t xcsDisplayCopyright();

}  // extern "C"

namespace yk::common {

// A kept message: the six fields that lie one after the other both in the
// listener area of the control block (from ListenerMsgCode) and in a status
// entry (from LastCode). Each text holds at most 63 characters and NULs to
// the end of its field; an absent text is all NULs.
#pragma pack(push, 1)
struct KeptMessage {
  uint32_t Code;      //   0
  uint32_t Insert1;   //   4
  uint32_t Insert2;   //   8
  char Text1[64];     //  12
  char Text2[64];     //  76
  char Text3[64];     // 140
};
#pragma pack(pop)
static_assert(sizeof(KeptMessage) == 204);
static_assert(offsetof(rrxChannelStatus, LastText3) + 64 - offsetof(rrxChannelStatus, LastCode) ==
              sizeof(KeptMessage));

// The listener's rule: true when `fresh` takes precedence over `kept` by
// their severity bits (0x10000000 warning, 0x20000000 error, 0x40000000
// severe). A kept code without severity always gives way; otherwise only a
// more severe error or severe message replaces it.
bool SeverityRuleHolds(uint32_t kept, uint32_t fresh);

// The channel rule: true when `fresh` is stored over `kept` in a status
// entry. Nothing kept, the start or the closed message always replace; the
// severity rule holds unless the kept message ends the channel normally, by
// its disconnect interval, by a close or a closed connection; a closed
// connection gives way to any error or severe message but the abnormal end.
bool ChannelRuleHolds(uint32_t kept, uint32_t fresh);

// From now on, every message of error severity or worse that this process
// shows is also written to its standard error, as "<program>: " and its
// MessageLine (code_text.h). For a program that a person may start by hand;
// call it before other threads show messages.
void EchoErrorsToStandardError(const std::string& program);

}  // namespace yk::common
