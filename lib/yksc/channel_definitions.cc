// The channel definition commands: Create, Change and Copy Channel through
// pcmChlDefUpd, Inquire Channel and Inquire Channel Names, with the name
// check, the map from channel-library codes to PCF reasons and the channel
// half of the dispatch.
#include <algorithm>
#include <cstring>

#include "lib/yksc/channel_library.h"
#include "lib/yksc/channel_reasons.h"
#include "yk/ykapi.h"

namespace yk::cmdsrv {

// Prepares the work area that the channel-library calls of one command share, for the connection,
// queue manager and user of the request.
ChannelWork::ChannelWork(const CommandContext* context) {
  rrxPrepareWorkArea(&work_, context->Hconn, context->QMgrName);
  int32_t pool = 0, compCode = YKCC_OK, reason = YKRC_NONE;
  lpiQueryHpool(context->Hconn, &pool, &compCode, &reason);
  // The pool is taken over only when the query did not fail; otherwise the area keeps what the
  // preparation gave it.
  if (compCode != YKCC_FAILED) work_.Hpool = pool;
  // Copies the fixed-width field as it is, without adding a terminator.
  std::memcpy(work_.RequesterUserId, context->RequestDesc->userId, sizeof work_.RequesterUserId);
}

// Also runs for commands that never open the status table, such as those on definitions, so no
// command needs a release of its own.
ChannelWork::~ChannelWork() { rrxReleaseStatusTable(&work_); }

// pcmChlDefUpd, which writes, opens with mode 2; the inquiries use mode 1. The handle obtained
// serves all the other methods, so Open has to come first.
uint32_t DefinitionFile::Open(int32_t mode) {
  return rrxOpenChannelDef(mode, work_->QMgrName, nullptr, &handle_, work_);
}

uint32_t DefinitionFile::Close() {
  // With no handle set there is nothing to close, and a second Close returns 0 as well.
  if (handle_ == nullptr) return 0;
  const uint32_t code = rrxCloseChannelDef(handle_, work_);
  // Cleared even when the close failed, so the same handle is not closed twice.
  handle_ = nullptr;
  return code;
}

uint32_t DefinitionFile::Read(const char* name, rrxOldChannelDef* form) {
  // Tells the library the room in `form`; passed by address, so it is set anew for each call.
  uint16_t length = sizeof *form;
  return rrxReadOldChannelDef(handle_, name, 0, &length, form, work_);
}

uint32_t DefinitionFile::Write(rrxOldChannelDef* form) { return rrxWriteOldChannelDef(handle_, form, work_); }

uint32_t DefinitionFile::Delete(const char* name) { return rriDeleteChannelDef(handle_, name, work_); }

uint32_t DefinitionFile::First(rrxOldChannelDef* form) {
  uint16_t length = sizeof *form;
  return rrxGetFirstOldChannelDef(handle_, nullptr, &length, form, work_);
}

// Goes on from the position kept behind the handle. A new walk has to begin with First, as
// ForEachDefinition does on each call.
uint32_t DefinitionFile::Next(rrxOldChannelDef* form) {
  uint16_t length = sizeof *form;
  return rrxGetNextOldChannelDef(handle_, &length, form, work_);
}

// Splits a 20-character field into the part to compare and a generic mark. "SALES.*" gives
// compared 6 and generic true, "SALES" padded with blanks gives 5 and false, and "*" alone gives 0
// and true, which matches each name.
ChannelPattern ChannelPattern::From(const char* field) {
  ChannelPattern pattern;
  std::memcpy(pattern.name, field, kChannelNameLength);
  while (pattern.compared < kChannelNameLength && field[pattern.compared] != ' ' &&
         field[pattern.compared] != '*' && field[pattern.compared] != '\0')
    ++pattern.compared;
  pattern.generic = pattern.compared < kChannelNameLength && field[pattern.compared] == '*';
  return pattern;
}

bool ChannelPattern::Matches(const char* stored) const {
  if (std::memcmp(stored, name, static_cast<size_t>(compared)) != 0) return false;
  // The full-length case must return before the line below, which would otherwise read past the 20
  // characters of the name.
  if (generic || compared == kChannelNameLength) return true;
  // An exact name has to end where the pattern ends: "SALES" matches "SALES" with padding but not
  // "SALES.EAST", where a '.' follows.
  return stored[compared] == ' ' || stored[compared] == '\0';
}

// Builds one response and holds it back. Only the next Add, or the caller's final Put, shows
// whether it was the last one, and the control field has to say so.
bool PendingResponses::Add(int32_t valueCount, const int32_t* ids, const int32_t* widths, int32_t wantedCount,
                           const int32_t* wanted, const uint8_t* values) {
  // The reply area holds a single response, so the one waiting must go out, marked as not the
  // last, before the area is built anew.
  if (pending_ && !Put(0)) return false;
  uint8_t* area = context_->ReplyArea;
  int32_t parameters = 0;
  // The parameters are built behind the header, which is written afterwards because it carries
  // their number.
  length_ = sizeof(YKCFH);
  if (!BuildMsgParms(valueCount, ids, wantedCount, wanted, values, &parameters, &length_, area, kCommandReplyAreaSize,
                     widths)) {
    InternalFailure(context_, function_, 4);
    return false;
  }
  WriteResponseHeader(area, context_->Command, context_->NextSequence, 0, YKCC_OK, YKRC_NONE, parameters);
  pending_ = true;
  return true;
}

bool PendingResponses::Put(int32_t control) {
  uint8_t* area = context_->ReplyArea;
  // The header was written with control 0; this alone is changed when the response goes out.
  WriteWord(area + offsetof(YKCFH, control), control);
  int32_t putCode = YKCC_OK, putReason = YKRC_NONE;
  SendReplyMsg(context_, length_, area, &putCode, &putReason);
  // Cleared before the result is looked at, so a response that could not be sent is not tried
  // again.
  pending_ = false;
  if (putCode == YKCC_FAILED) {
    Respond(context_, putReason);
    return false;
  }
  // Moves on only after a send that did not fail, so a lost response uses up no sequence number.
  ++context_->NextSequence;
  return true;
}

bool ReadChannelPattern(CommandContext* context, ParameterCursor* cursor, ChannelPattern* pattern, int32_t* compCode,
                        int32_t* reason) {
  static constexpr int32_t kName[] = {kChChannelName};
  UnpackedParameters name;
  if (!UnpackMsgParms(context, 1, cursor, AllowedSet(kName, ChannelTextWidth).view(), false, false, &name, compCode,
                      reason))
    return false;
  int32_t star = -1;
  // A trailing '*' is allowed here but a blank name is not. The position of the star is not used;
  // ChannelPattern::From finds it again.
  if (!pcmCheckValidNameYKM(name.text, kChannelNameLength, 0, 1, &star)) {
    Respond(context, 4044, kParmInError, kChChannelName);
    Failed(compCode, reason);
    return false;
  }
  *pattern = ChannelPattern::From(name.text);
  return true;
}

// Parameter and value stay 0 for a mapped code; for an unmapped one they carry the code itself to
// the requester.
void RespondChannelFailure(CommandContext* context, uint32_t code) {
  int32_t parameter = 0, value = 0;
  const int32_t reason = pcmMapChannelReason(code, &parameter, &value);
  Respond(context, reason, parameter, value);
}

namespace {

// Has no NUL at its end, since it is copied into a fixed-width field.
constexpr char kPasswordMask[12] = {'*', '*', '*', '*', '*', '*', '*', '*', '*', '*', '*', '*'};

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '/' ||
         c == '_' || c == '%';
}

bool AllBlank(const char* field, size_t width) {
  return std::all_of(field, field + width, [](char c) { return c == ' '; });
}

// A field of the form, as a 20-character name compared with `name`.
bool NameIs(const char* field, const char* name) {
  char padded[kChannelNameLength];
  // The literal is first brought to the full 20 characters, because the whole field is compared; a
  // longer name that merely starts with it does not match.
  YKSetField(padded, kChannelNameLength, name);
  return std::memcmp(field, padded, kChannelNameLength) == 0;
}

// The definitions that may be created from nothing.
bool IsDefaultChannel(const char* name) {
  static constexpr const char* kDefaults[] = {"SYSTEM.DEF.SENDER",    "SYSTEM.DEF.SERVER",
                                              "SYSTEM.DEF.RECEIVER",  "SYSTEM.DEF.REQUESTER",
                                              "SYSTEM.DEF.CLNTCONN",  "SYSTEM.DEF.SVRCONN"};
  return std::any_of(std::begin(kDefaults), std::end(kDefaults), [name](const char* d) { return NameIs(name, d); });
}

// The built-in definition of a channel type: every text blank, the
// transport TCP (the only one a channel may be given) and the usual values.
void FillBuiltIn(rrxOldChannelDef* form, int32_t type) {
  // Zeroes come first, as the blanks and values below are laid over them; a field that none of
  // them sets stays 0.
  std::memset(form, 0, sizeof *form);
  for (const ChannelSlot& slot : kChannelSlots) {
    // Ids above 2000 are the text attributes; the integer slots keep their zero until they are set
    // by name.
    if (slot.selector > 2000)
      std::memset(reinterpret_cast<char*>(form) + ChannelSlotOffset(&slot), ' ', static_cast<size_t>(slot.width));
  }
  rrxChannelDef& def = form->Def;
  // Blanked by name, in addition to what the slot table covers.
  std::memset(def.ShortConnectionName, ' ', sizeof def.ShortConnectionName);
  std::memset(def.Version2Field1, ' ', sizeof def.Version2Field1);
  std::memset(def.Version2Field2, ' ', sizeof def.Version2Field2);
  def.StrucVersion = 4;
  def.ChannelType = static_cast<uint32_t>(type);
  def.TransportType = rrxTT_TCP;
  def.BatchSize = 50;
  def.DiscInterval = 6000;
  def.ShortRetryCount = 10;
  def.ShortRetryInterval = 60;
  def.LongRetryCount = 999999999;
  def.LongRetryInterval = 1200;
  def.SeqNumberWrap = 999999999;
  def.MaxMsgLength = 4194304;
  def.PutAuthority = 1;
  def.MCAType = 1;
  def.MsgRetryCount = 10;
  def.MsgRetryInterval = 1000;
  def.HeartbeatInterval = 300;
  def.BatchInterval = 0;
  def.NonPersistentMsgSpeed = 2;
  def.ExitNameLength = 128;
  def.ExitDataLength = 32;
}

bool IsSenderOrServer(int32_t type) { return type == 1 || type == 2; }
bool IsReceiverOrRequester(int32_t type) { return type == 3 || type == 4; }

// One integer attribute's rule: the reason for a channel type that may not
// have it (0: any type may), and the range of its values.
struct IntegerRule {
  // The attribute this rule is for; ApplyAttributes takes the first row with a matching selector.
  int32_t selector;
  bool (*refusedFor)(int32_t type);
  int32_t typeReason;
  // Both ends belong to the range, so equal ends allow a single value.
  int32_t low, high;
  int32_t reason;
};

// A batch size of 0 is answered with 3037, while a disconnect interval for type 3 is answered with
// 4054 whatever its value. An integer attribute without a row is stored unchecked.
constexpr IntegerRule kIntegerRules[] = {
    {kChTransportType, nullptr, 0, 2, 2, 3036},
    {kChBatchSize, nullptr, 0, 1, 9999, 3037},
    {kChDiscInterval, IsReceiverOrRequester, 4054, 0, 999999, 3038},
    {kChShortRetryCount, IsReceiverOrRequester, 4055, 0, 999999999, 3039},
    {kChShortRetryInterval, IsReceiverOrRequester, 4056, 0, 999999999, 3040},
    {kChLongRetryCount, IsReceiverOrRequester, 4057, 0, 999999999, 3041},
    {kChLongRetryInterval, IsReceiverOrRequester, 4058, 0, 999999999, 3042},
    {kChPutAuthority, IsSenderOrServer, 4059, 1, 2, 3045},
    {kChSeqNumberWrap, nullptr, 0, 100, 999999999, 3043},
    {kChMaxMsgLength, nullptr, 0, 0, 4194304, 3044},
    {kChDataConversion, nullptr, 0, 0, 0, 3052},
    {kChAgentType, nullptr, 0, 1, 1, 3063},
    {kChMsgRetryCount, nullptr, 0, 0, 0, 4069},
    {kChMsgRetryInterval, nullptr, 0, 0, 0, 4073},
    {kChNpmSpeed, nullptr, 0, 1, 2, 4075},
};

// The check of one text attribute; 0 when it holds.
int32_t CheckText(int32_t selector, int32_t type, const char* name, const char* value, int32_t width) {
  switch (selector) {
    case kChXmitQName: {
      if (IsReceiverOrRequester(type)) return 4052;
      // Only the default sender and the default server may have no transmission queue. `name` is
      // the channel being defined, not its base.
      const bool blankAllowed = (type == 1 && NameIs(name, "SYSTEM.DEF.SENDER")) ||
                                (type == 2 && NameIs(name, "SYSTEM.DEF.SERVER"));
      int32_t star = -1;
      return pcmCheckValidNameYKM(value, width, blankAllowed ? 1 : 0, 0, &star) ? 0 : 4045;
    }
    case kChConnectionName: {
      // A server may do without a connection name under each name, the other types listed only as
      // their default channel.
      const bool blankAllowed = type == 2 || (type == 1 && NameIs(name, "SYSTEM.DEF.SENDER")) ||
                                (type == 4 && NameIs(name, "SYSTEM.DEF.REQUESTER")) ||
                                (type == 6 && NameIs(name, "SYSTEM.DEF.CLNTCONN"));
      // Looks at the first character alone, so a name with a leading blank is refused like a blank
      // one.
      return value[0] == ' ' && !blankAllowed ? 4062 : 0;
    }
    case kChAgentName:
      // A receiver may not have the attribute at all; the other types may give it, but only blank.
      if (type == 3) return 4053;
      return AllBlank(value, static_cast<size_t>(width)) ? 0 : 4047;
    case kChMsgRetryExit:
      return AllBlank(value, static_cast<size_t>(width)) ? 0 : 4071;
    default:
      return 0;
  }
}

// Applies the attributes of a request to the form in message order,
// answering each that fails its check. False after any failure.
bool ApplyAttributes(CommandContext* context, rrxOldChannelDef* form, int32_t type, int32_t count,
                     const int32_t* selectors, int32_t integerCount, const int32_t* integers, int32_t textLength,
                     const char* text, bool* sent4045, bool* sent4062) {
  bool ok = true;
  // Integers and texts arrive as two separate streams. Each has its own position, moved on as the
  // selectors are met in message order.
  int32_t nextInteger = 0, nextText = 0;
  char* bytes = reinterpret_cast<char*>(form);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t selector = selectors[i];
    const ChannelSlot* slot = FindChannelSlot(selector);
    // The selectors were checked against the type's list, so one without a slot means that the
    // tables disagree. Nothing further can be placed, and the loop ends at once.
    if (slot == nullptr) {
      InternalFailure(context, kFnChlDefUpd, 3);
      return false;
    }
    char* field = bytes + ChannelSlotOffset(slot);
    if (selector < 2000) {
      // More integer selectors than integers would read past the stream; this is answered as an
      // internal failure, not as a fault of the request.
      if (nextInteger >= integerCount) {
        InternalFailure(context, kFnChlDefUpd, 1);
        return false;
      }
      // Taken from the stream before the check, so a refused value does not shift the ones after
      // it.
      const int32_t value = integers[nextInteger++];
      const IntegerRule* rule = std::find_if(std::begin(kIntegerRules), std::end(kIntegerRules),
                                             [selector](const IntegerRule& r) { return r.selector == selector; });
      int32_t failure = 0;
      if (rule != std::end(kIntegerRules)) {
        // The channel type is judged before the range: an attribute the type may not have gets
        // that reason even when its value is also out of range.
        if (rule->refusedFor != nullptr && rule->refusedFor(type))
          failure = rule->typeReason;
        else if (value < rule->low || value > rule->high)
          failure = rule->reason;
      }
      if (failure != 0) {
        Respond(context, failure, kParmInError, selector);
        ok = false;
        // Goes on to the next attribute, so one request gets an answer for each attribute it has
        // wrong. The refused value is not stored.
        continue;
      }
      std::memcpy(field, &value, 4);
    } else {
      if (slot->width > textLength - nextText) {
        InternalFailure(context, kFnChlDefUpd, 2);
        return false;
      }
      const char* value = text + nextText;
      // Moved on by the full slot width even when the text is refused below, which keeps the
      // following texts in step.
      nextText += slot->width;
      const int32_t failure = CheckText(selector, type, form->Def.ChannelName, value, slot->width);
      if (failure != 0) {
        // Tell CheckWhole that the field has been answered: a refused text is not stored, so the
        // field may still be blank there.
        if (selector == kChXmitQName) *sent4045 = true;
        if (failure == 4062) *sent4062 = true;
        Respond(context, failure, kParmInError, selector);
        ok = false;
        continue;
      }
      std::memcpy(field, value, static_cast<size_t>(slot->width));
    }
  }
  return ok;
}

