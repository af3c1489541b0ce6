// The queue interface: records, completion and reason codes, and option bits.
//
// This header is what an application, the application library, the daemon's
// RPC stubs, the kernel and the channel agent share. Every record here crosses
// a process boundary unchanged or is stored byte for byte (a message
// descriptor lives in the store file and inside the transmission-queue
// header), so each one is a packed struct with the exact size and offsets of
// its on-disk/on-wire form, checked when it is compiled (YK_ASSERT_LAYOUT).
//
// Byte order: integers are 32-bit little-endian. The product builds for
// little-endian hosts only (asserted below), so the structs are read and
// written in place.
//
// Character fields are fixed-width, not NUL-terminated, blank-padded to full
// width; names compare over their full width. Byte fields (ids, tokens) are
// binary.
//
// C programs (C11) include it as C++ programs (C++17 and later) do; see
// ykdecl.h for how its declarations read in each.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#endif

#include "yk/ykdecl.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "queue-interface records are little-endian and read in place"
#endif

// ---------------------------------------------------------------------------
// Widths and handle values
// ---------------------------------------------------------------------------

YK_CONSTANT(int, YK_NAME_LENGTH, 48);          // queue and queue-manager names
YK_CONSTANT(int, YK_MSG_ID_LENGTH, 24);        // message and correlation ids
YK_CONSTANT(int, YK_MAX_SELECTORS, 256);       // selectors per inquire or set
YK_CONSTANT(int32_t, YK_MAX_MSG_LENGTH, 4194304);  // longest message data

typedef int32_t YKHCONN;  // connection id: 1 to 64 for applications, 0 the kernel's own
typedef int32_t YKHOBJ;   // object handle: (queue number << 16) + handle number

YK_CONSTANT(YKHOBJ, YKHO_NONE, -1);            // a closed handle
YK_CONSTANT(YKHOBJ, YKHO_QMGR_BASE, 0x10000);  // + connection id: the queue-manager object

// ---------------------------------------------------------------------------
// Completion codes
// ---------------------------------------------------------------------------

YK_CONSTANT(int32_t, YKCC_OK, 0);
YK_CONSTANT(int32_t, YKCC_WARNING, 1);
YK_CONSTANT(int32_t, YKCC_FAILED, 2);

// ---------------------------------------------------------------------------
// Reason codes
// ---------------------------------------------------------------------------

