// Opening and closing definition handles, the directory of the queue
// manager's channel files, and the client definition that YKSERVER names.
#include "lib/remote/channel_def_file.h"
#include "lib/remote/connected_directory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "lib/common/services/xcs_trace.h"
#include "lib/remote/channel_def_forms.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "yk/ykapi.h"

namespace yk::mca {

namespace {

// The handles this process has open. A handle is checked against this set
// before anything of it is read, so a closed or made-up pointer is refused
// instead of followed.
struct LiveHandles {
  std::mutex lock;
  std::unordered_set<const rrxChannelDefHandle*> handles;
};
LiveHandles& Handles() {
  static LiveHandles* live = new LiveHandles;  // never destroyed: usable from exit handlers
  return *live;
}

constexpr uint32_t kLongestYkserver = 99;
constexpr uint32_t kLargestMessage = 4194304;
constexpr uint32_t kDirectoryBuffer = 512;

// Either mark selects the client table and the rest of the name is ignored; '!' also lets YKSERVER
// stand in for the file in rrxOpenChannelDef.
bool ClientTableName(const char* file_name) {
  return file_name != nullptr && (file_name[0] == '*' || file_name[0] == '!');
}

uint32_t DirectoryOf(const char* name, rrxWorkArea* work, std::string* directory) {
  char buffer[kDirectoryBuffer] = {};
  const int32_t rc = lpiObtainQMDetails(0, name, 0, buffer);
  if (rc != 0) {
    const std::string shown = name == nullptr ? std::string() : std::string(name, strnlen(name, 48));
    return RecordError(&work->Error, static_cast<uint32_t>(rc), 0, 0, shown.c_str());
  }
  *directory = buffer;
  return 0;
}

}  // namespace

bool LiveHandle(const rrxChannelDefHandle* handle) {
  LiveHandles& live = Handles();
  std::lock_guard<std::mutex> hold(live.lock);
  return handle != nullptr && live.handles.count(handle) != 0;
}

uint32_t RefuseHandle(rrxWorkArea* work, uint16_t function) {
  RecordError(&work->Error, rrcE_BAD_PARAMETER);
  MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
  xcsPXRD(kComponentRemote, function, 0, rrcE_BAD_PARAMETER, inserts, nullptr, 0, 0);
  return rrcE_BAD_PARAMETER;
}

uint32_t QMgrFileDirectory(rrxWorkArea* work, const char* qmgr_name, bool client_table,
                           std::string* directory) {
  if (work->Hconn == -1) {
    work->Hpool = client_table ? -2 : 0;
    char name[49] = {};
    if (qmgr_name != nullptr) std::memcpy(name, qmgr_name, strnlen(qmgr_name, 48));
    // Blank padding is stripped so that the lookup gets plain text: "QM1" followed by 45 blanks
    // becomes "QM1", and an all-blank name becomes empty, which asks for the default queue
    // manager.
    for (int i = 47; i >= 0 && (name[i] == ' ' || name[i] == '\0'); --i) name[i] = '\0';
    return DirectoryOf(name, work, directory);
  }
  return ConnectedQMgrDirectory(work, directory);
}

// The value reads channel/transport/connection. For "CH1/TCP/host(1414)" first is 3 and second is
// 7, so the channel is "CH1", the transport "TCP" and the connection everything from position 8,
// further slashes included.
uint32_t DefinitionFromYkserver(uint8_t* buffer, rrxWorkArea* work) {
  const char* value = std::getenv("YKSERVER");
  if (value == nullptr) return rrcE_NOT_FOUND;
  // Reading one character past the limit is enough to tell a value that is too long: it gives size
  // 100, which the check below refuses.
  const std::string text(value, strnlen(value, kLongestYkserver + 1));
  const size_t first = text.find('/');
  // Without a first slash, second is npos as well, so one test below covers either slash missing.
  const size_t second = first == std::string::npos ? first : text.find('/', first + 1);
  // Longer values and names are refused rather than cut: a cut value names
  // another channel or address.
  if (text.size() > kLongestYkserver || second == std::string::npos || first > kChannelNameLength) {
    return RecordError(&work->Error, rrcE_BAD_YKSERVER_VALUE, 0, 0, text.c_str());
  }
  std::string word = text.substr(first + 1, second - first - 1);
  std::string upper = word;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  uint32_t transport = 0;
  if (upper == "TCP") transport = rrxTT_TCP;
  else if (upper == "NETBIOS") transport = rrxTT_NETBIOS;
  else if (upper == "LU62") transport = rrxTT_LU62;
  else if (upper == "SPX") transport = rrxTT_SPX;
  else return RecordError(&work->Error, rrcE_UNRECOGNISED_PROTOCOL, 0, 0, word.c_str());

  // The whole 1560-byte form is cleared although the definition fills only 1540, which leaves the
  // tail words and exit lists zero.
  std::memset(buffer, 0, kCallerFormLength);
  rrxChannelDef definition;
  std::memset(&definition, 0, sizeof definition);
  definition.StrucVersion = 4;
  definition.ChannelType = rrxCT_CLIENT_CONNECTION;
  definition.TransportType = transport;
  definition.QMgrName[0] = '*';
  definition.MaxMsgLength = kLargestMessage;
  // Both names are blank-padded, not NUL-ended. The channel has at most 20 characters here and the
  // connection at most 97, which is 99 less two slashes, so ConnectionName must have room for that
  // many.
  std::memset(definition.ChannelName, ' ', sizeof definition.ChannelName);
  std::memcpy(definition.ChannelName, text.data(), first);
  const std::string connection = text.substr(second + 1);
  std::memset(definition.ConnectionName, ' ', sizeof definition.ConnectionName);
  std::memcpy(definition.ConnectionName, connection.data(), connection.size());
  std::memcpy(buffer, &definition, sizeof definition);
  return 0;
}

}  // namespace yk::mca

