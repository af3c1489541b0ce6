/*
 * Builds blank-padded records, registers them through the configuration library and reads them
 * back, and turns message boxes and run logs into lines that tests can compare. Names pass through
 * one padding helper, so a record and the later lookup of its index use the same 48 characters.
 * Expected messages, recorded boxes and log lines lose trailing bars and blanks alike, so unused
 * inserts make no difference between them.
 */
#include "lib/config/tests/config_test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace yk::config::testing {

// With the default width "QM1" becomes those three characters and 45 blanks, while a name of 50
// characters loses its last two.
std::string Field(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

QueueManagerRecord QMgrRequest(const std::string& name) {
  QueueManagerRecord record{};
  // Copies the 48 characters without a terminator; the rest of the record stays zero from its
  // initialization. The temporary string lives until the statement ends, so its data is valid for
  // the copy.
  std::memcpy(record.Name, Field(name).data(), 48);
  std::memcpy(record.Description, Field("", 64).data(), 64);
  record.DisplayFlags = 7;
  return record;
}

ChannelGroupRecord GroupRequest(const std::string& name, const std::string& qmgr) {
  ChannelGroupRecord record{};
  std::memcpy(record.Name, Field(name).data(), 48);
  std::memcpy(record.Description, Field("", 64).data(), 64);
  std::memcpy(record.QMgrName, Field(qmgr).data(), 48);
  record.DisplayFlags = 7;
  return record;
}

ConnectionRecord ConnectionRequest(const std::string& name, const std::string& qmgr, const std::string& group) {
  ConnectionRecord record{};
  std::memcpy(record.Name, Field(name).data(), 48);
  std::memcpy(record.Description, Field("", 64).data(), 64);
  std::memcpy(record.QMgrName, Field(qmgr).data(), 48);
  std::memcpy(record.ChannelGroupName, Field(group).data(), 48);
  // Set even for an empty `qmgr`; RegisterConnection corrects the flag for that case.
  record.HasQMgr = 1;
  record.HasChannelGroup = group.empty() ? 0 : 1;
  record.DisplayFlags = 7;
  return record;
}

std::string FakeLanguage::Text(uint32_t id) const {
  return id == kCaptionId ? "caption" : std::to_string(id) + " %1|%2|%3";
}

std::string Shown(uint32_t id, const std::vector<std::string>& inserts) {
  std::string line = std::to_string(id) + " ";
  // The inserts "G1" and "1" first give "9139 G1|1|", and the trimming below removes the last bar.
  // An empty insert between two others keeps its bars.
  for (size_t at = 0; at < 3; ++at) line += (at > 0 ? "|" : "") + (at < inserts.size() ? inserts[at] : "");
  while (!line.empty() && (line.back() == '|' || line.back() == ' ')) line.pop_back();
  return line;
}

void RecordingUiHost::ShowMessageBox(uint32_t owner_window, const std::string& caption, const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '|' || line.back() == ' ')) line.pop_back();
  boxes.push_back({owner_window, caption, line});
}

size_t FoldersIn(const std::string& path) {
  size_t folders = 0;
  // Counts direct entries without descending into them; a path that cannot be opened throws.
  for (const auto& entry : std::filesystem::directory_iterator(path)) folders += entry.is_directory() ? 1 : 0;
  return folders;
}

std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last CR LF is dropped: "a", CR LF, "b" gives the one line "a".
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '|' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::map<std::string, std::string> ConfigTest::Snapshot() {
  std::map<std::string, std::string> values;
  const auto key = Key();
  // Keeps the bytes but not the value's type. The dereference relies on the name just listed still
  // being there.
  for (const auto& name : key.EnumValues()) values[name] = key.QueryValue(name)->bytes;
  return values;
}

uint16_t ConfigTest::AddQMgr(const std::string& name) {
  QueueManagerRecord record = QMgrRequest(name);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // After a failure the test goes on, with index 0 if the lookup wrote none.
  EXPECT_EQ(ZYKURegAddQueueManager(0, &record), 0) << name;
  uint16_t index = 0;
  EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field(name).c_str(), &index), 0) << name;
  return index;
}

uint16_t ConfigTest::AddGroup(const std::string& name, const std::string& qmgr) {
  ChannelGroupRecord record = GroupRequest(name, qmgr);
  EXPECT_EQ(ZYKURegAddChannelGroup(0, &record), 0) << name;
  uint16_t index = 0;
  EXPECT_EQ(ZYKURegGetChannelGroupIndex(0, Field(qmgr).c_str(), Field(name).c_str(), &index), 0) << name;
  return index;
}

uint16_t ConfigTest::AddConnection(const std::string& name, const std::string& qmgr, const std::string& group) {
  return RegisterConnection(name, qmgr, group);
}

uint16_t RegisterConnection(const std::string& name, const std::string& qmgr, const std::string& group) {
  ConnectionRecord record = ConnectionRequest(name, qmgr, group);
  record.HasQMgr = qmgr.empty() ? 0 : 1;
  EXPECT_EQ(ZYKURegAddConnection(0, &record), 0) << name;
  uint16_t index = 0;
  EXPECT_EQ(ZYKURegGetConnectionIndex(0, Field(name).c_str(), &index), 0) << name;
  return index;
}

void ConfigTest::MakeConnectionToStart(uint16_t index) {
  // The whole record is read and written back, so the update changes no other field.
  ConnectionRecord record = ConnectionAt(index);
  record.Autostart = 1;
  EXPECT_EQ(ZYKURegUpdateConnection(0, index, &record), 0);
  EXPECT_EQ(ZYKURegSetConnectionIndexToStart(0, index), 0);
}

QueueManagerRecord ConfigTest::QMgrAt(uint16_t index) {
  QueueManagerRecord record{};
  // The return code is dropped, so a failed read shows only in the record's contents.
  ZYKURegGetQueueManager(0, index, &record);
  return record;
}

ChannelGroupRecord ConfigTest::GroupAt(uint16_t index) {
  ChannelGroupRecord record{};
  ZYKURegGetChannelGroup(0, index, &record);
  return record;
}

ConnectionRecord ConfigTest::ConnectionAt(uint16_t index) {
  ConnectionRecord record{};
  ZYKURegGetConnection(0, index, &record);
  return record;
}

}  // namespace yk::config::testing
