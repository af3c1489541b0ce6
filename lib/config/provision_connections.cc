// Connections by name: created (replacing one of the same name when asked)
// and deleted with the checks and messages the callers show.
#include <string>

#include "lib/config/provisioning.h"
#include "lib/os/window.h"

using namespace yk::config;
using yk::LanguageLibrary;

namespace {

constexpr uint16_t kNoQMgr = 2;
constexpr uint16_t kNoChannelGroup = 3;

}  // namespace

// The active connection and the one to start are separate references, so each is read and moved on
// its own. A reference to another slot, or one that cannot be read, stays as it is.
void yk::config::MoveConnectionSlotReferences(uint32_t trace, uint16_t old_index, uint16_t new_index) {
  uint16_t value = 0;
  if (ZYKURegGetActiveConnectionIndex(trace, &value) == kDone && value == old_index) {
    ZYKURegSetActiveConnectionIndex(trace, new_index);
  }
  if (ZYKURegGetConnectionIndexToStart(trace, &value) == kDone && value == old_index) {
    ZYKURegSetConnectionIndexToStart(trace, new_index);
  }
}

std::string yk::config::ConnectionName(uint16_t index) {
  // Zeroed first, since the result of the read is not tested: if nothing is filled in, the name
  // comes out empty.
  ConnectionRecord connection{};
  ZYKURegGetConnection(0, index, &connection);
  return Trimmed(connection.Name);
}

bool yk::config::ConnectionRuns(uint16_t index) {
  uint16_t active = 0;
  // Index 0 stands for no connection. Any other must be the active one and have a nonzero status
  // before the tests below count.
  if (index == 0 || ZYKURegGetActiveConnectionIndex(0, &active) != kDone || active != index ||
      ZYKURegGetActiveConnectionStatus(0) == 0) {
    return false;
  }
  uint32_t panel = 0;
  // Either an active queue manager or an open properties window is enough. The recorded handle may
  // outlive its window, hence the IsWindow test.
  return ZYKUIsQueueManagerActive(0) == 1 ||
         (ZYKUGetPropertiesDlgWindowHandle(0, &panel) == kDone && panel != 0 && yk::os::IsWindow(panel));
}

extern "C" {

int32_t ZYKUDoesConnExist(uint32_t trace, const char* name48) {
  CallTrace t(trace, "ZYKUDoesConnExist");
  uint16_t index = 0;
  return t.Leave(ZYKURegGetConnectionIndex(trace, name48, &index) == kDone ? 1 : 0, "value");
}

int32_t ZYKUCreateConn(uint32_t trace, ConnectionRecord* request, const LanguageLibrary* language, RunLog* log,
                       uint32_t owner_window) {
  CallTrace t(trace, "ZYKUCreateConn");
  if (request == nullptr) return t.Leave(0, "fOK");
  // The test for a connection of that name, the replaced one's mark and the
  // add under one hold of the lock: another process's create of the same
  // name cannot come between them and leave two present connections of one
  // name.
  const Refusal refusal = [&]() -> Refusal {
    // Held until the lambda returns, so the refusal is reported only after the lock is let go and
    // a message box does not keep other processes waiting.
    ConfigStore whole;
    if (!whole.ok()) return {9141, {Trimmed(request->Name), std::to_string(kFailed)}};
    uint16_t old_index = 0;
    if (ZYKURegGetConnectionIndex(trace, request->Name, &old_index) == kDone) {
      if (request->Replace == 0) return {9140, {Trimmed(request->Name)}};
      // The last argument 0 only marks the old record as deleted, which lets MakePresentAgain
      // bring it back if the add fails.
      ZYKURegDeleteConnection(trace, old_index, 0);
    } else {
      // Zero means nothing was replaced; the steps after the add rely on that.
      old_index = 0;
    }
    request->Created = NowSeconds();
    const uint16_t code = ZYKURegAddConnection(trace, request);
    if (code != kDone) {
      if (old_index != 0) MakePresentAgain<ConnectionRecord>(old_index);
      if (code == kNoQMgr) return {9057, {Trimmed(request->QMgrName)}};
      if (code == kNoChannelGroup) return {9058, {Trimmed(request->ChannelGroupName)}};
      return {9141, {Trimmed(request->Name), std::to_string(code)}};
    }
    uint16_t new_index = 0;
    // The old record is marked deleted by now, so the same name finds the new slot. If slot 3 was
    // replaced by slot 5, references to 3 now name 5.
    if (old_index != 0 && ZYKURegGetConnectionIndex(trace, request->Name, &new_index) == kDone) {
      MoveConnectionSlotReferences(trace, old_index, new_index);
    }
    return {};
  }();
  // An empty refusal has id 0 and means the connection was added.
  if (refusal.id == 0) return t.Leave(1, "fOK");
  Reporter(trace, language, log, owner_window).Issue(refusal.id, refusal.inserts);
  return t.Leave(0, "fOK");
}

int32_t ZYKUDeleteConn(uint32_t trace, const char* name48, const LanguageLibrary* language, RunLog* log,
                       uint32_t owner_window, int32_t hard) {
  CallTrace t(trace, "ZYKUDeleteConn");
  if (name48 == nullptr) return t.Leave(0, "fOK");
  const Reporter reporter(trace, language, log, owner_window);
  uint16_t index = 0;
  uint16_t code = ZYKURegGetConnectionIndex(trace, name48, &index);
  // Deletes only what the lookup found; a failed lookup keeps its own code, so both failures share
  // the message below.
  if (code == kDone) code = ZYKURegDeleteConnection(trace, index, hard);
  if (code != kDone) {
    reporter.Issue(9142, {Trimmed(name48), std::to_string(code)});
    return t.Leave(0, "fOK");
  }
  return t.Leave(1, "fOK");
}

}  // extern "C"
