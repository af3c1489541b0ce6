// The steps of a channel agent that the entry points and the session
// negotiation call and that other units of the library provide: the exits
// and the security exchange, the sync check, the channel events, the
// sender, receiver and server-connection loops, and the release of the
// queue-manager resources.
//
// The exits and the security exchange are exits.cc and
// security_exchange.cc (exits.h), the events channel_events.cc, the sync
// steps batch_confirm.cc, the loops message_loops.cc, and the release
// agent_steps.cc.
//
// Each takes the work area of the running agent (its session in
// rrxWorkArea.Session) on the agent's thread; results are 0 or a code that
// the step has recorded.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

struct rriSession;

extern "C" {

// Loads and initialises the exits of the definition.
uint32_t rriInitExits(const rrxOldChannelDef* def, rrxWorkArea* work);
// Runs a security exchange begun by this side (after the negotiation, or
// when the partner asked for one): 0, rrcW_BIND_COMPLETE when it already
// answered the partner, or an error.
uint32_t rriInitSecurity(rrxWorkArea* work, uint32_t bufferSize, void** segment, uint32_t partnerAsked,
                         uint32_t client);
// Answers a received security or user-id segment: 0 (keep receiving),
// rrcW_BIND_COMPLETE (the exchange completed the negotiation) or an error.
uint32_t rriAcceptSecurity(rrxWorkArea* work, uint32_t bufferSize, void** segment);
// Checks the synchronisation state of a sending channel and settles a batch
// left in doubt with the partner. An in-doubt record that counts more
// message ids than it holds is refused (rrcE_FILE_CORRUPT) before the
// partner is asked.
uint32_t rriCheckSync(rrxWorkArea* work);
// Reads the channel's sync record (`*length` bytes in, the record's length
// out) into `record`, with `key` (336 bytes) as its key: 0, rrcE_NOT_FOUND,
// rrcW_TRUNCATED or a sync-store code.
uint32_t rriAccessSync(rriSession* session, uint16_t* length, void* record, void* key, rrxWorkArea* work);
// Puts a channel event (2282 started, 2283 stopped, 2284 conversion error,
// 2295 activated, 2296 not activated; channel_events.h) on
// SYSTEM.ADMIN.CHANNEL.EVENT outside syncpoint. `value` is the stop
// qualifier of 2283 (0: worked out) or the conversion reason of 2284;
// `format` (8 characters) is read for 2284 only. 2282 also tells this
// process's channel window that the channel runs. 0, or the reason of the
// failed put (not recorded: the event is lost and the channel goes on);
// another reason records rrcE_BAD_PARAMETER with a first-failure record.
uint32_t rriEvent(uint32_t reason, uint32_t value, const char* channelName, const char* format,
                  rrxWorkArea* work);
// The sender, receiver and server-connection loops: 0 or the code that
// ended them (the server-connection loop is queue_interface_server.cc).
uint32_t rriSendData(rrxWorkArea* work);
uint32_t rriReceiveData(rrxWorkArea* work);
uint32_t rriYKIServer(rrxWorkArea* work);
// Releases the agent's queue-manager resources: ends a connection the
// agent made itself, detaches the status table and ends the common
// services for the work area's pool. Returns 0.
uint32_t rriReleaseQMResources(rrxWorkArea* work);

}  // extern "C"
