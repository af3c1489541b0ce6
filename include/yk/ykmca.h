// The channel library (libykmca.so): the records and exports that the
// channel programs, the administration programs, the command server and the
// configuration library share with it.
//
// Every caller owns one rrxWorkArea per unit of work, prepares it with
// rrxPrepareWorkArea before its first call and passes it as the last
// argument of the library's calls. The work area keeps the first error of the
// work in its error block (a later error never replaces an earlier one until
// rrxReportError shows and clears it), the caller's queue-manager connection,
// its attachment to the shared channel status table and the CHANNELS values
// of qm.ini. A work area belongs to one thread at a time, and its attachment
// to the status table is usable only on the thread that attached it.
//
// Byte layouts: every record that crosses a process boundary or is stored
// (the error block, the channel definition forms, the sync record, the
// status table and its entries, the conversation parameters) is packed with
// its size and offsets checked below. The work area and the status handle
// never leave a process: they keep their field order but hold native
// pointers, so their size is that of this build.
//
// Return codes: 0 success; codes with 0x10000000 set are warnings,
// 0x20000000 errors, 0x40000000 severe. Codes with 0x00800000 set are those
// of the common services and the library's internal codes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// ---- Return codes ----------------------------------------------------------

inline constexpr uint32_t rrcI_CHANNEL_START = 0x00009002;
inline constexpr uint32_t rrcW_BAD_CALLER_PARM_FORMAT = 0x10009501;
inline constexpr uint32_t rrcI_CHANNEL_CLOSED = 0x10009528;
inline constexpr uint32_t rrcE_COMMUNICATIONS_ERROR = 0x20009213;
inline constexpr uint32_t rrcE_UNRECOGNISED_PROTOCOL = 0x20009221;
inline constexpr uint32_t rrcE_NO_PROTOCOL_SPECIFIED = 0x20009223;
inline constexpr uint32_t rrcE_UNEXPECTED_TOKEN = 0x20009224;
inline constexpr uint32_t rrcE_NO_LISTENER_NAME = 0x20009227;
inline constexpr uint32_t rrcE_BAD_CHANNEL_TYPE = 0x20009502;
// A channel has a batch in doubt (text 1 the channel, text 2 the connection).
inline constexpr uint32_t rrcE_CHANNEL_INDOUBT = 0x20009507;
inline constexpr uint32_t rrcE_STATUS_TABLE_FULL = 0x20009513;
inline constexpr uint32_t rrcE_CHANNEL_IN_USE = 0x20009514;
inline constexpr uint32_t rrcE_FILE_ERROR = 0x20009516;
inline constexpr uint32_t rrcE_FILE_CORRUPT = 0x20009517;
inline constexpr uint32_t rrcE_FILE_NOT_FOUND = 0x20009518;
inline constexpr uint32_t rrcE_CHANNEL_NOT_FOUND = 0x20009519;
inline constexpr uint32_t rrcE_STATUS_TABLE_ERROR = 0x20009522;
inline constexpr uint32_t rrcE_CHANNEL_DISABLED = 0x20009534;
inline constexpr uint32_t rrcE_COMMIT_FAILED = 0x20009540;
inline constexpr uint32_t rrcE_STATUS_TABLE_CORRUPT = 0x20009543;
inline constexpr uint32_t rrcE_UNEXPECTED_RETURN_CODE = 0x20009546;
// The file named is not a channel definition file (not a keyed record file).
inline constexpr uint32_t rrcE_NOT_DEFINITION_FILE = 0x20009555;
// YKSERVER is not "channel/transport/connection", or a part is too long.
inline constexpr uint32_t rrcE_BAD_YKSERVER_VALUE = 0x20009566;
inline constexpr uint32_t rrcE_CHANNEL_NOT_ACTIVATED = 0x20009573;
inline constexpr uint32_t rrcE_ABNORMAL_CHANNEL_END = 0x20009999;

// Codes of the channel agent's start, session negotiation and end.
inline constexpr uint32_t rrcI_NORMAL_CHANNEL_END = 0x00009001;
inline constexpr uint32_t rrcI_DISCINTERVAL_EXPIRED = 0x00009545;
inline constexpr uint32_t rrcI_QM_TERMINATING = 0x10009542;
inline constexpr uint32_t rrcW_BIND_COMPLETE = 0x10809905;
inline constexpr uint32_t rrcE_BIND_FAILED = 0x20009503;
inline constexpr uint32_t rrcE_PROTOCOL_ERROR = 0x20009504;
inline constexpr uint32_t rrcE_MSGWRAP_DIFFERENT = 0x20009505;
inline constexpr uint32_t rrcE_YKCONN_FAILED = 0x20009508;
inline constexpr uint32_t rrcE_REMOTE_CHANNEL_NOT_FOUND = 0x20009520;
inline constexpr uint32_t rrcE_REMOTE_PROTOCOL_ERROR = 0x20009523;
inline constexpr uint32_t rrcE_REMOTE_QM_UNAVAILABLE = 0x20009524;
inline constexpr uint32_t rrcE_REMOTE_QM_TERMINATING = 0x20009525;
inline constexpr uint32_t rrcE_MSG_SEQUENCE_ERROR = 0x20009526;
inline constexpr uint32_t rrcE_MSG_NOT_RECEIVED = 0x20009527;
inline constexpr uint32_t rrcE_YKSET_FAILED = 0x20009532;
inline constexpr uint32_t rrcE_BAD_REMOTE_CHANNEL_TYPE = 0x20009547;
inline constexpr uint32_t rrcE_PROTOCOL_NOT_SUPPORTED = 0x20009551;
// The partner reported its channel unavailable (table full, disabled, not
// activated).
inline constexpr uint32_t rrcE_REMOTE_CHANNEL_UNAVAILABLE = 0x20009558;
// A responding agent that failed before it knew the channel, or a responder
// program that could not be started; text 2 names the protocol.
inline constexpr uint32_t rrcE_RESPONDER_FAILED = 0x20009228;
inline constexpr uint32_t lrcE_RESOURCE_PROBLEM = 0x20800836;
inline constexpr uint32_t rrcE_BAD_PARAMETER = 0x20809700;
inline constexpr uint32_t rrcE_NOT_FOUND = 0x20809901;
inline constexpr uint32_t rrcW_TRUNCATED = 0x10809902;
inline constexpr uint32_t rrcE_ALREADY_EXISTS = 0x20809903;

// The severity byte of a code (the high byte).
inline constexpr uint32_t rrxSeverity(uint32_t code) { return code >> 24; }
inline constexpr bool rrxIsWarning(uint32_t code) { return rrxSeverity(code) == 0x10; }
inline constexpr bool rrxIsErrorOrSevere(uint32_t code) {
  return rrxSeverity(code) == 0x20 || rrxSeverity(code) == 0x40;
}

#pragma pack(push, 1)

// ---- Error block -------------------------------------------------------------

// The first error of a unit of work, with two numeric and three text
// inserts. Stands alone (eye-catcher "RERR") or inside the work area (zero
// eye-catcher). Each text is NUL-terminated after its counted length.
struct rrxErrorBlock {
  char EyeCatcher[4];    //   0 "RERR" standing alone, zero in the work area
  uint32_t ReturnCode;   //   4 0 = none
  uint32_t Insert1;      //   8
  uint32_t Insert2;      //  12
  uint8_t Text1Length;   //  16 0 to 255
  char Text1[256];       //  17
  uint8_t Text2Length;   // 273
  char Text2[256];       // 274
  uint8_t Text3Length;   // 530
  char Text3[256];       // 531
  uint8_t Reserved;      // 787
  uint32_t TakenOver;    // 788 1 once rriCommsError copied it into a work area
};

// ---- CHANNELS stanza ---------------------------------------------------------

