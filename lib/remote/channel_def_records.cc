// Reading, walking, writing and deleting channel definitions in the
// definition-form, and the read with buffer growth of the channel agent.
//
// Each file operation is one keyed-file call, which holds the file's
// whole-file lock for its run; a work area attached to the status table
// takes the file mutex around it first. Records are read whole into memory
// of the keyed file's largest answer and normalised there, so nothing a
// stored record says can make a read leave its buffers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/common/services/first_failure.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/remote/channel_def_file.h"
#include "lib/remote/channel_def_forms.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/status_table.h"
#include "lib/remote/stored_field.h"

namespace yk::mca {

namespace {

// The largest record a read hands back: lengths are 16-bit.
constexpr uint32_t kLargestRecord = 0xFFFF;
constexpr uint32_t kFirstGetLength = 2060;

std::string NameText(const char* name) { return std::string(name, kChannelNameLength); }

// Overwrites a buffer that held clear secrets before it is given back.
void Wipe(std::vector<uint8_t>* bytes) {
  volatile uint8_t* data = bytes->data();
  for (size_t i = 0; i < bytes->size(); ++i) data[i] = 0;
}

// Takes the file mutex for one file operation when the work area is
// attached to the status table (a caller without one works alone).
uint32_t AcquireFileMutex(FileMutexHold* mutex, rrxWorkArea* work) {
  if (work->StatusTable == nullptr) return 0;
  const uint32_t rc = mutex->Take(work);
  return rc == 0 ? 0 : RecordError(&work->Error, rc);
}

// A first-failure record of the write with a dump of the definition's
// first `length` bytes (never more than the caller gave), its user id and
// password hidden.
void RecordRefusedWrite(uint32_t probe, const char* text, const void* record, uint32_t length) {
  const std::vector<uint8_t> shown = MaskedCopy(record, length, kSecretOffset, kSecretLength);
  DumpBlock* dump = nullptr;
  xcsBuildDumpPtr(&dump, 0, "Channel definition", shown.data(), static_cast<uint16_t>(shown.size()));
  MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, text, nullptr, nullptr};
  xcsPXRD(kComponentRemote, kFunctionWriteChannelDef, probe, rrcE_BAD_PARAMETER, inserts, dump, 0, 0);
}

uint32_t FileError(rrxWorkArea* work, uint32_t keyed_code) {
  return RecordError(&work->Error, rrcE_FILE_ERROR, keyed_code, 0, kDefinitionFileName);
}

// Reads one record (exact or after `key`), normalises and deciphers it and
// gives the caller's buffer as much as it holds. `not_found` is the code
// for the keyed file's 1000 (recorded when it is rrcE_CHANNEL_NOT_FOUND).
uint32_t ReadDefinition(rrxChannelDefHandle* handle, const uint8_t* key, int32_t read_mode,
                        uint32_t not_found, uint16_t* length, void* buffer, rrxWorkArea* work) {
  handle->Current = 0;
  FileMutexHold mutex;
  if (uint32_t rc = AcquireFileMutex(&mutex, work); rc != 0) return rc;
  std::vector<uint8_t> record(kLargestRecord);
  uint32_t record_length = kLargestRecord;
  const uint32_t rc = rflReadK(handle->File, key, record.data(), &record_length, read_mode);
  if (rc == kRflNotFound) {
    if (not_found == rrcE_CHANNEL_NOT_FOUND) {
      return RecordError(&work->Error, not_found, rc, 0, NameText(reinterpret_cast<const char*>(key)).c_str(),
                         kDefinitionFileName);
    }
    return not_found;
  }
  if (rc == kRflNoHandle && read_mode == kRflReadAfter) return rrcE_NOT_FOUND;
  if (rc != 0 && rc != kRflBufferTooSmall) return FileError(work, rc);

  handle->Current = 1;
  std::memcpy(handle->CurrentName, record.data(), kChannelNameLength);
  std::vector<uint8_t> normalised;
  if (rc == kRflBufferTooSmall || NormaliseStoredRecord(record.data(), record_length, &normalised) != 0) {
    return RecordError(&work->Error, rrcE_FILE_CORRUPT, record_length, 0,
                       NameText(handle->CurrentName).c_str(), kDefinitionFileName);
  }
  auto* stored = reinterpret_cast<rrxStoredChannelDef*>(normalised.data());
  if (stored->FieldsEnciphered == 1) {
    if (uint32_t deciphered = raiRestoreData(normalised.data() + kSecretOffset, kSecretLength, work);
        deciphered != 0) {
      return deciphered;
    }
  }
  const uint32_t needed = static_cast<uint32_t>(normalised.size());
  const uint32_t given = std::min<uint32_t>(*length, needed);
  std::memcpy(buffer, normalised.data(), given);
  Wipe(&normalised);
  *length = static_cast<uint16_t>(needed);
  return given < needed ? rrcW_TRUNCATED : 0;
}

}  // namespace

}  // namespace yk::mca

