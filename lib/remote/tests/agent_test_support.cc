/*
 * Builds the wire segments, queue managers, channel definitions and messages that channel tests
 * need, and reads back what came out. InitialData and StatusSegment lay out a segment, Wire sends
 * it over a loopback socket after filling in its length, and Word and Half pick fields out of a
 * reply. On the queue manager side the order is fixed: register, start the daemon, create, start,
 * connect, then define queues, and only then channels or messages. Processes exchange small facts
 * such as a port number through result files. Captured channel messages are the one piece of state
 * kept at file level, guarded by a mutex.
 */
#include "lib/remote/tests/agent_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib/client/transport_binding.h"
#include "lib/common/ipc/code_page_decision.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/os/registry.h"
#include "lib/remote/error_block.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/tests/mca_test_support.h"
#include "tools/qmgr_setup.h"
#include "yk/ykobjects.h"

namespace yk::mca::testing {
namespace {

// Upper bound on one wait for the peer, so a peer that stays silent makes the helper return false
// instead of hanging the test run.
constexpr int64_t kWaitMilliseconds = 30000;

// Converts the number into the given byte order in a local variable and copies it bytewise, so the
// offset needs no alignment. There is no bounds check: the caller must have sized the segment to
// hold offset plus the size of Number, and the type argument decides how many bytes are written.
template <typename Number>
void Put(Segment& segment, size_t offset, Number value, uint8_t byteOrder) {
  Number field;
  rfpSet(field, value, byteOrder);
  std::memcpy(segment.data() + offset, &field, sizeof field);
}

// Fills the common header at the front of a segment of at least 28 bytes. Bytes 4 to 7, the total
// length, are left alone because Wire::Send and SendSlowly write them. The byte order stored at
// offset 8 is the one Word and Half later use to decode the numbers.
void Header(Segment& segment, uint8_t type, uint8_t flags, uint8_t byteOrder, uint16_t ccsid, bool ebcdic) {
  std::memcpy(segment.data(), ebcdic ? rfpEYE_TSH.Ebcdic : rfpEYE_TSH.Ascii, 4);
  segment[8] = byteOrder;
  segment[9] = type;
  segment[10] = flags;
  Put<uint32_t>(segment, 20, ebcdic ? 785 : rfpENCODING_NATIVE, byteOrder);
  Put<uint16_t>(segment, 24, ccsid, byteOrder);
}

}  // namespace

rrxOldChannelDef AgentDefinition(const std::string& name, uint32_t type, const std::string& connection) {
  rrxOldChannelDef definition = MakeDefinition(name, type, connection);
  rrxChannelDef& def = definition.Def;
  def.BatchSize = 50;
  def.SeqNumberWrap = 999999999;
  def.MaxMsgLength = 4194304;
  def.NonPersistentMsgSpeed = 2;
  def.DataConversion = 0;
  // The name field is blank padded, not null terminated, so it is blanked before the two letters
  // go in. XQ is the transmission queue that CreateAgentQueueManager defines.
  std::memset(def.XmitQName, ' ', sizeof def.XmitQName);
  std::memcpy(def.XmitQName, "XQ", 2);
  return definition;
}

// Every field comes from the proposal unchecked, so a test can propose values a peer has to turn
// down. A length of 0 selects the regular length for the proposed level.
Segment InitialData(const Proposal& p) {
  const uint32_t length = p.length != 0 ? p.length : rfpIDLength(p.level);
  // The buffer has at least 132 bytes while it is filled, so the fixed offsets below fit even when
  // a shorter segment is wanted. The resize at the end cuts it: a length of 60 keeps only the
  // first 8 of the 20 channel name bytes, which start at offset 52.
  Segment segment(std::max<uint32_t>(length, 132), 0);
  Header(segment, rfpTST_INITIAL_DATA, p.controlFlags, p.byteOrder, p.ccsid, p.ebcdic);
  std::memcpy(segment.data() + 28, p.ebcdic ? rfpEYE_ID.Ebcdic : rfpEYE_ID.Ascii, 4);
  segment[32] = p.level;
  segment[33] = p.flags;
  segment[34] = p.accepted;
  segment[35] = p.errors;
  Put<uint16_t>(segment, 38, p.batch, p.byteOrder);
  Put<uint32_t>(segment, 40, p.size, p.byteOrder);
  Put<uint32_t>(segment, 44, p.maxMessage, p.byteOrder);
  Put<uint32_t>(segment, 48, p.wrap, p.byteOrder);
  std::string channel = p.channel;
  channel.resize(20, ' ');
  // Conversion comes after padding, so the padding blanks are converted along with the name.
  if (p.ebcdic) channel = Ebcdic(channel);
  std::memcpy(segment.data() + 52, channel.data(), 20);
  segment[72] = p.capabilities;
  Put<uint16_t>(segment, 74, p.ccsid, p.byteOrder);
  segment.resize(length);
  return segment;
}

// statusLength counts the bytes after the 28-byte header, including its own length word. With 0
// the segment is a bare header, with 8 it carries the length and error type, and with 12 the value
// too. A length in between, such as 10, gives a 38-byte segment whose last two bytes stay zero.
Segment StatusSegment(uint8_t flags, uint32_t statusLength, uint32_t errorType, uint32_t value, uint8_t byteOrder,
                      uint16_t ccsid) {
  Segment segment(28 + statusLength, 0);
  Header(segment, rfpTST_STATUS_DATA, flags, byteOrder, ccsid, false);
  if (statusLength >= 8) {
    Put<uint32_t>(segment, 28, statusLength, byteOrder);
    Put<uint32_t>(segment, 32, errorType, byteOrder);
  }
  if (statusLength >= 12) Put<uint32_t>(segment, 36, value, byteOrder);
  return segment;
}

// Decodes with the byte order the segment itself names at offset 8. An offset whose four bytes run
// past the end yields all ones rather than a failure: in a 36-byte segment offset 32 is readable
// and offset 33 is not.
uint32_t Word(const Segment& segment, size_t offset) {
  if (offset + 4 > segment.size()) return 0xFFFFFFFF;
  uint32_t field;
  std::memcpy(&field, segment.data() + offset, 4);
  return rfpGet(field, segment[8]);
}

// Two-byte counterpart of Word, with 0xFFFF standing for a field beyond the end.
uint16_t Half(const Segment& segment, size_t offset) {
  if (offset + 2 > segment.size()) return 0xFFFF;
  uint16_t field;
  std::memcpy(&field, segment.data() + offset, 2);
  return rfpGet(field, segment[8]);
}

// Binding to port 0 lets the system choose a free port, so tests running side by side do not
// collide. The chosen number is read back from the socket, and *port is written only when every
// step has succeeded.
bool Wire::Listen(yk::os::UniqueDescriptor* listener, uint16_t* port) {
  if (yk::os::TcpOpen(listener) != 0) return false;
  if (yk::os::TcpBind(listener->get(), {yk::os::kTcpLoopbackAddress, 0}) != 0) return false;
  if (yk::os::TcpListen(listener->get(), 5) != 0) return false;
  yk::os::TcpEndpoint local;
  if (yk::os::TcpLocalEndpoint(listener->get(), &local) != 0) return false;
  *port = local.port;
  return true;
}

bool Wire::Accept(int listener) {
  int error = 0;
  // Waiting first bounds the accept, which could otherwise block for good if nobody connects.
  if (yk::os::TcpWaitReadable(listener, kWaitMilliseconds, &error) != 1) return false;
  return yk::os::TcpAccept(listener, &socket_, nullptr) == 0;
}

bool Wire::Connect(uint16_t port) {
  if (yk::os::TcpOpen(&socket_) != 0) return false;
  return yk::os::TcpConnect(socket_.get(), {yk::os::kTcpLoopbackAddress, port}) == 0;
}

// Takes the segment by value, so writing the length leaves the caller's copy unchanged. The length
// is big-endian whatever byte order the rest of the segment uses, and a segment under 8 bytes is
// refused because it has no room for it.
bool Wire::Send(Segment segment) {
  if (segment.size() < 8) return false;
  Put<uint32_t>(segment, 4, static_cast<uint32_t>(segment.size()), rfpBYTE_ORDER_BIG);
  return socket_.valid() && yk::os::TcpSend(socket_.get(), segment.data(), segment.size()) == 0;
}

// Sends one byte at a time, so the peer has to assemble the segment from many small reads. A
// 28-byte segment takes 27 pauses, since the first byte goes out at once.
bool Wire::SendSlowly(Segment segment, std::chrono::milliseconds step, const std::function<bool()>& goOn) {
  if (segment.size() < 8 || !socket_.valid()) return false;
  Put<uint32_t>(segment, 4, static_cast<uint32_t>(segment.size()), rfpBYTE_ORDER_BIG);
  for (size_t sent = 0; sent < segment.size(); ++sent) {
    if (sent != 0) std::this_thread::sleep_for(step);
    // goOn is asked after the pause and before each byte, so a caller can stop in mid-segment; the
    // result is then false and the peer is left with a partial segment.
    if (!goOn() || yk::os::TcpSend(socket_.get(), &segment[sent], 1) != 0) return false;
  }
  return true;
}

// The time limit covers the wait for the first data to arrive. A receive that ends with fewer
// bytes than asked for counts as a failure.
bool Wire::ReadExactly(void* data, size_t length) {
  int error = 0;
  if (yk::os::TcpWaitReadable(socket_.get(), kWaitMilliseconds, &error) != 1) return false;
  size_t received = 0;
  return yk::os::TcpReceive(socket_.get(), data, length, &received) == 0 && received == length;
}

// Reads the fixed header first to learn the total length, then the remainder. A timeout, a closed
// connection and an impossible length all give an empty optional.
std::optional<Segment> Wire::Receive() {
  if (!socket_.valid()) return std::nullopt;
  Segment segment(28);
  if (!ReadExactly(segment.data(), 28)) return std::nullopt;
  uint32_t length;
  std::memcpy(&length, segment.data() + 4, 4);
  length = rfpGet(length, rfpBYTE_ORDER_BIG);
  // The length includes the header, so less than 28 cannot be right, and the upper bound keeps a
  // garbled length from causing a huge allocation.
  if (length < 28 || length > 65536) return std::nullopt;
  segment.resize(length);
  // A segment of exactly 28 bytes has no body; reading on would wait for data that belongs to the
  // next segment.
  if (length > 28 && !ReadExactly(segment.data() + 28, length - 28)) return std::nullopt;
  return segment;
}

void AgentTest::SetUp() {
  QMgrTest::SetUp();
  ASSERT_TRUE(yk::common::LoadCommonServices());
  ForgetQmIniPath();
  rrxSetTerminate(0);
}

void AgentTest::TearDown() {
  // A handle of -1 means the test has no connection. The disconnect comes first, while the
  // installation and the common services it depends on are still there.
  if (hconn_ != -1) {
    int32_t completion = 0;
    int32_t reason = 0;
    YKDISC(&hconn_, &completion, &reason);
  }
  ForgetQmIniPath();
  QMgrTest::TearDown();
  yk::common::UnloadCommonServices();
}

// Returns an empty string on success, otherwise the failed step and its reason code, ready to show
// in an assertion. Once YKCONN has succeeded *hconn stays connected even if a later queue
// definition fails, so the caller still has to disconnect it.
std::string CreateAgentQueueManager(const std::string& name, int32_t maxUncommitted, YKHCONN* hconn,
                                    const std::string& deadLetterQueue) {
  // Starting from -1 makes a call that never sets its completion code count as failed.
  int32_t cc = -1;
  int32_t rc = -1;
  lpiCreateQM(yk::qmsetup::Name48(name).c_str(), "", yk::qmsetup::kTriggerInterval,
              yk::qmsetup::Name48(deadLetterQueue).c_str(), "", yk::qmsetup::kMaxHandles, maxUncommitted, &cc, &rc);
  if (cc != YKCC_OK) return "lpiCreateQM " + std::to_string(rc);
  lpiStartQM(yk::qmsetup::Name48(name).c_str(), &cc, &rc);
  if (cc != YKCC_OK) return "lpiStartQM " + std::to_string(rc);
  YKCONN(name.c_str(), hconn, &cc, &rc);
  if (cc != YKCC_OK) return "YKCONN " + std::to_string(rc);
  std::vector<std::string> queues = {"XQ", "SYSTEM.CHANNEL.SYNCQ", "SYSTEM.ADMIN.CHANNEL.EVENT"};
  // The dead-letter queue is only named when the queue manager is created; the queue itself has to
  // be defined here, and an empty name means there is none.
  if (!deadLetterQueue.empty()) queues.push_back(deadLetterQueue);
  for (const std::string& queue : queues) {
    if (int32_t reason = yk::qmsetup::LocalQueueAttributes().Define(*hconn, queue.c_str())) {
      return "define " + queue + " " + std::to_string(reason);
    }
  }
  return "";
}

// Takes a queue manager from nothing to connected, with the same string convention as
// CreateAgentQueueManager. The daemon must be listening before the creation call is made.
std::string StartAgentQueueManager(const std::string& name, YKHCONN* hconn, const std::string& deadLetterQueue,
                                   yk::os::ProcessId* daemon) {
  uint16_t index = 0;
  bool added = false;
  if (yk::qmsetup::RegisterQueueManager(name, &index, &added) != 0) return "register";
  yk::os::ProcessId started{};
  int error = 0;
  if (yk::qmsetup::StartDaemon(name, &started, &error) != yk::qmsetup::DaemonStart::kListening) return "daemon";
  // Handed over before the queue manager is created, so the caller can still stop the daemon when
  // creation fails.
  if (daemon != nullptr) *daemon = started;
  return CreateAgentQueueManager(name, 10000, hconn, deadLetterQueue);
}

// Puts outside syncpoint, so the message is available without a commit. The descriptor is a copy,
// and changes the put makes to it do not reach the caller. A warning is reported by its reason
// code just like a failure.
int32_t PutOne(YKHCONN hconn, const char* queue, YKMD md, const std::vector<uint8_t>& data) {
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, yk::qmsetup::Name48(queue).data(), 48);
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  int32_t cc = 0;
  int32_t rc = 0;
  YKPUT1(hconn, &od, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
  return cc == YKCC_OK ? 0 : rc;
}

int32_t DefineModelQueue(YKHCONN hconn, const char* name) {
  // A local queue's attributes, with the model's definition type in place
  // of the scope, which a model has none of.
  yk::qmsetup::LocalQueueAttributes attributes;
  // Selectors below 2000 have their value in integers, the others in characters. number therefore
  // counts only the integer selectors passed so far: if SCOPE is fourth and one character selector
  // precedes it, its value is at integers[2], not integers[3].
  for (size_t i = 0, number = 0; i < attributes.selectors.size(); ++i) {
    if (attributes.selectors[i] == yk::sel::SCOPE) {
      attributes.selectors[i] = yk::sel::DEFTYPE;
      attributes.integers[number] = yk::kDefTypeTemporaryDynamic;
    }
    if (attributes.selectors[i] < 2000) ++number;
  }
  yk::LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = yk::kSelectorKindModel;
  std::memcpy(selector.name, yk::qmsetup::Name48(name).data(), 48);
  std::vector<int32_t> errors(attributes.selectors.size());
  const std::string like(48, ' ');
  int32_t cc = -1;
  int32_t rc = -1;
  lpiSPIDefine(hconn, 1, &selector, like.c_str(), static_cast<int32_t>(attributes.selectors.size()),
               attributes.selectors.data(), static_cast<int32_t>(attributes.integers.size()),
               attributes.integers.data(), static_cast<int32_t>(attributes.characters.size()),
               attributes.characters.data(), errors.data(), &cc, &rc);
  return cc == YKCC_OK ? 0 : rc;
}

// Produces what a transmission queue holds: the header with the destination and the original
// descriptor, followed directly by the body. The descriptor for the put itself is separate and is
// up to the caller.
std::vector<uint8_t> TransmissionMessage(const std::string& queue, const std::string& qmgr, const YKMD& md,
                                         const std::string& body) {
  std::vector<uint8_t> data(sizeof(YKXQH) + body.size());
  auto* xqh = reinterpret_cast<YKXQH*>(data.data());
  std::memcpy(xqh->eyeCatcher, "XQH ", 4);
  xqh->version = 1;
  std::memcpy(xqh->remoteQName, yk::qmsetup::Name48(queue).data(), 48);
  std::memcpy(xqh->remoteQMgrName, yk::qmsetup::Name48(qmgr).data(), 48);
  xqh->msgDesc = md;
  std::memcpy(data.data() + sizeof(YKXQH), body.data(), body.size());
  return data;
}

// Creates the channel definition or replaces one of the same name. Returns 0 or the code of the
// open or the write.
uint32_t DefineChannel(YKHCONN hconn, const std::string& qmgr, const rrxOldChannelDef& definition) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, qmgr.c_str());
  rrxChannelDefHandle* handle = nullptr;
  if (uint32_t rc = rrxOpenChannelDef(2, qmgr.c_str(), nullptr, &handle, &work)) return rc;
  // A definition read just before through the same handle is replaced.
  rrxOldChannelDef copy;
  uint16_t length = sizeof copy;
  // The result is ignored on purpose: the read is made for its effect on the handle, and its data
  // is overwritten by the new definition below.
  rrxReadOldChannelDef(handle, definition.Def.ChannelName, 0, &length, &copy, &work);
  // A definition not found yet is no failure.
  work.Error.ReturnCode = 0;
  copy = definition;
  uint32_t rc = rrxWriteOldChannelDef(handle, &copy, &work);
  rrxCloseChannelDef(handle, &work);
  return rc;
}

