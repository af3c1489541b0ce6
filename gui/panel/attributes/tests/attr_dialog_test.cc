// The attribute dialog driven by control id against a fresh installation
// with real queue managers: its rows, views, editors, checks and what it
// writes back into the queue manager, the channel definitions and the
// registry records.
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/panel/attributes/dlg_attr.h"
#include "gui/panel/attributes/tests/attr_test_support.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/common/trace/trace_client.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;
namespace key = resources::key;

// The three view buttons need consecutive ids: the row test reaches each view by adding 0, 1 or 2
// to kChangeable. Inserting another id between them would make that loop press the wrong control.
constexpr uint32_t kChangeable = 649, kReadOnlyView = 650, kFurther = 651;
// The editors share one place in the dialog's use: selecting a row decides which of them is
// visible. A changeable number is edited in kNumber with kSpin beside it, a text in kEdit, and a
// value that can only be looked at appears in kText.
constexpr uint32_t kList = 652, kSpin = 653, kEdit = 654, kText = 656, kNumber = 657, kReset = 658;
constexpr uint32_t kChoice = 659, kPhones = 665, kChannels = 668, kRangeMessage = 669;

// Shared driver for the tests below. A test hands over an action that operates the controls while
// the dialog is open, then checks the returned result, the recorded boxes and what was stored. The
// result is 1 when changes were written and 0 when nothing was written, whether by Cancel, for
// lack of changes or because the write was not taken.
class AttrDialogTest : public AttrTest {
 protected:
  // Runs the dialog on `component` with `action` in it; its result.
  int Display(CYKComponent* component, std::function<void(Driver&)> action,
              std::function<void(CDlgAttr&)> setup = {}) {
    // A new dialog is built for each call, so no selection or pending change carries over from one
    // call to the next. Boxes and beeps are kept by the fixture and do carry over.
    CDlgAttr dialog(nullptr, &Main());
    // The setup has to come before DisplayDialog, since it sets switches that govern how the
    // dialog loads and whether it asks.
    if (setup) setup(dialog);
    // The action is registered before the dialog is shown because DisplayDialog is modal and
    // returns only once the dialog has closed. The action must therefore close it itself, with Ok
    // or Cancel.
    WhenModal(179, std::move(action));
    return dialog.DisplayDialog(component);
  }
  // Runs the dialog on `component` with `change` in it, then what another
  // administrator does meanwhile, then OK and Yes to its question.
  int ChangeWhileUnderneath(CYKComponent* component, const std::function<void(Driver&)>& change,
                            const std::function<void()>& underneath) {
    // The order matters. The dialog has already read its values and taken the user's change when
    // the outside change happens, so OK meets an object that differs from what was read. The Yes
    // is queued before Ok because the question opens inside that call.
    return Display(component, [&](Driver& d) {
      change(d);
      underneath();
      AnswerBox(ui::IDYES);
      d.Ok();
    });
  }
  // Selects the row of `label` and types `text` into its emptied editor.
  static void Enter(Driver& d, uint16_t label, uint32_t editor, const std::string& text) {
    // A failed assertion here leaves this helper and not the calling action, which then goes on
    // with its next step. The label is printed to tell which row was missing.
    ASSERT_TRUE(ChooseRow(d, label)) << label;
    d.Clear(editor);
    d.Type(editor, text);
  }
  // Counts over everything recorded so far in the test, not per dialog. A test that opens several
  // dialogs therefore expects running totals, such as 1 after the first note and 2 after the
  // second.
  size_t CountBoxes(uint32_t id) const {
    size_t count = 0;
    for (const ui::BoxRequest& box : boxes()) count += box.string_id == id ? 1 : 0;
    return count;
  }
  CYKQueue* Queue(CYKQueueManager* qmgr, const std::string& name) { return qmgr->FindQueue(Field(name)); }
  // Channel names are 20 characters wide, unlike the queue names above, which use the default
  // width of Field. A lookup with the wrong width would be given a different key.
  CYKChannel* Channel(CYKQueueManager* qmgr, const std::string& name) { return qmgr->FindChannel(Field(name, 20)); }
};

// Checks the row count of each kind and that the three views divide those rows among them. A row
// that is added to or taken from a kind changes its number in the table, and for the local queue
// also one of the three view counts.
TEST_F(AttrDialogTest, EachKindShowsTheRowsOfItsTypeInTheThreeViews) {
  BuildWorld();
  ChannelGroupRecord group = config::testing::GroupRequest("QMA.GROUP", "QMA");
  ASSERT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
  config::testing::RegisterConnection("CONN.A", "QMA", "QMA.GROUP");
  CYKQueueManager* qmgr = Started("QMA");
  ASSERT_NE(qmgr, nullptr);
  CYKSettings& model = Main().Model();
  struct Case {
    const char* what;
    CYKComponent* component;
    size_t rows;
  };
  const std::vector<Case> cases = {
      {"connection", model.FindConnection(Field("CONN.A")), 7},
      {"queue manager", qmgr, 20},
      {"channel group", model.FindChannelGroup(Field("QMA"), Field("QMA.GROUP")), 4},
      {"local queue", Queue(qmgr, "ORDERS"), 38},
      {"model queue", Queue(qmgr, "MODELQ"), 37},
      {"remote queue", Queue(qmgr, "REMOTEQ"), 10},
      {"alias queue", Queue(qmgr, "ALIASQ"), 9},
      {"sender", Channel(qmgr, "TO.B"), 39},
      {"server", Channel(qmgr, "SVR.B"), 39},
      {"receiver", Channel(qmgr, "RCV.A"), 27},
      {"requester", Channel(qmgr, "REQ.A"), 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.component, nullptr);
    size_t views[3] = {};
    // The dialog is built here rather than through Display because its Rows() are read after it
    // has closed.
    CDlgAttr dialog(nullptr, &Main());
    WhenModal(179, [&](Driver& d) {
      for (uint32_t i = 0; i < 3; ++i) views[i] = RowsInView(d, kChangeable + i);
      d.Cancel();
    });
    EXPECT_EQ(dialog.DisplayDialog(c.component), 0);
    EXPECT_EQ(dialog.Rows().size(), c.rows);
    // A row that is missing from all the views, or that shows in two of them, upsets this sum. For
    // the local queue it is 22 + 8 + 8 = 38.
    EXPECT_EQ(views[0] + views[1] + views[2], c.rows);
    if (std::string(c.what) == "local queue") {
      EXPECT_EQ(views[0], 22u);
      EXPECT_EQ(views[1], 8u);
      EXPECT_EQ(views[2], 8u);
    }
  }
  // Looking through the views and cancelling changes nothing, so none of the eleven dialogs may
  // have asked anything.
  EXPECT_TRUE(boxes().empty());
}