// The checks that hold for the whole definition once every attribute is in.
bool CheckWhole(CommandContext* context, const rrxOldChannelDef& form, int32_t type, bool sent4045,
                bool sent4062) {
  // Finds what was left out, which ApplyAttributes cannot see: a value neither given nor inherited
  // from the base definition. A field already answered is passed over; ApplyAttributes has then
  // returned false, so the command fails all the same.
  const rrxChannelDef& def = form.Def;
  bool ok = true;
  const bool needsConnection = (type == 1 && !NameIs(def.ChannelName, "SYSTEM.DEF.SENDER")) ||
                               (type == 4 && !NameIs(def.ChannelName, "SYSTEM.DEF.REQUESTER"));
  if (needsConnection && AllBlank(def.ConnectionName, sizeof def.ConnectionName) && !sent4062) {
    Respond(context, 4061);
    ok = false;
  }
  const bool needsQueue = (type == 1 && !NameIs(def.ChannelName, "SYSTEM.DEF.SENDER")) ||
                          (type == 2 && !NameIs(def.ChannelName, "SYSTEM.DEF.SERVER"));
  if (needsQueue && AllBlank(def.XmitQName, sizeof def.XmitQName) && !sent4045) {
    Respond(context, 4045);
    ok = false;
  }
  return ok;
}

