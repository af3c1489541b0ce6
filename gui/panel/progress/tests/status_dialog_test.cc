// The component status dialog: the status lines of each kind of
// component, their values, the dial-up log and the channel help.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <signal.h>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/tests/partner_support.h"
#include "gui/panel/progress/dlg_component_status.h"
#include "gui/panel/progress/panel_files.h"
#include "gui/panel/progress/tests/progress_test_support.h"
#include "gui/ui/application.h"
#include "lib/os/registry.h"

namespace yk::panel::testing {
namespace {

using yk::ui::testing::Driver;

// Control numbers of the dialog: the list of status lines, then the two controls that can show the
// selected line's value, one for plain text and one for a list. ValueOf tells which is in use by
// whether kValue is visible.
constexpr uint32_t kLines = 652;
constexpr uint32_t kValue = 656;
constexpr uint32_t kValueList = 781;

// Runs the real modal dialog for a component the test has prepared. Show supplies the opening and
// closing, so a test body only reads controls and selects lines, and ValueOf finds a line by its
// label text, so tests need not know its position.
class StatusDialogTest : public ProgressTest {
 protected:
  // Opens the status dialog of `component` and runs `body` inside it.
  void Show(CYKComponent* component, const std::function<void(Driver&)>& body) {
    // The handler is registered before ShowStatus, which does not return until the dialog is
    // closed. A failed ASSERT in the body leaves just the body, so Ok still closes the dialog.
    WhenModal(kStatusDialogTemplate, [&](Driver& d) {
      body(d);
      d.Ok();
    });
    CDlgCStat dialog(nullptr);
    EXPECT_EQ(dialog.ShowStatus(component), yk::ui::IDOK);
  }
  // The value shown for the line labelled with string `field`.
  static std::string ValueOf(Driver& d, uint32_t field) {
    // Selects the first line with this label and leaves it selected, which is why tests can read
    // control 655 for the same line afterwards. The results <list> and <missing> stand for a value
    // shown in kValueList and for a label that is not listed.
    const std::vector<std::string> items = d.Items(kLines);
    const std::string label = yk::ui::Application::LoadString(field);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] != label) continue;
      d.Choose(kLines, static_cast<int>(i));
      return d.IsVisible(kValue) ? d.Text(kValue) : "<list>";
    }
    return "<missing>";
  }
  static std::vector<std::string> Labels(std::initializer_list<uint32_t> ids) {
    std::vector<std::string> labels;
    for (uint32_t id : ids) labels.push_back(yk::ui::Application::LoadString(id));
    return labels;
  }
};

// A channel of `type` as the status poll leaves it.
std::unique_ptr<CYKChannel> Channel(int32_t type, bool in_status_table) {
  auto channel = std::make_unique<CYKChannel>();
  channel->SetName("A.TO.B");
  channel->SetChannelType(type);
  channel->SetInStatusTable(in_status_table ? 1 : 0);
  channel->SetUserStatus("the channel's own status");
  channel->SetUserAction("the channel's own action");
  return channel;
}

// Opens the dialog once for each kind of component and compares the number of lines, the texts and
// the state of the controls with the table.
TEST_F(StatusDialogTest, EachKindShowsItsOwnLines) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CYKComponent>()> make;
    size_t lines;
    std::vector<uint32_t> labels;  // checked when not empty
  };
  // Sets the status on a new component and hands it on, so that each table entry can build its
  // component in one expression.
  auto with_status = [](std::unique_ptr<CYKComponent> component, int32_t status) {
    component->SetStatus(status);
    return component;
  };
  // Senders and servers have two lines more than receivers and requesters. For the components with
  // one line, status 0 gives label 470 and the other statuses used here, 1, 2 and 3, give 468, so
  // a failed group has the same label as an active one.
  const std::vector<Case> cases = {
      {"sender", [] { return Channel(1, true); }, 32, {}},
      {"server", [] { return Channel(2, true); }, 32, {}},
      {"receiver", [] { return Channel(3, true); }, 30, {}},
      {"requester", [] { return Channel(4, true); }, 30, {}},
      {"channel without status entry", [] { return Channel(1, false); }, 0, {}},
      {"active connection", [&] { return with_status(std::make_unique<CYKConnection>(), 2); }, 1, {468}},
      {"stopped connection", [&] { return with_status(std::make_unique<CYKConnection>(), 0); }, 1, {470}},
      {"active queue manager", [&] { return with_status(std::make_unique<CYKQueueManager>(), 1); }, 1, {468}},
      {"stopped queue manager", [&] { return with_status(std::make_unique<CYKQueueManager>(), 0); }, 1, {470}},
      {"failed group", [&] { return with_status(std::make_unique<CYKChannelGroup>(), 3); }, 1, {468}},
      {"stopped group", [&] { return with_status(std::make_unique<CYKChannelGroup>(), 0); }, 1, {470}},
      {"active listener", [&] { return with_status(std::make_unique<CYKListener>(), 2); }, 1, {468}},
      {"stopped listener", [&] { return with_status(std::make_unique<CYKListener>(), 0); }, 1, {470}},
      {"queue", [] { return std::make_unique<CYKQueue>(); }, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CYKComponent> component = c.make();
    Show(component.get(), [&](Driver& d) {
      const std::vector<std::string> items = d.Items(kLines);
      EXPECT_EQ(items.size(), c.lines);
      if (!c.labels.empty()) {
        // Each case that names labels expects a single line, so comparing with the first label
        // covers the whole list.
        EXPECT_EQ(items, Labels({c.labels[0]}));
      }
      EXPECT_EQ(d.Text(742), component->GetUserStatus());
      EXPECT_EQ(d.Text(743), component->GetUserAction());
      EXPECT_TRUE(d.HasFocus(742));
      // With no lines to show, the list and the value are hidden and the three buttons disabled;
      // otherwise the first line is selected from the start.
      if (c.lines == 0) {
        EXPECT_FALSE(d.IsVisible(kLines));
        EXPECT_FALSE(d.IsVisible(kValue));
        for (uint32_t id : {749u, 750u, 751u}) EXPECT_FALSE(d.IsEnabled(id)) << id;
      } else {
        EXPECT_EQ(d.CurSel(kLines), 0);
        for (uint32_t id : {749u, 750u, 751u}) EXPECT_TRUE(d.IsEnabled(id)) << id;
      }
    });
  }
}

