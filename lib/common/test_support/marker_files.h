// Marker files: how a test and the child processes it starts tell each other
// that a step is done ("the section is open", "you may end now").
//
// A marker is an empty-looking file of the given name in the test's
// installation directory (YKHOME), so markers of tests that run at the same
// time never meet, and the installation's removal takes them away. One side
// touches a marker; the other waits until it exists. A marker is never
// removed during a test: use a new name for each step. Header only, for test
// programs of lib/common.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/yk_testing.h"

namespace yk::common::testing {

// The path of marker `name` in the current installation.
inline std::string Marker(const std::string& name) {
  return std::string(std::getenv("YKHOME")) + "/" + name;
}

// Creates marker `name`.
inline void Touch(const std::string& name) { std::ofstream(Marker(name)) << "x"; }

inline bool MarkerExists(const std::string& name) { return std::filesystem::exists(Marker(name)); }

// Waits until marker `name` exists; false when it did not appear within 30 s,
// far longer than any step a test waits for takes on a loaded machine.
inline bool AwaitMarker(const std::string& name) {
  return yk::testing::WaitUntil([&] { return MarkerExists(name); }, std::chrono::seconds(30));
}

}  // namespace yk::common::testing
