#include "lib/kernel/qmgr_load.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/kernel/kernel_state.h"
#include "lib/kernel/messages.h"
#include "lib/kernel/kernel_trace.h"
#include "lib/kernel/queues.h"
#include "lib/kernel/store_link.h"
#include "yk/ykadmin_reasons.h"

namespace yk::kernel {
namespace {

// A stored queue record is used only when its own length word and type
// agree with the size the store read: the kernel copies a record by its
// length word.
bool QueueRecordFits(const std::vector<unsigned char>& first) {
  if (first.size() < sizeof(QueueHead)) return false;
  QueueHead head;
  std::memcpy(&head, first.data(), sizeof head);
  if (head.length != first.size()) return false;
  switch (head.QTYPE) {
    case kQTypeLocal:
    case kQTypeModel: return head.length == kLocalQueueRecordLength;
    case kQTypeAlias: return head.length == kAliasQueueRecordLength;
    case kQTypeRemote: return head.length == kRemoteQueueRecordLength;
    default: return false;
  }
}

int32_t LoadQueue(const PersLoadedRecord& record) {
  if (!QueueRecordFits(record.first)) {
    ReportStartProblem("queue record at %u: its length or type word does not fit its %zu bytes", record.handle,
                       record.first.size());
    return YKRC_UNEXPECTED_ERROR;
  }
  return CreateQueueObject(record.first.data(), kCreateReplace | kCreateNoStore | kCreateKeepDate, record.handle)
      .rc;
}

// `q` is the queue the record names, null when it is not defined.
int32_t LoadMessage(const PersLoadedRecord& record, Queue* q) {
  const std::span<const unsigned char> data = record.data();
  if (record.first.size() != sizeof(YKMD) || data.size() > static_cast<size_t>(INT32_MAX)) {
    ReportStartProblem("message record at %u: its descriptor is %zu bytes, not %zu", record.handle,
                       record.first.size(), sizeof(YKMD));
    return YKRC_UNEXPECTED_ERROR;
  }
  if (q == nullptr) {
    ReportStartProblem("message record at %u names queue \"%s\", which is not defined: kept in the store, not loaded",
                       record.handle, PrintableName(record.name).c_str());
    return 0;
  }
  if (!q->isLocal()) {
    ReportStartProblem("message record at %u names queue \"%s\", which is not a local queue", record.handle,
                       PrintableName(record.name).c_str());
    return YKRC_UNEXPECTED_ERROR;
  }

  YKMD md;
  std::memcpy(&md, record.first.data(), sizeof md);
  const auto length = static_cast<int32_t>(data.size());
  // The data goes straight into the message's own block.
  MessagePtr message = MakeMessage(length);
  if (!message || message->capacity < length) return YKRC_STORAGE_NOT_AVAILABLE;
  if (length > 0) std::memcpy(message->data, data.data(), length);

  // The put's limits belong to the original put: lift them for the length
  // of the reload and put them back after. A reload raises no arrival
  // report (see PutLocalMessage), so the descriptor goes in as stored.
  LocalQueueRecord& r = q->local();
  const int32_t maxDepth = r.MAXDEPTH;
  const int32_t maxLength = r.MAXMSGL;
  r.MAXDEPTH = INT32_MAX;
  r.MAXMSGL = INT32_MAX;
  const uint8_t* bytes = message->data;
  const Outcome out = PutLocalMessage(0, q, md, kPutDataHandedOver | kPutDescriptorHandedOver, bytes, length,
                                      record.handle, record.stamp, std::move(message));
  r.MAXDEPTH = maxDepth;
  r.MAXMSGL = maxLength;
  return out.failed() ? out.rc : 0;
}

}  // namespace

std::string PrintableName(const char name[48]) {
  std::string text;
  size_t end = 48;
  while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\0')) --end;
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

void ReportStartProblem(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  KernelTrace(kTraceLpi, "%s", text);
  std::fprintf(stderr, "queue manager: %s\n", text);
}

int32_t InitQueues() {
  QueueListLock lock(10000);
  if (!lock.owns()) return YKRC_RESOURCE_PROBLEM;
  if (!State().queues.empty()) return YKRC_UNEXPECTED_ERROR;
  int32_t reason = 0;
  // One record for the whole load: its buffers keep their size from record
  // to record instead of being allocated for each.
  PersLoadedRecord record;
  // Messages whose queue is not defined yet, in load order. A queue record
  // found behind its messages (its map word damaged, say) defines the queue
  // only then: its messages wait for it, and load in their order once it
  // is there. Those whose queue never comes are reported at the end.
  std::vector<PersLoadedRecord> waiting;
  auto loadWaiting = [&waiting]() -> int32_t {
    for (auto it = waiting.begin(); it != waiting.end();) {
      Queue* q = FindQueue(it->name);
      if (q == nullptr) {
        ++it;
        continue;
      }
      if (const int32_t rc = LoadMessage(*it, q); rc != 0) return rc;
      it = waiting.erase(it);
    }
    return 0;
  };
  // The queue of the last message, by its name as stored: the messages of
  // a queue mostly come one after another, and a lookup walks the whole
  // queue list. Forgotten at each queue record, which may replace a queue.
  Queue* lastQueue = nullptr;
  char lastName[48] = {};
  for (;;) {
    // The data of a message comes as a view of the store file where it
    // can: it is copied once, into the message.
    const int next = Store().LoadNext(&record, true);
    if (next == 0) break;
    if (next < 0) {
      // A copy that could not replace the live file is a failure of the
      // store as a whole: the start must not go on with a closed store.
      reason = StoreFailureReason(Store().LastResult() == kPersSwitchOver ? lpiRC_FILE_ERROR : YKRC_FILE_SYSTEM_ERROR);
      ReportStartProblem("the store cannot be loaded: %s", Store().LastFailure().c_str());
      break;
    }
    if (record.type == PERS_TYPE_QUEUE) {
      lastQueue = nullptr;
      reason = LoadQueue(record);
      if (reason == 0 && !waiting.empty()) reason = loadWaiting();
    } else if (record.type == PERS_TYPE_MESSAGE) {
      if (lastQueue == nullptr || std::memcmp(record.name, lastName, sizeof lastName) != 0) {
        lastQueue = FindQueue(record.name);
        std::memcpy(lastName, record.name, sizeof lastName);
      }
      if (Queue* q = lastQueue; q != nullptr) {
        reason = LoadMessage(record, q);
      } else {
        // Kept past the store's next call: the data is copied out of its view.
        if (record.viewed) record.second.assign(record.view.begin(), record.view.end());
        record.viewed = false;
        waiting.push_back(std::move(record));
        record = PersLoadedRecord();
      }
    } else {
      ReportStartProblem("record at %u is a second queue-manager record", record.handle);
      reason = YKRC_UNEXPECTED_ERROR;
    }
    if (reason != 0) break;
  }
  // Reported, and kept in the store.
  for (const PersLoadedRecord& message : waiting) {
    if (reason != 0) break;
    reason = LoadMessage(message, nullptr);
  }
  KernelTrace(kTraceLpi, "leaving InitQueues %d", static_cast<int>(reason));
  return reason;
}

}  // namespace yk::kernel
