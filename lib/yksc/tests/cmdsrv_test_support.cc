/*
 * Builds command messages field by field, sends them to the command queue, decodes and checks the
 * replies, and prepares the queue manager the tests run on. A request's bytes go from PcfRequest
 * to CommandClient, which puts them, waits for the host's notice about that message and only then
 * collects the replies, without waiting. ParseResponse records malformed replies in the response's
 * problem text, which ExpectExchange requires to be empty. CommandServerTest creates the queues
 * before it starts the host process. InProcessTest calls the processing function directly, so its
 * replies can be read as soon as the call returns.
 */
#include "lib/yksc/tests/cmdsrv_test_support.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "lib/yksc/attribute_sets.h"

namespace yk::cmdsrv::testing {

using yk::testing::Child;

// The parameter count given here is provisional: Bytes() fills in the real one unless Header() has
// set it.
PcfRequest::PcfRequest(int32_t command) {
  header_ = YKCFH{kPcfTypeCommand, sizeof(YKCFH), 1, command, 1, 1, 0, 0, 0};
}

PcfRequest& PcfRequest::Integer(int32_t id, int32_t value) {
  const YKCFIN p{kPcfTypeInteger, sizeof(YKCFIN), id, value};
  const auto* b = reinterpret_cast<const uint8_t*>(&p);
  parameters_.insert(parameters_.end(), b, b + sizeof p);
  ++count_;
  return *this;
}

// The text is padded with zero bytes to a multiple of four, so that the next structure starts
// aligned. For "SK0" the length is 3 and rounded is (3 + 3) & ~3 = 4: one zero byte follows, the
// structure length counts four text bytes, and the string length field still says 3.
PcfRequest& PcfRequest::String(int32_t id, std::string_view text) {
  const int32_t length = static_cast<int32_t>(text.size());
  const int32_t rounded = (length + 3) & ~3;
  const YKCFST p{kPcfTypeString, static_cast<int32_t>(sizeof(YKCFST)) + rounded, id, 0, length};
  const auto* b = reinterpret_cast<const uint8_t*>(&p);
  parameters_.insert(parameters_.end(), b, b + sizeof p);
  parameters_.insert(parameters_.end(), text.begin(), text.end());
  parameters_.insert(parameters_.end(), static_cast<size_t>(rounded - length), 0);
  ++count_;
  return *this;
}

// Needs no padding, since each value takes four bytes. An empty list gives the fixed part alone,
// with a count of 0.
PcfRequest& PcfRequest::IntList(int32_t id, const std::vector<int32_t>& values) {
  const int32_t count = static_cast<int32_t>(values.size());
  const YKCFIL p{kPcfTypeIntegerList, static_cast<int32_t>(sizeof(YKCFIL)) + 4 * count, id, count};
  const auto* b = reinterpret_cast<const uint8_t*>(&p);
  parameters_.insert(parameters_.end(), b, b + sizeof p);
  const auto* v = reinterpret_cast<const uint8_t*>(values.data());
  parameters_.insert(parameters_.end(), v, v + 4 * values.size());
  ++count_;
  return *this;
}

// Appends the bytes as they are, with no padding or check. With counted false the header's
// parameter count leaves them out, which lets a test send a count that disagrees with the content.
PcfRequest& PcfRequest::Raw(const std::vector<uint8_t>& bytes, bool counted) {
  parameters_.insert(parameters_.end(), bytes.begin(), bytes.end());
  if (counted) ++count_;
  return *this;
}

// Overwrites four bytes of the header at a byte offset, so the offset must leave four bytes before
// the header's end. Setting the parameter count also stops Bytes() from replacing it, so a
// deliberately wrong count reaches the receiver.
PcfRequest& PcfRequest::Header(size_t offset, int32_t value) {
  if (offset == offsetof(YKCFH, parameterCount)) countSet_ = true;
  std::memcpy(reinterpret_cast<uint8_t*>(&header_) + offset, &value, 4);
  return *this;
}

std::vector<uint8_t> PcfRequest::Bytes() const {
  // Works on a copy, so the request can be extended and turned into bytes again with a fresh
  // count.
  YKCFH header = header_;
  if (!countSet_) header.parameterCount = count_;
  std::vector<uint8_t> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  bytes.insert(bytes.end(), parameters_.begin(), parameters_.end());
  return bytes;
}

// Gives the first parameter with this id, or null. The pointer refers into this response's own
// vector and must not outlive it.
const PcfParameter* PcfResponse::Find(int32_t id) const {
  for (const auto& p : parameters)
    if (p.id == id) return &p;
  return nullptr;
}

std::vector<int32_t> PcfResponse::Ids() const {
  std::vector<int32_t> ids;
  for (const auto& p : parameters) ids.push_back(p.id);
  return ids;
}

namespace {

// Copies instead of casting, because the position in a received message need not be aligned for an
// int32_t.
int32_t Word(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

bool AllZero(const uint8_t* at, size_t n) {
  return std::all_of(at, at + n, [](uint8_t b) { return b == 0; });
}

}  // namespace

// Never fails the test itself. Where the position of the next structure can no longer be relied
// on, it returns early with the parameters read so far; for lesser faults it notes the problem and
// reads on.
PcfResponse ParseResponse(const YKMD& md, const uint8_t* data, size_t length) {
  PcfResponse r;
  r.md = md;
  if (length < sizeof(YKCFH)) {
    r.problem = "shorter than a header";
    return r;
  }
  std::memcpy(&r.header, data, sizeof r.header);
  size_t offset = sizeof(YKCFH);
  while (offset < length) {
    // Every parameter takes at least 16 bytes: type, structure length, id and one more word.
    if (length - offset < 16) {
      r.problem = "bytes left after the parameters";
      return r;
    }
    const uint8_t* at = data + offset;
    PcfParameter p;
    p.type = Word(at);
    p.strucLength = Word(at + 4);
    p.id = Word(at + 8);
    // The structure length moves offset forward. A length of 0 would repeat the same structure for
    // ever, and one larger than the remainder would carry offset past the end.
    if (p.strucLength < 16 || static_cast<size_t>(p.strucLength) > length - offset) {
      r.problem = "structure length " + std::to_string(p.strucLength);
      return r;
    }
    if (p.type == kPcfTypeInteger) {
      if (p.strucLength != 16) r.problem = "integer length";
      p.value = Word(at + 12);
    } else if (p.type == kPcfTypeString) {
      p.codedCharSetId = Word(at + 12);
      p.stringLength = Word(at + 16);
      const int32_t room = p.strucLength - 20;
      if (p.stringLength < 0 || p.stringLength > room || p.strucLength % 4 != 0) r.problem = "string length";
      p.text.assign(reinterpret_cast<const char*>(at + 20), static_cast<size_t>(std::clamp(p.stringLength, 0, room)));
      // Bytes between the text and the structure's end must be zero. With structure length 28 and
      // string length 5, room is 8 and the last three bytes are checked.
      if (room > p.stringLength && p.stringLength >= 0 &&
          !AllZero(at + 20 + p.stringLength, static_cast<size_t>(room - p.stringLength)))
        r.problem = "string padding not zero";
    } else if (p.type == kPcfTypeStringList) {
      p.codedCharSetId = Word(at + 12);
      const int32_t count = Word(at + 16);
      p.stringLength = Word(at + 20);
      // The strings all have the same length and follow the 24-byte fixed part without gaps: one
      // name of 20 characters needs 24 + 1 * 20 = 44. The product is taken in 64 bits so that a
      // large count from the message cannot overflow.
      if (count < 0 || p.stringLength < 0 ||
          24 + static_cast<int64_t>(count) * p.stringLength != p.strucLength) {
        r.problem = "string list length";
        return r;
      }
      for (int32_t i = 0; i < count; ++i)
        p.strings.emplace_back(reinterpret_cast<const char*>(at + 24 + i * p.stringLength),
                               static_cast<size_t>(p.stringLength));
    } else {
      // An unknown type is reported but still added to the list, and its structure length is
      // enough to step over it.
      r.problem = "parameter type " + std::to_string(p.type);
    }
    r.parameters.push_back(p);
    offset += static_cast<size_t>(p.strucLength);
  }
  return r;
}

// Compares the replies in order: the first must carry sequence number 1, the next 2. Expecting {2,
// 4032, 0}, {2, 3008, 1} means two failed replies, of which the second has control 1 and closes
// the exchange. A wrong number of replies ends the comparison here but not the calling test, which
// has to check for failure itself.
void ExpectExchange(const std::vector<PcfResponse>& responses, int32_t command,
                    const std::vector<Expected>& expected) {
  ASSERT_EQ(responses.size(), expected.size()) << "responses to command " << command;
  for (size_t i = 0; i < responses.size(); ++i) {
    SCOPED_TRACE("response " + std::to_string(i + 1));
    const PcfResponse& r = responses[i];
    const Expected& e = expected[i];
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.header.type, kPcfTypeResponse);
    EXPECT_EQ(r.header.strucLength, 36);
    EXPECT_EQ(r.header.version, 1);
    EXPECT_EQ(r.header.command, command);
    EXPECT_EQ(r.header.msgSeqNumber, static_cast<int32_t>(i + 1));
    EXPECT_EQ(r.header.control, e.control);
    EXPECT_EQ(r.header.compCode, e.compCode);
    EXPECT_EQ(r.header.reason, e.reason);
    EXPECT_EQ(r.header.parameterCount, static_cast<int32_t>(r.parameters.size()));
    // Without checkParameters the header is still compared in full, including its count against
    // the parameters parsed. Expected parameters can only be integers.
    if (!e.checkParameters) continue;
    ASSERT_EQ(r.parameters.size(), e.parameters.size());
    for (size_t p = 0; p < e.parameters.size(); ++p) {
      EXPECT_EQ(r.parameters[p].type, kPcfTypeInteger);
      EXPECT_EQ(r.parameters[p].id, e.parameters[p].first);
      EXPECT_EQ(r.parameters[p].value, e.parameters[p].second);
    }
  }
}

// Returns the descriptor as the put left it; Exchange takes from it the message id by which the
// notice and the replies are found.
YKMD CommandClient::Put(const std::vector<uint8_t>& request, const RequestOptions& o) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, kCommandQueue);
  YKMD md = MakeDefaultYKMD();
  md.msgType = o.msgType;
  md.priority = o.priority;
  md.persistence = o.persistence;
  md.report = o.report;
  YKSetField(md.userId, o.userId.c_str());
  md.codedCharSetId = o.codedCharSetId;
  md.encoding = o.encoding;
  // Formats shorter than eight characters are padded with blanks, and longer ones are cut.
  std::memset(md.format, ' ', 8);
  std::memcpy(md.format, o.format.data(), std::min<size_t>(8, o.format.size()));
  YKSetField(md.replyToQ, o.replyToQ.c_str());
  std::memcpy(md.correlId, o.correlId.data(), std::min<size_t>(24, o.correlId.size()));
  for (size_t i = 0; i < sizeof md.accountingToken; ++i) md.accountingToken[i] = static_cast<uint8_t>(0xA0 + i);
  YKSetField(md.applIdentityData, "identity data");
  YKPMO pmo = MakeDefaultYKPMO();
  // Outside syncpoint the request is available to the host at once. Inside one it would stay
  // hidden until a commit, and Exchange would wait in vain. The identity option goes with the user
  // id, accounting token and identity data set above.
  pmo.options = YKPMO_NO_SYNCPOINT | YKPMO_SET_IDENTITY_CONTEXT;
  int32_t cc = -1, rc = -1;
  YKPUT1(hconn_, &od, &md, &pmo, static_cast<int32_t>(request.size()), request.data(), &cc, &rc);
  EXPECT_NE(cc, YKCC_FAILED) << "put of the request, reason " << rc;
  return md;
}

