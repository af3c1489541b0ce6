/*
 * Finds strings, dialog templates, icons and other resources by id in a table that comes from a
 * shared library or is built into the program. Load and FromTable both pass the table through
 * TableProblem before an object exists, and the lookups depend on that check: they use binary
 * search on arrays sorted by id. LoadForLanguage only works out the library name and hands over to
 * Load. After construction nothing changes, and the pointers returned lead straight into the
 * table.
 */
#include "gui/ui/resource_library.h"

#include <algorithm>
#include <cstring>

#include "lib/os/installation.h"
#include "lib/os/registry.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::ui {

namespace {

// Binary search, so the array must be sorted by id. lower_bound gives the first item whose id is
// not below the wanted one, hence the second test: with ids 10, 20, 30, a search for 25 stops at
// 30 and returns null. An empty array returns null as well.
template <class Item>
const Item* FindById(const Item* items, size_t count, uint32_t id) {
  const Item* end = items + count;
  const Item* found = std::lower_bound(items, end, id, [](const Item& item, uint32_t wanted) { return item.id < wanted; });
  return found != end && found->id == id ? found : nullptr;
}

// Keeps the array's order, which is ascending because TableProblem has refused unsorted tables.
template <class Item>
std::vector<uint32_t> Ids(const Item* items, size_t count) {
  std::vector<uint32_t> ids;
  ids.reserve(count);
  for (size_t i = 0; i < count; ++i) ids.push_back(items[i].id);
  return ids;
}

// Whether an id appears twice in a sorted array; `error` names it.
template <class Item>
bool FindDuplicate(const char* kind, const Item* items, size_t count, std::string* error) {
  // Compares neighbours only, which is enough once the array is sorted. In 5, 7, 5 it would miss
  // the repeated 5, so the sort check has to come first.
  for (size_t i = 1; i < count; ++i) {
    if (items[i].id == items[i - 1].id) {
      *error = std::string(kind) + " " + std::to_string(items[i].id) + " is defined twice";
      return true;
    }
  }
  return false;
}

// A table's arrays must be sorted for the lookups; YK_RESOURCE_LIBRARY
// sorts them, a hand-made table might not.
template <class Item>
bool IsSorted(const Item* items, size_t count) {
  // Equal neighbours pass: 5, 5 counts as sorted here, so that FindDuplicate can report it with
  // the id in the message.
  for (size_t i = 1; i < count; ++i)
    if (items[i].id < items[i - 1].id) return false;
  return true;
}

// Fills whichever of the two outputs the caller asked for and returns null, so a failing loader
// can report and leave in one statement.
std::unique_ptr<ResourceLibrary> Fail(ResourceLibrary::Status code, std::string text, ResourceLibrary::Status* status,
                                      std::string* error) {
  if (status != nullptr) *status = code;
  if (error != nullptr) *error = std::move(text);
  return nullptr;
}

// Why `table` cannot serve as resources; empty when it can.
std::string TableProblem(const resources::Table* table) {
  // Magic and version are tested before any array is touched, since the layout of the other fields
  // is known only for this version. The null test stands first because the others read through the
  // pointer.
  if (table == nullptr || table->magic != resources::kTableMagic || table->version != resources::kTableVersion)
    return "not a resource table of this version";
  std::string problem;
  // All six kinds are checked, as FindById is used on each of them.
  bool sorted = IsSorted(table->strings, table->string_count) && IsSorted(table->templates, table->template_count) &&
                IsSorted(table->icons, table->icon_count) && IsSorted(table->menus, table->menu_count) &&
                IsSorted(table->accelerators, table->accelerator_count) &&
                IsSorted(table->frame_bars, table->frame_bars_count);
  if (!sorted) return "its table is not sorted by id";
  // Stops at the first kind with a repeated id, so `problem` names one duplicate even if there are
  // more. An id may occur in two different kinds, such as string 103 and template 103.
  if (FindDuplicate("string", table->strings, table->string_count, &problem) ||
      FindDuplicate("template", table->templates, table->template_count, &problem) ||
      FindDuplicate("icon", table->icons, table->icon_count, &problem) ||
      FindDuplicate("menu", table->menus, table->menu_count, &problem) ||
      FindDuplicate("accelerator table", table->accelerators, table->accelerator_count, &problem) ||
      FindDuplicate("frame bars", table->frame_bars, table->frame_bars_count, &problem))
    return problem;
  return {};
}

}  // namespace

// Goes through load, entry and table check in that order, each with a status of its own, so the
// caller can tell a missing file from one that is no resource library.
std::unique_ptr<ResourceLibrary> ResourceLibrary::Load(std::string_view name, Status* status, std::string* error) {
  os::Library library = os::Library::Load(name);
  if (!library) {
    // Any load failure other than a missing file is reported as LoadFailed, with the loader's own
    // text.
    Status code = library.status() == os::Library::Status::NotFound ? Status::NotFound : Status::LoadFailed;
    return Fail(code, library.error_text(), status, error);
  }
  void* entry = library.Entry();
  if (entry == nullptr)
    return Fail(Status::NoEntry, library.path() + ": not a resource library (no entry)", status, error);
  // The entry is an untyped address; it is called as a TableEntry function, which returns the
  // table.
  const resources::Table* table = reinterpret_cast<resources::TableEntry>(entry)();
  std::string problem = TableProblem(table);
  if (!problem.empty()) return Fail(Status::BadTable, library.path() + ": " + problem, status, error);
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<ResourceLibrary> result(new ResourceLibrary());
  // The table lies in the shared library's memory, so the object takes over the handle and keeps
  // the library loaded for as long as table_ is used.
  result->library_ = std::move(library);
  result->table_ = table;
  if (status != nullptr) *status = Status::Ok;
  // A success also overwrites what an earlier attempt left, so a caller can reuse the same
  // variables for a retry.
  if (error != nullptr) error->clear();
  return result;
}