namespace {
// Guards shown, which is null while no capture is alive. There is a single list, so only one
// MessageCapture may exist at a time.
std::mutex shown_lock;
std::vector<ShownMessage>* shown = nullptr;

// Installed as the message display. Null texts are stored as empty strings, and a message that
// arrives when no capture is alive is dropped.
uint32_t CaptureMessage(uint32_t, uint32_t code, MessageInserts inserts, uint32_t) {
  std::lock_guard lock(shown_lock);
  if (shown != nullptr) {
    shown->push_back({code, inserts.Insert1, inserts.Insert2, inserts.Text1 != nullptr ? inserts.Text1 : "",
                      inserts.Text2 != nullptr ? inserts.Text2 : ""});
  }
  return 0;
}
}  // namespace

MessageCapture::MessageCapture() {
  std::lock_guard lock(shown_lock);
  // The list exists before the display is installed, so the first message shown already has
  // somewhere to go.
  shown = new std::vector<ShownMessage>();
  yk::mca::SetMessageDisplay(CaptureMessage);
}

MessageCapture::~MessageCapture() {
  // The display is removed before the list is freed. A call already under way waits for the lock
  // and then finds either the list or null, not freed memory.
  yk::mca::SetMessageDisplay(nullptr);
  std::lock_guard lock(shown_lock);
  delete shown;
  shown = nullptr;
}

