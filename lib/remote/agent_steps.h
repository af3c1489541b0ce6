// The steps of a channel agent that the entry points and the session
// negotiation call and that other units of the library provide: the exits
// and the security exchange, the sync check, the channel events, the
// sender, receiver and server-connection loops, and the release of the
// queue-manager resources.
//
// Until a unit is part of the library its steps are stand-ins (in
// agent_steps.cc) that keep the agent's flow whole: the events do nothing
// and the server-connection loop returns at once so the agent goes straight
// to the session end. The unit that brings a step replaces its stand-in.
// The exits and the security exchange are exits.cc and
// security_exchange.cc (exits.h).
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
// Checks the synchronisation state of a sending channel.
uint32_t rriCheckSync(rrxWorkArea* work);
// Reads the channel's sync record (`*length` bytes in, the record's length
// out) into `record`, with `key` (336 bytes) as its key: 0, rrcE_NOT_FOUND,
// rrcW_TRUNCATED or a sync-store code.
uint32_t rriAccessSync(rriSession* session, uint16_t* length, void* record, void* key, rrxWorkArea* work);
// Puts a channel event (2282 started, 2283 stopped, ...): 0 or the put's
// reason.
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
