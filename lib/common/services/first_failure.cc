#include "lib/common/services/first_failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "lib/common/services/control_block.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/clock.h"
#include "lib/os/library.h"
#include "lib/os/sync.h"
#include "lib/os/text_log.h"
#include "yk/ykapi.h"

namespace yk::common {
namespace {

constexpr char kLogFileName[] = "pxrd.log";
constexpr char kLineEnd[] = "\r\n";
constexpr char kIndent[] = "  ";

// Offsets in the text block.
constexpr size_t kTimeOffset = 0;
constexpr size_t kTimeLength = 20;
constexpr size_t kNulOffset = 21;
constexpr size_t kIdsOffset = 45;
constexpr size_t kIdsField = 40;
constexpr size_t kCodesOffset = 89;
constexpr size_t kCodesField = 33;
constexpr size_t kTextOffsets[3] = {126, 194, 262};
constexpr size_t kTextField = 64;
constexpr size_t kLineEndOffsets[6] = {41, 85, 122, 190, 258, 326};

constexpr size_t kDumpBytesPerLine = 16;

// A writer that holds the log mutex does so for one append; a much longer
// hold means it hangs, and the record is then written without the mutex
// (the single append still keeps it whole).
constexpr int64_t kLogMutexWaitMs = 10000;

// Writes printf-style text at `offset`, never past `field` bytes (its NUL
// included).
template <typename... Args>
void Put(char* block, size_t offset, size_t field, const char* format, Args... args) {
  std::snprintf(block + offset, field, format, args...);
}

void PutTextInsert(char* field, const char* text) {
  if (text == nullptr) return;  // the "-" placeholder stays
  std::memset(field, '\0', kTextField);
  std::strncpy(field, text, kTextField - 1);
}

std::string FormatBlock(const os::CalendarTime& t, uint16_t component, uint16_t function,
                        uint32_t probe, uint32_t return_code, const MessageInserts& inserts) {
  std::string block(kFirstFailureBlockSize, ' ');
  char* b = block.data();
  const std::string time = FormatLogTime(t);
  std::memcpy(b + kTimeOffset, time.data(), kTimeLength);
  b[kNulOffset] = '\0';
  Put(b, kIdsOffset, kIdsField, "%hi, %hi, %li", static_cast<short>(component),
      static_cast<short>(function), static_cast<long>(static_cast<int32_t>(probe)));
  Put(b, kCodesOffset, kCodesField, "0x%8.8lx 0x%8.8lx 0x%8.8lx",
      static_cast<unsigned long>(return_code), static_cast<unsigned long>(inserts.Insert1),
      static_cast<unsigned long>(inserts.Insert2));
  const char* texts[3] = {inserts.Text1, inserts.Text2, inserts.Text3};
  for (int i = 0; i < 3; ++i) {
    b[kTextOffsets[i]] = '-';
    PutTextInsert(b + kTextOffsets[i], texts[i]);
  }
  for (size_t offset : kLineEndOffsets) std::memcpy(b + offset, kLineEnd, 2);
  return block;
}

// The dump that follows the block: the title line and one line per 16 bytes.
void AppendDump(std::string& record, const DumpBlock& dump) {
  const uint32_t total = dump.TotalLength;
  if (total <= sizeof(uint32_t)) return;
  const char* title = reinterpret_cast<const char*>(&dump) + sizeof(uint32_t);
  const size_t space = total - sizeof(uint32_t);
  const void* nul = std::memchr(title, '\0', space);
  // A block whose title is not terminated inside it carries no data.
  const size_t title_length = nul == nullptr ? space : static_cast<const char*>(nul) - title;
  const size_t data_length = nul == nullptr ? 0 : space - title_length - 1;
  const auto* data = reinterpret_cast<const unsigned char*>(title + title_length + 1);

  record += kIndent;
  record.append(title, title_length);
  record += kLineEnd;
  for (size_t offset = 0; offset < data_length; offset += kDumpBytesPerLine) {
    record += kIndent;
    record += FormatDumpLine(data + offset, std::min(kDumpBytesPerLine, data_length - offset));
    record += kLineEnd;
  }
}

// The path of "pxrd.log", fixed at the first record since the library was
// loaded.
std::string LogPath() { return LoadedLogPath(kLogFileName); }

// Appends the record to the log in one write, so that it stays whole even
// beside writers that do not hold the log mutex. A writer that holds it
// also takes back a record that a full disk cut short, so that the next
// record does not begin in the middle of a line of this one. False when
// the file cannot be opened. A link at the log's name is refused rather
// than followed: the record is written into the queue manager's own file
// or not at all.
bool AppendToLog(const std::string& path, const std::string& record, bool holds_log_mutex) {
  os::TextLog log;
  if (!log.Open(path, /*append=*/true, os::TextLogOptions{.follow_link = false}).ok()) return false;
  if (holds_log_mutex) {
    log.WriteWhole(record);
  } else {
    log.Write(record);
  }
  log.Close();
  return true;
}

}  // namespace

std::string FormatLogTime(const os::CalendarTime& t) {
  // The seconds take three digits: that is the logs' format.
  char time[96];
  std::snprintf(time, sizeof time, "%4.4i/%2.2i/%2.2i %2.2i:%2.2i:%3.3i", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string text(time);
  text.resize(kTimeLength, ' ');
  return text;
}

std::string FormatDumpLine(const unsigned char* bytes, size_t count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(kDumpLineLength);
  for (size_t i = 0; i < kDumpBytesPerLine; ++i) {
    if (i % 4 == 0) line += ' ';
    if (i < count) {
      line += kHex[bytes[i] >> 4];
      line += kHex[bytes[i] & 0x0F];
    } else {
      line += "..";
    }
  }
  line += " *";
  for (size_t i = 0; i < kDumpBytesPerLine; ++i) {
    const unsigned char c = i < count ? bytes[i] : ' ';
    line += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
  }
  line += '*';
  return line;
}

// The application library, which ykcommon does not link: looked up by
// name when first needed.
using ObtainQMDetailsFunction = decltype(&lpiObtainQMDetails);

bool QueueManagerDirectory(const char* qmgr_name, std::string& directory) {
  static std::mutex lock;
  static os::Library application;
  std::lock_guard guard(lock);
  if (!application) application = os::Library::Load("ykapi");
  const auto obtain = application ? reinterpret_cast<ObtainQMDetailsFunction>(
                                        application.Symbol("lpiObtainQMDetails"))
                                  : nullptr;
  if (obtain == nullptr) return false;
  char buffer[512] = {};
  if (obtain(0, qmgr_name, 0, buffer) != 0) return false;
  buffer[sizeof buffer - 1] = '\0';
  directory = buffer;
  return !directory.empty();
}

std::string DefaultLogDirectory() {
  std::string directory;
  if (!QueueManagerDirectory(nullptr, directory)) {
    directory = LoadCommonServices() && CSCtrl != nullptr ? std::string(DirectoryText(CSCtrl->DataDir)) : ".";
  }
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) {
    directory.pop_back();
  }
  return directory;
}

}  // namespace yk::common

