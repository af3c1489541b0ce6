// The channel exits of a running agent (exits.h): loading, the calls with
// their response checks, the chains and the end.
#include "lib/remote/exits.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lib/common/services/xcs_codes.h"
#include "lib/remote/distribution_lists.h"
#include "lib/remote/error_block.h"
#include "lib/remote/exits_internal.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace yk::mca::exits {
namespace {

enum : uint16_t {
  kFunctionInitExits = 48,
  kFunctionTermExits = 49,
  kFunctionCallSndExit = 52,
  kFunctionCallRcvExit = 53,
  kFunctionCallMsgExit = 54,
  kFunctionCallMsgRetryExit = 112,
};

// Widths of one name entry and one data entry. The session's name area, the records' ExitData
// copies and the lengths published in the status entry's definition all rest on them, so they must
// change together.
constexpr uint32_t kNameWidth = 128;
constexpr uint32_t kDataWidth = 32;
// Send and receive exits are always offered at least this much room.
constexpr uint32_t kLeastSegmentRoom = 4000;
// The exit ids indexed by kind. The order must match KindOf, which maps back, and the
// three-element arrays of names, data, counts and definition fields that the same index reaches.
constexpr int32_t kKindIds[3] = {rriEXIT_ID_MESSAGE, rriEXIT_ID_SEND, rriEXIT_ID_RECEIVE};

uint32_t Pool(const rrxWorkArea* work) { return static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0); }

