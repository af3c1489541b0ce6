// The queue manager: start and stop, the threads' connections, attributes
// and the lists of queues and channels.
#include "gui/panel/model/queue_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/panel/model/admin_calls.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue.h"
#include "lib/os/process.h"
#include "yk/ykapi.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {


// Runs one queue manager for the panel: it starts and stops it, gives each calling thread its own
// connection, reads and saves its attributes, and keeps the lists of its queues and channels.
// Start prepares the connection and the status table, Stop and CheckStillRunning give them up
// again, and the attribute and queue inquiries in between run on a connection of the calling
// thread. The lists are guarded by lists_lock_, which is held for short list work and not while
// the queue manager or a channel is called. Reloading a list marks the known entries, adds new
// ones and drops those not met again.
constexpr uint16_t kEntry = 4;
constexpr uint16_t kExit = 8;

// The order is that of the fields array in LoadYKAttributes, which stores the answers by position.
// An entry added or moved here must be added or moved there too.
constexpr int32_t kNumericSelectors[] = {32, 31, 25, 14, 2, 11, 33, 13, 30, 47, 48, 49, 50, 52, 53};
constexpr int32_t kTextSelectors[] = {2015, 2014, 2006, 2003, 2025};
// Matched by position with the values array in SaveYKAttributes. Its length also sizes the error
// array there, so no single change may carry more selectors than this list.
constexpr int32_t kSavedSelectors[] = {11, 33, 48, 49, 50, 52, 53, 2};

// A 256-byte change buffer: `width` blanks with the text over them.
std::string ChangeBuffer(const std::string& text, size_t width) {
  std::string buffer(256, '\0');
  std::memset(buffer.data(), ' ', width);
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), width));
  return buffer;
}

// Searching backwards from position 0 can match at the very start and nowhere else, so the rest of
// the text is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

const RuntimeClass CYKQueueManager::kRuntimeClass = {"CYKQueueManager",
                                                      [] { return std::unique_ptr<CYKObject>(new CYKQueueManager); }};

CYKQueueManager::CYKQueueManager() : CYKComponent(&kRuntimeClass) { SetType(kTypeQueueManager); }

// Name and description are fixed-width fields, so they are taken by size and not up to a
// terminating zero.
CYKQueueManager::CYKQueueManager(const QueueManagerRecord& record) : CYKQueueManager() {
  SetName(std::string(record.Name, sizeof record.Name));
  SetDescription(std::string(record.Description, sizeof record.Description));
  SetDisplayFlags(record.DisplayFlags);
  SetStartTimeValue(record.StartTime);
  SetStopTimeValue(record.StopTime);
}

// The status table must be released through its own call before the work area's memory goes;
// destroying the pointer alone would just free the memory.
CYKQueueManager::~CYKQueueManager() { ReleaseStatusTable(); }

std::string CYKQueueManager::Name48() const { return PadField(GetName(), 48); }

namespace {

// True when a queue manager of that name (48 characters) is registered.
bool IsRegistered(const std::string& name48) {
  uint16_t index = 0;
  return ZYKURegGetQueueManagerIndex(0, name48.c_str(), &index) == 0;
}

// The queue manager of `name48` runs: a queue manager runs and it is the
// active one of the registry.
bool RunsAsActive(const std::string& name48) {
  if (ZYKUIsQueueManagerActive(0) == 0) return false;
  uint16_t active = 0;
  QueueManagerRecord record{};
  return ZYKURegGetActiveQueueManagerIndex(0, &active) == 0 && active != 0 &&
         ZYKURegGetQueueManager(0, active, &record) == 0 &&
         std::memcmp(record.Name, name48.data(), sizeof record.Name) == 0;
}

}  // namespace

// ---- Connections ----------------------------------------------------------

CYKQueueManager::ConnectionSlot* CYKQueueManager::SlotOfCallingThread() {
  const auto thread = static_cast<uint32_t>(os::CurrentTid());
  for (ConnectionSlot& slot : ConnectionSlots) {
    if (slot.thread_id.load() == thread) return &slot;
  }
  return nullptr;
}

// With connect other than 1 this is a pure lookup. The result is 0 when the thread has no
// connection and none was asked for or could be made.
int32_t CYKQueueManager::GetConnectionHandle(int32_t connect) {
  ModelTrace(kEntry, "ykqmgr - into    GetConnectionHandle");
  ConnectionSlot* slot = SlotOfCallingThread();
  // Connect reports success but not the slot it claimed, so the slot is looked up a second time.
  if (slot == nullptr && connect == 1 && Connect() == 1) slot = SlotOfCallingThread();
  const int32_t handle = slot != nullptr ? slot->handle : 0;
  ModelTrace(kExit, "ykqmgr - leaving GetConnectionHandle, handle=%08lx", static_cast<unsigned long>(handle));
  return handle;
}