namespace common = yk::common;

extern "C" {

uint32_t xcsPXRD(uint16_t component, uint16_t function, uint32_t probe, uint32_t returnCode,
                 MessageInserts inserts, DumpBlock* dump, uint32_t, uint32_t) {
  // Each record carries the time of the thread that writes it.
  const yk::os::CalendarTime now = yk::os::LocalTime(yk::os::Now());
  std::string record = common::FormatBlock(now, component, function, probe, returnCode, inserts);
  if (dump != nullptr) common::AppendDump(record, *dump);

  const std::string path = common::LogPath();
  yk::os::Mutex* mutex = common::LogMutex();
  bool locked = false;
  if (mutex != nullptr) {
    locked = yk::os::Succeeded(mutex->Wait(common::kLogMutexWaitMs));
    if (!locked) {
      common::trace::Line(kTracePointGeneral, "RC WaitForSingleObject(hLogMutex) %li",
                        static_cast<long>(yk::os::LastSyncError()));
    }
  }
  if (!common::AppendToLog(path, record, locked)) {
    common::trace::Line(kTracePointGeneral, "Unable to open %s", path.c_str());
  }
  if (locked) mutex->Release();

  common::trace::Line(kTracePointGeneral, "PXRD Component: %i, Function: %i, Probe ID: %li",
                    static_cast<int>(component), static_cast<int>(function),
                    static_cast<long>(static_cast<int32_t>(probe)));
  common::trace::Line(kTracePointGeneral, "rc: 0x%8.8lX rc1: 0x%8.8lX rc2: 0x%8.8lX",
                    static_cast<unsigned long>(returnCode),
                    static_cast<unsigned long>(inserts.Insert1),
                    static_cast<unsigned long>(inserts.Insert2));
  for (const char* text : {inserts.Text1, inserts.Text2, inserts.Text3}) {
    if (text != nullptr && *text != '\0') common::trace::Line(kTracePointGeneral, "%s", text);
  }
  std::free(dump);
  return 0;
}

uint32_t xcsBuildDumpPtr(DumpBlock** block, uint32_t, const char* title, const void* data,
                         uint16_t length) {
  if (title == nullptr) title = "";
  const size_t title_length = std::strlen(title);
  const size_t total = sizeof(uint32_t) + title_length + 1 + length;
  common::trace::Line(kTracePointMemory, "XCSS - alloc Mover memory (l=%ld)",
                    static_cast<long>(total));
  if (rrxTraceHandle != 0) {
    char line[32];
    std::snprintf(line, sizeof line, "malloc 0x%8.8lx", static_cast<unsigned long>(total));
    xtr_text(line);
  }
  auto* bytes = static_cast<unsigned char*>(std::malloc(total));
  *block = reinterpret_cast<DumpBlock*>(bytes);
  if (bytes == nullptr) {
    common::trace::Line(kTracePointMemory, "XCSS - Mover alloc failed, (p=0)");
    return xecF_E_FAIL;
  }
  common::trace::Line(kTracePointMemory, "XCSS - Mover memory allocated (p=%8.8lx)",
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)));
  const auto total32 = static_cast<uint32_t>(total);
  std::memcpy(bytes, &total32, sizeof total32);
  std::memcpy(bytes + sizeof total32, title, title_length + 1);
  unsigned char* target = bytes + sizeof total32 + title_length + 1;
  if (data != nullptr) {
    std::memcpy(target, data, length);
  } else {
    std::memset(target, 0, length);
  }
  return 0;
}

}  // extern "C"
