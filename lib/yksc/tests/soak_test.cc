// Four client processes send mixed requests to the hosted command server
// at once: every answerable request gets its one closing response with its
// codes, the rest get none, and afterwards the host holds the descriptors
// it held before and its heap has stopped growing.
#include <cstdio>
#include <cstring>
#include <random>

#include "lib/yksc/tests/cmdsrv_test_support.h"

namespace yk::cmdsrv::testing {
namespace {

constexpr int kClients = 4;
constexpr int kRequestsPerClient = 500;

enum class Kind { Ping, InquireQMgr, CreateOwnQueue, DeleteOwnQueue, InquireNames, Malformed, Unknown, NoReplyTo };

// The requests of client `index` in window `window`, the same in every
// process.
std::vector<Kind> Plan(int window, int index) {
  std::mt19937 random(1000 + 10 * window + index);
  std::vector<Kind> plan;
  for (int i = 0; i < kRequestsPerClient; ++i) plan.push_back(static_cast<Kind>(random() % 8));
  return plan;
}

int Answerable(const std::vector<Kind>& plan) {
  int answered = 0;
  for (Kind kind : plan) answered += kind != Kind::NoReplyTo;
  return answered;
}

std::string ReplyQueue(int index) { return "CLIENT.REPLY." + std::to_string(index); }

// Sends the client's plan; 0 when every request was answered as expected.
// The client's own queue is gone again at the end.
int RunClient(int window, int index) {
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return 2;
  CommandClient client(hconn);
  const std::string own = "SOAK." + std::to_string(index);
  bool exists = false;
  int n = 0;
  for (Kind kind : Plan(window, index)) {
    ++n;
    RequestOptions options;
    options.replyToQ = ReplyQueue(index);
    int32_t command = 40;
    PcfRequest request(command);
    std::vector<Expected> expected = {{0, 0, 1, {}, false}};
    switch (kind) {
      case Kind::Ping:
        break;
      case Kind::InquireQMgr:
        command = 2;
        request = PcfRequest(command);
        request.IntList(1001, {2015});
        break;
      case Kind::CreateOwnQueue:
        command = 11;
        request = PcfRequest(command);
        request.String(2016, own).Integer(20, 1);
        if (exists) expected = {{2, 4001, 0}, {2, 3008, 1}};
        exists = true;
        break;
      case Kind::DeleteOwnQueue:
        command = 12;
        request = PcfRequest(command);
        request.String(2016, own);
        if (!exists) expected = {{2, 2085, 0}, {2, 3008, 1}};
        exists = false;
        break;
      case Kind::InquireNames:
        command = 18;
        request = PcfRequest(command);
        request.String(2016, "SOAK.*");
        break;
      case Kind::Malformed:
        command = 9;
        request = PcfRequest(command);
        request.Raw({4, 0, 0, 0, 0, 0, 0, 0, 0xD0, 7, 0, 0, 0, 0, 0, 0});
        expected = {{2, 3016, 0}, {2, 3008, 1}};
        break;
      case Kind::Unknown:
        command = 3;
        request = PcfRequest(command);
        expected = {{2, 3007, 0, {{1021, 3}}}, {2, 3008, 1}};
        break;
      case Kind::NoReplyTo:
        options.replyToQ = "NO.SUCH.QUEUE";
        expected.clear();
        break;
    }
    const YKMD put = client.Put(request.Bytes(), options);
    const auto notice = client.WaitNotice(put.msgId);
    const auto responses = client.TakeResponses(put.msgId, ReplyQueue(index));
    ExpectExchange(responses, command, expected);
    if (kind == Kind::NoReplyTo && (!notice || notice->errorNumber != 3708)) ADD_FAILURE() << "no 3708";
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "client %d request %d (kind %d) not answered as expected\n", index, n,
                   static_cast<int>(kind));
      return 1;
    }
  }
  RequestOptions options;
  options.replyToQ = ReplyQueue(index);
  if (exists && client.Exchange(PcfRequest(12).String(2016, own).Bytes(), options).size() != 1) return 4;
  // Nothing came twice.
  if (!client.Drain(ReplyQueue(index)).empty()) return 3;
  YKDISC(&hconn, &cc, &rc);
  return 0;
}

