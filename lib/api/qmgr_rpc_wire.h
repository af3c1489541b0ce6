// The wire form of the queue manager's RPC interface: the 23 procedures that
// the application library (client) calls and the daemon (server) answers
// over the platform's local RPC (lib/os/rpc.h) at the endpoint
// "YarkonService".
//
// Every request and reply is one packed record defined here, optionally
// followed by counted arrays (the attribute arrays of inquire, set and the
// administration calls). Nothing else travels: message data goes through the
// calling thread's message-data section (ykshmem), named by its slot number,
// and the connection is the RPC session itself, so no connection id is ever
// read from a request. Integers are little-endian, read in place.
//
// Decoding never trusts a count: every array length is checked against the
// bytes actually received before anything is allocated or copied, a negative
// count never sizes an array, and a request or reply whose length does not
// match its procedure exactly is refused.
//
// Status of an RPC reply: kWireOk when the server decoded the request and ran
// the procedure; kWireSectionNeeded when a put or get named the caller's
// slot, the daemon must map its section again and no descriptor came with
// the call (the procedure did not run: the client calls again with the
// section's descriptor); any other value means the server refused the
// request as malformed (the client treats it like a broken connection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "yk/ykobjects.h"
#include "yk/ykqi.h"

namespace yk::qmgr_rpc {

inline constexpr char kEndpoint[] = "YarkonService";

enum Procedure : uint32_t {
  kYKBACK = 0,
  kYKCLOSE = 1,
  kYKCMIT = 2,
  kYKCONN = 3,
  kYKDISC = 4,
  kYKGET = 5,
  kYKINQ = 6,
  kYKOPEN = 7,
  kYKPUT = 8,
  kYKPUT1 = 9,
  kYKSET = 10,
  kCheckConnection = 11,
  kSPIInq1 = 12,
  kSPISet1 = 13,
  kSPIDefine = 14,
  kSPIDelete = 15,
  kSPIPurge = 16,
  kSPIPerf1 = 17,
  kCreateQM = 18,
  kRemoveQM = 19,
  kStartQM = 20,
  kStopQM = 21,
  kSPIAdoptUser = 22,
  kProcedureCount = 23,
};

inline constexpr int32_t kWireOk = 0;
inline constexpr int32_t kWireMalformed = 1;
inline constexpr int32_t kWireUnknownProcedure = 2;
inline constexpr int32_t kWireSectionNeeded = 3;

// Presence bits of AttrCounts::present: an array that the caller passed as a
// null pointer travels as absent, so the kernel sees the null it checks for.
inline constexpr uint32_t kSelectorsPresent = 0x1;
inline constexpr uint32_t kIntegersPresent = 0x2;
inline constexpr uint32_t kCharactersPresent = 0x4;
inline constexpr uint32_t kErrorsPresent = 0x8;  // the attribute-error out array

#pragma pack(push, 1)

struct Codes {
  int32_t compCode;  // 0
  int32_t reason;    // 4
};
static_assert(sizeof(Codes) == 8);

// The longest character attribute of a queue or the queue manager: an
// inquire or set uses at most this many characters, and one integer, per
// selector (the kernel's attribute tables are checked against it).
inline constexpr int32_t kLongestCharAttribute = 64;

// Counts of the attribute arrays; the arrays follow the fixed part of the
// request in this order: selectors[selectorCount] (int32), integers[intCount]
// (int32), characters[charLength] (bytes), each only when present and its
// count is above 0.
struct AttrCounts {
  int32_t selectorCount;  //  0
  int32_t intCount;       //  4
  int32_t charLength;     //  8
  uint32_t present;       // 12 k*Present bits
};
static_assert(sizeof(AttrCounts) == 16);

// 1 YKCLOSE
struct CloseRequest { int32_t hobj; int32_t options; };
struct CloseReply { int32_t hobj; Codes codes; };
static_assert(sizeof(CloseRequest) == 8 && sizeof(CloseReply) == 12);

// 3 YKCONN (the RPC session becomes the connection)
struct ConnRequest { ConnectInfo info; char qmgrName[48]; };
struct ConnReply { int32_t connected; Codes codes; };  // connected: 1 when the session now holds a connection
static_assert(sizeof(ConnRequest) == 92 && sizeof(ConnReply) == 12);

// The user id of a connection from a user's name: its first 12 characters,
// NUL-padded; "WINDOWS" when the name is missing, empty or longer than 19
// characters. The library fills it from the user it runs as; the daemon
// replaces it by the user of the peer credentials.
inline void SetConnectUserId(ConnectInfo& info, const char* name) {
  const char* id = (name != nullptr && *name != '\0' && std::strlen(name) < 20) ? name : "WINDOWS";
  const size_t length = strnlen(id, sizeof info.UserId);
  std::memset(info.UserId, 0, sizeof info.UserId);
  std::memcpy(info.UserId, id, length);
}

// 4 YKDISC
struct DiscReply { int32_t connected; Codes codes; };  // connected: 0 once the connection is gone
static_assert(sizeof(DiscReply) == 12);

// 5 YKGET
struct GetRequest { int32_t hobj; YKMD md; YKGMO gmo; int32_t bufferLength; uint32_t slot; };
struct GetReply { YKMD md; YKGMO gmo; int32_t dataLength; Codes codes; };
static_assert(sizeof(GetRequest) == 408 && sizeof(GetReply) == 408);

// 6 YKINQ: request InqRequest + arrays; reply Codes + integers + characters
// (as present and counted in the request).
struct InqRequest { int32_t hobj; AttrCounts counts; };
static_assert(sizeof(InqRequest) == 20);

// 7 YKOPEN
struct OpenRequest { YKOD od; int32_t options; };
struct OpenReply { YKOD od; int32_t hobj; Codes codes; };
static_assert(sizeof(OpenRequest) == 172 && sizeof(OpenReply) == 180);

// 8 YKPUT, 9 YKPUT1
struct PutRequest { int32_t hobj; YKMD md; YKPMO pmo; int32_t dataLength; uint32_t slot; };
struct Put1Request { YKOD od; YKMD md; YKPMO pmo; int32_t dataLength; uint32_t slot; };
struct PutReply { YKMD md; YKPMO pmo; Codes codes; };
static_assert(sizeof(PutRequest) == 464 && sizeof(Put1Request) == 628 && sizeof(PutReply) == 460);

// 10 YKSET: request SetRequest + arrays; reply Codes.
struct SetRequest { int32_t hobj; AttrCounts counts; };
static_assert(sizeof(SetRequest) == 20);

// 12 spiSPIInq1: request + arrays; reply as YKINQ.
struct SpiInq1Request { LpiObjectSelector selector; AttrCounts counts; };
static_assert(sizeof(SpiInq1Request) == 88);

// 13 spiSPISet1, 14 spiSPIDefine: request + arrays; reply Codes followed by
// the attribute errors (selectorCount int32) when kErrorsPresent.
struct SpiSet1Request { LpiObjectSelector selector; int32_t force; AttrCounts counts; };
struct SpiDefineRequest {
  int32_t replace;
  LpiObjectSelector selector;
  char likeName[48];
  AttrCounts counts;
};
static_assert(sizeof(SpiSet1Request) == 92 && sizeof(SpiDefineRequest) == 140);

// 15 spiSPIDelete, 16 spiSPIPurge, 17 spiSPIPerf1
struct SpiDeleteRequest { LpiObjectSelector selector; int32_t purge; };
struct SpiPurgeRequest { LpiObjectSelector selector; };
struct SpiPerf1Request { LpiObjectSelector selector; LpiPerfRecord perf; };
struct SpiPerf1Reply { LpiPerfRecord perf; Codes codes; };
static_assert(sizeof(SpiDeleteRequest) == 76 && sizeof(SpiPurgeRequest) == 72);
static_assert(sizeof(SpiPerf1Request) == 96 && sizeof(SpiPerf1Reply) == 32);

// 18 spiCreateQM .. 21 spiStopQM (no connection needed)
struct CreateQMRequest {
  char name[48];
  char description[64];
  int32_t triggerInterval;
  char deadLetterQName[48];
  char xmitQName[48];
  int32_t maxHandles;
  int32_t maxUncommitted;
};
struct QMNameRequest { char name[48]; };
struct StopQMRequest { char name[48]; int32_t value; };
static_assert(sizeof(CreateQMRequest) == 220 && sizeof(QMNameRequest) == 48 &&
              sizeof(StopQMRequest) == 52);

// 22 spiSPIAdoptUser
struct AdoptUserRequest {
  int32_t value1;
  char text12[12];
  char text28[28];
  int32_t value2;
  char text32[32];
};
static_assert(sizeof(AdoptUserRequest) == 80);

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Byte helpers
// ---------------------------------------------------------------------------

// Appends records and arrays to a message. The vector is reused by callers,
// so appending allocates only when it grows.
class WireWriter {
 public:
  explicit WireWriter(std::vector<std::byte>& out) : out_(out) {}
  template <typename T>
  void Put(const T& record) { PutBytes(&record, sizeof(T)); }
  void PutBytes(const void* data, size_t length) {
    if (length == 0) return;
    // Copied straight in: a resize would first zero what is then overwritten.
    const auto* bytes = static_cast<const std::byte*>(data);
    out_.insert(out_.end(), bytes, bytes + length);
  }

