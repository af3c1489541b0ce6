// What ykpanel's pages share: their trace lines ("<module> - into
// <operation>", "<module> - leaving <operation>" and lines between, on the
// program's trace handle; nothing is formatted while tracing is off) and
// the names of the help files (no help files exist on this platform:
// yk::ui::Help says so).
#pragma once

#include "gui/panel/model/model_host.h"

namespace yk::panel {

inline constexpr uint16_t kTraceInto = 4;
inline constexpr uint16_t kTraceLeaving = 8;

#define PageTrace(flags, ...) ::yk::panel::ModelTracePoint(1, flags, __VA_ARGS__)

// True while the program traces (waits are doubled then).
inline bool PageTracing() { return ModelTraceHandle() != 0; }

inline constexpr char kApplicationHelpFile[] = "ZYKC00EW.HLP";
inline constexpr char kCommandReferenceHelpFile[] = "ZYKMSTEW.HLP";

}  // namespace yk::panel