enum class ChannelVerb { Change, Create, Copy };

constexpr int32_t kChannelRequired[] = {kChChannelName, kChChannelType};
// The order matters: the two names are unpacked one after the other, the source at byte 0 and the
// target at byte 20 of the text.
constexpr int32_t kCopyRequired[] = {kChFromChannelName, kChToChannelName, kChChannelType};
constexpr int32_t kChannelIntegerRoom = UnpackedParameters::kMaxInts;
constexpr int32_t kChannelTextRoom = 1540;

int32_t ChannelNameWidth(int32_t id) {
  // The source and target names of Copy get their width here; the other ids have theirs in
  // ChannelTextWidth.
  return id == kChFromChannelName || id == kChToChannelName ? kChannelNameLength : ChannelTextWidth(id);
}

// Create, Change and Copy Channel: the required parameters each in its
// place, the channel type's attribute list, then pcmChlDefUpd.
int32_t ChannelAttributeCommand(ChannelVerb verb, uint16_t function, CommandContext* context, int32_t length,
                                const void* request, int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(function, reason);
  const std::span<const int32_t> required = verb == ChannelVerb::Copy ? std::span<const int32_t>(kCopyRequired)
                                                                      : std::span<const int32_t>(kChannelRequired);
  const int32_t nRequired = static_cast<int32_t>(required.size());
  // Parameters beyond the name, the type and the attributes: one for Create (replace), two for
  // Copy (the second name and replace), none for Change.
  const int32_t extra = verb == ChannelVerb::Change ? 0 : nRequired - 1;
  const int32_t count = ParameterCount(request);
  // A first, loose bound, since the channel type is not known yet: at most 31 for Change, 32 for
  // Create and 33 for Copy.
  if (!CheckParameterCount(context, count, nRequired, 31 + extra, compCode, reason)) return 0;
  int32_t refused = 0;
  pcmCheckChannelCmdAut(context, &refused, reason);

  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters head;
  if (!UnpackMsgParms(context, nRequired, &cursor, AllowedSet(required, ChannelNameWidth).view(), false, false, &head,
                      compCode, reason))
    return 0;
  // UnpackMsgParms takes the required ids in whatever order they come, while the code below relies
  // on fixed places, so each place is checked.
  for (int32_t i = 0; i < nRequired; ++i) {
    if (head.ids[i] != required[i]) {
      Respond(context, kRcParameterOrder, kParmInError, required[i]);
      return Failed(compCode, reason);
    }
  }
  // The type is the only integer among the required parameters, hence the first one read.
  const ChannelKind* kind = FindChannelKind(head.ints[0]);
  if (kind == nullptr) {
    Respond(context, 3034, kParmInError, kChChannelType);
    return Failed(compCode, reason);
  }
  // The exact bound for this type. With 20 attributes in its list, Change may have 22 parameters,
  // Create 23 and Copy 24.
  const int32_t upper = 2 + static_cast<int32_t>(kind->attributes.size()) + extra;
  if (!CheckParameterCount(context, count, nRequired, upper, compCode, reason)) return 0;

  UnpackedParameters attributes;
  attributes.intCapacity = kChannelIntegerRoom;
  attributes.textCapacity = kChannelTextRoom;
  // Create and Copy may be told to replace an existing definition; Change works on one that exists
  // anyway.
  const bool replace = verb != ChannelVerb::Change;
  if (!UnpackMsgParms(context, count - nRequired, &cursor, AllowedSet(kind->attributes, ChannelTextWidth).view(),
                      false, replace, &attributes, compCode, reason))
    return 0;
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;

  char base[kChannelNameLength];
  const char* name = head.text;
  // Picks the definition to start from: the type's default channel for Create, the source for Copy
  // and the channel itself for Change, where base and name are the same.
  if (verb == ChannelVerb::Create) {
    YKSetField(base, kChannelNameLength, kind->defaultChannel);
  } else {
    std::memcpy(base, head.text, kChannelNameLength);
    if (verb == ChannelVerb::Copy) name = head.text + kChannelNameLength;
  }
  const int32_t command = verb == ChannelVerb::Change ? 21 : verb == ChannelVerb::Copy ? 22 : 23;
  // Sets compCode and reason itself on each path, so nothing is set after it.
  pcmChlDefUpd(context, command, attributes.replace, base, name, kind->type, attributes.idCount, attributes.ids,
               attributes.intCount, attributes.ints, attributes.textUsed, attributes.text, compCode, reason);
  return 0;
}

