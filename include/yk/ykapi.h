// The application library (libykapi.so): the queue interface and the
// administration calls that applications, the administration programs, the
// configuration library and, through the forwarding library, the channel
// agent call.
//
// Every queue-interface entry returns nothing; its results come through its
// out-parameters, the last two of which are always the completion code and
// the reason code (YKCC_* and YKRC_* of ykqi.h). An entry checks its
// arguments in a fixed order and fails the first check that does not hold
// with completion code 2 and that check's reason, without calling the queue
// manager; otherwise it makes one call of the queue manager's RPC interface.
//
// Connections: each thread holds at most one connection (its Hconn). A
// handle is valid only on the thread that connected: any other thread, and
// the same thread after YKDISC (which leaves -1 in the caller's variable),
// gets 2/2018. When the queue manager cannot be reached during a call the
// entry gives 2/2059 and the thread's connection is dropped; the thread
// must connect again. A thread's connection is given up when the thread
// ends: the queue manager backs out its unit of work and frees the entry.
//
// Pointers: a null pointer for a record or buffer of non-zero length fails
// with the check's reason; the library cannot tell other invalid addresses
// from valid ones, so passing one is undefined behaviour.
//
// Message data travels through the calling thread's message-data section,
// never inside the RPC message: one copy in on a put, one copy out on a get.
//
// Every entry is also exported with the prefix "zst" (zstYKCONN ...), the
// same function.
//
// C programs (C11) include it as C++ programs (C++17 and later) do.
#pragma once

#include "yk/ykadmin_reasons.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Queue interface ---------------------------------------------------

void YKCONN(const char* QMgrName, YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason);
// As YKCONN, with the handle pointer checked first and a null name refused
// with 2018; the name storage is sent as it stands (48 bytes at most).
void zrtYKCONN(const char* QMgrName, YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason);
void YKDISC(YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason);
void YKOPEN(YKHCONN Hconn, YKOD* ObjDesc, int32_t Options, YKHOBJ* Hobj, int32_t* CompCode,
            int32_t* Reason);
void YKCLOSE(YKHCONN Hconn, YKHOBJ* Hobj, int32_t Options, int32_t* CompCode, int32_t* Reason);
void YKGET(YKHCONN Hconn, YKHOBJ Hobj, YKMD* MsgDesc, YKGMO* GetMsgOpts, int32_t BufferLength,
           void* Buffer, int32_t* DataLength, int32_t* CompCode, int32_t* Reason);
void YKPUT(YKHCONN Hconn, YKHOBJ Hobj, YKMD* MsgDesc, YKPMO* PutMsgOpts, int32_t BufferLength,
           const void* Buffer, int32_t* CompCode, int32_t* Reason);
void YKPUT1(YKHCONN Hconn, YKOD* ObjDesc, YKMD* MsgDesc, YKPMO* PutMsgOpts, int32_t BufferLength,
            const void* Buffer, int32_t* CompCode, int32_t* Reason);
void YKINQ(YKHCONN Hconn, YKHOBJ Hobj, int32_t SelectorCount, const int32_t* Selectors,
           int32_t IntAttrCount, int32_t* IntAttrs, int32_t CharAttrLength, char* CharAttrs,
           int32_t* CompCode, int32_t* Reason);
void YKSET(YKHCONN Hconn, YKHOBJ Hobj, int32_t SelectorCount, const int32_t* Selectors,
           int32_t IntAttrCount, const int32_t* IntAttrs, int32_t CharAttrLength,
           const char* CharAttrs, int32_t* CompCode, int32_t* Reason);
void YKCMIT(YKHCONN Hconn, int32_t* CompCode, int32_t* Reason);
void YKBACK(YKHCONN Hconn, int32_t* CompCode, int32_t* Reason);

void zstYKCONN(const char* QMgrName, YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason);
void zstYKDISC(YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason);
void zstYKOPEN(YKHCONN Hconn, YKOD* ObjDesc, int32_t Options, YKHOBJ* Hobj, int32_t* CompCode,
               int32_t* Reason);
void zstYKCLOSE(YKHCONN Hconn, YKHOBJ* Hobj, int32_t Options, int32_t* CompCode, int32_t* Reason);
void zstYKGET(YKHCONN Hconn, YKHOBJ Hobj, YKMD* MsgDesc, YKGMO* GetMsgOpts, int32_t BufferLength,
              void* Buffer, int32_t* DataLength, int32_t* CompCode, int32_t* Reason);
void zstYKPUT(YKHCONN Hconn, YKHOBJ Hobj, YKMD* MsgDesc, YKPMO* PutMsgOpts, int32_t BufferLength,
              const void* Buffer, int32_t* CompCode, int32_t* Reason);
void zstYKPUT1(YKHCONN Hconn, YKOD* ObjDesc, YKMD* MsgDesc, YKPMO* PutMsgOpts,
               int32_t BufferLength, const void* Buffer, int32_t* CompCode, int32_t* Reason);
