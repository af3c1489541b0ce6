// The queue and channel create dialog with the real daemon: objects copied
// from their LIKE object with the attributes Change gave them, replaced
// when asked, refused when incomplete or when the LIKE object is gone.
#include <cstring>
#include <functional>
#include <vector>

#include "gui/panel/create/change_attributes.h"
#include "gui/panel/create/dlg_cq_crt.h"
#include "gui/panel/create/tests/create_test_support.h"
#include "gui/panel/model/admin_calls.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

// Control ids of the dialog that creates queues and channels (template 209). The attribute dialog
// and the queue manager list are addressed by plain numbers in the tests.
constexpr uint32_t kName = 680;
constexpr uint32_t kDescription = 684;
constexpr uint32_t kTypes = 708;
constexpr uint32_t kLike = 667;
constexpr uint32_t kReplace = 705;
constexpr uint32_t kChange = 711;
constexpr uint32_t kReset = 709;

// The -1 values mean that nothing was read. Inquire returns them for a queue that does not exist,
// and also when the queue manager could not be started.
struct QueueFacts {
  int32_t max_depth = -1;
  int32_t persistence = -1;
  std::string description;
};

// RunDialog works the dialog, and the result is then checked without it: queues through Inquire,
// which asks the running queue manager, and channels through Definition, which reads the channel
// definition file. Rewrite uses the same file to prepare or remove a LIKE channel.
class ObjectCreateTest : public CreateDialogTest {
 protected:
  // The hook is not part of the fixture, and some tests set it to a lambda that refers to their
  // local variables. It is emptied here so that it cannot be called after those variables are
  // gone.
  void TearDown() override {
    SetChangeAttributesForTests({});
    CreateDialogTest::TearDown();
  }
  // One dialog class serves both queues and channels, so the type is set before DoModal builds the
  // window. As with other modal dialogs, the action is registered first.
  int RunDialog(int type, std::function<void(Driver&)> action) {
    WhenModal(209, std::move(action));
    CDlgCQCrt dialog(nullptr);
    dialog.SetSetDlg(&Main());
    dialog.SetObjectType(type);
    return dialog.DoModal();
  }
  // The queue's attributes, read with the administration calls while the
  // queue manager runs (started here with ykrun, stopped again).
  QueueFacts Inquire(const std::string& qmgr, const std::string& queue) {
    QueueFacts facts;
    // The queue manager must not be left running: it is started for the inquiry and stopped before
    // the return, so that a following dialog meets it stopped.
    if (!StartWithYkrun(qmgr)) return facts;
    YKHCONN hconn = 0;
    int32_t cc = 0, rc = 0;
    YKCONN(Field(qmgr).c_str(), &hconn, &cc, &rc);
    const LpiObjectSelector selector = MakeSelector(kSelectorKindAnyQueue, Field(queue));
    // The values come back in the order of the selectors: the maximum depth first, then the
    // default persistence. They start at -1, which is what remains when the queue does not exist.
    const int32_t numbers[] = {15, 5};
    int32_t values[2] = {-1, -1};
    lpiSPIInq1(hconn, &selector, 2, numbers, 2, values, 0, nullptr, &cc, &rc);
    facts.max_depth = values[0];
    facts.persistence = values[1];
    const int32_t text[] = {2013};
    // The field has 64 characters and is copied by length, so its trailing blanks are kept.
    // Callers therefore compare it with Field(text, 64).
    char description[65] = {};
    lpiSPIInq1(hconn, &selector, 1, text, 0, nullptr, 64, description, &cc, &rc);
    facts.description = std::string(description, 64);
    // Disconnects before the stop below, so that the queue manager does not have to end with this
    // connection still open.
    YKDISC(&hconn, &cc, &rc);
    Run("ykrun", {"stop", qmgr});
    return facts;
  }
  // The stored definition of `channel` (version 4 form), empty when there
  // is none.
  static std::vector<uint8_t> Definition(const std::string& qmgr, const std::string& channel) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, Field(qmgr).c_str());
    rrxChannelDefHandle* file = nullptr;
    // A file that cannot be opened gives the same empty result as a missing channel. Tests that
    // rely on a definition being there check that it is not empty.
    if (rrxOpenChannelDef(1, Field(qmgr).c_str(), nullptr, &file, &work) != 0) return {};
    // Room for a definition with the longest exit lists. `length` carries the capacity into the
    // read and the size actually stored out of it.
    std::vector<uint8_t> definition(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
    uint16_t length = static_cast<uint16_t>(definition.size());
    const uint32_t code = rrxReadChannelDef(file, Field(channel, 20).c_str(), 0, &length, definition.data(), &work);
    // Closed before the code is examined, so that a failed read does not leave the file open.
    rrxCloseChannelDef(file, &work);
    if (code != 0) return {};
    // Cut to the stored length, so that two definitions can be compared byte for byte without the
    // unused end of the buffer.
    definition.resize(length);
    return definition;
  }
  // Changes a stored definition in place with `change`.
  static bool Rewrite(const std::string& qmgr, const std::string& channel,
                      const std::function<void(rrxStoredChannelDef*)>& change, bool remove = false) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, Field(qmgr).c_str());
    rrxChannelDefHandle* file = nullptr;
    if (rrxOpenChannelDef(2, Field(qmgr).c_str(), nullptr, &file, &work) != 0) return false;
    std::vector<uint8_t> definition(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
    uint16_t length = static_cast<uint16_t>(definition.size());
    uint32_t code = rrxReadChannelDef(file, Field(channel, 20).c_str(), 0, &length, definition.data(), &work);
    // The read comes first here as well, so removing a channel that does not exist reports
    // failure. `change` is not called on this path, which is why the caller that removes can pass
    // an empty function.
    if (code == 0 && remove) {
      code = rriDeleteChannelDef(file, Field(channel, 20).c_str(), &work);
    } else if (code == 0) {
      // Works on the bytes just read, so whatever the callback leaves alone is written back as it
      // was, exit lists included.
      change(reinterpret_cast<rrxStoredChannelDef*>(definition.data()));
      code = rrxWriteChannelDef(file, definition.data(), &work);
    }
    rrxCloseChannelDef(file, &work);
    return code == 0;
  }
};