// Returns a copy taken under the lock, so the caller can walk it while further messages arrive.
std::vector<ShownMessage> MessageCapture::Messages() const {
  std::lock_guard lock(shown_lock);
  return *shown;
}

std::vector<uint32_t> MessageCapture::Codes() const {
  std::vector<uint32_t> codes;
  for (const ShownMessage& message : Messages()) codes.push_back(message.code);
  return codes;
}

// The assertions leave only this function, so a caller must check for a fatal failure before going
// on. work_ is prepared last because it needs the connection, which TearDown later closes.
void AgentTest::StartQueueManagerWith(int32_t maxUncommitted, const std::string& deadLetterQueue) {
  uint16_t index = 0;
  bool added = false;
  ASSERT_EQ(yk::qmsetup::RegisterQueueManager("QM1", &index, &added), 0);
  ASSERT_TRUE(StartDaemon("QM1"));
  ASSERT_EQ(CreateAgentQueueManager("QM1", maxUncommitted, &hconn_, deadLetterQueue), "");
  rrxPrepareWorkArea(&work_, hconn_, "QM1");
}

void AgentTest::Define(const rrxOldChannelDef& definition) { ASSERT_EQ(DefineChannel(hconn_, "QM1", definition), 0u); }

// Uses a work area of its own, so the lookup leaves the errors recorded in work_ alone. A
// definition that cannot be opened or read for whatever reason counts as not defined.
bool AgentTest::Defined(const std::string& name) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  rrxChannelDefHandle* handle = nullptr;
  if (rrxOpenChannelDef(1, "QM1", nullptr, &handle, &work) != 0) return false;
  rrxOldChannelDef definition;
  uint16_t length = sizeof definition;
  const uint32_t rc = rrxReadOldChannelDef(handle, Name20(name).c_str(), 0, &length, &definition, &work);
  rrxCloseChannelDef(handle, &work);
  return rc == 0;
}

