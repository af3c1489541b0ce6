// The trace viewer's frame offscreen: the frame in this process over the
// real mailbox, driven by command id through the layer's driver (menu,
// toolbar, keys, update states, panes, placement), and the real program
// for what concerns a whole run (a second viewer, the daemon traced from
// start to stop).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui/tracer/core/saved_selections.h"
#include "gui/tracer/core/tests/headless_viewer.h"
#include "gui/tracer/frame_resources.h"
#include "gui/tracer/tracer_frame.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/testing/ykuitesting.h"
#include "lib/common/test_support/marker_files.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/library.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"

namespace yk::tracer {
namespace {

using yk::testing::Child;
using yk::testing::ProgramDir;
using yk::ui::testing::Driver;
namespace key = resources::key;

const char kPointNames[16][20] = {"~General"};

// Opens a trace and writes argv[1] lines "child line <i>".
YK_CHILD_ROLE(tracing_child) {
  uint32_t handle = 0;
  KvrtTrcInit("Child trace", kPointNames, 1, 0, &handle);
  if (handle == 0) return 3;
  const int count = std::stoi(argv[1]);
  for (int i = 0; i < count; ++i) KvrtTrcPrintf(handle, 1, 0, "child line %d", i);
  KvrtTrcTerm(nullptr, &handle);
  return 0;
}

// The channel agent's forwarding library in a process that outlives the
// viewer: a call through it (traced on the library's direct trace, opened
// once per process) with queue manager name "BEFORE", then, once marker
// "again" exists, one with "AFTER".
YK_CHILD_ROLE(forwarding_child) {
  using ConnxFn = void (*)(const char*, int32_t, int32_t*, int32_t*, int32_t*);
  os::Library library = os::Library::Load("ykmcaapi.dll");
  auto connx = reinterpret_cast<ConnxFn>(library.Symbol("YKCONNX"));
  if (connx == nullptr) return 3;
  int32_t hconn = 0, cc = 0, rc = 0;
  connx("BEFORE", 0, &hconn, &cc, &rc);
  if (!yk::common::testing::AwaitMarker("again")) return 1;
  connx("AFTER", 0, &hconn, &cc, &rc);
  return 0;
}

class TracerTest : public yk::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The program's own resources, as its main() uses them.
    resources_ = ui::ResourceLibrary::FromTable(TracerResourceTable());
    ASSERT_TRUE(resources_);
    app().SetResources(resources_.get());
    // A fresh installation: no log file beside another test's.
    os::RegistryKey::Create(TraceKeyPath()).SetDword("TraceToFile", 0);
  }
  void TearDown() override {
    app().SetResources(nullptr);
    UiTest::TearDown();
  }
  std::unique_ptr<ui::ResourceLibrary> resources_;

  std::vector<std::string> Texts(TracerFrame& frame) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < frame.lines().size(); ++i) texts.push_back(frame.lines().at(i).text);
    return texts;
  }
  size_t Count(TracerFrame& frame, const std::string& part) {
    return testing::Containing(Texts(frame), part).size();
  }
  bool WaitFor(TracerFrame& frame, const std::string& part, size_t count = 1, int ms = 30000) {
    return ProcessEvents(ms, [&] { return Count(frame, part) >= count; });
  }
  // Runs ykrun to its end while the frame keeps collecting; its exit code.
  int RunYkrun(const std::vector<std::string>& args) {
    Child run = Child::StartProgram(ProgramDir() + "/ykrun", args);
    int code = -1;
    ProcessEvents(90000, [&] {
      if (!run.running()) code = run.Wait(std::chrono::milliseconds(0));
      return code >= 0;
    });
    return code;
  }
};

TEST_F(TracerTest, ALostFramePositionIsReplacedAndWrittenBack) {
  os::RegistryKey::Create(WindowPosKeyPath()).SetDword("PosX", 1600);
  TracerFrame frame("");
  EXPECT_EQ(frame.position().pos_x, 40);
  EXPECT_EQ(os::RegistryKey::Open(WindowPosKeyPath()).QueryDword("PosX"), 40u);
}