// The CHANNELS values of qm.ini; -1 means not given (see cccGetConfig).
struct cccChannelsConfig {
  int32_t Parsed;              //  0 1 after a successful read; not read again while 1
  int32_t RetryAll;            //  4 RETRYALL, 1; a value beginning with N sets 0
  int32_t MaxChannels;         //  8 MAXCHANNELS, 16: entries of the status table
  int32_t MaxActiveChannels;   // 12 MAXACTIVECHANNELS, 8: the active-channel limit
  int32_t MaxTries;            // 16 MAXTRIES, 2
  int32_t MaxTriesInterval;    // 20 MAXTRIESINTVL, 1
  int32_t MaxActiveGiven;      // 24 1 when MAXACTIVECHANNELS was given
  int32_t ChinitDiscInterval;  // 28 CHINITDISCINT, 600
  int32_t Convert;             // 32 CONVERT, 1; a value beginning with N sets 0
  int32_t MaxInitiators;       // 36 MAXINITIATORS, 1: initiator slots of the status table
  int32_t BindType;            // 40 YKIBINDTYPE, 0 (only STANDARD is accepted)
};

// ---- Channel definition --------------------------------------------------------

// Channel types (ChannelType).
inline constexpr uint32_t rrxCT_SENDER = 1;
inline constexpr uint32_t rrxCT_SERVER = 2;
inline constexpr uint32_t rrxCT_RECEIVER = 3;
inline constexpr uint32_t rrxCT_REQUESTER = 4;
inline constexpr uint32_t rrxCT_CLIENT_CONNECTION = 6;
inline constexpr uint32_t rrxCT_SERVER_CONNECTION = 7;

// Transport types (TransportType of the definition and of ccxConvParms).
inline constexpr uint32_t rrxTT_LU62 = 1;
inline constexpr uint32_t rrxTT_TCP = 2;
inline constexpr uint32_t rrxTT_NETBIOS = 3;
inline constexpr uint32_t rrxTT_SPX = 4;
inline constexpr uint32_t rrxTT_SERIAL = 5;

// Speeds of non-persistent messages (NonPersistentMsgSpeed, NPMSPEED): a
// fast channel carries them outside its units of work.
inline constexpr uint32_t rrxNPMSPEED_NORMAL = 1;
inline constexpr uint32_t rrxNPMSPEED_FAST = 2;

// One channel's definition, structure version 4. Text fields are fixed width,
// blank- or NUL-padded. The exit-list fields from 1504 on are filled only in
// the channel agent's working copy; everywhere else (stored records, caller
// forms, the status table) they are 0, and the six addresses are 32-bit
// tokens, never native pointers.
struct rrxChannelDef {
  char ChannelName[20];              //    0 CHANNEL, the key of the definition file
  uint32_t StrucVersion;             //   20 4; 1 to 3 in older stored records
  uint32_t ChannelType;              //   24 CHLTYPE (rrxCT_*)
  uint32_t TransportType;            //   28 TRPTYPE (rrxTT_*)
  char Desc[64];                     //   32 DESCR
  char QMgrName[48];                 //   96
  char XmitQName[48];                //  144 XMITQ
  char ShortConnectionName[20];      //  192 the first 20 characters of CONNAME
  char MCAName[20];                  //  212 MCANAME
  char ModeName[8];                  //  232 MODENAME
  char TpName[64];                   //  240 TPNAME
  uint32_t BatchSize;                //  304 BATCHSZ
  uint32_t DiscInterval;             //  308 DISCINT, seconds
  uint32_t ShortRetryCount;          //  312 SHORTRTY
  uint32_t ShortRetryInterval;       //  316 SHORTTMR, seconds
  uint32_t LongRetryCount;           //  320 LONGRTY
  uint32_t LongRetryInterval;        //  324 LONGTMR, seconds
  char SecurityExit[128];            //  328 SCYEXIT
  char MsgExit[128];                 //  456 MSGEXIT
  char SendExit[128];                //  584 SENDEXIT
  char ReceiveExit[128];             //  712 RCVEXIT
  uint32_t SeqNumberWrap;            //  840 SEQWRAP
  uint32_t MaxMsgLength;             //  844 MAXMSGL
  uint32_t PutAuthority;             //  848 PUTAUT: 1 DEF, 2 CTX
  uint32_t DataConversion;           //  852 CONVERT: 0 NO, 1 YES
  char SecurityUserData[32];         //  856 SCYDATA
  char MsgUserData[32];              //  888 MSGDATA
  char SendUserData[32];             //  920 SENDDATA
  char ReceiveUserData[32];          //  952 RCVDATA
  char UserIdentifier[12];           //  984 USERID
  char Password[12];                 //  996 PASSWORD
  char MCAUserIdentifier[12];        // 1008 MCAUSER
  uint32_t MCAType;                  // 1020 MCATYPE: 1 PROCESS, 2 THREAD
  char ConnectionName[264];          // 1024 CONNAME
  char Version2Field1[12];           // 1288 carried unchanged; nothing reads it
  char Version2Field2[12];           // 1300 carried unchanged; nothing reads it
  char MsgRetryExit[128];            // 1312
  char MsgRetryUserData[32];         // 1440
  uint32_t MsgRetryCount;            // 1472
  uint32_t MsgRetryInterval;         // 1476 milliseconds
  uint32_t HeartbeatInterval;        // 1480 seconds
  uint32_t BatchInterval;            // 1484 milliseconds
  uint32_t NonPersistentMsgSpeed;    // 1488 NPMSPEED: 1 NORMAL, 2 FAST
  uint32_t StrucLength;              // 1492 1540
  uint32_t ExitNameLength;           // 1496 width of one exit name in the exit lists
  uint32_t ExitDataLength;           // 1500 width of one exit user data
  uint32_t MsgExitsDefined;          // 1504
  uint32_t SendExitsDefined;         // 1508
  uint32_t ReceiveExitsDefined;      // 1512
  uint32_t MsgExitPtr;               // 1516 tokens of the agent's working copy; 0 elsewhere
  uint32_t MsgUserDataPtr;           // 1520
  uint32_t SendExitPtr;              // 1524
  uint32_t SendUserDataPtr;          // 1528
  uint32_t ReceiveExitPtr;           // 1532
  uint32_t ReceiveUserDataPtr;       // 1536
};

// The caller form of a definition that the administration programs exchange
// with the library.
struct rrxOldChannelDef {
  rrxChannelDef Def;           //    0 one message, send and receive exit in the single fields
  uint32_t PendingResetSeq;    // 1540 sequence number of a pending reset; 0 = none
  uint32_t FieldsEnciphered;   // 1544 1 when the stored user id and password were enciphered
  uint32_t ExitListsLen;       // 1548 6 on read; ignored on write
  uint8_t ExitLists[8];        // 1552 six 0x01 bytes and two 0 bytes on read
};

// The stored form of a definition: one record of the channel definition
// file and of the client channel table, keyed by its first 20 bytes. The
// packed exit lists (ExitListsLen bytes, at most rrxMaxExitListsLen) follow
// at 1552; the record is 1552 + ExitListsLen bytes. In the stored record the
// six single exit fields and MsgExitsDefined are 0, and bytes 984 to 1007
// (user id and password) are enciphered when FieldsEnciphered is 1.
// Exit lists: message exit names, message exit data, send exit names, send
// exit data, receive exit names, receive exit data; each list is entries of
// text followed by rrxExitEntryEnd, closed by rrxExitListEnd.
struct rrxStoredChannelDef {
  rrxChannelDef Def;           //    0
  uint32_t PendingResetSeq;    // 1540 as in the caller form
  uint32_t FieldsEnciphered;   // 1544 1 when bytes 984 to 1007 are enciphered
  uint32_t ExitListsLen;       // 1548 length of the exit lists that follow
};
inline constexpr uint32_t rrxMaxExitListsLen = 10000;
inline constexpr uint8_t rrxExitListEnd = 0x01;
inline constexpr uint8_t rrxExitEntryEnd = 0x02;

// ---- Sync record -----------------------------------------------------------------