// The refresh timer must stand still while a dialog is open and be left as it was found.
// Components without attributes serve well here, as nothing else happens in their dialogs.
TEST_F(AttrDialogTest, AComponentWithoutAttributesShowsNoRowsAndTheTimerRunsAgainOnlyWhenItRan) {
  CYKListener listener;
  CYKPhoneEntry phone;
  CYKTransportLink link;
  for (CYKComponent* component : std::vector<CYKComponent*>{&listener, &phone, &link}) {
    SCOPED_TRACE(component->GetType());
    // State and call list are set afresh for each component, so that the exact comparison below
    // covers one dialog at a time.
    Main().refresh_timer_active = true;
    Main().calls.clear();
    EXPECT_EQ(Display(component, [&](Driver& d) {
                EXPECT_FALSE(Main().IsRefreshTimerActive());
                EXPECT_TRUE(d.Items(kList).empty());
                // With no rows there is no view to switch to, so all three buttons are disabled.
                // OK still works and returns 0.
                for (uint32_t button : {kChangeable, kReadOnlyView, kFurther}) EXPECT_FALSE(d.IsEnabled(button));
                d.Ok();
              }),
              0);
    EXPECT_TRUE(Main().IsRefreshTimerActive());
    // The whole list is compared, which also catches a second stop or start and a start that comes
    // before the stop.
    EXPECT_EQ(Main().calls, (std::vector<std::string>{"StopRefreshTimer", "StartRefreshTimer"}));
  }
  // With the timer already off, StopRefreshTimer is still called but no start follows. Starting it
  // regardless would switch on a refresh that was not running before the dialog opened.
  Main().refresh_timer_active = false;
  Main().calls.clear();
  EXPECT_EQ(Display(&link, [](Driver& d) { d.Cancel(); }), 0);
  EXPECT_FALSE(Main().IsRefreshTimerActive());
  EXPECT_EQ(Main().calls, (std::vector<std::string>{"StopRefreshTimer"}));
}

TEST_F(AttrDialogTest, HelpShowsTheTopicOfTheKindOrOfTheControl) {
  CYKTransportLink link;
  EXPECT_EQ(Display(&link, [](Driver& d) {
              d.Click(ui::IDHELP);
              // The click moves to the list first, so that the help request after it concerns that
              // control. It gives topic 3024, while the Help button gives 3000, the topic of the
              // component's kind.
              d.Click(kList);
              d.Help();
              d.Cancel();
            }),
            0);
  ASSERT_EQ(help_calls().size(), 2u);
  EXPECT_EQ(help_calls()[0].context, 3000u);
  EXPECT_EQ(help_calls()[1].context, 3024u);
  config::testing::RegisterConnection("CONN.A", "");
  // The connection is registered after a dialog has already used the main window, so the model is
  // reloaded before the connection is looked up in it.
  Main().Reload();
  EXPECT_EQ(Display(Main().Model().FindConnection(Field("CONN.A")), [](Driver& d) {
              d.Click(ui::IDHELP);
              d.Cancel();
            }),
            0);
  ASSERT_EQ(help_calls().size(), 3u);
  EXPECT_EQ(help_calls()[2].context, 3001u);
}

// A queue manager that does not run opens view-only. What it was last
// seen with shows; what was never read while the program ran shows empty,
// not a placeholder 0 that reads as the queue manager's value.
TEST_F(AttrDialogTest, AQueueManagerThatDoesNotRunOpensViewOnly) {
  ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
  CYKQueueManager* qmgr = Main().Model().FindQueueManager(Field("QMA"));
  ASSERT_NE(qmgr, nullptr);
  // The same checks run for both states of knowledge. `handles` is the text expected for the
  // maximum handles, empty when it was never read, and `events_known` tells whether the event
  // switches have a value to show.
  const auto view_only = [&](const std::string& handles, bool events_known) {
    EXPECT_EQ(Display(qmgr, [&](Driver& d) {
                EXPECT_FALSE(d.IsEnabled(kChangeable));
                EXPECT_EQ(d.Check(kReadOnlyView), 1);
                // These 17 rows and the 3 in the further view checked below make up the 20 rows
                // that a queue manager has in all. Nothing is left for the changeable view, which
                // is why its button is disabled.
                EXPECT_EQ(d.Items(kList).size(), 17u);
                ASSERT_TRUE(ChooseRow(d, 271));  // maximum handles: a number shown as text
                EXPECT_TRUE(d.IsVisible(kText));
                EXPECT_FALSE(d.IsVisible(kNumber));
                EXPECT_FALSE(d.IsVisible(kSpin));
                EXPECT_EQ(d.Text(kText), handles);
                ASSERT_TRUE(ChooseRow(d, 263));  // maximum priority
                // The maximum priority is read together with the maximum handles, so the two are
                // either both empty or both filled.
                EXPECT_EQ(d.Text(kText).empty(), handles.empty());
                ASSERT_TRUE(ChooseRow(d, 281));  // an event switch: the list is disabled
                // A known switch shows in the disabled list. An unknown one has no entry that
                // would be true, so the list is hidden and an empty text takes its place.
                EXPECT_EQ(d.IsVisible(kChoice), events_known);
                EXPECT_FALSE(d.IsEnabled(kChoice));
                if (!events_known) {
                  EXPECT_EQ(d.Text(kText), "");
                }
                EXPECT_EQ(RowsInView(d, kFurther), 3u);
                d.Ok();
              }),
              0);
  };
  {
    SCOPED_TRACE("never read");
    view_only("", false);
  }
  // Started and stopped through the model: the values read before the
  // stop show.
  ASSERT_NE(Started("QMA"), nullptr);
  ASSERT_EQ(qmgr->LoadYKAttributes(), 1);
  const int32_t handles = qmgr->MaxHandles;
  // The value must differ from 0. Otherwise the second round could not tell a value that was
  // really read from the placeholder of one that was not.
  ASSERT_GT(handles, 0);
  int32_t cc = -1, rc = -1;
  qmgr->Stop(&cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  {
    SCOPED_TRACE("read before the stop");
    view_only(std::to_string(handles), true);
  }
  EXPECT_TRUE(boxes().empty());
}

// Follows three kinds of editor, number, list and text, from the first display to the stored
// value. One question covers all three changes, and the result is checked twice, by a script and
// through the model.
TEST_F(AttrDialogTest, ChangedQueueAttributesAreStoredAfterTheQuestion) {
  BuildWorld();
  CYKQueue* queue = Queue(Started("QMA"), "ORDERS");
  ASSERT_NE(queue, nullptr);
  AnswerBox(ui::IDYES);
  EXPECT_EQ(Display(queue, [&](Driver& d) {
              EXPECT_EQ(d.Text(648), "Incoming orders");
              EXPECT_EQ(d.Text(647), ui::Application::LoadString(193));
              // Reset is enabled exactly while something differs from what was read, so it is
              // disabled here and enabled after the changes below.
              EXPECT_FALSE(d.IsEnabled(kReset));
              ASSERT_TRUE(ChooseRow(d, 311));
              EXPECT_EQ(d.Text(kNumber), "1000");
              d.Clear(kNumber);
              d.Type(kNumber, "5000");
              ASSERT_TRUE(ChooseRow(d, 305));
              EXPECT_EQ(d.Text(kChoice), "YKQA_NOT_PERSISTENT");
              d.ChooseText(kChoice, "YKPER_PERSISTENT");
              Enter(d, 293, kEdit, "Orders to ship");
              // The description in control 648 follows the editor while it is being typed into,
              // before anything is stored.
              EXPECT_EQ(d.Text(648), "Orders to ship");
              EXPECT_TRUE(d.IsEnabled(kReset));
              d.Ok();
            }),
            1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].string_id, 226u);
  EXPECT_EQ(boxes()[0].buttons, ui::BoxButtons::YesNo);
  EXPECT_EQ(boxes()[0].default_button, 1);
  const std::string shown = Play("DISPLAY QUEUE(ORDERS) MAXDEPTH DEFPSIST DESCR\n");
  EXPECT_NE(shown.find("MAXDEPTH(5000)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("DEFPSIST(YES)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("DESCR(Orders to ship)"), std::string::npos) << shown;
  // Read back through the administration calls.
  queue->MaxDepth = 0;
  queue->DefaultPersistence = 0;
  queue->SetDescription("");
  queue->LoadYKAttributes();
  EXPECT_EQ(queue->MaxDepth, 5000);
  EXPECT_EQ(queue->DefaultPersistence, 1);
  EXPECT_EQ(queue->GetTrimmedDescription(), "Orders to ship");
}

// Another administrator changes the object while its dialog is open: OK
// writes what was changed in the dialog over what the object holds then,
// and puts back none of the other values the dialog had read.
TEST_F(AttrDialogTest, OnlyTheChangesAreWrittenOverWhatAnotherAdministratorSetMeanwhile) {
  // `component` is a function and not a pointer because the table is filled before BuildWorld has
  // created the objects. The script in `underneath` sets other attributes than the description,
  // which is the one changed in the dialog, and `shown` lists both so that a loss on either side
  // is noticed.
  struct Row {
    const char* what;
    std::function<CYKComponent*(CYKQueueManager*)> component;
    uint16_t description_label;
    const char* underneath;
    const char* display;
    std::vector<std::string> shown;
  };
  const Row rows[] = {
      {"queue", [&](CYKQueueManager* q) -> CYKComponent* { return Queue(q, "ORDERS"); }, 293,
       "ALTER QLOCAL(ORDERS) PUT(DISABLED) MAXDEPTH(1234)\n", "DISPLAY QUEUE(ORDERS) PUT MAXDEPTH DESCR\n",
       {"PUT(DISABLED)", "MAXDEPTH(1234)", "DESCR(Changed here)"}},
      {"channel", [&](CYKQueueManager* q) -> CYKComponent* { return Channel(q, "TO.B"); }, 381,
       "ALTER CHANNEL(TO.B) CHLTYPE(SDR) BATCHSZ(20) CONNAME('127.0.0.1(2)')\n",
       "DISPLAY CHANNEL(TO.B) BATCHSZ CONNAME DESCR\n", {"BATCHSZ(20)", "CONNAME(127.0.0.1(2))", "DESCR(Changed here)"}},
      {"queue manager", [](CYKQueueManager* q) -> CYKComponent* { return q; }, 248, "ALTER QMGR MAXHANDS(300)\n",
       "DISPLAY QMGR MAXHANDS DESCR\n", {"MAXHANDS(300)", "DESCR(Changed here)"}},
  };
  BuildWorld();
  CYKQueueManager* qmgr = Started("QMA");
  ASSERT_NE(qmgr, nullptr);
  // For the queue, the dialog opens with a depth of 1000 and the script sets 1234 while it is
  // open. After OK the queue must hold 1234 and the new description. Writing all the values that
  // the dialog had read would bring back 1000.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ChangeWhileUnderneath(
                  row.component(qmgr), [&](Driver& d) { Enter(d, row.description_label, kEdit, "Changed here"); },
                  [&] { Play(row.underneath); }),
              1);
    const std::string shown = Play(row.display);
    for (const std::string& value : row.shown) EXPECT_NE(shown.find(value), std::string::npos) << shown;
  }
}