// Reads the channel name of an inquiry (generic allowed) and, when the next
// parameter is an integer, the channel type (1 to 5; 5 when none is given).
bool ReadChannelNameAndType(CommandContext* context, int32_t count, ParameterCursor* cursor, ChannelPattern* pattern,
                            int32_t* type, int32_t* read, int32_t* compCode, int32_t* reason) {
  static constexpr int32_t kType[] = {kChChannelType};
  if (!ReadChannelPattern(context, cursor, pattern, compCode, reason)) return false;
  *read = 1;
  *type = 5;
  // Looks at the next parameter without consuming it. One that is not an integer, such as an
  // attribute list, is left to the caller, and `*read` stays 1 so that the caller can tell.
  if (*read == count || cursor->remaining < 4 || ReadWord(cursor->at) != kPcfTypeInteger) return true;
  UnpackedParameters typeParameter;
  if (!UnpackMsgParms(context, 1, cursor, AllowedSet(kType).view(), false, false, &typeParameter, compCode, reason))
    return false;
  *read = 2;
  *type = typeParameter.ints[0];
  if (*type >= 1 && *type <= 5) return true;
  Respond(context, 3034, kParmInError, kChChannelType);
  Failed(compCode, reason);
  return false;
}

bool TypeMatches(int32_t filter, const rrxOldChannelDef& form) {
  // 5 is not compared with a stored type; it lets each type pass.
  return filter == 5 || static_cast<int32_t>(form.Def.ChannelType) == filter;
}

