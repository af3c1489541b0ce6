// The readers of qm.ini's stanzas (internal to the channel library): the
// CHANNELS stanza into a work area's cccChannelsConfig, and the transport
// stanzas into conversation parameters. qm_ini.h has the file's form.
//
// Both record their failure in the given error block (the first error of
// the work wins) and return it. A missing or unreadable qm.ini is no error:
// it reads as empty, and the defaults apply.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

// How long an initiating or sending side waits for the answer to a
// proposal, a confirm request (or a heartbeat, or a resynchronisation) when
// qm.ini's TCP stanza names no CONFIRMWAIT.
inline constexpr int32_t rriDEFAULT_CONFIRM_WAIT_SECONDS = 300;

extern "C" {

// cccGetConfig (declared in yk/ykmca.h, where the listener library finds
// it) reads the CHANNELS stanza once: returns 0 at once while
// `config->Parsed` is 1. Each key's first occurrence wins (a field is stored only while it is
// -1); at the end every field below 0 gets its default and Parsed becomes 1.
// An unknown key, or YKIBINDTYPE other than STANDARD (any case), records
// rrcE_UNEXPECTED_TOKEN with the line as insert 1 and the token as written
// as text 1 and returns it; Parsed then stays 0 and no defaults are applied,
// so a later call reads again. `qmgr_name` (48 characters) may be rewritten
// when qm.ini is first located (qm_ini.h).

// Reads the stanza of `parms->TransportType` (1 LU 6.2, 2 TCP, 3 NetBIOS,
// 4 SPX, 5 serial; another type records rrcE_NO_PROTOCOL_SPECIFIED) into the
// fields of `parms` that are still not given, then applies the stanza's
// defaults. Keys are upper-cased before comparison except in the serial
// stanza, whose keys must be written in upper case. An unknown key records
// rrcE_UNEXPECTED_TOKEN (line, token) and ends the read without defaults
// (the LU 6.2 reader still defaults LIBRARY1). TCP: TcpKeepAlive is 1
// unless the stanza has a KEEPALIVE that does not begin with Y or y,
// whatever the builder set; TcpConfirmWait (CONFIRMWAIT, seconds, 0 for no
// limit) defaults to rriDEFAULT_CONFIRM_WAIT_SECONDS.
// NetBIOS: YKNAME fills a local name not given before the stanza is read;
// without a local name after it, rrcE_NO_LISTENER_NAME ("NETBIOS").
uint32_t ccxParseIni(ccxConvParms* parms, rrxErrorBlock* error);

}  // extern "C"
