// The command page against a real queue manager: commands typed and run
// with Enter (continued over "+", refused when blank), their result lines,
// the report view of a DISPLAY, the history as a ring by position,
// passwords that no control keeps, command files through ykscript and the
// utility's log in the editor.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "gui/panel/pages/page_command.h"
#include "gui/panel/pages/page_options.h"
#include "gui/panel/pages/tests/pages_test_support.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/common/trace/trace_client.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/registry.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;
using ui::testing::kAnyPropertySheet;

constexpr uint32_t kEntry = 631;
constexpr uint32_t kResults = 632;
constexpr uint32_t kPrevious = 885;
constexpr uint32_t kNext = 886;
constexpr uint32_t kFile = 639;
constexpr uint32_t kViewLog = 888;
constexpr uint32_t kReportTitle = 731;
constexpr uint32_t kReport = 732;
constexpr uint32_t kBack = 733;

class CommandPageTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    ASSERT_TRUE(StartConnection());
    page_ = std::make_unique<CPagYKSC>(*main_);
    other_ = std::make_unique<CPagOpt>(*main_);
  }
  void TearDown() override {
    page_.reset();
    other_.reset();
    PagesTest::TearDown();
  }
  // Runs a sheet with the page (and a second page to leave it for), then OK.
  void RunSheet(const std::function<void(Driver&)>& action) {
    ui::PropertySheet sheet("Command");
    sheet.AddPage(page_.get());
    sheet.AddPage(other_.get());
    WhenModal(kAnyPropertySheet, [&](Driver& d) {
      action(d);
      d.Ok();
    });
    sheet.DoModal();
  }
  // Types `command` into a cleared entry and presses Enter.
  void Run(Driver& d, const std::string& command) {
    d.Clear(kEntry);
    d.Type(kEntry, command + "\n");
  }
  std::vector<TreeLine> Results() { return TreeLines(*page_, kResults); }

  std::unique_ptr<CPagYKSC> page_;
  std::unique_ptr<CPagOpt> other_;
};

TEST_F(CommandPageTest, CommandsRunWithEnterAndShowTheirResults) {
  RunSheet([&](Driver& d) {
    EXPECT_TRUE(d.IsEnabled(kEntry));
    EXPECT_FALSE(d.IsEnabled(kPrevious));
    const std::string define = "DEFINE QLOCAL(PAGE.Q) MAXDEPTH(7)";
    Run(d, define);
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].data, 3500u);
    EXPECT_EQ(Results()[0].image, 29);
    EXPECT_NE(Results()[0].text.find("PAGE.Q"), std::string::npos);
    EXPECT_EQ(Inquire("PAGE.Q", sel::MAXDEPTH), 7);
    EXPECT_EQ(d.Text(kEntry), define);
    EXPECT_EQ(d.Selection(kEntry), std::make_pair(0, static_cast<int>(define.size())));
    EXPECT_EQ(page_->History(), std::vector<std::string>{define});
    EXPECT_TRUE(d.IsEnabled(kPrevious));
    EXPECT_TRUE(d.IsEnabled(kNext));

    // Again: the queue exists; the failure keeps the text and the history.
    d.Type(kEntry, "\n");
    ASSERT_EQ(Results().size(), 2u);
    EXPECT_EQ(Results()[1].image, 30);
    EXPECT_NE(Results()[1].data, 3500u);
    EXPECT_NE(Results()[1].data, 0u);
    EXPECT_EQ(d.Text(kEntry), define);
    EXPECT_EQ(page_->History().size(), 1u);

    // A "+" continues the command on the next line; it runs as one.
    Run(d, "DEFINE QLOCAL(PAGE.Q2) +\nMAXDEPTH(5)");
    ASSERT_EQ(Results().size(), 3u);
    EXPECT_EQ(Results()[2].data, 3500u);
    EXPECT_EQ(Inquire("PAGE.Q2", sel::MAXDEPTH), 5);
    EXPECT_EQ(page_->History().back(), "DEFINE QLOCAL(PAGE.Q2) +\nMAXDEPTH(5)");

    // Blanks only: a beep and nothing run.
    const size_t beeped = beeps().size();
    Run(d, "   ");
    EXPECT_EQ(beeps().size(), beeped + 1);
    EXPECT_EQ(Results().size(), 3u);
    // A comment only runs nothing either: a beep, no line.
    Run(d, "  * only a note");
    EXPECT_EQ(beeps().size(), beeped + 2);
    EXPECT_EQ(Results().size(), 3u);
    EXPECT_EQ(page_->History().size(), 2u);

    // A DISPLAY shows its report until Back.
    const std::string display = "DISPLAY QUEUE(PAGE.Q)";
    Run(d, display);
    ASSERT_EQ(Results().size(), 4u);
    EXPECT_EQ(Results()[3].data, 3500u);
    for (uint32_t id : {kReportTitle, kReport, kBack}) EXPECT_TRUE(d.IsVisible(id)) << id;
    for (uint32_t id : {kEntry, kResults, kPrevious, kFile}) EXPECT_FALSE(d.IsVisible(id)) << id;
    EXPECT_NE(d.Text(kReport).find("MAXDEPTH(7)"), std::string::npos) << d.Text(kReport);
    ASSERT_TRUE(d.Click(kBack));
    EXPECT_TRUE(d.IsVisible(kEntry));
    EXPECT_FALSE(d.IsVisible(kReport));
    EXPECT_TRUE(d.HasFocus(kEntry));
    EXPECT_EQ(d.Text(kEntry), display);
    EXPECT_EQ(d.Selection(kEntry), std::make_pair(0, static_cast<int>(display.size())));

    // Leaving the page after a successful command rebuilds the trees.
    main_->calls.clear();
    ASSERT_TRUE(d.ClickPage(1));
    EXPECT_EQ(std::count(main_->calls.begin(), main_->calls.end(), "Regenerate"), 1);
  });
}

