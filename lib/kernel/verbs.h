// The queue-interface verbs inside the kernel, for any connection id
// including the kernel's own connection 0 (reports and events). The exported
// zsq* functions of kernel.h refuse id 0 from callers and call these.
//
// Each returns the completion and reason codes and follows the argument
// checks of its verb in their order. Any of them may be called with or
// without the queue-list mutex held (it is recursive).
#pragma once

#include <cstdint>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel {

Outcome OpenObject(int32_t conn, YKOD* od, uint32_t options, YKHOBJ* hobj);
Outcome CloseObject(int32_t conn, YKHOBJ* hobj, int32_t options);
Outcome PutMessage(int32_t conn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t length, const void* data);
Outcome PutOneMessage(int32_t conn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t length, const void* data);
Outcome GetMessage(int32_t conn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t bufferLength, void* buffer,
                   int32_t* dataLength);
Outcome Commit(int32_t conn);
Outcome Backout(int32_t conn);
Outcome Disconnect(int32_t conn);
// Wakes the waiting gets of connection `conn` (not its signal threads), so
// that they look at their caller again (CallerGone).
void WakeWaitingGets(int32_t conn);

// True for a connection id a caller may use: 1 to 64 and in use.
bool CallerConnection(int32_t conn);
// The caller check of the verbs: Ok for a connection a caller may use. A
// connection that is not in use while the queue manager does not run was
// discarded by its stop: 2059, as a verb already past the check is told.
// Any other id: 2018.
Outcome CheckCaller(int32_t conn);

}  // namespace yk::kernel