 private:
  std::vector<std::byte>& out_;
};

// Reads records and arrays from a received message, never past its end.
class WireReader {
 public:
  explicit WireReader(std::span<const std::byte> in) : in_(in) {}
  template <typename T>
  bool Get(T* record) { return GetBytes(record, sizeof(T)); }
  bool GetBytes(void* data, size_t length) {
    if (length > remaining()) return false;
    if (length != 0) std::memcpy(data, in_.data() + at_, length);
    at_ += length;
    return true;
  }
  size_t remaining() const { return in_.size() - at_; }
  bool AtEnd() const { return at_ == in_.size(); }

 private:
  std::span<const std::byte> in_;
  size_t at_ = 0;
};

// Reads a message that is exactly one record: false, `record` untouched,
// when the message has any other length.
template <typename T>
bool GetExact(std::span<const std::byte> in, T* record) {
  if (in.size() != sizeof(T)) return false;
  std::memcpy(record, in.data(), sizeof(T));
  return true;
}

// ---------------------------------------------------------------------------
// Attribute arrays
// ---------------------------------------------------------------------------

// The arrays of one inquire, set or administration call as the caller holds
// them (client side) or as the server rebuilt them (server side). A null
// pointer is an absent array.
struct AttrArrays {
  int32_t selectorCount = 0;
  const int32_t* selectors = nullptr;
  int32_t intCount = 0;
  int32_t* integers = nullptr;
  int32_t charLength = 0;
  char* characters = nullptr;
  int32_t* errors = nullptr;  // attribute errors, one per selector (out)
};

// Elements that travel for an array of `count` that is present: none for a
// count of 0 or below.
inline size_t ElementsFor(bool present, int32_t count) {
  return present && count > 0 ? static_cast<size_t>(count) : 0;
}

// Client side: the counts and presence bits for `arrays`.
AttrCounts CountsOf(const AttrArrays& arrays, bool with_errors);

// Client side: appends the arrays that travel in a request: every present
// array with a count above 0. The integers and characters of an inquire
// travel too (they are in/out), so that what the kernel leaves untouched
// comes back unchanged.
void PutAttrArrays(WireWriter& writer, const AttrCounts& counts, const AttrArrays& arrays);

// Server side: the arrays of a request, copied into storage the server
// owns (aligned and writable). Empty vectors for absent arrays.
struct ReceivedAttrArrays {
  AttrCounts counts{};
  std::vector<int32_t> selectors;
  std::vector<int32_t> integers;
  std::vector<char> characters;
  std::vector<int32_t> errors;
  // What a present array of count 0 points to: this call's own, since the
  // kernel may write through any pointer it is given and call threads run
  // at once.
  int32_t empty_integers[1] = {};
  char empty_characters[1] = {};

  // The view the kernel is called with: pointers null for absent arrays.
  // Valid while this object lives and its vectors are not resized.
  AttrArrays View();
};

// Server side: reads the arrays announced by `counts`; false when the bytes
// left in `reader` are not exactly those arrays. The error array is sized by
// the selector count when kErrorsPresent is set.
bool GetAttrArrays(WireReader& reader, const AttrCounts& counts, ReceivedAttrArrays* out);

// Server side: appends the arrays that go back: integers and characters
// (inquire) and/or the attribute errors (set and define).
void PutAttrOutputs(WireWriter& writer, const ReceivedAttrArrays& arrays, bool integers_and_characters,
                    bool errors);

// Client side: copies the returned arrays into the caller's storage; false
// when the reply does not hold exactly what `counts` announced.
bool GetAttrOutputs(WireReader& reader, const AttrCounts& counts, const AttrArrays& arrays,
                    bool integers_and_characters, bool errors);

}  // namespace yk::qmgr_rpc