namespace {

// Gets one message matching `correlId` (any when null) from an open queue.
bool GetOne(YKHCONN hconn, YKHOBJ hobj, const uint8_t* correlId, int32_t waitMs, YKMD* md,
            std::vector<uint8_t>* data) {
  *md = MakeDefaultYKMD();
  if (correlId != nullptr) std::memcpy(md->correlId, correlId, 24);
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT | (waitMs > 0 ? YKGMO_WAIT : 0);
  gmo.waitInterval = waitMs;
  data->assign(1 << 20, 0);
  int32_t length = 0, cc = -1, rc = -1;
  YKGET(hconn, hobj, md, &gmo, static_cast<int32_t>(data->size()), data->data(), &length, &cc, &rc);
  // An empty queue is the normal end of a read loop and gives false quietly; any other failed get
  // also fails the test.
  if (cc == YKCC_FAILED) {
    EXPECT_EQ(rc, YKRC_NO_MSG_AVAILABLE) << "get failed";
    return false;
  }
  data->resize(static_cast<size_t>(length));
  return true;
}

// Holds a queue open for one scope, so that the early returns in its users close it too. Shared
// input lets other handles read from the queue at the same time.
class OpenQueue {
 public:
  OpenQueue(YKHCONN hconn, const std::string& name) : hconn_(hconn) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, name.c_str());
    int32_t cc = -1, rc = -1;
    YKOPEN(hconn, &od, YKOO_INPUT_SHARED, &hobj_, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << "open of " << name << ": " << rc;
  }
  ~OpenQueue() {
    int32_t cc, rc;
    YKCLOSE(hconn_, &hobj_, 0, &cc, &rc);
  }
  YKHOBJ get() const { return hobj_; }