// What goes away underneath the open dialog: the changes are not reported
// written, the user is told they were not saved, and the model keeps
// showing what the object held, not what was typed.
TEST_F(AttrDialogTest, ChangesTheQueueManagerDidNotTakeAreNotReportedWrittenAndSaidSo) {
  // Each row changes two attributes, so that a change which is partly kept in the model would
  // show. `kept` then compares the model's object with the values it had before the dialog opened.
  struct Row {
    const char* what;
    std::function<CYKComponent*(CYKQueueManager*)> component;
    std::function<void(Driver&)> change;
    const char* underneath;  // a script line, else the queue manager is stopped
    std::function<void(CYKComponent*)> kept;
  };
  const Row rows[] = {
      {"queue deleted", [&](CYKQueueManager* q) -> CYKComponent* { return Queue(q, "ORDERS"); },
       [](Driver& d) {
         Enter(d, 311, kNumber, "2000");
         Enter(d, 293, kEdit, "Gone");
       },
       "DELETE QLOCAL(ORDERS)\n",
       [](CYKComponent* c) {
         EXPECT_EQ(static_cast<CYKQueue*>(c)->MaxDepth, 1000);
         EXPECT_EQ(c->GetTrimmedDescription(), "Incoming orders");
       }},
      {"queue manager stopped", [](CYKQueueManager* q) -> CYKComponent* { return q; },
       [](Driver& d) {
         Enter(d, 271, kNumber, "777");
         Enter(d, 248, kEdit, "Not kept");
       },
       nullptr,
       [](CYKComponent* c) {
         EXPECT_EQ(static_cast<CYKQueueManager*>(c)->MaxHandles, 256);
         EXPECT_NE(c->GetTrimmedDescription(), "Not kept");
       }},
  };
  BuildWorld();
  CYKQueueManager* qmgr = Started("QMA");
  ASSERT_NE(qmgr, nullptr);
  // In order: the queue goes while the queue manager runs, then it stops.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CYKComponent* component = row.component(qmgr);
    ASSERT_NE(component, nullptr);
    const std::string name = component->GetTrimmedName();
    // The boxes of the first row are still recorded when the second one runs, so positions are
    // counted from here. In the second pass the question is at index 2 and the warning at index 3.
    const size_t before = boxes().size();
    EXPECT_EQ(ChangeWhileUnderneath(component, row.change,
                                    [&] {
                                      if (row.underneath != nullptr) {
                                        Play(row.underneath);
                                      } else {
                                        ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
                                      }
                                    }),
              0);
    // The question comes first and then the warning 1073 with the object's name in it. No further
    // box may appear, even though two attributes failed in each row.
    ASSERT_EQ(boxes().size(), before + 2);
    EXPECT_EQ(boxes()[before].string_id, 226u);
    EXPECT_EQ(boxes()[before + 1].string_id, 1073u);
    EXPECT_EQ(boxes()[before + 1].inserts, std::vector<std::string>{name});
    EXPECT_EQ(boxes()[before + 1].icon, ui::BoxIcon::Warning);
    row.kept(component);
  }
  // Really not taken: the queue manager, running again, holds the old value.
  ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  const std::string shown = Play("DISPLAY QMGR MAXHANDS\n");
  EXPECT_NE(shown.find("MAXHANDS(256)"), std::string::npos) << shown;
}

