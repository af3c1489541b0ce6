// A loaded language resource library (include/yk/ykresources.h): strings,
// dialog templates, icons, menus, accelerator tables and frame bars by id.
//
// Part of the Qt-free library `ykresources`: the component model, the
// configuration library's callers and command-line tools may use it as
// their yk::LanguageLibrary without any toolkit. The layer (gui/ui) takes
// its templates and icons from it.
//
// Loading: by the product's library name through yk::os::Library
// ("ZYKSETEW.DLL" is libzyksetew.so in the program directory) or by
// absolute path. The load fails, with a status and a message that says
// why, when the file is missing or cannot be loaded, when it has no entry
// (YK_LIBRARY_ENTRY), when the entry's table has the wrong magic or
// version, or when an id appears twice in one kind. LoadForLanguage reads
// the language letter first ("chLanguage" under the product key, a string
// of one letter) and fails when that value is missing or empty.
//
// Once loaded the library is immutable: every method is const and safe from
// any thread. Pointers it returns stay valid while the object lives (the
// shared library stays loaded until then).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/library.h"
#include "yk/ykresources.h"
#include "yk/ykstrings.h"

namespace yk::ui {

class ResourceLibrary : public yk::LanguageLibrary {
 public:
  enum class Status {
    Ok = 0,
    NoLanguage,   // "chLanguage" is missing or empty
    NotFound,     // no such library file
    LoadFailed,   // the file exists but could not be loaded
    NoEntry,      // loaded, but it is not a resource library
    BadTable,     // wrong magic or version, or a duplicate id
  };

  // Loads `name` (product library name or absolute path). Null on failure;
  // `status` and `error` (when given) say why.
  static std::unique_ptr<ResourceLibrary> Load(std::string_view name, Status* status = nullptr,
                                               std::string* error = nullptr);

  // Loads the library for the installed language: `name_format` holds "%s"
  // where the letter goes ("ZYKSET%sW.DLL"). `letter` (when not empty)
  // replaces the registry's letter, for a caller's retry with another one.
  static std::unique_ptr<ResourceLibrary> LoadForLanguage(std::string_view name_format,
                                                          Status* status = nullptr,
                                                          std::string* error = nullptr,
                                                          std::string_view letter = {});

  // The installed language letter ("chLanguage"), nullopt when missing or
  // empty.
  static std::optional<std::string> InstalledLanguage();

  // A table built into the program itself (a program with texts of its own
  // and no language library), checked as a loaded library's is: null, with
  // BadTable, for a null table, the wrong magic or version, an unsorted
  // array or a duplicate id. The table must outlive the object; path() is
  // empty.
  static std::unique_ptr<ResourceLibrary> FromTable(const resources::Table* table, Status* status = nullptr,
                                                    std::string* error = nullptr);

  ~ResourceLibrary() override;

  // yk::LanguageLibrary: the text of string `id`, empty when there is none.
  std::string Text(uint32_t id) const override;
  bool HasText(uint32_t id) const;
  // Text `id` with `inserts` in place of "%1".."%9" (yk::config::FormatMessage).
  std::string Format(uint32_t id, const std::vector<std::string>& inserts) const;

  // Null when the library has no such id.
  const resources::Template* FindTemplate(uint32_t id) const;
  const resources::Icon* FindIcon(uint32_t id) const;
  const resources::Menu* FindMenu(uint32_t id) const;
  const resources::AcceleratorTable* FindAccelerators(uint32_t id) const;
  const resources::FrameBars* FindFrameBars(uint32_t id) const;

  // Every id of a kind, ascending.
  std::vector<uint32_t> StringIds() const;
  std::vector<uint32_t> TemplateIds() const;
  std::vector<uint32_t> IconIds() const;
  std::vector<uint32_t> MenuIds() const;
  std::vector<uint32_t> FrameBarsIds() const;

  // The table's language letter and the file loaded.
  std::string language() const;
  const std::string& path() const;

 private:
  ResourceLibrary() = default;
  yk::os::Library library_;
  const resources::Table* table_ = nullptr;
};

}  // namespace yk::ui