 private:
  YKHCONN hconn_;
  YKHOBJ hobj_ = 0;
};

}  // namespace

// The host's notice carries the request's message id as its correlation id. Waits up to 60
// seconds, and a missing notice or one that is not 28 bytes long fails the test.
std::optional<HostNotice> CommandClient::WaitNotice(const uint8_t* msgId) {
  OpenQueue log(hconn_, kHostLog);
  YKMD md;
  std::vector<uint8_t> data;
  if (!GetOne(hconn_, log.get(), msgId, 60000, &md, &data) || data.size() != 28) {
    ADD_FAILURE() << "no notice from the host";
    return std::nullopt;
  }
  // Copied field by field because the notice is packed: the eight-byte heapInUse starts at offset
  // 12, where a struct could have padding.
  HostNotice notice;
  std::memcpy(&notice.errorNumber, data.data(), 4);
  std::memcpy(&notice.errorInsert, data.data() + 4, 4);
  std::memcpy(&notice.descriptors, data.data() + 8, 4);
  std::memcpy(&notice.heapInUse, data.data() + 12, 8);
  std::memcpy(&notice.hostPid, data.data() + 20, 4);
  std::memcpy(&notice.mappings, data.data() + 24, 4);
  return notice;
}

// Does not wait, so call it only once the replies are known to be on the queue. Messages with
// other correlation ids stay there.
std::vector<PcfResponse> CommandClient::TakeResponses(const uint8_t* correlId, const std::string& queue) {
  OpenQueue replies(hconn_, queue);
  std::vector<PcfResponse> responses;
  YKMD md;
  std::vector<uint8_t> data;
  while (GetOne(hconn_, replies.get(), correlId, 0, &md, &data))
    responses.push_back(ParseResponse(md, data.data(), data.size()));
  return responses;
}