YK_CONSTANT(int32_t, YKRC_NONE, 0);
YK_CONSTANT(int32_t, YKRC_ALIAS_BASE_Q_TYPE_ERROR, 2001);
YK_CONSTANT(int32_t, YKRC_ALREADY_CONNECTED, 2002);
YK_CONSTANT(int32_t, YKRC_BACKED_OUT, 2003);
YK_CONSTANT(int32_t, YKRC_BUFFER_ERROR, 2004);
YK_CONSTANT(int32_t, YKRC_BUFFER_LENGTH_ERROR, 2005);
YK_CONSTANT(int32_t, YKRC_CHAR_ATTR_LENGTH_ERROR, 2006);
YK_CONSTANT(int32_t, YKRC_CHAR_ATTRS_ERROR, 2007);
YK_CONSTANT(int32_t, YKRC_CHAR_ATTRS_TOO_SHORT, 2008);
YK_CONSTANT(int32_t, YKRC_CONNECTION_BROKEN, 2009);
YK_CONSTANT(int32_t, YKRC_DATA_LENGTH_ERROR, 2010);
YK_CONSTANT(int32_t, YKRC_DYNAMIC_Q_NAME_ERROR, 2011);
YK_CONSTANT(int32_t, YKRC_ENVIRONMENT_ERROR, 2012);
YK_CONSTANT(int32_t, YKRC_EXPIRY_ERROR, 2013);
YK_CONSTANT(int32_t, YKRC_FEEDBACK_ERROR, 2014);
YK_CONSTANT(int32_t, YKRC_GET_INHIBITED, 2016);
YK_CONSTANT(int32_t, YKRC_HANDLE_NOT_AVAILABLE, 2017);
YK_CONSTANT(int32_t, YKRC_HCONN_ERROR, 2018);
YK_CONSTANT(int32_t, YKRC_HOBJ_ERROR, 2019);
YK_CONSTANT(int32_t, YKRC_INHIBIT_VALUE_ERROR, 2020);
YK_CONSTANT(int32_t, YKRC_INT_ATTR_COUNT_ERROR, 2021);
YK_CONSTANT(int32_t, YKRC_INT_ATTR_COUNT_TOO_SMALL, 2022);
YK_CONSTANT(int32_t, YKRC_INT_ATTRS_ARRAY_ERROR, 2023);
YK_CONSTANT(int32_t, YKRC_SYNCPOINT_LIMIT_REACHED, 2024);
YK_CONSTANT(int32_t, YKRC_MAX_CONNS_LIMIT_REACHED, 2025);
YK_CONSTANT(int32_t, YKRC_MD_ERROR, 2026);
YK_CONSTANT(int32_t, YKRC_MISSING_REPLY_TO_Q, 2027);
YK_CONSTANT(int32_t, YKRC_MSG_TYPE_ERROR, 2029);
YK_CONSTANT(int32_t, YKRC_MSG_TOO_BIG_FOR_Q, 2030);
YK_CONSTANT(int32_t, YKRC_MSG_TOO_BIG_FOR_Q_MGR, 2031);
YK_CONSTANT(int32_t, YKRC_NO_MSG_AVAILABLE, 2033);
YK_CONSTANT(int32_t, YKRC_NO_MSG_UNDER_CURSOR, 2034);
YK_CONSTANT(int32_t, YKRC_NOT_AUTHORIZED, 2035);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_BROWSE, 2036);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_INPUT, 2037);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_INQUIRE, 2038);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_OUTPUT, 2039);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_SET, 2040);
YK_CONSTANT(int32_t, YKRC_OBJECT_CHANGED, 2041);
YK_CONSTANT(int32_t, YKRC_OBJECT_IN_USE, 2042);
YK_CONSTANT(int32_t, YKRC_OBJECT_TYPE_ERROR, 2043);
YK_CONSTANT(int32_t, YKRC_OD_ERROR, 2044);
YK_CONSTANT(int32_t, YKRC_OPTION_NOT_VALID_FOR_TYPE, 2045);
YK_CONSTANT(int32_t, YKRC_OPTIONS_ERROR, 2046);
YK_CONSTANT(int32_t, YKRC_PERSISTENCE_ERROR, 2047);
YK_CONSTANT(int32_t, YKRC_PERSISTENT_NOT_ALLOWED, 2048);
YK_CONSTANT(int32_t, YKRC_PRIORITY_EXCEEDS_MAXIMUM, 2049);
YK_CONSTANT(int32_t, YKRC_PRIORITY_ERROR, 2050);
YK_CONSTANT(int32_t, YKRC_PUT_INHIBITED, 2051);
YK_CONSTANT(int32_t, YKRC_Q_DELETED, 2052);
YK_CONSTANT(int32_t, YKRC_Q_FULL, 2053);
YK_CONSTANT(int32_t, YKRC_Q_NOT_EMPTY, 2055);
YK_CONSTANT(int32_t, YKRC_Q_SPACE_NOT_AVAILABLE, 2056);
YK_CONSTANT(int32_t, YKRC_Q_TYPE_ERROR, 2057);
YK_CONSTANT(int32_t, YKRC_Q_MGR_NAME_ERROR, 2058);
YK_CONSTANT(int32_t, YKRC_Q_MGR_NOT_AVAILABLE, 2059);
YK_CONSTANT(int32_t, YKRC_REPORT_OPTIONS_ERROR, 2061);
YK_CONSTANT(int32_t, YKRC_SECOND_MARK_NOT_ALLOWED, 2062);
YK_CONSTANT(int32_t, YKRC_SECURITY_ERROR, 2063);
YK_CONSTANT(int32_t, YKRC_SELECTOR_COUNT_ERROR, 2065);
YK_CONSTANT(int32_t, YKRC_SELECTOR_LIMIT_EXCEEDED, 2066);
YK_CONSTANT(int32_t, YKRC_SELECTOR_ERROR, 2067);
YK_CONSTANT(int32_t, YKRC_SELECTOR_NOT_FOR_TYPE, 2068);
YK_CONSTANT(int32_t, YKRC_SIGNAL_OUTSTANDING, 2069);
YK_CONSTANT(int32_t, YKRC_SIGNAL_REQUEST_ACCEPTED, 2070);
YK_CONSTANT(int32_t, YKRC_STORAGE_NOT_AVAILABLE, 2071);
YK_CONSTANT(int32_t, YKRC_SYNCPOINT_NOT_AVAILABLE, 2072);
YK_CONSTANT(int32_t, YKRC_TRIGGER_CONTROL_ERROR, 2075);
YK_CONSTANT(int32_t, YKRC_TRIGGER_DEPTH_ERROR, 2076);
YK_CONSTANT(int32_t, YKRC_TRIGGER_MSG_PRIORITY_ERR, 2077);
YK_CONSTANT(int32_t, YKRC_TRIGGER_TYPE_ERROR, 2078);
YK_CONSTANT(int32_t, YKRC_TRUNCATED_MSG_ACCEPTED, 2079);
YK_CONSTANT(int32_t, YKRC_TRUNCATED_MSG_FAILED, 2080);
YK_CONSTANT(int32_t, YKRC_UNEXPECTED_CONNECT_ERROR, 2081);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_ALIAS_BASE_Q, 2082);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_OBJECT_NAME, 2085);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_OBJECT_Q_MGR, 2086);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_REMOTE_Q_MGR, 2087);
YK_CONSTANT(int32_t, YKRC_WAIT_INTERVAL_ERROR, 2090);
YK_CONSTANT(int32_t, YKRC_XMIT_Q_TYPE_ERROR, 2091);
YK_CONSTANT(int32_t, YKRC_XMIT_Q_USAGE_ERROR, 2092);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_PASS_ALL, 2093);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_PASS_IDENT, 2094);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_SET_ALL, 2095);
YK_CONSTANT(int32_t, YKRC_NOT_OPEN_FOR_SET_IDENT, 2096);
YK_CONSTANT(int32_t, YKRC_CONTEXT_HANDLE_ERROR, 2097);
YK_CONSTANT(int32_t, YKRC_CONTEXT_NOT_AVAILABLE, 2098);
YK_CONSTANT(int32_t, YKRC_SIGNAL1_ERROR, 2099);
YK_CONSTANT(int32_t, YKRC_OBJECT_ALREADY_EXISTS, 2100);
YK_CONSTANT(int32_t, YKRC_OBJECT_DAMAGED, 2101);
YK_CONSTANT(int32_t, YKRC_RESOURCE_PROBLEM, 2102);
YK_CONSTANT(int32_t, YKRC_ANOTHER_Q_MGR_CONNECTED, 2103);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_REPORT_OPTION, 2104);
YK_CONSTANT(int32_t, YKRC_SUPPRESSED_BY_EXIT, 2109);
YK_CONSTANT(int32_t, YKRC_FORMAT_ERROR, 2110);
YK_CONSTANT(int32_t, YKRC_SOURCE_CCSID_ERROR, 2111);
YK_CONSTANT(int32_t, YKRC_SOURCE_INTEGER_ENC_ERROR, 2112);
YK_CONSTANT(int32_t, YKRC_SOURCE_DECIMAL_ENC_ERROR, 2113);
YK_CONSTANT(int32_t, YKRC_SOURCE_FLOAT_ENC_ERROR, 2114);
YK_CONSTANT(int32_t, YKRC_TARGET_CCSID_ERROR, 2115);
YK_CONSTANT(int32_t, YKRC_TARGET_INTEGER_ENC_ERROR, 2116);
YK_CONSTANT(int32_t, YKRC_TARGET_DECIMAL_ENC_ERROR, 2117);
YK_CONSTANT(int32_t, YKRC_TARGET_FLOAT_ENC_ERROR, 2118);
YK_CONSTANT(int32_t, YKRC_NOT_CONVERTED, 2119);
YK_CONSTANT(int32_t, YKRC_CONVERTED_MSG_TOO_BIG, 2120);
YK_CONSTANT(int32_t, YKRC_NO_EXTERNAL_PARTICIPANTS, 2121);
YK_CONSTANT(int32_t, YKRC_PARTICIPANT_NOT_AVAILABLE, 2122);
YK_CONSTANT(int32_t, YKRC_OUTCOME_MIXED, 2123);
YK_CONSTANT(int32_t, YKRC_OUTCOME_PENDING, 2124);
YK_CONSTANT(int32_t, YKRC_ADAPTER_STORAGE_SHORTAGE, 2127);
YK_CONSTANT(int32_t, YKRC_UOW_IN_PROGRESS, 2128);
YK_CONSTANT(int32_t, YKRC_ADAPTER_CONN_LOAD_ERROR, 2129);
YK_CONSTANT(int32_t, YKRC_ADAPTER_SERV_LOAD_ERROR, 2130);
YK_CONSTANT(int32_t, YKRC_ADAPTER_DEFS_ERROR, 2131);
YK_CONSTANT(int32_t, YKRC_ADAPTER_DEFS_LOAD_ERROR, 2132);
YK_CONSTANT(int32_t, YKRC_BO_ERROR, 2134);
YK_CONSTANT(int32_t, YKRC_DH_ERROR, 2135);
YK_CONSTANT(int32_t, YKRC_MULTIPLE_REASONS, 2136);
YK_CONSTANT(int32_t, YKRC_OPEN_FAILED, 2137);
YK_CONSTANT(int32_t, YKRC_ADAPTER_DISC_LOAD_ERROR, 2138);
YK_CONSTANT(int32_t, YKRC_KORV_WAIT_FAILED, 2140);
YK_CONSTANT(int32_t, YKRC_DLH_ERROR, 2141);
YK_CONSTANT(int32_t, YKRC_HEADER_ERROR, 2142);
YK_CONSTANT(int32_t, YKRC_SOURCE_LENGTH_ERROR, 2143);
YK_CONSTANT(int32_t, YKRC_TARGET_LENGTH_ERROR, 2144);
YK_CONSTANT(int32_t, YKRC_SOURCE_BUFFER_ERROR, 2145);
YK_CONSTANT(int32_t, YKRC_TARGET_BUFFER_ERROR, 2146);
YK_CONSTANT(int32_t, YKRC_IIH_ERROR, 2148);
YK_CONSTANT(int32_t, YKRC_PCF_ERROR, 2149);
YK_CONSTANT(int32_t, YKRC_DBCS_ERROR, 2150);
YK_CONSTANT(int32_t, YKRC_OBJECT_NAME_ERROR, 2152);
YK_CONSTANT(int32_t, YKRC_OBJECT_Q_MGR_NAME_ERROR, 2153);
YK_CONSTANT(int32_t, YKRC_RECS_PRESENT_ERROR, 2154);
YK_CONSTANT(int32_t, YKRC_OBJECT_RECORDS_ERROR, 2155);
YK_CONSTANT(int32_t, YKRC_RESPONSE_RECORDS_ERROR, 2156);
YK_CONSTANT(int32_t, YKRC_ASID_MISMATCH, 2157);
YK_CONSTANT(int32_t, YKRC_PMO_RECORD_FLAGS_ERROR, 2158);
YK_CONSTANT(int32_t, YKRC_PUT_MSG_RECORDS_ERROR, 2159);
YK_CONSTANT(int32_t, YKRC_CONN_ID_IN_USE, 2160);
YK_CONSTANT(int32_t, YKRC_Q_MGR_QUIESCING, 2161);
YK_CONSTANT(int32_t, YKRC_Q_MGR_STOPPING, 2162);
YK_CONSTANT(int32_t, YKRC_DUPLICATE_RECOV_COORD, 2163);
YK_CONSTANT(int32_t, YKRC_PMO_ERROR, 2173);
YK_CONSTANT(int32_t, YKRC_API_EXIT_NOT_FOUND, 2182);
YK_CONSTANT(int32_t, YKRC_API_EXIT_LOAD_ERROR, 2183);
YK_CONSTANT(int32_t, YKRC_REMOTE_Q_NAME_ERROR, 2184);
YK_CONSTANT(int32_t, YKRC_INCONSISTENT_PERSISTENCE, 2185);
YK_CONSTANT(int32_t, YKRC_GMO_ERROR, 2186);
YK_CONSTANT(int32_t, YKRC_TMC_ERROR, 2191);
YK_CONSTANT(int32_t, YKRC_PAGESET_FULL, 2192);
YK_CONSTANT(int32_t, YKRC_PAGESET_ERROR, 2193);
YK_CONSTANT(int32_t, YKRC_NAME_NOT_VALID_FOR_TYPE, 2194);
YK_CONSTANT(int32_t, YKRC_UNEXPECTED_ERROR, 2195);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_XMIT_Q, 2196);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_DEF_XMIT_Q, 2197);
YK_CONSTANT(int32_t, YKRC_DEF_XMIT_Q_TYPE_ERROR, 2198);
YK_CONSTANT(int32_t, YKRC_DEF_XMIT_Q_USAGE_ERROR, 2199);
YK_CONSTANT(int32_t, YKRC_NAME_IN_USE, 2201);
YK_CONSTANT(int32_t, YKRC_CONNECTION_QUIESCING, 2202);
YK_CONSTANT(int32_t, YKRC_CONNECTION_STOPPING, 2203);
YK_CONSTANT(int32_t, YKRC_ADAPTER_NOT_AVAILABLE, 2204);
YK_CONSTANT(int32_t, YKRC_MSG_ID_ERROR, 2206);
YK_CONSTANT(int32_t, YKRC_CORREL_ID_ERROR, 2207);
YK_CONSTANT(int32_t, YKRC_FILE_SYSTEM_ERROR, 2208);
YK_CONSTANT(int32_t, YKRC_NO_MSG_LOCKED, 2209);
YK_CONSTANT(int32_t, YKRC_FILE_NOT_AUDITED, 2216);
YK_CONSTANT(int32_t, YKRC_CONNECTION_NOT_AUTHORIZED, 2217);
YK_CONSTANT(int32_t, YKRC_MSG_TOO_BIG_FOR_CHANNEL, 2218);
YK_CONSTANT(int32_t, YKRC_CALL_IN_PROGRESS, 2219);
YK_CONSTANT(int32_t, YKRC_RMH_ERROR, 2220);
YK_CONSTANT(int32_t, YKRC_Q_MGR_ACTIVE, 2222);
YK_CONSTANT(int32_t, YKRC_Q_MGR_NOT_ACTIVE, 2223);
YK_CONSTANT(int32_t, YKRC_Q_DEPTH_HIGH, 2224);
YK_CONSTANT(int32_t, YKRC_Q_DEPTH_LOW, 2225);
YK_CONSTANT(int32_t, YKRC_Q_SERVICE_INTERVAL_HIGH, 2226);
YK_CONSTANT(int32_t, YKRC_Q_SERVICE_INTERVAL_OK, 2227);
YK_CONSTANT(int32_t, YKRC_CHANNEL_AUTO_DEF_OK, 2233);
YK_CONSTANT(int32_t, YKRC_CHANNEL_AUTO_DEF_ERROR, 2234);
YK_CONSTANT(int32_t, YKRC_CFH_ERROR, 2235);
YK_CONSTANT(int32_t, YKRC_CFIL_ERROR, 2236);
YK_CONSTANT(int32_t, YKRC_CFIN_ERROR, 2237);
YK_CONSTANT(int32_t, YKRC_CFSL_ERROR, 2238);
YK_CONSTANT(int32_t, YKRC_CFST_ERROR, 2239);
YK_CONSTANT(int32_t, YKRC_INCOMPLETE_GROUP, 2241);
YK_CONSTANT(int32_t, YKRC_INCOMPLETE_MSG, 2242);
YK_CONSTANT(int32_t, YKRC_INCONSISTENT_CCSIDS, 2243);
YK_CONSTANT(int32_t, YKRC_INCONSISTENT_ENCODINGS, 2244);
YK_CONSTANT(int32_t, YKRC_INCONSISTENT_UOW, 2245);
YK_CONSTANT(int32_t, YKRC_INVALID_MSG_UNDER_CURSOR, 2246);
YK_CONSTANT(int32_t, YKRC_MATCH_OPTIONS_ERROR, 2247);
YK_CONSTANT(int32_t, YKRC_MDE_ERROR, 2248);
YK_CONSTANT(int32_t, YKRC_MSG_FLAGS_ERROR, 2249);
YK_CONSTANT(int32_t, YKRC_MSG_SEQ_NUMBER_ERROR, 2250);
YK_CONSTANT(int32_t, YKRC_OFFSET_ERROR, 2251);
YK_CONSTANT(int32_t, YKRC_ORIGINAL_LENGTH_ERROR, 2252);
YK_CONSTANT(int32_t, YKRC_SEGMENT_LENGTH_ZERO, 2253);
YK_CONSTANT(int32_t, YKRC_UOW_NOT_AVAILABLE, 2255);
YK_CONSTANT(int32_t, YKRC_WRONG_GMO_VERSION, 2256);
YK_CONSTANT(int32_t, YKRC_WRONG_MD_VERSION, 2257);
YK_CONSTANT(int32_t, YKRC_GROUP_ID_ERROR, 2258);
YK_CONSTANT(int32_t, YKRC_INCONSISTENT_BROWSE, 2259);
YK_CONSTANT(int32_t, YKRC_XQH_ERROR, 2260);
YK_CONSTANT(int32_t, YKRC_SRC_ENV_ERROR, 2261);
YK_CONSTANT(int32_t, YKRC_SRC_NAME_ERROR, 2262);
YK_CONSTANT(int32_t, YKRC_DEST_ENV_ERROR, 2263);
YK_CONSTANT(int32_t, YKRC_DEST_NAME_ERROR, 2264);
YK_CONSTANT(int32_t, YKRC_TM_ERROR, 2265);
YK_CONSTANT(int32_t, YKRC_HCONFIG_ERROR, 2280);
YK_CONSTANT(int32_t, YKRC_FUNCTION_ERROR, 2281);
YK_CONSTANT(int32_t, YKRC_CHANNEL_STARTED, 2282);
YK_CONSTANT(int32_t, YKRC_CHANNEL_STOPPED, 2283);
YK_CONSTANT(int32_t, YKRC_CHANNEL_CONV_ERROR, 2284);
YK_CONSTANT(int32_t, YKRC_SERVICE_NOT_AVAILABLE, 2285);
YK_CONSTANT(int32_t, YKRC_INITIALIZATION_FAILED, 2286);
YK_CONSTANT(int32_t, YKRC_TERMINATION_FAILED, 2287);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_Q_NAME, 2288);
YK_CONSTANT(int32_t, YKRC_SERVICE_ERROR, 2289);
YK_CONSTANT(int32_t, YKRC_Q_ALREADY_EXISTS, 2290);
YK_CONSTANT(int32_t, YKRC_USER_ID_NOT_AVAILABLE, 2291);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_ENTITY, 2292);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_AUTH_ENTITY, 2293);
YK_CONSTANT(int32_t, YKRC_UNKNOWN_REF_OBJECT, 2294);
YK_CONSTANT(int32_t, YKRC_CHANNEL_ACTIVATED, 2295);
YK_CONSTANT(int32_t, YKRC_CHANNEL_NOT_ACTIVATED, 2296);

