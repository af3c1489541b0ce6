// Definition-file runs without a daemon: the [Process] section and the date
// test, section numbering and types, connections and channel groups on
// registered records, the phone book and the name prompts, and what a
// discard or commit leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "lib/config/config_store.h"
#include "lib/config/messages.h"
#include "lib/os/clock.h"
#include "lib/config/tests/config_test_support.h"
#include "yk/ykcfg.h"

namespace yk::config::testing {
namespace {

// Answers the name prompt and the phone-book chooser as told.
class AnsweringUiHost : public RecordingUiHost {
 public:
  // Records the proposed name before looking at the answer, because *name carries the proposal in
  // and the answer out. With no name_answer it returns false and leaves *name as it came.
  bool PromptForName(std::string* name, const std::string& prompt, const std::string& information) override {
    proposed = *name;
    prompts.push_back(prompt + "|" + information);
    if (!name_answer) return false;
    *name = *name_answer;
    return true;
  }
  // The offered list is copied before the answer is looked at, so a test can check the entries
  // even when the choice is cancelled.
  bool ChoosePhoneBookEntry(const std::vector<std::string>& entries, std::string* chosen) override {
    offered = entries;
    if (!entry_answer) return false;
    *chosen = *entry_answer;
    return true;
  }
  // While this holds no value, the name prompt counts as cancelled. An empty string would instead
  // be an answer.
  std::optional<std::string> name_answer;
  // No value means the chooser is cancelled. A test can reset it between two runs to go from
  // choosing to cancelling.
  std::optional<std::string> entry_answer;
  std::string proposed;
  // One string per call, with the prompt and its information joined by "|".
  std::vector<std::string> prompts;
  std::vector<std::string> offered;
};

// Every run goes through the same work area in a fixed order: save, process, then commit or
// discard. Once a run has ended, the area is refused with 16 until it is saved again, so a test
// that loops over several files must end each run before the next.
class DefinitionRunTest : public ConfigTest {
 protected:
  struct Outcome {
    // 0 is a run without complaints, 1 a file whose date is still ahead, 2 a run that applied no
    // section, 4 one with warnings and 8 one with errors. The tests expect the worst of the
    // sections, so one error beside a warning gives 8.
    int32_t result;
    // The [Process] section counts as well: a file with it and four components gives 5. Sections
    // that were skipped, for an unknown type or a name that is too long, do not count.
    uint16_t sections;
    // Read as soon as the file is processed, so lines that a later discard adds are not in it.
    std::vector<std::string> log;
  };

  // The stream is a temporary that is closed at the end of its statement, so the whole text is on
  // disk before the path is returned. Binary mode keeps "\r\n", lone "\n" and random bytes as the
  // test wrote them. A second call with the same name replaces the file.
  std::string WriteFile(const std::string& text, const std::string& name = "run.ykd") {
    const std::string path = home() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Saves, processes `text` and leaves the run open.
  Outcome Process(const std::string& text) {
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns an Outcome.
    EXPECT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
    // A count that no test expects, so a call that leaves the output unset shows up, also where 0
    // sections are expected.
    uint16_t sections = 99;
    const int32_t result =
        ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, WriteFile(text).c_str(), LogPath().c_str(), &sections);
    return {result, sections, LogLines(LogPath())};
  }
  // Processes and commits.
  Outcome Apply(const std::string& text) {
    // The commit follows whatever the result was, since a run that applied nothing is still open
    // and would otherwise be left so. The log in the outcome is the one from before the commit.
    Outcome outcome = Process(text);
    EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
    return outcome;
  }

  std::string LogPath() const { return home() + "/run.log"; }

  // The message lines of a log ("9004 9017|0|1"), without their indent.
  static std::vector<std::string> Messages(const std::vector<std::string>& log) {
    // Picks lines by their third character: "  9046 30" has a digit there and becomes "9046 30",
    // while "  -----" and the rule of underscores are dropped. The size test keeps line[2] within
    // the string on blank lines.
    std::vector<std::string> messages;
    for (const std::string& line : log) {
      if (line.size() > 2 && line[2] >= '0' && line[2] <= '9') messages.push_back(line.substr(2));
    }
    return messages;
  }
  // Compares whole messages, so "9044" does not match a line that carries arguments after the
  // number. Callers must give the arguments too, as in "9046 30".
  static size_t CountOf(const std::vector<std::string>& log, const std::string& message) {
    const auto messages = Messages(log);
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
  }
  // A section summary as the fake language writes it.
  static std::string Summary(uint32_t id, bool ok, int errors, int warnings) {
    // The verdict is a message of its own, placed as the first argument. Summary(9012, true, 0, 1)
    // therefore stands for "9012 9017|0|1": success, no errors, one warning.
    return Shown(id, {FormatMessage(FakeLanguage(), ok ? 9017 : 9018, {}), std::to_string(errors),
                      std::to_string(warnings)});
  }
  static bool Holds(const std::vector<std::string>& log, const std::string& message) {
    return CountOf(log, message) > 0;
  }

  // Returns void so that the ASSERT can leave it. DataDir must hold at least one character,
  // because back() reads the last one to decide whether a slash is needed before the file name.
  void WritePhoneBook(const std::string& text) {
    const auto data = Key().QueryString("DataDir");
    ASSERT_TRUE(data.has_value());
    std::string directory = *data;
    if (directory.back() != '/') directory += '/';
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "phonebook", std::ios::binary) << text;
  }

  // Every value under the product key but the highest slots ever given,
  // which a discard leaves raised (slots are never given twice).
  static std::map<std::string, std::string> Values() {
    // Tests compare this map before and after a run, which also shows values that were added or
    // removed and not just changed ones. Erasing a key that is absent does nothing, so it works
    // before any slot has been given.
    auto values = Snapshot();
    for (const char* last : {"LastQueueManagerIndex", "LastChannelGroupIndex", "LastConnectionIndex"}) {
      values.erase(last);
    }
    return values;
  }