// Reads a fixed-width field that may lack a NUL: strnlen stops at the width, then trailing blanks
// go. "AUDIT   " gives "AUDIT", and an all-blank field gives an empty text, which the callers take
// as "no exit".
std::string Trimmed(const char* field, size_t width) {
  std::string text(field, strnlen(field, width));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The three runs of names and data of the exit lists (message, send,
// receive; a name run then a data run for each), each entry padded to its
// width. Entries past the lists' end are not read.
struct ExitEntries {
  // Names and data of a kind belong together by position. The data run may be shorter than the
  // name run; InitExits then uses blanks for the missing entries.
  std::vector<std::string> names[3];
  std::vector<std::string> data[3];
};

// Even runs are names, odd runs data, and run / 2 is the kind. With A and B, each closed by an
// entry end, then a list end, then x with its entry end, names[0] becomes {A, B} and data[0]
// becomes {x}, so B later gets blank data. An entry is stored only when its entry end is met.
ExitEntries ParseLists(const uint8_t* lists, uint32_t length) {
  ExitEntries entries;
  uint32_t at = 0;
  for (int list = 0; list < 6 && at < length; ++list) {
    std::vector<std::string>& run = list % 2 == 0 ? entries.names[list / 2] : entries.data[list / 2];
    const uint32_t width = list % 2 == 0 ? kNameWidth : kDataWidth;
    std::string text;
    while (at < length && lists[at] != rrxExitListEnd) {
      // Padding to the full width matters because InitExits copies exactly that many bytes out of
      // each string. Characters beyond the width were already dropped, so the resize never cuts
      // anything.
      if (lists[at] == rrxExitEntryEnd) {
        text.resize(width, ' ');
        run.push_back(text);
        text.clear();
      } else if (text.size() < width) {
        text.push_back(static_cast<char>(lists[at]));
      }
      ++at;
    }
    ++at;  // past the list's end
  }
  return entries;
}

// The single exit fields of a definition as one-entry lists.
ExitEntries SingleFields(const rrxChannelDef& def) {
  ExitEntries entries;
  const char* names[3] = {def.MsgExit, def.SendExit, def.ReceiveExit};
  const char* data[3] = {def.MsgUserData, def.SendUserData, def.ReceiveUserData};
  for (int kind = 0; kind < 3; ++kind) {
    // A blank name adds neither a name nor its data, so the kind has no exits and its user data is
    // ignored.
    if (Trimmed(names[kind], kNameWidth).empty()) continue;
    // Built from the full width rather than up to a NUL, so that the later fixed-width copy stays
    // inside the string.
    entries.names[kind].emplace_back(names[kind], kNameWidth);
    entries.data[kind].emplace_back(data[kind], kDataWidth);
  }
  return entries;
}

// True when `function` lies in the library whose mark points at `marked`:
// a look-up by name also finds the functions of the libraries an exit
// library depends on (the C library's among them), which are no exits.
bool SameLibrary(const void* marked, const void* function) {
  // dladdr gives the base address of the object each pointer lies in; equal bases mean the same
  // loaded library. A null pointer or an address dladdr cannot place counts as a different
  // library.
  Dl_info library{};
  Dl_info found{};
  return marked != nullptr && function != nullptr && dladdr(marked, &library) != 0 && dladdr(function, &found) != 0 &&
         library.dli_fbase == found.dli_fbase;
}

// Every record of the block in calling order: the chained exits kind by
// kind, then the security and message-retry exits.
std::vector<rriExitRecord*> AllExits(ExitBlock* block) {
  // The pointers lead into the block's vector, so they hold only while its records are not
  // resized; InitExits sizes them once. Building the list can run out of memory: rriTermExits
  // catches that itself, InitExits leaves it to rriInitExits.
  std::vector<rriExitRecord*> order;
  for (rriExitRecord& record : block->records) order.push_back(&record);
  order.push_back(&block->security);
  order.push_back(&block->retry);
  return order;
}

}  // namespace

// The session must not be null. The result is null before InitExits has attached a block and after
// rriTermExits has removed it.
ExitBlock* BlockOf(const rriSession* session) { return static_cast<ExitBlock*>(session->ExitRecords); }

// ExitCounts holds exits that are loaded and not suppressed, so a kind whose last exit was
// suppressed answers false and its chain is skipped altogether.
bool HasExits(const rriSession* session, int kind) {
  return session != nullptr && session->ExitRecords != nullptr && session->ExitCounts[kind] != 0;
}

// The status entry's definition wins over the session's own copy. Exits receive this very object
// from Invoke, so SetDefinitionData must write to the same one for an exit to see its data there.
rrxOldChannelDef* DefinitionFor(rriSession* session) {
  return session->StatusEntry != nullptr ? &session->StatusEntry->Status.Def : &session->Definition;
}

// Everything not set here stays zero, the length limit of the initial and final calls included.
// The level is read at each call, so a level lowered by one exit's initialisation is what the next
// exit sees.
rriExitParms MakeParms(const rriSession* session, int32_t id, int32_t reason) {
  rriExitParms parms;
  std::memset(&parms, 0, sizeof parms);
  std::memcpy(parms.EyeCatcher, rriEXIT_EYE_CATCHER, 4);
  parms.Version = rriEXIT_VERSION;
  parms.ExitId = id;
  parms.ExitReason = reason;
  if (reason != rriEXIT_INIT && reason != rriEXIT_TERM) parms.MaxSegmentLength = static_cast<int32_t>(session->MaxSegment);
  std::memcpy(parms.PartnerName, session->PartnerQMgr, sizeof parms.PartnerName);
  parms.ProtocolLevel = session->NegotiatedLevel;
  parms.Capabilities = (session->SessionCapabilities & 0x01) != 0 ? 1 : 0;
  return parms;
}

// One call of an exit. The record carries what must last between calls: the user area is copied in
// and back out, and the exit's own buffer and its length are updated in place. ExitData is only
// copied in, so a change an exit makes to it is lost. The caller checks the responses and the data
// length afterwards.
void Invoke(rriSession* session, rriExitRecord* record, rriExitParms* parms, ExitCall* call) {
  std::memcpy(parms->ExitData, record->ExitData, sizeof parms->ExitData);
  std::memcpy(parms->ExitUserArea, record->ExitUserArea, sizeof parms->ExitUserArea);
  parms->ExitResponse = 0;
  parms->ExitResponse2 = 0;
  // The exit gets a copy of the buffer length. Whatever it writes there, call->agentBufferLength
  // keeps the real size for CheckData to compare with.
  int32_t offered = call->agentBufferLength;
  record->EntryPoint(parms, DefinitionFor(session), &call->dataLength, &offered, call->agentBuffer,
                     &record->ExitBufferLength, &record->ExitBuffer);
  std::memcpy(record->ExitUserArea, parms->ExitUserArea, sizeof record->ExitUserArea);
}

// Reports in two steps: the detailed code, if there is one, is shown at once through a block of
// its own, then the general rrcE_EXIT_FAILED is recorded for the agent. One block could not do
// both, as it keeps the first error and is cleared by showing it. The return value is
// rrcE_EXIT_FAILED even when the work area already holds another error.
uint32_t ExitFailed(rrxWorkArea* work, rriSession* session, const rriExitRecord& record, int32_t reason,
                    uint32_t code, uint32_t insert1, uint32_t insert2) {
  if (code != 0) {
    rrxErrorBlock shown;
    // The block must start as zeros: rrxError records only over code 0 or a warning, so leftover
    // bytes could suppress the message.
    std::memset(&shown, 0, sizeof shown);
    std::memcpy(shown.EyeCatcher, "RERR", 4);
    RecordError(&shown, code, insert1, insert2, record.Name);
    rrxReportError(Pool(work), &shown, kDisplay);
  }
  return RecordError(&work->Error, rrcE_EXIT_FAILED, static_cast<uint32_t>(record.ExitId),
                     static_cast<uint32_t>(reason), record.Name, ChannelName(session).c_str());
}

// The texts are the channel name and then the exit name, the reverse of the order ExitFailed uses
// for its record.
uint32_t TerminatedByExit(rrxWorkArea* work, rriSession* session, const rriExitRecord& record) {
  return RecordError(&work->Error, rrcE_TERMINATED_BY_EXIT, 0, 0, ChannelName(session).c_str(), record.Name);
}

uint32_t CheckResponse2(rrxWorkArea* work, rriSession* session, const rriExitRecord& record, int32_t reason,
                        int32_t response2) {
  // Starts at no flags, so for the reasons not listed, such as the initial call, a nonzero second
  // response is refused.
  int32_t allowed = 0;
  switch (reason) {
    case rriEXIT_MESSAGE: allowed = 0x1F; break;
    case rriEXIT_SEGMENT: allowed = 0x1C; break;
    case rriEXIT_SECURITY_MESSAGE:
    case rriEXIT_START_SECURITY:
    case rriEXIT_RETRY_PUT: allowed = rriEXIT2_USE_EXIT_BUFFER; break;
    default: break;
  }
  // Bits 0x01 and 0x02 exclude each other, and so do 0x08 and 0x10. A message exit answering 0x03
  // passes the mask 0x1F but fails here; a segment exit answering 0x01 already fails the mask
  // 0x1C.
  const bool contradictory = (response2 & 0x03) == 0x03 || (response2 & 0x18) == 0x18;
  if ((response2 & ~allowed) == 0 && !contradictory) return 0;
  return ExitFailed(work, session, record, reason, rrcE_EXIT_BAD_RESPONSE2, static_cast<uint32_t>(response2), 0);
}

// Checks the length an exit handed back against the buffer it chose: its own when the flag says
// so, else the agent's. It must pass before anyone reads the data, since callers copy or send that
// many bytes.
uint32_t CheckData(rrxWorkArea* work, rriSession* session, const rriExitRecord& record, int32_t reason,
                   int32_t response2, const ExitCall& call) {
  const bool own = (response2 & rriEXIT2_USE_EXIT_BUFFER) != 0;
  const auto length = static_cast<uint32_t>(call.dataLength);
  if (own && record.ExitBuffer == nullptr) {
    return ExitFailed(work, session, record, reason, rrcE_EXIT_NO_BUFFER, 0, 0);
  }
  // Tested before the comparisons below, so they deal with positive lengths only. Zero is refused
  // as well: an exit cannot hand back empty data.
  if (call.dataLength <= 0) return ExitFailed(work, session, record, reason, rrcE_EXIT_BAD_DATA_LENGTH, length, 0);
  if (own && call.dataLength > record.ExitBufferLength) {
    return ExitFailed(work, session, record, reason, rrcE_EXIT_ABOVE_EXIT_BUFFER, length,
                      static_cast<uint32_t>(record.ExitBufferLength));
  }
  if (!own && call.dataLength > call.agentBufferLength) {
    return ExitFailed(work, session, record, reason, rrcE_EXIT_ABOVE_AGENT_BUFFER, length,
                      static_cast<uint32_t>(call.agentBufferLength));
  }
  return 0;
}

// Checks data that will travel in one segment: at least `least` bytes, and with `headerLength`
// bytes in front no more than the session's segment size. With a segment size of 1000 and a header
// of 100, 900 bytes pass and 901 fail. CheckData must have run first, because the length is
// compared as unsigned.
uint32_t CheckSendable(rrxWorkArea* work, rriSession* session, const rriExitRecord& record, int32_t reason,
                       int32_t dataLength, uint32_t headerLength, uint32_t least) {
  if (static_cast<uint32_t>(dataLength) < least) {
    return ExitFailed(work, session, record, reason, rrcE_EXIT_BAD_DATA_LENGTH, static_cast<uint32_t>(dataLength),
                      least);
  }
  // Guards the subtraction below, which would wrap to a huge limit; with such a segment size no
  // upper limit is applied.
  if (session->MaxSegment <= headerLength) return 0;
  const uint32_t most = session->MaxSegment - headerLength;
  if (static_cast<uint32_t>(dataLength) <= most) return 0;
  return ExitFailed(work, session, record, reason, rrcE_EXIT_ABOVE_AGENT_BUFFER, static_cast<uint32_t>(dataLength),
                    most);
}

// Builds a new exit block in stages: lay out and copy the names, load every exit, then make the
// initial calls. A failure after the block is attached returns with it still in the session, so
// rriTermExits has to release it. With `lists` null the single fields of the definition are used.
uint32_t InitExits(rrxWorkArea* work, const rrxOldChannelDef* def, const uint8_t* lists, uint32_t listsLength) {
  rriSession* session = SessionOf(work);
  if (session == nullptr) return 0;
  // A responding sender that calls back starts a new session on the same
  // record: the exits of the first start end before they start again.
  if (session->ExitRecords != nullptr) rriTermExits(work);
  const ExitEntries entries = lists != nullptr ? ParseLists(lists, listsLength) : SingleFields(def->Def);

  auto* block = new (std::nothrow) ExitBlock;
  if (block == nullptr) return RecordError(&work->Error, xecS_E_NO_MEM);
  uint32_t total = 0;
  // The records of all kinds lie in one vector, and first[kind] is where a kind begins. Two
  // message exits, one send and one receive exit give first = 0, 2, 3 and a total of 4.
  for (int kind = 0; kind < 3; ++kind) {
    block->first[kind] = total;
    block->defined[kind] = static_cast<uint32_t>(entries.names[kind].size());
    total += block->defined[kind];
  }
  try {
    block->records.assign(total, rriExitRecord{});
    // One name and one data entry for each exit, 160 bytes together; the total of 4 gives 640
    // bytes.
    block->names.assign(total * (kNameWidth + kDataWidth), ' ');
  } catch (const std::bad_alloc&) {
    // The session does not own the block yet, so it is freed here.
    delete block;
    return RecordError(&work->Error, xecS_E_NO_MEM);
  }
  // From here the session owns the block. Its vectors must not grow any more, because the session
  // keeps plain pointers into them.
  session->ExitRecords = block;
  session->ExitNames = block->names.data();
  rrxChannelDef* copy = session->StatusEntry != nullptr ? &session->StatusEntry->Status.Def.Def : nullptr;
  for (int kind = 0; kind < 3; ++kind) {
    session->ExitCounts[kind] = 0;
    session->ExitLists[kind] = total != 0 ? &block->records[block->first[kind]] : nullptr;
  }
  if (copy != nullptr) {
    copy->ExitNameLength = kNameWidth;
    copy->ExitDataLength = kDataWidth;
  }

  // The names of a kind, then their data, kind by kind; then the loads.
  char* names = block->names.data();
  // For two message exits and one send exit the area holds 256 bytes of names, 64 of data, 128 of
  // names, 32 of data.
  for (int kind = 0; kind < 3; ++kind) {
    for (uint32_t i = 0; i < block->defined[kind]; ++i) {
      std::memcpy(names, entries.names[kind][i].data(), kNameWidth);
      names += kNameWidth;
    }
    for (uint32_t i = 0; i < block->defined[kind]; ++i) {
      const std::string data = i < entries.data[kind].size() ? entries.data[kind][i] : std::string(kDataWidth, ' ');
      std::memcpy(names, data.data(), kDataWidth);
      names += kDataWidth;
    }
  }
  for (int kind = 0; kind < 3; ++kind) {
    for (uint32_t i = 0; i < block->defined[kind]; ++i) {
      rriExitRecord& record = block->records[block->first[kind] + i];
      // rriLoadExit resets the whole record first, so the id and the data must be set after it.
      if (uint32_t rc = rriLoadExit(work, entries.names[kind][i].c_str(), &record)) return rc;
      record.ExitId = kKindIds[kind];
      const std::string data = i < entries.data[kind].size() ? entries.data[kind][i] : std::string(kDataWidth, ' ');
      std::memcpy(record.ExitData, data.data(), kDataWidth);
      // A blank name loads nothing and returns 0, so only exits really loaded are counted;
      // defined[kind] still includes the entry, and the chain steps over it.
      if (record.Loaded != 0) ++session->ExitCounts[kind];
    }
  }
  const std::string security(def->Def.SecurityExit, kNameWidth);
  if (uint32_t rc = rriLoadExit(work, security.c_str(), &block->security)) return rc;
  block->security.ExitId = rriEXIT_ID_SECURITY;
  std::memcpy(block->security.ExitData, def->Def.SecurityUserData, kDataWidth);
  if (block->security.Loaded != 0) session->SecurityExit = &block->security;
  const uint32_t type = def->Def.ChannelType;
  // Only these two channel types get a message-retry exit; for others the record stays unloaded
  // and the session's pointer is not set.
  if (type == rrxCT_RECEIVER || type == rrxCT_REQUESTER) {
    const std::string retry(def->Def.MsgRetryExit, kNameWidth);
    if (uint32_t rc = rriLoadExit(work, retry.c_str(), &block->retry)) return rc;
    block->retry.ExitId = rriEXIT_ID_MESSAGE_RETRY;
    std::memcpy(block->retry.ExitData, def->Def.MsgRetryUserData, kDataWidth);
    if (block->retry.Loaded != 0) session->MsgRetryExit = &block->retry;
  }
  // The counts are published before the first call, so that an exit already sees them in the
  // definition it is given.
  PublishCounts(session);

  // Initialise: kind by kind, then the security and message-retry exits.
  for (rriExitRecord* record : AllExits(block)) {
    if (record->Loaded == 0) continue;
    const int kind = KindOf(record->ExitId);
    if (kind >= 0) SetDefinitionData(session, kind, *record);
    rriExitParms parms = MakeParms(session, record->ExitId, rriEXIT_INIT);
    ExitCall call;
    Invoke(session, record, &parms, &call);
    // The second response is checked before the first is acted on, so an exit with bad flags fails
    // the start even if it asked to be suppressed.
    if (uint32_t rc = CheckResponse2(work, session, *record, rriEXIT_INIT, parms.ExitResponse2)) return rc;
    switch (parms.ExitResponse) {
      case rriEXIT_RESPONSE_OK:
        break;
      case rriEXIT_RESPONSE_SUPPRESS:
        Suppress(session, record);
        break;
      case rriEXIT_RESPONSE_CLOSE:
      case rriEXIT_RESPONSE_TERMINATE:
        return TerminatedByExit(work, session, *record);
      default:
        return ExitFailed(work, session, *record, rriEXIT_INIT, rrcE_EXIT_BAD_RESPONSE,
                          static_cast<uint32_t>(parms.ExitResponse), 0);
    }
    // An exit can lower the protocol level but not raise it. From level 10, an answer of 8 sets 8;
    // a following exit's 9 changes nothing, and zero or less is ignored.
    if (parms.ProtocolLevel > 0 && parms.ProtocolLevel < session->NegotiatedLevel) {
      session->NegotiatedLevel = static_cast<uint8_t>(parms.ProtocolLevel);
    }
  }
  return 0;
}

// The reverse of kKindIds. -1 stands for the security and message-retry exits, which are in no
// chain and have no count, so callers must test it before using it as an index.
int KindOf(int32_t id) {
  switch (id) {
    case rriEXIT_ID_MESSAGE: return rriEXIT_KIND_MESSAGE;
    case rriEXIT_ID_SEND: return rriEXIT_KIND_SEND;
    case rriEXIT_ID_RECEIVE: return rriEXIT_KIND_RECEIVE;
    default: return -1;
  }
}

// Copies the session's counts into the status entry's definition. It has to follow every change of
// ExitCounts, or exits would read stale numbers; without a status entry there is nothing to
// update.
void PublishCounts(rriSession* session) {
  if (session->StatusEntry == nullptr) return;
  rrxChannelDef& copy = session->StatusEntry->Status.Def.Def;
  copy.MsgExitsDefined = session->ExitCounts[rriEXIT_KIND_MESSAGE];
  copy.SendExitsDefined = session->ExitCounts[rriEXIT_KIND_SEND];
  copy.ReceiveExitsDefined = session->ExitCounts[rriEXIT_KIND_RECEIVE];
}

// All exits of a kind share one user-data field in the definition, so it is set to the data of the
// exit about to be called. With fewer than two exits defined there is nothing to switch and the
// field is left alone.
void SetDefinitionData(rriSession* session, int kind, const rriExitRecord& record) {
  const ExitBlock* block = BlockOf(session);
  if (block == nullptr || block->defined[kind] < 2) return;
  rrxChannelDef& def = DefinitionFor(session)->Def;
  char* fields[3] = {def.MsgUserData, def.SendUserData, def.ReceiveUserData};
  std::memcpy(fields[kind], record.ExitData, kDataWidth);
}

// Takes an exit out of use for the rest of the session without unloading it: rriTermExits still
// calls it and releases its library. Clearing Active makes the chain skip it, and the lowered
// count lets HasExits turn false after the last one.
void Suppress(rriSession* session, rriExitRecord* record) {
  record->Active = 0;
  const int kind = KindOf(record->ExitId);
  if (kind >= 0 && session->ExitCounts[kind] > 0) --session->ExitCounts[kind];
  PublishCounts(session);
  if (record == session->SecurityExit) session->SecurityExit = nullptr;
  if (record == session->MsgRetryExit) session->MsgRetryExit = nullptr;
}

// The length of the headers ahead of a transmission message's data, for a
// message exit: the transmission-queue header, and behind it the
// distribution header of a list message. A distribution header whose
// length does not lie inside the message is not counted: an exit must not
// be sent past the end of the message.
int32_t MessageHeadersLength(const uint8_t* message, uint32_t length) {
  uint32_t headers = rfpXQH_LENGTH;
  // The message must hold the whole fixed part of a distribution header before its length is read.
  // This also keeps the subtraction further down from wrapping.
  if (length < rfpXQH_LENGTH + sizeof(rriDistHeader)) return static_cast<int32_t>(headers);
  const auto* xqh = reinterpret_cast<const YKXQH*>(message);
  if (std::memcmp(xqh->msgDesc.format, YKFMT_DIST_HEADER, sizeof xqh->msgDesc.format) != 0) {
    return static_cast<int32_t>(headers);
  }
  // Copied byte by byte, since the header's place in the message need not be aligned.
  uint32_t distLength = 0;
  std::memcpy(&distLength, message + rfpXQH_LENGTH + offsetof(rriDistHeader, HeaderLength), sizeof distLength);
  // With 200 bytes behind the transmission-queue header, a length of 144 (48 for the header, 96
  // for one destination) is added; 300 is not, and neither is anything below 48.
  if (distLength >= sizeof(rriDistHeader) && distLength <= length - rfpXQH_LENGTH) headers += distLength;
  return static_cast<int32_t>(headers);
}

// Calls the active exits of a kind in order, each on what the one before handed back. `current`,
// `room` and `held` follow the data when it moves to an exit's own buffer. On success *out is the
// caller's buffer or an exit's, and that memory stays the exit's. `feedback` is needed for message
// chains only; `response2` may be null.
uint32_t RunChain(rrxWorkArea* work, rriSession* session, int kind, uint8_t* buffer, uint32_t capacity,
                  uint32_t* length, uint8_t** out, int32_t* feedback, int32_t* response2) {
  *out = buffer;
  ExitBlock* block = BlockOf(session);
  if (block == nullptr) return 0;
  const int32_t reason = kind == rriEXIT_KIND_MESSAGE ? rriEXIT_MESSAGE : rriEXIT_SEGMENT;
  uint8_t* current = buffer;
  auto room = static_cast<int32_t>(std::min<uint32_t>(capacity, INT32_MAX));
  auto held = static_cast<int32_t>(*length);
  // What a send exit hands back goes to the transport as a segment: one
  // that came with a whole header must keep it.
  const uint32_t least = kind == rriEXIT_KIND_SEND && *length >= rfpTSH_LENGTH ? rfpTSH_LENGTH : 0;
  uint32_t terminated = 0;
  // Reset for each run, so that RunMessageExits does not name an exit of an earlier message.
  block->lastTaken = nullptr;
  // Runs over the defined entries, not ExitCounts: suppressed exits keep their places, so the
  // count would stop too early.
  for (uint32_t i = 0; i < block->defined[kind]; ++i) {
    rriExitRecord& record = block->records[block->first[kind] + i];
    if (record.Loaded == 0 || record.Active == 0) continue;
    SetDefinitionData(session, kind, record);
    rriExitParms parms = MakeParms(session, record.ExitId, reason);
    if (kind == rriEXIT_KIND_MESSAGE) {
      parms.HeaderLength = MessageHeadersLength(current, held > 0 ? static_cast<uint32_t>(held) : 0);
    }
    ExitCall call{held, room, current};
    Invoke(session, &record, &parms, &call);
    const int32_t flags = parms.ExitResponse2;
    if (uint32_t rc = CheckResponse2(work, session, record, reason, flags)) return rc;
    bool taken = true;
    switch (parms.ExitResponse) {
      case rriEXIT_RESPONSE_OK:
        break;
      case rriEXIT_RESPONSE_SUPPRESS:
        Suppress(session, &record);
        break;
      case rriEXIT_RESPONSE_CLOSE:
        // For a message, closing rejects only this message: the feedback is set and the chain goes
        // on. A later exit that closes replaces the feedback. For segments it ends the channel
        // like a termination, which is why those callers can pass a null feedback.
        if (kind == rriEXIT_KIND_MESSAGE) {
          *feedback = parms.Feedback != 0 ? parms.Feedback : rriEXIT_DEFAULT_FEEDBACK;
          break;
        }
        [[fallthrough]];
      case rriEXIT_RESPONSE_TERMINATE:
        terminated = TerminatedByExit(work, session, record);
        // With this flag the remaining exits still run, but the termination code is kept and
        // returned at the end.
        if ((flags & rriEXIT2_PASS_ON_CLOSE) == 0) return terminated;
        // What the terminating exit left is not taken over: the following exits get the data as it
        // was described before that call.
        taken = false;
        break;
      default:
        return ExitFailed(work, session, record, reason, rrcE_EXIT_BAD_RESPONSE,
                          static_cast<uint32_t>(parms.ExitResponse), 0);
    }
    if (taken) {
      // Also applies after a suppress or close response, so such an exit must still hand back a
      // valid length.
      if (uint32_t rc = CheckData(work, session, record, reason, flags, call)) return rc;
      if (kind == rriEXIT_KIND_SEND) {
        if (uint32_t rc = CheckSendable(work, session, record, reason, call.dataLength, 0, least)) return rc;
      }
      if ((flags & rriEXIT2_USE_EXIT_BUFFER) != 0) {
        current = static_cast<uint8_t*>(record.ExitBuffer);
        // The following exits are offered the size of this exit's buffer, no longer the caller's
        // capacity.
        room = record.ExitBufferLength;
      }
      held = call.dataLength;
      block->lastTaken = &record;
      // The value of the last exit whose data was taken counts, even when it is 0 and an earlier
      // exit had set a bit.
      if (response2 != nullptr) *response2 = flags & 0x03;
    }
    if ((flags & rriEXIT2_SKIP_REMAINING) != 0) break;
  }
  *out = current;
  *length = static_cast<uint32_t>(held);
  return terminated;
}

// A segment chain works on a copy in the session: the caller's buffer may
// be smaller than the room every send and receive exit is promised.
uint32_t SegmentChain(rrxWorkArea* work, int kind, std::vector<uint8_t> ExitBlock::*scratch, uint32_t bufferSize,
                      uint32_t* length, const void* segment, void** segmentOut) {
  rriSession* session = SessionOf(work);
  *segmentOut = const_cast<void*>(segment);
  if (!HasExits(session, kind)) return 0;
  ExitBlock* block = BlockOf(session);
  // A caller's buffer of 2048 bytes with a segment of 1500 gives 4000; one of 32768 keeps its
  // size. Including the length makes sure the copy below fits.
  const uint32_t room = std::max({bufferSize, kLeastSegmentRoom, *length});
  std::vector<uint8_t>& copy = block->*scratch;
  try {
    // The copy only grows and is used again for the next segment of its direction, so a returned
    // pointer into it holds only until then.
    if (copy.size() < room) copy.resize(room);
  } catch (const std::bad_alloc&) {
    return RecordError(&work->Error, xecS_E_NO_MEM);
  }
  std::memcpy(copy.data(), segment, *length);
  uint8_t* out = nullptr;
  const uint32_t rc = RunChain(work, session, kind, copy.data(), room, length, &out, nullptr, nullptr);
  *segmentOut = out;
  return rc;
}

// Runs the message exits on the message at `offset` and always leaves the result in `buffer` at
// that offset, so the caller need not know about exit buffers. The buffer may be reallocated,
// which makes pointers the caller holds into it invalid.
uint32_t RunMessageExits(rrxWorkArea* work, std::vector<uint8_t>* buffer, size_t offset, uint32_t* length,
                         uint32_t maxMessageLength, int32_t* feedback) {
  *feedback = 0;
  uint8_t* message = buffer->data() + offset;
  void* out = nullptr;
  int32_t flags = 0;
  const auto capacity = static_cast<uint32_t>(buffer->size() - offset);
  if (uint32_t rc = rriCallMsgExit(work, capacity, length, message, &out, feedback, &flags)) return rc;
  // The data ended up in an exit's buffer and is copied back. data() is read again for the copy
  // because the resize may have moved the storage.
  if (out != message) {
    try {
      if (buffer->size() < offset + *length) buffer->resize(offset + *length);
    } catch (const std::bad_alloc&) {
      return RecordError(&work->Error, xecS_E_NO_MEM);
    }
    std::memcpy(buffer->data() + offset, out, *length);
  }
  // A message must still hold its transmission-queue header. The test also keeps the subtraction
  // below from wrapping.
  if (*length < rfpXQH_LENGTH) {
    // The exit that cut it is named.
    rriSession* session = SessionOf(work);
    const rriExitRecord* cut = BlockOf(session) != nullptr ? BlockOf(session)->lastTaken : nullptr;
    return RecordError(&work->Error, rrcE_EXIT_FAILED, rriEXIT_ID_MESSAGE, rriEXIT_MESSAGE,
                       cut != nullptr ? cut->Name : "message exit", ChannelName(session).c_str());
  }
  // The limit applies to the data without the transmission-queue header, after the exits, since
  // they may have lengthened it. An exit's own feedback takes precedence.
  if (*feedback == 0 && *length - rfpXQH_LENGTH > maxMessageLength) *feedback = YKRC_MSG_TOO_BIG_FOR_CHANNEL;
  return 0;
}

// One call of the security exit. On a send response `data` points to the caller's buffer or the
// exit's own, with the length in `dataLength`; after OK the length is 0 and `data` null. Without
// an active exit `response` is 0 and `dataLength` keeps its input value. A suppress response is
// not accepted here and fails as a bad response.
uint32_t CallSecurityExit(rrxWorkArea* work, rriSession* session, int32_t reason, uint8_t* buffer,
                          uint32_t bufferLength, uint32_t* dataLength, const uint8_t** data, int32_t* response) {
  *response = 0;
  *data = nullptr;
  rriExitRecord* record = session->SecurityExit;
  if (record == nullptr || record->Active == 0) return 0;
  // Set before the call, so it tells that the exit was called, not that it agreed.
  session->SecurityDone = 1;
  rriExitParms parms = MakeParms(session, rriEXIT_ID_SECURITY, reason);
  parms.MaxSegmentLength = static_cast<int32_t>(session->MaxSegment) - 28;
  ExitCall call{static_cast<int32_t>(*dataLength), static_cast<int32_t>(bufferLength), buffer};
  Invoke(session, record, &parms, &call);
  const int32_t flags = parms.ExitResponse2;
  if (uint32_t rc = CheckResponse2(work, session, *record, reason, flags)) return rc;
  *response = parms.ExitResponse;
  switch (parms.ExitResponse) {
    case rriEXIT_RESPONSE_OK:
      *dataLength = 0;
      return 0;
    case rriEXIT_RESPONSE_SEND_AND_REQUEST:
    case rriEXIT_RESPONSE_SEND:
      if (uint32_t rc = CheckData(work, session, *record, reason, flags, call)) return rc;
      // The security header shares the segment with the exit's data, so its size comes off the
      // limit; no minimum beyond CheckData's applies.
      if (uint32_t rc = CheckSendable(work, session, *record, reason, call.dataLength,
                                       sizeof(rfpSecurityData), 0)) {
        return rc;
      }
      *data = (flags & rriEXIT2_USE_EXIT_BUFFER) != 0 ? static_cast<const uint8_t*>(record->ExitBuffer) : buffer;
      *dataLength = static_cast<uint32_t>(call.dataLength);
      return 0;
    case rriEXIT_RESPONSE_CLOSE:
    case rriEXIT_RESPONSE_TERMINATE:
      return TerminatedByExit(work, session, *record);
    default:
      return ExitFailed(work, session, *record, reason, rrcE_EXIT_BAD_RESPONSE,
                        static_cast<uint32_t>(parms.ExitResponse), 0);
  }
}

}  // namespace yk::mca::exits