// Reasons of the administration calls (command-format family).
YK_CONSTANT(int32_t, YKRCCF_OBJECT_ALREADY_EXISTS, 4001);
YK_CONSTANT(int32_t, YKRCCF_OBJECT_WRONG_TYPE, 4002);
YK_CONSTANT(int32_t, YKRCCF_LIKE_OBJECT_WRONG_TYPE, 4003);
YK_CONSTANT(int32_t, YKRCCF_OBJECT_OPEN, 4004);
YK_CONSTANT(int32_t, YKRCCF_ATTR_VALUE_ERROR, 4005);
YK_CONSTANT(int32_t, YKRCCF_UNKNOWN_Q_MGR, 4006);
YK_CONSTANT(int32_t, YKRCCF_Q_WRONG_TYPE, 4007);
YK_CONSTANT(int32_t, YKRCCF_OBJECT_NAME_ERROR, 4008);

// ---------------------------------------------------------------------------
// Object types (YKOD offset 8), open options, close options
// ---------------------------------------------------------------------------

YK_CONSTANT(int32_t, YKOT_Q, 1);
YK_CONSTANT(int32_t, YKOT_Q_MGR, 5);

YK_CONSTANT(uint32_t, YKOO_INPUT_AS_Q_DEF, 0x1);
YK_CONSTANT(uint32_t, YKOO_INPUT_SHARED, 0x2);
YK_CONSTANT(uint32_t, YKOO_INPUT_EXCLUSIVE, 0x4);
YK_CONSTANT(uint32_t, YKOO_BROWSE, 0x8);
YK_CONSTANT(uint32_t, YKOO_OUTPUT, 0x10);
YK_CONSTANT(uint32_t, YKOO_INQUIRE, 0x20);
YK_CONSTANT(uint32_t, YKOO_SET, 0x40);
YK_CONSTANT(uint32_t, YKOO_SET_IDENTITY_CONTEXT, 0x400);
YK_CONSTANT(uint32_t, YKOO_SET_ALL_CONTEXT, 0x800);
// Alternate user authority and fail if quiescing: the channel agent asks
// for both; the queue manager accepts and ignores them.
YK_CONSTANT(uint32_t, YKOO_ALTERNATE_USER_AUTHORITY, 0x1000);
YK_CONSTANT(uint32_t, YKOO_FAIL_IF_QUIESCING, 0x2000);
YK_CONSTANT(uint32_t, YKOO_IGNORED_1000, YKOO_ALTERNATE_USER_AUTHORITY);
YK_CONSTANT(uint32_t, YKOO_IGNORED_2000, YKOO_FAIL_IF_QUIESCING);
YK_CONSTANT(uint32_t, YKOO_PUT1_MARK, 0x800000);  // the kernel's own; refused from callers
#ifdef __cplusplus
inline constexpr uint32_t YKOO_INVALID_BITS = 0xFF7FC380;
#else
#define YKOO_INVALID_BITS 0xFF7FC380u  // beyond the range of an enumerator
#endif

