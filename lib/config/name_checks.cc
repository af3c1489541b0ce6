// The name checks every name of the configuration obeys, and the validator
// that applies them to typed characters.
#include "yk/ykcfg.h"

namespace {

constexpr size_t kNameLength = 48;
constexpr unsigned int kBackspace = 8;

// Plain ranges rather than isalnum, so the locale cannot widen the set.
bool IsNameCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' || c == '.' ||
         c == '/' || c == '_';
}

}  // namespace

extern "C" {

int32_t ZYKUValidateQueueManagerName(const char* name48) {
  // The first character must be a name character, so a blank or empty field fails here. The caller
  // must supply all 48 bytes: a null before the end is refused like any other foreign character.
  if (name48 == nullptr || !IsNameCharacter(static_cast<unsigned char>(name48[0]))) return 0;
  bool blanks = false;
  for (size_t at = 1; at < kNameLength; ++at) {
    const auto c = static_cast<unsigned char>(name48[at]);
    if (c == ' ') {
      // Blanks may only pad the end: "QM1" and 45 blanks passes, "QM 1" does not.
      blanks = true;
    } else if (blanks || !IsNameCharacter(c)) {
      return 0;
    }
  }
  return 1;
}

int32_t ZYKUValidateQueueManagerNameChar(const char* character) {
  return character != nullptr && IsNameCharacter(static_cast<unsigned char>(*character)) ? 1 : 0;
}

}  // extern "C"

bool CQMgrNameValidator::IsValid(unsigned int character) const {
  if (character == kBackspace) return true;
  // Tested before the narrowing cast; otherwise 0x141 would become 0x41 and pass as 'A'.
  if (character > 0xFF) return false;
  const char c = static_cast<char>(character);
  return ZYKUValidateQueueManagerNameChar(&c) != 0;
}