// A hand-edited size of 100000 by 100000 is a frame too large to paint:
// the frame opens at its default size instead.
TEST_F(TracerTest, AFrameSizeTooLargeToShowOpensAtTheDefaultSize) {
  os::RegistryKey key = os::RegistryKey::Create(WindowPosKeyPath());
  key.SetDword("SizeX", 100000);
  key.SetDword("SizeY", 100000);
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  frame.ShowAsStored();
  ProcessEvents(100);
  const ui::Placement placement = frame.GetPlacement();
  EXPECT_EQ(placement.width, 600);
  EXPECT_EQ(placement.height, 350);
  EXPECT_EQ(key.QueryDword("SizeX"), 600u);
  EXPECT_EQ(key.QueryDword("SizeY"), 350u);
}

TEST_F(TracerTest, ClosedMaximisedItOpensMaximisedAndKeepsItsNormalSize) {
  {
    TracerFrame frame("");
    ASSERT_EQ(frame.Start(), 0);
    frame.ShowAsStored();
    ProcessEvents(100);
    frame.Show(ui::ShowState::Maximized);
    ProcessEvents(200, [&] { return frame.GetShowState() == ui::ShowState::Maximized; });
    Driver(frame).Close();
    ProcessEvents(50);
  }
  os::RegistryKey key = os::RegistryKey::Open(WindowPosKeyPath());
  EXPECT_EQ(key.QueryDword("FrameStyle"), kFrameMaximized);
  EXPECT_EQ(key.QueryDword("SizeX"), 600u);
  TracerFrame again("");
  ASSERT_EQ(again.Start(), 0);
  again.ShowAsStored();
  EXPECT_TRUE(ProcessEvents(2000, [&] { return again.GetShowState() == ui::ShowState::Maximized; }));
}

// Moved and resized, the frame stores its client position and size; the
// next frame opens there.
TEST_F(TracerTest, AMovedAndResizedFrameIsRememberedWhereItWas) {
  {
    TracerFrame frame("");
    ASSERT_EQ(frame.Start(), 0);
    frame.ShowAsStored();
    ProcessEvents(100);
    frame.SetPlacement({120, 130, 700, 400});
    os::RegistryKey key = os::RegistryKey::Open(WindowPosKeyPath());
    EXPECT_TRUE(ProcessEvents(2000, [&] {
      return key.QueryDword("PosX") == 120u && key.QueryDword("PosY") == 130u && key.QueryDword("SizeX") == 700u &&
             key.QueryDword("SizeY") == 400u;
    }));
    EXPECT_EQ(key.QueryDword("FrameStyle"), 0u);
  }
  TracerFrame again("");
  ASSERT_EQ(again.Start(), 0);
  const ui::Placement placement = again.GetPlacement();
  EXPECT_EQ(placement.x, 120);
  EXPECT_EQ(placement.y, 130);
  EXPECT_EQ(placement.width, 700);
  EXPECT_EQ(placement.height, 400);
}

TEST_F(TracerTest, AFixedListOfThreeDropsItsFirstLineAndStoredLinesMoveUp) {
  os::RegistryKey::Create(TraceKeyPath()).SetDword("MaxList", 3);
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  ProcessEvents(200, [&] { return frame.lines().size() == 3; });
  Driver d(frame);
  EXPECT_TRUE(d.ClickToolButton(command::kClear));
  ProcessEvents(200);
  for (const char* text : {"first", "second", "third"}) frame.sink().EmitLine(text);
  ASSERT_TRUE(ProcessEvents(2000, [&] { return Count(frame, "third") == 1; }));
  ASSERT_EQ(Texts(frame), (std::vector<std::string>{"first", "second", "third"}));
  for (int row : {0, 2}) {
    EXPECT_TRUE(d.ClickRow(kListId, row));
    EXPECT_TRUE(d.ChooseMenuItem(command::kStoreSelection));
  }
  EXPECT_EQ(frame.lines().stored(), (std::vector<size_t>{0, 2}));
  frame.sink().EmitLine("fourth");
  ASSERT_TRUE(ProcessEvents(2000, [&] { return Count(frame, "fourth") == 1; }));
  EXPECT_EQ(Texts(frame), (std::vector<std::string>{"second", "third", "fourth"}));
  EXPECT_EQ(frame.lines().stored(), std::vector<size_t>{1});
  EXPECT_EQ(frame.list()->GetCount(), 3u);
  // The stored lines' menu opens at the toolbar; its one entry selects line 1.
  AnswerMenu(command::kRestoreStoredFirst);
  EXPECT_TRUE(d.ClickToolButton(command::kRestoreSelection));
  ASSERT_EQ(menus().size(), 1u);
  EXPECT_EQ(frame.selection(), 1);
  EXPECT_EQ(d.CurSel(kListId), 1);
}