YK_CONSTANT(int32_t, YKCO_NONE, 0);
YK_CONSTANT(int32_t, YKCO_DELETE, 1);
YK_CONSTANT(int32_t, YKCO_DELETE_PURGE, 2);

// ---------------------------------------------------------------------------
// Message descriptor values
// ---------------------------------------------------------------------------

// Report options (YKMD offset 8).
YK_CONSTANT(uint32_t, YKRO_PASS_CORREL_ID, 0x40);
YK_CONSTANT(uint32_t, YKRO_PASS_MSG_ID, 0x80);
YK_CONSTANT(uint32_t, YKRO_ARRIVAL, 0x100);                 // arrival report
YK_CONSTANT(uint32_t, YKRO_ARRIVAL_WITH_DATA, 0x200);       // ... first 100 bytes
YK_CONSTANT(uint32_t, YKRO_ARRIVAL_WITH_FULL_DATA, 0x400);
YK_CONSTANT(uint32_t, YKRO_DELIVERY, 0x800);                 // delivery report
YK_CONSTANT(uint32_t, YKRO_DELIVERY_WITH_DATA, 0x1000);
YK_CONSTANT(uint32_t, YKRO_DELIVERY_WITH_FULL_DATA, 0x2000);
YK_CONSTANT(uint32_t, YKRO_UNSUPPORTED_BITS, 0x3C000);  // 0x4000 to 0x20000
YK_CONSTANT(uint32_t, YKRO_INVALID_BITS, 0x101C0000);   // 0x40000, 0x80000, 0x100000, 0x10000000
YK_CONSTANT(uint32_t, YKRO_EXPIRATION, 0x200000);
YK_CONSTANT(uint32_t, YKRO_EXPIRATION_WITH_DATA, 0x400000);
YK_CONSTANT(uint32_t, YKRO_EXPIRATION_WITH_FULL_DATA, 0x800000);
YK_CONSTANT(uint32_t, YKRO_EXCEPTION, 0x1000000);
YK_CONSTANT(uint32_t, YKRO_EXCEPTION_WITH_DATA, 0x2000000);
YK_CONSTANT(uint32_t, YKRO_EXCEPTION_WITH_FULL_DATA, 0x4000000);
// An undeliverable message is discarded (its exception report is sent)
// instead of going to the dead-letter queue.
YK_CONSTANT(uint32_t, YKRO_DISCARD_MSG, 0x8000000);

