// The end of a channel as its initiator learns it (rriWriteCompMsg): the
// decision whether the channel is to be retried, the time of its next
// start, and the completion message put to the initiator's queue.
#include <climits>
#include <cstring>
#include <string>

#include "lib/common/services/mutex_table.h"
#include "lib/remote/completion_message.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/status_table.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

constexpr int32_t kFeedbackNormal = 262;
constexpr int32_t kFeedbackRetry = 263;
constexpr int32_t kFeedbackNoRetry = 264;
// In tenths of a second, so a completion message that nobody reads lapses after one minute.
constexpr int32_t kExpiryTenths = 600;

// Codes after which a channel is worth starting again.
bool RetriedCode(uint32_t code, uint32_t reason) {
  switch (code) {
    case 0x00009545: case 0x10009528: case 0x10009542: case 0x10009544: case 0x10009548:
    case 0x20009503: case 0x20009504: case 0x20009506: case 0x20009507: case 0x20009514:
    case 0x20009522: case 0x20009523: case 0x20009524: case 0x20009525: case 0x20009527:
    case 0x20009538: case 0x20009539: case 0x20009540: case 0x20009543: case 0x20009546:
    case 0x20009549: case 0x20009558: case 0x20009573:
      return true;
    // For these codes the answer depends on the reason, which RetryDecision takes from the error's
    // Insert1: 2009 is retried, 2085 is not.
    case 0x20009508: case 0x20009509: case 0x20009510: case 0x20009511: case 0x20009530: case 0x20009532:
      // A queue-interface failure that can pass with time.
      switch (reason) {
        case 2009: case 2016: case 2017: case 2025: case 2042: case 2053: case 2056: case 2059: case 2071:
        case 2161:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// Without a status entry the RetryAll setting decides: 1 retries everything but a full status
// table, another value only the listed codes. With an entry that first answer is dropped and the
// status evaluation's result stands alone. A zero code returns before either.
bool RetryDecision(rrxWorkArea* work, rrxStatusEntry* entry) {
  const uint32_t code = work->Error.ReturnCode;
  if (code == 0) return false;
  bool retry = work->ChannelsConfig.RetryAll == 1 ? code != rrcE_STATUS_TABLE_FULL
                                                  : RetriedCode(code, work->Error.Insert1);
  if (entry != nullptr) {
    // The status evaluation judges this end's error on a copy of the
    // entry's status, as the channel's kept message will show it.
    rrxChannelStatus status = entry->Status;
    status.LastCode = code;
    status.LastInsert1 = work->Error.Insert1;
    status.LastInsert2 = work->Error.Insert2;
    status.Running = 0;
    retry = rrxGetChanErrStat(&status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0;
  }
  return retry;
}

}  // namespace

namespace yk::mca {

// The name is at offset 0, the code at 20, the process text at 28 and the error block at 60. The
// block is copied whole, so it must not exceed the 792 bytes left of the 852.
void CompletionBody(const char* channelName, const rrxErrorBlock& error, uint8_t body[kCompletionBodyLength]) {
  std::memset(body, ' ', 28);
  std::memcpy(body, channelName, strnlen(channelName, 20));
  if (rrxIsErrorOrSevere(error.ReturnCode)) {
    static const char kDigits[] = "0123456789ABCDEF";
    char* code = reinterpret_cast<char*>(body + 20);
    std::memcpy(code, "ZYK", 3);
    // Takes the low 16 bits from the highest digit down, by shifts of 12, 8, 4 and 0: 0x20009503
    // gives ZYK9503.
    for (int i = 0; i < 4; ++i) code[3 + i] = kDigits[(error.ReturnCode >> (12 - 4 * i)) & 0xF];
    code[7] = '\0';
  }
  std::memset(body + 28, 0, 32);
  const std::string process = ProcessText();
  // At most 31 bytes are copied, so the zeroed 32nd keeps the text terminated.
  std::memcpy(body + 28, process.data(), std::min<size_t>(process.size(), 31));
  std::memcpy(body + 60, &error, sizeof error);
}

}  // namespace yk::mca

// On entry work->Error must still describe how the channel ended: the retry decision, the message
// body and the feedback are all drawn from it. The state is settled before an initiator is looked
// up, because the lookup is given the next start time.
extern "C" uint32_t rriWriteCompMsg(rrxWorkArea* work, const char* channelName, uint32_t* initiatorTookMessage) {
  *initiatorTookMessage = 0;
  rriSession* session = SessionOf(work);
  rrxStatusEntry* entry = session != nullptr ? session->StatusEntry : nullptr;
  const bool failed = rrxIsErrorOrSevere(work->Error.ReturnCode);
  const bool retry = RetryDecision(work, entry);
  if (session != nullptr) session->TransportWord = retry ? 1 : 0;

  // Stays INT32_MAX when no start time applies, also for a channel put in RETRY with both counts
  // at zero.
  int32_t nextStart = INT32_MAX;
  if (entry != nullptr && failed && retry) {
    rrxChannelStatus& status = entry->Status;
    const rrxChannelDef& def = status.Def.Def;
    const bool initiating = (def.ChannelType == rrxCT_SENDER || def.ChannelType == rrxCT_SERVER) &&
                            Field(def.ConnectionName, sizeof def.ConnectionName).size() != 0;
    if (initiating && status.State != rrxCS_DISABLED && status.State != rrxCS_STARTING) {
      status.State = rrxCS_RETRY;
      // Short retries go before long ones: with StartTime 1000, ShortRetryInterval 60 and a short
      // retry left, the next start is 1060. The counts are only read here; SpendRetry lowers them
      // at the restart.
      if (status.Sync.ShortRetriesLeft != 0) {
        nextStart = static_cast<int32_t>(status.Sync.StartTime + def.ShortRetryInterval);
      } else if (status.Sync.LongRetriesLeft != 0) {
        nextStart = static_cast<int32_t>(status.Sync.StartTime + def.LongRetryInterval);
      }
    }
  }
  rrxInitiatorSlot* slot = nullptr;
  int32_t latest = 0;
  rriCheckInitiators(&slot, nextStart, &latest, work);
  if (slot != nullptr) {
    ++slot->PutCount;
    *initiatorTookMessage = 1;
  }
  // Only a channel still CLOSING gets its full counts back. One moved to RETRY above keeps what it
  // has left; a reset ahead of that step would renew the retries of a closing channel that failed.
  if (entry != nullptr && entry->Status.State == rrxCS_CLOSING) {
    entry->Status.Sync.LongRetriesLeft = entry->Status.Def.Def.LongRetryCount;
    entry->Status.Sync.ShortRetriesLeft = entry->Status.Def.Def.ShortRetryCount;
  }
  if (slot != nullptr) {
    uint8_t body[kCompletionBodyLength];
    CompletionBody(channelName, work->Error, body);
    YKOD od = MakeDefaultYKOD();
    std::memcpy(od.objectName, slot->QueueName, sizeof od.objectName);
    YKMD md = MakeDefaultYKMD();
    md.msgType = YKMT_REPORT;
    md.expiry = kExpiryTenths;
    // The error test comes first, so an end without an error reports normal even if the retry
    // decision was true.
    md.feedback = !failed ? kFeedbackNormal : retry ? kFeedbackRetry : kFeedbackNoRetry;
    std::memcpy(md.format, "YKCHCOM ", 8);
    md.persistence = YKPER_NOT_PERSISTENT;
    md.putApplType = YKAT_CONNECTED;
    YKPMO pmo = MakeDefaultYKPMO();
    int32_t completion = 0;
    int32_t reason = 0;
    forwarded::Put1(work->Hconn, &od, &md, &pmo, sizeof body, body, &completion, &reason);
    if (completion != YKCC_FAILED) slot->LastPutTime = NowSeconds();
  }
  // A channel that waits to be retried or started leaves its transmission
  // queue alone: nothing drains or triggers it meanwhile.
  if (entry != nullptr && session->XmitQ != -1 &&
      (entry->Status.State == rrxCS_RETRY || entry->Status.State == rrxCS_STARTING ||
       entry->Status.State == rrxCS_DISABLED)) {
    // The arrays pair by position: GET is set to 1 and TRIGGER to 0 in one call.
    const int32_t selectors[] = {yk::sel::GET, yk::sel::TRIGGER};
    const int32_t values[] = {1, 0};
    int32_t completion = 0;
    int32_t reason = 0;
    forwarded::Set(work->Hconn, session->XmitQ, 2, selectors, 2, values, 0, nullptr, &completion, &reason);
  }
  return 0;
}
