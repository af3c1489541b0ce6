// A library with a marked entry point, loaded by library_test.
#include "lib/os/library.h"

extern "C" int TestEntry(int value) { return value + 42; }
extern "C" int TestOther() { return 7; }

YK_LIBRARY_ENTRY(TestEntry);
