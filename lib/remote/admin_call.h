// Inside the channel library: the pieces the administration operations on a
// channel's stored state (resolve, delete) share: a queue-manager
// connection that lasts one call, and the channel's definition read
// through a handle that stays open for the call.
#pragma once

#include <cstdint>
#include <string>

#include "yk/ykmca.h"

namespace yk::mca {

// Trace function numbers (component 20).
enum : uint16_t {
  kFunctionDeleteChannel = 5,
  kFunctionResolveChannel = 17,
};

// The work area's connection for one call. Open() connects through the
// forwarding library when the work area has none; a connection made here
// (not the thread's existing one) is marked in ConnectedHere and ended when
// the object goes, after everything declared after it.
class CallConnection {
 public:
  CallConnection() = default;
  ~CallConnection();
  CallConnection(const CallConnection&) = delete;
  CallConnection& operator=(const CallConnection&) = delete;

  // 0, or rrcE_YKCONN_FAILED recorded with the reason and the queue manager
  // name.
  uint32_t Open(rrxWorkArea* work);

 private:
  rrxWorkArea* made_for_ = nullptr;
};

// A channel's definition, read whole through a handle of its definition
// file that stays open until the object goes; then the copy (which holds
// the clear user id and password) is wiped and freed and the handle closed.
class DefinitionForCall {
 public:
  DefinitionForCall() = default;
  ~DefinitionForCall();
  DefinitionForCall(const DefinitionForCall&) = delete;
  DefinitionForCall& operator=(const DefinitionForCall&) = delete;

  // Opens the file (`mode` and `file_name` as rrxOpenChannelDef) and reads
  // the definition `channel_name` (20 characters). 0, or the open's or the
  // read's code (recorded).
  uint32_t Read(int32_t mode, const char* file_name, const char* channel_name, rrxWorkArea* work);

  const rrxChannelDef& def() const { return definition_->Def; }
  rrxChannelDefHandle* handle() const { return handle_; }

 private:
  rrxWorkArea* work_ = nullptr;
  rrxChannelDefHandle* handle_ = nullptr;
  rrxStoredChannelDef* definition_ = nullptr;
};

// The status entry of the channel `channel_name` (20 characters) for a
// change of the channel's stored state, looked up under the status mutex
// that the caller holds: 0 with `*entry` the handle (the caller releases
// it), or null when the channel has none; rrcE_CHANNEL_IN_USE (recorded,
// with the name) while a channel program runs it; else the look-up's code.
uint32_t FindIdleEntry(const char* channel_name, rrxStatusHandle** entry, rrxWorkArea* work);

// A fixed-width field as a string of all its characters (the error block
// cuts trailing blanks).
inline std::string FieldText(const char* field, size_t width) { return std::string(field, width); }

}  // namespace yk::mca
