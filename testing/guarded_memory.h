// Memory that ends at an inaccessible page, for tests that prove a routine
// never reads or writes past the end of what it was given: any access beyond
// the last byte faults at once instead of passing unnoticed.
#pragma once

#include <cstddef>

namespace yk::testing {

class GuardedMemory {
 public:
  // `size` usable bytes whose last byte lies just before a page that can be
  // neither read nor written. data() is null when the mapping failed.
  explicit GuardedMemory(size_t size);
  ~GuardedMemory();
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  template <typename T>
  T* as() const { return static_cast<T*>(data_); }

 private:
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace yk::testing
