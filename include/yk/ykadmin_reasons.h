// The reason codes of the administration calls beyond the queue
// interface's YKRC_* (ykqi.h): those the kernel's life-cycle and object
// administration calls give (and the application library passes on
// unchanged), and the return codes of the application library's local
// registry calls. Included by ykapi.h and by the kernel's administration
// header, so that each code is written down once.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#include "yk/ykdecl.h"

// Reasons of the queue-manager life cycle and the object administration.
YK_CONSTANT(int32_t, lpiRC_Q_MGR_LOCATION_INVALID, 28673);  // no usable registry record of that name
YK_CONSTANT(int32_t, lpiRC_FILE_ERROR, 28674);              // the store failed
YK_CONSTANT(int32_t, lpiRC_Q_MGR_RUNNING, 28677);           // already started
YK_CONSTANT(int32_t, lpiRC_Q_MGR_DOES_NOT_EXIST, 28688);    // the store holds no record
YK_CONSTANT(int32_t, lpiRC_PERF_DATA_ERROR, 28724);         // statistics record not "LPIP" version 1
YK_CONSTANT(int32_t, lpiRC_OBJECT_SELECTOR_ERROR, 28931);   // selector not "LOS " version 1
// A change or define-replace that needs force.
YK_CONSTANT(int32_t, lpiRC_FORCE_NEEDED, 3012);

// Return codes of the local administration calls (lpiGetDefaultQmgrName,
// lpiObtainQMDetails).
YK_CONSTANT(int32_t, lrcE_Q_MGR_NOT_AVAILABLE, 0x2080080B);
YK_CONSTANT(int32_t, lrcE_UNEXPECTED_ERROR, 0x20800893);
