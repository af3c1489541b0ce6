/*
 * Holds the vocabulary of the command language as constant tables, looks words up in them and
 * builds message texts. A keyword that is found yields a row with its code, its value rules and
 * masks of the verbs and objects it is for; the lookups do not apply those masks, so that is left
 * to the caller. Searches run from the top and stop at the first match, which makes row order
 * matter where two rows share a code. A message travels as a number with its inserts and becomes
 * text late, so the same inserts can fill this table's English text or another library's text.
 */
#include "lib/yksc/script/script_language.h"

#include <cstring>
#include <iterator>

#include "lib/common/services/utf8_text.h"

namespace yk::script {
namespace {

// Both spellings of a verb share one code, and the full one must stand first because VerbName
// returns the first row with the code. The codes are combined as bits in the verb masks below, so
// each verb needs a bit of its own.
constexpr VerbRow kVerbs[] = {
    {"ALTER", kVerbAlter},     {"ALT", kVerbAlter},     {"DEFINE", kVerbDefine}, {"DEF", kVerbDefine},
    {"DELETE", kVerbDelete},   {"START", kVerbStart},   {"STA", kVerbStart},     {"STOP", kVerbStop},
    {"CLEAR", kVerbClear},     {"RESET", kVerbReset},   {"RESOLVE", kVerbResolve},
    {"DISPLAY", kVerbDisplay}, {"DIS", kVerbDisplay},
};

// What the four queue types have in common. CLEAR is added for QLOCAL alone, and DISPLAY is absent
// because queues are displayed through QUEUE or Q.
constexpr uint32_t kQueueVerbs = kVerbAlter | kVerbDefine | kVerbDelete;
// Every verb of the table above except CLEAR.
constexpr uint32_t kChannelVerbs =
    kVerbAlter | kVerbDefine | kVerbDelete | kVerbStart | kVerbStop | kVerbReset | kVerbResolve | kVerbDisplay;

// Each row gives the word typed, the full keyword for messages, the object's bit, the verbs it
// accepts and the longest name. Short forms repeat the whole row, so a change to QLOCAL must be
// made to QL as well. QMGR has name length 0.
constexpr ObjectRow kObjects[] = {
    {"QALIAS", "QALIAS", kObjectQAlias, kQueueVerbs, kQueueNameLength},
    {"QA", "QALIAS", kObjectQAlias, kQueueVerbs, kQueueNameLength},
    {"QLOCAL", "QLOCAL", kObjectQLocal, kQueueVerbs | kVerbClear, kQueueNameLength},
    {"QL", "QLOCAL", kObjectQLocal, kQueueVerbs | kVerbClear, kQueueNameLength},
    {"QMODEL", "QMODEL", kObjectQModel, kQueueVerbs, kQueueNameLength},
    {"QM", "QMODEL", kObjectQModel, kQueueVerbs, kQueueNameLength},
    {"QREMOTE", "QREMOTE", kObjectQRemote, kQueueVerbs, kQueueNameLength},
    {"QR", "QREMOTE", kObjectQRemote, kQueueVerbs, kQueueNameLength},
    {"CHANNEL", "CHANNEL", kObjectChannel, kChannelVerbs, kChannelNameLength},
    {"CHL", "CHANNEL", kObjectChannel, kChannelVerbs, kChannelNameLength},
    {"QMGR", "QMGR", kObjectQMgr, kVerbAlter | kVerbDisplay, 0},
    {"QUEUE", "QUEUE", kObjectQueue, kVerbDisplay, kQueueNameLength},
    {"Q", "QUEUE", kObjectQueue, kVerbDisplay, kQueueNameLength},
};

// The lists end with a null keyword because an attribute row holds just a pointer to its list,
// without a count. In this list 0 means ENABLED, while in the next it means DISABLED: giving PUT
// or GET the other list would compile and reverse the setting.
constexpr ChoiceValue kEnabledDisabled[] = {{"ENABLED", 0}, {"DISABLED", 1}, {nullptr, 0}};
constexpr ChoiceValue kDisabledEnabled[] = {{"DISABLED", 0}, {"ENABLED", 1}, {nullptr, 0}};
constexpr ChoiceValue kNoYes[] = {{"NO", 0}, {"YES", 1}, {nullptr, 0}};
constexpr ChoiceValue kShareOptions[] = {{"EXCL", 4}, {"SHARED", 2}, {nullptr, 0}};
constexpr ChoiceValue kDeliverySequence[] = {{"PRIORITY", 0}, {"FIFO", 1}, {nullptr, 0}};
constexpr ChoiceValue kTriggerTypes[] = {{"NONE", 0}, {"FIRST", 1}, {"EVERY", 2}, {"DEPTH", 3}, {nullptr, 0}};
constexpr ChoiceValue kUsages[] = {{"NORMAL", 0}, {"XMITQ", 1}, {nullptr, 0}};
constexpr ChoiceValue kServiceIntervalEvents[] = {{"NONE", 0}, {"HIGH", 1}, {"OK", 2}, {nullptr, 0}};
constexpr ChoiceValue kDefinitionTypes[] = {{"TEMPDYN", 3}, {"PERMDYN", 2}, {nullptr, 0}};
// A list with a single choice keeps the keyword in the language while offering no other value for
// it; kTransports, kDisabledOnly, kNoOnly and kProcessOnly work the same way.
constexpr ChoiceValue kScopes[] = {{"QMGR", 1}, {nullptr, 0}};
// The same numbers stand for these channel types in kDisplayTypes, so the two lists have to agree.
constexpr ChoiceValue kChannelTypeValues[] = {{"SDR", 1}, {"SVR", 2}, {"RCVR", 3}, {"RQSTR", 4}, {nullptr, 0}};
constexpr ChoiceValue kTransports[] = {{"TCP", 2}, {nullptr, 0}};
// The chosen number reaches the channel library's stop call unchanged, as the stop mode.
constexpr ChoiceValue kStopModes[] = {{"QUIESCE", 0}, {"FORCE", 1}, {nullptr, 0}};
constexpr ChoiceValue kDisabledOnly[] = {{"DISABLED", 0}, {nullptr, 0}};
constexpr ChoiceValue kPutAuthorities[] = {{"DEF", 1}, {"CTX", 2}, {nullptr, 0}};
constexpr ChoiceValue kNoOnly[] = {{"NO", 0}, {nullptr, 0}};
constexpr ChoiceValue kProcessOnly[] = {{"PROCESS", 1}, {nullptr, 0}};
// BACKOUT is 0, so a zero action cannot mean that none was given; ChannelCommand therefore tests a
// separate flag for that.
constexpr ChoiceValue kActions[] = {{"COMMIT", 1}, {"BACKOUT", 0}, {nullptr, 0}};
constexpr ChoiceValue kSpeeds[] = {{"FAST", 2}, {"NORMAL", 1}, {nullptr, 0}};

// Short names for the verb masks in the attribute rows: kAD marks an attribute that both ALTER and
// DEFINE take, kD and kA one that belongs to a single verb.
constexpr uint32_t kAD = kVerbAlter | kVerbDefine;
constexpr uint32_t kD = kVerbDefine;
constexpr uint32_t kA = kVerbAlter;
// Local and model queues take the same attributes in most rows, so they share a mask; DEFTYPE, for
// one, is for model queues alone.
constexpr uint32_t kLM = kObjectQLocal | kObjectQModel;
constexpr uint32_t kQMgr = kObjectQMgr;
// Channel rows carry the channel bit, so that any channel command passes the
// object check, and the channel types that the keyword is for.
constexpr uint32_t kChannels = kObjectChannel | kChannelTypes;
// Narrower sets for keywords that only some channel types have. Object and channel-type bits share
// one mask, so a row can serve both worlds: XMITQ is marked for remote queues and also for sender
// and server channels.
constexpr uint32_t kSdrSvr = kObjectChannel | kChannelSender | kChannelServer;
constexpr uint32_t kSdrSvrRqstr = kSdrSvr | kChannelRequester;
constexpr uint32_t kRqstrRcvr = kObjectChannel | kChannelRequester | kChannelReceiver;
// Nine digits, which still fits a signed 32-bit integer.
constexpr int32_t kBig = 999999999;

using K = ValueKind;
// The two numbers after the kind depend on it. For an integer they are the lowest and highest
// value, as 0 and 9 for DEFPRTY; for a string the second is the greatest length, as 64 for DESCR;
// for a flag the first is the value that the keyword stands for. SHARE and NOSHARE thus share
// selector 23 with the values 1 and 0. A choice leaves both at 0 and points to its list instead.
constexpr AttributeRow kAttributes[] = {
    {"LIKE", kSelectorLike, K::kString, 1, 48, nullptr, kD, kQueueObjects | kChannels},
    {"FORCE", kSelectorForce, K::kFlag, 1, 0, nullptr, kA, kObjectQAlias | kObjectQLocal | kObjectQRemote | kQMgr},
    {"PURGE", kSelectorPurge, K::kFlag, 1, 0, nullptr, kVerbDelete, kObjectQLocal},
    {"NOREPLACE", kSelectorNoReplace, K::kFlag, 0, 0, nullptr, kD, kQueueObjects | kChannels},
    {"REPLACE", kSelectorReplace, K::kFlag, 1, 0, nullptr, kD, kQueueObjects | kChannels},
    {"DESCR", kSelectorDescr, K::kString, 0, 64, nullptr, kAD, kQueueObjects | kChannels | kQMgr},
    {"PUT", 10, K::kChoice, 0, 0, kEnabledDisabled, kAD, kQueueObjects},
    {"DEFPRTY", 6, K::kInteger, 0, 9, nullptr, kAD, kQueueObjects},
    {"DEFPSIST", 5, K::kChoice, 0, 0, kNoYes, kAD, kQueueObjects},
    {"PROCESS", 2012, K::kString, 0, 48, nullptr, kAD, kLM},
    {"NOTRIGGER", 24, K::kFlag, 0, 0, nullptr, kAD, kLM},
    {"GET", 9, K::kChoice, 0, 0, kEnabledDisabled, kAD, kObjectQAlias | kLM},
    {"NOSHARE", 23, K::kFlag, 0, 0, nullptr, kAD, kLM},
    {"SHARE", 23, K::kFlag, 1, 0, nullptr, kAD, kLM},
    {"DEFSOPT", 4, K::kChoice, 0, 0, kShareOptions, kAD, kLM},
    {"MSGDLVSQ", 16, K::kChoice, 0, 0, kDeliverySequence, kAD, kLM},
    {"NOHARDENBO", 8, K::kFlag, 0, 0, nullptr, kAD, kLM},
    {"HARDENBO", 8, K::kFlag, 1, 0, nullptr, kAD, kLM},
    {"TRIGTYPE", 28, K::kChoice, 0, 0, kTriggerTypes, kAD, kLM},
    {"TRIGDPTH", 29, K::kInteger, 1, kBig, nullptr, kAD, kLM},
    {"TRIGMPRI", 26, K::kInteger, 0, 9, nullptr, kAD, kLM},
    {"TRIGDATA", 2023, K::kString, 0, 64, nullptr, kAD, kLM},
    {"INITQ", 2008, K::kString, 0, 48, nullptr, kAD, kLM},
    {"RETINTVL", 21, K::kInteger, 0, kBig, nullptr, kAD, kLM},
    {"MAXDEPTH", 15, K::kInteger, 0, 640000, nullptr, kAD, kLM},
    {"MAXMSGL", 13, K::kInteger, 0, 4194304, nullptr, kAD, kLM | kChannels | kQMgr},
    {"BOTHRESH", 22, K::kInteger, 0, kBig, nullptr, kAD, kLM},
    {"BOQNAME", 2019, K::kString, 0, 48, nullptr, kAD, kLM},
    {"USAGE", 12, K::kChoice, 0, 0, kUsages, kAD, kLM},
    {"QDEPTHHI", 40, K::kInteger, 0, 100, nullptr, kAD, kLM},
    {"QDEPTHLO", 41, K::kInteger, 0, 100, nullptr, kAD, kLM},
    {"QDPHIEV", 43, K::kChoice, 0, 0, kDisabledEnabled, kAD, kLM},
    {"QDPLOEV", 44, K::kChoice, 0, 0, kDisabledEnabled, kAD, kLM},
    {"QDPMAXEV", 42, K::kChoice, 0, 0, kDisabledEnabled, kAD, kLM},
    {"QSVCIEV", 46, K::kChoice, 0, 0, kServiceIntervalEvents, kAD, kLM},
    {"QSVCINT", 54, K::kInteger, 0, kBig, nullptr, kAD, kLM},
    {"DEFTYPE", 7, K::kChoice, 0, 0, kDefinitionTypes, kAD, kObjectQModel},
    {"TARGQ", 2002, K::kString, 0, 48, nullptr, kAD, kObjectQAlias},
    {"RNAME", 2018, K::kString, 0, 48, nullptr, kAD, kObjectQRemote},
    {"RQMNAME", 2017, K::kString, 0, 48, nullptr, kAD, kObjectQRemote},
    {"XMITQ", kSelectorXmitQ, K::kString, 0, 48, nullptr, kAD, kObjectQRemote | kSdrSvr},
    {"SCOPE", 45, K::kChoice, 0, 0, kScopes, kAD, kObjectQAlias | kObjectQLocal | kObjectQRemote},
    {"CHLTYPE", kSelectorChannelType, K::kChoice, 0, 0, kChannelTypeValues, kAD, kObjectChannel},
    {"TRPTYPE", 1501, K::kChoice, 0, 0, kTransports, kAD, kChannels},
    {"CONNAME", kSelectorConnectionName, K::kString, 0, 264, nullptr, kAD, kSdrSvrRqstr},
    // The command server's check of the same field takes 1 to 9999: a batch
    // of no messages would never end.
    {"BATCHSZ", 1502, K::kInteger, 1, 9999, nullptr, kAD, kChannels},
    {"SEQWRAP", 1509, K::kInteger, 100, kBig, nullptr, kAD, kChannels},
    {"MODE", kSelectorStopMode, K::kChoice, 0, 0, kStopModes, kVerbStop, kObjectChannel},
    {"SEQNUM", kSelectorSequenceNumber, K::kInteger, 1, kBig, nullptr, kVerbReset, kObjectChannel},
    {"DEADQ", kSelectorDeadQ, K::kString, 0, 48, nullptr, kA, kQMgr},
    {"DEFXMITQ", 2025, K::kString, 0, 48, nullptr, kA, kQMgr},
    {"MAXHANDS", 11, K::kInteger, 0, kBig, nullptr, kA, kQMgr},
    {"MAXUMSGS", 33, K::kInteger, 1, 10000, nullptr, kA, kQMgr},
    {"TRIGINT", 25, K::kInteger, 0, kBig, nullptr, kA, kQMgr},
    {"AUTHOREV", 47, K::kChoice, 0, 0, kDisabledOnly, kA, kQMgr},
    {"INHIBTEV", 48, K::kChoice, 0, 0, kDisabledEnabled, kA, kQMgr},
    {"LOCALEV", 49, K::kChoice, 0, 0, kDisabledEnabled, kA, kQMgr},
    {"REMOTEEV", 50, K::kChoice, 0, 0, kDisabledEnabled, kA, kQMgr},
    {"PERFMEV", 53, K::kChoice, 0, 0, kDisabledEnabled, kA, kQMgr},
    {"STRSTPEV", 52, K::kChoice, 0, 0, kDisabledEnabled, kA, kQMgr},
    {"CCSID", 2, K::kInteger, 0, 65536, nullptr, kA, kQMgr},
    {"DISCINT", 1503, K::kInteger, 0, 999999, nullptr, kAD, kSdrSvr},
    {"SHORTRTY", 1505, K::kInteger, 0, kBig, nullptr, kAD, kSdrSvr},
    {"SHORTTMR", 1504, K::kInteger, 0, kBig, nullptr, kAD, kSdrSvr},
    {"LONGRTY", 1507, K::kInteger, 0, kBig, nullptr, kAD, kSdrSvr},
    {"LONGTMR", 1506, K::kInteger, 0, kBig, nullptr, kAD, kSdrSvr},
    {"MCAUSER", 3527, K::kString, 0, 12, nullptr, kAD, kChannels},
    {"MSGDATA", 3514, K::kString, 0, 32, nullptr, kAD, kChannels},
    {"RCVDATA", 3516, K::kString, 0, 32, nullptr, kAD, kChannels},
    {"SCYDATA", 3513, K::kString, 0, 32, nullptr, kAD, kChannels},
    {"SENDDATA", 3515, K::kString, 0, 32, nullptr, kAD, kChannels},
    {"MSGEXIT", 3509, K::kString, 0, 128, nullptr, kAD, kChannels},
    {"RCVEXIT", 3511, K::kString, 0, 128, nullptr, kAD, kChannels},
    {"SCYEXIT", 3508, K::kString, 0, 128, nullptr, kAD, kChannels},
    {"SENDEXIT", 3510, K::kString, 0, 128, nullptr, kAD, kChannels},
    {"PUTAUT", 1508, K::kChoice, 0, 0, kPutAuthorities, kAD, kRqstrRcvr},
    {"MODENAME", 3503, K::kString, 0, 8, nullptr, kAD, kSdrSvrRqstr},
    {"PASSWORD", kSelectorPassword, K::kString, 0, 12, nullptr, kAD, kSdrSvrRqstr},
    {"TPNAME", 3504, K::kString, 0, 64, nullptr, kAD, kSdrSvrRqstr},
    {"USERID", 3517, K::kString, 0, 12, nullptr, kAD, kSdrSvrRqstr},
    {"CONVERT", 1515, K::kChoice, 0, 0, kNoOnly, kAD, kSdrSvr},
    {"MCANAME", kSelectorMcaName, K::kString, 0, 20, nullptr, kAD, kChannels},
    {"MCATYPE", 1517, K::kChoice, 0, 0, kProcessOnly, kAD, kSdrSvrRqstr},
    {"ACTION", kSelectorAction, K::kChoice, 0, 0, kActions, kVerbResolve, kObjectChannel},
    {"NPMSPEED", 1562, K::kChoice, 0, 0, kSpeeds, kAD, kChannels},
};

constexpr uint32_t kDQ = kObjectQueue;
constexpr uint32_t kDC = kObjectChannel;
constexpr uint32_t kDM = kObjectQMgr;
// For what queues, channels and the queue manager can all show: DESCR, MAXMSGL and ALL.
constexpr uint32_t kDAll = kDQ | kDC | kDM;

// Kept apart from kAttributes because a DISPLAY also names values that cannot be set, such as
// CURDEPTH or CRDATE, and needs no limits or verbs. Where a keyword is in both tables its selector
// has to be the same, as 15 for MAXDEPTH. An on/off attribute has one row here: SHARE, but no
// NOSHARE.
constexpr DisplayRow kDisplayAttributes[] = {
    {"DESCR", 2013, kDAll},     {"PUT", 10, kDQ},           {"RNAME", 2018, kDQ},       {"BOQNAME", 2019, kDQ},
    {"CRDATE", 2004, kDQ},      {"CRTIME", 2005, kDQ},      {"PROCESS", 2012, kDQ},     {"INITQ", 2008, kDQ},
    {"TRIGDATA", 2023, kDQ},    {"RQMNAME", 2017, kDQ},     {"TARGQ", 2002, kDQ},       {"XMITQ", 2024, kDQ | kDC},
    {"QTYPE", 20, kDQ},         {"PUT", 10, kDQ},           {"GET", 9, kDQ},            {"DEFPRTY", 6, kDQ},
    {"DEFPSIST", 5, kDQ},       {"MAXDEPTH", 15, kDQ},      {"BOTHRESH", 22, kDQ},      {"SHARE", 23, kDQ},
    {"DEFSOPT", 4, kDQ},        {"HARDENBO", 8, kDQ},       {"MSGDLVSQ", 16, kDQ},      {"RETINTVL", 21, kDQ},
    {"DEFTYPE", 7, kDQ},        {"USAGE", 12, kDQ},         {"CURDEPTH", 3, kDQ},       {"IPPROCS", 17, kDQ},
    {"OPPROCS", 18, kDQ},       {"TRIGGER", 24, kDQ},       {"TRIGTYPE", 28, kDQ},      {"TRIGMPRI", 26, kDQ},
    {"TRIGDPTH", 29, kDQ},      {"SCOPE", 45, kDQ},         {"QDEPTHHI", 40, kDQ},      {"QDEPTHLO", 41, kDQ},
    {"QDPMAXEV", 42, kDQ},      {"QDPHIEV", 43, kDQ},       {"QDPLOEV", 44, kDQ},       {"QSVCIEV", 46, kDQ},
    {"QSVCINT", 54, kDQ},       {"MAXMSGL", 13, kDAll},     {"TYPE", kDisplaySelectorType, kDQ | kDC},
    {"ALL", kDisplaySelectorAll, kDAll},
    {"AUTHOREV", 47, kDM},      {"CCSID", 2, kDM},          {"CMDLEVEL", 31, kDM},      {"COMMANDQ", 2003, kDM},
    {"DEADQ", 2006, kDM},       {"DEFXMITQ", 2025, kDM},    {"INHIBTEV", 48, kDM},      {"LOCALEV", 49, kDM},
    {"MAXHANDS", 11, kDM},      {"MAXPRTY", 14, kDM},       {"MAXUMSGS", 33, kDM},      {"PERFMEV", 53, kDM},
    {"PLATFORM", 32, kDM},      {"QMNAME", 2015, kDM},      {"REMOTEEV", 50, kDM},      {"STRSTPEV", 52, kDM},
    {"SYNCPT", 30, kDM},        {"TRIGINT", 25, kDM},
    {"CHLTYPE", 1511, kDC},     {"TRPTYPE", 1501, kDC},     {"BATCHSZ", 1502, kDC},     {"CONNAME", 3506, kDC},
    {"CONVERT", 1515, kDC},     {"DISCINT", 1503, kDC},     {"LONGRTY", 1507, kDC},     {"LONGTMR", 1506, kDC},
    {"MCANAME", 3507, kDC},     {"MCATYPE", 1517, kDC},     {"MCAUSER", 3527, kDC},     {"MODENAME", 3503, kDC},
    {"MSGDATA", 3514, kDC},     {"MSGEXIT", 3509, kDC},     {"PASSWORD", 3518, kDC},    {"PUTAUT", 1508, kDC},
    {"RCVDATA", 3516, kDC},     {"RCVEXIT", 3511, kDC},     {"SCYDATA", 3513, kDC},     {"SCYEXIT", 3508, kDC},
    {"SENDDATA", 3515, kDC},    {"SENDEXIT", 3510, kDC},    {"SEQWRAP", 1509, kDC},     {"SHORTRTY", 1505, kDC},
    {"SHORTTMR", 1504, kDC},    {"TPNAME", 3504, kDC},      {"USERID", 3517, kDC},      {"NPMSPEED", 1562, kDC},
};

// One number space for queue and channel types: queue types lie above 0xFFFF, channel types are 1
// to 4 and ALL is 1001, so no value of one group is mistaken for the other. There is no null end
// row, because DisplayTypeValue compares each keyword and a null one cannot be compared.
constexpr ChoiceValue kDisplayTypes[] = {
    {"QLOCAL", 0x10001}, {"QL", 0x10001}, {"QREMOTE", 0x20001}, {"QR", 0x20001}, {"QMODEL", 0x80001},
    {"QM", 0x80001},     {"QALIAS", 0x40001}, {"QA", 0x40001}, {"SDR", 1},     {"SVR", 2},
    {"RCVR", 3},         {"RQSTR", 4},        {"ALL", 1001},
};

struct MessageRow {
  int number;
  const char* text;
};

// The conversions only mark places, since FormatMessage puts in strings whatever the letter says.
// Their number and order must match the inserts given with the message: 3503 needs verb, object,
// name and reason. The number is repeated inside each text, so both have to be changed together.
constexpr MessageRow kMessages[] = {
    {3500, "ZYK3500: %s %s %s was successful."},
    {3501, "ZYK3501: '%c' - string expected."},
    {3502, "ZYK3502: %ld - value out of range."},
    {3503, "ZYK3503: %s %s %s failed.  Return code = %ld"},
    {3504, "ZYK3504: '%s' - attribute keyword expected."},
    {3505, "ZYK3505: '%s' - left parenthesis expected."},
    {3506, "ZYK3506: '%s' - number expected."},
    {3507, "ZYK3507: '%s' - right parenthesis expected."},
    {3508, "ZYK3508: '%s' - string expected."},
    {3509, "ZYK3509: '%s' not valid for this command."},
    {3510, "ZYK3510: ACTION keyword required ."},
    {3511, "ZYK3511: CHLTYPE must be specified immediately after the channel name."},
    {3512, "ZYK3512: CONNAME keyword required."},
    {3513, "ZYK3513: Channel already exists - specify REPLACE."},
    {3514, "ZYK3514: Channel not found."},
    {3515, "ZYK3515: LIKE channel not found."},
    {3516, "ZYK3516: Primary keyword '%s' not valid."},
    {3517, "ZYK3517: Problem opening channel definition file."},
    {3518, "ZYK3518: Problem reading channel definition file."},
    {3519, "ZYK3519: Secondary keyword '%s' not valid."},
    {3521, "ZYK3521: Unable to read continuation line."},
    {3522, "ZYK3522: Unexpected comma."},
    {3523, "ZYK3523: Unexpected left parenthesis."},
    {3524, "ZYK3524: Unexpected number %ld."},
    {3525, "ZYK3525: Unexpected right parenthesis."},
    {3526, "ZYK3526: Value type %d not supported."},
    {3527, "ZYK3527: Keyword '%s' not valid for this channel type"},
    {3528, "ZYK3528: Wrong CHLTYPE for LIKE channel."},
    {3529, "ZYK3529: Wrong CHLTYPE for given definition."},
    {3530, "ZYK3530: XMITQ keyword required."},
    {3531, "ZYK3531: Character attribute buffer exceeded"},
    {3533, "ZYK3533: Character '%c' not valid."},
    {3534, "ZYK3534: Keyword '%s' not valid."},
    {3535, "ZYK3535: LIKE channel name too long."},
    {3536, "ZYK3536: Terminator to number '%s' not valid."},
    {3537, "ZYK3537: Keyword beginning '%s' too long."},
    {3538, "ZYK3538: Name type is not a string."},
    {3539, "ZYK3539: Number beginning '%s' too long."},
    {3540, "ZYK3540: Keyword DEADQ (%s) must be blank."},
    {3541, "ZYK3541: String '%s' ended unexpectedly."},
    {3542, "ZYK3542: String beginning '%s' too long"},
    {3543, "ZYK3543: Too many attributes, ignoring this one"},
    {3544, "ZYK3544: Keyword MCANAME (%s) must be blank."},
    {3545, "ZYK3545: Internal error number = %lx."},
    {3546, "ZYK3546: Secondary keyword not specified."},
    {3547, "ZYK3547: String length '%s' is not valid."},
    {3548, "ZYK3548: Line too long - YKSC command file error."},
    {3551, "ZYK3551: '%s' - contains characters not valid for Yarkon objects."},
    {3552, "ZYK3552: Internal error in the DISPLAY command. Return code = %ld."},
    {3553, "ZYK3553: Insufficient memory for the DISPLAY Command."},
    {3554, "ZYK3554: The TYPE value specified is not supported for this DISPLAY command"},
    {3555, "ZYK3555: Yarkon object '%s' not found."},
    {3556, "ZYK3556: The queue manager is not available. Return code = %ld."},
    {8408, "ZYK8408: Display Queue Manager details."},
    {8409, "ZYK8409: Display Queue details."},
    {8414, "ZYK8414: Display Channel details."},
};

}  // namespace

// The match is exact and case-sensitive, so the word must come in upper case and in a listed
// spelling: DEF is found, while DEL and DEFI give null. The row returned is static and stays
// valid.
const VerbRow* FindVerb(std::string_view keyword) {
  for (const VerbRow& row : kVerbs) {
    if (keyword == row.keyword) return &row;
  }
  return nullptr;
}

// Expects a single verb code; a mask of several verbs matches no row and gives the empty text,
// never null. kVerbDefine gives DEFINE and not DEF.
const char* VerbName(uint32_t verb) {
  for (const VerbRow& row : kVerbs) {
    if (row.verb == verb) return row.keyword;  // the full keyword comes first
  }
  return "";
}

// Whole words are compared, so Q finds its own row and not QALIAS. Null means an unknown object;
// whether the row allows the verb in hand is for the caller to check.
const ObjectRow* FindObject(std::string_view keyword) {
  for (const ObjectRow& row : kObjects) {
    if (keyword == row.keyword) return &row;
  }
  return nullptr;
}

// Finds a keyword whether or not it suits the command: PURGE yields its row during a DEFINE too.
// The caller has to test the row's verb and object masks before using it.
const AttributeRow* FindAttribute(std::string_view keyword) {
  for (const AttributeRow& row : kAttributes) {
    if (keyword == row.keyword) return &row;
  }
  return nullptr;
}

// Searches the DISPLAY table only, so CURDEPTH is found here while FindAttribute gives null for
// it. The object mask of the row is again left to the caller.
const DisplayRow* FindDisplayAttribute(std::string_view keyword) {
  for (const DisplayRow& row : kDisplayAttributes) {
    if (keyword == row.keyword) return &row;
  }
  return nullptr;
}

// Gives -1 for an unknown word, which cannot be confused with a type because no row has a negative
// value. QL and QLOCAL give the same number.
int32_t DisplayTypeValue(std::string_view keyword) {
  for (const ChoiceValue& row : kDisplayTypes) {
    if (keyword == row.keyword) return row.value;
  }
  return -1;
}

// Tells the string attributes that hold an object's name from free text such as DESCR or CONNAME.
// The attribute table does not mark the difference, so a new attribute that holds a name must be
// added here as well.
bool IsNameValued(int32_t selector) {
  switch (selector) {
    case 2002:  // TARGQ
    case kSelectorDeadQ:
    case 2008:  // INITQ
    case 2012:  // PROCESS
    case 2017:  // RQMNAME
    case 2018:  // RNAME
    case 2019:  // BOQNAME
    case kSelectorXmitQ:
    case 2025:  // DEFXMITQ
    case kSelectorLike:
      return true;
    default:
      return false;
  }
}

// The result has exactly `width` bytes: with width 4, AB gains two blanks and ABCDE becomes ABCD.
// The cut counts bytes, so it can split a character of several bytes.
std::string BlankPadded(std::string_view value, size_t width) {
  std::string out(value.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// An unknown number gives the empty text instead of null, so the result can go straight into
// FormatMessage.
const char* MessageText(int number) {
  for (const MessageRow& row : kMessages) {
    if (row.number == number) return row.text;
  }
  return "";
}

// The whole UTF-8 character at `at`, as a view into `text` that is valid only as long as the text
// is. Malformed or cut-off input gives one byte, and only a position past the end gives an empty
// view, so a loop that advances by the result's size always moves on.
std::string_view CharacterAt(std::string_view text, size_t at) {
  if (at >= text.size()) return {};
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte tells the length: 0xC3 begins two bytes, 0xE2 three, 0xF0 four. ASCII, stray
  // continuation bytes, 0xC0 and 0xC1, which could only begin overlong forms, and bytes from 0xF5
  // up, which lie beyond Unicode, count as one.
  const size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  // Rules out a character cut off by the end of the text, which also keeps the loop below within
  // bounds.
  if (length == 1 || at + length > text.size()) return text.substr(at, 1);
  for (size_t i = 1; i < length; ++i) {
    // A continuation byte has the top bits 10. For the bytes C3 41 the test fails at 41, so C3 is
    // returned alone and 41 is left to be read as a character of its own.
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return text.substr(at, 1);
  }
  return text.substr(at, length);
}

// The limit and the result are byte counts: callers cut a string or size a copy with the result.
size_t CharacterBoundary(std::string_view text, size_t limit) { return common::Utf8Boundary(text, limit); }

// Puts the inserts into the format in order, as text. For 3502 with the insert 70000 this gives
// "ZYK3502: 70000 - value out of range." A missing insert leaves its place empty and surplus ones
// are ignored, so a format from a language library that disagrees with the inserts cannot make
// this read arguments that are not there, as printf would. Inserts are not scanned again, so a
// percent sign in one stays as it is.
std::string FormatMessage(std::string_view format, const std::vector<std::string>& inserts) {
  std::string out;
  // Room for typical inserts; longer ones just make the string grow.
  out.reserve(format.size() + 32);
  auto next = inserts.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // A percent sign that ends the format has no letter after it and is copied like any other
    // character.
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      size_t length = 0;
      // Near the end of the format compare sees fewer than three characters, which simply do not
      // match.
      if (format.compare(i, 3, "%ld") == 0 || format.compare(i, 3, "%lx") == 0) {
        length = 3;
      } else if (format[i + 1] == 's' || format[i + 1] == 'c' || format[i + 1] == 'd') {
        length = 2;
      }
      if (length != 0) {
        if (next != inserts.end()) out.append(*next++);
        // The loop's own increment adds the last step: for %ld it moves 2 here and 1 there.
        i += length - 1;
        continue;
      }
    }
    // Also takes the percent sign of an unknown conversion, so %5d appears as written and uses up
    // no insert.
    out.push_back(format[i]);
  }
  return out;
}

// For a text needed at once, as the file loop does with 3548. An unknown number gives an empty
// string, not an error.
std::string Message(int number, std::initializer_list<std::string_view> inserts) {
  return ScriptMessage::Of(number, inserts).Text();
}

ScriptMessage ScriptMessage::Of(int number, std::initializer_list<std::string_view> inserts) {
  ScriptMessage message;
  message.number = number;
  // The inserts are copied into strings the message owns, because a view may point into a
  // temporary, such as the number text that Failure builds, which is gone once the statement ends.
  for (const std::string_view insert : inserts) message.inserts.emplace_back(insert);
  return message;
}

// Always uses this file's English table. RunScriptCommand does not call it, but formats the same
// inserts with the language library's text.
std::string ScriptMessage::Text() const {
  // Number 0 stands for no message, as after an empty command; the file loop then logs a single
  // blank.
  if (number == 0) return {};
  return FormatMessage(MessageText(number), inserts);
}

// The width of a text value by its selector: 12 for CRDATE, 8 for CRTIME, 64 for DESCR and
// TRIGDATA. Anything else counts as an object name of 48, so a new text attribute of another width
// needs a case here.
size_t DisplayTextWidth(int32_t selector) {
  switch (selector) {
    case 2004: return 12;
    case 2005: return 8;
    case 2013:
    case 2014:
    case 2023: return 64;
    default: return 48;
  }
}

}  // namespace yk::script
