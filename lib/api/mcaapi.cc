// The forwarding library (libykmcaapi.so): traced forwarders of the queue
// interface for the channel agent. Each forwarder traces the call, calls the
// application library's entry of the same name (loaded by name, entries
// resolved by name on first use) and traces the outcome. It adds no checks.
//
// An entry that cannot be resolved (no application library, no such export)
// is never called: the forwarder gives completion code 2 and reason 2059
// (the queue manager cannot be reached through this library).
//
// Every forwarded call is counted by verb, so that a benchmark can tell how
// many queue calls a channel makes per message: zrtForwardedCalls reads the
// counts in this process, and with YKMCAAPI_CALLS set in the environment the
// library writes them, when it unloads, to "<YKMCAAPI_CALLS>.<pid>" as lines
// "<verb> <count>" (written whole into a new file under another name, then
// renamed).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "lib/common/trace/trace_client.h"
#include "lib/os/library.h"
#include "lib/os/process.h"
#include "yk/ykqi.h"

namespace {

using ConnFn = void (*)(const char*, YKHCONN*, int32_t*, int32_t*);
using DiscFn = void (*)(YKHCONN*, int32_t*, int32_t*);
using OpenFn = void (*)(YKHCONN, YKOD*, int32_t, YKHOBJ*, int32_t*, int32_t*);
using CloseFn = void (*)(YKHCONN, YKHOBJ*, int32_t, int32_t*, int32_t*);
using GetFn = void (*)(YKHCONN, YKHOBJ, YKMD*, YKGMO*, int32_t, void*, int32_t*, int32_t*, int32_t*);
using PutFn = void (*)(YKHCONN, YKHOBJ, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*);
using Put1Fn = void (*)(YKHCONN, YKOD*, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*);
using InqFn = void (*)(YKHCONN, YKHOBJ, int32_t, const int32_t*, int32_t, int32_t*, int32_t, char*, int32_t*,
                       int32_t*);
using SetFn = void (*)(YKHCONN, YKHOBJ, int32_t, const int32_t*, int32_t, const int32_t*, int32_t, const char*,
                       int32_t*, int32_t*);
using SyncFn = void (*)(YKHCONN, int32_t*, int32_t*);

enum Verb { kConn, kDisc, kOpen, kClose, kGet, kPut, kPut1, kInq, kSet, kCmit, kBack, kVerbCount };
const char* const kVerbNames[kVerbCount] = {"YKCONN", "YKDISC", "YKOPEN", "YKCLOSE", "YKGET", "YKPUT",
                                            "YKPUT1", "YKINQ",  "YKSET",  "YKCMIT",  "YKBACK"};

// Made at load (a pointer, so that it exists before the load hook runs).
yk::os::Library* application_library = nullptr;
std::atomic<void*> entries[kVerbCount];
// One relaxed add a call: the agent's threads never wait on the counts.
std::atomic<uint64_t> calls[kVerbCount];
uint16_t trace_id = 0;

void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The direct trace is opened by the first forwarder that runs, not at
// load: loading a library must not reach into an installation.
std::once_flag trace_opened;
uint16_t TraceId() {
  std::call_once(trace_opened, [] { KvrtTrcInitDirect("MCAYK", &trace_id); });
  return trace_id;
}

void TraceLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintfDirect(TraceId(), nullptr, 0, format, args);
  va_end(args);
}

void TraceDump(const void* data, uint16_t length, const char* title) {
  if (TraceId() != 0 && data != nullptr) KvrtTrcDumpDirect(trace_id, nullptr, data, length, title, 0);
}

// The entry of `verb`, resolved on first use; null when it cannot be.
template <typename Fn>
Fn Resolve(Verb verb) {
  void* entry = entries[verb].load(std::memory_order_acquire);
  if (entry == nullptr) {
    entry = application_library != nullptr && *application_library
                ? application_library->Symbol(kVerbNames[verb])
                : nullptr;
    if (entry == nullptr) {
      TraceLine("GetProcAddress failed %li", 127L);
      return nullptr;
    }
    entries[verb].store(entry, std::memory_order_release);
  }
  return reinterpret_cast<Fn>(entry);
}

