// Test support for the command server: PCF requests built byte for byte,
// responses parsed and checked field by field, and a fixture with a real
// queue manager, the command server hosted in a child process the way the
// administration program's command-server page hosts it, and a client that
// puts requests and collects the responses by correlation id.
//
// The host ("cmdhost" role, in host_role.cc) defines and opens the command
// queue, gets each message with a waiting get into a buffer of
// max(MAXMSGL, 6076), hands it to pcmProcessMessage with the get's reason,
// and then puts a notice on HOST.LOG (correlation id = the request's
// message id) holding "CommandServerError", its open descriptors, its
// heap in use and its memory mappings: the client waits for that notice,
// so it knows the request has been answered completely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "testing/guarded_memory.h"
#include "yk/ykcmdsrv.h"
#include "yk/ykobjects.h"

namespace yk::cmdsrv::testing {

// ---- Requests ------------------------------------------------------------

// A PCF request as a client builds it: a command header, then parameters
// in the order added. The header's parameter count is the number added
// unless set.
class PcfRequest {
 public:
  explicit PcfRequest(int32_t command);
  PcfRequest& Integer(int32_t id, int32_t value);
  // A string of the text's length, its structure rounded up to 4 bytes.
  PcfRequest& String(int32_t id, std::string_view text);
  PcfRequest& IntList(int32_t id, const std::vector<int32_t>& values);
  // Raw bytes counted as one parameter (or as none).
  PcfRequest& Raw(const std::vector<uint8_t>& bytes, bool counted = true);
  // Overrides a header word (byte offset within the 36-byte header).
  PcfRequest& Header(size_t offset, int32_t value);
  std::vector<uint8_t> Bytes() const;

 private:
  YKCFH header_{};
  bool countSet_ = false;
  int32_t count_ = 0;
  std::vector<uint8_t> parameters_;
};

// ---- Responses -------------------------------------------------------------

struct PcfParameter {
  int32_t type = 0;
  int32_t strucLength = 0;
  int32_t id = 0;
  int32_t value = 0;                  // integer
  int32_t codedCharSetId = 0;         // string and string list
  int32_t stringLength = 0;           // string; each string of a list
  std::string text;                   // string: its stringLength bytes
  std::vector<std::string> strings;   // string list
};

struct PcfResponse {
  YKMD md{};
  YKCFH header{};
  std::vector<PcfParameter> parameters;
  // Empty when the bytes are a well-formed response: the parameters tile
  // the message exactly, string lengths are multiples of 4 with zero padding.
  std::string problem;

  const PcfParameter* Find(int32_t id) const;
  // The ids of the parameters in order.
  std::vector<int32_t> Ids() const;
};

PcfResponse ParseResponse(const YKMD& md, const uint8_t* data, size_t length);

// What a test expects of one response; `parameters` as (id, value) pairs of
// integer parameters, checked only when `checkParameters`.
struct Expected {
  int32_t compCode;
  int32_t reason;
  int32_t control;
  std::vector<std::pair<int32_t, int32_t>> parameters = {};
  bool checkParameters = true;
};

// A request carried out: one response, 0 and 0, control 1.
inline const std::vector<Expected> kDone = {{0, 0, 1, {}, false}};
// A failed request: its responses, then the closing 3008.
inline std::vector<Expected> Fails(std::vector<Expected> responses) {
  responses.push_back({2, 3008, 1});
  return responses;
}

// Checks every response's header field by field (type 2, length 36,
// version 1, `command`, sequence 1, 2, 3 ..., control, codes, parameter
// count) against `expected` in order, and that each is well formed.
void ExpectExchange(const std::vector<PcfResponse>& responses, int32_t command,
                    const std::vector<Expected>& expected);

// ---- The client ----------------------------------------------------------

// How a request is put; the defaults make a good request.
struct RequestOptions {
  int32_t msgType = YKMT_REQUEST;
  int32_t priority = 0;
  int32_t persistence = YKPER_NOT_PERSISTENT;
  uint32_t report = 0;
  std::string userId = "tester";
  int32_t codedCharSetId = 0;  // 0: the queue manager's
  int32_t encoding = YKENC_NATIVE;
  std::string format = YKFMT_ADMIN;
  std::string replyToQ = "TEST.REPLY";
  std::string correlId;  // up to 24 bytes
};

// The host's notice after a request.
struct HostNotice {
  uint32_t errorNumber = 0;
  int32_t errorInsert = 0;
  int32_t descriptors = 0;
  uint64_t heapInUse = 0;
  int32_t hostPid = 0;
  int32_t mappings = 0;  // memory mappings of the host
};

inline constexpr char kCommandQueue[] = "SYSTEM.ADMIN.COMMAND.QUEUE";
inline constexpr char kHostLog[] = "HOST.LOG";

// A client on the calling thread's connection.
class CommandClient {
 public:
  explicit CommandClient(YKHCONN hconn) : hconn_(hconn) {}

  // Puts a request on the command queue; the descriptor after the put.
  YKMD Put(const std::vector<uint8_t>& request, const RequestOptions& options = {});
  // Waits for the host's notice of the request with message id `msgId`.
  std::optional<HostNotice> WaitNotice(const uint8_t* msgId);
  // Every response on `queue` with correlation id `correlId`, in order,
  // without waiting.
  std::vector<PcfResponse> TakeResponses(const uint8_t* correlId, const std::string& queue = "TEST.REPLY");
  // Put, wait for the notice, take the responses. `notice` receives it.
  std::vector<PcfResponse> Exchange(const std::vector<uint8_t>& request, const RequestOptions& options = {},
                                    HostNotice* notice = nullptr, YKMD* put = nullptr);
  // Gets every message of `queue` (no wait), data and descriptor.
  std::vector<std::pair<YKMD, std::vector<uint8_t>>> Drain(const std::string& queue);

 private:
  YKHCONN hconn_;
};

// The queue manager's coded character set, as a request must carry it.
int32_t QMgrCcsid(YKHCONN hconn);

// Defines a queue of `kind` from nothing, with every attribute of its set
// at the values the tests use. The reason, 0 on success.
int32_t DefineQueue(YKHCONN hconn, uint32_t kind, const std::string& name);

class CommandServerTest : public yk::testing::QMgrTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the host; false (after a test failure) when it did not.
  bool StartHost();
  // The dead-letter queue the queue manager is created with (a derived
  // fixture sets it in its constructor); none when empty.
  std::string deadLetterQueue_;
  // Whether SetUp starts the host (tests that call pcmProcessMessage
  // themselves do not need it).
  bool withHost_ = true;
  YKHCONN hconn_ = 0;
  yk::testing::Child host_;
};

// The command server called in this process, without a host, on the
// test's own connection: each request is handed to pcmProcessMessage from
// the very end of a buffer before a page that cannot be read, as a get of
// the command queue would have returned it.
class InProcessTest : public CommandServerTest {
 protected:
  InProcessTest() { withHost_ = false; }
  void SetUp() override;
  // The responses to `request`, put on TEST.REPLY.
  std::vector<PcfResponse> Process(const std::vector<uint8_t>& request);

  yk::testing::GuardedMemory guarded_{1 << 20};
  std::vector<uint8_t> reply_ = std::vector<uint8_t>(kCommandReplyBufferSize);
  CommandClient client_{0};
  YKHOBJ commandQueue_ = 0;
  int32_t ccsid_ = 0;
  uint64_t sequence_ = 0;
};

}  // namespace yk::cmdsrv::testing
