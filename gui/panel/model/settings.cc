// The model root: built from the registry records and the phone book, kept
// current by the Add, Remove and Replace operations.
#include "gui/panel/model/settings.h"

#include <algorithm>
#include <cstring>

#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue_manager.h"
#include "lib/os/registry.h"
#include "platform/dialup/ras_connection.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {


// Holds the administration program's objects for queue managers, channel groups, phone entries and
// connections, and fills them from the registry records and the dial-up phone book.
// LoadRegistryValues reads the display settings and then loads the lists in dependency order, so
// that LinkParts can point each connection at parts already in memory. The root owns every object
// through unique_ptr lists; connections and queue managers hold plain pointers into those lists,
// so a removal clears such pointers before it deletes. Add builds an object from its current
// record, and Replace removes the old object, adds the new one and points the former users at it.
constexpr size_t kNameWidth = 48;
constexpr size_t kMaxGroupIds = 16;
constexpr size_t kSlotNameWidth = 20;

// Names compare as their first 48 characters, blank-padded.
bool SameName48(const std::string& name, const std::string& wanted48) {
  return PadField(name, kNameWidth) == PadField(wanted48, kNameWidth);
}

// A channel name of a record slot: its 20 characters up to a NUL.
std::string SlotName(const char* slot) { return std::string(slot, strnlen(slot, kSlotNameWidth)); }

// The phone-book entry a connection record names: up to its NUL, without
// trailing blanks.
std::string PhoneEntryOf(const ConnectionRecord& record) {
  // A name that fills the whole field needs no NUL, since strnlen stops at the field's size. A
  // field of blanks or one starting with NUL gives an empty string, which LinkParts takes as no
  // phone entry.
  return TrimRight(std::string(record.PhoneEntryName, strnlen(record.PhoneEntryName, sizeof record.PhoneEntryName)));
}

// Finds the object by address, not by name, and deletes it, because erasing its unique_ptr
// destroys it. The caller's pointer is dead afterwards; an object not in the list changes nothing.
template <typename T>
void EraseObject(std::vector<std::unique_ptr<T>>& list, const T* object) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& item) { return item.get() == object; }),
             list.end());
}

}  // namespace

// The factory makes an empty root; its lists stay empty until LoadRegistryValues runs.
const RuntimeClass CYKSettings::kRuntimeClass = {"CYKSettings",
                                                  [] { return std::unique_ptr<CYKObject>(new CYKSettings); }};

CYKSettings::CYKSettings() : CYKObject(&kRuntimeClass) {}

// A connection handle serves only the thread that made it, so none is
// handed over: the GUI thread's connection of each queue manager is closed.
CYKSettings::~CYKSettings() {
  // Connections go first because they point at the queue managers, groups and phone entries
  // cleared below.
  Connections.clear();
  ActiveConnection = nullptr;
  // The queue manager's destructor leaves its connection slots open, so the close must come before
  // the list is cleared. Disconnect frees only the calling thread's slot, so the root has to be
  // destroyed on the thread that made those connections.
  for (auto& qmgr : QueueManagers) qmgr->Disconnect();
  ChannelGroups.clear();
  QueueManagers.clear();
  PhoneEntries.clear();
}

void CYKSettings::LoadRegistryValues(uint32_t window) {
  ModelTracePoint(2, 4, "yksets - into LoadRegistryValues %08lx", static_cast<unsigned long>(window));
  if (const auto key = os::RegistryKey::Open(os::kProductKey)) {
    const auto read = [&key](const char* name, int32_t* field) {
      // A value missing from the registry leaves the field as it was, and a missing key leaves all
      // four so.
      if (const auto value = key.QueryDword(name)) *field = static_cast<int32_t>(*value);
    };
    read("ShowStatusIcon", &ShowStatusIcon);
    read("ShowSmallIcons", &ShowSmallIcons);
    read("ShowConnection", &ShowConnection);
    read("StartSrvTrace", &StartSrvTrace);
  }
  RefreshRate = static_cast<int32_t>(ZYKURegGetRefreshRate(ModelTraceHandle()));
  // Everything the model holds besides the plain settings is built here; the window is only traced
  // on the way.
  GetConnectionsArray(window);
  ModelTracePoint(1, 8, "yksets - leaving LoadRegistryValues");
}

