// The session of a channel agent: the record both agents build while they
// negotiate (rriInitSess on the initiating side, rriAcceptSess on the
// responding side) and every later step of the agent reads, the two maps
// between return codes and the error types of status data, and the end of
// the session.
//
// A session belongs to the one thread that runs its agent and lives in the
// work area (rrxWorkArea.Session) from the first negotiation to rriFreeSess.
// It survives a callback: a responding sender frees its conversation and
// negotiates afresh as the initiating side on the same session and status
// entry. The record never leaves its process, so it holds native pointers.
//
// Every received segment passes rfpCheckSegment before anything looks past
// its header, is converted to byte order 2 and the local CCSID when it
// carries another, and is then read only as far as its length holds it.
// Every failure is recorded once in the work area's error block and
// returned.
#pragma once

#include <cstdint>

#include "lib/remote/conversion.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"
#include "yk/ykwire.h"

struct rrxSyncHandle;

// Session roles (rriSession.Role).
inline constexpr uint8_t rriROLE_NONE = 0;
inline constexpr uint8_t rriROLE_SENDER = 1;
inline constexpr uint8_t rriROLE_RECEIVER = 2;
inline constexpr uint8_t rriROLE_REQUESTER = 3;
inline constexpr uint8_t rriROLE_SERVER = 4;
inline constexpr uint8_t rriROLE_CLIENT_CONNECTION = 5;
inline constexpr uint8_t rriROLE_SERVER_CONNECTION = 6;

// The protocol level this agent speaks, and what it offers first.
inline constexpr uint8_t rriPROTOCOL_LEVEL = 3;
// A maximum message length of 0 in a definition stands for this.
inline constexpr uint32_t rriDEFAULT_MAX_MESSAGE_LENGTH = 4194304;
// Room of a segment that no message header may need: without segmentation
// a message is at most the transmission size less this.
inline constexpr uint32_t rriMESSAGE_OVERHEAD = 476;
// The smallest transmission size a session runs with: a first message
// segment must hold its 48-byte header and the whole 428-byte transmission
// queue header, and the cut never leaves a piece that ends inside it.
inline constexpr uint32_t rriMIN_TRANSMISSION_SIZE = 901;
// Batch sizes a session runs with: the sync record lists 24 bytes per
// message of a batch behind its 432 and keeps its length in 16 bits.
inline constexpr uint32_t rriMAX_BATCH_SIZE = rrxSyncMaxMsgIds;
// Received segments the initiating side reads before it gives up, and
// initial data the responding side answers.
inline constexpr uint32_t rriMAX_NEGOTIATION_SEGMENTS = 10;

// One loaded exit (exits.h).
struct rriExitRecord;

