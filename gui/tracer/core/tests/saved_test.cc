// Saved trace-point selections in the registry and in memory: what a save
// writes, what a load reads back (defaults for missing values), the names
// that are never saved or loaded, the 64 slots, one selection per name
// whatever its case, the "&Saved" menu's entries, and the find rules of the
// trace list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "gui/tracer/core/find_line.h"
#include "gui/tracer/core/saved_selections.h"
#include "gui/tracer/core/settings.h"
#include "lib/os/registry.h"
#include "testing/yk_testing.h"

namespace yk::tracer {
namespace {

// Records the "&Saved" menu's entries: open command -> name.
class MenuHost : public CollectorHost {
 public:
  void PostLine(TraceLine) override {}
  void PostClear() override {}
  void ScheduleRead() override {}
  // Each saved name brings an open and a delete command into the menu, and the two must lie 100
  // apart. The check sits in the host, so it runs on every add in these tests, whether a save or a
  // load caused it. Entry 501, for example, must come with delete command 601.
  void SavedAdded(int open_command, int delete_command, const std::string& name) override {
    EXPECT_EQ(delete_command - open_command, 100);
    entries[open_command] = name;
  }
  // Erasing a command that is not in the map does nothing, so a test has to compare the entries
  // left over to notice a wrong removal.
  void SavedRemoved(int open_command) override { entries.erase(open_command); }
  // Ordered by command, so a test can compare the whole menu with one literal map.
  std::map<int, std::string> entries;
};

// Runs each test with the trace key already made and one menu host that all stores of the test
// share. A second store on the same host stands for a later start of the program, which has just
// the registry to go by.
class SavedTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    os::RegistryKey::Create(TraceKeyPath());
  }
  // Opens and never creates, so a test can also use it to show that a name has no key: the result
  // then tests false.
  static os::RegistryKey SelectionKey(const std::string& name) {
    return os::RegistryKey::Open(TraceNameKeyPath() + "\\" + name);
  }
  static std::vector<std::string> Subkeys(const std::string& path) {
    return os::RegistryKey::Open(path).EnumSubkeys();
  }
  // Fills the slots from 0 in the order given and leaves the rest as they were constructed. Slot i
  // is stored as value "TP" plus i + 1, so the third name, in slot 2, ends up in "TP3". Pass no
  // more names than PointNames has slots.
  static PointNames Points(std::initializer_list<const char*> names) {
    PointNames points;
    size_t i = 0;
    for (const char* name : names) points[i++] = name;
    return points;
  }
  MenuHost host;
};

// Mask 0x5 has bits 0 and 2 set, yet all three names are written: names are stored whether or not
// their point is switched on. That makes four values, the mask in "TP" and the names in "TP1" to
// "TP3", with nothing for the thirteen unused slots.
TEST_F(SavedTest, ASelectionHoldsItsMaskAndOnlyTheNamedPointsAndLoadsBack) {
  {
    // This store is gone before the registry is looked at, so what is checked below was written by
    // the saves themselves or at the latest by the end of the store.
    SavedStore store(host);
    ASSERT_EQ(store.SaveSelection(true, "Channel", Points({"~General", "~Comms", "~Third"}), 0x5), 1u);
    // Returns 1 again because selections and direct entries number their slots separately.
    // saved_count() adds both kinds, hence the 2 after the load.
    EXPECT_EQ(store.SaveDirectEntry(true, "Direct one", false), 1u);
  }
  os::RegistryKey key = SelectionKey("Channel");
  ASSERT_TRUE(key);
  std::vector<std::string> values = key.EnumValues();
  // Sorted so that the comparison does not depend on the order in which the registry lists the
  // values.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"TP", "TP1", "TP2", "TP3"}));
  EXPECT_EQ(key.QueryDword("TP"), 0x5u);
  EXPECT_EQ(key.QueryString("TP3"), "~Third");
  EXPECT_EQ(os::RegistryKey::Open(DirectNameKeyPath() + "\\Direct one").QueryDword("DT"), 0u);

  SavedStore loaded(host);
  loaded.LoadSavedSelections();
  EXPECT_EQ(loaded.saved_count(), 2);
  const TraceEntry* entry = loaded.FindSelection("Channel");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->mask, 0x5u);
  EXPECT_EQ(entry->point_names[2], "~Third");
  for (size_t i = 3; i < 16; ++i) EXPECT_EQ(entry->point_names[i], "") << i;
  EXPECT_EQ(loaded.SavedDirectEnabled("Direct one"), false);
}

// Both keys exist but hold no "TP" or "DT" value. The load must still count them as saved names
// and fall back to everything switched on.
TEST_F(SavedTest, MissingValuesLoadAsAllPointsAndEnabled) {
  os::RegistryKey::Create(TraceNameKeyPath() + "\\Bare");
  os::RegistryKey::Create(DirectNameKeyPath() + "\\Bare direct");
  SavedStore store(host);
  store.LoadSavedSelections();
  EXPECT_EQ(store.SavedMask("Bare"), kAllPoints);
  EXPECT_EQ(store.SavedDirectEnabled("Bare direct"), true);
  // Both kinds share the one menu, so two entries also show that their open commands do not
  // collide.
  EXPECT_EQ(host.entries.size(), 2u);
}

