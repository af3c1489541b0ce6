// Inside the configuration library: what the definition-file processor
// hands to the handlers of its component sections.
#pragma once

#include <cstdint>
#include <string>

#include "lib/config/definition_file.h"
#include "lib/config/messages.h"
#include "yk/ykcfg.h"

namespace yk::config {

// One component section being applied: the file, the section's name, the
// work area (counters, created records, last names) and the run's log.
struct SectionRun {
  const DefinitionFile& file;
  std::string section;
  YkdWorkArea& work;
  RunLog* log;  // null when the run has no log

  std::string Value(const char* key) const { return file.Value(section, key); }
  bool IsYes(const char* key) const;
  // Logs message `id` (written only when a log is open).
  void Log(uint32_t id, const std::vector<std::string>& inserts = {}) const;
  void Error() const { ++work.ErrorCount; }
  void Warning() const { ++work.WarningCount; }
  // The run's reporter for calls that may box (deletes use the owner window).
  Reporter Reporting(uint32_t owner_window) const;
  // Logs a section summary: the outcome (9017 or 9018), errors, warnings.
  void Summary(uint32_t id) const;
};

// The name field (48 characters, blank-padded) for a name read from a file:
// cut to 48, trailing blanks dropped, every character a name may not hold
// replaced by "."; the first replacement logs 9019 and counts a warning.
std::string SanitisedNameField(const SectionRun& run, std::string name);

// The section handlers.
void HandleCreateQM(const SectionRun& run);
void HandleDeleteQM(const SectionRun& run);
void HandleCreateCG(const SectionRun& run);
void HandleDeleteCG(const SectionRun& run);
void HandleCreateCN(const SectionRun& run);
void HandleDeleteCN(const SectionRun& run);

}  // namespace yk::config
