// The channel agent's two main routines, rriCallerEntry (the initiating
// side) and rrxResponder (the responding side), and the responding side's
// way in from a transport: ccxResponder and cciResponderThread.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "lib/client/transport_binding.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/os/process.h"
#include "lib/os/tcp.h"
#include "lib/os/thread.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/channel_def_file.h"
#include "lib/remote/channel_events.h"
#include "lib/remote/channel_def_forms.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/stanzas.h"
#include "lib/remote/status_table.h"
#include "yk/ykapi.h"

#define YK_EXPORT __attribute__((visibility("default")))

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

enum : uint16_t { kFunctionResponder = 10, kFunctionCallerEntry = 63 };
enum : uint16_t { kFunctionCommsResponder = 19 };

constexpr uint16_t kSyncRecordLength = 432;
// How long a responding conversation may take from its start until its
// channel is bound: the rest of a segment begun, the negotiation, the
// security exchange. The same as the responder's limit for a partner that
// sends nothing at all.
constexpr int64_t kBindLimitMs = int64_t{kBindLimitSeconds} * 1000;

// Cuts a TCP conversation off when the session on it is not bound in
// kBindLimitMs: a partner that sends part of a segment, or a proposal, and
// then nothing would otherwise hold the responder (and its place under
// MAXCHANNELS) for as long as it keeps the connection open. The socket is
// shut down, not closed, so that the agent's waiting receive returns and
// the descriptor stays the conversation's to close.
class BindDeadline {
 public:
  explicit BindDeadline(const ccxConv* conv) {
    if (conv->TransportType != rrxTT_TCP || conv->Socket < 0) return;
    const int socket = conv->Socket;
    watch_ = yk::os::Thread::Start([this, socket] {
      std::unique_lock<std::mutex> hold(lock_);
      if (bound_.wait_for(hold, std::chrono::milliseconds(kBindLimitMs), [this] { return done_; })) return;
      expired_ = true;
      yk::os::TcpShutdown(socket);
    });
  }
  ~BindDeadline() { End(); }
  BindDeadline(const BindDeadline&) = delete;
  BindDeadline& operator=(const BindDeadline&) = delete;

  // The start is over (bound or failed): no cut-off any more.
  void End() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    bound_.notify_all();
    if (watch_) watch_.Join();
  }
  // True when the conversation was cut off.
  bool Expired() {
    std::lock_guard<std::mutex> hold(lock_);
    return expired_;
  }

 private:
  std::mutex lock_;
  std::condition_variable bound_;
  bool done_ = false;
  bool expired_ = false;
  yk::os::Thread watch_;
};

// A channel name of 20 characters as text, cut after its last character.
std::string NameText(const char* name) {
  std::string text(name, strnlen(name, 20));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Records `code` with the channel name and shows it at once.
void Show(rrxWorkArea* work, uint32_t code, const std::string& channel, const std::string& text2 = "") {
  RecordError(&work->Error, code, 0, 0, channel.c_str(), text2.empty() ? nullptr : text2.c_str());
  rrxReportError(static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0), &work->Error, kDisplay);
}

// The sender and server sides: the sync check, the started event, the loop.
uint32_t RunSender(rrxWorkArea* work, const std::string& channel) {
  if (uint32_t rc = rriCheckSync(work)) return rc;
  rriEvent(kEventChannelStarted, 0, channel.c_str(), nullptr, work);
  return rriSendData(work);
}

// The receiver and requester sides: the channel's sync record into the
// status entry (a fresh one when it has none), the started event, the loop.
uint32_t RunReceiver(rrxWorkArea* work, const std::string& channel) {
  rriSession* session = SessionOf(work);
  if (uint32_t rc = rrxOpenSync(2, 1, &session->Sync, work)) return rc;
  rrxChannelSync& sync = session->StatusEntry->Status.Sync;
  // The words the claim set are the entry's live values; the stored record
  // brings the rest.
  const rrxChannelSync live = sync;
  // The key a receiving channel's record is found by: no transmission
  // queue, the channel, no connection (the partner's address changes with
  // every connection). The read may refine it.
  rrxSyncIndexRecord key;
  std::memset(&key, ' ', sizeof key);
  std::memcpy(key.ChannelName, session->Definition.Def.ChannelName, sizeof key.ChannelName);
  key.MsgNumber = 0;
  uint8_t record[sizeof(rrxChannelSync) + rrxSyncMsgIdLength];
  std::memset(record, 0, sizeof record);
  uint16_t length = kSyncRecordLength;
  const uint32_t rc = rriAccessSync(session, &length, record, &key, work);
  if (rc == rrcE_NOT_FOUND) {
    ForgetError(work, rc);
    std::memcpy(&sync, &key, sizeof key);
    sync.InDoubt = 'N';
    sync.Length = kSyncRecordLength;
    sync.LastSeqNumber = 0;
    sync.CurrentSeqNumber = 0;
    sync.MsgIdCount = 0;
    std::memset(sync.LastLuwId, 0, sizeof sync.LastLuwId);
    std::memset(sync.CurrentLuwId, 0, sizeof sync.CurrentLuwId);
  } else if (rc != 0) {
    return rc;
  } else {
    std::memcpy(&sync, record, sizeof sync);
  }
  sync.LastMsgTime = live.LastMsgTime;
  std::memcpy(sync.Counters, live.Counters, sizeof sync.Counters);
  sync.StartTime = live.StartTime;
  sync.SegmentsSent = live.SegmentsSent;
  sync.SegmentsReceived = live.SegmentsReceived;
  sync.ProcessId = live.ProcessId;
  sync.ThreadId = live.ThreadId;
  sync.ChannelType = session->Definition.Def.ChannelType;
  rriEvent(kEventChannelStarted, 0, channel.c_str(), nullptr, work);
  return rriReceiveData(work);
}

