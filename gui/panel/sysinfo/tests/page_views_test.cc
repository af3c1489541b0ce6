// The views of the system-information page: tabs, installation details,
// file levels, resources, the channel log, and when LAN verification is
// offered.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "gui/panel/sysinfo/tests/sysinfo_test_support.h"
#include "lib/common/services/channel_log.h"
#include "lib/common/services/help_id.h"
#include "lib/os/registry.h"
#include "lib/os/system_info.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

class PageViewsTest : public SysInfoTest {};

// Walks the tabs in the order 0, 1, 3, 2 within one opening of the sheet, then goes back to 0 and
// 2, so that the second showing of the file levels can be compared with the rows the first one
// gave.
TEST_F(PageViewsTest, DetailsLevelsAndResources) {
  WithPage([&](Driver& d) {
    EXPECT_EQ(d.TabIndex(596), 0);
    auto* tabs = page->Item<ui::TabControl>(596);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetItemCount(), 5);
    // String ids in tab order. They are looked up through Text, so the check follows the language
    // library instead of fixed English words.
    const std::vector<uint32_t> captions = {625, 109, 105, 106, 107};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tabs->GetItemText(i), Text(captions[i])) << i;
    // Controls 580 and 593 each stand for their view: a change of tab must show the one and hide
    // the other.
    EXPECT_TRUE(d.IsVisible(580));
    EXPECT_FALSE(d.IsVisible(593));

    ASSERT_TRUE(d.ClickTab(596, 1));
    EXPECT_TRUE(d.IsVisible(593));
    EXPECT_FALSE(d.IsVisible(580));
    EXPECT_EQ(d.Text(593), BaseDir());
    EXPECT_EQ(d.Text(616), Text(180));  // no "InstallType": a full installation
    EXPECT_EQ(d.Text(874), os::HostName());

    ASSERT_TRUE(d.ClickTab(596, 3));
    EXPECT_EQ(d.Text(606), os::MountPointOf(BaseDir()));
    EXPECT_FALSE(d.Text(606).empty());
    // The sizes depend on the machine, so only the unit is checked.
    EXPECT_NE(d.Text(609).find(" KB"), std::string::npos) << d.Text(609);
    EXPECT_NE(d.Text(613).find(" KB"), std::string::npos) << d.Text(613);
    EXPECT_EQ(d.Text(603), "IPv4");

    ASSERT_TRUE(d.ClickTab(596, 2));
    std::set<std::string> listed;
    for (const auto& row : d.Rows(594)) {
      ASSERT_EQ(row.size(), 2u);
      EXPECT_EQ(row[1].size(), 8u) << row[0];
      listed.insert(row[0]);
    }
    // Every program and shared library of the program directory, and the
    // shipped scripts.
    for (const auto& entry : std::filesystem::directory_iterator(yk::testing::ProgramDir())) {
      // is_regular_file follows links, so a link to a file would pass it; is_symlink is asked
      // separately to leave links out.
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const std::string name = entry.path().filename().string();
      // rfind with position 0 matches at the start of the name only. "libykverify.so" is a library
      // and "ykdaemon", without a dot, a program; a name like "libx.so.1" is neither, since it
      // ends in ".1" and has dots, and is not required in the list.
      const bool library = name.rfind("lib", 0) == 0 && name.size() > 3 && name.substr(name.size() - 3) == ".so";
      if (library || name.find('.') == std::string::npos) {
        EXPECT_TRUE(listed.count(name)) << name;
      }
    }
    // The loop above checks nothing in a directory without matching files, so these names are
    // required outright. The script is listed with its directory in front.
    for (const char* name : {"ykdaemon", "libykverify.so", "libzyksetew.so", "QMGRS/ZYKSCOMW.TST"})
      EXPECT_TRUE(listed.count(name)) << name;
    const std::string report = DataDir() + "ZYKLEVLW.LOG";
    EXPECT_EQ(d.Text(595), report);
    struct stat info {};
    ASSERT_EQ(::stat(report.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Each file's line: name, level, size and path.
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string daemon = yk::testing::ProgramDir() + "/ykdaemon";
    // The trailing space finds the name column: at the end of the path the same name is followed
    // by a newline. The search for size and path then starts from here.
    const size_t line = text.find("ykdaemon ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(text.find(" " + std::to_string(std::filesystem::file_size(daemon)) + " " + daemon + "\n", line),
              std::string::npos);

    // A second showing lists what the first collected, without collecting again.
    std::filesystem::remove(report);
    ASSERT_TRUE(d.ClickTab(596, 0));
    ASSERT_TRUE(d.ClickTab(596, 2));
    // Collecting writes the report, so a report that stays away after its removal shows that the
    // rows came from the first showing.
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_EQ(d.Rows(594).size(), listed.size());
  });
}