// The status and action fields say what the component's status is, and an
// error carries its codes; no field is blank, none shows an insert marker.
// The model takes its texts from the program's library here.
TEST_F(StatusDialogTest, StatusAndActionSayWhatHappened) {
  // Differs from the fixture's host in one point: Language returns the program's loaded resources,
  // so the model builds its messages from the real texts.
  struct LibraryHost : FakeModelHost {
    const LanguageLibrary* Language() const override { return yk::ui::Application::Resources(); }
  } library_host;
  InstallModelHost(&library_host);
  struct Case {
    const char* what;
    int32_t type;  // 2 queue manager, 5 channel group, 8 listener, 1 connection
    int32_t status;
    std::vector<std::string> status_holds;
  };
  const Case cases[] = {
      {"stopped queue manager", 2, 0, {}},
      {"queue manager starting", 2, 1, {}},
      {"running queue manager", 2, 2, {}},
      {"failed queue manager", 2, 3, {"2", "4026"}},
      {"failed channel group", 5, 3, {"2", "4026"}},
      {"failed listener", 8, 3, {"2", "4026"}},
      {"failed connection", 1, 3, {"2", "4026"}},
  };
  std::map<int32_t, std::string> status_texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CYKComponent> component;
    switch (c.type) {
      case 1: component = std::make_unique<CYKConnection>(); break;
      case 2: component = std::make_unique<CYKQueueManager>(); break;
      case 5: component = std::make_unique<CYKChannelGroup>(); break;
      default: component = std::make_unique<CYKListener>(); break;
    }
    // Every case gets the codes 2 and 4026, but they are looked for in the status text of the
    // failed ones alone.
    component->SetLastReturnCodes(2, 4026);
    component->SetStatus(c.status);
    Show(component.get(), [&](Driver& d) {
      const std::string status = d.Text(742), action = d.Text(743);
      EXPECT_FALSE(status.empty());
      EXPECT_FALSE(action.empty());
      // A percent sign left in the text would be an insert that was never filled in.
      EXPECT_EQ(status.find('%'), std::string::npos) << status;
      EXPECT_EQ(action.find('%'), std::string::npos) << action;
      for (const std::string& part : c.status_holds) EXPECT_NE(status.find(part), std::string::npos) << status;
      // Keyed by status, so the four queue manager cases leave entries 0 to 3. Equal texts would
      // merge in the set below and bring its size under 4.
      if (c.type == 2) status_texts[c.status] = status;
    });
  }
  // Stopped, in transition, running and failed read differently.
  std::set<std::string> distinct;
  for (const auto& [status, text] : status_texts) distinct.insert(text);
  EXPECT_EQ(distinct.size(), 4u);
  // Puts the fixture's host back before library_host goes out of scope, so the model is not left
  // with a pointer to a destroyed object.
  InstallModelHost(&host);
}