// Message types (YKMD offset 12).
YK_CONSTANT(int32_t, YKMT_REQUEST, 1);
YK_CONSTANT(int32_t, YKMT_REPLY, 2);
YK_CONSTANT(int32_t, YKMT_REPORT, 4);
YK_CONSTANT(int32_t, YKMT_DATAGRAM, 8);

YK_CONSTANT(int32_t, YKEI_UNLIMITED, -1);  // expiry

// Feedback of report messages (YKMD offset 20).
YK_CONSTANT(int32_t, YKFB_NONE, 0);
YK_CONSTANT(int32_t, YKFB_EXPIRATION, 258);
YK_CONSTANT(int32_t, YKFB_ARRIVAL, 259);
YK_CONSTANT(int32_t, YKFB_DELIVERY, 260);

YK_CONSTANT(int32_t, YKENC_NATIVE, 546);

YK_CONSTANT(int32_t, YKPRI_QUEUE_DEFAULT, -1);
YK_CONSTANT(int32_t, YKPRI_MAX, 9);

YK_CONSTANT(int32_t, YKPER_NOT_PERSISTENT, 0);
YK_CONSTANT(int32_t, YKPER_PERSISTENT, 1);
YK_CONSTANT(int32_t, YKPER_QUEUE_DEFAULT, 2);

