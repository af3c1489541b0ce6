// The trace list's lines, apart from any widget: every line the viewer
// shows with the item data it carries (the trace name, the writer's thread
// and process), the "MaxList" bound, and the stored line numbers the user
// keeps to come back to.
//
// The list widget of the program shows a LineStore; tests drive one
// directly. One thread uses a LineStore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "gui/tracer/core/processes.h"

namespace yk::tracer {

// One list line and its item.
struct TraceLine {
  std::string text;
  std::string name;    // the trace handle's or direct trace's name; empty when none
  uint32_t tid = 0;    // the writer's thread, 0 when none
  ProcessRef process;  // the writer's process, or none; held while the line is
};

class LineStore {
 public:
  // How many lines from the top the next Add removes: while `fixed` is on
  // the list keeps at most `max_lines` lines.
  size_t DropCountForAdd(bool fixed, uint32_t max_lines) const;

  // Adds a line at the end after dropping DropCountForAdd lines from the
  // top; stored line numbers move up with them and those that fall off the
  // top are forgotten. Returns the number of lines dropped.
  size_t Add(TraceLine line, bool fixed, uint32_t max_lines);

  // Drops `count` lines from the top, one at a time, as Add does.
  void DropFront(size_t count);

  // Removes every line and every stored line number.
  void Clear();

  size_t size() const { return lines_.size(); }
  const TraceLine& at(size_t index) const { return lines_[index]; }

  // Stored line numbers (indexes into the list), in the order stored.
  const std::vector<size_t>& stored() const { return stored_; }
  // Stores `index` when it names a line.
  void Store(size_t index);
  // Removes the stored entry at `position` of stored(); its line index, or
  // -1 when there is no such entry.
  int64_t RemoveStored(size_t position);

 private:
  std::deque<TraceLine> lines_;
  std::vector<size_t> stored_;
};

}  // namespace yk::tracer