using namespace yk::mca;

extern "C" {

__attribute__((visibility("default"))) uint32_t rrxReadChannelDef(rrxChannelDefHandle* handle,
                                                                  const char* channel_name, uint32_t,
                                                                  uint16_t* length, void* buffer,
                                                                  rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionReadChannelDef, __FILE__);
  if (!LiveHandle(handle)) return traced.Return(RefuseHandle(work, kFunctionReadChannelDef));
  if (handle->File == nullptr) return traced.Return(FileError(work, kRflNoHandle));
  return traced.Return(ReadDefinition(handle, reinterpret_cast<const uint8_t*>(channel_name), kRflReadExact,
                                      rrcE_CHANNEL_NOT_FOUND, length, buffer, work));
}

__attribute__((visibility("default"))) uint32_t rrxGetFirstChannelDef(rrxChannelDefHandle* handle,
                                                                      const char* start_name,
                                                                      uint16_t* length, void* buffer,
                                                                      rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionGetFirstChannelDef, __FILE__);
  if (!LiveHandle(handle)) return traced.Return(RefuseHandle(work, kFunctionGetFirstChannelDef));
  if (handle->File == nullptr) {
    uint8_t definition[kCallerFormLength];
    const uint32_t rc = DefinitionFromYkserver(definition, work);
    if (rc != 0) return traced.Return(rc);
    std::memcpy(buffer, definition, std::min<uint32_t>(*length, kCallerFormLength));
    const bool truncated = *length < kCallerFormLength;
    *length = kCallerFormLength;
    return traced.Return(truncated ? rrcW_TRUNCATED : 0);
  }
  // Stored names are blank-padded and NUL sorts below blank: a start name
  // padded with NULs finds the first name that begins with it.
  uint8_t key[kChannelNameLength] = {};
  if (start_name != nullptr) std::memcpy(key, start_name, strnlen(start_name, kChannelNameLength));
  handle->File->CurrentKey.assign(key, key + kChannelNameLength);
  return traced.Return(ReadDefinition(handle, key, kRflReadAfter, rrcE_NOT_FOUND, length, buffer, work));
}

__attribute__((visibility("default"))) uint32_t rrxGetNextChannelDef(rrxChannelDefHandle* handle,
                                                                     uint16_t* length, void* buffer,
                                                                     rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionGetNextChannelDef, __FILE__);
  if (!LiveHandle(handle)) return traced.Return(RefuseHandle(work, kFunctionGetNextChannelDef));
  if (handle->File == nullptr) return traced.Return(rrcE_NOT_FOUND);
  std::vector<uint8_t> key = handle->File->CurrentKey;
  key.resize(kChannelNameLength, 0);
  return traced.Return(ReadDefinition(handle, key.data(), kRflReadAfter, rrcE_NOT_FOUND, length, buffer, work));
}