// Builds the groups a queue-manager record lists (at most 16), each with
// its names (at most 8 slots, each up to 20 characters).
static void AddGroupsOf(const QueueManagerRecord& record, CYKQueueManager* qmgr,
                        std::vector<std::unique_ptr<CYKChannelGroup>>* groups) {
  // A stored count beyond the array is cut: a count of 20 reads 16 ids, a count of 3 reads 3.
  const size_t count = std::min<size_t>(record.ChannelGroupCount, kMaxGroupIds);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t id = record.ChannelGroupIds[i];
    ChannelGroupRecord group_record{};
    // An empty slot or an id whose record cannot be read is skipped, and the slots after it are
    // still tried.
    if (id == 0 || ZYKURegGetChannelGroup(0, id, &group_record) != 0) continue;
    auto group = std::make_unique<CYKChannelGroup>(group_record);
    // LinkParts finds a loaded group by this number, so a group without it would be built a second
    // time for a connection.
    group->SetRegistryIndex(id);
    group->SetOwningQueueManager(qmgr);
    const size_t names = std::min<size_t>(group_record.ChannelCount, CYKChannelGroup::kMaxStoredChannels);
    for (size_t n = 0; n < names; ++n) group->AddChannel(SlotName(group_record.Channels[n]));
    // The queue manager gets a plain reference, while ownership goes to the list below. Moving the
    // unique_ptr does not move the group, so the reference stays good.
    qmgr->AddChannelGroup(group.get());
    ModelTracePoint(1, 0, "yksets - added channel group %s, pYKChannelGroup=%08lx", group->GetTrimmedName().c_str(),
              static_cast<unsigned long>(group->GetId()));
    groups->push_back(std::move(group));
  }
}

void CYKSettings::GetConnectionsArray(uint32_t window) {
  ModelTracePoint(2, 4, "yksets - into GetConnectionsArray %08lx", static_cast<unsigned long>(window));
  // The walk starts at 0, and each call moves the cursor on until a nonzero return ends the loop.
  uint16_t cursor = 0;
  QueueManagerRecord qmgr_record{};
  while (ZYKURegGetNextQueueManager(0, &cursor, &qmgr_record) == 0) {
    auto qmgr = std::make_unique<CYKQueueManager>(qmgr_record);
    // The cursor already stands one past the record just read: a cursor of 3 means this is record
    // 2.
    qmgr->SetRegistryIndex(cursor - 1);
    // System queues are included, but the SYSTEM.DEF.* channel templates are not. LoadChannels
    // also ends with a channel status poll.
    qmgr->LoadQueues(1);
    qmgr->LoadChannels(0);
    ModelTracePoint(1, 0, "yksets - added queue manager %s, pYKQueueManager=%08lx", qmgr->GetTrimmedName().c_str(),
              static_cast<unsigned long>(qmgr->GetId()));
    // Groups must be in the list before the connections are read below, so that a connection
    // shares its queue manager's group instead of building another.
    AddGroupsOf(qmgr_record, qmgr.get(), &ChannelGroups);
    QueueManagers.push_back(std::move(qmgr));
  }

  if (ModelHost* host = InstalledModelHost(); host != nullptr && host->DialUp() != nullptr) {
    // Get(1) starts the phone-book list and Get(0) continues it until null. Without a host or
    // dial-up support the list stays empty, and LinkParts makes entries from the names in the
    // connection records.
    for (const char* entry = host->DialUp()->Get(1); entry != nullptr; entry = host->DialUp()->Get(0)) {
      auto phone = std::make_unique<CYKPhoneEntry>();
      phone->SetName(entry);
      ModelTracePoint(1, 0, "yksets - added phone entry %s, pYKPhoneEntry=%08lx", entry,
                static_cast<unsigned long>(phone->GetId()));
      PhoneEntries.push_back(std::move(phone));
    }
  }

  // The cursor served the queue-manager walk and must go back to 0, or the connection walk would
  // start part-way.
  cursor = 0;
  bool autostart_seen = false;
  ConnectionRecord record{};
  while (ZYKURegGetNextConnection(0, &cursor, &record) == 0) {
    const uint16_t index = cursor - 1;
    if (record.Autostart != 0) {
      // At most one connection may start automatically, and the first in record order keeps the
      // mark. If records 2 and 5 both carry it, record 5 is cleared in the registry and, since
      // this comes before the object is built, in the model too.
      if (autostart_seen) {
        record.Autostart = 0;
        ZYKURegUpdateConnection(0, index, &record);
      }
      autostart_seen = true;
    }
    auto connection = std::make_unique<CYKConnection>(record);
    connection->SetRegistryIndex(index);
    // With adding false, connections that name the same phone entry share one object.
    LinkParts(record, connection.get(), false);
    ModelTracePoint(1, 0, "yksets - added connection %s, pYKConnection=%08lx", connection->GetTrimmedName().c_str(),
              static_cast<unsigned long>(connection->GetId()));
    Connections.push_back(std::move(connection));
  }
  if (Connections.empty()) {
    ModelTracePoint(1, 0, "yksets - no connections defined");
    if (config::UiHost* ui = config::InstalledUiHost(); ui != nullptr) {
      ui->ShowMessageBox(0, ModelText(config::kCaptionId), ModelText(884));
    }
  }
  ModelTracePoint(1, 8, "yksets - leaving GetConnectionsArray");
}