TEST_F(ObjectCreateTest, AQueueIsDefinedLikeItsTemplateWithTheChangedAttributesAndReplacedOnlyWhenAsked) {
  ASSERT_TRUE(MakeQueueManager("QM1"));
  int32_t depth = 5000;
  AnswerBox(ui::IDNO);  // 962
  // Takes the place of the attribute dialog: it gets the holder of the new queue, edits it and
  // returns 1 for accepted changes. `depth` is captured by reference, so the second dialog below
  // gets another value from the same hook.
  SetChangeAttributesForTests([&](ui::Window*, CYKComponent* holder) {
    auto* queue = static_cast<CYKQueue*>(holder);
    EXPECT_EQ(queue->GetTrimmedName(), "ORDERS");
    queue->MaxDepth = depth;
    queue->DefaultPersistence = 1;
    return 1;
  });
  EXPECT_EQ(RunDialog(CDlgCQCrt::kQueue,
                      [&](Driver& d) {
                        EXPECT_EQ(d.window().GetWindowText(), "Create Queue");
                        EXPECT_EQ(d.Items(kTypes),
                                  (std::vector<std::string>{"YKQT_ALIAS", "YKQT_LOCAL", "YKQT_MODEL", "YKQT_REMOTE"}));
                        EXPECT_EQ(d.Text(kTypes), "YKQT_LOCAL");
                        EXPECT_EQ(d.Text(kLike), "SYSTEM.DEFAULT.LOCAL.QUEUE");
                        EXPECT_FALSE(d.IsEnabled(ui::IDOK));
                        d.Type(kName, "ORDERS");
                        d.Clear(kDescription);
                        d.Type(kDescription, "Orders in");
                        EXPECT_FALSE(d.IsEnabled(kReplace));
                        EXPECT_FALSE(d.IsEnabled(kReset));
                        d.Click(kChange);
                        EXPECT_TRUE(d.IsEnabled(kReset));
                        // Another LIKE queue, its question refused: the
                        // changes stay, made from the first one.
                        d.ChooseText(kLike, "SYSTEM.ADMIN.COMMAND.QUEUE");
                        EXPECT_TRUE(d.IsEnabled(kReset));
                        d.Click(ui::IDOK);
                      }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{962, 903}));
  QueueFacts facts = Inquire("QM1", "ORDERS");
  EXPECT_EQ(facts.max_depth, 5000);
  EXPECT_EQ(facts.persistence, 1);
  EXPECT_EQ(facts.description, Field("Orders in", 64));

  // Without Replace the existing queue is refused before the queue manager
  // is started; with it, and Yes to the question, it is replaced.
  ReloadModel();
  ClearRecords();
  // Differs from the 5000 of the first queue, so the inquiry at the end shows which of the two
  // definitions is stored.
  depth = 77;
  // 902 refuses the existing name on the first OK; 965 asks before the replace on the second. The
  // answers are queued in that order.
  AnswerBox(ui::IDOK);   // 902
  AnswerBox(ui::IDYES);  // 965
  EXPECT_EQ(RunDialog(CDlgCQCrt::kQueue,
                      [&](Driver& d) {
                        d.Type(kName, "ORDERS");
                        EXPECT_TRUE(d.IsEnabled(kReplace));
                        d.Click(ui::IDOK);
                        EXPECT_TRUE(d.window().IsOpen());
                        // Checked inside the action, between the two presses of OK, because the
                        // second one does start the queue manager.
                        EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
                        d.Click(kReplace);
                        // This is a new dialog with a new holder, so Change has to be pressed
                        // again; nothing is carried over from the first run.
                        d.Click(kChange);
                        d.Click(ui::IDOK);
                      }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{902, 965, 903}));
  facts = Inquire("QM1", "ORDERS");
  EXPECT_EQ(facts.max_depth, 77);
}

