// The root of the administration program's model: owns every queue
// manager, channel group, phone entry and connection the program shows,
// keeps the display settings and remembers the connection started last. It
// is built from the configuration library's records and the dial-up phone
// book (LoadRegistryValues) and kept current by the Add, Remove and Replace
// operations after a dialog changed the records.
//
// Names: Find and Remove compare the first 48 characters of a component's
// name with the 48-character name given. Channel groups are linked to
// connections by record number, so two queue managers may each have a
// group of the same name. Records are read within their fields.
//
// References: a Remove clears every reference to what it deletes (the
// connections' parts, group owners, the queue managers' group lists, the
// active connection); Replace relinks from references noted before.
//
// Threads: built and changed on the GUI thread only; the start/stop worker
// reads it and changes components' status, never the four lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/panel/model/component.h"
#include "yk/ykcfg.h"

namespace yk::panel {

class CYKQueueManager;
class CYKChannelGroup;
class CYKPhoneEntry;
class CYKConnection;

class CYKSettings : public CYKObject {
 public:
  static const RuntimeClass kRuntimeClass;

  CYKSettings();
  // Deletes the connections; disconnects the calling (GUI) thread's
  // connection of each queue manager (no handle is recorded: a handle
  // serves only its own thread); deletes the rest.
  ~CYKSettings();

  // Reads the display values (a missing one keeps its default 1), the
  // refresh rate, then builds the model.
  void LoadRegistryValues(uint32_t window);
  // Builds the four lists from the records and the phone book; with no
  // connection at all shows text 884.
  void GetConnectionsArray(uint32_t window);

  int32_t GetShowStatusIcon() const { return ShowStatusIcon; }
  void SetShowStatusIcon(int32_t v) { ShowStatusIcon = v; }
  int32_t GetShowConnection() const { return ShowConnection; }
  void SetShowConnection(int32_t v) { ShowConnection = v; }
  int32_t GetShowSmallIcons() const { return ShowSmallIcons; }
  void SetShowSmallIcons(int32_t v) { ShowSmallIcons = v; }
  int32_t GetRefreshRate() const { return RefreshRate; }
  void SetRefreshRate(int32_t v) { RefreshRate = v; }
  int32_t GetStartSrvTrace() const { return StartSrvTrace; }
  void SetStartSrvTrace(int32_t v) { StartSrvTrace = v; }
  CYKConnection* GetActiveConnection() const { return ActiveConnection; }
  void SetActiveConnection(CYKConnection* connection) { ActiveConnection = connection; }

  CYKConnection* FindConnection(const std::string& name48) const;
  CYKConnection* FindConnection(uint16_t record) const;
  CYKConnection* FindAutostartConnection() const;
  CYKQueueManager* FindQueueManager(const std::string& name48) const;
  CYKChannelGroup* FindChannelGroup(const std::string& qmgr48, const std::string& group48) const;

  void AddConnection(const std::string& name48);
  void AddQueueManager(const std::string& name48);
  void AddChannelGroup(const std::string& qmgr48, const std::string& group48);
  void RemoveConnection(const std::string& name48);
  void RemoveQueueManager(const std::string& name48);
  void RemoveChannelGroup(const std::string& qmgr48, const std::string& group48);
  void RemoveChannel(const std::string& qmgr48, const std::string& channel);
  void ReplaceConnection(const std::string& name48);
  void ReplaceQueueManager(const std::string& name48);
  void ReplaceChannelGroup(const std::string& qmgr48, const std::string& group48);
  // Clears the autostart flag of every connection in memory: 1 when one
  // had it.
  int32_t RemoveAutostartFromAllConnections();

  size_t GetQueueManagerCount() const { return QueueManagers.size(); }
  CYKQueueManager* GetQueueManager(size_t i) const { return i < QueueManagers.size() ? QueueManagers[i].get() : nullptr; }
  size_t GetChannelGroupCount() const { return ChannelGroups.size(); }
  CYKChannelGroup* GetChannelGroup(size_t i) const { return i < ChannelGroups.size() ? ChannelGroups[i].get() : nullptr; }
  size_t GetPhoneEntryCount() const { return PhoneEntries.size(); }
  CYKPhoneEntry* GetPhoneEntry(size_t i) const { return i < PhoneEntries.size() ? PhoneEntries[i].get() : nullptr; }
  size_t GetConnectionCount() const { return Connections.size(); }
  CYKConnection* GetConnection(size_t i) const { return i < Connections.size() ? Connections[i].get() : nullptr; }

 private:
  // Links the queue manager, channel group and phone entry a connection
  // record names; `adding` makes a new phone entry even when one of the
  // name is known.
  void LinkParts(const ConnectionRecord& record, CYKConnection* connection, bool adding);
  // Takes the group out of every queue manager's list and every
  // connection, and deletes it.
  void RemoveGroup(CYKChannelGroup* group);

  int32_t ShowStatusIcon = 1;
  int32_t ShowConnection = 1;
  int32_t ShowSmallIcons = 1;
  CYKConnection* ActiveConnection = nullptr;
  int32_t RefreshRate = 0;
  int32_t StartSrvTrace = 0;
  std::vector<std::unique_ptr<CYKQueueManager>> QueueManagers;
  std::vector<std::unique_ptr<CYKChannelGroup>> ChannelGroups;
  std::vector<std::unique_ptr<CYKPhoneEntry>> PhoneEntries;
  std::vector<std::unique_ptr<CYKConnection>> Connections;
};

}  // namespace yk::panel