TEST_F(TracerTest, LinesKeepArrivingWhileAModalDialogIsOpen) {
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  frame.ShowAsStored();
  Child child = Child::StartRole("tracing_child", {"5"});
  bool seen_inside = false;
  WhenModal(dialog::kAbout, [&](Driver& d) {
    seen_inside = ProcessEvents(30000, [&] { return Count(frame, "child line 4") == 1; });
    d.Ok();
  });
  EXPECT_TRUE(Driver(frame).ChooseMenuItem(command::kAbout));
  EXPECT_TRUE(seen_inside);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Count(frame, "child line"), 5u);
}

// The real program, offscreen.
Child StartViewer(const std::vector<std::string>& args = {}) {
  return Child::StartProgram(ProgramDir() + "/yktracer", args, {"QT_QPA_PLATFORM=offscreen"});
}

uint32_t PublishedCollector() {
  trace::TraceBuffer* mailbox = trace::OpenTraceMailbox();
  return mailbox != nullptr ? mailbox->CollectorPid : 0;
}

// The real program logging to `log` and showing bad lines, once it has
// published itself as the collector. `switches` come before the log's path.
Child StartLoggingViewer(const std::string& log, std::vector<std::string> switches = {}) {
  os::RegistryKey settings = os::RegistryKey::Create(TraceKeyPath());
  settings.SetDword("TraceToFile", 1);
  settings.SetDword("Bad Handle", 1);
  switches.push_back(log);
  Child viewer = StartViewer(switches);
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return PublishedCollector() == static_cast<uint32_t>(viewer.pid()); }));
  return viewer;
}

TEST_F(TracerTest, ASecondViewerEndsAtOnceAndTheFirstGoesOn) {
  Child first = StartViewer();
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return PublishedCollector() == static_cast<uint32_t>(first.pid()); }));
  Child second = StartViewer();
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(PublishedCollector(), static_cast<uint32_t>(first.pid()));
  // The first still collects.
  EXPECT_EQ(Child::StartRole("tracing_child", {"1"}).Wait(), 0);
  first.Kill(15);
  EXPECT_EQ(first.Wait(), 128 + 15);
  EXPECT_EQ(PublishedCollector(), 0u);
}

// SIGTERM while the start-up sheet ("/s") is open ends the program; it
// does not go on to collect.
TEST_F(TracerTest, TerminatedInTheStartUpSheetTheViewerEnds) {
  Child viewer = StartViewer({"/s"});
  // The settings are read just before the sheet opens.
  ASSERT_TRUE(yk::testing::WaitUntil([] {
    return os::RegistryKey::Open(TraceKeyPath()).QueryDword("Bad Handle").has_value();
  }));
  viewer.Kill(15);
  EXPECT_EQ(viewer.Wait(), 128 + 15);
  EXPECT_EQ(PublishedCollector(), 0u);
}