  FakeLanguage language;
  // Carries the state of the open run from the save to the commit or discard, so the calls of one
  // run must be given the same object.
  YkdWorkArea work;
};

TEST_F(DefinitionRunTest, ProcessSectionStoresSettingsAndLogsThem) {
  const Outcome outcome = Apply(
      "[Process]\r\nRefreshRate=30\r\nShowIcon=YES\r\nUseSmallIcons=no\r\nEnableLANVerify=yes\r\n"
      "PromptForConnection=NO\r\nChannelLogSize=250\r\nPassword=secret\r\n");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.sections, 1);
  // The file's number is stored multiplied by 1000, 30 becoming 30000, while the log shows 30 as
  // written.
  EXPECT_EQ(Dword("RefreshRate"), 30000u);
  // Some keys are stored under other names: ShowIcon as ShowStatusIcon, UseSmallIcons as
  // ShowSmallIcons, PromptForConnection as ShowConnection. YES and yes both give 1, no and NO both
  // give 0.
  EXPECT_EQ(Dword("ShowStatusIcon"), 1u);
  EXPECT_EQ(Dword("ShowSmallIcons"), 0u);
  EXPECT_EQ(Dword("EnableLANVerify"), 1u);
  EXPECT_EQ(Dword("ShowConnection"), 0u);
  EXPECT_EQ(Dword("ChannelLogSize"), 250u);
  // The password comes back as 12 bytes padded with blanks and without a terminator, so the string
  // below is built with an explicit length: six letters and six blanks.
  char password[12];
  EXPECT_EQ(ZYKURegGetAdminPassword(0, password), 1);
  EXPECT_EQ(std::string(password, 12), "secret      ");

  // The messages follow an order of their own and not that of the file: RefreshRate is the first
  // key, yet its 9046 comes next to last. Besides the title there are seven messages for the seven
  // keys.
  const std::vector<std::string> expected = {"9000 Process", "9035", "9037", "9049", "9053", "9038", "9046 30", "9062 250"};
  EXPECT_EQ(Messages(outcome.log), expected);
  // Stops the test before the fixed positions below are read from a log that is too short.
  ASSERT_GE(outcome.log.size(), 6u);
  EXPECT_EQ(outcome.log[1], std::string(80, '_'));
  // The underline is as long as the formatted title, so its length is taken from the message and
  // not written as a number.
  EXPECT_EQ(outcome.log[4], "  " + std::string(FormatMessage(language, 9000, {"Process"}).size(), '-'));
  for (const std::string& line : outcome.log) {
    if (!line.empty()) {
      // A line that is not empty is either indented by two blanks or a rule of underscores, the
      // layout that Messages() relies on.
      EXPECT_TRUE(line.rfind("  ", 0) == 0 || line.front() == '_') << line;
    }
    // The password may be reported as set, but its value must not get into the log.
    EXPECT_EQ(line.find("secret"), std::string::npos);
  }

  // "<>" is not taken literally: it stores a zero byte followed by 11 blanks, and the read still
  // returns 1. The expected string is put together from counts because a literal would end at the
  // zero byte.
  Apply("[Process]\nPassword=<>\n");
  EXPECT_EQ(ZYKURegGetAdminPassword(0, password), 1);
  EXPECT_EQ(std::string(password, 12), std::string(1, '\0') + std::string(11, ' '));
}

