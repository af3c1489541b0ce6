// Script commands carried out against a real queue manager: queues and the
// queue manager through the administration calls, channel definitions
// through the channel library's definition file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "cmd/servers/tests/ykscript_test_support.h"
#include "lib/api/daemon_status.h"
#include "tools/qmgr_setup.h"
#include "yk/ykmca.h"

namespace yk::testing {
namespace {

// Pads with blanks up to the width, because text attributes and channel fields come back at their
// full fixed width without a terminator. Blank("it's", 64) is 4 characters and 60 blanks. A text
// longer than the width is cut, since resize works both ways.
std::string Blank(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

// The default objects are played before each test because DEFINE copies the values a command
// leaves out from the SYSTEM.DEFAULT queues.
class CommandsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be asked for
    // here before a script is played.
    if (HasFatalFailure()) return;
    PlayDefaultObjects();
  }
  // Matches a whole line, with the newline on both sides, so a message that merely begins or ends
  // like the expected one does not count.
  bool Logged(const std::string& line) const { return Log().find("\n" + line + "\n") != std::string::npos; }
};

TEST_F(CommandsTest, DefineTakesTheDefaultQueueAndTheValuesGiven) {
  // The doubled quote stands for one quote inside a quoted string, and the unquoted name a is
  // folded to A, the name the log and the inquiries use. B gives no values at all, so what it
  // shows comes from the default queue.
  ASSERT_EQ(Play("DEF QL(a) DESCR('it''s') MAXDEPTH(77)\nDEF QL(B)\n"), 0) << Log();
  EXPECT_TRUE(Logged("ZYK3500: DEFINE QLOCAL A was successful.")) << Log();
  Connection connection;
  std::string description;
  ASSERT_EQ(connection.InquireText(kSelectorKindLocal, "A", 2013, 64, &description), 0);
  EXPECT_EQ(description, Blank("it's", 64));
  int32_t value = 0;
  ASSERT_EQ(connection.InquireInteger(kSelectorKindLocal, "A", 15, &value), 0);
  EXPECT_EQ(value, 77);
  ASSERT_EQ(connection.InquireInteger(kSelectorKindLocal, "B", 15, &value), 0);
  EXPECT_EQ(value, 100000) << "as SYSTEM.DEFAULT.LOCAL.QUEUE";
  ASSERT_EQ(connection.InquireInteger(kSelectorKindLocal, "B", 23, &value), 0);
  EXPECT_EQ(value, 1) << "SHARE, as SYSTEM.DEFAULT.LOCAL.QUEUE";
}

TEST_F(CommandsTest, AlterQMgrDescription) {
  ASSERT_EQ(Play("ALTER QMGR DESCR('Scripted queue manager')\n"), 0) << Log();
  // The two blanks are right: the message puts the object's name between the command and "was",
  // and for the queue manager that place is empty.
  EXPECT_TRUE(Logged("ZYK3500: ALTER QMGR  was successful.")) << Log();
  Connection connection;
  std::string description;
  ASSERT_EQ(connection.InquireText(kSelectorKindQMgr, "", 2014, 64, &description), 0);
  EXPECT_EQ(description, Blank("Scripted queue manager", 64));
}

TEST_F(CommandsTest, DeleteOfAQueueWithMessagesNeedsPurge) {
  ASSERT_EQ(Play("DEF QL(FULL)\n"), 0);
  {
    // Lives only for the put, so this connection object is gone before the deletes are played.
    Connection connection;
    ASSERT_EQ(connection.Put("FULL", "kept"), 0);
  }
  EXPECT_EQ(Play("DELETE QL(FULL)\n"), 1);
  EXPECT_TRUE(Logged("ZYK3503: DELETE QLOCAL FULL failed.  Return code = 2055")) << Log();
  EXPECT_TRUE(Logged("1 commands cannot be processed.")) << Log();
  // The same queue is deleted here, which also shows that the refused delete left it in place.
  EXPECT_EQ(Play("DELETE QL(FULL) PURGE\n"), 0);
  EXPECT_TRUE(Logged("ZYK3500: DELETE QLOCAL FULL was successful.")) << Log();
}

TEST_F(CommandsTest, FailureKeepsTheExitCodeThroughLaterSuccesses) {
  // The first command fails and the two after it succeed. The exit code must stay 1, the later
  // commands must still run, and the count of commands read includes the failed one.
  EXPECT_EQ(Play("CLEAR QL(MISSING)\nDEF QL(X)\nDEF QA(Y) TARGQ(X)\n"), 1);
  EXPECT_TRUE(Logged("ZYK3503: CLEAR QLOCAL MISSING failed.  Return code = 2085")) << Log();
  EXPECT_TRUE(Logged("ZYK3500: DEFINE QALIAS Y was successful.")) << Log();
  EXPECT_TRUE(Logged("3 YKSC commands read.")) << Log();
}

TEST_F(CommandsTest, DefaultObjectsAreAllThere) {
  Connection connection;
  const struct {
    const char* name;
    int32_t type;
  } queues[] = {
      {"SYSTEM.DEFAULT.LOCAL.QUEUE", 1},  {"SYSTEM.DEFAULT.MODEL.QUEUE", 2},  {"SYSTEM.DEFAULT.ALIAS.QUEUE", 3},
      {"SYSTEM.DEFAULT.REMOTE.QUEUE", 6}, {"SYSTEM.ADMIN.QMGR.EVENT", 1},     {"SYSTEM.ADMIN.PERFM.EVENT", 1},
      {"SYSTEM.ADMIN.CHANNEL.EVENT", 1},  {"SYSTEM.ADMIN.COMMAND.QUEUE", 1},  {"SYSTEM.CHANNEL.SYNCQ", 1},
      {"SYSTEM.CHANNEL.INITQ", 1},
  };
  for (const auto& queue : queues) {
    // Starts at 0 for each queue, so a failed inquiry cannot pass with the type of the queue
    // before it.
    int32_t type = 0;
    EXPECT_EQ(connection.InquireInteger(kSelectorKindAnyQueue, queue.name, 20, &type), 0) << queue.name;
    EXPECT_EQ(type, queue.type) << queue.name;
  }
  // Played again, every object is replaced.
  EXPECT_EQ(RunYkscript({ProgramDir() + "/QMGRS/ZYKSCOMW.TST"}), 0) << Log();
  // The count covers the whole script, so it changes with any command added there, also one for an
  // object that the table above does not list.
  EXPECT_TRUE(Logged("14 YKSC commands read.")) << Log();
}

// Channel definitions as the channel library reads them back.
class ChannelDefinitions {
 public:
  // No connection is needed: -1 is passed where a connection handle can go, together with the
  // queue manager's name. That lets tests without a Connection read definitions.
  ChannelDefinitions() { rrxPrepareWorkArea(&work_, -1, "QM1"); }
  // The definition of `name`; its type 0 when there is none.
  rrxOldChannelDef Read(const std::string& name) {
    // Zeroed first, because this form is the answer when the file cannot be opened. A caller
    // therefore cannot tell that case from a channel that does not exist.
    rrxOldChannelDef form{};
    rrxChannelDefHandle* handle = nullptr;
    if (rrxOpenChannelDef(1, "QM1", nullptr, &handle, &work_) != 0) return form;
    uint16_t length = sizeof form;
    // The key is the name padded to 20 characters. After a failed read the form is cleared again,
    // so nothing the call may have left in it reaches the caller.
    if (rrxReadOldChannelDef(handle, Blank(name, 20).c_str(), 0, &length, &form, &work_) != 0) {
      form = rrxOldChannelDef{};
    }
    rrxCloseChannelDef(handle, &work_);
    return form;
  }

