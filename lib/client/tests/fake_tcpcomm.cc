// A TCP transport library that lacks cciTcpCheckConfig, built as
// "yktcpcomm" into a program directory of its own, where the missing-entry
// test runs.
#include <cstdint>

#include "lib/os/library.h"

extern "C" {
uint32_t cciTcpLoadDLLs() { return 0; }
uint32_t cciTcpAllocConv() { return 0; }
uint32_t cciTcpAcceptConv() { return 0; }
uint32_t cciTcpSend() { return 0; }
uint32_t cciTcpReceive() { return 0; }
uint32_t cciTcpFreeConv() { return 0; }
uint32_t cciTcpSetBuffers() { return 0; }
uint32_t cciTcpAllocMem() { return 0; }
uint32_t cciTcpFreeMem() { return 0; }
uint32_t cciTcpGetUniversalAddress() { return 0; }
uint32_t cciTcpGetNameandAddress() { return 0; }
uint32_t cciTcpCheckComms() { return 0; }
}

YK_LIBRARY_ENTRY(cciTcpLoadDLLs);