// Links a connection's parts from its record. The group is found by its
// record number, so two queue managers may each have a group of one name.
void CYKSettings::LinkParts(const ConnectionRecord& record, CYKConnection* connection, bool adding) {
  // Record number 0 means none, so the registry is asked only for a nonzero number.
  QueueManagerRecord qmgr_record{};
  bool qmgr_found = record.QMgrIndex != 0 &&
                    ZYKURegGetQueueManager(0, static_cast<uint16_t>(record.QMgrIndex), &qmgr_record) == 0;
  // A record that names its queue manager but whose number leads to none
  // (damaged, or written by hand) is linked by the name. Without any
  // queue manager of that name it still gets one, without record number:
  // its start fails and says so, where a connection without a queue
  // manager would pass for started with nothing running.
  const std::string named(record.QMgrName, sizeof record.QMgrName);
  // The name is used only when the record says it has a queue manager and the field is not blank.
  // The field was copied at its full width into a string, which supplies the NUL that the lookup
  // by name needs.
  if (!qmgr_found && record.HasQMgr != 0 && !TrimRight(named).empty()) {
    uint16_t by_name = 0;
    qmgr_found = ZYKURegGetQueueManagerIndex(0, named.c_str(), &by_name) == 0 &&
                 ZYKURegGetQueueManager(0, by_name, &qmgr_record) == 0;
    if (!qmgr_found) {
      // The record is reset first so that nothing from a failed read remains, then gets the name
      // and a blank-padded description.
      qmgr_record = QueueManagerRecord{};
      std::memcpy(qmgr_record.Name, named.data(), sizeof qmgr_record.Name);
      std::memset(qmgr_record.Description, ' ', sizeof qmgr_record.Description);
      qmgr_record.DisplayFlags = 7;
      qmgr_found = true;
    }
  }
  if (qmgr_found) {
    const std::string name(qmgr_record.Name, sizeof qmgr_record.Name);
    CYKQueueManager* qmgr = nullptr;
    // A queue manager already in the model is shared, so all connections to it see one object with
    // one state.
    for (const auto& known : QueueManagers) {
      if (known->GetName() == name) {
        qmgr = known.get();
        break;
      }
    }
    if (qmgr == nullptr) {
      // A queue manager built here, such as the one made from the name alone, joins the list
      // without its queues, channels or groups being loaded.
      QueueManagers.push_back(std::make_unique<CYKQueueManager>(qmgr_record));
      qmgr = QueueManagers.back().get();
    }
    connection->SetQueueManager(qmgr);
  }
  // The same for a group whose number leads to none: the record's group
  // name among the groups of the connection's queue manager.
  uint16_t group_index = static_cast<uint16_t>(record.ChannelGroupIndex);
  // Returns null when no group in memory has that record number; callers must rule out number 0
  // themselves.
  const auto known_group = [this](uint16_t index) {
    CYKChannelGroup* found = nullptr;
    for (const auto& known : ChannelGroups) {
      if (known->GetRegistryIndex() == index) {
        found = known.get();
        break;
      }
    }
    return found;
  };
  ChannelGroupRecord group_record{};
  const std::string group_name(record.ChannelGroupName, sizeof record.ChannelGroupName);
  // A group counts as lost when its number is 0, or when it is neither in memory nor readable from
  // the registry. The memory is checked first, so a loaded group costs no registry read.
  const bool group_lost = group_index == 0 || (known_group(group_index) == nullptr &&
                                                ZYKURegGetChannelGroup(0, group_index, &group_record) != 0);
  // The search by name needs the connection's queue manager, because group names are unique only
  // within one; this is why the queue manager is linked first.
  if (group_lost && record.HasChannelGroup != 0 && connection->GetQueueManager() != nullptr &&
      !TrimRight(group_name).empty()) {
    uint16_t by_name = 0;
    const std::string qmgr_name = PadField(connection->GetQueueManager()->GetName(), kNameWidth);
    // If the name is not found either, the number stays as it was. A 0 skips the block below, and
    // a bad number fails its lookups there, so the connection is left without a group.
    if (ZYKURegGetChannelGroupIndex(0, qmgr_name.c_str(), group_name.c_str(), &by_name) == 0) group_index = by_name;
  }
  if (group_index != 0) {
    CYKChannelGroup* group = known_group(group_index);
    // The record is read again because the number may have just changed to the one found by name.
    if (group == nullptr && ZYKURegGetChannelGroup(0, group_index, &group_record) == 0) {
      auto built = std::make_unique<CYKChannelGroup>(group_record);
      built->SetRegistryIndex(group_index);
      // The group gets its owner but is not entered in that queue manager's own list.
      // RemoveQueueManager and ReplaceQueueManager therefore look for such groups separately, by
      // owner.
      built->SetOwningQueueManager(connection->GetQueueManager());
      const size_t names = std::min<size_t>(group_record.ChannelCount, CYKChannelGroup::kMaxStoredChannels);
      for (size_t n = 0; n < names; ++n) built->AddChannel(SlotName(group_record.Channels[n]));
      group = built.get();
      ChannelGroups.push_back(std::move(built));
    }
    if (group != nullptr) connection->SetChannelGroup(group);
  }
  const std::string phone_name = PhoneEntryOf(record);
  // A connection without a phone name gets no phone entry, and its phone times are not passed on.
  if (!phone_name.empty()) {
    CYKPhoneEntry* phone = nullptr;
    // When a connection is added later, the search is skipped and it gets an entry of its own,
    // even if one of that name exists.
    if (!adding) {
      for (const auto& known : PhoneEntries) {
        if (known->GetTrimmedName() == phone_name) {
          phone = known.get();
          break;
        }
      }
    }
    if (phone == nullptr) {
      PhoneEntries.push_back(std::make_unique<CYKPhoneEntry>());
      phone = PhoneEntries.back().get();
      phone->SetName(phone_name);
    }
    connection->SetPhoneEntry(phone);
    // The times come from the connection's record, not the phone book, so an entry shared by
    // several connections is handed the times of each in turn.
    phone->SetStartTimeFrom(record.PhoneStartTime);
    phone->SetStopTimeFrom(record.PhoneStopTime);
  }
}

