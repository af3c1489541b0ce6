// The queue interface: records, completion and reason codes, and option bits.
//
// This header is what an application, the application library, the daemon's
// RPC stubs, the kernel and the channel agent share. Every record here crosses
// a process boundary unchanged or is stored byte for byte (a message
// descriptor lives in the store file and inside the transmission-queue
// header), so each one is a packed struct with the exact size and offsets of
// its on-disk/on-wire form, checked by static_assert.
//
// Byte order: integers are 32-bit little-endian. The product builds for
// little-endian hosts only (asserted below), so the structs are read and
// written in place.
//
// Character fields are fixed-width, not NUL-terminated, blank-padded to full
// width; names compare over their full width. Byte fields (ids, tokens) are
// binary.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "queue-interface records are little-endian and read in place");

// ---------------------------------------------------------------------------
// Widths and handle values
// ---------------------------------------------------------------------------

inline constexpr int YK_NAME_LENGTH = 48;          // queue and queue-manager names
inline constexpr int YK_MSG_ID_LENGTH = 24;        // message and correlation ids
inline constexpr int YK_MAX_SELECTORS = 256;       // selectors per inquire or set
inline constexpr int32_t YK_MAX_MSG_LENGTH = 4194304;  // longest message data

using YKHCONN = int32_t;  // connection id: 1 to 64 for applications, 0 the kernel's own
using YKHOBJ = int32_t;   // object handle: (queue number << 16) + handle number

inline constexpr YKHOBJ YKHO_NONE = -1;            // a closed handle
inline constexpr YKHOBJ YKHO_QMGR_BASE = 0x10000;  // + connection id: the queue-manager object

// ---------------------------------------------------------------------------
// Completion codes
// ---------------------------------------------------------------------------

inline constexpr int32_t YKCC_OK = 0;
inline constexpr int32_t YKCC_WARNING = 1;
inline constexpr int32_t YKCC_FAILED = 2;

// ---------------------------------------------------------------------------
// Reason codes
// ---------------------------------------------------------------------------

