// Channel groups by name: created (replacing one of the same name when
// asked) and deleted with the checks and messages the callers show, and a
// channel taken out of the groups that hold it.
#include <string>
#include <vector>

#include "lib/config/provisioning.h"

using namespace yk::config;
using yk::LanguageLibrary;

namespace {

constexpr uint16_t kInUse = 6;
constexpr uint16_t kGroupEmpty = 7;

// Removes the channel from the group `index`: 1 or 0 as the exports. A
// group left without channels and without the listener goes with it.
int32_t RemoveChannel(uint32_t trace, uint16_t index, const char* channel20, const Reporter& reporter) {
  const uint16_t code = ZYKURegDeleteChannelFromChannelGroup(trace, index, channel20);
  if (code == kDone) return 1;
  if (code != kGroupEmpty) return 0;
  ChannelGroupRecord group{};
  ZYKURegGetChannelGroup(trace, index, &group);
  // A group of the listener has a member still: it is kept as it is.
  if (group.StartListener != 0) return 1;
  uint16_t user = 0;
  if (ZYKURegIsChannelGroupInUse(trace, index, &user) == kInUse) {
    reporter.Issue(9112, {Trimmed(group.Name)});
    return 0;
  }
  if (ZYKURegDeleteChannelGroup(trace, index, 1) != kDone) return 0;
  reporter.Issue(9111, {Trimmed(group.Name)});
  return 1;
}

}  // namespace

extern "C" {

int32_t ZYKUDoesChnGExist(uint32_t trace, const char* qmgr48, const char* group48) {
  CallTrace t(trace, "ZYKUDoesChnGExist");
  uint16_t index = 0;
  return t.Leave(ZYKURegGetChannelGroupIndex(trace, qmgr48, group48, &index) == kDone ? 1 : 0, "value");
}

int32_t ZYKUCreateChnG(uint32_t trace, ChannelGroupRecord* request, const LanguageLibrary* language, RunLog* log,
                       uint32_t owner_window) {
  CallTrace t(trace, "ZYKUCreateChnG");
  if (request == nullptr) return t.Leave(0, "fOK");
  const std::string name = Trimmed(request->Name);
  // The test for a group of that name, the replaced one's mark and the add
  // under one hold of the lock: another process's create of the same name
  // cannot come between them and leave two present groups of one name.
  const Refusal refusal = [&]() -> Refusal {
    ConfigStore whole;
    if (!whole.ok()) return {9139, {name, std::to_string(kFailed)}};
    uint16_t old_index = 0;
    if (ZYKURegGetChannelGroupIndex(trace, request->QMgrName, request->Name, &old_index) == kDone) {
      if (request->Replace == 0) return {9138, {name}};
      ZYKURegDeleteChannelGroup(trace, old_index, 0);
    } else {
      old_index = 0;
    }
    request->Created = NowSeconds();
    const uint16_t code = ZYKURegAddChannelGroup(trace, request);
    if (code != kDone) {
      if (old_index != 0) MakePresentAgain<ChannelGroupRecord>(old_index);
      return {9139, {name, std::to_string(code)}};
    }
    uint16_t new_index = 0;
    if (old_index != 0 &&
        ZYKURegGetChannelGroupIndex(trace, request->QMgrName, request->Name, &new_index) == kDone) {
      ZYKURegUpdateChannelGroupReferences(trace, old_index, new_index);
    }
    return {};
  }();
  if (refusal.id == 0) return t.Leave(1, "fOK");
  Reporter(trace, language, log, owner_window).Issue(refusal.id, refusal.inserts);
  return t.Leave(0, "fOK");
}

int32_t ZYKUDeleteChnG(uint32_t trace, const char* qmgr48, const char* group48, const LanguageLibrary* language,
                       RunLog* log, uint32_t owner_window, int32_t hard) {
  CallTrace t(trace, "ZYKUDeleteChnG");
  if (qmgr48 == nullptr || group48 == nullptr) return t.Leave(0, "fOK");
  const std::string name = Trimmed(group48);
  // No connection may take the group up between the test of its users and
  // the delete.
  const Refusal refusal = [&]() -> Refusal {
    ConfigStore whole;
    uint16_t index = 0;
    if (!whole.ok() || ZYKURegGetChannelGroupIndex(trace, qmgr48, group48, &index) != kDone) {
      return {9121, {name, std::to_string(kFailed)}};
    }
    uint16_t user = 0;
    if (ZYKURegIsChannelGroupInUse(trace, index, &user) == kInUse) return {9027, {name, ConnectionName(user)}};
    if (const uint16_t code = ZYKURegDeleteChannelGroup(trace, index, hard); code != kDone) {
      return {9121, {name, std::to_string(code)}};
    }
    return {};
  }();
  if (refusal.id == 0) return t.Leave(1, "fOK");
  Reporter(trace, language, log, owner_window).Issue(refusal.id, refusal.inserts);
  return t.Leave(0, "fOK");
}

int32_t ZYKUDeleteChannelFromChannelGroupID(uint32_t trace, uint16_t index, const char* channel20,
                                            const LanguageLibrary* language, RunLog* log, uint32_t owner_window) {
  CallTrace t(trace, "ZYKUDeleteChannelFromChannelGroupID");
  if (channel20 == nullptr) return t.Leave(0, "fOK");
  return t.Leave(RemoveChannel(trace, index, channel20, Reporter(trace, language, log, owner_window)), "fOK");
}

int32_t ZYKUDeleteChannelFromChannelGroup(uint32_t trace, const char* qmgr48, const char* group48,
                                          const char* channel20, const LanguageLibrary* language, RunLog* log,
                                          uint32_t owner_window) {
  CallTrace t(trace, "ZYKUDeleteChannelFromChannelGroup");
  uint16_t index = 0;
  if (channel20 == nullptr || ZYKURegGetChannelGroupIndex(trace, qmgr48, group48, &index) != kDone) {
    return t.Leave(0, "fOK");
  }
  return t.Leave(RemoveChannel(trace, index, channel20, Reporter(trace, language, log, owner_window)), "fOK");
}

int32_t ZYKUDeleteChannelFromAllChannelGroups(uint32_t trace, const char* qmgr48, const char* channel20,
                                              const LanguageLibrary* language, RunLog* log, uint32_t owner_window) {
  CallTrace t(trace, "ZYKUDeleteChannelFromAllChannelGroups");
  uint16_t qmgr_index = 0;
  if (channel20 == nullptr || ZYKURegGetQueueManagerIndex(trace, qmgr48, &qmgr_index) != kDone) {
    return t.Leave(0, "fOK");
  }
  QueueManagerRecord qmgr{};
  if (ZYKURegGetQueueManager(trace, qmgr_index, &qmgr) != kDone) return t.Leave(0, "fOK");
  // The list as it was before the first removal: a group deleted on the way
  // leaves it, moving the others.
  const Reporter reporter(trace, language, log, owner_window);
  int32_t done = 1;
  for (const uint16_t index : LoadIds(qmgr.ChannelGroupIds)) {
    if (index == 0) continue;
    ChannelGroupRecord group{};
    if (ZYKURegGetChannelGroup(trace, index, &group) != kDone) continue;
    bool holds = false;
    for (size_t slot = 0; slot < std::min<size_t>(group.ChannelCount, 8); ++slot) {
      holds = holds || SameName(group.Channels[slot], channel20, kChannelNameLength);
    }
    if (holds && RemoveChannel(trace, index, channel20, reporter) == 0) done = 0;
  }
  return t.Leave(done, "fOK");
}

}  // extern "C"
