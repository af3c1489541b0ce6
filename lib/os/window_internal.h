// What window.cc and message_loop.cc need of each other. Internal to lib/os.
//
// window.cc keeps this process's window classes and procedures;
// message_loop.cc keeps each thread's message endpoint and queue. Each needs
// a little of the other, through these functions, which are thread-safe
// unless they say otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/os/window.h"

namespace yk::os {

// message_loop.cc: opens the calling thread's message endpoint if it has
// none (or has one of another installation). False when it cannot. Acts on
// the calling thread only.
bool EnsureThreadEndpoint();

// window.cc: the procedure of a window of this process, null for any other.
std::shared_ptr<const WindowProcedure> LocalWindowProcedure(WindowHandle window);

// window.cc: removes the windows of a thread that ends (no WM_DESTROY: the
// thread is gone).
void ForgetWindowsOfThread(int32_t tid);

// window_table.cc: the socket path of a thread's message endpoint. The
// owner's start time is part of the name, so a reused pid never meets the
// endpoint of the process that had it before.
std::string WindowEndpointPath(int32_t pid, uint64_t start_time, int32_t tid);

}  // namespace yk::os
