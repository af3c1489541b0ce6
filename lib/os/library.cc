/*
 * Turns a library name into one file path, loads it with dlopen and owns the handle. Load maps
 * product names through PathFor, while LoadExit builds a path by its own rules and hands it to
 * Load. A failed load still returns a Library, with a null handle_ and the reason in status_ and
 * error_text_. Ownership moves with the object: the one holding a non-null handle_ closes it,
 * unless Release gave it away.
 */
#include "lib/os/library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "lib/os/installation.h"

namespace yk::os {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // Only text is folded, so suffix must be given in lower case.
  return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == suffix;
}

// A plain file name: no directory part and not "." or "..".
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

// The member defaults set handle_ to null first, so the Unload in the assignment finds nothing to
// close.
Library::Library(Library&& other) noexcept { *this = std::move(other); }

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = other.handle_;
    status_ = other.status_;
    error_text_ = std::move(other.error_text_);
    path_ = std::move(other.path_);
    // Without this both objects would dlclose the same handle.
    other.handle_ = nullptr;
  }
  return *this;
}

Library::~Library() { Unload(); }

std::string Library::DirectoryHolding(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  const std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : file.substr(0, slash);
}

std::string Library::PathFor(std::string_view name) {
  if (!name.empty() && name[0] == '/') return std::string(name);
  std::string base(name);
  // The ending is cut before lower-casing and prefixing: "YKAPI.DLL" becomes "YKAPI", "ykapi",
  // then "libykapi.so". A name that already ends in .so gets no lib prefix.
  if (EndsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
  base = Lower(base);
  if (!EndsWithNoCase(base, ".so")) base = "lib" + base + ".so";
  return ProgramDir() + "/" + base;
}

Library Library::Load(std::string_view name) {
  bool absolute = !name.empty() && name[0] == '/';
  if (!absolute && !IsPlainName(name)) {
    Library lib;
    lib.status_ = Status::BadName;
    lib.error_text_ = "not a library name: " + std::string(name);
    return lib;
  }
  Library lib;
  std::string path = PathFor(name);
  lib.path_ = path;
  struct stat st;
  // dlopen describes a failure only as text; stat gives an errno that tells a missing file from
  // other failures.
  if (stat(path.c_str(), &st) != 0) {
    lib.status_ = errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::LoadFailed;
    lib.error_text_ = path + ": " + std::strerror(errno);
    return lib;
  }
  // A path with a '/' is never looked up through a search path.
  lib.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.handle_ == nullptr) {
    const char* text = dlerror();
    lib.status_ = Status::LoadFailed;
    lib.error_text_ = text != nullptr ? text : path;
    return lib;
  }
  lib.status_ = Status::Ok;
  return lib;
}

Library Library::LoadExit(std::string_view name) {
  if (!name.empty() && name[0] == '/') return Load(name);
  if (!IsPlainName(name)) {
    Library lib;
    lib.status_ = Status::BadName;
    lib.error_text_ = "exit libraries load from an absolute path or the exits directory: " + std::string(name);
    return lib;
  }
  std::string file(name);
  // Unlike PathFor, this keeps the case and adds no lib prefix: "Audit.DLL" and "Audit" both
  // become "Audit.so", and "audit.v2" stays as it is.
  if (EndsWithNoCase(file, ".dll")) {
    file.replace(file.size() - 4, 4, ".so");
  } else if (file.find('.') == std::string::npos) {
    file += ".so";
  }
  return Load(HomeDir() + "/exits/" + file);
}

void* Library::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void* Library::Entry() const {
  void* symbol = Symbol("yk_library_entry");
  if (symbol == nullptr) return nullptr;
  // dlsym also searches the libraries this one depends on; only a marker
  // defined by this library itself counts.
  Dl_info info{};
  struct link_map* map = nullptr;
  if (dladdr(symbol, &info) == 0 || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      info.dli_fbase != reinterpret_cast<void*>(map->l_addr)) {
    return nullptr;
  }
  // The symbol is a variable holding the function's address, so one pointer is read through it.
  return *static_cast<void* const*>(symbol);
}

void Library::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* Library::Release() {
  void* handle = handle_;
  handle_ = nullptr;
  return handle;
}

}  // namespace yk::os
