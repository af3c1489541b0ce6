// The channel control and status commands: Delete, Reset, Start, Stop and
// Resolve Channel, Inquire Channel Status, and the authority hook.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/os/clock.h"
#include "lib/yksc/channel_library.h"
#include "yk/ykapi.h"

namespace yk::cmdsrv {
namespace {

// The instance types a status inquiry may ask for: the first, also the default, walks the status
// table, the second the sync store. The value used is also packed into each response.
constexpr int32_t kCurrentStatus = 1011;
constexpr int32_t kSavedStatus = 1012;

// The channel name of a control command and its one optional (or second)
// parameter, each in its place. `value` keeps `*value` when the option is
// not given.
bool ReadChannelAndOption(CommandContext* context, int32_t count, int32_t option, ParameterCursor* cursor,
                          UnpackedParameters* read, int32_t* value, int32_t* compCode, int32_t* reason) {
  // One array serves twice: as the set of ids UnpackMsgParms accepts and as the order they must
  // come in. Start passes option 0, but its count limit of 1 leaves room for the name alone.
  const int32_t ids[] = {kChChannelName, option};
  if (!UnpackMsgParms(context, count, cursor, AllowedSet(ids, ChannelTextWidth).view(), false, false, read, compCode,
                      reason))
    return false;
  // The set accepts either id in either place, so the places are checked here. The answer names
  // the id expected at the place, not the one found there.
  for (int32_t i = 0; i < read->idCount; ++i) {
    if (read->ids[i] != ids[i]) {
      Respond(context, kRcParameterOrder, kParmInError, ids[i]);
      Failed(compCode, reason);
      return false;
    }
  }
  // The channel name is text, so an integer count of 1 means the option was given. Otherwise the
  // default that the caller put in `*value` stays.
  if (read->intCount == 1) *value = read->ints[0];
  return NoBytesLeft(context, *cursor, compCode, reason);
}

// One control command: its parameter counts, its optional (or second)
// parameter with the value it takes when absent and the check of its
// value, and its channel-library call.
struct ControlCommand {
  uint16_t function;
  // Least and greatest parameter count, the channel name included; equal values make the option
  // mandatory (2, 2) or impossible (1, 1).
  int32_t lower, upper;
  int32_t option;  // 0: none
  int32_t absent;
  // Null where the command has no option; RunControl then makes no value check.
  bool (*valid)(int32_t value);
  // The reason answered, with `option` as the parameter in error, when `valid` refuses the value.
  int32_t invalidReason;
  bool warningFails;  // the not-active warning fails the command too
  // `name` is the 20 characters read with a NUL after them, as the
  // channel library takes a channel name.
  uint32_t (*call)(const char* name, int32_t value, rrxWorkArea* work);
};

// Reads and checks the command's parameters, makes its call and answers
// it: an error (and where `warningFails` the not-active warning) fails the
// command with the mapped reason.
int32_t RunControl(const ControlCommand& command, CommandContext* context, int32_t length, const void* request,
                   int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(command.function, reason);
  const int32_t count = ParameterCount(request);
  if (!CheckParameterCount(context, count, command.lower, command.upper, compCode, reason)) return 0;
  int32_t refused = 0;
  pcmCheckChannelCmdAut(context, &refused, reason);
  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters read;
  // Set before the parameters are read, so that an omitted option leaves the command's own
  // default, such as 1 for Reset.
  int32_t value = command.absent;
  if (!ReadChannelAndOption(context, count, command.option, &cursor, &read, &value, compCode, reason)) return 0;
  // A default passes through this check as well. Resolve's absent value 0 is not among the values
  // 1 and 2 it accepts, so it can never stand in for a missing action.
  if (command.valid != nullptr && !command.valid(value)) {
    Respond(context, command.invalidReason, kParmInError, command.option);
    return Failed(compCode, reason);
  }
  // Made only once the request has proved well formed, so a refused request does not reach the
  // channel library. The destructor releases the status table on each return below.
  ChannelWork work(context);
  const uint32_t code = command.call(read.text, value, work.get());
  // Bit 0x20000000 marks an error; a code without it counts as success. 0x10009533 lacks the bit,
  // so it has to be compared by its full value, and it fails only a command with `warningFails`
  // set, which is Stop.
  if ((code & 0x20000000) != 0 || (command.warningFails && code == 0x10009533)) {
    RespondChannelFailure(context, code);
    return Failed(compCode, reason);
  }
  *compCode = YKCC_OK;
  *reason = YKRC_NONE;
  // No response was put here, unlike pcmInquireChannelStatus, which returns 1 after putting its
  // own last one.
  return 0;
}

// ---- Inquire Channel Status -------------------------------------------------

// The reported status of an entry's channel state.
int32_t ReportedStatus(const rrxChannelStatus& status) {
  // Several states share a number: 4 stands for closing and for disabled but still running, 6 for
  // disabled and not running and for a state not listed here.
  switch (status.State) {
    case rrxCS_BINDING:
      return 1;
    case rrxCS_STARTING:
      return 2;
    case rrxCS_READY:
      return 3;
    case rrxCS_CLOSING:
      return 4;
    case rrxCS_DISABLED:
      return status.Running != 0 ? 4 : 6;
    case rrxCS_RETRY:
      return 5;
    case rrxCS_REQUESTING:
      return 7;
    case rrxCS_PAUSED:
      return 8;
    default:
      return 6;
  }
}

// Packs the status values in the order of kStatusAttributes.
class StatusValues {
 public:
  // Starts as blanks, the padding of the text values.
  StatusValues() { std::memset(bytes_, ' ', sizeof bytes_); }
  // Appends exactly `width` bytes without a terminator. There is no room check, so whoever adds a
  // value must keep the sum of the widths within the 512 bytes; the values of PackSaved alone take
  // 384.
  void Text(const void* text, int32_t width) {
    std::memcpy(bytes_ + used_, text, static_cast<size_t>(width));
    used_ += width;
  }
  // The wide parameter takes signed and unsigned fields alike; the low 32 bits are stored, so a
  // counter of 4294967295 is packed as -1.
  void Integer(int64_t value) {
    WriteWord(bytes_ + used_, static_cast<int32_t>(value));
    used_ += 4;
  }
  // An 8-byte unit-of-work id as 16 upper-case hexadecimal digits.
  void Hex(const uint8_t* id) {
    char text[17];
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL falls on
    // text[16], which is why the array has 17 places. Bytes 0A and FF begin the text "0AFF".
    for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02X", id[i]);
    Text(text, 16);
  }
  // A time of day "HH.MM.SS" and a date "YYYY-MM-DD  " in local time;
  // blank when `seconds` is 0.
  void TimeAndDate(uint32_t seconds, bool timeFirst) {
    // Eight and twelve blanks, the same widths as the formatted texts, so an unset time still
    // takes 20 bytes and the values after it keep their offsets.
    char time[9] = "        ", date[13] = "            ";
    if (seconds != 0) {
      const yk::os::CalendarTime local =
          yk::os::LocalTime(yk::os::WallTime(std::chrono::seconds(static_cast<int64_t>(seconds))));
      // Each field kept to its width, so no value can cut the text short.
      const auto within = [](int value, unsigned limit) { return static_cast<unsigned>(value) % limit; };
      // The remainder caps the digits, since "%02u" sets a least width and no greatest: a year of
      // 12024 would be written as 2024.
      std::snprintf(time, sizeof time, "%02u.%02u.%02u", within(local.hour, 100), within(local.minute, 100),
                    within(local.second, 100));
      std::snprintf(date, sizeof date, "%04u-%02u-%02u  ", within(local.year, 10000), within(local.month, 100),
                    within(local.day, 100));
    }
    // Either order takes 20 bytes, but it must agree with the order of the two attributes in
    // kStatusAttributes.
    if (timeFirst) {
      Text(time, 8);
      Text(date, 12);
    } else {
      Text(date, 12);
      Text(time, 8);
    }
  }
  const uint8_t* data() const { return bytes_; }