// Values Change gave that the queue manager refuses (a model queue cannot
// be predefined) make no queue, and replace none: the dialog says so and
// stays open, and the queue that was there keeps what it had.
TEST_F(ObjectCreateTest, AttributesTheQueueManagerRefusesMakeNoQueueAndReplaceNone) {
  ASSERT_TRUE(MakeQueueManager("QM1"));
  constexpr int32_t kPredefined = 1;
  constexpr int32_t kPermanentDynamic = 2;
  int32_t definition_type = kPermanentDynamic;
  int32_t depth = 5000;
  // Reads both variables by reference. Assigning to them further down turns the accepted
  // attributes into refused ones without setting a new hook.
  SetChangeAttributesForTests([&](ui::Window*, CYKComponent* holder) {
    auto* queue = static_cast<CYKQueue*>(holder);
    queue->DefinitionType = definition_type;
    queue->MaxDepth = depth;
    return 1;
  });
  // With `refused` set, OK must leave the dialog open, and the action cancels it so that DoModal
  // returns. Otherwise OK itself ends the dialog and the driver is not touched again.
  const auto create = [&](const std::string& name, bool replace, bool refused) {
    return RunDialog(CDlgCQCrt::kQueue, [&](Driver& d) {
      d.ChooseText(kTypes, "YKQT_MODEL");
      EXPECT_EQ(d.Text(kLike), "SYSTEM.DEFAULT.MODEL.QUEUE");
      d.Type(kName, name);
      if (replace) d.Click(kReplace);
      d.Click(kChange);
      d.Click(ui::IDOK);
      if (!refused) return;
      EXPECT_TRUE(d.window().IsOpen());
      d.Cancel();
    });
  };
  // An accepted create comes first. It shows that the hook's other attributes are not what gets
  // refused later, and leaves REPLY.MODEL with a depth of 5000 for the second case.
  ASSERT_EQ(create("REPLY.MODEL", false, false), ui::IDOK);
  ASSERT_EQ(BoxIds(), std::vector<uint32_t>{903});
  ASSERT_EQ(Inquire("QM1", "REPLY.MODEL").max_depth, 5000);

  struct Case {
    const char* name;
    bool replace;
    std::vector<uint32_t> boxes;
    int32_t depth_after;  // -1: no such queue
  };
  // In both cases 901 reports the refusal and 957 is the question on cancel. With Replace, 965
  // comes before them, because the replace is confirmed before the queue manager is asked to do
  // it.
  const Case cases[] = {
      {"NEW.MODEL", false, {901, 957}, -1},
      {"REPLY.MODEL", true, {965, 901, 957}, 5000},
  };
  definition_type = kPredefined;
  // A marker: reading 77 back from REPLY.MODEL would mean that part of the refused change had
  // reached the existing queue.
  depth = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadModel();
    ClearRecords();
    if (c.replace) AnswerBox(ui::IDYES);  // 965
    AnswerBox(ui::IDOK);                  // 901
    AnswerBox(ui::IDYES);                 // 957
    EXPECT_EQ(create(c.name, c.replace, true), ui::IDCANCEL);
    EXPECT_EQ(BoxIds(), c.boxes);
    EXPECT_EQ(Inquire("QM1", c.name).max_depth, c.depth_after);
  }
}

