// The trace name library, yknames: turns the numbers of a trace line (a
// component id, a function id and a return code) into words.
//
// Nothing links to this library. The trace front end loads it by name from
// the program directory and looks up `GetNames` by its unmangled name, so the
// one entry point has C linkage and stays exported. A failed load only means
// the trace shows numbers instead of names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yk::names {

// The size of each buffer a caller passes to GetNames. No name or fallback
// is longer than 36 characters, so nothing a caller sees is ever cut short.
inline constexpr std::size_t kNameBufferSize = 64;

// The name under which the trace front end looks up the entry point.
inline constexpr const char kGetNamesSymbol[] = "GetNames";

}  // namespace yk::names

extern "C" {

// Writes the name of `component`, the name of function `function` of that
// component and the name of `returnCode`, each NUL-terminated into its own
// buffer of at least yk::names::kNameBufferSize bytes (at most that many
// bytes are written, and nothing after the terminating NUL). Returns 0.
//
// Components 8, 19, 20, 22, 23, 24 and 33 have names; any other component is
// shown as its id ("%hi"). Components 8, 19, 20, 23 and 24 have a table of
// function names; an id past the end of a table, or a function of a component
// without a table, is shown as "function %hi" ("data conversion function %hi"
// for component 22, "utilities function %hi" for component 33). A return code
// without a name is shown as "0x%8.8X". Ids are shown as signed 16-bit
// numbers, so 40000 appears as -25536.
//
// A null buffer is skipped; the others are still filled. Safe to call from any
// thread; it never allocates and never throws.
typedef int32_t (*GetNamesFunction)(uint16_t component, uint16_t function,
                                    uint32_t returnCode, char* componentName,
                                    char* functionName, char* returnCodeName);
__attribute__((visibility("default"))) int32_t GetNames(
    uint16_t component, uint16_t function, uint32_t returnCode,
    char* componentName, char* functionName, char* returnCodeName);

}  // extern "C"