// The notice must come before the replies are read, since TakeResponses would otherwise find an
// empty queue while the host is still working. If no notice arrives, the failure is recorded and
// whatever replies exist are still returned.
std::vector<PcfResponse> CommandClient::Exchange(const std::vector<uint8_t>& request, const RequestOptions& options,
                                                 HostNotice* notice, YKMD* put) {
  const YKMD md = Put(request, options);
  if (put != nullptr) *put = md;
  const std::optional<HostNotice> got = WaitNotice(md.msgId);
  if (got && notice != nullptr) *notice = *got;
  // Replies normally carry the request's message id as their correlation id; with this report
  // option they carry the request's own correlation id instead.
  const uint8_t* correl = (options.report & YKRO_PASS_CORREL_ID) ? md.correlId : md.msgId;
  return TakeResponses(correl, options.replyToQ);
}

// Removes and returns every message whatever its ids, so an empty result shows that no unclaimed
// reply was left.
std::vector<std::pair<YKMD, std::vector<uint8_t>>> CommandClient::Drain(const std::string& queue) {
  OpenQueue q(hconn_, queue);
  std::vector<std::pair<YKMD, std::vector<uint8_t>>> messages;
  YKMD md;
  std::vector<uint8_t> data;
  while (GetOne(hconn_, q.get(), nullptr, 0, &md, &data)) messages.emplace_back(md, data);
  return messages;
}

