// The configuration library's dialogs and boxes through the GUI's host,
// with the English library and the real configuration library: the name
// prompt of a definition file's queue manager "?", the phone-book chooser,
// the box of an existing connection, and a host called off the GUI thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/ui/controls.h"
#include "gui/ui/name_edit.h"
#include "gui/ui/testing/ykuitesting.h"
#include "gui/ui/ui_host.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::ui {
namespace {

using config::testing::ConnectionRequest;
using config::testing::Field;
using config::testing::GroupRequest;
using config::testing::QMgrRequest;
using testing::Driver;

// The edit control of dialog 200 that holds the queue manager's name.
constexpr uint32_t kNameField = 1008;

// Each test gets a fresh host and a loaded language library. The tests then go through the
// library's C calls, which come back into the host whenever a dialog or box is needed.
class ConfigDialogsTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    language = UseResources("ZYKSETEW.DLL");
    // The library is given the address of a fixture member, so TearDown has to withdraw it before
    // the fixture is destroyed.
    config::InstallUiHost(&host);
  }
  void TearDown() override {
    config::InstallUiHost(nullptr);
    int32_t cc = 0, rc = 0;
    // A test may have left the daemon running. The completion and reason codes are not checked, so
    // a failed stop does not fail the test.
    if (ZYKUIsDaemonActive(0) != 0) ZYKUStopQM(0, Field("").c_str(), 0, &cc, &rc);
    UiTest::TearDown();
  }

  // Runs a definition file and commits it; the run's result.
  int32_t Run(const std::string& text) {
    // One work area passes through save, process and commit, in that order.
    YkdWorkArea work;
    EXPECT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
    const std::string path = home() + "/run.ykd";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // library opens the path.
    std::ofstream(path, std::ios::binary) << text;
    uint16_t sections = 0;
    int32_t result =
        ZYKUProcessYKDFile(0, &work, language, 0, nullptr, path.c_str(), (home() + "/run.log").c_str(), &sections);
    // The commit runs even when processing gave a nonzero result, which the caller gets back to
    // judge for itself.
    EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
    return result;
  }

  // The record is taken by value because the call wants a non-const pointer, so a test can pass a
  // temporary.
  static void Register(QueueManagerRecord record) { EXPECT_EQ(ZYKURegAddQueueManager(0, &record), 0); }

  GuiUiHost host;
  const ResourceLibrary* language = nullptr;
};