// Writes to a side file and renames it once closed, so a process polling for path finds either
// nothing or the complete results. Keys must not contain white space, because ReadResults splits
// on it.
bool WriteResults(const std::string& path, const Results& results) {
  std::ofstream out(path + ".part");
  for (const auto& [key, value] : results) out << key << ' ' << value << '\n';
  out.close();
  return std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

// A missing file gives empty results. Reading stops at the first pair that does not parse, and a
// repeated key keeps its last value.
Results ReadResults(const std::string& path) {
  Results results;
  std::ifstream in(path);
  std::string key;
  int64_t value = 0;
  while (in >> key >> value) results[key] = value;
  return results;
}

// Accepts one connection and turns it into a conversation, which the caller then owns. Null means
// failure, but error is passed only to ccxNetworkInit, so a timeout or a refused accept leaves it
// as it was.
ccxConv* AcceptConversation(int listener, rrxErrorBlock* error) {
  int waitError = 0;
  if (yk::os::TcpWaitReadable(listener, 30000, &waitError) != 1) return nullptr;
  yk::os::UniqueDescriptor accepted;
  if (yk::os::TcpAccept(listener, &accepted, nullptr) != 0) return nullptr;
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  // Release gives up ownership, so the socket is not closed when accepted goes out of scope.
  parms.TcpSocket = accepted.Release();
  ccxConv* conv = nullptr;
  if (ccxNetworkInit(&parms, &conv, error, 0) != 0) return nullptr;
  if (ccxAcceptConv(&parms, conv) != 0) {
    uint32_t word = 0;
    ccxFreeConv(conv, &word);
    return nullptr;
  }
  return conv;
}

// Walks the parameters that follow a 36-byte header. Malformed input ends the walk early and
// returns what was read so far; complete is computed only when the walk reaches its end.
ChannelEvent ParseChannelEvent(const std::vector<uint8_t>& message) {
  ChannelEvent event;
  auto word = [&message](size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, message.data() + offset, sizeof value);
    return value;
  };
  if (message.size() < 36) return event;
  event.reason = word(28);
  event.completion = word(24);
  event.parameters = word(32);
  // A wrong header does not stop the parsing, it only keeps complete false, so a test can still
  // look at the parameters.
  const bool header = word(0) == 7 && word(4) == 36 && word(8) == 1 && word(12) == 46 && word(16) == 1 &&
                      word(20) == 1;
  size_t offset = 36;
  while (offset + 16 <= message.size()) {
    const int32_t type = word(offset);
    const int32_t length = word(offset + 4);
    const int32_t id = word(offset + 8);
    // These checks come before the length is used, so the walk moves forward by at least 16 bytes
    // each time and stays inside the message.
    if (length < 16 || offset + static_cast<size_t>(length) > message.size() || length % 4 != 0) return event;
    if (type == 3 && length == 16) {
      // A string of 5 characters needs 20 + 5 = 25 bytes, rounded up to a length of 28; its count
      // of 5 passes because it is at most 28 - 20 = 8. Only those 5 characters are kept, while
      // lengths records the padded 28.
      event.integers[id] = word(offset + 12);
    } else if (type == 4 && length >= 20 && word(offset + 16) >= 0 && word(offset + 16) <= length - 20) {
      event.strings[id] = std::string(reinterpret_cast<const char*>(message.data() + offset + 20),
                                      static_cast<size_t>(word(offset + 16)));
      event.lengths[id] = length;
    } else {
      return event;
    }
    event.order.push_back(id);
    offset += static_cast<size_t>(length);
  }
  // Left-over bytes too few for another parameter leave offset short of the end, and so does not
  // count as complete. The number announced in the header must match the parameters found,
  // repeated ids included.
  event.complete = header && offset == message.size() && event.parameters == static_cast<int32_t>(event.order.size());
  return event;
}