 private:
  rrxWorkArea work_;
};

// A queue manager as "ykrun start" makes it in a new installation: its
// default objects come from the shipped script.
class StartedByYkrunTest : public InstallationTest {
 protected:
  void TearDown() override {
    // Needed when a failed ASSERT left the test before its own stop. The stop has to come before
    // the base class takes the installation down.
    if (yk::api::ActiveDaemonPid() != 0) Ykrun({"stop", "QM1"});
    InstallationTest::TearDown();
  }
  static int Ykrun(const std::vector<std::string>& args) {
    return Child::StartProgram(ProgramDir() + "/ykrun", args).Wait(std::chrono::seconds(120));
  }
};

// Each default queue is defined from nothing, so the script has to give
// every attribute of its type: the local and model queues get the values of
// any queue defined from nothing (the model one temporary dynamic instead
// of a scope), the alias and remote ones theirs.
TEST_F(StartedByYkrunTest, DefaultObjectsComeFromTheShippedScript) {
  ASSERT_EQ(Ykrun({"start", "QM1"}), 0);
  Connection connection;
  const qmsetup::LocalQueueAttributes local;
  qmsetup::LocalQueueAttributes model = local;
  // Looked up in the model's own copy of the selectors, since the entry is overwritten through
  // this iterator. Replacing it in place keeps the order, so DEFTYPE takes the position SCOPE had;
  // the value is set only after that.
  const auto scope = std::find(model.selectors.begin(), model.selectors.end(), sel::SCOPE);
  ASSERT_NE(scope, model.selectors.end());
  *scope = sel::DEFTYPE;
  model.Set(sel::DEFTYPE, kDefTypeTemporaryDynamic);
  qmsetup::LocalQueueAttributes alias;
  // Integers and characters are returned apart, each in selector order. The five integers belong
  // to DEFPSIST, DEFPRTY, PUT, GET and SCOPE; QDESCR and TARGQ make up the 64 + 48 = 112
  // characters.
  alias.selectors = {sel::QDESCR, sel::DEFPSIST, sel::DEFPRTY, sel::PUT, sel::GET, sel::SCOPE, sel::TARGQ};
  alias.integers = {0, 0, 0, 0, 1};
  alias.characters = Blank("Default alias queue", 64) + Blank("", 48);
  qmsetup::LocalQueueAttributes remote;
  // Unlike the alias queue there is no GET, which leaves four integers. The characters are QDESCR
  // and then three names of 48, 64 + 144 = 208 in all.
  remote.selectors = {sel::QDESCR, sel::DEFPSIST, sel::DEFPRTY, sel::PUT,
                      sel::SCOPE,  sel::RNAME,    sel::RQMNAME, sel::XMITQ};
  remote.integers = {0, 0, 0, 1};
  remote.characters = Blank("Default remote queue", 64) + Blank("", 3 * 48);
  const struct {
    const char* name;
    const qmsetup::LocalQueueAttributes& attributes;
  } queues[] = {
      {"SYSTEM.DEFAULT.LOCAL.QUEUE", local},
      {"SYSTEM.DEFAULT.MODEL.QUEUE", model},
      {"SYSTEM.DEFAULT.ALIAS.QUEUE", alias},
      {"SYSTEM.DEFAULT.REMOTE.QUEUE", remote},
  };
  for (const auto& queue : queues) {
    SCOPED_TRACE(queue.name);
    const qmsetup::LocalQueueAttributes& expected = queue.attributes;
    LpiObjectSelector object{};
    std::memcpy(object.eyeCatcher, "LOS ", 4);
    object.version = 1;
    object.kind = kSelectorKindAnyQueue;
    YKSetField(object.name, queue.name);
    // Filled with -1, and the characters with '?', so that an attribute the call did not write
    // differs from the expected alias and remote values.
    std::vector<int32_t> integers(expected.integers.size(), -1);
    std::string characters(expected.characters.size(), '?');
    int32_t cc = -1, rc = -1;
    // One call fetches all attributes of the queue; the buffer sizes come from the expected
    // values, so selectors, integers and characters must agree in the tables above.
    lpiSPIInq1(connection.handle(), &object, static_cast<int32_t>(expected.selectors.size()),
               expected.selectors.data(), static_cast<int32_t>(integers.size()), integers.data(),
               static_cast<int32_t>(characters.size()), characters.data(), &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    EXPECT_EQ(integers, expected.integers);
    EXPECT_EQ(characters, expected.characters);
  }

  ChannelDefinitions definitions;
  const struct {
    const char* name;
    uint32_t type;
  } channels[] = {
      {"SYSTEM.DEF.SENDER", rrxCT_SENDER},
      {"SYSTEM.DEF.SERVER", rrxCT_SERVER},
      {"SYSTEM.DEF.RECEIVER", rrxCT_RECEIVER},
      {"SYSTEM.DEF.REQUESTER", rrxCT_REQUESTER},
  };
  for (const auto& channel : channels) {
    SCOPED_TRACE(channel.name);
    const rrxOldChannelDef form = definitions.Read(channel.name);
    // A missing definition reads as type 0 and fails here.
    EXPECT_EQ(form.Def.ChannelType, channel.type);
    EXPECT_EQ(form.Def.TransportType, rrxTT_TCP);
    EXPECT_EQ(form.Def.BatchSize, 50u);
  }
  EXPECT_EQ(Ykrun({"stop", "QM1"}), 0);
}

// Unlike CommandsTest this plays no default objects, because one test needs a definition file
// without them. The others play them themselves.
class ChannelCommandsTest : public ScriptTest {
 protected:
  bool Logged(const std::string& line) const { return Log().find("\n" + line + "\n") != std::string::npos; }
};

TEST_F(ChannelCommandsTest, SystemDefinitionOnAnEmptyFileStartsFromTheBuiltInOne) {
  EXPECT_EQ(Play("DEFINE CHANNEL(SYSTEM.DEF.SENDER) CHLTYPE(SDR) CONNAME(X) XMITQ(T)\n"), 0) << Log();
  EXPECT_TRUE(Logged("ZYK3500: DEFINE CHANNEL SYSTEM.DEF.SENDER was successful.")) << Log();
  const rrxOldChannelDef form = ChannelDefinitions().Read("SYSTEM.DEF.SENDER");
  EXPECT_EQ(form.Def.ChannelType, rrxCT_SENDER);
  // This value and the two after it are not in the command, so they show what the built-in
  // definition supplies.
  EXPECT_EQ(form.Def.TransportType, rrxTT_TCP);
  EXPECT_EQ(form.Def.BatchSize, 50u);
  EXPECT_EQ(form.Def.DiscInterval, 6000u);
  EXPECT_EQ(std::string(form.Def.ConnectionName, 264), Blank("X", 264));
  EXPECT_EQ(std::string(form.Def.XmitQName, 48), Blank("T", 48));
  EXPECT_EQ(std::string(form.Def.Desc, 64), Blank("", 64));
  EXPECT_EQ(std::string(form.Def.Password, 12), Blank("", 12));

  // Any other channel needs its base.
  EXPECT_EQ(Play("DEFINE CHANNEL(S2) CHLTYPE(SVR) XMITQ(T)\n"), 1);
  EXPECT_TRUE(Logged("ZYK3515: LIKE channel not found.")) << Log();
}

TEST_F(ChannelCommandsTest, DefineAlterAndTheirRefusals) {
  PlayDefaultObjects();
  // The order matters, since all cases share one definition file. The first creates S1, which the
  // duplicate, LIKE, ALTER and RESET cases rely on; S2 must stay undefined through its refusals
  // until LIKE(S1) creates it.
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"DEFINE CHANNEL(S1) CHLTYPE(SDR) CONNAME('h(1414)') XMITQ(T) BATCHSZ(20) PASSWORD(pw)",
       "ZYK3500: DEFINE CHANNEL S1 was successful."},
      {"DEFINE CHANNEL(S1) CHLTYPE(SDR) CONNAME(H) XMITQ(T)", "ZYK3513: Channel already exists - specify REPLACE."},
      {"DEFINE CHANNEL(S2) CHLTYPE(SDR) XMITQ(T)", "ZYK3512: CONNAME keyword required."},
      {"DEFINE CHANNEL(S2) CHLTYPE(RQSTR)", "ZYK3512: CONNAME keyword required."},
      {"DEFINE CHANNEL(S2) CHLTYPE(SVR)", "ZYK3530: XMITQ keyword required."},
      {"DEFINE CHANNEL(S2)", "ZYK3511: CHLTYPE must be specified immediately after the channel name."},
      {"DEFINE CHANNEL(S2) CHLTYPE(SDR) CONNAME(H) XMITQ(T) LIKE(MISSING)", "ZYK3515: LIKE channel not found."},
      {"DEFINE CHANNEL(S2) CHLTYPE(SVR) XMITQ(T) LIKE(S1)", "ZYK3528: Wrong CHLTYPE for LIKE channel."},
      {"DEFINE CHANNEL(S2) CHLTYPE(SDR) CONNAME(H2) XMITQ(T2) LIKE(S1)", "ZYK3500: DEFINE CHANNEL S2 was successful."},
      {"ALTER CHANNEL(NONE) CHLTYPE(SDR)", "ZYK3514: Channel not found."},
      {"ALTER CHANNEL(S1) CHLTYPE(RCVR)", "ZYK3529: Wrong CHLTYPE for given definition."},
      {"ALTER CHANNEL(S1)", "ZYK3511: CHLTYPE must be specified immediately after the channel name."},
      {"ALTER CHANNEL(S1) CHLTYPE(SDR) DESCR('altered') SEQWRAP(500)", "ZYK3500: ALTER CHANNEL S1 was successful."},
      {"RESOLVE CHANNEL(S1)", "ZYK3510: ACTION keyword required ."},
      {"RESET CHANNEL(NONE) SEQNUM(5)", "ZYK3503: RESET CHANNEL NONE failed.  Return code = 4032"},
      {"RESET CHANNEL(S1) SEQNUM(5)", "ZYK3500: RESET CHANNEL S1 was successful."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The expected exit code follows from the message: ZYK3500 reports success, and any other
    // number in the table means exit code 1.
    const bool success = std::strncmp(c.message, "ZYK3500", 7) == 0;
    EXPECT_EQ(Play(std::string(c.command) + "\n"), success ? 0 : 1);
    EXPECT_TRUE(Logged(c.message)) << Log();
  }
  ChannelDefinitions definitions;
  const rrxOldChannelDef s1 = definitions.Read("S1");
  EXPECT_EQ(std::string(s1.Def.Desc, 7), "altered");
  EXPECT_EQ(s1.Def.SeqNumberWrap, 500u);
  EXPECT_EQ(s1.Def.BatchSize, 20u) << "kept from the definition";
  // The unquoted pw was folded to upper case, while the quoted description kept its lower case.
  // ALTER did not name the password, so it stands as defined.
  EXPECT_EQ(std::string(s1.Def.Password, 12), Blank("PW", 12));
  const rrxOldChannelDef s2 = definitions.Read("S2");
  // The value 20 can only come from S1, as the default sender has 50.
  EXPECT_EQ(s2.Def.BatchSize, 20u) << "like S1";
  // The blank after H2 shows that the given name replaced the whole of S1's h(1414).
  EXPECT_EQ(std::string(s2.Def.ConnectionName, 3), "H2 ");
}

TEST_F(ChannelCommandsTest, UnmappedLibraryCodeIsAnInternalError) {
  PlayDefaultObjects();
  // Overwrites the definition file after the default channels went into it, so that the library
  // can no longer open it.
  WriteFile(directory() + "ZYKRFCDA.DAT", std::string(4096, 'x'));
  // Both commands meet the same unreadable file but report it differently: RESET has no message
  // for the library's code and prints its number, DEFINE has one of its own. S1 was never defined
  // here, so with a readable file RESET would fail with 4032 instead.
  EXPECT_EQ(Play("RESET CHANNEL(S1) SEQNUM(5)\nDEFINE CHANNEL(S1) CHLTYPE(RCVR)\n"), 1);
  EXPECT_TRUE(Logged("ZYK3545: Internal error number = 20009555.")) << Log();
  EXPECT_TRUE(Logged("ZYK3517: Problem opening channel definition file.")) << Log();
}

}  // namespace
}  // namespace yk::testing
