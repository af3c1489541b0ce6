/*
 * Installs the exit library into a test installation and drives it from the test's side. Install
 * copies and loads the library and must succeed before the other TestExits methods are of use, as
 * they look up its C functions by name on each call. Script sets what an exit answers, Log and
 * HeaderLengths fetch what the calls recorded, and Calls condenses the log.
 */
#include "lib/remote/tests/exit_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace yk::mca::testing {

// Pads with blanks to 128 characters and cuts anything longer: function "F" in library "L" gives
// "L(F)" and 124 blanks.
std::string ExitName(const std::string& function, const std::string& library) {
  std::string name = library + "(" + function + ")";
  name.resize(128, ' ');
  return name;
}

// Fills the whole width and adds no NUL; a longer text is cut at the width.
void SetField(char* field, size_t width, const std::string& text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

bool TestExits::Install(const std::string& home) {
  std::error_code error;
  std::filesystem::create_directories(home + "/exits", error);
  const std::string copy = home + "/exits/EXITLIB.so";
  // Sets the error anew, so only the copy's outcome counts; without the directory it fails as
  // well.
  std::filesystem::copy_file(YK_TEST_EXIT_LIBRARY, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return false;
  library_ = yk::os::Library::Load(copy);
  if (!library_) return false;
  Reset();
  return true;
}

void TestExits::Reset() {
  if (auto reset = reinterpret_cast<void (*)()>(library_.Symbol("TestExitReset"))) reset();
}

// The exit compares the key with its 8 bytes of exit data, trailing blanks removed, so a longer
// key never matches. A second script for the same key and reason replaces the first.
void TestExits::Script(const std::string& key, int32_t reason, int32_t response, int32_t response2,
                       int32_t dataLength, int32_t exitBufferLength, int32_t feedback, int32_t protocolLevel) {
  using Setter = void (*)(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  if (auto set = reinterpret_cast<Setter>(library_.Symbol("TestExitScript"))) {
    set(key.c_str(), reason, response, response2, dataLength, exitBufferLength, feedback, protocolLevel);
  }
}

std::vector<std::string> TestExits::Log() {
  std::vector<std::string> lines;
  auto log = reinterpret_cast<size_t (*)(char*, size_t)>(library_.Symbol("TestExitLog"));
  if (log == nullptr) return lines;
  // The first call only asks for the size; the extra byte holds the NUL that the second call
  // writes.
  std::string text(log(nullptr, 0) + 1, '\0');
  log(text.data(), text.size());
  std::istringstream stream(text.c_str());
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<int32_t> TestExits::HeaderLengths(int32_t reason) {
  auto lengths = reinterpret_cast<size_t (*)(int32_t, int32_t*, size_t)>(library_.Symbol("TestExitHeaderLengths"));
  if (lengths == nullptr) return {};
  std::vector<int32_t> out(lengths(reason, nullptr, 0));
  lengths(reason, out.data(), out.size());
  return out;
}

std::vector<std::string> TestExits::Calls(int32_t reason) {
  std::vector<std::string> calls;
  for (const std::string& line : Log()) {
    std::istringstream fields(line);
    std::string key;
    int32_t id = 0;
    int32_t called = 0;
    // The first three fields suffice; an empty key is logged as "-", which keeps the fields in
    // place.
    fields >> key >> id >> called;
    if (called == reason) calls.push_back(key + " " + std::to_string(id));
  }
  return calls;
}

}  // namespace yk::mca::testing