// Writes a slot straight into the status table and returns a pointer into that table, which the
// caller must not free. Null means that the table could not be accessed or has no room for a slot.
rrxInitiatorSlot* FillInitiatorSlot(YKHCONN hconn, const std::string& qmgr, const std::string& queue,
                                    rrxWorkArea* work) {
  rrxPrepareWorkArea(work, hconn, qmgr.c_str());
  int32_t pool = 0;
  int32_t cc = 0;
  int32_t rc = 0;
  lpiQueryHpool(hconn, &pool, &cc, &rc);
  work->Hpool = pool;
  if (rrxAccessStatusTable(1, work) != 0) return nullptr;
  // The first slot sits directly behind the table header. This makes sure that it ends before the
  // first status entry, which would otherwise be overwritten.
  if (work->StatusTable->FirstEntryOffset < sizeof(rrxStatusTableHeader) + sizeof(rrxInitiatorSlot)) return nullptr;
  auto* slot = reinterpret_cast<rrxInitiatorSlot*>(work->StatusTable + 1);
  std::memset(slot, 0, sizeof *slot);
  std::memcpy(slot->QueueName, yk::qmsetup::Name48(queue).data(), sizeof slot->QueueName);
  return slot;
}

// Listens before publishing the port, so a peer that reads the file can connect at once. On
// success the accepted socket passes to parms; the listener is needed for this one connection
// only.
bool AcceptForResponder(const std::string& portPath, ccxConvParms* parms, int64_t waitMs, const std::string& qmgr) {
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  if (!Wire::Listen(&listener, &port)) return false;
  if (!WriteResults(portPath, {{"port", port}})) return false;
  int error = 0;
  if (yk::os::TcpWaitReadable(listener.get(), waitMs, &error) != 1) return false;
  yk::os::UniqueDescriptor accepted;
  if (yk::os::TcpAccept(listener.get(), &accepted, nullptr) != 0) return false;
  ccxPrepareConvParms(parms, rrxTT_TCP);
  // A name longer than the field is cut to fit.
  std::memcpy(parms->QMgrName, qmgr.data(), std::min(qmgr.size(), sizeof parms->QMgrName));
  parms->TcpSocket = accepted.Release();
  return true;
}

