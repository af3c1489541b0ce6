// Object records of the queue manager: the queue-manager attribute record,
// the queue attribute records, the attribute selectors, the PCF records of
// event messages and the administration records.
//
// The attribute records are stored byte for byte in the store file and copied
// whole by the administration calls, so each is a packed struct with its
// exact size and offsets. Every attribute record starts with its own length
// (u32 at offset 0); the word at offset 52 holds the object's type. Field
// names are the attribute keywords.
//
// In C++ all of it lives in the namespace yk; a C program sees the records
// and constants at file scope, without the selector and event-parameter
// names (the namespaces sel and pcf).
#pragma once

#include "yk/ykqi.h"

#ifdef __cplusplus
namespace yk {
#endif

// ---------------------------------------------------------------------------
// Object types (word at offset 52 of an attribute record)
// ---------------------------------------------------------------------------

YK_CONSTANT(int32_t, kQTypeLocal, 1);
YK_CONSTANT(int32_t, kQTypeModel, 2);
YK_CONSTANT(int32_t, kQTypeAlias, 3);
YK_CONSTANT(int32_t, kQTypeRemote, 6);
YK_CONSTANT(int32_t, kObjectTypeAnyQueue, 1001);  // matches every queue type
YK_CONSTANT(int32_t, kObjectTypeQMgr, 2048);

// DEFTYPE values.
YK_CONSTANT(int32_t, kDefTypePredefined, 1);
YK_CONSTANT(int32_t, kDefTypePermanentDynamic, 2);
YK_CONSTANT(int32_t, kDefTypeTemporaryDynamic, 3);

// USAGE values.
YK_CONSTANT(int32_t, kUsageNormal, 0);
YK_CONSTANT(int32_t, kUsageTransmission, 1);

// Longest MAXMSGL: message data, plus room for a transmission-queue header on
// transmission queues.
YK_CONSTANT(int32_t, kMaxMsgLength, 4194304);
YK_CONSTANT(int32_t, kMaxXmitMsgLength, kMaxMsgLength + 428);

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Queue-manager attribute record, 344 bytes
// ---------------------------------------------------------------------------

typedef struct QMgrRecord {
  uint32_t length;              //   0 344
  char QMNAME[48];              //   4
  int32_t objectType;           //  52 kObjectTypeQMgr
  char DESCR[64];               //  56
  uint8_t reserved[20];         // 120 stored, not used
  int32_t PLATFORM;             // 140 11
  int32_t CMDLEVEL;             // 144 110
  int32_t TRIGINT;              // 148
  char DEADQ[48];               // 152
  int32_t MAXPRTY;              // 200 9
  char COMMANDQ[48];            // 204 "SYSTEM.ADMIN.COMMAND.QUEUE"
  char DEFXMITQ[48];            // 252
  int32_t CCSID;                // 300
  int32_t MAXHANDS;             // 304
  int32_t MAXUMSGS;             // 308
  int32_t MAXMSGL;              // 312
  int32_t SYNCPT;               // 316
  int32_t AUTHOREV;             // 320 the six event switches: 1 = on
  int32_t INHIBTEV;             // 324
  int32_t LOCALEV;              // 328
  int32_t REMOTEEV;             // 332
  int32_t STRSTPEV;             // 336
  int32_t PERFMEV;              // 340
} QMgrRecord;
YK_ASSERT_LAYOUT(sizeof(QMgrRecord) == 344);
YK_ASSERT_LAYOUT(offsetof(QMgrRecord, PLATFORM) == 140 && offsetof(QMgrRecord, DEADQ) == 152 &&
              offsetof(QMgrRecord, DEFXMITQ) == 252 && offsetof(QMgrRecord, CCSID) == 300 &&
              offsetof(QMgrRecord, AUTHOREV) == 320 && offsetof(QMgrRecord, PERFMEV) == 340);

// ---------------------------------------------------------------------------
// Queue attribute records
// ---------------------------------------------------------------------------

// The head shared by all four kinds, 140 bytes.
typedef struct QueueHead {
  uint32_t length;              //   0 472 local and model, 188 alias, 284 remote
  char name[48];                //   4 the queue's name
  int32_t QTYPE;                //  52 kQType*
  char DESCR[64];               //  56
  int32_t GET;                  // 120 1 = gets inhibited
  int32_t PUT;                  // 124 1 = puts inhibited
  int32_t DEFPRTY;              // 128
  int32_t DEFPSIST;             // 132
  int32_t SCOPE;                // 136
} QueueHead;
YK_ASSERT_LAYOUT(sizeof(QueueHead) == 140);
YK_ASSERT_LAYOUT(offsetof(QueueHead, QTYPE) == 52 && offsetof(QueueHead, GET) == 120);

typedef struct AliasQueueRecord {
  QueueHead head;
  char TARGQ[48];               // 140 base queue
} AliasQueueRecord;
YK_ASSERT_LAYOUT(sizeof(AliasQueueRecord) == 188);

typedef struct RemoteQueueRecord {
  QueueHead head;
  char RNAME[48];               // 140 queue name on the remote queue manager; blank: queue-manager alias
  char RQMNAME[48];             // 188
  char XMITQ[48];               // 236 blank: the queue named like RQMNAME
} RemoteQueueRecord;
YK_ASSERT_LAYOUT(sizeof(RemoteQueueRecord) == 284);
YK_ASSERT_LAYOUT(offsetof(RemoteQueueRecord, RQMNAME) == 188 && offsetof(RemoteQueueRecord, XMITQ) == 236);

typedef struct LocalQueueRecord {       // also the model queue record
  QueueHead head;
  char PROCESS[48];             // 140
  int32_t MAXDEPTH;             // 188
  int32_t MAXMSGL;              // 192
  int32_t BOTHRESH;             // 196
  char BOQNAME[48];             // 200
  uint8_t reserved[8];          // 248
  int32_t SHARE;                // 256
  int32_t DEFSOPT;              // 260 2 shared, 4 exclusive
  int32_t HARDENBO;             // 264
  int32_t MSGDLVSQ;             // 268 0 priority, 1 first in first out
  int32_t RETINTVL;             // 272
  int32_t DEFTYPE;              // 276 kDefType*
  int32_t USAGE;                // 280 kUsage*
  int32_t IPPROCS;              // 284
  int32_t OPPROCS;              // 288
  int32_t CURDEPTH;             // 292
  char CRDATE[12];              // 296 "YYYY-MM-DD  "
  char CRTIME[8];               // 308 "HH.MM.SS"
  char INITQ[48];               // 316
  int32_t TRIGGER;              // 364
  int32_t TRIGTYPE;             // 368
  int32_t TRIGMPRI;             // 372
  int32_t TRIGDPTH;             // 376
  char TRIGDATA[64];            // 380
  int32_t QDEPTHHI;             // 444 percent of MAXDEPTH
  int32_t QDEPTHLO;             // 448
  int32_t QDPMAXEV;             // 452
  int32_t QDPHIEV;              // 456
  int32_t QDPLOEV;              // 460
  int32_t QSVCINT;              // 464 milliseconds
  int32_t QSVCIEV;              // 468 0 none, 1 high armed, 2 ok armed
} LocalQueueRecord;
YK_ASSERT_LAYOUT(sizeof(LocalQueueRecord) == 472);
YK_ASSERT_LAYOUT(offsetof(LocalQueueRecord, MAXDEPTH) == 188 && offsetof(LocalQueueRecord, SHARE) == 256 &&
              offsetof(LocalQueueRecord, DEFTYPE) == 276 && offsetof(LocalQueueRecord, CURDEPTH) == 292 &&
              offsetof(LocalQueueRecord, CRDATE) == 296 && offsetof(LocalQueueRecord, INITQ) == 316 &&
              offsetof(LocalQueueRecord, TRIGDATA) == 380 && offsetof(LocalQueueRecord, QDEPTHHI) == 444 &&
              offsetof(LocalQueueRecord, QSVCIEV) == 468);

YK_CONSTANT(uint32_t, kQMgrRecordLength, sizeof(QMgrRecord));
YK_CONSTANT(uint32_t, kLocalQueueRecordLength, sizeof(LocalQueueRecord));
YK_CONSTANT(uint32_t, kAliasQueueRecordLength, sizeof(AliasQueueRecord));
YK_CONSTANT(uint32_t, kRemoteQueueRecordLength, sizeof(RemoteQueueRecord));
YK_CONSTANT(uint32_t, kMaxAttributeRecordLength, sizeof(LocalQueueRecord));

// ---------------------------------------------------------------------------
// Attribute selectors (inquire, set, administration)
// ---------------------------------------------------------------------------

#ifdef __cplusplus
namespace sel {
// Integer attributes.
YK_CONSTANT(int32_t, CCSID, 2);
YK_CONSTANT(int32_t, CURDEPTH, 3);
YK_CONSTANT(int32_t, DEFSOPT, 4);
YK_CONSTANT(int32_t, DEFPSIST, 5);
YK_CONSTANT(int32_t, DEFPRTY, 6);
YK_CONSTANT(int32_t, DEFTYPE, 7);
YK_CONSTANT(int32_t, HARDENBO, 8);
YK_CONSTANT(int32_t, GET, 9);
YK_CONSTANT(int32_t, PUT, 10);
YK_CONSTANT(int32_t, MAXHANDS, 11);
YK_CONSTANT(int32_t, USAGE, 12);
YK_CONSTANT(int32_t, MAXMSGL, 13);
YK_CONSTANT(int32_t, MAXPRTY, 14);
YK_CONSTANT(int32_t, MAXDEPTH, 15);
YK_CONSTANT(int32_t, MSGDLVSQ, 16);
YK_CONSTANT(int32_t, IPPROCS, 17);
YK_CONSTANT(int32_t, OPPROCS, 18);
YK_CONSTANT(int32_t, QTYPE, 20);
YK_CONSTANT(int32_t, RETINTVL, 21);
YK_CONSTANT(int32_t, BOTHRESH, 22);
YK_CONSTANT(int32_t, SHARE, 23);
YK_CONSTANT(int32_t, TRIGGER, 24);
YK_CONSTANT(int32_t, TRIGINT, 25);
YK_CONSTANT(int32_t, TRIGMPRI, 26);
YK_CONSTANT(int32_t, TRIGTYPE, 28);
YK_CONSTANT(int32_t, TRIGDPTH, 29);
YK_CONSTANT(int32_t, SYNCPT, 30);
YK_CONSTANT(int32_t, CMDLEVEL, 31);
YK_CONSTANT(int32_t, PLATFORM, 32);
YK_CONSTANT(int32_t, MAXUMSGS, 33);
YK_CONSTANT(int32_t, QDEPTHHI, 40);
YK_CONSTANT(int32_t, QDEPTHLO, 41);
YK_CONSTANT(int32_t, QDPMAXEV, 42);
YK_CONSTANT(int32_t, QDPHIEV, 43);
YK_CONSTANT(int32_t, QDPLOEV, 44);
YK_CONSTANT(int32_t, SCOPE, 45);
YK_CONSTANT(int32_t, QSVCIEV, 46);
YK_CONSTANT(int32_t, AUTHOREV, 47);
YK_CONSTANT(int32_t, INHIBTEV, 48);
YK_CONSTANT(int32_t, LOCALEV, 49);
YK_CONSTANT(int32_t, REMOTEEV, 50);
YK_CONSTANT(int32_t, STRSTPEV, 52);
YK_CONSTANT(int32_t, PERFMEV, 53);
YK_CONSTANT(int32_t, QSVCINT, 54);
// Character attributes.
YK_CONSTANT(int32_t, TARGQ, 2002);
YK_CONSTANT(int32_t, COMMANDQ, 2003);
YK_CONSTANT(int32_t, CRDATE, 2004);
YK_CONSTANT(int32_t, CRTIME, 2005);
YK_CONSTANT(int32_t, DEADQ, 2006);
YK_CONSTANT(int32_t, INITQ, 2008);
YK_CONSTANT(int32_t, PROCESS, 2012);
YK_CONSTANT(int32_t, QDESCR, 2013);
YK_CONSTANT(int32_t, QMDESCR, 2014);
YK_CONSTANT(int32_t, QMNAME, 2015);
YK_CONSTANT(int32_t, QNAME, 2016);
YK_CONSTANT(int32_t, RQMNAME, 2017);
YK_CONSTANT(int32_t, RNAME, 2018);
YK_CONSTANT(int32_t, BOQNAME, 2019);
YK_CONSTANT(int32_t, TRIGDATA, 2023);
YK_CONSTANT(int32_t, XMITQ, 2024);
YK_CONSTANT(int32_t, DEFXMITQ, 2025);
}  // namespace sel
#endif

// ---------------------------------------------------------------------------
// PCF records of event messages (little-endian 32-bit integers)
// ---------------------------------------------------------------------------

YK_CONSTANT(int32_t, kPcfTypeCommand, 1);
YK_CONSTANT(int32_t, kPcfTypeResponse, 2);
YK_CONSTANT(int32_t, kPcfTypeInteger, 3);
YK_CONSTANT(int32_t, kPcfTypeString, 4);
YK_CONSTANT(int32_t, kPcfTypeIntegerList, 5);
YK_CONSTANT(int32_t, kPcfTypeStringList, 6);
YK_CONSTANT(int32_t, kPcfTypeEvent, 7);
YK_CONSTANT(int32_t, kPcfCommandEvent, 44);

// The records of event messages and of the command server's requests and
// responses; the comments give the values of an event message.
typedef struct YKCFH {                  // header, 36 bytes
  int32_t type;                 //  0 kPcfTypeEvent (kPcfTypeCommand, kPcfTypeResponse)
  int32_t strucLength;          //  4 36
  int32_t version;              //  8 1
  int32_t command;              // 12 kPcfCommandEvent
  int32_t msgSeqNumber;         // 16 1
  int32_t control;              // 20 1 (last message), 0 (more follow)
  int32_t compCode;             // 24 1
  int32_t reason;               // 28 the event's reason
  int32_t parameterCount;       // 32
} YKCFH;
YK_ASSERT_LAYOUT(sizeof(YKCFH) == 36);

typedef struct YKCFIN {                 // integer parameter, 16 bytes
  int32_t type;                 //  0 kPcfTypeInteger
  int32_t strucLength;          //  4 16
  int32_t parameter;            //  8
  int32_t value;                // 12
} YKCFIN;
YK_ASSERT_LAYOUT(sizeof(YKCFIN) == 16);

typedef struct YKCFST {                 // string parameter, 20 bytes followed by the string
  int32_t type;                 //  0 kPcfTypeString
  int32_t strucLength;          //  4 20 + string length
  int32_t parameter;            //  8
  int32_t codedCharSetId;       // 12 0
  int32_t stringLength;         // 16
} YKCFST;
YK_ASSERT_LAYOUT(sizeof(YKCFST) == 20);

typedef struct YKCFIL {                 // integer list, read only by the command server
  int32_t type;                 //  0 kPcfTypeIntegerList
  int32_t strucLength;          //  4 at least 16 + 4 x count
  int32_t parameter;            //  8
  int32_t count;                // 12 not negative; count 32-bit values follow
} YKCFIL;
YK_ASSERT_LAYOUT(sizeof(YKCFIL) == 16);

typedef struct YKCFSL {                 // string list, written only by the command server
  int32_t type;                 //  0 kPcfTypeStringList
  int32_t strucLength;          //  4 24 + count x stringLength
  int32_t parameter;            //  8
  int32_t codedCharSetId;       // 12 0
  int32_t count;                // 16
  int32_t stringLength;         // 20 each string's length; the strings follow
} YKCFSL;
YK_ASSERT_LAYOUT(sizeof(YKCFSL) == 24);

// Parameter ids of the kernel's events.
#ifdef __cplusplus
namespace pcf {
YK_CONSTANT(int32_t, ApplType, 1);
YK_CONSTANT(int32_t, QType, 20);
YK_CONSTANT(int32_t, TimeSinceReset, 35);
YK_CONSTANT(int32_t, HighQDepth, 36);
YK_CONSTANT(int32_t, MsgEnqCount, 37);
YK_CONSTANT(int32_t, MsgDeqCount, 38);
YK_CONSTANT(int32_t, ReasonQualifier, 1020);
YK_CONSTANT(int32_t, BaseQName, 2002);
YK_CONSTANT(int32_t, QMgrName, 2015);
YK_CONSTANT(int32_t, QName, 2016);
YK_CONSTANT(int32_t, XmitQName, 2024);
YK_CONSTANT(int32_t, ObjectQMgrName, 3023);
YK_CONSTANT(int32_t, ApplName, 3024);
}  // namespace pcf
#endif

// ---------------------------------------------------------------------------
// Administration records
// ---------------------------------------------------------------------------

// Object selector of the administration calls, 72 bytes.
typedef struct LpiObjectSelector {
  char eyeCatcher[4];           //  0 "LOS "
  uint32_t version;             //  4 1
  uint32_t kind;                //  8 kSelectorKind*
  char name[48];                // 12 NUL-terminated or blank-padded
  char reserved[12];            // 60 not looked at
} LpiObjectSelector;
YK_ASSERT_LAYOUT(sizeof(LpiObjectSelector) == 72);

YK_CONSTANT(uint32_t, kSelectorKindAnyQueue, 1);
YK_CONSTANT(uint32_t, kSelectorKindQMgr, 4);
YK_CONSTANT(uint32_t, kSelectorKindNameList, 64);
YK_CONSTANT(uint32_t, kSelectorKindLocal, 0x10001);
YK_CONSTANT(uint32_t, kSelectorKindRemote, 0x20001);
YK_CONSTANT(uint32_t, kSelectorKindAlias, 0x40001);
YK_CONSTANT(uint32_t, kSelectorKindModel, 0x80001);

// Queue statistics record, 24 bytes.
typedef struct LpiPerfRecord {
  char eyeCatcher[4];           //  0 "LPIP"
  uint32_t version;             //  4 1
  uint32_t EnqueueCount;        //  8
  uint32_t DequeueCount;        // 12
  uint32_t HighQDepth;          // 16
  uint32_t TimeSinceReset;      // 20 seconds
} LpiPerfRecord;
YK_ASSERT_LAYOUT(sizeof(LpiPerfRecord) == 24);

#pragma pack(pop)

#ifdef __cplusplus
}  // namespace yk
#endif