inline constexpr int32_t YKRC_NONE = 0;
inline constexpr int32_t YKRC_ALIAS_BASE_Q_TYPE_ERROR = 2001;
inline constexpr int32_t YKRC_ALREADY_CONNECTED = 2002;
inline constexpr int32_t YKRC_BACKED_OUT = 2003;
inline constexpr int32_t YKRC_BUFFER_ERROR = 2004;
inline constexpr int32_t YKRC_BUFFER_LENGTH_ERROR = 2005;
inline constexpr int32_t YKRC_CHAR_ATTR_LENGTH_ERROR = 2006;
inline constexpr int32_t YKRC_CHAR_ATTRS_ERROR = 2007;
inline constexpr int32_t YKRC_CHAR_ATTRS_TOO_SHORT = 2008;
inline constexpr int32_t YKRC_CONNECTION_BROKEN = 2009;
inline constexpr int32_t YKRC_DATA_LENGTH_ERROR = 2010;
inline constexpr int32_t YKRC_DYNAMIC_Q_NAME_ERROR = 2011;
inline constexpr int32_t YKRC_ENVIRONMENT_ERROR = 2012;
inline constexpr int32_t YKRC_EXPIRY_ERROR = 2013;
inline constexpr int32_t YKRC_FEEDBACK_ERROR = 2014;
inline constexpr int32_t YKRC_GET_INHIBITED = 2016;
inline constexpr int32_t YKRC_HANDLE_NOT_AVAILABLE = 2017;
inline constexpr int32_t YKRC_HCONN_ERROR = 2018;
inline constexpr int32_t YKRC_HOBJ_ERROR = 2019;
inline constexpr int32_t YKRC_INHIBIT_VALUE_ERROR = 2020;
inline constexpr int32_t YKRC_INT_ATTR_COUNT_ERROR = 2021;
inline constexpr int32_t YKRC_INT_ATTR_COUNT_TOO_SMALL = 2022;
inline constexpr int32_t YKRC_INT_ATTRS_ARRAY_ERROR = 2023;
inline constexpr int32_t YKRC_SYNCPOINT_LIMIT_REACHED = 2024;
inline constexpr int32_t YKRC_MAX_CONNS_LIMIT_REACHED = 2025;
inline constexpr int32_t YKRC_MD_ERROR = 2026;
inline constexpr int32_t YKRC_MISSING_REPLY_TO_Q = 2027;
inline constexpr int32_t YKRC_MSG_TYPE_ERROR = 2029;
inline constexpr int32_t YKRC_MSG_TOO_BIG_FOR_Q = 2030;
inline constexpr int32_t YKRC_MSG_TOO_BIG_FOR_Q_MGR = 2031;
inline constexpr int32_t YKRC_NO_MSG_AVAILABLE = 2033;
inline constexpr int32_t YKRC_NO_MSG_UNDER_CURSOR = 2034;
inline constexpr int32_t YKRC_NOT_AUTHORIZED = 2035;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_BROWSE = 2036;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_INPUT = 2037;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_INQUIRE = 2038;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_OUTPUT = 2039;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_SET = 2040;
inline constexpr int32_t YKRC_OBJECT_CHANGED = 2041;
inline constexpr int32_t YKRC_OBJECT_IN_USE = 2042;
inline constexpr int32_t YKRC_OBJECT_TYPE_ERROR = 2043;
inline constexpr int32_t YKRC_OD_ERROR = 2044;
inline constexpr int32_t YKRC_OPTION_NOT_VALID_FOR_TYPE = 2045;
inline constexpr int32_t YKRC_OPTIONS_ERROR = 2046;
inline constexpr int32_t YKRC_PERSISTENCE_ERROR = 2047;
inline constexpr int32_t YKRC_PERSISTENT_NOT_ALLOWED = 2048;
inline constexpr int32_t YKRC_PRIORITY_EXCEEDS_MAXIMUM = 2049;
inline constexpr int32_t YKRC_PRIORITY_ERROR = 2050;
inline constexpr int32_t YKRC_PUT_INHIBITED = 2051;
inline constexpr int32_t YKRC_Q_DELETED = 2052;
inline constexpr int32_t YKRC_Q_FULL = 2053;
inline constexpr int32_t YKRC_Q_NOT_EMPTY = 2055;
inline constexpr int32_t YKRC_Q_SPACE_NOT_AVAILABLE = 2056;
inline constexpr int32_t YKRC_Q_TYPE_ERROR = 2057;
inline constexpr int32_t YKRC_Q_MGR_NAME_ERROR = 2058;
inline constexpr int32_t YKRC_Q_MGR_NOT_AVAILABLE = 2059;
inline constexpr int32_t YKRC_REPORT_OPTIONS_ERROR = 2061;
inline constexpr int32_t YKRC_SECOND_MARK_NOT_ALLOWED = 2062;
inline constexpr int32_t YKRC_SECURITY_ERROR = 2063;
inline constexpr int32_t YKRC_SELECTOR_COUNT_ERROR = 2065;
inline constexpr int32_t YKRC_SELECTOR_LIMIT_EXCEEDED = 2066;
inline constexpr int32_t YKRC_SELECTOR_ERROR = 2067;
inline constexpr int32_t YKRC_SELECTOR_NOT_FOR_TYPE = 2068;
inline constexpr int32_t YKRC_SIGNAL_OUTSTANDING = 2069;
inline constexpr int32_t YKRC_SIGNAL_REQUEST_ACCEPTED = 2070;
inline constexpr int32_t YKRC_STORAGE_NOT_AVAILABLE = 2071;
inline constexpr int32_t YKRC_SYNCPOINT_NOT_AVAILABLE = 2072;
inline constexpr int32_t YKRC_TRIGGER_CONTROL_ERROR = 2075;
inline constexpr int32_t YKRC_TRIGGER_DEPTH_ERROR = 2076;
inline constexpr int32_t YKRC_TRIGGER_MSG_PRIORITY_ERR = 2077;
inline constexpr int32_t YKRC_TRIGGER_TYPE_ERROR = 2078;
inline constexpr int32_t YKRC_TRUNCATED_MSG_ACCEPTED = 2079;
inline constexpr int32_t YKRC_TRUNCATED_MSG_FAILED = 2080;
inline constexpr int32_t YKRC_UNEXPECTED_CONNECT_ERROR = 2081;
inline constexpr int32_t YKRC_UNKNOWN_ALIAS_BASE_Q = 2082;
inline constexpr int32_t YKRC_UNKNOWN_OBJECT_NAME = 2085;
inline constexpr int32_t YKRC_UNKNOWN_OBJECT_Q_MGR = 2086;
inline constexpr int32_t YKRC_UNKNOWN_REMOTE_Q_MGR = 2087;
inline constexpr int32_t YKRC_WAIT_INTERVAL_ERROR = 2090;
inline constexpr int32_t YKRC_XMIT_Q_TYPE_ERROR = 2091;
inline constexpr int32_t YKRC_XMIT_Q_USAGE_ERROR = 2092;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_PASS_ALL = 2093;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_PASS_IDENT = 2094;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_SET_ALL = 2095;
inline constexpr int32_t YKRC_NOT_OPEN_FOR_SET_IDENT = 2096;
inline constexpr int32_t YKRC_CONTEXT_HANDLE_ERROR = 2097;
inline constexpr int32_t YKRC_CONTEXT_NOT_AVAILABLE = 2098;
inline constexpr int32_t YKRC_SIGNAL1_ERROR = 2099;
inline constexpr int32_t YKRC_OBJECT_ALREADY_EXISTS = 2100;
inline constexpr int32_t YKRC_OBJECT_DAMAGED = 2101;
inline constexpr int32_t YKRC_RESOURCE_PROBLEM = 2102;
inline constexpr int32_t YKRC_ANOTHER_Q_MGR_CONNECTED = 2103;
inline constexpr int32_t YKRC_UNKNOWN_REPORT_OPTION = 2104;
inline constexpr int32_t YKRC_SUPPRESSED_BY_EXIT = 2109;
inline constexpr int32_t YKRC_FORMAT_ERROR = 2110;
inline constexpr int32_t YKRC_SOURCE_CCSID_ERROR = 2111;
inline constexpr int32_t YKRC_SOURCE_INTEGER_ENC_ERROR = 2112;
inline constexpr int32_t YKRC_SOURCE_DECIMAL_ENC_ERROR = 2113;
inline constexpr int32_t YKRC_SOURCE_FLOAT_ENC_ERROR = 2114;
inline constexpr int32_t YKRC_TARGET_CCSID_ERROR = 2115;
inline constexpr int32_t YKRC_TARGET_INTEGER_ENC_ERROR = 2116;
inline constexpr int32_t YKRC_TARGET_DECIMAL_ENC_ERROR = 2117;
inline constexpr int32_t YKRC_TARGET_FLOAT_ENC_ERROR = 2118;
inline constexpr int32_t YKRC_NOT_CONVERTED = 2119;
inline constexpr int32_t YKRC_CONVERTED_MSG_TOO_BIG = 2120;
inline constexpr int32_t YKRC_NO_EXTERNAL_PARTICIPANTS = 2121;
inline constexpr int32_t YKRC_PARTICIPANT_NOT_AVAILABLE = 2122;
inline constexpr int32_t YKRC_OUTCOME_MIXED = 2123;
inline constexpr int32_t YKRC_OUTCOME_PENDING = 2124;
inline constexpr int32_t YKRC_ADAPTER_STORAGE_SHORTAGE = 2127;
inline constexpr int32_t YKRC_UOW_IN_PROGRESS = 2128;
inline constexpr int32_t YKRC_ADAPTER_CONN_LOAD_ERROR = 2129;
inline constexpr int32_t YKRC_ADAPTER_SERV_LOAD_ERROR = 2130;
inline constexpr int32_t YKRC_ADAPTER_DEFS_ERROR = 2131;
inline constexpr int32_t YKRC_ADAPTER_DEFS_LOAD_ERROR = 2132;
inline constexpr int32_t YKRC_BO_ERROR = 2134;
inline constexpr int32_t YKRC_DH_ERROR = 2135;
inline constexpr int32_t YKRC_MULTIPLE_REASONS = 2136;
inline constexpr int32_t YKRC_OPEN_FAILED = 2137;
inline constexpr int32_t YKRC_ADAPTER_DISC_LOAD_ERROR = 2138;
inline constexpr int32_t YKRC_KORV_WAIT_FAILED = 2140;
inline constexpr int32_t YKRC_DLH_ERROR = 2141;
inline constexpr int32_t YKRC_HEADER_ERROR = 2142;
inline constexpr int32_t YKRC_SOURCE_LENGTH_ERROR = 2143;
inline constexpr int32_t YKRC_TARGET_LENGTH_ERROR = 2144;
inline constexpr int32_t YKRC_SOURCE_BUFFER_ERROR = 2145;
inline constexpr int32_t YKRC_TARGET_BUFFER_ERROR = 2146;
inline constexpr int32_t YKRC_IIH_ERROR = 2148;
inline constexpr int32_t YKRC_PCF_ERROR = 2149;
inline constexpr int32_t YKRC_DBCS_ERROR = 2150;
inline constexpr int32_t YKRC_OBJECT_NAME_ERROR = 2152;
inline constexpr int32_t YKRC_OBJECT_Q_MGR_NAME_ERROR = 2153;
inline constexpr int32_t YKRC_RECS_PRESENT_ERROR = 2154;
inline constexpr int32_t YKRC_OBJECT_RECORDS_ERROR = 2155;
inline constexpr int32_t YKRC_RESPONSE_RECORDS_ERROR = 2156;
inline constexpr int32_t YKRC_ASID_MISMATCH = 2157;
inline constexpr int32_t YKRC_PMO_RECORD_FLAGS_ERROR = 2158;
inline constexpr int32_t YKRC_PUT_MSG_RECORDS_ERROR = 2159;
inline constexpr int32_t YKRC_CONN_ID_IN_USE = 2160;
inline constexpr int32_t YKRC_Q_MGR_QUIESCING = 2161;
inline constexpr int32_t YKRC_Q_MGR_STOPPING = 2162;
inline constexpr int32_t YKRC_DUPLICATE_RECOV_COORD = 2163;
inline constexpr int32_t YKRC_PMO_ERROR = 2173;
inline constexpr int32_t YKRC_API_EXIT_NOT_FOUND = 2182;
inline constexpr int32_t YKRC_API_EXIT_LOAD_ERROR = 2183;
inline constexpr int32_t YKRC_REMOTE_Q_NAME_ERROR = 2184;
inline constexpr int32_t YKRC_INCONSISTENT_PERSISTENCE = 2185;
inline constexpr int32_t YKRC_GMO_ERROR = 2186;
inline constexpr int32_t YKRC_TMC_ERROR = 2191;
inline constexpr int32_t YKRC_PAGESET_FULL = 2192;
inline constexpr int32_t YKRC_PAGESET_ERROR = 2193;
inline constexpr int32_t YKRC_NAME_NOT_VALID_FOR_TYPE = 2194;
inline constexpr int32_t YKRC_UNEXPECTED_ERROR = 2195;
inline constexpr int32_t YKRC_UNKNOWN_XMIT_Q = 2196;
inline constexpr int32_t YKRC_UNKNOWN_DEF_XMIT_Q = 2197;
inline constexpr int32_t YKRC_DEF_XMIT_Q_TYPE_ERROR = 2198;
inline constexpr int32_t YKRC_DEF_XMIT_Q_USAGE_ERROR = 2199;
inline constexpr int32_t YKRC_NAME_IN_USE = 2201;
inline constexpr int32_t YKRC_CONNECTION_QUIESCING = 2202;
inline constexpr int32_t YKRC_CONNECTION_STOPPING = 2203;
inline constexpr int32_t YKRC_ADAPTER_NOT_AVAILABLE = 2204;
inline constexpr int32_t YKRC_MSG_ID_ERROR = 2206;
inline constexpr int32_t YKRC_CORREL_ID_ERROR = 2207;
inline constexpr int32_t YKRC_FILE_SYSTEM_ERROR = 2208;
inline constexpr int32_t YKRC_NO_MSG_LOCKED = 2209;
inline constexpr int32_t YKRC_FILE_NOT_AUDITED = 2216;
inline constexpr int32_t YKRC_CONNECTION_NOT_AUTHORIZED = 2217;
inline constexpr int32_t YKRC_MSG_TOO_BIG_FOR_CHANNEL = 2218;
inline constexpr int32_t YKRC_CALL_IN_PROGRESS = 2219;
inline constexpr int32_t YKRC_RMH_ERROR = 2220;
inline constexpr int32_t YKRC_Q_MGR_ACTIVE = 2222;
inline constexpr int32_t YKRC_Q_MGR_NOT_ACTIVE = 2223;
inline constexpr int32_t YKRC_Q_DEPTH_HIGH = 2224;
inline constexpr int32_t YKRC_Q_DEPTH_LOW = 2225;
inline constexpr int32_t YKRC_Q_SERVICE_INTERVAL_HIGH = 2226;
inline constexpr int32_t YKRC_Q_SERVICE_INTERVAL_OK = 2227;
inline constexpr int32_t YKRC_CHANNEL_AUTO_DEF_OK = 2233;
inline constexpr int32_t YKRC_CHANNEL_AUTO_DEF_ERROR = 2234;
inline constexpr int32_t YKRC_CFH_ERROR = 2235;
inline constexpr int32_t YKRC_CFIL_ERROR = 2236;
inline constexpr int32_t YKRC_CFIN_ERROR = 2237;
inline constexpr int32_t YKRC_CFSL_ERROR = 2238;
inline constexpr int32_t YKRC_CFST_ERROR = 2239;
inline constexpr int32_t YKRC_INCOMPLETE_GROUP = 2241;
inline constexpr int32_t YKRC_INCOMPLETE_MSG = 2242;
inline constexpr int32_t YKRC_INCONSISTENT_CCSIDS = 2243;
inline constexpr int32_t YKRC_INCONSISTENT_ENCODINGS = 2244;
inline constexpr int32_t YKRC_INCONSISTENT_UOW = 2245;
inline constexpr int32_t YKRC_INVALID_MSG_UNDER_CURSOR = 2246;
inline constexpr int32_t YKRC_MATCH_OPTIONS_ERROR = 2247;
inline constexpr int32_t YKRC_MDE_ERROR = 2248;
inline constexpr int32_t YKRC_MSG_FLAGS_ERROR = 2249;
inline constexpr int32_t YKRC_MSG_SEQ_NUMBER_ERROR = 2250;
inline constexpr int32_t YKRC_OFFSET_ERROR = 2251;
inline constexpr int32_t YKRC_ORIGINAL_LENGTH_ERROR = 2252;
inline constexpr int32_t YKRC_SEGMENT_LENGTH_ZERO = 2253;
inline constexpr int32_t YKRC_UOW_NOT_AVAILABLE = 2255;
inline constexpr int32_t YKRC_WRONG_GMO_VERSION = 2256;
inline constexpr int32_t YKRC_WRONG_MD_VERSION = 2257;
inline constexpr int32_t YKRC_GROUP_ID_ERROR = 2258;
inline constexpr int32_t YKRC_INCONSISTENT_BROWSE = 2259;
inline constexpr int32_t YKRC_XQH_ERROR = 2260;
inline constexpr int32_t YKRC_SRC_ENV_ERROR = 2261;
inline constexpr int32_t YKRC_SRC_NAME_ERROR = 2262;
inline constexpr int32_t YKRC_DEST_ENV_ERROR = 2263;
inline constexpr int32_t YKRC_DEST_NAME_ERROR = 2264;
inline constexpr int32_t YKRC_TM_ERROR = 2265;
inline constexpr int32_t YKRC_HCONFIG_ERROR = 2280;
inline constexpr int32_t YKRC_FUNCTION_ERROR = 2281;
inline constexpr int32_t YKRC_CHANNEL_STARTED = 2282;
inline constexpr int32_t YKRC_CHANNEL_STOPPED = 2283;
inline constexpr int32_t YKRC_CHANNEL_CONV_ERROR = 2284;
inline constexpr int32_t YKRC_SERVICE_NOT_AVAILABLE = 2285;
inline constexpr int32_t YKRC_INITIALIZATION_FAILED = 2286;
inline constexpr int32_t YKRC_TERMINATION_FAILED = 2287;
inline constexpr int32_t YKRC_UNKNOWN_Q_NAME = 2288;
inline constexpr int32_t YKRC_SERVICE_ERROR = 2289;
inline constexpr int32_t YKRC_Q_ALREADY_EXISTS = 2290;
inline constexpr int32_t YKRC_USER_ID_NOT_AVAILABLE = 2291;
inline constexpr int32_t YKRC_UNKNOWN_ENTITY = 2292;
inline constexpr int32_t YKRC_UNKNOWN_AUTH_ENTITY = 2293;
inline constexpr int32_t YKRC_UNKNOWN_REF_OBJECT = 2294;
inline constexpr int32_t YKRC_CHANNEL_ACTIVATED = 2295;
inline constexpr int32_t YKRC_CHANNEL_NOT_ACTIVATED = 2296;

