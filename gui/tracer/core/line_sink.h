// The line sink: where every line of the viewer goes once the trace filter
// passed it - trace lines, the viewer's own notices, markers and lines read
// back from an old log. It writes lines (batched by "LogFrequency") to the
// current log file, changes flip-flop files when one is full, and posts
// each line to the list through the host.
//
// Log files: the initial file ("zyktracw.log" in the data directory, or the
// file named on the command line) and, for flip-flop logs, "zyktrcaw.log"
// and "zyktrcbw.log" in the data directory, taken in turn each time the
// current one reaches "FileMax" x 102400 bytes. Every log starts with a
// five-line header whose first line carries the type letter and a sequence
// number. With "EraseFile" 0 the logs of the last run are read back at
// start, oldest first, and writing goes on in the newest.
//
// Failures never stop collection and never open a box: a log that cannot
// be written gives one line in the list (again only after a write has
// succeeded in between) and its lines are dropped. A file at a log path
// that is not a trace log is never written, emptied or deleted: one line
// says so and the run traces to the list only.
//
// One thread (the GUI thread) uses a sink. The host outlives it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gui/tracer/core/collector_host.h"
#include "gui/tracer/core/log_file.h"
#include "gui/tracer/core/processes.h"
#include "gui/tracer/core/settings.h"

namespace yk::tracer {

inline constexpr char kInitialLogName[] = "zyktracw.log";
inline constexpr char kFlipLogNameA[] = "zyktrcaw.log";
inline constexpr char kFlipLogNameB[] = "zyktrcbw.log";

// Where the logs go and what their headers say about the viewer.
struct LogPlaces {
  std::string data_dir;          // ends with '/'
  std::string command_line_log;  // the log file given on the command line, or empty
  std::string program_path;      // the viewer's own program
  uint32_t pid = 0;              // the viewer's own process id
};

// The data directory of the installation ("DataDir" of the product key,
// "./" when missing or leading outside the installation), ending with '/'.
std::string DataDirectory();

class LineSink {
 public:
  LineSink(TracerSettings& settings, ProcessRegistry& processes, CollectorHost& host,
           LogPlaces places);
  // Writes out the lines still buffered.
  ~LineSink();
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  // The log start-up, once the settings are loaded: chooses the initial
  // file and either erases the old logs or prepares to read them back.
  void StartLog();
  // Empties the list; then writes a header unless a log is being read back.
  // Notices of the log start-up are shown after the first clear.
  void ClearList();

  // A line that passed the trace filter: to the log (unless reading back)
  // and to the list, with the trace name, thread and process of its item.
  void EmitLine(std::string text, uint32_t tid = 0, std::string name = {},
                ProcessRef process = nullptr);
  // A notice for the list only.
  void PostOnly(std::string text);

  // True while the logs of the last run are read back; the mailbox waits.
  bool rereading() const { return rereading_; }
  // Reads back the next lines (at most 20) of the old logs.
  void ReadLogLines();

  // Writes out the buffered lines now.
  void Flush();

  // Commands of the frame.
  void ToggleTraceToFile();
  // Deletes the current log and starts again in the initial file. False,
  // with a text for the user, when it could not be deleted.
  bool EraseLogNow(std::string* why);
  void AppendMarker();
  // The log type changed to continuous (after "FileType" became 1) or to
  // flip-flop (after it became 4).
  void FlipToContinuous();
  void ContinuousToFlip();

  // The status panes: "[C] zyktracw.log  1.50K", and the record counts.
  std::string LogStatusText() const;
  std::string RecordStatusText(int64_t mouse_line, size_t line_count) const;

  const std::string& log_path() const { return log_path_; }
  const std::string& log_name() const { return log_name_; }
  uint64_t lines_written() const { return lines_written_; }
  uint64_t bytes_written() const { return bytes_written_; }
  // Lines go to a file: "TraceToFile" is on and no foreign file was met.
  bool tracing_to_file() const { return settings_.trace_to_file && !refused_; }

 private:
  void SetInitialLog();
  void SwitchLogFile(bool reset);
  // The five lines of a log header; each call takes the next sequence number.
  std::vector<std::string> HeaderLines();
  void WriteLogHeader(bool to_file);
  void WriteOut();
  // Deletes a log file on a change of file; false when it is not a trace log
  // or could not be deleted (a line says which).
  void DeleteLog(const std::string& path);
  void Refuse(const std::string& path);
  void FinishFile();
  void ParseLogLine(const std::string& line);
  void ResetCounters();

  TracerSettings& settings_;
  ProcessRegistry& processes_;
  CollectorHost& host_;
  LogPlaces places_;

  std::string log_path_;
  std::string log_name_;
  int flip_index_ = 0;  // 0 initial file, 1 file a, 2 file b
  uint64_t lines_written_ = 0;
  uint64_t bytes_written_ = 0;
  int64_t log_sequence_ = 0;
  bool rereading_ = false;
  bool header_to_list_only_ = false;
  std::vector<std::string> buffer_;
  os::FileIdentity ours_;   // the file this viewer wrote last
  bool refused_ = false;    // a foreign file was met at a log path: no file this run
  bool write_failed_ = false;
  LogReader reader_;
  std::map<uint32_t, std::string> opened_names_;
  bool list_ready_ = false;  // the list was cleared once
  std::vector<std::string> early_notices_;  // handle -> trace name, while reading back
};

}  // namespace yk::tracer