using namespace yk::mca::exits;

extern "C" {

// Starts the exits from the definition's single fields. The catch covers the strings and lists
// built inside InitExits, so that no exception leaves this C function.
uint32_t rriInitExits(const rrxOldChannelDef* def, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionInitExits, __FILE__);
  try {
    return traced.Return(InitExits(work, def, nullptr, 0));
  } catch (const std::bad_alloc&) {
    return traced.Return(RecordError(&work->Error, xecS_E_NO_MEM));
  }
}

// Splits "library(function)", loads the library and looks the function up: "audit(Check)" gives
// library "audit" and function "Check". A missing closing parenthesis takes the rest as the
// function name. A blank name returns 0 with Loaded at 0, so callers must test Loaded and not just
// the return code.
uint32_t rriLoadExit(rrxWorkArea* work, const char* name, rriExitRecord* record) {
  *record = rriExitRecord{};
  const std::string text = Trimmed(name, kNameWidth);
  if (text.empty()) return 0;
  std::memcpy(record->Name, text.data(), text.size());
  std::string library;
  std::string function;
  const size_t open = text.find('(');
  if (open == std::string::npos) {
    // Without parentheses the whole first word is the library and no
    // function is named: the look-up below fails.
    library = text.substr(0, text.find(' '));
  } else {
    library = Trimmed(text.data(), open);
    const size_t close = text.find(')', open);
    function = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  void* entry = nullptr;
  xcsLibraryHandle handle = 0;
  uint32_t rc = xcsLoadFunction(library.c_str(), Pool(work), &entry, &handle, 2);
  void* function_address = nullptr;
  if (rc == 0) {
    rc = function.empty() ? xecU_I_FUNCTION_NOT_FOUND : xcsQueryProcAddr(handle, function.c_str(), &function_address);
    // `entry` is an address inside the loaded library and serves as the mark to compare with.
    if (rc == 0 && !SameLibrary(entry, function_address)) rc = xecU_I_FUNCTION_NOT_FOUND;
    // The handle reaches the record only on success, so a library whose function was refused must
    // be released here; rriTermExits would not know of it.
    if (rc != 0) xcsUnloadFunction(handle);
  }
  if (rc != 0) {
    rriSession* session = SessionOf(work);
    // Without a session or status entry the code is returned but not recorded in the work area.
    if (session == nullptr || session->StatusEntry == nullptr) return rrcE_EXIT_LOAD_FAILED;
    return RecordError(&work->Error, rrcE_USER_EXIT_INVALID, rc, 0, ChannelName(session).c_str(), record->Name);
  }
  record->Library = handle;
  record->EntryPoint = reinterpret_cast<rriExitFunction>(function_address);
  record->Active = 1;
  record->Loaded = 1;
  return 0;
}

uint32_t rriTermExits(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionTermExits, __FILE__);
  rriSession* session = SessionOf(work);
  ExitBlock* block = session != nullptr ? BlockOf(session) : nullptr;
  if (block == nullptr) return traced.Return(0);
  // The list is built before any exit is called. If memory runs out, nothing has been ended and
  // the block stays attached to the session.
  std::vector<rriExitRecord*> order;
  try {
    order = AllExits(block);
  } catch (const std::bad_alloc&) {
    return traced.Return(RecordError(&work->Error, xecS_E_NO_MEM));
  }
  uint32_t first = 0;
  // Suppressed exits are still loaded and hear of the end too.
  for (rriExitRecord* record : order) {
    if (record->Loaded == 0) continue;
    rriExitParms parms = MakeParms(session, record->ExitId, rriEXIT_TERM);
    ExitCall call;
    Invoke(session, record, &parms, &call);
    // Any nonzero response is an error at the end, but it does not stop the loop: every loaded
    // exit is called and the first error is returned.
    if (parms.ExitResponse != 0 && first == 0) {
      first = ExitFailed(work, session, *record, rriEXIT_TERM, rrcE_EXIT_BAD_RESPONSE,
                         static_cast<uint32_t>(parms.ExitResponse), 0);
    }
  }
  // Libraries go only after the last exit was called, as exits may share one or use each other's
  // code.
  for (rriExitRecord* record : order) {
    if (record->Library != 0) xcsUnloadFunction(record->Library);
  }
  session->ExitRecords = nullptr;
  session->ExitNames = nullptr;
  session->SecurityExit = nullptr;
  session->MsgRetryExit = nullptr;
  for (int kind = 0; kind < 3; ++kind) {
    session->ExitCounts[kind] = 0;
    session->ExitLists[kind] = nullptr;
  }
  // Shows the zeroed counts in the status entry too.
  PublishCounts(session);
  // Last, because the records and names the session pointed to live in the block; those pointers
  // were cleared above.
  delete block;
  return traced.Return(first);
}

