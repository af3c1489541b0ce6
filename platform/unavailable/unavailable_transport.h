// The transport and listener libraries of the protocols this system does not
// carry (LU 6.2, NetBIOS, SPX, serial lines). Each library exists and loads,
// so the channel library finds every entry point it resolves, but every call
// that would open, accept or listen for a conversation records
// rrcE_NO_COMMS_MANAGER with the protocol's name: the transport is not
// available. A library is one source file naming its prefix and protocol:
//
//   YK_UNAVAILABLE_TRANSPORT(cciLu62, "APPC")    the transport library
//   YK_UNAVAILABLE_LISTENER(cciLu62, "APPC")     the listener library
#pragma once

#include <cstdint>

#include "lib/os/library.h"
#include "yk/ykcomms.h"

namespace yk::platform {

// Records rrcE_NO_COMMS_MANAGER with `protocol` as first text; returns it.
inline uint32_t TransportNotAvailable(ccxConv* conv, const char* protocol) {
  cciReportError(conv, rrcE_NO_COMMS_MANAGER, 0, 0, protocol, nullptr, nullptr);
  return rrcE_NO_COMMS_MANAGER;
}

}  // namespace yk::platform

#define YK_UNAVAILABLE_TRANSPORT(prefix, protocol)                                                  \
  extern "C" {                                                                                      \
  uint32_t prefix##LoadDLLs(ccxConvParms*, ccxConv*) { return 0; }                                  \
  uint32_t prefix##AllocConv(ccxConvParms*, ccxConv* conv, uint32_t*) {                             \
    return yk::platform::TransportNotAvailable(conv, protocol);                                     \
  }                                                                                                 \
  uint32_t prefix##AcceptConv(ccxConvParms*, ccxConv* conv) {                                       \
    return yk::platform::TransportNotAvailable(conv, protocol);                                     \
  }                                                                                                 \
  uint32_t prefix##Send(ccxConv* conv, uint32_t, void*, uint32_t*) {                                \
    return yk::platform::TransportNotAvailable(conv, protocol);                                     \
  }                                                                                                 \
  uint32_t prefix##Receive(ccxConv* conv, uint32_t* length, void** segment, uint32_t*) {            \
    *length = 0;                                                                                    \
    *segment = nullptr;                                                                             \
    return yk::platform::TransportNotAvailable(conv, protocol);                                     \
  }                                                                                                 \
  uint32_t prefix##FreeConv(ccxConv*, uint32_t*) { return 0; }                                      \
  uint32_t prefix##SetBuffers(ccxConv*, uint32_t) { return 0; }                                     \
  uint32_t prefix##AllocMem() { return 0; }                                                         \
  uint32_t prefix##FreeMem() { return 0; }                                                          \
  uint32_t prefix##GetUniversalAddress() { return 0; }                                              \
  uint32_t prefix##GetNameandAddress() { return 0; }                                                \
  uint32_t prefix##CheckComms() { return 0; }                                                       \
  uint32_t prefix##CheckConfig() { return 0; }                                                      \
  }                                                                                                 \
  YK_LIBRARY_ENTRY(prefix##LoadDLLs)

#define YK_UNAVAILABLE_LISTENER(prefix, protocol)                                                   \
  extern "C" {                                                                                      \
  uint32_t prefix##ListenConv(ccxConv* conv, ccxConvParms*) {                                       \
    return yk::platform::TransportNotAvailable(conv, protocol);                                     \
  }                                                                                                 \
  uint32_t prefix##StartListener(ccxConv* conv, ccxConvParms*) {                                    \
    return yk::platform::TransportNotAvailable(conv, protocol);                                     \
  }                                                                                                 \
  uint32_t prefix##GiveConv(ccxConv* conv, ccxConvParms*) {                                         \
    return yk::platform::TransportNotAvailable(conv, protocol);                                     \
  }                                                                                                 \
  }                                                                                                 \
  YK_LIBRARY_ENTRY(prefix##StartListener)
