/*
 * Turns one parsed command into calls on the queue manager or the channel library, and into the
 * message that reports it. Execute hands a DISPLAY to DisplayObjects, other channel commands to
 * ChannelCommand and the rest to QueueCommand. A queue command becomes one administration call
 * with selector, integer and text arrays. A channel DEFINE or ALTER instead reads a whole
 * definition record, writes the given attributes over it and stores it. Those two either refuse
 * early with their own message or leave a library result, which ChannelCommand turns into the
 * message after releasing the work area.
 */
#include "lib/yksc/script/script_execution.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "lib/yksc/channel_reasons.h"
#include "lib/yksc/script/channel_fields.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"

namespace yk::script {
namespace {

// Doubles as a marker: ChannelFailureMessage compares the mapped number with it to choose the 3545
// text, so a row that itself gave 2195 would be reported as an internal error too.
constexpr int32_t kUnmappedReason = 2195;

// The keywords are shown in full whatever was typed: DEF QL is reported as DEFINE QLOCAL.
ScriptMessage Success(const ParsedCommand& command) {
  return ScriptMessage::Of(3500, {VerbName(command.verb), command.object->full_keyword, command.name});
}

// The reason goes in as decimal text, because FormatMessage replaces the %ld of the 3503 text with
// a string.
ScriptMessage Failure(const ParsedCommand& command, int32_t reason) {
  return ScriptMessage::Of(3503,
                 {VerbName(command.verb), command.object->full_keyword, command.name, std::to_string(reason)});
}

// The queue manager is the fallback for whatever is not one of the four queue types. Channels do
// not come here, since Execute branches them off first.
uint32_t SelectorKind(uint32_t object) {
  switch (object) {
    case kObjectQAlias: return kSelectorKindAlias;
    case kObjectQLocal: return kSelectorKindLocal;
    case kObjectQModel: return kSelectorKindModel;
    case kObjectQRemote: return kSelectorKindRemote;
    default: return kSelectorKindQMgr;
  }
}

// The queue that a DEFINE without LIKE is modelled on. The last case serves QREMOTE and anything
// unlisted, so a new queue type needs a case of its own.
const char* DefaultLikeName(uint32_t object) {
  switch (object) {
    case kObjectQAlias: return "SYSTEM.DEFAULT.ALIAS.QUEUE";
    case kObjectQLocal: return "SYSTEM.DEFAULT.LOCAL.QUEUE";
    case kObjectQModel: return "SYSTEM.DEFAULT.MODEL.QUEUE";
    default: return "SYSTEM.DEFAULT.REMOTE.QUEUE";
  }
}

// Closes the definition file when the command ends, whichever way.
class OpenDefinitionFile {
 public:
  // The work area is borrowed and must outlive this object, because the destructor passes it to
  // the close call.
  explicit OpenDefinitionFile(rrxWorkArea* work) : work_(work) {}
  // The handle stays null until Open sets it, so an early return after a failed open that gave no
  // handle closes nothing.
  ~OpenDefinitionFile() {
    if (handle_ != nullptr) rrxCloseChannelDef(handle_, work_);
  }
  // A copy would close the same handle a second time.
  OpenDefinitionFile(const OpenDefinitionFile&) = delete;
  OpenDefinitionFile& operator=(const OpenDefinitionFile&) = delete;
  uint32_t Open() { return rrxOpenChannelDef(2, nullptr, nullptr, &handle_, work_); }
  uint32_t Read(const std::string& name, rrxOldChannelDef* form) {
    uint16_t length = sizeof *form;
    return rrxReadOldChannelDef(handle_, name.c_str(), 0, &length, form, work_);
  }
  uint32_t Write(rrxOldChannelDef* form) { return rrxWriteOldChannelDef(handle_, form, work_); }