// The definitions of the file that match an inquiry, in file order: an
// exact name is read directly, a prefix by walking the file. A missing
// file holds none. Calls `each` with every match until it returns false.
template <typename Each>
uint32_t ForEachDefinition(DefinitionFile* file, const ChannelPattern& pattern, int32_t type, Each each) {
  rrxOldChannelDef form;
  if (!pattern.generic) {
    const uint32_t code = file->Read(pattern.name, &form);
    // A name that is not there comes back as a code as well; callers tell it from a failure with
    // IsEndOfDefinitions.
    if (code != 0) return code;
    // There is just one candidate, so the result of `each` has nothing to stop.
    if (TypeMatches(type, form)) each(form);
    return 0;
  }
  // The walk leaves with the library's code when the file ends or fails, and with 0 only when
  // `each` asked to stop.
  for (uint32_t code = file->First(&form);; code = file->Next(&form)) {
    if (code != 0) return code;
    if (pattern.Matches(form.Def.ChannelName) && TypeMatches(type, form) && !each(form)) return 0;
  }
}

// Either code means that no definition, or no further one, was found; callers treat it as a normal
// end.
bool IsEndOfDefinitions(uint32_t code) { return code == rrcE_NOT_FOUND || code == rrcE_CHANNEL_NOT_FOUND; }

}  // namespace
}  // namespace yk::cmdsrv

