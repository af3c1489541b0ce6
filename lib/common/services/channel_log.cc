// The channel log: its file (header, unwritten slots, records), the ring
// writer and the newest-first reader.
#include "lib/common/services/channel_log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/common/services/code_text.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/service_lock.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/directory.h"
#include "lib/os/file_system.h"
#include "lib/os/library.h"

namespace yk::common {
namespace {

constexpr size_t kSlot = kChannelLogSlotSize;
constexpr char kFileName[] = "channel.log";
constexpr char kEndOfFile = 0x1A;

// Offsets in a slot.
constexpr size_t kTimeLength = 20;
constexpr size_t kNameOffset = 21;
constexpr size_t kNameField = 20;
constexpr size_t kCodesOffset = 45;
constexpr size_t kCodesField = 33;
constexpr size_t kTextOffsets[3] = {82, 150, 218};
constexpr size_t kTextField = 64;
constexpr size_t kLineEndOffsets[5] = {41, 78, 146, 214, 282};
// The header's two numbers, each decimal text followed by a NUL.
constexpr size_t kCountOffset = 21;
constexpr size_t kCountField = 9;  // 8 digits: N x 284 + 1 fits 32 bits
constexpr size_t kNextOffset = 30;
constexpr size_t kNextField = 11;

// Unwritten slots are written in runs of this many when a file is made.
constexpr uint64_t kSlotsPerWrite = 256;

// The size this process read last from the configuration; it stands in for
// a header count that does not parse.
std::atomic<uint32_t> remembered_size{0};

std::string EmptySlot() {
  std::string slot(kSlot, ' ');
  for (size_t offset : kLineEndOffsets) std::memcpy(&slot[offset], "\r\n", 2);
  return slot;
}

std::string UnwrittenSlot(const std::string& time) {
  std::string slot = EmptySlot();
  slot.replace(0, kTimeLength, time);
  slot[22] = '\0';
  slot[kCodesOffset] = '-';
  for (size_t offset : kTextOffsets) slot[offset] = '-';
  return slot;
}

void PutNumber(std::string& slot, size_t offset, size_t field, uint32_t value) {
  std::fill_n(slot.begin() + offset, field, ' ');
  char text[16];
  int length = std::snprintf(text, sizeof text, "%u", value);
  std::memcpy(&slot[offset], text, std::min<size_t>(length, field - 1));
  slot[offset + std::min<size_t>(length, field - 1)] = '\0';
}

// The decimal number at `offset`, ended by a NUL inside its field.
std::optional<uint32_t> ParseNumber(const std::string& slot, size_t offset, size_t field) {
  uint64_t value = 0;
  size_t digits = 0;
  for (; digits < field && slot[offset + digits] != '\0'; ++digits) {
    char c = slot[offset + digits];
    if (c < '0' || c > '9' || digits >= 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (digits == 0 || digits == field || value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The header over a made file: its time, N and next, blanks elsewhere.
std::string NewHeader(const std::string& time, uint32_t count) {
  std::string header = EmptySlot();
  header.replace(0, kTimeLength, time);
  PutNumber(header, kCountOffset, kCountField, count);
  PutNumber(header, kNextOffset, kNextField, 1);
  return header;
}

// An open channel log, held only while the log mutex is.
class ChannelLog {
 public:
  // Opens the log at `path`, rebuilding it when its size is not that of the
  // configured N. Null when there is no log, with the reason in `*why` when
  // `why` is given.
  static std::unique_ptr<ChannelLog> Open(const std::string& path, std::string* why = nullptr);

  uint32_t count() const { return count_; }
  // Writes `record` at the next slot, then the advanced next into the header.
  void Append(const std::string& record);
  // Reads whole records, newest first, into `buffer`: all N when N x 284 + 1
  // bytes fit `length`, else as many as fit. Stops at the first failed read.
  void ReadNewestFirst(char* buffer, uint32_t length);

 private:
  bool Rebuild(uint64_t file_size);
  void ReadHeader();
  bool Write(uint64_t slot, const std::string& bytes);

  std::unique_ptr<os::File> file_;
  uint32_t count_ = 0;
  uint32_t next_ = 1;
  std::string header_;
};

std::unique_ptr<ChannelLog> ChannelLog::Open(const std::string& path, std::string* why) {
  const auto fail = [why](std::string reason) -> std::unique_ptr<ChannelLog> {
    if (why != nullptr) *why = std::move(reason);
    return nullptr;
  };
  const uint32_t count = ChannelLogSize();
  trace::Line(kTracePointGeneral, "Channel log file size is %i", static_cast<int>(count));
  remembered_size.store(count);
  if (count == 0) return fail("the channel log size is 0: no log is kept");
  // A link at the log's name is not followed: the log is rebuilt, cut to
  // its size and written in place, which would happen to whatever file the
  // link named. The open itself refuses it, so that a link put there after
  // a look at the name is refused too; the look only words the reason.
  const auto link_refused = [&] {
    trace::Line(kTracePointGeneral, "%s is a link: not opened", path.c_str());
    return fail(path + " is a symbolic link, which is not followed");
  };
  if (os::IsSymbolicLink(path)) return link_refused();
  auto log = std::make_unique<ChannelLog>();
  log->count_ = count;
  os::FileStatus status =
      os::RealFileSystem().OpenNoLink(path, os::OpenMode::kCreate, os::AccessHint::kRandom, &log->file_);
  if (!status.ok() && os::IsSymbolicLink(path)) return link_refused();
  if (!status.ok()) {
    trace::Line(kTracePointGeneral, "Unable to open %s: %s", path.c_str(),
                os::DescribeFileStatus(status).c_str());
    return fail(path + " cannot be opened: " + os::DescribeFileStatus(status));
  }
  const uint64_t expected = (uint64_t{count} + 1) * kSlot + 1;
  uint64_t size = 0;
  if (!log->file_->Size(&size).ok() || size != expected) {
    trace::Line(kTracePointGeneral, "Writing new log file %s", path.c_str());
    if (!log->Rebuild(expected)) return fail(path + " cannot be written at its size of " + std::to_string(expected) + " bytes");
  } else {
    log->ReadHeader();
  }
  return log;
}

bool ChannelLog::Rebuild(uint64_t file_size) {
  const std::string time = FormatLogTime(os::LocalTime(os::Now()));
  const std::string slot = UnwrittenSlot(time);
  std::string run;
  for (uint64_t i = 0; i < kSlotsPerWrite; ++i) run += slot;
  const uint64_t slots = uint64_t{count_} + 1;
  for (uint64_t first = 0; first < slots; first += kSlotsPerWrite) {
    const uint64_t n = std::min(kSlotsPerWrite, slots - first);
    if (!file_->Write(first * kSlot, run.data(), n * kSlot).ok()) return false;
  }
  if (!file_->Write(slots * kSlot, &kEndOfFile, 1).ok() || !file_->Truncate(file_size).ok()) {
    return false;
  }
  header_ = NewHeader(time, count_);
  next_ = 1;
  return Write(0, header_);
}

void ChannelLog::ReadHeader() {
  header_.assign(kSlot, ' ');
  if (!file_->Read(0, header_.data(), kSlot).ok()) header_ = NewHeader(std::string(kTimeLength, ' '), count_);
  // A header that does not match the size the file was checked against, or
  // whose next is outside 1..N, is not trusted: a record written from it
  // could land on the header or past the end of the file.
  std::optional<uint32_t> count = ParseNumber(header_, kCountOffset, kCountField);
  std::optional<uint32_t> next = ParseNumber(header_, kNextOffset, kNextField);
  next_ = count == count_ && next && *next >= 1 && *next <= count_ ? *next : 1;
}

bool ChannelLog::Write(uint64_t slot, const std::string& bytes) {
  return file_->Write(slot * kSlot, bytes.data(), bytes.size()).ok() && file_->DataSync().ok();
}

void ChannelLog::Append(const std::string& record) {
  Write(next_, record);
  next_ = next_ >= count_ ? 1 : next_ + 1;
  PutNumber(header_, kCountOffset, kCountField, count_);
  PutNumber(header_, kNextOffset, kNextField, next_);
  Write(0, header_);
}

void ChannelLog::ReadNewestFirst(char* buffer, uint32_t length) {
  uint64_t records = count_;
  if (uint64_t{count_} * kSlot + 1 > length) records = length / kSlot;
  // The newest record lies just before next, wrapping from slot 1 to N.
  uint32_t slot = next_ > 1 ? next_ - 1 : count_;
  for (uint64_t i = 0; i < records; ++i) {
    if (!file_->Read(uint64_t{slot} * kSlot, buffer + i * kSlot, kSlot).ok()) break;
    slot = slot > 1 ? slot - 1 : count_;
  }
}

// Holds the log mutex for a scope; a wait that fails is traced and the
// caller goes on without it.
class LogMutexHold {
 public:
  LogMutexHold() : lock_(LogMutex()) {
    if (!lock_.held()) {
      trace::Line(kTracePointGeneral, "RC WaitForSingleObject(hLogMutex) %li",
                  static_cast<long>(os::LastSyncError()));
    }
  }

 private:
  ServiceLock lock_;
};

// The writer's log, fixed at the first record since the library was loaded.
std::string WriterPath() { return LoadedLogPath(kFileName); }

void PutText(std::string& record, size_t offset, const char* text) {
  size_t length = text != nullptr ? strnlen(text, kTextField) : 0;
  if (length == 0) {
    record[offset] = '-';
  } else {
    std::memcpy(&record[offset], text, length);
  }
}

}  // namespace

uint32_t ChannelLogSize() {
  // The configuration library links the application library, not ykcommon;
  // it is looked up by name once per process and kept loaded.
  using GetChannelLogSize = uint32_t (*)(uint32_t trace);
  static GetChannelLogSize get = nullptr;
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    os::Library configuration = os::Library::Load("ykcfglib");
    if (configuration) get = reinterpret_cast<GetChannelLogSize>(configuration.Symbol("ZYKURegGetChannelLogSize"));
    if (get == nullptr) {
      trace::Line(kTracePointGeneral, "No configuration library: no channel log");
    } else {
      configuration.Release();
    }
  });
  const uint32_t count = get != nullptr ? get(0) : 0;
  if (uint64_t{count} * kSlot + 1 > UINT32_MAX) {
    trace::Line(kTracePointGeneral, "Channel log size %u is too large: no channel log", count);
    return 0;
  }
  return count;
}

std::string FormatChannelLogRecord(const os::CalendarTime& time, std::string_view name,
                                   uint32_t code, const MessageInserts& inserts) {
  std::string record = EmptySlot();
  record.replace(0, kTimeLength, FormatLogTime(time));
  const size_t name_length = std::min(name.size(), kNameField);
  record.replace(kNameOffset, name_length, name.substr(0, name_length));
  char codes[kCodesField];
  std::snprintf(codes, sizeof codes, "0x%8.8lx 0x%8.8lx 0x%8.8lx", static_cast<unsigned long>(code),
                static_cast<unsigned long>(inserts.Insert1),
                static_cast<unsigned long>(inserts.Insert2));
  std::memcpy(&record[kCodesOffset], codes, kCodesField);
  // A message without a third text insert has the code's text on that line,
  // so that a person reading the log need not look the code up.
  const std::string code_text = MessageText(code, inserts.Insert1);
  const bool third_free = inserts.Text3 == nullptr || inserts.Text3[0] == '\0';
  const char* texts[3] = {inserts.Text1, inserts.Text2, third_free ? code_text.c_str() : inserts.Text3};
  for (int i = 0; i < 3; ++i) PutText(record, kTextOffsets[i], texts[i]);
  return record;
}

namespace {

// The record's time with two-digit seconds ("%3.3i" in the file); the text
// as it is when it is not such a time.
std::string ReadableTime(std::string_view time) {
  static constexpr char kShape[] = "dddd/dd/dd dd:dd:ddd";
  if (time.size() < kTimeLength) return std::string(time);
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const bool digit = time[i] >= '0' && time[i] <= '9';
    if (kShape[i] == 'd' ? !digit : time[i] != kShape[i]) return std::string(time);
  }
  const int seconds = (time[17] - '0') * 100 + (time[18] - '0') * 10 + (time[19] - '0');
  if (seconds > 60) return std::string(time);
  char text[8];  // two digits: `seconds` is 0 to 60
  std::snprintf(text, sizeof text, "%2.2i", seconds);
  return std::string(time.substr(0, 17)) + text;
}

}  // namespace

std::vector<std::vector<std::string>> WrittenChannelLogRecords(std::string_view newest_first) {
  std::vector<std::vector<std::string>> records;
  for (size_t at = 0; at + kSlot <= newest_first.size(); at += kSlot) {
    const std::string_view slot = newest_first.substr(at, kSlot);
    if (slot.substr(kCodesOffset, 2) != "0x") continue;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end : kLineEndOffsets) {
      std::string line(slot.substr(start, end - start));
      line.erase(line.find_last_not_of(std::string_view(" \0", 2)) + 1);
      lines.push_back(std::move(line));
      start = end + 2;
    }
    std::string& first = lines.front();
    first = ReadableTime(std::string_view(first).substr(0, kTimeLength)) +
            (first.size() > kTimeLength ? first.substr(kTimeLength) : std::string());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    records.push_back(std::move(lines));
  }
  std::reverse(records.begin(), records.end());
  return records;
}

std::string ChannelLogUnavailable(const char* qmgr_name) {
  std::string directory;
  if (!QueueManagerDirectory(qmgr_name, directory)) return "no such queue manager in this installation";
  std::string why;
  LogMutexHold hold;
  return ChannelLog::Open(directory + "/" + kFileName, &why) ? std::string() : why;
}

void AppendChannelLogRecord(const std::string& record) {
  if (record.size() != kSlot) return;
  LogMutexHold hold;
  if (std::unique_ptr<ChannelLog> log = ChannelLog::Open(WriterPath())) log->Append(record);
}

}  // namespace yk::common

