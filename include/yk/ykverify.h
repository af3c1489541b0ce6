// The verification library (libykverify.so): the queue operations of the
// administration program's installation verification. The caller owns the
// connection (a handle of the calling thread) and gets the message back
// itself, selecting it by the message id the put gave.
//
// - Local: the message goes to SYSTEM.DEFAULT.LOCAL.QUEUE of the
//   connected queue manager.
// - LAN: it goes to LANVFY.USER.REMOTE.QUEUE, a remote queue to the partner
//   installation whose target there routes it back to
//   LANVFY.USER.LOCAL.QUEUE (the LAN verification script defines both).
//
// Every call returns 1 on success and 0 on failure; none throws.
#pragma once

#include <cstdint>

#include "yk/ykqi.h"

namespace yk::verify {
inline constexpr char kLocalQueue[] = "SYSTEM.DEFAULT.LOCAL.QUEUE";
inline constexpr char kLanPutQueue[] = "LANVFY.USER.REMOTE.QUEUE";
inline constexpr char kLanReplyQueue[] = "LANVFY.USER.LOCAL.QUEUE";
// The longest message the library puts; a get buffer of this size holds it.
inline constexpr int32_t kMessageBufferLength = 149;
}  // namespace yk::verify

extern "C" {

// Opens the queue to put to (`lan` 1: the LAN queue, 0: the local one) for
// output; `*hobj` is its handle, or -1 when the open failed.
int32_t VI_OpenQueue(YKHCONN hconn, int32_t lan, YKHOBJ* hobj);

// Puts one non-persistent datagram of fewer than 149 bytes (a text and the
// time of the put) outside syncpoint on the open queue. The message id the
// queue manager gave it goes into `message_id` (24 bytes) when not null.
int32_t VI_PutMessage(YKHCONN hconn, YKHOBJ hobj, uint8_t* message_id);

// Closes the queue when `*hobj` is not -1, and sets `*hobj` to -1 whatever
// the close gave. A handle of -1 succeeds without a call.
int32_t VI_CloseQueue(YKHCONN hconn, YKHOBJ* hobj);

}  // extern "C"
