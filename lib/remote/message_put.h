// The channel agent's puts: a received message to its target queue (with
// message retry and the dead-letter queue as fall-back), a message that
// cannot be delivered to the dead-letter queue behind a YKDLH (with the
// exception report its sender asked for), and the small queue-manager
// inquiries these need.
//
// Every call runs on the agent's thread with the work area's connection
// (one is made when the work area has none, and released by
// rriReleaseQMResources). Target queues stay open in a cache of 30 entries
// anchored in the work area. Failures are recorded in the work area's error
// block (the first one stays) and returned.
#pragma once

#include <cstdint>
#include <functional>

#include "yk/ykmca.h"
#include "yk/ykqi.h"

// No dead-letter queue is defined for the queue manager.
inline constexpr uint32_t rrcE_NO_DLQ_DEFINED = 0x20009565;
// Messages of a batch went to the dead-letter queue (shown, not an error).
inline constexpr uint32_t rrcI_MSGS_PUT_TO_DLQ = 0x10009544;

// Put authorities of rriAddMessage.
inline constexpr uint32_t rriPUTAUT_CHANNEL = 0;   // the channel definition's PUTAUT decides
inline constexpr uint32_t rriPUTAUT_DEFAULT = 1;   // the agent's own authority
inline constexpr uint32_t rriPUTAUT_CONTEXT = 2;   // the message's user id as alternate user

extern "C" {

// Puts a message. With `target` 1 the message goes to `queue` at `qmgr`
// (48 characters each); an open or put that fails for the moment is retried
// as the channel's message-retry count and interval say (the state shows
// rrxCS_PAUSED while it waits), and what still cannot be put goes to the
// dead-letter queue with the failure's reason. With `target` 0 it is a
// dead-letter put: `queue` receives the dead-letter queue's name, and a
// failure is not retried. `targetAgain` repeats `target`. `putAuthority` is
// one of rriPUTAUT_*; `sync` puts under syncpoint. `xmitMessage` (may be
// null) is the whole transmission message for the message-retry exit.
// `failedCompletion` 2 means the put has already failed with
// `failedReason` (the queue is not opened or put to; the failure is handled
// as if the open had given it); else pass 0 for both. Result 0 (also when
// the message went to the dead-letter queue), or the recorded code:
// rrcE_YKCONN_FAILED, rrcE_YKOPEN_FAILED, rrcE_YKPUT_FAILED,
// rrcE_NO_DLQ_DEFINED, rrcE_YKINC_FAILED or a memory failure.
uint32_t rriAddMessage(rrxWorkArea* work, uint32_t target, uint32_t targetAgain, const char* qmgr, char* queue,
                       YKMD* descriptor, const void* data, uint32_t length, uint32_t putAuthority, uint32_t sync,
                       void* xmitMessage, int32_t failedCompletion, int32_t failedReason);

// Puts a message that cannot be delivered on the dead-letter queue behind a
// YKDLH carrying `reason` and the destination names (either may be null:
// blanks), unless its report options ask to discard it; when they ask for
// an exception report, one is sent to its reply-to queue with `reason` as
// feedback. Sets the session's DlqUsed after a dead-letter put. 0 or the
// code of the failed put.
uint32_t rriAddDLQMessage(rrxWorkArea* work, const char* destQMgr, const char* destQueue, const YKMD* descriptor,
                          const void* data, uint32_t length, int32_t reason, uint32_t sync);

// The dead-letter queue name of the connected queue manager into `name`
// (48 characters, blank when none is defined); a channel's work area asks
// the queue manager once a batch (until its next commit or back-out). 0, rrcE_YKOPEN_FAILED or
// rrcE_YKINC_FAILED (recorded with the reason and the queue manager name).
uint32_t rriGetDlqName(rrxWorkArea* work, char* name);
// Inquires the connected queue manager's name into the work area's
// QMgrName. Results as rriGetDlqName.
uint32_t rriGetQMName(rrxWorkArea* work);
// `*isDlq` 1 when `queue` (48 characters) is the dead-letter queue, else 0.
// Results as rriGetDlqName.
uint32_t rriIsQtheDlq(rrxWorkArea* work, const char* queue, uint32_t* isDlq);

// How many bytes of a message an exception report carries: `*length` is 0
// (the leading headers only) or 100 (the headers and 100 bytes more) on
// entry and the count on return. The walk follows the "YKH" headers at the
// start of the data as far as their lengths are sound (at least 28 bytes
// and inside the data); never more than `dataLength`. Returns 0.
uint32_t rriExceptionDataLength(rrxWorkArea* work, const YKMD* descriptor, uint32_t dataLength, const void* data,
                                uint32_t* length);

// Waits `milliseconds`. Returns 0.
uint32_t rriSleep(uint32_t milliseconds);

// Closes the queues of the work area's cache and frees it.
void rriFreePutQueueCache(rrxWorkArea* work);

}  // extern "C"

