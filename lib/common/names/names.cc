// GetNames and the lookups behind it.

#include "lib/common/names/names.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "lib/common/names/name_tables.h"

namespace yk::names {
namespace {

// Turns a component id, a function id and a return code into printable text for a trace. GetNames
// passes each wanted output to its own writer, which tries the compiled-in names first and falls
// back to formatting the number. Component and function names come from a switch and an array
// subscript, while return codes go through a sorted index that the first lookup builds and later
// ones share.
constexpr uint16_t kCommunicationsComponent = 8;
constexpr uint16_t kCommandServerComponent = 19;
constexpr uint16_t kRemoteComponent = 20;
constexpr uint16_t kDataConversionComponent = 22;
constexpr uint16_t kCommonServicesXComponent = 23;
constexpr uint16_t kCommonServicesYComponent = 24;
constexpr uint16_t kUtilitiesComponent = 33;

// A nullptr result makes WriteComponentName print the id instead. Components 22 and 33 are named
// here but have no function table, so the two switches don't cover the same set.
const char* ComponentName(uint16_t component) {
  switch (component) {
    case kCommunicationsComponent: return "Communications";
    case kCommandServerComponent: return "Command Server";
    case kRemoteComponent: return "Remote";
    case kDataConversionComponent: return "Data Conversion";
    case kCommonServicesXComponent: return "Common Services X";
    case kCommonServicesYComponent: return "Common Services Y";
    case kUtilitiesComponent: return "Utilities";
    default: return nullptr;
  }
}

// The rows sorted by code with the first row of each code kept. Rows of one
// code are ordered by their place in the table, so the first of each run is
// the first row; std::sort, unlike std::stable_sort, never allocates.
struct SortedReturnCodes {
  static constexpr std::size_t kRows = std::size(kReturnCodeRows);
  // Sized for the case of no repeated codes; only the first count entries belong to the index.
  std::array<ReturnCodeName, kRows> entries;
  std::size_t count = 0;

  SortedReturnCodes() {
    // Pointers are sorted rather than rows because a row's address is what records its place in
    // the table.
    std::array<const ReturnCodeName*, kRows> rows;
    for (std::size_t i = 0; i < kRows; ++i) rows[i] = &kReturnCodeRows[i];
    std::sort(rows.begin(), rows.end(),
              [](const ReturnCodeName* a, const ReturnCodeName* b) {
                // Rows coded 5, 3, 5 sort to 3, first 5, second 5, and the loop below then drops
                // the second 5.
                return a->code != b->code ? a->code < b->code : a < b;
              });
    for (const ReturnCodeName* row : rows) {
      if (count == 0 || entries[count - 1].code != row->code) {
        entries[count++] = *row;
      }
    }
  }
};

}  // namespace

std::span<const char* const> FunctionNameTable(uint16_t component) {
  switch (component) {
    case kCommunicationsComponent: return kCommunicationsFunctionNames;
    case kCommandServerComponent: return kCommandServerFunctionNames;
    case kRemoteComponent: return kRemoteFunctionNames;
    case kCommonServicesXComponent: return kCommonServicesXFunctionNames;
    case kCommonServicesYComponent: return kCommonServicesYFunctionNames;
    default: return {};
  }
}

std::span<const ReturnCodeName> ReturnCodeIndex() {
  // Built on first use; the initialisation of a function-local static is
  // thread-safe, and the array lives in static storage, so nothing allocates.
  static const SortedReturnCodes sorted;
  // The span stops at count, since slots past it would break the order that the binary search
  // relies on.
  return {sorted.entries.data(), sorted.count};
}

const char* FindReturnCodeName(uint32_t code) {
  std::span<const ReturnCodeName> index = ReturnCodeIndex();
  auto it = std::lower_bound(
      index.begin(), index.end(), code,
      [](const ReturnCodeName& row, uint32_t c) { return row.code < c; });
  // lower_bound stops at the first code not less than the one sought, so a missing code gives
  // either the end or a larger code.
  if (it == index.end() || it->code != code) return nullptr;
  return it->name;
}

namespace {

// Ids are shown as signed 16-bit numbers ("%hi"), as the trace always has.
void WriteComponentName(uint16_t component, char* buffer) {
  if (const char* name = ComponentName(component)) {
    std::snprintf(buffer, kNameBufferSize, "%s", name);
  } else {
    // The cast makes ids above 32767 negative: 65535 prints as "-1".
    std::snprintf(buffer, kNameBufferSize, "%hi",
                  static_cast<int16_t>(component));
  }
}

void WriteFunctionName(uint16_t component, uint16_t function, char* buffer) {
  std::span<const char* const> table = FunctionNameTable(component);
  // An id equal to the table size is already out of range: for component 8, 135 is looked up and
  // 136 prints "function 136". An empty name in a table counts as found and is written as an empty
  // string.
  if (function < table.size()) {
    std::snprintf(buffer, kNameBufferSize, "%s", table[function]);
    return;
  }
  const int16_t id = static_cast<int16_t>(function);
  if (component == kDataConversionComponent) {
    std::snprintf(buffer, kNameBufferSize, "data conversion function %hi", id);
  } else if (component == kUtilitiesComponent) {
    std::snprintf(buffer, kNameBufferSize, "utilities function %hi", id);
  } else {
    std::snprintf(buffer, kNameBufferSize, "function %hi", id);
  }
}

void WriteReturnCodeName(uint32_t returnCode, char* buffer) {
  if (const char* name = FindReturnCodeName(returnCode)) {
    std::snprintf(buffer, kNameBufferSize, "%s", name);
  } else {
    // Pads to eight hex digits, so 0x1F prints as "0x0000001F".
    std::snprintf(buffer, kNameBufferSize, "0x%8.8X",
                  static_cast<unsigned>(returnCode));
  }
}

}  // namespace
}  // namespace yk::names

// A null output pointer skips that name; any other must point to at least kNameBufferSize bytes,
// as the writers assume that size. The result is 0 even when an id is unknown.
extern "C" int32_t GetNames(uint16_t component, uint16_t function,
                            uint32_t returnCode, char* componentName,
                            char* functionName, char* returnCodeName) {
  using namespace yk::names;
  if (componentName) WriteComponentName(component, componentName);
  if (functionName) WriteFunctionName(component, function, functionName);
  if (returnCodeName) WriteReturnCodeName(returnCode, returnCodeName);
  return 0;
}
