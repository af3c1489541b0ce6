// The viewer's saved selections, "Trace points" commands, dialogs, Find and
// properties sheet, in-process offscreen over the real mailbox: children
// open traces through the trace client, dialogs are driven by control id,
// and the registry, the list and the log file are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/tracer/core/tests/headless_viewer.h"
#include "gui/tracer/frame_resources.h"
#include "gui/tracer/tracer_frame.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/testing/ykuitesting.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/installation.h"
#include "lib/os/registry.h"
#include "testing/string_ids.h"
#include "yk/ykinstinfo.h"

namespace yk::tracer {
namespace {

using yk::testing::Child;
using yk::ui::testing::Driver;
using yk::ui::testing::kAnyPropertySheet;
namespace id = control;

// Index 0 is trace point 1, so the three names belong to points 1 to 3; the other 13 of the 16
// entries are zero-filled, which makes them empty strings.
const char kThreePoints[16][20] = {"~General", "~Comms I/O", "~Third"};

// Opens the file to find out, so a file that exists but cannot be read counts as absent.
bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// argv: "handle", "direct" or "marked", the trace name, the requested mask
// (hex) and a directory. Opens the trace, then for each round k waits for
// the file "go<k>" and writes "round <k> point <p>" at points 1..3 (a
// direct trace: "direct round <k>"), until the file "end" appears; then
// closes it. "marked" is a direct trace followed in each round by
// "marker <k>" on a handle trace "Marker", so that a test knows the
// direct line was read, shown or not.
YK_CHILD_ROLE(rounds) {
  const std::string kind = argv[1];
  const std::string name = argv[2];
  // Bit n - 1 stands for point n: "3" asks for points 1 and 2, "ffff" for all 16. The direct kinds
  // must still pass a number here, as stoul throws on anything else; the tests give "0".
  const auto mask = static_cast<uint32_t>(std::stoul(argv[3], nullptr, 16));
  const std::string dir = argv[4];
  uint32_t handle = 0;
  uint16_t direct = 0;
  uint32_t marker = 0;
  // Opened with all 16 points on, so that no mask chosen by a test for its own trace can hold back
  // the marker lines.
  if (kind == "marked") KvrtTrcInit("Marker", kThreePoints, 0xFFFF, 0, &marker);
  if (kind == "direct" || kind == "marked") {
    KvrtTrcInitDirect(name.c_str(), &direct);
    // Exit code 3 means the trace could not be opened; the test sees it in Finish, which expects
    // 0.
    if (direct == 0) return 3;
    // Written before any round, so a test can wait for this text and know that the direct trace is
    // open and that the viewer has read from it.
    KvrtTrcPrintfDirect(direct, name.c_str(), 0, "direct opened line");
  } else {
    KvrtTrcInit(name.c_str(), kThreePoints, mask, 0, &handle);
    if (handle == 0) return 3;
  }
  for (int round = 1;; ++round) {
    const std::string go = dir + "/go" + std::to_string(round);
    // Each round gets its own two minutes. A child whose test has died then ends by itself with
    // code 4 and does not poll forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!FileExists(go) && !FileExists(dir + "/end")) {
      if (std::chrono::steady_clock::now() > deadline) return 4;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A go file wins over "end": if both exist the round is still written, and the loop ends at
    // the first round that has no go file.
    if (!FileExists(go)) break;
    // The child writes all three points whatever its mask is. Which of them reach the list is what
    // the tests check, so the choice must not be made here.
    for (uint16_t point = 1; point <= 3; ++point) {
      if (handle != 0) KvrtTrcPrintf(handle, point, 0, "round %d point %d", round, point);
    }
    if (direct != 0) KvrtTrcPrintfDirect(direct, name.c_str(), 0, "direct round %d", round);
    // Must stay after the direct line: a test that sees "marker 2" takes it that "direct round 2"
    // has been read too, and can then count on its absence.
    if (marker != 0) KvrtTrcPrintf(marker, 1, 0, "marker %d", round);
  }
  if (handle != 0) KvrtTrcTerm(name.c_str(), &handle);
  return 0;
}

// Runs one TracerFrame at a time over the test installation's registry and mailbox. A test writes
// the registry values it needs, calls StartFrame, starts children with StartRounds, releases their
// rounds with Go and ends them with Finish. What the commands did is checked twice: in the frame's
// memory and in the registry.
class TracerDialogsTest : public yk::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    resources_ = ui::ResourceLibrary::FromTable(TracerResourceTable());
    ASSERT_TRUE(resources_);
    app().SetResources(resources_.get());
    // Off by default here; the log page test sets it to 1 before it starts its frame. It has to be
    // in the registry before StartFrame, since the frame is built from there.
    os::RegistryKey::Create(TraceKeyPath()).SetDword("TraceToFile", 0);
    dir_ = os::HomeDir() + "/rounds";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The frame goes first because it still uses the application's resources; then the application
    // lets go of the table, which is a member and lives until the fixture is destroyed.
    frame_.reset();
    app().SetResources(nullptr);
    UiTest::TearDown();
  }

