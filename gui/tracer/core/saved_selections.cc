/*
 * Holds the saved selections and direct entries in two fixed slot arrays and mirrors them in the
 * registry, one subkey per name. Loading passes each subkey through the same save methods that
 * other callers use, with writing turned off, so slot choice, menu listing and counting happen in
 * one place. A slot number is the array index plus 1 and is also the offset of the slot's menu
 * commands; 0 stands for "not saved". Saving changes the slot first and then writes the registry
 * from it. The commands on open traces copy between these slots and the collector's entries,
 * matching them by name.
 */
#include "gui/tracer/core/saved_selections.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gui/tracer/core/settings.h"
#include "lib/os/registry.h"

namespace yk::tracer {
namespace {

constexpr size_t kNameLength = trace::kTraceNameSize - 1;            // 35
constexpr size_t kPointNameLength = trace::kTracePointNameSize - 1;  // 19
constexpr std::string_view kMaskValue = "TP";
constexpr std::string_view kEnabledValue = "DT";

std::string Cut(std::string_view text, size_t length) {
  // Without a NUL, find gives npos and the length decides; "abc\0def" cut to 35 gives "abc".
  return std::string(text.substr(0, std::min(text.find('\0'), length)));
}

// A name that can be a registry subkey of its own.
bool SavableName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos;
}

// Index 0 gives "TP1". The number is at least 1, so no point name collides with the bare "TP" that
// holds the mask.
std::string PointValueName(size_t index) { return std::string(kMaskValue) + std::to_string(index + 1); }

// Deletes `path` with whatever subkeys it has, the deepest first. Without
// recursion: the registry takes keys nested as deep as its path length
// allows (thousands of levels), more than a thread's stack holds calls.
void DeleteTree(const std::string& path) {
  struct Pending {
    std::string path;
    bool opened;  // its subkeys are on the list above it
  };
  // A stack in which each key is met twice: first to push its subkeys above it, then, once those
  // are gone, to be deleted. For A with subkeys B and C the order of deletion is C, B, A.
  std::vector<Pending> pending{{path, false}};
  while (!pending.empty()) {
    Pending& top = pending.back();
    if (!top.opened) {
      top.opened = true;
      std::vector<std::string> subkeys;
      // A key that cannot be opened is treated as having no subkeys, and its deletion is still
      // tried on the next turn.
      if (os::RegistryKey key = os::RegistryKey::Open(top.path)) subkeys = key.EnumSubkeys();
      const std::string parent = top.path;  // `top` moves as the list grows
      for (const std::string& sub : subkeys) pending.push_back({parent + "\\" + sub, false});
      continue;
    }
    os::RegistryKey::DeleteKey(top.path);
    // Popped whatever DeleteKey reports, so a key that cannot be deleted does not keep the loop
    // running.
    pending.pop_back();
  }
}

// The subkeys of `path` (created when missing) whose names a trace name
// can hold.
std::vector<std::string> SavedNames(const std::string& path) {
  std::vector<std::string> names;
  os::RegistryKey key = os::RegistryKey::Create(path);
  if (!key) return names;
  for (std::string& name : key.EnumSubkeys()) {
    // A longer name is skipped, not cut: the cut form would name another subkey than the one read.
    if (name.size() <= kNameLength) names.push_back(std::move(name));
  }
  return names;
}

// The used slot saved under `name`, or null.
template <class Slots>
auto FindSlot(Slots& slots, std::string_view name) -> decltype(&slots[0]) {
  for (auto& slot : slots) {
    if (slot.used && SameTraceName(slot.entry.name, name)) return &slot;
  }
  return nullptr;
}

// The slot of `name`, or the lowest empty one made ready for it (`*is_new`);
// null when the name is not saved and no slot is empty.
template <class Slots>
auto SlotFor(Slots& slots, const std::string& name, bool* is_new) -> decltype(&slots[0]) {
  // Searching the used slots first makes "FOO" reuse the slot of "Foo" instead of taking a second
  // one.
  auto* slot = FindSlot(slots, name);
  *is_new = slot == nullptr;
  if (slot != nullptr) return slot;
  for (auto& empty : slots) {
    if (empty.used) continue;
    empty = {};
    empty.used = true;
    // The spelling of the first save stays: later saves in another case change the values but not
    // this name, which the menu and the registry path use.
    empty.entry.name = name;
    // The first element becomes slot 1, which leaves 0 free as the failure result of the save
    // methods.
    empty.entry.slot = static_cast<uint32_t>(&empty - &slots[0]) + 1;
    return &empty;
  }
  return nullptr;
}

}  // namespace

