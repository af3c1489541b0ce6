/*
 * Carries lines to the list and, while tracing to a file, through a buffer to the log; it also
 * reads an old log back into the list. StartLog settles the path and the next header number and
 * whether an old log is to be read; ClearList then makes the list ready and writes the header
 * unless reading is due. ReadLogLines works in batches until FinishFile finds no further file.
 * While rereading_ is set, new lines reach the list only. The line and byte counters follow the
 * current file, and in flip-flop mode the byte count triggers the change of file.
 */
#include "gui/tracer/core/line_sink.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "gui/tracer/core/line_format.h"
#include "lib/os/clock.h"
#include "lib/os/registry.h"
#include "yk/ykproduct.h"

namespace yk::tracer {
namespace {

// Lines read back per idle pass, so the window stays responsive.
constexpr int kRereadBatch = 20;
// The header's first line: letter and number, padded to this width.
constexpr size_t kHeaderColumns = 17;
constexpr char kReleaseFile[] = "/proc/sys/kernel/osrelease";

std::string Notice(const char* what, const std::string& path) {
  return std::string(kNoticeMargin) + what + path;
}

// The running kernel's release, for the header's system line.
std::string SystemRelease() {
  std::unique_ptr<os::File> file;
  if (!os::RealFileSystem().Open(kReleaseFile, os::OpenMode::kRead, os::AccessHint::kNormal, &file)
           .ok()) {
    return "unknown";
  }
  char text[128] = {};
  size_t done = 0;
  file->Read(0, text, sizeof text - 1, &done);
  std::string release(text, done);
  // The kernel ends this text with a newline, which MaskControls would show as '.' in the header.
  while (!release.empty() && std::isspace(static_cast<unsigned char>(release.back()))) {
    release.pop_back();
  }
  return release.empty() ? "unknown" : release;
}

std::string LocalDateText() {
  const os::CalendarTime now = os::LocalTime(os::Now());
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0. strftime does not work out the weekday from
  // the date, so tm_wday must be set for "%A".
  tm.tm_year = now.year - 1900;
  tm.tm_mon = now.month - 1;
  tm.tm_mday = now.day;
  tm.tm_wday = now.day_of_week;
  tm.tm_hour = now.hour;
  tm.tm_min = now.minute;
  tm.tm_sec = now.second;
  char text[128];
  const size_t length = std::strftime(text, sizeof text, "%A %d %B %Y, %X", &tm);
  return std::string(text, length);
}

// The text between the first pair of double quotes, at most 35 characters.
std::string QuotedName(const std::string& line) {
  const size_t open = line.find('"');
  if (open == std::string::npos) return {};
  const size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return {};
  return line.substr(open + 1, std::min<size_t>(close - open - 1, trace::kTraceNameSize - 1));
}

// The position after the blank run that follows the token at `from`.
size_t NextField(const std::string& line, size_t from) {
  size_t pos = line.find(' ', from);
  // A token that ends the line gives the line's size, so callers compare the result with the size
  // before reading there.
  if (pos == std::string::npos) return line.size();
  while (pos < line.size() && line[pos] == ' ') ++pos;
  return pos;
}

}  // namespace

// File names are appended straight to the result, so it has to end in '/'.
std::string DataDirectory() {
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
  std::string dir = key ? key.QueryStoredPath("DataDir").value_or("") : "";
  if (dir.empty()) return "./";
  if (dir.back() != '/') dir += '/';
  return dir;
}

LineSink::LineSink(TracerSettings& settings, ProcessRegistry& processes, CollectorHost& host,
                   LogPlaces places)
    : settings_(settings), processes_(processes), host_(host), places_(std::move(places)) {
  SetInitialLog();
}

// Writing out can post a notice through host_, so the host must outlive the sink.
LineSink::~LineSink() { WriteOut(); }

void LineSink::SetInitialLog() {
  // Index 0 stands for the initial log; 1 and 2 are the flip files A and B.
  flip_index_ = 0;
  log_path_ = places_.command_line_log.empty() ? places_.data_dir + kInitialLogName
                                                : places_.command_line_log;
  // For a path without '/' the search gives npos, and npos + 1 wraps to 0, so the whole path
  // becomes the name.
  log_name_ = places_.command_line_log.empty()
                  ? kInitialLogName
                  : log_path_.substr(log_path_.find_last_of('/') + 1);
}

void LineSink::ResetCounters() {
  lines_written_ = 0;
  bytes_written_ = 0;
}

// With erasing off, the header of the existing log decides. A missing or empty file starts a new
// log, a foreign one is refused, and a trace log of the current file type is read back.
void LineSink::StartLog() {
  SetInitialLog();
  ResetCounters();
  log_sequence_ = 0;
  rereading_ = !settings_.erase_file;
  bool erase = settings_.erase_file;
  if (!settings_.erase_file) {
    bool trace_log = false;
    const std::optional<LogHeader> header = ReadLogHeader(log_path_, &trace_log);
    if (!header) {
      rereading_ = false;  // nothing there (or empty): nothing to read, nothing to erase
    } else if (!trace_log) {
      rereading_ = false;
      Refuse(log_path_);
    } else {
      // Header numbers go on from the old log: after number 4 the next header is 5.
      log_sequence_ = header->number + 1;
      // A log of the other type, such as an 'F' log in continuous mode, is not continued: it is
      // erased and numbering starts again at 0.
      if ((settings_.file_type == kFileContinuous && header->letter != 'C') ||
          (settings_.file_type == kFileFlipFlop && header->letter != 'F')) {
        rereading_ = false;
        log_sequence_ = 0;
        erase = true;
      }
    }
  }
  // The flip files go too. With numbering back at 0, a leftover file numbered 7 would look newer
  // to FinishFile in a later read-back.
  if (erase) {
    DeleteLog(places_.data_dir + kFlipLogNameB);
    DeleteLog(places_.data_dir + kFlipLogNameA);
    DeleteLog(log_path_);
  }
}

// The clear is posted before the early notices, or it would wipe them. During a read-back the
// header is left out, since FinishFile writes it at the end.
void LineSink::ClearList() {
  host_.PostClear();
  list_ready_ = true;
  for (std::string& notice : early_notices_) PostOnly(std::move(notice));
  early_notices_.clear();
  if (!rereading_) WriteLogHeader(true);
}

void LineSink::EmitLine(std::string text, uint32_t tid, std::string name, ProcessRef process) {
  // Cutting and masking come before the counting, so the byte counter matches the text that goes
  // into the buffer.
  CutLine(text);
  MaskControls(text);
  // The limit is tested before the line is buffered, so the line that finds the file full goes
  // into the next file, after its header.
  if (settings_.file_type == kFileFlipFlop && !rereading_ &&
      bytes_written_ >= settings_.file_max * kFlipUnitBytes) {
    SwitchLogFile(false);
    PostOnly("");
    PostOnly(Notice("Trace log file is ", log_path_));
  }
  if (tracing_to_file() && !rereading_ && !header_to_list_only_) {
    buffer_.push_back(text);
    // The counters follow the bytes the file holds: the line and its newline.
    ++lines_written_;
    bytes_written_ += text.size() + 1;
    // A log_frequency of 1 writes every line at once; larger values collect that many lines first.
    if (buffer_.size() >= settings_.log_frequency) WriteOut();
  }
  host_.PostLine(TraceLine{std::move(text), std::move(name), tid, std::move(process)});
}

// For notices about the log itself. They bypass the buffer, so a failed write can report itself
// without causing another write through EmitLine.
void LineSink::PostOnly(std::string text) {
  CutLine(text);
  if (!list_ready_) {
    // Said before the list first shows anything (the log start-up): kept
    // for the list, which is cleared once as it is made.
    early_notices_.push_back(std::move(text));
    return;
  }
  host_.PostLine(TraceLine{std::move(text), {}, 0, nullptr});
}

void LineSink::Flush() { WriteOut(); }

void LineSink::WriteOut() {
  // With nothing buffered the log is not touched, so a flush alone creates no file.
  if (buffer_.empty()) return;
  os::FileStatus status;
  bool ended = false;
  // A log deleted while the viewer runs is made again with a header of its
  // own; the counters start again with what the new file holds.
  auto header = [this] {
    std::vector<std::string> lines = HeaderLines();
    // Counts the header and the lines about to follow it: 5 header lines and 3 buffered ones make
    // 8.
    lines_written_ = lines.size() + buffer_.size();
    bytes_written_ = 0;
    // These lines do not pass through EmitLine, so they are cut and masked here.
    for (std::string& line : lines) {
      CutLine(line);
      MaskControls(line);
      bytes_written_ += line.size() + 1;
    }
    for (const std::string& line : buffer_) bytes_written_ += line.size() + 1;
    return lines;
  };
  const LogWrite result = AppendLogLines(log_path_, buffer_, &ours_, &status, &ended, header);
  // Cleared whatever the result: lines of a failed write are not tried again, and the buffer
  // cannot grow while the log stays unwritable.
  buffer_.clear();
  switch (result) {
    case LogWrite::Written:
      write_failed_ = false;
      // The newline that ended a cut-short last line is in the file too.
      if (ended) ++bytes_written_;
      break;
    case LogWrite::Foreign:
      Refuse(log_path_);
      break;
    case LogWrite::Failed:
      // One notice per run of failures; the next successful write arms it again.
      if (!write_failed_) {
        write_failed_ = true;
        PostOnly(Notice("Can't write to log file ", log_path_) + ": " +
                 os::DescribeFileStatus(status));
      }
      break;
  }
}

// Only the first refusal is shown, since refused_ stays set; later ones just empty the buffer.
void LineSink::Refuse(const std::string& path) {
  buffer_.clear();
  if (refused_) return;
  refused_ = true;
  PostOnly(Notice("Not tracing to file: ", path) +
           " is not a trace log and is left as it is");
}

// A missing file counts as deleted, so callers need not check whether the log exists.
void LineSink::DeleteLog(const std::string& path) {
  os::FileStatus status;
  switch (RemoveLogFile(path, ours_, &status)) {
    case LogRemove::Removed:
    case LogRemove::Missing:
      break;
    case LogRemove::Foreign:
      Refuse(path);
      break;
    case LogRemove::Failed:
      PostOnly(Notice("Can't delete log file ", path) + ": " + os::DescribeFileStatus(status));
      break;
  }
}

void LineSink::SwitchLogFile(bool reset) {
  // Must come before log_path_ changes, or lines of the old file would end up in the new one.
  WriteOut();
  if (settings_.file_type == kFileFlipFlop && !reset) {
    // The order is initial log, A, B, A and so on: index 0 or 2 leads to 1, and 1 leads to 2.
    flip_index_ = flip_index_ == 1 ? 2 : 1;
    log_name_ = flip_index_ == 2 ? kFlipLogNameB : kFlipLogNameA;
    log_path_ = places_.data_dir + log_name_;
    DeleteLog(log_path_);
    // Must precede the header: its lines come back through EmitLine, where the old byte count
    // would trigger another switch.
    ResetCounters();
    WriteLogHeader(true);
  } else if (settings_.file_type == kFileContinuous || reset) {
    // Continuous mode, or a reset, starts over in the initial log with an emptied list; ClearList
    // then writes the new header.
    SetInitialLog();
    DeleteLog(log_path_);
    ResetCounters();
    ClearList();
  }
}

std::vector<std::string> LineSink::HeaderLines() {
  // Every call uses up a number, so call it only for a header that is really shown or written. The
  // leading blank is the place for the letter: number 12 in continuous mode gives "C12", padded to
  // 17 columns.
  std::string first = " " + std::to_string(log_sequence_++);
  if (settings_.file_type == kFileContinuous) first[0] = 'C';
  if (settings_.file_type == kFileFlipFlop) first[0] = 'F';
  if (first.size() < kHeaderColumns) first.resize(kHeaderColumns, ' ');
  const std::string margin(kNoticeMargin);
  return {first + LocalDateText(),
          FormatLine("%sPath %s, PID 0x%8.8x", margin.c_str(), places_.program_path.c_str(), places_.pid),
          margin + kProductNameAndVersion + ", Linux " + SystemRelease(),
          tracing_to_file() ? Notice("Trace log file is ", log_path_) : margin + "Not tracing to log file",
          ""};
}

void LineSink::WriteLogHeader(bool to_file) {
  // EmitLine reads this flag for each header line, so it stays set for the whole loop and is
  // dropped afterwards.
  header_to_list_only_ = !to_file;
  for (std::string& line : HeaderLines()) EmitLine(std::move(line));
  header_to_list_only_ = false;
}

// Reads one batch per call. Whether reader_ is open tells the first call for a file, which posts
// the "Reading" notice, from the later ones.
void LineSink::ReadLogLines() {
  if (!rereading_) return;
  if (!reader_.is_open()) {
    os::FileStatus status;
    if (!reader_.Open(log_path_, &status)) {
      // Sent while rereading_ is still set, so these two lines stay out of the file and the new
      // log begins with its header.
      EmitLine(Notice("Can't open ", log_path_) + " to read");
      EmitLine("");
      // The log went away since the start: the next lines start a new one,
      // header first.
      rereading_ = false;
      opened_names_.clear();
      WriteLogHeader(true);
      return;
    }
    EmitLine(Notice("Reading ", log_path_) + ":");
    EmitLine("");
  }
  std::string line;
  uint64_t bytes = 0;
  for (int i = 0; i < kRereadBatch; ++i) {
    const LogReader::Result result = reader_.Next(&line, &bytes);
    if (result == LogReader::Result::Line) {
      // Old lines count as well, so the size limit and the status text go on from what the file
      // already holds.
      ++lines_written_;
      bytes_written_ += bytes;
      ParseLogLine(line);
      continue;
    }
    EmitLine("");
    EmitLine(Notice(result == LogReader::Result::Error ? "Can't read " : "EOF on ", log_path_));
    EmitLine("");
    // Closed before FinishFile, which may choose another file; the next call then finds the reader
    // closed and opens that one.
    reader_.Close();
    FinishFile();
    return;
  }
}

void LineSink::FinishFile() {
  if (settings_.file_type == kFileFlipFlop) {
    // The next flip file to read is the oldest one newer than the file just
    // read; each counts by its own header.
    int next = 0;
    int64_t next_number = 0;
    for (int index = 1; index <= 2; ++index) {
      bool trace_log = false;
      const std::optional<LogHeader> header =
          ReadLogHeader(places_.data_dir + (index == 1 ? kFlipLogNameA : kFlipLogNameB), &trace_log);
      // log_sequence_ is one above the file just read, so files already read drop out. After
      // number 4, flip files 5 and 6 are read in that order, and then neither qualifies.
      if (!header || !trace_log || header->letter != 'F' || header->number < log_sequence_) continue;
      if (next == 0 || header->number < next_number) {
        next = index;
        next_number = header->number;
      }
    }
    if (next != 0) {
      flip_index_ = next;
      log_name_ = next == 1 ? kFlipLogNameA : kFlipLogNameB;
      log_path_ = places_.data_dir + log_name_;
      log_sequence_ = next_number + 1;
      // The counters describe one file, so after the last one they hold that file's size, from
      // which writing continues.
      ResetCounters();
      return;
    }
  }
  rereading_ = false;
  opened_names_.clear();
  // In flip-flop mode the last file read goes on being filled, so the header is for the list only.
  // rereading_ has to be off by now, or EmitLine would keep the header out of the file in
  // continuous mode too.
  WriteLogHeader(settings_.file_type != kFileFlipFlop);
}

// Recovers from an old line's text the process, thread and trace name that a live line carries
// beside it. The line is posted directly, because EmitLine could write it to the log a second
// time.
void LineSink::ParseLogLine(const std::string& line) {
  uint32_t tid = 0;
  std::string name;
  ProcessRef process;
  if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
    size_t pos = NextField(line, 0);
    unsigned long process_seq = 0;
    unsigned long thread_seq = 0;
    // The columns hold sequence numbers, not system ids: "3/7" looks up process 3 and its thread
    // 7. An unknown number leaves the process null or the tid 0, and the line is still shown.
    if (std::sscanf(line.c_str() + pos, "%lu/%lu", &process_seq, &thread_seq) >= 1) {
      process = processes_.FindBySeq(static_cast<uint32_t>(process_seq));
      if (process != nullptr) {
        if (TracedThread* thread = process->FindThreadBySeq(static_cast<uint32_t>(thread_seq))) {
          tid = thread->tid;
        }
      }
    }
    pos = NextField(line, pos);
    unsigned long handle = 0;
    if (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) {
      // A digit here means a trace handle; any other text is taken as the trace's own name, up to
      // the next blank.
      std::sscanf(line.c_str() + pos, "%lu", &handle);
    } else if (pos < line.size()) {
      char field[trace::kTraceNameSize] = {};
      std::sscanf(line.c_str() + pos, "%35s", field);
      name = field;
    }
    // An "opened" line ties the handle to its quoted name for the lines after it. When the handle
    // is opened again under another name, the newer name replaces the old one.
    if (line.find("opened") != std::string::npos) {
      opened_names_[static_cast<uint32_t>(handle)] = QuotedName(line);
    } else if (name.empty()) {
      auto known = opened_names_.find(static_cast<uint32_t>(handle));
      if (known != opened_names_.end()) name = known->second;
    }
  } else if (!line.empty() && line[0] != '#') {
    const size_t pos = line.find("New ");
    if (pos != std::string::npos) {
      const bool is_process = line.compare(pos + 4, 4, "PID ") == 0;
      const bool is_thread = line.compare(pos + 4, 4, "TID ") == 0;
      unsigned int id = 0;
      unsigned long number = 0;
      char program[trace::kTraceModuleSize] = {};
      // "New PID 1a2b: 3, prog" gives id 0x1a2b, number 3 and program "prog". The id is
      // hexadecimal, the number decimal, and "New PID " takes up the 8 skipped characters.
      const int fields =
          std::sscanf(line.c_str() + pos + 8, "%x: %lu, %63s", &id, &number, program);
      if (is_process && fields >= 2) {
        processes_.AddRereadProcess(id, static_cast<uint32_t>(number), program);
      } else if (is_thread && fields >= 2) {
        // The owner is looked up by program text, so a thread line counts only after its process
        // has been registered.
        if (ProcessRef owner = processes_.FindByProgram(program)) {
          processes_.AddRereadThread(*owner, id, static_cast<uint32_t>(number));
        }
      }
    }
  }
  host_.PostLine(TraceLine{line, std::move(name), tid, std::move(process)});
}