int32_t CYKQueueManager::Connect() {
  ModelTrace(kEntry, "ykqmgr - into    Connect");
  // Giving up an earlier connection first keeps each thread to one slot; SlotOfCallingThread would
  // otherwise return the first of two and the other would stay taken.
  Disconnect();
  const auto thread = static_cast<uint32_t>(os::CurrentTid());
  ConnectionSlot* claimed = nullptr;
  for (ConnectionSlot& slot : ConnectionSlots) {
    // Must be reset for each slot, because a failed exchange stores the slot's current id in it.
    // If the first slot belongs to thread 77, an unreset value would be 77 and the next free slot,
    // holding 0, would be passed over.
    uint32_t free = 0;
    if (slot.thread_id.compare_exchange_strong(free, thread)) {
      claimed = &slot;
      break;
    }
  }
  int32_t result = 0;
  // When all slots are taken no connection is attempted and the result is 0.
  if (claimed != nullptr) {
    YKHCONN handle = 0;
    int32_t cc = 0, rc = 0;
    const std::string name = Name48();
    YKCONN(name.c_str(), &handle, &cc, &rc);
    ModelTrace(0, "ykqmgr - YKCONN ret %ld/%ld", static_cast<long>(cc), static_cast<long>(rc));
    if (cc == YKCC_OK) {
      claimed->handle = handle;
      result = 1;
    } else {
      // A slot without a connection would stay taken for nothing.
      claimed->handle = 0;
      // The id is cleared after the handle: once it is 0 another thread may claim the slot and
      // store its own handle there.
      claimed->thread_id.store(0);
    }
  }
  ModelTrace(kExit, "ykqmgr - leaving Connect, fRC=%d", result);
  return result;
}

// Ends the calling thread's connection and leaves those of other threads alone. Having none counts
// as success and returns 1.
int32_t CYKQueueManager::Disconnect() {
  ModelTrace(kEntry, "ykqmgr - into    Disconnect");
  int32_t result = 1;
  if (ConnectionSlot* slot = SlotOfCallingThread(); slot != nullptr) {
    // The handle is copied out before the slot is freed, since the slot may belong to another
    // thread by the time YKDISC runs.
    YKHCONN handle = slot->handle;
    slot->handle = 0;
    slot->thread_id.store(0);
    if (handle != 0) {
      int32_t cc = 0, rc = 0;
      YKDISC(&handle, &cc, &rc);
      result = cc == YKCC_OK ? 1 : 0;
    }
  }
  ModelTrace(kExit, "ykqmgr - leaving Disconnect, fRC=%d", result);
  return result;
}

// Tests the connection by opening the queue manager object for inquiry. Returns true just when the
// connection was lost and a new one was made. A thread without a connection, a working connection
// and a failure for some other reason all give false and leave things as they are.
bool CYKQueueManager::ReplaceLostConnection() {
  const ConnectionSlot* slot = SlotOfCallingThread();
  if (slot == nullptr || slot->handle == 0) return false;
  YKOD od = MakeDefaultYKOD();
  od.objectType = YKOT_Q_MGR;
  YKHOBJ object = 0;
  int32_t cc = 0, rc = 0;
  YKOPEN(slot->handle, &od, YKOO_INQUIRE, &object, &cc, &rc);
  if (cc != YKCC_FAILED) {
    int32_t close_cc = 0, close_rc = 0;
    // The open served as a test, so the object is closed at once; otherwise each check would leave
    // one more open handle.
    YKCLOSE(slot->handle, &object, 0, &close_cc, &close_rc);
    return false;
  }
  // These three reasons mean the connection itself is of no more use. Another failure says nothing
  // about it, so it is kept.
  if (rc != YKRC_CONNECTION_BROKEN && rc != YKRC_HCONN_ERROR && rc != YKRC_Q_MGR_NOT_AVAILABLE) return false;
  ModelTrace(0, "ykqmgr - the connection is lost (%ld), connecting again", static_cast<long>(rc));
  return Connect() == 1;
}

// ---- Start and stop ---------------------------------------------------------

void CYKQueueManager::ReleaseStatusTable() {
  if (status_work_ != nullptr) {
    rrxReleaseStatusTable(status_work_.get());
    status_work_.reset();
  }
}