// Reasons of the administration calls (command-format family).
inline constexpr int32_t YKRCCF_OBJECT_ALREADY_EXISTS = 4001;
inline constexpr int32_t YKRCCF_OBJECT_WRONG_TYPE = 4002;
inline constexpr int32_t YKRCCF_LIKE_OBJECT_WRONG_TYPE = 4003;
inline constexpr int32_t YKRCCF_OBJECT_OPEN = 4004;
inline constexpr int32_t YKRCCF_ATTR_VALUE_ERROR = 4005;
inline constexpr int32_t YKRCCF_UNKNOWN_Q_MGR = 4006;
inline constexpr int32_t YKRCCF_Q_WRONG_TYPE = 4007;
inline constexpr int32_t YKRCCF_OBJECT_NAME_ERROR = 4008;

// ---------------------------------------------------------------------------
// Object types (YKOD offset 8), open options, close options
// ---------------------------------------------------------------------------

inline constexpr int32_t YKOT_Q = 1;
inline constexpr int32_t YKOT_Q_MGR = 5;

inline constexpr uint32_t YKOO_INPUT_AS_Q_DEF = 0x1;
inline constexpr uint32_t YKOO_INPUT_SHARED = 0x2;
inline constexpr uint32_t YKOO_INPUT_EXCLUSIVE = 0x4;
inline constexpr uint32_t YKOO_BROWSE = 0x8;
inline constexpr uint32_t YKOO_OUTPUT = 0x10;
inline constexpr uint32_t YKOO_INQUIRE = 0x20;
inline constexpr uint32_t YKOO_SET = 0x40;
inline constexpr uint32_t YKOO_SET_IDENTITY_CONTEXT = 0x400;
inline constexpr uint32_t YKOO_SET_ALL_CONTEXT = 0x800;
// Alternate user authority and fail if quiescing: the channel agent asks
// for both; the queue manager accepts and ignores them.
inline constexpr uint32_t YKOO_ALTERNATE_USER_AUTHORITY = 0x1000;
inline constexpr uint32_t YKOO_FAIL_IF_QUIESCING = 0x2000;
inline constexpr uint32_t YKOO_IGNORED_1000 = YKOO_ALTERNATE_USER_AUTHORITY;
inline constexpr uint32_t YKOO_IGNORED_2000 = YKOO_FAIL_IF_QUIESCING;
inline constexpr uint32_t YKOO_PUT1_MARK = 0x800000;    // the kernel's own; refused from callers
inline constexpr uint32_t YKOO_INVALID_BITS = 0xFF7FC380;