using namespace yk;
using namespace yk::cmdsrv;

extern "C" int32_t pcmCheckValidNameYKM(const char* name, int32_t length, int32_t blankAllowed,
                                        int32_t genericAllowed, int32_t* starPosition) {
  // 48 is the longest name field checked here, that of a transmission queue.
  if (name == nullptr || length < 0 || length > 48) return 0;
  int32_t star = -1, nameCharacters = 0;
  bool ended = false;
  for (int32_t i = 0; i < length; ++i) {
    const char c = name[i];
    // After the first blank only blanks may follow: "AB  " passes, "A B" does not.
    if (c == ' ') {
      ended = true;
    } else if (ended) {
      return 0;
    } else if (c == '*') {
      // A star ends the name as a blank does, so "AB*" passes this loop and "AB*C" and "A**" do
      // not.
      star = i;
      ended = true;
    } else if (IsNameCharacter(c)) {
      ++nameCharacters;
    } else {
      return 0;
    }
  }
  // A star counts as a name even with nothing before it, so "*" is valid where generic names are
  // allowed. `*starPosition` is written in this case alone.
  if (star >= 0) {
    if (genericAllowed == 0) return 0;
    if (starPosition != nullptr) *starPosition = star;
    return 1;
  }
  // Reached without a star: the field is a plain name, or it is blank and then valid only if the
  // caller allows that.
  return nameCharacters > 0 || blankAllowed != 0 ? 1 : 0;
}

// Accepts each name without looking at it.
extern "C" int32_t pcmCheckQualifiedName(const char*, int32_t, int32_t) {
  int32_t traced = 0;
  FunctionTrace trace(kFnCheckQualifiedName, &traced);
  return 1;
}

extern "C" int32_t pcmMapChannelReason(uint32_t code, int32_t* parameter, int32_t* value) {
  int32_t reason = 0;
  FunctionTrace trace(kFnMapChannelReason, &reason);
  int32_t outParameter = 0, outValue = 0;
  reason = LookUpChannelReason(code, ChannelReasonReader::kCommandServer);
  // A code without a mapping is not lost: the answer is the unexpected-error reason with the code
  // itself as the value of the error identifier.
  if (reason == 0) {
    reason = YKRC_UNEXPECTED_ERROR;
    outParameter = kParmErrorIdentifier;
    outValue = static_cast<int32_t>(code);
  }
  if (parameter != nullptr) *parameter = outParameter;
  if (value != nullptr) *value = outValue;
  return reason;
}

