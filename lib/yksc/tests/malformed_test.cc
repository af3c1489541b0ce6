// Malformed requests handed to pcmProcessMessage in this process, each at
// the very end of a buffer before a page that cannot be read: every one is
// answered with its reason and exactly one response with control 1, and
// nothing past the request is touched.
#include <cstring>
#include <random>

#include "lib/yksc/tests/cmdsrv_test_support.h"

namespace yk::cmdsrv::testing {
namespace {

// Command numbers for the rows and the seed requests; a few commands used once further down appear
// there as bare numbers.
constexpr int32_t kInquireQMgr = 2;
constexpr int32_t kClearQ = 9;
constexpr int32_t kCreateQ = 11;
constexpr int32_t kDeleteQ = 12;
constexpr int32_t kInquireQ = 13;
constexpr int32_t kChangeQMgr = 1;
constexpr int32_t kPing = 40;
constexpr int32_t kInquireChannelStatus = 42;

// Lays out 32-bit words in native byte order, four bytes each, for structures that contradict
// themselves: Words({4, 0, 2016, 0}) is 16 bytes claiming a length of 0.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.begin(), bytes.size());
  return bytes;
}

using MalformedTest = InProcessTest;

// After each malformed request a plain ping goes through the same process and must succeed, which
// shows that the bad request did not spoil the state for the next one.
TEST_F(MalformedTest, EachIsAnsweredWithItsReason) {
  // Without the guarded memory the requests would have no place to stand, so the test ends here if
  // it could not be set up.
  ASSERT_NE(guarded_.data(), nullptr);
  client_ = CommandClient(hconn_);
  struct Row {
    const char* name;
    std::vector<uint8_t> request;
    int32_t command;
    std::vector<Expected> expected;
  };
  // The answer when the structures do not fit the bytes. No parameter is named, unlike the rows
  // where a particular parameter is at fault and its id comes back under 1012.
  const std::vector<Expected> endsWith3016 = {{2, 3016, 0}, {2, 3008, 1}};
  // Raw structures start with type (3 integer, 4 string, 5 integer list), length and id. A string
  // goes on with character set, text length and text: {4, 24, 2016, 0, 48, ...} has room for 4
  // bytes of text but claims 48. A list goes on with count and values: {5, 20, 1001, 2, 2015}
  // claims two and holds one. The count 0x40000001 times 4 wraps to 4 in 32 bits, so it must be
  // refused before it is multiplied.
  const std::vector<Row> rows = {
      {"structure length 0", PcfRequest(kClearQ).Raw(Words({4, 0, 2016, 0})).Bytes(), kClearQ, endsWith3016},
      {"structure length 12", PcfRequest(kClearQ).Raw(Words({4, 12, 2016, 0})).Bytes(), kClearQ, endsWith3016},
      {"negative structure length", PcfRequest(kClearQ).Raw(Words({3, -16, 2016, 0})).Bytes(), kClearQ, endsWith3016},
      {"structure past the end", PcfRequest(kClearQ).Raw(Words({4, 64, 2016, 0, 4})).Bytes(), kClearQ, endsWith3016},
      {"shorter than a parameter", PcfRequest(kClearQ).Raw(Words({4, 20})).Bytes(), kClearQ, endsWith3016},
      {"string longer than its structure", PcfRequest(kClearQ).Raw(Words({4, 24, 2016, 0, 48, 0x41414141})).Bytes(),
       kClearQ, {{2, 3010, 0, {{1012, 2016}}}, {2, 3008, 1}}},
      {"string structure without its length", PcfRequest(kClearQ).Raw(Words({4, 16, 2016, 0})).Bytes(), kClearQ,
       {{2, 3010, 0, {{1012, 2016}}}, {2, 3008, 1}}},
      {"empty string", PcfRequest(kClearQ).String(2016, "").Bytes(), kClearQ,
       {{2, 3011, 0, {{1012, 2016}}}, {2, 3008, 1}}},
      {"string over its maximum", PcfRequest(kClearQ).String(2016, std::string(49, 'Q')).Bytes(), kClearQ,
       {{2, 3011, 0, {{1012, 2016}}}, {2, 3008, 1}}},
      {"integer of length 20",
       PcfRequest(kDeleteQ).String(2016, "Q.GONE").Raw(Words({3, 20, 20, 1, 0})).Bytes(), kDeleteQ,
       {{2, 3009, 0, {{1012, 20}}}, {2, 3008, 1}}},
      {"a name as an integer", PcfRequest(kClearQ).Integer(2016, 1).Bytes(), kClearQ,
       {{2, 3014, 0, {{1012, 2016}}}, {2, 3008, 1}}},
      {"a description as an integer", PcfRequest(kCreateQ).String(2016, "Q.INT").Integer(20, 1).Integer(2013, 7).Bytes(),
       kCreateQ, {{2, 3014, 0, {{1012, 2013}}}, {2, 3008, 1}}},
      {"a transmission queue as an integer",
       PcfRequest(kInquireChannelStatus).String(3501, "*").Integer(3505, 1011).Integer(1523, 999).Bytes(),
       kInquireChannelStatus, {{2, 3014, 0, {{1012, 3505}}}, {2, 3008, 1}}},
      {"type 7", PcfRequest(kChangeQMgr).Raw(Words({7, 16, 99, 0})).Bytes(), kChangeQMgr,
       {{2, 3013, 0, {{1012, 99}}}, {2, 3008, 1}}},
      {"list count -1", PcfRequest(kInquireQMgr).Raw(Words({5, 16, 1001, -1})).Bytes(), kInquireQMgr,
       {{2, 3027, 0, {{1012, 1001}}}, {2, 3008, 1}}},
      {"list count 0x40000001", PcfRequest(kInquireQMgr).Raw(Words({5, 16, 1001, 0x40000001})).Bytes(),
       kInquireQMgr, {{2, 3027, 0, {{1012, 1001}}}, {2, 3008, 1}}},
      {"100000 repeats", PcfRequest(kInquireQMgr).IntList(1001, std::vector<int32_t>(100000, 2015)).Bytes(),
       kInquireQMgr, {{2, 3027, 0, {{1012, 1001}}}, {2, 3008, 1}}},
      {"list longer than its structure", PcfRequest(kInquireQMgr).Raw(Words({5, 20, 1001, 2, 2015})).Bytes(),
       kInquireQMgr, {{2, 3028, 0, {{1012, 1001}}}, {2, 3008, 1}}},
      {"list value 0", PcfRequest(kInquireQMgr).IntList(1001, {0, 2015}).Bytes(), kInquireQMgr,
       {{2, 2067, 0, {{1014, 0}}}, {2, 3008, 1}}},
      {"list of another id", PcfRequest(kInquireQ).String(2016, "*").Integer(20, 1).IntList(1001, {3}).Bytes(),
       kInquireQ, {{2, 3047, 0, {{1012, 1001}}}, {2, 3008, 1}}},
      {"parameter count 0x7FFFFFFF", PcfRequest(kCreateQ).String(2016, "Q.MANY").Header(32, 0x7FFFFFFF).Bytes(),
       kCreateQ, {{2, 3020, 0}, {2, 3008, 1}}},
      {"parameter count above the bytes", PcfRequest(kCreateQ).String(2016, "Q.MANY").Integer(20, 1).Header(32, 5).Bytes(),
       kCreateQ, endsWith3016},
      {"bytes left over", PcfRequest(kClearQ).String(2016, "TEST.REPLY").Raw(Words({3, 16, 20, 1}), false).Bytes(),
       kClearQ, endsWith3016},
      {"ping with bytes", PcfRequest(kPing).Raw(Words({0, 0}), false).Bytes(), kPing, endsWith3016},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectExchange(Process(row.request), row.command, row.expected);
    // Run on every pass, so a failure here points at the row just named by the trace.
    ExpectExchange(Process(PcfRequest(kPing).Bytes()), kPing, {{0, 0, 1}});
  }
}

// Every response of one request: numbered from 1, and one with control 1,
// the last.
void ExpectOneClosing(const std::vector<PcfResponse>& responses) {
  // An empty vector would slip through the loop unchecked, so getting no answer has to fail here.
  ASSERT_FALSE(responses.empty());
  for (size_t i = 0; i < responses.size(); ++i) {
    EXPECT_EQ(responses[i].problem, "");
    EXPECT_EQ(responses[i].header.type, kPcfTypeResponse);
    EXPECT_EQ(responses[i].header.msgSeqNumber, static_cast<int32_t>(i + 1));
    // For three responses the control values must be 0, 0, 1.
    EXPECT_EQ(responses[i].header.control, i + 1 == responses.size() ? 1 : 0);
  }
}

// Sends 10000 damaged copies of valid requests and checks the form of the answers, not their
// reasons, since a mutation may leave a request valid. Objects made or deleted by earlier requests
// stay that way, so the outcome of one mutation can depend on those before it.
TEST_F(MalformedTest, SeededMutationsOfGoodRequests) {
  ASSERT_NE(guarded_.data(), nullptr);
  client_ = CommandClient(hconn_);
  // The requests refer to one another's queues, such as MUT.Q and MUT.COPY. They are drawn at
  // random, so a queue may not exist yet when it is named; that too must get a well-formed answer.
  const std::vector<std::vector<uint8_t>> good = {
      PcfRequest(kCreateQ).String(2016, "MUT.Q").Integer(20, 1).String(2013, "mutated").Integer(15, 500)
          .Integer(6, 3).Integer(1006, 1).Bytes(),
      PcfRequest(kCreateQ).String(2016, "MUT.ALIAS").Integer(20, 3).String(2002, "MUT.Q").Integer(1006, 1).Bytes(),
      PcfRequest(10).String(3001, "MUT.Q").String(3002, "MUT.COPY").Integer(20, 1).Integer(1006, 1).Bytes(),
      PcfRequest(8).String(2016, "MUT.Q").Integer(20, 1).Integer(10, 0).Integer(1005, 1).Bytes(),
      PcfRequest(kInquireQ).String(2016, "MUT.*").Integer(20, 1001).IntList(1002, {2013, 3, 20}).Bytes(),
      PcfRequest(kInquireQMgr).IntList(1001, {2006, 2015, 13}).Bytes(),
      PcfRequest(18).String(2016, "*").Integer(20, 1).Bytes(),
      PcfRequest(17).String(2016, "MUT.Q").Bytes(),
      PcfRequest(kClearQ).String(2016, "MUT.COPY").Bytes(),
      PcfRequest(kDeleteQ).String(2016, "MUT.COPY").Integer(20, 1).Integer(1007, 1).Bytes(),
      PcfRequest(kPing).Bytes(),
  };
  // The standard fixes this generator's output for a given seed, so mutation n is the same on
  // every run. Taking remainders directly keeps it so, whereas the library's distributions may
  // differ between implementations.
  std::mt19937 random(29);
  // Values that fit the fields of a request: small types and counts, structure lengths such as 16,
  // 20 and 36, parameter ids, and the extremes of a 32-bit integer.
  const int32_t interesting[] = {0, 1, -1, 2, 3, 4, 5, 6, 16, 20, 24, 36, 48, 1001, 1009, 2016,
                                 0x7FFFFFFF, INT32_MIN, 0x40000001};
  for (int n = 0; n < 10000; ++n) {
    // A copy, so that the seed requests stay intact for later rounds.
    std::vector<uint8_t> request = good[random() % good.size()];
    // One to three changes are applied in turn to the same bytes, so a request may be cut and then
    // grow again.
    for (int m = 1 + static_cast<int>(random() % 3); m > 0; --m) {
      switch (random() % 4) {
        case 0:  // a byte
          // The remainder needs a size above zero, which the refill after a cut guarantees.
          request[random() % request.size()] = static_cast<uint8_t>(random());
          break;
        case 1: {  // a word, mostly one that matters
          // With fewer than four bytes the division below would give 0 and the remainder would be
          // undefined; the round then leaves the request as it is.
          if (request.size() < 4) break;  // cut below a word
          // Offsets are multiples of 4, so the value replaces a whole field: 36 bytes allow 0, 4
          // and so on up to 32.
          const size_t at = (random() % (request.size() / 4)) * 4;
          const int32_t value = interesting[random() % std::size(interesting)];
          std::memcpy(request.data() + at, &value, 4);
          break;
        }
        case 2:  // cut short
          // The + 1 lets the new size be anything from 0 to the full length, the latter changing
          // nothing.
          request.resize(random() % (request.size() + 1));
          // One zero byte is kept so that later changes and Process have something to work on.
          if (request.empty()) request.push_back(0);
          break;
        default:  // bytes behind it
          for (int extra = 1 + static_cast<int>(random() % 24); extra > 0; --extra)
            request.push_back(static_cast<uint8_t>(random()));
          break;
      }
    }
    const auto responses = Process(request);
    SCOPED_TRACE("mutation " + std::to_string(n));
    ExpectOneClosing(responses);
    // The assertions sit in a helper and do not end this loop by themselves. Stopping at the first
    // failure keeps its mutation number in view rather than burying it under later ones.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace yk::cmdsrv::testing