 private:
  rrxWorkArea* work_;
  rrxChannelDefHandle* handle_ = nullptr;
};

// The fields a definition started from the built-in one must not carry.
void BlankBuiltInTexts(rrxChannelDef* d) {
  // The field is taken by reference to keep its array type; through a pointer, sizeof would give
  // the pointer's size and blank only the first bytes.
  auto blank = [](auto& field) { std::memset(field, ' ', sizeof field); };
  blank(d->ChannelName);
  blank(d->Desc);
  blank(d->XmitQName);
  blank(d->ShortConnectionName);
  blank(d->ConnectionName);
  blank(d->MCAName);
  blank(d->ModeName);
  blank(d->TpName);
  blank(d->SecurityExit);
  blank(d->MsgExit);
  blank(d->SendExit);
  blank(d->ReceiveExit);
  blank(d->SecurityUserData);
  blank(d->MsgUserData);
  blank(d->SendUserData);
  blank(d->ReceiveUserData);
  blank(d->UserIdentifier);
  blank(d->Password);
  blank(d->MCAUserIdentifier);
  // TCP is the one transport that the TRPTYPE keyword accepts.
  d->TransportType = rrxTT_TCP;
}

// The given attributes of `command` written over `form`, with the name.
void ApplyGivenAttributes(const ParsedCommand& command, rrxOldChannelDef* form) {
  // Must follow the read of the model record, which still carries the model's name. The padded
  // name has to be at least as long as the field, since the copy takes the field's full size.
  std::memcpy(form->Def.ChannelName, command.padded_name.data(), sizeof form->Def.ChannelName);
  // Only attributes given in the command are copied; the others keep what the record read from the
  // file holds. With DESCR alone, just the description changes.
  for (const int32_t selector : command.channel_selectors) {
    CopyChannelField(selector, command.channel.Def, &form->Def);
  }
}

// Defines a channel: the message, and the channel-library result when the
// write was made (0 without one).
bool DefineChannel(const ParsedCommand& command, rrxWorkArea* work, ScriptMessage* message, uint32_t* result) {
  *result = 0;
  const uint32_t type = command.channel_type;
  if (type == 0) {
    *message = ScriptMessage::Of(3511);
    return false;
  }
  // A sender needs both keywords, a requester only CONNAME, a server only XMITQ and a receiver
  // neither. The check looks at the command's own attributes and comes before the model is read,
  // so a value in the LIKE channel does not satisfy it.
  const bool needs_conname = type == rrxCT_SENDER || type == rrxCT_REQUESTER;
  const bool needs_xmitq = type == rrxCT_SENDER || type == rrxCT_SERVER;
  if (needs_conname && !command.HasChannelSelector(kSelectorConnectionName)) {
    *message = ScriptMessage::Of(3512);
    return false;
  }
  if (needs_xmitq && !command.HasChannelSelector(kSelectorXmitQ)) {
    *message = ScriptMessage::Of(3530);
    return false;
  }
  const std::string system_name = SystemDefinitionName(type);
  const std::string like = command.like_name.empty() ? system_name : command.like_name;

  OpenDefinitionFile file(work);
  if (file.Open() != 0) {
    *message = ScriptMessage::Of(3517);
    return false;
  }
  rrxOldChannelDef form;
  const uint32_t read = file.Read(like, &form);
  // Lets a SYSTEM.DEF definition be created when the file has none yet: it would be its own model,
  // so the built-in definition takes that place. Both names are blank-padded, so they compare
  // whole.
  if (read == rrcE_CHANNEL_NOT_FOUND && command.padded_name == system_name) {
    BuiltInChannelDefinition(&form);
    BlankBuiltInTexts(&form.Def);
    // This path skips the type comparison below, so the type asked for is set here.
    form.Def.ChannelType = type;
  } else if (read == rrcE_CHANNEL_NOT_FOUND) {
    *message = ScriptMessage::Of(3515);
    return false;
  } else if (read != 0) {
    *message = ScriptMessage::Of(3518);
    return false;
  } else if (form.Def.ChannelType != type) {
    *message = ScriptMessage::Of(3528);
    return false;
  }
  ApplyGivenAttributes(command, &form);
  // These parts belong to the model's record, not to the command's attributes, and are reset so
  // that the new definition does not inherit them.
  form.PendingResetSeq = 0;
  form.FieldsEnciphered = 0;
  form.ExitListsLen = 0;
  std::memset(form.ExitLists, 0, sizeof form.ExitLists);
  // Has to come after the zero fill, which would wipe the six slashes.
  std::memset(form.ExitLists, '/', 6);

  rrxOldChannelDef existing;
  // Only the result code counts here; the record read is not used.
  const uint32_t exists = file.Read(command.padded_name, &existing);
  if (exists == 0 && command.replace == 0) {
    *message = ScriptMessage::Of(3513);
    return false;
  }
  // A definition that may exist but cannot be read stops the command, even with REPLACE, before
  // the write could overwrite it.
  if (exists != 0 && exists != rrcE_CHANNEL_NOT_FOUND) {
    *message = ScriptMessage::Of(3518);
    return false;
  }
  form.Def.StrucLength = sizeof(rrxChannelDef);
  *result = file.Write(&form);
  // True says that the write was attempted, not that it worked: ChannelCommand judges the result
  // code.
  return true;
}

// Changes a definition in place. Unlike DefineChannel it does not ask for CONNAME or XMITQ and
// leaves the record's pending reset and exit lists as read. False means that a message is set and
// nothing was written.
bool AlterChannel(const ParsedCommand& command, rrxWorkArea* work, ScriptMessage* message, uint32_t* result) {
  *result = 0;
  if (command.channel_type == 0) {
    *message = ScriptMessage::Of(3511);
    return false;
  }
  OpenDefinitionFile file(work);
  if (file.Open() != 0) {
    *message = ScriptMessage::Of(3517);
    return false;
  }
  rrxOldChannelDef form;
  const uint32_t read = file.Read(command.padded_name, &form);
  if (read == rrcE_CHANNEL_NOT_FOUND) {
    *message = ScriptMessage::Of(3514);
    return false;
  }
  if (read != 0) {
    *message = ScriptMessage::Of(3518);
    return false;
  }
  // CHLTYPE only confirms the stored type here; ALTER cannot change it.
  if (form.Def.ChannelType != command.channel_type) {
    *message = ScriptMessage::Of(3529);
    return false;
  }
  ApplyGivenAttributes(command, &form);
  form.Def.StrucLength = sizeof(rrxChannelDef);
  *result = file.Write(&form);
  return true;
}

}  // namespace

int32_t MapScriptChannelReason(uint32_t code) {
  const int32_t reason = cmdsrv::LookUpChannelReason(code, cmdsrv::ChannelReasonReader::kScript);
  return reason != 0 ? reason : kUnmappedReason;
}

// The completion code alone decides; the reason is used just for the failure text.
bool QueueCommandOutcome(const ParsedCommand& command, int32_t comp_code, int32_t reason, ScriptMessage* message) {
  // A warning fails the command too.
  if (comp_code != YKCC_OK) {
    *message = Failure(command, reason);
    return false;
  }
  *message = Success(command);
  return true;
}

ScriptMessage ChannelFailureMessage(const ParsedCommand& command, uint32_t code) {
  const int32_t reason = MapScriptChannelReason(code);
  if (reason != kUnmappedReason) return Failure(command, reason);
  // A 32-bit code has at most eight hexadecimal digits, so it fits with its NUL. Code 255 without
  // a row would show as ff.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", code);
  return ScriptMessage::Of(3545, {hex});
}

std::string SystemDefinitionName(uint32_t channel_type) {
  switch (channel_type) {
    case rrxCT_SENDER: return BlankPadded("SYSTEM.DEF.SENDER", 20);
    case rrxCT_SERVER: return BlankPadded("SYSTEM.DEF.SERVER", 20);
    case rrxCT_RECEIVER: return BlankPadded("SYSTEM.DEF.RECEIVER", 20);
    case rrxCT_REQUESTER: return BlankPadded("SYSTEM.DEF.REQUESTER", 20);
    default: return {};
  }
}

// The verb is tested before the object, so that DISPLAY CHANNEL goes to the report code and not to
// ChannelCommand, which has no case for it. The report is passed on for a DISPLAY only.
bool ScriptExecutor::Execute(const ParsedCommand& command, ScriptMessage* message, std::string* report) {
  if (command.verb == kVerbDisplay) return DisplayObjects(hconn_, command, headers_, report, message);
  if (command.object->object == kObjectChannel) return ChannelCommand(command, message);
  return QueueCommand(command, message);
}

bool ScriptExecutor::QueueCommand(const ParsedCommand& command, ScriptMessage* message) {
  const LpiObjectSelector selector = ObjectSelector(SelectorKind(command.object->object), command.padded_name);

  // Never-null arrays, also for a command without attributes.
  const size_t count = command.selectors.size();
  std::vector<int32_t> selectors(command.selectors);
  std::vector<int32_t> integers(command.integers);
  std::vector<int32_t> errors(count + 1, 0);
  selectors.push_back(0);
  integers.push_back(0);
  std::string text = command.text;
  // The counts come from the command's own arrays, so the added zeros are not counted: without
  // attributes the call gets count 0 and a pointer to one zero.
  const auto selector_count = static_cast<int32_t>(count);
  const auto integer_count = static_cast<int32_t>(command.integers.size());
  const auto text_length = static_cast<int32_t>(command.text.size());

  // Starts as failed, so that a verb without a case below, which sets only the reason, is reported
  // as a failure with 2195.
  int32_t cc = YKCC_FAILED;
  int32_t rc = 0;
  switch (command.verb) {
    case kVerbAlter:
      lpiSPISet1(hconn_, command.force, &selector, selector_count, selectors.data(), integer_count,
                 integers.data(), text_length, text.data(), errors.data(), &cc, &rc);
      break;
    case kVerbDefine: {
      const std::string like =
          command.like_name.empty() ? BlankPadded(DefaultLikeName(command.object->object), 48) : command.like_name;
      lpiSPIDefine(hconn_, command.replace, &selector, like.c_str(), selector_count, selectors.data(),
                   integer_count, integers.data(), text_length, text.data(), errors.data(), &cc, &rc);
      break;
    }
    case kVerbDelete: lpiSPIDelete(hconn_, &selector, command.purge, &cc, &rc); break;
    case kVerbClear: lpiSPIPurge(hconn_, &selector, &cc, &rc); break;
    default: rc = kUnmappedReason; break;
  }
  return QueueCommandOutcome(command, cc, rc, message);
}

bool ScriptExecutor::ChannelCommand(const ParsedCommand& command, ScriptMessage* message) {
  // COMMIT and BACKOUT have opposite effects, so there is no default action. Refusing here, before
  // the work area is prepared, leaves nothing to release.
  if (command.verb == kVerbResolve && !command.action_given) {
    *message = ScriptMessage::Of(3510);
    return false;
  }
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_);
  int32_t pool = 0, cc = 0, rc = 0;
  lpiQueryHpool(hconn_, &pool, &cc, &rc);
  work.Hpool = pool;
  // The name as a NUL-ended field of 21 characters.
  std::array<char, 21> name{};
  // The 20 name bytes leave the last element at its initial zero, which ends the string.
  std::memcpy(name.data(), command.padded_name.data(), 20);

