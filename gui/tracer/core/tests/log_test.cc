// The log files: batched writing, flip-flop files and their headers, reading
// the logs of the last run back, and the files a log path may not touch.
// The line sink is driven directly; its lines land in a plain store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/tracer/core/line_format.h"
#include "gui/tracer/core/line_sink.h"
#include "gui/tracer/core/log_file.h"
#include "gui/tracer/core/tests/headless_viewer.h"
#include "lib/os/process.h"
#include "testing/yk_testing.h"

namespace yk::tracer {
namespace {

namespace fs = std::filesystem;
using testing::Containing;
using testing::StoreHost;

// Reads the whole file in binary, so byte-for-byte comparisons hold. A file that can't be opened
// gives "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits at line feeds and drops them. A last line without a line feed still counts, and a missing
// file gives no lines, so a count alone doesn't tell a missing file from an empty one.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Replaces what the file held. The stream closes on return, so a run started on the next line sees
// the full text.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// One viewer run of the sink: started as the program starts it, ended as
// it ends (buffered lines written out).
class SinkRun {
 public:
  // Takes its own copy of the settings, because the host and the sink are handed settings_ itself
  // and a caller may pass a temporary. The constructor reads old logs back to their end before it
  // returns, so a test can look at Texts() and log_name() at once.
  SinkRun(const TracerSettings& settings, LogPlaces places) : settings_(settings), host_(settings_) {
    sink_ = std::make_unique<LineSink>(settings_, processes_, host_, std::move(places));
    sink_->StartLog();
    sink_->ClearList();
    while (sink_->rereading()) sink_->ReadLogLines();
  }
  LineSink& sink() { return *sink_; }
  StoreHost& host() { return host_; }
  std::vector<std::string> Texts() { return host_.Texts(); }
  // Emits `count` lines of `length` characters ("<n>xxxx...").
  void Emit(int count, size_t length = 99) {
    // The number and a blank are padded to `length`, so with the default of 99 a line takes 100
    // bytes in the file with its line feed. The size sums in the flip-flop tests depend on this.
    for (int i = 0; i < count; ++i) {
      std::string line = std::to_string(next_++) + " ";
      line.resize(length, 'x');
      sink_->EmitLine(line);
    }
  }

 private:
  TracerSettings settings_;
  ProcessRegistry processes_;
  StoreHost host_;
  // Declared after the settings, registry and host it was built with, so it is destroyed before
  // them and they still exist while the last buffered lines go out.
  std::unique_ptr<LineSink> sink_;
  // Runs on across Emit() calls, so the number that starts a line tells which call made it: after
  // Emit(10), Emit(3) begins with "10 ".
  int next_ = 0;
};

// Gives a test a data directory inside its own installation, and a fixed program path and pid so
// that the header's text can be compared exactly.
class LogTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    // Ends in a slash because the log names are appended to it directly.
    data_ = home() + "/data/";
    fs::create_directories(data_);
    places_.data_dir = data_;
    places_.program_path = "/opt/yk/yktracer";
    // Shown in the header as eight hex digits, 0x00001234.
    places_.pid = 0x1234;
  }
  std::string Initial() const { return data_ + "zyktracw.log"; }
  std::string FlipA() const { return data_ + "zyktrcaw.log"; }
  std::string FlipB() const { return data_ + "zyktrcbw.log"; }

  // One run with default settings that emits `lines` (to the initial log).
  void EmitInOneRun(const std::vector<std::string>& lines) const {
    // The run ends with this function, which writes out its buffer, so the log is complete when
    // the caller starts the next run.
    SinkRun run(TracerSettings{}, places_);
    for (const std::string& line : lines) run.sink().EmitLine(line);
  }

  // Settings for a log that changes files. With a file_max of 1 a file counts as full at 102400
  // bytes, about a thousand lines from Emit(). `erase` false makes the run read the old files back
  // and write on.
  TracerSettings FlipFlop(bool erase) const {
    TracerSettings settings;
    settings.file_type = kFileFlipFlop;
    settings.file_max = 1;
    settings.erase_file = erase;
    settings.fixed_lines = false;
    return settings;
  }

  std::string data_;
  LogPlaces places_;
};

