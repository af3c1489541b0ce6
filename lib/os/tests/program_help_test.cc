// Every program the build makes (the list comes from the build, so a new
// program joins it) answers "--help" and "-h", and "/?" when it takes
// Windows-style switches, with its usage on standard output and exit code
// 0, and does nothing else: it adds or grows no file of its installation
// (one with its registry, as every installation in use has) and leaves no
// process running there.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "lib/os/program_help.h"
#include "lib/os/registry.h"
#include "testing/installation_processes.h"
#include "testing/yk_testing.h"

namespace yk::testing {
namespace {

namespace fs = std::filesystem;

// The programs that take "/X" switches.
const std::set<std::string> kWindowsStylePrograms = {"ykconnend", "ykconnstart", "ykpanel",
                                                    "ykscript",  "yktracer",    "yktray"};

std::vector<std::string> ProgramsOfTheBuild() {
  std::vector<std::string> programs;
  std::ifstream list(YK_PROGRAM_LIST);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) programs.push_back(line);
  }
  return programs;
}

// Every path under `directory`, for telling whether anything was written.
std::set<std::string> Contents(const std::string& directory) {
  std::set<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(directory, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code size_ec;
    const auto size = it->is_regular_file(size_ec) ? it->file_size(size_ec) : 0;
    paths.insert(it->path().string() + " " + std::to_string(size));
  }
  return paths;
}

char** Arguments(std::vector<std::string>& words) {
  static std::vector<char*> pointers;
  pointers.clear();
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers.data();
}

TEST(ProgramHelpTest, OnlyAFirstArgumentOfHelpAsksForIt) {
  struct Case {
    std::vector<std::string> words;
    os::SwitchStyle style;
    bool asks;
  };
  const Case cases[] = {
      {{"prog", "--help"}, os::SwitchStyle::kDash, true},
      {{"prog", "-h"}, os::SwitchStyle::kDash, true},
      {{"prog", "-h", "more"}, os::SwitchStyle::kDash, true},
      {{"prog", "/?"}, os::SwitchStyle::kWindows, true},
      {{"prog", "--help"}, os::SwitchStyle::kWindows, true},
      {{"prog", "/?"}, os::SwitchStyle::kDash, false},
      {{"prog"}, os::SwitchStyle::kDash, false},
      {{"prog", "QM1", "--help"}, os::SwitchStyle::kDash, false},
      {{"prog", "--helper"}, os::SwitchStyle::kDash, false},
      {{"prog", "-hx"}, os::SwitchStyle::kDash, false},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(os::AsksForHelp(static_cast<int>(c.words.size()), Arguments(c.words), c.style), c.asks);
  }
}

class EveryProgramTest : public InstallationTest {};

TEST_F(EveryProgramTest, PrintsItsUsageOnHelpAndDoesNothingElse) {
  const std::vector<std::string> programs = ProgramsOfTheBuild();
  ASSERT_FALSE(programs.empty()) << "no program list at " << YK_PROGRAM_LIST;
  ASSERT_TRUE(os::RegistryKey::Create(os::kProductKey));
  const std::set<std::string> before = Contents(home());
  for (const std::string& program : programs) {
    const std::string name = fs::path(program).filename().string();
    std::vector<std::string> switches = {"--help", "-h"};
    if (kWindowsStylePrograms.count(name) != 0) switches.push_back("/?");
    for (const std::string& asked : switches) {
      SCOPED_TRACE(name + " " + asked);
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      Child child = Child::StartProgram(program, {asked}, {"QT_QPA_PLATFORM=offscreen"});
      // A program that ignored the question would run on: it gets a minute,
      // then the Child ends it.
      const int code = child.Wait(std::chrono::seconds(60));
      const std::string out = ::testing::internal::GetCapturedStdout();
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(code, 0) << out << err;
      std::string lower = out;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_NE(lower.find("usage: " + name), std::string::npos) << out << err;
      EXPECT_EQ(err, "");
      EXPECT_EQ(Contents(home()), before);
      EXPECT_TRUE(InstallationProcesses(home()).empty());
    }
  }
}

}  // namespace
}  // namespace yk::testing