 private:
  uint8_t bytes_[512];
  int32_t used_ = 0;
};

// The ten values the sync store keeps, from a sync record.
void PackSaved(const rrxChannelSync& sync, const char* xmitq, const char* connection, int32_t instance,
               StatusValues* values) {
  // Order and widths have to follow kStatusAttributes and kStatusWidths, which are handed to
  // PendingResponses::Add with these bytes. A value moved or resized here shifts those after it.
  values->Text(sync.ChannelName, 20);
  values->Text(xmitq, 48);
  values->Text(connection, 264);
  values->Integer(instance);
  // Only 'Y' counts as in doubt; another character, a NUL included, is reported as 0.
  values->Integer(sync.InDoubt == 'Y' ? 1 : 0);
  values->Integer(sync.LastSeqNumber);
  values->Hex(sync.LastLuwId);
  values->Integer(sync.MsgIdCount);
  values->Integer(sync.CurrentSeqNumber);
  values->Hex(sync.CurrentLuwId);
}

// Packs the values shared with a saved record first, then those that only a status table entry
// has. The order is again that of kStatusAttributes.
void PackCurrent(const rrxChannelStatus& status, StatusValues* values) {
  const rrxChannelDef& def = status.Def.Def;
  const rrxChannelSync& sync = status.Sync;
  // The entry is const and its name is to come from the channel definition, so the name is put
  // into a copy of the sync record, which PackSaved then reads.
  rrxChannelSync named = sync;
  std::memcpy(named.ChannelName, def.ChannelName, sizeof named.ChannelName);
  PackSaved(named, def.XmitQName, def.ConnectionName, kCurrentStatus, values);
  values->Integer(ReportedStatus(status));
  values->TimeAndDate(sync.LastMsgTime, true);
  // Packs one integer for each element, so the length of `Counters` fixes how many attributes must
  // stand at this place in kStatusAttributes.
  for (uint32_t counter : sync.Counters) values->Integer(counter);
  values->Integer(def.NonPersistentMsgSpeed);
  values->TimeAndDate(sync.StartTime, true);
  values->Integer(sync.SegmentsSent);
  values->Integer(sync.SegmentsReceived);
  values->Integer(sync.LongRetriesLeft);
  values->Integer(sync.ShortRetriesLeft);
  char job[29];
  // Two ids of eight digits and twelve blanks make the 28 characters, and the NUL needs the 29th.
  // Process 0x1A2B with thread 7 gives "00001A2B00000007" and the blanks.
  std::snprintf(job, sizeof job, "%08X%08X            ", sync.ProcessId, sync.ThreadId);
  values->Text(job, 28);
  values->Integer(status.Running != 0 ? 3 : 0);
  values->Integer(status.StopRequested != 0 ? 1 : 0);
}

// What a status inquiry asked for.
struct StatusQuery {
  ChannelPattern pattern;
  int32_t instance = kCurrentStatus;
  bool xmitqGiven = false, connectionGiven = false;
  char xmitq[48] = {};
  char connection[264] = {};
  // Room for the four attributes returned in any case plus a request list of the greatest length.
  int32_t wanted[kStatusAttributeCount + 4] = {};
  int32_t wantedCount = 0;