using namespace yk::mca;

extern "C" {

// Chooses a directory, then a file name, opens the keyed file and wraps it in a handle. Once the
// first check has passed, *handle is null on every failure, so a caller can test it as well as the
// code.
__attribute__((visibility("default"))) uint32_t rrxOpenChannelDef(int32_t mode, const char* qmgr_name,
                                                                  const char* file_name,
                                                                  rrxChannelDefHandle** handle,
                                                                  rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionOpenChannelDef, __FILE__);
  if (handle == nullptr) return traced.Return(RefuseHandle(work, kFunctionOpenChannelDef));
  *handle = nullptr;
  const bool client_table = ClientTableName(file_name);
  rflFile* file = nullptr;
  // With '!' and YKSERVER set, no file is opened and File stays null. The value is not parsed
  // here, so a malformed one is reported by rrxGetFirstChannelDef, not by the open.
  if (!(file_name != nullptr && file_name[0] == '!' && std::getenv("YKSERVER") != nullptr)) {
    std::string directory;
    const char* library = std::getenv("YKCHLLIB");
    // YKCHLLIB counts only when the caller names a file; the queue manager is then not asked and
    // Hpool stays as it was.
    if (file_name != nullptr && file_name[0] != '\0' && library != nullptr) {
      directory = library;
    } else if (uint32_t rc = QMgrFileDirectory(work, qmgr_name, client_table, &directory); rc != 0) {
      return traced.Return(rc);
    }
    std::string name = kDefinitionFileName;
    if (client_table) {
      const char* table = std::getenv("YKCHLTAB");
      name = table != nullptr ? table : kClientTableName;
    } else if (file_name != nullptr && file_name[0] != '\0') {
      name = file_name;
    }
    const std::string path = directory + "/" + name;
    // Only the low byte of mode is tested, so 0x102 opens for update just as 2 does.
    const bool update = (mode & 0xFF) == 2;
    const uint32_t rc = rflOpen(path, kChannelNameLength, update ? kRflModeUpdate : 0, &file);
    if (rc != 0) {
      const uint32_t code = rc == kRflNotKeyedFile ? rrcE_NOT_DEFINITION_FILE
                            : rc == kRflCannotOpen ? rrcE_FILE_NOT_FOUND
                                                   : rrcE_FILE_ERROR;
      return traced.Return(RecordError(&work->Error, code, rc, 0, path.c_str()));
    }
    // Set before any record passes through the file, so that its traces leave out the user id and
    // password.
    file->TraceHiddenFrom = kSecretOffset;
    file->TraceHiddenLength = kSecretLength;
  }
  // The braces zero Current, so no definition counts as read until one has been found, and a write
  // before that adds a record instead of replacing one.
  auto* opened = new (std::nothrow) rrxChannelDefHandle{};
  if (opened == nullptr) {
    if (file != nullptr) rflClose(file);
    return traced.Return(RecordError(&work->Error, lrcE_RESOURCE_PROBLEM));
  }
  std::memcpy(opened->EyeCatcher, "RCHN", 4);
  opened->File = file;
  opened->Update = (mode & 0xFF) == 2 ? 1 : 0;
  {
    LiveHandles& live = Handles();
    std::lock_guard<std::mutex> hold(live.lock);
    live.handles.insert(opened);
  }
  *handle = opened;
  return traced.Return(0);
}

__attribute__((visibility("default"))) uint32_t rrxCloseChannelDef(rrxChannelDefHandle* handle,
                                                                   rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionCloseChannelDef, __FILE__);
  {
    LiveHandles& live = Handles();
    std::lock_guard<std::mutex> hold(live.lock);
    // The erase decides who closes: if two threads close the same handle, one gets 1 and goes on,
    // the other gets 0 and is refused, so the file is closed and the memory deleted once.
    if (handle == nullptr || live.handles.erase(handle) == 0) {
      handle = nullptr;
    }
  }
  if (handle == nullptr) return traced.Return(RefuseHandle(work, kFunctionCloseChannelDef));
  if (handle->File != nullptr) rflClose(handle->File);
  handle->EyeCatcher[0] = '?';
  delete handle;
  return traced.Return(0);
}

}  // extern "C"