inline constexpr int32_t YKCO_NONE = 0;
inline constexpr int32_t YKCO_DELETE = 1;
inline constexpr int32_t YKCO_DELETE_PURGE = 2;

// ---------------------------------------------------------------------------
// Message descriptor values
// ---------------------------------------------------------------------------

// Report options (YKMD offset 8).
inline constexpr uint32_t YKRO_PASS_CORREL_ID = 0x40;
inline constexpr uint32_t YKRO_PASS_MSG_ID = 0x80;
inline constexpr uint32_t YKRO_ARRIVAL = 0x100;                 // arrival report
inline constexpr uint32_t YKRO_ARRIVAL_WITH_DATA = 0x200;       // ... first 100 bytes
inline constexpr uint32_t YKRO_ARRIVAL_WITH_FULL_DATA = 0x400;
inline constexpr uint32_t YKRO_DELIVERY = 0x800;                 // delivery report
inline constexpr uint32_t YKRO_DELIVERY_WITH_DATA = 0x1000;
inline constexpr uint32_t YKRO_DELIVERY_WITH_FULL_DATA = 0x2000;
inline constexpr uint32_t YKRO_UNSUPPORTED_BITS = 0x3C000;  // 0x4000 to 0x20000
inline constexpr uint32_t YKRO_INVALID_BITS = 0x101C0000;   // 0x40000, 0x80000, 0x100000, 0x10000000
inline constexpr uint32_t YKRO_EXPIRATION = 0x200000;
inline constexpr uint32_t YKRO_EXPIRATION_WITH_DATA = 0x400000;
inline constexpr uint32_t YKRO_EXPIRATION_WITH_FULL_DATA = 0x800000;
inline constexpr uint32_t YKRO_EXCEPTION = 0x1000000;
inline constexpr uint32_t YKRO_EXCEPTION_WITH_DATA = 0x2000000;
inline constexpr uint32_t YKRO_EXCEPTION_WITH_FULL_DATA = 0x4000000;
// An undeliverable message is discarded (its exception report is sent)
// instead of going to the dead-letter queue.
inline constexpr uint32_t YKRO_DISCARD_MSG = 0x8000000;