// A channel's synchronisation record, also the tail of its status entry. The
// message ids of an in-doubt batch (24 bytes each) start at offset 430 and
// run on past the record's 432 bytes; readers provide 456 bytes or more.
struct rrxChannelSync {
  char XmitQName[48];          //   0 key
  char ChannelName[20];        //  48 key; the channel name by which status entries are found
  char ConnectionName[264];    //  68 key
  uint32_t MsgNumber;          // 332 message number n from the index; 0 = not yet looked up
  uint32_t Format;             // 336 2
  char InDoubt;                // 340 'Y' or 'N'
  uint8_t AgentFlag;           // 341 kept by the channel agent
  uint16_t Length;             // 342 432 + 24 per message id
  uint32_t LastSeqNumber;      // 344
  uint8_t LastLuwId[8];        // 348
  uint32_t MsgIdCount;         // 356
  uint32_t CurrentSeqNumber;   // 360
  uint8_t CurrentLuwId[8];     // 364
  uint32_t ChannelType;        // 372
  uint32_t LastMsgTime;        // 376 status word
  uint32_t Counters[4];        // 380 status words: messages, bytes sent, bytes received, batches
  uint32_t StartTime;          // 396 seconds
  uint32_t SegmentsSent;       // 400
  uint32_t SegmentsReceived;   // 404
  uint32_t LongRetriesLeft;    // 408
  uint32_t ShortRetriesLeft;   // 412
  uint16_t StatusWord416;      // 416 a 16-bit status value of the agent
  uint8_t Reserved418[2];      // 418
  uint32_t ProcessId;          // 420 the channel program's process
  uint32_t ThreadId;           // 424 and thread
  uint16_t MsgIdBytes;         // 428 24 x MsgIdCount while in doubt, else 0
  uint8_t MsgIds[2];           // 430 start of the in-doubt batch's message ids
};

// ---- Channel status table ---------------------------------------------------------

// Channel states (rrxChannelStatus.State).
inline constexpr uint8_t rrxCS_STOPPED = 0;
inline constexpr uint8_t rrxCS_BINDING = 1;
inline constexpr uint8_t rrxCS_READY = 2;
inline constexpr uint8_t rrxCS_CLOSING = 3;
inline constexpr uint8_t rrxCS_RETRY = 4;
inline constexpr uint8_t rrxCS_DISABLED = 5;
inline constexpr uint8_t rrxCS_REQUESTING = 6;
inline constexpr uint8_t rrxCS_STARTING = 7;
inline constexpr uint8_t rrxCS_PAUSED = 8;
inline constexpr uint8_t rrxCS_STARTED = 9;
inline constexpr uint8_t rrxCS_NO_STATUS = 255;

// The head of the status table, at the start of the table block's data.
struct rrxStatusTableHeader {
  char EyeCatcher[4];           //  0 "RSTH"
  uint32_t Version;             //  4 1
  uint16_t FirstEntryOffset;    //  8 32 + 64 x MAXINITIATORS
  uint16_t EntryCounter;        // 10 123 at creation; raised by each newly taken entry
  uint32_t TotalSize;           // 12 T = 32 + 64 x MI + 2260 x MC
  uint32_t MaxActiveChannels;   // 16 the creator's MAXACTIVECHANNELS
  uint32_t EndOffset;           // 20 end of the entries handed out so far
  uint16_t UseCurrentTime;      // 24 non-zero: the initiator check uses the current time
  uint8_t Reserved[2];          // 26
  uint32_t FileMutex;           // 28 slot of the mutex that guards the definition and sync files
};

// One initiator slot (MAXINITIATORS of them follow the header).
struct rrxInitiatorSlot {
  char QueueName[48];      //  0 first byte 0 = empty
  uint32_t ProcessId;      // 48
  uint8_t Reserved[4];     // 52
  uint32_t LastPutTime;    // 56 seconds
  uint32_t PutCount;       // 60
};

// The status of one channel: the part of an entry that callers receive as a
// copy.
struct rrxChannelStatus {
  uint16_t Length;                 //    0 entry length less 36 (2224)
  uint8_t Reserved1[2];            //    2
  rrxOldChannelDef Def;            //    4 the definition, copied at each claim (no user id or password)
  uint8_t State;                   // 1564 rrxCS_*
  uint8_t Reserved2[3];            // 1565
  uint32_t NegotiatedBatchSize;    // 1568 batch size agreed with the partner
  uint32_t Running;                // 1572 1 while a channel program works on the channel
  uint32_t StopRequested;          // 1576
  uint32_t NotActivated;           // 1580 1 when the last claim was refused by the active limit
  uint32_t LastCode;               // 1584 kept message: rrcI_CHANNEL_START after a claim
  uint32_t LastInsert1;            // 1588
  uint32_t LastInsert2;            // 1592
  char LastText1[64];              // 1596 after a claim the channel name
  char LastText2[64];              // 1660 after a claim the short connection name
  char LastText3[64];              // 1724
  uint32_t StartKind;              // 1788 1 this side initiated, 2 this side responded
  rrxChannelSync Sync;             // 1792
};

// One entry of the status table.
struct rrxStatusEntry {
  char EyeCatcher[4];          //  0 "RSTE"
  uint32_t Version;            //  4 1
  uint8_t Reserved1[4];        //  8
  uint32_t BindTime;           // 12 seconds; last set to BINDING
  uint8_t Reserved2[4];        // 16
  uint32_t Conversation;       // 20 token of the running session's conversation; 0 after a claim
  uint16_t EntryLength;        // 24 2260 (2224 in a client-connection entry)
  uint16_t EntryNumber;        // 26
  uint32_t InUse;              // 28 1 in use, 0 free
  uint16_t UpdateStart;        // 32 raised before each statistics update
  uint16_t UpdateEnd;          // 34 raised after it
  rrxChannelStatus Status;     // 36
};

#pragma pack(pop)

static_assert(sizeof(rrxErrorBlock) == 792);
static_assert(offsetof(rrxErrorBlock, Text1Length) == 16);
static_assert(offsetof(rrxErrorBlock, Text2Length) == 273);
static_assert(offsetof(rrxErrorBlock, Text3Length) == 530);
static_assert(offsetof(rrxErrorBlock, Text3) == 531);
static_assert(offsetof(rrxErrorBlock, TakenOver) == 788);

static_assert(sizeof(cccChannelsConfig) == 44);
static_assert(offsetof(cccChannelsConfig, MaxActiveGiven) == 24);
static_assert(offsetof(cccChannelsConfig, Convert) == 32);
static_assert(offsetof(cccChannelsConfig, BindType) == 40);

static_assert(sizeof(rrxChannelDef) == 1540);
static_assert(offsetof(rrxChannelDef, TransportType) == 28);
static_assert(offsetof(rrxChannelDef, ShortConnectionName) == 192);
static_assert(offsetof(rrxChannelDef, BatchSize) == 304);
static_assert(offsetof(rrxChannelDef, ShortRetryCount) == 312);
static_assert(offsetof(rrxChannelDef, LongRetryCount) == 320);
static_assert(offsetof(rrxChannelDef, SecurityExit) == 328);
static_assert(offsetof(rrxChannelDef, SeqNumberWrap) == 840);
static_assert(offsetof(rrxChannelDef, SecurityUserData) == 856);
static_assert(offsetof(rrxChannelDef, UserIdentifier) == 984);
static_assert(offsetof(rrxChannelDef, Password) == 996);
static_assert(offsetof(rrxChannelDef, MCAType) == 1020);
static_assert(offsetof(rrxChannelDef, ConnectionName) == 1024);
static_assert(offsetof(rrxChannelDef, Version2Field1) == 1288);
static_assert(offsetof(rrxChannelDef, MsgRetryExit) == 1312);
static_assert(offsetof(rrxChannelDef, MsgRetryCount) == 1472);
static_assert(offsetof(rrxChannelDef, HeartbeatInterval) == 1480);
static_assert(offsetof(rrxChannelDef, NonPersistentMsgSpeed) == 1488);
static_assert(offsetof(rrxChannelDef, StrucLength) == 1492);
static_assert(offsetof(rrxChannelDef, MsgExitsDefined) == 1504);
static_assert(offsetof(rrxChannelDef, MsgExitPtr) == 1516);
static_assert(offsetof(rrxChannelDef, ReceiveUserDataPtr) == 1536);

static_assert(sizeof(rrxOldChannelDef) == 1560);
static_assert(offsetof(rrxOldChannelDef, PendingResetSeq) == 1540);
static_assert(offsetof(rrxOldChannelDef, ExitListsLen) == 1548);
static_assert(offsetof(rrxOldChannelDef, ExitLists) == 1552);