struct rriSession {
  char EyeCatcher[4];            // "RSES"; '?' first once freed
  uint8_t Role;                  // rriROLE_*
  uint8_t IdFlags;               // the Flags this side sends in its initial data
  uint8_t SessionCapabilities;   // level-3 capabilities in force (0x02 fast non-persistent)
  ccxConv* Conversation;         // null once freed
  uint32_t SendTurn;             // 1 when this side sends next
  uint32_t TransportWord;        // lent to every transport call; the retry decision at the end
  uint32_t MaxSegment;           // negotiated transmission size
  uint8_t NegotiatedLevel;       // protocol level, starts at 3
  int32_t XmitQ;                 // transmission queue handle, -1 when not open
  rrxSyncHandle* Sync;           // the sync store, null when not open
  uint32_t DlqUsed;              // a message of the batch went to the dead-letter queue
  rrxStatusEntry* StatusEntry;   // this channel's entry, null before the claim
  uint16_t ExitCounts[3];        // message, send and receive exits loaded
  rriExitRecord* ExitLists[3];   // first exit record of each kind
  void* ExitRecords;             // the block of all exit records
  void* ExitNames;               // the block of exit names and data
  rriExitRecord* SecurityExit;   // the security exit, null when none is loaded
  rriExitRecord* MsgRetryExit;   // the message-retry exit, null when none
  uint32_t SecurityDone;         // 1 once the security exit ran in this session
  uint32_t SegmentExits;         // 1 once segments pass the send and receive exits (after the negotiation)
  uint32_t BatchGets;            // messages got in the current batch
  uint32_t BatchMessages;        // messages sent in the current batch
  uint32_t PartnerEncodingValue; // Encoding of the last received header (546 until one)
  void* SyncBuffer;              // the sending side's sync record buffer
  uint32_t ServerSecurity;       // the responding server connection runs its security exit
  char PartnerQMgr[48];          // level 4 only; stays blank
  int32_t AnswerWaitSeconds;     // how long a sending side waits for an answer (0: no limit); -1 until read
  char DlqName[48];              // the dead-letter queue's name, asked once a batch
  uint32_t DlqNameKnown;         // 1 while DlqName holds it; cleared at each commit and back-out
  // The conversion state: the CCSID pair last prepared, the initiator
  // flag, ConvertOnSend, the local and partner CCSIDs and the partner's
  // encoding class, and the server options.
  rriConversion Conversion;
  // The running channel's definition (caller form), lowered by the
  // negotiation to what both sides agreed (batch size, message length,
  // heartbeat interval, NPMSPEED) and copied into the status entry when the
  // negotiation completes.
  rrxOldChannelDef Definition;
};

extern "C" {

// Negotiates the session as the initiating side for the definition `def`
// (caller form; the session keeps a copy): claims the status entry (mode 1,
// or reuses the session's entry when it has one: the callback, mode 2),
// opens the transmission queue of a sender or server, opens a conversation
// to the definition's CONNAME and exchanges initial data with the partner
// until both agree, at most ten received segments. 0 with the session's
// Role set (0 when the partner closed without an error), or the recorded
// code. The status entry is READY (CLOSING without a role) unless DISABLED.
uint32_t rriInitSess(rrxWorkArea* work, const rrxOldChannelDef* def, int32_t mode);

// Negotiates the session as the responding side on the accepted `conv`
// (which the session owns from now on): connects the work area to its
// queue manager when it has no connection, reads the partner's initial
// data, finds the channel it names (its name into `channelName`, 21 bytes,
// NUL-terminated; empty until known), checks that the channel types fit,
// claims the status entry and answers until the partner's proposal is
// accepted, at most ten initial data. 0 with the session's Role, or the
// recorded code.
uint32_t rriAcceptSess(rrxWorkArea* work, char* channelName, ccxConv* conv);

// Fills the status part of a status or heartbeat segment (types 5 and 9)
// from the work area's error code: the error type, and for some codes a
// value, with their Length (8 or 12) at offset 28; `*length` grows by it.
// The segment must have room for 40 bytes. Codes without an error type add
// nothing. Returns 0.
uint32_t rriRcToStatus(rrxWorkArea* work, uint32_t* length, void* segment);

// The return code that a received status or heartbeat segment of `length`
// bytes (already in this side's byte order) reports, recorded with the
// channel name as text 1; 0 when it reports none (another type, no status
// data, an unknown error type). Reads only what the segment holds.
uint32_t rriStatusToRc(rrxWorkArea* work, uint32_t length, const void* segment);

// Ends the session: on this side's turn with a role agreed sends the close
// (with the work area's error as status data), frees the conversation,
// closes the sync store and the transmission queue, marks the status entry
// not running, detaches the status table and frees the session.
// `*initiatorTookMessage` is 0 (no completion message is written yet).
// Safe without a session. 0 or the first failing code.
uint32_t rriFreeSess(const char* channelName, rrxWorkArea* work, uint32_t* initiatorTookMessage);

}  // extern "C"

namespace yk::mca {

// The work area's session, or null.
inline rriSession* SessionOf(rrxWorkArea* work) { return static_cast<rriSession*>(work->Session); }

}  // namespace yk::mca