void zstYKINQ(YKHCONN Hconn, YKHOBJ Hobj, int32_t SelectorCount, const int32_t* Selectors,
              int32_t IntAttrCount, int32_t* IntAttrs, int32_t CharAttrLength, char* CharAttrs,
              int32_t* CompCode, int32_t* Reason);
void zstYKSET(YKHCONN Hconn, YKHOBJ Hobj, int32_t SelectorCount, const int32_t* Selectors,
              int32_t IntAttrCount, const int32_t* IntAttrs, int32_t CharAttrLength,
              const char* CharAttrs, int32_t* CompCode, int32_t* Reason);
void zstYKCMIT(YKHCONN Hconn, int32_t* CompCode, int32_t* Reason);
void zstYKBACK(YKHCONN Hconn, int32_t* CompCode, int32_t* Reason);

// --- Administration calls (reasons beyond YKRC_*: ykadmin_reasons.h) ---

// Without a connection (2/2059 when no daemon listens). Names are fixed
// 48-character fields (description 64); a shorter text ends at its NUL.
void lpiCreateQM(const char* QMgrName, const char* Description, int32_t TriggerInterval,
                 const char* DeadLetterQName, const char* XmitQName, int32_t MaxHandles,
                 int32_t MaxUncommitted, int32_t* CompCode, int32_t* Reason);
void lpiStartQM(const char* QMgrName, int32_t* CompCode, int32_t* Reason);
void lpiStopQM(const char* QMgrName, int32_t Value, int32_t* CompCode, int32_t* Reason);
// Only reports success.
void lpiRemoveQM(const char* QMgrName, int32_t* CompCode, int32_t* Reason);

// On the calling thread's connection (2/2018 when Hconn is not it). The
// attribute arrays pass through unchecked.
void lpiSPIDefine(YKHCONN Hconn, int32_t Replace, const YK_OBJECT(LpiObjectSelector)* Selector,
                  const char* LikeName, int32_t SelectorCount, const int32_t* Selectors,
                  int32_t IntAttrCount, const int32_t* IntAttrs, int32_t CharAttrLength,
                  const char* CharAttrs, int32_t* AttrErrors, int32_t* CompCode, int32_t* Reason);
void lpiSPISet1(YKHCONN Hconn, int32_t Force, const YK_OBJECT(LpiObjectSelector)* Selector,
                int32_t SelectorCount, const int32_t* Selectors, int32_t IntAttrCount,
                const int32_t* IntAttrs, int32_t CharAttrLength, const char* CharAttrs,
                int32_t* AttrErrors, int32_t* CompCode, int32_t* Reason);
void lpiSPIInq1(YKHCONN Hconn, const YK_OBJECT(LpiObjectSelector)* Selector, int32_t SelectorCount,
                const int32_t* Selectors, int32_t IntAttrCount, int32_t* IntAttrs,
                int32_t CharAttrLength, char* CharAttrs, int32_t* CompCode, int32_t* Reason);
void lpiSPIDelete(YKHCONN Hconn, const YK_OBJECT(LpiObjectSelector)* Selector, int32_t Purge,
                  int32_t* CompCode, int32_t* Reason);
void lpiSPIPurge(YKHCONN Hconn, const YK_OBJECT(LpiObjectSelector)* Selector, int32_t* CompCode,
                 int32_t* Reason);
void lpiSPIPerf1(YKHCONN Hconn, const YK_OBJECT(LpiObjectSelector)* Selector, YK_OBJECT(LpiPerfRecord)* Perf,
                 int32_t* CompCode, int32_t* Reason);

// Local calls.
void lpiQMUserInit(int32_t* CompCode, int32_t* Reason);
void lpiSPIAdoptUser(YKHCONN Hconn, int32_t Value1, const char* Text12, const char* Text28,
                     int32_t Value2, const char* Text32, int32_t* CompCode, int32_t* Reason);
// IsOwn := 1 when Hconn is the calling thread's connection, else 0; codes 0.
void lpiQueryHpool(YKHCONN Hconn, int32_t* IsOwn, int32_t* CompCode, int32_t* Reason);
// The default (active) queue manager's name in a 48-byte buffer (blank
// first four bytes, then the name; no NUL added); 0 or
// lrcE_Q_MGR_NOT_AVAILABLE (buffer unchanged).
int32_t lpiGetDefaultQmgrName(char* QMgrName);
// The directory of the named queue manager (default one when QMgrName is
// null or empty) into a buffer of at least 247 bytes, without its trailing
// separator. 0, lrcE_Q_MGR_NOT_AVAILABLE or lrcE_UNEXPECTED_ERROR.
int32_t lpiObtainQMDetails(int32_t Reserved1, const char* QMgrName, int32_t Reserved2,
                           char* Directory);
// Ends the daemon whose process id the status buffer holds, when ProcessId
// is that id and that process holds the installation's endpoint: waits up
// to a second for it to end, then terminates it. Any other id, and a stale
// one left by a daemon that died, is refused (nothing happens).
void lpiStopQMgrProcess(uint32_t ProcessId);

#ifdef __cplusplus
}  // extern "C"
#endif
