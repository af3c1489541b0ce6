// Distribution-list messages on channels. A list message travels once and
// names several destinations: in front of its data it carries a
// distribution header (format "YKHDIST ") with one destination record per
// destination and, when the header says so, one destination field record
// per destination with the descriptor fields that differ.
//
// The sending loop expands a list message into single messages for a
// partner without list support (this agent never announces it, so every
// partner of its own kind gets single messages). The receiving loop puts a
// list message to every destination; destinations that fail are retried
// one by one or dead-lettered one by one, with the exception reports the
// message asks for. The queue manager takes version-1 records only, so a
// put "to a list" is one put per destination under the same options; each
// put fills its destination's result record, and completion 1 or 2 with
// reason 2136 sums up destinations that failed with different reasons.
//
// A header is checked before it is used (DistHeaderFits): a header whose
// length, offsets or records do not lie inside the message is not
// followed; the message goes to the dead-letter queue whole, with reason
// 271, as a transmission message whose header cannot be read.
//
// Everything runs on the agent's thread with the work area of the running
// agent; failures are recorded in its error block and returned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yk/ykmca.h"
#include "yk/ykqi.h"

#pragma pack(push, 1)

// The distribution header, in front of the data it describes. Its numbers
// are in this machine's order once the receiving side converted it.
struct rriDistHeader {
  char EyeCatcher[4];         //  0 not examined
  uint32_t Version;           //  4
  uint32_t HeaderLength;      //  8 header and its records; the data begins here
  int32_t Encoding;           // 12 of what follows the header
  int32_t Ccsid;              // 16 of what follows the header
  char Format[8];             // 20 of what follows the header
  uint32_t Flags;             // 28 rriDIST_NEW_MSG_ID
  uint32_t DestFieldSet;      // 32 rriDIST_FIELD_* of each destination field record
  uint32_t DestCount;         // 36
  uint32_t DestListOffset;    // 40 from the start of the header
  uint32_t DestFieldsOffset;  // 44 from the start of the header
};
static_assert(sizeof(rriDistHeader) == 48);
static_assert(offsetof(rriDistHeader, Flags) == 28 && offsetof(rriDistHeader, DestFieldsOffset) == 44);

// One destination: queue and queue manager.
struct rriDestRecord {
  char QName[48];             //  0
  char QMgrName[48];          // 48
};
static_assert(sizeof(rriDestRecord) == 96);

// The outcome of one destination's put.
struct rriResultRecord {
  int32_t CompCode;           // 0
  int32_t Reason;             // 4
};
static_assert(sizeof(rriResultRecord) == 8);

// The descriptor extension (format "YKHMDE  "), carrying for a version-1
// descriptor what a version-2 one has beyond 324 bytes.
struct rriMsgExtension {
  char EyeCatcher[4];         //  0 "MDE "
  uint32_t Version;           //  4 2
  uint32_t HeaderLength;      //  8
  int32_t Encoding;           // 12
  int32_t Ccsid;              // 16
  char Format[8];             // 20
  uint32_t Flags;             // 28
  uint8_t GroupId[24];        // 32
  uint32_t Numbers[4];        // 56
};
static_assert(sizeof(rriMsgExtension) == 72);
static_assert(offsetof(rriMsgExtension, GroupId) == 32 && offsetof(rriMsgExtension, Numbers) == 56);

#pragma pack(pop)

// Flags: every destination gets a new message id.
inline constexpr uint32_t rriDIST_NEW_MSG_ID = 0x01;
// DestFieldSet: the fields of a destination field record, in this order.
inline constexpr uint32_t rriDIST_FIELD_MSG_ID = 0x01;      // 24 bytes
inline constexpr uint32_t rriDIST_FIELD_CORREL_ID = 0x02;   // 24
inline constexpr uint32_t rriDIST_FIELD_GROUP_ID = 0x04;    // 24
inline constexpr uint32_t rriDIST_FIELD_FEEDBACK = 0x08;    // 4
inline constexpr uint32_t rriDIST_FIELD_ACCOUNTING = 0x10;  // 32
inline constexpr uint32_t rriDIST_KNOWN_FIELDS = 0x1F;

