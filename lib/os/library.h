// Loading the product's shared libraries and user exit libraries.
//
// Product libraries are loaded by the name the product uses for them
// ("ykapi", "ykapi.DLL", "YKAPI.DLL" all mean libykapi.so in ProgramDir())
// or by absolute path. Nothing is ever looked up through a search path.
//
// A library that the product loads and then calls through its "first entry
// point" marks that entry with YK_LIBRARY_ENTRY(function): it exports the
// fixed symbol yk_library_entry holding the function's address. This is the
// check that the library was built for the product (the Windows "entry
// point ordinal 1"): HasEntry()/Entry() find it.
//
// User exit libraries (configured by the administrator) load with LoadExit:
// from an absolute path, or by plain file name from HomeDir()/exits.
//
// A Library unloads on destruction (unless Release() was called); moving is
// allowed, copying is not. Addresses from Symbol() and Entry() are valid
// only while the library stays loaded. Thread-safe as dlopen is.
#pragma once

#include <string>
#include <string_view>

namespace yk::os {

class Library {
 public:
  enum class Status {
    Ok = 0,
    NotFound,     // no such file
    LoadFailed,   // the file exists but the system could not load it
    BadName,      // a name that may not be loaded (relative path with '/', "..")
  };

  Library() = default;
  Library(Library&&) noexcept;
  Library& operator=(Library&&) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  // A product library by name (see above) or by absolute path.
  static Library Load(std::string_view name);
  // A user exit library: absolute path, or a plain file name in
  // HomeDir()/exits (".DLL" becomes ".so", no extension gets ".so").
  static Library LoadExit(std::string_view name);

  // The directory (without a trailing '/') of the loaded shared object that
  // holds `address`, as it was loaded; empty when no loaded object holds
  // it. A library finds its own directory with the address of one of its
  // functions.
  static std::string DirectoryHolding(const void* address);

  // The file a product-library name maps to (ProgramDir()/lib<name>.so),
  // or the name itself when it is an absolute path.
  static std::string PathFor(std::string_view name);

  explicit operator bool() const { return handle_ != nullptr; }
  Status status() const { return status_; }
  // The system's message for a failed load; empty on success.
  const std::string& error_text() const { return error_text_; }
  const std::string& path() const { return path_; }

  // Address of an exported symbol, or nullptr.
  void* Symbol(const char* name) const;
  // Whether the library marks an entry with YK_LIBRARY_ENTRY, and its address.
  bool HasEntry() const { return Entry() != nullptr; }
  void* Entry() const;

  // Unloads now. Safe to call twice.
  void Unload();
  // Keeps the library loaded for the rest of the process and returns the
  // native handle; the object becomes empty.
  void* Release();

 private:
  void* handle_ = nullptr;
  Status status_ = Status::NotFound;
  std::string error_text_;
  std::string path_;
};

}  // namespace yk::os

// Marks `function` as the library's entry point (exported as
// yk_library_entry). Use once per library, at namespace scope.
#define YK_LIBRARY_ENTRY(function)                                               \
  extern "C" __attribute__((visibility("default"))) void* const yk_library_entry = \
      reinterpret_cast<void*>(&(function))

// Runs `function` (an unqualified name of a void() function) when the
// library is loaded / unloaded by the process: the "process attach/detach"
// notification. A load notification cannot make the load fail; a library
// that can fail to initialise reports it through its own calls.
#define YK_ON_LIBRARY_LOAD(function) \
  __attribute__((constructor)) static void yk_on_library_load_##function() { function(); }
#define YK_ON_LIBRARY_UNLOAD(function) \
  __attribute__((destructor)) static void yk_on_library_unload_##function() { function(); }
