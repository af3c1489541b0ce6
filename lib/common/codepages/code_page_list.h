// The single-byte code pages for which conversion tables are generated at
// build time, with the name glibc's iconv knows each by and its family.
// Used by the generator and by the tests that check tables against iconv.
#pragma once

#include <array>
#include <cstdint>

namespace yk::codepage {

struct GeneratedCodePage {
  uint32_t ccsid;
  const char* iconv_name;
  bool ebcdic;
};

inline constexpr std::array<GeneratedCodePage, 16> kGeneratedCodePages{{
    {37, "IBM037", true},
    {273, "IBM273", true},
    {277, "IBM277", true},
    {278, "IBM278", true},
    {280, "IBM280", true},
    {284, "IBM284", true},
    {285, "IBM285", true},
    {297, "IBM297", true},
    {437, "IBM437", false},
    {500, "IBM500", true},
    {819, "ISO-8859-1", false},
    {850, "IBM850", false},
    {1047, "IBM1047", true},
    {1140, "IBM1140", true},
    {1148, "IBM1148", true},
    {1252, "CP1252", false},
}};

// The byte a conversion writes when the source byte has no counterpart in
// the target code page: SUB in ASCII-based pages, '?' in EBCDIC ones.
inline constexpr uint8_t SubstitutionByte(bool ebcdic) { return ebcdic ? 0x3F : 0x1A; }

}  // namespace yk::codepage