  // A filter that was not given lets each entry pass. Given ones are compared over the full 48 and
  // 264 bytes, padding included, so stored and requested fields must be padded alike.
  bool Matches(const char* name, const char* entryXmitq, const char* entryConnection) const {
    return pattern.Matches(name) && (!xmitqGiven || std::memcmp(entryXmitq, xmitq, sizeof xmitq) == 0) &&
           (!connectionGiven || std::memcmp(entryConnection, connection, sizeof connection) == 0);
  }
};

// Reads the name pattern, then up to three filters in fixed order, then an optional list of
// attributes. A false return has already been answered.
bool ReadStatusQuery(CommandContext* context, int32_t count, ParameterCursor* cursor, StatusQuery* query,
                     int32_t* compCode, int32_t* reason) {
  if (!ReadChannelPattern(context, cursor, &query->pattern, compCode, reason)) return false;

  // The filters: integers or strings that follow, at most three.
  static constexpr int32_t kFilters[] = {kChXmitQName, kChConnectionName, kChInstanceType};
  int32_t filters = 0;
  // Counts the filters on a copy of the cursor, without consuming them, because UnpackMsgParms
  // needs their number beforehand. With a name, two filters and a list, count is 4: the list's
  // type stops the loop at 2, and 4 - 1 - 2 leaves one parameter for the list below.
  for (ParameterCursor peek = *cursor; filters < 3 && filters < count - 1 && peek.remaining >= 16; ++filters) {
    const int32_t type = ReadWord(peek.at);
    const int32_t structure = ReadWord(peek.at + 4);
    // A parameter of another type, shorter than 16 bytes or longer than what remains is not
    // counted and ends the look-ahead, so `peek` stays within the request.
    if ((type != kPcfTypeInteger && type != kPcfTypeString) || structure < 16 || structure > peek.remaining) break;
    peek.at += structure;
    peek.remaining -= structure;
  }
  UnpackedParameters given;
  // Room for both text filters at once: 48 for the queue name and 264 for the connection name.
  given.textCapacity = 312;
  if (!UnpackMsgParms(context, filters, cursor, AllowedSet(kFilters, ChannelTextWidth).view(), false, false, &given,
                      compCode, reason))
    return false;
  int32_t last = -1, nextText = 0;
  for (int32_t i = 0; i < given.idCount; ++i) {
    const int32_t id = given.ids[i];
    const int32_t position = static_cast<int32_t>(std::find(std::begin(kFilters), std::end(kFilters), id) - kFilters);
    // Positions must rise strictly, which refuses both a wrong order and a repeated filter: a
    // queue name (0) after a connection name (1) fails, as does a second connection name.
    if (position <= last) {
      Respond(context, kRcParameterOrder, kParmInError, id);
      Failed(compCode, reason);
      return false;
    }
    last = position;
    if (id == kChXmitQName) {
      // The texts lie one behind the other. With both filters the connection name starts at byte
      // 48, alone it starts at 0, hence the running offset.
      std::memcpy(query->xmitq, given.text + nextText, sizeof query->xmitq);
      nextText += 48;
      query->xmitqGiven = true;
    } else if (id == kChConnectionName) {
      std::memcpy(query->connection, given.text + nextText, sizeof query->connection);
      nextText += 264;
      query->connectionGiven = true;
    } else {
      // The first integer is the right one: the instance type is the only integer filter, and the
      // order check lets it come once.
      query->instance = given.ints[0];
      if (query->instance != kCurrentStatus && query->instance != kSavedStatus) {
        Respond(context, 3064, kParmInError, kChInstanceType);
        Failed(compCode, reason);
        return false;
      }
    }
  }

  static constexpr int32_t kAlways[] = {kChChannelName, kChXmitQName, kChConnectionName, kChInstanceType};
  // These four lead each response, whether or not the request lists them.
  std::copy(std::begin(kAlways), std::end(kAlways), query->wanted);
  query->wantedCount = 4;
  if (count - 1 - filters == 1) {
    int32_t listed[kStatusAttributeCount] = {};
    int32_t listedCount = 0;
    if (!UnpackIntList(context, cursor, kParmAll, kChStatusAttrs, kStatusAttributeCount, kStatusAttributes.data(),
                       &listedCount, listed, compCode, reason))
      return false;
    // Requested attributes go behind the fixed four, so listing one of those again adds a second
    // entry for it to `wanted`.
    std::copy(listed, listed + listedCount, query->wanted + 4);
    query->wantedCount += listedCount;
  }
  return NoBytesLeft(context, *cursor, compCode, reason);
}

// The entries of the status table. False after a failure (answered).
bool WalkCurrentStatus(CommandContext* context, rrxWorkArea* work, const StatusQuery& query,
                       PendingResponses* responses) {
  // A table that is not found means that nothing has a current status, so it gets the same answer,
  // 3065, as an inquiry without a match.
  if (const uint32_t code = rrxAccessStatusTable(0, work); code != 0) {
    if (code == rrcE_NOT_FOUND)
      Respond(context, 3065);
    else
      RespondChannelFailure(context, code);
    return false;
  }
  rrxStatusHandle* cursor = nullptr;
  rrxChannelStatus status;
  bool ok = true;
  for (;;) {
    // Remembered because the step to the next entry starts from the current one; it can be
    // released only after that step has succeeded.
    rrxStatusHandle* previous = cursor;
    const uint32_t code = rrxGetNextStatusEntry(&cursor, &status, work);
    // Both codes end the walk normally; one that finds nothing is answered by the caller, which
    // sees that no response is pending.
    if (code == rrcE_NOT_FOUND || code == 2009) break;
    if (code != 0) {
      RespondChannelFailure(context, code);
      ok = false;
      break;
    }
    rrxReleaseStatusEntry(previous, work);
    const rrxChannelDef& def = status.Def.Def;
    if (!query.Matches(def.ChannelName, def.XmitQName, def.ConnectionName)) continue;
    StatusValues values;
    PackCurrent(status, &values);
    // Add has answered its own failure, so only the result is marked here.
    if (!responses->Add(kStatusAttributeCount, kStatusAttributes.data(), kStatusWidths.data(), query.wantedCount,
                        query.wanted, values.data())) {
      ok = false;
      break;
    }
  }
  // The release in the loop covers entries already passed; the one `cursor` still refers to when
  // the loop ends is released here, after a failure too.
  rrxReleaseStatusEntry(cursor, work);
  return ok;
}

// The records of the sync store. False after a failure (answered).
bool WalkSavedStatus(CommandContext* context, rrxWorkArea* work, const StatusQuery& query,
                     PendingResponses* responses) {
  // Unlike in WalkCurrentStatus, each nonzero code is a failure here, not found included.
  if (const uint32_t code = rrxAccessStatusTable(1, work); code != 0) {
    RespondChannelFailure(context, code);
    return false;
  }
  rrxSyncHandle* sync = nullptr;
  if (const uint32_t code = rrxOpenSync(1, 0, &sync, work); code != 0) {
    // Without a sync file there are no saved records, which is answered as no status found.
    if (code == rrcE_FILE_NOT_FOUND)
      Respond(context, 3065);
    else
      RespondChannelFailure(context, code);
    return false;
  }
  rrxSyncIndexRecord key{};
  uint8_t record[sizeof(rrxChannelSync) + rrxSyncMsgIdLength] = {};
  bool ok = true;
  for (;;) {
    // Passed by address, so it is set to the full buffer size again before each read.
    uint16_t length = sizeof record;
    const uint32_t code = rrxReadSync(sync, 1, sizeof key, &key, nullptr, 0, &length, record, work);
    if (code == rrcE_NOT_FOUND) break;
    // A truncated record is good enough: only the leading rrxChannelSync part is used, not the
    // message ids behind it.
    if (code != 0 && code != rrcW_TRUNCATED) {
      RespondChannelFailure(context, code);
      ok = false;
      break;
    }
    rrxChannelSync saved;
    std::memcpy(&saved, record, sizeof saved);
    // The key of the record is the source of the name, as it is for the queue and the connection,
    // so filter and response agree.
    std::memcpy(saved.ChannelName, key.ChannelName, sizeof saved.ChannelName);
    if (!query.Matches(key.ChannelName, key.XmitQName, key.ConnectionName)) continue;
    StatusValues values;
    PackSaved(saved, key.XmitQName, key.ConnectionName, kSavedStatus, &values);
    // The count is that of the saved attributes, since `values` holds only what PackSaved has
    // packed; the full count would read blanks as values.
    if (!responses->Add(kSavedStatusAttributeCount, kStatusAttributes.data(), kStatusWidths.data(),
                        query.wantedCount, query.wanted, values.data())) {
      ok = false;
      break;
    }
  }
  // Reached from each end of the loop, so the store is closed after a failed read or response as
  // well.
  rrxCloseSync(sync, work);
  return ok;
}

}  // namespace
}  // namespace yk::cmdsrv

