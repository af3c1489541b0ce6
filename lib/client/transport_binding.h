// The channel library's side of the transport contract (yk/ykcomms.h): the
// wrappers the agent calls for every conversation, and the loading of a
// transport. Internal to the channel library; the exports are declared in
// yk/ykcomms.h.
//
// Every wrapper takes the conversation record made by cciLoadLibrary (or
// ccxNetworkInit) and belongs to the thread that runs the conversation's
// agent. A wrapper that finds a record whose eye-catcher is not "CONV"
// (never made, or already freed: its first byte is then '?') refuses it
// with rrcE_BAD_PARAMETER and writes a first-failure record with the text
// "Invalid Handle"; it records nothing through such a record, whose error
// block may be gone. Transport failures are recorded by the transport in
// the record's error block.
#pragma once

#include <cstdint>

#include "yk/ykcomms.h"
#include "yk/ykmca.h"

namespace yk::mca {

// The protocol of a transport type: its name, libraries and entry prefix.
struct TransportRow {
  uint32_t type;
  const char* protocol;          // "APPC", "TCP/IP", ...
  const char* transportLibrary;  // "ykappccomm", ...
  const char* listenerLibrary;   // null when the protocol has none
  const char* prefix;            // "cciLu62", ...
};

// The row of `type`, or null for a type outside 1 to 5.
const TransportRow* FindTransport(uint32_t type);

// The smallest buffer made besides a conversation's cached one.
inline constexpr uint32_t kSmallestExtraBuffer = 4000;

}  // namespace yk::mca

// Makes a conversation record for `transportType`, loads the transport
// library and resolves its entries (and, with `listener`, the listener
// library's), then calls its LoadDLLs. Returns 0 with the record in `*conv`,
// or the code recorded in `errorBlock` with `*conv` null (no record is left
// behind; a loaded library stays loaded).
uint32_t cciLoadLibrary(ccxConvParms* parms, ccxConv** conv, uint32_t transportType,
                        rrxErrorBlock* errorBlock, uint32_t listener);

// The transport's AllocConv and AcceptConv, traced.
uint32_t ccxAllocConv(ccxConvParms* parms, ccxConv* conv, uint32_t* transportWord);
uint32_t ccxAcceptConv(ccxConvParms* parms, ccxConv* conv);

// Sends a segment of `length` bytes (28 to MaxSegmentSize): writes the
// length into bytes 4 to 7 big-endian, then hands the segment to the
// transport. A length out of bounds is refused with rrcE_BAD_PARAMETER,
// "Length" and a first-failure record.
uint32_t ccxSend(ccxConv* conv, uint32_t length, void* segment, uint32_t* transportWord);

// Receives one segment into a buffer that the caller gives back with
// ccxFreeMem.
uint32_t ccxReceive(ccxConv* conv, uint32_t* length, void** segment, uint32_t* transportWord);

// Waits at most `timeoutMs` for the partner's next segment to begin. True
// when there is something to receive, or the conversation ended or failed
// (the next ccxReceive reports how); false when the partner stayed silent.
// Only a TCP conversation can be watched: any other answers true at once,
// and its receive waits as the transport does.
bool ccxPartnerReady(ccxConv* conv, int64_t timeoutMs);
// Ends the conversation (the transport's FreeConv), then frees its cached
// buffer and the record. Returns the transport's code.
uint32_t ccxFreeConv(ccxConv* conv, uint32_t* transportWord);