// Builds the new definition in memory: built-in values, then the stored base, then the request's
// attributes. It is written only if each check on the way held. `ok` gathers the failures, so that
// the clearing and the close at the end run for them too.
extern "C" void pcmChlDefUpd(CommandContext* context, int32_t command, int32_t replace, const char* baseName,
                             const char* channelName, int32_t channelType, int32_t attributeCount,
                             const int32_t* selectors, int32_t integerCount, const int32_t* integers,
                             int32_t textLength, const char* text, int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnChlDefUpd, reason);
  rrxOldChannelDef form;
  // Normally overwritten by the read of the base below; these values stay only when a default
  // channel is created for the first time.
  FillBuiltIn(&form, channelType);
  ChannelWork work(context);
  DefinitionFile file(work.get());
  bool ok = true;
  if (const uint32_t code = file.Open(2); code != 0) {
    RespondChannelFailure(context, code);
    Failed(compCode, reason);
    return;
  }
  const bool creating = command == 23;
  if (const uint32_t code = file.Read(baseName, &form); code != 0) {
    // Only the default definitions may be created from nothing.
    if (!(code == rrcE_CHANNEL_NOT_FOUND && creating && IsDefaultChannel(channelName))) {
      RespondChannelFailure(context, code);
      ok = false;
    }
  } else if (static_cast<int32_t>(form.Def.ChannelType) != channelType) {
    // The base must be of the requested type, as its type and type-dependent values are carried
    // over.
    Respond(context, 3034);
    ok = false;
  }
  // Command 21, Change, writes back under the name it was read from, so there is no target to
  // check.
  if (ok && command != 21) {
    int32_t star = -1;
    if (!pcmCheckValidNameYKM(channelName, kChannelNameLength, 0, 0, &star)) {
      Respond(context, 4044, kParmInError, creating ? kChChannelName : kChToChannelName);
      ok = false;
    } else {
      rrxOldChannelDef existing;
      // Not found is the good case here. A definition that exists needs `replace`, and even then
      // it must be of the same type.
      const uint32_t code = file.Read(channelName, &existing);
      if (code == 0 && replace == 0) {
        RespondChannelFailure(context, rrcE_ALREADY_EXISTS);
        ok = false;
      } else if (code == 0 && static_cast<int32_t>(existing.Def.ChannelType) != channelType) {
        Respond(context, 3034);
        ok = false;
      } else if (code != 0 && code != rrcE_CHANNEL_NOT_FOUND) {
        RespondChannelFailure(context, code);
        ok = false;
      }
      // The copy served only for the checks and may hold a password, so it is wiped, as `form` is
      // further down.
      std::memset(&existing, 0, sizeof existing);
    }
  }
  if (ok) {
    // Has to precede ApplyAttributes and CheckWhole: both judge by the channel name whether blank
    // fields are allowed, and the form still bears the name of the base.
    std::memcpy(form.Def.ChannelName, channelName, kChannelNameLength);
    // A reset of the sequence numbers asked for the base channel is that
    // channel's own: a definition made from it starts without one, as the
    // script's DEFINE makes it.
    if (command != 21) form.PendingResetSeq = 0;
    bool sent4045 = false, sent4062 = false;
    ok = ApplyAttributes(context, &form, channelType, attributeCount, selectors, integerCount, integers, textLength,
                         text, &sent4045, &sent4062);
    // CheckWhole stands first in the expression so that it runs, and answers, even after
    // ApplyAttributes has failed.
    ok = CheckWhole(context, form, channelType, sent4045, sent4062) && ok;
  }
  if (ok) {
    form.Def.StrucLength = 1540;
    if (const uint32_t code = file.Write(&form); code != 0) {
      RespondChannelFailure(context, code);
      ok = false;
    }
  }
  // Wiped whether or not it was written, since the definition may contain a password.
  std::memset(&form, 0, sizeof form);
  // A failed close fails the command even after a write that succeeded.
  if (const uint32_t code = file.Close(); code != 0) {
    Respond(context, YKRC_UNEXPECTED_ERROR, kParmErrorIdentifier, static_cast<int32_t>(code));
    ok = false;
  }
  if (!ok) {
    Failed(compCode, reason);
    return;
  }
  *compCode = YKCC_OK;
  *reason = YKRC_NONE;
}

extern "C" int32_t pcmCreateChannel(CommandContext* context, int32_t length, const void* request,
                                    int32_t* compCode, int32_t* reason) {
  return ChannelAttributeCommand(ChannelVerb::Create, kFnCreateChannel, context, length, request, compCode, reason);
}

extern "C" int32_t pcmChangeChannel(CommandContext* context, int32_t length, const void* request,
                                    int32_t* compCode, int32_t* reason) {
  return ChannelAttributeCommand(ChannelVerb::Change, kFnChangeChannel, context, length, request, compCode, reason);
}

extern "C" int32_t pcmCopyChannel(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                                  int32_t* reason) {
  return ChannelAttributeCommand(ChannelVerb::Copy, kFnCopyChannel, context, length, request, compCode, reason);
}