// Tries to start up to twice, then records the outcome in the object, in the registry and in cc
// and rc, both of which may be null. The status stays in transition until the attempts are over.
void CYKQueueManager::Start(int32_t* cc, int32_t* rc, int32_t connect) {
  ModelTrace(kEntry, "ykqmgr - into    Start");
  ended_ = false;
  SetStatus(kStatusInTransition);
  const std::string name = Name48();
  // One that is not registered (a connection's record names it, but there
  // is no such queue manager) has nothing to start: no daemon is started
  // for it.
  if (!IsRegistered(name)) {
    SetStartTime();
    SetLastReturnCodes(YKCC_FAILED, YKRC_Q_MGR_NAME_ERROR);
    SetStatus(kStatusError);
    SetUserAction(564);
    if (cc != nullptr) *cc = YKCC_FAILED;
    if (rc != nullptr) *rc = YKRC_Q_MGR_NAME_ERROR;
    ModelTrace(kExit, "ykqmgr - leaving Start, not registered");
    return;
  }
  if (ZYKUIsDaemonActive(0) == 0) {
    // The daemon's result is just traced; whether the start succeeded is decided by ZYKUStartQM.
    const int32_t started = ZYKUStartDaemon(0, name.c_str());
    ModelTrace(0, "ykqmgr - fDaemonStarted=%d", started);
  }
  int32_t completion = YKCC_FAILED, reason = 0;
  ZYKUStartQM(0, name.c_str(), &completion, &reason);
  ModelTrace(0, "ykqmgr - ZYKUStartQM ret %ld/%ld", static_cast<long>(completion), static_cast<long>(reason));
  // A queue manager that runs already is this one started before: stopping
  // and starting it again would lose its non-persistent messages and end
  // its channels, so it counts as started as it stands.
  const bool already_running = completion == YKCC_FAILED && reason == lpiRC_Q_MGR_RUNNING && RunsAsActive(name);
  if (already_running) completion = reason = 0;
  // Second and last attempt: stop whatever is half started, start the daemon again and repeat the
  // start. Its codes replace those of the first attempt, and the stop's codes go to the trace.
  if (completion == YKCC_FAILED) {
    int32_t stop_cc = 0, stop_rc = 0;
    ZYKUStopQM(0, name.c_str(), 0, &stop_cc, &stop_rc);
    ModelTrace(0, "ykqmgr - ZYKUStopQM ret %ld/%ld", static_cast<long>(stop_cc), static_cast<long>(stop_rc));
    ZYKUStartDaemon(0, name.c_str());
    ZYKUStartQM(0, name.c_str(), &completion, &reason);
    ModelTrace(0, "ykqmgr - ZYKUStartQM ret %ld/%ld", static_cast<long>(completion), static_cast<long>(reason));
  }
  int32_t new_status = kStatusError;
  uint32_t action = 564;
  if (completion == YKCC_OK) {
    new_status = kStatusRunning;
    action = 562;
    // Makes a fresh connection even if the thread had one. Without the request,
    // GetConnectionHandle(1) below reuses the thread's connection, or makes one if it has none.
    if (connect == 1) Connect();
    // The old table is released before status_work_ is replaced, as the assignment would free the
    // work area without releasing the table.
    ReleaseStatusTable();
    status_work_ = std::make_unique<rrxWorkArea>();
    rrxPrepareWorkArea(status_work_.get(), GetConnectionHandle(1), name.c_str());
    // Initialized just for a queue manager that this call started. One that was already running
    // has its table accessed as it stands, so the channel states in it are not reset.
    if (!already_running) rrxInitStatusTable(status_work_.get());
    // Skipped when an earlier step left an error in the work area.
    if (status_work_->Error.ReturnCode == 0) rrxAccessStatusTable(1, status_work_.get());
  }
  SetStartTime();
  // Callers and the stored codes get the mapped reason; comparisons with lpiRC_ values, as for
  // already_running, must use the unmapped one.
  const int32_t mapped = MapLPIReason(reason);
  SetLastReturnCodes(completion, mapped);
  SetStatus(new_status);
  SetUserAction(action);
  ZYKURegSetActiveQueueManagerStatus(0, static_cast<uint16_t>(new_status));
  if (cc != nullptr) *cc = completion;
  if (rc != nullptr) *rc = mapped;
  ModelTrace(kExit, "ykqmgr - leaving Start, cc=%ld, rc=%ld", static_cast<long>(completion),
            static_cast<long>(mapped));
}