// Letters beyond ASCII in a refused command: the result line quotes whole
// characters, never the first bytes of one, however the message is cut.
TEST_F(CommandPageTest, ARefusedCommandWithLettersBeyondAsciiQuotesThemWhole) {
  const std::string e = "\u00e9";  // two bytes
  std::string e40;
  for (int i = 0; i < 40; ++i) e40 += e;
  std::string e200;
  for (int i = 0; i < 200; ++i) e200 += e;
  const struct {
    const char* what;
    std::string command;
    uint32_t number;
    std::string quoted;  // what the line must hold
  } cases[] = {
      {"unquoted value", "DEFINE QLOCAL(PAGE.Q) DESCR(" + e + "t" + e + ")", 3501, "'" + e + "'"},
      {"character where a token begins", "DEFINE QLOCAL(PAGE.Q) " + e + "MAXDEPTH(5)", 3533, "'" + e + "'"},
      {"value too long, shown cut", "DEFINE QLOCAL(PAGE.Q) DESCR('" + e40 + "')", 3547, "'" + e40.substr(0, 14) + "...'"},
      {"message cut to its buffer", "DEFINE QLOCAL(PAGE.Q) DESCR('x" + e200 + "')", 3542, "'x" + e + e},
  };
  RunSheet([&](Driver& d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Run(d, c.command);
      ASSERT_FALSE(Results().empty());
      const TreeLine line = Results().back();
      EXPECT_EQ(line.data, c.number) << line.text;
      EXPECT_EQ(line.image, 30);
      EXPECT_NE(line.text.find(c.quoted), std::string::npos) << line.text;
      // No replacement character: no character was split.
      EXPECT_EQ(line.text.find("\xEF\xBF\xBD"), std::string::npos) << line.text;
      EXPECT_EQ(d.Text(kEntry), c.command);
    }
    EXPECT_FALSE(QueueExists("PAGE.Q"));
  });
}