TEST_F(LogTest, TheHeaderStartsEveryLog) {
  SinkRun run(TracerSettings{}, places_);
  run.sink().Flush();
  const std::vector<std::string> lines = FileLines(Initial());
  // Four lines of text and an empty one. Other tests build on this 5: the first emitted line of a
  // new log is at index 5.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].starts_with("C0               ")) << lines[0];
  // The type letter, the number and the blanks fill 17 columns, the same width as the margin of
  // the lines below. Something must follow them.
  EXPECT_GT(lines[0].size(), 17u);
  EXPECT_EQ(lines[1], std::string(17, ' ') + "Path /opt/yk/yktracer, PID 0x00001234");
  EXPECT_TRUE(lines[2].starts_with(std::string(17, ' ') + "Yarkon for Linux 2.1, Linux ")) << lines[2];
  EXPECT_EQ(lines[3], std::string(17, ' ') + "Trace log file is " + Initial());
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(run.Texts(), lines);
  EXPECT_TRUE(StartsLikeTraceLog(ReadFile(Initial())));
}

// A log deleted (or moved away) while the viewer runs is made again with a
// header, so the next run knows it as a trace log and erases it instead of
// refusing to write at all.
TEST_F(LogTest, ALogDeletedWhileTheViewerRunsIsMadeAgainWithAHeader) {
  // Covers a log written line by line and one written in batches. With 10, the header and ten
  // lines make 15, so five lines are still waiting until Flush() writes them to the old file; none
  // of them may turn up in the new one.
  for (const uint32_t frequency : {1u, 10u}) {
    SCOPED_TRACE(frequency);
    TracerSettings settings;
    settings.log_frequency = frequency;
    {
      SinkRun run(settings, places_);
      run.Emit(10);
      run.sink().Flush();
      fs::remove(Initial());
      run.Emit(3);
      run.sink().Flush();
      const std::vector<std::string> lines = FileLines(Initial());
      ASSERT_EQ(lines.size(), 8u);
      // The header made in mid-run takes the next number, 1, after the run's first header, 0. With
      // five header lines and three emitted ones the file has eight lines.
      EXPECT_TRUE(lines[0].starts_with("C1 ")) << lines[0];
      EXPECT_TRUE(StartsLikeTraceLog(ReadFile(Initial())));
      EXPECT_TRUE(lines[5].starts_with("10 ")) << lines[5];
      // The count starts again with the new file. If it still held the deleted file's bytes, a
      // size limit would be reached too early.
      EXPECT_EQ(run.sink().bytes_written(), fs::file_size(Initial()));
    }
    // These settings erase the old log, so the new one has just its header, numbered from 0 again.
    // An old log that wasn't recognized would have been left alone with a message instead.
    SinkRun next(settings, places_);
    next.sink().Flush();
    EXPECT_TRUE(Containing(next.Texts(), "not a trace log").empty());
    const std::vector<std::string> lines = FileLines(Initial());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("C0 ")) << lines[0];
  }
}

TEST_F(LogTest, LogFrequencyTenGrowsTheFileTenLinesAtATime) {
  TracerSettings settings;
  settings.log_frequency = 10;
  SinkRun run(settings, places_);
  EXPECT_FALSE(fs::exists(Initial()));  // the header waits in the buffer
  for (int i = 1; i <= 25; ++i) {
    run.Emit(1);
    const size_t lines = fs::exists(Initial()) ? FileLines(Initial()).size() : 0;
    EXPECT_EQ(lines, (5 + i) / 10 * 10u) << "after line " << i;
  }
  EXPECT_EQ(run.sink().lines_written(), 30u);
  // 5 + 25 lines are exactly three batches, so this finds nothing left to write.
  run.sink().Flush();
  EXPECT_EQ(FileLines(Initial()).size(), 30u);
}

TEST_F(LogTest, AFullFlipFlopFileMovesToTheNextWithItsOwnHeader) {
  SinkRun run(FlipFlop(true), places_);
  // 100 bytes a line with its newline.
  while (run.sink().bytes_written() < 102400) run.Emit(1);
  // Reaching the limit doesn't change files by itself. The full file stays current until another
  // line arrives.
  EXPECT_EQ(run.sink().log_name(), "zyktracw.log");
  EXPECT_EQ(fs::file_size(Initial()), run.sink().bytes_written());
  // Before the last line the file was below 102400 bytes, and that line added 100, so it ends
  // below 102500.
  EXPECT_LT(fs::file_size(Initial()), 102400u + 100);
  EXPECT_FALSE(fs::exists(FlipA()));
  const size_t before = run.Texts().size();
  run.Emit(1);
  EXPECT_EQ(run.sink().log_name(), "zyktrcaw.log");
  const std::vector<std::string> a = FileLines(FlipA());
  // The line that causes the change goes to the new file, after the five header lines, and is not
  // split or lost.
  ASSERT_EQ(a.size(), 6u);
  EXPECT_TRUE(a[0].starts_with("F1               ")) << a[0];
  EXPECT_EQ(a[3], std::string(17, ' ') + "Trace log file is " + FlipA());
  const std::vector<std::string> texts = run.Texts();
  // The list gains the new header (5), an empty line and the file's name (2), and the emitted line
  // (1), in that order.
  ASSERT_EQ(texts.size(), before + 5 + 2 + 1);
  EXPECT_EQ(texts[before + 5], "");
  EXPECT_EQ(texts[before + 6], std::string(17, ' ') + "Trace log file is " + FlipA());
  EXPECT_EQ(a[5], texts.back());
  // The two list-only lines are in no file.
  EXPECT_TRUE(Containing(FileLines(Initial()), "zyktrcaw").empty());
  // This one is the header's own line. A second would mean that the list-only line had reached the
  // file.
  EXPECT_EQ(Containing(a, "zyktrcaw.log").size(), 1u);
}

