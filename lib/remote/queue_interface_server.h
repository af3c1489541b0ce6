// The server side of a server-connection channel: after the session is
// negotiated (role 6), rriYKIServer (agent_steps.h) serves the client's
// queue-interface requests on the agent's own connection until the client
// closes the channel, and answers each with one reply of the request's type
// plus 16.
//
// A request arrives in one or more segments: the first carries the
// queue-interface header with the request's total length (`RequestLength`,
// the bytes sent plus the room offered for the reply), the others carry
// continuation bytes behind their 28-byte header. Nothing is allocated for
// a request before its total length is checked against the negotiated
// maximum message length plus kRecordRoom, and every count, length and
// record inside it must lie within the bytes that arrived: one that does
// not ends the session as a protocol error (insert 12). A record whose
// version or record lists are wrong is answered with its reason instead,
// and the verb is not called; so is every verb but the connect while the
// client is not connected (2018). A disconnect commits and closes the
// handles the client opened. A get that waits watches, between slices of a
// second, for its client's end or close and for a stop of the channel.
//
// Everything here runs on the agent's thread with the work area of the
// running agent.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

// Room a request may take beyond the longest message: its header, records
// and counts.
inline constexpr uint32_t rriSERVER_RECORD_ROOM = 64 * 1024;

extern "C" {

// Commits the client's unit of work on the work area's connection; the
// completion and reason codes of the commit. Returns 0.
uint32_t rriSrvCommit(rrxWorkArea* work, int32_t* completion, int32_t* reason);

// The record-length functions. Each checks the record at `record`, of
// which `available` bytes arrived, against the versions the session allows
// (version 2 only after the client asked for it at connect) and gives its
// length in `*length`, for descriptors and put options including the
// destination, result and put-message records located behind it. Returns
// 0, or the record's reason: message descriptor 2026, object descriptor
// 2044, get options 2186, put options 2173, their records 2154 to 2159.
uint32_t rriMsgDescLength(rrxWorkArea* work, const void* record, uint32_t available, uint32_t* length);
uint32_t rriObjDescLength(rrxWorkArea* work, const void* record, uint32_t available, uint32_t* length);
uint32_t rriGetOptsLength(rrxWorkArea* work, const void* record, uint32_t available, uint32_t* length);
uint32_t rriPutOptsLength(rrxWorkArea* work, const void* record, uint32_t available, uint32_t* length);

}  // extern "C"

namespace yk::mca {

// The size of the reassembly buffer for a request of `requestLength` bytes:
// the next multiple of 4096 above it.
constexpr uint32_t ReassemblyBufferSize(uint32_t requestLength) { return (requestLength / 4096 + 1) * 4096; }

}  // namespace yk::mca