// Message types (YKMD offset 12).
inline constexpr int32_t YKMT_REQUEST = 1;
inline constexpr int32_t YKMT_REPLY = 2;
inline constexpr int32_t YKMT_REPORT = 4;
inline constexpr int32_t YKMT_DATAGRAM = 8;

inline constexpr int32_t YKEI_UNLIMITED = -1;  // expiry

// Feedback of report messages (YKMD offset 20).
inline constexpr int32_t YKFB_NONE = 0;
inline constexpr int32_t YKFB_EXPIRATION = 258;
inline constexpr int32_t YKFB_ARRIVAL = 259;
inline constexpr int32_t YKFB_DELIVERY = 260;

inline constexpr int32_t YKENC_NATIVE = 546;

inline constexpr int32_t YKPRI_QUEUE_DEFAULT = -1;
inline constexpr int32_t YKPRI_MAX = 9;

inline constexpr int32_t YKPER_NOT_PERSISTENT = 0;
inline constexpr int32_t YKPER_PERSISTENT = 1;
inline constexpr int32_t YKPER_QUEUE_DEFAULT = 2;

inline constexpr int32_t YKAT_QMGR = 7;       // put application type of the kernel's messages
inline constexpr int32_t YKAT_CONNECTED = 11;  // ... of an application connected through the interface