TEST_F(TracerTest, TheDaemonIsTracedFromStartToStop) {
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  ASSERT_EQ(RunYkrun({"start", "QM1"}), 0);
  EXPECT_TRUE(WaitFor(frame, ", ykdaemon"));
  EXPECT_TRUE(WaitFor(frame, " into "));
  EXPECT_TRUE(WaitFor(frame, " leaving "));
  EXPECT_EQ(RunYkrun({"stop", "QM1"}), 0);
  bool ended = ProcessEvents(30000, [&] {
    for (const std::string& line : Texts(frame)) {
      if (line.find("PID 0x") != std::string::npos && line.find(", ykdaemon; ended") != std::string::npos) return true;
    }
    return false;
  });
  EXPECT_TRUE(ended);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a log or list that are bad ones (marked "#").
std::vector<std::string> BadLines(const std::vector<std::string>& lines) {
  std::vector<std::string> bad;
  for (const std::string& line : lines) {
    if (line.rfind('#', 0) == 0) bad.push_back(line);
  }
  return bad;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The daemon keeps running while the viewer is killed, and again while the
// next one is closed: the viewer after each takes the daemon's lines as
// lines of traces it opened itself (none is a bad "#" line), names them,
// and shows them by its own trace-point choices.
TEST_F(TracerTest, TheDaemonOutlivingTheViewerIsTracedByTheNextOne) {
  const std::string kernel_trace = "ykkernel - YKWIN Queue Manager";
  const std::string kernel_opened = "for \"" + kernel_trace + "\" opened:";
  const std::string first_log = home() + "/first.log";
  Child first = StartLoggingViewer(first_log);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(RunYkrun({"start", "QM1"}), 0);
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadFile(first_log).find(kernel_opened) != std::string::npos; },
                                     std::chrono::seconds(30)));
  first.Kill(9);
  EXPECT_EQ(first.Wait(), 128 + 9);

  const std::string second_log = home() + "/second.log";
  Child second = StartViewer({second_log});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return PublishedCollector() == static_cast<uint32_t>(second.pid()); }));
  ASSERT_EQ(RunYkrun({"put", "QM1", "SYSTEM.DEFAULT.LOCAL.QUEUE", "one"}), 0);
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadFile(second_log).find("zsqYKPUT") != std::string::npos; },
                                     std::chrono::seconds(30)));
  const std::string after_kill = ReadFile(second_log);
  EXPECT_NE(after_kill.find(kernel_opened), std::string::npos) << after_kill;
  EXPECT_EQ(BadLines(SplitLines(after_kill)), std::vector<std::string>{});
  second.Kill(15);
  EXPECT_EQ(second.Wait(), 128 + 15);
  EXPECT_EQ(PublishedCollector(), 0u);

  // The next viewer shows only point 9 of the kernel's trace.
  os::RegistryKey::Create(TraceNameKeyPath() + "\\" + kernel_trace).SetDword("TP", 1u << 8);
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  ASSERT_EQ(RunYkrun({"put", "QM1", "SYSTEM.DEFAULT.LOCAL.QUEUE", "two"}), 0);
  ASSERT_TRUE(WaitFor(frame, "Write obj")) << ::testing::PrintToString(Texts(frame));
  EXPECT_EQ(Count(frame, "for saved \"" + kernel_trace + "\" opened:"), 1u);
  EXPECT_EQ(Count(frame, "zsqYKPUT"), 0u);  // point 3, off
  EXPECT_EQ(BadLines(Texts(frame)), std::vector<std::string>{});
  for (size_t i = 0; i < frame.lines().size(); ++i) {
    const TraceLine& line = frame.lines().at(i);
    if (line.text.find("Write obj") != std::string::npos) {
      EXPECT_EQ(line.name, kernel_trace) << line.text;
    }
  }
  EXPECT_EQ(RunYkrun({"stop", "QM1"}), 0);
}

// The same for a library's direct trace, whose id the process keeps: after
// the viewer was killed, the next one shows the library's lines under a
// direct trace it opened itself, named, and none as a bad "#" line.
TEST_F(TracerTest, ADirectTraceOutlivingTheViewerIsTracedByTheNextOne) {
  const std::string first_log = home() + "/first.log";
  Child first = StartLoggingViewer(first_log);
  ASSERT_FALSE(HasFailure());
  Child child = Child::StartRole("forwarding_child");
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadFile(first_log).find("QMgr <BEFORE>") != std::string::npos; },
                                     std::chrono::seconds(30)));
  first.Kill(9);
  EXPECT_EQ(first.Wait(), 128 + 9);

  os::RegistryKey::Create(TraceKeyPath()).SetDword("TraceToFile", 0);
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  yk::common::testing::Touch("again");
  ASSERT_TRUE(WaitFor(frame, "Returned (2,2)")) << ::testing::PrintToString(Texts(frame));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Count(frame, ",MCAYK: Direct trace ID"), 1u) << ::testing::PrintToString(Texts(frame));
  EXPECT_EQ(BadLines(Texts(frame)), std::vector<std::string>{});
  size_t named = 0;
  for (size_t i = 0; i < frame.lines().size(); ++i) {
    const TraceLine& line = frame.lines().at(i);
    if (line.text.find("QMgr <AFTER>") == std::string::npos) continue;
    EXPECT_EQ(line.name, "MCAYK") << line.text;
    ++named;
  }
  EXPECT_EQ(named, 1u);
}