__attribute__((visibility("default"))) uint32_t rrxWriteChannelDef(rrxChannelDefHandle* handle, void* record,
                                                                   rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionWriteChannelDef, __FILE__);
  if (!LiveHandle(handle)) return traced.Return(RefuseHandle(work, kFunctionWriteChannelDef));
  auto* definition = static_cast<rrxStoredChannelDef*>(record);
  const uint8_t* lists = static_cast<const uint8_t*>(record) + kStoredHeaderLength;
  // Checked before anything is enciphered, so that the dump shows no
  // enciphered bytes either.
  if (definition->ExitListsLen > rrxMaxExitListsLen) {
    RecordError(&work->Error, rrcE_BAD_PARAMETER, definition->ExitListsLen);
    // The lists the length claims need not be there: dump the fixed part.
    RecordRefusedWrite(1, "Channel ExitListsLen too large", record, kStoredHeaderLength);
    return traced.Return(rrcE_BAD_PARAMETER);
  }
  if (!ExitListsWellFormed(lists, definition->ExitListsLen)) {
    RecordError(&work->Error, rrcE_BAD_PARAMETER, definition->ExitListsLen);
    RecordRefusedWrite(2, "Channel ExitLists malformed", record,
                       std::min(kCallerFormLength, kStoredHeaderLength + definition->ExitListsLen));
    return traced.Return(rrcE_BAD_PARAMETER);
  }
  if (handle->File == nullptr) return traced.Return(FileError(work, kRflNoHandle));

  rrxChannelDef& def = definition->Def;
  std::memcpy(def.ShortConnectionName, def.ConnectionName, sizeof def.ShortConnectionName);
  const auto blank_or_nul = [](char c) { return c == ' ' || c == '\0'; };
  const bool secret = !blank_or_nul(def.UserIdentifier[0]) ||
                      !std::all_of(def.Password, def.Password + sizeof def.Password, blank_or_nul);
  definition->FieldsEnciphered = secret ? 1 : 0;
  std::memset(def.MsgExit, 0, sizeof def.MsgExit);
  std::memset(def.SendExit, 0, sizeof def.SendExit);
  std::memset(def.ReceiveExit, 0, sizeof def.ReceiveExit);
  std::memset(def.MsgUserData, 0, sizeof def.MsgUserData);
  std::memset(def.SendUserData, 0, sizeof def.SendUserData);
  std::memset(def.ReceiveUserData, 0, sizeof def.ReceiveUserData);
  def.MsgExitsDefined = 0;

  // The stored copy is enciphered; the caller's record keeps its clear
  // user id and password whatever happens next.
  const uint32_t length = kStoredHeaderLength + definition->ExitListsLen;
  std::vector<uint8_t> stored(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + length);
  if (secret) {
    if (uint32_t rc = raiSaveData(stored.data() + kSecretOffset, kSecretLength, work); rc != 0) {
      definition->FieldsEnciphered = 0;
      Wipe(&stored);
      return traced.Return(rc);
    }
  }
  FileMutexHold mutex;
  if (uint32_t rc = AcquireFileMutex(&mutex, work); rc != 0) return traced.Return(rc);
  const bool replace = handle->Current == 1 && std::memcmp(handle->CurrentName, def.ChannelName, kChannelNameLength) == 0;
  const uint32_t rc = replace ? rflUpdate(handle->File, stored.data(), length)
                              : rflWrite(handle->File, stored.data(), length);
  if (replace) handle->Current = 0;
  if (rc == 0) {
    handle->Current = 0;
    return traced.Return(0);
  }
  if (rc == kRflDuplicateKey) return traced.Return(rrcE_ALREADY_EXISTS);
  if (replace && rc == kRflNoCurrentRecord) {
    // Deleted by another process since it was read: nothing is stored.
    return traced.Return(RecordError(&work->Error, rrcE_CHANNEL_NOT_FOUND, rc, 0,
                                     NameText(def.ChannelName).c_str(), kDefinitionFileName));
  }
  return traced.Return(FileError(work, rc));
}

__attribute__((visibility("default"))) uint32_t rriDeleteChannelDef(rrxChannelDefHandle* handle,
                                                                    const char* channel_name,
                                                                    rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionDeleteChannelDef, __FILE__);
  if (!LiveHandle(handle)) return traced.Return(RefuseHandle(work, kFunctionDeleteChannelDef));
  if (handle->File == nullptr) return traced.Return(FileError(work, kRflNoHandle));
  FileMutexHold mutex;
  if (uint32_t rc = AcquireFileMutex(&mutex, work); rc != 0) return traced.Return(rc);
  const bool was_read = handle->Current == 1 &&
                        std::memcmp(handle->CurrentName, channel_name, kChannelNameLength) == 0;
  const uint32_t rc = rflDelete(handle->File, channel_name, kChannelNameLength);
  handle->Current = 0;
  if (rc == 0) return traced.Return(0);
  if (rc == kRflNotFound || (was_read && rc == kRflNoCurrentRecord)) {
    return traced.Return(RecordError(&work->Error, rrcE_CHANNEL_NOT_FOUND, rc, 0, NameText(channel_name).c_str(),
                                     kDefinitionFileName));
  }
  return traced.Return(FileError(work, rc));
}

__attribute__((visibility("default"))) uint32_t rriGetChannelDef(rrxChannelDefHandle* handle,
                                                                 const char* channel_name, uint32_t ignored,
                                                                 rrxStoredChannelDef** definition,
                                                                 rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionGetChannelDef, __FILE__);
  *definition = nullptr;
  uint32_t size = kFirstGetLength;
  for (;;) {
    void* memory = nullptr;
    if (uint32_t rc = xcsGetMem(kComponentRemote, 0, size, 0, &memory); rc != 0) {
      return traced.Return(RecordError(&work->Error, rc, size));
    }
    uint16_t length = static_cast<uint16_t>(size);
    const uint32_t rc = rrxReadChannelDef(handle, channel_name, ignored, &length, memory, work);
    if (rc == 0) {
      *definition = static_cast<rrxStoredChannelDef*>(memory);
      return traced.Return(0);
    }
    std::memset(memory, 0, size);  // a cut record still holds the clear user id and password
    xcsFreeMem(kComponentRemote, memory);
    // A length that does not grow would never fit: stop rather than loop.
    if (rc != rrcW_TRUNCATED || length <= size) return traced.Return(rc);
    size = length;
  }
}

}  // extern "C"
