// Stored-field encipherment: the DES block routines against published
// known-answer vectors.
#include "lib/remote/stored_field.h"

#include <string>

#include "testing/yk_testing.h"

namespace yk::mca {
namespace {

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(StoredFieldBlocks, PublishedKnownAnswersPassBothWays) {
  struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
  } vectors[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      // A 0 byte ends the key: what follows counts as zero bits, so this
      // key is 0101000000000000, the same as the weak key 0101010101010101
      // once the parity bits are left out.
      {"010100FFFFFFFFFF", "95F8A5E5DD31D900", "8000000000000000"},
      {"00FFFFFFFFFFFFFF", "95F8A5E5DD31D900", "8000000000000000"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.key);
    const std::string key = Unhex(v.key), plain = Unhex(v.plain), cipher = Unhex(v.cipher);
    uint8_t out[8];
    raiEncipherBlock(U(key), U(plain), out);
    EXPECT_EQ(Hex(out, 8), v.cipher);
    raiDecipherBlock(U(key), U(cipher), out);
    EXPECT_EQ(Hex(out, 8), v.plain);
  }
}

}  // namespace
}  // namespace yk::mca
