// The caller-form operations the administration programs use, and the
// reset of a channel's message sequence number.
//
// A caller form carries one exit of each kind in its single exit fields;
// the stored record keeps them as packed lists, which may hold more. The
// readers go through a work record that holds the longest lists a
// definition may store and give the caller at most the 1560 bytes of its
// form; a write that replaces a definition keeps the exits after the first
// of each list.
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/common/services/first_failure.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/remote/channel_def_file.h"
#include "lib/remote/channel_def_forms.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"

namespace yk::mca {

namespace {

// Room for any stored definition: a smaller work record refuses one whose
// lists are long (several exits of a kind) with a truncation warning.
constexpr uint32_t kWorkRecordLength = kStoredHeaderLength + rrxMaxExitListsLen;
// The work record of a caller-form write, at least.
constexpr uint32_t kWriteRecordLength = 2584;

// The 1560 bytes of a caller form in the trace, the password as asterisks.
void TraceChannelData(const char* title, const void* definition) {
  if (!TraceOn()) return;
  const std::vector<uint8_t> shown = MaskedCopy(definition, kCallerFormLength, kPasswordOffset, kPasswordLength);
  xtrXText(shown.data(), static_cast<uint16_t>(shown.size()), title);
}

// Reads through `read` into a work record and gives the caller its form.
template <typename Read>
uint32_t ReadCallerForm(const char* name, uint16_t* length, rrxOldChannelDef* definition, Read read) {
  std::vector<uint8_t> work_record(kWorkRecordLength, 0);
  uint16_t inner_length = kWorkRecordLength;
  const uint32_t rc = read(&inner_length, work_record.data());
  if (rc == 0) {
    rrxOldChannelDef form;
    CallerFormFromRecord(work_record.data(), inner_length, &form);
    std::memcpy(definition, &form, std::min<uint32_t>(*length, kCallerFormLength));
    std::memset(&form, 0, sizeof form);
  }
  std::memset(work_record.data(), 0, work_record.size());
  TraceLine("leaving %s, rc=0x%8.8lx, lth=%i,%i", name, static_cast<unsigned long>(rc),
            static_cast<int>(inner_length), static_cast<int>(*length));
  return rc;
}

// A caller-form write of `form` that replaces the definition of its name
// just read through `handle`: the exits after the first of each list of
// the definition as stored now follow the form's own in `lists`, for each
// list whose field the form leaves as it was read. A definition that
// cannot be read again leaves `lists`, the handle and the work area's
// error block as they were: the write then reports what it meets.
void KeepStoredExits(rrxChannelDefHandle* handle, const rrxChannelDef& form, std::vector<uint8_t>* lists,
                     rrxWorkArea* work) {
  const char* name = form.ChannelName;
  const rrxErrorBlock error = work->Error;
  std::vector<uint8_t> stored(kWorkRecordLength, 0);
  uint16_t length = kWorkRecordLength;
  if (rrxReadChannelDef(handle, name, 0, &length, stored.data(), work) == 0) {
    *lists = KeepFurtherEntries(*lists, form, stored.data() + kStoredHeaderLength, length - kStoredHeaderLength);
  } else {
    work->Error = error;
    handle->Current = 1;
    std::memcpy(handle->CurrentName, name, kChannelNameLength);
  }
  std::memset(stored.data(), 0, stored.size());  // the user id and password were deciphered into it
}

}  // namespace

uint32_t ReadWholeDefinition(rrxWorkArea* work, int32_t mode, const char* name, rrxOldChannelDef* definition) {
  rrxChannelDefHandle* handle = nullptr;
  if (uint32_t rc = rrxOpenChannelDef(mode, work->QMgrName, nullptr, &handle, work)) return rc;
  rrxStoredChannelDef* stored = nullptr;
  const uint32_t rc = rriGetChannelDef(handle, name, 0, &stored, work);
  rrxCloseChannelDef(handle, work);
  if (rc != 0) return rc;
  const uint32_t length = kStoredHeaderLength + stored->ExitListsLen;
  CallerFormFromRecord(reinterpret_cast<const uint8_t*>(stored), length, definition);
  std::memset(stored, 0, length);  // the user id and password were deciphered into it
  xcsFreeMem(kComponentRemote, stored);
  return 0;
}

}  // namespace yk::mca

using namespace yk::mca;