// *segment is both input and output: afterwards it may point to the session's copy or an exit's
// buffer instead of the caller's. Without send exits it is unchanged.
uint32_t rriCallSndExit(rrxWorkArea* work, uint32_t bufferSize, uint32_t* length, void** segment) {
  TracedOperation traced(kComponentRemote, kFunctionCallSndExit, __FILE__);
  return traced.Return(
      SegmentChain(work, rriEXIT_KIND_SEND, &ExitBlock::sendCopy, bufferSize, length, *segment, segment));
}

uint32_t rriCallRcvExit(rrxWorkArea* work, uint32_t bufferSize, uint32_t* length, void* segment,
                        void** segmentOut) {
  TracedOperation traced(kComponentRemote, kFunctionCallRcvExit, __FILE__);
  return traced.Return(
      SegmentChain(work, rriEXIT_KIND_RECEIVE, &ExitBlock::receiveCopy, bufferSize, length, segment, segmentOut));
}

// Unlike the segment calls, this works directly on the caller's message, so exits change it in
// place within `bufferSize`. RunMessageExits brings the result back when it ends up elsewhere.
uint32_t rriCallMsgExit(rrxWorkArea* work, uint32_t bufferSize, uint32_t* length, void* message,
                        void** messageOut, int32_t* feedback, int32_t* response2) {
  TracedOperation traced(kComponentRemote, kFunctionCallMsgExit, __FILE__);
  *feedback = 0;
  *response2 = 0;
  *messageOut = message;
  rriSession* session = SessionOf(work);
  if (!HasExits(session, rriEXIT_KIND_MESSAGE)) return traced.Return(0);
  uint8_t* out = nullptr;
  const uint32_t rc = RunChain(work, session, rriEXIT_KIND_MESSAGE, static_cast<uint8_t*>(message), bufferSize,
                               length, &out, feedback, response2);
  *messageOut = out;
  return traced.Return(rc);
}

