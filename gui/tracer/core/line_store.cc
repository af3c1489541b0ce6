#include "gui/tracer/core/line_store.h"

#include <algorithm>

namespace yk::tracer {

size_t LineStore::DropCountForAdd(bool fixed, uint32_t max_lines) const {
  max_lines = std::max<uint32_t>(max_lines, 1);
  if (!fixed || lines_.size() < max_lines) return 0;
  return lines_.size() - max_lines + 1;
}

size_t LineStore::Add(TraceLine line, bool fixed, uint32_t max_lines) {
  const size_t drop = DropCountForAdd(fixed, max_lines);
  DropFront(drop);
  lines_.push_back(std::move(line));
  return drop;
}

void LineStore::DropFront(size_t count) {
  for (size_t i = 0; i < count && !lines_.empty(); ++i) {
    lines_.pop_front();
    std::erase(stored_, size_t{0});
    for (size_t& index : stored_) --index;
  }
}

void LineStore::Clear() {
  lines_.clear();
  stored_.clear();
}

void LineStore::Store(size_t index) {
  if (index < lines_.size()) stored_.push_back(index);
}

int64_t LineStore::RemoveStored(size_t position) {
  if (position >= stored_.size()) return -1;
  const size_t index = stored_[position];
  stored_.erase(stored_.begin() + static_cast<std::ptrdiff_t>(position));
  return static_cast<int64_t>(index);
}

}  // namespace yk::tracer