void CYKQueueManager::Stop(int32_t* cc, int32_t* rc) {
  ModelTrace(kEntry, "ykqmgr - into    Stop");
  ended_ = false;
  // Done first, while the thread still has its connection and the queue manager still answers;
  // after the Disconnect below this read would need a new connection.
  LoadYKAttributes();
  SetStatus(kStatusInTransition);
  // The thread's connection and the status table are given up before the stop is requested.
  Disconnect();
  ReleaseStatusTable();
  const std::string name = Name48();
  int32_t completion = YKCC_FAILED, reason = 0;
  // Nor is there anything to stop of one that is not registered.
  if (!IsRegistered(name)) {
    RecordCleanStop(cc, rc);
    ModelTrace(kExit, "ykqmgr - leaving Stop, not registered");
    return;
  }
  ZYKUStopQM(0, name.c_str(), 0, &completion, &reason);
  ModelTrace(0, "ykqmgr - ZYKUStopQM ret %ld/%ld", static_cast<long>(completion), static_cast<long>(reason));
  // Works on a snapshot, so lists_lock_ is free while the channels are called. This happens
  // whatever the stop returned.
  for (CYKChannel* channel : ChannelsSnapshot()) channel->SetNotStarted(nullptr);
  SetStopTime();
  const int32_t mapped = MapLPIReason(reason);
  SetLastReturnCodes(completion, mapped);
  // Stopped is shown only when the queue manager no longer runs: a failed
  // stop that left it running is an error, not a stopped queue manager.
  const bool still_running = completion != YKCC_OK && RunsAsActive(name);
  const int32_t new_status = still_running ? kStatusError : kStatusStopped;
  SetStatus(new_status);
  // When it still runs, the user action set before this call is left in place.
  if (!still_running) SetUserAction(562u);
  ZYKURegSetActiveQueueManagerStatus(0, static_cast<uint16_t>(new_status));
  if (cc != nullptr) *cc = completion;
  if (rc != nullptr) *rc = mapped;
  ModelTrace(kExit, "ykqmgr - leaving Stop, cc=%ld, rc=%ld", static_cast<long>(completion), static_cast<long>(mapped));
}

// Returns true once for each loss: the status becomes Error here, so the next call fails the first
// test and returns false. Callers can poll it without repeated reports. A queue manager not shown
// as running is not examined at all.
bool CYKQueueManager::CheckStillRunning() {
  if (GetStatus() != kStatusRunning || RunsAsActive(Name48())) return false;
  ModelTrace(0, "ykqmgr - the queue manager no longer runs");
  ended_ = true;
  Disconnect();
  ReleaseStatusTable();
  SetStopTime();
  SetLastReturnCodes(YKCC_FAILED, YKRC_Q_MGR_NOT_AVAILABLE);
  SetStatus(kStatusError);
  ZYKURegSetActiveQueueManagerStatus(0, kStatusError);
  // The channels cannot outlive their queue manager, so each is set to not started and then given
  // the same codes and the error status.
  for (CYKChannel* channel : ChannelsSnapshot()) {
    channel->SetNotStarted(nullptr);
    channel->SetLastReturnCodes(YKCC_FAILED, YKRC_Q_MGR_NOT_AVAILABLE);
    channel->SetStatus(kStatusError);
  }
  return true;
}

// ---- Attributes ------------------------------------------------------------

int32_t CYKQueueManager::LoadYKAttributes() {
  ModelTrace(kEntry, "ykqmgr - into    LoadYKAttributes");
  last_load_read_ = false;
  if (!IsActive()) return 0;
  OperationConnection connection(this);
  const LpiObjectSelector selector = MakeSelector(kSelectorKindQMgr, Name48());
  int32_t values[std::size(kNumericSelectors)] = {};
  int32_t cc = 0, rc = 0;
  lpiSPIInq1(connection.handle(), &selector, std::size(kNumericSelectors), kNumericSelectors,
             std::size(kNumericSelectors), values, 0, nullptr, &cc, &rc);
  ModelTrace(0, "ykqmgr - lpiSPIInq1 for int attrs ret %ld/%ld", static_cast<long>(cc), static_cast<long>(rc));
  last_load_read_ = cc == YKCC_OK;
  // A warning is not accepted here, unlike in the load of a queue. On anything but YKCC_OK all
  // numeric fields keep their values.
  if (cc == YKCC_OK) {
    // Filled by position: values[0] answers selector 32 and goes to Platform, values[4] answers
    // selector 2 and goes to CodedCharSetId.
    int32_t* fields[] = {&Platform,       &CommandLevel,   &TriggerInterval, &MaxPriority,   &CodedCharSetId,
                         &MaxHandles,     &MaxUncommitted, &MaxMsgLength,    &Syncpoint,     &AuthorityEvent,
                         &InhibitEvent,   &LocalEvent,     &RemoteEvent,     &StartStopEvent, &PerformanceEvent};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = values[i];
    attributes_read_ = true;
  }
  for (const int32_t text_selector : kTextSelectors) {
    char buffer[256] = {};
    lpiSPIInq1(connection.handle(), &selector, 1, &text_selector, 0, nullptr, sizeof buffer, buffer, &cc, &rc);
    ModelTrace(0, "ykqmgr - lpiSPIInq1 for Selector %d ret %ld/%ld", text_selector, static_cast<long>(cc),
              static_cast<long>(rc));
    // A text that cannot be read keeps its earlier value and the loop goes on with the next.
    if (cc != YKCC_OK) continue;
    const std::string text = BufferText(buffer, sizeof buffer);
    switch (text_selector) {
      case 2015:
        SetName(text);
        break;
      case 2014:
        // The registry holds a copy of the description. Comparing first means it is written just
        // when the text differs, not at each load.
        if (text != GetDescription()) {
          SetDescription(text);
          QueueManagerRecord record{};
          const auto index = static_cast<uint16_t>(GetRegistryIndex());
          // The whole record is read, its description replaced and the record written back, so its
          // other fields stay as they were. If it cannot be read, nothing is written.
          if (ZYKURegGetQueueManager(0, index, &record) == 0) {
            std::memset(record.Description, ' ', sizeof record.Description);
            std::memcpy(record.Description, text.data(), std::min(text.size(), sizeof record.Description));
            ZYKURegUpdateQueueManager(0, index, &record);
          }
        }
        break;
      case 2006:
        DeadLetterQueue = text;
        break;
      case 2003:
        CommandQueue = text;
        break;
      case 2025:
        DefaultXmitQueue = text;
        break;
    }
  }
  ModelTrace(kExit, "ykqmgr - leaving LoadYKAttributes");
  return 1;
}

