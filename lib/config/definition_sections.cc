// The handlers of the component sections of a definition file: queue
// managers, channel groups and connections created or deleted by name, with
// the run's counters, log and lists of created records.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/config/config_store.h"
#include "lib/config/definition_run.h"
#include "platform/dialup/ras_connection.h"
#include "lib/config/provisioning.h"
#include "lib/config/qmgr_control.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykmca.h"
#include "yk/ykqi.h"

using namespace yk::config;

namespace {

constexpr size_t kDescriptionLength = 64;
constexpr size_t kMaxChannels = 8;
constexpr char kSystemDefinitionPrefix[] = "SYSTEM.DEF.";
// The code a delete of a connection that runs is refused with ("in use").
constexpr uint16_t kConnectionInUse = 6;

// `text` cut to `width` and blank-padded into `field`.
void PutField(char* field, size_t width, const std::string& text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(text.size(), width));
}

std::string Field48(const std::string& text) {
  std::string field(kNameLength, ' ');
  std::memcpy(field.data(), text.data(), std::min(text.size(), kNameLength));
  return field;
}

// The name field of the record created last, with its terminating 0.
void KeepLastName(char (&last)[kNameLength + 1], const char* name48) {
  std::memcpy(last, name48, kNameLength);
  last[kNameLength] = '\0';
}

std::string Cut(const std::string& text, size_t width) { return text.substr(0, std::min(text.size(), width)); }