  // Also serves as a restart: the old frame is destroyed before the new one is built, since the
  // assignment alone would have both alive for a moment. What was written to the registry
  // survives, what was in memory is lost. References and entry pointers taken from the earlier
  // frame are invalid afterwards.
  TracerFrame& StartFrame() {
    frame_.reset();
    frame_ = std::make_unique<TracerFrame>("");
    EXPECT_EQ(frame_->Start(), 0);
    return *frame_;
  }

  // Copies the list as it is now; lines that arrive later are not in the result, so Count reads it
  // afresh on every call.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (size_t i = 0; i < frame_->lines().size(); ++i) texts.push_back(frame_->lines().at(i).text);
    return texts;
  }
  size_t Count(const std::string& part) { return testing::Containing(Texts(), part).size(); }
  // Whether the command's menu item or toolbar button is enabled now.
  static bool Enabled(TracerFrame& frame, uint32_t command) {
    Driver d(frame);
    // Some commands have a menu item, some a button, some both; one enabled place is enough for
    // true.
    return d.IsMenuItemEnabled(command) || d.IsToolButtonEnabled(command);
  }
  // Handles events while it waits, which is what lets the frame read the mailbox. Gives up after
  // 30 seconds and returns false, so callers wrap it in ASSERT_TRUE or EXPECT_TRUE. More lines
  // than asked for also satisfy it.
  bool WaitFor(const std::string& part, size_t count = 1) {
    return ProcessEvents(30000, [&] { return Count(part) >= count; });
  }

  // A child tracing in rounds (see the role).
  Child StartRounds(const std::string& kind, const std::string& name, const std::string& mask) {
    return Child::StartRole("rounds", {kind, name, mask, dir_});
  }
  // Rounds must be released in order from 1, as the child waits for "go1" before it looks for
  // "go2". The temporary stream closes the file at the end of the statement.
  void Go(int round) { std::ofstream(dir_ + "/go" + std::to_string(round)).put('\n'); }
  // Ends the child while the frame keeps reading its records.
  // The round files go with it, for the next child.
  void Finish(Child& child) {
    std::ofstream(dir_ + "/end").put('\n');
    EXPECT_TRUE(ProcessEvents(30000, [&] { return !child.running(); }));
    // The child has already ended at this point, so a wait of zero is enough to collect its exit
    // code.
    EXPECT_EQ(child.Wait(std::chrono::milliseconds(0)), 0);
    // A leftover "end" would stop the next child before its first round, and a leftover "go1"
    // would start that round too early.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }

  static std::optional<uint32_t> SavedValue(const std::string& key, const std::string& name, const char* value) {
    // Reads the registry itself, not the frame's copy, so it shows whether a command really wrote
    // its change.
    return os::RegistryKey::Open(key + "\\" + name).QueryDword(value);
  }

  std::unique_ptr<ui::ResourceLibrary> resources_;
  std::unique_ptr<TracerFrame> frame_;
  std::string dir_;
};

TEST_F(TracerDialogsTest, AutoSaveKeepsANewNameAndItsNextOpenTakesTheSavedMask) {
  // Set before the frame starts, so that the frame finds the option on when the first trace opens.
  os::RegistryKey::Create(TraceKeyPath()).SetDword("AutoSave", 1);
  StartFrame();
  {
    Child first = StartRounds("handle", "Auto one", "3");
    ASSERT_TRUE(WaitFor("for \"Auto one\" opened:"));
    // The requested mask 3 is bits 0 and 1, points 1 and 2, and is stored under the trace's name
    // without any save command.
    EXPECT_EQ(SavedValue(TraceNameKeyPath(), "Auto one", "TP"), 3u);
    EXPECT_EQ(frame_->SavedMenuNames(), std::vector<std::string>{"Auto one"});
    Finish(first);
  }
  // The second asks for point 1 only and gets the saved points 1 and 2.
  Child second = StartRounds("handle", "Auto one", "1");
  ASSERT_TRUE(WaitFor("for saved \"Auto one\" opened:"));
  ASSERT_TRUE(WaitFor("Trace point  2  (on)"));
  Go(1);
  ASSERT_TRUE(WaitFor("round 1 point 2"));
  EXPECT_EQ(Count("round 1 point 3"), 0u);
  Finish(second);
  // The second open used the saved entry and did not add another one for the same name.
  EXPECT_EQ(frame_->saved().saved_count(), 1);
}