// The queue manager is stopped and started again by another program while
// the dialog is open (the program's connection to it is lost): the changes
// reach the queue manager that runs again, and a dialog opened after that
// shows what it holds. When another queue manager runs instead, nothing
// is said written and the model keeps what it held.
TEST_F(AttrDialogTest, AQueueManagerStartedAgainUnderneathTakesTheChangesAnotherOneDoesNot) {
  BuildWorld();
  CYKQueueManager* qmgr = Started("QMA");
  ASSERT_NE(qmgr, nullptr);
  CYKQueue* queue = Queue(qmgr, "ORDERS");
  ASSERT_NE(queue, nullptr);
  // Restarts by command and not through the model, so the program is not told that its connection
  // has gone. Used as the outside change, it runs between the typing and OK.
  const auto restart = [&] {
    ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
    ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  };
  EXPECT_EQ(ChangeWhileUnderneath(
                qmgr,
                [](Driver& d) {
                  Enter(d, 271, kNumber, "777");
                  Enter(d, 248, kEdit, "Started again");
                },
                restart),
            1);
  std::string shown = Play("DISPLAY QMGR MAXHANDS DESCR\n");
  EXPECT_NE(shown.find("MAXHANDS(777)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("DESCR(Started again)"), std::string::npos) << shown;

  // The same for an object inside the queue manager. The queue is still the one found before the
  // restarts, so the dialog has to reach the running queue manager again through an old model
  // object.
  EXPECT_EQ(ChangeWhileUnderneath(queue, [](Driver& d) { Enter(d, 311, kNumber, "4321"); }, restart), 1);
  shown = Play("DISPLAY QUEUE(ORDERS) MAXDEPTH\n");
  EXPECT_NE(shown.find("MAXDEPTH(4321)"), std::string::npos) << shown;

  // This time the restart happens with no dialog open. The depth is then set to 2222 by script, so
  // that a dialog which showed the model's old 4321 would be found out.
  restart();
  Play("ALTER QLOCAL(ORDERS) MAXDEPTH(2222)\n");
  EXPECT_EQ(Display(queue, [](Driver& d) {
              EXPECT_TRUE(d.IsEnabled(kChangeable));
              ASSERT_TRUE(ChooseRow(d, 311));
              EXPECT_EQ(d.Text(kNumber), "2222");
              d.Cancel();
            }),
            0);
  // Checked before the last case, so that the single warning counted there can come from that case
  // alone.
  EXPECT_EQ(CountBoxes(1073), 0u);

  // QMA is down and QMB runs in its place. The 555 must not be reported written on the strength of
  // some queue manager answering, and the model stays at 777, the value stored by the first change
  // above.
  EXPECT_EQ(ChangeWhileUnderneath(
                qmgr, [](Driver& d) { Enter(d, 271, kNumber, "555"); },
                [&] {
                  ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
                  ASSERT_EQ(Run("ykrun", {"start", "QMB"}), 0);
                }),
            0);
  EXPECT_EQ(CountBoxes(1073), 1u);
  EXPECT_EQ(qmgr->MaxHandles, 777);
}

TEST_F(AttrDialogTest, ValuesChangedBackResetAndCancelWriteNothing) {
  BuildWorld();
  CYKQueue* queue = Queue(Started("QMA"), "ORDERS");
  ASSERT_NE(queue, nullptr);
  // Changed and changed back: nothing to ask, nothing written.
  EXPECT_EQ(Display(queue, [&](Driver& d) {
              Enter(d, 311, kNumber, "2000");
              EXPECT_TRUE(d.IsEnabled(kReset));
              d.Clear(kNumber);
              d.Type(kNumber, "1000");
              EXPECT_FALSE(d.IsEnabled(kReset));
              d.Ok();
            }),
            0);
  EXPECT_TRUE(boxes().empty());
  // Reset restores every row; Cancel with changes asks 227, No stays.
  EXPECT_EQ(Display(queue, [&](Driver& d) {
              Enter(d, 311, kNumber, "2000");
              ASSERT_TRUE(ChooseRow(d, 319));
              d.ChooseText(kChoice, "YKQA_NOT_SHAREABLE");
              // Nine characters are typed, and the blank and the exclamation mark are dropped with
              // one beep each. This leaves BACKOUT and a total of 2 beeps, as the dialog before
              // this one made none.
              Enter(d, 317, kEdit, "BACK OUT!");  // a queue name: what a name cannot hold is dropped
              EXPECT_EQ(d.Text(kEdit), "BACKOUT");
              EXPECT_EQ(beeps().size(), 2u);
              Enter(d, 293, kEdit, "Other");
              // The description row is selected when Reset is clicked, so its open editor has to
              // be refreshed as well as the stored rows. The rows that are not selected are
              // checked one by one afterwards.
              d.Click(kReset);
              EXPECT_FALSE(d.IsEnabled(kReset));
              EXPECT_EQ(d.Text(kEdit), "Incoming orders");
              EXPECT_EQ(d.Text(648), "Incoming orders");
              ASSERT_TRUE(ChooseRow(d, 311));
              EXPECT_EQ(d.Text(kNumber), "1000");
              ASSERT_TRUE(ChooseRow(d, 317));
              EXPECT_EQ(d.Text(kEdit), "");
              ASSERT_TRUE(ChooseRow(d, 319));
              EXPECT_EQ(d.Text(kChoice), "YKQA_SHAREABLE");
              // After the reset there is nothing pending, so a new change is needed to make Cancel
              // ask.
              Enter(d, 311, kNumber, "3000");
              // Each answer is queued just before the Cancel that uses it. No keeps the dialog
              // open with its changes, and Yes discards them and closes with 0.
              AnswerBox(ui::IDNO);
              d.Cancel();
              EXPECT_TRUE(d.window().IsOpen());
              AnswerBox(ui::IDYES);
              d.Cancel();
            }),
            0);
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0].string_id, 227u);
  EXPECT_EQ(boxes()[1].string_id, 227u);
  const std::string shown = Play("DISPLAY QUEUE(ORDERS) MAXDEPTH SHARE\n");
  EXPECT_NE(shown.find("MAXDEPTH(1000)"), std::string::npos) << shown;
}

// A text is stored as the editor shows it: whole up to its field's width
// in bytes (a character that does not fit whole stays out of the editor,
// so none is stored cut in half), a connection name to its last byte,
// quotes and inner blanks as typed.
TEST_F(AttrDialogTest, TextsAreStoredAsShownUpToTheirFieldsWidth) {
  BuildWorld();
  CYKQueueManager* qmgr = Started("QMA");
  ASSERT_NE(qmgr, nullptr);
  auto repeat = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
  };
  // One character of two bytes in UTF-8. It is used to fill a field so that its limit falls in the
  // middle of a character.
  const std::string e_acute = "\xc3\xa9";
  struct Row {
    const char* what;
    CYKComponent* component;
    uint16_t label;
    std::string typed;
    std::string kept;
    const char* display;
    const char* keyword;
  };
  // 4 + 250 + 6 = 260 bytes, all of which have to be kept. The closing bracket is the first thing
  // that a field one byte too short would lose.
  const std::string connection_name = "host" + std::string(250, 'x') + "(1414)";
  // In the queue description, 1 + 31 * 2 = 63 bytes are kept, as the 32nd accented character would
  // end at byte 65. In the MCA user, 6 * 2 = 12 bytes are kept, as the seventh would end at byte
  // 14. The channel description stays as typed, quotes and double blanks included.
  const Row rows[] = {
      {"queue description", Queue(qmgr, "ORDERS"), 293, "a" + repeat(e_acute, 40), "a" + repeat(e_acute, 31),
       "DISPLAY QUEUE(ORDERS) DESCR\n", "DESCR"},
      {"channel description", Channel(qmgr, "TO.B"), 381, "it's \"quoted\"  twice  ", "it's \"quoted\"  twice  ",
       "DISPLAY CHANNEL(TO.B) DESCR\n", "DESCR"},
      {"connection name", Channel(qmgr, "TO.B"), 385, connection_name, connection_name,
       "DISPLAY CHANNEL(TO.B) CONNAME\n", "CONNAME"},
      {"MCA user", Channel(qmgr, "TO.B"), 398, repeat(e_acute, 7), repeat(e_acute, 6),
       "DISPLAY CHANNEL(TO.B) MCAUSER\n", "MCAUSER"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(row.component, nullptr);
    AnswerBox(ui::IDYES);
    EXPECT_EQ(Display(row.component, [&](Driver& d) {
                Enter(d, row.label, kEdit, row.typed);
                EXPECT_EQ(d.Text(kEdit), row.kept);
                d.Ok();
              }),
              1);
    const std::string shown = Play(row.display);
    // The editor was compared with its trailing blanks, but the script output shows the value
    // without them, so they are trimmed from the expected text here.
    EXPECT_NE(shown.find(std::string(row.keyword) + "(" + TrimRight(row.kept) + ")"), std::string::npos) << shown;
  }
  EXPECT_EQ(CountBoxes(1073), 0u);
}

