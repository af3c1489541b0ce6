#include "lib/os/section.h"

#include <cerrno>

namespace yk::os {

SharedSection::SharedSection(SharedSection&& other) noexcept { *this = std::move(other); }
SharedSection& SharedSection::operator=(SharedSection&& other) noexcept {
  if (this != &other) {
    Close();
    memory_ = other.memory_; size_ = other.size_; fd_ = other.fd_;
    error_ = other.error_; created_ = other.created_; path_ = std::move(other.path_);
    other.memory_ = nullptr; other.fd_ = -1;
  }
  return *this;
}
SharedSection::~SharedSection() { Close(); }
SharedSection SharedSection::CreateOrOpen(std::string_view, size_t, const Initializer&, std::string_view) {
  SharedSection s; s.error_ = ENOSYS; return s;
}
SharedSection SharedSection::OpenExisting(std::string_view, size_t, std::string_view) {
  SharedSection s; s.error_ = ENOSYS; return s;
}
SharedSection SharedSection::CreateAnonymous(size_t) { SharedSection s; s.error_ = ENOSYS; return s; }
SharedSection SharedSection::FromDescriptor(int, size_t) { SharedSection s; s.error_ = ENOSYS; return s; }
void SharedSection::Close() {}

}  // namespace yk::os