int32_t QMgrCcsid(YKHCONN hconn) {
  LpiObjectSelector qmgr{};
  std::memcpy(qmgr.eyeCatcher, "LOS ", 4);
  qmgr.version = 1;
  qmgr.kind = kSelectorKindQMgr;
  YKSetField(qmgr.name, "");
  const int32_t selector = sel::CCSID;
  int32_t ccsid = 0, cc = -1, rc = -1;
  lpiSPIInq1(hconn, &qmgr, 1, &selector, 1, &ccsid, 0, nullptr, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK);
  return ccsid;
}

// Gives the queue every attribute its kind has, and returns the reason code, 0 when it was
// defined. The kind must be one of the four looked up below.
int32_t DefineQueue(YKHCONN hconn, uint32_t kind, const std::string& name) {
  static const std::map<int32_t, int32_t> kValues = {
      {sel::GET, 0},         {sel::PUT, 0},          {sel::DEFPRTY, 0},          {sel::DEFPSIST, 0},
      {sel::MAXDEPTH, 100000}, {sel::MAXMSGL, kMaxMsgLength}, {sel::BOTHRESH, 0}, {sel::SHARE, 1},
      {sel::DEFSOPT, 2},     {sel::HARDENBO, 0},     {sel::MSGDLVSQ, 0},         {sel::RETINTVL, 999999999},
      {sel::USAGE, 0},       {sel::TRIGGER, 0},      {sel::TRIGTYPE, 1},         {sel::TRIGDPTH, 1},
      {sel::TRIGMPRI, 0},    {sel::QDEPTHHI, 80},    {sel::QDEPTHLO, 20},        {sel::QDPMAXEV, 0},
      {sel::QDPHIEV, 0},     {sel::QDPLOEV, 0},      {sel::QSVCINT, 999999999},  {sel::QSVCIEV, 0},
      {sel::SCOPE, 1},       {sel::DEFTYPE, kDefTypePermanentDynamic}};
  const QueueKind* found = nullptr;
  for (int32_t type : {kQTypeLocal, kQTypeModel, kQTypeAlias, kQTypeRemote})
    if (FindQueueKind(type)->selectorKind == kind) found = FindQueueKind(type);
  std::vector<int32_t> selectors, integers;
  std::string text;
  // Integers and text go into separate buffers, each in the order of the selectors. Ids above 2000
  // are text and are filled with blanks to their width. An integer attribute missing from kValues
  // makes at() throw, so a new one in an attribute set needs a value there.
  for (int32_t id : found->attributeSet) {
    selectors.push_back(id);
    if (id > 2000)
      text.append(static_cast<size_t>(TextWidth(id)), ' ');
    else
      integers.push_back(kValues.at(id));
  }
  LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = kind;
  YKSetField(selector.name, name.c_str());
  std::vector<int32_t> errors(selectors.size());
  const char noLikeName[48] = {' '};
  int32_t cc = -1, rc = -1;
  lpiSPIDefine(hconn, 1, &selector, noLikeName, static_cast<int32_t>(selectors.size()), selectors.data(),
               static_cast<int32_t>(integers.size()), integers.data(), static_cast<int32_t>(text.size()), text.data(),
               errors.data(), &cc, &rc);
  return rc;
}

