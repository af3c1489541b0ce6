// A text log that a program writes from start to end: opened once for
// writing (emptied) or appending, written in pieces, closed.
//
// The log is created owner-only (0600); an existing regular file whose mode
// lets others in is narrowed to 0600. By default the path is followed as it
// stands (a log that an administrator pointed at a device or another file
// by a link is written there) and a log that is not there is created; a
// writer that must do neither says so in TextLogOptions. Nothing is
// buffered: each Write hands all its bytes to
// the system, and a failed write, like a failed Close, is reported, so a
// program never takes a log for complete that is not.
//
// One thread uses a TextLog at a time. Nothing throws.
#pragma once

#include <string>
#include <string_view>

#include "lib/os/descriptor.h"
#include "lib/os/file_system.h"

namespace yk::os {

// What TextLog::Open may do beyond opening the log that is there.
struct TextLogOptions {
  // Follow a symbolic link in the last component of the path; without it
  // such a link is refused with kNotRegular (system error ELOOP), whatever
  // it points to.
  bool follow_link = true;
  // Create the log when it is not there; without it that is kNotFound.
  bool create = true;
};

class TextLog {
 public:
  TextLog() = default;
  TextLog(const TextLog&) = delete;
  TextLog& operator=(const TextLog&) = delete;
  ~TextLog();  // closes, ignoring the result; call Close to learn it

  // Opens `path` for writing: emptied, or kept and written at its end with
  // `append`. kNotRegular for a directory.
  FileStatus Open(const std::string& path, bool append, TextLogOptions options = {});
  bool is_open() const { return descriptor_.valid(); }

  // Writes every byte; false when the log is not open or a write failed.
  bool Write(std::string_view text);
  // Writes every byte at the end of a regular file, or none: when a write
  // fails part way (the disk or the file size limit is full), the file is
  // cut back to the size it had, so that no half of `text` stays for the
  // next piece to follow. For a log whose writers take turns (they hold a
  // lock between them): a piece that another writer appended meanwhile
  // would be cut with it. False when the log is not open or the write
  // failed.
  bool WriteWhole(std::string_view text);
  // Makes what was written durable where the target allows it, then
  // closes; false when the flush of a regular file or the close failed.
  bool Close();

 private:
  UniqueDescriptor descriptor_;
};

}  // namespace yk::os
