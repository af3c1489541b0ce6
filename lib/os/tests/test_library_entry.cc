// A library with a marked entry point and load/unload notifications,
// loaded by library_test.
#include <cstdlib>

#include "lib/os/library.h"

extern "C" int TestEntry(int value) { return value + 42; }
extern "C" int TestOther() { return 7; }
extern "C" {
__attribute__((visibility("default"))) int test_library_loaded = 0;
}

YK_LIBRARY_ENTRY(TestEntry);

static void OnLoad() { test_library_loaded = 1; }
static void OnUnload() { setenv("YK_TEST_LIBRARY_UNLOADED", "1", 1); }
YK_ON_LIBRARY_LOAD(OnLoad)
YK_ON_LIBRARY_UNLOAD(OnUnload)