// Format names (YKMD offset 32), 8 characters.
inline constexpr char YKFMT_NONE[] = "        ";
inline constexpr char YKFMT_XMIT_Q_HEADER[] = "YKXMIT  ";
inline constexpr char YKFMT_EVENT[] = "YKEVENT ";
inline constexpr char YKFMT_ADMIN[] = "YKADMIN ";
inline constexpr char YKFMT_DEAD_LETTER_HEADER[] = "YKDEAD  ";
inline constexpr char YKFMT_DIST_HEADER[] = "YKHDIST ";
inline constexpr char YKFMT_MD_EXTENSION[] = "YKHMDE  ";

// ---------------------------------------------------------------------------
// Put-message and get-message options
// ---------------------------------------------------------------------------

inline constexpr uint32_t YKPMO_SYNCPOINT = 0x2;
inline constexpr uint32_t YKPMO_NO_SYNCPOINT = 0x4;
inline constexpr uint32_t YKPMO_DEFAULT_CONTEXT = 0x20;
inline constexpr uint32_t YKPMO_SET_IDENTITY_CONTEXT = 0x400;
inline constexpr uint32_t YKPMO_SET_ALL_CONTEXT = 0x800;
// As for opens: accepted and ignored by the queue manager.
inline constexpr uint32_t YKPMO_ALTERNATE_USER_AUTHORITY = 0x1000;
inline constexpr uint32_t YKPMO_FAIL_IF_QUIESCING = 0x2000;
inline constexpr uint32_t YKPMO_IGNORED_1000 = YKPMO_ALTERNATE_USER_AUTHORITY;
inline constexpr uint32_t YKPMO_IGNORED_2000 = YKPMO_FAIL_IF_QUIESCING;
inline constexpr uint32_t YKPMO_NO_CONTEXT = 0x4000;
inline constexpr uint32_t YKPMO_ALLOWED_BITS = 0x7C26;