// ---- Finding --------------------------------------------------------------------

CYKConnection* CYKSettings::FindConnection(const std::string& name48) const {
  // The first match wins. The pointer returned stays owned by the list and is good only until that
  // connection is removed or replaced.
  for (const auto& connection : Connections) {
    if (SameName48(connection->GetName(), name48)) return connection.get();
  }
  return nullptr;
}

CYKConnection* CYKSettings::FindConnection(uint16_t record) const {
  // Matches the record number set when the object was built, which need not be its position in the
  // list.
  for (const auto& connection : Connections) {
    if (connection->GetRegistryIndex() == record) return connection.get();
  }
  return nullptr;
}

CYKConnection* CYKSettings::FindAutostartConnection() const {
  // GetConnectionsArray leaves the mark on one connection at most, so the first found is the one
  // to start; null when none has it.
  for (const auto& connection : Connections) {
    if (connection->GetAutostart() != 0) return connection.get();
  }
  return nullptr;
}

CYKQueueManager* CYKSettings::FindQueueManager(const std::string& name48) const {
  for (const auto& qmgr : QueueManagers) {
    if (SameName48(qmgr->GetName(), name48)) return qmgr.get();
  }
  return nullptr;
}

CYKChannelGroup* CYKSettings::FindChannelGroup(const std::string& qmgr48, const std::string& group48) const {
  for (const auto& group : ChannelGroups) {
    const CYKQueueManager* owner = group->GetOwningQueueManager();
    // A group without an owner is never found here, because its name alone does not identify it.
    if (owner != nullptr && SameName48(group->GetName(), group48) && SameName48(owner->GetName(), qmgr48)) {
      return group.get();
    }
  }
  return nullptr;
}

