// The trace viewer's frame offscreen: the frame in this process over the
// real mailbox, and the real program for what concerns a whole run (a
// second viewer, the daemon traced from start to stop).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QListView>
#include <QTimer>

#include <set>
#include <string>
#include <vector>

#include "gui/tracer/core/tests/headless_viewer.h"
#include "gui/tracer/frame_resources.h"
#include "gui/tracer/tracer_frame.h"
#include "gui/ui/testing/ykuitesting.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"

namespace yk::tracer {
namespace {

using yk::testing::Child;
using yk::testing::ProgramDir;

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

class TracerTest : public yk::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // A fresh installation: no log file beside another test's.
    os::RegistryKey::Create(TraceKeyPath()).SetDword("TraceToFile", 0);
  }

  std::vector<std::string> Texts(TracerFrame& frame) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < frame.model().store().size(); ++i) texts.push_back(frame.model().store().at(i).text);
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

TEST_F(TracerTest, ClosedMaximisedItOpensMaximisedAndKeepsItsNormalSize) {
  {
    TracerFrame frame("");
    ASSERT_EQ(frame.Start(), 0);
    frame.ShowAsStored();
    ProcessEvents(100);
    frame.showMaximized();
    ProcessEvents(200, [&] { return frame.isMaximized(); });
    frame.close();
    ProcessEvents(50);
  }
  os::RegistryKey key = os::RegistryKey::Open(WindowPosKeyPath());
  EXPECT_EQ(key.QueryDword("FrameStyle"), kFrameMaximized);
  EXPECT_EQ(key.QueryDword("SizeX"), 600u);
  TracerFrame again("");
  ASSERT_EQ(again.Start(), 0);
  again.ShowAsStored();
  EXPECT_TRUE(ProcessEvents(2000, [&] { return again.isMaximized(); }));
}

TEST_F(TracerTest, AFixedListOfThreeDropsItsFirstLineAndStoredLinesMoveUp) {
  os::RegistryKey::Create(TraceKeyPath()).SetDword("MaxList", 3);
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  ProcessEvents(200, [&] { return frame.model().store().size() == 3; });
  frame.RunCommand(command::kClear);
  ProcessEvents(200);
  for (const char* text : {"first", "second", "third"}) frame.sink().EmitLine(text);
  ASSERT_TRUE(ProcessEvents(2000, [&] { return Count(frame, "third") == 1; }));
  ASSERT_EQ(Texts(frame), (std::vector<std::string>{"first", "second", "third"}));
  for (int64_t row : {0, 2}) {
    frame.Select(row);
    frame.RunCommand(command::kStoreSelection);
  }
  EXPECT_EQ(frame.model().store().stored(), (std::vector<size_t>{0, 2}));
  frame.sink().EmitLine("fourth");
  ASSERT_TRUE(ProcessEvents(2000, [&] { return Count(frame, "fourth") == 1; }));
  EXPECT_EQ(Texts(frame), (std::vector<std::string>{"second", "third", "fourth"}));
  EXPECT_EQ(frame.model().store().stored(), std::vector<size_t>{1});
  EXPECT_EQ(frame.list()->model()->rowCount(), 3);
  frame.RunCommand(command::kRestoreStoredFirst);
  EXPECT_EQ(frame.selection(), 1);
}

TEST_F(TracerTest, LinesKeepArrivingWhileAModalDialogIsOpen) {
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  frame.ShowAsStored();
  Child child = Child::StartRole("tracing_child", {"5"});
  QDialog dialog(&frame);
  bool seen_inside = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
    if (Count(frame, "child line 4") == 1) {
      seen_inside = true;
      dialog.reject();
    }
  });
  watch.start(20);
  QTimer::singleShot(30000, &dialog, &QDialog::reject);
  dialog.exec();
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

// Draws the frame with a few lines into the build's shots folder, for a
// person to look at, and checks that something was drawn.
TEST_F(TracerTest, TheFrameDrawsItsMenuToolbarListAndPanes) {
  TracerFrame frame("");
  ASSERT_EQ(frame.Start(), 0);
  // The child waits for answers of this thread's collector: events run
  // before it is waited for.
  Child child = Child::StartRole("tracing_child", {"3"});
  ASSERT_TRUE(WaitFor(frame, "child line 2"));
  EXPECT_EQ(child.Wait(), 0);
  frame.resize(900, 420);
  frame.show();
  frame.Select(static_cast<int64_t>(frame.model().store().size()) - 3);
  ProcessEvents(600);
  const QImage image = frame.grab().toImage();
  ASSERT_FALSE(image.isNull());
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 4u);
  EXPECT_FALSE(frame.PaneText(kRecordPane).isEmpty());
  EXPECT_TRUE(frame.PaneText(kLogPane).startsWith("[C] zyktracw.log"));
  const std::string dir = ProgramDir() + "/shots";
  QDir().mkpath(QString::fromStdString(dir));
  EXPECT_TRUE(image.save(QString::fromStdString(dir + "/yktracer.png")));
}

}  // namespace
}  // namespace yk::tracer