TEST_F(PageViewsTest, AnInstallationTypeOtherThanFullIsCustom) {
  // Written before the sheet opens, so the page finds the value whenever it reads it.
  ASSERT_EQ(os::RegistryKey::Create(os::kProductKey).SetString("InstallType", "CUSTOM"), os::RegStatus::Ok);
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.ClickTab(596, 1));
    EXPECT_EQ(d.Text(616), Text(178));
  });
}

// Starts from tab 3, so that index 0 afterwards is a real change; 606 belongs to the view that
// must be hidden again.
TEST_F(PageViewsTest, TheSheetsResetShowsTheFirstViewAgain) {
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.ClickTab(596, 3));
    page->ResetPage();
    EXPECT_EQ(d.TabIndex(596), 0);
    EXPECT_TRUE(d.IsVisible(580));
    EXPECT_FALSE(d.IsVisible(606));
  });
}

// A directory of that name makes opening the file for writing fail even for root, which permission
// bits would not do. Field 595 then shows string 186 in place of the path, and the rows must still
// be there.
TEST_F(PageViewsTest, AReportThatCannotBeWrittenLeavesTheLevelsListed) {
  // A directory where the report would go.
  std::filesystem::create_directories(DataDir() + "ZYKLEVLW.LOG");
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.ClickTab(596, 2));
    EXPECT_EQ(d.Text(595), Text(186));
    EXPECT_FALSE(d.Rows(594).empty());
  });
}