YK_CONSTANT(int32_t, YKAT_QMGR, 7);       // put application type of the kernel's messages
YK_CONSTANT(int32_t, YKAT_CONNECTED, 11);  // ... of an application connected through the interface

// Format names (YKMD offset 32), 8 characters.
YK_TEXT(YKFMT_NONE, "        ");
YK_TEXT(YKFMT_XMIT_Q_HEADER, "YKXMIT  ");
YK_TEXT(YKFMT_EVENT, "YKEVENT ");
YK_TEXT(YKFMT_ADMIN, "YKADMIN ");
YK_TEXT(YKFMT_DEAD_LETTER_HEADER, "YKDEAD  ");
YK_TEXT(YKFMT_DIST_HEADER, "YKHDIST ");
YK_TEXT(YKFMT_MD_EXTENSION, "YKHMDE  ");

// ---------------------------------------------------------------------------
// Put-message and get-message options
// ---------------------------------------------------------------------------

YK_CONSTANT(uint32_t, YKPMO_SYNCPOINT, 0x2);
YK_CONSTANT(uint32_t, YKPMO_NO_SYNCPOINT, 0x4);
YK_CONSTANT(uint32_t, YKPMO_DEFAULT_CONTEXT, 0x20);
YK_CONSTANT(uint32_t, YKPMO_SET_IDENTITY_CONTEXT, 0x400);
YK_CONSTANT(uint32_t, YKPMO_SET_ALL_CONTEXT, 0x800);
// As for opens: accepted and ignored by the queue manager.
YK_CONSTANT(uint32_t, YKPMO_ALTERNATE_USER_AUTHORITY, 0x1000);
YK_CONSTANT(uint32_t, YKPMO_FAIL_IF_QUIESCING, 0x2000);
YK_CONSTANT(uint32_t, YKPMO_IGNORED_1000, YKPMO_ALTERNATE_USER_AUTHORITY);
YK_CONSTANT(uint32_t, YKPMO_IGNORED_2000, YKPMO_FAIL_IF_QUIESCING);
YK_CONSTANT(uint32_t, YKPMO_NO_CONTEXT, 0x4000);
YK_CONSTANT(uint32_t, YKPMO_ALLOWED_BITS, 0x7C26);

YK_CONSTANT(uint32_t, YKGMO_WAIT, 0x1);
YK_CONSTANT(uint32_t, YKGMO_SYNCPOINT, 0x2);
YK_CONSTANT(uint32_t, YKGMO_NO_SYNCPOINT, 0x4);
YK_CONSTANT(uint32_t, YKGMO_SET_SIGNAL, 0x8);
YK_CONSTANT(uint32_t, YKGMO_BROWSE_FIRST, 0x10);
YK_CONSTANT(uint32_t, YKGMO_BROWSE_NEXT, 0x20);
YK_CONSTANT(uint32_t, YKGMO_ACCEPT_TRUNCATED_MSG, 0x40);
YK_CONSTANT(uint32_t, YKGMO_MSG_UNDER_CURSOR, 0x100);
YK_CONSTANT(uint32_t, YKGMO_BROWSE_MSG_UNDER_CURSOR, 0x800);
YK_CONSTANT(uint32_t, YKGMO_SYNCPOINT_IF_PERSISTENT, 0x1000);
YK_CONSTANT(uint32_t, YKGMO_FAIL_IF_QUIESCING, 0x2000);  // accepted and ignored
YK_CONSTANT(uint32_t, YKGMO_IGNORED_2000, YKGMO_FAIL_IF_QUIESCING);
YK_CONSTANT(uint32_t, YKGMO_CONVERT, 0x4000);
YK_CONSTANT(uint32_t, YKGMO_ALLOWED_BITS, 0x797F);

YK_CONSTANT(int32_t, YKWI_UNLIMITED, -1);

