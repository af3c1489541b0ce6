// Code-page conversion (part of ykcommon): single-byte conversion between
// coded character set identifiers (CCSIDs), and whether two CCSIDs belong to
// the same family (ASCII-based or EBCDIC).
//
// Conversion tables come from ".TBL" files (format in codepage_table.h).
// For a pair of different CCSIDs the file is named by the two CCSIDs
// ("01B501F4.TBL" for 437 to 500); for a single CCSID the first file named
// "XXXX????.TBL", then "????XXXX.TBL" (in name order) is taken; in both
// cases "zykcdpgw.TBL" comes last. The files are looked for first in the
// data directory of the control block (CSCtrlBlock.DataDir), then in the
// product's own table directory (TableDirectory()), where the build puts
// the generated tables of the supported code pages. The first file found
// is the one used: a bad file in the data directory hides the product's.
//
// A CCSID is recognised when a table entry for it can be loaded. Each
// process keeps the two most recently loaded entries (a 12-byte file entry
// and its 256-byte table) in a cache; a load that needs room replaces the
// entry loaded longest ago, and a file changed on disk is not read again
// while its entry stays cached. The cache is guarded by a lock: any thread
// may call these functions at any time.
//
// Trace: entry and exit lines of component 23 (functions 23, 112 and 43),
// and the search and load lines on xcsTraceHandle at point 5; a conversion
// dumps its input and output at point 1, except ConvertUnseen's.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t xecX_E_CONV_NOT_SUP = 0x20006047;
inline constexpr uint32_t xecX_E_FROM_CCSID = 0x20006050;
inline constexpr uint32_t xecX_E_TO_CCSID = 0x20006053;
inline constexpr uint32_t xecX_W_INCOMPATIBLE_CCSIDS = 0x10806111;
inline constexpr uint32_t xecX_E_INVALID_CCSID = 0x40006107;

// Values of xcsQueryCCSIDType.
inline constexpr uint32_t kCcsidTypeEbcdic = 1;
inline constexpr uint32_t kCcsidTypeAscii = 2;
inline constexpr uint32_t kCcsidSingleByte = 1;

extern "C" {

// Converts `length` bytes of `input` from `fromCcsid` to `toCcsid` into
// `output` (room for `length` bytes; it may be `input` itself) and sets
// `*outputLength` to `length`. xecX_E_CONV_NOT_SUP when no table for exactly
// that pair can be had (or an argument is null), with nothing written.
uint32_t xcsConvertString(uint32_t fromCcsid, uint32_t toCcsid, const void* input, uint32_t length,
                          void* output, uint32_t* outputLength);

// 0 when both CCSIDs are recognised and of one family;
// xecX_W_INCOMPATIBLE_CCSIDS when both are recognised and of different
// families; xecX_E_FROM_CCSID when `a` is not recognised; xecX_E_TO_CCSID
// when `a` is and `b` is not. The families come from the table entries of
// the two CCSIDs themselves (the pair's entry, or each CCSID's own), never
// from whatever else the cache holds.
uint32_t xcsCCSIDCompatible(uint32_t a, uint32_t b);

// Sets type[0] to kCcsidTypeAscii or kCcsidTypeEbcdic and type[1] to
// kCcsidSingleByte; xecX_E_INVALID_CCSID (type untouched) when the CCSID is
// not recognised.
uint32_t xcsQueryCCSIDType(uint32_t ccsid, uint32_t type[2]);

}  // extern "C"

namespace yk::codepage {

// The product's own table directory: "codepages" beside the program
// directory (<build>/codepages for a build, where the tables are generated).
std::string TableDirectory();

// As xcsConvertString in place, except that the bytes are never dumped into
// the trace: for secrets such as a password.
uint32_t ConvertUnseen(uint32_t fromCcsid, uint32_t toCcsid, void* bytes, uint32_t length);

// Empties this process's cache, so that the next call reads files again.
// For tests that change the tables or the installation.
void ForgetCachedTables();

}  // namespace yk::codepage
