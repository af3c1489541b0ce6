// Channel events: the PCF messages the channel library puts on
// SYSTEM.ADMIN.CHANNEL.EVENT when a channel starts, stops, cannot convert a
// message it sends, or cannot be activated (rriEvent in agent_steps.h puts
// them). The message is built here whole, so that it can be checked
// without a queue manager.
#pragma once

#include <cstdint>
#include <vector>

#include "yk/ykmca.h"

namespace yk::mca {

inline constexpr uint32_t kEventChannelStarted = 2282;
inline constexpr uint32_t kEventChannelStopped = 2283;
inline constexpr uint32_t kEventConversionError = 2284;
inline constexpr uint32_t kEventChannelActivated = 2295;
inline constexpr uint32_t kEventChannelNotActivated = 2296;

// Stop qualifiers of the channel-stopped event.
inline constexpr int32_t kStopNormal = 7;
inline constexpr int32_t kStopError = 8;
inline constexpr int32_t kStopRetry = 9;
inline constexpr int32_t kStopDisabled = 10;

// The event message of `reason` for the channel `channelName` (20
// characters, blank-padded or NUL-terminated): a YKCFH and its parameters,
// sized to what they need (at most 36 + 1352 bytes). The queue manager name
// comes from the work area, the transmission queue and connection from
// `entry` (may be null: left out), the error's code, inserts and texts from
// the work area's error block. `value` is the stop qualifier of 2283 (0:
// worked out from the entry's state and the error) or the conversion
// reason of 2284; `format` (8 characters) is read for 2284 only. Empty for
// a reason that is no channel event.
std::vector<uint8_t> ChannelEventMessage(uint32_t reason, uint32_t value, const char* channelName,
                                         const char* format, const rrxWorkArea* work,
                                         const rrxStatusEntry* entry);

}  // namespace yk::mca