// Sends the numbers in one change, then the description and the default transmission queue in one
// each. Returns 0 when the queue manager is not active, otherwise 1; the codes of the single
// changes go to the trace.
int32_t CYKQueueManager::SaveYKAttributes(uint32_t owner) {
  ModelTrace(kEntry, "ykqmgr - into    SaveYKAttributes");
  if (!IsActive()) return 0;
  OperationConnection connection(this);
  const LpiObjectSelector selector = MakeSelector(kSelectorKindQMgr, Name48());
  ForceQuestion force(owner, 837);
  // Handles both kinds of change: a char_length of 0 means that ints holds count numbers, any
  // other length that chars holds the text and no numbers are passed. The captured force object is
  // shared by all three changes of the save.
  const auto change = [&](int32_t count, const int32_t* selectors, const int32_t* ints, int32_t char_length,
                          const char* chars) {
    int32_t errors[std::size(kSavedSelectors)] = {};
    int32_t cc = 0, rc = 0;
    lpiSPISet1(connection.handle(), 0, &selector, count, selectors, char_length == 0 ? count : 0, ints, char_length,
               chars, errors, &cc, &rc);
    ModelTrace(0, "ykqmgr - lpiSPISet1 for Selector %d ret %ld/%ld", selectors[0], static_cast<long>(cc),
              static_cast<long>(rc));
    if (force.ShouldForce(cc, rc)) {
      lpiSPISet1(connection.handle(), 1, &selector, count, selectors, char_length == 0 ? count : 0, ints,
                 char_length, chars, errors, &cc, &rc);
      ModelTrace(0, "ykqmgr - lpiSPISet1 with force for Selector %d ret %ld/%ld", selectors[0],
                static_cast<long>(cc), static_cast<long>(rc));
    }
  };
  // Same order as kSavedSelectors: MaxHandles goes with 11, CodedCharSetId, the last, with 2.
  const int32_t values[] = {MaxHandles,  MaxUncommitted, InhibitEvent,     LocalEvent,
                            RemoteEvent, StartStopEvent, PerformanceEvent, CodedCharSetId};
  change(std::size(kSavedSelectors), kSavedSelectors, values, 0, nullptr);
  const std::string description = ChangeBuffer(GetDescription(), 64);
  const int32_t description_selector = 2014;
  change(1, &description_selector, nullptr, 256, description.data());
  const std::string xmit = ChangeBuffer(DefaultXmitQueue, 48);
  const int32_t xmit_selector = 2025;
  change(1, &xmit_selector, nullptr, 256, xmit.data());

  // Brings the registry's copy of the description in line with the field, again by changing a
  // record just read. This is done whatever the changes above returned.
  QueueManagerRecord record{};
  const auto index = static_cast<uint16_t>(GetRegistryIndex());
  if (ZYKURegGetQueueManager(0, index, &record) == 0) {
    const std::string text = GetDescription();
    std::memset(record.Description, ' ', sizeof record.Description);
    std::memcpy(record.Description, text.data(), std::min(text.size(), sizeof record.Description));
    ZYKURegUpdateQueueManager(0, index, &record);
  }
  ModelTrace(kExit, "ykqmgr - leaving SaveYKAttributes, fRC=1");
  return 1;
}

