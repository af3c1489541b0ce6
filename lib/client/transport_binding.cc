// Loading a transport, the wrappers around its entries, its segment
// buffers and the listener calls.
#include "lib/client/transport_binding.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "lib/client/qmgr_name.h"
#include "lib/common/services/first_failure.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/os/tcp.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/stanzas.h"
#include "yk/ykapi.h"
#include "yk/ykwire.h"

// Keeps an entry visible outside the library even when the build hides symbols by default.
#define YK_EXPORT __attribute__((visibility("default")))

namespace yk::mca {
namespace {

// Trace function numbers of component 8.
enum CommsFunction : uint16_t {
  kAllocMem = 0,
  kFreeMem = 1,
  kListenConv = 2,
  kAllocConv = 3,
  kAcceptConv = 4,
  kGiveConv = 5,
  kFreeConv = 6,
  kSend = 7,
  kReceive = 8,
  kStartListener = 16,
  kNetworkInit = 17,
  kLoadLibrary = 98,
};

constexpr uint32_t kYkconnFailed = 0x20009508;  // rrcE_YKCONN_FAILED

// Each row gives the type, the protocol name used in error inserts, the transport library, the
// listener library and the prefix of its entry names. A null listener library means the transport
// can be loaded but cannot listen.
const TransportRow kTransports[] = {
    {rrxTT_LU62, "APPC", "ykappccomm", "ykappclsn", "cciLu62"},
    {rrxTT_TCP, "TCP/IP", "yktcpcomm", "yktcplsn", "cciTcp"},
    {rrxTT_NETBIOS, "NETBIOS", "yknetbcomm", "yknetblsn", "cciNetb"},
    {rrxTT_SPX, "SPX", "ykspxcomm", "ykspxlsn", "cciSpx"},
    {rrxTT_SERIAL, "SERIAL", "ykserialcomm", nullptr, "cciSer"},
};

// The transport entries in the order they are resolved, each with the slot
// of the record it goes into (LoadDLLs is only called, never kept).
struct EntrySlot {
  // Appended to the row's prefix, so one table serves all transports.
  const char* suffix;
  void (*store)(ccxConv* conv, void* address);  // null: not kept
};

// Stores a resolved address into the entry-point member `Member`.
template <auto Member>
void Store(ccxConv* conv, void* address) {
  using Entry = std::remove_reference_t<decltype(conv->*Member)>;
  // Each instance of this template has the same plain signature, which lets a single table fill
  // members of different function types. The cast relies on a data pointer being able to hold a
  // function address, as POSIX systems allow.
  conv->*Member = reinterpret_cast<Entry>(address);
}

// Compares four bytes without a terminator. A freed record has '?' as its first byte and so no
// longer matches.
bool IsConversation(const ccxConv* conv) {
  return conv != nullptr && std::memcmp(conv->EyeCatcher, "CONV", 4) == 0;
}

// A first-failure record of component 8 with the inserts of a failure.
void WriteFirstFailure(uint16_t function, uint32_t probe, uint32_t code, uint32_t insert1, const char* text1) {
  MessageInserts inserts{{'X', 'M', 'S', 'A'}, insert1, 0, text1, nullptr, nullptr};
  xcsPXRD(kComponentComms, function, probe, code, inserts, nullptr, 0, 0);
}

// The handle check of the buffer, send, receive and free calls. A record
// that fails it is not written to: it may have been freed.
bool RefuseBadHandle(const ccxConv* conv, uint16_t function) {
  // True means refused, and the caller then returns rrcE_BAD_PARAMETER itself. The failure goes
  // only into a first-failure record, because the error block could be reached only through the
  // handle that has just failed.
  if (IsConversation(conv)) return false;
  WriteFirstFailure(function, 0, rrcE_BAD_PARAMETER, 0, "Invalid Handle");
  return true;
}

// Reads the error block through the conversation, so RefuseBadHandle must have passed first. Probe
// 1 tells this record from the bad handle's probe 0.
uint32_t RefuseLength(ccxConv* conv, uint16_t function, uint32_t length) {
  RecordError(conv->ErrorBlock, rrcE_BAD_PARAMETER, length, 0, "Length");
  WriteFirstFailure(function, 1, rrcE_BAD_PARAMETER, length, "Length");
  return rrcE_BAD_PARAMETER;
}

// Gives a record back to the allocator after marking it freed.
void FreeRecord(ccxConv* conv) {
  // The mark has to be made while the memory is still owned. Only the spare buffer belongs to the
  // record; an extra buffer from ccxAllocMem needs its own ccxFreeMem call.
  conv->EyeCatcher[0] = '?';
  if (conv->SpareBuffer != nullptr) xcsFreeMem(kComponentComms, conv->SpareBuffer);
  conv->SpareBuffer = nullptr;
  xcsFreeMem(kComponentComms, conv);
}

// Loads one library of `row` by name; records rrcE_NO_COMMS_LIBRARY naming
// it on failure.
uint32_t LoadByName(const char* library, const TransportRow& row, rrxErrorBlock* errorBlock,
                    xcsLibraryHandle* handle) {
  // Only the library handle is of use here; the entries are looked up by name later in Resolve.
  void* entry = nullptr;
  uint32_t rc = xcsLoadFunction(library, 0, &entry, handle, 1);
  if (rc != 0) return RecordError(errorBlock, rrcE_NO_COMMS_LIBRARY, rc, 0, library, row.protocol);
  return 0;
}

// Resolves prefix + suffix into `*entry`; records rrcE_NO_COMMS_LIBRARY
// naming the entry when it is missing.
uint32_t Resolve(xcsLibraryHandle library, const TransportRow& row, const char* suffix,
                 rrxErrorBlock* errorBlock, void** entry) {
  // For TCP/IP and the suffix Send this gives cciTcpSend.
  std::string name = std::string(row.prefix) + suffix;
  uint32_t rc = xcsQueryProcAddr(library, name.c_str(), entry);
  // A lookup that succeeds with a null address counts as not found, so no null pointer reaches an
  // entry slot as a resolved function.
  if (rc == 0 && *entry == nullptr) rc = xecU_I_FUNCTION_NOT_FOUND;
  if (rc != 0) return RecordError(errorBlock, rrcE_NO_COMMS_LIBRARY, rc, 0, name.c_str(), row.protocol);
  return 0;
}

// Stops at the first failure and leaves the record partly filled; cciLoadLibrary then frees it.
// Every entry in the tables is required, so a library that lacks even one cannot be used.
uint32_t LoadTransport(ccxConvParms* parms, ccxConv* conv, const TransportRow& row, rrxErrorBlock* errorBlock,
                       bool listener) {
  xcsLibraryHandle library = 0;
  if (uint32_t rc = LoadByName(row.transportLibrary, row, errorBlock, &library)) return rc;
  conv->Library = library;

  static const EntrySlot kEntries[] = {
      {"AllocConv", &Store<&ccxConv::AllocConv>},
      {"Send", &Store<&ccxConv::Send>},
      {"Receive", &Store<&ccxConv::Receive>},
      {"FreeConv", &Store<&ccxConv::FreeConv>},
      {"AllocMem", &Store<&ccxConv::AllocMem>},
      {"FreeMem", &Store<&ccxConv::FreeMem>},
      {"GetUniversalAddress", &Store<&ccxConv::GetUniversalAddress>},
      {"GetNameandAddress", &Store<&ccxConv::GetNameandAddress>},
      {"SetBuffers", &Store<&ccxConv::SetBuffers>},
      {"CheckComms", &Store<&ccxConv::CheckComms>},
      {"CheckConfig", &Store<&ccxConv::CheckConfig>},
      {"AcceptConv", &Store<&ccxConv::AcceptConv>},
      {"LoadDLLs", nullptr},
  };
  void* loadDlls = nullptr;
  for (const EntrySlot& entry : kEntries) {
    void* address = nullptr;
    if (uint32_t rc = Resolve(library, row, entry.suffix, errorBlock, &address)) return rc;
    // The row without a store function is the one for LoadDLLs, whose address is only held until
    // the call below.
    if (entry.store != nullptr) {
      entry.store(conv, address);
    } else {
      loadDlls = address;
    }
  }
  // Runs after the loop, so the library sees a record whose transport entries are all in place.
  if (uint32_t rc = reinterpret_cast<cciLoadDLLsEntry>(loadDlls)(parms, conv)) return rc;

  // Without the listener part ListenConv, StartListener and GiveConv stay null from the clearing
  // in cciLoadLibrary, and the calls that use them must not be made on such a conversation.
  if (!listener) return 0;
  if (row.listenerLibrary == nullptr) return RecordError(errorBlock, rrcE_BAD_PROTOCOL_TYPE, row.type);
  xcsLibraryHandle listenerLibrary = 0;
  if (uint32_t rc = LoadByName(row.listenerLibrary, row, errorBlock, &listenerLibrary)) return rc;
  static const EntrySlot kListenerEntries[] = {
      {"ListenConv", &Store<&ccxConv::ListenConv>},
      {"StartListener", &Store<&ccxConv::StartListener>},
      {"GiveConv", &Store<&ccxConv::GiveConv>},
  };
  // The listener library uses the same prefix as the transport library, so ListenConv for TCP/IP
  // is cciTcpListenConv in yktcplsn. Every row here needs a store function, since it is called
  // without a test.
  for (const EntrySlot& entry : kListenerEntries) {
    void* address = nullptr;
    if (uint32_t rc = Resolve(listenerLibrary, row, entry.suffix, errorBlock, &address)) return rc;
    entry.store(conv, address);
  }
  return 0;
}

}  // namespace

// The result points into a constant table and stays valid for the life of the process. An unknown
// type gives null.
const TransportRow* FindTransport(uint32_t type) {
  for (const TransportRow& row : kTransports) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace yk::mca

using namespace yk::mca;

// Hands out a conversation only when everything has loaded; on any failure *conv stays null and
// the record is freed here. On success the caller owns the record and ends it with ccxFreeConv.
uint32_t cciLoadLibrary(ccxConvParms* parms, ccxConv** conv, uint32_t transportType, rrxErrorBlock* errorBlock,
                        uint32_t listener) {
  TracedOperation trace(kComponentComms, kLoadLibrary, __FILE__);
  *conv = nullptr;
  void* memory = nullptr;
  if (uint32_t rc = xcsGetMem(kComponentComms, 0, sizeof(ccxConv), 0, &memory)) {
    return trace.Return(RecordError(errorBlock, rc));
  }
  auto* record = static_cast<ccxConv*>(memory);
  // Clearing matters beyond tidiness: FreeRecord tests SpareBuffer even when loading fails early,
  // and MaxSegmentSize is zero until something sets it.
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  std::memcpy(record->EyeCatcher, "CONV", 4);
  record->TransportType = transportType;
  // Only the pointer is kept, so the caller's error block must live as long as the conversation.
  record->ErrorBlock = errorBlock;
  // Zero is a valid descriptor, so a negative number stands for no socket; ccxPartnerReady tests
  // for it.
  record->Socket = -1;

  uint32_t rc = 0;
  const TransportRow* row = FindTransport(transportType);
  if (row == nullptr) {
    rc = RecordError(errorBlock, rrcE_BAD_PROTOCOL_TYPE, transportType);
  } else {
    rc = LoadTransport(parms, record, *row, errorBlock, listener != 0);
  }
  if (rc != 0) {
    FreeRecord(record);
    return trace.Return(rc);
  }
  *conv = record;
  return trace.Return(0);
}

// Goes straight through the stored entry without a handle check, as ccxAcceptConv does, so the
// conversation must come from a successful cciLoadLibrary.
uint32_t ccxAllocConv(ccxConvParms* parms, ccxConv* conv, uint32_t* transportWord) {
  TracedOperation trace(kComponentComms, kAllocConv, __FILE__);
  return trace.Return(conv->AllocConv(parms, conv, transportWord));
}

uint32_t ccxAcceptConv(ccxConvParms* parms, ccxConv* conv) {
  TracedOperation trace(kComponentComms, kAcceptConv, __FILE__);
  return trace.Return(conv->AcceptConv(parms, conv));
}

uint32_t ccxSend(ccxConv* conv, uint32_t length, void* segment, uint32_t* transportWord) {
  TracedOperation trace(kComponentComms, kSend, __FILE__);
  if (RefuseBadHandle(conv, kSend)) return trace.Return(rrcE_BAD_PARAMETER);
  // The length goes into bytes 4 to 7: a segment shorter than its header
  // has no room for it.
  if (length < rfpTSH_LENGTH || length > conv->MaxSegmentSize) {
    return trace.Return(RefuseLength(conv, kSend, length));
  }
  // The header is copied out because the segment need not be aligned for it. Only the four length
  // bytes are written back, so the caller's segment changes nowhere else; a length of 300 appears
  // there as 00 00 01 2C.
  rfpTSH header;
  std::memcpy(&header, segment, sizeof header);
  rfpSetSegmentLength(header, length);
  std::memcpy(static_cast<char*>(segment) + offsetof(rfpTSH, SegmentLength), &header.SegmentLength,
              sizeof header.SegmentLength);
  return trace.Return(conv->Send(conv, length, segment, transportWord));
}

uint32_t ccxReceive(ccxConv* conv, uint32_t* length, void** segment, uint32_t* transportWord) {
  TracedOperation trace(kComponentComms, kReceive, __FILE__);
  if (RefuseBadHandle(conv, kReceive)) return trace.Return(rrcE_BAD_PARAMETER);
  return trace.Return(conv->Receive(conv, length, segment, transportWord));
}

// Waits only where there is a TCP socket to wait on. A null conversation, another transport or a
// missing socket answers true at once, and so does any non-zero result of the wait; only a zero
// result gives false.
bool ccxPartnerReady(ccxConv* conv, int64_t timeoutMs) {
  if (conv == nullptr || conv->TransportType != rrxTT_TCP || conv->Socket < 0) return true;
  int error = 0;
  return yk::os::TcpWaitReadable(conv->Socket, timeoutMs, &error) != 0;
}

uint32_t ccxFreeConv(ccxConv* conv, uint32_t* transportWord) {
  TracedOperation trace(kComponentComms, kFreeConv, __FILE__);
  if (RefuseBadHandle(conv, kFreeConv)) return trace.Return(rrcE_BAD_PARAMETER);
  // Marked before the transport's own free runs, so a buffer, send, receive or free call made on
  // this handle from then on is refused.
  conv->EyeCatcher[0] = '?';
  uint32_t rc = conv->FreeConv(conv, transportWord);
  // The record goes even when the transport reports a failure, so the handle is dead after this
  // call whatever it returns.
  FreeRecord(conv);
  return trace.Return(rc);
}

extern "C" {

YK_EXPORT uint32_t ccxNetworkInit(ccxConvParms* parms, ccxConv** conv, rrxErrorBlock* errorBlock,
                                  uint32_t listener) {
  TracedOperation trace(kComponentComms, kNetworkInit, __FILE__);
  *conv = nullptr;
  // The ini settings are applied to parms first, and the transport type is read from it only
  // afterwards, so a type changed there takes effect.
  if (uint32_t rc = ccxParseIni(parms, errorBlock)) return trace.Return(rc);
  return trace.Return(cciLoadLibrary(parms, conv, parms->TransportType, errorBlock, listener));
}

YK_EXPORT uint32_t ccxListenConv(ccxConvParms* parms, ccxConv* conv) {
  TracedOperation trace(kComponentComms, kListenConv, __FILE__);
  // The listener entries take the conversation first and the parameters second, the reverse of
  // AllocConv and AcceptConv.
  return trace.Return(conv->ListenConv(conv, parms));
}

YK_EXPORT uint32_t ccxGiveConv(ccxConvParms* parms, ccxConv* conv) {
  TracedOperation trace(kComponentComms, kGiveConv, __FILE__);
  return trace.Return(conv->GiveConv(conv, parms));
}

// Loads the transport with its listener part, connects to the queue manager if the work area has
// no connection yet, runs the listener and then undoes what it set up. Once loading has succeeded,
// every path runs to the end, so the record is freed and a connection made here is dropped after
// failures too.
YK_EXPORT uint32_t ccxStartListener(ccxConvParms* parms, rrxWorkArea* workArea) {
  TracedOperation trace(kComponentComms, kStartListener, __FILE__);
  ccxConv* conv = nullptr;
  if (uint32_t rc = ccxNetworkInit(parms, &conv, &workArea->Error, 1)) return trace.Return(rc);

  uint32_t rc = 0;
  bool connectedHere = false;
  if (workArea->Hconn == -1) {
    int32_t completion = 0;
    int32_t reason = 0;
    YKHCONN hconn = -1;
    zrtYKCONN(workArea->QMgrName, &hconn, &completion, &reason);
    if (completion == YKCC_FAILED) {
      rc = kYkconnFailed;
      // The name is passed with the full size of its field, so it needs no terminator.
      rrxError(&workArea->Error, rc, static_cast<uint32_t>(reason), 0, 0, nullptr,
               static_cast<int32_t>(sizeof workArea->QMgrName), workArea->QMgrName, 0, nullptr);
    } else {
      workArea->Hconn = hconn;
      // A connection that already existed is used but not dropped at the end, since it belongs to
      // someone else in the process.
      connectedHere = reason != YKRC_ALREADY_CONNECTED;
    }
  }
  if (rc == 0) rc = rriGetQMName(workArea);
  if (rc == 0) {
    // Copied only after rriGetQMName has succeeded, so the listener gets the name as that call
    // left it.
    std::memcpy(parms->QMgrName, workArea->QMgrName, sizeof parms->QMgrName);
    rc = conv->StartListener(conv, parms);
  }
  // The disconnect has its own completion and reason, so it cannot replace the listener's return
  // code. Setting Hconn back to -1 makes a later start connect again.
  if (connectedHere) {
    int32_t completion = 0;
    int32_t reason = 0;
    YKHCONN hconn = workArea->Hconn;
    YKDISC(&hconn, &completion, &reason);
    workArea->Hconn = -1;
  }
  // The listener library keeps nothing of this record once its start has
  // returned.
  FreeRecord(conv);
  return trace.Return(rc);
}

// Each conversation keeps one spare buffer of MaxSegmentSize bytes, made on first use and handed
// out again whenever it is free. A second request while it is out gets a buffer of its own.
// Testing and clearing the free flag are separate steps with no lock taken here, so calls for one
// conversation must not overlap.
YK_EXPORT uint32_t ccxAllocMem(ccxConv* conv, uint32_t, uint32_t length, void** buffer) {
  TracedOperation trace(kComponentComms, kAllocMem, __FILE__);
  *buffer = nullptr;
  if (RefuseBadHandle(conv, kAllocMem)) return trace.Return(rrcE_BAD_PARAMETER);
  if (length == 0 || length > conv->MaxSegmentSize) return trace.Return(RefuseLength(conv, kAllocMem, length));
  if (conv->SpareBuffer == nullptr) {
    if (uint32_t rc = xcsGetMem(kComponentComms, 0, conv->MaxSegmentSize, 0, &conv->SpareBuffer)) {
      cciReportError(conv, rc, 0, 0, nullptr, nullptr, nullptr);
      return trace.Return(rc);
    }
    conv->SpareBufferFree = 1;
  }
  if (conv->SpareBufferFree != 0) {
    conv->SpareBufferFree = 0;
    *buffer = conv->SpareBuffer;
    return trace.Return(0);
  }
  // A small request is raised to kSmallestExtraBuffer; a larger one gets exactly its length.
  if (uint32_t rc = xcsGetMem(kComponentComms, 0, std::max(length, kSmallestExtraBuffer), 0, buffer)) {
    *buffer = nullptr;
    cciReportError(conv, rc, 0, 0, nullptr, nullptr, nullptr);
    return trace.Return(rc);
  }
  return trace.Return(0);
}

YK_EXPORT uint32_t ccxFreeMem(ccxConv* conv, void* buffer) {
  TracedOperation trace(kComponentComms, kFreeMem, __FILE__);
  if (RefuseBadHandle(conv, kFreeMem)) return trace.Return(rrcE_BAD_PARAMETER);
  if (buffer == nullptr) return trace.Return(0);
  // The address alone tells the two kinds of buffer apart. The spare one is only marked free and
  // stays allocated until FreeRecord; any other goes back to the allocator.
  if (buffer == conv->SpareBuffer) {
    conv->SpareBufferFree = 1;
  } else {
    xcsFreeMem(kComponentComms, buffer);
  }
  return trace.Return(0);
}

YK_EXPORT void cciReportError(ccxConv* conv, uint32_t code, uint32_t insert1, uint32_t insert2, const char* text1,
                              const char* text2, const char* text3) {
  // Does nothing without a conversation or an error block, or once TakenOver is set, so the block
  // then keeps what it holds.
  if (conv == nullptr || conv->ErrorBlock == nullptr || conv->ErrorBlock->TakenOver != 0) return;
  RecordError(conv->ErrorBlock, code, insert1, insert2, text1, text2, text3);
}

YK_EXPORT uint32_t cciAllocMem() { return 0; }
YK_EXPORT uint32_t cciFreeMem() { return 0; }

// Works in place on exactly length bytes and does not stop at a null. Only a to z change, whatever
// the locale: 'q' is 16 past 'a' and becomes 'Q', 16 past 'A'.
YK_EXPORT uint32_t cccUpper(char* buffer, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
  }
  return 0;
}

// The reverse of cccUpper under the same rules: only A to Z change, and digits, blanks and bytes
// outside ASCII stay as they are.
YK_EXPORT uint32_t cccLower(char* buffer, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (buffer[i] >= 'A' && buffer[i] <= 'Z') buffer[i] = static_cast<char>(buffer[i] - 'A' + 'a');
  }
  return 0;
}

}  // extern "C"