uint32_t RespondOnce(const std::string& portFile, const std::string& qmgr) {
  // Lets the caller tell that no conversation took place from a code returned by the responder
  // itself.
  constexpr uint32_t kNoConnection = 0xDEAD;
  ccxConvParms parms;
  if (!AcceptForResponder(portFile, &parms, 60000, qmgr)) return kNoConnection;
  return ccxResponder(&parms);
}

// Takes messages off the queue until none is left and returns them in the order received. An error
// adds a test failure but does not stop the test, and the messages read before it are still
// returned.
std::vector<GotMessage> DrainQueue(YKHCONN hconn, const std::string& queue) {
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, yk::qmsetup::Name48(queue).data(), 48);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0;
  int32_t rc = 0;
  YKOPEN(hconn, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
  std::vector<GotMessage> messages;
  // A queue that cannot be opened or read to its end is a failure, not an
  // empty queue: callers check emptiness through this.
  if (cc != YKCC_OK) {
    ADD_FAILURE() << "cannot open " << queue << " for input: reason " << rc;
    return messages;
  }
  // Room for the longest message a queue holds.
  std::vector<uint8_t> buffer(YK_MAX_MSG_LENGTH);
  for (;;) {
    // Descriptor and options are built afresh for each get, so nothing returned with one message
    // influences the next.
    GotMessage got{MakeDefaultYKMD(), {}};
    YKGMO gmo = MakeDefaultYKGMO();
    int32_t length = 0;
    YKGET(hconn, hobj, &got.descriptor, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc,
          &rc);
    if (cc != YKCC_OK) {
      if (rc != YKRC_NO_MSG_AVAILABLE) ADD_FAILURE() << "get from " << queue << " failed: reason " << rc;
      break;
    }
    got.data.assign(buffer.begin(), buffer.begin() + length);
    messages.push_back(std::move(got));
  }
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  return messages;
}

