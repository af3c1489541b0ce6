// The settings and status values under the product key, the administrator
// password, and "BaseDir".
#include <cstring>

#include "lib/config/config_store.h"
#include "lib/os/data_protection.h"

namespace yk::config {
namespace {

// Moves single values between the callers of a C interface and the installation's configuration.
// The exported setters and getters mostly just pair a call name with a value name and hand both to
// SetValue, GetValue or ValueOrZero, which open a ConfigStore for that one call, so nothing is
// kept here between calls. The password and the base directory have bodies of their own, because
// they deal in bytes and text, not numbers. Passwords are exactly kPasswordLength bytes, a fixed
// width that both password calls count on and that needs no terminator.
constexpr size_t kPasswordLength = 12;

// Reports kFailed both when the store cannot be used and when the write itself fails, so a caller
// cannot tell the two apart.
uint16_t SetValue(uint32_t trace, const char* call, const char* value_name, uint32_t value) {
  CallTrace t(trace, call);
  ConfigStore store;
  if (!store.ok()) return t.Leave(kFailed);
  return t.Leave(store.Write(value_name, value) ? kDone : kFailed);
}

// Value is the caller's own width, uint16_t or uint32_t. The stored number is 32 bits wide, so a
// 16-bit caller gets its low half: a stored 65537 would arrive as 1.
template <typename Value>
uint16_t GetValue(uint32_t trace, const char* call, const char* value_name, Value* value) {
  CallTrace t(trace, call);
  ConfigStore store;
  // On this path the caller's variable is left as it was. A value that is merely absent is no
  // failure: it reads as 0 and the call returns kDone.
  if (!store.ok() || value == nullptr) return t.Leave(kFailed);
  *value = static_cast<Value>(store.Read(value_name).value_or(0));
  return t.Leave(kDone);
}

// For getters that return the value itself and so have no room for a status: an unusable store, an
// absent value and a stored 0 all come back as 0.
uint32_t ValueOrZero(uint32_t trace, const char* call, const char* value_name) {
  CallTrace t(trace, call);
  ConfigStore store;
  if (!store.ok()) return t.Leave(0u, "value");
  return t.Leave(store.Read(value_name).value_or(0), "value");
}

}  // namespace
}  // namespace yk::config

using yk::config::CallTrace;
using yk::config::ConfigStore;
using yk::config::GetValue;
using yk::config::kDone;
using yk::config::kFailed;
using yk::config::kPasswordLength;
using yk::config::SetValue;
using yk::config::ValueOrZero;