TEST_F(ConfigDialogsTest, TheNamePromptTakesOnlyNameCharactersAndOkCreatesTheQueueManager) {
  // The script is set before Run because the dialog opens inside Run and blocks there; the script
  // then drives it from within.
  WhenModal(200, [&](Driver& d) {
    EXPECT_EQ(d.Text(1006), "Which one?");
    EXPECT_EQ(d.Text(1007), "Pick a name.");
    // The proposed name, selected, with the focus.
    EXPECT_EQ(d.Text(kNameField), "QueueManager");
    EXPECT_EQ(d.Selection(kNameField), std::make_pair(0, 12));
    EXPECT_TRUE(d.HasFocus(kNameField));
    EXPECT_TRUE(d.IsEnabled(IDOK));
    // Typing replaces the selected proposal. The space and the "!" are refused one by one, hence
    // two beeps and "MyQM".
    d.Type(kNameField, "My QM!");
    EXPECT_EQ(d.Text(kNameField), "MyQM");
    EXPECT_EQ(beeps().size(), 2u);
    d.Clear(kNameField);
    EXPECT_FALSE(d.IsEnabled(IDOK));
    // With an empty name OK is disabled and the press fails. The dialog stays open, so the script
    // can go on typing.
    EXPECT_FALSE(d.Ok());
    d.Type(kNameField, "MyQM");
    EXPECT_TRUE(d.IsEnabled(IDOK));
    d.Help();  // does nothing
    EXPECT_TRUE(d.Ok());
  });
  EXPECT_EQ(Run("[Component_1]\nComponentType=QUEUEMANAGER\nName=?\nNamePrompt=Which one?\n"
                "NameInformationText=Pick a name.\n"),
            0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("MyQM").c_str()), 1);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(ConfigDialogsTest, CancelGivesTheProposedName) {
  WhenModal(200, [](Driver& d) {
    // The template's own texts stay when the file gives none.
    EXPECT_NE(d.Text(1006).find("Enter the name"), std::string::npos);
    // The typed name must be dropped on Cancel: the definition file still succeeds, but with the
    // proposed name.
    d.Type(kNameField, "Other");
    d.Cancel();
  });
  EXPECT_EQ(Run("[Component_1]\nComponentType=QUEUEMANAGER\nName=?\n"), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QueueManager").c_str()), 1);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("Other").c_str()), 0);
}

// The mend: pasted and dropped text passes the validator as typed text
// does, and a name holds at most 48 characters.
TEST_F(ConfigDialogsTest, PastedAndDroppedTextLosesWhatANameCannotHold) {
  CDlgNamePrompt prompt;
  prompt.Name = "";
  WhenModal(200, [&](Driver& d) {
    EXPECT_FALSE(d.IsEnabled(IDOK));
    // A paste beeps once however many characters it loses: here two go, the space and the "!", for
    // one beep.
    d.Paste(kNameField, "a b!");
    EXPECT_EQ(d.Text(kNameField), "ab");
    EXPECT_EQ(beeps().size(), 1u);
    // The dropped text begins with a two-byte UTF-8 letter. The checks search for parts of the
    // text, so they do not depend on where the drop lands.
    d.Drop(kNameField, "\xC3\xA9x/y");
    EXPECT_NE(d.Text(kNameField).find("x/y"), std::string::npos);
    EXPECT_EQ(d.Text(kNameField).find("\xC3\xA9"), std::string::npos);
    EXPECT_EQ(beeps().size(), 2u);
    d.Clear(kNameField);
    d.Paste(kNameField, std::string(60, 'Q'));
    EXPECT_EQ(d.Text(kNameField), std::string(48, 'Q'));
    // Backspace, ".", "%", "/" and "_" are name characters.
    d.Type(kNameField, "\b\b._%/");
    // Two backspaces take 48 characters to 46, "._" fills the field to 48 again, and "%/" no
    // longer fits although both are name characters.
    EXPECT_EQ(d.Text(kNameField), std::string(46, 'Q') + "._");
    d.Ok();
  });
  EXPECT_EQ(prompt.DoModal(), IDOK);
  EXPECT_EQ(prompt.Name, std::string(46, 'Q') + "._");
}

TEST_F(ConfigDialogsTest, TheValidatorsAnswerByCharacter) {
  CQMgrNameValidator validator;
  for (uint32_t code : {8u, uint32_t('.'), uint32_t('%'), uint32_t('/'), uint32_t('_'), uint32_t('a'), uint32_t('Z'),
                        uint32_t('0')})
    EXPECT_TRUE(validator.IsValid(code)) << code;
  // The validator is asked about whole character codes, not UTF-8 bytes, so accented letters and
  // the euro sign are single values here.
  for (uint32_t code : {uint32_t(' '), uint32_t('!'), uint32_t('?'), 127u, 128u, 0xE9u, 0x20ACu})
    EXPECT_FALSE(validator.IsValid(code)) << code;

  // Without a validator a name edit takes everything.
  class Plain : public Dialog {
   public:
    Plain() : Dialog(200) {}
    CNameEdit edit;

   protected:
    bool OnInitDialog() override {
      EXPECT_TRUE(edit.Attach(*this, kNameField));
      // An id the dialog does not have makes Attach fail and leaves the earlier attachment
      // working, as the typing below shows.
      EXPECT_FALSE(edit.Attach(*this, 4242));
      return true;
    }
  } plain;
  WhenModal(200, [&](Driver& d) {
    d.Type(kNameField, "a b!");
    EXPECT_EQ(d.Text(kNameField), "a b!");
    // A new validator judges later input and leaves "a b!" as it stands. Of " c" the space is
    // refused, which is the single beep counted at the end.
    plain.edit.SetValidator(new CQMgrNameValidator());
    d.Type(kNameField, " c");
    EXPECT_EQ(d.Text(kNameField), "a b!c");
    // Text from code passes no validator.
    plain.edit.edit()->SetSel(0, 1);
    // "? " replaces the selected "a", and the old space follows it, hence two spaces in the
    // result.
    plain.edit.edit()->ReplaceSel("? ");
    EXPECT_EQ(d.Text(kNameField), "?  b!c");
    d.Cancel();
  });
  EXPECT_EQ(plain.DoModal(), IDCANCEL);
  EXPECT_EQ(beeps().size(), 1u);
}

TEST_F(ConfigDialogsTest, ThePhoneBookChooserNamesTheChosenEntryInTheConnection) {
  Register(QMgrRequest("QM2"));
  ChannelGroupRecord group = GroupRequest("G2", "QM2");
  ASSERT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
  auto data = os::RegistryKey::Open(os::kProductKey).QueryString("DataDir");
  ASSERT_TRUE(data);
  std::filesystem::create_directories(*data);
  // The chooser's entries come from this file in the data directory, one per line.
  std::ofstream(*data + "/phonebook", std::ios::binary) << "Home\nOffice line\n";

  WhenModal(103, [](Driver& d) {
    EXPECT_EQ(d.Items(1013), (std::vector<std::string>{"Home", "Office line"}));
    EXPECT_EQ(d.CurSel(1013), 0);
    d.Choose(1013, 1);
    d.Ok();
  });
  EXPECT_EQ(Run("[Component_1]\nComponentType=CONNECTION\nName=C\nQueueManagerName=QM2\nHasChannelGroup=YES\n"
                "HasPhoneBookEntry=YES\nPhoneBookEntryName=?\n"),
            0);
  // Connections are read by index, so the name is first turned into one.
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("C").c_str(), &index), 0);
  ConnectionRecord record{};
  ZYKURegGetConnection(0, index, &record);
  EXPECT_STREQ(record.PhoneEntryName, "Office line");
  EXPECT_EQ(record.HasPhoneEntry, 1u);
}