// wParam of the signal notice posted for a signalled get.
YK_CONSTANT(int32_t, YKSIG_MSG_MAY_HAVE_ARRIVED, 2);
YK_CONSTANT(int32_t, YKSIG_WAIT_INTERVAL_EXPIRED, 3);
YK_CONSTANT(int32_t, YKSIG_WAIT_ENDED, 4);

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

#pragma pack(push, 1)

// Object descriptor, 168 bytes.
typedef struct YKOD {
  char eyeCatcher[4];      //   0 "OD  "
  uint32_t version;        //   4 1
  int32_t objectType;      //   8 YKOT_Q or YKOT_Q_MGR
  char objectName[48];     //  12
  char objectQMgrName[48]; //  60
  char dynamicQName[48];   // 108 model opens: an asterisk marks a generated part
  char alternateUserId[12];// 156 not used
} YKOD;
YK_ASSERT_LAYOUT(sizeof(YKOD) == 168);
YK_ASSERT_LAYOUT(offsetof(YKOD, objectQMgrName) == 60 && offsetof(YKOD, dynamicQName) == 108);

// Message descriptor, 324 bytes.
typedef struct YKMD {
  char eyeCatcher[4];          //   0 "MD  "
  uint32_t version;            //   4 1
  uint32_t report;             //   8 YKRO_*
  int32_t msgType;             //  12 YKMT_*
  int32_t expiry;              //  16 tenths of a second, -1 unlimited
  int32_t feedback;            //  20
  int32_t encoding;            //  24
  int32_t codedCharSetId;      //  28 0: the queue manager's CCSID
  char format[8];              //  32
  int32_t priority;            //  40 -1: the queue's default
  int32_t persistence;         //  44 YKPER_*
  uint8_t msgId[24];           //  48 all zero: generated on put
  uint8_t correlId[24];        //  72
  int32_t backoutCount;        //  96
  char replyToQ[48];           // 100
  char replyToQMgr[48];        // 148
  char userId[12];             // 196 identity context
  uint8_t accountingToken[32]; // 208 identity context
  char applIdentityData[32];   // 240 identity context
  int32_t putApplType;         // 272 origin context
  char putApplName[28];        // 276 origin context
  char putDate[8];             // 304 YYYYMMDD, UTC
  char putTime[8];             // 312 HHMMSSTH, UTC
  char applOriginData[4];      // 320
} YKMD;
YK_ASSERT_LAYOUT(sizeof(YKMD) == 324);
YK_ASSERT_LAYOUT(offsetof(YKMD, priority) == 40 && offsetof(YKMD, msgId) == 48 &&
              offsetof(YKMD, correlId) == 72 && offsetof(YKMD, backoutCount) == 96 &&
              offsetof(YKMD, replyToQ) == 100 && offsetof(YKMD, replyToQMgr) == 148 &&
              offsetof(YKMD, userId) == 196 && offsetof(YKMD, putApplType) == 272 &&
              offsetof(YKMD, putDate) == 304 && offsetof(YKMD, applOriginData) == 320);

// Put-message options, 128 bytes.
typedef struct YKPMO {
  char eyeCatcher[4];          //   0 "PMO "
  uint32_t version;            //   4 1
  uint32_t options;            //   8 YKPMO_*
  int32_t reserved[5];         //  12 neither read nor written by the kernel
  char resolvedQName[48];      //  32 written by a put
  char resolvedQMgrName[48];   //  80 written by a put
} YKPMO;
YK_ASSERT_LAYOUT(sizeof(YKPMO) == 128);
YK_ASSERT_LAYOUT(offsetof(YKPMO, resolvedQName) == 32 && offsetof(YKPMO, resolvedQMgrName) == 80);

// Get-message options, 72 bytes.
typedef struct YKGMO {
  char eyeCatcher[4];          //   0 "GMO "
  uint32_t version;            //   4 1
  uint32_t options;            //   8 YKGMO_*
  int32_t waitInterval;        //  12 milliseconds, -1 unlimited
  uint32_t signalWindow;       //  16 window handle for YKGMO_SET_SIGNAL
  uint32_t signalMessage;      //  20 window-message number for YKGMO_SET_SIGNAL
  char resolvedQName[48];      //  24 written by a get
} YKGMO;
YK_ASSERT_LAYOUT(sizeof(YKGMO) == 72);
YK_ASSERT_LAYOUT(offsetof(YKGMO, signalWindow) == 16 && offsetof(YKGMO, resolvedQName) == 24);

// Transmission-queue header, 428 bytes, at the start of every message's data
// on a transmission queue (whose own descriptor has format "YKXMIT  ").
typedef struct YKXQH {
  char eyeCatcher[4];          //   0 "XQH "
  uint32_t version;            //   4 1
  char remoteQName[48];        //   8
  char remoteQMgrName[48];     //  56
  YKMD msgDesc;                // 104 the descriptor of the original put
} YKXQH;
YK_ASSERT_LAYOUT(sizeof(YKXQH) == 428);
YK_ASSERT_LAYOUT(offsetof(YKXQH, remoteQMgrName) == 56 && offsetof(YKXQH, msgDesc) == 104);
// Offset of the embedded descriptor's expiry within a transmission message's data.
YK_CONSTANT(size_t, YKXQH_EXPIRY_OFFSET, offsetof(YKXQH, msgDesc) + offsetof(YKMD, expiry));
YK_ASSERT_LAYOUT(YKXQH_EXPIRY_OFFSET == 120);

