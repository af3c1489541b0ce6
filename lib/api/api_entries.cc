// The queue-interface entries of the application library: argument checks in
// their fixed order, then one RPC call on the thread's connection.
#include <algorithm>
#include <cstring>

#include "lib/api/api_binding.h"
#include "lib/api/qmgr_registry.h"
#include "lib/common/shmem/sms.h"
#include "yk/ykapi.h"

using namespace yk::api;
namespace rpc = yk::qmgr_rpc;

namespace {

// Trace formats take these values with %lx, so each is narrowed to its low 32 bits and widened to
// long: 0x7f12a0004010 is traced as a0004010. It marks an address in the trace and cannot be
// turned back into a pointer.
inline long Hex(const void* p) { return static_cast<long>(reinterpret_cast<uintptr_t>(p) & 0xffffffffu); }
// The step through uint32_t stops sign extension where long has 64 bits: -1 is traced as ffffffff,
// not as sixteen f digits.
inline long Hex(int32_t v) { return static_cast<long>(static_cast<uint32_t>(v)); }

// Completion and reason of an entry, traced on the way out.
struct EntryExit {
  // Used as the format of the exit line, so it must hold exactly two %ld conversions: the
  // destructor passes two longs.
  const char* exit_text;
  // The caller's own pointers, read only when the entry returns. An entry declares its EntryExit
  // before its first check, so every return path is traced with the codes that path has just
  // stored. A null pointer is traced as 0.
  int32_t* comp_code;
  int32_t* reason;
  ~EntryExit() {
    if (TraceHandle() != 0) {
      Trace(kPointApi, 9, exit_text, static_cast<long>(comp_code ? *comp_code : 0),
            static_cast<long>(reason ? *reason : 0));
    }
  }
};

// Commit or backout: the connection check, then a call whose request is
// empty and whose reply is the two codes.
void EndUnitOfWork(uint32_t procedure, YKHCONN hconn, int32_t* comp_code, int32_t* reason) {
  // Either pointer may be null here and in every entry: SetCodes and Fail skip the one that is
  // missing, and the call is still made.
  SetCodes(comp_code, reason, YKCC_OK, YKRC_NONE);
  if (!IsThreadConnection(hconn)) return Fail(comp_code, reason, YKRC_HCONN_ERROR);
  ThreadState& ts = CurrentThread();
  // The buffer still holds the request of the thread's previous call. Clearing it keeps its
  // capacity, and here the empty buffer is itself the request.
  ts.request.clear();
  rpc::Codes codes;
  // The reply is decoded only after a call that succeeded. Both failures have dropped the
  // connection by the time they return, so a further call with the same handle ends in
  // YKRC_HCONN_ERROR, not in a second attempt.
  if (CallOnConnection(ts, procedure) != CallResult::Ok || !TakeReply(ts, &codes)) {
    return Fail(comp_code, reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  SetCodes(comp_code, reason, codes.compCode, codes.reason);
}

// The thread's message-data section for `length` bytes: slot number and
// address; false (2071) when none can be had.
bool AllocSection(int32_t length, uint32_t* slot, void** view) {
  // Callers start with slot 0 and a null view, so the trace below reads set values even when the
  // allocation fails. The line is written before the result is tested, which puts failures in the
  // trace too.
  const uint32_t rc = smsAlloc(length, slot, view);
  Trace(kPointSharedMemory, 1, "smsAlloc length %ld slot %lu view %p rc %lu", static_cast<long>(length),
        static_cast<unsigned long>(*slot), *view, static_cast<unsigned long>(rc));
  return rc == 0;
}

// True when `name48` (NUL-filled) names the default queue manager: all
// blanks, or its name with NULs read as blanks.
bool NamesDefaultQMgr(const char* name48) {
  // The comparison covers all 48 bytes, so padding must be alike on both sides: "QM1" with 45 NULs
  // becomes "QM1" with 45 blanks. An empty name is 48 NULs and therefore counts as all blank.
  char blank_copy[48];
  bool all_blank = true;
  for (int i = 0; i < 48; ++i) {
    blank_copy[i] = name48[i] == '\0' ? ' ' : name48[i];
    all_blank = all_blank && blank_copy[i] == ' ';
  }
  char default_name[48];
  // Bytes that the read leaves untouched compare as blanks.
  std::memset(default_name, ' ', sizeof default_name);
  // The default name must be readable even when the caller's name is all blank. Without one the
  // answer is false, and a thread that is already connected is told YKRC_ANOTHER_Q_MGR_CONNECTED.
  return ReadDefaultQMgrName(default_name) && (all_blank || std::memcmp(blank_copy, default_name, 48) == 0);
}

// The YKCONN steps shared with zrtYKCONN; `name48` is the NUL-filled copy.
void Connect(const char* name48, const char* name_for_binding, YKHCONN* Hconn, int32_t* CompCode,
             int32_t* Reason) {
  // CurrentHconn makes no thread state, so a first connect that fails leaves the thread without
  // any.
  if (CurrentHconn() != 0) {
    ThreadState& ts = CurrentThread();
    ts.request.clear();
    // A handle alone does not prove that the session still works, so the daemon is asked first.
    // Only the outcome counts; the reply's bytes are not decoded. On failure the connection is
    // dropped, so the next connect on this thread takes the first-connect path below.
    if (CallOnConnection(ts, rpc::kCheckConnection) != CallResult::Ok) {
      Fail(CompCode, Reason, YKRC_CONNECTION_BROKEN);
      return;
    }
    // The registry is read only here: a first connect does not need it.
    if (NamesDefaultQMgr(name48)) {
      *Hconn = ts.hconn;
      // The second connect gets the handle of the first, and no count of connects is kept here:
      // both callers share one connection.
      SetCodes(CompCode, Reason, YKCC_WARNING, YKRC_ALREADY_CONNECTED);
    } else {
      // The existing connection stays usable, and the caller's Hconn is not written.
      Fail(CompCode, Reason, YKRC_ANOTHER_Q_MGR_CONNECTED);
    }
    return;
  }

  // The struct is sent as its raw bytes, so its layout must match what the daemon reads.
  rpc::ConnRequest request{};
  request.info = MakeConnectInfo();
  std::memcpy(request.qmgrName, name48, 48);
  // Declared outside the locked block because its codes are reported after the lock is released.
  rpc::ConnReply reply{};
  {
    // The guard is declared before the session, so on every way out the session is destroyed first
    // and the lock released last. A bind, its call and its unbind thus stay within one holding of
    // the lock.
    std::lock_guard<std::mutex> guard(BindingLock());
    yk::os::RpcClient session;
    // ConnectQM has already unbound the session when it fails, so this path needs no DisConnectQM.
    if (ConnectQM(name_for_binding, &session) != yk::os::RpcStatus::Ok) {
      Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
      return;
    }
    yk::os::RpcReply raw;
    // The new session is not yet the thread's, so the call goes through CallWithoutConnection,
    // which leaves the thread's state alone. A transport failure, a refused call and a reply of
    // the wrong length all end here with the same reason.
    if (!CallWithoutConnection(session, rpc::kYKCONN,
                               {reinterpret_cast<const std::byte*>(&request), sizeof request}, &raw) ||
        !rpc::GetExact(raw.bytes(), &reply)) {
      DisConnectQM(name_for_binding, &session);
      Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
      return;
    }
    // The session that carried the connect becomes the connection itself: it is moved into the
    // thread's state, not bound anew. With another value the session is closed and Hconn stays as
    // the caller left it.
    if (reply.connected == 1) {
      *Hconn = AdoptConnection(std::move(session));
      // The precision in %.28s is needed: a path of 28 or more characters fills the whole program
      // name field and leaves no NUL to stop at.
      Trace(kPointApi, 1, "\"%.28s\" thread %#lx assigned Hconn %lx", ProgramName28(),
            static_cast<unsigned long>(request.info.ThreadId), static_cast<unsigned long>(*Hconn));
    } else {
      DisConnectQM(name_for_binding, &session);
    }
  }
  // The daemon's codes are passed on whether or not it made the connection, so a refusal keeps its
  // own reason.
  SetCodes(CompCode, Reason, reply.codes.compCode, reply.codes.reason);
}

// Checks the attribute arrays of YKINQ/YKSET common to both; true to go on.
bool CheckSelectorCount(int32_t count, int32_t* CompCode, int32_t* Reason) {
  // Zero is allowed, and so is YK_MAX_SELECTORS itself. Both callers run this check before
  // UsableCharacters multiplies the count, so the product is formed from a count within these
  // limits.
  if (count < 0) {
    Fail(CompCode, Reason, YKRC_SELECTOR_COUNT_ERROR);
    return false;
  }
  if (count > YK_MAX_SELECTORS) {
    Fail(CompCode, Reason, YKRC_SELECTOR_LIMIT_EXCEEDED);
    return false;
  }
  return true;
}

// The part of the caller's attribute arrays that an inquire or set of
// `selectors` can use, and that alone travels (both ways, for an inquire):
// at most one integer and kLongestCharAttribute characters per selector.
// The kernel's outcome is the same as with the whole arrays, and arrays far
// larger than the selectors need neither make the call too large to send
// nor cost their length in copies.
int32_t UsableIntegers(int32_t count, int32_t selectors) { return std::min(count, selectors); }
// With 2 selectors a length of 1,000,000 is cut to 2 * kLongestCharAttribute, while a shorter
// length is kept. With no selectors the result is 0 whatever the length.
int32_t UsableCharacters(int32_t length, int32_t selectors) {
  return std::min(length, selectors * rpc::kLongestCharAttribute);
}

// Sends an attribute call (YKINQ or YKSET) with its header and arrays.
template <typename Request>
void CallAttributes(uint32_t procedure, const Request& header, const rpc::AttrArrays& arrays,
                    bool returns_values, int32_t* CompCode, int32_t* Reason) {
  // The header's counts must come from the same `arrays`, as both callers ensure with CountsOf:
  // they govern how the arrays are written here and how the reply is read below.
  ThreadState& ts = CurrentThread();
  ts.request.clear();
  rpc::WireWriter writer(ts.request);
  writer.Put(header);
  rpc::PutAttrArrays(writer, header.counts, arrays);
  if (CallOnConnection(ts, procedure) != CallResult::Ok) {
    Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
    return;
  }
  rpc::Codes codes;
  rpc::WireReader reader(ts.reply.bytes());
  // The reply is the codes followed by a part whose size depends on the counts, so TakeReply,
  // which expects one fixed record, cannot decode it. Only an inquire asks for values back.
  if (!reader.Get(&codes) || !rpc::GetAttrOutputs(reader, header.counts, arrays, returns_values, false)) {
    // The call itself succeeded, so nothing has dropped the connection yet. This gives a malformed
    // reply the same end as in TakeReply.
    DropConnection();
    Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
    return;
  }
  SetCodes(CompCode, Reason, codes.compCode, codes.reason);
}

}  // namespace

extern "C" {

// The name is checked before Hconn, so with both null the reason is YKRC_Q_MGR_NAME_ERROR. The
// trace texts say "zst" because that name is an alias of this entry.
__attribute__((visibility("default"))) void YKCONN(const char* QMgrName, YKHCONN* Hconn,
                                                   int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKCONN(%lx,%lx,%lx,%lx)", Hex(QMgrName), Hex(Hconn), Hex(CompCode),
        Hex(Reason));
  EntryExit exit{"leaving zstYKCONN (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (QMgrName == nullptr) return Fail(CompCode, Reason, YKRC_Q_MGR_NAME_ERROR);
  char name48[48];
  // A name of 48 or more characters fills the field and leaves no NUL, so later uses must be
  // bounded by 48, as the trace in ConnectQM is with %.48s.
  CopyFixedText(name48, QMgrName);
  if (Hconn == nullptr) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  Connect(name48, name48, Hconn, CompCode, Reason);
}

// Differs from YKCONN in its checks: Hconn comes first, and a null name is reported as
// YKRC_HCONN_ERROR too. The binding gets the caller's own pointer, while the request carries the
// 48-byte copy.
__attribute__((visibility("default"))) void zrtYKCONN(const char* QMgrName, YKHCONN* Hconn,
                                                      int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zrtYKCONN(%lx,%lx,%lx,%lx)", Hex(QMgrName), Hex(Hconn), Hex(CompCode),
        Hex(Reason));
  EntryExit exit{"leaving zrtYKCONN (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (Hconn == nullptr) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  if (QMgrName == nullptr) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  char name48[48];
  CopyFixedText(name48, QMgrName);
  // The caller's name goes to the kernel as it stands up to 48 bytes; what
  // follows its NUL is not sent (it would be read beyond a short string).
  Connect(name48, QMgrName, Hconn, CompCode, Reason);
}

// Hconn is both input and output: once the connection is gone it is set to kHconnAfterDisconnect.
// That value is negative and AdoptConnection clears the top bit of the handles it makes, so it
// cannot match a live connection.
__attribute__((visibility("default"))) void YKDISC(YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKDISC(%lx,%lx,%lx)", Hex(Hconn), Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKDISC (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (Hconn == nullptr || !IsThreadConnection(*Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  ThreadState& ts = CurrentThread();
  *Hconn = ts.hconn;
  ts.request.clear();
  rpc::DiscReply reply;
  // The connection has already been dropped on this path, so the caller's handle is invalidated
  // although the disconnect is reported as failed.
  if (CallOnConnection(ts, rpc::kYKDISC) != CallResult::Ok || !TakeReply(ts, &reply)) {
    *Hconn = kHconnAfterDisconnect;
    return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  // The daemon decides whether the connection ended. If it did not, the session and the handle
  // stay valid and the codes give the outcome. The reply was copied out of the thread's buffer, so
  // it can still be read after the drop.
  if (reply.connected == 0) {
    DropConnection();
    *Hconn = kHconnAfterDisconnect;
  }
  SetCodes(CompCode, Reason, reply.codes.compCode, reply.codes.reason);
}

__attribute__((visibility("default"))) void YKOPEN(YKHCONN Hconn, YKOD* ObjDesc, int32_t Options,
                                                   YKHOBJ* Hobj, int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKOPEN(%lx,%lx,%lx,%lx,%lx,%lx)", Hex(Hconn), Hex(ObjDesc), Hex(Options),
        Hex(Hobj), Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKOPEN (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  if (ObjDesc == nullptr) return Fail(CompCode, Reason, YKRC_OD_ERROR);
  if (Hobj == nullptr) return Fail(CompCode, Reason, YKRC_HOBJ_ERROR);
  ThreadState& ts = CurrentThread();
  ts.request.clear();
  // The descriptor travels by value and the daemon's version replaces the caller's after a good
  // reply. When the call fails, neither the descriptor nor Hobj is changed.
  rpc::WireWriter(ts.request).Put(rpc::OpenRequest{*ObjDesc, Options});
  rpc::OpenReply reply;
  if (CallOnConnection(ts, rpc::kYKOPEN) != CallResult::Ok || !TakeReply(ts, &reply)) {
    return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  *ObjDesc = reply.od;
  // A zero means that no object handle came back, and the caller's variable then keeps its old
  // value.
  if (reply.hobj != 0) *Hobj = reply.hobj;
  SetCodes(CompCode, Reason, reply.codes.compCode, reply.codes.reason);
}

__attribute__((visibility("default"))) void YKCLOSE(YKHCONN Hconn, YKHOBJ* Hobj, int32_t Options,
                                                    int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKCLOSE(%lx,%lx,%lx,%lx,%lx)", Hex(Hconn), Hex(Hobj), Hex(Options),
        Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKCLOSE (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  if (Hobj == nullptr) return Fail(CompCode, Reason, YKRC_HOBJ_ERROR);
  ThreadState& ts = CurrentThread();
  ts.request.clear();
  // The object handle is not checked on this side. After a good reply the caller's variable takes
  // whatever handle the daemon returns, zero included, unlike in YKOPEN.
  rpc::WireWriter(ts.request).Put(rpc::CloseRequest{*Hobj, Options});
  rpc::CloseReply reply;
  if (CallOnConnection(ts, rpc::kYKCLOSE) != CallResult::Ok || !TakeReply(ts, &reply)) {
    return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  *Hobj = reply.hobj;
  SetCodes(CompCode, Reason, reply.codes.compCode, reply.codes.reason);
}

// The records travel in the RPC request and reply, but the message data comes back through the
// thread's shared section, from which it is copied into Buffer.
__attribute__((visibility("default"))) void YKGET(YKHCONN Hconn, YKHOBJ Hobj, YKMD* MsgDesc,
                                                  YKGMO* GetMsgOpts, int32_t BufferLength, void* Buffer,
                                                  int32_t* DataLength, int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKGET(%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx)", Hex(Hconn), Hex(Hobj),
        Hex(MsgDesc), Hex(GetMsgOpts), Hex(BufferLength), Hex(Buffer), Hex(DataLength), Hex(CompCode),
        Hex(Reason));
  EntryExit exit{"leaving zstYKGET (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  // The first failed check decides the reason, so the order is visible to programs: a null
  // GetMsgOpts together with a negative length gives YKRC_GMO_ERROR.
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  if (GetMsgOpts == nullptr) return Fail(CompCode, Reason, YKRC_GMO_ERROR);
  // Reads the options, so it must follow the null check above. The request is refused without a
  // call to the daemon.
  if (GetMsgOpts->options & 0x400) return Fail(CompCode, Reason, YKRC_OPTIONS_ERROR);
  if (MsgDesc == nullptr) return Fail(CompCode, Reason, YKRC_MD_ERROR);
  if (BufferLength < 0) return Fail(CompCode, Reason, YKRC_BUFFER_LENGTH_ERROR);
  if (Buffer == nullptr && BufferLength > 0) return Fail(CompCode, Reason, YKRC_BUFFER_ERROR);
  if (DataLength == nullptr) return Fail(CompCode, Reason, YKRC_DATA_LENGTH_ERROR);
  // A null Buffer with length 0 is valid: the call goes out with slot 0 and no section, and the
  // caller can still learn the data length.
  const bool with_data = Buffer != nullptr && BufferLength != 0;
  uint32_t slot = 0;
  void* view = nullptr;
  // The section must exist before the request is built, because the request names its slot.
  if (with_data && !AllocSection(BufferLength, &slot, &view)) {
    return Fail(CompCode, Reason, YKRC_STORAGE_NOT_AVAILABLE);
  }
  ThreadState& ts = CurrentThread();
  ts.request.clear();
  rpc::WireWriter(ts.request).Put(rpc::GetRequest{Hobj, *MsgDesc, *GetMsgOpts, BufferLength, slot});
  rpc::GetReply reply;
  // The slot is given again beside the request so that the section's descriptor can go with the
  // call; both must name the same slot.
  if (CallOnConnection(ts, rpc::kYKGET, slot) != CallResult::Ok || !TakeReply(ts, &reply)) {
    return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  *MsgDesc = reply.md;
  *GetMsgOpts = reply.gmo;
  // A failed get copies no data, and it changes DataLength only when the daemon reports a length
  // other than zero.
  if (reply.codes.compCode != YKCC_FAILED) {
    if (with_data && reply.dataLength > 0) {
      // DataLength reports the full length even when less is copied: with a buffer of 100 and a
      // message of 250, 100 bytes are copied and 250 is returned. The smaller value also keeps the
      // copy within the section, which was requested for BufferLength bytes.
      std::memcpy(Buffer, view, static_cast<size_t>(std::min(BufferLength, reply.dataLength)));
    }
    *DataLength = reply.dataLength;
  } else if (reply.dataLength != 0) {
    *DataLength = reply.dataLength;
  }
  SetCodes(CompCode, Reason, reply.codes.compCode, reply.codes.reason);
}

}  // extern "C"

namespace {

// The data part of YKPUT and YKPUT1 after the records were checked: length
// checks, the section, and the call. `request` is PutRequest or Put1Request.
template <typename Request>
void PutWithData(uint32_t procedure, Request request, YKMD* MsgDesc, YKPMO* PutMsgOpts,
                 int32_t BufferLength, const void* Buffer, int32_t* CompCode, int32_t* Reason) {
  // The size limit is tested before the pointer, so a null Buffer with a length over the limit
  // gives YKRC_MSG_TOO_BIG_FOR_Q_MGR.
  if (BufferLength < 0) return Fail(CompCode, Reason, YKRC_BUFFER_LENGTH_ERROR);
  if (BufferLength > YK_MAX_MSG_LENGTH) return Fail(CompCode, Reason, YKRC_MSG_TOO_BIG_FOR_Q_MGR);
  if (Buffer == nullptr && BufferLength > 0) return Fail(CompCode, Reason, YKRC_BUFFER_ERROR);
  const bool with_data = Buffer != nullptr && BufferLength != 0;
  uint32_t slot = 0;
  void* view = nullptr;
  if (with_data) {
    if (!AllocSection(BufferLength, &slot, &view)) return Fail(CompCode, Reason, YKRC_STORAGE_NOT_AVAILABLE);
    // The data must be in the section before the call is made, since the request carries only its
    // length and slot.
    std::memcpy(view, Buffer, static_cast<size_t>(BufferLength));
  }
  // The callers build the request with zeros in these two fields. They are filled only now that
  // the length has been checked and the slot is known; slot 0 tells that no data goes with the
  // message.
  request.dataLength = BufferLength;
  request.slot = slot;
  ThreadState& ts = CurrentThread();
  ts.request.clear();
  rpc::WireWriter(ts.request).Put(request);
  rpc::PutReply reply;
  if (CallOnConnection(ts, procedure, slot) != CallResult::Ok || !TakeReply(ts, &reply)) {
    return Fail(CompCode, Reason, YKRC_Q_MGR_NOT_AVAILABLE);
  }
  *MsgDesc = reply.md;
  *PutMsgOpts = reply.pmo;
  // Any decoded reply, one with failing codes included, has replaced the caller's two records by
  // now. After a failed call they are unchanged.
  SetCodes(CompCode, Reason, reply.codes.compCode, reply.codes.reason);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void YKPUT(YKHCONN Hconn, YKHOBJ Hobj, YKMD* MsgDesc,
                                                  YKPMO* PutMsgOpts, int32_t BufferLength, const void* Buffer,
                                                  int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKPUT(%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx)", Hex(Hconn), Hex(Hobj), Hex(MsgDesc),
        Hex(PutMsgOpts), Hex(BufferLength), Hex(Buffer), Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKPUT (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  if (PutMsgOpts == nullptr) return Fail(CompCode, Reason, YKRC_PMO_ERROR);
  if (MsgDesc == nullptr) return Fail(CompCode, Reason, YKRC_MD_ERROR);
  // MsgDesc and PutMsgOpts are passed a second time as the places for the reply; the request holds
  // copies of them.
  PutWithData(rpc::kYKPUT, rpc::PutRequest{Hobj, *MsgDesc, *PutMsgOpts, 0, 0}, MsgDesc, PutMsgOpts,
              BufferLength, Buffer, CompCode, Reason);
}

// Names its target by descriptor, not by an open handle. ObjDesc is only read: PutWithData does
// not receive it, so nothing is written back to it.
__attribute__((visibility("default"))) void YKPUT1(YKHCONN Hconn, YKOD* ObjDesc, YKMD* MsgDesc,
                                                   YKPMO* PutMsgOpts, int32_t BufferLength, const void* Buffer,
                                                   int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKPUT1(%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx)", Hex(Hconn), Hex(ObjDesc),
        Hex(MsgDesc), Hex(PutMsgOpts), Hex(BufferLength), Hex(Buffer), Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKPUT1 (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  if (ObjDesc == nullptr) return Fail(CompCode, Reason, YKRC_OD_ERROR);
  if (PutMsgOpts == nullptr) return Fail(CompCode, Reason, YKRC_PMO_ERROR);
  if (MsgDesc == nullptr) return Fail(CompCode, Reason, YKRC_MD_ERROR);
  PutWithData(rpc::kYKPUT1, rpc::Put1Request{*ObjDesc, *MsgDesc, *PutMsgOpts, 0, 0}, MsgDesc, PutMsgOpts,
              BufferLength, Buffer, CompCode, Reason);
}

__attribute__((visibility("default"))) void YKINQ(YKHCONN Hconn, YKHOBJ Hobj, int32_t SelectorCount,
                                                  const int32_t* Selectors, int32_t IntAttrCount,
                                                  int32_t* IntAttrs, int32_t CharAttrLength, char* CharAttrs,
                                                  int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKINQ(%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx)", Hex(Hconn), Hex(Hobj),
        Hex(SelectorCount), Hex(Selectors), Hex(IntAttrCount), Hex(IntAttrs), Hex(CharAttrLength),
        Hex(CharAttrs), Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKINQ (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  if (!CheckSelectorCount(SelectorCount, CompCode, Reason)) return;
  if (IntAttrCount < 0) return Fail(CompCode, Reason, YKRC_INT_ATTR_COUNT_ERROR);
  if (CharAttrLength < 0) return Fail(CompCode, Reason, YKRC_CHAR_ATTR_LENGTH_ERROR);
  // Without selectors no attribute can be returned, so null arrays pass the checks below. Negative
  // sizes were refused above even in that case.
  if (SelectorCount == 0) IntAttrCount = CharAttrLength = 0;
  if (SelectorCount > 0 && Selectors == nullptr) return Fail(CompCode, Reason, YKRC_SELECTOR_ERROR);
  if (IntAttrCount > 0 && IntAttrs == nullptr) return Fail(CompCode, Reason, YKRC_INT_ATTRS_ARRAY_ERROR);
  if (CharAttrLength > 0 && CharAttrs == nullptr) return Fail(CompCode, Reason, YKRC_CHAR_ATTRS_ERROR);
  // The sizes are cut after the checks, so a missing array is judged by what the caller claimed.
  // With 3 selectors and room for 10 integers, 3 integers travel.
  rpc::AttrArrays arrays{SelectorCount, Selectors, UsableIntegers(IntAttrCount, SelectorCount), IntAttrs,
                         UsableCharacters(CharAttrLength, SelectorCount), CharAttrs, nullptr};
  CallAttributes(rpc::kYKINQ, rpc::InqRequest{Hobj, rpc::CountsOf(arrays, false)}, arrays, true, CompCode,
                 Reason);
}

// The selector pointer is checked before the sizes, the reverse of YKINQ, so the same wrong
// arguments can give different reasons in the two entries.
__attribute__((visibility("default"))) void YKSET(YKHCONN Hconn, YKHOBJ Hobj, int32_t SelectorCount,
                                                  const int32_t* Selectors, int32_t IntAttrCount,
                                                  const int32_t* IntAttrs, int32_t CharAttrLength,
                                                  const char* CharAttrs, int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKSET(%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx,%lx)", Hex(Hconn), Hex(Hobj),
        Hex(SelectorCount), Hex(Selectors), Hex(IntAttrCount), Hex(IntAttrs), Hex(CharAttrLength),
        Hex(CharAttrs), Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKSET (%ld,%ld)", CompCode, Reason};
  SetCodes(CompCode, Reason, YKCC_OK, YKRC_NONE);
  if (!IsThreadConnection(Hconn)) return Fail(CompCode, Reason, YKRC_HCONN_ERROR);
  if (!CheckSelectorCount(SelectorCount, CompCode, Reason)) return;
  if (SelectorCount > 0 && Selectors == nullptr) return Fail(CompCode, Reason, YKRC_SELECTOR_ERROR);
  // The range is tested before the count is cut to the selectors: 600,000,000 is refused even with
  // one selector, when only one integer would travel.
  if (IntAttrCount < 0 || IntAttrCount > 536870911) return Fail(CompCode, Reason, YKRC_INT_ATTR_COUNT_ERROR);
  if (SelectorCount == 0) {
    IntAttrCount = 0;
  } else {
    if (IntAttrCount > 0 && IntAttrs == nullptr) return Fail(CompCode, Reason, YKRC_INT_ATTRS_ARRAY_ERROR);
    IntAttrCount = std::min(IntAttrCount, SelectorCount);
  }
  if (CharAttrLength < 0) return Fail(CompCode, Reason, YKRC_CHAR_ATTR_LENGTH_ERROR);
  // CharAttrLength keeps its value here, but UsableCharacters turns it into 0 when there are no
  // selectors, so the null pointer goes with an empty length.
  if (SelectorCount == 0) {
    CharAttrs = nullptr;
  } else if (CharAttrLength > 0 && CharAttrs == nullptr) {
    return Fail(CompCode, Reason, YKRC_CHAR_ATTRS_ERROR);
  }
  // Set only reads the arrays; the wire view is not written through.
  rpc::AttrArrays arrays{SelectorCount, Selectors, IntAttrCount, const_cast<int32_t*>(IntAttrs),
                         UsableCharacters(CharAttrLength, SelectorCount), const_cast<char*>(CharAttrs), nullptr};
  CallAttributes(rpc::kYKSET, rpc::SetRequest{Hobj, rpc::CountsOf(arrays, false)}, arrays, false, CompCode,
                 Reason);
}

// EndUnitOfWork stores the codes before `exit` is destroyed, so the exit line shows the final
// outcome. A successful call leaves the connection in place for the next unit of work.
__attribute__((visibility("default"))) void YKCMIT(YKHCONN Hconn, int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKCMIT(%lx,%lx,%lx)", Hex(Hconn), Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKCMIT (%ld,%ld)", CompCode, Reason};
  EndUnitOfWork(rpc::kYKCMIT, Hconn, CompCode, Reason);
}

// Differs from YKCMIT only in the procedure number and the trace texts; the handle check and the
// failure handling are shared.
__attribute__((visibility("default"))) void YKBACK(YKHCONN Hconn, int32_t* CompCode, int32_t* Reason) {
  Trace(kPointApi, 5, "into zstYKBACK(%lx,%lx,%lx)", Hex(Hconn), Hex(CompCode), Hex(Reason));
  EntryExit exit{"leaving zstYKBACK (%ld,%ld)", CompCode, Reason};
  EndUnitOfWork(rpc::kYKBACK, Hconn, CompCode, Reason);
}

// The "zst" names are the same entries.
#define YK_ALIAS(name) __attribute__((visibility("default"), alias(#name)))
// An alias refers to a symbol by its plain name, so it needs C linkage and a target defined in
// this same source file. Parameter lists are repeated by hand and must change together with the
// entry. zrtYKCONN is a function of its own, not an alias, because its checks differ.
void zstYKCONN(const char*, YKHCONN*, int32_t*, int32_t*) YK_ALIAS(YKCONN);
void zstYKDISC(YKHCONN*, int32_t*, int32_t*) YK_ALIAS(YKDISC);
void zstYKOPEN(YKHCONN, YKOD*, int32_t, YKHOBJ*, int32_t*, int32_t*) YK_ALIAS(YKOPEN);
void zstYKCLOSE(YKHCONN, YKHOBJ*, int32_t, int32_t*, int32_t*) YK_ALIAS(YKCLOSE);
void zstYKGET(YKHCONN, YKHOBJ, YKMD*, YKGMO*, int32_t, void*, int32_t*, int32_t*, int32_t*) YK_ALIAS(YKGET);
void zstYKPUT(YKHCONN, YKHOBJ, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*) YK_ALIAS(YKPUT);
void zstYKPUT1(YKHCONN, YKOD*, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*) YK_ALIAS(YKPUT1);
void zstYKINQ(YKHCONN, YKHOBJ, int32_t, const int32_t*, int32_t, int32_t*, int32_t, char*, int32_t*,
              int32_t*) YK_ALIAS(YKINQ);
void zstYKSET(YKHCONN, YKHOBJ, int32_t, const int32_t*, int32_t, const int32_t*, int32_t, const char*,
              int32_t*, int32_t*) YK_ALIAS(YKSET);
void zstYKCMIT(YKHCONN, int32_t*, int32_t*) YK_ALIAS(YKCMIT);
void zstYKBACK(YKHCONN, int32_t*, int32_t*) YK_ALIAS(YKBACK);

}  // extern "C"