static_assert(sizeof(rrxStoredChannelDef) == 1552);
static_assert(offsetof(rrxStoredChannelDef, PendingResetSeq) == 1540);
static_assert(offsetof(rrxStoredChannelDef, FieldsEnciphered) == 1544);
static_assert(offsetof(rrxStoredChannelDef, ExitListsLen) == 1548);

static_assert(sizeof(rrxChannelSync) == 432);
static_assert(offsetof(rrxChannelSync, ChannelName) == 48);
static_assert(offsetof(rrxChannelSync, ConnectionName) == 68);
static_assert(offsetof(rrxChannelSync, MsgNumber) == 332);
static_assert(offsetof(rrxChannelSync, InDoubt) == 340);
static_assert(offsetof(rrxChannelSync, Length) == 342);
static_assert(offsetof(rrxChannelSync, LastLuwId) == 348);
static_assert(offsetof(rrxChannelSync, CurrentSeqNumber) == 360);
static_assert(offsetof(rrxChannelSync, ChannelType) == 372);
static_assert(offsetof(rrxChannelSync, Counters) == 380);
static_assert(offsetof(rrxChannelSync, StartTime) == 396);
static_assert(offsetof(rrxChannelSync, LongRetriesLeft) == 408);
static_assert(offsetof(rrxChannelSync, ShortRetriesLeft) == 412);
static_assert(offsetof(rrxChannelSync, ProcessId) == 420);
static_assert(offsetof(rrxChannelSync, ThreadId) == 424);
static_assert(offsetof(rrxChannelSync, MsgIdBytes) == 428);
static_assert(offsetof(rrxChannelSync, MsgIds) == 430);

static_assert(sizeof(rrxStatusTableHeader) == 32);
static_assert(offsetof(rrxStatusTableHeader, EntryCounter) == 10);
static_assert(offsetof(rrxStatusTableHeader, TotalSize) == 12);
static_assert(offsetof(rrxStatusTableHeader, EndOffset) == 20);
static_assert(offsetof(rrxStatusTableHeader, UseCurrentTime) == 24);
static_assert(offsetof(rrxStatusTableHeader, FileMutex) == 28);

static_assert(sizeof(rrxInitiatorSlot) == 64);
static_assert(offsetof(rrxInitiatorSlot, ProcessId) == 48);
static_assert(offsetof(rrxInitiatorSlot, LastPutTime) == 56);

static_assert(sizeof(rrxChannelStatus) == 2224);
static_assert(offsetof(rrxChannelStatus, Def) == 4);
static_assert(offsetof(rrxChannelStatus, State) == 1564);
static_assert(offsetof(rrxChannelStatus, NegotiatedBatchSize) == 1568);
static_assert(offsetof(rrxChannelStatus, Running) == 1572);
static_assert(offsetof(rrxChannelStatus, NotActivated) == 1580);
static_assert(offsetof(rrxChannelStatus, LastCode) == 1584);
static_assert(offsetof(rrxChannelStatus, LastText1) == 1596);
static_assert(offsetof(rrxChannelStatus, LastText2) == 1660);
static_assert(offsetof(rrxChannelStatus, LastText3) == 1724);
static_assert(offsetof(rrxChannelStatus, StartKind) == 1788);
static_assert(offsetof(rrxChannelStatus, Sync) == 1792);
static_assert(offsetof(rrxChannelStatus, Sync) + offsetof(rrxChannelSync, ProcessId) == 2212);

static_assert(sizeof(rrxStatusEntry) == 2260);
static_assert(offsetof(rrxStatusEntry, BindTime) == 12);
static_assert(offsetof(rrxStatusEntry, Conversation) == 20);
static_assert(offsetof(rrxStatusEntry, EntryLength) == 24);
static_assert(offsetof(rrxStatusEntry, InUse) == 28);
static_assert(offsetof(rrxStatusEntry, UpdateStart) == 32);
static_assert(offsetof(rrxStatusEntry, Status) == 36);

// ---- Sync store -----------------------------------------------------------------

// Codes of the sync store's queue calls and index (besides rrcE_FILE_ERROR,
// rrcE_BAD_PARAMETER, rrcE_NOT_FOUND and rrcW_TRUNCATED).
inline constexpr uint32_t rrcE_YKOPEN_FAILED = 0x20009509;
inline constexpr uint32_t rrcE_YKGET_FAILED = 0x20009510;
inline constexpr uint32_t rrcE_YKPUT_FAILED = 0x20009511;
inline constexpr uint32_t rrcE_YKINC_FAILED = 0x20009530;
// A new sync index while SYSTEM.CHANNEL.SYNCQ holds messages no index describes.
inline constexpr uint32_t rrcE_SYNC_INDEX_LOST = 0x20009556;

// The first 332 bytes of every sync record and index record: transmission
// queue, channel name, connection name, blank-padded.
inline constexpr uint32_t rrxSyncKeyLength = 332;
// The fixed part of a sync record as stored, and the most message ids a
// record may carry (its 16-bit Length stays within 65535).
inline constexpr uint32_t rrxSyncRecordBase = 432;
inline constexpr uint32_t rrxSyncMaxMsgIds = 2712;
inline constexpr uint32_t rrxSyncMsgIdLength = 24;

// One record of the sync index "ZYKRSYNA.DAT": a key and the message number
// n it owns on SYSTEM.CHANNEL.SYNCQ (ids n and n + 1). The control record,
// whose key is 332 blanks, holds the next number to give out.
#pragma pack(push, 1)
struct rrxSyncIndexRecord {
  char XmitQName[48];          //   0
  char ChannelName[20];        //  48
  char ConnectionName[264];    //  68
  uint32_t MsgNumber;          // 332 even, from 4 on, never reused
};
#pragma pack(pop)
static_assert(sizeof(rrxSyncIndexRecord) == 336);
static_assert(offsetof(rrxSyncIndexRecord, ChannelName) == 48);
static_assert(offsetof(rrxSyncIndexRecord, ConnectionName) == 68);
static_assert(offsetof(rrxSyncIndexRecord, MsgNumber) == 332);
static_assert(rrxSyncRecordBase + rrxSyncMsgIdLength * rrxSyncMaxMsgIds <= 65535);
static_assert(rrxSyncRecordBase + rrxSyncMsgIdLength * (rrxSyncMaxMsgIds + 1) > 65535);


// Size of a client-connection channel's private entry: an entry and one
// message id of its sync record.
inline constexpr uint32_t rrxClientEntrySize = 2284;

// ---- Conversation parameters ----------------------------------------------------

#pragma pack(push, 1)
// The parameters of one conversation. Every builder fills all 740 bytes with
// 0xFF, the queue manager name with blanks, sets the eye-catcher and then
// writes what it knows; 0xFF (-1 for numbers) means not given, and the qm.ini
// reader (ccxParseIni) fills only fields still not given. The area from 360
// to 736 is laid out by TransportType.
struct ccxConvParms {
  char EyeCatcher[4];       //   0 "CCXP"
  uint16_t TransportType;   //   4 rrxTT_*
  uint8_t Reserved1[6];     //   6 left 0xFF
  char QMgrName[48];        //  12 blank-padded; '*' first: no queue manager connected
  uint8_t Reserved2[4];     //  60 left 0xFF
  char ConnectionName[264]; //  64 the partner's address (CONNAME), blank-padded
  char Library1[16];        // 328 NUL-terminated (qm.ini LIBRARY1)
  char Library2[16];        // 344 NUL-terminated (qm.ini LIBRARY2)
  union {
    struct {                 // TCP/IP
      int32_t TcpPort;       // 360 -1 = the default port
      int32_t TcpSocket;     // 364 the accepted socket of a responder
      int32_t TcpKeepAlive;  // 368 1 on, 0 off
      int32_t TcpConfirmWait;  // 372 seconds a sending side waits for an answer; 0 without limit
      uint8_t TcpUnused[360];
    };
    struct {                    // LU 6.2
      char ModeName[8];         // 360
      char TpName[64];          // 368 blank-padded
      uint8_t Lu62Unused[16];   // 432
      char LocalLu[264];        // 448 blank-padded
      char UserId[12];          // 712
      char ConvPassword[12];    // 724
    };
    struct {                        // NetBIOS
      uint8_t NetbiosUnused1[1];    // 360
      char NetbiosLocalName[264];   // 361 blank-padded
      uint8_t NetbiosUnused2[3];    // 625
      int32_t NetbiosAdapter;       // 628
      int32_t NetbiosNames;         // 632
      int32_t NetbiosSessions;      // 636
      int32_t NetbiosCommands;      // 640
      uint8_t NetbiosUnused3[92];   // 644
    };
    struct {                     // SPX
      uint16_t SpxSocket;        // 360
      uint16_t SpxBoard;         // 362
      int32_t SpxKeepAlive;      // 364
      uint8_t SpxUnused[368];
    };
    struct {                      // serial
      char SerialDevice[5];       // 360 blank-padded
      uint8_t SerialUnused1[3];   // 365
      int32_t SerialBaud;         // 368
      uint8_t SerialUnused2[364];
    };
  };
  int32_t ListenSocket;     // 736 TCP listener: the listening socket
};
#pragma pack(pop)