// The run's journal is written under a temporary name and renamed into
// place: a link put at that name is not written through, so the file it
// points to outside the installation stays as it was, and the run goes on
// with a journal of its own.
TEST_F(DefinitionRunTest, TheJournalIsNeverWrittenThroughALinkAtItsTemporaryName) {
  // The name is the home path with a suffix, which puts the file beside the home directory and not
  // in it. Removing the directory would leave it behind.
  const std::string outside = home() + ".outside";
  // Serves as a scope guard: the deleter removes the file and does not free the string, which
  // lives on the stack. It also runs when an ASSERT or a failure ends the test early, and the
  // string, declared first, outlives it.
  const std::unique_ptr<const std::string, void (*)(const std::string*)> removed_at_end(
      &outside, [](const std::string* path) { std::filesystem::remove(*path); });
  std::ofstream(outside) << "outside data";
  const std::string journal = home() + "/definition-run.journal";
  std::filesystem::create_symlink(outside, journal + ".new");

  const Outcome outcome = Process("[Process]\nRefreshRate=60\n");
  EXPECT_EQ(outcome.result, 0);
  std::ifstream in(outside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside data");
  // symlink_status does not follow links. Had the planted link itself been renamed into place,
  // status() would report the regular file behind it and the check would pass wrongly.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(journal)));
  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  // The value did not exist before the run, so the discard has to remove it and not store a
  // default.
  EXPECT_FALSE(Dword("RefreshRate").has_value());
  // The journal goes with the end of the run. symlink_status is used so that a dangling link would
  // count as still there.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(journal)));
}

TEST_F(DefinitionRunTest, NumbersThatAreNotTakenStoreNothing) {
  struct Row {
    const char* key;
    const char* value;
    std::optional<uint32_t> stored;  // nullopt: unchanged
    int32_t result;
    const char* message;  // "" none
  };
  // 4294967296 is 2^32, one more than 32 bits hold. Cut to 32 bits it would become 0, which
  // RefreshRate takes as a valid value, so it must be refused before it is narrowed. 4294967295
  // still fits and is stored for ChannelLogSize.
  const Row rows[] = {
      {"RefreshRate", "15", std::nullopt, 4, "9048 15"},
      {"RefreshRate", "0", 0u, 0, "9047"},
      {"RefreshRate", "600", 600000u, 0, "9046 600"},
      {"RefreshRate", "abc", std::nullopt, 4, "9048 abc"},
      {"RefreshRate", "4294967296", std::nullopt, 4, "9048 4294967296"},
      {"ChannelLogSize", "abc", std::nullopt, 4, "9064 abc"},
      {"ChannelLogSize", "4294967296", std::nullopt, 4, "9064 4294967296"},
      {"ChannelLogSize", "4294967295", 4294967295u, 0, "9062 4294967295"},
  };
  for (const Row& row : rows) {
    // Both values are set afresh for each row because the row before was committed. 7 is stored as
    // given, without the factor of 1000, and none of the rows would store it, so finding 7 means
    // the value was left alone.
    ASSERT_EQ(ZYKURegSetRefreshRate(0, 7), 0);
    ASSERT_EQ(ZYKURegSetChannelLogSize(0, 7), 0);
    const Outcome outcome = Apply(std::string("[Process]\n") + row.key + "=" + row.value + "\n");
    EXPECT_EQ(outcome.result, row.result) << row.key << " " << row.value;
    // Works with row.key because these two settings have the same name in the file and in the
    // store.
    EXPECT_EQ(Dword(row.key), row.stored.value_or(7)) << row.key << " " << row.value;
    if (*row.message != '\0') {
      EXPECT_TRUE(Holds(outcome.log, row.message)) << row.message;
    }
    // The section counts as processed even when its one setting was refused.
    EXPECT_EQ(outcome.sections, 1);
  }
}

TEST_F(DefinitionRunTest, DateTest) {
  // Sets the test clock to the present, which puts the dates around 2000 in the past and 2999 in
  // the future.
  os::SetClockForTests(std::chrono::system_clock::now());
  struct Row {
    const char* lines;
    int32_t result;
    bool bad_date;
    bool bad_time;
  };
  // 2000 is divisible by 400 and has a 29 February; 1900 is divisible by 100 but not by 400 and
  // has none. The other refused rows have the wrong separator, month 13, a one-digit month and the
  // hour 24. A bad date or time is a warning, giving 4.
  const Row rows[] = {
      {"UseAfterDate=1999-12-31\n", 4, true, false},
      {"UseAfterDate=2000/02/29\n", 0, false, false},
      {"UseAfterDate=1900/02/29\n", 4, true, false},
      {"UseAfterDate=2001/13/01\n", 4, true, false},
      {"UseAfterDate=2001/1/01\n", 4, true, false},
      {"UseAfterDate=2000/01/01\nUseAfterTime=24:00\n", 4, false, true},
      {"UseAfterDate=2000/01/01\nUseAfterTime=12:30\n", 0, false, false},
  };
  for (const Row& row : rows) {
    const Outcome outcome = Apply(std::string("[Process]\nShowIcon=YES\n") + row.lines);
    EXPECT_EQ(outcome.result, row.result) << row.lines;
    EXPECT_EQ(Holds(outcome.log, "9040"), row.bad_date) << row.lines;
    EXPECT_EQ(Holds(outcome.log, "9041"), row.bad_time) << row.lines;
    // 9034 says the file is not yet due. A date that cannot be read must not be taken for one that
    // lies ahead, so the run goes on.
    EXPECT_FALSE(Holds(outcome.log, "9034 " + home() + "/run.ykd")) << row.lines;
  }

  const auto before = Values();
  // A future date stops the whole file: neither ShowIcon after it nor the component section is
  // applied, and 0 sections are counted.
  const Outcome future = Apply(
      "[Process]\nUseAfterDate=2999/01/01\nShowIcon=YES\n[Component_1]\nComponentType=CONNECTION\nName=C1\n");
  EXPECT_EQ(future.result, 1);
  EXPECT_EQ(future.sections, 0);
  // The message is in the log twice for a single run.
  EXPECT_EQ(CountOf(future.log, "9034 " + home() + "/run.ykd"), 2u);
  EXPECT_EQ(Values(), before);

  const std::string tomorrow_file = WriteFile("[Process]\nUseAfterDate=2999/01/01\n", "later.ykd");
  // The date test needs no work area and no saved run. Its result is the other way round from an
  // error code: 0 is not yet due, 1 is in date.
  EXPECT_EQ(ZYKUIsYKDFileInDate(0, &language, tomorrow_file.c_str(), LogPath().c_str()), 0);
  EXPECT_TRUE(Holds(LogLines(LogPath()), "9034 " + tomorrow_file));
  // A file without UseAfterDate is in date.
  EXPECT_EQ(ZYKUIsYKDFileInDate(0, &language, WriteFile("[Process]\n", "now.ykd").c_str(), LogPath().c_str()), 1);
  // The checks in this test are EXPECTs, so a failed one does not return early and leave the clock
  // set for later tests.
  os::ResetClockForTests();
}

TEST_F(DefinitionRunTest, SectionsTypesAndDeleteFlags) {
  struct Row {
    std::string text;
    int32_t result;
    uint16_t sections;
    std::vector<std::string> messages;  // the messages after the section titles, in order
  };
  // Numbering must have no gap: the first file lacks Component_3, so Component_4 is not reached
  // and no "9021 x" is logged. Type names match in any case. Deleting something that does not
  // exist is a warning, deleting without ConfirmDelete an error, and so is a connection while no
  // queue manager is registered.
  const Row rows[] = {
      {"[Component_1]\nComponentType=Thing\n[Component_2]\nComponentType=other\n[Component_4]\nComponentType=x\n",
       2, 0, {"9021 Thing", "9021 other", "9030 " + home() + "/run.ykd"}},
      {"[Component_1]\nComponentType=queuemanager\nDelete=YES\nConfirmDelete=yes\nName=QX\n", 4, 1,
       {"9011 QX", "9024 QX", Summary(9012, true, 0, 1)}},
      {"[Component_1]\nComponentType=ChannelGroup\nDelete=YES\nName=G\n", 8, 1,
       {"9005 G", "9044", "9023", Summary(9006, false, 1, 1)}},
      {"[Component_1]\nComponentType=CONNECTION\nDelete=YES\nConfirmDelete=YES\nName=C\n", 4, 1,
       {"9009 C", "9024 C", Summary(9010, true, 0, 1)}},
      {"[Component_1]\nComponentType=CONNECTION\nName=C\n", 8, 1, {"9055", Summary(9002, false, 1, 0)}},
      {"", 2, 0, {"9030 " + home() + "/run.ykd"}},
  };
  for (const Row& row : rows) {
    const Outcome outcome = Apply(row.text);
    EXPECT_EQ(outcome.result, row.result) << row.text;
    EXPECT_EQ(outcome.sections, row.sections) << row.text;
    std::vector<std::string> messages;
    for (const std::string& message : Messages(outcome.log)) {
      // rfind from position 0 is a prefix test. Titles are left out because they differ with the
      // section numbers and would only repeat the row's text.
      if (message.rfind("9000 ", 0) != 0) messages.push_back(message);
    }
    EXPECT_EQ(messages, row.messages) << row.text;
  }
  // Written out here because Process() would create the file first. The run is committed although
  // nothing was read, which closes it.
  const Outcome missing = [&] {
    EXPECT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
    uint16_t sections = 9;
    const std::string path = home() + "/none.ykd";
    const int32_t result = ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, path.c_str(), LogPath().c_str(), &sections);
    ZYKUCommitYKDChanges(0, &work);
    return Outcome{result, sections, LogLines(LogPath())};
  }();
  EXPECT_EQ(missing.result, 2);
  EXPECT_TRUE(Holds(missing.log, "9030 " + home() + "/none.ykd"));
}

