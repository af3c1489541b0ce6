// Test support of the channel agent: a queue manager with a transmission
// queue and the sync queue, channel definitions written for it, and a
// scripted partner that speaks raw segments over a loopback TCP connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/process.h"
#include "lib/os/tcp.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"
#include "yk/ykwire.h"

namespace yk::mca::testing {

using Segment = std::vector<uint8_t>;

// A caller-form definition as the agent tests use it: batch size 50, wrap
// 999999999, message length 4194304, transmission queue "XQ", TCP to
// `connection`.
rrxOldChannelDef AgentDefinition(const std::string& name, uint32_t type, const std::string& connection = "");

// What a scripted partner puts in an initial data.
struct Proposal {
  uint8_t level = 3;
  uint8_t flags = 0x05;
  uint8_t accepted = 0;
  uint8_t errors = 0;
  uint16_t batch = 50;
  uint32_t size = 32768;
  uint32_t maxMessage = 4194304;
  uint32_t wrap = 999999999;
  std::string channel = "TO.PARTNER";
  uint16_t ccsid = 437;
  uint8_t capabilities = 0;
  uint8_t controlFlags = rfpTCF_CONFIRM_REQUEST;
  uint8_t byteOrder = rfpBYTE_ORDER_LITTLE;
  // Characters and eye-catchers in EBCDIC (the channel name is converted
  // from ASCII letters, digits and '.').
  bool ebcdic = false;
  // Length of the segment; 0: the level's length.
  uint32_t length = 0;
};
Segment InitialData(const Proposal& proposal);
// A status segment: 28 bytes, or with status data of `statusLength` 8 or 12.
Segment StatusSegment(uint8_t flags, uint32_t statusLength = 0, uint32_t errorType = 0, uint32_t value = 0,
                      uint8_t byteOrder = rfpBYTE_ORDER_LITTLE, uint16_t ccsid = 437);

// Numbers of a received segment in its own byte order.
uint32_t Word(const Segment& segment, size_t offset);
uint16_t Half(const Segment& segment, size_t offset);

// One end of a loopback TCP connection that reads and writes whole
// segments. Every wait is bounded (30 s), so a script never hangs a test.
class Wire {
 public:
  // A listening socket on a free loopback port.
  static bool Listen(yk::os::UniqueDescriptor* listener, uint16_t* port);
  bool Accept(int listener);
  bool Connect(uint16_t port);
  // Sends the segment with its length written big-endian.
  bool Send(Segment segment);
  // Sends the segment as Send does, but a byte at a time, `step` apart,
  // while `goOn` says so: a partner that answers slowly. True when the
  // whole segment went.
  bool SendSlowly(Segment segment, std::chrono::milliseconds step, const std::function<bool()>& goOn);
  // The next segment; nullopt at the end of the connection or after 30 s.
  std::optional<Segment> Receive();
  void Close() { socket_.Reset(); }

 private:
  bool ReadExactly(void* data, size_t length);
  yk::os::UniqueDescriptor socket_;
};

// On a running daemon of the current installation: creates and starts the
// queue manager `name` with MAXUMSGS `maxUncommitted` and the dead-letter
// queue `deadLetterQueue` (none when empty), connects the calling thread
// (into `*hconn`) and defines the transmission queue "XQ",
// SYSTEM.CHANNEL.SYNCQ, SYSTEM.ADMIN.CHANNEL.EVENT and the dead-letter
// queue. Empty on success, else what failed.
std::string CreateAgentQueueManager(const std::string& name, int32_t maxUncommitted, YKHCONN* hconn,
                                    const std::string& deadLetterQueue = "");
// Registers `name`, starts a daemon for it (detached: it ends with its
// installation; its process in `*daemon` when given) and runs
// CreateAgentQueueManager. Empty on success.
std::string StartAgentQueueManager(const std::string& name, YKHCONN* hconn, const std::string& deadLetterQueue = "",
                                   yk::os::ProcessId* daemon = nullptr);
// Puts one message to `queue` of the queue manager of `hconn`, outside
// syncpoint: 0 or the reason.
int32_t PutOne(YKHCONN hconn, const char* queue, YKMD md, const std::vector<uint8_t>& data);
// Defines the model queue `name` (temporary dynamic queues, otherwise a
// local queue's attributes) on the queue manager of `hconn`: 0 or the
// reason.
int32_t DefineModelQueue(YKHCONN hconn, const char* name);
// A transmission message for `queue` at `qmgr`: its YKXQH with `md`, then
// `body`.
std::vector<uint8_t> TransmissionMessage(const std::string& queue, const std::string& qmgr, const YKMD& md,
                                         const std::string& body);
// Writes the definition into the definition file of the queue manager of
// `hconn`. 0 or the failing code.
uint32_t DefineChannel(YKHCONN hconn, const std::string& qmgr, const rrxOldChannelDef& definition);

// Puts what a put to `target` at `qmgr` leaves on the transmission queue
// `xmitq`: `count` messages of 1 KiB behind their transmission-queue
// header, message i starting with i and persistent when `persistent(i)`.
// Empty on success, else what failed.
std::string PutTransmissionMessages(YKHCONN hconn, const char* xmitq, const char* target, const char* qmgr,
                                    uint32_t count, const std::function<bool(uint32_t)>& persistent);

// The sync record of a key, read through the sync store of `hconn`'s queue
// manager. False when there is none.
bool ReadSyncRecord(YKHCONN hconn, const std::string& qmgr, const std::string& xmitq, const std::string& channel,
                    const std::string& connection, rrxChannelSync* record);

// The messages the channel library showed, while a MessageCapture lives.
struct ShownMessage {
  uint32_t code;
  uint32_t insert1;
  uint32_t insert2;
  std::string text1;
  std::string text2;
};
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  std::vector<ShownMessage> Messages() const;
  std::vector<uint32_t> Codes() const;
};

