/*
 * Turns trace calls that carry component, function and return code numbers into text lines and
 * dumps for the trace client. Three traces exist, each with a global handle that is 0 while it is
 * closed; xtrTraceInit opens them, xtrTraceTerm closes them, and a call whose handle is 0 writes
 * nothing. Entry and exit calls choose the handle by component and turn the numbers into names
 * through a library loaded on first use, with hexadecimal text as the fallback. The text, dump and
 * channel data calls go to the channel trace. Channel data are also decoded, and passwords and
 * security data masked, before they are dumped.
 */
#include "lib/common/services/trace_front_end.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "lib/common/names/names.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/library.h"

extern "C" {
// Zero means closed. Opening, closing and every writing call test these handles, so they must
// start at 0.
uint32_t xcsTraceHandle = 0;
uint32_t pcmTraceHandle = 0;
uint32_t rrxTraceHandle = 0;
int32_t xtrTraceIsOn = 0;
}

namespace yk::common {
namespace {

using trace::kLineEntry;
using trace::kLineExit;
using trace::kTraceTextSize;

// ---- The three traces ----------------------------------------------------

constexpr char kChannelTraceName[] = "Message Channel Agent";
constexpr char kCommonTraceName[] = "Common Services";
constexpr char kCommandServerTraceName[] = "Command Server";

// Point n is row n - 1; unnamed points stay empty.
constexpr char kChannelPoints[16][20] = {"~General", "~Comms I/O", "~File and sync I/O"};
// The position in the table decides the point: the last of the 16 rows is point 16, so the empty
// rows between must stay.
constexpr char kCommonPoints[16][20] = {"~General", "", "", "", "~Codepage conv", "~Semaphores",
                                        "", "", "", "", "", "", "", "", "", "~Memory"};
constexpr char kCommandServerPoints[16][20] = {"~General"};

// Point n is bit n - 1. For example 0x8031 is 0x8000 + 0x20 + 0x10 + 0x01, or points 16, 6, 5 and
// 1. The channel mask leaves out point 3, which has a name all the same.
constexpr uint32_t kChannelMask = 0x0003;        // points 1 and 2
constexpr uint32_t kCommonMask = 0x8031;         // points 1, 5, 6 and 16
constexpr uint32_t kCommandServerMask = 0x0001;  // point 1

// What is needed to open one trace. The handle member points at the exported global, so opening
// and closing through a const TraceKind still changes the handle that the writing calls read.
struct TraceKind {
  const char* name;
  const char (*points)[20];
  uint32_t mask;
  uint32_t* handle;
};
const TraceKind kChannelTrace{kChannelTraceName, kChannelPoints, kChannelMask, &rrxTraceHandle};
const TraceKind kCommonTrace{kCommonTraceName, kCommonPoints, kCommonMask, &xcsTraceHandle};
const TraceKind kCommandServerTrace{kCommandServerTraceName, kCommandServerPoints,
                                    kCommandServerMask, &pcmTraceHandle};

// Does nothing for an open trace, so several components can ask for the same one. There is no
// count of them: the first close ends the trace for all.
void Open(const TraceKind& trace) {
  if (*trace.handle == 0) KvrtTrcInit(trace.name, trace.points, trace.mask, 0, trace.handle);
}
// The client gets the handle's address, not its value. The handle must be 0 again afterwards, or
// Open would take the trace for open.
void Close(const TraceKind& trace) {
  if (*trace.handle != 0) KvrtTrcTerm(nullptr, trace.handle);
}

// The handle a component's lines go to.
uint32_t HandleOf(uint16_t component) {
  // Every number without a case of its own falls to the common trace, including those for which
  // xtrTraceInit opens nothing. Such a component's lines appear whenever the common trace is open.
  switch (component) {
    case kTraceComponentComms:
    case kTraceComponentRemote:
      return rrxTraceHandle;
    case kTraceComponentCommandServer:
      return pcmTraceHandle;
    default:
      return xcsTraceHandle;
  }
}

// ---- The name library ----------------------------------------------------

// Loaded once and kept until the process ends; a failed load is tried
// again at the next line.
struct NameLibrary {
  // Guards the three members below together, so that a thread never pairs a new path with the old
  // library's function.
  std::mutex lock;
  std::string path;  // empty: "yknames" in the program directory
  os::Library library;
  ::GetNamesFunction get_names = nullptr;
};

NameLibrary& TheNameLibrary() {
  static NameLibrary* const library = new NameLibrary;  // outlives every tracing thread
  return *library;
}

::GetNamesFunction GetNamesEntry() {
  NameLibrary& names = TheNameLibrary();
  std::lock_guard guard(names.lock);
  // Only a failed load leaves `library` empty and is repeated. A library that loads without the
  // symbol stays loaded with a null function and is not tried again until the path is set anew.
  // The caller uses the returned function after the lock is released, so the library must not be
  // unloaded.
  if (!names.library) {
    names.library = os::Library::Load(names.path.empty() ? "yknames" : names.path);
    names.get_names =
        names.library ? reinterpret_cast<::GetNamesFunction>(
                            names.library.Symbol(names::kGetNamesSymbol))
                      : nullptr;
  }
  return names.get_names;
}

// The three names of one line.
struct Names {
  // The buffers need this size because xcsGetInternalNames passes the same constant to snprintf.
  char component[names::kNameBufferSize];
  char function[names::kNameBufferSize];
  char return_code[names::kNameBufferSize];