// deadLetterQueue_ and withHost_ must be set before this runs. Both branches end with a connection
// in hconn_ and the queue TEST.REPLY defined.
void CommandServerTest::SetUp() {
  QMgrTest::SetUp();
  if (deadLetterQueue_.empty()) {
    hconn_ = StartWithLocalQueue("TEST.REPLY");
  } else {
    // The kernel takes a dead-letter queue's name only when the queue
    // manager is created.
    yk::testing::RegisterQueueManager(qmgr_, 0);
    ASSERT_TRUE(StartDaemon(qmgr_));
    int32_t cc = -1, rc = -1;
    lpiCreateQM(yk::testing::Name48(qmgr_).c_str(), "", yk::qmsetup::kTriggerInterval, deadLetterQueue_.c_str(), "",
                yk::qmsetup::kMaxHandles, yk::qmsetup::kMaxUncommitted, &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    lpiStartQM(yk::testing::Name48(qmgr_).c_str(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    YKCONN("", &hconn_, &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    ASSERT_TRUE(DefineLocalQueue(hconn_, "TEST.REPLY"));
  }
  ASSERT_NE(hconn_, 0);
  // WaitNotice reads this queue, so it has to exist before the host handles its first request.
  ASSERT_TRUE(DefineLocalQueue(hconn_, kHostLog));
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindLocal, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindModel, "SYSTEM.DEFAULT.MODEL.QUEUE"), 0);
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindAlias, "SYSTEM.DEFAULT.ALIAS.QUEUE"), 0);
  ASSERT_EQ(DefineQueue(hconn_, kSelectorKindRemote, "SYSTEM.DEFAULT.REMOTE.QUEUE"), 0);
  int32_t cc = -1, rc = -1;
  pcmCreateCommandQueue(hconn_, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  if (withHost_) {
    ASSERT_TRUE(StartHost());
  }
}

// Lets go of the host before disconnecting and taking down the queue manager beneath it. The
// connection can be 0 here when SetUp stopped early.
void CommandServerTest::TearDown() {
  host_ = Child();
  if (hconn_ != 0) {
    int32_t cc, rc;
    YKDISC(&hconn_, &cc, &rc);
  }
  QMgrTest::TearDown();
}

bool CommandServerTest::StartHost() {
  host_ = Child::StartRole("cmdhost", {qmgr_});
  EXPECT_GT(host_.pid(), 0);
  return host_.pid() > 0;
}

void InProcessTest::SetUp() {
  CommandServerTest::SetUp();
  // A failed ASSERT in the base SetUp returns only from that function, so it has to be checked
  // again before the connection is used.
  if (hconn_ == 0 || HasFatalFailure()) return;
  ASSERT_NE(guarded_.data(), nullptr);
  ccsid_ = QMgrCcsid(hconn_);
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, kCommandQueue);
  int32_t cc = -1, rc = -1;
  YKOPEN(hconn_, &od, YKOO_INPUT_SHARED | YKOO_INQUIRE, &commandQueue_, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK);
  client_ = CommandClient(hconn_);
}

// Runs one request through the processing function in this process, without putting it on the
// command queue or needing a host.
std::vector<PcfResponse> InProcessTest::Process(const std::vector<uint8_t>& request) {
  EXPECT_LE(request.size(), guarded_.size());
  // Places the request so that its last byte is the buffer's last byte; any read beyond the
  // request then leaves the buffer. In a buffer of 4096 bytes, a 36-byte request starts at 4060.
  uint8_t* at = guarded_.as<uint8_t>() + guarded_.size() - request.size();
  std::memcpy(at, request.data(), request.size());
  YKMD md = MakeDefaultYKMD();
  md.msgType = YKMT_REQUEST;
  md.codedCharSetId = ccsid_;
  std::memcpy(md.format, YKFMT_ADMIN, 8);
  YKSetField(md.userId, "tester");
  YKSetField(md.replyToQ, "TEST.REPLY");
  // The counter makes each message id different, so the replies taken below belong to this call
  // and not to an earlier one.
  ++sequence_;
  std::memcpy(md.msgId, "in process", 10);
  std::memcpy(md.msgId + 16, &sequence_, sizeof sequence_);
  // Zero codes present the message as one that was got without error.
  const int32_t getCode = 0, getReason = 0;
  pcmProcessMessage(hconn_, 0, commandQueue_, &md, static_cast<int32_t>(request.size()), at, reply_.data(), "QM1",
                    &getCode, &getReason);
  return client_.TakeResponses(md.msgId);
}

}  // namespace yk::cmdsrv::testing