// Runs a flip-flop log through `flips` changes of file.
void FlipRun(LogTest& test, const TracerSettings& settings, LogPlaces places, int flips) {
  // Emits line by line until the log's name changes, `flips` times. The line that causes a change
  // is already in the new file, so the newest file ends with its header and four lines, far from
  // full.
  SinkRun run(settings, std::move(places));
  for (int i = 0; i < flips; ++i) {
    const std::string before = run.sink().log_name();
    while (run.sink().log_name() == before) run.Emit(1);
  }
  run.Emit(3);
  (void)test;
}

TEST_F(LogTest, ARestartReadsTheFlipFilesOldestFirstAndWritesOnInTheNewest) {
  // The initial log is written once, and after it the two flip files take turns. The third change
  // goes back to zyktrcaw.log and replaces it, which leaves zyktrcbw.log as the older of the two.
  const struct {
    int flips;
    std::vector<std::string> order;  // files read back
    std::string newest;
    std::string next;  // the file the next change moves to
  } kCases[] = {
      {1, {"zyktracw.log", "zyktrcaw.log"}, "zyktrcaw.log", "zyktrcbw.log"},
      {2, {"zyktracw.log", "zyktrcaw.log", "zyktrcbw.log"}, "zyktrcbw.log", "zyktrcaw.log"},
      {3, {"zyktracw.log", "zyktrcbw.log", "zyktrcaw.log"}, "zyktrcaw.log", "zyktrcbw.log"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flips);
    // Files left by the case before would otherwise be read back too and spoil the order.
    fs::remove(Initial());
    fs::remove(FlipA());
    fs::remove(FlipB());
    FlipRun(*this, FlipFlop(true), places_, c.flips);
    const std::string kept_newest = ReadFile(data_ + c.newest);
    const std::string kept_initial = ReadFile(Initial());

    SinkRun again(FlipFlop(false), places_);
    std::vector<std::string> order;
    for (const std::string& line : Containing(again.Texts(), "Reading ")) {
      // Takes the file name from the end of the path; all three names are 12 characters long.
      order.push_back(line.substr(line.find_last_of('/') + 1, 12));
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(again.sink().log_name(), c.newest);
    // Counting goes on from the bytes already in the file, so that it fills up at the same size as
    // if there had been no restart.
    EXPECT_EQ(again.sink().bytes_written(), kept_newest.size());
    // Nothing was written while reading back; the header went to the list only.
    EXPECT_EQ(ReadFile(data_ + c.newest), kept_newest);
    again.Emit(1);
    // Grows by exactly one line of 100 bytes, which shows that no header was put in front of it.
    EXPECT_EQ(ReadFile(data_ + c.newest).size(), kept_newest.size() + 100);
    while (again.sink().log_name() == c.newest) again.Emit(1);
    EXPECT_EQ(again.sink().log_name(), c.next);
    EXPECT_TRUE(ReadFile(data_ + c.newest).starts_with(kept_newest));
    // Going on after a restart must not come back to the initial log either.
    EXPECT_EQ(ReadFile(Initial()), kept_initial);
  }
}

// Reading back rebuilds what the lines refer to by number. In "7/9   3/1", 7 is the process from
// the "New PID" line, 9 the thread from the "New TID" line, and 3 the handle whose "opened" line
// gave the name.
TEST_F(LogTest, ReadBackLinesKeepTheirProcessesAndTraceNames) {
  const std::string margin(17, ' ');
  EmitInOneRun({
      margin + "New PID 0x00000abc: 7, writer",
      margin + "New TID 0x00000def: 9, writer",
      "12:00:00.0  7/9   3/0  Trace handle  3 for \"Traced\" opened:",
      "12:00:00.0  7/9   3/1  a line",
  });
  TracerSettings settings;
  settings.erase_file = false;
  SinkRun again(settings, places_);
  const std::vector<TraceLine> lines = again.host().Lines();
  auto line = std::find_if(lines.begin(), lines.end(), [](const TraceLine& l) { return l.text.ends_with("a line"); });
  ASSERT_NE(line, lines.end());
  EXPECT_EQ(line->name, "Traced");
  EXPECT_EQ(line->tid, 0xdefu);
  ASSERT_NE(line->process, nullptr);
  EXPECT_EQ(line->process->pid, 0xabcu);
  EXPECT_EQ(line->process->program, "writer");
  EXPECT_EQ(Containing(again.Texts(), "EOF on " + Initial()).size(), 1u);
  // Appended after the old lines: a header with the next number.
  const std::vector<std::string> file = FileLines(Initial());
  // The first run left five header lines and four emitted ones, indexes 0 to 8, so the next header
  // starts at index 9.
  EXPECT_TRUE(file[9].starts_with("C1 ")) << file[9];
}

// Number 7 is given out twice, and the later process, 0xa02, gets the line. A "New TID" line names
// its program but no process number, so thread 9 goes to the last process called "second", 0xa03.
TEST_F(LogTest, ReadBackLinesGoToTheLastProcessOfARepeatedNumberOrProgram) {
  const std::string margin(17, ' ');
  EmitInOneRun({
      margin + "New PID 0x00000a01: 7, first",
      margin + "New PID 0x00000a02: 7, second",
      margin + "New PID 0x00000a03: 8, second",
      margin + "New TID 0x00000b01: 9, second",
      "12:00:00.0  7/0   3/1  number seven",
      "12:00:00.0  8/9   3/1  number eight, thread nine",
      "12:00:00.0  6/1   3/1  no such number",
  });
  TracerSettings settings;
  settings.erase_file = false;
  SinkRun again(settings, places_);
  const struct {
    const char* text_end;
    uint32_t pid;  // 0: no process
    uint32_t tid;
  } kCases[] = {
      {"number seven", 0xa02, 0},
      {"number eight, thread nine", 0xa03, 0xb01},
      {"no such number", 0, 0},
  };
  const std::vector<TraceLine> lines = again.host().Lines();
  for (const auto& c : kCases) {
    auto line = std::find_if(lines.begin(), lines.end(),
                             [&](const TraceLine& l) { return l.text.ends_with(c.text_end); });
    ASSERT_NE(line, lines.end()) << c.text_end;
    EXPECT_EQ(line->process != nullptr ? line->process->pid : 0, c.pid) << c.text_end;
    EXPECT_EQ(line->tid, c.tid) << c.text_end;
  }
}

// The old files start with F and this run writes type C. The mismatch overrides erase_file =
// false: nothing is read back, and numbering starts again at C0.
TEST_F(LogTest, AWrongTypeLetterErasesTheLogAndBothFlipFiles) {
  FlipRun(*this, FlipFlop(true), places_, 2);
  ASSERT_TRUE(fs::exists(FlipA()));
  ASSERT_TRUE(fs::exists(FlipB()));
  TracerSettings continuous;
  continuous.erase_file = false;
  SinkRun run(continuous, places_);
  EXPECT_FALSE(fs::exists(FlipA()));
  EXPECT_FALSE(fs::exists(FlipB()));
  EXPECT_TRUE(Containing(run.Texts(), "Reading").empty());
  run.sink().Flush();
  EXPECT_TRUE(FileLines(Initial())[0].starts_with("C0 "));
}

// The file must survive starting, emitting, toggling, an explicit erase and the end of the run,
// whether the settings say to erase or to keep.
TEST_F(LogTest, AFileThatIsNotATraceLogIsLeftByteForByte) {
  const std::string notes = home() + "/notes.txt";
  const std::string content = "my notes\nline two\n";
  for (bool erase : {true, false}) {
    WriteFile(notes, content);
    TracerSettings settings;
    settings.erase_file = erase;
    LogPlaces places = places_;
    places.command_line_log = notes;
    {
      SinkRun run(settings, places);
      run.Emit(20);
      // One message for the whole run, not one for each of the 20 lines.
      EXPECT_EQ(Containing(run.Texts(), "is not a trace log").size(), 1u);
      EXPECT_EQ(Containing(run.Texts(), "Not tracing to log file").size(), 1u);
      EXPECT_FALSE(run.sink().tracing_to_file());
      // Two toggles go through both positions of the switch, and neither may start writing to the
      // refused file.
      run.sink().ToggleTraceToFile();
      run.sink().ToggleTraceToFile();
      EXPECT_EQ(Containing(run.Texts(), "Tracing to file").size(), 0u);
      std::string why;
      EXPECT_FALSE(run.sink().EraseLogNow(&why));
      EXPECT_NE(why.find("not a trace log"), std::string::npos);
    }
    // Compared after the run has ended, so that anything written out at the end would show as
    // well.
    EXPECT_EQ(ReadFile(notes), content) << erase;
  }
  // The flip files follow the same rule.
  WriteFile(FlipA(), content);
  {
    SinkRun run(FlipFlop(true), places_);
    // 1100 lines of 100 bytes are 110000, more than the 102400 a file takes, so the run has to try
    // the flip file.
    run.Emit(1100);
    EXPECT_EQ(Containing(run.Texts(), "is not a trace log").size(), 1u);
  }
  EXPECT_EQ(ReadFile(FlipA()), content);
}

// The run reports that it can't use the path. Neither the target's text nor the link itself may
// change, so replacing the link with a new file would fail here too.
TEST_F(LogTest, ALinkAtTheLogPathIsNotFollowed) {
  const std::string target = home() + "/target.txt";
  WriteFile(target, "keep\n");
  fs::create_symlink(target, Initial());
  {
    SinkRun run(TracerSettings{}, places_);
    run.Emit(3);
    EXPECT_FALSE(Containing(run.Texts(), "Can't").empty());
  }
  EXPECT_EQ(ReadFile(target), "keep\n");
  EXPECT_TRUE(fs::is_symlink(Initial()));
}

TEST_F(LogTest, ANewDirectoryIsOwnerOnlyAndSoIsTheLog) {
  LogPlaces places = places_;
  // Neither "new" nor "dir" exists yet, so both levels have to be made, and both are checked
  // below.
  places.command_line_log = home() + "/new/dir/t.log";
  {
    SinkRun run(TracerSettings{}, places);
    run.Emit(2);
  }
  EXPECT_EQ(FileLines(places.command_line_log).size(), 7u);
  const auto mode = [](const std::string& path) {
    // Keeps the read, write and execute bits of owner, group and others, and drops special bits
    // such as set-group-ID that a new directory may inherit.
    return fs::status(path).permissions() & fs::perms::all;
  };
  EXPECT_EQ(mode(home() + "/new"), fs::perms::owner_all);
  EXPECT_EQ(mode(home() + "/new/dir"), fs::perms::owner_all);
  EXPECT_EQ(mode(places.command_line_log), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LogTest, ALogPathThatBecameADirectoryGivesOneLineAndWritingResumesOnceItIsGone) {
  SinkRun run(TracerSettings{}, places_);
  run.Emit(2);
  fs::remove(Initial());
  fs::create_directory(Initial());
  run.Emit(5);
  const std::vector<std::string> failed = Containing(run.Texts(), "Can't write to log file");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find(Initial()), std::string::npos);
  fs::remove(Initial());
  run.Emit(2);
  // Made again, with a header first.
  EXPECT_EQ(FileLines(Initial()).size(), 7u);
  EXPECT_TRUE(StartsLikeTraceLog(ReadFile(Initial())));
  fs::remove(Initial());
  fs::create_directory(Initial());
  run.Emit(1);
  // The successful writes in between ended the first failure, so this one gets a message of its
  // own.
  EXPECT_EQ(Containing(run.Texts(), "Can't write to log file").size(), 2u);
  // The line itself still reaches the list, after the message about the file.
  EXPECT_EQ(run.Texts().back().substr(0, 2), "9 ");
}

// A traced text carries what a partner sent (a channel name from its
// initial data): its line feeds must not make lines of the partner's own in
// the log, which a later run reads back as lines of processes it never saw,
// nor its escapes reach a terminal that shows the log.
TEST_F(LogTest, ControlCharactersOfATracedTextStayInItsOneLine) {
  const std::string margin(17, ' ');
  // After its line feed the planted text has the exact form of a "New PID" line, which would
  // define process number 7 when the log is read back.
  const std::string planted = "Channel <\x1b[31mX\r\n" + margin + "New PID 0x00000777: 7, planted\t\x7f>";
  // Escape, carriage return, line feed, tab and delete each become one dot, so the text keeps its
  // length.
  const std::string shown = "Channel <.[31mX.." + margin + "New PID 0x00000777: 7, planted..>";
  {
    SinkRun run(TracerSettings{}, places_);
    run.sink().EmitLine("12:00:00.0  1/1   1/1  " + planted);
    // Refers to process number 7, which the planted text tries to define.
    run.sink().EmitLine("12:00:00.1  7/1   1/1  next");
    run.sink().Flush();
    EXPECT_EQ(Containing(run.Texts(), "12:00:00.0  1/1   1/1  " + shown).size(), 1u);
    EXPECT_EQ(run.sink().bytes_written(), fs::file_size(Initial()));
  }
  const std::vector<std::string> lines = FileLines(Initial());
  // Five header lines and two emitted ones. An unreplaced line feed would make eight.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "12:00:00.0  1/1   1/1  " + shown);

  // Read back, the next line belongs to no process: none was planted.
  TracerSettings settings;
  settings.erase_file = false;
  SinkRun again(settings, places_);
  const std::vector<TraceLine> read = again.host().Lines();
  auto next = std::find_if(read.begin(), read.end(), [](const TraceLine& l) { return l.text.ends_with("next"); });
  ASSERT_NE(next, read.end());
  EXPECT_EQ(next->process, nullptr);
}

// Checks the bounds on text read from a file: a line's length, 35 characters for a trace name and
// 63 for a program name. Oversized input must not stop the lines after it from being read.
TEST_F(LogTest, HostileLogsAreReadBackWithinTheLineSize) {
  std::string log = "C0               Monday\n" + std::string(17, ' ') + "Path /x, PID 0x1\n";
  log += std::string(17, ' ') + "New PID 0x00000001: 1, " + std::string(2000, 'p') + "\n";
  log += std::string(17, ' ') + "New TID 0x00000002: 1, " + std::string(2000, 'p') + "\n";
  // Five lines of 5000 characters, in turn all digits and a single digit followed by blanks, to
  // strain the reading of the leading number.
  for (int i = 0; i < 5; ++i) log += "1" + std::string(4999, i % 2 ? ' ' : '1') + "\n";
  log += "12:00:00.0  1/1  " + std::string(3000, 'n') + " \"" + std::string(3000, 'q') + "\" opened\n";
  log += "12:00:00.0  1/1   1/1  end";  // no newline at the end
  WriteFile(Initial(), log);
  TracerSettings settings;
  settings.erase_file = false;
  SinkRun run(settings, places_);
  for (const TraceLine& line : run.host().Lines()) {
    EXPECT_LE(line.text.size(), kMaxLineLength);
    EXPECT_LE(line.name.size(), 35u);
    if (line.process != nullptr) {
      EXPECT_LE(line.process->program.size(), 63u);
    }
  }
  EXPECT_EQ(Containing(run.Texts(), "12:00:00.0  1/1   1/1  end").size(), 1u);
  EXPECT_EQ(run.sink().bytes_written(), fs::file_size(Initial()));
  // Long lines are cut for the list only. The old bytes in the file stay as they were, and new
  // output follows them.
  EXPECT_TRUE(ReadFile(Initial()).starts_with(log));
}

// A log cut short in its last line (a viewer killed while writing): the
// next run's header starts a line of its own, and so the run after that
// reads both lines back whole.
TEST_F(LogTest, ALogCutShortInALineIsWrittenOnFromANewLine) {
  const std::string log = "C4               Monday\n" + std::string(17, ' ') + "Path /x, PID 0x1\n" +
                          "12:00:00.0  1/1   1/1  cut sh";
  WriteFile(Initial(), log);
  TracerSettings settings;
  settings.erase_file = false;
  {
    SinkRun run(settings, places_);
    run.sink().Flush();
    // The count has to include the line feed that was added to end the cut line.
    EXPECT_EQ(run.sink().bytes_written(), fs::file_size(Initial()));
  }
  const std::vector<std::string> lines = FileLines(Initial());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "12:00:00.0  1/1   1/1  cut sh");
  // The number goes on from the C4 found in the old log.
  EXPECT_TRUE(lines[3].starts_with("C5               ")) << lines[3];
  SinkRun again(settings, places_);
  const std::vector<std::string> shown = again.Texts();
  // Matches the whole line, so a cut line with anything stuck to its end would not count.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), lines[2]), 1);
  EXPECT_TRUE(Containing(shown, "cut shC").empty());
}

}  // namespace
}  // namespace yk::tracer