namespace yk::mca {

// Message retry of a target open or put that failed with `*completion` 2
// and `*reason`: while the channel's message-retry count lasts and the
// reason may pass with time (2051 put inhibited, 2053 queue full, 2056 no
// space, 2071 no storage, 2102 a resource problem), the channel shows
// rrxCS_PAUSED, waits its message-retry interval (kept in
// `*entryInterval`), and `again` repeats the open or put, giving its
// completion and reason. Every retry of the agent passes here: with a
// message-retry exit and the transmission message (`xmitMessage`,
// `xmitLength` bytes) the exit decides instead, after every failure,
// whether and after what wait to try again (an interval outside 0 to
// 999999999 is the channel's, after "Interval = %d" on standard output);
// its refusal or failure ends the retrying. Without a session nothing is
// retried.
void RetryFailedCall(rrxWorkArea* work, uint32_t* entryInterval, int32_t* completion, int32_t* reason,
                     const std::function<void(int32_t*, int32_t*)>& again, void* xmitMessage = nullptr,
                     uint32_t xmitLength = 0);

// True when `queue` at `qmgr` (48 characters each, blank- or NUL-padded; a
// blank queue manager name is the connected one) is the connected queue
// manager's SYSTEM.CHANNEL.SYNCQ. Its messages are the channels' sync
// records, each found by its message id, so no message a channel carries
// is put there: such a put fails as not authorized (2035).
bool IsOwnSyncQueue(const rrxWorkArea* work, const char* qmgr, const char* queue);

// Inquires the attribute `selector` of the connected queue manager: an
// integer into `*number`, or a 48-character string into `text` (the other
// null). True when it was read; else `*opened` tells whether the queue
// manager object was opened, and `*reason` is the failure's reason.
bool InquireQueueManagerAttribute(rrxWorkArea* work, int32_t selector, int32_t* number, char* text, bool* opened,
                                  int32_t* reason);

// Makes `dead`, the descriptor of a dead-letter copy, one the dead-letter
// put takes as far as the feedback goes: a feedback no put takes (from a
// partner, or from the field record of a list destination) is what sent
// the message there, and kept it would have the dead-letter put refused as
// well, so the batch would fail each time the partner sent it again. It
// becomes YKFB_NONE; the dead-letter header's reason tells what happened.
void KeepDeadLetterFeedbackPuttable(YKMD* dead);

// The putting program's name (the process's program name), blank-padded
// to the 28 characters of a descriptor's or dead-letter header's field.
void ProgramName(const rrxWorkArea* work, char name[28]);

// How many of the `length` bytes at `data` (the data of a message with
// `descriptor`) its exception report carries: all of them when the report
// options ask for full data, else as rriExceptionDataLength counts with
// 100 when they ask for data and with 0 when not.
uint32_t ExceptionReportLength(rrxWorkArea* work, const YKMD& descriptor, uint32_t length, const void* data);

}  // namespace yk::mca
