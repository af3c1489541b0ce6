// The reason codes of the administration calls beyond the queue
// interface's YKRC_* (ykqi.h): those the kernel's life-cycle and object
// administration calls give (and the application library passes on
// unchanged), and the return codes of the application library's local
// registry calls. Included by ykapi.h and by the kernel's administration
// header, so that each code is written down once.
#pragma once

#include <cstdint>

// Reasons of the queue-manager life cycle and the object administration.
inline constexpr int32_t lpiRC_Q_MGR_LOCATION_INVALID = 28673;  // no usable registry record of that name
inline constexpr int32_t lpiRC_FILE_ERROR = 28674;              // the store failed
inline constexpr int32_t lpiRC_Q_MGR_RUNNING = 28677;           // already started
inline constexpr int32_t lpiRC_Q_MGR_DOES_NOT_EXIST = 28688;    // the store holds no record
inline constexpr int32_t lpiRC_PERF_DATA_ERROR = 28724;         // statistics record not "LPIP" version 1
inline constexpr int32_t lpiRC_OBJECT_SELECTOR_ERROR = 28931;   // selector not "LOS " version 1
// A change or define-replace that needs force.
inline constexpr int32_t lpiRC_FORCE_NEEDED = 3012;

// Return codes of the local administration calls (lpiGetDefaultQmgrName,
// lpiObtainQMDetails).
inline constexpr int32_t lrcE_Q_MGR_NOT_AVAILABLE = 0x2080080B;
inline constexpr int32_t lrcE_UNEXPECTED_ERROR = 0x20800893;