// Sets raw values on a receiver and checks how each is turned into text: a flag, an unsigned
// number, a padded string and a named constant.
TEST_F(StatusDialogTest, ChannelValuesShowInTheirFormats) {
  auto channel = Channel(3, true);
  channel->FailedActive = 1;
  // As an unsigned 32-bit number, -2 is 4294967296 - 2 = 4294967294, the value expected below.
  channel->AgentProcessId = -2;  // shown unsigned
  // The trailing blanks are expected to be gone when the value is shown.
  channel->StateText = "YKCHS_RUNNING   ";
  channel->NonPersistentMsgSpeed = 2;
  channel->MaxMsgLength = 4194304;
  Show(channel.get(), [&](Driver& d) {
    EXPECT_EQ(d.Items(kLines)[0], yk::ui::Application::LoadString(472));
    // Control 655 follows the selected line. In the lines checked here its text is the string
    // numbered one above the label: 472 and 473, 500 and 501.
    EXPECT_EQ(d.Text(655), yk::ui::Application::LoadString(473));
    EXPECT_EQ(d.Text(kValue), "");  // no message yet
    EXPECT_EQ(ValueOf(d, 500), yk::ui::Application::LoadString(240));
    EXPECT_EQ(d.Text(655), yk::ui::Application::LoadString(501));
    EXPECT_EQ(ValueOf(d, 526), "4294967294");
    EXPECT_EQ(ValueOf(d, 524), "YKCHS_RUNNING");
    EXPECT_EQ(ValueOf(d, 461), "YKNPMS_FAST");
    EXPECT_EQ(ValueOf(d, 395), "4194304");
    EXPECT_EQ(ValueOf(d, 492), "<missing>");  // retries: senders and servers only
  });
}

TEST_F(StatusDialogTest, TheIdentifierListIsTheOneOfTheOpeningAndTimesNeverSetAreEmpty) {
  auto channel = Channel(1, true);
  channel->IdCount = 2;
  // Both identifiers are 48 hexadecimal digits, the form the loop below checks, and IdCount agrees
  // with the length of the list.
  channel->IdList = {std::string(48, 'A'), "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"};
  // In New York time 0 falls on the evening of 31 December 1969. A time that was never set must
  // show as empty there too, not as that date; tzset makes the C library take up the new zone.
  setenv("TZ", "America/New_York", 1);
  tzset();
  auto stopped = std::make_unique<CYKConnection>();
  Show(stopped.get(), [&](Driver& d) { EXPECT_EQ(ValueOf(d, 470), ""); });
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(StatusTimeText(0, "%c"), "");

  Show(channel.get(), [&](Driver& d) {
    EXPECT_EQ(ValueOf(d, 530), "2");
    EXPECT_EQ(ValueOf(d, 532), "<list>");
    const std::vector<std::string> ids = d.Items(kValueList);
    ASSERT_EQ(ids.size(), 2u);
    for (const std::string& id : ids) {
      EXPECT_EQ(id.size(), 48u);
      EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    }
    // A poll changes the channel's list while the dialog is open.
    channel->IdCount = 0;
    channel->IdList.clear();
    // Selecting another line and then coming back makes the dialog show the list afresh. It must
    // still hold the identifiers read before the change, so the dialog does not depend on the
    // channel's current list.
    EXPECT_EQ(ValueOf(d, 476), "0");
    EXPECT_EQ(ValueOf(d, 532), "<list>");
    EXPECT_EQ(d.Items(kValueList), ids);
  });
}

TEST_F(StatusDialogTest, TheDialLogIsShownOnlyWhenItIsTheEntrysOwn) {
  // 2 << 20 is 2097152 bytes, twice the 1 MiB named in the case that uses it. That file does begin
  // with HOME, so its size is what keeps it from being shown.
  const std::string big(2u << 20, 'x');
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file
    std::vector<std::string> lines;   // empty: line 9998 hidden
  };
  // In the first case the name line is itself listed and the blank at the end of the second line
  // is kept, while the last piece, which has no newline yet, is left out.
  const std::vector<Case> cases = {
      {"its own", "HOME\nStarted: 12/15/26 10:00:00 \n10:00:01  Status 0001/0000:  dialing\npartial",
       {"HOME", "Started: 12/15/26 10:00:00 ", "10:00:01  Status 0001/0000:  dialing"}},
      {"another entry's", "WORK\nStarted\n", {}},
      {"empty", "", {}},
      {"missing", std::nullopt, {}},
      {"over 1 MiB", "HOME\n" + big + "\n", {}},
  };
  CYKPhoneEntry phone;
  phone.SetName("HOME");
  const std::string path = DialLogPath();
  ASSERT_FALSE(path.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases use the same path, so the previous case's file has to go; the missing case relies
    // on this.
    std::filesystem::remove(path);
    if (c.file) std::ofstream(path, std::ios::binary) << *c.file;
    Show(&phone, [&](Driver& d) {
      const std::vector<std::string> items = d.Items(kLines);
      const std::string label = yk::ui::Application::LoadString(9998);
      const bool listed = std::find(items.begin(), items.end(), label) != items.end();
      EXPECT_EQ(listed, !c.lines.empty());
      EXPECT_EQ(items.size(), c.lines.empty() ? 1u : 2u);  // and 470 (stopped)
      if (listed) {
        EXPECT_EQ(ValueOf(d, 9998), "<list>");
        EXPECT_EQ(d.Items(kValueList), c.lines);
        EXPECT_EQ(d.Text(655), yk::ui::Application::LoadString(9999));
      }
    });
  }
}