// ---- Adding -----------------------------------------------------------------------

void CYKSettings::AddConnection(const std::string& name48) {
  ModelTracePoint(2, 4, "yksets - into AddConnection, name=%48s", name48.c_str());
  uint16_t index = 0;
  ConnectionRecord record{};
  // The record must already be in the registry. If it cannot be found or read, the model is left
  // unchanged, including a connection of that name already shown.
  if (ZYKURegGetConnectionIndex(0, PadField(name48, kNameWidth).c_str(), &index) != 0 ||
      ZYKURegGetConnection(0, index, &record) != 0) {
    return;
  }
  // One of the name is left from a record another program has deleted
  // since: the new record takes its place rather than showing twice.
  if (FindConnection(name48) != nullptr) {
    // ReplaceConnection removes the old object and calls back here. The calls end because each
    // round removes one object of the name before trying again.
    ReplaceConnection(name48);
    return;
  }
  auto connection = std::make_unique<CYKConnection>(record);
  connection->SetRegistryIndex(index);
  LinkParts(record, connection.get(), true);
  // A connection just added starts out as stopped, whatever status its construction gave it.
  connection->SetStatus(kStatusStopped);
  ModelTracePoint(1, 0, "yksets - adding connection %s, pYKConnection=%08lx", connection->GetTrimmedName().c_str(),
            static_cast<unsigned long>(connection->GetId()));
  Connections.push_back(std::move(connection));
}

void CYKSettings::AddQueueManager(const std::string& name48) {
  uint16_t index = 0;
  QueueManagerRecord record{};
  // As with a connection, an unreadable record returns before any object of the name is touched.
  if (ZYKURegGetQueueManagerIndex(0, PadField(name48, kNameWidth).c_str(), &index) != 0 ||
      ZYKURegGetQueueManager(0, index, &record) != 0) {
    return;
  }
  // As for a connection: a stale one of the name gives way.
  if (FindQueueManager(name48) != nullptr) {
    ReplaceQueueManager(name48);
    return;
  }
  auto qmgr = std::make_unique<CYKQueueManager>(record);
  qmgr->SetRegistryIndex(index);
  qmgr->LoadQueues(1);
  qmgr->LoadChannels(0);
  ModelTracePoint(1, 0, "yksets - adding queue manager %s, pYKQueueManager=%08lx", qmgr->GetTrimmedName().c_str(),
            static_cast<unsigned long>(qmgr->GetId()));
  // The groups keep the queue manager's address, which does not change when its unique_ptr is
  // moved into the list below.
  AddGroupsOf(record, qmgr.get(), &ChannelGroups);
  QueueManagers.push_back(std::move(qmgr));
}

