// The checks every put makes of a message descriptor, whatever the queue:
// the kernel makes them at each put, and the channel agent makes them of
// the descriptor a transmission message carries before it sends the
// message on (the partner's queue manager would refuse a descriptor that
// fails them for every put, its dead-letter put included, so such a
// message would come back in every batch and hold up the queue behind it).
//
// Header-only: it needs nothing but the queue interface's records.
#pragma once

#include <cstdint>
#include <cstring>

#include "yk/ykqi.h"

namespace yk {

// Report options that only a put to a remote queue takes, where they have
// no effect: the reports with full data and the report options this system
// does not support. A put to a local queue refuses them.
inline constexpr uint32_t kRemoteOnlyReportOptions =
    YKRO_ARRIVAL_WITH_FULL_DATA | YKRO_DELIVERY_WITH_FULL_DATA | YKRO_UNSUPPORTED_BITS;

// Report options valid for any queue (the local-queue rules come at put
// time): no unknown bits, and each "with data" option with its report.
inline bool ReportOptionsValid(uint32_t report) {
  if (report & YKRO_INVALID_BITS) return false;
  const auto needs = [&](uint32_t bits, uint32_t base) { return !(report & bits) || (report & base); };
  return needs(YKRO_ARRIVAL_WITH_DATA | YKRO_ARRIVAL_WITH_FULL_DATA, YKRO_ARRIVAL) &&
         needs(YKRO_DELIVERY_WITH_DATA | YKRO_DELIVERY_WITH_FULL_DATA, YKRO_DELIVERY) &&
         needs(YKRO_EXPIRATION_WITH_DATA | YKRO_EXPIRATION_WITH_FULL_DATA, YKRO_EXPIRATION) &&
         needs(YKRO_EXCEPTION_WITH_DATA | YKRO_EXCEPTION_WITH_FULL_DATA, YKRO_EXCEPTION);
}

// True when a put takes `feedback`: none, a system or an application
// feedback code.
inline bool FeedbackValid(int32_t feedback) { return feedback >= 0 && feedback <= 999999999; }

// The reason a put refuses `md` for, whatever the queue and options; 0
// when none.
inline int32_t DescriptorFault(const YKMD& md) {
  if (std::memcmp(md.eyeCatcher, "MD  ", 4) != 0 || md.version != 1) return YKRC_MD_ERROR;
  if (!ReportOptionsValid(md.report)) return YKRC_REPORT_OPTIONS_ERROR;
  if (md.msgType < 1 || md.msgType > 999999999) return YKRC_MSG_TYPE_ERROR;
  if (md.expiry != -1 && md.expiry <= 0) return YKRC_EXPIRY_ERROR;
  if (md.priority < -1) return YKRC_PRIORITY_ERROR;
  if (md.persistence < 0 || md.persistence > 2) return YKRC_PERSISTENCE_ERROR;
  if (!FeedbackValid(md.feedback)) return YKRC_FEEDBACK_ERROR;
  return 0;
}

// True when `md` asks for an answer (a request, or a report) and names no
// queue to send it to: a put refuses it with YKRC_MISSING_REPLY_TO_Q. A
// name ends at its first NUL.
inline bool DescriptorLacksReplyQueue(const YKMD& md) {
  const bool asks = md.msgType == YKMT_REQUEST ||
                    (md.report & (YKRO_ARRIVAL | YKRO_DELIVERY | YKRO_EXPIRATION | YKRO_EXCEPTION)) != 0;
  if (!asks) return false;
  for (char c : md.replyToQ) {
    if (c == '\0') return true;
    if (c != ' ') return false;
  }
  return true;
}

}  // namespace yk
