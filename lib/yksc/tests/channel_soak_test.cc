// Four client processes send channel requests to the hosted command server
// at once (definitions created, changed, inquired and deleted, names and
// status inquired): each is answered with one closing response and its
// codes, and afterwards the host holds the descriptors and memory mappings
// it held before, so no definition file, status-table attachment or work
// area outlives its command.
#include <cstdio>
#include <random>

#include "lib/yksc/cmdsrv_internal.h"
#include "lib/yksc/tests/cmdsrv_test_support.h"

namespace yk::cmdsrv::testing {
namespace {

constexpr int kClients = 4;
constexpr int kRequestsPerClient = 500;

enum class Kind { Create, Change, Delete, Inquire, InquireNames, Status, Count };

std::string ReplyQueue(int index) { return "CHL.REPLY." + std::to_string(index); }

// Sends the client's requests; 0 when every one was answered as expected.
int RunClient(int index) {
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return 2;
  CommandClient client(hconn);
  std::mt19937 random(3000 + index);
  const std::string own = "SK" + std::to_string(index);
  bool exists = false;
  RequestOptions options;
  options.replyToQ = ReplyQueue(index);
  for (int n = 0; n < kRequestsPerClient; ++n) {
    const auto kind = static_cast<Kind>(random() % static_cast<int>(Kind::Count));
    PcfRequest request(23);
    std::vector<Expected> expected = {{0, 0, 1, {}, false}};
    switch (kind) {
      case Kind::Create:
        request.String(3501, own).Integer(1511, 1).String(3505, "XMIT.Q").String(3506, "partner(1414)");
        if (exists) expected = {{2, 4042, 0}, {2, 3008, 1}};
        exists = true;
        break;
      case Kind::Change:
        request = PcfRequest(21);
        request.String(3501, own).Integer(1511, 1).Integer(1502, 1 + n % 9999);
        if (!exists) expected = {{2, 4032, 0}, {2, 3008, 1}};
        break;
      case Kind::Delete:
        request = PcfRequest(24);
        request.String(3501, own);
        if (!exists) expected = {{2, 4032, 0}, {2, 3008, 1}};
        exists = false;
        break;
      case Kind::Inquire:
        request = PcfRequest(25);
        request.String(3501, own).IntList(1015, {1502});
        if (!exists) expected = {{2, 4032, 0}, {2, 3008, 1}};
        break;
      case Kind::InquireNames:
        request = PcfRequest(20);
        request.String(3501, "SK*");
        break;
      default:  // no channel has run: no status
        request = PcfRequest(42);
        request.String(3501, "SK*");
        expected = {{2, 3065, 0}, {2, 3008, 1}};
        break;
    }
    const auto responses = client.Exchange(request.Bytes(), options);
    ExpectExchange(responses, ReadWord(request.Bytes().data() + offsetof(YKCFH, command)), expected);
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "client %d request %d (kind %d) not answered as expected\n", index, n,
                   static_cast<int>(kind));
      return 1;
    }
  }
  if (exists && client.Exchange(PcfRequest(24).String(3501, own).Bytes(), options).size() != 1) return 4;
  if (!client.Drain(ReplyQueue(index)).empty()) return 3;
  YKDISC(&hconn, &cc, &rc);
  return 0;
}

// argv[1]: the client's index.
YK_CHILD_ROLE(chlclient) { return argc > 1 ? RunClient(std::atoi(argv[1])) : 5; }

using ChannelSoakTest = CommandServerTest;

TEST_F(ChannelSoakTest, FourClientsOfChannelRequests) {
  for (int i = 0; i < kClients; ++i) ASSERT_TRUE(DefineLocalQueue(hconn_, ReplyQueue(i)));
  // A delete removes the channel's saved status too, from the sync store.
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindLocal, "SYSTEM.CHANNEL.SYNCQ"), 0);
  CommandClient client(hconn_);
  HostNotice before;
  ExpectExchange(client.Exchange(PcfRequest(23).String(3501, "SYSTEM.DEF.SENDER").Integer(1511, 1).Bytes()), 23,
                 {{0, 0, 1, {}, false}});
  // The host's first use of every kind of request; the saved-status
  // inquiry makes the status table, which the others then attach to.
  client.Exchange(PcfRequest(42).String(3501, "*").Integer(1523, 1012).Bytes());
  client.Exchange(PcfRequest(20).String(3501, "*").Bytes());
  client.Exchange(PcfRequest(25).String(3501, "SYSTEM.DEF.SENDER").Bytes());
  client.Exchange(PcfRequest(42).String(3501, "*").Bytes());
  client.Exchange(PcfRequest(24).String(3501, "NONE").Bytes(), {}, &before);

  std::vector<yk::testing::Child> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(yk::testing::Child::StartRole("chlclient", {std::to_string(i)}));
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(clients[i].Wait(std::chrono::minutes(5)), 0) << "client " << i;

  HostNotice after;
  client.Exchange(PcfRequest(24).String(3501, "NONE").Bytes(), {}, &after);
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.mappings, before.mappings);
  const auto names = client.Exchange(PcfRequest(20).String(3501, "*").Bytes());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].parameters.at(0).strings, std::vector<std::string>{"SYSTEM.DEF.SENDER   "});
}

}  // namespace
}  // namespace yk::cmdsrv::testing