// Dead-letter header, 172 bytes, at the start of a message put to the
// dead-letter queue (whose descriptor then has format "YKDEAD  "); the
// message as it was to be put follows it.
typedef struct YKDLH {
  char eyeCatcher[4];          //   0 "DLH "
  uint32_t version;            //   4 1
  int32_t reason;              //   8 why the message is dead-lettered
  char destQName[48];          //  12 the queue it was meant for
  char destQMgrName[48];       //  60
  int32_t encoding;            // 108 of the message that follows
  int32_t codedCharSetId;      // 112
  char format[8];              // 116
  int32_t putApplType;         // 124 of the program that put it here
  char putApplName[28];        // 128
  char putDate[8];             // 156 YYYYMMDD, GMT
  char putTime[8];             // 164 HHMMSSTH, GMT
} YKDLH;
YK_ASSERT_LAYOUT(sizeof(YKDLH) == 172);
YK_ASSERT_LAYOUT(offsetof(YKDLH, destQName) == 12 && offsetof(YKDLH, destQMgrName) == 60 &&
              offsetof(YKDLH, encoding) == 108 && offsetof(YKDLH, format) == 116 &&
              offsetof(YKDLH, putApplType) == 124 && offsetof(YKDLH, putApplName) == 128 &&
              offsetof(YKDLH, putDate) == 156 && offsetof(YKDLH, putTime) == 164);

// Connect information, 44 bytes, from the application library to the kernel.
typedef struct ConnectInfo {
  uint32_t ThreadId;           //   0 trace only
  char ProgramName[28];        //   4 put application name of default context
  char UserId[12];             //  32 user id of default context
} ConnectInfo;
YK_ASSERT_LAYOUT(sizeof(ConnectInfo) == 44);

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Inline helpers for fixed-width character fields
// ---------------------------------------------------------------------------

// True for a character that queue and queue-manager names may hold: "A"-"Z",
// "a"-"z", the digits, ".", "/", "_" and "%".
YK_CONSTEXPR_INLINE bool YKIsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '/' || c == '_' || c == '%';
}

// Copies `text` (up to its NUL or the field width) into a fixed-width field
// and blank-pads the rest.
YK_INLINE void YKSetField(char* field, size_t width, const char* text) {
  size_t i = 0;
  if (text) {
    for (; i < width && text[i] != '\0'; ++i) field[i] = text[i];
  }
  for (; i < width; ++i) field[i] = ' ';
}
// The same for a field declared as an array: YK_SET_FIELD(od.objectName, "Q1").
#define YK_SET_FIELD(field, text) YKSetField((field), sizeof(field), (text))
#ifdef __cplusplus
template <size_t N>
inline void YKSetField(char (&field)[N], const char* text) {
  YKSetField(field, N, text);
}
#endif

// Replaces a NUL in a fixed-width field, and every byte after it, by blanks.
// Every put pads several descriptor fields, so the search and the fill are
// done a word at a time rather than a byte at a time.
YK_INLINE void YKBlankPadAfterNul(char* field, size_t width) {
  char* nul = YK_CAST(char*, memchr(field, '\0', width));
  if (nul) memset(nul, ' ', width - YK_CAST(size_t, nul - field));
}
#ifdef __cplusplus
template <size_t N>
inline void YKBlankPadAfterNul(char (&field)[N]) {
  YKBlankPadAfterNul(field, N);
}
#endif

// ---------------------------------------------------------------------------
// Records as applications start from them: version 1, blank character
// fields, zero ids. The message descriptor is a datagram with unlimited
// expiry and the queue's default priority and persistence; the object
// descriptor names a queue and carries the dynamic name "ZYK.*".
// ---------------------------------------------------------------------------

YK_INLINE YKOD MakeDefaultYKOD(void) {
  YKOD od = YK_ZERO_INIT;
  YK_SET_FIELD(od.eyeCatcher, "OD  ");
  od.version = 1;
  od.objectType = YKOT_Q;
  YK_SET_FIELD(od.objectName, "");
  YK_SET_FIELD(od.objectQMgrName, "");
  YK_SET_FIELD(od.dynamicQName, "ZYK.*");
  YK_SET_FIELD(od.alternateUserId, "");
  return od;
}

YK_INLINE YKMD MakeDefaultYKMD(void) {
  YKMD md = YK_ZERO_INIT;
  YK_SET_FIELD(md.eyeCatcher, "MD  ");
  md.version = 1;
  md.msgType = YKMT_DATAGRAM;
  md.expiry = YKEI_UNLIMITED;
  md.encoding = YKENC_NATIVE;
  YK_SET_FIELD(md.format, YKFMT_NONE);
  md.priority = YKPRI_QUEUE_DEFAULT;
  md.persistence = YKPER_QUEUE_DEFAULT;
  YK_SET_FIELD(md.replyToQ, "");
  YK_SET_FIELD(md.replyToQMgr, "");
  YK_SET_FIELD(md.userId, "");
  YK_SET_FIELD(md.applIdentityData, "");
  YK_SET_FIELD(md.putApplName, "");
  YK_SET_FIELD(md.putDate, "");
  YK_SET_FIELD(md.putTime, "");
  YK_SET_FIELD(md.applOriginData, "");
  return md;
}

YK_INLINE YKPMO MakeDefaultYKPMO(void) {
  YKPMO pmo = YK_ZERO_INIT;
  YK_SET_FIELD(pmo.eyeCatcher, "PMO ");
  pmo.version = 1;
  YK_SET_FIELD(pmo.resolvedQName, "");
  YK_SET_FIELD(pmo.resolvedQMgrName, "");
  return pmo;
}

YK_INLINE YKGMO MakeDefaultYKGMO(void) {
  YKGMO gmo = YK_ZERO_INIT;
  YK_SET_FIELD(gmo.eyeCatcher, "GMO ");
  gmo.version = 1;
  YK_SET_FIELD(gmo.resolvedQName, "");
  return gmo;
}