// A number that is no number, or that no further digit brings within the
// range, is refused as it is typed: the message shows beside the field once
// (one beep) and OK is disabled, while the field keeps the focus and every
// key. An emptied field is refused only when Enter asks for OK.
TEST_F(AttrDialogTest, ANumberOutsideItsRangeIsRefusedWithItsLimits) {
  BuildWorld();
  CYKQueue* queue = Queue(Started("QMA"), "ORDERS");
  ASSERT_NE(queue, nullptr);
  // `keys` goes into an emptied field. `at_once` tells whether the message must appear while
  // typing, and `paste` puts the text in as one piece instead of key by key.
  struct Case {
    const char* keys;
    bool at_once;  // else when Enter asks for OK
    bool paste = false;
  };
  // The range is 0 to 640000. With 700000 the first five digits are still acceptable and the sixth
  // is refused. A minus sign is refused alone, since no negative number is in the range. The
  // pasted twenty digits also exceed a signed 64-bit integer, so the check must not depend on a
  // conversion that overflows.
  const std::vector<Case> cases = {{"700000", true}, {"-5", true},  {"-", true},
                                   {"abc", true},    {"12a", true}, {"", false},
                                   {"12345678901234567890", true, true}};
  const std::string message = ui::Application::Resources()->Format(1070, {"0", "640000"});
  EXPECT_EQ(Display(queue, [&](Driver& d) {
              for (const Case& c : cases) {
                SCOPED_TRACE(c.keys);
                ASSERT_TRUE(ChooseRow(d, 311));
                // The case before ended with a 5 in the field, so the message must be gone when
                // the next one starts. The first case starts from the stored 1000.
                EXPECT_FALSE(d.IsVisible(kRangeMessage));
                d.Clear(kNumber);
                // Called after the field is emptied, so that the beeps counted below belong to the
                // keys of this case.
                ClearRecords();
                if (c.paste) {
                  d.Paste(kNumber, c.keys);
                } else {
                  d.Type(kNumber, c.keys);
                  EXPECT_EQ(d.Text(kNumber), c.keys);
                }
                EXPECT_FALSE(d.IsEnabled(ui::IDOK));
                EXPECT_EQ(d.IsVisible(kRangeMessage), c.at_once);
                // An empty field may still become a number, so only OK is disabled and there is no
                // message. Enter asks for OK and brings the message, with the whole content of the
                // field selected so that the next key replaces it.
                if (!c.at_once) {
                  d.Key(kNumber, key::kReturn);
                  EXPECT_EQ(d.Selection(kNumber), std::make_pair(0, static_cast<int>(d.Text(kNumber).size())));
                }
                EXPECT_TRUE(d.IsVisible(kRangeMessage));
                EXPECT_EQ(d.Text(kRangeMessage), message);
                // One beep for the whole case, even for three wrong keys as in "abc". A beep for
                // each refused key would give 3 here.
                EXPECT_EQ(beeps().size(), 1u);
                EXPECT_TRUE(boxes().empty());
                EXPECT_EQ(d.window().FocusedItem(), kNumber);
                EXPECT_TRUE(d.window().IsOpen());
                // A number in the range again: the message goes.
                d.Clear(kNumber);
                d.Type(kNumber, "5");
                EXPECT_FALSE(d.IsVisible(kRangeMessage));
                EXPECT_TRUE(d.IsEnabled(ui::IDOK));
              }
              // The field holds 5 at the end instead of the stored 1000, so Cancel has a change to
              // ask about. Yes discards it.
              AnswerBox(ui::IDYES);
              d.Cancel();
            }),
            0);
  const std::string shown = Play("DISPLAY QUEUE(ORDERS) MAXDEPTH\n");
  EXPECT_NE(shown.find("MAXDEPTH(1000)"), std::string::npos) << shown;
}

TEST_F(AttrDialogTest, ANumberIsTypedUpToItsMinimumAndOnlyThenAccepted) {
  BuildWorld();
  CYKChannel* sender = Channel(Started("QMA"), "TO.B");
  ASSERT_NE(sender, nullptr);
  const std::string message = ui::Application::Resources()->Format(1070, {"100", "999999999"});
  EXPECT_EQ(Display(sender, [&](Driver& d) {
              // Sequence number wrap: 100 to 999999999. "50" is reported
              // when Enter asks for OK.
              Enter(d, 423, kNumber, "50");
              EXPECT_FALSE(d.IsVisible(kRangeMessage));
              EXPECT_FALSE(d.IsEnabled(ui::IDOK));
              d.Key(kNumber, key::kReturn);
              EXPECT_TRUE(d.IsVisible(kRangeMessage));
              EXPECT_EQ(d.Text(kRangeMessage), message);
              EXPECT_TRUE(d.window().IsOpen());
              d.Clear(kNumber);
              // The field goes through 1, 15 and 150. The first two are on their way to a valid
              // number and bring no message, and OK is enabled only with the third.
              for (const char* keys : {"1", "5"}) {
                d.Type(kNumber, keys);
                EXPECT_FALSE(d.IsVisible(kRangeMessage));
                EXPECT_FALSE(d.IsEnabled(ui::IDOK));
              }
              d.Type(kNumber, "0");
              EXPECT_TRUE(d.IsEnabled(ui::IDOK));
              // The refused Enter reported its error beside the field and opened no box, so the
              // question 226 will be the first one recorded.
              EXPECT_TRUE(boxes().empty());
              AnswerBox(ui::IDYES);
              d.Ok();
            }),
            1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].string_id, 226u);
  const std::string shown = Play("DISPLAY CHANNEL(TO.B) SEQWRAP\n");
  EXPECT_NE(shown.find("SEQWRAP(150)"), std::string::npos) << shown;
}