// Works in two passes over the file: the first counts the matches to size the reply, the second
// copies the names into it.
extern "C" int32_t pcmInquireChannelNames(CommandContext* context, int32_t length, const void* request,
                                          int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnInquireChannelNames, reason);
  const int32_t count = ParameterCount(request);
  if (!CheckParameterCount(context, count, 1, 2, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  ChannelPattern pattern;
  int32_t type = 5, read = 0;
  if (!ReadChannelNameAndType(context, count, &cursor, &pattern, &type, &read, compCode, reason)) return 0;
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;

  ChannelWork work(context);
  DefinitionFile file(work.get());
  // A queue manager without a definition file has no channels.
  const uint32_t opened = file.Open(1);
  if (opened != 0 && opened != rrcE_FILE_NOT_FOUND) {
    RespondChannelFailure(context, opened);
    return Failed(compCode, reason);
  }
  int32_t names = 0;
  if (opened == 0) {
    // Returning true keeps the walk going to the end, so the count is complete.
    const uint32_t code = ForEachDefinition(&file, pattern, type, [&names](const rrxOldChannelDef&) {
      ++names;
      return true;
    });
    if (code != 0 && !IsEndOfDefinitions(code)) {
      RespondChannelFailure(context, code);
      return Failed(compCode, reason);
    }
  }
  constexpr int32_t kHeadLength = sizeof(YKCFH) + sizeof(YKCFSL);
  // Computed in 64 bits so that a large count does not overflow. Three names need the head and 60
  // bytes.
  const int64_t room = kHeadLength + static_cast<int64_t>(names) * kChannelNameLength;
  // The context's reply area is used as long as the list fits; only a longer one asks for memory,
  // which `allocated` holds for the rest of the function.
  ServiceMemory allocated(kFnInquireChannelNames, room > kCommandReplyAreaSize ? room : 0);
  uint8_t* area = room > kCommandReplyAreaSize ? allocated.get() : context->ReplyArea;
  if (area == nullptr) {
    Respond(context, YKRC_STORAGE_NOT_AVAILABLE);
    return Failed(compCode, reason);
  }
  // Another process may add channels between the passes: no more names are
  // copied than the first pass counted.
  int32_t copied = 0;
  if (names > 0) {
    const uint32_t code = ForEachDefinition(&file, pattern, type, [&](const rrxOldChannelDef& form) {
      std::memcpy(area + kHeadLength + copied * kChannelNameLength, form.Def.ChannelName, kChannelNameLength);
      // Stops the walk once `names` entries are in place. If channels have gone since the count,
      // `copied` ends lower, and that is the number sent.
      return ++copied < names;
    });
    if (code != 0 && !IsEndOfDefinitions(code)) {
      RespondChannelFailure(context, code);
      return Failed(compCode, reason);
    }
  }
  // No match is a success here and gives an empty list, whereas pcmInquireChannel answers it as
  // channel not found.
  return PutNameListResponse(context, area, kChChannelNames, copied, kChannelNameLength, YKCC_OK, YKRC_NONE, compCode,
                             reason);
}

extern "C" int32_t pcmInquireChannel(CommandContext* context, int32_t length, const void* request,
                                     int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnInquireChannel, reason);
  const int32_t count = ParameterCount(request);
  if (!CheckParameterCount(context, count, 1, 3, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  ChannelPattern pattern;
  int32_t type = 5, read = 0;
  if (!ReadChannelNameAndType(context, count, &cursor, &pattern, &type, &read, compCode, reason)) return 0;
  // One place more than there are attributes, for the channel name that may be added to a full
  // request list.
  int32_t wanted[kChannelSlotCount + 1] = {};
  int32_t wantedCount = kChannelSlotCount;
  std::copy(kChannelAllList.begin(), kChannelAllList.end(), wanted);
  // `read` is 1 or 2, depending on whether a type was given, so one parameter left over is the
  // attribute list. Without it the full list copied above applies.
  if (count - read == 1) {
    if (!UnpackIntList(context, &cursor, kParmAll, kChChannelAttrs, kChannelSlotCount, kChannelAllList.data(),
                       &wantedCount, wanted, compCode, reason))
      return 0;
    // Each response must say which channel it describes, so the name is added when the request did
    // not list it.
    if (std::find(wanted, wanted + wantedCount, kChChannelName) == wanted + wantedCount)
      wanted[wantedCount++] = kChChannelName;
  }
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;

  ChannelWork work(context);
  DefinitionFile file(work.get());
  const uint32_t opened = file.Open(1);
  if (opened != 0) {
    // A queue manager without a definition file has no such channel.
    RespondChannelFailure(context, opened == rrcE_FILE_NOT_FOUND ? rrcE_CHANNEL_NOT_FOUND : opened);
    return Failed(compCode, reason);
  }
  PendingResponses responses(context, kFnInquireChannel);
  bool failed = false;
  const uint32_t code = ForEachDefinition(&file, pattern, type, [&](const rrxOldChannelDef& stored) {
    // A copy, because the password is masked in it before the response is built; the stored form
    // is const.
    rrxOldChannelDef form = stored;
    char* password = form.Def.Password;
    // Only a password that is set is masked, so a requester can still tell a channel without one.
    if (!AllBlank(password, sizeof form.Def.Password) && password[0] != '\0')
      std::memcpy(password, kPasswordMask, sizeof kPasswordMask);
    const std::span<const int32_t> row = ChannelInquiryRow(static_cast<int32_t>(form.Def.ChannelType));
    int32_t returned[kChannelSlotCount] = {};
    int32_t returnedCount = 0;
    // Follows the row of the channel's type, so the attributes come in that order, not the
    // request's, and one that the type does not have is left out without an error.
    for (int32_t id : row)
      if (std::find(wanted, wanted + wantedCount, id) != wanted + wantedCount) returned[returnedCount++] = id;
    // The form itself serves as the packed values: kChannelAllList and kChannelSlotWidths have to
    // describe its layout from the first byte.
    failed = !responses.Add(kChannelSlotCount, kChannelAllList.data(), kChannelSlotWidths.data(), returnedCount,
                            returned, reinterpret_cast<const uint8_t*>(&form));
    std::memset(&form, 0, sizeof form);
    // Ends the walk after a failed response; ForEachDefinition then returns 0.
    return !failed;
  });
  // Tested before `code`, which is 0 in this case, and left without a further answer because Add
  // has given one.
  if (failed) return Failed(compCode, reason);
  if (!IsEndOfDefinitions(code) && code != 0) {
    RespondChannelFailure(context, code);
    return Failed(compCode, reason);
  }
  // Nothing pending means that no definition matched, since a match leaves its response waiting.
  if (!responses.pending()) {
    RespondChannelFailure(context, rrcE_CHANNEL_NOT_FOUND);
    return Failed(compCode, reason);
  }
  if (!responses.Put(1)) return Failed(compCode, reason);
  *compCode = YKCC_OK;
  *reason = YKRC_NONE;
  return 1;
}
