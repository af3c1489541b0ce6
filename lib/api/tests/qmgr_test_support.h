// Test support for the daemon and the application library: an installation
// with a registered queue manager and a real ykdaemon serving it.
//
// QMgrTest (a fixture on top of InstallationTest) writes the configuration
// library's registry records for a queue manager, starts build/bin/ykdaemon
// in the test's own YKHOME, waits until it listens, and in TearDown stops
// it (lpiStopQM) or kills it, so nothing outlives a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "testing/yk_testing.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"

namespace yk::testing {

// A hand-made record for the readers' tests, in any slot (the
// configuration library never writes slot 0 or a record without its
// folder): writes "QueueManager_<slot>", raises "LastQueueManagerIndex" to
// `slot` and, when `active`, sets "ActiveQueueManager". Without a
// `directory`, QMGRS/<name>/ is made under the installation; a given one is
// written as it is and not made. Returns the directory; a write that fails
// fails the test.
std::string RegisterQueueManager(const std::string& name, uint32_t slot, bool active = true,
                                 uint32_t delete_mark = 0, const std::string& directory = "");

// A 48-character blank-padded name field.
using yk::qmsetup::Name48;

// The status buffer of the current installation (opened on first use).
CommBuffer& Comm();

// Ends the calling thread's connection, whatever variable a test kept its
// handle in: one left open would meet the next test on this thread as a
// broken connection once its daemon is gone.
void EndThreadConnection();

// Closes what the process opened of the current installation and keeps
// for its life: the message-data slot table, the status buffer, the
// common services and the trace mailbox. A test that used them calls it as
// it ends (after any collector of its own has stopped), so that the next
// test's installation opens its own, as a new process would.
void CloseInstallationViews();

class QMgrTest : public InstallationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts ykdaemon with `name` and waits until it has set DaemonActive.
  // False when it did not within 10 s.
  bool StartDaemon(const std::string& name = "QM1");
  // Registers through the configuration library (active), starts the
  // daemon, creates and starts the queue manager. False (after a test failure) when that cannot be done.
  bool StartQueueManager(const std::string& name = "QM1");
  // lpiStopQM and a wait for the daemon's exit; true when it exited.
  bool StopQueueManager();

  // Opens `queue` on the calling thread's connection `hconn` for `options`.
  static YKHOBJ OpenQueue(YKHCONN hconn, const std::string& queue, int32_t options);
  // The descriptors of the messages on `queue`, in queue order, by browsing.
  static std::vector<YKMD> BrowseDescriptors(YKHCONN hconn, const std::string& queue);
  // Defines a local queue with every attribute given (lpiSPIDefine,
  // replace). False (after a test failure) when that cannot be done.
  bool DefineLocalQueue(YKHCONN hconn, const std::string& queue);
  // Starts the queue manager, connects the calling thread and defines the
  // local queue `queue`: the connection, or 0 (after a test failure).
  YKHCONN StartWithLocalQueue(const std::string& queue);

  Child daemon_;
  // Variables ("NAME=value") that StartDaemon adds to the daemon's
  // environment; set them before the daemon starts.
  std::vector<std::string> daemon_environment_;
  std::string qmgr_ = "QM1";
};

}  // namespace yk::testing
