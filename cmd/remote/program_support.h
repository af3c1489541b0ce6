// What the channel programs and the listener share: the exit code of a
// failed start, the notice to the administration program, trace lines of
// the command line, the program name and the line a program writes on
// standard error when it ends with an error.
#pragma once

#include <cstdint>
#include <string>

#include "yk/ykmca.h"

namespace yk::remote {

// Exit code of a program that could not start (or whose socket was not
// taken): the class of an error.
inline constexpr int kStartFailureExit = 20;

// The exit code class of a final code: 0 when its high byte is 0, 10 for a
// warning (0x10), 20 for anything else.
int ExitClass(uint32_t code);

// Posts `status_change_message` (wParam 0, lParam 0) to the administration
// program's window in the CommBuffer, when it runs and the id is known.
void NotifyPanel(uint32_t status_change_message);

// Traces "Command line: ..." with the arguments and the PATH.
void TraceCommandLine(int argc, char** argv);

// The program's file name (the common services' attribute 12).
std::string ProgramName();

// Writes "<program>: <what>0x20009208 (receive failed); inserts 10060, 0,
// TCP/IP, recv()": the recorded code with its text and its inserts, on
// standard error.
void ReportToStandardError(const char* program, const char* what, const rrxErrorBlock& error);

// The same, `what` being "ended with ": the message a program ends with.
void ReportEndToStandardError(const char* program, const rrxErrorBlock& error);

}  // namespace yk::remote