// argv[1]: the window, argv[2]: the client's index.
YK_CHILD_ROLE(cmdclient) { return argc > 2 ? RunClient(std::atoi(argv[1]), std::atoi(argv[2])) : 5; }

class SoakTest : public CommandServerTest {
 protected:
  // A round of each kind from this process; the host's notice after it.
  HostNotice Round() {
    CommandClient client(hconn_);
    HostNotice notice;
    client.Exchange(PcfRequest(40).Bytes(), {}, &notice);
    client.Exchange(PcfRequest(2).IntList(1001, {2015}).Bytes(), {}, &notice);
    client.Exchange(PcfRequest(18).String(2016, "*").Bytes(), {}, &notice);
    client.Exchange(PcfRequest(11).String(2016, "ROUND.Q").Integer(20, 1).Bytes(), {}, &notice);
    client.Exchange(PcfRequest(13).String(2016, "ROUND.*").Bytes(), {}, &notice);
    client.Exchange(PcfRequest(12).String(2016, "ROUND.Q").Bytes(), {}, &notice);
    client.Exchange(PcfRequest(3).Bytes(), {}, &notice);
    RequestOptions lost;
    lost.replyToQ = "NO.SUCH.QUEUE";
    const YKMD put = client.Put(PcfRequest(40).Bytes(), lost);
    if (auto last = client.WaitNotice(put.msgId)) notice = *last;
    return notice;
  }


  // Runs the four clients of `window` at once; the requests they had
  // answered.
  int RunClients(int window) {
    std::vector<yk::testing::Child> clients;
    for (int i = 0; i < kClients; ++i)
      clients.push_back(yk::testing::Child::StartRole("cmdclient", {std::to_string(window), std::to_string(i)}));
    int answered = 0;
    for (int i = 0; i < kClients; ++i) {
      EXPECT_EQ(clients[i].Wait(std::chrono::minutes(5)), 0) << "window " << window << ", client " << i;
      answered += Answerable(Plan(window, i));
    }
    return answered;
  }
};

TEST_F(SoakTest, FourClientsMixedRequests) {
  for (int i = 0; i < kClients; ++i) ASSERT_TRUE(DefineLocalQueue(hconn_, ReplyQueue(i)));
  Round();  // the host's first use of everything
  const HostNotice before = Round();

  // Heap in use as the allocator counts it moves with the freed blocks it
  // keeps for reuse, mostly in the first window. The second, as long, must
  // grow it by less than two bytes a request: a leak on even one kind of
  // request (an eighth of them) would leave at least 32 bytes each.
  int answered = RunClients(0);
  const HostNotice first = Round();
  answered += RunClients(1);
  const HostNotice second = Round();
  EXPECT_EQ(first.descriptors, before.descriptors);
  EXPECT_EQ(second.descriptors, before.descriptors);
  EXPECT_LT(static_cast<int64_t>(second.heapInUse) - static_cast<int64_t>(first.heapInUse),
            2 * kClients * kRequestsPerClient)
      << "heap in use: " << before.heapInUse << " at the start, " << first.heapInUse << " after the first window";
  // Every answered request opened its reply-to queue: far more opens than
  // one connection may hold handles at a time.
  EXPECT_GT(answered, yk::qmsetup::kMaxHandles);
  CommandClient client(hconn_);
  const auto names = client.Exchange(PcfRequest(18).String(2016, "CLIENT.*").Bytes());
  ExpectExchange(names, 18, {{0, 0, 1, {}, false}});
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].parameters.at(0).strings.size(), static_cast<size_t>(kClients));
}

}  // namespace
}  // namespace yk::cmdsrv::testing
