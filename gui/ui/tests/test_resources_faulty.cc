// Resource libraries that must not load: one with an id twice
// (libykuitestdupew.so, YK_UI_TEST_DUPLICATE) and one without the entry
// (libykuitestnoentry.so).
#include "yk/ykresources.h"

#ifdef YK_UI_TEST_DUPLICATE
YK_RESOURCE_LIBRARY("E");

namespace {
constexpr yk::resources::StringEntry kStrings[] = {{1, "one"}, {2, "two"}, {1, "one again"}};
}  // namespace

YK_RESOURCE_STRINGS(kStrings);
#else
extern "C" int yk_ui_test_not_resources() { return 1; }
#endif