// ---- Queues -----------------------------------------------------------------

int32_t CYKQueueManager::GetQueueDescAndType(const std::string& name, std::string* description, int32_t* type) {
  char text[64];
  std::memset(text, ' ', sizeof text);
  int32_t queue_type = 1;
  OperationConnection connection(this);
  const LpiObjectSelector selector = MakeSelector(kSelectorKindAnyQueue, name);
  int32_t cc = 0, rc = 0;
  const int32_t description_selector = 2013;
  lpiSPIInq1(connection.handle(), &selector, 1, &description_selector, 0, nullptr, sizeof text, text, &cc, &rc);
  ModelTrace(0, "ykqmgr - lpiSPIInq1 for Selector %d ret %ld/%ld", description_selector, static_cast<long>(cc),
            static_cast<long>(rc));
  const int32_t type_selector = 20;
  lpiSPIInq1(connection.handle(), &selector, 1, &type_selector, 1, &queue_type, 0, nullptr, &cc, &rc);
  ModelTrace(0, "ykqmgr - lpiSPIInq1 for Selector %d ret %ld/%ld", type_selector, static_cast<long>(cc),
            static_cast<long>(rc));
  if (description != nullptr) *description = std::string(text, sizeof text);
  if (type != nullptr) *type = queue_type;
  return 1;
}

// Has the queue manager build a name list from the pattern "*", reads the names, deletes the list
// and then brings Queues in line with them. Returns 1 when the names were read, otherwise 0 with
// the shown queues kept.
int32_t CYKQueueManager::LoadQueues(int32_t include_system) {
  ModelTrace(kEntry, "ykqmgr - into    LoadQueues");
  bool names_read = false;
  if (IsActive()) {
    OperationConnection connection(this);
    const LpiObjectSelector list = MakeSelector(kSelectorKindNameList, "QUEUES");
    const int32_t define_selectors[] = {1, 2001};
    const int32_t kind = 1;
    const std::string generic = PadField("*", 48);
    int32_t errors[2] = {};
    int32_t cc = 0, rc = 0;
    // The second argument asks for replacement, so a list of this name that already exists does
    // not stop the call. Selector 1 takes the number in kind and 2001 the 48-character pattern.
    lpiSPIDefine(connection.handle(), 1, &list, " ", 2, define_selectors, 1, &kind, 48, generic.data(), errors, &cc,
                 &rc);
    ModelTrace(0, "ykqmgr - lpiSPIDefine ret %ld/%ld", static_cast<long>(cc), static_cast<long>(rc));
    std::string names;
    if (cc == YKCC_OK) {
      int32_t count = 0;
      const int32_t count_selector = 2;
      lpiSPIInq1(connection.handle(), &list, 1, &count_selector, 1, &count, 0, nullptr, &cc, &rc);
      if (cc == YKCC_OK && count >= 0) {
        // Names come back side by side, 48 characters each: a count of 3 needs 144 bytes, with
        // names at offsets 0, 48 and 96.
        names.assign(static_cast<size_t>(count) * 48, '\0');
        const int32_t names_selector = 2001;
        lpiSPIInq1(connection.handle(), &list, 1, &names_selector, 0, nullptr, static_cast<int32_t>(names.size()),
                   names.data(), &cc, &rc);
        names_read = cc == YKCC_OK;
      }
      int32_t delete_cc = 0, delete_rc = 0;
      // Runs even if the count or the names could not be read, so the helper list does not stay
      // behind. Its codes are separate and do not affect the result.
      lpiSPIDelete(connection.handle(), &list, 1, &delete_cc, &delete_rc);
    }
    // Only a list that was read replaces the one shown: a queue manager
    // that cannot be asked (it ended) keeps its queues as they were.
    if (names_read) {
      {
        std::lock_guard<std::mutex> hold(lists_lock_);
        // First half of a mark and sweep: the loop below sets the flag back for queues still in
        // the list, and those left at 0 are removed at the end.
        for (auto& queue : Queues) queue->SetFound(0);
      }
      for (size_t at = 0; at + 48 <= names.size(); at += 48) {
        const std::string name = names.substr(at, 48);
        // Skipping comes before the lookup, so a system queue shown by an earlier load with
        // include_system of 1 keeps its flag at 0 and is removed.
        if (include_system != 1 && (StartsWith(name, "SYSTEM.DEFAULT.") || StartsWith(name, "SYSTEM.CHANNEL.SYNCQ"))) {
          continue;
        }
        // FindQueue takes lists_lock_ itself. The mutex is not recursive, so the lock must not be
        // held here.
        if (CYKQueue* known = FindQueue(name); known != nullptr) {
          known->SetFound(1);
          ModelTrace(0, "ykqmgr - queue %s already known", name.c_str());
          continue;
        }
        auto queue = std::make_unique<CYKQueue>();
        std::string description;
        int32_t type = 1;
        // The inquiries for a new queue are made before the lock is taken below, so other threads
        // can use the lists meanwhile.
        GetQueueDescAndType(name, &description, &type);
        queue->SetName(name);
        queue->SetDescription(description);
        queue->QueueType = type;
        queue->SetOwningQueueManager(this);
        queue->SetFound(1);
        ModelTrace(0, "ykqmgr - added queue %s, pYKQueue=%08lx", name.c_str(),
                  static_cast<unsigned long>(queue->GetId()));
        std::lock_guard<std::mutex> hold(lists_lock_);
        Queues.push_back(std::move(queue));
      }
    }
  }
  // Declared outside the locked block, so the dropped queues are destroyed after the lock is
  // released. From then on, pointers to them obtained earlier from FindQueue or GetQueue are
  // invalid.
  std::vector<std::unique_ptr<CYKQueue>> removed;
  {
    std::lock_guard<std::mutex> hold(lists_lock_);
    // Keeps the remaining queues in order and gathers the dropped ones intact at the end, where
    // they can be moved out and traced.
    const auto gone = std::stable_partition(Queues.begin(), Queues.end(), [](const auto& q) { return q->IsFound() != 0; });
    std::move(gone, Queues.end(), std::back_inserter(removed));
    // After the move these entries are empty pointers; left in the list, they would be
    // dereferenced by the next search.
    Queues.erase(gone, Queues.end());
  }
  for (const auto& queue : removed) {
    ModelTrace(0, "ykqmgr - deleted queue with pYKQueue=%08lx, no longer exists",
              static_cast<unsigned long>(queue->GetId()));
  }
  ModelTrace(kExit, "ykqmgr - leaving LoadQueues %d", names_read ? 1 : 0);
  return names_read ? 1 : 0;
}

