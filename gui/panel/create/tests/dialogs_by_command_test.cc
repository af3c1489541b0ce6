// The components page's menu commands open their dialogs in their modes.
#include "gui/panel/create/create_dialogs.h"
#include "gui/panel/create/tests/create_test_support.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

// Shares the CreateDialogTest fixture unchanged; the test walks a table of commands and lets the
// template id and caption identify the dialog that came up.
class DialogsByCommandTest : public CreateDialogTest {};

TEST_F(DialogsByCommandTest, EachCommandOpensItsDialogInItsMode) {
  ASSERT_TRUE(MakeQueueManager("QM1"));
  struct Row {
    uint32_t command;
    uint32_t template_id;
    std::string caption;
    bool asks_on_cancel;
  };
  const Row rows[] = {
      {850, 205, "Create Connection", true},     {851, 188, "Create Queue Manager", true},
      {852, 213, "Create Channel Group", true},  {853, 209, Message(864, {}), true},
      {854, 209, "Create Channel", true},        {855, 241, "Delete Connections", false},
      {856, 241, Message(867, {}), false},       {857, 239, Message(866, {}), false},
      {858, 239, Message(865, {}), false},       {859, 239, "Delete Channels", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // Closing a create dialog asks a question inside the modal loop, so its answer is queued
    // before the dialog runs. The delete dialogs close without asking.
    if (row.asks_on_cancel) AnswerBox(ui::IDYES);
    WhenModal(row.template_id, [&](Driver& d) {
      EXPECT_EQ(d.window().GetWindowText(), row.caption);
      d.Close();
    });
    EXPECT_EQ(RunCreateOrDeleteDialog(row.command, nullptr, &Main()), ui::IDCANCEL);
  }
  // 849 lies just below the first command in the table: -1 means no dialog, unlike IDCANCEL from
  // one opened and closed.
  EXPECT_EQ(RunCreateOrDeleteDialog(849, nullptr, &Main()), -1);
}

}  // namespace
}  // namespace yk::panel::testing
