// The channel library's exported words: the terminate code and the two
// kept status-table words (yk/ykmca.h).
//
// They are compiled into libykmca.so alone, never into the object library
// the tests and benchmarks link statically: such a program loads
// libykmca.so as well, and a second copy of a word there would let the
// agent set one copy while the library reads the other. Every program
// thus has each word once, the library's.
#include "yk/ykmca.h"

#define YK_EXPORT __attribute__((visibility("default")))

YK_EXPORT uint32_t rrxTerminate = 0;
YK_EXPORT void* StatusTable = nullptr;
YK_EXPORT uint32_t hStatusSem = 0;
