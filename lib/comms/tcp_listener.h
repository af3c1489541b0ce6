// libyktcplsn, the listener library of the TCP transport (internal view).
//
// The channel library resolves its three exports by the prefix "cciTcp"
// (yk/ykcomms.h): inside the listener program cciTcpListenConv accepts
// inbound connections and gives the first one that has sent its whole
// first segment, and cciTcpGiveConv hands it to a new responder program; in
// the administration programs cciTcpStartListener starts the listener
// program. Every socket call goes through the socket
// procedures of libyktcpcomm (yk/yktcpcomm.h).
//
// The state below is one per process and belongs to the listener program's
// one listener thread, which calls ListenConv and GiveConv in turn; nothing
// is locked. This header is what the library's own tests see of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yk/ykcomms.h"

namespace yk::comms {

// Codes of the listener library.
inline constexpr uint32_t rrcE_LISTENER_NOT_STARTED = 0x20009217;
inline constexpr uint32_t rrcE_LISTENER_BIND_FAILURE = 0x20009218;
inline constexpr uint32_t rrcE_LISTENER_ACCEPT_FAILED = 0x20009219;
// A responder that could not be started or did not become ready.
inline constexpr uint32_t kResponderNotStarted = 0x20009228;
// The listener's stop flag was seen: a normal end (high byte 0).
inline constexpr uint32_t kListenerStopped = 0x00009234;

inline constexpr uint16_t kDefaultTcpPort = 1414;

// The argument lists of xcsExecProgram: NUL-terminated words followed by an
// empty word, at most 256 bytes. The queue manager name goes in (after
// "-m") when `QMgrName` starts with neither a NUL nor a blank, cut at its
// first NUL, else at its first blank, at most 48 characters.
// Listener: "yklistener" [-m name] -t TCP [-p port when TcpPort is not -1].
std::string ListenerArgumentList(const ccxConvParms& parms);
// Responder: "ykresponder" [-m name] [-x socket when TcpSocket is not -1].
std::string ResponderArgumentList(const ccxConvParms& parms);

// The program path shown in traces and reports: the program directory
// (YKEXEC) and the program's name, or the name alone without a directory.
// Returns 0, or the code of a failed look-up, which has been shown.
uint32_t ProgramPath(const char* program, std::string* path);

}  // namespace yk::comms