// Switches the viewer does not know, before the log file's path, are no
// file name: the path given is the log, and no file is made in their name.
TEST_F(TracerTest, UnknownSwitchesAreNotTakenForTheLogFile) {
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"-s"}, {"-x", "--verbose"}, {"/S", "-"}}) {
    SCOPED_TRACE(switches.front());
    const std::string log = home() + "/given.log";
    std::remove(log.c_str());
    Child viewer = StartLoggingViewer(log, switches);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Child::StartRole("tracing_child", {"1"}).Wait(), 0);
    EXPECT_TRUE(yk::testing::WaitUntil([&] { return ReadFile(log).find("child line 0") != std::string::npos; },
                                       std::chrono::seconds(30)));
    viewer.Kill(15);
    EXPECT_EQ(viewer.Wait(), 128 + 15);
    for (const std::string& word : switches) {
      EXPECT_FALSE(std::ifstream(word).good()) << word;
      std::remove(word.c_str());
    }
  }
}

// The frame as a user meets it: every toolbar button with its picture at
// the default width, commands by menu, toolbar and keys, their states as
// the update handlers say, and the status panes.
// At the frame's default size each status pane shows its widest figure
// whole: the log's kilobytes, six-digit record counts and the longest trace
// names of the product; a longer name shows cut, whole in the pane's text.
// No pane lies over another or past the bar's edge, also when the frame is
// made small.
TEST_F(TracerTest, EachStatusPaneShowsItsWidestFigureWholeAndNoneOverlaps) {
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  frame.ShowAsStored();
  Driver d(frame);
  ASSERT_EQ(frame.GetPlacement().width, 600);
  struct Case {
    uint32_t pane;
    std::string text;
    bool whole;
  };
  const Case cases[] = {
      {kLogPane, "[C] zyktracw.log  268.41K", true},
      {kLogPane, "[F] zyktrcbw.log  3200.00K", true},
      {kRecordPane, "Record:999999:999999[999999]", true},
      {kNamePane, "YKDAEMON - YKWIN QMgr daemon", true},
      {kNamePane, "ykkernel - YKWIN Queue Manager", true},
      {kNamePane, "YKWIN Channel Initiator for QM.ABCD", false},  // the longest a name can be
  };
  auto no_overlap = [&](const char* when) {
    SCOPED_TRACE(when);
    int right = 0;
    for (uint32_t pane : {kLogPane, kNamePane, kRecordPane}) {
      const Driver::PaneSpace space = d.PaneSpaceOf(pane);
      ASSERT_GT(space.width, 0) << pane;
      EXPECT_GE(space.left, right) << pane << " lies over the pane before";
      EXPECT_LE(space.left + space.width, space.bar) << pane << " runs past the bar";
      right = space.left + space.width;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    frame.SetPaneText(c.pane, c.text);
    const Driver::PaneSpace space = d.PaneSpaceOf(c.pane);
    EXPECT_GE(space.room, space.text);
    EXPECT_EQ(space.shown == c.text, c.whole) << space.shown;
    EXPECT_EQ(frame.GetPaneText(c.pane), c.text);
    no_overlap("default size");
  }
  ui::Placement small = frame.GetPlacement();
  small.width = 200;
  frame.SetPlacement(small);
  no_overlap("small");
  EXPECT_LT(frame.GetPlacement().width, 600);
}

TEST_F(TracerTest, TheFrameShowsItsToolbarAndPanesAndRunsItsCommands) {
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  frame.ShowAsStored();
  Driver d(frame);
  EXPECT_EQ(frame.GetPlacement().width, 600);
  const std::vector<uint32_t> buttons = d.ToolButtons();
  EXPECT_EQ(buttons, std::vector<uint32_t>(ToolbarButtons().begin(), ToolbarButtons().end()));
  for (uint32_t id : buttons) {
    if (id == 0) continue;
    EXPECT_TRUE(d.IsToolButtonShown(id)) << id;
    EXPECT_TRUE(d.HasToolButtonPicture(id)) << id;
  }
  EXPECT_EQ(d.ToolTip(command::kScrollToBottom), "Scroll to Bottom");
  EXPECT_TRUE(d.HoverToolButton(command::kScrollToBottom));
  EXPECT_EQ(d.PaneText(ui::kMessagePane), "Move to the end of the Edit Box");

  Child child = Child::StartRole("tracing_child", {"3"});
  ASSERT_TRUE(WaitFor(frame, "child line 2")) << ::testing::PrintToString(Texts(frame));
  EXPECT_EQ(child.Wait(), 0);
  const auto last = static_cast<int>(frame.lines().size()) - 1;
  // Nothing selected: unselect and store are greyed, on the menu and the toolbar.
  EXPECT_FALSE(d.IsMenuItemEnabled(command::kStoreSelection));
  EXPECT_FALSE(d.IsToolButtonEnabled(command::kUnselectLine));
  EXPECT_FALSE(d.ClickToolButton(command::kUnselectLine));
  EXPECT_TRUE(d.ClickToolButton(command::kScrollToBottom));
  EXPECT_EQ(d.CurSel(kListId), last);
  EXPECT_TRUE(d.IsToolButtonEnabled(command::kUnselectLine));
  EXPECT_TRUE(d.IsMenuItemEnabled(command::kStoreSelection));
  EXPECT_TRUE(d.ClickToolButton(command::kScrollToTop));
  EXPECT_EQ(d.CurSel(kListId), 0);
  EXPECT_TRUE(d.ClickToolButton(command::kUnselectLine));
  EXPECT_EQ(frame.selection(), -1);
  EXPECT_EQ(d.CurSel(kListId), -1);

  // The record pane follows the selected line; the log pane names the log.
  EXPECT_TRUE(d.ClickRow(kListId, last));
  char record[64];
  std::snprintf(record, sizeof record, "Record:%5d:%5d[%5d]", last + 1, last + 1, 0);
  EXPECT_EQ(d.PaneText(kRecordPane), record);
  EXPECT_EQ(d.PaneText(kNamePane), "Child trace");
  EXPECT_EQ(d.PaneText(kLogPane).rfind("[C] zyktracw.log", 0), 0u) << d.PaneText(kLogPane);

  // A check follows the setting on the menu and the toolbar alike.
  EXPECT_FALSE(d.IsMenuItemChecked(command::kTraceToFile));
  EXPECT_TRUE(d.ClickToolButton(command::kTraceToFile));
  EXPECT_TRUE(frame.settings().trace_to_file);
  EXPECT_TRUE(d.IsMenuItemChecked(command::kTraceToFile));
  EXPECT_TRUE(d.IsToolButtonChecked(command::kTraceToFile));
  EXPECT_TRUE(d.ChooseMenuItem(command::kTraceToFile));
  EXPECT_FALSE(d.IsToolButtonChecked(command::kTraceToFile));

  // Ctrl+F opens Find; F3 is greyed until it holds a text, then finds on.
  EXPECT_FALSE(d.IsMenuItemEnabled(command::kFindNextMenu));
  EXPECT_TRUE(d.Key(0, 'F', key::kControl));
  ASSERT_NE(frame.find_dialog(), nullptr);
  EXPECT_TRUE(frame.find_dialog()->IsWindowVisible());
  Driver find(*frame.find_dialog());
  find.Type(control::kFindText, "child line 1");
  EXPECT_TRUE(d.IsMenuItemEnabled(command::kFindNextMenu));
  frame.Select(0);
  EXPECT_TRUE(d.Key(kListId, key::kF3));
  const std::vector<std::string> texts = Texts(frame);
  const auto line_one = std::find_if(texts.begin(), texts.end(),
                                     [](const std::string& text) { return text.find("child line 1") != std::string::npos; });
  EXPECT_EQ(d.CurSel(kListId), static_cast<int>(line_one - texts.begin()));

  // The bars hide and show from the View menu.
  EXPECT_TRUE(d.ChooseMenuItem(command::kToolbar));
  EXPECT_FALSE(d.IsMenuItemChecked(command::kToolbar));
  EXPECT_FALSE(d.ClickToolButton(command::kScrollToTop));
  EXPECT_TRUE(d.ChooseMenuItem(command::kToolbar));
  EXPECT_TRUE(d.IsMenuItemChecked(command::kToolbar));

  // Exit stores the placement and closes the frame.
  EXPECT_TRUE(d.ChooseMenuItem(command::kExit));
  EXPECT_FALSE(frame.IsOpen());
}

}  // namespace
}  // namespace yk::tracer
