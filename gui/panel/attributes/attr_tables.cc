/*
 * Holds the attribute dialog's rows, number ranges and fixed choices as compile-time constants and
 * hands them out through small lookups that return spans or pointers into them. A caller takes the
 * rows of a component type from DescriptorsOfType; the kind of a row then says how its subkind is
 * read: as a text class for TextLimit, a range id for FindRange or a list id for FixedList. The
 * rows of the types share one array, so the section sizes after it must follow a change in the
 * array. The tables are constant, and what the lookups return stays valid while the program runs.
 */
#include "gui/panel/attributes/attr_tables.h"

#include <array>
#include <iterator>

namespace yk::panel {

namespace {

// The sections lie in the order connection, queue manager, channel group, queue, channel, which is
// not the order of the type numbers. The second row of each section has subkind 18, and the dialog
// copies edits of its row at index 1 into the description field, so that place matters. The mask
// bits 1, 2, 4 and 8 serve queues and channels alike and mean something only together with the
// section: local, model and alias give 1 + 2 + 8 = 11, which among the channels would be sender,
// server and requester.
constexpr AttributeDescriptor kDescriptors[] = {
    // Connection.
    {212, 214, kKindText, 17, 1, 0, 0},
    {216, 218, kKindText, 18, 1, 1, 0},
    {219, 220, kKindList, 128, 1, 1, 0},
    {221, 222, kKindList, 129, 1, 1, 0},
    {548, 549, kKindList, 131, 1, 1, 0},
    {550, 551, kKindList, 131, 1, 1, 0},
    {552, 553, kKindSpecial, 257, 1, 1, 0},
    // Queue manager.
    {244, 246, kKindText, 17, 1, 0, 0},
    {248, 250, kKindText, 18, 1, 1, 0},
    {252, 254, kKindText, 16, 1, 0, 0},
    {256, 258, kKindText, 16, 1, 0, 0},
    {259, 260, kKindText, 16, 0, 0, 0},
    {261, 262, kKindText, 16, 0, 0, 0},
    {263, 264, kKindText, 16, 1, 0, 0},
    {265, 266, kKindText, 16, 1, 0, 0},
    {267, 268, kKindText, 17, 1, 1, 0},
    {269, 270, kKindText, 16, 1, 1, 0},
    {271, 272, kKindRange, 512, 1, 1, 0},
    {273, 274, kKindRange, 513, 1, 1, 0},
    {275, 276, kKindText, 16, 1, 0, 0},
    {277, 278, kKindText, 16, 1, 0, 0},
    {279, 280, kKindText, 16, 0, 0, 0},
    {281, 282, kKindList, 142, 1, 1, 0},
    {283, 284, kKindList, 142, 1, 1, 0},
    {285, 286, kKindList, 142, 1, 1, 0},
    {287, 288, kKindList, 142, 1, 1, 0},
    {289, 290, kKindList, 142, 1, 1, 0},
    // Channel group.
    {229, 230, kKindText, 17, 1, 0, 0},
    {231, 232, kKindText, 18, 1, 1, 0},
    {233, 234, kKindList, 131, 1, 1, 0},
    {236, 238, kKindSpecial, 256, 1, 1, 0},
    // Queue (mask: local, model, remote, alias).
    {291, 292, kKindText, 17, 1, 0, kMaskLocal | kMaskModel | kMaskRemote | kMaskAlias},
    {293, 294, kKindText, 18, 1, 1, kMaskLocal | kMaskModel | kMaskRemote | kMaskAlias},
    {295, 296, kKindText, 16, 1, 0, kMaskLocal | kMaskModel | kMaskRemote | kMaskAlias},
    {297, 298, kKindList, 132, 1, 1, kMaskLocal | kMaskModel | kMaskAlias},
    {300, 302, kKindList, 133, 1, 1, kMaskLocal | kMaskModel | kMaskRemote | kMaskAlias},
    {303, 304, kKindRange, 514, 1, 1, kMaskLocal | kMaskModel | kMaskRemote | kMaskAlias},
    {305, 306, kKindList, 134, 1, 1, kMaskLocal | kMaskModel | kMaskRemote | kMaskAlias},
    {307, 308, kKindText, 16, 0, 0, kMaskLocal | kMaskRemote | kMaskAlias},
    {309, 310, kKindText, 16, 0, 0, kMaskLocal | kMaskModel},
    {311, 312, kKindRange, 515, 1, 1, kMaskLocal | kMaskModel},
    {313, 314, kKindRange, 516, 1, 1, kMaskLocal | kMaskModel},
    {315, 316, kKindRange, 517, 1, 1, kMaskLocal | kMaskModel},
    {317, 318, kKindText, 17, 1, 1, kMaskLocal | kMaskModel},
    {319, 320, kKindList, 135, 1, 1, kMaskLocal | kMaskModel},
    {321, 322, kKindList, 136, 1, 1, kMaskLocal | kMaskModel},
    {323, 324, kKindList, 137, 1, 1, kMaskLocal | kMaskModel},
    {325, 326, kKindList, 138, 1, 1, kMaskLocal | kMaskModel},
    {327, 328, kKindRange, 518, 1, 1, kMaskLocal | kMaskModel},
    {329, 330, kKindList, 139, 1, 1, kMaskLocal | kMaskModel},
    {331, 332, kKindList, 140, 1, 1, kMaskLocal | kMaskModel},
    {333, 334, kKindText, 16, 1, 0, kMaskLocal | kMaskModel},
    {335, 336, kKindText, 16, 1, 0, kMaskLocal | kMaskModel},
    {337, 338, kKindText, 16, 1, 0, kMaskLocal | kMaskModel},
    {339, 340, kKindText, 16, 1, 0, kMaskLocal | kMaskModel},
    {341, 342, kKindText, 16, 1, 0, kMaskLocal | kMaskModel},
    {343, 344, kKindText, 16, 0, 0, kMaskLocal | kMaskModel},
    {345, 346, kKindText, 16, 0, 0, kMaskLocal | kMaskModel},
    {347, 348, kKindText, 16, 0, 0, kMaskLocal | kMaskModel},
    {349, 350, kKindText, 16, 0, 0, kMaskLocal | kMaskModel},
    {351, 352, kKindText, 16, 0, 0, kMaskLocal | kMaskModel},
    {353, 354, kKindText, 16, 0, 0, kMaskLocal | kMaskModel},
    {355, 356, kKindRange, 525, 1, 1, kMaskLocal | kMaskModel},
    {357, 358, kKindRange, 526, 1, 1, kMaskLocal | kMaskModel},
    {359, 360, kKindList, 142, 1, 1, kMaskLocal | kMaskModel},
    {361, 362, kKindList, 142, 1, 1, kMaskLocal | kMaskModel},
    {363, 364, kKindList, 142, 1, 1, kMaskLocal | kMaskModel},
    {365, 366, kKindRange, 530, 1, 1, kMaskLocal | kMaskModel},
    {367, 368, kKindList, 531, 1, 1, kMaskLocal | kMaskModel},
    {369, 370, kKindText, 17, 1, 1, kMaskRemote},
    {371, 372, kKindText, 17, 1, 1, kMaskRemote},
    {373, 374, kKindText, 17, 1, 1, kMaskRemote},
    {375, 376, kKindText, 17, 1, 1, kMaskAlias},
    // Channel (mask: sender, server, receiver, requester); the last row is all zero.
    {379, 380, kKindText, 29, 1, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {381, 382, kKindText, 18, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {383, 384, kKindText, 16, 1, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {385, 386, kKindText, 28, 1, 1, kMaskSender | kMaskServer | kMaskRequester},
    {387, 388, kKindText, 16, 1, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {389, 390, kKindText, 17, 1, 1, kMaskSender | kMaskServer},
    {391, 392, kKindRange, 519, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {393, 394, kKindRange, 520, 1, 1, kMaskSender | kMaskServer},
    {395, 396, kKindRange, 521, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {398, 400, kKindText, 22, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {403, 404, kKindText, 24, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {405, 406, kKindText, 27, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {407, 408, kKindText, 17, 1, 1, 0},
    {409, 410, kKindList, 141, 1, 1, kMaskReceiver | kMaskRequester},
    {411, 412, kKindText, 24, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {413, 414, kKindText, 27, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {415, 416, kKindText, 24, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {417, 418, kKindText, 27, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {419, 420, kKindText, 24, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {421, 422, kKindText, 27, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {423, 424, kKindRange, 522, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {425, 426, kKindRange, 523, 1, 1, kMaskSender | kMaskServer},
    {427, 428, kKindRange, 524, 1, 1, kMaskSender | kMaskServer},
    {429, 430, kKindRange, 532, 1, 1, kMaskSender | kMaskServer},
    {431, 432, kKindRange, 533, 1, 1, kMaskSender | kMaskServer},
    {433, 434, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskRequester},
    {435, 436, kKindText, 20, 0, 0, kMaskSender | kMaskServer | kMaskRequester},
    {437, 438, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskRequester},
    {439, 440, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskRequester},
    {441, 442, kKindText, 16, 0, 0, kMaskSender | kMaskServer},
    {443, 444, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {445, 446, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskRequester},
    {447, 448, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {449, 450, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {451, 452, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {453, 454, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {455, 456, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {457, 458, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {459, 460, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {461, 462, kKindList, 143, 1, 1, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {463, 464, kKindText, 16, 0, 0, kMaskSender | kMaskServer | kMaskReceiver | kMaskRequester},
    {0, 0, 0, 0, 0, 0, 0},
};

// The section sizes are also the offsets: queue rows start at 7 + 20 + 4 = 31, channel rows at 31
// + 42 = 73, and the array ends at 115. A row added to a section needs its count raised here.
constexpr size_t kConnectionRows = 7;
constexpr size_t kQueueManagerRows = 20;
constexpr size_t kChannelGroupRows = 4;
constexpr size_t kQueueRows = 42;
// The count takes in the closing all-zero row, so code that walks the channel rows meets a row
// with label 0 and has to pass over it.
constexpr size_t kChannelRows = 42;
// This compares the sum only. A row moved from one section to another leaves the sum at 115, so
// both counts must then be changed by hand.
static_assert(std::size(kDescriptors) ==
              kConnectionRows + kQueueManagerRows + kChannelGroupRows + kQueueRows + kChannelRows);

// The steps of the increments 1 to 14 that the up-down control reports
// while an arrow is held.
constexpr int32_t kSteps[15] = {0,     1,      5,      51,      111,     511,      1111,    5111,
                                11111, 51111, 111111, 511111, 1111111, 5111111, 11111111};

// A range whose n accelerators are {0 s, 1}, {2 s, 2}, ... {2(n-1) s, n}.
constexpr AttributeRange MakeRange(int32_t count, int32_t minimum, int32_t maximum) {
  // The braces zero the whole struct, so accelerators past the count stay {0, 0}.
  AttributeRange range{};
  range.accelerator_count = count;
  // A count of 3 gives {0, 1}, {2, 2}, {4, 3}. The increments serve as indexes into steps, which
  // end at 14, so a count above 14 would yield an increment that has no step.
  for (int32_t i = 0; i < count; ++i) range.accelerators[i] = {static_cast<uint32_t>(2 * i), i + 1};
  // The step table is copied whole whatever the count; the accelerators alone decide how far into
  // it a held arrow gets.
  for (int32_t i = 0; i < 15; ++i) range.steps[i] = kSteps[i];
  range.minimum = minimum;
  range.maximum = maximum;
  return range;
}

// The depth limits in percent step by 1, then by 5 after two seconds.
constexpr AttributeRange MakePercentRange() {
  AttributeRange range = MakeRange(3, 0, 100);
  // MakeRange left {4, 3} here. Increment 3 would move the number by 51, more than half of 0 to
  // 100; with 2 the step stays 5 from the fourth second on.
  range.accelerators[2] = {4, 2};
  return range;
}

// The last of the 14 accelerators sets in after 26 seconds with a step of 11111111, so even this
// wide range can be crossed with a held arrow.
constexpr AttributeRange kCounts = MakeRange(14, 0, 999999999);
// The count is chosen to fit the width of the range: the seventh accelerator starts at 12 seconds
// and moves by 5111, about half of the 10000.
constexpr AttributeRange kUncommitted = MakeRange(7, 1, 10000);
// A single accelerator keeps the step at 1 however long the arrow is held.
constexpr AttributeRange kPriority = MakeRange(1, 0, 9);
// The tenth accelerator starts at 18 seconds and moves by 111111, so the largest step still fits
// several times into 640000.
constexpr AttributeRange kDepth = MakeRange(10, 0, 640000);
constexpr AttributeRange kLength = MakeRange(12, 0, 4194304);
constexpr AttributeRange kBatch = MakeRange(7, 0, 9999);
// The minimum lies above what one or two digits can express. A typed "1" is outside the range but
// can still become "150", which the dialog's number check has to allow for.
constexpr AttributeRange kFromHundred = MakeRange(14, 100, 999999999);
constexpr AttributeRange kPercent = MakePercentRange();

// Ties a range id to a range it does not own. Several ids share one range, so a change to kCounts,
// for instance, reaches each id that points to it.
struct RangeId {
  uint16_t id;
  const AttributeRange* range;
};
// The id 531 stands here and among the fixed lists too. The kind of the row decides which table is
// asked: the queue row with label 367 is a list row and takes its choices from FixedList.
constexpr RangeId kRanges[] = {
    {512, &kCounts},       {513, &kUncommitted}, {514, &kPriority}, {515, &kDepth},   {516, &kLength},
    {517, &kCounts},       {518, &kCounts},      {519, &kBatch},    {520, &kCounts},  {521, &kLength},
    {522, &kFromHundred},  {523, &kCounts},      {524, &kDepth},    {525, &kPercent}, {526, &kPercent},
    {527, &kCounts},       {528, &kCounts},      {529, &kCounts},   {530, &kFromHundred},
    {531, &kCounts},       {532, &kCounts},      {533, &kCounts},
};

// With no constant text the caller loads strings 240 and 242. The dialog matches this list by zero
// or not zero, so a stored 5 shows as the entry with number 1.
constexpr ListEntry kYesNo[] = {{nullptr, 240, 1}, {nullptr, 242, 0}};
constexpr ListEntry kGet[] = {{"YKQA_GET_INHIBITED", 0, 1}, {"YKQA_GET_ALLOWED", 0, 0}};
constexpr ListEntry kPut[] = {{"YKQA_PUT_INHIBITED", 0, 1}, {"YKQA_PUT_ALLOWED", 0, 0}};
constexpr ListEntry kPersistence[] = {{"YKPER_PERSISTENT", 0, 1}, {"YKQA_NOT_PERSISTENT", 0, 0}};
constexpr ListEntry kShare[] = {{"YKQA_SHAREABLE", 0, 1}, {"YKQA_NOT_SHAREABLE", 0, 0}};
// The number of an entry is the value kept in the row, not its place in the list: the first entry
// here stores 4 and the second 2.
constexpr ListEntry kInputOption[] = {{"YKOO_INPUT_EXCLUSIVE", 0, 4}, {"YKOO_INPUT_SHARED", 0, 2}};
constexpr ListEntry kHarden[] = {{"YKAQ_BACKOUT_HARDENED", 0, 1}, {"YKQA_BACKOUT_NOT_HARDENED", 0, 0}};
// The entry with 0 comes first here, while in kHarden it comes second. Order affects what is shown
// and number what is stored, so neither can be derived from the other.
constexpr ListEntry kSequence[] = {{"YKMDS_PRIORITY", 0, 0}, {"YKMDS_FIFO", 0, 1}};
constexpr ListEntry kDefinition[] = {
    {"YKQDT_PREDEFINED", 0, 1}, {"YKQDT_PERMANENT_DYNAMIC", 0, 2}, {"YKQDT_TEMPORARY_DYNAMIC", 0, 3}};
constexpr ListEntry kUsage[] = {{"YKUS_NORMAL", 0, 0}, {"YKUS_TRANSMISSION", 0, 1}};
constexpr ListEntry kPutAuthority[] = {{"YKPA_DEFAULT", 0, 1}, {"YKPA_CONTEXT", 0, 2}};
constexpr ListEntry kEvent[] = {{"YKEVR_DISABLED", 0, 0}, {"YKEVR_ENABLED", 0, 1}};
constexpr ListEntry kSpeed[] = {{"YKNPMS_NORMAL", 0, 1}, {"YKNPMS_FAST", 0, 2}};
constexpr ListEntry kServiceEvent[] = {{"YKQSIE_NONE", 0, 0}, {"YKQSIE_HIGH", 0, 1}, {"YKQSIE_OK", 0, 2}};

}  // namespace

std::span<const AttributeDescriptor> AllDescriptors() { return kDescriptors; }

// Cuts the section of a type out of the shared array without copying. Each offset is the sum of
// the sizes of the sections before it, so a new section in the middle shifts the offsets of those
// behind it.
std::span<const AttributeDescriptor> DescriptorsOfType(int32_t type) {
  const std::span<const AttributeDescriptor> all = kDescriptors;
  switch (type) {
    case 1: return all.subspan(0, kConnectionRows);
    case 2: return all.subspan(kConnectionRows, kQueueManagerRows);
    // Type 5 comes before types 3 and 4 in the array: it starts at 7 + 20 = 27 and the queue rows
    // follow at 31.
    case 5: return all.subspan(kConnectionRows + kQueueManagerRows, kChannelGroupRows);
    case 3: return all.subspan(kConnectionRows + kQueueManagerRows + kChannelGroupRows, kQueueRows);
    case 4: return all.subspan(kConnectionRows + kQueueManagerRows + kChannelGroupRows + kQueueRows, kChannelRows);
    // An unknown type, such as the 0 the dialog uses when it has no component, gives an empty
    // span, so a loop over the result does nothing.
    default: return {};
  }
}

// Searches the pairs from the front. The pointer leads to a constant of this table, so the caller
// must not free it, and it has to test for null when the id may belong to something other than a
// range.
const AttributeRange* FindRange(uint16_t id) {
  for (const RangeId& entry : kRanges) {
    if (entry.id == id) return entry.range;
  }
  return nullptr;
}

// Only label ids go through this mapping. The explanation of the same row, string 414, is loaded
// by its own id.
uint32_t LabelStringId(uint16_t label_id) { return label_id == 413 ? 401 : label_id; }

// Gives the limit the editor sets before the text of a row is put in. Subkinds with the same width
// share a case, so 17 and 25 both allow 48 characters.
int TextLimit(uint16_t subkind) {
  switch (subkind) {
    case 17: case 25: return 48;
    case 18: case 26: return 64;
    case 21: return 8;
    case 22: return 12;
    case 23: case 29: return 20;
    case 24: return 32;
    case 27: return 128;
    // Subkinds without a case take the widest limit, among them 16, 20 and 28 from the descriptor
    // rows.
    default: return 264;
  }
}

// The dialog keeps the index into the returned span as item data of its choice box and reads the
// number back through it, so for one id the order must be the same at each call.
std::span<const ListEntry> FixedList(uint16_t id) {
  switch (id) {
    case 131: return kYesNo;
    case 132: return kGet;
    case 133: return kPut;
    case 134: return kPersistence;
    case 135: return kShare;
    case 136: return kInputOption;
    case 137: return kHarden;
    case 138: return kSequence;
    case 139: return kDefinition;
    case 140: return kUsage;
    case 141: return kPutAuthority;
    case 142: return kEvent;
    case 143: return kSpeed;
    case 531: return kServiceEvent;
    // Lists built from the model, 128 and 129, also end here. The dialog tells those apart before
    // it asks for a fixed list.
    default: return {};
  }
}

}  // namespace yk::panel