// Asks for help at three places, first for a channel and then for a connection with the same
// status text, and compares the recorded calls in order.
TEST_F(StatusDialogTest, HelpOnAMessageCodeOfAChannelsStatusOpensItsTopic) {
  auto channel = Channel(1, false);
  channel->SetUserStatus("The channel ended.\nReason 0x20009209 from the partner.");
  CYKConnection connection;
  for (CYKComponent* component : {static_cast<CYKComponent*>(channel.get()), static_cast<CYKComponent*>(&connection)}) {
    connection.SetUserStatus(channel->GetUserStatus());
    Show(component, [&](Driver& d) {
      auto* edit = d.window().Item<yk::ui::Edit>(742);
      ASSERT_NE(edit, nullptr);
      // Three characters into the code, so the pointer is inside 0x20009209 and not at its edge.
      const int at = static_cast<int>(channel->GetUserStatus().find("0x2000")) + 3;
      edit->SetFocus();
      // The caret is put near the start of the text, away from the code, so the code's topic can
      // be found by the pointer position alone.
      edit->SetSel(2, 2);
      ASSERT_TRUE(d.PointAtChar(742, at));
      d.Help();
      // Elsewhere in the text: the control's topic.
      ASSERT_TRUE(d.PointAtChar(742, 2));
      d.Help();
      d.Click(9);
    });
  }
  // Three calls for each component, six in all. For the channel the topic is the low 16 bits of
  // the code, 0x20009209 giving 0x9209, in the channel help file. For the connection the same spot
  // gives the control's own topic, 3306. Button 9 gives 3300 for both.
  const std::vector<std::pair<std::string, uint32_t>> wanted = {
      {ChannelHelpFile(), 0x9209}, {PanelHelpFile(), 3306}, {PanelHelpFile(), 3300},  // the channel
      {PanelHelpFile(), 3306},     {PanelHelpFile(), 3306}, {PanelHelpFile(), 3300},  // a connection
  };
  // Stops the test if the count is wrong, since the loop indexes help_calls() by the positions in
  // wanted.
  ASSERT_EQ(help_calls().size(), wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_EQ(help_calls()[i].file, wanted[i].first) << i;
    EXPECT_EQ(help_calls()[i].context, wanted[i].second) << i;
  }
}

// A sender whose messages reached the partner: its counters and program.
TEST_F(StatusDialogTest, ASenderShowsWhatItCarried) {
  const uint16_t port = StartPartner();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(DefineA(port));
  auto qmgr = StartedModel("QMA");
  CYKChannel* sender = qmgr->FindChannel("A.TO.B");
  ASSERT_NE(sender, nullptr);
  // Starts at -1 so that the check for 0 passes only if Start has stored a result.
  int32_t cc = -1, reason = -1;
  sender->Start(&cc, &reason);
  ASSERT_EQ(cc, 0) << reason;
  ASSERT_EQ(PutPersistent("TO.B", 10), 0);
  // Arrival on the partner is awaited first, then the sender's own figures. Those are refreshed by
  // the status poll, so the second wait repeats GetChannelsStatus until the count is 10 and a
  // process number is known.
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return peer->QueueDepth("TARGET") == 10; }, std::chrono::seconds(60)));
  ASSERT_TRUE(yk::testing::WaitUntil([&] {
    qmgr->GetChannelsStatus();
    return sender->MessageCount == 10 && sender->AgentProcessId > 0;
  }));
  Show(sender, [&](Driver& d) {
    EXPECT_EQ(d.Items(kLines).size(), 32u);
    EXPECT_EQ(d.Text(646), "A.TO.B");
    EXPECT_EQ(d.Text(647), yk::ui::Application::LoadString(207));
    EXPECT_EQ(ValueOf(d, 476), "10");
    EXPECT_EQ(ValueOf(d, 526), std::to_string(sender->AgentProcessId));
    // Signal 0 delivers nothing; the call succeeds if the process exists and may be signalled,
    // which shows that the number belongs to a live process.
    EXPECT_EQ(::kill(sender->AgentProcessId, 0), 0);
    EXPECT_NE(ValueOf(d, 474), "");  // the date of the last message
  });
  // The channel is stopped while the model is still connected to its queue manager.
  sender->Stop(&cc, &reason);
  qmgr->Disconnect();
}

}  // namespace
}  // namespace yk::panel::testing