bool SecondInstallation(const std::string& codePage, YKHCONN* hconn, const std::string& deadLetterQueue) {
  if (yk::testing::MakeFreshInstallation().empty()) return false;
  return PrepareInstallation(codePage, hconn, deadLetterQueue);
}

bool PrepareInstallation(const std::string& codePage, YKHCONN* hconn, const std::string& deadLetterQueue,
                         yk::os::ProcessId* daemon) {
  // The code page is written before the common services are loaded, so it is in place by the time
  // they start.
  if (yk::os::RegistryKey::Create(yk::ipc::kOemCodePageKey).SetString("OEMCP", codePage) != yk::os::RegStatus::Ok) {
    return false;
  }
  if (!yk::common::LoadCommonServices()) return false;
  return StartAgentQueueManager("QM2", hconn, deadLetterQueue, daemon).empty();
}

// Puts count numbered messages on one open handle and stops at the first failure. Returns an empty
// string or the failed step with its reason; with a count of 0 the queue is merely opened and
// closed.
std::string PutTransmissionMessages(YKHCONN hconn, const char* xmitq, const char* target, const char* qmgr,
                                    uint32_t count, const std::function<bool(uint32_t)>& persistent) {
  constexpr uint32_t kBodyLength = 1024;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, xmitq);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0;
  int32_t rc = 0;
  YKOPEN(hconn, &od, YKOO_OUTPUT, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return "open " + std::to_string(rc);
  // The fill covers the header as well as the body, so every header field has to be set below.
  std::vector<uint8_t> data(sizeof(YKXQH) + kBodyLength, 'x');
  auto* xqh = reinterpret_cast<YKXQH*>(data.data());
  std::memcpy(xqh->eyeCatcher, "XQH ", 4);
  xqh->version = 1;
  YKSetField(xqh->remoteQName, target);
  YKSetField(xqh->remoteQMgrName, qmgr);
  std::string failure;
  for (uint32_t i = 0; i < count && failure.empty(); ++i) {
    const int32_t persistence = persistent(i) ? YKPER_PERSISTENT : YKPER_NOT_PERSISTENT;
    xqh->msgDesc = MakeDefaultYKMD();
    // Persistence goes into both descriptors: the one carried in the header for the target queue
    // and the one that governs the message on the transmission queue.
    xqh->msgDesc.persistence = persistence;
    // The first four body bytes hold the message's index in native byte order, so a receiver can
    // check sequence and gaps; the rest stays 'x'.
    std::memcpy(data.data() + sizeof(YKXQH), &i, sizeof i);
    YKMD md = MakeDefaultYKMD();
    std::memcpy(md.format, "YKXMIT  ", 8);
    md.persistence = persistence;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_NO_SYNCPOINT;
    YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
    if (cc != YKCC_OK) failure = "put " + std::to_string(rc);
  }
  // The close overwrites cc and rc, which is why the put's reason was already saved as text.
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  return failure;
}