// The code found in the error block when it is shown at the end.
uint32_t ShowLeftError(rrxWorkArea* work) {
  const uint32_t code = work->Error.ReturnCode;
  if (code != 0) rrxReportError(static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0), &work->Error, kDisplay);
  return code;
}

// The responding sender calls the requester back: this conversation ends,
// and the channel starts afresh as the initiating side.
uint32_t CallBack(rrxWorkArea* work, const char* channelName) {
  rriSession* session = SessionOf(work);
  // The acceptance asked this process to end its conversation with the
  // requester; the sender side that starts now must not end on it.
  if (rrxGetTerminate() == rrcI_NORMAL_CHANNEL_END) rrxSetTerminate(0);
  ccxFreeConv(session->Conversation, &session->TransportWord);
  session->Conversation = nullptr;
  if (session->StatusEntry != nullptr) session->StatusEntry->Conversation = 0;
  char name[20];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, channelName, strnlen(channelName, sizeof name));
  rrxOldChannelDef definition;
  if (uint32_t rc = ReadWholeDefinition(work, 1, name, &definition)) return rc;
  if (session->StatusEntry != nullptr) CopyDefinitionIntoEntry(&session->StatusEntry->Status.Def, definition);
  if (uint32_t rc = rriInitSess(work, &definition, 2)) return rc;
  return RunSender(work, NameText(name));
}

}  // namespace

extern "C" {

YK_EXPORT uint32_t rriCallerEntry(const char* channel_name, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionCallerEntry, __FILE__);
  const std::string channel = NameText(channel_name);
  char name[20];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, channel.data(), channel.size());

  uint32_t rc = rrxIsErrorOrSevere(work->Error.ReturnCode) ? work->Error.ReturnCode : 0;
  if (rc == 0) rc = cccGetConfig(work->QMgrName, &work->ChannelsConfig, &work->Error);
  if (rc == 0) rc = ConnectWorkArea(work, false);
  if (rc == 0) {
    Show(work, rrcI_CHANNEL_START, channel);
    if (work->StatusTable == nullptr) rc = rrxAccessStatusTable(1, work);
  }
  rrxOldChannelDef definition;
  if (rc == 0) rc = ReadWholeDefinition(work, 1, name, &definition);
  if (rc == 0) {
    const uint32_t type = definition.Def.ChannelType;
    if (type != rrxCT_SENDER && type != rrxCT_SERVER && type != rrxCT_REQUESTER) {
      rc = RecordError(&work->Error, rrcE_BAD_CHANNEL_TYPE, type, 0, channel.c_str());
    }
  }
  if (rc == 0) rc = rriInitSess(work, &definition, 1);
  if (rc == 0) {
    switch (SessionOf(work)->Role) {
      case rriROLE_SENDER:
      case rriROLE_SERVER:
        RunSender(work, channel);
        break;
      case rriROLE_RECEIVER:
      case rriROLE_REQUESTER:
        RunReceiver(work, channel);
        break;
      default:
        break;
    }
  }

  uint32_t took = 0;
  rriFreeSess(name, work, &took);
  const uint32_t found = ShowLeftError(work);
  const uint32_t end = rrxIsErrorOrSevere(found) ? rrcE_ABNORMAL_CHANNEL_END : rrcI_NORMAL_CHANNEL_END;
  Show(work, end, channel, ProcessText());
  rriReleaseQMResources(work);
  return traced.Return(end == rrcI_NORMAL_CHANNEL_END ? 0 : rrcE_ABNORMAL_CHANNEL_END);
}