void CYKSettings::AddChannelGroup(const std::string& qmgr48, const std::string& group48) {
  // The owner must already be in the model; without it the group is not added.
  CYKQueueManager* qmgr = FindQueueManager(qmgr48);
  if (qmgr == nullptr) return;
  uint16_t index = 0;
  ChannelGroupRecord record{};
  if (ZYKURegGetChannelGroupIndex(0, PadField(qmgr48, kNameWidth).c_str(), PadField(group48, kNameWidth).c_str(),
                                  &index) != 0 ||
      ZYKURegGetChannelGroup(0, index, &record) != 0) {
    return;
  }
  // As for a connection: a stale one of the name gives way.
  if (FindChannelGroup(qmgr48, group48) != nullptr) {
    ReplaceChannelGroup(qmgr48, group48);
    return;
  }
  auto group = std::make_unique<CYKChannelGroup>(record);
  group->SetRegistryIndex(index);
  group->SetOwningQueueManager(qmgr);
  const size_t names = std::min<size_t>(record.ChannelCount, CYKChannelGroup::kMaxStoredChannels);
  for (size_t n = 0; n < names; ++n) group->AddChannel(SlotName(record.Channels[n]));
  qmgr->AddChannelGroup(group.get());
  ModelTracePoint(1, 0, "yksets - adding channel group %s, pYKChannelGroup=%08lx", group->GetTrimmedName().c_str(),
            static_cast<unsigned long>(group->GetId()));
  ChannelGroups.push_back(std::move(group));
}

// ---- Removing ------------------------------------------------------------------------

void CYKSettings::RemoveConnection(const std::string& name48) {
  // Only the connection goes: its queue manager, group and phone entry stay in the model, as
  // others may use them.
  CYKConnection* connection = FindConnection(name48);
  if (connection == nullptr) return;
  ModelTracePoint(1, 0, "yksets - removing connection, pYKConnection=%08lx", static_cast<unsigned long>(connection->GetId()));
  // Cleared before the erase, or ActiveConnection would point at a deleted object.
  if (ActiveConnection == connection) ActiveConnection = nullptr;
  EraseObject(Connections, connection);
}

void CYKSettings::RemoveGroup(CYKChannelGroup* group) {
  ModelTracePoint(1, 0, "yksets - removing channel group, pYKChannelGroup=%08lx", static_cast<unsigned long>(group->GetId()));
  // Every queue manager and connection lets go of the group before it is deleted, since they hold
  // plain pointers that would otherwise dangle.
  for (const auto& qmgr : QueueManagers) qmgr->DeleteChannelGroup(group);
  for (const auto& connection : Connections) {
    if (connection->GetChannelGroup() == group) connection->SetChannelGroup(nullptr);
  }
  EraseObject(ChannelGroups, group);
}

void CYKSettings::RemoveQueueManager(const std::string& name48) {
  // Its listed groups go first. Each RemoveGroup drops all references to the group, so the count
  // falls every round and index 0 is always the next one.
  CYKQueueManager* qmgr = FindQueueManager(name48);
  if (qmgr == nullptr) return;
  ModelTracePoint(1, 0, "yksets - removing queue manager, pYKQueueManager=%08lx", static_cast<unsigned long>(qmgr->GetId()));
  while (qmgr->GetChannelGroupCount() > 0) RemoveGroup(qmgr->GetChannelGroup(0));
  // Groups a connection built for it stay, without their owner.
  for (const auto& group : ChannelGroups) {
    // What still names this owner was never in its list. The group's listener keeps an owner
    // pointer of its own, so both are cleared before the queue manager is deleted.
    if (group->GetOwningQueueManager() == qmgr) {
      group->SetOwningQueueManager(nullptr);
      if (CYKListener* listener = group->GetListener(); listener != nullptr) listener->SetOwningQueueManager(nullptr);
    }
  }
  for (const auto& connection : Connections) {
    if (connection->GetQueueManager() == qmgr) connection->SetQueueManager(nullptr);
  }
  // Deleting the queue manager does not close its connections, so the calling thread's must be
  // closed while the object still exists.
  qmgr->Disconnect();
  EraseObject(QueueManagers, qmgr);
}

void CYKSettings::RemoveChannelGroup(const std::string& qmgr48, const std::string& group48) {
  if (CYKChannelGroup* group = FindChannelGroup(qmgr48, group48); group != nullptr) RemoveGroup(group);
}

