// Helpers of the model's administration calls.
#include "gui/panel/model/admin_calls.h"

#include <cstring>

#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "yk/ykadmin_reasons.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {

// The selector starts zeroed, and memcpy writes exactly the four eye-catcher characters, with no
// NUL after them.
LpiObjectSelector MakeSelector(uint32_t kind, const std::string& name) {
  LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = kind;
  std::memset(selector.name, ' ', sizeof selector.name);
  // Copying over the blanks pads a short name and cuts one longer than the field; no NUL is added.
  std::memcpy(selector.name, name.data(), std::min(name.size(), sizeof selector.name));
  std::memset(selector.reserved, ' ', sizeof selector.reserved);
  return selector;
}

std::string BufferText(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

// The members initialise in declaration order, so the handle is queried with 0 before the call
// with 1 that may connect; reversed, a new connection would look like an old one.
OperationConnection::OperationConnection(CYKQueueManager* qmgr)
    : qmgr_(qmgr), had_connection_(qmgr->GetConnectionHandle(0) != 0), handle_(qmgr->GetConnectionHandle(1)) {}

OperationConnection::~OperationConnection() {
  if (!had_connection_) qmgr_->Disconnect();
}

bool ForceQuestion::ShouldForce(int32_t cc, int32_t reason) {
  if (cc == 0 || reason != lpiRC_FORCE_NEEDED) return false;
  // Other refusals return above without using up the question. With no host installed the answer
  // is no, and it is kept like a given one.
  if (!asked_) {
    asked_ = true;
    config::UiHost* host = config::InstalledUiHost();
    yes_ = host != nullptr && host->AskYesNo(owner_, ModelText(config::kCaptionId), ModelText(text_id_));
  }
  return yes_;
}

}  // namespace yk::panel