// Asks the exit whether and when a failed put is tried again. `interval` is offered to the exit
// and replaced by its answer on OK or close. Without an active exit `response` is 0 and message,
// length and interval keep their values.
uint32_t rriCallMsgRetryExit(rrxWorkArea* work, uint32_t bufferSize, uint32_t* length, void* message,
                             void** messageOut, uint32_t reason, int32_t* response, int32_t* interval) {
  TracedOperation traced(kComponentRemote, kFunctionCallMsgRetryExit, __FILE__);
  *response = 0;
  *messageOut = message;
  rriSession* session = SessionOf(work);
  rriExitRecord* record = session != nullptr ? session->MsgRetryExit : nullptr;
  if (record == nullptr || record->Active == 0) return traced.Return(0);
  // A disabled channel ends the retrying only after some calls: from a count of 0 three calls go
  // through, and before the fourth, with the count at 3, the state is examined.
  if (record->CallCount > 2 && session->StatusEntry != nullptr &&
      session->StatusEntry->Status.State == rrxCS_DISABLED) {
    return traced.Return(RecordError(&work->Error, rrcE_CHANNEL_DISABLED, 0, 0, ChannelName(session).c_str()));
  }
  ++record->CallCount;
  rriExitParms parms = MakeParms(session, rriEXIT_ID_MESSAGE_RETRY, rriEXIT_RETRY_PUT);
  parms.Version = rriEXIT_RETRY_VERSION;
  // The count was raised just before, so the first call reports 1.
  parms.RetryCount = static_cast<int32_t>(record->CallCount);
  parms.RetryInterval = *interval;
  parms.RetryReason = static_cast<int32_t>(reason);
  parms.HeaderLength = static_cast<int32_t>(rfpXQH_LENGTH);
  ExitCall call{static_cast<int32_t>(*length), static_cast<int32_t>(std::min<uint32_t>(bufferSize, INT32_MAX)),
                message};
  Invoke(session, record, &parms, &call);
  const int32_t flags = parms.ExitResponse2;
  if (uint32_t rc = CheckResponse2(work, session, *record, rriEXIT_RETRY_PUT, flags)) return traced.Return(rc);
  switch (parms.ExitResponse) {
    // Both responses take over the exit's data and interval; which of the two it was is left to
    // the caller through `response`.
    case rriEXIT_RESPONSE_OK:
    case rriEXIT_RESPONSE_CLOSE:
      if (uint32_t rc = CheckData(work, session, *record, rriEXIT_RETRY_PUT, flags, call)) return traced.Return(rc);
      if ((flags & rriEXIT2_USE_EXIT_BUFFER) != 0) *messageOut = record->ExitBuffer;
      *length = static_cast<uint32_t>(call.dataLength);
      *response = parms.ExitResponse;
      *interval = parms.RetryInterval;
      return traced.Return(0);
    // The exit is dropped for the following messages as well. Its data and interval are not taken
    // over.
    case rriEXIT_RESPONSE_SUPPRESS:
      Suppress(session, record);
      *response = parms.ExitResponse;
      return traced.Return(0);
    case rriEXIT_RESPONSE_TERMINATE:
      return traced.Return(TerminatedByExit(work, session, *record));
    default:
      return traced.Return(ExitFailed(work, session, *record, rriEXIT_RETRY_PUT, rrcE_EXIT_BAD_RESPONSE,
                                      static_cast<uint32_t>(parms.ExitResponse), 0));
  }
}

}  // extern "C"
