// Data conversion of channel segments: a segment received from a partner
// with another byte order or code page is turned, in place and field by
// field, into this machine's byte order and the local CCSID before anything
// looks at it; a segment for a partner that does not convert is turned into
// the partner's form before it is sent. The same applies to the
// queue-interface records inside server-connection segments and to the
// headers a message carries in front of its data (distribution header,
// descriptor extension).
//
// Which bytes are numbers, which are characters and which are opaque is
// decided here, segment type by segment type and record by record; the
// character tables themselves are the code-page service's
// (lib/common/services/codepage.h).
//
// Bounds. Every routine here is given the number of bytes it may touch and
// never reads or writes past them. The segment check (rfpCheckSegment)
// runs before a segment is converted; counts, lengths and offsets inside
// the segment are read in the byte order they arrive in, checked against
// what the segment holds and only then used. A record or header that does
// not fit gives its queue-interface reason as the result:
//   message descriptor 2026, object descriptor 2044, put options 2173,
//   get options 2186; their destination and result records 2154 (negative
//   count or no records), 2155 (destination records outside), 2156 (result
//   records), 2158 (unknown record-field flags), 2159 (put-message records);
//   set and inquire arrays 2065, 2021 and 2006; a distribution header 2135,
//   a dead-letter header 2141, any other header 2142.
// Such reasons (all below 0x10000) are not recorded: a server connection
// answers its client with them. Every other failure is recorded in the
// work area's error block and returned.
//
// Thread: a conversion state belongs to one session, used by one thread at
// a time.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

// Incompatible CCSIDs, or a CCSID the code-page service does not know:
// inserts the two CCSIDs.
inline constexpr uint32_t rrcE_INVALID_CCSID = 0x20009541;

// The session's conversion state. The session record embeds one; the
// negotiation sets the fields from `Initiator` on, rriSetConversion the
// first four.
struct rriConversion {
  uint32_t ConvFromCcsid;    // the CCSID pair last prepared; 0: none
  uint32_t ConvToCcsid;
  uint32_t ConvTargetAscii;  // 1 unless the target CCSID is EBCDIC
  uint32_t ConvCompatible;   // 1 when the pair needs no character conversion
  uint32_t Initiator;        // 1 on the initiating side of the session
  uint32_t ConvertOnSend;    // 1: the partner does not convert; our segments go out in its form
  uint16_t LocalCcsid;       // this queue manager's CCSID
  uint16_t PartnerCcsid;     // the partner's CCSID
  uint8_t PartnerEncoding;   // the partner's byte order (rfpBYTE_ORDER_*), 0 until known
  uint8_t ServerOptions;     // bit rriSERVER_OPTION_V2_RECORDS
};

// `ServerOptions`: version-2 queue-interface records are allowed.
inline constexpr uint8_t rriSERVER_OPTION_V2_RECORDS = 0x01;

// Prepares the pair `from` -> `to`: records it, asks the code-page service
// whether the two CCSIDs are of one family (`ConvCompatible`) and whether
// the target is EBCDIC (`ConvTargetAscii`); on the responding side it also
// checks that the source CCSID is known. Unknown or unusable CCSIDs record
// rrcE_INVALID_CCSID (compatibility check) or the service's code and return
// the service's code. A failed preparation leaves no pair prepared, so the
// next conversion asks again.
uint32_t rriSetConversion(rrxWorkArea* work, rriConversion* conv, uint32_t from, uint32_t to);

// Converts the segment of `length` bytes at `segment` to `targetByteOrder`
// (rfpBYTE_ORDER_*) and `targetCcsid`, in place. The segment first passes
// rfpCheckSegment (failure: rrcE_PROTOCOL_ERROR recorded with its inserts,
// nothing changed). Then `*carriedByteOrder` and `*carriedCcsid` (either
// may be null) receive what the segment carried, also when the conversion
// fails later.
// `SegmentLength` is never touched. Characters are converted only when the
// CCSIDs differ and the prepared pair is not of one family; the
// eye-catchers of segment records then take the target family's fixed
// form. A queue-interface request or reply is converted whole (its first
// segment's header on the joined bytes); a further segment alone has only
// its transmission segment header converted. A failure may leave the
// segment partly converted.
// Returns 0, a recorded code, or an unrecorded queue-interface reason (see
// the top of this file).
uint32_t rriConvert(rrxWorkArea* work, rriConversion* conv, void* segment, uint32_t length,
                    uint8_t targetByteOrder, uint32_t targetCcsid, uint8_t* carriedByteOrder,
                    uint32_t* carriedCcsid);

// The record converters. Each converts the record at `record`, of which
// `available` bytes may be touched, with the session's prepared pair:
// numbers swapped when `byteOrderDiffers`, characters converted when
// `ccsidDiffers` (some only when the pair is not of one family).
// `readBeforeSwap` says the numbers are in this machine's order now (read
// before the swap), otherwise in the opposite one (read after it). The
// record's length comes from its version (version 2 only when `ServerOptions`
// allows it); those that take `end` set it to the first byte after the
// record and the destination and result records it locates.
// Returns 0, the record's reason, or a recorded code-page failure.
uint32_t rriConvertYKMD(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                        bool ccsidDiffers, void* record, uint32_t available, unsigned char** end);
uint32_t rriConvertYKXQH(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                         bool ccsidDiffers, void* record, uint32_t available);
uint32_t rriConvertYKDLH(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                         bool ccsidDiffers, void* record, uint32_t available);
uint32_t rriConvertYKGMO(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                         bool ccsidDiffers, void* record, uint32_t available, unsigned char** end);
uint32_t rriConvertYKPMO(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                         bool ccsidDiffers, void* record, uint32_t available, unsigned char** end);
uint32_t rriConvertYKOD(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                        bool ccsidDiffers, void* record, uint32_t available, unsigned char** end);

// The headers a message carries in front of its data. The transmission
// message `xqh` has its descriptor in this machine's byte order; the
// first header begins at `header`, and `headerBytes` bytes from there on
// belong to the message. Walks the chain: each distribution header
// ("YKHDIST ") and version-2 descriptor extension ("YKHMDE  ") whose
// encoding or CCSID (named by the structure in front of it) differs from
// `targetEncoding` / `targetCcsid` is converted, and the structure in
// front then names the target values; a version-1 extension is passed by;
// any other format ends the walk, and so does a `HeaderLength` below its
// header's size (with the header's reason). `*distResult` and `*extResult`
// receive the results for the two header kinds. Returns the first of the
// two that is not 0, else 0.
uint32_t rriConvertMsgHdrs(rrxWorkArea* work, rriConversion* conv, void* xqh, void* header,
                           uint32_t headerBytes, uint32_t targetEncoding, uint32_t targetCcsid,
                           uint32_t* distResult, uint32_t* extResult);

// One distribution header (48 bytes and its records) or descriptor
// extension (72 bytes), `available` bytes from `header` on, with the
// prepared pair. Results as for the record converters (2135, 2142).
uint32_t rriConvertDistHeader(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers,
                              bool readBeforeSwap, bool ccsidDiffers, void* header, uint32_t available);
uint32_t rriConvertMsgExtension(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers,
                                bool readBeforeSwap, bool ccsidDiffers, void* header, uint32_t available);
