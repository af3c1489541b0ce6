// The English library of the administration program: its language letter,
// the configuration library's texts, and the texts shared by every dialog.
#include "platform/language/config_texts.h"
#include "yk/ykresources.h"

YK_RESOURCE_LIBRARY("E");

namespace {

using yk::resources::StringEntry;

constexpr StringEntry kStrings[] = {
    {32001, "No help is available: this installation has no help files."},
};

// The configuration library's messages (9000 to 9145, 413) and the caption
// 32000 of every box, from the table the command-line tools share.
struct ConfigTexts {
  ConfigTexts() {
    for (const yk::language::StringText& text : yk::language::ConfigLibraryEnglishTexts())
      YkResourceCollector().strings.push_back({text.id, text.text});
  }
};
const ConfigTexts config_texts;

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
