// The administration calls of the application library: queue-manager life
// cycle without a connection, object administration on the thread's
// connection, and the local calls.
#include <cstring>

#include "lib/api/api_binding.h"
#include "lib/api/daemon_status.h"
#include "lib/api/qmgr_registry.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/os/process.h"
#include "lib/os/rpc.h"
#include "yk/ykapi.h"

using namespace yk::api;
namespace rpc = yk::qmgr_rpc;

namespace {

// One connection-less call: bind, call, unbind, under the binding lock.
template <typename Request>
void CallLifeCycle(const char* name, uint32_t procedure, const Request& request, int32_t* CompCode,
                   int32_t* Reason) {
  // Held to the end of the function, so binding, calling and unbinding run as one unit against
  // other holders of the same lock. It is declared before the session and therefore destroyed
  // after it, so the session object also goes away under the lock.
  std::lock_guard<std::mutex> guard(BindingLock());
  yk::os::RpcClient session;
  // When the bind fails nothing has been sent and there is nothing to undo, so this return skips
  // DisConnectQM.
  if (ConnectQM(name, &session) != yk::os::RpcStatus::Ok) return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  yk::os::RpcReply reply;
  rpc::Codes codes;
  // The reply is decoded only if the exchange itself worked. Both failures give the caller the
  // same reason, so that reason alone does not tell whether the request ever arrived.
  if (!CallWithoutConnection(session, procedure,
                             {reinterpret_cast<const std::byte*>(&request), sizeof request}, &reply) ||
      !rpc::GetExact(reply.bytes(), &codes)) {
    Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  } else {
    // The codes of the reply are handed on as they are: a request that was refused at the other
    // end still counts as a successful exchange here.
    SetCodes(CompCode, Reason, codes.compCode, codes.reason);
  }
  // Both branches above fall through to this line, so each successful ConnectQM is paired with one
  // DisConnectQM. An early return added above would break that pairing.
  DisConnectQM(name, &session);
}

// Traces an administration call's entry and exit.
struct LpiTrace {
  // Kept as a pointer, not copied, so the text must outlive the object; the callers here pass
  // string literals.
  const char* name;
  // Both code pointers are kept so that the destructor reads what the call finally stored, not the
  // values at entry. Either may be null.
  int32_t* comp_code;
  int32_t* reason;
  LpiTrace(const char* n, int32_t* cc, int32_t* rc) : name(n), comp_code(cc), reason(rc) {
    Trace(kPointLpi, 5, "into %s", name);
  }
  ~LpiTrace() {
    // Runs on each way out of the enclosing function, after a `return Fail(...)` has set the
    // codes. A null pointer is traced as 0. The casts to long match the %ld fields.
    Trace(kPointLpi, 9, "leaving %s (%ld,%ld)", name, static_cast<long>(comp_code ? *comp_code : 0),
          static_cast<long>(reason ? *reason : 0));
  }
};

// A connection-bound administration call: `header` then the arrays; the
// reply is the codes, then what `outputs` names.
//
// A record the caller passed as a null pointer (the object selector, the
// statistics record) travels as zeros, which the kernel refuses as it
// refuses a missing one, with the same reason; a null like-name is no like
// object, as blanks are.
template <typename Request>
void CallAdministration(YKHCONN Hconn, uint32_t procedure, const Request& header, const rpc::AttrArrays* arrays,
                        bool values_back, bool errors_back, int32_t* CompCode, int32_t* Reason) {
  // Checked before the thread's buffers are touched, so a foreign handle sends nothing.
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  ThreadState& ts = CurrentThread();
  // The request buffer belongs to the thread and outlives the call, so what the previous call left
  // must go before the new header is written.
  ts.request.clear();
  rpc::WireWriter writer(ts.request);
  writer.Put(header);
  rpc::AttrCounts counts{};
  if (arrays != nullptr) {
    // These counts must equal the ones WithCounts put into the header, because the receiver has
    // only the header to tell it how long the arrays are. Both come from CountsOf, so a caller
    // must pass the same value for `with_errors` and `errors_back`: true for define and set, false
    // for inquire.
    counts = rpc::CountsOf(*arrays, errors_back);
    rpc::PutAttrArrays(writer, counts, *arrays);
  }
  if (CallOnConnection(ts, procedure) != CallResult::Ok) return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  rpc::WireReader reader(ts.reply.bytes());
  rpc::Codes codes;
  // The codes come first, then the outputs, measured with the counts that were sent. A call
  // without arrays expects nothing after the codes, so extra bytes make the reply invalid.
  const bool ok = reader.Get(&codes) &&
                  (arrays != nullptr ? rpc::GetAttrOutputs(reader, counts, *arrays, values_back, errors_back)
                                     : reader.AtEnd());
  if (!ok) {
    // After a reply that does not decode, the two sides no longer agree on the format, so the
    // connection is given up and not reused. Codes already read from such a reply are discarded.
    DropConnection();
    return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  SetCodes(CompCode, Reason, codes.compCode, codes.reason);
}

// Fills the counts of a request header from the arrays it sends.
template <typename Request>
Request WithCounts(Request header, const rpc::AttrArrays& arrays, bool with_errors) {
  // The header is a by-value copy: the fields the caller filled in are kept and only the counts
  // are replaced.
  header.counts = rpc::CountsOf(arrays, with_errors);
  return header;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void lpiCreateQM(const char* QMgrName, const char* Description,
                                                        int32_t TriggerInterval, const char* DeadLetterQName,
                                                        const char* XmitQName, int32_t MaxHandles,
                                                        int32_t MaxUncommitted, int32_t* CompCode,
                                                        int32_t* Reason) {
  LpiTrace trace("lpiCreateQM", CompCode, Reason);
  // All four texts are required, and one null pointer ends the call before any binding. A caller
  // with no dead-letter or transmission queue to name must still pass a string.
  if (QMgrName == nullptr || Description == nullptr || DeadLetterQName == nullptr || XmitQName == nullptr) {
    return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  rpc::CreateQMRequest request{};
  CopyFixedText(request.name, QMgrName);
  CopyFixedText(request.description, Description);
  request.triggerInterval = TriggerInterval;
  CopyFixedText(request.deadLetterQName, DeadLetterQName);
  CopyFixedText(request.xmitQName, XmitQName);
  request.maxHandles = MaxHandles;
  request.maxUncommitted = MaxUncommitted;
  // The name is used twice: the caller's pointer selects the queue manager to bind to, and the
  // fixed-width copy travels in the request.
  CallLifeCycle(QMgrName, rpc::kCreateQM, request, CompCode, Reason);
}

__attribute__((visibility("default"))) void lpiStartQM(const char* QMgrName, int32_t* CompCode,
                                                       int32_t* Reason) {
  LpiTrace trace("lpiStartQM", CompCode, Reason);
  if (QMgrName == nullptr) return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  rpc::QMNameRequest request{};
  CopyFixedText(request.name, QMgrName);
  CallLifeCycle(QMgrName, rpc::kStartQM, request, CompCode, Reason);
}

__attribute__((visibility("default"))) void lpiStopQM(const char* QMgrName, int32_t Value, int32_t* CompCode,
                                                      int32_t* Reason) {
  LpiTrace trace("lpiStopQM", CompCode, Reason);
  if (QMgrName == nullptr) return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  rpc::StopQMRequest request{};
  CopyFixedText(request.name, QMgrName);
  // Sent as given; this side does not interpret the value.
  request.value = Value;
  CallLifeCycle(QMgrName, rpc::kStopQM, request, CompCode, Reason);
}

__attribute__((visibility("default"))) void lpiRemoveQM(const char*, int32_t* CompCode, int32_t* Reason) {
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
}

__attribute__((visibility("default"))) void lpiSPIDefine(YKHCONN Hconn, int32_t Replace,
                                                         const yk::LpiObjectSelector* Selector,
                                                         const char* LikeName, int32_t SelectorCount,
                                                         const int32_t* Selectors, int32_t IntAttrCount,
                                                         const int32_t* IntAttrs, int32_t CharAttrLength,
                                                         const char* CharAttrs, int32_t* AttrErrors,
                                                         int32_t* CompCode, int32_t* Reason) {
  LpiTrace trace("lpiSPIDefine", CompCode, Reason);
  // One array type serves both directions, so its pointers are not const. Casting const away
  // relies on `values_back` being false in the call below: with true, the reply's values would go
  // to arrays the caller passed as read-only.
  rpc::AttrArrays arrays{SelectorCount, Selectors, IntAttrCount, const_cast<int32_t*>(IntAttrs),
                         CharAttrLength, const_cast<char*>(CharAttrs), AttrErrors};
  rpc::SpiDefineRequest header{};
  header.replace = Replace;
  if (Selector != nullptr) header.selector = *Selector;
  if (LikeName != nullptr) CopyFixedText(header.likeName, LikeName);
  // The flags mean that no attribute values come back, but the per-attribute errors do, into
  // AttrErrors.
  CallAdministration(Hconn, rpc::kSPIDefine, WithCounts(header, arrays, true), &arrays, false, true,
                     CompCode, Reason);
}

__attribute__((visibility("default"))) void lpiSPISet1(YKHCONN Hconn, int32_t Force,
                                                       const yk::LpiObjectSelector* Selector,
                                                       int32_t SelectorCount, const int32_t* Selectors,
                                                       int32_t IntAttrCount, const int32_t* IntAttrs,
                                                       int32_t CharAttrLength, const char* CharAttrs,
                                                       int32_t* AttrErrors, int32_t* CompCode, int32_t* Reason) {
  LpiTrace trace("lpiSPISet1", CompCode, Reason);
  // The casts rest on the same condition as in lpiSPIDefine: the attribute arrays are input only,
  // and AttrErrors alone is output.
  rpc::AttrArrays arrays{SelectorCount, Selectors, IntAttrCount, const_cast<int32_t*>(IntAttrs),
                         CharAttrLength, const_cast<char*>(CharAttrs), AttrErrors};
  rpc::SpiSet1Request header{};
  if (Selector != nullptr) header.selector = *Selector;
  header.force = Force;
  CallAdministration(Hconn, rpc::kSPISet1, WithCounts(header, arrays, true), &arrays, false, true,
                     CompCode, Reason);
}

__attribute__((visibility("default"))) void lpiSPIInq1(YKHCONN Hconn, const yk::LpiObjectSelector* Selector,
                                                       int32_t SelectorCount, const int32_t* Selectors,
                                                       int32_t IntAttrCount, int32_t* IntAttrs,
                                                       int32_t CharAttrLength, char* CharAttrs,
                                                       int32_t* CompCode, int32_t* Reason) {
  LpiTrace trace("lpiSPIInq1", CompCode, Reason);
  // Here the integer and character arrays are the output, so no cast is needed. There is no error
  // array, hence the null pointer and the false error flags below.
  rpc::AttrArrays arrays{SelectorCount, Selectors, IntAttrCount, IntAttrs, CharAttrLength, CharAttrs, nullptr};
  rpc::SpiInq1Request header{};
  if (Selector != nullptr) header.selector = *Selector;
  CallAdministration(Hconn, rpc::kSPIInq1, WithCounts(header, arrays, false), &arrays, true, false,
                     CompCode, Reason);
}

__attribute__((visibility("default"))) void lpiSPIDelete(YKHCONN Hconn, const yk::LpiObjectSelector* Selector,
                                                         int32_t Purge, int32_t* CompCode, int32_t* Reason) {
  LpiTrace trace("lpiSPIDelete", CompCode, Reason);
  rpc::SpiDeleteRequest request{};
  if (Selector != nullptr) request.selector = *Selector;
  request.purge = Purge;
  // No arrays in either direction, so the reply must consist of the codes alone.
  CallAdministration(Hconn, rpc::kSPIDelete, request, nullptr, false, false, CompCode, Reason);
}

__attribute__((visibility("default"))) void lpiSPIPurge(YKHCONN Hconn, const yk::LpiObjectSelector* Selector,
                                                        int32_t* CompCode, int32_t* Reason) {
  LpiTrace trace("lpiSPIPurge", CompCode, Reason);
  rpc::SpiPurgeRequest request{};
  if (Selector != nullptr) request.selector = *Selector;
  CallAdministration(Hconn, rpc::kSPIPurge, request, nullptr, false, false, CompCode, Reason);
}

__attribute__((visibility("default"))) void lpiSPIPerf1(YKHCONN Hconn, const yk::LpiObjectSelector* Selector,
                                                        yk::LpiPerfRecord* Perf, int32_t* CompCode,
                                                        int32_t* Reason) {
  LpiTrace trace("lpiSPIPerf1", CompCode, Reason);
  // This call does not go through CallAdministration, because its reply carries a record and not
  // attribute arrays, so it makes the handle check itself.
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  // Null records travel as zeros, as for the other calls (CallAdministration).
  rpc::SpiPerf1Request request{};
  if (Selector != nullptr) request.selector = *Selector;
  if (Perf != nullptr) request.perf = *Perf;
  ThreadState& ts = CurrentThread();
  ts.request.clear();
  rpc::WireWriter(ts.request).Put(request);
  rpc::SpiPerf1Reply reply;
  // TakeReply runs only after a successful exchange. On either failure the caller's record stays
  // as it was.
  if (CallOnConnection(ts, rpc::kSPIPerf1) != CallResult::Ok || !TakeReply(ts, &reply)) {
    return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  // Copied back whatever the completion code says, so a refused call also overwrites the caller's
  // record with the one in the reply.
  if (Perf != nullptr) *Perf = reply.perf;
  SetCodes(CompCode, Reason, reply.codes.compCode, reply.codes.reason);
}

__attribute__((visibility("default"))) void lpiQMUserInit(int32_t* CompCode, int32_t* Reason) {
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
}

__attribute__((visibility("default"))) void lpiSPIAdoptUser(YKHCONN, int32_t, const char*, const char*, int32_t,
                                                            const char*, int32_t* CompCode, int32_t* Reason) {
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
}

__attribute__((visibility("default"))) void lpiQueryHpool(YKHCONN Hconn, int32_t* IsOwn, int32_t* CompCode,
                                                          int32_t* Reason) {
  Trace(kPointLpi, 5, "into lpiQueryHpool");
  // A handle that is not this thread's connection is an answer (0), not an error: the codes are OK
  // in both cases.
  if (IsOwn != nullptr) *IsOwn = IsThreadConnection(Hconn) ? 1 : 0;
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  Trace(kPointLpi, 9, "leaving lpiQueryHpool (%ld,%ld)", 0L, 0L);
}

__attribute__((visibility("default"))) int32_t lpiGetDefaultQmgrName(char* QMgrName) {
  Trace(kPointLpi, 5, "into lpiGetDefaultQmgrName");
  int32_t result = lrcE_Q_MGR_NOT_AVAILABLE;
  if (QMgrName != nullptr) {
    char name[48];
    // The buffer is a fixed block of 48 bytes, copied whole without looking for a terminator, so
    // the caller must supply all 48. Working on a copy leaves the caller's buffer unchanged when
    // no default name is found.
    std::memcpy(name, QMgrName, sizeof name);
    if (ReadDefaultQMgrName(name)) {
      std::memcpy(QMgrName, name, sizeof name);
      result = 0;
    }
  }
  Trace(kPointLpi, 9, "leaving lpiGetDefaultQMgrName %ld", static_cast<long>(result));
  return result;
}

__attribute__((visibility("default"))) int32_t lpiObtainQMDetails(int32_t Reserved1, const char* QMgrName,
                                                                  int32_t Reserved2, char* Directory) {
  Trace(kPointLpi, 5, "into lpiObtainQMDetails");
  int32_t result = 0;
  char name[48];
  // Names are blank-padded to 48: "QM1" becomes three characters and 45 blanks. The array has no
  // terminator.
  std::memset(name, ' ', sizeof name);
  // Both reserved arguments must be zero. Directory must have room for kDirectoryBufferSize bytes,
  // the size passed to the lookup below.
  if (Reserved1 != 0 || Reserved2 != 0 || Directory == nullptr) {
    result = lrcE_UNEXPECTED_ERROR;
  } else if (QMgrName != nullptr && QMgrName[0] != '\0') {
    // strnlen stops at 48, so a full-width name without a terminator is not read past its end, and
    // a name of 60 characters is cut to its first 48.
    std::memcpy(name, QMgrName, strnlen(QMgrName, sizeof name));
  } else if (!ReadDefaultQMgrName(name)) {
    result = lrcE_Q_MGR_NOT_AVAILABLE;
  }
  if (result == 0) {
    if (!LookupQMgrDirectory(name, Directory, kDirectoryBufferSize)) {
      result = lrcE_UNEXPECTED_ERROR;
    } else {
      // Drop the trailing separator (only a separator: the record's text
      // normally ends with one, but a last character of a name is kept).
      const size_t length = std::strlen(Directory);
      // The length test keeps an empty text from indexing before the buffer. One separator at most
      // is removed: "/a/b/" has length 5, index 4 is the slash, and "/a/b" remains.
      if (length > 0 && Directory[length - 1] == '/') {
        Directory[length - 1] = '\0';
      }
    }
  }
  Trace(kPointLpi, 9, "leaving lpiObtainQMDetails %ld", static_cast<long>(result));
  return result;
}

__attribute__((visibility("default"))) void lpiStopQMgrProcess(uint32_t ProcessId) {
  Trace(kPointLpi, 5, "into lpiStopQMgrProcess");
  // Only the daemon that the status buffer names may be ended this way; any
  // other process id is refused, so the call cannot end an arbitrary process.
  // The buffer's word alone does not tell: a daemon that died without
  // clearing it leaves its pid there, which another process (another
  // installation's daemon too) may have by now. So the process must also be
  // the one that holds this installation's endpoint, by pid and start time.
  const yk::os::ProcessId daemon = yk::os::RpcEndpointHolder(rpc::kEndpoint);
  // The test for 0 comes first because ActiveDaemonPid gives 0 when no daemon runs, which a
  // ProcessId of 0 would match. ActiveDaemonPid looks up the endpoint holder on its own, so
  // `daemon` is compared again here: the holder may have changed between the two lookups, and
  // `daemon` is what gets ended below.
  if (ProcessId != 0 && ProcessId == ActiveDaemonPid() && daemon.pid == static_cast<int32_t>(ProcessId) &&
      yk::os::IsAlive(daemon)) {
    // A daemon that is already on its way out gets the chance to end by itself. Any result other
    // than Ended, not just a timeout, leads to termination.
    if (yk::os::WaitForProcess(daemon, 1000) != yk::os::ProcessWait::Ended) {
      // Takes the whole process identity, start time included, not the bare number the caller
      // gave.
      yk::os::TerminateProcess(daemon);
    }
  } else if (ProcessId != 0) {
    // The function returns nothing, so this trace line is the only sign of a refusal. An id of 0
    // is ignored without it.
    Trace(kPointLpi, 1, "process %lu is not the daemon; not stopped", static_cast<unsigned long>(ProcessId));
  }
  Trace(kPointLpi, 9, "leaving lpiStopQMgrProcess");
}

}  // extern "C"
