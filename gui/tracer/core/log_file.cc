#include "gui/tracer/core/log_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "gui/tracer/core/line_format.h"
#include "lib/os/installation.h"

namespace yk::tracer {
namespace {

constexpr size_t kHeaderColumns = 17;
constexpr std::string_view kPathLineStart = "Path ";
// Enough of a file to hold the first two lines of a header.
constexpr size_t kHeadBytes = 512;
constexpr size_t kReadChunk = 64 * 1024;
// The first line of a log is read back in 13 characters at most.
constexpr size_t kHeaderReadLength = 13;

std::string ReadHead(os::File& file) {
  std::string head(kHeadBytes, '\0');
  size_t done = 0;
  const os::FileStatus status = file.Read(0, head.data(), head.size(), &done);
  if (!status.ok() && status.error != os::FileError::kShort) return {};
  head.resize(done);
  return head;
}

bool SameFile(os::File& file, const os::FileIdentity& ours) {
  os::FileIdentity identity;
  return ours != os::FileIdentity{} && file.Identity(&identity).ok() && identity == ours;
}

// Whether an open file may be written, emptied or deleted.
bool MayChange(os::File& file, const os::FileIdentity& ours) {
  uint64_t size = 0;
  if (!file.Size(&size).ok()) return false;
  return size == 0 || SameFile(file, ours) || StartsLikeTraceLog(ReadHead(file));
}

}  // namespace

bool IsHeaderFirstLine(std::string_view first) {
  if (first.size() < kHeaderColumns) return false;
  if (first[0] != 'C' && first[0] != 'F' && first[0] != ' ') return false;
  size_t i = 1;
  while (i < kHeaderColumns && std::isdigit(static_cast<unsigned char>(first[i]))) ++i;
  if (i == 1) return false;
  for (; i < kHeaderColumns; ++i) {
    if (first[i] != ' ') return false;
  }
  return true;
}

bool StartsLikeTraceLog(std::string_view head) {
  const size_t end = head.find('\n');
  if (end == std::string_view::npos) return false;
  const std::string_view second = head.substr(end + 1);
  return IsHeaderFirstLine(head.substr(0, end)) && second.substr(0, kHeaderColumns) == kNoticeMargin &&
         second.substr(kHeaderColumns, kPathLineStart.size()) == kPathLineStart;
}

LogWrite AppendLogLines(const std::string& path, const std::vector<std::string>& lines,
                        os::FileIdentity* ours, os::FileStatus* status, bool* ended,
                        const std::function<std::vector<std::string>()>& header) {
  if (ended != nullptr) *ended = false;
  std::unique_ptr<os::File> file;
  *status = os::OpenRegularFileNoLink(path, os::OpenMode::kCreate, &file);
  if (status->error == os::FileError::kNotFound) {
    os::MakeOwnerOnlyDirectory(os::DirectoryOf(path));
    *status = os::OpenRegularFileNoLink(path, os::OpenMode::kCreate, &file);
  }
  if (!status->ok()) return LogWrite::Failed;
  if (!MayChange(*file, *ours)) return LogWrite::Foreign;
  uint64_t size = 0;
  *status = file->Size(&size);
  if (!status->ok()) return LogWrite::Failed;
  char last = '\n';
  size_t done = 0;
  const bool cut = size > 0 && file->Read(size - 1, &last, 1, &done).ok() && done == 1 && last != '\n';
  std::string text(cut ? "\n" : "");
  if (size == 0 && header && (lines.empty() || !IsHeaderFirstLine(lines.front()))) {
    for (const std::string& line : header()) {
      text += line;
      text += '\n';
    }
  }
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  *status = file->Write(size, text.data(), text.size());
  if (!status->ok()) return LogWrite::Failed;
  if (ended != nullptr) *ended = cut;
  file->Identity(ours);
  return LogWrite::Written;
}

LogRemove RemoveLogFile(const std::string& path, const os::FileIdentity& ours,
                        os::FileStatus* status) {
  std::unique_ptr<os::File> file;
  *status = os::OpenRegularFileNoLink(path, os::OpenMode::kRead, &file);
  if (status->error == os::FileError::kNotFound) {
    *status = {};
    return LogRemove::Missing;
  }
  if (!status->ok()) return LogRemove::Failed;
  if (!MayChange(*file, ours)) return LogRemove::Foreign;
  file.reset();
  *status = os::RealFileSystem().Remove(path);
  return status->ok() ? LogRemove::Removed : LogRemove::Failed;
}

std::optional<LogHeader> ReadLogHeader(const std::string& path, bool* trace_log) {
  if (trace_log != nullptr) *trace_log = false;
  std::unique_ptr<os::File> file;
  if (!os::OpenRegularFileNoLink(path, os::OpenMode::kRead, &file).ok()) return std::nullopt;
  const std::string head = ReadHead(*file);
  if (head.empty()) return std::nullopt;
  if (trace_log != nullptr) *trace_log = StartsLikeTraceLog(head);
  std::string first = head.substr(0, std::min(head.find('\n'), kHeaderReadLength));
  LogHeader header;
  header.letter = first[0];
  long long number = 0;
  if (std::sscanf(first.c_str() + 1, "%lld", &number) == 1) header.number = number;
  return header;
}

bool LogReader::Open(const std::string& path, os::FileStatus* status) {
  file_.reset();
  offset_ = 0;
  buffer_.clear();
  position_ = 0;
  failed_ = false;
  *status = os::OpenRegularFileNoLink(path, os::OpenMode::kRead, &file_);
  return status->ok();
}

bool LogReader::Fill() {
  buffer_.erase(0, position_);
  position_ = 0;
  std::string chunk(kReadChunk, '\0');
  size_t done = 0;
  const os::FileStatus status = file_->Read(offset_, chunk.data(), chunk.size(), &done);
  if (!status.ok() && status.error != os::FileError::kShort) {
    failed_ = true;
    return false;
  }
  offset_ += done;
  buffer_.append(chunk, 0, done);
  return done > 0;
}

LogReader::Result LogReader::Next(std::string* line, uint64_t* bytes) {
  line->clear();
  *bytes = 0;
  if (file_ == nullptr) return Result::Error;
  for (;;) {
    const size_t end = buffer_.find('\n', position_);
    const size_t stop = end == std::string::npos ? buffer_.size() : end;
    if (line->size() < kMaxLineLength) {
      line->append(buffer_, position_, std::min(stop - position_, kMaxLineLength - line->size()));
    }
    *bytes += stop - position_;
    position_ = stop;
    if (end != std::string::npos) {
      ++position_;
      ++*bytes;
      return Result::Line;
    }
    if (!Fill()) {
      if (failed_) return Result::Error;
      return *bytes > 0 ? Result::Line : Result::End;
    }
  }
}

}  // namespace yk::tracer