// The section's "Name" cut to a name field, without trailing blanks: a name
// of blanks alone (a quoted value) is no name and takes the proposed one,
// as a missing name does; kept, it would make a component that has no name.
std::string NameKey(const SectionRun& run) {
  std::string name = Cut(run.Value("Name"), kNameLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// `base` when `taken` says no for it, else the first free "base_n".
template <typename Taken>
std::string ProposedName(const std::string& base, Taken taken) {
  if (!taken(base)) return base;
  for (int n = 1;; ++n) {
    const std::string name = base + "_" + std::to_string(n);
    if (!taken(name)) return name;
  }
}

bool QMgrExists(const std::string& name) { return ZYKUDoesQMgrExist(0, Field48(name).c_str()) != 0; }
bool ConnectionExists(const std::string& name) { return ZYKUDoesConnExist(0, Field48(name).c_str()) != 0; }

// The name of a connection section without one: within a run the index
// answers at once what would otherwise take a lookup for every name
// proposed before.
std::string ProposedConnectionName() {
  constexpr char kBase[] = "Connection";
  {
    ConfigStore store;
    if (store.ok()) {
      if (auto name = IndexedFreeConnectionName(store, kBase)) return *name;
    }
  }
  return ProposedName(kBase, ConnectionExists);
}

void Remember(std::vector<uint16_t>& list, uint16_t (*lookup)(uint32_t, const char*, uint16_t*), const char* name48) {
  uint16_t index = 0;
  if (lookup(0, name48, &index) == kDone) list.push_back(index);
}

// The name of the first present record of type Record for which `match`
// holds, or "".
template <typename Record, typename Match>
std::string FirstName(Match match) {
  ConfigStore store;
  if (!store.ok()) return {};
  const auto slot = FindRecord<Record>(store, match);
  if (!slot) return {};
  return Trimmed(ReadSlot<Record>(store, *slot)->Name);
}

// The owning queue manager of a group or connection section: the key
// "QueueManagerName" (default: the run's last queue manager), else the
// first present queue manager; "" when there is none.
std::string OwningQMgr(const SectionRun& run) {
  std::string name = Cut(run.file.HasKey(run.section, "QueueManagerName") ? run.Value("QueueManagerName")
                                                                           : Trimmed(run.work.LastQMgrName),
                         kNameLength);
  if (name.empty()) name = Trimmed(run.work.LastQMgrName);
  if (name.empty()) name = FirstName<QueueManagerRecord>([](const QueueManagerRecord&) { return true; });
  return name;
}

struct ListedChannel {
  std::string name20;
  uint32_t type;
};

// The user channels of the queue manager in definition order, read in one
// pass. nullopt when its definitions cannot be read.
std::optional<std::vector<ListedChannel>> ChannelList(const std::string& qmgr) {
  rrxWorkArea work_area;
  rrxPrepareWorkArea(&work_area, -1, Field48(qmgr).c_str());
  rrxChannelDefHandle* handle = nullptr;
  if (rrxOpenChannelDef(1, Field48(qmgr).c_str(), nullptr, &handle, &work_area) != 0) return std::nullopt;
  std::vector<ListedChannel> list;
  // Read in the stored form with room for the longest exit lists: the
  // readers of the 1560-byte form fail on a definition whose lists do not
  // fit their own buffer, and the list would end at it. Only the fixed part
  // is used, and a truncated read still gives it whole.
  std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
  const auto* definition = reinterpret_cast<const rrxStoredChannelDef*>(record.data());
  uint16_t length = static_cast<uint16_t>(record.size());
  for (uint32_t code = rrxGetFirstChannelDef(handle, nullptr, &length, record.data(), &work_area);
       code == 0 || code == rrcW_TRUNCATED;
       length = static_cast<uint16_t>(record.size()),
                code = rrxGetNextChannelDef(handle, &length, record.data(), &work_area)) {
    const std::string name(definition->Def.ChannelName, kChannelNameLength);
    if (name.rfind(kSystemDefinitionPrefix, 0) != 0) list.push_back({name, definition->Def.ChannelType});
  }
  // The user id and password were deciphered into the record.
  std::fill(record.begin(), record.end(), 0);
  rrxCloseChannelDef(handle, &work_area);
  return list;
}

bool HoldsChannel(const ChannelGroupRecord& request, const std::string& name20) {
  for (size_t slot = 0; slot < request.ChannelCount; ++slot) {
    if (SameName(request.Channels[slot], name20.c_str(), kChannelNameLength)) return true;
  }
  return false;
}

void AddChannel(ChannelGroupRecord& request, const std::string& name20) {
  char* slot = request.Channels[request.ChannelCount];
  std::memcpy(slot, name20.data(), kChannelNameLength);
  slot[kChannelNameLength] = '\0';
  ++request.ChannelCount;
}

// Clears Autostart in every present connection but `keep`, remembering
// which ones had it. The run's index names the few that have it.
void MoveAutostartTo(uint16_t keep, std::vector<uint16_t>& cleared) {
  ConfigStore store;
  if (!store.ok()) return;
  const auto clear = [&](uint16_t slot, ConnectionRecord& connection) {
    if (slot == keep || connection.Autostart == 0) return false;
    connection.Autostart = 0;
    cleared.push_back(slot);
    return true;
  };
  const auto indexed = IndexedAutostartConnections(store);
  if (!indexed) {
    ForEachRecord<ConnectionRecord>(store, false, clear);
    return;
  }
  for (const uint16_t slot : *indexed) {
    auto connection = ReadPresent<ConnectionRecord>(store, slot);
    if (connection && clear(slot, *connection)) WriteSlot(store, slot, *connection);
  }
}

// The channel group of a connection section that asks for one and, when
// the section asks for it, its phone-book entry.
void ChooseGroupAndPhoneEntry(const SectionRun& run, const std::string& qmgr48, ConnectionRecord& request) {
  std::string group = Cut(run.file.HasKey(run.section, "ChannelGroupName") ? run.Value("ChannelGroupName")
                                                                           : Trimmed(run.work.LastChannelGroupName),
                          kNameLength);
  if (group.empty()) group = Trimmed(run.work.LastChannelGroupName);
  if (group.empty()) {
    group = FirstName<ChannelGroupRecord>(
        [&](const ChannelGroupRecord& g) { return SameName(g.QMgrName, qmgr48.c_str()); });
  }
  if (group.empty()) {
    run.Log(9056);
    run.Error();
    return;
  }
  PutField(request.ChannelGroupName, kNameLength, group);
  if (!run.IsYes("HasPhoneBookEntry")) return;
  request.HasPhoneEntry = 1;
  const std::vector<std::string> entries = yk::dialup::ReadPhoneBook();
  if (entries.empty()) {
    run.Log(9060);
    run.Error();
    return;
  }
  std::string entry = run.Value("PhoneBookEntryName");
  if (entry == "?" || entry.empty()) {
    UiHost* host = InstalledUiHost();
    if (host == nullptr || !host->ChoosePhoneBookEntry(entries, &entry)) entry.clear();
  }
  if (entry.empty()) {
    run.Log(9059);
    run.Error();
  } else if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
    run.Log(9061, {entry});
    run.Error();
  } else {
    std::memset(request.PhoneEntryName, 0, sizeof request.PhoneEntryName);
    std::memcpy(request.PhoneEntryName, entry.data(), std::min(entry.size(), sizeof request.PhoneEntryName - 1));
  }
}

}  // namespace