YK_EXPORT uint32_t rrxResponder(const char* qmgrName, ccxConv* conv) {
  TracedOperation traced(kComponentRemote, kFunctionResponder, __FILE__);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  std::memcpy(work.QMgrName, qmgrName, sizeof work.QMgrName);
  const uint32_t transportType = conv->TransportType;

  char channelName[21] = {};
  uint8_t role = rriROLE_NONE;
  uint32_t rc = cccGetConfig(work.QMgrName, &work.ChannelsConfig, &work.Error);
  if (rc == 0) {
    BindDeadline deadline(conv);
    rc = rriAcceptSess(&work, channelName, conv);
    deadline.End();
    if (rc != 0 && deadline.Expired()) {
      // The failure of the receive that was cut off gives way to its cause.
      work.Error.ReturnCode = 0;
      rc = RecordError(&work.Error, rrcE_RECEIVE_FAILED, kReceiveTimedOut, 0, "TCP/IP", "recv()");
    }
    rriSession* session = SessionOf(&work);
    role = session != nullptr ? session->Role : rriROLE_NONE;
    const std::string channel = NameText(channelName);
    if (role != rriROLE_SERVER_CONNECTION && !channel.empty()) {
      // Shown now, ahead of any error the negotiation recorded: that stays
      // in the block and is shown at the end.
      rrxErrorBlock kept = work.Error;
      work.Error.ReturnCode = 0;
      Show(&work, rrcI_CHANNEL_START, channel);
      work.Error = kept;
    }
    if (rc == 0) {
      switch (role) {
        case rriROLE_SENDER:
          CallBack(&work, channelName);
          break;
        case rriROLE_RECEIVER:
        case rriROLE_REQUESTER:
          RunReceiver(&work, channel);
          break;
        case rriROLE_SERVER:
          RunSender(&work, channel);
          break;
        case rriROLE_SERVER_CONNECTION:
          SessionOf(&work)->StatusEntry->Status.Sync.ChannelType = SessionOf(&work)->Definition.Def.ChannelType;
          rriYKIServer(&work);
          break;
        default:
          break;
      }
    }
    if (role != rriROLE_SENDER) {
      if (rriSession* now = SessionOf(&work)) SetEntryState(now, rrxCS_CLOSING);
    }
  } else {
    // Without a session the conversation is still ours to end.
    uint32_t word = 0;
    ccxFreeConv(conv, &word);
  }

  uint32_t took = 0;
  rriFreeSess(channelName, &work, &took);
  const uint32_t found = ShowLeftError(&work);
  const std::string channel = NameText(channelName);
  uint32_t end = rrcI_NORMAL_CHANNEL_END;
  std::string text2 = ProcessText();
  if (rrxIsErrorOrSevere(found)) {
    end = rrcE_ABNORMAL_CHANNEL_END;
    if (channel.empty()) {
      end = rrcE_RESPONDER_FAILED;
      const TransportRow* row = FindTransport(transportType);
      text2 = row != nullptr ? row->protocol : "";
    }
  }
  RecordError(&work.Error, end, 0, 0, channel.c_str(), text2.c_str());
  const bool abnormal = end != rrcI_NORMAL_CHANNEL_END;
  if ((abnormal && took == 0) || (!abnormal && role != rriROLE_SERVER_CONNECTION)) {
    rrxReportError(static_cast<uint32_t>(work.Hpool > 0 ? work.Hpool : 0), &work.Error, kDisplay);
  }
  rriReleaseQMResources(&work);
  return traced.Return(abnormal ? end : 0);
}

YK_EXPORT uint32_t ccxResponder(ccxConvParms* parms) {
  TracedOperation traced(kComponentComms, kFunctionCommsResponder, __FILE__);
  rrxErrorBlock error;
  std::memset(&error, 0, sizeof error);
  std::memcpy(error.EyeCatcher, "RERR", 4);
  ccxConv* conv = nullptr;
  uint32_t rc = ccxNetworkInit(parms, &conv, &error, 0);
  if (rc == 0) rc = ccxAcceptConv(parms, conv);
  if (rc == 0 && error.ReturnCode == 0) return traced.Return(rrxResponder(parms->QMgrName, conv));
  if (rc == 0) rc = error.ReturnCode;
  if (conv != nullptr) {
    uint32_t word = 0;
    ccxFreeConv(conv, &word);
  }
  rrxReportError(0, &error, kDisplay);
  return traced.Return(rc);
}

YK_EXPORT uint32_t cciResponderThread(void* parms) {
  ccxResponder(static_cast<ccxConvParms*>(parms));
  xcsFreeMem(kComponentComms, parms);
  xcsExitThread();
}

}  // extern "C"