// ---- Channels ---------------------------------------------------------------

int32_t CYKQueueManager::LoadChannels(int32_t include_templates) {
  ModelTrace(kEntry, "ykqmgr - into    LoadChannels");
  {
    std::lock_guard<std::mutex> hold(lists_lock_);
    for (auto& channel : Channels) channel->SetFound(0);
  }
  // The enumeration runs without lists_lock_, because FindChannel and AddChannel each take it
  // inside the callback.
  const uint32_t opened = ForEachChannelDefinition(GetTrimmedName(), [&](const rrxOldChannelDef& definition) {
    const std::string name(definition.Def.ChannelName, sizeof definition.Def.ChannelName);
    // As with system queues, a template skipped here is not marked, so one listed earlier is
    // removed by the sweep.
    if (include_templates != 1 && StartsWith(name, "SYSTEM.DEF.")) return true;
    if (CYKChannel* known = FindChannel(name); known != nullptr) {
      known->SetFound(1);
      ModelTrace(0, "ykqmgr - channel %.20s already known", name.c_str());
      return true;
    }
    auto channel = std::make_unique<CYKChannel>();
    channel->SetName(BufferText(name.data(), name.size()));
    channel->SetDescription(BufferText(definition.Def.Desc, sizeof definition.Def.Desc));
    channel->SetOwningQueueManager(this);
    channel->SetChannelType(static_cast<int32_t>(definition.Def.ChannelType));
    ModelTrace(0, "ykqmgr - added channel %.20s, pYKChannel=%08lx", name.c_str(),
              static_cast<unsigned long>(channel->GetId()));
    // Restart is enabled for new sender and server channels. A channel already known left the
    // callback above, so its setting is not touched by a reload.
    if (definition.Def.ChannelType == rrxCT_SENDER || definition.Def.ChannelType == rrxCT_SERVER) {
      channel->SetRestartEligible(1);
      ModelTrace(0, "ykqmgr - enabling restart for channel %08lx", static_cast<unsigned long>(channel->GetId()));
    }
    AddChannel(std::move(channel));
    return true;
  });
  ModelTrace(0, "ykqmgr - rrxOpenChannelDef ret %08lx", static_cast<unsigned long>(opened));
  const int32_t result = opened == 0 ? 1 : 0;
  std::vector<std::unique_ptr<CYKChannel>> removed;
  {
    std::lock_guard<std::mutex> hold(lists_lock_);
    const auto gone =
        std::stable_partition(Channels.begin(), Channels.end(), [](const auto& c) { return c->IsFound() != 0; });
    std::move(gone, Channels.end(), std::back_inserter(removed));
    Channels.erase(gone, Channels.end());
  }
  for (const auto& channel : removed) {
    ModelTrace(0, "ykqmgr - deleted channel with pYKChannel=%08lx, no longer exists",
              static_cast<unsigned long>(channel->GetId()));
  }
  // Comes after the sweep, when dropped channels are no longer in the list.
  GetChannelsStatus();
  ModelTrace(kExit, "ykqmgr - leaving LoadChannels %d", result);
  return result;
}

