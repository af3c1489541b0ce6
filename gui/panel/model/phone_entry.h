// One entry of the dial-up phone book, dialed and hung up through the
// application's RasConnection (platform/dialup). The dialer reports its
// state changes to RasCommonEventProc from a thread of its own; the dial
// state they share (state, texts, flags, the dial-up log) sits under one
// lock: the callback writes under it and then signals, the dialing thread
// reads under it. One dial runs at a time.
//
// Start must be given a StartStopBlock: the dialing thread waits for the
// block's CancelEvent or a state change, notifying the progress window of
// each. The dial-up log "ZYKDIALW.LOG" in the data directory (owner-only,
// made anew per dial) gets the entry, the start time and one line per
// state change.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "gui/panel/model/component.h"

namespace yk::panel {

struct StartStopBlock;

// Connected and disconnected states of the dialer.
inline constexpr uint32_t kRasConnected = 0x2000;
inline constexpr uint32_t kRasDisconnected = 0x2001;

class CYKPhoneEntry : public CYKComponent {
 public:
  static const RuntimeClass kRuntimeClass;

  // Takes the host's dial-up object (not owned); type 7.
  CYKPhoneEntry();
  // Closes the entry's own log, when it has one open.
  ~CYKPhoneEntry();

  void SetStartTimeFrom(time_t t) { SetStartTimeValue(t); }
  void SetStopTimeFrom(time_t t) { SetStopTimeValue(t); }

  // Dials the entry: cc 0 connected (status 2); cc 2 with the dialer's last
  // error as reason (status 3, user status the error text); cc 99, reason
  // 1 when the user cancelled (status 0). Without a block or a dial-up
  // object, cc 2.
  void Start(int32_t* cc, int32_t* reason, StartStopBlock* block);
  // Hangs up and closes the log; status 0, cc 0.
  void Stop(int32_t* cc, int32_t* reason, StartStopBlock* block);
  // The status from the last state the dialer reported.
  void UpdateStatus();

  // The dialer's callback: `state` (low 16 bits read) and `error` (0 none).
  static void RasCommonEventProc(uint32_t state, uint32_t error);

  // The text the dial state `state` (with `error`) shows.
  static std::string StateText(uint32_t state, uint32_t error);

 private:
  void* dialup_;  // the host's dial-up object at construction (not owned)
  bool owns_log_ = false;
};

}  // namespace yk::panel