TEST_F(DefinitionRunTest, ConnectionsOnRegisteredRecords) {
  AddQMgr("QM1");
  AddGroup("G1", "QM1");
  // The first name has two characters that are not allowed and becomes "My.QM.". The second has
  // 48, the full length of a name field. The third has neither a name nor a queue manager and
  // takes "Connection" and QM1, the one registered.
  const Outcome outcome = Apply(
      "[Component_1]\nComponentType=CONNECTION\nName=My QM!\nAutostart=YES\n"
      "[Component_2]\nComponentType=CONNECTION\nName=" + std::string(48, 'N') + "\nHasChannelGroup=YES\nAutostart=YES\n"
      "[Component_3]\nComponentType=CONNECTION\nDescription=" + std::string(5000, 'd') + "\n");
  EXPECT_EQ(outcome.result, 4);
  EXPECT_EQ(outcome.sections, 3);
  // Logged once for the name, although both the blank and the "!" were replaced.
  EXPECT_EQ(CountOf(outcome.log, "9019 ."), 1u);
  uint16_t first = 0, second = 0, third = 0;
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("My.QM.").c_str(), &first), 0);
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field(std::string(48, 'N')).c_str(), &second), 0);
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("Connection").c_str(), &third), 0);
  // The second section also asks for Autostart and takes it from the first, as just one connection
  // may hold it.
  EXPECT_EQ(ConnectionAt(first).Autostart, 0u);
  // The existing group G1 is not used unless the section asks for one.
  EXPECT_EQ(ConnectionAt(first).HasChannelGroup, 0u);
  EXPECT_EQ(ConnectionAt(second).Autostart, 1u);
  EXPECT_EQ(ConnectionAt(second).HasChannelGroup, 1u);
  // HasChannelGroup=YES without ChannelGroupName picks the queue manager's group G1.
  EXPECT_EQ(Trimmed(ConnectionAt(second).ChannelGroupName), "G1");
  EXPECT_EQ(Trimmed(ConnectionAt(third).QMgrName), "QM1");
  // The 5000 characters are cut to the field's 64. The length is given explicitly because a full
  // field need not end in a zero byte.
  EXPECT_EQ(std::string(ConnectionAt(third).Description, 64), std::string(64, 'd'));

  const Outcome next = Apply("[Component_1]\nComponentType=CONNECTION\n");
  EXPECT_EQ(next.result, 0);
  EXPECT_TRUE(Holds(next.log, "9001 Connection_1"));
}

// A connection section without a name takes the first free of
// "Connection", "Connection_1", ...: also one that a delete of the same run
// freed.
TEST_F(DefinitionRunTest, UnnamedConnectionsTakeTheFirstFreeName) {
  AddQMgr("QM1");
  AddConnection("Connection_2", "QM1");
  const std::string unnamed = "ComponentType=CONNECTION\nQueueManagerName=QM1\n";
  // Connection_2 is taken from the start, so the first three sections get Connection, Connection_1
  // and Connection_3. The fourth deletes Connection_1, which the fifth takes again. For the sixth
  // the names up to Connection_3 are in use, which leaves Connection_4.
  const Outcome outcome = Process(
      "[Component_1]\n" + unnamed + "[Component_2]\n" + unnamed + "[Component_3]\n" + unnamed +
      "[Component_4]\nComponentType=CONNECTION\nName=Connection_1\nDelete=YES\nConfirmDelete=YES\n"
      "[Component_5]\n" + unnamed + "[Component_6]\n" + unnamed);
  EXPECT_EQ(outcome.result, 0);
  std::vector<std::string> created;
  for (const std::string& message : Messages(outcome.log)) {
    // Five characters are the length of "9001 ", which leaves the name that was created.
    if (message.rfind("9001 ", 0) == 0) created.push_back(message.substr(5));
  }
  EXPECT_EQ(created, (std::vector<std::string>{"Connection", "Connection_1", "Connection_3", "Connection_1",
                                               "Connection_4"}));
  ASSERT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
}

