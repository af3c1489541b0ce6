// Deleting a channel: its definition, and for the queue manager's own
// definition file also its sync records with their index records and its
// status entries, which are freed. The delete decides before it changes
// anything: a channel whose program runs or that has a batch in doubt is
// refused with everything kept, since its sync records are the only account
// of which messages its partner holds.
#include <cstring>
#include <string>
#include <vector>

#include "lib/remote/admin_call.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/start_lock.h"
#include "lib/remote/status_table.h"
#include "lib/remote/sync_store.h"

#define YK_EXPORT __attribute__((visibility("default")))

using namespace yk::mca;

namespace {

// A record read whole enough to see whether it is in doubt.
constexpr uint16_t kProbeLength = rrxSyncRecordBase + rrxSyncMsgIdLength;

// The removal of a channel from the queue manager's definition file, under
// the status mutex from the running check to the last change.
class Removal {
 public:
  Removal(rrxWorkArea* work, const DefinitionForCall& definition) : work_(work), definition_(definition) {}
  ~Removal() {
    if (sync_ != nullptr) rrxCloseSync(sync_, work_);
    rrxReleaseStatusEntry(entry_, work_);
  }
  Removal(const Removal&) = delete;
  Removal& operator=(const Removal&) = delete;

  uint32_t Run();

 private:
  uint32_t CollectSettledKeys();

  rrxWorkArea* work_;
  const DefinitionForCall& definition_;
  StatusMutexHold hold_;
  rrxStatusHandle* entry_ = nullptr;
  rrxSyncHandle* sync_ = nullptr;
  // The index records of the channel, every one of them settled.
  std::vector<rrxSyncIndexRecord> keys_;
};

uint32_t Removal::Run() {
  const rrxChannelDef& def = definition_.def();
  if (uint32_t rc = hold_.Acquire(work_, 1); rc != 0) return rc;
  uint32_t rc = FindIdleEntry(def.ChannelName, &entry_, work_);
  if (rc != 0) return rc;
  if (rc = rrxOpenSync(2, 0, &sync_, work_); rc != 0) return rc;
  if (rc = CollectSettledKeys(); rc != 0) return rc;

  // Nothing refuses the delete any more.
  for (const rrxSyncIndexRecord& key : keys_) {
    rrxChannelSync record{};
    std::memcpy(&record, &key, sizeof key);
    rc = rriDeleteSync(sync_, &record, work_);
    if (rc != 0 && rc != rrcE_NOT_FOUND) return rc;
  }
  if (rc = rriDeleteChannelDef(definition_.handle(), def.ChannelName, work_); rc != 0) return rc;
  // Every entry of the channel that is gone (a server-connection channel has
  // one for each client it served) is freed: none of them runs, as the look
  // above found under the status mutex held since. Kept, an entry of a name
  // that no definition has would hold its slot until the table ends, so that
  // enough deletes would leave no room for any channel to start.
  if (entry_ != nullptr) {
    EntryScan scan(work_, kFunctionDeleteChannel);
    while (rrxStatusEntry* entry = scan.Next()) {
      if (entry->InUse != 0 && SameChannel(*entry, def.ChannelName)) entry->InUse = 0;
    }
    rriDeleteStatusEntry(entry_->Entry, work_);
  }
  return 0;
}

// Walks the index for the channel's keys (also keys whose messages are gone,
// so that no index record of the channel outlives it) and reads each key's
// record: rrcE_CHANNEL_INDOUBT for the first one that is not settled.
uint32_t Removal::CollectSettledKeys() {
  const rrxChannelDef& def = definition_.def();
  rrxSyncIndexRecord key;
  std::memset(&key, ' ', sizeof key);
  key.MsgNumber = 0;
  std::vector<uint8_t> probe(kProbeLength);
  for (;;) {
    uint32_t rc = rriGetSyncIndex(work_, sync_, 0, 1, &key);
    if (rc == rrcE_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    if (std::memcmp(key.ChannelName, def.ChannelName, sizeof key.ChannelName) != 0) continue;
    rrxSyncIndexRecord exact = key;
    uint16_t length = kProbeLength;
    rc = rrxReadSync(sync_, 0, 0, &exact, nullptr, 0, &length, probe.data(), work_);
    if (rc == 0 || rc == rrcW_TRUNCATED) {
      const auto* record = reinterpret_cast<const rrxChannelSync*>(probe.data());
      if (record->InDoubt != 'N') {
        return RecordError(&work_->Error, rrcE_CHANNEL_INDOUBT, 0, 0,
                           FieldText(def.ChannelName, sizeof def.ChannelName).c_str(),
                           FieldText(key.ConnectionName, sizeof key.ConnectionName).c_str());
      }
    } else if (rc != rrcE_NOT_FOUND) {
      return rc;
    }
    keys_.push_back(key);
  }
}

}  // namespace

extern "C" {

YK_EXPORT uint32_t rrxDeleteChannel(const char* file_name, const char* channel_name, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionDeleteChannel, __FILE__);
  TraceLine("Delete channel <%.20s>", channel_name);
  if (file_name != nullptr && file_name[0] != '\0') {
    // A definition file of its own (the client channel table): the
    // definition is all there is.
    DefinitionForCall definition;
    if (uint32_t rc = definition.Read(2, file_name, channel_name, work); rc != 0) return traced.Return(rc);
    return traced.Return(rriDeleteChannelDef(definition.handle(), channel_name, work));
  }
  // A start under way has read the definition and waits for its program's
  // claim: the delete comes before or after it, never in between.
  StartLock lock;
  if (!lock.held()) return traced.Return(RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR));
  CallConnection connection;
  if (uint32_t rc = connection.Open(work); rc != 0) return traced.Return(rc);
  DefinitionForCall definition;
  if (uint32_t rc = definition.Read(2, nullptr, channel_name, work); rc != 0) return traced.Return(rc);
  Removal removal(work, definition);
  return traced.Return(removal.Run());
}

}  // extern "C"
