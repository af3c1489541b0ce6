// What the server-connection tests share: records for the requests a test
// peer sends as a remote client, the client's start, and a fixture base that
// runs the real listener for QM1 and sets a channel's heartbeat.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cmd/remote/tests/listener_test_support.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/channel_peer.h"
#include "yk/ykapi.h"

namespace yk::mca::testing {

inline YKOD QueueDescriptor(const char* queue) {
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, yk::testing::Field48(queue).data(), 48);
  return od;
}

inline YKPMO PutOptions(uint32_t options) {
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = options;
  return pmo;
}

inline YKGMO GetOptions(uint32_t options, int32_t wait = 0) {
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = options;
  gmo.waitInterval = wait;
  return gmo;
}

// The data of a get reply: behind the header, both records and the length.
inline yk::testing::Bytes ReplyData(const yk::testing::PeerReply& reply) {
  const size_t at = sizeof(rfpQueueInterfaceHeader) + sizeof(YKMD) + sizeof(YKGMO) + 4;
  return reply.bytes.size() > at ? yk::testing::Bytes(reply.bytes.begin() + at, reply.bytes.end())
                                 : yk::testing::Bytes{};
}

// Negotiates as a client of `channel` and sends the user id; with
// `connect`, also connects to QM1. False when any step fails.
inline bool StartClient(yk::testing::ChannelPeer* peer, uint16_t port, const std::string& channel,
                        bool connect = true) {
  if (!peer->Connect(port) || !peer->NegotiateClient(channel) || !peer->SendUserId("fred", "secret")) return false;
  if (!connect) return true;
  std::optional<yk::testing::PeerReply> reply =
      peer->Call(peer->Request(rfpTST_YKCONN, yk::testing::ConnectBody("QM1")));
  return reply && reply->completion == YKCC_OK;
}

class ServerConnectionFixture : public AgentTest {
 protected:
  // Starts yklistener for QM1 and waits for its port.
  void StartListener() {
    listener_ = yk::testing::Child::StartProgram("yklistener", {"-t", "TCP", "-p", "0", "-m", "QM1"});
    ASSERT_TRUE(yk::testing::WaitUntil([&] {
      port_ = listener_.running() ? yk::remote::testing::ListeningPort(listener_.pid()) : 0;
      return port_ != 0;
    }));
  }

  // The caller form has no heartbeat interval: it is set in the stored
  // definition.
  void SetHeartbeat(const std::string& channel, uint32_t seconds) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    rrxChannelDefHandle* handle = nullptr;
    ASSERT_EQ(rrxOpenChannelDef(2, "QM1", nullptr, &handle, &work), 0u);
    std::vector<uint8_t> record(8192);
    uint16_t length = static_cast<uint16_t>(record.size());
    ASSERT_EQ(rrxReadChannelDef(handle, Name20(channel).c_str(), 0, &length, record.data(), &work), 0u);
    reinterpret_cast<rrxStoredChannelDef*>(record.data())->Def.HeartbeatInterval = seconds;
    EXPECT_EQ(rrxWriteChannelDef(handle, record.data(), &work), 0u);
    rrxCloseChannelDef(handle, &work);
  }

  yk::testing::Child listener_;
  uint16_t port_ = 0;
};

}  // namespace yk::mca::testing