// A log path that names the definition file itself, by its own name or
// through a link, is not written: the date test, the run and the discard
// leave the file as it was, and the run applies it.
TEST_F(DefinitionRunTest, ALogPathNamingTheDefinitionFileLeavesTheFileAlone) {
  AddQMgr("QM1");
  const std::string text = "[Process]\nRefreshRate=60\n[Component_1]\nComponentType=CONNECTION\nName=C1\n"
                           "QueueManagerName=QM1\n";
  const std::string file = WriteFile(text);
  const std::string link = home() + "/link.log";
  std::filesystem::create_symlink(file, link);
  // The second round needs C1 to be absent again and the file still intact, so the discard at the
  // end of the first round matters.
  for (const std::string& log : {file, link}) {
    SCOPED_TRACE(log);
    EXPECT_EQ(ZYKUIsYKDFileInDate(0, &language, file.c_str(), log.c_str()), 1);
    ASSERT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
    uint16_t sections = 0;
    // Opening this log for writing would empty the file before it is read, and the run would then
    // apply nothing instead of two sections.
    EXPECT_EQ(ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, file.c_str(), log.c_str(), &sections), 0);
    EXPECT_EQ(sections, 2);
    EXPECT_EQ(ZYKUDoesConnExist(0, Field("C1").c_str()), 1);
    EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, log.c_str()), 0);
    EXPECT_EQ(ZYKUDoesConnExist(0, Field("C1").c_str()), 0);
    // Read after the discard, which also writes to its log, so text added at the end would show as
    // well.
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
}

// Cut to a name field, two long names would become one: each section whose
// name key does not fit gets 9020 and a warning and is skipped, so neither
// replaces nor refers to a component of the cut name.
TEST_F(DefinitionRunTest, ASectionWithANameLongerThanANameFieldIsSkipped) {
  AddQMgr("QM1");
  AddGroup("G1", "QM1");
  // Carries exactly the name that both long names would be cut to, so a Replace or Delete working
  // on a cut name would hit this connection.
  const uint16_t kept = AddConnection(std::string(48, 'L'), "QM1");
  const std::string long_name = std::string(48, 'L') + "1";
  const std::string other_long_name = std::string(48, 'L') + "2";
  struct Row {
    std::string section;
    std::string name;  // the name key 9020 names
  };
  // The rows cover the key of the section's own name and the keys that refer to a queue manager or
  // a group, for creating, replacing and deleting. An empty name marks the one row that must not
  // be refused as too long.
  const std::vector<Row> rows = {
      {"ComponentType=CONNECTION\nName=" + long_name + "\nReplace=YES\nAutostart=YES\n", long_name},
      {"ComponentType=CONNECTION\nName=" + other_long_name + "\nReplace=YES\n", other_long_name},
      {"ComponentType=CONNECTION\nName=C1\nQueueManagerName=" + std::string(49, 'Q') + "\n", std::string(49, 'Q')},
      {"ComponentType=CONNECTION\nName=C2\nHasChannelGroup=YES\nChannelGroupName=" + std::string(60, 'G') + "\n",
       std::string(60, 'G')},
      {"ComponentType=CHANNELGROUP\nName=" + std::string(49, 'G') + "\nQueueManagerName=QM1\nStartListener=YES\n",
       std::string(49, 'G')},
      {"ComponentType=QUEUEMANAGER\nName=" + std::string(49, 'M') + "\n", std::string(49, 'M')},
      {"ComponentType=CONNECTION\nName=" + long_name + "\nDelete=YES\nConfirmDelete=YES\n", long_name},
      {"ComponentType=QUEUEMANAGER\nName=\"QM1" + std::string(60, ' ') + "\"\nDelete=YES\nConfirmDelete=YES\n", ""},
  };
  for (const Row& row : rows) {
    const auto before = Values();
    const Outcome outcome = Apply("[Component_1]\n" + row.section);
    if (row.name.empty()) {
      // Trailing blanks are no part of a name: this one fits, and the queue
      // manager it names is in use, so the delete is refused.
      EXPECT_EQ(CountOf(outcome.log, Shown(9020, {row.name})), 0u) << row.section;
      EXPECT_EQ(outcome.result, 8) << row.section;
      continue;
    }
    // The only section skipped: nothing applied.
    EXPECT_EQ(outcome.result, 2) << row.section;
    EXPECT_EQ(outcome.sections, 0) << row.section;
    EXPECT_EQ(Messages(outcome.log), (std::vector<std::string>{"9000 Process", "9000 Component_1", Shown(9020, {row.name}),
                                                                "9030 " + home() + "/run.ykd"}))
        << row.section;
    EXPECT_EQ(Values(), before) << row.section;
  }
  // A replace or delete that reached this record would have marked it.
  EXPECT_EQ(ConnectionAt(kept).Deleted, 0u);
}