  uint32_t result = 0;
  // False once DEFINE or ALTER refused before its write; the message is then already set and must
  // not be replaced.
  bool reached = true;
  switch (command.verb) {
    case kVerbDefine: reached = DefineChannel(command, &work, message, &result); break;
    case kVerbAlter: reached = AlterChannel(command, &work, message, &result); break;
    case kVerbDelete: result = rrxDeleteChannel(nullptr, name.data(), &work); break;
    case kVerbStart: result = rrxStartChannel(name.data(), 1, &work); break;
    case kVerbStop: result = rrxStopChannel(name.data(), command.stop_mode, 0, 0, &work); break;
    case kVerbReset:
      result = rrxResetChannel(name.data(), static_cast<uint32_t>(command.sequence_number), &work);
      break;
    case kVerbResolve: result = rrxResolveChannel(name.data(), command.action, &work); break;
    // The parser hands no other verb to a channel.
    default: result = rrcE_UNEXPECTED_RETURN_CODE; break;
  }
  // Stands before both failure returns so that each outcome releases the table. The definition
  // file is closed by now, as its owner ended inside DefineChannel or AlterChannel while the work
  // area was still in use.
  rrxReleaseStatusTable(&work);
  if (!reached) return false;
  if (result != 0) {
    *message = ChannelFailureMessage(command, result);
    return false;
  }
  *message = Success(command);
  return true;
}

}  // namespace yk::script
