// What the exit unit's files share (internal to exits.cc and
// security_exchange.cc, and reached by the tests): the session's exit
// block, one call of an exit with its response checks, and the loading
// from packed exit lists.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/remote/exits.h"

namespace yk::mca::exits {

// The session's exits (rriSession.ExitRecords): the chained exits kind by
// kind in definition order, the security and message-retry exits, the
// names and data as the definition gave them, and the copies the segment
// chains work on.
struct ExitBlock {
  std::vector<rriExitRecord> records;
  uint32_t first[3] = {};    // index of each kind's first record
  uint32_t defined[3] = {};  // records of each kind, loaded or not
  std::vector<char> names;   // rriSession.ExitNames: per kind its 128-byte names, then its 32-byte data
  rriExitRecord security{};
  rriExitRecord retry{};
  // The exit whose output the last chain took last (null when none).
  rriExitRecord* lastTaken = nullptr;
  std::vector<uint8_t> sendCopy;
  std::vector<uint8_t> receiveCopy;
};

// The length and buffer arguments of one call.
struct ExitCall {
  int32_t dataLength = 0;
  int32_t agentBufferLength = 0;
  void* agentBuffer = nullptr;
};

ExitBlock* BlockOf(const rriSession* session);
// The definition the exits see: the status entry's copy (or the session's
// own without an entry).
rrxOldChannelDef* DefinitionFor(rriSession* session);
// A parameter block for a call of the session's exit `id` with `reason`.
rriExitParms MakeParms(const rriSession* session, int32_t id, int32_t reason);
// Calls the exit with its data and user area in the block, and saves the
// user area it leaves.
void Invoke(rriSession* session, rriExitRecord* record, rriExitParms* parms, ExitCall* call);
// Shows `code` (when not 0) with its inserts and the exit's name, then
// records 0x20009190 with the exit id and the reason, the exit and channel
// names.
uint32_t ExitFailed(rrxWorkArea* work, rriSession* session, const rriExitRecord& record, int32_t reason,
                    uint32_t code, uint32_t insert1, uint32_t insert2);
// Records rrcE_TERMINATED_BY_EXIT with the channel and exit names.
uint32_t TerminatedByExit(rrxWorkArea* work, rriSession* session, const rriExitRecord& record);
// The checks after a call: the response-2 flags the reason allows, and the
// data an exit returns.
uint32_t CheckResponse2(rrxWorkArea* work, rriSession* session, const rriExitRecord& record, int32_t reason,
                        int32_t response2);
uint32_t CheckData(rrxWorkArea* work, rriSession* session, const rriExitRecord& record, int32_t reason,
                   int32_t response2, const ExitCall& call);
// Data an exit hands back to be sent: at least `least` bytes, and with a
// `headerLength`-byte header in front it must fit one segment of the
// session, or the transport would refuse it. Else 0x20009189 (the length,
// the least) or 0x20009196 (the length, the most that fits), and
// 0x20009190 naming the exit.
uint32_t CheckSendable(rrxWorkArea* work, rriSession* session, const rriExitRecord& record, int32_t reason,
                       int32_t dataLength, uint32_t headerLength, uint32_t least);
// The kind (rriEXIT_KIND_*) of an exit id; -1 for the security and
// message-retry exits.
int KindOf(int32_t id);
// The session's exit counts into the status entry's definition copy.
void PublishCounts(rriSession* session);
// With several exits of a kind, the definition's single data field of the
// kind takes the called exit's data.
void SetDefinitionData(rriSession* session, int kind, const rriExitRecord& record);
// The exit is not called again in this session.
void Suppress(rriSession* session, rriExitRecord* record);
// Runs the chain of `kind` on `*length` bytes in `buffer` (room
// `capacity`); `*out` and `*length` give the result.
uint32_t RunChain(rrxWorkArea* work, rriSession* session, int kind, uint8_t* buffer, uint32_t capacity,
                  uint32_t* length, uint8_t** out, int32_t* feedback, int32_t* response2);

// rriInitExits with the exits taken from packed exit lists (`lists`, of
// `listsLength` bytes, the stored form's layout) when `lists` is given, or
// from the definition's single exit fields.
uint32_t InitExits(rrxWorkArea* work, const rrxOldChannelDef* def, const uint8_t* lists, uint32_t listsLength);

}  // namespace yk::mca::exits
