// The evaluation of a channel's status: what the administration program
// shows for it (message, action, code text, two inserts, error flag) and
// whether the channel is worth retrying. On the way it corrects the status:
// a running channel whose process is gone is no longer running, and one that
// is not running becomes RETRY or STOPPED (DISABLED excepted).
//
// Everything the evaluation reads may come from another process or from a
// partner's status data (texts without NUL, codes, states and numbers of
// any value), so every text is read within its field and every output is
// terminated within its room.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/status_table.h"

// The evaluation gathers a channel's last code, inserts and texts, or the listener's when no
// status is given, into one working Evaluation. It first corrects a channel whose process is gone,
// then picks the message that fits its state, and then lets the code's row in kCodeTable settle
// message, action, inserts and a first retry verdict. Channel type, remaining retries and the
// disabled state can still turn that verdict down, and the result decides the State written back
// for a channel that is not running. The corrections go straight into the caller's status, so a
// table entry passed in is itself changed. The state message must be chosen before State is
// rewritten.
#define YK_EXPORT __attribute__((visibility("default")))

using namespace yk::mca;

namespace {

constexpr uint16_t kFunctionGetChanErrStat = 137;

// Longest text of an insert or a kept text (the room is 64 bytes).
constexpr size_t kInsertChars = 63;
// Ten characters of "0x" and eight hexadecimal digits, and the NUL.
constexpr size_t kCodeTextRoom = 11;
constexpr size_t kInsertRoom = 64;
// The longest names in kSocketErrors, such as WSAEPROTONOSUPPORT, have 18 characters; a longer one
// added there would be cut unless this room and every caller's buffer grow with it.
constexpr size_t kSocketNameRoom = 19;

// The numbers handed out through `message_id`. None may be 0, which kState uses in the code table
// to mean the state's own message.
enum : uint32_t {
  kMsgNormal = 1000,
  kMsgUserExit = 1001,
  kMsgCcsid = 1002,
  kMsgSequence = 1003,
  kMsgConfig = 1004,
  kMsgQMgr = 1005,
  kMsgTcpip = 1006,
  kMsgSystem = 1007,
  kMsgRemote = 1008,
  kMsgUnknown = 1009,
  kMsgNotRunning = 1010,
  kMsgStopping = 1011,
  kMsgDisabled = 1012,
  kMsgConnectionClosed = 1013,
  kMsgBinding = 1014,
  kMsgStarting = 1015,
  kMsgRetrying = 1016,
  kMsgRequesting = 1017,
  kMsgPaused = 1018,
};

// The numbers handed out through `action_id`; they share IdName's switch with the messages, so the
// two ranges must not overlap.
enum : uint32_t {
  kActNone = 1020,
  kActAdmin = 1021,
  kActReboot = 1023,
  kActRetry = 1024,
};

// ---- Socket error names -------------------------------------------------------

struct SocketError {
  uint32_t number;
  const char* name;
};

// Searched from the front for an exact number, so the order is free. A number missing here is
// shown in hexadecimal and counts as not worth retrying.
constexpr SocketError kSocketErrors[] = {
    {10004, "WSAEINTR"},           {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},          {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},          {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},     {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},        {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},      {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"}, {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},      {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},   {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},     {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},         {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},        {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"}, {10093, "WSANOTINITIALISED"},
    {11001, "WSAHOST_NOT_FOUND"},  {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},     {11004, "WSANO_DATA"},
};

// Failures that no retry can mend: the machine's network or sockets layer
// itself is missing or unusable.
bool SocketErrorIsFinal(uint32_t number) {
  // These numbers yield verdict 0 although they have names; the other named errors, for instance
  // 10061 for a refused connection, yield 1.
  return number == 10047 || number == 10050 || number == 10091 || number == 10092 ||
         number == 10093;
}

// ---- Kept message and working values -------------------------------------------

// A kept text: at most 63 characters of its 64-byte field, up to its NUL.
std::string KeptText(const char (&field)[64]) {
  // The bound is 63 and not 64, so a field filled to its last byte without a NUL loses that byte
  // and the text still fits an insert's room with its terminator.
  return std::string(field, strnlen(field, kInsertChars));
}

// The first characters of a blank- or NUL-padded field, cut at its first
// blank or NUL.
std::string UpToBlank(const char* field, size_t width) {
  // The width is tested before the character, so a field with no blank or NUL is read just to its
  // end. A field that begins with a blank gives an empty string, which the evaluation takes as a
  // sign to try another field for the partner.
  size_t length = 0;
  while (length < width && field[length] != ' ' && field[length] != '\0') ++length;
  return std::string(field, length);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer results are cut at 255 characters. The longest insert built here is "0x", four digits
  // and two kept texts of 63 with a blank before each, 134 characters in all.
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// Numbers shown as the original 32-bit longs.
std::string Signed(uint32_t value) { return Format("%ld", static_cast<long>(static_cast<int32_t>(value))); }
// The same bits can read quite differently: 0xFFFFFFFF gives 4294967295 here and -1 through
// Signed, so a row must choose the form that suits its number.
std::string Unsigned(uint32_t value) { return Format("%lu", static_cast<unsigned long>(value)); }

// A working copy, so that the evaluation can blank or replace the message it shows without
// touching the status. Left at its defaults it stands for code 0, which is what is evaluated when
// there is neither a status nor a CSCtrl.
struct KeptMessage {
  uint32_t code = 0;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  std::string t1, t2, t3;
};

// What a row of the code table puts into an insert.
enum class Insert {
  Empty,
  Channel,        // the default insert: the channel name
  Partner,        // the default insert: the partner
  T1,
  T1First20,
  T2,
  T2First20,
  N1Signed,
  N2Signed,
  N1Unsigned,
  N2Unsigned,
  SocketOfN1,     // the socket error name of N1
  SocketOfN2,
  T3SpaceT2,      // "%s %s" of T3 and T2
  T3ParenT1,      // "%s(%s)" of T3 and T1
  N2HexT2T3,      // "0x%4.4hx %s %s" of N2's low 16 bits, T2 and T3
  N1N2Unsigned,   // "%lu %lu" of N1 and N2
};

// Leave keeps the verdict at its starting value of 1, Clear makes it 0, and Socket takes it from
// the socket error number that the row shows as insert 1.
enum class Retry { Leave, Clear, Socket };
// The error flag starts at 1, so a row can only take it away; a channel that is not running gets
// it back at the end of the evaluation.
enum class Flag { Leave, Clear };

// The message and action of a row; kState stands for the state's own.
constexpr uint32_t kState = 0;

// One rule for one or more codes that are shown alike. The code list is only a view of its
// elements, so a copied row still depends on the original's storage.
struct CodeRow {
  std::initializer_list<uint32_t> codes;
  uint32_t message;
  uint32_t action;
  Retry retry;
  Flag flag;
  Insert insert1;
  Insert insert2;
};

// Codes whose kept message never takes the remote rule.
bool OutsideRemoteRule(uint32_t code) {
  // Code 0 and these two codes report the channel's state rather than a failure, so their rows
  // keep the state's message even if an old third text begins with "rfpERR".
  return code == 0 || code == 0x00009545 || code == 0x10009528;
}

using I = Insert;
using R = Retry;
using F = Flag;

// The first row that names a code wins, so a code should stand in one row only. For example,
// 0x20009526 with N1 12 and N2 15 gives kMsgSequence, kActAdmin, verdict 0, error flag 1 and the
// inserts "12" and "15".
const CodeRow kCodeTable[] = {
    {{0}, kState, kState, R::Leave, F::Clear, I::Channel, I::Partner},
    {{0x00009545, 0x10009528}, kState, kState, R::Clear, F::Clear, I::Empty, I::Empty},
    {{0x00009001, 0x20009229}, kState, kState, R::Clear, F::Clear, I::Empty, I::Empty},
    {{0x00009002}, kState, kState, R::Leave, F::Clear, I::Channel, I::Partner},
    {{0x10009544}, kState, kState, R::Leave, F::Clear, I::Empty, I::Empty},
    {{0x00009234}, kMsgNormal, kActNone, R::Clear, F::Clear, I::Empty, I::Empty},
    {{0x20009181, 0x20009182, 0x20009184, 0x20009189, 0x20009196, 0x20009197}, kMsgUserExit,
     kActAdmin, R::Clear, F::Leave, I::Channel, I::T1},
    {{0x20009190}, kMsgUserExit, kActAdmin, R::Clear, F::Leave, I::T2First20, I::T1},
    {{0x20009535, 0x20009536}, kMsgUserExit, kActAdmin, R::Clear, F::Leave, I::T1First20, I::T2},
    {{0x20009552}, kMsgUserExit, kActAdmin, R::Clear, F::Leave, I::T1First20, I::Partner},
    {{0x20009541}, kMsgCcsid, kActAdmin, R::Clear, F::Leave, I::Channel, I::Partner},
    {{0x20009526}, kMsgSequence, kActAdmin, R::Clear, F::Leave, I::N1Signed, I::N2Signed},
    {{0x20009502}, kMsgConfig, kActAdmin, R::Clear, F::Leave, I::T1First20, I::Partner},
    {{0x20009505}, kMsgConfig, kActAdmin, R::Clear, F::Leave, I::N1Signed, I::N2Signed},
    {{0x20009519, 0x20009531, 0x20009551}, kMsgConfig, kActAdmin, R::Clear, F::Leave,
     I::T1First20, I::T2},
    {{0x20009534}, kMsgConfig, kActAdmin, R::Leave, F::Leave, I::T1First20, I::Partner},
    {{0x20009549}, kMsgConfig, kActAdmin, R::Leave, F::Leave, I::Channel, I::T1},
    {{0x20009565}, kMsgConfig, kActAdmin, R::Clear, F::Leave, I::Channel, I::T2},
    {{0x20009573}, kMsgConfig, kActAdmin, R::Leave, F::Leave, I::Channel, I::N1Signed},
    {{0x20009508, 0x20009510, 0x20009511, 0x20009530, 0x20009532}, kMsgQMgr, kActReboot, R::Leave,
     F::Leave, I::N1Signed, I::T2},
    {{0x20009509}, kMsgQMgr, kActReboot, R::Leave, F::Leave, I::N1Signed, I::T3SpaceT2},
    {{0x20009201, 0x20009202, 0x20009206, 0x20009208, 0x20009213}, kMsgTcpip, kActReboot,
     R::Socket, F::Leave, I::SocketOfN1, I::T1},
    {{0x20009203}, kMsgTcpip, kActReboot, R::Socket, F::Leave, I::SocketOfN1, I::T3ParenT1},
    {{0x20009212}, kMsgTcpip, kActReboot, R::Socket, F::Leave, I::SocketOfN1, I::Partner},
    {{0x20009218}, kMsgTcpip, kActReboot, R::Socket, F::Leave, I::SocketOfN2, I::N1Signed},
    {{0x20009219}, kMsgTcpip, kActReboot, R::Socket, F::Leave, I::SocketOfN1, I::N2Signed},
    {{0x10009533, 0x20009211, 0x20009217, 0x20009228}, kMsgSystem, kActReboot, R::Leave, F::Leave,
     I::Channel, I::Partner},
    {{0x20009214, 0x20009220, 0x20009221, 0x20009223, 0x20009556, 0x20809700, 0x20809906},
     kMsgSystem, kActReboot, R::Clear, F::Leave, I::Channel, I::Partner},
    {{0x20009230}, kMsgSystem, kActReboot, R::Leave, F::Leave, I::T1, I::N2HexT2T3},
    {{0x20009504}, kMsgSystem, kActReboot, R::Leave, F::Leave, I::T1First20, I::N1N2Unsigned},
    {{0x20009507}, kMsgSystem, kActReboot, R::Clear, F::Leave, I::T1First20, I::T2},
    {{0x20009516, 0x20009517, 0x20009518, 0x20009555}, kMsgSystem, kActReboot, R::Clear, F::Leave,
     I::T1, I::Partner},
    {{0x20009540}, kMsgSystem, kActReboot, R::Leave, F::Leave, I::Channel, I::T1},
    {{0x20009557}, kMsgSystem, kActReboot, R::Leave, F::Leave, I::N1Unsigned, I::N2Unsigned},
    {{0x20009572}, kMsgSystem, kActReboot, R::Leave, F::Leave, I::T1First20, I::Partner},
    {{0x20809903}, kMsgSystem, kActReboot, R::Leave, F::Leave, I::T1, I::N1Unsigned},
    {{0x20009207}, kMsgRemote, kActRetry, R::Leave, F::Leave, I::Channel, I::T1},
    {{0x20009503}, kMsgRemote, kActRetry, R::Clear, F::Leave, I::T1First20, I::Partner},
    {{0x20009506, 0x20009524, 0x20009525, 0x20009558}, kMsgRemote, kActRetry, R::Leave, F::Leave,
     I::Channel, I::Partner},
    {{0x20009520, 0x20009527, 0x20009547}, kMsgRemote, kActRetry, R::Clear, F::Leave, I::Channel,
     I::Partner},
    {{0x20009523}, kMsgRemote, kActRetry, R::Leave, F::Leave, I::N1Signed, I::N2Signed},
    {{0x10009222, 0x10009515, 0x10009542, 0x10009548, 0x10809902, 0x10809904, 0x10809905,
      0x20009513, 0x20009522, 0x20009543, 0x20009546, 0x20809901},
     kMsgUnknown, kActReboot, R::Leave, F::Leave, I::Channel, I::Partner},
    {{0x20009235, 0x20009236, 0x20009237, 0x20009238, 0x20009512, 0x20009521, 0x20009529,
      0x20009538, 0x20009539, 0x20009553, 0x20009554, 0x20009559, 0x20009574, 0x20809801},
     kMsgUnknown, kActReboot, R::Clear, F::Leave, I::Channel, I::Partner},
    {{0x20009514, 0x20009550, 0x20009999}, kMsgUnknown, kActReboot, R::Leave, F::Leave,
     I::T1First20, I::Partner},
    {{0x20009209}, kMsgConnectionClosed, kActRetry, R::Leave, F::Leave, I::Channel, I::T1},
};

// Every code the table does not name.
const CodeRow kOtherCodes = {{}, kMsgUnknown, kActReboot, R::Leave, F::Leave, I::Channel,
                             I::Partner};

// Null rather than kOtherCodes for an unlisted code, because the caller applies the remote rule to
// listed codes alone.
const CodeRow* FindRow(uint32_t code) {
  for (const CodeRow& row : kCodeTable) {
    if (std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end()) return &row;
  }
  return nullptr;
}

// Starts as an error that is worth retrying, with a normal state message and no action. Rows and
// later checks mostly lower these values, so a step that does nothing leaves the optimistic
// verdict standing.
struct Evaluation {
  KeptMessage kept;
  std::string channel;   // default insert
  std::string partner;   // default insert
  uint32_t error_flag = 1;
  uint32_t message = kMsgNormal;
  uint32_t action = kActNone;
  uint32_t worth_retry = 1;
  uint32_t state_message = kMsgNormal;
  uint32_t state_action = kActNone;
  std::string code_text;
  std::string insert1;
  std::string insert2;
};

// The verdict is 1 for an error worth retrying and 0 otherwise. The buffer has exactly the room
// rriGetWsaErrorName assumes, since that function is not told its size.
std::string SocketName(uint32_t number, uint32_t* verdict) {
  char text[kSocketNameRoom];
  *verdict = rriGetWsaErrorName(text, number);
  return text;
}

std::string First20(const std::string& text) { return text.substr(0, 20); }

// Only builds text. The socket cases drop their verdict here because ApplyRow asks for it
// separately, and the results may be longer than an insert allows until ApplyRow cuts them.
std::string InsertText(Insert insert, const Evaluation& e) {
  const KeptMessage& k = e.kept;
  uint32_t unused = 0;
  switch (insert) {
    case I::Empty: return "";
    case I::Channel: return e.channel;
    case I::Partner: return e.partner;
    case I::T1: return k.t1;
    case I::T1First20: return First20(k.t1);
    case I::T2: return k.t2;
    case I::T2First20: return First20(k.t2);
    case I::N1Signed: return Signed(k.n1);
    case I::N2Signed: return Signed(k.n2);
    case I::N1Unsigned: return Unsigned(k.n1);
    case I::N2Unsigned: return Unsigned(k.n2);
    case I::SocketOfN1: return SocketName(k.n1, &unused);
    case I::SocketOfN2: return SocketName(k.n2, &unused);
    case I::T3SpaceT2: return k.t3 + " " + k.t2;
    case I::T3ParenT1: return k.t3 + "(" + k.t1 + ")";
    case I::N2HexT2T3:
      // The high half of N2 is dropped: 0x00012005 is shown as "0x2005".
      return Format("0x%4.4hx %s %s", static_cast<unsigned short>(k.n2 & 0xFFFF), k.t2.c_str(),
                    k.t3.c_str());
    case I::N1N2Unsigned:
      return Unsigned(k.n1) + " " + Unsigned(k.n2);
  }
  // Reached only by a value outside the enumeration; a new enumerator without a case would end up
  // here as an empty insert.
  return "";
}

void ApplyRow(const CodeRow& row, bool remote_rule, Evaluation* e) {
  e->message = row.message == kState ? e->state_message : row.message;
  e->action = row.action == kState ? e->state_action : row.action;
  // Replaces only the message and the action. The row's verdict, flag and inserts still apply, so
  // a remote failure whose row has R::Clear advises a retry yet returns 0.
  if (remote_rule) {
    e->message = kMsgRemote;
    e->action = kActRetry;
  }
  if (row.retry == R::Clear) e->worth_retry = 0;
  if (row.retry == R::Socket) {
    // The number judged must be the one shown as insert 1: N2 for rows with SocketOfN2, N1 for the
    // rest.
    SocketName(row.insert1 == I::SocketOfN2 ? e->kept.n2 : e->kept.n1, &e->worth_retry);
  }
  if (row.flag == F::Clear) e->error_flag = 0;
  // A joined insert can reach 127 characters, two kept texts of 63 and a blank, and is cut here to
  // the 63 that fit.
  e->insert1 = InsertText(row.insert1, *e).substr(0, kInsertChars);
  e->insert2 = InsertText(row.insert2, *e).substr(0, kInsertChars);
}

// Relies on Running having been corrected already. A stop request outranks the state of a running
// channel: BINDING with StopRequested set gives kMsgStopping. READY and STARTED take the default.
// A channel that is not running never gives kMsgRetrying, even when its State is RETRY.
uint32_t StateMessage(const rrxChannelStatus& status) {
  if (status.Running == 0) {
    return status.State == rrxCS_DISABLED ? kMsgDisabled : kMsgNotRunning;
  }
  if (status.State == rrxCS_DISABLED || status.StopRequested != 0) return kMsgStopping;
  switch (status.State) {
    case rrxCS_STOPPED: return kMsgNotRunning;
    case rrxCS_BINDING: return kMsgBinding;
    case rrxCS_CLOSING: return kMsgStopping;
    case rrxCS_RETRY: return kMsgRetrying;
    case rrxCS_REQUESTING: return kMsgRequesting;
    case rrxCS_STARTING: return kMsgStarting;
    case rrxCS_PAUSED: return kMsgPaused;
    default: return kMsgNormal;
  }
}

// A sender, or a server that has a partner address and was not started by
// its partner, retries by itself.
bool RetriesByItself(const rrxChannelStatus& status) {
  // For a server all three conditions must hold; one with a blank ConnectionName, or with a
  // StartKind of 2, has its verdict cleared by the caller and goes to STOPPED once it no longer
  // runs.
  uint32_t type = status.Def.Def.ChannelType;
  if (type == rrxCT_SENDER) return true;
  char first = status.Def.Def.ConnectionName[0];
  return type == rrxCT_SERVER && first != ' ' && first != '\0' && status.StartKind != 2;
}

// ---- Trace names -------------------------------------------------------------------

std::string StateName(uint8_t state) {
  // Indexed by the state's number, so the order must follow the values of the rrxCS_ constants; a
  // new state inserted in the middle would shift the names after it.
  static const char* const kNames[] = {
      "rrxCS_STOPPED",    "rrxCS_BINDING",  "rrxCS_READY",  "rrxCS_CLOSING",
      "rrxCS_RETRY",      "rrxCS_DISABLED", "rrxCS_REQUESTING", "rrxCS_STARTING",
      "rrxCS_PAUSED",     "rrxCS_STARTED"};
  if (state < std::size(kNames)) return kNames[state];
  // Lies outside the array's range and so needs its own test; other unknown values are traced as
  // numbers.
  if (state == rrxCS_NO_STATUS) return "rrxCS_NO_STATUS";
  return Format("%hu", static_cast<unsigned short>(state));
}

std::string IdName(uint32_t id) {
  switch (id) {
    case kMsgNormal: return "TEXT_CHERR_NORMAL";
    case kMsgUserExit: return "TEXT_CHERR_USEREXIT";
    case kMsgCcsid: return "TEXT_CHERR_CCSID";
    case kMsgSequence: return "TEXT_CHERR_MSGSEQ";
    case kMsgConfig: return "TEXT_CHERR_CONFIG";
    case kMsgQMgr: return "TEXT_CHERR_QMGR";
    case kMsgTcpip: return "TEXT_CHERR_TCPIP";
    case kMsgSystem: return "TEXT_CHERR_SYSTEM";
    case kMsgRemote: return "TEXT_CHERR_REMOTE";
    case kMsgUnknown: return "TEXT_CHERR_UNKNOWN";
    case kActNone: return "TEXT_CHACT_NOACTION";
    case kActAdmin: return "TEXT_CHACT_ADMIN";
    case kActReboot: return "TEXT_CHACT_REBOOT";
    case kActRetry: return "TEXT_CHACT_RETRY";
    // The state messages from kMsgNotRunning to kMsgPaused have no name here and are traced as
    // numbers, 1010 for instance.
    default: return Format("%hu", static_cast<unsigned short>(id));
  }
}

void CopyOut(char* out, size_t room, const std::string& text) {
  if (out == nullptr) return;
  // The room must be at least 1, as 0 would wrap to a huge length. A text that is too long is cut
  // and still terminated, and the bytes behind the terminator stay as they were.
  size_t length = std::min(text.size(), room - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace

extern "C" {

// Returns 1 when a retry may help and 0 when it cannot or when the number is unknown. `text` may
// be null for a caller that wants just the verdict; otherwise it needs 19 bytes.
YK_EXPORT uint32_t rriGetWsaErrorName(char* text, uint32_t number) {
  for (const SocketError& error : kSocketErrors) {
    if (error.number == number) {
      CopyOut(text, kSocketNameRoom, error.name);
      return SocketErrorIsFinal(number) ? 0 : 1;
    }
  }
  // For example, 12345 becomes "0x00003039", ten characters, and returns 0.
  CopyOut(text, kSocketNameRoom, Format("0x%8.8lX", static_cast<unsigned long>(number)));
  return 0;
}

// Returns 1 when a retry is worthwhile and 0 when not. Each output pointer may be null; where
// given, `code_text` needs 11 bytes and each insert 64. With a null `status` the listener's last
// message is evaluated, and the checks on type, retries and state do not apply.
YK_EXPORT uint32_t rrxGetChanErrStat(rrxChannelStatus* status, uint32_t* error_flag,
                                     uint32_t* message_id, uint32_t* action_id, char* code_text,
                                     char* insert1, char* insert2) {
  TracedOperation traced(kComponentRemote, kFunctionGetChanErrStat, __FILE__);
  Evaluation e;
  if (status != nullptr) {
    // Copied before the corrections below, so a later change to LastCode has to be made in both
    // places to be seen in this evaluation.
    e.kept = {status->LastCode, status->LastInsert1, status->LastInsert2,
              KeptText(status->LastText1), KeptText(status->LastText2),
              KeptText(status->LastText3)};
    e.channel = UpToBlank(status->Def.Def.ChannelName, 20);
    e.partner = UpToBlank(status->Def.Def.ShortConnectionName, 20);
    // Without a connection name the partner is shown by the queue manager name of the definition.
    if (e.partner.empty()) e.partner = UpToBlank(status->Def.Def.QMgrName, 48);

    // A non-zero answer means that the process is gone. This comes before StateMessage and the
    // retry decision, both of which depend on Running.
    if (status->Running != 0 && xcsCheckProcess(status->Sync.ProcessId) != 0) {
      status->Running = 0;
      status->Sync.ProcessId = 0;
      // Only a code that tells of no failure is replaced. An error the channel recorded before it
      // ended is kept, since it says more than the bare fact that the process has gone.
      if (status->LastCode == 0 || status->LastCode == rrcI_CHANNEL_START) {
        status->LastCode = rrcE_ABNORMAL_CHANNEL_END;
        e.kept.code = rrcE_ABNORMAL_CHANNEL_END;
        // Fills the working copy alone, so that an insert drawn from text 1 has the channel's
        // name; LastText1 in the status stays empty.
        if (e.kept.t1.empty()) e.kept.t1 = e.channel;
      }
    }
    // Taken now, while State still holds what the channel left there; further down it may be
    // overwritten with RETRY or STOPPED.
    e.state_message = StateMessage(*status);
    // A disabled channel at rest is shown as disabled and not by its last failure: code 0 selects
    // the row with the state's own message and the channel and partner as inserts. LastCode in the
    // status keeps the old code.
    if (status->Running == 0 && status->State == rrxCS_DISABLED) {
      e.kept.code = e.kept.n1 = e.kept.n2 = 0;
    }
  } else if (CSCtrl != nullptr) {
    e.kept = {CSCtrl->ListenerMsgCode, CSCtrl->ListenerMsgInsert1, CSCtrl->ListenerMsgInsert2,
              KeptText(CSCtrl->ListenerMsgText1), KeptText(CSCtrl->ListenerMsgText2),
              KeptText(CSCtrl->ListenerMsgText3)};
  }

  e.code_text = Format("0x%8.8lx", static_cast<unsigned long>(e.kept.code));
  // Code 0x20009502 with a third text that begins with "rfpERR" shows kMsgRemote and kActRetry in
  // place of kMsgConfig and kActAdmin. A third text shorter than the prefix simply does not match.
  const CodeRow* row = FindRow(e.kept.code);
  bool remote_rule = row != nullptr && !OutsideRemoteRule(e.kept.code) &&
                     e.kept.t3.compare(0, 6, "rfpERR") == 0;
  ApplyRow(row != nullptr ? *row : kOtherCodes, remote_rule, &e);

  if (status != nullptr) {
    // Read after the correction above, so a channel whose process was just found gone counts as
    // not running from here on.
    bool running = status->Running != 0;
    if (status->State == rrxCS_DISABLED) {
      // DISABLED is the one state that is never rewritten here, whether or not the channel runs;
      // otherwise an evaluation alone would make a disabled channel eligible for retries.
      e.worth_retry = 0;
      TraceLine("rrxCS_DISABLED; No retries");
    } else if (RetriesByItself(*status) &&
               (status->Sync.ShortRetriesLeft != 0 || status->Sync.LongRetriesLeft != 0) &&
               e.worth_retry == 1) {
      // While the channel runs, its program's State is left alone and only the verdict is
      // returned. One retry left of either kind is enough to reach this branch.
      if (!running) {
        TraceLine("Setting rrxCS_RETRY status");
        status->State = rrxCS_RETRY;
      }
    } else {
      // Overrides a verdict of 1 from the row: a receiver, or a sender with both retry counts at
      // 0, is not retried even after an error that would allow it.
      e.worth_retry = 0;
      if (!running) {
        TraceLine("Setting rrxCS_STOPPED status");
        status->State = rrxCS_STOPPED;
      }
    }
    // Sets the flag again even if the row cleared it, so a stopped channel with code 0 is still
    // flagged.
    if (!running) e.error_flag = 1;
  }

  // Tested once so that the names and strings below are not built when the trace is off.
  if (TraceOn()) {
    if (status != nullptr) {
      TraceLine("Channel status %s Running %hu StopRequested %hu FailedActive %hu",
                StateName(status->State).c_str(), static_cast<unsigned short>(status->Running),
                static_cast<unsigned short>(status->StopRequested),
                static_cast<unsigned short>(status->NotActivated));
      TraceLine("ShortRetries %lu interval %lu LongRetries %lu interval %lu",
                static_cast<unsigned long>(status->Sync.ShortRetriesLeft),
                static_cast<unsigned long>(status->Def.Def.ShortRetryInterval),
                static_cast<unsigned long>(status->Sync.LongRetriesLeft),
                static_cast<unsigned long>(status->Def.Def.LongRetryInterval));
      TraceLine("Channel <%s>", e.channel.c_str());
    }
    TraceLine("WorthRetry %lu error %lu idMsgNo %s idActNo %s",
              static_cast<unsigned long>(e.worth_retry), static_cast<unsigned long>(e.error_flag),
              IdName(e.message).c_str(), IdName(e.action).c_str());
    TraceLine("Code <%s> text1 <%s> text2 <%s>", e.code_text.c_str(), e.insert1.c_str(),
              e.insert2.c_str());
  }

  // Written at the very end, when flag and verdict have passed through all the steps that can
  // change them.
  if (error_flag != nullptr) *error_flag = e.error_flag;
  if (message_id != nullptr) *message_id = e.message;
  if (action_id != nullptr) *action_id = e.action;
  CopyOut(code_text, kCodeTextRoom, e.code_text);
  CopyOut(insert1, kInsertRoom, e.insert1);
  CopyOut(insert2, kInsertRoom, e.insert2);
  return traced.Return(e.worth_retry);
}

}  // extern "C"
