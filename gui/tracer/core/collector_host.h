// What the collector core needs from the program around it: a place for
// finished lines, a way to run its idle work again, and the menu of open
// traces and saved selections. The program implements it with its list
// widget, queued calls and frame menu; tests implement it with a plain
// LineStore.
//
// Every call comes from the thread that drives the collector (the GUI
// thread), never from inside a mailbox read holding the mutex.
#pragma once

#include <string>

#include "gui/tracer/core/line_store.h"

namespace yk::tracer {

class CollectorHost {
 public:
  virtual ~CollectorHost() = default;

  // Adds a line to the list, after every line and clear posted before it.
  // The line must not be drawn inside this call: the reader goes on at once.
  virtual void PostLine(TraceLine line) = 0;
  // Empties the list (all lines and stored line numbers), in order with the
  // posted lines.
  virtual void PostClear() = 0;
  // Runs Collector::ReadPass again once other pending events had their
  // turn.
  virtual void ScheduleRead() = 0;

  // An open trace handle (command 400 + handle) or direct trace (command
  // 700 + id) joined or left the "Trace points" menu.
  virtual void TraceOpened(int command, const std::string& label) { (void)command, (void)label; }
  virtual void TraceClosed(int command) { (void)command; }
  // A saved selection or direct entry joined the "&Saved" menu under its
  // name, with its "Open" and "Delete" commands, or left it (by its "Open"
  // command).
  virtual void SavedAdded(int open_command, int delete_command, const std::string& name) {
    (void)open_command, (void)delete_command, (void)name;
  }
  virtual void SavedRemoved(int open_command) { (void)open_command; }
};

}  // namespace yk::tracer