extern "C" {

// The index and status setters take 16 bits and SetValue widens them, so what they store fits the
// 16-bit getters without loss.
uint16_t ZYKURegSetActiveConnectionIndex(uint32_t trace, uint16_t value) {
  return SetValue(trace, "ZYKURegSetActiveConnectionIndex", "ActiveConnection", value);
}
uint16_t ZYKURegSetActiveConnectionStatus(uint32_t trace, uint16_t value) {
  return SetValue(trace, "ZYKURegSetActiveConnectionStatus", "ActiveConnectionStatus", value);
}
uint16_t ZYKURegSetConnectionIndexToStart(uint32_t trace, uint16_t value) {
  return SetValue(trace, "ZYKURegSetConnectionIndexToStart", "ConnectionToStart", value);
}
uint16_t ZYKURegSetActiveQueueManagerIndex(uint32_t trace, uint16_t value) {
  return SetValue(trace, "ZYKURegSetActiveQueueManagerIndex", "ActiveQueueManager", value);
}
uint16_t ZYKURegSetActiveQueueManagerStatus(uint32_t trace, uint16_t value) {
  return SetValue(trace, "ZYKURegSetActiveQueueManagerStatus", "ActiveQueueManagerStatus", value);
}
uint16_t ZYKURegSetActiveChannelGroupStatus(uint32_t trace, uint16_t value) {
  return SetValue(trace, "ZYKURegSetActiveChannelGroupStatus", "ActiveChannelGroupStatus", value);
}
uint16_t ZYKURegSetActivePhoneEntryStatus(uint32_t trace, uint16_t value) {
  return SetValue(trace, "ZYKURegSetActivePhoneEntryStatus", "ActivePhoneEntryStatus", value);
}

uint16_t ZYKURegSetCmdServerActive(uint32_t trace, uint32_t value) {
  return SetValue(trace, "ZYKURegSetCmdServerActive", "CmdServerActive", value);
}
uint16_t ZYKURegSetRefreshRate(uint32_t trace, uint32_t value) {
  return SetValue(trace, "ZYKURegSetRefreshRate", "RefreshRate", value);
}
// The stored name differs from the call's name here, as in some of the calls below. Setter and
// getter must go on using the same string, or the getter would read 0 for a value that was set.
uint16_t ZYKURegSetPromptConn(uint32_t trace, uint32_t value) {
  return SetValue(trace, "ZYKURegSetPromptConn", "ShowConnection", value);
}
uint16_t ZYKURegSetSmallIcons(uint32_t trace, uint32_t value) {
  return SetValue(trace, "ZYKURegSetSmallIcons", "ShowSmallIcons", value);
}
uint16_t ZYKURegSetStatusIcon(uint32_t trace, uint32_t value) {
  return SetValue(trace, "ZYKURegSetStatusIcon", "ShowStatusIcon", value);
}
uint16_t ZYKURegSetEnableRemoteVerify(uint32_t trace, uint32_t value) {
  return SetValue(trace, "ZYKURegSetEnableRemoteVerify", "EnableLANVerify", value);
}
uint16_t ZYKURegSetChannelLogSize(uint32_t trace, uint32_t value) {
  return SetValue(trace, "ZYKURegSetChannelLogSize", "ChannelLogSize", value);
}
uint16_t ZYKURegSetQMgrConnectionHandle(uint32_t trace, uint32_t value) {
  return SetValue(trace, "ZYKURegSetQMgrConnectionHandle", "Conn_Handle", value);
}

uint16_t ZYKURegGetActiveConnectionIndex(uint32_t trace, uint16_t* value) {
  return GetValue(trace, "ZYKURegGetActiveConnectionIndex", "ActiveConnection", value);
}
uint16_t ZYKURegGetConnectionIndexToStart(uint32_t trace, uint16_t* value) {
  return GetValue(trace, "ZYKURegGetConnectionIndexToStart", "ConnectionToStart", value);
}
uint16_t ZYKURegGetActiveQueueManagerIndex(uint32_t trace, uint16_t* value) {
  return GetValue(trace, "ZYKURegGetActiveQueueManagerIndex", "ActiveQueueManager", value);
}

uint16_t ZYKURegGetPromptConn(uint32_t trace, uint32_t* value) {
  return GetValue(trace, "ZYKURegGetPromptConn", "ShowConnection", value);
}
uint16_t ZYKURegGetSmallIcons(uint32_t trace, uint32_t* value) {
  return GetValue(trace, "ZYKURegGetSmallIcons", "ShowSmallIcons", value);
}
uint16_t ZYKURegGetStatusIcon(uint32_t trace, uint32_t* value) {
  return GetValue(trace, "ZYKURegGetStatusIcon", "ShowStatusIcon", value);
}
uint16_t ZYKURegGetEnableRemoteVerify(uint32_t trace, uint32_t* value) {
  return GetValue(trace, "ZYKURegGetEnableRemoteVerify", "EnableLANVerify", value);
}

// The 16-bit result carries no error, so 0 may also mean that the store could not be opened.
uint16_t ZYKURegGetActiveConnectionStatus(uint32_t trace) {
  return static_cast<uint16_t>(ValueOrZero(trace, "ZYKURegGetActiveConnectionStatus", "ActiveConnectionStatus"));
}
uint16_t ZYKURegGetActiveQueueManagerStatus(uint32_t trace) {
  return static_cast<uint16_t>(
      ValueOrZero(trace, "ZYKURegGetActiveQueueManagerStatus", "ActiveQueueManagerStatus"));
}
uint16_t ZYKURegGetActiveChannelGroupStatus(uint32_t trace) {
  return static_cast<uint16_t>(
      ValueOrZero(trace, "ZYKURegGetActiveChannelGroupStatus", "ActiveChannelGroupStatus"));
}
uint16_t ZYKURegGetActivePhoneEntryStatus(uint32_t trace) {
  return static_cast<uint16_t>(ValueOrZero(trace, "ZYKURegGetActivePhoneEntryStatus", "ActivePhoneEntryStatus"));
}
uint32_t ZYKURegGetRefreshRate(uint32_t trace) { return ValueOrZero(trace, "ZYKURegGetRefreshRate", "RefreshRate"); }
uint32_t ZYKURegGetChannelLogSize(uint32_t trace) {
  return ValueOrZero(trace, "ZYKURegGetChannelLogSize", "ChannelLogSize");
}
uint32_t ZYKURegGetQMgrConnectionHandle(uint32_t trace) {
  return ValueOrZero(trace, "ZYKURegGetQMgrConnectionHandle", "Conn_Handle");
}

// Folds any nonzero value to 1, so a stored 5 answers 1; an absent value or an unusable store
// answers 0.
int32_t ZYKURegIsCmdServerActive(uint32_t trace) {
  return ValueOrZero(trace, "ZYKURegIsCmdServerActive", "CmdServerActive") != 0 ? 1 : 0;
}

// The password is sealed before it is stored; a seal that cannot be made
// (no usable installation key) is a failed write, never a plain one.
uint16_t ZYKURegSetPassword(uint32_t trace, const char* password) {
  CallTrace t(trace, "ZYKURegSetPassword");
  if (password == nullptr) return t.Leave(kFailed);
  // Reads exactly 12 bytes and does not stop at a terminator, so the caller must pass a full
  // field, with shorter passwords filled up. Sealing comes before the store is opened.
  const auto sealed = yk::os::ProtectData(std::string_view(password, kPasswordLength));
  ConfigStore store;
  // Either failure leaves before SetBinary, so the password stored earlier stays in place.
  if (!store.ok() || !sealed) return t.Leave(kFailed);
  return t.Leave(store.key().SetBinary("Password", *sealed) == yk::os::RegStatus::Ok ? kDone : kFailed);
}

// Returns 1 with the password in the buffer, or 0. The buffer must hold 12 bytes and gets no
// terminator.
int32_t ZYKURegGetAdminPassword(uint32_t trace, char* password) {
  CallTrace t(trace, "ZYKURegGetAdminPassword");
  if (password == nullptr) return t.Leave(0, "fOK");
  // Blanks go in first, so each failure below leaves a blank field and not whatever the caller's
  // buffer held.
  std::memset(password, ' ', kPasswordLength);
  std::optional<yk::os::RegValue> value;
  {
    // The inner block ends the store's life as soon as the bytes are copied out, so the unsealing
    // further down runs without it.
    ConfigStore store;
    if (!store.ok()) return t.Leave(0, "fOK");
    value = store.key().QueryValue("Password");
  }
  if (!value) return t.Leave(0, "fOK");
  std::optional<std::string> plain;
  // The length alone decides the form: 12 bytes are taken as the password itself, any other length
  // as sealed data. A sealed value must therefore never be 12 bytes long.
  if (value->bytes.size() == kPasswordLength) {
    plain = value->bytes;
  } else {
    plain = yk::os::UnprotectData(value->bytes);
  }
  // Unsealing can fail or yield another length; the check keeps the copy below at exactly 12
  // bytes.
  if (!plain || plain->size() != kPasswordLength) return t.Leave(0, "fOK");
  std::memcpy(password, plain->data(), kPasswordLength);
  return t.Leave(1, "fOK");
}

// Returns kDone with a terminated path, or 2 in place of the usual kFailed. Given a usable buffer,
// a failure leaves an empty string in it.
uint16_t ZYKUIniGetBinaryPath(uint32_t trace, char* buffer, uint16_t size) {
  CallTrace t(trace, "ZYKUIniGetBinaryPath");
  constexpr uint16_t kNotRead = 2;
  if (buffer == nullptr || size == 0) return t.Leave(kNotRead);
  buffer[0] = '\0';
  ConfigStore store;
  const auto base = store.ok() ? store.BaseDir() : std::nullopt;
  // The terminator needs a byte too: with a size of 261, a path of 260 characters fits and one of
  // 261 is refused, never cut short.
  if (!base || base->size() >= size) return t.Leave(kNotRead);
  std::memcpy(buffer, base->c_str(), base->size() + 1);
  return t.Leave(kDone);
}

}  // extern "C"