TEST_F(DefinitionRunTest, ChannelGroupsAndPhoneBookEntries) {
  AddQMgr("QM1");
  AddQMgr("QM2");
  AddGroup("G2", "QM2");
  // Answers the chooser for the runs below that ask with "?".
  AnsweringUiHost host;
  struct Row {
    std::string section;
    int32_t result;
    std::vector<std::string> must_hold;
    bool created;
  };
  // Ends in the middle of a line: what is added to it must begin with the queue manager's name.
  const std::string start = "[Component_1]\nComponentType=CONNECTION\nName=C\nQueueManagerName=";
  // Without a phone book.
  const Row without[] = {
      {start + "QM1\nHasChannelGroup=YES\n", 8, {"9056"}, false},
      {start + "QM2\nHasChannelGroup=YES\nHasPhoneBookEntry=YES\nPhoneBookEntryName=Home\n", 8, {"9060"}, false},
      {start + "QM2\nHasPhoneBookEntry=YES\nPhoneBookEntryName=Home\n", 0, {"9001 C"}, true},
      {"[Component_1]\nComponentType=CHANNELGROUP\nName=G\nQueueManagerName=QM1\nStartListener=YES\n", 4,
       {"9044", "9005 G"}, true},
      {"[Component_1]\nComponentType=CHANNELGROUP\nName=H\nQueueManagerName=QM1\n", 8, {"9044", "413"}, false},
  };
  // QM1 has no group, so asking for one fails with 9056, while QM2 has G2. The missing phone book
  // matters only with a channel group: without HasChannelGroup the entry is ignored and the
  // connection is created. A group without StartListener fails here with 413.
  for (const Row& row : without) {
    // Processed and then discarded, so that C and G are free again for the next row.
    const Outcome outcome = Process(row.section);
    EXPECT_EQ(outcome.result, row.result) << row.section;
    for (const std::string& message : row.must_hold) EXPECT_TRUE(Holds(outcome.log, message)) << message;
    // Both calls return 0 or 1, and a row creates at most one of the two, so their sum tells
    // whether the row's component is there.
    EXPECT_EQ(ZYKUDoesConnExist(0, Field("C").c_str()) + ZYKUDoesChnGExist(0, Field("QM1").c_str(), Field("G").c_str()),
              row.created ? 1 : 0)
        << row.section;
    EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  }

  // One line ends in "\r\n" and the other in "\n"; both must be offered without their line end.
  // The blank in "Office line" does not split the entry.
  WritePhoneBook("Home\r\nOffice line\n");
  host.entry_answer = "Office line";
  const Outcome chosen = Process(start + "QM2\nHasChannelGroup=YES\nHasPhoneBookEntry=YES\nPhoneBookEntryName=?\n");
  EXPECT_EQ(chosen.result, 0);
  EXPECT_EQ(host.offered, (std::vector<std::string>{"Home", "Office line"}));
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("C").c_str(), &index), 0);
  // This field ends in a zero byte, unlike the blank-padded names, so it can be compared as a C
  // string.
  EXPECT_STREQ(ConnectionAt(index).PhoneEntryName, "Office line");
  EXPECT_EQ(ConnectionAt(index).HasPhoneEntry, 1u);
  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);

  // The same section as before now meets a cancelled choice, which is an error: the connection is
  // not created without its entry.
  host.entry_answer.reset();
  const Outcome cancelled = Process(start + "QM2\nHasChannelGroup=YES\nHasPhoneBookEntry=YES\nPhoneBookEntryName=?\n");
  EXPECT_EQ(cancelled.result, 8);
  EXPECT_TRUE(Holds(cancelled.log, "9059"));
  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  // "home" does not match the entry "Home", since entries are compared with regard to case.
  const Outcome unknown = Process(start + "QM2\nHasChannelGroup=YES\nHasPhoneBookEntry=YES\nPhoneBookEntryName=home\n");
  EXPECT_EQ(unknown.result, 8);
  EXPECT_TRUE(Holds(unknown.log, "9061 home"));
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("C").c_str()), 0);
  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
}

// A group of the same name of another queue manager (every unnamed group
// is "ChannelGroup") is not kept by the connection that uses QM1's.
TEST_F(DefinitionRunTest, DeletingWhatAConnectionUsesIsAnError) {
  AddQMgr("QM1");
  AddGroup("G1", "QM1");
  AddConnection("C1", "QM1", "G1");
  AddQMgr("QM2");
  AddGroup("G1", "QM2");
  // C1 uses QM1 and its G1, so the first two deletes are refused. The third names no queue manager
  // and the fourth one that is not registered. The fifth names QM2, whose G1 nothing uses, and is
  // carried out.
  const Outcome outcome = Apply(
      "[Component_1]\nComponentType=QUEUEMANAGER\nDelete=YES\nConfirmDelete=YES\nName=QM1\n"
      "[Component_2]\nComponentType=CHANNELGROUP\nDelete=YES\nConfirmDelete=YES\nName=G1\nQueueManagerName=QM1\n"
      "[Component_3]\nComponentType=CHANNELGROUP\nDelete=YES\nConfirmDelete=YES\nName=G1\n"
      "[Component_4]\nComponentType=CHANNELGROUP\nDelete=YES\nConfirmDelete=YES\nName=G1\nQueueManagerName=QM9\n"
      "[Component_5]\nComponentType=CHANNELGROUP\nDelete=YES\nConfirmDelete=YES\nName=G1\nQueueManagerName=QM2\n");
  EXPECT_EQ(outcome.result, 8);
  EXPECT_TRUE(Holds(outcome.log, "9027 QM1|C1"));
  // Exactly one: the sections after the second must not take their G1 for the one C1 uses.
  EXPECT_EQ(CountOf(outcome.log, "9027 G1|C1"), 1u);
  EXPECT_TRUE(Holds(outcome.log, "9026"));
  EXPECT_TRUE(Holds(outcome.log, "9052 G1"));
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM1").c_str()), 1);
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("QM1").c_str(), Field("G1").c_str()), 1);
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("QM2").c_str(), Field("G1").c_str()), 0);
}

// The record of an active connection that nothing runs any more (its
// administration program and queue manager are gone) keeps no connection
// from being deleted.
TEST_F(DefinitionRunTest, AConnectionRecordedActiveThatNothingRunsIsDeleted) {
  AddQMgr("QM1");
  const uint16_t index = AddConnection("C1", "QM1");
  // The state is written straight into the records and nothing is started, so the record alone
  // claims that C1 is active.
  ASSERT_EQ(ZYKURegSetActiveConnectionIndex(0, index), 0);
  ASSERT_EQ(ZYKURegSetActiveConnectionStatus(0, 2), 0);
  const Outcome outcome = Apply("[Component_1]\nComponentType=CONNECTION\nDelete=YES\nConfirmDelete=YES\nName=C1\n");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("C1").c_str()), 0);
}