TEST_F(AttrDialogTest, AHeldArrowStepsByTheRangesStepsAndStopsAtItsEnds) {
  BuildWorld();
  CYKQueueManager* qmgr = Started("QMA");
  ASSERT_NE(qmgr, nullptr);
  EXPECT_EQ(Display(qmgr, [&](Driver& d) {
              ASSERT_TRUE(ChooseRow(d, 271));  // maximum handles: 0 to 999999999
              EXPECT_TRUE(d.IsVisible(kSpin));
              d.Clear(kNumber);
              d.Type(kNumber, "0");
              // The value carries over from one step to the next, and the step grows with the time
              // held: 0 + 1 = 1, then 1 + 5 = 6, then 6 + 51 = 57. The step down that follows
              // takes 5 away again and gives 52.
              const std::vector<std::pair<uint64_t, std::string>> steps = {{0, "1"}, {2000, "6"}, {4000, "57"}};
              for (const auto& [held, shown] : steps) {
                d.SpinHeld(kSpin, true, held);
                EXPECT_EQ(d.Text(kNumber), shown) << held;
              }
              d.SpinHeld(kSpin, false, 2000);
              EXPECT_EQ(d.Text(kNumber), "52");
              d.Clear(kNumber);
              // A step of 51 from here would pass the maximum, so the value stops at 999999999. A
              // further step stays there and does not wrap round to 0, and the end value itself is
              // accepted by OK.
              d.Type(kNumber, "999999990");
              d.SpinHeld(kSpin, true, 4000);
              EXPECT_EQ(d.Text(kNumber), "999999999");
              d.SpinHeld(kSpin, true, 0);
              EXPECT_EQ(d.Text(kNumber), "999999999");
              EXPECT_TRUE(d.IsEnabled(ui::IDOK));
              AnswerBox(ui::IDYES);
              d.Cancel();
            }),
            0);
  CYKQueue* queue = Queue(qmgr, "ORDERS");
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(Display(queue, [&](Driver& d) {
              ASSERT_TRUE(ChooseRow(d, 355));  // depth high limit: 0 to 100, at most 5 a step
              d.Clear(kNumber);
              d.Type(kNumber, "90");
              // The same hold that gave a step of 51 above gives 5 in this narrow range, so 90
              // becomes 95. From 99 the step would reach 104 and is cut to 100.
              d.SpinHeld(kSpin, true, 4000);
              EXPECT_EQ(d.Text(kNumber), "95");
              d.Clear(kNumber);
              d.Type(kNumber, "99");
              d.SpinHeld(kSpin, true, 4000);
              EXPECT_EQ(d.Text(kNumber), "100");
              d.SpinHeld(kSpin, true, 0);
              EXPECT_EQ(d.Text(kNumber), "100");
              AnswerBox(ui::IDYES);
              d.Cancel();
            }),
            0);
}

TEST_F(AttrDialogTest, QueueManagerChangesAreStoredButNotACodedCharacterSetThatIsNoNumber) {
  BuildWorld();
  CYKQueueManager* qmgr = Started("QMA");
  ASSERT_NE(qmgr, nullptr);
  ASSERT_EQ(qmgr->LoadYKAttributes(), 1);
  const int32_t ccsid = qmgr->CodedCharSetId;
  // The value must not be 0, so that a text which is no number, if it were stored as 0, would be
  // noticed.
  ASSERT_NE(ccsid, 0);
  AnswerBox(ui::IDYES);
  EXPECT_EQ(Display(qmgr, [&](Driver& d) {
              // The invalid text sits beside a valid change. The result is 1 because the handles
              // are written, while the coded character set keeps its old value.
              Enter(d, 269, kEdit, "12a");
              Enter(d, 271, kNumber, "300");
              d.Ok();
            }),
            1);
  EXPECT_EQ(qmgr->CodedCharSetId, ccsid);
  // A coded character set that is no number alone: nothing is written.
  AnswerBox(ui::IDYES);
  EXPECT_EQ(Display(qmgr, [&](Driver& d) {
              Enter(d, 269, kEdit, "-");
              d.Ok();
            }),
            0);
  // The question was asked in both dialogs, as the second also had a changed row. That dialog
  // still returns 0, because after the unusable text was left out nothing remained to write.
  EXPECT_EQ(CountBoxes(226), 2u);
  EXPECT_EQ(qmgr->CodedCharSetId, ccsid);
  // Set to 0 so that the 300 checked below must have been read from the queue manager.
  qmgr->MaxHandles = 0;
  ASSERT_EQ(qmgr->LoadYKAttributes(), 1);
  EXPECT_EQ(qmgr->MaxHandles, 300);
  EXPECT_EQ(qmgr->CodedCharSetId, ccsid);
}

TEST_F(AttrDialogTest, ASendersChangesKeepEveryOtherAttributeAndNoTraceShowsItsPassword) {
  BuildWorld();
  CYKChannel* sender = Channel(Started("QMA"), "TO.B");
  ASSERT_NE(sender, nullptr);
  // The complete definition is kept as text. It is the basis for the comparison at the end, which
  // would also show a loss in an attribute that this test does not name.
  const std::string before = Play("DISPLAY CHANNEL(TO.B) ALL\n");
  ASSERT_NE(before.find("BATCHSZ(50)"), std::string::npos) << before;
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  char points[16][20] = {};
  uint32_t handle = 0;
  KvrtTrcInit("ykpanel", points, 0xFFFF, 0, &handle);
  ASSERT_NE(handle, 0u);
  // The dialog traces through the host's handle. It is set just before the dialog opens and set
  // back to 0 before the handle is terminated, so nothing traces through a handle that has ended.
  host.trace_handle = handle;
  AnswerBox(ui::IDYES);
  EXPECT_EQ(Display(sender, [&](Driver& d) {
              EXPECT_EQ(d.Text(647), ui::Application::LoadString(207));
              ASSERT_TRUE(ChooseRow(d, 435));
              EXPECT_TRUE(d.IsVisible(kText));
              EXPECT_EQ(d.Text(kText), "************");
              Enter(d, 385, kEdit, "127.0.0.1(2001)");
              Enter(d, 391, kNumber, "25");
              d.Ok();
            }),
            1);
  host.trace_handle = 0;
  // This marker is written after all the dialog's records. The wait below looks for it, so that
  // the lines are not examined while the earlier records may still be on their way.
  KvrtTrcMsg("attribute test done", 1, 0, handle);
  KvrtTrcTerm("ykpanel", &handle);
  ASSERT_TRUE(collector.WaitForRecords([](const auto& records) {
    for (const auto& record : records) {
      if (yk::trace::testing::TextOf(record).find("attribute test done") != std::string::npos) return true;
    }
    return false;
  }));
  // Searching for what must not appear proves nothing on an empty trace. These two flags show that
  // the password row was traced, in its masked form, and that the trace reaches to the end of the
  // dialog.
  bool saw_row = false, saw_leaving = false;
  for (const std::string& line : collector.Lines()) {
    EXPECT_EQ(line.find("Xyzzy9"), std::string::npos) << line;
    saw_row = saw_row || line.find("dlgattr - attribute id 435, current value = '************'") != std::string::npos;
    saw_leaving = saw_leaving || line.find("dlgattr - leaving DisplayDialog, fAttrsChanged=1") != std::string::npos;
  }
  EXPECT_TRUE(saw_row);
  EXPECT_TRUE(saw_leaving);
  std::string after = Play("DISPLAY CHANNEL(TO.B) ALL\n");
  EXPECT_NE(after.find("CONNAME(127.0.0.1(2001))"), std::string::npos) << after;
  EXPECT_NE(after.find("BATCHSZ(25)"), std::string::npos) << after;
  std::string expected = before;
  // Replaces the first match and fails when there is none, so that a changed output format is
  // reported here and not as a puzzling difference in the final comparison.
  auto replace = [](std::string* text, const std::string& from, const std::string& to) {
    const size_t at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
  };
  replace(&expected, "CONNAME(127.0.0.1(1))", "CONNAME(127.0.0.1(2001))");
  replace(&expected, "BATCHSZ(50)", "BATCHSZ(25)");
  // The whole text is compared: besides the two replaced values, the definition must be the same
  // as before the dialog.
  EXPECT_EQ(after, expected);
}

