#include "lib/os/library.h"

namespace yk::os {

Library::Library(Library&& other) noexcept { *this = std::move(other); }
Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    handle_ = other.handle_; other.handle_ = nullptr;
    status_ = other.status_; error_text_ = std::move(other.error_text_); path_ = std::move(other.path_);
  }
  return *this;
}
Library::~Library() = default;
Library Library::Load(std::string_view) { return Library(); }
Library Library::LoadExit(std::string_view) { return Library(); }
std::string Library::PathFor(std::string_view name) { return std::string(name); }
void* Library::Symbol(const char*) const { return nullptr; }
void* Library::Entry() const { return nullptr; }
void Library::Unload() {}
void* Library::Release() { return nullptr; }

}  // namespace yk::os