// ---- Lists --------------------------------------------------------------------

CYKQueue* CYKQueueManager::FindQueue(const std::string& name48) {
  const std::string wanted = name48.substr(0, std::min<size_t>(48, name48.size()));
  std::lock_guard<std::mutex> hold(lists_lock_);
  for (const auto& queue : Queues) {
    const std::string name = queue->GetName();
    if (name.substr(0, std::min<size_t>(48, name.size())) == wanted) return queue.get();
  }
  return nullptr;
}

// Both names pass through ChannelCompareName, so the stored and the requested form need not be
// identical.
CYKChannel* CYKQueueManager::FindChannel(const std::string& name20) {
  const std::string wanted = ChannelCompareName(name20);
  std::lock_guard<std::mutex> hold(lists_lock_);
  for (const auto& channel : Channels) {
    if (ChannelCompareName(channel->GetChannelName()) == wanted) return channel.get();
  }
  return nullptr;
}

int32_t CYKQueueManager::GetQueueCount() const {
  std::lock_guard<std::mutex> hold(lists_lock_);
  return static_cast<int32_t>(Queues.size());
}

// A negative or too large index gives null, so a list that shrank after GetQueueCount is harmless
// to a loop over it. An index can mean another queue after LoadQueues.
CYKQueue* CYKQueueManager::GetQueue(int32_t index) const {
  std::lock_guard<std::mutex> hold(lists_lock_);
  return index >= 0 && static_cast<size_t>(index) < Queues.size() ? Queues[index].get() : nullptr;
}

int32_t CYKQueueManager::GetChannelCount() const {
  std::lock_guard<std::mutex> hold(lists_lock_);
  return static_cast<int32_t>(Channels.size());
}

CYKChannel* CYKQueueManager::GetChannel(int32_t index) const {
  std::lock_guard<std::mutex> hold(lists_lock_);
  return index >= 0 && static_cast<size_t>(index) < Channels.size() ? Channels[index].get() : nullptr;
}

// Copies the pointers, not the channels, so callers can work on them without the lock. They stay
// owned by the list, and a LoadChannels that drops one makes its pointer invalid.
std::vector<CYKChannel*> CYKQueueManager::ChannelsSnapshot() const {
  std::lock_guard<std::mutex> hold(lists_lock_);
  std::vector<CYKChannel*> channels;
  for (const auto& channel : Channels) channels.push_back(channel.get());
  return channels;
}

void CYKQueueManager::AddChannel(std::unique_ptr<CYKChannel> channel) {
  std::lock_guard<std::mutex> hold(lists_lock_);
  Channels.push_back(std::move(channel));
}

int32_t CYKQueueManager::GetChannelGroupCount() const {
  std::lock_guard<std::mutex> hold(lists_lock_);
  return static_cast<int32_t>(ChannelGroups.size());
}

// The list holds plain pointers and owns no group; an index out of range gives null.
CYKChannelGroup* CYKQueueManager::GetChannelGroup(int32_t index) const {
  std::lock_guard<std::mutex> hold(lists_lock_);
  return index >= 0 && static_cast<size_t>(index) < ChannelGroups.size() ? ChannelGroups[index] : nullptr;
}

// Duplicates are not checked: a group added twice is listed and counted twice.
void CYKQueueManager::AddChannelGroup(CYKChannelGroup* group) {
  std::lock_guard<std::mutex> hold(lists_lock_);
  ChannelGroups.push_back(group);
}

// Takes out all entries equal to the pointer and does nothing if there is none. The group object
// itself is not deleted, nor is it by DeleteAllChannelGroups.
void CYKQueueManager::DeleteChannelGroup(CYKChannelGroup* group) {
  std::lock_guard<std::mutex> hold(lists_lock_);
  ChannelGroups.erase(std::remove(ChannelGroups.begin(), ChannelGroups.end(), group), ChannelGroups.end());
}

void CYKQueueManager::DeleteAllChannelGroups() {
  std::lock_guard<std::mutex> hold(lists_lock_);
  ChannelGroups.clear();
}

// Goes through a snapshot, so SetStatus runs without lists_lock_ and a channel may call back into
// the list methods without blocking itself.
void CYKQueueManager::SetStatusOfAllChannels(int32_t status) {
  for (CYKChannel* channel : ChannelsSnapshot()) channel->SetStatus(status);
}

}  // namespace yk::panel