inline constexpr uint32_t YKGMO_WAIT = 0x1;
inline constexpr uint32_t YKGMO_SYNCPOINT = 0x2;
inline constexpr uint32_t YKGMO_NO_SYNCPOINT = 0x4;
inline constexpr uint32_t YKGMO_SET_SIGNAL = 0x8;
inline constexpr uint32_t YKGMO_BROWSE_FIRST = 0x10;
inline constexpr uint32_t YKGMO_BROWSE_NEXT = 0x20;
inline constexpr uint32_t YKGMO_ACCEPT_TRUNCATED_MSG = 0x40;
inline constexpr uint32_t YKGMO_MSG_UNDER_CURSOR = 0x100;
inline constexpr uint32_t YKGMO_BROWSE_MSG_UNDER_CURSOR = 0x800;
inline constexpr uint32_t YKGMO_SYNCPOINT_IF_PERSISTENT = 0x1000;
inline constexpr uint32_t YKGMO_FAIL_IF_QUIESCING = 0x2000;  // accepted and ignored
inline constexpr uint32_t YKGMO_IGNORED_2000 = YKGMO_FAIL_IF_QUIESCING;
inline constexpr uint32_t YKGMO_CONVERT = 0x4000;
inline constexpr uint32_t YKGMO_ALLOWED_BITS = 0x797F;

inline constexpr int32_t YKWI_UNLIMITED = -1;

// wParam of the signal notice posted for a signalled get.
inline constexpr int32_t YKSIG_MSG_MAY_HAVE_ARRIVED = 2;
inline constexpr int32_t YKSIG_WAIT_INTERVAL_EXPIRED = 3;
inline constexpr int32_t YKSIG_WAIT_ENDED = 4;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

#pragma pack(push, 1)

// Object descriptor, 168 bytes.
struct YKOD {
  char eyeCatcher[4];      //   0 "OD  "
  uint32_t version;        //   4 1
  int32_t objectType;      //   8 YKOT_Q or YKOT_Q_MGR
  char objectName[48];     //  12
  char objectQMgrName[48]; //  60
  char dynamicQName[48];   // 108 model opens: an asterisk marks a generated part
  char alternateUserId[12];// 156 not used
};
static_assert(sizeof(YKOD) == 168);
static_assert(offsetof(YKOD, objectQMgrName) == 60 && offsetof(YKOD, dynamicQName) == 108);

// Message descriptor, 324 bytes.
struct YKMD {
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
};
static_assert(sizeof(YKMD) == 324);
static_assert(offsetof(YKMD, priority) == 40 && offsetof(YKMD, msgId) == 48 &&
              offsetof(YKMD, correlId) == 72 && offsetof(YKMD, backoutCount) == 96 &&
              offsetof(YKMD, replyToQ) == 100 && offsetof(YKMD, replyToQMgr) == 148 &&
              offsetof(YKMD, userId) == 196 && offsetof(YKMD, putApplType) == 272 &&
              offsetof(YKMD, putDate) == 304 && offsetof(YKMD, applOriginData) == 320);

// Put-message options, 128 bytes.
struct YKPMO {
  char eyeCatcher[4];          //   0 "PMO "
  uint32_t version;            //   4 1
  uint32_t options;            //   8 YKPMO_*
  int32_t reserved[5];         //  12 neither read nor written by the kernel
  char resolvedQName[48];      //  32 written by a put
  char resolvedQMgrName[48];   //  80 written by a put
};
static_assert(sizeof(YKPMO) == 128);
static_assert(offsetof(YKPMO, resolvedQName) == 32 && offsetof(YKPMO, resolvedQMgrName) == 80);

// Get-message options, 72 bytes.
struct YKGMO {
  char eyeCatcher[4];          //   0 "GMO "
  uint32_t version;            //   4 1
  uint32_t options;            //   8 YKGMO_*
  int32_t waitInterval;        //  12 milliseconds, -1 unlimited
  uint32_t signalWindow;       //  16 window handle for YKGMO_SET_SIGNAL
  uint32_t signalMessage;      //  20 window-message number for YKGMO_SET_SIGNAL
  char resolvedQName[48];      //  24 written by a get
};
static_assert(sizeof(YKGMO) == 72);
static_assert(offsetof(YKGMO, signalWindow) == 16 && offsetof(YKGMO, resolvedQName) == 24);