TEST_F(SavedTest, NamesThatCannotBeKeysOfTheirOwnAreNeverSaved) {
  SavedStore store(host);
  // Names are appended to a key path, so "Outer\Inner" would become a key Inner below a key Outer,
  // and an empty name would add no key of its own. A save answers 0 for such names, while real
  // slots start at 1.
  for (const char* name : {"", "Outer\\Inner", "\\"}) {
    EXPECT_EQ(store.SaveSelection(true, name, {}, 1), 0u) << name;
    EXPECT_EQ(store.SaveDirectEntry(true, name, true), 0u) << name;
  }
  EXPECT_EQ(store.saved_count(), 0);
  EXPECT_TRUE(host.entries.empty());
  EXPECT_TRUE(Subkeys(TraceNameKeyPath()).empty());
  // Not even the first part of the split path may have been created.
  EXPECT_FALSE(os::RegistryKey::Open(TraceNameKeyPath() + "\\Outer"));
}

// The long name is all 'A' and the good one starts with 'Z', so a listing in name order meets the
// bad key first. A load that stopped there would count 0 instead of 1.
TEST_F(SavedTest, ASubkeyTooLongForATraceNameIsSkippedAndLaterOnesLoad) {
  const std::string too_long(40, 'A');
  os::RegistryKey::Create(TraceNameKeyPath() + "\\" + too_long).SetDword("TP", 3);
  os::RegistryKey::Create(TraceNameKeyPath() + "\\Zulu").SetDword("TP", 7);
  SavedStore store(host);
  store.LoadSavedSelections();
  EXPECT_EQ(store.saved_count(), 1);
  EXPECT_EQ(store.SavedMask("Zulu"), 7u);
  // The name must not have been cut to its first 35 characters and loaded under that shorter name
  // either.
  EXPECT_FALSE(store.SavedMask(too_long.substr(0, 35)).has_value());
}

TEST_F(SavedTest, SixtyFourNamesFitAndTheSixtyFifthIsNotSaved) {
  SavedStore store(host);
  for (int i = 1; i <= 64; ++i) {
    // The slot number returned counts up from 1 with each new name, so "Trace 64" takes the last
    // slot.
    ASSERT_EQ(store.SaveSelection(true, "Trace " + std::to_string(i), {}, 1), static_cast<uint32_t>(i));
  }
  EXPECT_EQ(store.SaveSelection(true, "Trace 65", {}, 1), 0u);
  EXPECT_EQ(store.saved_count(), 64);
  // The refused save must leave no key behind, or a later load would find 65 names.
  EXPECT_FALSE(SelectionKey("Trace 65"));
  // A name already saved still takes a change.
  EXPECT_EQ(store.SaveSelection(true, "Trace 7", {}, 0x30), 7u);
  EXPECT_EQ(SelectionKey("Trace 7").QueryDword("TP"), 0x30u);
}

// The second save finds the first one's slot, so it returns 1 again and replaces the mask, while
// key and menu keep the spelling "Foo" of the first save.
TEST_F(SavedTest, NamesDifferingOnlyInCaseAreOneSelection) {
  SavedStore store(host);
  EXPECT_EQ(store.SaveSelection(true, "Foo", {}, 1), 1u);
  EXPECT_EQ(store.SaveSelection(true, "FOO", {}, 2), 1u);
  EXPECT_EQ(store.saved_count(), 1);
  EXPECT_EQ(store.SavedMask("foo"), 2u);
  EXPECT_EQ(Subkeys(TraceNameKeyPath()), std::vector<std::string>{"Foo"});
  EXPECT_EQ(SelectionKey("Foo").QueryDword("TP"), 2u);
  // The open command of a selection is 500 plus its slot: slot 1 gives 501 here, and slot 2 gives
  // 502 for "Foobar" below.
  EXPECT_EQ(host.entries, (std::map<int, std::string>{{501, "Foo"}}));
  // Deleting it removes its own key only.
  EXPECT_EQ(store.SaveSelection(true, "Foobar", {}, 1), 2u);
  // Takes the slot number that the save returned. "Foo" is also the beginning of "Foobar", so a
  // delete that matched by prefix would take both keys.
  store.DeleteSelection(true, 1);
  EXPECT_EQ(Subkeys(TraceNameKeyPath()), std::vector<std::string>{"Foobar"});
  EXPECT_EQ(host.entries, (std::map<int, std::string>{{502, "Foobar"}}));
}

TEST_F(SavedTest, APointWhoseNameIsGoneDoesNotComeBack) {
  SavedStore store(host);
  store.SaveSelection(true, "Renamed", Points({"~One", "~Two"}), 3);
  // Saves over the first selection with one name fewer. Writing the names present would not be
  // enough: "TP2" from the first save has to be removed, or "~Two" would return with the next
  // load.
  store.SaveSelection(true, "Renamed", Points({"~One"}), 3);
  EXPECT_FALSE(SelectionKey("Renamed").QueryString("TP2").has_value());
  SavedStore loaded(host);
  loaded.LoadSavedSelections();
  ASSERT_NE(loaded.FindSelection("Renamed"), nullptr);
  EXPECT_EQ(loaded.FindSelection("Renamed")->point_names[1], "");
}