void CYKSettings::RemoveChannel(const std::string& qmgr48, const std::string& channel) {
  for (const auto& qmgr : QueueManagers) {
    if (!SameName48(qmgr->GetName(), qmgr48)) continue;
    // Takes the channel's name out of the groups the queue manager lists; the queue manager's own
    // list of channels is not touched here.
    for (int32_t i = 0; i < qmgr->GetChannelGroupCount(); ++i) {
      CYKChannelGroup* group = qmgr->GetChannelGroup(i);
      if (group->IsChannelInGroup(channel) != 0) group->DeleteChannel(channel);
    }
  }
}

// ---- Replacing ------------------------------------------------------------------------

void CYKSettings::ReplaceConnection(const std::string& name48) {
  // Must be found out before the removal, which sets ActiveConnection to null.
  const bool was_active = ActiveConnection != nullptr && ActiveConnection == FindConnection(name48);
  RemoveConnection(name48);
  AddConnection(name48);
  // The new object has a new address, so it is looked up again. If its record could not be read,
  // nothing is found and no connection is active.
  if (was_active) ActiveConnection = FindConnection(name48);
}

void CYKSettings::ReplaceQueueManager(const std::string& name48) {
  CYKQueueManager* old = FindQueueManager(name48);
  // Both lists are taken before the removal, which clears the owner and queue-manager pointers
  // they are found by.
  std::vector<CYKConnection*> users;
  std::vector<CYKChannelGroup*> owned;
  if (old != nullptr) {
    for (const auto& connection : Connections) {
      if (connection->GetQueueManager() == old) users.push_back(connection.get());
    }
    for (const auto& group : ChannelGroups) {
      bool listed = false;
      // Groups in the old queue manager's list are deleted with it and built afresh from the
      // record, so keeping pointers to them would leave them dangling. Only groups that name it as
      // owner without being listed survive and are kept here.
      for (int32_t i = 0; i < old->GetChannelGroupCount(); ++i) listed = listed || old->GetChannelGroup(i) == group.get();
      if (group->GetOwningQueueManager() == old && !listed) owned.push_back(group.get());
    }
    RemoveQueueManager(name48);
  }
  AddQueueManager(name48);
  CYKQueueManager* replacement = FindQueueManager(name48);
  // The replacement is null when the record could not be read, and the users are then left without
  // a queue manager. Their group link is cleared in either case.
  for (CYKConnection* connection : users) {
    connection->SetQueueManager(replacement);
    connection->SetChannelGroup(nullptr);
  }
  for (CYKChannelGroup* group : owned) group->SetOwningQueueManager(replacement);
}

void CYKSettings::ReplaceChannelGroup(const std::string& qmgr48, const std::string& group48) {
  CYKChannelGroup* old = FindChannelGroup(qmgr48, group48);
  // The users are noted first because RemoveGroup clears their link to the group.
  std::vector<CYKConnection*> users;
  if (old != nullptr) {
    for (const auto& connection : Connections) {
      if (connection->GetChannelGroup() == old) users.push_back(connection.get());
    }
    RemoveGroup(old);
  }
  AddChannelGroup(qmgr48, group48);
  CYKChannelGroup* replacement = FindChannelGroup(qmgr48, group48);
  // If the record or the owning queue manager was not found, the replacement is null and these
  // connections end up without a group.
  for (CYKConnection* connection : users) connection->SetChannelGroup(replacement);
}

int32_t CYKSettings::RemoveAutostartFromAllConnections() {
  // Becomes 1 once at least one connection had the mark, so the caller learns whether anything
  // changed.
  int32_t any = 0;
  for (const auto& connection : Connections) {
    if (connection->GetAutostart() == 0) continue;
    ModelTracePoint(1, 0, "yksets - reseting autostart from connection, pYKConnection=%08lx",
              static_cast<unsigned long>(connection->GetId()));
    connection->SetAutostart(0);
    any = 1;
  }
  ModelTracePoint(1, 8, "yksets - leaving RemoveAutostartFromAllConnections, fRC=%d", any);
  return any;
}

}  // namespace yk::panel