// Transmission-queue header, 428 bytes, at the start of every message's data
// on a transmission queue (whose own descriptor has format "YKXMIT  ").
struct YKXQH {
  char eyeCatcher[4];          //   0 "XQH "
  uint32_t version;            //   4 1
  char remoteQName[48];        //   8
  char remoteQMgrName[48];     //  56
  YKMD msgDesc;                // 104 the descriptor of the original put
};
static_assert(sizeof(YKXQH) == 428);
static_assert(offsetof(YKXQH, remoteQMgrName) == 56 && offsetof(YKXQH, msgDesc) == 104);
// Offset of the embedded descriptor's expiry within a transmission message's data.
inline constexpr size_t YKXQH_EXPIRY_OFFSET = offsetof(YKXQH, msgDesc) + offsetof(YKMD, expiry);
static_assert(YKXQH_EXPIRY_OFFSET == 120);

// Dead-letter header, 172 bytes, at the start of a message put to the
// dead-letter queue (whose descriptor then has format "YKDEAD  "); the
// message as it was to be put follows it.
struct YKDLH {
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
};
static_assert(sizeof(YKDLH) == 172);
static_assert(offsetof(YKDLH, destQName) == 12 && offsetof(YKDLH, destQMgrName) == 60 &&
              offsetof(YKDLH, encoding) == 108 && offsetof(YKDLH, format) == 116 &&
              offsetof(YKDLH, putApplType) == 124 && offsetof(YKDLH, putApplName) == 128 &&
              offsetof(YKDLH, putDate) == 156 && offsetof(YKDLH, putTime) == 164);

// Connect information, 44 bytes, from the application library to the kernel.
struct ConnectInfo {
  uint32_t ThreadId;           //   0 trace only
  char ProgramName[28];        //   4 put application name of default context
  char UserId[12];             //  32 user id of default context
};
static_assert(sizeof(ConnectInfo) == 44);

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Inline helpers for fixed-width character fields
// ---------------------------------------------------------------------------

// True for a character that queue and queue-manager names may hold: "A"-"Z",
// "a"-"z", the digits, ".", "/", "_" and "%".
inline constexpr bool YKIsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '/' || c == '_' || c == '%';
}

// Copies `text` (up to its NUL or the field width) into a fixed-width field
// and blank-pads the rest.
inline void YKSetField(char* field, size_t width, const char* text) {
  size_t i = 0;
  if (text != nullptr) {
    for (; i < width && text[i] != '\0'; ++i) field[i] = text[i];
  }
  for (; i < width; ++i) field[i] = ' ';
}
template <size_t N>
inline void YKSetField(char (&field)[N], const char* text) {
  YKSetField(field, N, text);
}

// Replaces a NUL in a fixed-width field, and every byte after it, by blanks.
inline void YKBlankPadAfterNul(char* field, size_t width) {
  size_t i = 0;
  while (i < width && field[i] != '\0') ++i;
  for (; i < width; ++i) field[i] = ' ';
}
template <size_t N>
inline void YKBlankPadAfterNul(char (&field)[N]) {
  YKBlankPadAfterNul(field, N);
}

// ---------------------------------------------------------------------------
// Records as applications start from them: version 1, blank character
// fields, zero ids. The message descriptor is a datagram with unlimited
// expiry and the queue's default priority and persistence; the object
// descriptor names a queue and carries the dynamic name "ZYK.*".
// ---------------------------------------------------------------------------

inline YKOD MakeDefaultYKOD() {
  YKOD od{};
  YKSetField(od.eyeCatcher, "OD  ");
  od.version = 1;
  od.objectType = YKOT_Q;
  YKSetField(od.objectName, "");
  YKSetField(od.objectQMgrName, "");
  YKSetField(od.dynamicQName, "ZYK.*");
  YKSetField(od.alternateUserId, "");
  return od;
}

inline YKMD MakeDefaultYKMD() {
  YKMD md{};
  YKSetField(md.eyeCatcher, "MD  ");
  md.version = 1;
  md.msgType = YKMT_DATAGRAM;
  md.expiry = YKEI_UNLIMITED;
  md.encoding = YKENC_NATIVE;
  YKSetField(md.format, YKFMT_NONE);
  md.priority = YKPRI_QUEUE_DEFAULT;
  md.persistence = YKPER_QUEUE_DEFAULT;
  YKSetField(md.replyToQ, "");
  YKSetField(md.replyToQMgr, "");
  YKSetField(md.userId, "");
  YKSetField(md.applIdentityData, "");
  YKSetField(md.putApplName, "");
  YKSetField(md.putDate, "");
  YKSetField(md.putTime, "");
  YKSetField(md.applOriginData, "");
  return md;
}

inline YKPMO MakeDefaultYKPMO() {
  YKPMO pmo{};
  YKSetField(pmo.eyeCatcher, "PMO ");
  pmo.version = 1;
  YKSetField(pmo.resolvedQName, "");
  YKSetField(pmo.resolvedQMgrName, "");
  return pmo;
}

inline YKGMO MakeDefaultYKGMO() {
  YKGMO gmo{};
  YKSetField(gmo.eyeCatcher, "GMO ");
  gmo.version = 1;
  YKSetField(gmo.resolvedQName, "");
  return gmo;
}
