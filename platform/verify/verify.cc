// The verification library: one queue open, one put, one close.
#include "yk/ykverify.h"

#include <cstdio>
#include <cstring>

#include "lib/os/clock.h"
#include "yk/ykapi.h"

extern "C" {

// Returns 1 for success and 0 for failure. The handle is set to YKHO_NONE before the open is
// tried, so after a failed open VI_CloseQueue can still be called on it and returns 1.
int32_t VI_OpenQueue(YKHCONN hconn, int32_t lan, YKHOBJ* hobj) {
  if (!hobj) return 0;
  *hobj = YKHO_NONE;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, lan ? yk::verify::kLanPutQueue : yk::verify::kLocalQueue);
  int32_t cc = 0, rc = 0;
  YKHOBJ opened = YKHO_NONE;
  YKOPEN(hconn, &od, YKOO_OUTPUT, &opened, &cc, &rc);
  if (cc == YKCC_FAILED) return 0;
  *hobj = opened;
  return 1;
}

int32_t VI_PutMessage(YKHCONN hconn, YKHOBJ hobj, uint8_t* message_id) {
  const yk::os::CalendarTime now = yk::os::LocalTime(yk::os::Now());
  char text[yk::verify::kMessageBufferLength];
  const int length = std::snprintf(text, sizeof text, "Installation verification message, put %04d-%02d-%02d %02d:%02d:%02d",
                                   now.year % 10000, now.month % 100, now.day % 100, now.hour % 100,
                                   now.minute % 100, now.second % 100);
  // snprintf returns the length the whole text needs, so a result at or above the buffer size
  // means the text was cut, and nothing is put.
  if (length <= 0 || length >= static_cast<int>(sizeof text)) return 0;
  YKMD md = MakeDefaultYKMD();
  md.msgType = YKMT_DATAGRAM;
  md.persistence = YKPER_NOT_PERSISTENT;
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  int32_t cc = 0, rc = 0;
  YKPUT(hconn, hobj, &md, &pmo, length, text, &cc, &rc);
  if (cc == YKCC_FAILED) return 0;
  // The caller's buffer must hold sizeof md.msgId bytes; a null pointer skips the copy.
  if (message_id) std::memcpy(message_id, md.msgId, sizeof md.msgId);
  return 1;
}

// The handle is cleared even when the close fails, so a second call returns 1 without trying
// again.
int32_t VI_CloseQueue(YKHCONN hconn, YKHOBJ* hobj) {
  if (!hobj) return 0;
  if (*hobj == YKHO_NONE) return 1;
  int32_t cc = 0, rc = 0;
  YKCLOSE(hconn, hobj, YKCO_NONE, &cc, &rc);
  *hobj = YKHO_NONE;
  return cc == YKCC_FAILED ? 0 : 1;
}

}  // extern "C"
