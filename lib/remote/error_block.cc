// The error block: recording the first error of a unit of work, showing it,
// and taking over a conversation's error.
#include "lib/remote/error_block.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "lib/common/services/message_display.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"

#define YK_EXPORT __attribute__((visibility("default")))

namespace yk::mca {
namespace {

enum : uint16_t { kFunctionReportError = 42, kFunctionError = 43, kFunctionCommsError = 44 };

// Stores one text insert: at most 255 characters of `text`, up to its NUL,
// then cut after the last character that is neither blank nor NUL, with a
// NUL behind it.
void StoreText(uint8_t* length_field, char (&field)[256], int32_t length, const char* text) {
  size_t count = 0;
  std::memset(field, 0, sizeof field);
  if (text != nullptr && length > 0) {
    count = strnlen(text, std::min<size_t>(static_cast<size_t>(length), 255));
    std::memcpy(field, text, count);
  }
  while (count > 0 && (field[count - 1] == ' ' || field[count - 1] == '\0')) --count;
  field[count] = '\0';
  *length_field = static_cast<uint8_t>(count);
}

std::atomic<MessageDisplay> message_display{xcsDisplayMessageForSubpool};

// The codes a caller's usage message is shown for with display type 0x20.
bool ShownAsUsage(uint32_t code) {
  switch (code) {
    case 0x00009597: case 0x00009598: case 0x10009226: case 0x10009501: case 0x10009537:
    case 0x10009595: case 0x20009214: case 0x20009223: case 0x20009596:
      return true;
    default:
      return false;
  }
}

// The common services' codes and the library's internal ones carry this bit.
constexpr uint32_t kInternalCodeBit = 0x00800000;

}  // namespace

uint32_t RecordError(rrxErrorBlock* block, uint32_t code, uint32_t insert1, uint32_t insert2,
                     const char* text1, const char* text2, const char* text3) {
  auto length = [](const char* text) -> int32_t {
    return text == nullptr ? 0 : static_cast<int32_t>(strnlen(text, 255));
  };
  rrxError(block, code, insert1, insert2, length(text1), text1, length(text2), text2,
           length(text3), text3);
  return code;
}

void SetMessageDisplay(MessageDisplay display) {
  message_display.store(display != nullptr ? display : xcsDisplayMessageForSubpool);
}

uint32_t TakeOverCommsError(rrxWorkArea* work, rrxErrorBlock* conversation) {
  TracedOperation traced(kComponentRemote, kFunctionCommsError, __FILE__);
  uint32_t current = work->Error.ReturnCode;
  if (conversation == nullptr || conversation == &work->Error) return 0;
  if (current != 0 && !rrxIsWarning(current)) return 0;
  std::memcpy(&work->Error, conversation, sizeof work->Error);
  conversation->ReturnCode = 0;
  conversation->TakenOver = 1;
  return 0;
}

void ReportAndGoOn(rrxWorkArea* work, uint32_t display) {
  rrxReportError(static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0), &work->Error, display);
}

}  // namespace yk::mca

extern "C" {

YK_EXPORT uint32_t rrxError(rrxErrorBlock* block, uint32_t code, uint32_t insert1,
                            uint32_t insert2, int32_t length1, const char* text1, int32_t length2,
                            const char* text2, int32_t length3, const char* text3) {
  using namespace yk::mca;
  TracedOperation traced(kComponentRemote, kFunctionError, __FILE__);
  if (block == nullptr) return 0;
  TraceLine("Old rc: 0x%8.8lx new: 0x%8.8lx", static_cast<unsigned long>(block->ReturnCode),
            static_cast<unsigned long>(code));
  // Only nothing or a warning gives way: an earlier error, severe or
  // informational code stays.
  if (block->ReturnCode != 0 && !rrxIsWarning(block->ReturnCode)) return 0;
  TraceLine("Logging error");
  // The block's own agent ends on the code it finds here; rrxTerminate
  // stays the stop word of the programs, so that an error of one agent (or
  // of any other work of the process) never ends another agent.
  block->ReturnCode = code;
  block->Insert1 = insert1;
  block->Insert2 = insert2;
  StoreText(&block->Text1Length, block->Text1, length1, text1);
  StoreText(&block->Text2Length, block->Text2, length2, text2);
  StoreText(&block->Text3Length, block->Text3, length3, text3);
  return 0;
}

YK_EXPORT uint32_t rrxReportError(uint32_t pool, rrxErrorBlock* block, uint32_t display_switch) {
  using namespace yk::mca;
  TracedOperation traced(kComponentRemote, kFunctionReportError, __FILE__);
  if (block == nullptr || block->ReturnCode == 0) return 0;
  if ((block->ReturnCode & kInternalCodeBit) != 0) {
    block->Insert1 = block->ReturnCode;
    block->ReturnCode = rrcE_UNEXPECTED_RETURN_CODE;
  }
  uint32_t result = 0;
  if (display_switch != 0) {
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, block->Insert1, block->Insert2,
                           block->Text1,         block->Text2,   block->Text3};
    uint32_t type = ShownAsUsage(block->ReturnCode) ? 0x20 : 0xf0000040;
    result = message_display.load()(pool, block->ReturnCode, inserts, type);
  }
  block->ReturnCode = 0;
  return traced.Return(result);
}

uint32_t rriCommsError(rrxWorkArea* work) {
  const rriSession* session = yk::mca::SessionOf(work);
  const ccxConv* conv = session != nullptr ? session->Conversation : nullptr;
  return yk::mca::TakeOverCommsError(work, conv != nullptr ? conv->ErrorBlock : nullptr);
}

}  // extern "C"
