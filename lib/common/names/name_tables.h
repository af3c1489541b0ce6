// The constant tables of the trace name library and the lookups over them.
// Internal to yknames (the tests read them too); the library's entry point is
// GetNames in names.h.
//
// The tables are compiled-in data that never change, so every function here
// is safe from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace yk::names {

struct ReturnCodeName {
  uint32_t code;
  const char* name;
};

// Function names by function id, one table per component that has one. The
// names of component 24's ids 184 to 189 are empty; component 20's ids 15 and
// 113 are named "not used".
extern const char* const kCommunicationsFunctionNames[136];   // component 8
extern const char* const kRemoteFunctionNames[141];           // component 20
extern const char* const kCommonServicesXFunctionNames[290];  // component 23
extern const char* const kCommonServicesYFunctionNames[295];  // component 24
extern const char* const kCommandServerFunctionNames[77];     // component 19

// Every return code with its name, in the order the codes were defined. Not
// sorted, and a few codes have two rows: the first row of a code is the one
// that names it.
extern const ReturnCodeName kReturnCodeRows[861];

// The function-name table of `component`; empty when the component has none.
std::span<const char* const> FunctionNameTable(uint16_t component);

// The rows of kReturnCodeRows sorted by code, keeping only the first row of
// each code. Built once, on first use, without allocating.
std::span<const ReturnCodeName> ReturnCodeIndex();

// The name of `code` (the first row with that code), or nullptr when no row
// has it. A binary search of ReturnCodeIndex().
const char* FindReturnCodeName(uint32_t code);

}  // namespace yk::names