// A group id where the message has no descriptor extension to hold it.
inline constexpr uint32_t rrcE_GROUP_ID_WITHOUT_EXTENSION = 0x20009572;
// The dead-letter reason of a transmission message whose headers cannot be
// read.
inline constexpr int32_t rriREASON_NOT_XMIT_MESSAGE = 271;

extern "C" {

// Prepares the loops for list messages (the sending loop passes its
// transmission queue's name and 1, the receiving loop null and 0). Nothing
// is kept: returns 0.
uint32_t rriInitDistList(rrxWorkArea* work, const char* xmitQName, uint32_t sending);

// The sending side: the got transmission message (YKXQH, distribution
// header, data; `length` bytes, got under syncpoint with `descriptor`)
// becomes one message per destination on the session's transmission queue,
// under syncpoint, each naming its destination in its YKXQH. A copy that
// cannot be put goes to the dead-letter queue with the put's reason. 0, or
// the recorded code (rrcE_GROUP_ID_WITHOUT_EXTENSION, a dead-letter put's).
uint32_t rriExpandMsgList(rrxWorkArea* work, const YKMD* descriptor, const void* message, uint32_t length);

// The receiving side: the received transmission message (`length` bytes,
// its headers in this machine's form) is put to every destination, with
// `putAuthority` as for rriAddMessage. Destinations that fail are retried
// one by one (rriAddMessageListErr) when the channel retries puts, else
// dead-lettered one by one (rriAddDlqMessageList). 0 or the recorded code.
uint32_t rriAddMessageList(rrxWorkArea* work, void* message, uint32_t length, uint32_t putAuthority);

// Puts the message again as a single message to each destination whose
// result record failed (every destination when `reason` is not 2136),
// starting from that failure, so that message retry and the dead-letter
// fall-back apply. The first failure ends it: 0 or its code.
uint32_t rriAddMessageListErr(rrxWorkArea* work, void* message, uint32_t length, uint32_t putAuthority,
                              const rriResultRecord* results, int32_t completion, int32_t reason);

// Dead-letters the destinations of a list message: all `count`, or, with
// `results` and reason 2136, those whose result failed, each behind a
// YKDLH naming it; unless the message asks to be discarded. With exception
// reports asked for, one report per destination goes to the message's
// reply-to queue (reports that cannot be put are dead-lettered in turn).
// `descriptor` describes the data that follows the header (`data`,
// `length` bytes); `fieldRecords` holds `count` records of `fieldSet`.
// 0 or the recorded code.
uint32_t rriAddDlqMessageList(rrxWorkArea* work, YKMD* descriptor, const void* data, uint32_t length,
                              uint32_t count, uint32_t fieldSet, uint32_t newMsgIds,
                              const rriDestRecord* destinations, const uint8_t* fieldRecords,
                              const rriResultRecord* results, int32_t reason);

// Gives an all-zero 24-byte id a value of this queue manager: "ZYK ", the
// first 12 characters of its name, a unique tag. Returns 0.
uint32_t rriSetMsgId(rrxWorkArea* work, uint8_t id[24]);

}  // extern "C"

namespace yk::mca {

// The length of a destination field record of `fieldSet`.
uint32_t DistFieldRecordLength(uint32_t fieldSet);

// True when the distribution header at `header`, of which `available`
// bytes belong to the message, can be followed: its length at least its
// own size and inside the message, known field bits, at least one
// destination, and its destination and field records inside its length.
// A header whose data is again a distribution list is not followed: each
// copy it makes would be a list again, and a few nested lists in one small
// message would become millions of messages.
bool DistHeaderFits(const void* header, uint32_t available);

}  // namespace yk::mca