// A replace outside a run leaves the replaced record marked until its
// caller removes it; a caller that ended first leaves the mark behind. The
// next run finishes that replace, so that neither its discard brings the
// replaced record back beside its replacement nor its commit leaves a
// connection on the removed group; a mark without a replacement is left.
TEST_F(DefinitionRunTest, AReplaceLeftHalfDoneIsFinishedByTheNextRun) {
  AddQMgr("QM1");
  const uint16_t old_group = AddGroup("G1", "QM1");
  const uint16_t old_connection = AddConnection("C1", "QM1", "G1");
  const uint16_t user = AddConnection("USER", "QM1", "G1");
  const uint16_t unreplaced = AddConnection("MARKED", "QM1");
  // Points at the connection about to be replaced, so the test can see that the active index moves
  // to the replacement.
  ASSERT_EQ(ZYKURegSetActiveConnectionIndex(0, old_connection), 0);
  ChannelGroupRecord group = GroupRequest("G1", "QM1");
  group.Replace = 1;
  // The create calls return 1 on success, whereas the ZYKUReg calls around them return 0.
  ASSERT_EQ(ZYKUCreateChnG(0, &group, nullptr, nullptr, 0), 1);
  ConnectionRecord connection = ConnectionRequest("C1", "QM1", "G1");
  connection.Replace = 1;
  ASSERT_EQ(ZYKUCreateConn(0, &connection, nullptr, nullptr, 0), 1);
  // A replace ended between the mark and its create: nothing replaces it.
  ASSERT_EQ(ZYKURegDeleteConnection(0, unreplaced, 0), 0);
  // Returns 0 when the group is not found. While the old record is still marked, the lookup has to
  // give the replacement and not the old record of the same name.
  const auto group_index = [] {
    uint16_t index = 0;
    return ZYKURegGetChannelGroupIndex(0, Field("QM1").c_str(), Field("G1").c_str(), &index) == 0 ? index : 0;
  };
  const uint16_t new_group = group_index();
  uint16_t new_connection = 0;
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("C1").c_str(), &new_connection), 0);
  // The group's user was renumbered by the create; put it back on the old
  // group, as when the create ended before the renumbering.
  ConnectionRecord before = ConnectionAt(user);
  before.ChannelGroupIndex = old_group;
  ASSERT_EQ(ZYKURegUpdateConnection(0, user, &before), 0);

  // Walks through the records instead of looking up the name, because a lookup gives one index and
  // would hide a second record of that name. The call moves the cursor on and returns non-zero at
  // the end.
  const auto present = [](const char* name) {
    uint16_t cursor = 0, count = 0;
    ConnectionRecord record{};
    while (ZYKURegGetNextConnection(0, &cursor, &record) == 0) count += Trimmed(record.Name) == name ? 1 : 0;
    return count;
  };
  // The section itself fails, as queue manager NONE is not registered. What changes afterwards
  // therefore comes from finishing the old replace, and the discard must not undo that.
  const Outcome discarded = Process("[Component_1]\nComponentType=CONNECTION\nName=X\nQueueManagerName=NONE\n");
  EXPECT_EQ(discarded.result, 8);
  ASSERT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  EXPECT_EQ(present("C1"), 1);
  // The old slots are empty, not just marked, and the user of the group is checked below to be on
  // the new one.
  EXPECT_FALSE(HasValue("Connection_" + std::to_string(old_connection)));
  EXPECT_FALSE(HasValue("ChannelGroup_" + std::to_string(old_group)));
  EXPECT_EQ(group_index(), new_group);
  EXPECT_EQ(ConnectionAt(user).ChannelGroupIndex, new_group);
  uint16_t active = 0;
  ASSERT_EQ(ZYKURegGetActiveConnectionIndex(0, &active), 0);
  EXPECT_EQ(active, new_connection);
  // Removing this one would lose it altogether, as it has no replacement.
  EXPECT_EQ(present("MARKED"), 1);
}

TEST_F(DefinitionRunTest, DiscardPutsEverythingBack) {
  AddQMgr("QM1");
  AddGroup("G1", "QM1");
  const uint16_t kept = AddConnection("Keep", "QM1");
  AddConnection("Gone", "QM1", "G1");
  MakeConnectionToStart(kept);
  // With ChannelLogSize and Password absent, the discard has to delete values that the run
  // created, not only write old ones back.
  ASSERT_TRUE(Key().DeleteValue("ChannelLogSize") == os::RegStatus::Ok);
  ASSERT_FALSE(HasValue("Password"));
  const auto before = Values();

  // Covers the kinds of change that must be undone: settings, a delete, a new record under the
  // name just deleted, an Autostart taken from another connection, and a new group.
  const Outcome outcome = Process(
      "[Process]\nPassword=new\nRefreshRate=60\nShowIcon=YES\nUseSmallIcons=YES\nEnableLANVerify=YES\n"
      "PromptForConnection=YES\nChannelLogSize=5\n"
      "[Component_1]\nComponentType=CONNECTION\nDelete=YES\nConfirmDelete=YES\nName=Gone\n"
      "[Component_2]\nComponentType=CONNECTION\nName=Gone\nReplace=YES\nQueueManagerName=QM1\n"
      "[Component_3]\nComponentType=CONNECTION\nName=New\nQueueManagerName=QM1\nAutostart=YES\n"
      "[Component_4]\nComponentType=CHANNELGROUP\nName=G2\nQueueManagerName=QM1\nStartListener=YES\n");
  EXPECT_EQ(outcome.result, 4);
  EXPECT_EQ(outcome.sections, 5);
  // Without this the comparison after the discard would also pass if the run had changed nothing.
  EXPECT_NE(Values(), before);
  // New took the Autostart from Keep, so a record that the file does not name has to be restored
  // too.
  EXPECT_EQ(ConnectionAt(kept).Autostart, 0u);
  // The log is readable and writable by its owner alone, whatever the umask of the test is.
  EXPECT_EQ(std::filesystem::status(LogPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  uint16_t cursor = 0;
  char path[300];
  // 2 means there is no failing log to report.
  EXPECT_EQ(ZYKUGetNextFailingYKSCLog(0, &work, &cursor, path, sizeof path), 2);

  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  EXPECT_EQ(Values(), before);
  const auto log = LogLines(LogPath());
  ASSERT_GE(log.size(), 6u);
  // The discard adds to the run's log. Counted from the end, its message 9051 is the third line,
  // with a rule of underscores two lines above it and another two lines below.
  EXPECT_EQ(log[log.size() - 1], std::string(80, '_'));
  EXPECT_EQ(log[log.size() - 3], "  9051");
  EXPECT_EQ(log[log.size() - 5], std::string(80, '_'));

  // The run has ended, so a second discard, a commit and a new processing with the same area are
  // refused with 16. An area that was never saved is refused likewise.
  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 16);
  EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 16);
  uint16_t sections = 0;
  EXPECT_EQ(ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, WriteFile("").c_str(), nullptr, &sections), 16);
  YkdWorkArea fresh;
  EXPECT_EQ(ZYKUCommitYKDChanges(0, &fresh), 16);
  // Unlike the commit, asking for failing logs of an unsaved area is not refused: there simply are
  // none.
  EXPECT_EQ(ZYKUGetNextFailingYKSCLog(0, &fresh, &cursor, path, sizeof path), 2);
}

