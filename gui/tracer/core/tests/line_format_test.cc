// The pieces of trace lines: dump rows, time stamps, columns and the
// nesting of entry and exit lines; and the list's line bound with its
// stored line numbers.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace yk::tracer
