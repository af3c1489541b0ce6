// The text pieces every trace line is built from: the time stamp, the
// "process/thread" and "handle/point" columns, indentation, dump rows, and
// the bounds that keep a line within the viewer's line size whatever a
// record holds.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/common/trace/trace_mailbox.h"

namespace yk::tracer {

// A line holds at most this many characters (the 1152-byte line buffers,
// NUL included); longer ones are cut at the end.
inline constexpr size_t kMaxLineLength = 1151;
// Indentation is at most this many blanks (a 256-byte buffer).
inline constexpr size_t kMaxIndent = 255;
// The blank column that starts the viewer's own notices.
inline constexpr std::string_view kNoticeMargin = "                 ";  // 17 blanks

// printf into a string, cut to kMaxLineLength.
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Cuts `line` to kMaxLineLength.
void CutLine(std::string& line);

// Shows every control character of `line` (below 0x20, and 0x7F) as '.',
// as the dump rows do: a record's text may carry what a partner sent (a
// channel name), and a line feed or an escape in it would split the line
// in the log into lines of the partner's making, or act on a terminal that
// shows the log.
void MaskControls(std::string& line);

// "hh:mm:ss.t" of a record's time (t = tenths of a second), 10 characters.
std::string TimeText(const trace::TraceTime& time);

// "%2.1lu/%-2.1lu": the process/thread and handle/point columns.
std::string PairText(uint64_t first, uint64_t second);

// A text field of a record: the bytes up to the first NUL, at most `size`.
std::string FieldText(const char* field, size_t size);

// `width` blanks, at most kMaxIndent; none for a negative width.
std::string Blanks(int64_t width);

// One dump row of up to 16 bytes: four groups of hexadecimal pairs (".."
// past the end), then the bytes as characters between asterisks, printable
// ones kept and every other one shown as '.'.
std::string DumpRow(const unsigned char* bytes, size_t length);

}  // namespace yk::tracer
