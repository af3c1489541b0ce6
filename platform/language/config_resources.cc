// The configuration library's texts (its messages 9000 to 9145 and 413, and
// the caption 32000 of its boxes) as strings of the resource library this
// file is built into: every language library of a program that passes its
// library to the configuration library lists this file among its sources.
#include "platform/language/config_texts.h"
#include "yk/ykresources.h"

namespace {

struct ConfigTexts {
  ConfigTexts() {
    for (const yk::language::StringText& text : yk::language::ConfigLibraryEnglishTexts())
      YkResourceCollector().strings.push_back({text.id, text.text});
  }
};
const ConfigTexts config_texts;

}  // namespace
