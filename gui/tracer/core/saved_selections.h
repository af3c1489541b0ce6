// The trace-point selections a user keeps: per trace name, the mask of the
// points shown and the points' names; per direct-trace name, whether its
// lines are shown. They live in the registry under "Trace\TraceName" (one
// subkey per name: "TP" the mask, "TP1".."TP16" the names that are not
// empty) and "Trace\DirectName" (one subkey per name: "DT"), and in memory
// in 64 + 64 slots, each listed in the "&Saved" menu with its "Open" and
// "Delete" commands (500/600 + slot, 800/900 + slot).
//
// The registry matches key names without regard to ASCII case, so names
// here compare the same way: "Foo" and "FOO" are one selection. A name
// that is empty or holds '\' is never saved (it would make nested keys).
// Loading skips a subkey whose name is longer than a trace name can be
// (35 characters) and goes on with the next.
//
// The collector asks it for the saved mask of each trace it opens and,
// while "AutoSave" is on, saves the names it sees for the first time.
//
// GUI thread only, as the collector.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/tracer/core/collector.h"
#include "gui/tracer/core/collector_host.h"

namespace yk::tracer {

inline constexpr uint32_t kMaxSaved = 64;
// "Open" and "Delete" of saved selection s: 500 + s, 600 + s; of saved
// direct entry s: 800 + s, 900 + s.
inline constexpr int kSavedOpenBase = 500;
inline constexpr int kSavedDeleteBase = 600;
inline constexpr int kSavedDirectOpenBase = 800;
inline constexpr int kSavedDirectDeleteBase = 900;
// The mask a saved selection without "TP" has, and "Select all".
inline constexpr uint32_t kAllPoints = 0xFFFF;

// The registry paths of the two keys.
std::string TraceNameKeyPath();
std::string DirectNameKeyPath();

// ASCII case-insensitive equality, the registry's rule for key names.
bool SameTraceName(std::string_view a, std::string_view b);

using PointNames = std::array<std::string, trace::kTracePointCount>;

class SavedStore : public SavedSelections {
 public:
  explicit SavedStore(CollectorHost& host) : host_(host) {}

  // Reads every saved selection and direct entry from the registry (the
  // keys are created when missing) into the empty slots, without writing.
  void LoadSavedSelections();

  // Saves `name` with these point names and mask (or enabled state) into
  // its slot, or the lowest empty one for a new name; writes the registry
  // when `write` and anything changed. The slot, or 0 when the name cannot
  // be saved or every slot is used.
  uint32_t SaveSelection(bool write, std::string_view name, const PointNames& point_names,
                         uint32_t mask);
  uint32_t SaveDirectEntry(bool write, std::string_view name, bool enabled);

  // Frees slot `slot` (and its menu entry); with `delete_key` also its
  // registry subkey. Nothing when the slot is empty.
  void DeleteSelection(bool delete_key, uint32_t slot);
  void DeleteDirectEntry(bool delete_key, uint32_t slot);

  // Writes a used slot to the registry: the mask and the names that are
  // not empty ("TP" + i of an empty name is removed), or "DT".
  void WriteSelection(uint32_t slot);
  void WriteDirectEntry(uint32_t slot);

  // The used slot `slot`, or null.
  TraceEntry* selection(uint32_t slot);
  DirectEntry* direct(uint32_t slot);
  // The saved entry of a name, or null.
  TraceEntry* FindSelection(std::string_view name);
  DirectEntry* FindDirect(std::string_view name);

  // Saved entries listed in the "&Saved" menu.
  int saved_count() const { return saved_count_; }

  // "&Saved" commands: every saved mask 0xFFFF and entry enabled, written;
  // every saved mask 0 and entry disabled, in memory only; every subkey of
  // both keys deleted and every slot freed.
  void SelectAllSaved();
  void SelectNoneSaved();
  void DeleteAllSaved();

  // Commands on the open traces: "Save all properties" saves (and writes)
  // every open handle and direct trace; "Copy all saved properties" gives
  // each open one the point names and mask (or enabled state) saved for
  // its name.
  void SaveAllOpen(Collector& collector);
  void CopyOntoOpen(Collector& collector);

  // SavedSelections, for the collector.
  std::optional<uint32_t> SavedMask(std::string_view name) override;
  std::optional<bool> SavedDirectEnabled(std::string_view name) override;
  void AutoSave(const TraceEntry& entry) override;
  void AutoSaveDirect(const DirectEntry& entry) override;

 private:
  struct SelectionSlot {
    bool used = false;
    TraceEntry entry;
  };
  struct DirectSlot {
    bool used = false;
    DirectEntry entry;
  };

  CollectorHost& host_;
  std::array<SelectionSlot, kMaxSaved> selections_{};
  std::array<DirectSlot, kMaxSaved> directs_{};
  int saved_count_ = 0;
};

}  // namespace yk::tracer
