// Cutting and counting UTF-8 text by characters: every byte of the form
// 10xxxxxx continues the character before it, and every other byte begins
// one. A cut never splits a character; text that is not well-formed is
// taken byte by byte in the same way, so nothing here reads past the text.
#pragma once

#include <cstddef>
#include <string_view>

namespace yk::common {

// Whether `byte` continues a character rather than beginning one.
inline bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the longest start of `text` of at most `limit` bytes that
// ends between two characters.
inline size_t Utf8Boundary(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  size_t end = limit;
  while (end > 0 && IsUtf8Continuation(text[end])) --end;
  return end;
}

// How many characters begin in the first `bytes` bytes of `text`.
inline size_t Utf8Characters(std::string_view text, size_t bytes) {
  size_t count = 0;
  for (size_t i = 0; i < bytes && i < text.size(); ++i) count += IsUtf8Continuation(text[i]) ? 0 : 1;
  return count;
}

}  // namespace yk::common
