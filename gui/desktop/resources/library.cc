// The English library of the taskbar applet: its language letter and the
// configuration library's texts (9000 to 9145, 413, and the caption 32000 of
// every box), which the applet passes to the configuration library.
#include "platform/language/config_texts.h"
#include "yk/ykresources.h"

YK_RESOURCE_LIBRARY("E");

namespace {

struct ConfigTexts {
  ConfigTexts() {
    for (const yk::language::StringText& text : yk::language::ConfigLibraryEnglishTexts())
      YkResourceCollector().strings.push_back({text.id, text.text});
  }
};
const ConfigTexts config_texts;

}  // namespace
