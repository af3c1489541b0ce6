// The queue manager kernel (libykkernel): the entry points the daemon calls.
//
// The daemon's RPC procedures call the zsq* verbs on their call threads with
// the connection id of the caller's session (never one taken from the wire:
// the server keeps the session). Id 0 is the kernel's own connection and is
// refused from callers with 2018, as is an id whose entry is not connected.
// Every verb first sets its completion and reason outputs to 0, then fails
// with completion 2 and a reason, or succeeds with 0 or a warning (1).
//
// Message data: the RPC procedures pass the number of the caller's
// message-data slot; the *x variants take the bytes themselves. The slot
// variants map the slot through the MessageDataMapper the daemon installs
// (without one a slot cannot be mapped: 2071).
//
// Threads: any number of call threads may run verbs at once. A waiting get
// keeps its call thread for the length of its wait and holds no kernel lock
// meanwhile. Nothing here throws.
//
// The queue manager's life cycle (create, start, stop from the store) and
// the administration calls build on the functions at the end of this
// header, which run a queue manager in memory.
#pragma once

#include <cstdint>

#include "yk/ykobjects.h"
#include "yk/ykqi.h"

// ---------------------------------------------------------------------------
// Queue-interface verbs
// ---------------------------------------------------------------------------

// Connect to the running queue manager: `qmgrName` (48 characters) blank
// means the running one. 2059 not running or another valid name, 2058
// invalid name, 2025 all 64 entries in use, 2102 the table's mutex busy.
void zsqYKCONN(const ConnectInfo* info, const char* qmgrName, YKHCONN* hconn, int32_t* cc, int32_t* rc);
// Commits the unit of work, closes every handle, frees the entry; *hconn := 0.
void zsqYKDISC(YKHCONN* hconn, int32_t* cc, int32_t* rc);
void zsqYKOPEN(YKHCONN hconn, YKOD* od, uint32_t options, YKHOBJ* hobj, int32_t* cc, int32_t* rc);
// Close options 0, 1 (delete) or 2 (delete and purge); *hobj := -1.
void zsqYKCLOSE(YKHCONN hconn, YKHOBJ* hobj, int32_t options, int32_t* cc, int32_t* rc);
void zsqYKPUT(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t length, uint32_t slot,
              int32_t* cc, int32_t* rc);
void zsqYKPUT1(YKHCONN hconn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t length, uint32_t slot,
               int32_t* cc, int32_t* rc);
void zsqYKPUTx(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t length, const void* data,
               int32_t* cc, int32_t* rc);
void zsqYKPUT1x(YKHCONN hconn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t length, const void* data,
                int32_t* cc, int32_t* rc);
void zsqYKGET(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t bufferLength, uint32_t slot,
              int32_t* dataLength, int32_t* cc, int32_t* rc);
void zsqYKGETx(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t bufferLength, void* buffer,
               int32_t* dataLength, int32_t* cc, int32_t* rc);
void zsqYKINQ(YKHCONN hconn, YKHOBJ hobj, int32_t selectorCount, const int32_t* selectors, int32_t intCount,
              int32_t* ints, int32_t charLength, char* chars, int32_t* cc, int32_t* rc);
void zsqYKSET(YKHCONN hconn, YKHOBJ hobj, int32_t selectorCount, const int32_t* selectors, int32_t intCount,
              const int32_t* ints, int32_t charLength, const char* chars, int32_t* cc, int32_t* rc);
void zsqYKCMIT(YKHCONN hconn, int32_t* cc, int32_t* rc);
void zsqYKBACK(YKHCONN hconn, int32_t* cc, int32_t* rc);
// Does nothing: a client calls it to see whether its connection answers.
void zsqCheckConnection(YKHCONN hconn);
// The RPC run time lost a client's session: back out its unit of work and
// disconnect it.
void CX_YKHCONN_rundown(YKHCONN hconn);
// The client of connection `hconn` has gone while one of its verbs runs
// (any thread may call this): a get of that connection that waits stops
// waiting and fails with 2009, taking no message; the rundown follows.
void CX_YKHCONN_gone(YKHCONN hconn);

namespace yk::kernel {

// ---------------------------------------------------------------------------
// Message data of the slot variants
// ---------------------------------------------------------------------------

struct MessageDataMapper {
  // The daemon's view of the caller's slot, at least `length` bytes, or null.
  void* (*map)(int32_t conn, uint32_t slot, int32_t length);
  // Releases the daemon's view of a slot (at disconnect).
  void (*freeMap)(int32_t conn, uint32_t slot);
};
void SetMessageDataMapper(const MessageDataMapper& mapper);

// What the daemon knows of the client of the verb running on the calling
// thread. Without them installed the caller is this process, which never
// goes away while it calls.
struct CallerServices {
  // The client's process id (0 when it cannot be told).
  int32_t (*processId)();
  // True when the client has gone, so that a reply would reach nobody.
  bool (*gone)();
};
void SetCallerServices(const CallerServices& services);
int32_t CallerProcessId();
bool CallerGone();
// Maps through the installed mapper and records the slot in the connection.
void* MapMessageData(int32_t conn, uint32_t slot, int32_t length);
void ReleaseMessageData(int32_t conn, uint32_t slot);

// ---------------------------------------------------------------------------
// Running a queue manager in memory
// ---------------------------------------------------------------------------

// The queue-manager record with its initial values and the given name.
QMgrRecord DefaultQMgrRecord(const char* name);

// Starts the queue manager from `record` with an empty queue list: fills
// the kernel's own connection 0 and marks the kernel running. The store is
// whatever state it is in (open when the caller created or loaded it).
// lpiRC_Q_MGR_RUNNING (28677) when already running.
int32_t StartQueueManager(const QMgrRecord& record);

// Stops the queue manager: wakes every waiting get and signal thread and
// waits for them to end, then clears the connection table and the queue
// list, and closes the store when it is open. Safe to call when not
// running. Returns the result of that close (a PersResult code, 0 when it
// closed cleanly); when the store was closed already (a failure closed it,
// or it never opened), why its last call failed, 0 when none did.
int StopQueueManager();

// Defines a queue from an attribute record (CreateQueueObject without
// options: replaces nothing, writes the store record when the store is open).
int32_t DefineQueue(const void* record, bool store = true);

}  // namespace yk::kernel
