#include "cmd/daemon/status_table_hold.h"

#include <cstdio>

#include "lib/os/library.h"
#include "yk/ykmca.h"

namespace yk::daemon {
namespace {

// The pool the application library reports for a thread's own connection,
// which names the table every connected channel program, administration
// program and ykrun attaches to. The daemon has no connection of its own to
// ask with.
constexpr int32_t kConnectedPool = 1;

}  // namespace

struct StatusTableHold::State {
  yk::os::Library library;
  rrxWorkArea work;
  uint32_t (*release)(rrxWorkArea*) = nullptr;
  bool attached = false;
};

StatusTableHold::StatusTableHold(const char* qmgr_name, void (*trace)(const char* line))
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.library = yk::os::Library::Load("ykmca");
  using Access = uint32_t (*)(int32_t, rrxWorkArea*);
  auto access = reinterpret_cast<Access>(state.library.Symbol("rrxAccessStatusTable"));
  state.release = reinterpret_cast<uint32_t (*)(rrxWorkArea*)>(state.library.Symbol("rrxReleaseStatusTable"));
  char line[160];
  if (access == nullptr || state.release == nullptr) {
    std::snprintf(line, sizeof line, "Channel library not loaded (%s): the status table is not held",
                  state.library.error_text().c_str());
    trace(line);
    return;
  }
  // Loaded for the rest of the process: the attachment's clean-up at the
  // process's end runs code of the library.
  state.library.Release();
  rrxPrepareWorkArea(&state.work, -1, qmgr_name);
  state.work.Hpool = kConnectedPool;
  const uint32_t code = access(1, &state.work);
  state.attached = code == 0;
  if (!state.attached) {
    std::snprintf(line, sizeof line, "Channel status table not attached: 0x%8.8x", static_cast<unsigned>(code));
    trace(line);
  }
}

StatusTableHold::~StatusTableHold() {
  if (state_->attached) state_->release(&state_->work);
}

bool StatusTableHold::held() const { return state_->attached; }

}  // namespace yk::daemon