TEST_F(PageViewsTest, LanVerificationIsOfferedOnlyWhenEnabledAndNoConnectionIsActive) {
  // The two settings of a round and whether button 579 must be enabled under them.
  struct Case {
    const char* name;
    uint32_t enable;
    uint16_t active_status;
    bool offered;
  };
  const Case cases[] = {
      {"not enabled", 0, 0, false},
      {"enabled", 1, 0, true},
      {"enabled, a connection active", 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings outlive a round, so each round writes both. The second round ends with
    // EnableLANVerify at 0, and the third needs it back at 1.
    SetDword("EnableLANVerify", c.enable);
    ZYKURegSetActiveConnectionStatus(0, c.active_status);
    WithPage([&](Driver& d) {
      EXPECT_EQ(d.IsEnabled(579), c.offered);
      EXPECT_FALSE(d.IsEnabled(664));
      // Leaves only the lambda: WithPage still closes the sheet and the loop goes on to the next
      // case.
      if (!c.offered) return;
      ASSERT_TRUE(d.Click(579));
      EXPECT_TRUE(d.IsEnabled(664));
      EXPECT_EQ(d.Text(664), Text(950));
      // Left with LAN chosen, the page comes back local once LAN is no
      // longer allowed.
      ASSERT_TRUE(d.ClickPage(1));
      // Changed while the other page is in front, so the return to page 0 is what has to notice
      // it.
      SetDword("EnableLANVerify", 0);
      ASSERT_TRUE(d.ClickPage(0));
      EXPECT_FALSE(d.IsEnabled(579));
      EXPECT_EQ(d.Check(578), 1);
      EXPECT_EQ(d.Check(579), 0);
      EXPECT_FALSE(d.IsEnabled(664));
    });
  }
}

// Two queue managers, QMA shown in the channel-log view and QMB (flags
// without 2) left out; QMA's log has `records` records.
class ChannelLogTest : public PageViewsTest {
 protected:
  void SetUp() override {
    PageViewsTest::SetUp();
    // Room for 100 records, more than any test here appends, so no early record has to make way
    // for a later one.
    ZYKURegSetChannelLogSize(0, 100);
    // 7 is 4 + 2 + 1 and so contains the 2 that lists a queue manager in the view; the 1 of QMB
    // does not.
    Register("QMA", "Queue manager A", 7);
    Register("QMB", "", 1);
    uint16_t index = 0;
    ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QMA").c_str(), &index), 0);
    // This process's channel log is the default queue manager's.
    ZYKURegSetActiveQueueManagerIndex(0, index);
  }
  // The copies take 48 and 64 bytes whatever the length of the text, so the strings are first
  // brought to the field's width by Field. No terminator is stored.
  void Register(const std::string& name, const std::string& description, uint16_t flags) {
    QueueManagerRecord record{};
    std::memcpy(record.Name, Field(name).data(), 48);
    std::memcpy(record.Description, Field(description, 64).data(), 64);
    record.DisplayFlags = flags;
    ASSERT_EQ(ZYKURegAddQueueManager(0, &record), 0);
  }
  // Record i gets the channel CHANNEL.i in three digits and the code 9000 + i. `from` lets a test
  // continue the numbering: Append(30, 4) writes CHANNEL.030 to CHANNEL.033.
  void Append(int from, int count) {
    for (int i = from; i < from + count; ++i) {
      char channel[21];
      std::snprintf(channel, sizeof channel, "CHANNEL.%03d", i);
      MessageInserts inserts{};
      common::AppendChannelLogRecord(common::FormatChannelLogRecord(os::LocalTime(os::Now()), channel, 9000 + i, inserts));
    }
  }
};

// The view shows the written records only (the log has room for 100),
// oldest first with a readable time, scrolled to the newest; read again,
// the lines at the top stay there.
TEST_F(ChannelLogTest, WrittenRecordsOldestFirstAndTheTopLinesStayWhenReadAgain) {
  Append(0, 30);
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.ClickTab(596, 4));
    EXPECT_EQ(d.Items(662), std::vector<std::string>{"QMA"});
    EXPECT_EQ(d.Text(676), "Queue manager A");
    const std::string log = d.Text(967);
    ASSERT_NE(log.find("CHANNEL.029"), std::string::npos);
    EXPECT_LT(log.find("CHANNEL.000"), log.find("CHANNEL.001"));
    EXPECT_LT(log.find("CHANNEL.028"), log.find("CHANNEL.029"));
    EXPECT_TRUE(page->IsChannelLogShown());
    const std::regex first_line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d CHANNEL\.\d{3})");
    std::vector<std::string> lines;
    // Splits at each newline and drops a '\r' before it. The `<=` matters for a text that ends in
    // a newline: it yields one more, empty line, which would count below.
    for (size_t at = 0; at <= log.size();) {
      const size_t end = std::min(log.find('\n', at), log.size());
      std::string line = log.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = end + 1;
    }
    // Five lines for each of the 30 records make 150. This must hold before the lines from 20 on
    // are copied below.
    ASSERT_EQ(lines.size(), 30u * 5);
    for (size_t i = 0; i < lines.size(); i += 5) EXPECT_TRUE(std::regex_match(lines[i], first_line)) << lines[i];

    auto* edit = page->Item<ui::Edit>(967);
    // Of 150 lines, a first visible line beyond 100 means the view was scrolled towards the end.
    EXPECT_GT(edit->GetFirstVisibleLine(), 100);
    edit->SetFirstVisibleLine(20);
    const int top = edit->GetFirstVisibleLine();
    ASSERT_EQ(top, 20);
    const std::vector<std::string> before(lines.begin() + top, lines.begin() + top + 5);

    Append(30, 4);
    page->RefreshChannelLog();
    const std::string again = d.Text(967);
    EXPECT_LT(again.find("CHANNEL.029"), again.find("CHANNEL.033"));
    EXPECT_EQ(edit->GetFirstVisibleLine(), top);
    // The same two lines at the same offset in both texts show that nothing was inserted or
    // dropped above them.
    EXPECT_EQ(again.find(before[0] + "\r\n" + before[1]), log.find(before[0] + "\r\n" + before[1]));

    ASSERT_TRUE(d.ClickTab(596, 1));
    EXPECT_FALSE(page->IsChannelLogShown());
  });
}

