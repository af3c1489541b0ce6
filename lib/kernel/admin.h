// The kernel's administration calls: the queue manager's life cycle and the
// administration of its objects. The daemon's RPC procedures 12 to 22 call
// these exports by these names:
//
//   spiSPIInq1       (12) inquire attributes of a queue, the queue manager or the name list
//   spiSPISet1       (13) change attributes of a queue or the queue manager
//   spiSPIDefine     (14) define a queue, or the connection's name list
//   spiSPIDelete     (15) delete a queue, or the connection's name list
//   spiSPIPurge      (16) delete every message of a local queue
//   spiSPIPerf1      (17) read and reset a local queue's statistics
//   spiCreateQM      (18) create the store of a registered queue manager
//   spiRemoveQM      (19) does nothing
//   spiStartQM       (20) load the store and start the queue manager
//   spiStopQM        (21) stop the queue manager and close its store
//   spiSPIAdoptUser  (22) does nothing
//
// Every call ends with its completion and reason outputs, each written only
// when its pointer is not null: 0 / 0 on success, 1 / reason for a warning,
// 2 / reason on failure. Names are fixed 48-character fields (a NUL ends the
// name early; the kernel blank-pads). Nothing here throws; a call that runs
// out of memory fails with 2071.
//
// Arrays: every count and length is checked before anything is read or
// written: a selector count below 0 gives 2065, above 256 2066; an integer
// count below 0 gives 2021; a character length below 0 gives 2006; a null
// array with a positive count gives 2067 (selectors), 2023 (integers) or
// 2007 (characters). Within the counts the arrays are read and written only
// where the counts say there is room. The attribute-error array of define
// and change has one slot per selector (it may be null).
//
// Threads: any call thread may run any of these at once. The administration
// calls hold the kernel's queue-list mutex (30-second limit, else 2102) for
// their work and need a started queue manager (else 2059). Create, start
// and stop run one at a time: a stop that arrives during a long start waits
// for the start to end, then stops. Start and stop take the
// connection-table mutex before the queue-list mutex (the kernel's order);
// connects wait while a start loads the store.
//
// The queue manager's directory comes from the configuration library's
// registry records (qmgr_registry.h); create and start refuse a name without
// a live record, or whose directory is unusable, with 28673. The directory
// itself must exist: the configuration library makes it.
//
// The daemon's share: after spiStopQM returns, the daemon stops its RPC
// listening and ends (the kernel has no RPC server of its own). The kernel
// sets CommBuffer.QMgrActive to 1 when a start succeeds and to 0 when the
// stop ends; it opens the CommBuffer of the current installation itself.
#pragma once

#include <cstdint>

#include "yk/ykadmin_reasons.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"

extern "C" {

// ---------------------------------------------------------------------------
// Queue-manager life cycle
// ---------------------------------------------------------------------------

// Creates the store of registered queue manager `name` in its directory,
// holding one new queue-manager record built from the arguments (texts
// copied up to a NUL and blank-padded; the coded character set from the
// CommBuffer, 850 when it has none) and leaves it closed. Refused while a
// queue manager runs in this process (28674, nothing written). 28673 no
// usable registry record; 28674 the store exists already or cannot be
// written.
void spiCreateQM(const char* name, const char* description, int32_t triggerInterval,
                 const char* deadLetterQName, const char* xmitQName, int32_t maxHandles,
                 int32_t maxUncommitted, int32_t* compCode, int32_t* reason);

// Does nothing: 0 / 0 for any name.
void spiRemoveQM(const char* name, int32_t* compCode, int32_t* reason);

// Loads (and compacts) the store of registered queue manager `name`:
// its queue-manager record, its queues and their persistent messages, in
// the order they were written; then the queue manager runs. 28677 when a
// queue manager is started or starting (in this process, or in a live
// daemon of the installation); 28673 no usable registry record; 28674 the
// store cannot be opened or read, or its compacted copy cannot replace the
// live file; 28688 the store holds no record; 2195 the
// first record is not a queue-manager record; otherwise the reason of the
// queue or message that could not be loaded. A failed start leaves the
// store file as it was.
void spiStartQM(const char* name, int32_t* compCode, int32_t* reason);

// Stops the queue manager, whatever state it is in: ends every connection
// (units of work are not committed), wakes every waiting get and joins the
// threads that waited, closes the store. 0 / 0, or 2 / 28674 when the store
// could not be closed cleanly. `unused` is ignored.
void spiStopQM(const char* name, int32_t unused, int32_t* compCode, int32_t* reason);

// ---------------------------------------------------------------------------
// Object administration
// ---------------------------------------------------------------------------
// `hconn` is the caller's connection id (0 to 64, else 2018); it matters
// only for the name list, which belongs to the connection.

// Defines a queue named by `selector` (replace = 1 replaces an existing one
// of the same type), starting from the attributes of queue `likeName` when
// it exists, else from nothing (then every attribute of the type must be
// given: 30 selectors for local and model queues, 7 alias, 8 remote).
// Selector kind 64 defines the connection's name list instead: selectors
// 1 (queue kind) and 2001 (48-character generic name).
void spiSPIDefine(YKHCONN hconn, int32_t replace, const yk::LpiObjectSelector* selector,
                  const char* likeName, int32_t selectorCount, const int32_t* selectors,
                  int32_t intAttrCount, const int32_t* intAttrs, int32_t charAttrLength,
                  const char* charAttrs, int32_t* attrErrors, int32_t* compCode, int32_t* reason);

// Changes attributes of a queue or of the queue manager. A change that
// affects open handles needs `force` non-zero (else 3012); forced, those
// handles fail their next call with 2041.
void spiSPISet1(YKHCONN hconn, const yk::LpiObjectSelector* selector, int32_t force,
                int32_t selectorCount, const int32_t* selectors, int32_t intAttrCount,
                const int32_t* intAttrs, int32_t charAttrLength, const char* charAttrs,
                int32_t* attrErrors, int32_t* compCode, int32_t* reason);

// Inquires attributes of a queue (any queue kind inquires any queue), of
// the queue manager, or of the connection's name list (selectors 1 kind,
// 2 count, 2001 the names, 48 bytes each).
void spiSPIInq1(YKHCONN hconn, const yk::LpiObjectSelector* selector, int32_t selectorCount,
                const int32_t* selectors, int32_t intAttrCount, int32_t* intAttrs,
                int32_t charAttrLength, char* charAttrs, int32_t* compCode, int32_t* reason);

// Deletes a queue (purge = 1 deletes its messages first), or the
// connection's name list (kind 64). 4004 while the queue is open; 2055 while
// it holds messages (without purge) or any uncommitted message.
void spiSPIDelete(YKHCONN hconn, const yk::LpiObjectSelector* selector, int32_t purge,
                  int32_t* compCode, int32_t* reason);

// Deletes every message of a local queue (4004 open, 2055 uncommitted).
void spiSPIPurge(YKHCONN hconn, const yk::LpiObjectSelector* selector, int32_t* compCode,
                 int32_t* reason);

// Reads a local queue's statistics into `perf` ("LPIP", version 1, set by
// the caller) and resets them.
void spiSPIPerf1(YKHCONN hconn, const yk::LpiObjectSelector* selector, yk::LpiPerfRecord* perf,
                 int32_t* compCode, int32_t* reason);

// Does nothing: 0 / 0.
void spiSPIAdoptUser(YKHCONN hconn, int32_t value1, const char* text12, const char* text28,
                     int32_t value2, const char* text32, int32_t* compCode, int32_t* reason);

}  // extern "C"
