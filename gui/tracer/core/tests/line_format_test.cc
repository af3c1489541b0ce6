// The pieces of trace lines: dump rows, time stamps, columns and the
// nesting of entry and exit lines; the list's line bound with its stored
// line numbers; and the registry that finds the process of a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/tracer/core/line_format.h"
#include "gui/tracer/core/line_store.h"
#include "gui/tracer/core/processes.h"

namespace yk::tracer {
namespace {

TraceLine Line(const char* text) { return TraceLine{text, {}, 0, nullptr}; }

TEST(LineFormatTest, DumpRows) {
  const struct {
    std::string bytes;
    const char* row;
  } kCases[] = {
      {"ABCDEFGHIJKLMNOP", " 41424344 45464748 494A4B4C 4D4E4F50 *ABCDEFGHIJKLMNOP*"},
      {"Q", " 51...... ........ ........ ........ *Q...............*"},
      {std::string("a b\0\x7f\xff\t~", 8), " 61206200 7FFF097E ........ ........ *a b....~........*"},
      {"", " ........ ........ ........ ........ *................*"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DumpRow(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.row);
  }
}

TEST(LineFormatTest, TimesColumnsAndBounds) {
  EXPECT_EQ(TimeText({2026, 1, 0, 1, 9, 5, 7, 980}), "09:05:07.9");
  EXPECT_EQ(TimeText({2026, 1, 0, 1, 65535, 65535, 65535, 65535}).size(), 10u);
  EXPECT_EQ(PairText(1, 1), " 1/1 ");
  EXPECT_EQ(PairText(0, 12), " 0/12");
  EXPECT_EQ(PairText(123, 4), "123/4 ");
  EXPECT_EQ(Blanks(-3), "");
  EXPECT_EQ(Blanks(100000).size(), kMaxIndent);
  EXPECT_EQ(FormatLine("%s", std::string(5000, 'x').c_str()).size(), kMaxLineLength);
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(FieldText(unterminated, sizeof unterminated), "abcd");
}

TEST(LineFormatTest, EntryAndExitLinesNest) {
  TracedThread thread;
  const size_t field = 5;  // " 1/1 "
  EXPECT_EQ(IndentFor(&thread, 0, field), "");
  EXPECT_EQ(IndentFor(&thread, 4, field), " ");   // the entry line, one column left
  EXPECT_EQ(IndentFor(&thread, 0, field), "  ");  // the lines inside it
  EXPECT_EQ(IndentFor(&thread, 4, field), "   ");
  EXPECT_EQ(IndentFor(&thread, 0, field), "    ");
  EXPECT_EQ(IndentFor(&thread, 8, field), "    ");
  EXPECT_EQ(IndentFor(&thread, 8, field), "  ");
  EXPECT_EQ(IndentFor(&thread, 8, field), "");  // more exits than entries
  EXPECT_EQ(thread.indent, 0);
  EXPECT_EQ(IndentFor(nullptr, 4, field), "");
  for (int i = 0; i < 1000; ++i) IndentFor(&thread, 4, field);
  EXPECT_EQ(IndentFor(&thread, 0, field).size(), kMaxIndent);
}

TEST(LineStoreTest, AFixedListDropsItsFirstLinesAndStoredLinesMoveUp) {
  LineStore store;
  for (const char* text : {"one", "two", "three"}) store.Add(Line(text), true, 3);
  store.Store(0);
  store.Store(2);
  store.Store(1);
  EXPECT_EQ(store.Add(Line("four"), true, 3), 1u);
  ASSERT_EQ(store.size(), 3u);
  EXPECT_EQ(store.at(0).text, "two");
  EXPECT_EQ(store.at(2).text, "four");
  EXPECT_EQ(store.stored(), (std::vector<size_t>{1, 0}));
  // A smaller bound drops several lines at once; without the bound none.
  EXPECT_EQ(store.Add(Line("five"), true, 1), 3u);
  EXPECT_EQ(store.stored(), std::vector<size_t>{});
  EXPECT_EQ(store.Add(Line("six"), false, 1), 0u);
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.RemoveStored(0), -1);
  store.Store(1);
  store.Store(7);
  EXPECT_EQ(store.stored(), std::vector<size_t>{1});
  EXPECT_EQ(store.RemoveStored(0), 1);
}

TEST(LineStoreTest, ALineReleasesItsProcessWhenItGoes) {
  ProcessRegistry registry;
  ProcessRef process = registry.AddProcess(10, "prog", os::ProcessId{10, 1});
  LineStore store;
  store.Add(TraceLine{"ended", {}, 0, process}, true, 1);
  registry.Forget(*process);
  process.reset();
  EXPECT_EQ(registry.processes().size(), 1u);  // a line still shows it
  store.Add(Line("next"), true, 1);
  registry.Prune();
  EXPECT_TRUE(registry.processes().empty());
}

std::vector<uint32_t> ListedPids(const ProcessRegistry& registry) {
  std::vector<uint32_t> pids;
  for (const ProcessRef& process : registry.processes()) pids.push_back(process->pid);
  return pids;
}

uint32_t PidOf(const ProcessRef& process) { return process != nullptr ? process->pid : 0; }

TEST(ProcessRegistryTest, ARepeatedNumberOrProgramFindsTheProcessAddedLast) {
  ProcessRegistry registry;
  registry.AddRereadProcess(1, 7, "alpha");
  registry.AddRereadProcess(2, 7, "beta");
  registry.AddRereadProcess(3, 8, "alpha");
  registry.AddRereadProcess(4, 7, "alpha");
  registry.AddRereadProcess(5, 9, "beta");
  const struct {
    uint32_t seq;
    const char* program;
    uint32_t pid;  // 0: none
  } kCases[] = {
      {7, nullptr, 4}, {8, nullptr, 3}, {9, nullptr, 5}, {6, nullptr, 0},
      {0, "alpha", 4}, {0, "beta", 5},  {0, "gamma", 0}, {0, "", 0},
  };
  for (const auto& c : kCases) {
    const ProcessRef found = c.program != nullptr ? registry.FindByProgram(c.program) : registry.FindBySeq(c.seq);
    EXPECT_EQ(PidOf(found), c.pid) << "seq " << c.seq << ", program " << (c.program ? c.program : "-");
  }
  EXPECT_EQ(ListedPids(registry), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
}

// A record collected live goes to the live process of its pid: the one
// added last while several are live, none once the end is confirmed, and
// never a process read back from a log.
TEST(ProcessRegistryTest, APidFindsItsLiveProcessAddedLastAndNoneOnceItsEndIsConfirmed) {
  ProcessRegistry registry;
  registry.AddRereadProcess(7, 1, "read back");
  ProcessRef older = registry.AddProcess(7, "first", os::ProcessId{7, 1});
  ProcessRef newer = registry.AddProcess(7, "second", os::ProcessId{7, 2});
  registry.AddProcess(8, "other", os::ProcessId{8, 1});
  EXPECT_EQ(registry.FindByPid(7), newer);
  registry.Forget(*newer);
  EXPECT_EQ(registry.FindByPid(7), older);
  registry.Forget(*older);
  EXPECT_EQ(registry.FindByPid(7), nullptr);
  EXPECT_EQ(PidOf(registry.FindByPid(8)), 8u);
  EXPECT_EQ(registry.FindByPid(9), nullptr);
}

TEST(ProcessRegistryTest, PruningDropsAProcessFromEveryLookupAndKeepsTheOrder) {
  ProcessRegistry registry;
  // Live 10 (number 1), then read back 20 with the same number, then live
  // 30 and 40 (numbers 2 and 3) of the same program as 10.
  ProcessRef first = registry.AddProcess(10, "prog", os::ProcessId{10, 1});
  registry.AddRereadProcess(20, 1, "old");
  registry.AddProcess(30, "prog", os::ProcessId{30, 1});
  ProcessRef newest = registry.AddProcess(40, "prog", os::ProcessId{40, 1});
  ASSERT_EQ(newest->seq, 3u);
  EXPECT_EQ(PidOf(registry.FindByProgram("prog")), 40u);

  // Ended but still shown by a line: listed and found as before, however
  // often its end is confirmed.
  registry.Forget(*newest);
  registry.Forget(*newest);
  EXPECT_EQ(ListedPids(registry), (std::vector<uint32_t>{40, 30, 20, 10}));
  EXPECT_EQ(PidOf(registry.FindByProgram("prog")), 40u);
  EXPECT_EQ(PidOf(registry.FindBySeq(3)), 40u);

  // The line goes: the process before it of the same program is found.
  newest.reset();
  registry.Prune();
  EXPECT_EQ(ListedPids(registry), (std::vector<uint32_t>{30, 20, 10}));
  EXPECT_EQ(PidOf(registry.FindByProgram("prog")), 30u);
  EXPECT_EQ(registry.FindBySeq(3), nullptr);

  // An older process of a shared number goes; the newer one stays found.
  registry.Forget(*first);
  EXPECT_EQ(ListedPids(registry), (std::vector<uint32_t>{30, 20, 10}));  // `first` still holds it
  first.reset();
  registry.Prune();
  EXPECT_EQ(ListedPids(registry), (std::vector<uint32_t>{30, 20}));
  EXPECT_EQ(PidOf(registry.FindBySeq(1)), 20u);
  EXPECT_EQ(PidOf(registry.FindByProgram("prog")), 30u);
  EXPECT_EQ(PidOf(registry.FindByProgram("old")), 20u);

  // Two of a program go in one pruning: the program is no longer found.
  ProcessRef latest = registry.AddProcess(50, "prog", os::ProcessId{50, 1});
  ProcessRef earlier = registry.FindBySeq(2);
  registry.Forget(*earlier);
  registry.Forget(*latest);
  earlier.reset();
  latest.reset();
  registry.Prune();
  EXPECT_EQ(ListedPids(registry), (std::vector<uint32_t>{20}));
  EXPECT_EQ(registry.FindByProgram("prog"), nullptr);
  EXPECT_EQ(registry.FindBySeq(2), nullptr);
  EXPECT_EQ(registry.FindBySeq(4), nullptr);
  EXPECT_EQ(PidOf(registry.FindBySeq(1)), 20u);
}

}  // namespace
}  // namespace yk::tracer