  // Takes the library lock and may try to load the library, so callers build a Names only after
  // they have seen an open handle.
  Names(uint16_t component_id, uint16_t function_id, uint32_t code) {
    xcsGetInternalNames(component_id, function_id, code, component, function, return_code);
  }
};

// The file name of a source path: what follows its last separator.
const char* FileNameOf(const char* path) {
  // A null path gives an empty name, as does a path that ends in a separator. Both separators
  // count on every system: "E:\src\ccx.c" gives "ccx.c".
  if (path == nullptr) return "";
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

const char* TextOrEmpty(const char* text) { return text == nullptr ? "" : text; }

// Numbers printed with "%li" were 32-bit on the system these lines come from.
long Signed32(uint32_t value) { return static_cast<long>(static_cast<int32_t>(value)); }

// Declared apart from its definition because GCC does not accept the attribute on a definition.
// With it the compiler checks the arguments against the format.
void SendLine(uint32_t handle, uint16_t line_flags, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void SendLine(uint32_t handle, uint16_t line_flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(handle, kTracePointGeneral, line_flags, format, args);
  va_end(args);
}

void FunctionEntryLine(uint16_t component, uint16_t function, uint32_t fix_number,
                       const char* source_file) {
  // Tested before the names are looked up, so a closed trace costs neither formatting nor the
  // library lock.
  const uint32_t handle = HandleOf(component);
  if (handle == 0) return;
  // An entry line has no return code; 0 fills the parameter and the resulting name is not used.
  const Names names(component, function, 0);
  // Every family's entry line says "type API".
  SendLine(handle, kLineEntry, "into %s, %s (%s), type API, SVFX %li", names.function,
           FileNameOf(source_file), names.component, Signed32(fix_number));
}

// The family is only a word in the line, since the three kinds of exit call share everything else.
void FunctionExitLine(const char* family, uint16_t component, uint16_t function,
                      uint32_t return_code) {
  const uint32_t handle = HandleOf(component);
  if (handle == 0) return;
  const Names names(component, function, return_code);
  SendLine(handle, kLineExit, "leaving %s, type %s, rc=%s", names.function, family,
           names.return_code);
}

// ---- Channel data --------------------------------------------------------

// Segment header offsets (the header is 28 bytes).
constexpr uint32_t kSegmentHeaderSize = 28;
// All offsets count from the start of the segment. A size constant is the end of the last field it
// covers: 32 + 4 = 36 for the error type and 40 + 4 = 44 for the segment number.
constexpr size_t kSegmentTypeOffset = 9;
constexpr size_t kControlFlagsOffset = 10;
constexpr size_t kStatusErrorOffset = 32;          // status data: ErrorType
constexpr uint32_t kStatusWithErrorSize = 36;
constexpr size_t kSequenceNumberOffset = 32;       // message data: SeqNumber
constexpr size_t kSegmentNumberOffset = 40;        // message data: SegmentNumber
constexpr uint32_t kMessageHeaderFieldsSize = 44;  // both fields present
constexpr size_t kPasswordOffset = 44;             // user-id data: UidPassword
constexpr size_t kPasswordSize = 12;
constexpr size_t kSecurityDataOffset = 32;         // security data: Data

constexpr uint8_t kTypeMessageData = 4;
constexpr uint8_t kTypeStatusData = 5;
constexpr uint8_t kTypeSecurityData = 6;
constexpr uint8_t kTypeUserIdData = 8;

// The same four characters, "TSH ", in each encoding.
constexpr unsigned char kEyeCatcherAscii[4] = {0x54, 0x53, 0x48, 0x20};
constexpr unsigned char kEyeCatcherEbcdic[4] = {0xE3, 0xE2, 0xC8, 0x40};

// Types fall into three ranges: data from 0, requests from 0x81 and replies from 0x91. Type 0x86
// is entry 5 of the requests, rfpTST_YKPUT. Type 0 and the numbers between the ranges give null,
// which Append skips. The tables are indexed by position, so a new name must go in its numeric
// place.
const char* SegmentTypeName(uint8_t type) {
  static constexpr const char* kData[] = {
      nullptr,
      "rfpTST_INITIAL_DATA",
      "rfpTST_RESYNCH",
      "rfpTST_RESET",
      "rfpTST_MESSAGE_DATA",
      "rfpTST_STATUS_DATA",
      "rfpTST_SECURITY_DATA",
      "rfpTST_PING_DATA",
      "rfpTST_USERID_DATA"};
  static constexpr const char* kRequests[] = {
      "rfpTST_YKCONN", "rfpTST_YKDISC", "rfpTST_YKOPEN", "rfpTST_YKCLOSE",
      "rfpTST_YKGET",  "rfpTST_YKPUT",  "rfpTST_YKPUT1", "rfpTST_YKSET",
      "rfpTST_YKINQ",  "rfpTST_YKCMIT", "rfpTST_YKBACK"};
  static constexpr const char* kReplies[] = {
      "rfpTST_YKCONN_REPLY", "rfpTST_YKDISC_REPLY", "rfpTST_YKOPEN_REPLY",
      "rfpTST_YKCLOSE_REPLY", "rfpTST_YKGET_REPLY", "rfpTST_YKPUT_REPLY",
      "rfpTST_YKPUT1_REPLY", "rfpTST_YKSET_REPLY", "rfpTST_YKINQ_REPLY",
      "rfpTST_YKCMIT_REPLY", "rfpTST_YKBACK_REPLY"};
  if (type < std::size(kData)) return kData[type];
  if (type >= 0x81 && type < 0x81 + std::size(kRequests)) return kRequests[type - 0x81];
  if (type >= 0x91 && type < 0x91 + std::size(kReplies)) return kReplies[type - 0x91];
  return nullptr;
}

// The index is the bit number, lowest bit first: 0x40 is bit 6, rfpTCF_REQUEST_ACCEPTED.
constexpr const char* kControlFlagNames[8] = {
    "rfpTCF_CONFIRM_REQUEST", "rfpTCF_ERROR",  "rfpTCF_REQUEST_CLOSE",     "rfpTCF_CLOSE_CHANNEL",
    "rfpTCF_FIRST",           "rfpTCF_LAST",   "rfpTCF_REQUEST_ACCEPTED", "rfpTCF_DLQ_USED"};

const char* StatusErrorName(int32_t error) {
  static constexpr const char* kNames[] = {
      "rfpERR_NO_CHANNEL",           "rfpERR_CHANNEL_WRONG_TYPE",    "rfpERR_QM_UNAVAILABLE",
      "rfpERR_MSG_SEQUENCE_ERROR",   "rfpERR_QM_TERMINATING",        "rfpERR_CAN_NOT_STORE",
      "rfpERR_USER_CLOSED",          "rfpERR_TIMEOUT_EXPIRED",       "rfpERR_TARGET_Q_UNKNOWN",
      "rfpERR_PROTOCOL_SEGMENT_TYPE", "rfpERR_PROTOCOL_LENGTH_ERROR", "rfpERR_PROTOCOL_INVALID_DATA",
      "rfpERR_PROTOCOL_SEGMENT_ERROR", "rfpERR_PROTOCOL_ID_ERROR",    "rfpERR_PROTOCOL_MSH_ERROR",
      "rfpERR_PROTOCOL_GENERAL",     "rfpERR_BATCH_FAILURE",         "rfpERR_MESSAGE_LENGTH_ERROR",
      "rfpERR_SEGMENT_NUMBER_ERROR", "rfpERR_SECURITY_FAILURE",      "rfpERR_WRAP_VALUE_ERROR",
      "rfpERR_CHANNEL_UNAVAILABLE"};
  // Errors count from 1, so 3 is entry 2, rfpERR_QM_UNAVAILABLE. The value comes straight from the
  // data and is signed, so the lower bound also rejects negative numbers.
  if (error >= 1 && error <= static_cast<int32_t>(std::size(kNames))) return kNames[error - 1];
  return nullptr;
}

// A 32-bit field of the segment in the machine's byte order.
uint32_t FieldAt(const unsigned char* bytes, size_t offset) {
  // Copied rather than read through a cast pointer because the data may not be aligned for a
  // 32-bit read. The caller must have checked that four bytes are there.
  uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

void Append(std::string& text, const char* name) {
  // The lookups return null for a value they do not know, and such a value leaves no mark in the
  // text.
  if (name == nullptr) return;
  text += ", ";
  text += name;
}

// Overwrites `count` bytes from `offset` with asterisks, within `shown`.
void Mask(unsigned char* bytes, uint32_t shown, size_t offset, size_t count) {
  // Also keeps the subtraction below from wrapping around. With 50 bytes shown, offset 44 and
  // count 12, the count is cut to 6.
  if (offset >= shown) return;
  std::memset(bytes + offset, '*', std::min<size_t>(count, shown - offset));
}

}  // namespace

void SetNameLibraryPath(const std::string& path) {
  NameLibrary& names = TheNameLibrary();
  std::lock_guard guard(names.lock);
  // Setting a path, even the same one, drops the current function and makes the next lookup load
  // again. Nothing is loaded here, so a wrong path shows up only as hexadecimal names.
  names.path = path;
  // The old library stays loaded: another thread may be inside GetNames.
  names.library.Release();
  names.get_names = nullptr;
}

}  // namespace yk::common

namespace common = yk::common;

extern "C" {

// Component 0 opens the common trace and then the channel trace, but not the command server's,
// which needs its own number. Unknown components are ignored, and the result is 0 in every case,
// so it does not tell whether a trace was opened.
int32_t xtrTraceInit(uint16_t component) {
  switch (component) {
    case 0:
      common::Open(common::kCommonTrace);
      common::Open(common::kChannelTrace);
      break;
    case kTraceComponentComms:
    case kTraceComponentRemote:
      common::Open(common::kChannelTrace);
      break;
    case kTraceComponentCommandServer:
      common::Open(common::kCommandServerTrace);
      break;
    case kTraceComponentCommonServicesX:
    case kTraceComponentCommonServicesY:
      common::Open(common::kCommonTrace);
      break;
    default:
      break;
  }
  return 0;
}

// Mirrors xtrTraceInit. Component 0 leaves the command server's trace open, and closing a trace
// that is already closed has no effect.
int32_t xtrTraceTerm(uint16_t component) {
  switch (component) {
    case 0:
      common::Close(common::kChannelTrace);
      common::Close(common::kCommonTrace);
      break;
    case kTraceComponentComms:
    case kTraceComponentRemote:
      common::Close(common::kChannelTrace);
      break;
    case kTraceComponentCommandServer:
      common::Close(common::kCommandServerTrace);
      break;
    case kTraceComponentCommonServicesX:
    case kTraceComponentCommonServicesY:
      common::Close(common::kCommonTrace);
      break;
    default:
      break;
  }
  return 0;
}

// Returns 1 when only the hexadecimal forms were written and 0 when the library was called. An
// output that is not null must have room for kNameBufferSize characters; null outputs are skipped
// here but still handed to the library as they are.
int32_t xcsGetInternalNames(uint16_t component, uint16_t function, uint32_t returnCode,
                            char* componentName, char* functionName, char* returnCodeName) {
  constexpr size_t kSize = yk::names::kNameBufferSize;
  // The fallbacks are written before the library is tried, so the buffers hold terminated text on
  // both ways out. Component 20 becomes 0x0014; return codes use capital letters and eight digits,
  // the other two small letters and four.
  if (componentName != nullptr) std::snprintf(componentName, kSize, "0x%4.4hx", component);
  if (functionName != nullptr) std::snprintf(functionName, kSize, "0x%4.4hx", function);
  if (returnCodeName != nullptr) {
    std::snprintf(returnCodeName, kSize, "0x%8.8X", static_cast<unsigned>(returnCode));
  }
  const ::GetNamesFunction get_names = common::GetNamesEntry();
  if (get_names == nullptr) return 1;
  get_names(component, function, returnCode, componentName, functionName, returnCodeName);
  return 0;
}

void xtr_MOD_entry(uint16_t component, const char* functionName, const char* sourceFile) {
  const uint32_t handle = common::HandleOf(component);
  if (handle == 0) return;
  // The caller gives the function name as text, so only the component's name is needed from the
  // lookup.
  const common::Names names(component, 0, 0);
  common::SendLine(handle, yk::trace::kLineEntry, "into %s, %s (%s)",
                   common::TextOrEmpty(functionName), common::FileNameOf(sourceFile),
                   names.component);
}

void xtr_mod_retcode(uint16_t component, const char* functionName, uint32_t returnCode) {
  const uint32_t handle = common::HandleOf(component);
  if (handle == 0) return;
  // Function 0 only fills the parameter; of the three names the line uses just the return code's.
  const common::Names names(component, 0, returnCode);
  common::SendLine(handle, yk::trace::kLineExit, "leaving %s, rc=%s",
                   common::TextOrEmpty(functionName), names.return_code);
}

// The API, CEI and FNC entry calls write identical lines, so a reader of the trace can tell the
// families apart only at the exit line.
void xtr_API_entry(uint16_t component, uint16_t function, uint32_t fixNumber,
                   const char* sourceFile) {
  common::FunctionEntryLine(component, function, fixNumber, sourceFile);
}
void xtr_CEI_entry(uint16_t component, uint16_t function, uint32_t fixNumber,
                   const char* sourceFile) {
  common::FunctionEntryLine(component, function, fixNumber, sourceFile);
}
void xtr_FNC_entry(uint16_t component, uint16_t function, uint32_t fixNumber,
                   const char* sourceFile) {
  common::FunctionEntryLine(component, function, fixNumber, sourceFile);
}

// The exit calls do pass their family, which appears after "type" in the line.
void xtr_api_retcode(uint16_t component, uint16_t function, uint32_t returnCode) {
  common::FunctionExitLine("API", component, function, returnCode);
}
void xtr_cei_retcode(uint16_t component, uint16_t function, uint32_t returnCode) {
  common::FunctionExitLine("CEI", component, function, returnCode);
}
void xtr_fnc_retcode(uint16_t component, uint16_t function, uint32_t returnCode) {
  common::FunctionExitLine("FNC", component, function, returnCode);
}

// The global is read once into a local, so the test and the call use the same value even if the
// trace is closed in between. The three calls after this one do the same.
void xtr_text(const char* text) {
  if (const uint32_t handle = rrxTraceHandle) KvrtTrcMsg(text, kTracePointGeneral, 0, handle);
}
void xtrXText(const void* data, uint16_t length, const char* title) {
  if (const uint32_t handle = rrxTraceHandle) {
    KvrtTrcDump(data, length, title, kTracePointGeneral, 0, handle);
  }
}
// Differs from xtr_text only in the point, as xtrXFile does from xtrXText.
void xtrFile(const char* text) {
  if (const uint32_t handle = rrxTraceHandle) KvrtTrcMsg(text, kTracePointFile, 0, handle);
}
void xtrXFile(const void* data, uint16_t length, const char* title) {
  if (const uint32_t handle = rrxTraceHandle) {
    KvrtTrcDump(data, length, title, kTracePointFile, 0, handle);
  }
}

// Announces a block of channel data, names what its segment header says and dumps the start of it.
// Most blocks give one dump titled with the decoded text; a message segment that holds its numbers
// gives a text line and then a dump titled with them.
void xtr_comm(uint32_t direction, const void* data, uint32_t length) {
  const uint32_t handle = rrxTraceHandle;
  if (handle == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Everything below reads at most this many bytes. Null data count as 0 shown bytes, which also
  // keeps the comparisons and the copy away from the null pointer, while the announcement still
  // gives the length passed in.
  const uint32_t shown = bytes == nullptr ? 0 : std::min(length, kCommsShownLimit);

  // The shown length is capped, so it fits the short that %hi prints. The full length is printed
  // as a signed 32-bit number, so 0x80000000 and above come out negative.
  const char* format = direction == kCommsReceived ? "Received comms data lth %hi of %li"
                       : direction == kCommsSent   ? "Sent comms data lth %hi of %li"
                                                   : "Comms data lth %hi of %li";
  char announce[64];
  std::snprintf(announce, sizeof announce, format, static_cast<short>(shown),
                common::Signed32(length));
  std::string text = announce;

  // The length test must come first, because the comparisons and the reads at offsets 9 and 10
  // rely on a whole header being there.
  const bool segment =
      shown >= common::kSegmentHeaderSize &&
      (std::memcmp(bytes, common::kEyeCatcherAscii, 4) == 0 ||
       std::memcmp(bytes, common::kEyeCatcherEbcdic, 4) == 0);
  const uint8_t type = segment ? bytes[common::kSegmentTypeOffset] : 0;
  if (segment) {
    common::Append(text, common::SegmentTypeName(type));
    const uint8_t flags = bytes[common::kControlFlagsOffset];
    // Names follow bit order, not the order of importance: 0x31 gives rfpTCF_CONFIRM_REQUEST,
    // rfpTCF_FIRST and rfpTCF_LAST.
    for (int bit = 0; bit < 8; ++bit) {
      if ((flags & (1u << bit)) != 0) common::Append(text, common::kControlFlagNames[bit]);
    }
    // Only status data have an error type at offset 32; the same bytes mean something else in
    // other segments, such as the sequence number in message data.
    if (type == common::kTypeStatusData && shown >= common::kStatusWithErrorSize) {
      const auto error = static_cast<int32_t>(common::FieldAt(bytes, common::kStatusErrorOffset));
      common::Append(text, common::StatusErrorName(error));
    }
  }
  text += ":";

  // The message segment's numbers are read only when the segment holds them.
  if (segment && type == common::kTypeMessageData && shown >= common::kMessageHeaderFieldsSize) {
    // The decoded text goes out on its own here because the dump's title is taken up by the
    // numbers. A message segment of 28 to 43 bytes skips this branch and is dumped below under the
    // decoded text.
    KvrtTrcMsg(text.c_str(), kTracePointCommsData, 0, handle);
    char title[64];
    // Two 32-bit numbers of up to 10 digits and the fixed words come to 44 characters, which fits
    // in the buffer.
    std::snprintf(title, sizeof title, "Message number %lu segment %lu",
                  static_cast<unsigned long>(common::FieldAt(bytes, common::kSequenceNumberOffset)),
                  static_cast<unsigned long>(common::FieldAt(bytes, common::kSegmentNumberOffset)));
    KvrtTrcDump(bytes, static_cast<uint16_t>(shown), title, kTracePointCommsData, 0, handle);
    return;
  }
  // Passwords and security exit data never reach the trace.
  std::array<unsigned char, kCommsShownLimit> copy{};
  // The masking works on this copy, so the caller's data stay unchanged. The copy is as large as
  // the limit on `shown`, and the test avoids calling memcpy with a null source.
  if (shown != 0) std::memcpy(copy.data(), bytes, shown);
  if (segment && type == common::kTypeUserIdData) {
    // Segments too short to reach the password are left as they are by Mask, and a password cut
    // off by the end of the data is masked as far as it goes.
    common::Mask(copy.data(), shown, common::kPasswordOffset, common::kPasswordSize);
  } else if (segment && type == common::kTypeSecurityData) {
    // Passing `shown` as the count means up to the end, since Mask cuts it to what is left: with
    // 48 bytes shown, 16 are masked. The length field inside the segment is not consulted, so a
    // wrong value there cannot leave data uncovered.
    common::Mask(copy.data(), shown, common::kSecurityDataOffset, shown);
  }
  KvrtTrcDump(copy.data(), static_cast<uint16_t>(shown), text.c_str(), kTracePointCommsData, 0,
              handle);
}

// These three write nothing, whatever the handles are; a call still evaluates its arguments.
void xtr_performance(...) {}
void xtr_parms(const char*) {}
void xtr_data_detail(uint16_t, uint16_t, uint16_t, const void*, uint32_t) {}

}  // extern "C"