// Does the same table check as Load, but library_ stays empty: nothing here keeps the table alive.
std::unique_ptr<ResourceLibrary> ResourceLibrary::FromTable(const resources::Table* table, Status* status,
                                                            std::string* error) {
  std::string problem = TableProblem(table);
  if (!problem.empty()) return Fail(Status::BadTable, "built-in resources: " + problem, status, error);
  std::unique_ptr<ResourceLibrary> result(new ResourceLibrary());
  result->table_ = table;
  if (status != nullptr) *status = Status::Ok;
  if (error != nullptr) error->clear();
  return result;
}

std::optional<std::string> ResourceLibrary::InstalledLanguage() {
  // A program that only shows its usage reads the language too, and must
  // not make an installation for it: where there is none yet, the letter
  // is the one a new installation gets.
  if (!os::HoldsInstallation(os::HomeDirPath())) return std::string(os::kInstallerLanguage);
  // A product key that cannot be opened gives the same nullopt as a missing or empty value, and
  // LoadForLanguage turns all of these into NoLanguage.
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
  if (!key) return std::nullopt;
  std::optional<std::string> letter = key.QueryString("chLanguage");
  // The empty case must leave before the resize below, which would otherwise turn an empty string
  // into one holding a null character.
  if (!letter || letter->empty()) return std::nullopt;
  // The value is read as two bytes: the letter and its terminator.
  letter->resize(1);
  return letter;
}

std::unique_ptr<ResourceLibrary> ResourceLibrary::LoadForLanguage(std::string_view name_format, Status* status,
                                                                  std::string* error, std::string_view letter) {
  std::string language(letter);
  // The registry is read only when the caller gave no letter. A given one is used whole, without
  // the cut to one character that InstalledLanguage makes.
  if (language.empty()) {
    std::optional<std::string> installed = InstalledLanguage();
    if (!installed) return Fail(Status::NoLanguage, "the installation names no language (chLanguage)", status, error);
    language = *installed;
  }
  std::string name(name_format);
  size_t at = name.find("%s");
  // Replaces the first "%s" only: "ZYKSET%sW.DLL" with "E" becomes "ZYKSETEW.DLL". A name without
  // "%s" is loaded as it stands.
  if (at != std::string::npos) name.replace(at, 2, language);
  return Load(name, status, error);
}

ResourceLibrary::~ResourceLibrary() = default;

// An unknown id and an entry with a null text both give an empty string; HasText tells them apart,
// as it is true for the entry.
std::string ResourceLibrary::Text(uint32_t id) const {
  const resources::StringEntry* entry = FindById(table_->strings, table_->string_count, id);
  return entry != nullptr && entry->text != nullptr ? entry->text : "";
}

bool ResourceLibrary::HasText(uint32_t id) const {
  return FindById(table_->strings, table_->string_count, id) != nullptr;
}

// Passes itself as the language library, from which FormatMessage takes the text of `id`.
std::string ResourceLibrary::Format(uint32_t id, const std::vector<std::string>& inserts) const {
  return config::FormatMessage(*this, id, inserts);
}

const resources::Template* ResourceLibrary::FindTemplate(uint32_t id) const {
  return FindById(table_->templates, table_->template_count, id);
}
const resources::Icon* ResourceLibrary::FindIcon(uint32_t id) const {
  return FindById(table_->icons, table_->icon_count, id);
}
const resources::Menu* ResourceLibrary::FindMenu(uint32_t id) const {
  return FindById(table_->menus, table_->menu_count, id);
}
const resources::AcceleratorTable* ResourceLibrary::FindAccelerators(uint32_t id) const {
  return FindById(table_->accelerators, table_->accelerator_count, id);
}

const resources::FrameBars* ResourceLibrary::FindFrameBars(uint32_t id) const {
  return FindById(table_->frame_bars, table_->frame_bars_count, id);
}

std::vector<uint32_t> ResourceLibrary::StringIds() const { return Ids(table_->strings, table_->string_count); }
std::vector<uint32_t> ResourceLibrary::TemplateIds() const { return Ids(table_->templates, table_->template_count); }
std::vector<uint32_t> ResourceLibrary::IconIds() const { return Ids(table_->icons, table_->icon_count); }
std::vector<uint32_t> ResourceLibrary::MenuIds() const { return Ids(table_->menus, table_->menu_count); }
std::vector<uint32_t> ResourceLibrary::FrameBarsIds() const { return Ids(table_->frame_bars, table_->frame_bars_count); }

// A table may leave its language null, which is returned as an empty string because std::string
// cannot be made from a null pointer.
std::string ResourceLibrary::language() const { return table_->language != nullptr ? table_->language : ""; }
const std::string& ResourceLibrary::path() const { return library_.path(); }

}  // namespace yk::ui
