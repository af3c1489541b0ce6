// Finding a line of the trace list: by text, or by a field code that names
// a line number or a number in the line's fields.
//
//   "\l:n"  line n (1-based), in either direction; a number outside the
//           list finds nothing
//   "\P:n"  the first line whose process number (P of P/TID) is n
//   "\T:n"  ... whose thread number (TID of P/TID) is n
//   "\h:n"  ... whose trace handle (TH of TH/TP, or a direct line's id) is n
//   "\p:n"  ... whose trace point (TP of TH/TP) is n
//   other   the text as a part of the line: byte for byte with `match_case`,
//           else both in ASCII upper case
// Any other "\x:" code finds nothing. The search starts next to the
// selection (after it going down, before it going up; at the top or the
// bottom when there is none or it is at that end), runs to the end of the
// list and then wraps from the other end back to where it started.
//
// Plain functions; no state.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/tracer/core/line_store.h"

namespace yk::tracer {

struct FindResult {
  enum class Kind {
    NoData,    // the list is empty ("No data to scan ...!")
    NotFound,  // nothing matched, or the text was empty or an unknown code
    Found,
  };
  Kind kind = Kind::NotFound;
  int64_t line = -1;  // the line found
};

FindResult FindLine(const LineStore& lines, std::string_view text, bool match_case, bool down,
                    int64_t selection);

// The field codes of the Find dialog's menu.
inline constexpr std::string_view kFindLineCode = "\\l:";
inline constexpr std::string_view kFindHandleCode = "\\h:";
inline constexpr std::string_view kFindPointCode = "\\p:";
inline constexpr std::string_view kFindProcessCode = "\\P:";
inline constexpr std::string_view kFindThreadCode = "\\T:";

}  // namespace yk::tracer
