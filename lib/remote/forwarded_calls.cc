/*
 * Passes queue-manager calls on to the entry points of a library that is loaded at run time, so
 * this code needs no link-time dependency on it. Each wrapper looks up its entry by name on its
 * first call, keeps the pointer in a function-local static and then hands its arguments through
 * unchanged. The first lookup also loads the library, which all wrappers share. When an entry
 * can't be had, the caller gets an ordinary failed completion and reason instead of a call through
 * a null pointer.
 */
#include "lib/remote/forwarded_calls.h"

#include "lib/os/library.h"

namespace yk::mca::forwarded {

namespace {

using ConnFn = void (*)(const char*, YKHCONN*, int32_t*, int32_t*);
using DiscFn = void (*)(YKHCONN*, int32_t*, int32_t*);
using OpenFn = void (*)(YKHCONN, YKOD*, int32_t, YKHOBJ*, int32_t*, int32_t*);
using CloseFn = void (*)(YKHCONN, YKHOBJ*, int32_t, int32_t*, int32_t*);
using GetFn = void (*)(YKHCONN, YKHOBJ, YKMD*, YKGMO*, int32_t, void*, int32_t*, int32_t*, int32_t*);
using PutFn = void (*)(YKHCONN, YKHOBJ, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*);
using Put1Fn = void (*)(YKHCONN, YKOD*, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*);
using SetFn = void (*)(YKHCONN, YKHOBJ, int32_t, const int32_t*, int32_t, const int32_t*, int32_t, const char*,
                       int32_t*, int32_t*);
using SyncFn = void (*)(YKHCONN, int32_t*, int32_t*);
using InqFn = void (*)(YKHCONN, YKHOBJ, int32_t, const int32_t*, int32_t, int32_t*, int32_t, char*,
                       int32_t*, int32_t*);

// The forwarding library, loaded once; never unloaded, so the entries stay
// valid for every thread until the process ends.
const yk::os::Library& Forwarder() {
  // The static pointer is initialised once, even when several threads arrive together. The object
  // is on the heap and not deleted, so no destructor runs at process exit while other threads may
  // still be calling through the entries. A failed load is kept too: later calls do not try again.
  static const yk::os::Library* library = new yk::os::Library(yk::os::Library::Load("ykmcaapi.dll"));
  return *library;
}

// The forwarder `name` of the forwarding library (its own, found before
// any other library's entry of that name), or null.
template <typename Fn>
Fn Entry(const char* name) {
  const yk::os::Library& library = Forwarder();
  // The cast is unchecked, so Fn must match the entry's real parameters exactly; a wrong alias
  // would compile and fail only when called.
  return library ? reinterpret_cast<Fn>(library.Symbol(name)) : nullptr;
}

// Writes only the two result fields, and both pointers must be non-null. Other outputs, such as a
// handle or a data length, keep what the caller had in them.
void Unreachable(int32_t* completion, int32_t* reason) {
  *completion = YKCC_FAILED;
  *reason = YKRC_Q_MGR_NOT_AVAILABLE;
}

}  // namespace

void Conn(const char* qmgr_name, YKHCONN* hconn, int32_t* completion, int32_t* reason) {
  // Unlike the other wrappers, this one looks up a prefixed name rather than the plain call name.
  static const ConnFn entry = Entry<ConnFn>("zrtYKCONN");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(qmgr_name, hconn, completion, reason);
}

void Disc(YKHCONN* hconn, int32_t* completion, int32_t* reason) {
  static const DiscFn entry = Entry<DiscFn>("YKDISC");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, completion, reason);
}

void Open(YKHCONN hconn, YKOD* od, int32_t options, YKHOBJ* hobj, int32_t* completion,
          int32_t* reason) {
  static const OpenFn entry = Entry<OpenFn>("YKOPEN");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, od, options, hobj, completion, reason);
}

void Close(YKHCONN hconn, YKHOBJ* hobj, int32_t options, int32_t* completion, int32_t* reason) {
  static const CloseFn entry = Entry<CloseFn>("YKCLOSE");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, hobj, options, completion, reason);
}

void Get(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t buffer_length, void* buffer,
         int32_t* data_length, int32_t* completion, int32_t* reason) {
  // The lookup result is fixed for the process, null included. If only YKGET were missing, every
  // Get would report YKRC_Q_MGR_NOT_AVAILABLE while Put went on working through its own entry.
  static const GetFn entry = Entry<GetFn>("YKGET");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, hobj, md, gmo, buffer_length, buffer, data_length, completion, reason);
}

void Put(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t buffer_length,
         const void* buffer, int32_t* completion, int32_t* reason) {
  static const PutFn entry = Entry<PutFn>("YKPUT");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, hobj, md, pmo, buffer_length, buffer, completion, reason);
}

void Put1(YKHCONN hconn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t buffer_length, const void* buffer,
          int32_t* completion, int32_t* reason) {
  static const Put1Fn entry = Entry<Put1Fn>("YKPUT1");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, od, md, pmo, buffer_length, buffer, completion, reason);
}

void Set(YKHCONN hconn, YKHOBJ hobj, int32_t selector_count, const int32_t* selectors, int32_t int_count,
         const int32_t* ints, int32_t char_length, const char* chars, int32_t* completion, int32_t* reason) {
  static const SetFn entry = Entry<SetFn>("YKSET");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, hobj, selector_count, selectors, int_count, ints, char_length, chars, completion, reason);
}

void Inq(YKHCONN hconn, YKHOBJ hobj, int32_t selector_count, const int32_t* selectors,
         int32_t int_count, int32_t* ints, int32_t char_length, char* chars, int32_t* completion,
         int32_t* reason) {
  static const InqFn entry = Entry<InqFn>("YKINQ");
  if (entry == nullptr) return Unreachable(completion, reason);
  // The integers and characters are outputs here, whereas Set passes them as const input; without
  // an entry both buffers stay unwritten.
  entry(hconn, hobj, selector_count, selectors, int_count, ints, char_length, chars, completion,
        reason);
}

void Cmit(YKHCONN hconn, int32_t* completion, int32_t* reason) {
  static const SyncFn entry = Entry<SyncFn>("YKCMIT");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, completion, reason);
}

void Back(YKHCONN hconn, int32_t* completion, int32_t* reason) {
  // Shares its function type with Cmit, so the name string alone decides which of the two is
  // called; the compiler would not notice a swap.
  static const SyncFn entry = Entry<SyncFn>("YKBACK");
  if (entry == nullptr) return Unreachable(completion, reason);
  entry(hconn, completion, reason);
}

}  // namespace yk::mca::forwarded
