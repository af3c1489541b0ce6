// The daemon's hold on the installation's channel status table.
//
// The table lives only while some process is attached to it. Without a
// hold, the status of a channel whose program has ended (its state, the
// code it ended with, when) is gone as soon as no channel program or
// administration program is attached, and `ykrun channels`, DISPLAY
// CHSTATUS and the administration program find nothing. The daemon runs
// exactly as long as the queue manager, so it keeps the table attached from
// its start to its end.
//
// The channel library is loaded by name, not linked: a daemon without it
// (or one whose attach fails) serves the queue manager all the same, only
// without the hold, which is traced.
#pragma once

#include <cstdint>
#include <memory>

namespace yk::daemon {

class StatusTableHold {
 public:
  // Attaches (creating the table from the queue manager's qm.ini when none
  // exists) on the calling thread, which must outlive the hold: the
  // attachment is the thread's. `qmgr_name` is the daemon's queue manager.
  // `trace` receives a line on failure.
  StatusTableHold(const char* qmgr_name, void (*trace)(const char* line));
  // Detaches on the thread that attached.
  ~StatusTableHold();
  StatusTableHold(const StatusTableHold&) = delete;
  StatusTableHold& operator=(const StatusTableHold&) = delete;

  bool held() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace yk::daemon