TEST_F(AttrDialogTest, AChannelGroupKeepsEightChannelsAndNeedsAListenerOrAChannel) {
  BuildWorld();
  std::string script;
  // Nine channels are defined, one more than a group can hold.
  for (int i = 1; i <= 9; ++i)
    script += "DEFINE CHANNEL(S" + std::to_string(i) + ") CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(XQ) CONNAME('127.0.0.1(1)')\n";
  Play(script);
  ChannelGroupRecord record = config::testing::GroupRequest("G", "QMA");
  ASSERT_EQ(ZYKURegAddChannelGroup(0, &record), 0);
  uint16_t index = 0;
  // The index is looked up in advance because the stored record is read by index after the dialog
  // has closed.
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMA").c_str(), Field("G").c_str(), &index), 0);
  Started("QMA");
  CYKChannelGroup* group = Main().Model().FindChannelGroup(Field("QMA"), Field("G"));
  ASSERT_NE(group, nullptr);
  std::vector<std::string> listed;
  EXPECT_EQ(Display(group, [&](Driver& d) {
              // The group is refused before the question is asked: the one box is 1055, and the
              // dialog stays open so that the user can choose a channel.
              d.Ok();  // neither a listener nor a channel
              ASSERT_EQ(boxes().size(), 1u);
              EXPECT_EQ(boxes()[0].string_id, 1055u);
              EXPECT_EQ(beeps().size(), 1u);
              EXPECT_TRUE(d.window().IsOpen());
              ASSERT_TRUE(ChooseRow(d, 236));
              listed = d.Items(kChannels);
              // The nine channels defined above and TO.B, SVR.B and REQ.A make 12. RCV.A is the
              // receiver that is left out.
              ASSERT_EQ(listed.size(), 12u);  // every channel but the receiver
              // Ticks the nine entries at positions 3 to 11. Eight of them fill the group and the
              // ninth is refused with box 899. The Yes is queued only after this loop, so that it
              // goes to the question and not to that box.
              for (int i = 3; i < 12; ++i) d.ToggleItem(kChannels, i);
              AnswerBox(ui::IDYES);
              d.Ok();
            }),
            1);
  ASSERT_EQ(listed.size(), 12u);
  EXPECT_EQ(CountBoxes(899), 1u);
  ChannelGroupRecord stored{};
  ASSERT_EQ(ZYKURegGetChannelGroup(0, index, &stored), 0);
  ASSERT_EQ(stored.ChannelCount, 8u);
  // The slots are filled in the order of ticking: slot 0 holds entry 3 of the list and slot 7
  // holds entry 10. Entry 11 was the one refused.
  for (int slot = 0; slot < 8; ++slot)
    EXPECT_EQ(TrimRight(std::string(stored.Channels[slot], 20)), listed[3 + slot]) << slot;
  EXPECT_EQ(group->GetChannelCount(), 8);
}

// Adds connections and channel groups to the registry for the tests of those two kinds. The tests
// keep the record indexes so that they can compare the registry's record with the model's object
// after each dialog.
class ConnectionAttrTest : public AttrDialogTest {
 protected:
  // QMA and QMB (records only), each with a channel group "G"; CONN.A
  // (QMA, its G), CONN.B (QMB, starts automatically), CONN.P (QMA, no
  // group); a phone book with HOME.
  void SetUp() override {
    AttrDialogTest::SetUp();
    for (const char* name : {"QMA", "QMB"}) {
      QueueManagerRecord qmgr = config::testing::QMgrRequest(name);
      ASSERT_EQ(ZYKURegAddQueueManager(0, &qmgr), 0);
      ChannelGroupRecord group = config::testing::GroupRequest("G", name);
      ASSERT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
    }
    conn_a = config::testing::RegisterConnection("CONN.A", "QMA", "G");
    conn_b = config::testing::RegisterConnection("CONN.B", "QMB");
    conn_p = config::testing::RegisterConnection("CONN.P", "QMA");
    // The record is read, changed in one field and written back, because the update takes a whole
    // record and the other fields have to stay as registered.
    ConnectionRecord b = Record(conn_b);
    b.Autostart = 1;
    ASSERT_EQ(ZYKURegUpdateConnection(0, conn_b, &b), 0);
    const std::string data = os::RegistryKey::Open(os::kProductKey).QueryString("DataDir").value_or("");
    // The temporary stream is closed at the end of this statement, so the phone book is complete
    // on disk before a dialog looks for it.
    std::ofstream(data + "/phonebook") << "HOME\n";
  }
  // Reads from the registry each time and returns a copy. A record obtained before a dialog does
  // not show what that dialog wrote, so the tests read it again.
  static ConnectionRecord Record(uint16_t index) {
    ConnectionRecord record{};
    EXPECT_EQ(ZYKURegGetConnection(0, index, &record), 0);
    return record;
  }
  // Both queue managers have a group named G, so the name alone does not identify one. The index
  // does, and it is what a connection record stores.
  static uint16_t GroupIndex(const std::string& qmgr) {
    uint16_t index = 0;
    EXPECT_EQ(ZYKURegGetChannelGroupIndex(0, Field(qmgr).c_str(), Field("G").c_str(), &index), 0);
    return index;
  }
  CYKConnection* Connection(const std::string& name) { return Main().Model().FindConnection(Field(name)); }

  uint16_t conn_a = 0, conn_b = 0, conn_p = 0;
};

TEST_F(ConnectionAttrTest, AnotherQueueManagerDropsTheGroupAndItsOwnGroupOfThatNameIsTaken) {
  const std::string none = ui::Application::LoadString(225);
  EXPECT_EQ(Display(Connection("CONN.A"), [&](Driver& d) {
              ASSERT_TRUE(ChooseRow(d, 221));
              EXPECT_EQ(d.Text(kChoice), "G");
              ASSERT_TRUE(ChooseRow(d, 219));
              EXPECT_EQ(d.Items(kChoice), (std::vector<std::string>{"QMA", "QMB"}));
              d.ChooseText(kChoice, "QMB");
              // The note 556 appears as soon as the other queue manager is chosen and not at OK,
              // because the group of the old one can no longer apply. The group row already shows
              // the entry for none.
              ASSERT_EQ(boxes().size(), 1u);
              EXPECT_EQ(boxes()[0].string_id, 556u);
              ASSERT_TRUE(ChooseRow(d, 221));
              EXPECT_EQ(d.Text(kChoice), none);
              AnswerBox(ui::IDYES);
              d.Ok();
            }),
            1);
  ConnectionRecord record = Record(conn_a);
  EXPECT_EQ(TrimRight(std::string(record.QMgrName, 48)), "QMB");
  EXPECT_EQ(record.HasChannelGroup, 0u);
  EXPECT_EQ(record.ChannelGroupIndex, 0u);
  // The group "G" now offered is QMB's, not QMA's of the same name.
  AnswerBox(ui::IDYES);
  EXPECT_EQ(Display(Connection("CONN.A"), [&](Driver& d) {
              ASSERT_TRUE(ChooseRow(d, 221));
              EXPECT_EQ(d.Items(kChoice), (std::vector<std::string>{"G", none}));
              d.ChooseText(kChoice, "G");
              d.Ok();
            }),
            1);
  record = Record(conn_a);
  EXPECT_EQ(record.HasChannelGroup, 1u);
  EXPECT_EQ(record.ChannelGroupIndex, GroupIndex("QMB"));
  // The two indexes must differ, or the check before this one would also pass with QMA's group.
  EXPECT_NE(GroupIndex("QMB"), GroupIndex("QMA"));
  EXPECT_EQ(Connection("CONN.A")->GetChannelGroup()->GetOwningQueueManager()->GetTrimmedName(), "QMB");
}

