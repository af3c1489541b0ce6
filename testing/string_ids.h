// The string ids a program's code loads from its language library, found in
// the program's own source files, for the tests that check that every one
// of them has its text (and a text that takes the inserts the code gives).
//
// The scan reads the C++ files under the folders it is given (test folders
// skipped), with comments and the contents of string literals blanked, and
// looks for the calls of the program's loaders (LoadString, MessageBox,
// Format, ...). An id argument counts when it is a number, a named constant
// of the scanned code (`kName = 123`, taken from the same file first, then
// from any scanned file where it has one value only), or a choice
// `condition ? a : b` of those. An id the code computes or keeps in a table
// or a variable is not found: the tests list those themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yk/ykstrings.h"

namespace yk::testing {

// How a loader uses the text of its id.
enum class InsertUse {
  kPlain,      // shown as it is: the text must hold no insert marker
  kArgument,   // formatted with the argument `insert_argument` (a braced
               // list counts its elements; any other argument is one insert)
  kUnchecked,  // decided elsewhere (the test lists the formatted ids)
};

struct Loader {
  std::string name;          // the function's name as called
  int id_argument = 0;       // position of the id among the arguments
  InsertUse inserts = InsertUse::kPlain;
  int insert_argument = -1;  // for kArgument
  std::string path_part;     // when not empty: only in files whose path holds it
};

// A table of the code whose rows hold string ids: the array `name`, a
// column of each braced row (`column` -1: the elements of a plain array).
// Its texts are shown as they are.
struct IdTable {
  std::string name;
  std::vector<int> columns;
};

struct LoadedId {
  uint32_t id = 0;
  int inserts = -1;          // -1: not known or not checked
  std::string where;         // "file:line" of the call
  bool every_insert_used = true;  // false: the text may leave inserts out
};

// The loaders of the programs on the gui/ui layer: LoadString, MessageBox
// (the id second, its inserts third), Format and FormatMessage.
std::vector<Loader> UiLoaders();

// Every id loaded by a call of `loaders` in the C++ files under `folders`
// (relative to the source tree), one entry per call, and every id in the
// columns of `tables`.
std::vector<LoadedId> ScanLoadedStringIds(const std::vector<std::string>& folders,
                                          const std::vector<Loader>& loaders,
                                          const std::vector<IdTable>& tables = {});

// The numbers n of the insert markers "%n" (1 to 9) in `text`, ascending;
// "%%" is a percent sign.
std::vector<int> InsertMarkers(const std::string& text);

// The faults of a library against `ids`: an id without text (or with an
// empty one), a text with a marker beyond the inserts the code gives, or
// one that leaves out one of them.
std::vector<std::string> MissingOrMisformatted(const std::vector<LoadedId>& ids, const LanguageLibrary& library);

// The top of the source tree the tests were built from.
std::string SourceTree();

}  // namespace yk::testing