// Change opens the attribute dialog on the new queue's holder: what is
// typed there is what the queue gets.
TEST_F(ObjectCreateTest, ChangeOpensTheAttributeDialogOnTheNewQueue) {
  // No hook is set in this test, so Change runs the real attribute dialog.
  ASSERT_TRUE(MakeQueueManager("QM1"));
  // The attribute is found by the text of its message, so the test does not depend on its position
  // or on the view that lists it.
  const std::string max_depth_label = Message(311, {});
  // Runs nested: the outer action is still inside its click on Change while this one works the
  // attribute dialog. The template ids, 179 and 209, keep the two actions apart.
  WhenModal(179, [&](Driver& d) {
    bool chosen = false;
    // Tries the enabled views in turn until one lists the maximum depth. `chosen` ends both loops,
    // and it stays false if the row is found but cannot be chosen, which the assertion below
    // catches.
    for (uint32_t view = 649; view <= 651 && !chosen; ++view) {
      if (!d.IsEnabled(view)) continue;
      d.Click(view);
      const std::vector<std::string> rows = d.Items(652);
      for (size_t i = 0; i < rows.size() && !chosen; ++i) {
        if (rows[i] == max_depth_label) chosen = d.Choose(652, static_cast<int>(i));
      }
    }
    ASSERT_TRUE(chosen);
    d.Clear(657);
    d.Type(657, "4321");
    d.Ok();
  });
  EXPECT_EQ(RunDialog(CDlgCQCrt::kQueue,
                      [&](Driver& d) {
                        d.Type(kName, "ORDERS");
                        d.Click(kChange);
                        EXPECT_TRUE(d.IsEnabled(kReset));
                        d.Click(ui::IDOK);
                      }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{903});
  EXPECT_EQ(Inquire("QM1", "ORDERS").max_depth, 4321);
}

TEST_F(ObjectCreateTest, AChannelCopiesItsLikeDefinitionWhole) {
  ASSERT_TRUE(MakeQueueManager("QM1",
                               "DEFINE QLOCAL(XQ) USAGE(XMITQ)\n"
                               "DEFINE CHANNEL(TO.PARTNER) CHLTYPE(SDR) CONNAME('127.0.0.1(1414)') XMITQ(XQ) "
                               "DESCR('to the partner')\n"
                               "DEFINE CHANNEL(FROM.PARTNER) CHLTYPE(RCVR)\n"));
  // These values are put straight into the stored definition, where the script did not set them.
  // PendingResetSeq is made 12 so that a copy which took it over would show.
  ASSERT_TRUE(Rewrite("QM1", "TO.PARTNER", [](rrxStoredChannelDef* stored) {
    stored->Def.HeartbeatInterval = 300;
    stored->Def.BatchInterval = 50;
    stored->PendingResetSeq = 12;
  }));
  // Read after the rewrite, so that the reference for the comparison below holds the changed
  // values.
  const std::vector<uint8_t> like = Definition("QM1", "TO.PARTNER");
  ASSERT_FALSE(like.empty());

  // The sender template has no connection name.
  AnswerBox(ui::IDOK);   // 931
  AnswerBox(ui::IDYES);  // 958
  EXPECT_EQ(RunDialog(CDlgCQCrt::kChannel,
                      [&](Driver& d) {
                        EXPECT_EQ(d.Text(kTypes), "YKCHT_SENDER");
                        EXPECT_EQ(d.Text(kLike), "SYSTEM.DEF.SENDER");
                        // A channel name has 20 characters, so the 21st is dropped while typing.
                        d.Type(kName, std::string(21, 'C'));
                        EXPECT_EQ(d.Text(kName), std::string(20, 'C'));
                        d.Click(ui::IDOK);
                        EXPECT_TRUE(d.window().IsOpen());
                        d.Cancel();
                      }),
            ui::IDCANCEL);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{931, 958}));
  // The refused create must leave nothing under the shortened name.
  EXPECT_TRUE(Definition("QM1", std::string(20, 'C')).empty());

  ClearRecords();
  EXPECT_EQ(RunDialog(CDlgCQCrt::kChannel,
                      [&](Driver& d) {
                        d.ChooseText(kLike, "TO.PARTNER");
                        EXPECT_EQ(d.Text(kDescription), "to the partner");
                        d.Type(kName, "NEW.SDR");
                        d.Clear(kDescription);
                        d.Type(kDescription, "new one");
                        d.Click(ui::IDOK);
                      }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{906});
  std::vector<uint8_t> made = Definition("QM1", "NEW.SDR");
  // `like` is known not to be empty, so equal sizes also show that the new channel was found; the
  // cast below then has a whole definition to look at.
  ASSERT_EQ(made.size(), like.size());
  const auto* stored = reinterpret_cast<const rrxStoredChannelDef*>(made.data());
  EXPECT_EQ(std::string(stored->Def.Desc, 64), Field("new one", 64));
  EXPECT_EQ(stored->Def.HeartbeatInterval, 300u);
  EXPECT_EQ(stored->Def.BatchInterval, 50u);
  // The LIKE channel had 12 here. A pending reset is not passed on to the new channel.
  EXPECT_EQ(stored->PendingResetSeq, 0u);
  // Every other byte is the LIKE channel's.
  std::vector<uint8_t> expected = like;
  // The parts that may differ are brought into line before the comparison: the name in the first
  // 20 bytes and the description are taken from the new definition, and PendingResetSeq becomes 0.
  // The description was checked on its own above, and the name by the lookup that found the
  // channel.
  std::memcpy(expected.data(), made.data(), 20);
  std::memcpy(expected.data() + offsetof(rrxChannelDef, Desc), made.data() + offsetof(rrxChannelDef, Desc), 64);
  std::memset(expected.data() + offsetof(rrxStoredChannelDef, PendingResetSeq), 0, 4);
  EXPECT_EQ(made, expected);

  // Replace over it, with a changed batch size.
  ReloadModel();
  ClearRecords();
  SetChangeAttributesForTests([](ui::Window*, CYKComponent* holder) {
    static_cast<CYKChannel*>(holder)->BatchSize = 7;
    return 1;
  });
  EXPECT_EQ(RunDialog(CDlgCQCrt::kChannel,
                      [&](Driver& d) {
                        d.ChooseText(kLike, "TO.PARTNER");
                        d.Type(kName, "NEW.SDR");
                        EXPECT_TRUE(d.IsEnabled(kReplace));
                        d.Click(kReplace);
                        d.Click(kChange);
                        d.Click(ui::IDOK);
                      }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{906});
  made = Definition("QM1", "NEW.SDR");
  ASSERT_FALSE(made.empty());
  // The 7 comes from Change and the 300 from the LIKE channel, so the changed attributes are laid
  // over a copy of that definition and not over default values.
  EXPECT_EQ(reinterpret_cast<const rrxStoredChannelDef*>(made.data())->Def.BatchSize, 7u);
  EXPECT_EQ(reinterpret_cast<const rrxStoredChannelDef*>(made.data())->Def.HeartbeatInterval, 300u);

  // The LIKE channel goes while the dialog is open: nothing is written.
  ReloadModel();
  ClearRecords();
  SetChangeAttributesForTests({});
  AnswerBox(ui::IDOK);   // 904
  AnswerBox(ui::IDYES);  // 958
  EXPECT_EQ(RunDialog(CDlgCQCrt::kChannel,
                      [&](Driver& d) {
                        d.ChooseText(kTypes, "YKCHT_RECEIVER");
                        d.ChooseText(kLike, "FROM.PARTNER");
                        d.Type(kName, "OTHER.RCVR");
                        // The channel goes after it was chosen and before OK, so the dialog holds
                        // a LIKE name that it can no longer read.
                        ASSERT_TRUE(Rewrite("QM1", "FROM.PARTNER", {}, true));
                        d.Click(ui::IDOK);
                        EXPECT_TRUE(d.window().IsOpen());
                        d.Cancel();
                      }),
            ui::IDCANCEL);
  // An assertion that ends the test, because the next line reads the first box and needs it to be
  // there.
  ASSERT_EQ(BoxIds(), (std::vector<uint32_t>{904, 958}));
  // The box has to name the channel that was to be made, not the LIKE channel that is gone.
  EXPECT_EQ(boxes()[0].inserts, (std::vector<std::string>{"OTHER.RCVR", "20009519"}));
  EXPECT_TRUE(Definition("QM1", "OTHER.RCVR").empty());
}

// Another administrator defines the typed name while the dialog is open.
// Without Replace nothing is put over that object; the dialog stays open
// and now offers Replace, which then replaces it.
TEST_F(ObjectCreateTest, ANameDefinedMeanwhileIsNotOverwrittenAndThenOffersReplace) {
  ASSERT_TRUE(MakeQueueManager("QM1", "DEFINE CHANNEL(FROM.PARTNER) CHLTYPE(RCVR) DESCR('template')\n"));
  // One loop serves both object types. The two functions hide the difference: how the other
  // administrator defines the object, and where its description is read from.
  struct Case {
    int type;
    const char* kind;  // the type chosen in the dialog
    const char* like;
    uint32_t refusal;  // the box of the create refused
    uint32_t made;     // the box of the create done
    std::function<bool()> define_meanwhile;
    std::function<std::string()> description;  // the object's description now
  };
  const Case cases[] = {
      {CDlgCQCrt::kQueue, "YKQT_LOCAL", "SYSTEM.DEFAULT.LOCAL.QUEUE", 901, 903,
       [&] { return StartWithYkrun("QM1") && Play("DEFINE QLOCAL(LATE) DESCR('theirs')\n") == 0; },
       [&] { return Inquire("QM1", "LATE").description; }},
      {CDlgCQCrt::kChannel, "YKCHT_RECEIVER", "FROM.PARTNER", 905, 906,
       [&] { return StartWithYkrun("QM1") && Play("DEFINE CHANNEL(LATE) CHLTYPE(RCVR) DESCR('theirs')\n") == 0; },
       [&] {
         const std::vector<uint8_t> d = Definition("QM1", "LATE");
         // An empty definition has no bytes to cast, so a missing channel gives an empty
         // description, which matches neither "theirs" nor "mine".
         return d.empty() ? std::string() : std::string(reinterpret_cast<const rrxStoredChannelDef*>(d.data())->Def.Desc, 64);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.like);
    ReloadModel();
    ClearRecords();
    AnswerBox(ui::IDOK);  // the refusal
    // Replacing a queue is confirmed with a question, replacing a channel is not, so the channel
    // case queues one answer fewer.
    if (c.type == CDlgCQCrt::kQueue) AnswerBox(ui::IDYES);  // 965, replace it
    AnswerBox(ui::IDOK);  // the create done
    EXPECT_EQ(RunDialog(c.type,
                        [&](Driver& d) {
                          d.ChooseText(kTypes, c.kind);
                          d.ChooseText(kLike, c.like);
                          d.Type(kName, "LATE");
                          d.Clear(kDescription);
                          d.Type(kDescription, "mine");
                          // Nothing is called LATE yet, so there is nothing to replace. The same
                          // control must be enabled after the refusal, when the dialog has learned
                          // of the object.
                          EXPECT_FALSE(d.IsEnabled(kReplace));
                          ASSERT_TRUE(c.define_meanwhile());
                          // The definition needed a running queue manager. Stopping it again lets
                          // OK meet the state it would have found without the other
                          // administrator's visit.
                          Run("ykrun", {"stop", "QM1"});
                          d.Click(ui::IDOK);
                          EXPECT_TRUE(d.window().IsOpen());
                          // Looked at between the two presses of OK: the other administrator's
                          // object must have survived the refused create. For a queue this starts
                          // and stops QM1 once more.
                          EXPECT_EQ(c.description(), Field("theirs", 64));
                          EXPECT_TRUE(d.IsEnabled(kReplace));
                          d.Click(kReplace);
                          d.Click(ui::IDOK);
                        }),
              ui::IDOK);
    std::vector<uint32_t> expected{c.refusal};
    if (c.type == CDlgCQCrt::kQueue) expected.push_back(965);
    expected.push_back(c.made);
    EXPECT_EQ(BoxIds(), expected);
    EXPECT_EQ(c.description(), Field("mine", 64));
  }
}

// Attributes Change gave that cannot be stored after the LIKE channel was
// copied (a message exit name longer than the room of all exit lists): no
// "created" is shown, the copy is taken back, and a definition Replace
// wrote over is there again as it was.
TEST_F(ObjectCreateTest, ChangedAttributesThatCannotBeStoredLeaveNoChannelAndReplaceNone) {
  // THEIRS differs from SENDS in its connection name and description, so a copy of SENDS left in
  // its place would show in the byte comparison.
  ASSERT_TRUE(MakeQueueManager("QM1",
                               "DEFINE QLOCAL(XQ) USAGE(XMITQ)\n"
                               "DEFINE CHANNEL(SENDS) CHLTYPE(SDR) CONNAME('127.0.0.1(1414)') XMITQ(XQ)\n"
                               "DEFINE CHANNEL(THEIRS) CHLTYPE(SDR) CONNAME('127.0.0.1(1415)') XMITQ(XQ) "
                               "DESCR('theirs')\n"));
  const std::vector<uint8_t> theirs = Definition("QM1", "THEIRS");
  ASSERT_FALSE(theirs.empty());
  SetChangeAttributesForTests([](ui::Window*, CYKComponent* holder) {
    static_cast<CYKChannel*>(holder)->MsgExit = std::string(rrxMaxExitListsLen, 'M');
    return 1;
  });
  // The two ways of taking the copy back: a new channel has to disappear again, while a replaced
  // one has to return with its former bytes.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "new");
    const std::string name = replace ? "THEIRS" : "NEW.SDR";
    ReloadModel();
    ClearRecords();
    AnswerBox(ui::IDOK);   // the failure
    AnswerBox(ui::IDYES);  // 958
    EXPECT_EQ(RunDialog(CDlgCQCrt::kChannel,
                        [&](Driver& d) {
                          EXPECT_TRUE(d.ChooseText(kLike, "SENDS"));
                          d.Type(kName, name);
                          if (replace) d.Click(kReplace);
                          d.Click(kChange);
                          d.Click(ui::IDOK);
                          EXPECT_TRUE(d.window().IsOpen());
                          d.Cancel();
                        }),
              ui::IDCANCEL);
    ASSERT_EQ(BoxIds(), (std::vector<uint32_t>{904, 958}));
    // 904 is also the box for a LIKE channel that is gone, with another code, so the second insert
    // is what tells the two failures apart.
    EXPECT_EQ(boxes()[0].inserts, (std::vector<std::string>{name, "20809700"}));
    if (replace) {
      EXPECT_EQ(Definition("QM1", name), theirs);
    } else {
      EXPECT_TRUE(Definition("QM1", name).empty());
    }
  }
}

// Attributes Change gave on one queue manager's LIKE channel, kept (No to
// dropping them) when the user chose another queue manager: the channel
// made on the queue manager chosen last holds them, and the first one
// gets no channel.
TEST_F(ObjectCreateTest, ChangedAttributesKeptOverAChangeOfQueueManagerGoToTheChannelMadeThere) {
  ASSERT_TRUE(MakeQueueManager("QM1"));
  // XQ is defined on QM2 and not by the script of QM1, so the transmission queue named in the hook
  // exists where the channel is made in the end.
  ASSERT_TRUE(MakeQueueManager("QM2", "DEFINE QLOCAL(XQ) USAGE(XMITQ)\n"));
  ReloadModel();
  ClearRecords();
  SetChangeAttributesForTests([](ui::Window*, CYKComponent* holder) {
    auto* channel = static_cast<CYKChannel*>(holder);
    // The sender template has no connection name, and OK is refused with 931 without one, so
    // Change has to supply it.
    channel->ConnectionName = "127.0.0.1(1414)";
    channel->XmitQueue = "XQ";
    channel->BatchSize = 7;
    return 1;
  });
  AnswerBox(ui::IDNO);  // 963, keep the changes
  AnswerBox(ui::IDOK);  // 906
  EXPECT_EQ(RunDialog(CDlgCQCrt::kChannel,
                      [&](Driver& d) {
                        EXPECT_EQ(d.Text(662), "QM1");
                        EXPECT_EQ(d.Text(kLike), "SYSTEM.DEF.SENDER");
                        d.Type(kName, "NEW.SDR");
                        // The attributes are given while QM1 is still selected. The switch on the
                        // next line raises 963, and the answer No keeps them.
                        d.Click(kChange);
                        EXPECT_TRUE(d.ChooseText(662, "QM2"));
                        EXPECT_TRUE(d.IsEnabled(kReset)) << "the changes are kept";
                        d.Click(ui::IDOK);
                      }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{963, 906}));
  const std::vector<uint8_t> made = Definition("QM2", "NEW.SDR");
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(reinterpret_cast<const rrxStoredChannelDef*>(made.data())->Def.BatchSize, 7u);
  // The name and the attributes were entered with QM1 selected, so this is where a create that
  // held on to the first choice would show.
  EXPECT_TRUE(Definition("QM1", "NEW.SDR").empty());
}

// A queue manager another program registered while the panel runs: its
// objects are offered as LIKE objects and a queue and a channel are made
// on it.
TEST_F(ObjectCreateTest, ObjectsAreMadeOnAQueueManagerRegisteredSinceThePanelStarted) {
  // The model is loaded here, before QM1 exists, and the assertion below confirms that it does not
  // know the queue manager when the dialog opens.
  Main();
  ASSERT_TRUE(MakeQueueManager("QM1", "DEFINE CHANNEL(FROM.PARTNER) CHLTYPE(RCVR) DESCR('from it')\n"));
  ASSERT_EQ(Main().Model().FindQueueManager(Field("QM1")), nullptr);
  AnswerBox(ui::IDOK);  // 903
  EXPECT_EQ(RunDialog(CDlgCQCrt::kQueue,
                      [&](Driver& d) {
                        EXPECT_EQ(d.Text(662), "QM1");
                        // A default LIKE name shows that the dialog has read the objects of a
                        // queue manager which the model lacked at the start.
                        EXPECT_EQ(d.Text(kLike), "SYSTEM.DEFAULT.LOCAL.QUEUE");
                        d.Type(kName, "ORDERS");
                        d.Click(ui::IDOK);
                      }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{903});
  // -1 would mean that there is no queue. The depth itself comes from the template and does not
  // matter here.
  EXPECT_NE(Inquire("QM1", "ORDERS").max_depth, -1);

  ClearRecords();
  AnswerBox(ui::IDOK);  // 906
  EXPECT_EQ(RunDialog(CDlgCQCrt::kChannel,
                      [&](Driver& d) {
                        d.ChooseText(kTypes, "YKCHT_RECEIVER");
                        EXPECT_TRUE(d.ChooseText(kLike, "FROM.PARTNER"));
                        d.Type(kName, "NEW.RCVR");
                        d.Click(ui::IDOK);
                      }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{906});
  const std::vector<uint8_t> made = Definition("QM1", "NEW.RCVR");
  ASSERT_FALSE(made.empty());
  // The description was not touched in the dialog, so the new channel has the one of its LIKE
  // channel.
  EXPECT_EQ(std::string(reinterpret_cast<const rrxStoredChannelDef*>(made.data())->Def.Desc, 64),
            Field("from it", 64));
  CYKQueueManager* qmgr = Main().Model().FindQueueManager(Field("QM1"));
  ASSERT_NE(qmgr, nullptr);
  // The creates must also have brought the queue manager into the model, under its own registry
  // index and with the new channel below it.
  EXPECT_EQ(qmgr->GetRegistryIndex(), QMgrIndex("QM1"));
  EXPECT_NE(qmgr->FindChannel("NEW.RCVR"), nullptr);
}

}  // namespace
}  // namespace yk::panel::testing
