// Makes the test programs' precompiled header (cmake/yk.cmake).
int main() { return 0; }