using namespace yk;
using namespace yk::cmdsrv;

extern "C" void pcmCheckChannelCmdAut(CommandContext*, int32_t* refused, int32_t*) {
  // One installation is one user: every local requester may act on channels.
  int32_t traced = 0;
  // The trace is given a zero of its own, so the hook leaves the caller's reason alone.
  FunctionTrace trace(kFnCheckChannelCmdAut, &traced);
  (void)refused;
}

extern "C" int32_t pcmDeleteChannel(CommandContext* context, int32_t length, const void* request,
                                    int32_t* compCode, int32_t* reason) {
  // The option accepts 1 alone, which is also the default, so giving it changes nothing and
  // another value is answered with 3062.
  static constexpr ControlCommand kDelete{
      kFnDeleteChannel, 1, 2, kChChannelTable, 1, [](int32_t v) { return v == 1; }, 3062, false,
      [](const char* name, int32_t, rrxWorkArea* work) { return rrxDeleteChannel(nullptr, name, work); }};
  return RunControl(kDelete, context, length, request, compCode, reason);
}

extern "C" int32_t pcmResetChannel(CommandContext* context, int32_t length, const void* request,
                                   int32_t* compCode, int32_t* reason) {
  // Without the option the sequence number is reset to 1; 0 and numbers above 999999999 are
  // refused with 3030.
  static constexpr ControlCommand kReset{
      kFnResetChannel, 1, 2, kChSequenceNumber, 1, [](int32_t v) { return v >= 1 && v <= 999999999; }, 3030, false,
      [](const char* name, int32_t v, rrxWorkArea* work) {
        return rrxResetChannel(name, static_cast<uint32_t>(v), work);
      }};
  return RunControl(kReset, context, length, request, compCode, reason);
}

