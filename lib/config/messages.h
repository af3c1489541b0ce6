// How the provisioning operations report to the user: one Reporter per
// call, holding what its caller gave (language library, run log, owner
// window); see yk/ykcfg_provisioning.h for what each of them does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yk/ykcfg_provisioning.h"

namespace yk::config {

// A blank-padded name field without its trailing blanks.
std::string Trimmed(const char* field, size_t width = 48);

class Reporter {
 public:
  Reporter(uint32_t trace, const LanguageLibrary* language, RunLog* log, uint32_t owner_window)
      : trace_(trace), language_(language), log_(log), owner_window_(owner_window) {}

  enum class Box { kYes, kNo };
  // Formats the message, traces it, writes it to the log and, with
  // Box::kYes, shows it in a box.
  void Issue(uint32_t id, const std::vector<std::string>& inserts, Box box = Box::kYes) const;

 private:
  uint32_t trace_;
  const LanguageLibrary* language_;
  RunLog* log_;
  uint32_t owner_window_;
};

}  // namespace yk::config