void Unresolved(int32_t* CompCode, int32_t* Reason) {
  if (CompCode != nullptr) *CompCode = YKCC_FAILED;
  if (Reason != nullptr) *Reason = YKRC_Q_MGR_NOT_AVAILABLE;
}

// Calls the entry of `verb` with `args`, or gives 2/2059 through the
// forwarder's own code pointers when it cannot be resolved.
template <typename Fn, typename... Args>
void Forward(Verb verb, int32_t* CompCode, int32_t* Reason, Args... args) {
  calls[verb].fetch_add(1, std::memory_order_relaxed);
  if (auto fn = Resolve<Fn>(verb)) {
    fn(args...);
  } else {
    Unresolved(CompCode, Reason);
  }
}

long Codes0(const int32_t* p) { return p != nullptr ? static_cast<long>(*p) : 0L; }
// The 32 bits of a handle or options word, for a %lx field.
unsigned long Bits(int32_t value) { return static_cast<uint32_t>(value); }
unsigned long HandleValue(const YKHCONN* p) { return p != nullptr ? Bits(*p) : 0UL; }

void LoadForwarder() {
  application_library = new yk::os::Library(yk::os::Library::Load("ykapi.dll"));
  for (auto& entry : entries) entry.store(nullptr);
}

// The counts to the file YKMCAAPI_CALLS names, when it names one.
void WriteCallCounts() {
  const char* prefix = std::getenv("YKMCAAPI_CALLS");
  if (prefix == nullptr || *prefix == '\0') return;
  const std::string path = std::string(prefix) + "." + std::to_string(yk::os::CurrentPid());
  const std::string part = path + ".part";
  // Made new, owner-only: whatever lay at the name (a link put there in a
  // shared folder, say) is removed first and never written through.
  std::remove(part.c_str());
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    std::remove(part.c_str());
    return;
  }
  bool written = true;
  for (int verb = 0; verb < kVerbCount; ++verb) {
    written = written && std::fprintf(file, "%s %llu\n", kVerbNames[verb],
                                      static_cast<unsigned long long>(calls[verb].load())) > 0;
  }
  if (std::fclose(file) == 0 && written) std::rename(part.c_str(), path.c_str());
  else std::remove(part.c_str());
}

void UnloadForwarder() {
  WriteCallCounts();
  for (auto& entry : entries) entry.store(nullptr);
  delete application_library;
  application_library = nullptr;
}

}  // namespace

YK_ON_LIBRARY_LOAD(LoadForwarder)
YK_ON_LIBRARY_UNLOAD(UnloadForwarder)

