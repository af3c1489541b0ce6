// The trace viewer's option values and remembered frame position, kept in
// the registry under the product key's subkey "Trace".
//
// LoadSettings reads every option once at start; a value that is missing,
// of the wrong type or outside the range the option pages allow counts as
// unreadable: it takes its default, which is written back at once (so a
// "LogFrequency" of 80 or a "FileMax" of 0 never reaches the log code).
// StoreSetting writes one value when an option changes; it never creates
// the "Trace" key, so a viewer that found no key stores nothing.
//
// The frame position lives in the subkey "WindowPos" of "Trace".
//
// Plain functions over the registry; any thread, but the viewer calls them
// from its GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yk::tracer {

// The path of the "Trace" key and of its "WindowPos" subkey.
std::string TraceKeyPath();
std::string WindowPosKeyPath();

// Flip-flop and continuous log types ("FileType"); 2 (circular) can come
// only from the registry and is kept as it is read.
inline constexpr uint32_t kFileContinuous = 1;
inline constexpr uint32_t kFileCircular = 2;
inline constexpr uint32_t kFileFlipFlop = 4;

// A flip-flop file's size limit is "FileMax" times this many bytes.
inline constexpr uint64_t kFlipUnitBytes = 102400;

// "MarkerText" is stored as a 256-byte string value.
inline constexpr size_t kMarkerTextBytes = 256;

struct TracerSettings {
  uint32_t max_list = 2000;      // "MaxList": list lines while fixed_lines, 1..100000
  bool auto_save = false;        // "AutoSave"
  bool erase_file = true;        // "EraseFile": erase the logs at start, else read them back
  bool trace_to_file = true;     // "TraceToFile"
  uint32_t file_type = kFileContinuous;  // "FileType": 1, 2 or 4
  uint32_t file_max = 3;         // "FileMax": flip-flop limit in 102400-byte units, 1..32
  std::string find_what;         // "FindWhat"
  std::string marker_text = "Marker !!!!!!!!!!!";  // "MarkerText"
  bool find_case = false;        // "FindCase"
  uint32_t font_height = 14;     // "FontHeight": pixels, 10..30
  uint32_t font_width = 7;       // "FontWidth": pixels, 4..15
  bool fixed_lines = true;       // "FixedLines": limit the list to max_list lines
  uint32_t log_frequency = 1;    // "LogFrequency": lines per write to the log, 1..50
  bool bad_handle = true;        // "Bad Handle": show lines of records naming no open trace
  bool focus_rectangle = true;   // "FocusRectangle": frame the list line under the mouse
};

// Opens (creating when missing) the "Trace" key and reads every option.
// Without a usable key every option keeps its default and nothing is
// written.
TracerSettings LoadSettings();

// Sets one value of the existing "Trace" key. "MarkerText" is padded to
// 256 bytes (a longer text is cut to 255 characters). False when the key
// cannot be opened or the write fails.
bool StoreSetting(std::string_view name, uint32_t value);
bool StoreSetting(std::string_view name, std::string_view text);

// The frame's remembered client position and size and its state
// (0 normal, kFrameMaximized, kFrameMinimized).
inline constexpr uint32_t kFrameMaximized = 0x1000000;
inline constexpr uint32_t kFrameMinimized = 0x20000000;

struct FramePosition {
  int32_t pos_x = 40;
  int32_t pos_y = 40;
  int32_t size_x = 600;
  int32_t size_y = 350;
  uint32_t frame_style = 0;
};

// A remembered position above this is taken as lost (off every screen).
inline constexpr int32_t kLargestPosition = 1500;
// A remembered client width or height above this is taken as lost: no
// screen shows a frame that large, and one far larger (a hand-edited
// 100000) cannot even be painted.
inline constexpr int32_t kLargestFrameSize = 8192;

// Reads "WindowPos" (created when missing): a missing value, a position
// above kLargestPosition or a size above kLargestFrameSize takes its
// default and is written back. When the key cannot be used the defaults
// are returned and `*usable` (if given) is false.
FramePosition LoadFramePosition(bool* usable = nullptr);
// Stores all five values; false when the key cannot be written.
bool StoreFramePosition(const FramePosition& position);

}  // namespace yk::tracer
