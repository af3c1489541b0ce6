// Two installations for the model's tests on loopback TCP: A is the test's
// own, B a peer inside it (cmd/servers/tests/peer_installation.h). B's side
// is set up by the real programs and by B's own model in a child role of
// the test program (partner_support.cc, linked into the program itself).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cmd/servers/tests/peer_installation.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/tests/model_test_support.h"

namespace yk::panel::testing {

// The model's queue manager of the registered record `name`.
std::unique_ptr<CYKQueueManager> ModelOf(const std::string& name);
// ModelOf, started (it runs already) with its channels loaded.
std::unique_ptr<CYKQueueManager> StartedModel(const std::string& name);
// A loopback port nobody listens on at the moment of the call.
uint16_t FreePort();
// Puts `count` persistent messages on `queue` from a thread of its own and
// commits; the reason of the first failure, 0 when all went.
int32_t PutPersistent(const std::string& queue, int count);
// The number of handles open for input on `queue` of the running queue
// manager; -1 when it cannot be inquired.
int32_t InputHandles(const std::string& queue);

class GroupTest : public ModelTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // B with QMB, TARGET and the receiver A.TO.B, its model's group started
  // with the listener on a free port of its qm.ini; the port (0 after a
  // test failure).
  uint16_t StartPartner();
  // A with QMA, the transmission queue QMB, the remote queue TO.B, the
  // sender A.TO.B to `port` (with `sender_extra` attributes) and the
  // receiver B.TO.A.
  void DefineA(uint16_t port, const std::string& sender_extra = "");

  std::unique_ptr<yk::testing::PeerInstallation> peer_;
};

}  // namespace yk::panel::testing
