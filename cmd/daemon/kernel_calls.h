// The daemon's calls into the kernel, one per RPC procedure: the server
// stubs decode a request and call these with the session's connection id;
// these call the kernel exports of the same names and return the kernel's
// completion and reason codes.
//
// Every call runs on an RPC call thread. Message data of a get or put is
// mapped on that same thread through the kernel's message-data mapper,
// which Initialize installs: it maps only a slot of the calling process
// (the session's peer) and only within the slot's size (smsMap checks both),
// and holds the mapping until the verb returns. Initialize also tells the
// kernel the calling process of a get (a signal goes only to its windows)
// and whether its client has gone (RpcCallerGone).
#pragma once

#include <cstdint>

#include "lib/api/qmgr_rpc_wire.h"
#include "lib/common/shmem/sms.h"

namespace yk::daemon::kernel_calls {

using qmgr_rpc::AttrArrays;
using qmgr_rpc::Codes;

// Installs the message-data mapper; call once before serving.
void Initialize();

void Connect(ConnectInfo* info, char* name48, int32_t* conn, Codes* codes);
void Disconnect(int32_t* conn, Codes* codes);
void Rundown(int32_t conn);
// The client of `conn` hung up while a call runs: its waiting get gives up.
// Called on the RPC server's watcher thread.
void Gone(int32_t conn);
void CheckConnection(int32_t conn);

void Open(int32_t conn, YKOD* od, int32_t options, YKHOBJ* hobj, Codes* codes);
void Close(int32_t conn, YKHOBJ* hobj, int32_t options, Codes* codes);
void Get(int32_t conn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t buffer_length, uint32_t slot,
         const shmem::SmsCaller& caller, int32_t* data_length, Codes* codes);
void Put(int32_t conn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t length, uint32_t slot,
         const shmem::SmsCaller& caller, Codes* codes);
void Put1(int32_t conn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t length, uint32_t slot,
          const shmem::SmsCaller& caller, Codes* codes);
void Inquire(int32_t conn, YKHOBJ hobj, const AttrArrays& arrays, Codes* codes);
void Set(int32_t conn, YKHOBJ hobj, const AttrArrays& arrays, Codes* codes);
void Commit(int32_t conn, Codes* codes);
void Back(int32_t conn, Codes* codes);

void SpiInq1(int32_t conn, LpiObjectSelector* selector, const AttrArrays& arrays, Codes* codes);
void SpiSet1(int32_t conn, LpiObjectSelector* selector, int32_t force, const AttrArrays& arrays,
             Codes* codes);
void SpiDefine(int32_t conn, int32_t replace, LpiObjectSelector* selector, char* like_name48,
               const AttrArrays& arrays, Codes* codes);
void SpiDelete(int32_t conn, LpiObjectSelector* selector, int32_t purge, Codes* codes);
void SpiPurge(int32_t conn, LpiObjectSelector* selector, Codes* codes);
void SpiPerf1(int32_t conn, LpiObjectSelector* selector, LpiPerfRecord* perf, Codes* codes);
void SpiAdoptUser(int32_t conn, qmgr_rpc::AdoptUserRequest& request, Codes* codes);

void CreateQM(qmgr_rpc::CreateQMRequest& request, Codes* codes);
void RemoveQM(char* name48, Codes* codes);
void StartQM(char* name48, Codes* codes);
// Whatever the codes say, the queue manager is down afterwards, so the
// daemon stops listening after every stop.
void StopQM(char* name48, int32_t value, Codes* codes);

}  // namespace yk::daemon::kernel_calls