TEST_F(TracerDialogsTest, SavedCommandsSelectInMemoryOrWrittenAndDeleteEverything) {
  // 5 is bits 0 and 2, points 1 and 3; 6 is bits 1 and 2, points 2 and 3. Gamma is a direct trace,
  // which has one on/off value and no mask.
  os::RegistryKey::Create(TraceNameKeyPath() + "\\Alpha").SetDword("TP", 5);
  os::RegistryKey::Create(TraceNameKeyPath() + "\\Beta").SetDword("TP", 6);
  os::RegistryKey::Create(DirectNameKeyPath() + "\\Gamma").SetDword("DT", 0);
  TracerFrame* frame = &StartFrame();
  EXPECT_EQ(frame->SavedMenuNames(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  for (uint32_t command : {command::kSavedSelectAll, command::kSavedSelectNone, command::kSavedDeleteAll}) {
    EXPECT_TRUE(Enabled(*frame, command)) << command;
  }

  // Select none changes memory only: the mask reads 0 at once, yet the restart below brings back 5
  // and 6 from the registry.
  frame->RunCommand(command::kSavedSelectNone);
  EXPECT_EQ(frame->saved().SavedMask("Alpha"), 0u);
  frame = &StartFrame();  // a restart
  EXPECT_EQ(frame->saved().SavedMask("Alpha"), 5u);
  EXPECT_EQ(frame->saved().SavedMask("Beta"), 6u);

  // Select all, unlike select none, is written: after the restart the full mask and the enabled
  // direct trace are still there.
  frame->RunCommand(command::kSavedSelectAll);
  frame = &StartFrame();
  EXPECT_EQ(frame->saved().SavedMask("Alpha"), kAllPoints);
  EXPECT_EQ(frame->saved().SavedDirectEnabled("Gamma"), true);
  EXPECT_EQ(SavedValue(DirectNameKeyPath(), "Gamma", "DT"), 1u);

  frame->RunCommand(command::kSavedDeleteAll);
  EXPECT_EQ(frame->saved().saved_count(), 0);
  EXPECT_TRUE(frame->SavedMenuNames().empty());
  EXPECT_TRUE(os::RegistryKey::Open(TraceNameKeyPath()).EnumSubkeys().empty());
  EXPECT_TRUE(os::RegistryKey::Open(DirectNameKeyPath()).EnumSubkeys().empty());
  // With nothing saved the three commands have nothing to act on and are disabled again.
  for (uint32_t command : {command::kSavedSelectAll, command::kSavedSelectNone, command::kSavedDeleteAll}) {
    EXPECT_FALSE(Enabled(*frame, command)) << command;
  }
}

TEST_F(TracerDialogsTest, CommandsOnOpenTracesSelectSaveAndCopy) {
  TracerFrame& frame = StartFrame();
  // With no trace open there is nothing these four commands could change or save.
  for (uint32_t command : {command::kSelectAllPoints, command::kSelectNoPoints, command::kSaveAllProperties,
                           command::kCopyAllSaved}) {
    EXPECT_FALSE(Enabled(frame, command)) << command;
  }
  // Commands of empty slots do nothing (no dialog opens).
  for (uint32_t command : {455u, 555u, 655u, 755u, 855u, 955u}) frame.RunCommand(command);

  Child child = StartRounds("handle", "Open one", "1");
  Child direct = StartRounds("direct", "Open direct", "0");
  ASSERT_TRUE(WaitFor("for \"Open one\" opened:"));
  ASSERT_TRUE(WaitFor("Direct trace ID  1 opened"));
  EXPECT_TRUE(Enabled(frame, command::kSelectAllPoints));
  EXPECT_TRUE(Enabled(frame, command::kCopyAllSaved));
  // Handles count from 1, so the first handle trace is entry 1. The pointer is kept through the
  // test, which holds as long as the child has its trace open.
  TraceEntry* entry = frame.collector().handle_entry(1);
  ASSERT_NE(entry, nullptr);

  frame.RunCommand(command::kSelectNoPoints);
  EXPECT_EQ(entry->mask, 0u);
  EXPECT_FALSE(frame.collector().direct_entry(1)->enabled);
  frame.RunCommand(command::kSelectAllPoints);
  EXPECT_EQ(entry->mask, 0xFFFFu);
  EXPECT_TRUE(frame.collector().direct_entry(1)->enabled);

  frame.RunCommand(command::kSaveAllProperties);
  EXPECT_EQ(SavedValue(TraceNameKeyPath(), "Open one", "TP"), 0xFFFFu);
  // The name is stored as the client sent it, with '&' for the '~' of kThreePoints.
  EXPECT_EQ(os::RegistryKey::Open(TraceNameKeyPath() + "\\Open one").QueryString("TP2"), "&Comms I/O");
  EXPECT_EQ(SavedValue(DirectNameKeyPath(), "Open direct", "DT"), 1u);
  EXPECT_EQ(frame.SavedMenuNames(), (std::vector<std::string>{"Open one", "Open direct"}));

  // Saved names are found without regard to case. These two lines change the frame's memory only,
  // which gives the saved and the open state different values for the copy below to carry over.
  frame.saved().FindSelection("open ONE")->mask = 0x2;
  frame.saved().FindDirect("Open direct")->enabled = false;
  frame.RunCommand(command::kCopyAllSaved);
  EXPECT_EQ(entry->mask, 0x2u);
  EXPECT_FALSE(frame.collector().direct_entry(1)->enabled);
  Go(1);
  // Mask 2 is bit 1 alone, so of the three lines of the round only that of point 2 may show.
  ASSERT_TRUE(WaitFor("round 1 point 2"));
  EXPECT_EQ(Count("round 1 point 1"), 0u);
  EXPECT_EQ(Count("direct round 1"), 0u);
  Finish(child);
  // Both children watch the same directory. If the first Finish removed "end" before this child
  // saw it, this call creates it again.
  Finish(direct);
}

TEST_F(TracerDialogsTest, TheTracePointsDialogEditsAnOpenHandleAndASavedSelection) {
  TracerFrame& frame = StartFrame();
  Child child = StartRounds("handle", "Points", "ffff");
  ASSERT_TRUE(WaitFor("for \"Points\" opened:"));
  TraceEntry* entry = frame.collector().handle_entry(1);
  ASSERT_NE(entry, nullptr);

  // The action has to be queued before the command runs: the dialog is modal, so RunCommand does
  // not return until the action has closed it.
  WhenModal(dialog::kTracePoints, [](Driver& d) {
    EXPECT_EQ(d.window().GetWindowText(), "Trace points for \"Points\" (trace handle 1)");
    // The client sends '~' as '&' (a mnemonic).
    EXPECT_EQ(d.Text(1001), " 1: &General");
    EXPECT_TRUE(d.IsVisible(id::kSave));
    // Point i has control 1000 + i, so these are points 9 to 16. They stay disabled and unticked
    // although the child asked for mask ffff.
    for (uint32_t box = 1009; box <= 1016; ++box) {
      EXPECT_FALSE(d.IsEnabled(box)) << box;
      EXPECT_EQ(d.Check(box), 0) << box;
    }
    EXPECT_EQ(d.Check(1003), 1);
    // A click toggles the box: point 2 was on and goes off. The result 5 is bits 0 and 2, the two
    // named points still ticked.
    d.Click(1002);
    d.Ok();
  });
  frame.RunCommand(kHandleCommandBase + 1);
  EXPECT_EQ(entry->mask, 0x5u);  // bits 8-15 cleared with point 2

  // Save applies and stores what is ticked at that moment, here point 3 alone (mask 4), and leaves
  // the dialog open. The later select all is dropped by Cancel, which does not take back what Save
  // did.
  WhenModal(dialog::kTracePoints, [](Driver& d) {
    d.Click(id::kSelectNone);
    d.Click(1003);
    d.Click(id::kSave);
    EXPECT_TRUE(d.window().IsOpen());
    d.Click(id::kSelectAll);
    d.Cancel();
  });
  frame.RunCommand(kHandleCommandBase + 1);
  EXPECT_EQ(entry->mask, 0x4u);
  EXPECT_EQ(SavedValue(TraceNameKeyPath(), "Points", "TP"), 0x4u);
  // The lines follow the new mask at once.
  Go(1);
  // Point 3 is the last line of the round, so once it shows, lines of points 1 and 2 would be in
  // the list already and their absence means something.
  ASSERT_TRUE(WaitFor("round 1 point 3"));
  EXPECT_EQ(Count("round 1 point 1"), 0u);
  EXPECT_EQ(Count("round 1 point 2"), 0u);

  ASSERT_EQ(frame.SavedMenuNames(), std::vector<std::string>{"Points"});
  WhenModal(dialog::kTracePoints, [](Driver& d) {
    EXPECT_EQ(d.window().GetWindowText(), "Saved trace points for \"Points\"");
    EXPECT_FALSE(d.IsVisible(id::kSave));
    EXPECT_EQ(d.Check(1003), 1);
    // Adds bit 0 to the saved 4, giving 5. This goes to the registry, while the open handle stays
    // at 4: saved selection and open trace are separate states.
    d.Click(1001);
    d.Ok();
  });
  // Positions in the saved commands count from 1, so base + 1 is the first name of SavedMenuNames.
  frame.RunCommand(kSavedOpenBase + 1);
  EXPECT_EQ(SavedValue(TraceNameKeyPath(), "Points", "TP"), 0x5u);
  EXPECT_EQ(entry->mask, 0x4u);  // the open handle keeps its own

  frame.RunCommand(kSavedDeleteBase + 1);
  EXPECT_FALSE(os::RegistryKey::Open(TraceNameKeyPath() + "\\Points"));
  EXPECT_TRUE(frame.SavedMenuNames().empty());
  Finish(child);
}

TEST_F(TracerDialogsTest, ATraceThatClosesWhileItsDialogIsOpenIsLeftAlone) {
  TracerFrame& frame = StartFrame();
  Child child = StartRounds("handle", "Closing", "ffff");
  ASSERT_TRUE(WaitFor("for \"Closing\" opened:"));
  // Ends the child from inside the open dialog and handles events until the collector has dropped
  // the handle. Save and OK then act on a trace that is gone; neither may write a key or add a
  // saved entry.
  WhenModal(dialog::kTracePoints, [&](Driver& d) {
    std::ofstream(dir_ + "/end").put('\n');
    EXPECT_TRUE(ProcessEvents(30000, [&] { return frame.collector().handle_entry(1) == nullptr; }));
    d.Click(1001);
    d.Click(id::kSave);
    d.Ok();
  });
  frame.RunCommand(kHandleCommandBase + 1);
  EXPECT_FALSE(os::RegistryKey::Open(TraceNameKeyPath() + "\\Closing"));
  EXPECT_EQ(frame.saved().saved_count(), 0);
  // Creates "end" once more, which does no harm, and checks that the child ended with 0.
  Finish(child);
}

TEST_F(TracerDialogsTest, TheDirectTraceDialogSwitchesAnOpenAndASavedDirectTrace) {
  TracerFrame& frame = StartFrame();
  Child child = StartRounds("marked", "Direct one", "0");
  ASSERT_TRUE(WaitFor("direct opened line"));
  WhenModal(dialog::kDirectTrace, [](Driver& d) {
    EXPECT_EQ(d.window().GetWindowText(), "Direct trace for \"Direct one\" (ID 1)");
    EXPECT_EQ(d.Check(id::kSelect), 1);
    // The box starts ticked, so one click switches the trace off. Save stores 0 and applies it at
    // once, and the Cancel after it leaves both in place.
    d.Click(id::kSelect);
    d.Click(id::kSave);
    EXPECT_TRUE(d.window().IsOpen());
    d.Cancel();
  });
  frame.RunCommand(kDirectCommandBase + 1);
  EXPECT_EQ(SavedValue(DirectNameKeyPath(), "Direct one", "DT"), 0u);
  EXPECT_FALSE(frame.collector().direct_entry(1)->enabled);
  Go(1);
  // The marker comes after the direct line of the same round from the same child, so a count of
  // zero now means filtered out and not merely late.
  ASSERT_TRUE(WaitFor("marker 1"));
  EXPECT_EQ(Count("direct round 1"), 0u);
  WhenModal(dialog::kDirectTrace, [](Driver& d) {
    EXPECT_EQ(d.window().GetWindowText(), "Saved direct trace for \"Direct one\"");
    EXPECT_FALSE(d.IsVisible(id::kSave));
    d.Click(id::kSelect);
    d.Ok();
  });
  frame.RunCommand(kSavedDirectOpenBase + 1);
  EXPECT_EQ(SavedValue(DirectNameKeyPath(), "Direct one", "DT"), 1u);
  // The open trace keeps its own state until it is changed.
  EXPECT_FALSE(frame.collector().direct_entry(1)->enabled);
  WhenModal(dialog::kDirectTrace, [](Driver& d) {
    EXPECT_EQ(d.Check(id::kSelect), 0);
    d.Click(id::kSelect);
    d.Ok();
  });
  frame.RunCommand(kDirectCommandBase + 1);
  EXPECT_TRUE(frame.collector().direct_entry(1)->enabled);
  Go(2);
  // The mirror of round 1: with the open trace switched on again, its own line can be waited for
  // and no marker is needed.
  ASSERT_TRUE(WaitFor("direct round 2"));
  Finish(child);
}

TEST_F(TracerDialogsTest, FindSearchesTheListFromTheDialogAndItsCommands) {
  TracerFrame& frame = StartFrame();
  CFindLineDlg* find = frame.find_dialog();
  ASSERT_NE(find, nullptr);
  // The Find dialog exists from the start of the frame, hidden; the command merely shows it.
  EXPECT_FALSE(find->IsWindowVisible());
  // An empty list (a clear shows the log header).
  ProcessEvents(300);
  frame.PostClear();
  // Searching must happen while the list is empty, as the box checked below is the answer to a
  // search without data.
  ASSERT_TRUE(ProcessEvents(2000, [&] { return frame.lines().size() == 0; }));
  frame.RunCommand(command::kFind);
  EXPECT_TRUE(find->IsWindowVisible());
  Driver d(*find);
  d.Type(id::kFindText, "x");
  d.Click(id::kFindNext);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, kNoDataText);

  const char* lines[] = {
      "12:00:00.0  1/1   1/1      first Line",   // 0
      "12:00:00.1  3/4   2/1      from three",   // 1
      "12:00:00.2  2/2   1/3      middle line",  // 2
      "12:00:00.3  3/5   2/7      again three",  // 3
      "12:00:00.4  1/1   1/1      last line",    // 4
  };
  for (const char* line : lines) frame.sink().EmitLine(line);
  // The lines are emitted in order, so when the last one is there the indices 0 to 4 used below
  // are valid.
  ASSERT_TRUE(WaitFor("last line"));
  // Starting selection and expected hit, as indices from 0, with -1 for none. A line number in
  // "\l:" counts from 1, so "\l:4" finds index 3. The search wraps: "\h:2" upwards from 1 passes 0
  // and 4 and stops at 3. It begins beside the selection: "LINE" from 0 finds 2. Without a hit the
  // selection stays, as with "\x:1" from 2.
  const struct {
    const char* text;
    bool match_case;
    bool down;
    int64_t selection;
    int64_t found;
  } kCases[] = {
      {"\\P:3", false, true, 4, 1},  {"\\l:4", false, false, 0, 3}, {"\\h:2", false, false, 1, 3},
      {"\\p:3", false, true, -1, 2}, {"\\T:5", false, true, 0, 3},  {"LINE", false, true, 0, 2},
      {"LINE", true, true, 0, 0},    {"last", false, false, 0, 4},   {"\\x:1", false, true, 2, 2},
  };
  for (const auto& c : kCases) {
    d.Clear(id::kFindText);
    d.Type(id::kFindText, c.text);
    // A click toggles the box, so it is clicked only when its state differs from the case; the
    // state carries over from the case before.
    if (d.Check(id::kMatchCase) != (c.match_case ? 1 : 0)) d.Click(id::kMatchCase);
    d.Click(c.down ? id::kDown : id::kUp);
    frame.Select(c.selection);
    d.Click(id::kFindNext);
    EXPECT_EQ(frame.selection(), c.found) << c.text << " from " << c.selection;
  }
  // The commands: down, up, and on in the last direction.
  d.Clear(id::kFindText);
  EXPECT_FALSE(Enabled(frame, command::kFindNext));
  d.Type(id::kFindText, "three");
  EXPECT_TRUE(Enabled(frame, command::kFindNext));
  frame.Select(-1);
  frame.RunCommand(command::kFindNext);
  EXPECT_EQ(frame.selection(), 1);
  frame.RunCommand(command::kFindNextMenu);
  EXPECT_EQ(frame.selection(), 3);
  frame.RunCommand(command::kFindPrevious);
  EXPECT_EQ(frame.selection(), 1);
  // The direction of the command is also set in the dialog, so its buttons show the way the last
  // search went.
  EXPECT_EQ(d.Check(id::kUp), 1);
  // The field-code menu fills the text.
  const struct {
    uint32_t command;
    const char* code;
  } kCodes[] = {{id::kCodeLine, "\\l:"}, {id::kCodeHandle, "\\h:"}, {id::kCodePoint, "\\p:"},
                {id::kCodeProcess, "\\P:"}, {id::kCodeThread, "\\T:"}};
  for (const auto& code : kCodes) {
    // The answer is queued before the click, since the popup opens during it.
    AnswerMenu(code.command);
    d.Click(id::kFieldCodes);
    EXPECT_EQ(d.Text(id::kFindText), code.code);
  }
  ASSERT_EQ(menus().size(), 5u);
  EXPECT_EQ(menus()[0].menu_id, kFieldCodeMenu);
  // Cancel hides the dialog; it stays for the next time.
  d.Cancel();
  EXPECT_FALSE(find->IsWindowVisible());
  EXPECT_TRUE(find->IsOpen());
}

// The log file's first line.
std::string LogHeader(const std::string& path) {
  // The first character of this line gives the file type: 'C' for continuous, 'F' for flip-flop.
  // If the file cannot be opened the result is empty, and its [0] is then a null character that
  // matches neither.
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

TEST_F(TracerDialogsTest, TheLogPageRefusesRangesAndChangesTheRunningLog) {
  // Replaces the 0 from SetUp, before the frame starts, because this test needs a running log
  // file.
  os::RegistryKey::Create(TraceKeyPath()).SetDword("TraceToFile", 1);
  TracerFrame& frame = StartFrame();
  const std::string log = frame.sink().log_path();
  frame.sink().EmitLine("before the change");
  ASSERT_TRUE(WaitFor("before the change"));
  EXPECT_EQ(LogHeader(log)[0], 'C');

  // Nothing changed: continuous stays continuous.
  WhenModal(kAnyPropertySheet, [](Driver& d) {
    EXPECT_EQ(d.window().GetWindowText(), "Service Trace Properties");
    EXPECT_FALSE(d.IsEnabled(id::kCircular));
    EXPECT_FALSE(d.IsEnabled(id::kFileMax));
    EXPECT_EQ(d.Check(id::kContinuous), 1);
    d.Ok();
  });
  frame.RunCommand(command::kProperties);
  EXPECT_EQ(os::RegistryKey::Open(TraceKeyPath()).QueryDword("FileType"), 1u);

  WhenModal(kAnyPropertySheet, [this](Driver& d) {
    d.Click(id::kFlipFlop);
    EXPECT_TRUE(d.IsEnabled(id::kFileMax));
    // Just outside the range 1 to 32 at either end. Each refusal shows a box and keeps the sheet
    // open, so with the 51 below there are three boxes.
    for (const char* wrong : {"0", "33"}) {
      d.Clear(id::kFileMax);
      d.Type(id::kFileMax, wrong);
      d.Ok();
      EXPECT_TRUE(d.window().IsOpen()) << wrong;
    }
    d.Clear(id::kFileMax);
    d.Type(id::kFileMax, "2");
    d.Clear(id::kFrequency);
    d.Type(id::kFrequency, "51");
    d.Ok();
    EXPECT_TRUE(d.window().IsOpen());
    EXPECT_EQ(boxes().size(), 3u);
    d.Clear(id::kFrequency);
    d.Type(id::kFrequency, "3");
    // The option was on, so the click turns it off, which is the 0 read back below.
    d.Click(id::kBadHandle);
    d.Ok();
  });
  frame.RunCommand(command::kProperties);
  ASSERT_EQ(boxes().size(), 3u);
  EXPECT_EQ(boxes()[0].text, "Please enter an integer between 1 and 32.");
  EXPECT_EQ(boxes()[2].text, "Please enter an integer between 1 and 50.");
  os::RegistryKey key = os::RegistryKey::Open(TraceKeyPath());
  EXPECT_EQ(key.QueryDword("FileType"), 4u);
  EXPECT_EQ(key.QueryDword("FileMax"), 2u);
  EXPECT_EQ(key.QueryDword("LogFrequency"), 3u);
  EXPECT_EQ(key.QueryDword("Bad Handle"), 0u);
  EXPECT_FALSE(frame.settings().bad_handle);
  // The list was cleared and the initial file started again as flip-flop.
  ProcessEvents(300, [&] { return Count("before the change") == 0; });
  // Makes the check itself, as the wait above may also end by running out of time.
  EXPECT_EQ(Count("before the change"), 0u);
  EXPECT_EQ(LogHeader(log)[0], 'F');

  // Three lines a write, from the next line on.
  auto in_log = [&](const std::string& text) {
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) {
      if (line == text) return true;
    }
    return false;
  };
  // With a frequency of 3 the first two lines are held back; the third fills the group and all
  // three are written.
  frame.sink().EmitLine("buffered one");
  frame.sink().EmitLine("buffered two");
  EXPECT_FALSE(in_log("buffered one"));
  frame.sink().EmitLine("buffered three");
  EXPECT_TRUE(in_log("buffered one"));

  WhenModal(kAnyPropertySheet, [](Driver& d) {
    EXPECT_EQ(d.Check(id::kFlipFlop), 1);
    d.Click(id::kContinuous);
    // The maximum size belongs to the limited file types, so going back to continuous disables it
    // at once.
    EXPECT_FALSE(d.IsEnabled(id::kFileMax));
    d.Help();
    d.Ok();
  });
  frame.RunCommand(command::kProperties);
  EXPECT_EQ(os::RegistryKey::Open(TraceKeyPath()).QueryDword("FileType"), 1u);
  EXPECT_EQ(frame.settings().file_type, kFileContinuous);
  ASSERT_EQ(help_calls().size(), 1u);
  EXPECT_EQ(help_calls()[0].context, 1001u);
  EXPECT_EQ(boxes().back().text, "Help is not available");
}

TEST_F(TracerDialogsTest, OpenedAtStartUpTheSheetChangesTheSettingsOnly) {
  TracerFrame& frame = StartFrame();
  frame.sink().EmitLine("kept line");
  ASSERT_TRUE(WaitFor("kept line"));
  const std::string log_name = frame.sink().log_name();
  WhenModal(kAnyPropertySheet, [](Driver& d) {
    d.Click(id::kFlipFlop);
    // Pages count from 0: the log page is shown first and the edit page is 1.
    d.ClickPage(1);
    d.Clear(id::kFontHeight);
    d.Type(id::kFontHeight, "22");
    d.Ok();
  });
  // True marks the start-up case. Both changes reach the registry and the settings, but the
  // running list, log name and font stay as they are, whereas the same sheet opened by its command
  // clears the list and restarts the log.
  frame.RunProperties(true);
  ProcessEvents(300);
  EXPECT_EQ(os::RegistryKey::Open(TraceKeyPath()).QueryDword("FileType"), 4u);
  EXPECT_EQ(frame.settings().file_type, kFileFlipFlop);
  EXPECT_EQ(os::RegistryKey::Open(TraceKeyPath()).QueryDword("FontHeight"), 22u);
  EXPECT_EQ(Count("kept line"), 1u);
  EXPECT_EQ(frame.sink().log_name(), log_name);
  EXPECT_NE(frame.list()->GetFontHeight(), 22);
}

TEST_F(TracerDialogsTest, TheEditPageStoresTheListOptionsAndChangesTheFont) {
  TracerFrame& frame = StartFrame();
  // 300 characters, longer than the 255 that are kept, to show where the text is cut.
  const std::string marker(300, 'm');
  WhenModal(kAnyPropertySheet, [&](Driver& d) {
    d.ClickPage(1);
    EXPECT_EQ(d.Text(id::kFontHeight), "14");
    EXPECT_EQ(d.Check(id::kFixedLines), 1);
    d.Clear(id::kFontHeight);
    // One above the range of 10 to 30, so OK is refused and the sheet stays open for the valid 20.
    d.Type(id::kFontHeight, "31");
    d.Ok();
    EXPECT_TRUE(d.window().IsOpen());
    d.Clear(id::kFontHeight);
    d.Type(id::kFontHeight, "20");
    // The edit takes more lines than its spin goes to.
    d.Clear(id::kMaxList);
    d.Type(id::kMaxList, "50000");
    d.Clear(id::kMarkerText);
    d.Paste(id::kMarkerText, marker);
    d.Click(id::kFocusRectangle);
    d.Click(id::kFixedLines);
    // The limit cannot be edited once fixed lines are off, yet the 50000 typed before is still
    // stored.
    EXPECT_FALSE(d.IsEnabled(id::kMaxList));
    d.Ok();
  });
  frame.RunCommand(command::kProperties);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Please enter an integer between 10 and 30.");
  EXPECT_EQ(frame.list()->GetFontHeight(), 20);
  os::RegistryKey key = os::RegistryKey::Open(TraceKeyPath());
  EXPECT_EQ(key.QueryDword("FontHeight"), 20u);
  EXPECT_EQ(key.QueryDword("MaxList"), 50000u);
  EXPECT_EQ(key.QueryDword("FixedLines"), 0u);
  EXPECT_EQ(key.QueryDword("FocusRectangle"), 0u);
  EXPECT_FALSE(frame.settings().focus_rectangle);
  const std::optional<os::RegValue> stored = key.QueryValue("MarkerText");
  ASSERT_TRUE(stored);
  // The value is stored as a block of fixed size, so the byte count does not depend on the length
  // of the text; read as a string it gives the first 255 characters.
  EXPECT_EQ(stored->bytes.size(), kMarkerTextBytes);
  EXPECT_EQ(key.QueryString("MarkerText"), marker.substr(0, 255));
  frame.RunCommand(command::kAppendMarker);
  EXPECT_TRUE(WaitFor(marker.substr(0, 255)));
}

TEST_F(TracerDialogsTest, TheAboutBoxShowsTheProgramAndCloses) {
  TracerFrame& frame = StartFrame();
  WhenModal(dialog::kAbout, [](Driver& d) {
    EXPECT_EQ(d.window().GetWindowText(), "About Service Trace");
    d.Ok();
  });
  frame.RunCommand(command::kAbout);
  // Shows that the queued action ran: had the box not opened, its action would still be waiting
  // and the checks inside it would have been skipped unnoticed.
  EXPECT_EQ(PendingModalActions(), 0u);
}

// The About box names the product and version that the installation page
// (the installation details) and the log's header name.
TEST_F(TracerDialogsTest, TheAboutBoxTheLogHeaderAndTheInstallationNameOneProduct) {
  std::string product;
  SI_GetInstallDetails(nullptr, &product, nullptr, nullptr);
  // A literal on purpose of comparison: the About box and the log header are then held against the
  // same string, so a new product version has to be entered here as well.
  EXPECT_EQ(product, "Yarkon for Linux 2.1");
  const resources::Template* about = ui::Application::Resources()->FindTemplate(dialog::kAbout);
  ASSERT_NE(about, nullptr);
  std::vector<std::string> texts;
  for (size_t i = 0; i < about->control_count; ++i) texts.push_back(about->controls[i].text);
  // One control must hold exactly this text; a control with the product name inside a longer text
  // does not count.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), product), 1) << ::testing::PrintToString(texts);
  StartFrame();
  EXPECT_TRUE(WaitFor(std::string(17, ' ') + product + ", Linux "));
}

// ykshots draws every dialog and page of the program from its table, and
// its frame with the menu bar, toolbar and status panes.
class TracerRenderTest : public yk::testing::InstallationTest {};

TEST_F(TracerRenderTest, TheRenderProgramWritesEveryDialogPageAndTheFrame) {
  const std::string dir = yk::testing::ProgramDir() + "/shots/yktracer";
  // Runs as a separate program that loads the table through its library entry; the offscreen
  // platform lets it draw without a display.
  Child shots = Child::StartProgram(yk::testing::ProgramDir() + "/ykshots", {"yktracerres", dir},
                                    {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_EQ(shots.Wait(std::chrono::seconds(120)), 0);
  // A dialog or page added to the table has to be added here too, or its picture goes unchecked.
  for (uint32_t template_id : {dialog::kEditPage, dialog::kAbout, dialog::kDirectTrace, dialog::kTracePoints,
                               dialog::kFind, dialog::kLogPage}) {
    std::ifstream png(dir + "/" + std::to_string(template_id) + ".png", std::ios::binary);
    EXPECT_TRUE(png.good()) << template_id;
    // Seeking to the end gives the size in bytes; the lower bound catches a picture that was
    // created but left empty.
    EXPECT_GT(png.seekg(0, std::ios::end).tellg(), 100) << template_id;
  }
  std::ifstream frame(dir + "/frame" + std::to_string(kFrameResource) + ".png", std::ios::binary);
  EXPECT_TRUE(frame.good());
  EXPECT_GT(frame.seekg(0, std::ios::end).tellg(), 1000);
}

}  // namespace
}  // namespace yk::tracer

namespace yk::tracer {
namespace {

// The viewer's own table holds the text of every string its code loads:
// the status-bar prompt of each menu command, the tool tip of each toolbar
// button, each status pane's placeholder, and the ids its code names.
TEST(TracerTextsTest, TheTableHasEveryStringTheViewerLoads) {
  std::string error;
  auto table = ui::ResourceLibrary::FromTable(TracerResourceTable(), nullptr, &error);
  ASSERT_NE(table, nullptr) << error;
  // Starts with the ids found in the program's sources; the loops below add those that appear in
  // the resource data and not in code.
  std::vector<yk::testing::LoadedId> ids = yk::testing::ScanLoadedStringIds(
      {"gui/tracer"}, {});
  for (const resources::MenuItem& item : FrameMenu()) {
    // Leaves out what has no prompt: the popups of the menu bar (depth 0), items without an id and
    // separators.
    if (item.depth > 0 && item.id != 0 && (item.flags & resources::menu::kSeparator) == 0)
      ids.push_back({item.id, 0, std::string("the prompt of menu item ") + item.text});
  }
  for (uint32_t button : ToolbarButtons()) {
    if (button != 0) ids.push_back({button, 0, "the tool tip of a toolbar button"});
  }
  for (size_t i = 0; i < FrameBarsResource().pane_count; ++i) {
    ids.push_back({FrameBarsResource().panes[i], 0, "the placeholder of a status pane"});
  }
  ids.push_back({kCaptionString, 0, "the caption of the viewer's boxes"});
  // Reports every fault as a failure of its own, so one run lists all texts that are absent or
  // malformed.
  for (const std::string& fault : yk::testing::MissingOrMisformatted(ids, *table)) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace yk::tracer