extern "C" {

#define YK_EXPORT __attribute__((visibility("default")))

// The calls this process forwarded since the library loaded, for `verb`
// (0 YKCONN, 1 YKDISC, 2 YKOPEN, 3 YKCLOSE, 4 YKGET, 5 YKPUT, 6 YKPUT1,
// 7 YKINQ, 8 YKSET, 9 YKCMIT, 10 YKBACK); 0 for any other number.
YK_EXPORT uint64_t zrtForwardedCalls(int32_t verb) {
  return verb >= 0 && verb < kVerbCount ? calls[verb].load(std::memory_order_relaxed) : 0;
}

YK_EXPORT void YKCONN(const char* QMgrName, YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKCONN, QMgr <%.48s>", QMgrName != nullptr ? QMgrName : "");
  YKHCONN local = 0x9999;
  Forward<ConnFn>(kConn, CompCode, Reason, QMgrName, &local, CompCode, Reason);
  TraceLine("YKCONN returned (%li,%li), Hconn 0x%8.8lx", Codes0(CompCode), Codes0(Reason), Bits(local));
  if (Hconn != nullptr) *Hconn = local;
}

YK_EXPORT void zrtYKCONN(const char* QMgrName, YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling zrtYKCONN, QMgr <%.48s>", QMgrName != nullptr ? QMgrName : "");
  Forward<ConnFn>(kConn, CompCode, Reason, QMgrName, Hconn, CompCode, Reason);
  TraceLine("YKCONN returned (%li,%li), Hconn 0x%8.8lx", Codes0(CompCode), Codes0(Reason), HandleValue(Hconn));
}

YK_EXPORT void YKCONNX(const char* QMgrName, int32_t, YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Called zrtYKCONNX, QMgr <%.48s>", QMgrName != nullptr ? QMgrName : "");
  if (CompCode != nullptr) *CompCode = YKCC_FAILED;
  if (Reason != nullptr) *Reason = 2;
  TraceLine("Returned (%li,%li), Hconn 0x%8.8lx", Codes0(CompCode), Codes0(Reason), HandleValue(Hconn));
}

YK_EXPORT void zrtYKCONNX(const char* QMgrName, int32_t Value, YKHCONN* Hconn, int32_t* CompCode,
                          int32_t* Reason) {
  TraceLine("Called zrtYKCONNX, QMgr <%.48s>", QMgrName != nullptr ? QMgrName : "");
  YKCONNX(QMgrName, Value, Hconn, CompCode, Reason);
  TraceLine("YKCONNX returned (%li,%li), Hconn 0x%8.8lx", Codes0(CompCode), Codes0(Reason), HandleValue(Hconn));
}

YK_EXPORT void YKDISC(YKHCONN* Hconn, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKDISC, Hconn 0x%8.8lx", HandleValue(Hconn));
  Forward<DiscFn>(kDisc, CompCode, Reason, Hconn, CompCode, Reason);
  TraceLine("YKDISC returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
}

YK_EXPORT void YKOPEN(YKHCONN Hconn, YKOD* ObjDesc, int32_t Options, YKHOBJ* Hobj, int32_t* CompCode,
                      int32_t* Reason) {
  TraceLine("Calling YKOPEN, Hconn 0x%8.8lx, Options 0x%8.8lX", Bits(Hconn), Bits(Options));
  if (ObjDesc != nullptr) {
    TraceLine("Object type %li, name <%.48s>", static_cast<long>(ObjDesc->objectType), ObjDesc->objectName);
  }
  Forward<OpenFn>(kOpen, CompCode, Reason, Hconn, ObjDesc, Options, Hobj, CompCode, Reason);
  TraceLine("YKOPEN returned (%li,%li), Hobj %li", Codes0(CompCode), Codes0(Reason), Codes0(Hobj));
}

YK_EXPORT void YKCLOSE(YKHCONN Hconn, YKHOBJ* Hobj, int32_t Options, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKCLOSE, Hconn 0x%8.8lx Hobj %li", Bits(Hconn), Codes0(Hobj));
  Forward<CloseFn>(kClose, CompCode, Reason, Hconn, Hobj, Options, CompCode, Reason);
  TraceLine("YKCLOSE returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
}

YK_EXPORT void YKGET(YKHCONN Hconn, YKHOBJ Hobj, YKMD* MsgDesc, YKGMO* GetMsgOpts, int32_t BufferLength,
                     void* Buffer, int32_t* DataLength, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKGET, Hconn 0x%8.8lx Hobj %li BufferLength %li", Bits(Hconn), static_cast<long>(Hobj),
            static_cast<long>(BufferLength));
  // The dumps cover the records the caller holds, no more.
  TraceDump(GetMsgOpts, sizeof(YKGMO), "Input YKGMO:");
  TraceDump(MsgDesc, sizeof(YKMD), "Input YKMD:");
  Forward<GetFn>(kGet, CompCode, Reason, Hconn, Hobj, MsgDesc, GetMsgOpts, BufferLength, Buffer, DataLength,
                 CompCode, Reason);
  TraceLine("YKGET returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
  TraceDump(GetMsgOpts, sizeof(YKGMO), "Output YKGMO:");
  TraceDump(MsgDesc, sizeof(YKMD), "Output YKMD:");
}

YK_EXPORT void YKPUT(YKHCONN Hconn, YKHOBJ Hobj, YKMD* MsgDesc, YKPMO* PutMsgOpts, int32_t BufferLength,
                     const void* Buffer, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKPUT, Hconn 0x%8.8lx Hobj %li", Bits(Hconn), static_cast<long>(Hobj));
  if (PutMsgOpts != nullptr) TraceLine("Options 0x%8.8lX", static_cast<unsigned long>(PutMsgOpts->options));
  TraceDump(MsgDesc, sizeof(YKMD), "Input YKMD:");
  Forward<PutFn>(kPut, CompCode, Reason, Hconn, Hobj, MsgDesc, PutMsgOpts, BufferLength, Buffer, CompCode,
                 Reason);
  TraceLine("YKPUT returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
  TraceDump(MsgDesc, sizeof(YKMD), "Output YKMD:");
}

YK_EXPORT void YKPUT1(YKHCONN Hconn, YKOD* ObjDesc, YKMD* MsgDesc, YKPMO* PutMsgOpts, int32_t BufferLength,
                      const void* Buffer, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKPUT1, Hconn 0x%8.8lx", Bits(Hconn));
  Forward<Put1Fn>(kPut1, CompCode, Reason, Hconn, ObjDesc, MsgDesc, PutMsgOpts, BufferLength, Buffer, CompCode,
                  Reason);
  TraceLine("YKPUT1 returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
}

YK_EXPORT void YKINQ(YKHCONN Hconn, YKHOBJ Hobj, int32_t SelectorCount, const int32_t* Selectors,
                     int32_t IntAttrCount, int32_t* IntAttrs, int32_t CharAttrLength, char* CharAttrs,
                     int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKINQ, Hconn 0x%8.8lx Hobj %li", Bits(Hconn), static_cast<long>(Hobj));
  Forward<InqFn>(kInq, CompCode, Reason, Hconn, Hobj, SelectorCount, Selectors, IntAttrCount, IntAttrs,
                 CharAttrLength, CharAttrs, CompCode, Reason);
  TraceLine("YKINQ returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
}

YK_EXPORT void YKSET(YKHCONN Hconn, YKHOBJ Hobj, int32_t SelectorCount, const int32_t* Selectors,
                     int32_t IntAttrCount, const int32_t* IntAttrs, int32_t CharAttrLength,
                     const char* CharAttrs, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKSET, Hconn 0x%8.8lx Hobj %li", Bits(Hconn), static_cast<long>(Hobj));
  Forward<SetFn>(kSet, CompCode, Reason, Hconn, Hobj, SelectorCount, Selectors, IntAttrCount, IntAttrs,
                 CharAttrLength, CharAttrs, CompCode, Reason);
  TraceLine("YKSET returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
}

YK_EXPORT void YKCMIT(YKHCONN Hconn, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKCMIT, Hconn 0x%8.8lx", Bits(Hconn));
  Forward<SyncFn>(kCmit, CompCode, Reason, Hconn, CompCode, Reason);
  TraceLine("YKCMIT returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
}

YK_EXPORT void YKBACK(YKHCONN Hconn, int32_t* CompCode, int32_t* Reason) {
  TraceLine("Calling YKBACK, Hconn 0x%8.8lx", Bits(Hconn));
  Forward<SyncFn>(kBack, CompCode, Reason, Hconn, CompCode, Reason);
  TraceLine("YKBACK returned (%li,%li)", Codes0(CompCode), Codes0(Reason));
}

}  // extern "C"