static_assert(sizeof(ccxConvParms) == 740);
static_assert(offsetof(ccxConvParms, QMgrName) == 12);
static_assert(offsetof(ccxConvParms, ConnectionName) == 64);
static_assert(offsetof(ccxConvParms, Library1) == 328);
static_assert(offsetof(ccxConvParms, Library2) == 344);
static_assert(offsetof(ccxConvParms, TcpPort) == 360);
static_assert(offsetof(ccxConvParms, TcpKeepAlive) == 368);
static_assert(offsetof(ccxConvParms, TcpConfirmWait) == 372);
static_assert(offsetof(ccxConvParms, TpName) == 368);
static_assert(offsetof(ccxConvParms, LocalLu) == 448);
static_assert(offsetof(ccxConvParms, UserId) == 712);
static_assert(offsetof(ccxConvParms, ConvPassword) == 724);
static_assert(offsetof(ccxConvParms, NetbiosLocalName) == 361);
static_assert(offsetof(ccxConvParms, NetbiosAdapter) == 628);
static_assert(offsetof(ccxConvParms, NetbiosCommands) == 640);
static_assert(offsetof(ccxConvParms, SpxBoard) == 362);
static_assert(offsetof(ccxConvParms, SpxKeepAlive) == 364);
static_assert(offsetof(ccxConvParms, SerialBaud) == 368);
static_assert(offsetof(ccxConvParms, ListenSocket) == 736);

// Prepares conversation parameters the way every builder does: all 0xFF,
// a blank queue manager name, the eye-catcher and the transport type.
inline void ccxPrepareConvParms(ccxConvParms* parms, uint16_t transport_type) {
  std::memset(parms, 0xFF, sizeof *parms);
  std::memset(parms->QMgrName, ' ', sizeof parms->QMgrName);
  std::memcpy(parms->EyeCatcher, "CCXP", 4);
  parms->TransportType = transport_type;
}

// ---- Work area and status handle (never leave a process) ----------------------------

// The caller's work area. Prepare it with rrxPrepareWorkArea.
struct rrxWorkArea {
  char EyeCatcher[4];                 // "RWRK"
  rrxErrorBlock Error;                // the first error of this work
  rrxStatusTableHeader* StatusTable;  // this process's address of the status table; null: not attached
  uint32_t StatusMutex;               // slot of the status mutex
  uint16_t StatusMutexDepth;          // how deeply this work area holds the status mutex
  uint32_t StatusMemSet;              // set handle of the status table's memory set
  void* Session;                      // session block of a running channel agent
  int32_t Hconn;                      // connection handle, -1 = none
  int32_t Hpool;                      // pool of the connection; 0 or -1 = not yet known
  char QMgrName[48];                  // blank-padded
  uint32_t ConnectedHere;             // 1 when the library made the connection in Hconn
  uint32_t QMgrQuiescing;             // 1 once a put found the queue manager quiescing
  void* PutQueueCache;                // the agent's put-queue cache
  char RequesterUserId[12];           // set by the command server; carried, not read here
  cccChannelsConfig ChannelsConfig;   // the CHANNELS values of qm.ini
  uint32_t FileMutex;                 // slot of the definition and sync file mutex
  uint32_t InitDataFlag;              // read by the session start; stays 0
  uint32_t Reserved;                  // 0
  uint32_t RecoveryFlag;              // 0
};

// Prepares a work area in the one fixed way every caller uses: all zero,
// "RWRK", the queue manager name blank (then `qmgr_name`, up to 48
// characters, when given), the CHANNELS values not given, `hconn` (-1 for
// none) and pool 0.
inline void rrxPrepareWorkArea(rrxWorkArea* work, int32_t hconn, const char* qmgr_name = nullptr) {
  std::memset(static_cast<void*>(work), 0, sizeof *work);
  std::memcpy(work->EyeCatcher, "RWRK", 4);
  std::memset(work->QMgrName, ' ', sizeof work->QMgrName);
  if (qmgr_name != nullptr) {
    std::memcpy(work->QMgrName, qmgr_name, strnlen(qmgr_name, sizeof work->QMgrName));
  }
  std::memset(&work->ChannelsConfig, 0xFF, sizeof work->ChannelsConfig);
  work->ChannelsConfig.Parsed = 0;
  work->ChannelsConfig.RetryAll = 1;
  work->ChannelsConfig.MaxActiveGiven = 0;
  work->ChannelsConfig.Convert = 1;
  work->Hconn = hconn;
  work->Hpool = 0;
}

// A handle on one status entry, returned by the look-up and the iteration
// and released by rrxReleaseStatusEntry.
struct rrxStatusHandle {
  char EyeCatcher[4];       // "RHST"; '?' first once released
  uint32_t Version;         // 1
  uint16_t EntryNumber;     // the entry's EntryNumber
  char ChannelName[20];
  uint8_t Reserved[2];
  rrxStatusEntry* Entry;    // the entry in this process's view of the table
};

// ---- Exports -----------------------------------------------------------------------