// A queue manager replaced in a run takes its channel groups with it at the
// commit: a connection that named one of them keeps no reference to it.
TEST_F(DefinitionRunTest, CommitLeavesNoConnectionNamingARemovedGroup) {
  const uint16_t old_qmgr = AddQMgr("QM1");
  const uint16_t group = AddGroup("G1", "QM1");
  const uint16_t connection = AddConnection("C1", "QM1", "G1");
  ASSERT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
  // The replace is done step by step on the records: mark the old queue manager, add one of the
  // same name, then move the references over. The order matters, since the new index is not known
  // before the second step.
  ASSERT_EQ(ZYKURegDeleteQueueManager(0, old_qmgr, 0), 0);
  const uint16_t new_qmgr = AddQMgr("QM1");
  ASSERT_EQ(ZYKURegUpdateQueueManagerReferences(0, old_qmgr, new_qmgr), 0);
  ASSERT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
  ChannelGroupRecord gone;
  // The group was not deleted by name; it goes because its queue manager is removed at the commit.
  EXPECT_NE(ZYKURegGetChannelGroup(0, group, &gone), 0);
  const ConnectionRecord after = ConnectionAt(connection);
  // Flag, index and name have to be cleared together, or the connection would still point to a
  // slot that is gone. The connection itself stays and belongs to the new queue manager.
  EXPECT_EQ(after.HasChannelGroup, 0u);
  EXPECT_EQ(after.ChannelGroupIndex, 0u);
  EXPECT_EQ(Trimmed(after.ChannelGroupName), "");
  EXPECT_EQ(after.QMgrIndex, new_qmgr);
}

TEST_F(DefinitionRunTest, TwoAutostartConnectionsLeaveTheSecond) {
  AddQMgr("QM1");
  // Both are created by the same run, and the later section wins.
  Apply("[Component_1]\nComponentType=CONNECTION\nName=A\nAutostart=YES\n"
        "[Component_2]\nComponentType=CONNECTION\nName=B\nAutostart=YES\n");
  uint16_t a = 0, b = 0;
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("A").c_str(), &a), 0);
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("B").c_str(), &b), 0);
  EXPECT_EQ(ConnectionAt(a).Autostart, 0u);
  EXPECT_EQ(ConnectionAt(b).Autostart, 1u);
}

TEST_F(DefinitionRunTest, RandomFilesNeverCrashTheRun) {
  AddQMgr("QM1");
  // The seed is fixed and the sequence of mt19937 is defined by the C++ standard, so the rounds
  // use the same numbers each time and a failing one can be repeated.
  std::mt19937 random(8108);
  const char* const lines[] = {"[Process]", "[Component_1]", "[Component_2]", "ComponentType=CONNECTION",
                               "ComponentType=CHANNELGROUP", "ComponentType=queuemanager", "Delete=YES",
                               "ConfirmDelete=YES", "Name=", "Name=?", "RefreshRate=", "UseAfterDate=",
                               "UseAfterTime=", "HasChannelGroup=YES", "StartListener=YES", "Channel_1=",
                               "QueueManagerName=QM1", "ChannelLogSize="};
  for (int round = 0; round < 30; ++round) {
    std::string text;
    for (int line = 0; line < 12; ++line) {
      text += lines[random() % std::size(lines)];
      // Adds up to three bytes of any value, among them zero bytes and line ends, so keys, values
      // and section titles can be damaged or split.
      for (int extra = static_cast<int>(random() % 4); extra > 0; --extra) text += static_cast<char>(random() % 256);
      text += (random() % 2) ? "\r\n" : "\n";
    }
    // A queue manager is never created here: the run's creations need the
    // daemon, which these files must not reach.
    for (size_t at = text.find("queuemanager"); at != std::string::npos; at = text.find("queuemanager", at)) {
      text.replace(at, 12, "nothing12345");
    }
    const Outcome outcome = Process(text);
    // 16 is left out on purpose: it would mean that the run was refused and the file not looked
    // at.
    EXPECT_TRUE(outcome.result == 0 || outcome.result == 1 || outcome.result == 2 || outcome.result == 4 ||
                outcome.result == 8);
    // Takes back what the round created, so that the next one starts from QM1 alone, and closes
    // the run so that it can be saved again.
    EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  }
}

}  // namespace
}  // namespace yk::config::testing