void LineSink::ToggleTraceToFile() {
  settings_.trace_to_file = !settings_.trace_to_file;
  if (settings_.trace_to_file) {
    // A log that starts now starts with its header, so that it is known as
    // a trace log when it is erased or read back later.
    std::unique_ptr<os::File> file;
    uint64_t size = 0;
    // Fresh means that the file cannot be opened or is empty. If its size cannot be read it counts
    // as not fresh, and no header is added.
    const bool fresh =
        !os::OpenRegularFileNoLink(log_path_, os::OpenMode::kRead, &file).ok() ||
        (file->Size(&size).ok() && size == 0);
    if (fresh && !rereading_ && !refused_) WriteLogHeader(true);
    EmitLine(refused_ ? Notice("Not tracing to file: ", log_path_) + " is not a trace log"
                      : Notice("Tracing to file ", log_path_));
  } else {
    // Lines buffered while tracing was on belong in the file; without this they would stay in the
    // buffer until some later write.
    WriteOut();
    EmitLine(std::string(kNoticeMargin) + "Not tracing to log file");
  }
  StoreSetting("TraceToFile", settings_.trace_to_file ? 1u : 0u);
}

bool LineSink::EraseLogNow(std::string* why) {
  // The buffered lines belong to the file being erased.
  buffer_.clear();
  os::FileStatus status;
  switch (RemoveLogFile(log_path_, ours_, &status)) {
    case LogRemove::Removed:
    case LogRemove::Missing:
      // The buffer is empty by now, so the WriteOut inside SwitchLogFile cannot bring back the
      // erased file. Flip-flop mode asks for a reset, which returns to the initial log instead of
      // flipping to the next file.
      SwitchLogFile(settings_.file_type == kFileFlipFlop);
      return true;
    case LogRemove::Foreign:
      *why = log_path_ + " is not a trace log; it was not deleted.";
      return false;
    case LogRemove::Failed:
      *why = "Can't delete " + log_path_ + ": " + os::DescribeFileStatus(status);
      return false;
  }
  return false;
}