TEST_F(SavedTest, DeleteAllEmptiesBothKeysAndTheMenu) {
  SavedStore store(host);
  store.SaveSelection(true, "One", {}, 1);
  store.SaveSelection(true, "Two", {}, 1);
  store.SaveDirectEntry(true, "Three", true);
  store.DeleteAllSaved();
  EXPECT_EQ(store.saved_count(), 0);
  EXPECT_TRUE(host.entries.empty());
  EXPECT_TRUE(Subkeys(TraceNameKeyPath()).empty());
  EXPECT_TRUE(Subkeys(DirectNameKeyPath()).empty());
  // The names below it are gone, but the parent key itself stays.
  EXPECT_TRUE(os::RegistryKey::Open(TraceNameKeyPath()));
}

// A saved name's key with keys planted below it, nested deep: the delete
// takes them all, and the key itself.
TEST_F(SavedTest, DeleteAllTakesKeysNestedBelowASavedName) {
  std::string deepest = TraceNameKeyPath() + "\\Planted";
  // Lengthens the path by 200 levels. The one Create below makes the whole chain, including the
  // "Planted" key at its top.
  for (int level = 0; level < 200; ++level) deepest += "\\L";
  ASSERT_TRUE(os::RegistryKey::Create(deepest));
  os::RegistryKey::Create(TraceNameKeyPath() + "\\Planted\\Beside").SetDword("TP", 1);
  SavedStore store(host);
  // The store has loaded nothing, so it has no slot for "Planted". The delete must go by the keys
  // found in the registry and not by the selections in memory.
  store.DeleteAllSaved();
  EXPECT_TRUE(Subkeys(TraceNameKeyPath()).empty());
  EXPECT_FALSE(os::RegistryKey::Open(TraceNameKeyPath() + "\\Planted"));
}

// The find rules over a fixed list of lines as the collector writes them.
TEST(FindLineTest, CodesAndTextFindTheirLineFromTheSelection) {
  LineStore lines;
  const char* texts[] = {
      "                 New PID 0x00000010: 1, alpha",                 // 0
      "12:00:00.0  1/1   1/1      Trace handle  1 for \"Alpha\" opened:",  // 1
      "12:00:00.1  1/1   1/2      first of alpha",                     // 2
      "12:00:00.2  3/4   2/1      from process three",                 // 3
      "12:00:00.3  2/2   1/3      Middle Text",                        // 4
      "12:00:00.4  3/5   2/7      again three",                        // 5
      "12:00:00.5  2/2 4,Dirx:    direct line",                        // 6
      "12:00:00.6  2/2   1/1      middle text",                        // 7
      "#12:00:00.7  3/3  9/9      bad",                                // 8
      "12:00:00.8  1/1   1/1      last",                               // 9
  };
  for (const char* text : texts) {
    TraceLine line;
    line.text = text;
    lines.Add(std::move(line), false, 0);
  }
  const struct {
    const char* text;
    bool match_case;
    bool down;
    int64_t selection;
    int64_t found;  // -1 nothing
  } kCases[] = {
      {"\\P:3", false, true, 9, 3},      // down from the last line wraps to the top
      {"\\P:3", false, true, 3, 5},
      {"\\P:3", false, false, 3, 5},     // up from 3 wraps to the bottom, skipping 8 ("#")
      {"\\l:10", false, true, 2, 9},
      {"\\l:10", false, false, 2, 9},
      {"\\l:11", false, true, 2, -1},    // outside the list
      {"\\l:0", false, true, 2, -1},
      {"\\h:2", false, true, -1, 3},
      {"\\h:4", false, true, -1, 6},     // a direct line's id
      {"\\p:7", false, true, -1, 5},
      {"\\T:5", false, true, -1, 5},
      {"\\T:2", false, true, 4, 6},
      {"middle text", true, true, -1, 7},
      {"middle text", false, true, -1, 4},
      {"MIDDLE", false, false, 7, 4},
      {"last", false, false, 0, 9},      // up from line 0 wraps to the last
      {"\\x:1", false, true, -1, -1},
      {"\\P:", false, true, -1, -1},
      {"no such text", false, true, -1, -1},
      {"", false, true, -1, -1},
  };
  for (const auto& c : kCases) {
    const FindResult result = FindLine(lines, c.text, c.match_case, c.down, c.selection);
    EXPECT_EQ(result.line, c.found) << c.text << " from " << c.selection;
    EXPECT_EQ(result.kind, c.found >= 0 ? FindResult::Kind::Found : FindResult::Kind::NotFound) << c.text;
  }
  // An empty list is reported as a kind of its own, distinct from a text that was not found.
  EXPECT_EQ(FindLine(LineStore(), "x", false, true, -1).kind, FindResult::Kind::NoData);
}

}  // namespace
}  // namespace yk::tracer