extern "C" int32_t pcmStartChannel(CommandContext* context, int32_t length, const void* request,
                                   int32_t* compCode, int32_t* reason) {
  // The channel name is the one parameter, so there is no option, no default and no check.
  static constexpr ControlCommand kStart{
      kFnStartChannel, 1, 1, 0, 0, nullptr, 0, false,
      [](const char* name, int32_t, rrxWorkArea* work) { return rrxStartChannel(name, 1, work); }};
  return RunControl(kStart, context, length, request, compCode, reason);
}

extern "C" int32_t pcmStopChannel(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                                  int32_t* reason) {
  // Quiesce 0 stops at once (mode 1); quiesce 1, the default, lets the
  // batch end (mode 0). A channel that is not active fails the command.
  static constexpr ControlCommand kStop{
      kFnStopChannel, 1, 2, kChQuiesce, 1, [](int32_t v) { return v == 0 || v == 1; }, 3029, true,
      [](const char* name, int32_t v, rrxWorkArea* work) {
        return rrxStopChannel(name, v == 0 ? rrxFORCE_CHANNEL : rrxSTOP_CHANNEL, 0, 0, work);
      }};
  return RunControl(kStop, context, length, request, compCode, reason);
}

extern "C" int32_t pcmResolveChannel(CommandContext* context, int32_t length, const void* request,
                                     int32_t* compCode, int32_t* reason) {
  // Both counts are 2, which makes the action mandatory. Action 1 goes to the library as 1 and
  // action 2 as 0.
  static constexpr ControlCommand kResolve{
      kFnResolveChannel, 2, 2, kChInDoubtAction, 0, [](int32_t v) { return v == 1 || v == 2; }, 3053, false,
      [](const char* name, int32_t v, rrxWorkArea* work) { return rrxResolveChannel(name, v == 1 ? 1 : 0, work); }};
  return RunControl(kResolve, context, length, request, compCode, reason);
}

extern "C" int32_t pcmInquireChannelStatus(CommandContext* context, int32_t length, const void* request,
                                           int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnInquireChannelStatus, reason);
  const int32_t count = ParameterCount(request);
  // Five at most: the name, three filters and the attribute list.
  if (!CheckParameterCount(context, count, 1, 5, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  StatusQuery query;
  if (!ReadStatusQuery(context, count, &cursor, &query, compCode, reason)) return 0;

  ChannelWork work(context);
  PendingResponses responses(context, kFnInquireChannelStatus);
  // Both walks leave their last match built but not sent, since only here is it known that no
  // other follows.
  const bool walked = query.instance == kCurrentStatus ? WalkCurrentStatus(context, work.get(), query, &responses)
                                                       : WalkSavedStatus(context, work.get(), query, &responses);
  // The walk has already answered the failure; a second answer here would be one too many.
  if (!walked) return Failed(compCode, reason);
  if (!responses.pending()) {
    Respond(context, 3065);
    return Failed(compCode, reason);
  }
  // Sends the response held back, marked as the last of the series.
  if (!responses.Put(1)) return Failed(compCode, reason);
  *compCode = YKCC_OK;
  *reason = YKRC_NONE;
  return 1;
}