void LineSink::AppendMarker() { EmitLine(settings_.marker_text); }

// Expects file_type to be kFileContinuous already; with kFileFlipFlop still set, this call would
// just flip to the other file.
void LineSink::FlipToContinuous() { SwitchLogFile(false); }

// Does not use SwitchLogFile(false), which in flip-flop mode would go straight to a flip file. The
// log starts in the initial file, and the first flip then leads to A.
void LineSink::ContinuousToFlip() {
  WriteOut();
  SetInitialLog();
  DeleteLog(log_path_);
  ResetCounters();
  ClearList();
}

std::string LineSink::LogStatusText() const {
  char size[32];
  // The size includes lines still in the buffer: 1536 bytes show as "1.50K".
  std::snprintf(size, sizeof size, "%.2fK", static_cast<double>(bytes_written_) / 1024.0);
  return std::string("[") + (settings_.file_type == kFileContinuous ? 'C' : 'F') + "] " +
         log_name_ + "  " + size;
}

std::string LineSink::RecordStatusText(int64_t mouse_line, size_t line_count) const {
  // The mouse line counts from 0, so -1 shows as record 0. The number in brackets counts the log's
  // lines and can differ from the list's.
  return FormatLine("Record:%5lld:%5zu[%5llu]", static_cast<long long>(mouse_line + 1),
                    line_count, static_cast<unsigned long long>(lines_written_));
}

}  // namespace yk::tracer