TEST_F(ConfigDialogsTest, AnExistingConnectionIsReportedOverTheOwnerWindowOnly) {
  Register(QMgrRequest("QM1"));
  ConnectionRecord first = ConnectionRequest("C1", "QM1");
  // The call answers 1 when it creates the connection and 0 when the name is already taken.
  ASSERT_EQ(ZYKUCreateConn(0, &first, language, nullptr, 0), 1);

  Dialog owner(103);
  owner.WantMessages();
  WhenModal(103, [&](Driver& d) {
    ConnectionRecord again = ConnectionRequest("C1", "QM1");
    EXPECT_EQ(ZYKUCreateConn(0, &again, language, nullptr, owner.handle()), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, language->Format(9140, {"C1"}));
    EXPECT_EQ(boxes()[0].caption, language->Text(32000));
    // The owner went in as a window handle, and the box must come out owned by the very Dialog
    // object behind it.
    EXPECT_EQ(boxes()[0].owner, &owner);
    EXPECT_EQ(boxes()[0].buttons, BoxButtons::Ok);
    EXPECT_EQ(boxes()[0].icon, BoxIcon::Warning);

    ConnectionRecord unowned = ConnectionRequest("C1", "QM1");
    EXPECT_EQ(ZYKUCreateConn(0, &unowned, language, nullptr, 0), 0);
    // Without an owner window the duplicate is still refused, but silently: the count stays at
    // one.
    EXPECT_EQ(boxes().size(), 1u);
    d.Cancel();
  });
  owner.DoModal();
}

TEST_F(ConfigDialogsTest, TheHostAsksYesOrNoAndAnswersOtherThreadsAsNoHost) {
  // No answer has been set, so the box is recorded and the question counts as not agreed to.
  EXPECT_FALSE(host.AskYesNo(0, "Caption", "Sure?"));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].buttons, BoxButtons::YesNo);
  EXPECT_EQ(boxes()[0].icon, BoxIcon::Question);
  EXPECT_EQ(boxes()[0].default_button, 1);
  EXPECT_EQ(boxes()[0].text, "Sure?");
  EXPECT_EQ(boxes()[0].owner, nullptr);
  AnswerBox(IDYES);
  EXPECT_TRUE(host.AskYesNo(0, "Caption", "Sure?"));

  // These start as true so that a false afterwards can only come from the host's answer.
  bool asked = true, prompted = true, chosen = true;
  std::thread worker([&] {
    asked = host.AskYesNo(0, "Caption", "Sure?");
    std::string name = "Q";
    prompted = host.PromptForName(&name, "", "");
    std::string entry;
    chosen = host.ChoosePhoneBookEntry({"Home"}, &entry);
    host.ShowMessageBox(0, "Caption", "text");
  });
  // The GUI thread waits here without serving events, so a host call that needed it would never
  // return.
  worker.join();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(prompted);
  EXPECT_FALSE(chosen);
  // Both boxes come from the two questions on the GUI thread; the worker's question and message
  // added none.
  EXPECT_EQ(boxes().size(), 2u);
}

}  // namespace
}  // namespace yk::ui
