// The shared call area of a local RPC connection: one request and one reply
// record in memory that client and server both map, so that a call needs no
// socket round trip.
//
// The client makes the area (an anonymous section, sealed against resizing)
// and hands its descriptor to the server with the attach procedure over the
// connection's socket. From then on a call without descriptors whose request
// fits goes through the area:
//   client: writes the request bytes, `procedure` and `request_length`, then
//           stores the next `request_sequence` and wakes the server's futex
//           on that word when `server_sleeping` says it sleeps;
//   server: sees the word change, copies procedure, length and bytes out of
//           the area before it checks any of them (the client can write the
//           page at any time), runs the call, writes the reply bytes,
//           `status` and `reply_length`, stores `reply_sequence` equal to the
//           request's and wakes the client the same way.
// A reply longer than the area's reply part travels on the socket instead
// (`reply_length` is kReplyOnSocket), as a normal reply frame.
//
// Each side spins a bounded time before it sleeps on the futex; a sleeping
// side announces it in its `*_sleeping` word, so the other side makes the
// wake system call only when someone sleeps. Each side also notes the
// processor it runs on in its `*_cpu` word: a side that finds the other on
// its own processor sleeps at once, since spinning there only keeps the
// other from running. The socket stays what tells
// either side that the other has gone.
//
// Words are host byte order (the area never leaves the machine) and are
// accessed atomically; each side's words have a cache line of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yk::os {

inline constexpr size_t kCallAreaBytes = 128u << 10;
inline constexpr size_t kCallAreaRequestOffset = 128;
inline constexpr size_t kCallAreaReplyOffset = 64u << 10;
inline constexpr size_t kCallAreaRequestBytes = kCallAreaReplyOffset - kCallAreaRequestOffset;
inline constexpr size_t kCallAreaReplyBytes = kCallAreaBytes - kCallAreaReplyOffset;
// `reply_length` of a reply that follows on the socket.
inline constexpr uint32_t kReplyOnSocket = 0xFFFFFFFFu;

// Procedure number of the attach call (one descriptor: the area; no bytes).
// Its reply status is kCallAreaAttached when the server serves the area.
inline constexpr uint32_t kAttachCallAreaProcedure = 0xFFFFFFFEu;
inline constexpr int32_t kCallAreaAttached = 1;

struct alignas(64) CallAreaWords {
  // Written by the client.
  uint32_t request_sequence;  // 0: the number of the latest complete request
  uint32_t server_sleeping;   // 4: written by the server: 1 while it sleeps on request_sequence
  uint32_t procedure;         // 8
  uint32_t request_length;    // 12: bytes at kCallAreaRequestOffset
  uint32_t client_cpu;        // 16: 1 + the processor the client made its latest request on; 0 unknown
  uint8_t client_line_rest[44];
  // Written by the server.
  uint32_t reply_sequence;    // 64: the request_sequence this reply answers
  uint32_t client_sleeping;   // 68: written by the client: 1 while it sleeps on reply_sequence
  int32_t status;             // 72: the procedure's result
  uint32_t reply_length;      // 76: bytes at kCallAreaReplyOffset, or kReplyOnSocket
  uint32_t server_cpu;        // 80: 1 + the processor the server answered the latest request on; 0 unknown
  uint8_t server_line_rest[44];
};
static_assert(sizeof(CallAreaWords) == kCallAreaRequestOffset);

}  // namespace yk::os
