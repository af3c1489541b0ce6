// Test support for ykpanel's pages: each test in a fresh installation with
// a real ykdaemon, the stand-in main dialog, the pages hosted in a property
// sheet of the test, the toolkit offscreen; programs of the build (ykrun,
// ykscript) and a test child that puts PCF requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/panel/core/testing/fake_panel_main.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "gui/ui/testing/ykuitesting.h"
#include "testing/yk_testing.h"
#include "yk/ykqi.h"

namespace yk::panel::testing {

// One line of a log or results tree: its text, item data and image.
struct TreeLine {
  std::string text;
  uint64_t data = 0;
  int image = -1;
};
std::vector<TreeLine> TreeLines(const ui::Window& window, uint32_t tree_id);

// What the "pcfrequest" child reports by its exit code.
enum RequestOutcome {
  kAnswered = 0,        // the closing response has completion code 0
  kNoReply = 1,         // nothing within the wait
  kAnsweredTruncated = 2,  // a response carried reason 3048
  kAnsweredOther = 3,   // answered otherwise
  kPutOnly = 4,         // put, not waited for
};

class PagesTest : public ui::testing::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates and starts QM1 (ykrun), registers connection C1 for it and
  // starts that through the stand-in main dialog, which becomes main_.
  // False (after a test failure) when that cannot be done.
  bool StartConnection();
  // The stand-in main dialog without a started connection.
  void MakeMain();

  // Plays `text` with ykscript against the running queue manager while the
  // GUI's events run; its exit code.
  int Play(const std::string& text);
  // Starts the request child: a Create Queue request for `queue` (padded to
  // `length` bytes when larger) with reply-to queue `reply_to`, waiting
  // `wait_ms` for the response (0: put only). It defines the command queue
  // when there is none yet.
  yk::testing::Child PutRequest(const std::string& queue, int wait_ms, const std::string& reply_to = "PAGE.REPLY",
                                int length = 0);
  // Runs the GUI's events until the child ended (at most 60 s); its exit code.
  int WaitChild(yk::testing::Child& child);

  // The queue's current depth and maximum depth on the GUI thread's
  // connection; -1 when it cannot be inquired.
  int32_t Inquire(const std::string& queue, int32_t selector);
  bool QueueExists(const std::string& queue) { return Inquire(queue, 3) >= 0; }

  std::string QMgrDirectory();

  // The program's host as the model and the pages see it (installed for
  // every test; a test sets its trace handle to trace).
  FakeModelHost host_;
  std::unique_ptr<FakePanelMain> main_;
  YKHCONN hconn_ = 0;
};

}  // namespace yk::panel::testing
