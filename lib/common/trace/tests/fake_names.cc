// A stand-in for the trace name library: GetNames answers every question
// with a recognisable made-up name, so a test can tell that the front end
// used the library and passed it the right numbers.
#include <cstdint>
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int32_t GetNames(
    uint16_t component, uint16_t function, uint32_t returnCode, char* componentName,
    char* functionName, char* returnCodeName) {
  std::snprintf(componentName, 64, "component-%u", static_cast<unsigned>(component));
  std::snprintf(functionName, 64, "function-%u", static_cast<unsigned>(function));
  std::snprintf(returnCodeName, 64, "code-%X", static_cast<unsigned>(returnCode));
  return 0;
}