// Results a child writes for its test: "key value" lines, written whole
// (renamed into place) so that a reader never sees half of them.
using Results = std::map<std::string, int64_t>;
bool WriteResults(const std::string& path, const Results& results);
Results ReadResults(const std::string& path);

// Waits (30 s at most) for a connection on `listener` and makes it the
// accepted conversation of a responding agent; null when none came or the
// transport refused it (its error in `error`).
ccxConv* AcceptConversation(int listener, rrxErrorBlock* error);

// AcceptForResponder (60 s at most) and ccxResponder as queue manager
// `qmgr`. The responder's result; 0xDEAD when no
// connection came.
uint32_t RespondOnce(const std::string& portFile, const std::string& qmgr);

// A channel event message read back: `complete` when its header is that of
// a channel event and its parameters fill it exactly, as many as it says.
struct ChannelEvent {
  bool complete = false;
  int32_t reason = 0;
  int32_t completion = -1;
  int32_t parameters = 0;
  std::vector<int32_t> order;               // parameter ids in message order
  std::map<int32_t, int32_t> integers;
  std::map<int32_t, std::string> strings;   // the string as its length says
  std::map<int32_t, int32_t> lengths;       // structure lengths of strings
};
ChannelEvent ParseChannelEvent(const std::vector<uint8_t>& message);

// Takes the first initiator slot of the status table of the queue manager
// of `hconn` for the queue `queue` (its last put long ago), as a running
// initiator would. `work` is prepared here and keeps the table attached on
// the calling thread until the caller releases it (rrxReleaseStatusTable),
// so that the table outlives the channel that reads the slot. Null when the
// table has no slot.
rrxInitiatorSlot* FillInitiatorSlot(YKHCONN hconn, const std::string& qmgr, const std::string& queue,
                                    rrxWorkArea* work);

// For a receiving child: listens on a free loopback port, writes it as
// "port" to `portPath`, waits (up to `waitMs`) for one connection and
// prepares `parms` to serve it with ccxResponder as `qmgr`'s. False when no
// connection came.
bool AcceptForResponder(const std::string& portPath, ccxConvParms* parms, int64_t waitMs = 60000,
                        const std::string& qmgr = "QM2");

// A second installation for a child: its own YKHOME with the given code
// page, the common services loaded and queue manager QM2 running with the
// dead-letter queue `deadLetterQueue` (none when empty), the calling thread
// connected into `*hconn`.
bool SecondInstallation(const std::string& codePage, YKHCONN* hconn, const std::string& deadLetterQueue = "");
// The same in the current installation, without making a new one; the
// daemon's process in `*daemon` when given.
bool PrepareInstallation(const std::string& codePage, YKHCONN* hconn, const std::string& deadLetterQueue = "",
                         yk::os::ProcessId* daemon = nullptr);

// The messages on `queue` of the queue manager of `hconn`, got in queue
// order with their descriptors.
struct GotMessage {
  YKMD descriptor;
  std::vector<uint8_t> data;
};
std::vector<GotMessage> DrainQueue(YKHCONN hconn, const std::string& queue);

class AgentTest : public yk::testing::QMgrTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers and starts QM1 with MAXUMSGS `maxUncommitted`, connects the
  // test thread, defines the transmission queue "XQ" and
  // SYSTEM.CHANNEL.SYNCQ, and prepares work_ on that connection.
  void StartQueueManagerWith(int32_t maxUncommitted, const std::string& deadLetterQueue = "");
  // Writes the definition into QM1's definition file.
  void Define(const rrxOldChannelDef& definition);
  // True when the definition file has a channel of that name.
  bool Defined(const std::string& name);

  YKHCONN hconn_ = -1;
  rrxWorkArea work_{};
};

// Ways to spoil a message descriptor so that every put refuses it, its
// dead-letter put included, each with the reason of the refusal.
struct RefusedDescriptor {
  const char* name;
  void (*spoil)(YKMD&);
  int32_t reason;
};
const std::vector<RefusedDescriptor>& RefusedDescriptors();

}  // namespace yk::mca::testing