extern "C" {

__attribute__((visibility("default"))) uint32_t rrxWriteOldChannelDef(rrxChannelDefHandle* handle,
                                                                      rrxOldChannelDef* definition,
                                                                      rrxWorkArea* work) {
  TraceLine("into rrxWriteOldChannelDef %.*s", static_cast<int>(kChannelNameLength), definition->Def.ChannelName);
  TraceChannelData("Write Channel data ", definition);
  uint32_t rc = 0;
  std::vector<uint8_t> lists;
  const bool packed = PackExitLists(definition->Def, &lists);
  if (packed && LiveHandle(handle) && handle->File != nullptr && handle->Current == 1 &&
      std::memcmp(handle->CurrentName, definition->Def.ChannelName, kChannelNameLength) == 0) {
    KeepStoredExits(handle, definition->Def, &lists, work);
  }
  if (!packed) {
    rc = RecordError(&work->Error, rrcE_BAD_PARAMETER);
    const std::vector<uint8_t> shown = MaskedCopy(definition, kCallerFormLength, kSecretOffset, kSecretLength);
    DumpBlock* dump = nullptr;
    xcsBuildDumpPtr(&dump, 0, "Channel definition", shown.data(), static_cast<uint16_t>(shown.size()));
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, "Channel exit holds a list control byte", nullptr, nullptr};
    xcsPXRD(kComponentRemote, kFunctionWriteChannelDef, 3, rc, inserts, dump, 0, 0);
  } else {
    std::vector<uint8_t> record(kWriteRecordLength > kStoredHeaderLength + lists.size()
                                    ? kWriteRecordLength
                                    : kStoredHeaderLength + lists.size(),
                                0);
    std::memcpy(record.data(), definition, kCallerFormLength);
    auto* stored = reinterpret_cast<rrxStoredChannelDef*>(record.data());
    NormaliseCallerWords(&stored->Def);
    stored->ExitListsLen = static_cast<uint32_t>(lists.size());
    std::memcpy(record.data() + kStoredHeaderLength, lists.data(), lists.size());
    rc = rrxWriteChannelDef(handle, record.data(), work);
    std::memset(record.data(), 0, record.size());
  }
  TraceLine("leaving rrxWriteOldChannelDef, rc=0x%8.8lx", static_cast<unsigned long>(rc));
  return rc;
}

__attribute__((visibility("default"))) uint32_t rrxReadOldChannelDef(rrxChannelDefHandle* handle,
                                                                     const char* channel_name, uint32_t ignored,
                                                                     uint16_t* length,
                                                                     rrxOldChannelDef* definition,
                                                                     rrxWorkArea* work) {
  TraceLine("into rrxReadOldChannelDef %.*s", static_cast<int>(kChannelNameLength), channel_name);
  const uint32_t rc = ReadCallerForm("rrxReadOldChannelDef", length, definition,
                                     [&](uint16_t* inner_length, uint8_t* buffer) {
                                       return rrxReadChannelDef(handle, channel_name, ignored, inner_length,
                                                                buffer, work);
                                     });
  if (rc == 0) TraceChannelData("Read Channel data ", definition);
  return rc;
}

__attribute__((visibility("default"))) uint32_t rrxGetFirstOldChannelDef(rrxChannelDefHandle* handle,
                                                                         const char* start_name,
                                                                         uint16_t* length,
                                                                         rrxOldChannelDef* definition,
                                                                         rrxWorkArea* work) {
  TraceLine("into rrxGetFirstOldChannelDef");
  return ReadCallerForm("rrxGetFirstOldChannelDef", length, definition,
                        [&](uint16_t* inner_length, uint8_t* buffer) {
                          return rrxGetFirstChannelDef(handle, start_name, inner_length, buffer, work);
                        });
}

__attribute__((visibility("default"))) uint32_t rrxGetNextOldChannelDef(rrxChannelDefHandle* handle,
                                                                        uint16_t* length,
                                                                        rrxOldChannelDef* definition,
                                                                        rrxWorkArea* work) {
  TraceLine("into rrxGetNextOldChannelDef");
  return ReadCallerForm("rrxGetNextOldChannelDef", length, definition,
                        [&](uint16_t* inner_length, uint8_t* buffer) {
                          return rrxGetNextChannelDef(handle, inner_length, buffer, work);
                        });
}

__attribute__((visibility("default"))) uint32_t rrxResetChannel(const char* channel_name,
                                                                uint32_t sequence_number,
                                                                rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionResetChannel, __FILE__);
  rrxChannelDefHandle* handle = nullptr;
  uint32_t rc = rrxOpenChannelDef(2, reinterpret_cast<const char*>(work->QMgrName), nullptr, &handle, work);
  if (rc != 0) return traced.Return(rc);
  rrxStoredChannelDef* definition = nullptr;
  rc = rriGetChannelDef(handle, channel_name, 0, &definition, work);
  if (rc == 0) {
    const uint32_t type = definition->Def.ChannelType;
    if (type < rrxCT_SENDER || type > rrxCT_REQUESTER) {
      rc = RecordError(&work->Error, rrcE_BAD_CHANNEL_TYPE, type, 0,
                       std::string(channel_name, kChannelNameLength).c_str());
    } else {
      definition->PendingResetSeq = sequence_number;
      rc = rrxWriteChannelDef(handle, definition, work);
    }
    std::memset(definition, 0, kStoredHeaderLength + definition->ExitListsLen);
    xcsFreeMem(kComponentRemote, definition);
  }
  rrxCloseChannelDef(handle, work);
  return traced.Return(rc);
}

}  // extern "C"