std::string TraceNameKeyPath() { return TraceKeyPath() + "\\TraceName"; }
std::string DirectNameKeyPath() { return TraceKeyPath() + "\\DirectName"; }

bool SameTraceName(std::string_view a, std::string_view b) {
  // The length test comes first because std::equal reads as many characters of `b` as `a` has. The
  // casts are needed since toupper is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

void SavedStore::LoadSavedSelections() {
  for (const std::string& name : SavedNames(TraceNameKeyPath())) {
    os::RegistryKey key = os::RegistryKey::Open(TraceNameKeyPath() + "\\" + name);
    if (!key) continue;
    PointNames points;
    for (size_t i = 0; i < points.size(); ++i) {
      // A missing value becomes an empty point name, which matches how WriteSelection removes the
      // values of empty names.
      points[i] = Cut(key.QueryString(PointValueName(i)).value_or(""), kPointNameLength);
    }
    // Once all slots are used, further names are refused here and stay in the registry only.
    SaveSelection(false, name, points, key.QueryDword(kMaskValue).value_or(kAllPoints));
  }
  for (const std::string& name : SavedNames(DirectNameKeyPath())) {
    os::RegistryKey key = os::RegistryKey::Open(DirectNameKeyPath() + "\\" + name);
    if (!key) continue;
    // A subkey without "DT" counts as enabled.
    SaveDirectEntry(false, name, key.QueryDword(kEnabledValue).value_or(1) != 0);
  }
}

uint32_t SavedStore::SaveSelection(bool write, std::string_view name, const PointNames& point_names,
                                   uint32_t mask) {
  // Cut before the lookup, so that a name of 40 characters meets the entry already saved under its
  // first 35.
  const std::string cut = Cut(name, kNameLength);
  if (!SavableName(cut)) return 0;
  bool is_new = false;
  SelectionSlot* target = SlotFor(selections_, cut, &is_new);
  if (target == nullptr) return 0;
  TraceEntry& entry = target->entry;
  // Must be worked out before the mask is overwritten. A new name always counts as changed, even
  // if its values equal the defaults of a fresh slot, so that its subkey gets created.
  bool changed = is_new || entry.mask != mask;
  entry.mask = mask;
  for (size_t i = 0; i < point_names.size(); ++i) {
    std::string point = Cut(point_names[i], kPointNameLength);
    // Compares the cut form, which is what the slot holds; comparing the full text would report a
    // change at each save of an overlong point name.
    if (point != entry.point_names[i]) changed = true;
    entry.point_names[i] = std::move(point);
  }
  if (is_new) {
    // Slot 3 is listed with the commands 503 and 603. Only a new name is announced, so saving
    // again adds no second menu entry.
    host_.SavedAdded(kSavedOpenBase + static_cast<int>(entry.slot),
                     kSavedDeleteBase + static_cast<int>(entry.slot), entry.name);
    ++saved_count_;
  }
  if (write && changed) WriteSelection(entry.slot);
  return entry.slot;
}

uint32_t SavedStore::SaveDirectEntry(bool write, std::string_view name, bool enabled) {
  const std::string cut = Cut(name, kNameLength);
  if (!SavableName(cut)) return 0;
  bool is_new = false;
  DirectSlot* target = SlotFor(directs_, cut, &is_new);
  if (target == nullptr) return 0;
  DirectEntry& entry = target->entry;
  // As for selections, a new name is written even when `enabled` equals the value a fresh slot
  // has.
  const bool changed = is_new || entry.enabled != enabled;
  entry.enabled = enabled;
  if (is_new) {
    host_.SavedAdded(kSavedDirectOpenBase + static_cast<int>(entry.slot),
                     kSavedDirectDeleteBase + static_cast<int>(entry.slot), entry.name);
    ++saved_count_;
  }
  if (write && changed) WriteDirectEntry(entry.slot);
  return entry.slot;
}

void SavedStore::DeleteSelection(bool delete_key, uint32_t slot) {
  TraceEntry* entry = selection(slot);
  if (entry == nullptr) return;
  // Has to precede the reset of the slot below, since `entry` points into it and supplies the
  // subkey's name.
  if (delete_key) DeleteTree(TraceNameKeyPath() + "\\" + entry->name);
  host_.SavedRemoved(kSavedOpenBase + static_cast<int>(slot));
  saved_count_ = std::max(saved_count_ - 1, 0);
  selections_[slot - 1] = SelectionSlot();
}

void SavedStore::DeleteDirectEntry(bool delete_key, uint32_t slot) {
  DirectEntry* entry = direct(slot);
  if (entry == nullptr) return;
  // Uses the name held in the slot, so it too must run before the slot is cleared.
  if (delete_key) DeleteTree(DirectNameKeyPath() + "\\" + entry->name);
  host_.SavedRemoved(kSavedDirectOpenBase + static_cast<int>(slot));
  saved_count_ = std::max(saved_count_ - 1, 0);
  directs_[slot - 1] = DirectSlot();
}

void SavedStore::WriteSelection(uint32_t slot) {
  const TraceEntry* entry = selection(slot);
  if (entry == nullptr || !SavableName(entry->name)) return;
  os::RegistryKey key = os::RegistryKey::Create(TraceNameKeyPath() + "\\" + entry->name);
  if (!key) return;
  key.SetDword(kMaskValue, entry->mask);
  for (size_t i = 0; i < entry->point_names.size(); ++i) {
    // A point whose name is gone must not come back at the next load.
    if (entry->point_names[i].empty()) {
      key.DeleteValue(PointValueName(i));
    } else {
      key.SetString(PointValueName(i), entry->point_names[i]);
    }
  }
}

void SavedStore::WriteDirectEntry(uint32_t slot) {
  const DirectEntry* entry = direct(slot);
  if (entry == nullptr || !SavableName(entry->name)) return;
  os::RegistryKey key = os::RegistryKey::Create(DirectNameKeyPath() + "\\" + entry->name);
  if (key) key.SetDword(kEnabledValue, entry->enabled ? 1u : 0u);
}

TraceEntry* SavedStore::selection(uint32_t slot) {
  // The range is tested before the array is read: slot 0, the failure result of SaveSelection,
  // would otherwise wrap to a huge index.
  if (slot < 1 || slot > kMaxSaved || !selections_[slot - 1].used) return nullptr;
  return &selections_[slot - 1].entry;
}

DirectEntry* SavedStore::direct(uint32_t slot) {
  if (slot < 1 || slot > kMaxSaved || !directs_[slot - 1].used) return nullptr;
  return &directs_[slot - 1].entry;
}

TraceEntry* SavedStore::FindSelection(std::string_view name) {
  // The name is cut as it is on saving; otherwise an overlong name would never find its own entry.
  SelectionSlot* slot = FindSlot(selections_, Cut(name, kNameLength));
  return slot != nullptr ? &slot->entry : nullptr;
}

DirectEntry* SavedStore::FindDirect(std::string_view name) {
  DirectSlot* slot = FindSlot(directs_, Cut(name, kNameLength));
  return slot != nullptr ? &slot->entry : nullptr;
}

void SavedStore::SelectAllSaved() {
  for (SelectionSlot& slot : selections_) {
    if (!slot.used) continue;
    slot.entry.mask = kAllPoints;
    WriteSelection(slot.entry.slot);
  }
  for (DirectSlot& slot : directs_) {
    if (!slot.used) continue;
    slot.entry.enabled = true;
    WriteDirectEntry(slot.entry.slot);
  }
}

void SavedStore::SelectNoneSaved() {
  for (SelectionSlot& slot : selections_) {
    // The registry keeps the earlier masks, so the next load brings them back.
    if (slot.used) slot.entry.mask = 0;
  }
  for (DirectSlot& slot : directs_) {
    if (slot.used) slot.entry.enabled = false;
  }
}

void SavedStore::DeleteAllSaved() {
  for (const std::string& path : {TraceNameKeyPath(), DirectNameKeyPath()}) {
    if (os::RegistryKey key = os::RegistryKey::Open(path)) {
      // Goes by the subkeys present and not by the slots, so that it also removes those that
      // loading passed over, such as names above 35 characters. The two parent keys stay.
      for (const std::string& sub : key.EnumSubkeys()) DeleteTree(path + "\\" + sub);
    }
  }
  for (uint32_t slot = 1; slot <= kMaxSaved; ++slot) {
    // The subkeys have been dealt with above, so the slots are freed without touching the registry
    // again.
    DeleteSelection(false, slot);
    DeleteDirectEntry(false, slot);
  }
  saved_count_ = 0;
}

void SavedStore::SaveAllOpen(Collector& collector) {
  for (uint32_t h = 1; h <= kMaxTraceHandles; ++h) {
    if (const TraceEntry* open = collector.handle_entry(h)) {
      // When two open handles share a name, ignoring case, both save into one slot and the higher
      // handle's values remain.
      SaveSelection(true, open->name, open->point_names, open->mask);
    }
  }
  for (uint32_t d = 1; d <= kMaxDirectTraces; ++d) {
    if (const DirectEntry* open = collector.direct_entry(d)) SaveDirectEntry(true, open->name, open->enabled);
  }
}

void SavedStore::CopyOntoOpen(Collector& collector) {
  for (uint32_t h = 1; h <= kMaxTraceHandles; ++h) {
    TraceEntry* open = collector.handle_entry(h);
    const TraceEntry* saved = open != nullptr ? FindSelection(open->name) : nullptr;
    if (saved == nullptr) continue;
    // Only the point names and the mask are copied, not the whole entry, so the open trace keeps
    // its own name and slot number.
    open->point_names = saved->point_names;
    open->mask = saved->mask;
  }
  for (uint32_t d = 1; d <= kMaxDirectTraces; ++d) {
    DirectEntry* open = collector.direct_entry(d);
    const DirectEntry* saved = open != nullptr ? FindDirect(open->name) : nullptr;
    if (saved != nullptr) open->enabled = saved->enabled;
  }
}

std::optional<uint32_t> SavedStore::SavedMask(std::string_view name) {
  const TraceEntry* saved = FindSelection(name);
  // nullopt means that nothing is saved under the name; a saved mask of 0 is a real answer and
  // means no points.
  return saved != nullptr ? std::optional<uint32_t>(saved->mask) : std::nullopt;
}

std::optional<bool> SavedStore::SavedDirectEnabled(std::string_view name) {
  const DirectEntry* saved = FindDirect(name);
  return saved != nullptr ? std::optional<bool>(saved->enabled) : std::nullopt;
}

void SavedStore::AutoSave(const TraceEntry& entry) {
  SaveSelection(true, entry.name, entry.point_names, entry.mask);
}

void SavedStore::AutoSaveDirect(const DirectEntry& entry) { SaveDirectEntry(true, entry.name, true); }

}  // namespace yk::tracer