TEST_F(CommandPageTest, TheHistoryIsARingByPositionOfTheLast32Commands) {
  const std::string a = "DEFINE QLOCAL(HA) REPLACE";
  const std::string b = "DEFINE QLOCAL(HB) REPLACE";
  const std::string c = "DEFINE QLOCAL(HC) REPLACE";
  const struct {
    const char* what;
    std::vector<std::string> commands;
    std::string steps;  // P: Previous, N: Next
    std::vector<std::string> shown;
  } cases[] = {
      {"three commands", {a, b, c}, "PNNPPP", {b, c, a, c, b, a}},
      {"a text twice", {a, b, a}, "PPPPNNNN", {b, a, a, b, a, a, b, a}},
      {"one command", {a}, "PN", {a, a}},
  };
  RunSheet([&](Driver& d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      page_->ResetPage();
      EXPECT_TRUE(page_->History().empty());
      EXPECT_TRUE(Results().empty());
      EXPECT_FALSE(d.IsEnabled(kPrevious));
      for (const std::string& command : c.commands) Run(d, command);
      ASSERT_EQ(page_->History(), c.commands);
      for (size_t i = 0; i < c.steps.size(); ++i) {
        ASSERT_TRUE(d.Click(c.steps[i] == 'P' ? kPrevious : kNext));
        EXPECT_EQ(d.Text(kEntry), c.shown[i]) << "step " << i;
      }
    }
    // After 40 commands the last 32 are kept.
    page_->ResetPage();
    std::vector<std::string> commands;
    for (int i = 1; i <= 40; ++i) {
      commands.push_back("DEFINE QLOCAL(H" + std::to_string(i) + ") REPLACE");
      Run(d, commands.back());
    }
    EXPECT_EQ(page_->History(), std::vector<std::string>(commands.begin() + 8, commands.end()));
    ASSERT_TRUE(d.Click(kNext));
    EXPECT_EQ(d.Text(kEntry), commands[8]);
  });
}

// The stored definition of channel `name` of QM1.
rrxStoredChannelDef StoredChannel(const std::string& name) {
  rrxStoredChannelDef stored{};
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  rrxChannelDefHandle* handle = nullptr;
  std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
  if (rrxOpenChannelDef(1, config::testing::Field("QM1").c_str(), nullptr, &handle, &work) != 0) return stored;
  uint16_t length = static_cast<uint16_t>(record.size());
  const std::string field = config::testing::Field(name, 20);
  const uint32_t read = rrxReadChannelDef(handle, field.c_str(), 0, &length, record.data(), &work);
  rrxCloseChannelDef(handle, &work);
  if (read == 0) std::memcpy(&stored, record.data(), sizeof stored);
  return stored;
}

TEST_F(CommandPageTest, APasswordStaysInNoControlOrTraceAndItsMaskIsNeverRun) {
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  char points[16][20] = {};
  uint32_t handle = 0;
  KvrtTrcInit("ykpanel", points, 0xFFFF, 0, &handle);
  ASSERT_NE(handle, 0u);
  host_.trace_handle = handle;
  RunSheet([&](Driver& d) {
    const std::string head = "DEFINE CHANNEL(PAGE.CHL) CHLTYPE(SDR) CONNAME(remote.host) XMITQ(PAGE.XQ) ";
    Run(d, head + "PASSWORD('s3cret')");
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].data, 3500u) << Results()[0].text;
    const std::string masked = head + "PASSWORD(************)";
    EXPECT_EQ(d.Text(kEntry), masked);
    EXPECT_EQ(page_->History(), std::vector<std::string>{masked});
    for (const TreeLine& line : Results()) EXPECT_EQ(line.text.find("s3cret"), std::string::npos);
    for (ui::Control* control : page_->Controls()) {
      EXPECT_EQ(control->GetText().find("s3cret"), std::string::npos) << control->id();
      EXPECT_EQ(control->GetText().find("S3CRET"), std::string::npos) << control->id();
    }
    // The password stored is the one typed.
    const rrxStoredChannelDef stored = StoredChannel("PAGE.CHL");
    EXPECT_EQ(std::string(stored.Def.Password, sizeof stored.Def.Password), "s3cret      ");

    // Recalled, the mask is refused: a beep, the mask selected, nothing run.
    d.Clear(kEntry);
    ASSERT_TRUE(d.Click(kPrevious));
    EXPECT_EQ(d.Text(kEntry), masked);
    const size_t beeped = beeps().size();
    d.Type(kEntry, "\n");
    EXPECT_EQ(beeps().size(), beeped + 1);
    EXPECT_EQ(Results().size(), 1u);
    const int at = static_cast<int>(masked.find("************"));
    EXPECT_EQ(d.Selection(kEntry), std::make_pair(at, at + 12));
    EXPECT_EQ(std::string(StoredChannel("PAGE.CHL").Def.Password, 12), "s3cret      ");
  });
  host_.trace_handle = 0;
  KvrtTrcMsg("end of the password test", 1, 0, handle);
  KvrtTrcTerm("ykpanel", &handle);
  ASSERT_TRUE(collector.WaitForText("end of the password test"));
  const std::vector<std::string> lines = collector.Lines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.find("pagyksc - ") != std::string::npos; }),
            lines.end());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
  }
}

