// Help on a program's command line. Every program answers a first argument
// of "--help" or "-h" (and "/?" when it takes Windows-style switches) by
// printing its usage on standard output and ending with exit code 0, before
// it opens, starts or reads anything:
//
//   int main(int argc, char** argv) {
//     if (yk::os::PrintUsageIfAsked(argc, argv, kUsage)) return 0;
//     ...
//   }
//
// A program that finds its command line wrong prints the same text on
// standard error and ends with its own usage code.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace yk::os {

enum class SwitchStyle {
  kDash,     // "-x" and "--word" options
  kWindows,  // "/X" switches: "/?" asks for help too
};

// True when the first argument asks for the program's help.
inline bool AsksForHelp(int argc, char** argv, SwitchStyle style = SwitchStyle::kDash) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const char* first = argv[1];
  return std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 ||
         (style == SwitchStyle::kWindows && std::strcmp(first, "/?") == 0);
}

// The same for a command line held as words, the program's name first.
inline bool AsksForHelp(const std::vector<std::string>& words, SwitchStyle style = SwitchStyle::kDash) {
  if (words.size() < 2) return false;
  char* argv[] = {nullptr, const_cast<char*>(words[1].c_str()), nullptr};
  return AsksForHelp(2, argv, style);
}

// When the first argument asks for help: prints `usage` on standard output
// and returns true (main then returns 0). Otherwise false, nothing printed.
inline bool PrintUsageIfAsked(int argc, char** argv, const char* usage, SwitchStyle style = SwitchStyle::kDash) {
  if (!AsksForHelp(argc, argv, style)) return false;
  std::fputs(usage, stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace yk::os
