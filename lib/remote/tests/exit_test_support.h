// Test support of the channel exits: the test exit library (exit_library.cc,
// built as EXITLIB.so) installed into a test installation's exits
// directory, with the controls of the installed copy: its script and the
// log of its calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/os/library.h"

namespace yk::mca::testing {

// "EXITLIB(name)" blank-padded to the 128 characters of a definition field.
std::string ExitName(const std::string& function, const std::string& library = "EXITLIB");

// Writes `text` blank-padded into a fixed-width definition field.
void SetField(char* field, size_t width, const std::string& text);

class TestExits {
 public:
  // Copies the library to `home`/exits/EXITLIB.so and loads that copy (the
  // same one the agent loads, so both share the script and the log).
  bool Install(const std::string& home);
  void Reset();
  // What the exit with data `key` answers to `reason` (see exit_library.cc).
  void Script(const std::string& key, int32_t reason, int32_t response, int32_t response2 = 0,
              int32_t dataLength = -1, int32_t exitBufferLength = -1, int32_t feedback = 0,
              int32_t protocolLevel = 0);
  // One line per call: "key id reason length room data|definition-data".
  std::vector<std::string> Log();
  // The calls of `reason`, as "key id" ("MSG 12").
  std::vector<std::string> Calls(int32_t reason);
  // The header lengths the calls of `reason` were given, in order.
  std::vector<int32_t> HeaderLengths(int32_t reason);

 private:
  yk::os::Library library_;
};

}  // namespace yk::mca::testing