namespace yk::config {

std::string SanitisedNameField(const SectionRun& run, std::string name) {
  name = Cut(name, kNameLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  bool replaced = false;
  for (char& c : name) {
    if (ZYKUValidateQueueManagerNameChar(&c) != 0) continue;
    c = '.';
    if (!replaced) {
      run.Warning();
      run.Log(9019, {"."});
      replaced = true;
    }
  }
  return Field48(name);
}

void HandleCreateQM(const SectionRun& run) {
  QueueManagerRecord request{};
  PutField(request.Name, kNameLength, "");
  PutField(request.Description, kDescriptionLength, "");
  request.DisplayFlags = 7;

  const std::string proposed = ProposedName("QueueManager", QMgrExists);
  std::string name = NameKey(run);
  if (name == "?") {
    name = proposed;
    UiHost* host = InstalledUiHost();
    if (host == nullptr || !host->PromptForName(&name, run.Value("NamePrompt"), run.Value("NameInformationText"))) {
      name.clear();
    }
    name = Cut(name, kNameLength);
  }
  if (name.empty()) name = proposed;
  const std::string name48 = SanitisedNameField(run, name);
  std::memcpy(request.Name, name48.data(), kNameLength);

  PutField(request.Description, kDescriptionLength, run.Value("Description"));
  request.Replace = run.IsYes("Replace") ? 1 : 0;
  request.LoadSamples = run.IsYes("LoadSamplesYKSC") ? 1 : 0;
  std::vector<std::string> scripts;
  for (int n = 1;; ++n) {
    const std::string script = run.Value(("LoadUserYKSC_" + std::to_string(n)).c_str());
    if (script.empty()) break;
    scripts.push_back(script);
  }
  request.UserScriptCount = static_cast<uint16_t>(std::min<size_t>(scripts.size(), UINT16_MAX));

  run.Log(9003, {Trimmed(request.Name)});
  const uint16_t result =
      ZYKUCreateQueueManager(run.work.TraceHandle, &request, &scripts, &run.work.ErrorCount, &run.work.WarningCount,
                             run.work.MessageLibrary, run.log, 0, nullptr, &run.work.FailingScriptLogs);
  if (result == 0 || result == 9) {
    Remember(run.work.CreatedQMgrs, ZYKURegGetQueueManagerIndex, request.Name);
    KeepLastName(run.work.LastQMgrName, request.Name);
  }
  run.Summary(9004);
}

void HandleDeleteQM(const SectionRun& run) {
  const std::string name = Cut(run.Value("Name"), kNameLength);
  run.Log(9011, {name});
  const std::string name48 = Field48(name);
  if (!QMgrExists(name)) {
    run.Log(9024, {name});
    run.Warning();
  } else if (const std::string user = FirstName<ConnectionRecord>(
                 [&](const ConnectionRecord& c) { return SameName(c.QMgrName, name48.c_str()); });
             !user.empty()) {
    run.Log(9027, {name, user});
    run.Error();
  } else if (QMgrRunning(name48.c_str())) {
    // The commit would remove the files of a queue manager that runs: the
    // removal is refused as the kernel refuses it, and the run fails.
    run.Log(9117, {name, std::to_string(YKCC_FAILED), std::to_string(YKRC_Q_MGR_ACTIVE)});
    run.Error();
  } else if (ZYKUDeleteQueueManager(run.work.TraceHandle, name48.c_str(), run.work.MessageLibrary, run.log,
                                    run.work.CallerWindow, 0) != 1) {
    run.Error();
  }
  run.Summary(9012);
}

void HandleCreateCG(const SectionRun& run) {
  ChannelGroupRecord request{};
  PutField(request.Name, kNameLength, "");
  PutField(request.Description, kDescriptionLength, "");
  PutField(request.QMgrName, kNameLength, "");
  request.DisplayFlags = 7;

  const std::string qmgr = OwningQMgr(run);
  const std::string qmgr48 = Field48(qmgr);
  std::memcpy(request.QMgrName, qmgr48.data(), kNameLength);

  std::string name = NameKey(run);
  if (name.empty()) {
    name = ProposedName("ChannelGroup", [&](const std::string& candidate) {
      return ZYKUDoesChnGExist(0, qmgr48.c_str(), Field48(candidate).c_str()) != 0;
    });
  }
  const std::string name48 = SanitisedNameField(run, name);
  std::memcpy(request.Name, name48.data(), kNameLength);
  PutField(request.Description, kDescriptionLength, run.Value("Description"));

  size_t members = 0;
  if (run.IsYes("StartListener")) {
    request.StartListener = 1;
    ++members;
  }
  request.AllUserChannels = run.IsYes("AllUserChannels") ? 1 : 0;
  run.Log(9005, {Trimmed(request.Name)});

  const auto list = qmgr.empty() ? std::nullopt : ChannelList(qmgr);
  if (!list || list->empty()) {
    run.Log(9044);
    run.Warning();
  } else if (request.AllUserChannels == 0) {
    for (int n = 1;; ++n) {
      const std::string channel = run.Value(("Channel_" + std::to_string(n)).c_str());
      if (channel.empty()) break;
      if (request.ChannelCount == kMaxChannels) {
        run.Log(9045, {channel});
        run.Warning();
        break;
      }
      std::string name20 = channel;
      while (!name20.empty() && name20.back() == ' ') name20.pop_back();
      // A longer name is no channel's: cut, it could name another one.
      const bool fits = name20.size() <= kChannelNameLength;
      name20.resize(kChannelNameLength, ' ');
      const auto found = fits ? std::find_if(list->begin(), list->end(),
                                             [&](const ListedChannel& listed) { return listed.name20 == name20; })
                              : list->end();
      if (found == list->end()) {
        run.Log(9031, {channel});
        run.Warning();
      } else if (found->type == rrxCT_RECEIVER) {
        run.Log(9063, {channel});
        run.Warning();
      } else if (!HoldsChannel(request, name20)) {
        // A channel named again is in the group once: twice, it would take
        // two of the eight places and stay in the group when it is removed
        // from it once.
        AddChannel(request, name20);
        ++members;
      }
    }
  } else {
    for (const ListedChannel& listed : *list) {
      if (listed.type == rrxCT_RECEIVER) continue;
      if (request.ChannelCount == kMaxChannels) {
        run.Log(9045, {Trimmed(request.Name)});
        run.Warning();
        break;
      }
      AddChannel(request, listed.name20);
      ++members;
    }
  }
  request.Replace = run.IsYes("Replace") ? 1 : 0;

  if (qmgr.empty()) {
    run.Log(9023);
    run.Error();
  } else if (members == 0) {
    run.Log(413);
    run.Error();
  } else if (ZYKUCreateChnG(run.work.TraceHandle, &request, run.work.MessageLibrary, run.log, 0) != 1) {
    run.Error();
  } else {
    uint16_t index = 0;
    if (ZYKURegGetChannelGroupIndex(0, request.QMgrName, request.Name, &index) == kDone) {
      run.work.CreatedChannelGroups.push_back(index);
    }
    KeepLastName(run.work.LastChannelGroupName, request.Name);
  }
  run.Summary(9006);
}

void HandleDeleteCG(const SectionRun& run) {
  const std::string name = Cut(run.Value("Name"), kNameLength);
  run.Log(9013, {name});
  const std::string name48 = Field48(name);
  const std::string qmgr = Cut(run.Value("QueueManagerName"), kNameLength);
  if (qmgr.empty()) {
    run.Log(9026);
    run.Warning();
  } else if (!QMgrExists(qmgr)) {
    run.Log(9052, {name});
    run.Warning();
  } else if (ZYKUDoesChnGExist(0, Field48(qmgr).c_str(), name48.c_str()) == 0) {
    run.Log(9024, {name});
    run.Warning();
  } else if (const std::string user = FirstName<ConnectionRecord>([&](const ConnectionRecord& c) {
               // Groups of other queue managers often share the name (each
               // unnamed one is "ChannelGroup"): their users do not count.
               return c.HasChannelGroup != 0 && SameName(c.ChannelGroupName, name48.c_str()) &&
                      SameName(c.QMgrName, Field48(qmgr).c_str());
             });
             !user.empty()) {
    run.Log(9027, {name, user});
    run.Error();
  } else if (ZYKUDeleteChnG(run.work.TraceHandle, Field48(qmgr).c_str(), name48.c_str(), run.work.MessageLibrary,
                            run.log, run.work.CallerWindow, 0) != 1) {
    run.Error();
  }
  run.Summary(9014);
}

void HandleCreateCN(const SectionRun& run) {
  ConnectionRecord request{};
  PutField(request.Name, kNameLength, "");
  PutField(request.Description, kDescriptionLength, "");
  PutField(request.QMgrName, kNameLength, "");
  PutField(request.ChannelGroupName, kNameLength, "");
  std::memset(request.PhoneEntryName, ' ', sizeof request.PhoneEntryName - 1);
  request.HasQMgr = 1;
  request.DisplayFlags = 7;

  std::string name = NameKey(run);
  if (name.empty()) name = ProposedConnectionName();
  const std::string name48 = SanitisedNameField(run, name);
  std::memcpy(request.Name, name48.data(), kNameLength);
  PutField(request.Description, kDescriptionLength, run.Value("Description"));

  const std::string qmgr = OwningQMgr(run);
  if (qmgr.empty()) {
    run.Log(9055);
    run.Error();
  } else {
    const std::string qmgr48 = Field48(qmgr);
    std::memcpy(request.QMgrName, qmgr48.data(), kNameLength);
    request.HasChannelGroup = run.IsYes("HasChannelGroup") ? 1 : 0;
    // The group (and with it the phone entry) is looked for only when the
    // section asks for one: a connection without a group needs none.
    if (request.HasChannelGroup != 0) ChooseGroupAndPhoneEntry(run, qmgr48, request);
  }

  if (run.work.ErrorCount == 0) {
    request.RunCommandServer = run.IsYes("RunCommandServer") ? 1 : 0;
    request.Autostart = run.IsYes("Autostart") ? 1 : 0;
    request.Replace = run.IsYes("Replace") ? 1 : 0;
    run.Log(9001, {Trimmed(request.Name)});
    if (ZYKUCreateConn(run.work.TraceHandle, &request, run.work.MessageLibrary, run.log, 0) != 1) {
      run.Error();
    } else {
      uint16_t index = 0;
      if (ZYKURegGetConnectionIndex(0, request.Name, &index) == kDone) {
        run.work.CreatedConnections.push_back(index);
        // Only now that the new connection is there do the others lose
        // the flag: a failed create leaves them as they were.
        if (request.Autostart != 0) MoveAutostartTo(index, run.work.ClearedAutostart);
      }
    }
  }
  run.Summary(9002);
}

void HandleDeleteCN(const SectionRun& run) {
  const std::string name = Cut(run.Value("Name"), kNameLength);
  run.Log(9009, {name});
  uint16_t index = 0;
  if (!ConnectionExists(name)) {
    run.Log(9024, {name});
    run.Warning();
  } else if (ZYKURegGetConnectionIndex(0, Field48(name).c_str(), &index) == kDone && ConnectionRuns(index)) {
    // Deleted while it runs, the active connection would be recorded as a
    // slot with no record: the utilities and the applet would show it
    // without a name, and no other connection could be started until it
    // ended. It is refused as "in use", as a queue manager that runs is.
    run.Log(9142, {name, std::to_string(kConnectionInUse)});
    run.Error();
  } else if (ZYKUDeleteConn(run.work.TraceHandle, Field48(name).c_str(), run.work.MessageLibrary, run.log,
                            run.work.CallerWindow, 0) != 1) {
    run.Error();
  }
  run.Summary(9010);
}

}  // namespace yk::config