namespace common = yk::common;

extern "C" {

uint32_t xcsGetChannelLogData(uint32_t* length, char* buffer, const char* qmgr_name) {
  common::trace::Line(kTracePointGeneral, "into xcsGetChannelLogData");
  if (length == nullptr) return 0;
  std::string directory;
  if (!common::QueueManagerDirectory(qmgr_name, directory)) {
    *length = 0;
    common::trace::Line(kTracePointGeneral, "Returning length %i:", 0);
    return 0;
  }
  const std::string path = directory + "/" + common::kFileName;
  common::LogMutexHold hold;
  if (buffer == nullptr) {
    std::unique_ptr<common::ChannelLog> log = common::ChannelLog::Open(path);
    *length = log ? log->count() * static_cast<uint32_t>(common::kSlot) + 1 : 0;
    common::trace::Line(kTracePointGeneral, "Returning length %i:", static_cast<int>(*length));
  } else if (*length > 0) {
    std::memset(buffer, ' ', *length);
    if (std::unique_ptr<common::ChannelLog> log = common::ChannelLog::Open(path)) {
      log->ReadNewestFirst(buffer, *length);
    }
    std::replace_if(
        buffer, buffer + *length, [](char c) { return c == '\0' || c == common::kEndOfFile; }, ' ');
    buffer[*length - 1] = '\0';
  }
  common::trace::Line(kTracePointGeneral, "leaving xcsGetChannelLogData, rc = %i", 0);
  return 0;
}

}  // extern "C"