// Returns false if the record cannot be opened or read, and then leaves *record untouched.
bool ReadSyncRecord(YKHCONN hconn, const std::string& qmgr, const std::string& xmitq, const std::string& channel,
                    const std::string& connection, rrxChannelSync* record) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, qmgr.c_str());
  rrxSyncHandle* handle = nullptr;
  if (rrxOpenSync(0, 0, &handle, &work) != 0) return false;
  rrxSyncIndexRecord key;
  std::memset(&key, ' ', sizeof key);
  // Set after the blank fill, which would otherwise leave blanks in the bytes of the number. The
  // names rely on that fill for their padding.
  key.MsgNumber = 0;
  std::memcpy(key.XmitQName, xmitq.data(), std::min(xmitq.size(), sizeof key.XmitQName));
  std::memcpy(key.ChannelName, channel.data(), std::min(channel.size(), sizeof key.ChannelName));
  std::memcpy(key.ConnectionName, connection.data(), std::min(connection.size(), sizeof key.ConnectionName));
  // Sized for a record with the maximum number of message ids, though only its leading part, the
  // size of *record, is handed back.
  std::vector<uint8_t> buffer(rrxSyncRecordBase + rrxSyncMsgIdLength * rrxSyncMaxMsgIds, 0);
  uint16_t length = static_cast<uint16_t>(buffer.size());
  const uint32_t rc = rrxReadSync(handle, 0, 0, &key, nullptr, 0, &length, buffer.data(), &work);
  rrxCloseSync(handle, &work);
  if (rc != 0) return false;
  std::memcpy(record, buffer.data(), sizeof *record);
  return true;
}

// Each row spoils one field of an otherwise valid descriptor and names the reason code expected
// for it, so a refusal can be traced to that field. The table is built on first use and lasts
// until the program ends, so the reference stays valid.
const std::vector<RefusedDescriptor>& RefusedDescriptors() {
  static const std::vector<RefusedDescriptor> spoilt = {
      {"no message type", [](YKMD& md) { md.msgType = 0; }, YKRC_MSG_TYPE_ERROR},
      {"expired when put", [](YKMD& md) { md.expiry = 0; }, YKRC_EXPIRY_ERROR},
      {"version 2", [](YKMD& md) { md.version = 2; }, YKRC_MD_ERROR},
      {"priority below -1", [](YKMD& md) { md.priority = -2; }, YKRC_PRIORITY_ERROR},
      {"persistence 3", [](YKMD& md) { md.persistence = 3; }, YKRC_PERSISTENCE_ERROR},
      {"negative feedback", [](YKMD& md) { md.feedback = -1; }, YKRC_FEEDBACK_ERROR},
      {"unknown report option", [](YKMD& md) { md.report = 0x40000; }, YKRC_REPORT_OPTIONS_ERROR},
      {"a request without a reply-to queue", [](YKMD& md) { md.msgType = YKMT_REQUEST; }, YKRC_MISSING_REPLY_TO_Q},
  };
  return spoilt;
}

}  // namespace yk::mca::testing
