/*
 * Loads and stores the viewer's options and its window position through tables that tie each
 * registry value name to a member of a settings struct, so one loop serves every row. Loading
 * starts from the struct's defaults and repairs as it goes: a value that is missing or
 * unacceptable is replaced in the registry by its default. The load functions create their key
 * when it is missing, while the store functions only open it, so a store depends on the key
 * already being there.
 */
#include "gui/tracer/core/settings.h"

#include <algorithm>
#include <optional>

#include "lib/os/registry.h"

namespace yk::tracer {
namespace {

constexpr std::string_view kTraceSubkey = "\\Trace";
constexpr std::string_view kWindowPosSubkey = "\\WindowPos";

// One DWORD option: its value name, range and place in TracerSettings.
// Flags (0 or 1) are read as numbers in 0..1.
struct NumberOption {
  std::string_view name;
  uint32_t low;
  uint32_t high;
  // A row sets either `number` or `flag`, and the code takes the flag whenever `number` is null.
  uint32_t TracerSettings::*number = nullptr;
  bool TracerSettings::*flag = nullptr;
};

// In the order the options are read.
constexpr NumberOption kNumberOptions[] = {
    {"MaxList", 1, 100000, &TracerSettings::max_list},
    {"AutoSave", 0, 1, nullptr, &TracerSettings::auto_save},
    {"EraseFile", 0, 1, nullptr, &TracerSettings::erase_file},
    {"TraceToFile", 0, 1, nullptr, &TracerSettings::trace_to_file},
    {"FileType", 1, 4, &TracerSettings::file_type},
    {"FileMax", 1, 32, &TracerSettings::file_max},
};
// Kept apart from the first table because LoadSettings reads the text options between the two.
constexpr NumberOption kLaterNumberOptions[] = {
    {"FindCase", 0, 1, nullptr, &TracerSettings::find_case},
    {"FontHeight", 10, 30, &TracerSettings::font_height},
    {"FontWidth", 4, 15, &TracerSettings::font_width},
    {"FixedLines", 0, 1, nullptr, &TracerSettings::fixed_lines},
    {"LogFrequency", 1, 50, &TracerSettings::log_frequency},
    {"Bad Handle", 0, 1, nullptr, &TracerSettings::bad_handle},
    {"FocusRectangle", 0, 1, nullptr, &TracerSettings::focus_rectangle},
};

struct TextOption {
  std::string_view name;
  std::string TracerSettings::*text;
};
constexpr TextOption kTextOptions[] = {
    {"FindWhat", &TracerSettings::find_what},
    {"MarkerText", &TracerSettings::marker_text},
};

bool ValidNumber(const NumberOption& option, uint32_t value) {
  if (value < option.low || value > option.high) return false;
  // The log code knows the continuous, circular and flip-flop types only.
  if (option.number == &TracerSettings::file_type) return value != 3;
  return true;
}

void ReadNumber(os::RegistryKey& key, const NumberOption& option, TracerSettings& settings) {
  // Taken from `settings`, which still holds the default for this option because each option is
  // read once.
  const uint32_t fallback = option.number != nullptr ? settings.*option.number
                                                     : static_cast<uint32_t>(settings.*option.flag);
  std::optional<uint32_t> value = key.QueryDword(option.name);
  // A stored FontHeight of 50 lies above 30, so the default stays in `settings` and replaces the
  // 50 in the registry.
  if (!value || !ValidNumber(option, *value)) {
    key.SetDword(option.name, fallback);
    return;
  }
  if (option.number != nullptr) {
    settings.*option.number = *value;
  } else {
    settings.*option.flag = *value != 0;
  }
}

// A string value up to its first NUL, at most 255 characters (the 256-byte
// buffers the values are kept in).
std::optional<std::string> ReadText(const os::RegistryKey& key, std::string_view name) {
  std::optional<os::RegValue> value = key.QueryValue(name);
  // A value of another type counts as missing, so LoadSettings overwrites it with the default
  // text.
  if (!value || value->type != os::RegType::String) return std::nullopt;
  std::string text = value->bytes.substr(0, value->bytes.find('\0'));
  if (text.size() > kMarkerTextBytes - 1) text.resize(kMarkerTextBytes - 1);
  return text;
}

std::string Padded(std::string_view text) {
  // Text is limited to one byte less than the full size, so the result always ends in at least one
  // NUL: "abc" becomes 3 characters and 253 NULs. ReadText removes the padding again by stopping
  // at the first NUL.
  std::string bytes(text.substr(0, kMarkerTextBytes - 1));
  bytes.resize(kMarkerTextBytes, '\0');
  return bytes;
}

}  // namespace

std::string TraceKeyPath() { return std::string(os::kProductKey) + std::string(kTraceSubkey); }

std::string WindowPosKeyPath() { return TraceKeyPath() + std::string(kWindowPosSubkey); }

TracerSettings LoadSettings() {
  TracerSettings settings;
  os::RegistryKey key = os::RegistryKey::Create(TraceKeyPath());
  // Without the key the defaults are used for this run and nothing is stored.
  if (!key) return settings;
  for (const NumberOption& option : kNumberOptions) ReadNumber(key, option, settings);
  for (const TextOption& option : kTextOptions) {
    if (std::optional<std::string> text = ReadText(key, option.name)) {
      settings.*option.text = *text;
    } else if (option.name == "MarkerText") {
      key.SetValue(option.name, os::RegType::String, Padded(settings.*option.text));
    } else {
      key.SetString(option.name, settings.*option.text);
    }
  }
  for (const NumberOption& option : kLaterNumberOptions) ReadNumber(key, option, settings);
  return settings;
}

bool StoreSetting(std::string_view name, uint32_t value) {
  os::RegistryKey key = os::RegistryKey::Open(TraceKeyPath(), os::RegAccess::ReadWrite);
  // The range is not checked here: a number outside the option's range is stored as given, and the
  // next LoadSettings resets it to the default.
  return key && key.SetDword(name, value) == os::RegStatus::Ok;
}

bool StoreSetting(std::string_view name, std::string_view text) {
  os::RegistryKey key = os::RegistryKey::Open(TraceKeyPath(), os::RegAccess::ReadWrite);
  if (!key) return false;
  // Has to write the same padded form as LoadSettings does, so that the value keeps its fixed
  // size.
  if (name == "MarkerText") {
    return key.SetValue(name, os::RegType::String, Padded(text)) == os::RegStatus::Ok;
  }
  return key.SetString(name, text) == os::RegStatus::Ok;
}

namespace {

// A stored position or size above `largest` is taken as lost.
struct PositionValue {
  std::string_view name;
  int32_t FramePosition::*field = nullptr;
  uint32_t FramePosition::*style = nullptr;
  // 0 means no limit, as for FrameStyle, which is a set of style bits and not a distance.
  int32_t largest = 0;
};
constexpr PositionValue kPositionValues[] = {
    {"PosX", &FramePosition::pos_x, nullptr, kLargestPosition},
    {"PosY", &FramePosition::pos_y, nullptr, kLargestPosition},
    {"SizeX", &FramePosition::size_x, nullptr, kLargestFrameSize},
    {"SizeY", &FramePosition::size_y, nullptr, kLargestFrameSize},
    {"FrameStyle", nullptr, &FramePosition::frame_style},
};

}  // namespace

FramePosition LoadFramePosition(bool* usable) {
  FramePosition position;
  os::RegistryKey key = os::RegistryKey::Create(WindowPosKeyPath());
  // Tells whether the key could be opened or created, not whether it held any values; a fresh key
  // counts as usable and is filled with defaults below.
  if (usable != nullptr) *usable = static_cast<bool>(key);
  if (!key) return position;
  for (const PositionValue& value : kPositionValues) {
    const uint32_t fallback = value.field != nullptr
                                  ? static_cast<uint32_t>(position.*value.field)
                                  : position.*value.style;
    std::optional<uint32_t> stored = key.QueryDword(value.name);
    // Compared as signed, because a position left of or above the origin is stored as a large
    // unsigned number: 0xFFFFFFF6 is -10 and passes, while an unsigned comparison would discard
    // it.
    if (stored && value.largest != 0 && static_cast<int32_t>(*stored) > value.largest) {
      // Emptied so that a value that is too large takes the same path as a missing one and is
      // replaced by the default.
      stored.reset();
    }
    if (!stored) {
      key.SetDword(value.name, fallback);
      continue;
    }
    if (value.field != nullptr) {
      position.*value.field = static_cast<int32_t>(*stored);
    } else {
      position.*value.style = *stored;
    }
  }
  return position;
}

bool StoreFramePosition(const FramePosition& position) {
  os::RegistryKey key = os::RegistryKey::Open(WindowPosKeyPath(), os::RegAccess::ReadWrite);
  if (!key) return false;
  bool stored = true;
  for (const PositionValue& value : kPositionValues) {
    const uint32_t number = value.field != nullptr
                                ? static_cast<uint32_t>(position.*value.field)
                                : position.*value.style;
    // SetDword stands before `stored` so that the remaining values are still written after one has
    // failed; in the other order && would skip them.
    stored = key.SetDword(value.name, number) == os::RegStatus::Ok && stored;
  }
  return stored;
}

}  // namespace yk::tracer