TEST_F(CommandPageTest, CommandFilesRunThroughTheUtilityAndItsLogOpensInTheEditor) {
  const std::string good = home() + "/good.tst";
  std::ofstream(good) << "DEFINE QLOCAL(FILE.Q) MAXDEPTH(9)\n";
  const std::string bad = home() + "/bad.tst";
  std::ofstream(bad) << "DEFINE QLOCAL(FILE.Q\n";
  // The editor: a script that records its arguments.
  const std::string editor = home() + "/editor.sh";
  const std::string record = home() + "/editor.args";
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << ".tmp' && mv '" << record << ".tmp' '"
                        << record << "'\n";
  ::chmod(editor.c_str(), 0700);
  ASSERT_EQ(os::RegistryKey::Create("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE")
                .SetString("", editor),
            os::RegStatus::Ok);
  const std::string base = os::RegistryKey::Open(os::kProductKey).QueryString("BaseDir").value_or("");

  RunSheet([&](Driver& d) {
    AnswerOpenFile(good);
    ASSERT_TRUE(d.Click(kFile));
    ASSERT_EQ(file_dialogs().size(), 1u);
    EXPECT_EQ(file_dialogs()[0].request.directory, base);
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].data, 3549u);
    EXPECT_EQ(Results()[0].image, 29);
    EXPECT_EQ(Inquire("FILE.Q", sel::MAXDEPTH), 9);

    AnswerOpenFile(bad);
    ASSERT_TRUE(d.Click(kFile));
    ASSERT_EQ(file_dialogs().size(), 2u);
    EXPECT_EQ(file_dialogs()[1].request.directory, home() + "/");
    ASSERT_EQ(Results().size(), 2u);
    EXPECT_EQ(Results()[1].data, 3550u);
    EXPECT_EQ(Results()[1].image, 30);

    ASSERT_TRUE(d.Click(kViewLog));
    std::string args;
    ASSERT_TRUE(ProcessEvents(30000, [&] {
      std::ifstream in(record);
      std::stringstream text;
      text << in.rdbuf();
      args = text.str();
      return !args.empty();
    }));
    EXPECT_EQ(args, QMgrDirectory() + "yksc.log\n");
  });
}

// Stopped and started again by another program, the queue manager runs on
// without the page's connection: the command that finds it lost fails, and
// Enter runs it again on a new connection.
TEST_F(CommandPageTest, AfterTheQueueManagerWasRestartedBehindThePageACommandRunsAgain) {
  const auto ykrun = [&](const char* verb) {
    yk::testing::Child child = yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/ykrun", {verb, "QM1"});
    return WaitChild(child);
  };
  RunSheet([&](Driver& d) {
    Run(d, "DEFINE QLOCAL(PAGE.BEFORE)");
    ASSERT_EQ(ykrun("stop"), 0);
    ASSERT_EQ(ykrun("start"), 0);
    const std::string define = "DEFINE QLOCAL(PAGE.AFTER)";
    Run(d, define);
    ASSERT_EQ(Results().size(), 2u);
    EXPECT_EQ(Results()[1].image, 30);
    EXPECT_EQ(d.Text(kEntry), define);
    d.Type(kEntry, "\n");
    ASSERT_EQ(Results().size(), 3u);
    EXPECT_EQ(Results()[2].data, 3500u) << Results()[2].text;
    EXPECT_EQ(page_->History().back(), define);
  });
  // The queue is there for any program.
  EXPECT_EQ(Play("ALTER QLOCAL(PAGE.AFTER) MAXDEPTH(9)\n"), 0);
}

}  // namespace
}  // namespace yk::panel::testing
