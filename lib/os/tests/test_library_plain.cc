// A library without an entry mark of its own; it links the marked test
// library, whose mark must not count for it.
extern "C" int TestEntry(int value);
extern "C" int TestPlain() { return TestEntry(0); }