TEST_F(ConnectionAttrTest, AutostartMovesFromTheOtherConnectionWithANote) {
  AnswerBox(ui::IDYES);
  EXPECT_EQ(Display(Connection("CONN.A"), [&](Driver& d) {
              ASSERT_TRUE(ChooseRow(d, 548));
              EXPECT_EQ(d.Text(kChoice), ui::Application::LoadString(242));
              d.ChooseText(kChoice, ui::Application::LoadString(240));
              d.Ok();
            }),
            1);
  // Only one connection can start automatically. SetUp gave that to CONN.B, so choosing it for
  // CONN.A brings the note once and has to clear the other record. The registry and the model are
  // both checked, since they could come to disagree.
  EXPECT_EQ(CountBoxes(555), 1u);
  EXPECT_EQ(Record(conn_a).Autostart, 1u);
  EXPECT_EQ(Record(conn_b).Autostart, 0u);
  EXPECT_EQ(Record(conn_p).Autostart, 0u);
  EXPECT_EQ(Connection("CONN.A")->GetAutostart(), 1);
  EXPECT_EQ(Connection("CONN.B")->GetAutostart(), 0);
  EXPECT_EQ(Main().Model().FindAutostartConnection(), Connection("CONN.A"));
}

// Another administrator deletes the connection or the channel group (as a
// definition file that replaces it does) while its dialog is open: the
// changes are said not to be saved, and are not reported written.
TEST_F(ConnectionAttrTest, ChangesToAConnectionOrGroupDeletedUnderneathAreSaidNotSaved) {
  struct Case {
    const char* what;
    CYKComponent* component;
    std::function<void(Driver&)> change;
    std::function<void()> underneath;
  };
  // Looked up before the cases run, as the name no longer leads to an index once the group has
  // been deleted.
  const uint16_t group_b = GroupIndex("QMB");
  const Case cases[] = {
      {"connection", Connection("CONN.P"), [](Driver& d) { Enter(d, 216, kEdit, "Changed meanwhile"); },
       [&] { ASSERT_EQ(ZYKURegDeleteConnection(0, conn_p, 1), 0); }},
      {"channel group", Main().Model().FindChannelGroup(Field("QMB"), Field("G")),
       [](Driver& d) {
         Enter(d, 231, kEdit, "Changed meanwhile");
         ASSERT_TRUE(ChooseRow(d, 233));  // the listener: a group needs it or a channel
         d.ChooseText(kChoice, ui::Application::LoadString(240));
       },
       [&] { ASSERT_EQ(ZYKURegDeleteChannelGroup(0, group_b, 1), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.component, nullptr);
    const size_t before = boxes().size();
    EXPECT_EQ(ChangeWhileUnderneath(c.component, c.change, c.underneath), 0);
    // The position of the warning is left open and only the last box is checked. The count guards
    // the access to back() and makes sure that a box was added by this case.
    ASSERT_GE(boxes().size(), before + 1);
    EXPECT_EQ(boxes().back().string_id, 1073u);
    EXPECT_EQ(boxes().back().inserts, std::vector<std::string>{c.component->GetTrimmedName()});
  }
  // Both names must still be unknown. A write that created the record anew would undo the other
  // administrator's deletion.
  uint16_t index = 0;
  EXPECT_NE(ZYKURegGetConnectionIndex(0, Field("CONN.P").c_str(), &index), 0);
  EXPECT_NE(ZYKURegGetChannelGroupIndex(0, Field("QMB").c_str(), Field("G").c_str(), &index), 0);
}

TEST_F(ConnectionAttrTest, APhoneEntryWithoutAGroupIsStoredWithANote) {
  AnswerBox(ui::IDYES);
  EXPECT_EQ(Display(Connection("CONN.P"), [&](Driver& d) {
              ASSERT_TRUE(ChooseRow(d, 552));
              EXPECT_EQ(d.Items(kPhones), (std::vector<std::string>{ui::Application::LoadString(225), "HOME"}));
              // Position 0 is the entry for none, which is selected while the connection has no
              // phone entry. HOME is therefore at position 1.
              EXPECT_EQ(d.CurSel(kPhones), 0);
              d.Choose(kPhones, 1);
              d.Ok();
            }),
            1);
  EXPECT_EQ(CountBoxes(554), 1u);
  EXPECT_EQ(CountBoxes(555), 0u);
  const ConnectionRecord record = Record(conn_p);
  EXPECT_EQ(record.HasPhoneEntry, 1u);
  EXPECT_EQ(TrimRight(std::string(record.PhoneEntryName)), "HOME");
  ASSERT_NE(Connection("CONN.P")->GetPhoneEntry(), nullptr);
  EXPECT_EQ(Connection("CONN.P")->GetPhoneEntry()->GetTrimmedName(), "HOME");
  // Opened again: the entry is the one chosen.
  EXPECT_EQ(Display(Connection("CONN.P"), [&](Driver& d) {
              ASSERT_TRUE(ChooseRow(d, 552));
              EXPECT_EQ(d.CurSel(kPhones), 1);
              d.Cancel();
            }),
            0);
  // Two other changes while the entry is still without a group: one note.
  AnswerBox(ui::IDYES);
  // Neither change touches the phone entry, but the stored combination still lacks a group, so the
  // note comes again. It comes once for the dialog and not once for each change, which takes the
  // total from 1 to 2.
  EXPECT_EQ(Display(Connection("CONN.P"), [&](Driver& d) {
              Enter(d, 216, kEdit, "Dialled");
              ASSERT_TRUE(ChooseRow(d, 550));
              d.ChooseText(kChoice, ui::Application::LoadString(240));
              d.Ok();
            }),
            1);
  EXPECT_EQ(CountBoxes(554), 2u);
  EXPECT_EQ(Record(conn_p).RunCommandServer, 1u);
}

TEST_F(AttrDialogTest, OnAHolderOnlyTheHolderChanges) {
  BuildWorld();
  CYKQueue* queue = Queue(Started("QMA"), "ORDERS");
  ASSERT_NE(queue, nullptr);
  // The queue is loaded first, because the holder below is filled by assignment and has to start
  // with the real values.
  queue->LoadYKAttributes();
  ASSERT_EQ(queue->MaxDepth, 1000);
  CYKQueue holder;
  holder = *queue;
  holder.SetName(Field("ORDERS"));
  holder.SetDescription("New orders");
  EXPECT_EQ(Display(
                &holder,
                [&](Driver& d) {
                  Enter(d, 311, kNumber, "3000");
                  d.Ok();
                },
                [](CDlgAttr& dialog) {
                  // With these switches the dialog works on the holder's own values and asks no
                  // question. OK then puts 3000 into the holder, while the queue of the same name
                  // in the queue manager keeps its 1000.
                  dialog.SetNoConfirm(1, 1);
                  dialog.SetAttributesLoaded(1);
                }),
            1);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(holder.MaxDepth, 3000);
  const std::string shown = Play("DISPLAY QUEUE(ORDERS) MAXDEPTH\n");
  EXPECT_NE(shown.find("MAXDEPTH(1000)"), std::string::npos) << shown;
  // Nothing changed: 0, and nothing asked on Cancel either.
  EXPECT_EQ(Display(
                &holder, [](Driver& d) { d.Ok(); },
                [](CDlgAttr& dialog) {
                  dialog.SetNoConfirm(1, 1);
                  dialog.SetAttributesLoaded(1);
                }),
            0);
}

}  // namespace
}  // namespace yk::panel::testing
