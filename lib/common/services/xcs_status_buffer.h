// The one value the common services read from the status buffer: the
// installation's code page, copied into the control block.
#pragma once

#include <cstdint>

namespace yk::common {

// CommBuffer.CodePage of the installation; 0 when the status buffer cannot
// be mapped.
uint32_t StatusBufferCodePage();

}  // namespace yk::common