TEST_F(ChannelLogTest, HelpOnARecordOpensItsMessagesTopic) {
  Append(0, 2);
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.ClickTab(596, 4));
    auto* edit = page->Item<ui::Edit>(967);
    const std::string text = d.Text(967);
    const size_t code = text.find("0x00002329");  // the code 9001 of the newest record
    ASSERT_NE(code, std::string::npos);
    edit->SetFocus();
    // An empty selection, which is just the caret, three characters into the code: the help must
    // work out the record from a position inside it.
    edit->SetSel(static_cast<int>(code) + 3, static_cast<int>(code) + 3);
    // Forgets the calls recorded so far, so that the count of 1 below is this request's alone.
    ClearRecords();
    d.Help();
    ASSERT_EQ(help_calls().size(), 1u);
    EXPECT_EQ(help_calls()[0].file, BaseDir() + "ZYKCHLUW.HLP");
    // Start of the line that holds the code. Were it the first line, rfind would give npos, and
    // npos + 1 wraps to 0.
    const size_t line = text.rfind('\n', code) + 1;
    // Ends just before the newline; a '\r' there stays in the record and counts in the selection
    // checked below.
    const std::string record = text.substr(line, text.find('\n', code) - line);
    EXPECT_EQ(help_calls()[0].context,
              xcsConvertTextToHelpId(record.c_str(), static_cast<int32_t>(code + 3 - line)));
    EXPECT_EQ(d.Selection(967), std::make_pair(static_cast<int>(line), static_cast<int>(line + record.size())));

    // Elsewhere: the control's topic.
    page->SetFocusItem(662);
    ClearRecords();
    d.Help();
    ASSERT_EQ(help_calls().size(), 1u);
    EXPECT_EQ(help_calls()[0].context, 2503u);
  });
}

TEST_F(ChannelLogTest, NoListedQueueManagerEmptiesTheLog) {
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QMA").c_str(), &index), 0);
  QueueManagerRecord record{};
  ASSERT_EQ(ZYKURegGetQueueManager(0, index, &record), 0);
  // The record is read, changed and written back, so only the flags differ. With 1, QMA lacks the
  // 2 just as QMB does, and the list has no entry left.
  record.DisplayFlags = 1;
  ASSERT_EQ(ZYKURegUpdateQueueManager(0, index, &record), 0);
  // Gives the log records to show, so the empty text comes from the missing selection and not from
  // an empty log.
  Append(0, 3);
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.ClickTab(596, 4));
    EXPECT_TRUE(d.Items(662).empty());
    EXPECT_EQ(d.Text(967), "");
  });
}

// A queue manager's name of 48 characters and its description of 64 are
// shown whole in the channel-log view, not cut at the edge of their
// controls.
TEST_F(ChannelLogTest, ALongNameAndDescriptionAreShownWhole) {
  const std::string name = "PAYMENTS.CLEARING.HOUSE.MAIN.QUEUE.MANAGER.NODE2";
  const std::string description = "Queue manager of the clearing house, node two, behind the gatewa";
  // The copies below read exactly 48 and 64 bytes, so the literals must have these lengths; they
  // fill the fields without any padding.
  ASSERT_EQ(name.size(), 48u);
  ASSERT_EQ(description.size(), 64u);
  QueueManagerRecord record{};
  std::memcpy(record.Name, name.data(), 48);
  std::memcpy(record.Description, description.data(), 64);
  record.DisplayFlags = 7;
  ASSERT_EQ(ZYKURegAddQueueManager(0, &record), 0);
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.ClickTab(596, 4));
    ASSERT_TRUE(d.ChooseText(662, name));
    EXPECT_EQ(d.Text(676), description);

    // Equal contents do not prove that the text fits its control, so that is asked separately.
    EXPECT_TRUE(d.ShowsWhole(662, name)) << "the name is cut";
    EXPECT_TRUE(d.ShowsWhole(676, description)) << "the description is cut";
  });
}

}  // namespace
}  // namespace yk::panel::testing