extern "C" {

// The process's terminate code, 0 while the channel agent may go on: the
// channel programs set it to end their agent. An error recorded in an error
// block does not set it (it ends the work of that block only, which finds
// it there), so that one agent's error never ends another agent of the
// process. Any thread writes and reads it: use
// rrxGetTerminate/rrxSetTerminate (relaxed atomic accesses).
extern uint32_t rrxTerminate;

// Records `code` with its inserts unless the block holds an error, severe or
// informational code already (a warning is replaced). A length above 255
// counts as 255, a negative one as 0; a text is copied up to that length or
// its NUL, whichever comes first, and then cut after its last character
// that is neither blank nor NUL. rrxTerminate is left as it is. Returns 0.
uint32_t rrxError(rrxErrorBlock* block, uint32_t code, uint32_t insert1, uint32_t insert2,
                  int32_t length1, const char* text1, int32_t length2, const char* text2,
                  int32_t length3, const char* text3);

// Reads the CHANNELS stanza of qm.ini into `config` (prepared with every
// field -1 and Parsed 0, as rrxPrepareWorkArea does) unless Parsed is 1
// already; fields not given get their defaults. `qmgr_name` (48 characters)
// may be rewritten when qm.ini is first located. Returns 0, or
// rrcE_UNEXPECTED_TOKEN recorded in `error`.
uint32_t cccGetConfig(char* qmgr_name, cccChannelsConfig* config, rrxErrorBlock* error);

// Shows the recorded code through the message display (display switch 0:
// shows nothing) and clears the code, keeping the inserts. A code with bit
// 0x00800000 is shown as rrcE_UNEXPECTED_RETURN_CODE with the code as insert
// 1. Returns the display's result, or 0.
uint32_t rrxReportError(uint32_t pool, rrxErrorBlock* block, uint32_t display_switch);

// ---- Channel status table ----
//
// One table in shared memory per pool (the work area's Hpool: 1 for callers
// whose thread holds the connection in Hconn, 0 otherwise) holds an entry
// for every channel that runs, has run or was asked to run. Entries are
// found by channel name. The status mutex guards them across processes; an
// operation takes it unless the caller's work area holds it already.

// Attaches the work area to the table (create 1: creating it when missing,
// sized by this process's qm.ini). 0; rrcE_NOT_FOUND when there is no table
// and create is 0; lrcE_RESOURCE_PROBLEM; or rrcE_STATUS_TABLE_ERROR
// (recorded; insert 1 the failing code, or the MAXINITIATORS or MAXCHANNELS
// value that no table can hold).
uint32_t rrxAccessStatusTable(int32_t create, rrxWorkArea* work);
// Detaches the work area. Returns the detach's code or 0.
uint32_t rrxReleaseStatusTable(rrxWorkArea* work);
// A new handle on the entry of the channel (20 characters): 0, or
// rrcE_NOT_FOUND (not recorded) when there is no such entry or no table.
uint32_t rrxAccessStatusEntry(const char* channel_name, rrxStatusHandle** handle,
                              rrxWorkArea* work);
// The next entry in use after the one of `*handle` (null: the first):
// replaces `*handle` by a new handle (the old one stays the caller's to
// release) and copies the entry's status into `*status` with the password
// blank. rrcE_NOT_FOUND (not recorded) at the end.
uint32_t rrxGetNextStatusEntry(rrxStatusHandle** handle, rrxChannelStatus* status,
                               rrxWorkArea* work);
// Frees a handle (null: nothing). rrcE_BAD_PARAMETER for anything that is not
// a live handle.
uint32_t rrxReleaseStatusEntry(rrxStatusHandle* handle, rrxWorkArea* work);
// Frees every entry, asking the live channel processes recorded in them to
// end, detaches, and clears the listener's stop flag. Returns 1.
uint32_t rrxInitStatusTable(rrxWorkArea* work);
// Evaluates a channel's status (null: the listener's kept message in the
// control block) for display: the error flag, the message and action ids,
// the code text (room for 11 bytes) and two inserts (room for 64 bytes
// each); every output may be null. Corrects the status on the way: a running
// channel whose process is no longer a live channel process is marked not
// running (its kept start or empty message becoming
// rrcE_ABNORMAL_CHANNEL_END), and one not running is set to RETRY or
// STOPPED unless DISABLED. Takes no lock. Returns 1 when the channel is
// worth retrying, else 0.
uint32_t rrxGetChanErrStat(rrxChannelStatus* status, uint32_t* error_flag, uint32_t* message_id,
                           uint32_t* action_id, char* code_text, char* insert1, char* insert2);
// The socket error name of `number` into `text` (room for 19 bytes), or
// "0x%8.8lX" for a number without one. 1 when a failure with this number is
// worth retrying, else 0.
uint32_t rriGetWsaErrorName(char* text, uint32_t number);
// The first top-level window of the class (compared exactly) owned by the
// process (0: any process); 0 when none.
uint32_t rrxGetHwndFromClass(const char* class_name, uint32_t process_id);

// ---- Channel start and stop ----
//
// The administration programs start and stop channels by name (20
// characters, blank-padded, or NUL-ended within 20). Starts and stops of
// the installation take one start lock in turn, so two starts of one
// channel never both start a program: a start holds it until its new
// program owns its channel window and the channel's entry names that
// program (at most 10 s), and a second start then finds the channel in use.

inline constexpr uint32_t rrcE_NOT_TRANSMISSION_Q = 0x20009531;
inline constexpr uint32_t rrcW_CHANNEL_NOT_ACTIVE = 0x10009533;

// Stop modes of rrxStopChannel (also the wParam of "ZYKStopChannel").
inline constexpr uint32_t rrxSTOP_CHANNEL = 0;     // the program ends itself; queue inhibited; event
inline constexpr uint32_t rrxFORCE_CHANNEL = 1;    // the program is ended; queue inhibited; event
inline constexpr uint32_t rrxQUIESCE_CHANNEL = 2;  // the entry is marked only
inline constexpr uint32_t rrxKILL_CHANNEL = 3;     // the program is ended; nothing else

// Starts a sender, server (with a CONNAME) or requester: runs ykchanrun
// for it, or for agent type THREAD puts a start command on the initiation
// queue. `start_flag` is not looked at (every caller passes 1). A stop
// still pending on a channel whose program runs is withdrawn and nothing
// is started. A receiver, or a server without CONNAME, starts nothing and
// gives 0. The started event (2282) is put when the start succeeded.
// Refusals, recorded with the channel name: rrcE_CHANNEL_IN_USE (its
// program runs), rrcE_BAD_CHANNEL_TYPE (client connection),
// rrcE_YKOPEN_FAILED (the transmission queue cannot be opened exclusively),
// rrcE_NOT_TRANSMISSION_Q; also rrcE_YKCONN_FAILED, the definition file's
// codes, status-table codes and a failed program start.
uint32_t rrxStartChannel(const char* channel_name, int32_t start_flag, rrxWorkArea* work);
// Stops a channel (modes rrxSTOP_CHANNEL to rrxKILL_CHANNEL): its entry
// becomes DISABLED with a stop requested and no retries left (an entry is
// made when it has none); modes 1 and 3 end its program and wait until its
// process has ended (at most 10 s, then it is killed); modes 0 and 1
// get-inhibit the transmission queue of a sender or server and put the
// stopped event (2283, qualifier 10) for a channel that was active or had
// no entry, except in mode 1 for a program that ended its session itself,
// whose end put that event. Returns the outcome of this call: 0, rrcW_CHANNEL_NOT_ACTIVE
// for a channel already stopped, or the first error of the call (an error
// an earlier call left in the work area is kept there but not returned).
uint32_t rrxStopChannel(const char* channel_name, int32_t stop_mode, int32_t ignored1,
                        int32_t ignored2, rrxWorkArea* work);
// Asks every channel program of the installation to stop (ZYKStopChannel,
// mode 0) and the listener to close, and waits for them: at most 90 s for
// the channel programs, then 90 s for the listener. A live channel process
// recorded in a status entry without a window found is ended. The value
// is only traced. Returns 1.
uint32_t rrxStopAllChannels(uint32_t hard_stop);
// Restarts a channel whose retry interval has run out (name as for
// rrxStartChannel; `start_flag` is passed on to it). A channel whose program
// still runs is left as it is; otherwise its entry is evaluated as a look
// at the table does and, when the channel is worth retrying, one short
// retry (or, with none left, one long retry) is spent and the entry becomes
// RETRY; with no retry left it becomes STOPPED. The entry is changed under
// the status mutex, which is released before the start. A channel without
// an entry is started. Returns 0 when no start was made, else the result
// of rrxStartChannel.
uint32_t rrxRestartChannel(const char* channel_name, int32_t start_flag, rrxWorkArea* work);
// Starts ykchanrun for the definition's channel (with -m and the work
// area's queue manager name unless that is blank); `*process_id` is the
// new process. `program_name` must be empty and `thread_flag` is not
// looked at. rrcE_BAD_PARAMETER; the directory query's code; or
// xcsExecProgram's code with the program's path.
uint32_t rriStartChannel(const char* program_name, int32_t thread_flag,
                         const rrxOldChannelDef* definition, uint32_t* process_id,
                         rrxWorkArea* work);
// Puts the 76-byte start command (command 28) for the definition's channel
// on the initiation queue `init_queue` (48 characters).
// rrcE_YKOPEN_FAILED, rrcE_BAD_PARAMETER (another command),
// rrcE_YKPUT_FAILED.
uint32_t rriWriteChannelCommand(const rrxOldChannelDef* definition, const char* init_queue,
                                int32_t command, rrxWorkArea* work);
// Stop-all's step for one window: posts `message` (0, 0) to a channel
// window and notes its process. Returns 1 (go on).
int32_t rriPostStopChannel(uint32_t window, uint32_t message);
// Notes a process that stop-all asked to end (by its pid and start time):
// 1 when it was not noted yet, 0 when it was or it no longer runs.
int32_t rriAddStopPid(uint32_t process_id);

// ---- The channel agent's initiating side ----

// Runs the initiating side of the channel `channel_name` (20 characters,
// blank-padded) on the calling thread: connects to the work area's queue
// manager, shows the start message, reads the definition (sender, server or
// requester only), negotiates the session with the partner named by its
// CONNAME and runs the sender or receiver loop until the channel ends, then
// ends the session and shows the end message. `work` is prepared with
// rrxPrepareWorkArea (no connection, the queue manager's name). Returns 0
// when the channel ended normally, else rrcE_ABNORMAL_CHANNEL_END; the error
// has been shown and the work area's connection released.
uint32_t rriCallerEntry(const char* channel_name, rrxWorkArea* work);

// ---- Sync store ----
//
// Each sender, server, receiver and requester channel's sync record is a
// persistent message on SYSTEM.CHANNEL.SYNCQ: message n holds the last
// committed state, message n + 1 exists only while a batch is in doubt and
// holds the in-doubt state. The index "ZYKRSYNA.DAT" in the queue manager's
// directory maps each key to n. Queue calls use the work area's connection;
// every operation but close takes the file mutex, so the work area must be
// attached to the status table (one that is not is attached on first use).
// Queue and file failures are recorded in the work area's error block.
struct rrxSyncHandle;

// Opens SYSTEM.CHANNEL.SYNCQ and the index (mode low byte 2: for update,
// creating the index when missing; otherwise for reading). 2018 (not
// recorded) without a connection; rrcE_YKOPEN_FAILED, rrcE_FILE_NOT_FOUND
// (0x20009518), 0x20009555 (not a keyed file), rrcE_FILE_ERROR.
uint32_t rrxOpenSync(int32_t mode, uint32_t ignored, rrxSyncHandle** handle, rrxWorkArea* work);
// Closes the queue and the index and frees the handle. rrcE_BAD_PARAMETER
// for anything that is not a live handle.
uint32_t rrxCloseSync(rrxSyncHandle* handle, rrxWorkArea* work);
// Reads a key's record into `buffer` (`*length` bytes in; the record's
// length out). Read mode 0: the key of `key_record` (looked up when its
// number is 0); 1: the next key after it that has a record, of the channel
// `channel_filter` (20 characters; null: any). `key_record` receives the
// index record read, and may be `buffer`. The in-doubt record (n + 1) is
// returned when it exists, else the committed one (n); the caller's 8
// bytes at offset 420 are kept. 0; rrcW_TRUNCATED with the length needed;
// rrcE_NOT_FOUND (not recorded); rrcE_YKGET_FAILED when a browse fails for
// another reason than a missing message.
uint32_t rrxReadSync(rrxSyncHandle* handle, int32_t read_mode, uint32_t ignored1,
                     rrxSyncIndexRecord* key_record, const char* channel_filter,
                     uint32_t ignored2, uint16_t* length, void* buffer, rrxWorkArea* work);
// Writes a sync record (Length bytes; Format becomes 2, MsgNumber is filled
// when 0, giving a new key the next number). InDoubt 'Y': replaces message
// n + 1 outside syncpoint. Otherwise message n is replaced under syncpoint
// and n + 1 removed (under syncpoint; outside it for write type 1; not at
// all for write type 2). rrcE_BAD_PARAMETER, before anything changes, for a
// Length other than 432 + MsgIdBytes, MsgIdBytes other than 24 x
// MsgIdCount while in doubt, or more than rrxSyncMaxMsgIds ids;
// rrcE_YKGET_FAILED, rrcE_YKPUT_FAILED, rrcE_SYNC_INDEX_LOST,
// rrcE_YKINC_FAILED, rrcE_FILE_ERROR.
uint32_t rrxWriteSync(rrxSyncHandle* handle, rrxChannelSync* record, uint32_t write_type,
                      rrxWorkArea* work);
// Removes a key's messages n + 1 and n outside syncpoint, then its index
// record. rrcE_NOT_FOUND when the key has none; rrcE_YKGET_FAILED,
// rrcE_FILE_ERROR.
uint32_t rriDeleteSync(rrxSyncHandle* handle, rrxChannelSync* record, rrxWorkArea* work);
// Finds a key's index record into `key_record` (read mode 0: exactly; else
// the next key after it), giving a new key the next number when `create`
// is 1. 0; rrcE_NOT_FOUND (not recorded); rrcE_BAD_PARAMETER for a handle
// that is not live; rrcE_SYNC_INDEX_LOST, rrcE_YKINC_FAILED, rrcE_FILE_ERROR.
uint32_t rriGetSyncIndex(rrxWorkArea* work, rrxSyncHandle* handle, int32_t create,
                         int32_t read_mode, rrxSyncIndexRecord* key_record);

// ---- Channel definitions ----
//
// Channel definitions live in the keyed record file "ZYKRFCDA.DAT" in the
// queue manager's directory; client-connection definitions in the client
// channel table "ZYKCLCHL.TAB" (file name beginning "*" or "!"), or in the
// single definition that YKSERVER names (file name beginning "!" while
// YKSERVER is set). A handle lives from open to close and is used by one
// thread at a time. Every file operation holds the file's whole-file lock
// for its run (and, when the work area is attached to the status table, the
// file mutex around it), so operations of any processes never interleave.
// A write replaces a definition only when it was just read or got through
// the same handle; otherwise it inserts. User ids and passwords are stored
// enciphered and are never traced or dumped. Errors are recorded in the
// work area's error block, except "not found" of get-first/get-next and
// rrcE_ALREADY_EXISTS of write. Lengths are record lengths: the definition
// form is an rrxStoredChannelDef followed by its exit lists.
struct rrxChannelDefHandle;

// Opens a definition file: mode 2 for update, anything else for reading.
// `qmgr_name` (48 characters or NUL-ended) is used only when the work area
// has no connection; `file_name` none or empty: "ZYKRFCDA.DAT". 0 and
// `*handle`, or rrcE_FILE_NOT_FOUND, rrcE_NOT_DEFINITION_FILE,
// rrcE_FILE_ERROR (keyed-file code and path as inserts) or the directory
// look-up's error.
uint32_t rrxOpenChannelDef(int32_t mode, const char* qmgr_name, const char* file_name,
                           rrxChannelDefHandle** handle, rrxWorkArea* work);
// Closes and frees a handle. rrcE_BAD_PARAMETER for anything that is not a
// live handle.
uint32_t rrxCloseChannelDef(rrxChannelDefHandle* handle, rrxWorkArea* work);
// Reads the definition `channel_name` (20 characters) into `buffer` of
// `*length` bytes in the definition form, upgraded to version 4 with its
// user id and password clear. `*length` becomes the record's length;
// rrcW_TRUNCATED when the buffer is smaller (the length is then the length
// needed). rrcE_CHANNEL_NOT_FOUND, rrcE_FILE_CORRUPT, rrcE_FILE_ERROR.
uint32_t rrxReadChannelDef(rrxChannelDefHandle* handle, const char* channel_name,
                           uint32_t ignored, uint16_t* length, void* buffer, rrxWorkArea* work);
// The first definition whose name sorts at or after `start_name` (none:
// the first of all); on a YKSERVER handle the definition YKSERVER names.
// rrcE_NOT_FOUND when there is none.
uint32_t rrxGetFirstChannelDef(rrxChannelDefHandle* handle, const char* start_name,
                               uint16_t* length, void* buffer, rrxWorkArea* work);
// The definition after the last one read or got; rrcE_NOT_FOUND after the
// last.
uint32_t rrxGetNextChannelDef(rrxChannelDefHandle* handle, uint16_t* length, void* buffer,
                              rrxWorkArea* work);
// Inserts the definition (definition form, 1552 + ExitListsLen bytes), or
// replaces it when it was just read through this handle. Sets the short
// connection name and FieldsEnciphered in `record` and clears its single
// exit fields; its user id and password stay clear. rrcE_ALREADY_EXISTS,
// rrcE_CHANNEL_NOT_FOUND (a definition to replace was deleted meanwhile:
// nothing stored), rrcE_BAD_PARAMETER (exit lists too long or malformed),
// rrcE_FILE_ERROR.
uint32_t rrxWriteChannelDef(rrxChannelDefHandle* handle, void* record, rrxWorkArea* work);
// Deletes the definition just read through this handle.
// rrcE_CHANNEL_NOT_FOUND, rrcE_FILE_ERROR.
uint32_t rriDeleteChannelDef(rrxChannelDefHandle* handle, const char* channel_name,
                             rrxWorkArea* work);
// Reads a definition into memory of the right size (`*definition`, freed by
// the caller with xcsFreeMem(20, ...)); results as read, none on failure.
uint32_t rriGetChannelDef(rrxChannelDefHandle* handle, const char* channel_name,
                          uint32_t ignored, rrxStoredChannelDef** definition, rrxWorkArea* work);
// The caller form (1560 bytes): one exit of each kind in the single exit
// fields. A write stores heartbeat and batch interval 0. The readers copy
// at most min(*length, 1560) bytes, leave `*length` as it is and leave the
// buffer untouched on any result but 0.
uint32_t rrxWriteOldChannelDef(rrxChannelDefHandle* handle, rrxOldChannelDef* definition,
                               rrxWorkArea* work);
uint32_t rrxReadOldChannelDef(rrxChannelDefHandle* handle, const char* channel_name,
                              uint32_t ignored, uint16_t* length, rrxOldChannelDef* definition,
                              rrxWorkArea* work);
uint32_t rrxGetFirstOldChannelDef(rrxChannelDefHandle* handle, const char* start_name,
                                  uint16_t* length, rrxOldChannelDef* definition,
                                  rrxWorkArea* work);
uint32_t rrxGetNextOldChannelDef(rrxChannelDefHandle* handle, uint16_t* length,
                                 rrxOldChannelDef* definition, rrxWorkArea* work);

// Records a pending reset of the channel's message sequence number (0
// clears it) in its definition. Sender, server, receiver and requester
// channels only (else rrcE_BAD_CHANNEL_TYPE); errors as read and write.
uint32_t rrxResetChannel(const char* channel_name, uint32_t sequence_number, rrxWorkArea* work);

// ---- Repairs of a channel's stored state ----
//
// Resolve and delete connect the work area to its queue manager when it has
// none (ending that connection before they return), and hold the status
// mutex from the check that the channel's program is not running to their
// last change, so no channel program can start in between.

// Settles the batch that the sender or server channel `channel_name` (20
// characters) left in doubt: `action` non-zero commits it (its messages
// leave the transmission queue, and it becomes the last batch sent), 0 backs
// it out (its messages stay, to be sent again). Every in-doubt sync record of
// the channel ends not in doubt, and the channel's status entry takes the
// settled record's key and batch fields. The queue's gets and the record
// writes form one unit of work of the work area's connection, committed
// only when all of it succeeded and backed out otherwise: nothing changes
// unless the whole resolve is done. 0 also when nothing was in doubt;
// rrcE_BAD_CHANNEL_TYPE, rrcE_CHANNEL_IN_USE, rrcE_YKOPEN_FAILED (the
// transmission queue is open for input elsewhere), rrcE_YKGET_FAILED,
// rrcE_FILE_CORRUPT (a record whose message ids do not fit its length),
// rrcE_COMMIT_FAILED, rrcE_YKCONN_FAILED, or the definition's and the
// sync store's codes; all recorded.
uint32_t rrxResolveChannel(const char* channel_name, int32_t action, rrxWorkArea* work);
// Deletes the definition `channel_name` (20 characters). With `file_name`
// none or empty, from the queue manager's definition file, together with
// the channel's sync records and their index records, leaving its status
// entry STOPPED; refused with nothing changed while its program runs
// (rrcE_CHANNEL_IN_USE) or while one of its records is in doubt
// (rrcE_CHANNEL_INDOUBT, with the channel and the record's connection).
// With a file name ("*": the client channel table), the definition alone,
// without a queue manager, the status table or the sync store. 0 or the
// recorded code; rrcE_CHANNEL_NOT_FOUND for a missing definition.
uint32_t rrxDeleteChannel(const char* file_name, const char* channel_name, rrxWorkArea* work);

// ---- Job control ----
//
// The channel programs bracket their work with cccJobStart and cccJobEnd.
// The listener program also asks for the job monitor: a thread that serves
// the job pipe "\\.\PIPE\Yarkon\<pid>" (a named pipe of the
// installation, lib/os/pipe.h), through which another process of the same
// user can ask the program to end one of its threads, to hand over the
// listener's settings, or to end. One client is served at a time, for any
// number of requests, until it closes its end or sends a short request.
//
// Requests and replies are cccJobRequest records:
//   {1, tid}  end a thread (4-byte thread id after the record)
//             -> {2, 0x20806059}: ending a thread is not supported
//   {3}       the listener's settings: the job-start callback writes its
//             own reply and returns 0; otherwise, or without a callback,
//             -> {4, 0x20809701}
//   {5}       end the process -> {6, 0}, then the process ends at once
//             with exit code 4
//   other     -> {code, rrcE_BAD_PARAMETER}

inline constexpr uint32_t rrcE_NO_JOB_CALLBACK = 0x20809701;
inline constexpr uint32_t rrcE_USER_INIT_FAILED = 0x20009557;

// The exit code of a process ended by request 5 of the job pipe.
inline constexpr int kJobPipeEndExitCode = 4;

// The name of the job pipe of the program with process id `pid`.
inline std::string cccJobPipeName(uint32_t pid) { return "\\\\.\\PIPE\\Yarkon\\" + std::to_string(pid); }

#pragma pack(push, 1)
struct cccJobRequest {
  int16_t Code;          // 0 request or reply code
  uint8_t Reserved[2];   // 2 not looked at
  uint32_t Value;        // 4 reply: return code; requests: not looked at
};
#pragma pack(pop)
static_assert(sizeof(cccJobRequest) == 8);
static_assert(offsetof(cccJobRequest, Value) == 4);

// The server end of the job pipe with its current client, as the monitor
// hands it to the job-start callback.
struct cccJobPipe;
// The callback of request 3: runs on the monitor thread, writes its reply
// with cccProcessSend and returns 0, or a non-zero code after which the
// monitor replies {4, 0x20809701} itself.
using cccJobCallback = uint32_t (*)(cccJobPipe* pipe);

// Job start: zeroes `error` (792 bytes), prepares the user and reads the
// default queue manager's details through the application library,
// initialises the common services, shows the banner when `banner` is
// non-zero, arms the exit handler (run when the library is unloaded,
// normally at process end: rrxReleaseRQMResource(1, 0) and xcsTerminate)
// and, when `start_monitor` is non-zero, starts the job monitor with
// `callback` (may be null). 0, or the failing step's code, recorded in
// `error`: rrcE_USER_INIT_FAILED (completion and reason as inserts), the
// queue-manager look-up's code, or the common services' code.
// `program_name` is not used.
uint32_t cccJobStart(const char* program_name, int32_t start_monitor, rrxErrorBlock* error,
                     int32_t banner, cccJobCallback callback);
// Job end: releases the job's resources, ends the common services and
// returns the exit code class of `final_code`: 0 for high byte 0, 10 for a
// warning (0x10), 20 for anything else.
uint32_t cccJobEnd(const char* program_name, uint32_t final_code);
// Writes all `length` bytes of `buffer` to the pipe's client. 0, or the
// errno value of the failing write; `*written` (may be null) is the count
// of the last write.
uint32_t cccProcessSend(cccJobPipe* pipe, const void* buffer, uint32_t length, uint32_t* written);
// The job monitor's thread procedure; `callback` is a cccJobCallback or
// null. Returns (ending the thread) only when the pipe cannot be created
// or a client cannot be waited for: the errno value.
uint32_t cccJobMonitor(void* callback);
// Asks the channel process `*process_id` to end (xcsKillProgram: WM_QUIT,
// wParam 1, to its channel window when it is a live channel process); does
// not wait. Returns 0.
uint32_t cccJobKill(const uint32_t* process_id, rrxWorkArea* work);
// Releases the status-table resources a job holds (mode 0 job end, 1 exit
// handler, 2 thread end of `thread_id`): takes and clears StatusTable and
// hStatusSem. Nothing sets them, so nothing else is released; ended
// processes' entries are corrected by the liveness checks of the claim and
// the status evaluation. Returns 0.
uint32_t rrxReleaseRQMResource(int32_t mode, uint32_t thread_id);
// Kept for the programs that read them; always null.
extern void* StatusTable;
extern uint32_t hStatusSem;

}  // extern "C"

inline uint32_t rrxGetTerminate() {
  return std::atomic_ref<uint32_t>(rrxTerminate).load(std::memory_order_relaxed);
}
inline void rrxSetTerminate(uint32_t code) {
  std::atomic_ref<uint32_t>(rrxTerminate).store(code, std::memory_order_relaxed);
}
