// The listener program's conversation parameters: parsing its command line
// into them, and the settings record it gives on its job pipe.
//
// The parameters are one record of the process. The listener thread parses
// into them and then hands them to the listener library, which writes the
// port it bound, the listening socket and each accepted socket into them;
// the job monitor thread reads them for the settings reply. ListenerSettings
// guards them: see Snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "yk/ykmca.h"

namespace yk::remote {

inline constexpr uint32_t rrcW_BAD_LISTENER_PARM_FORMAT = 0x10009226;
inline constexpr char kListenerOptions[] = "m:t:p:l:n:a:s:o:e:d:x:y:";

// Prepares `parms` as the listener's: every byte 0xFF, "CCXP", the queue
// manager name blank, the transport not given (0xFFFF).
void PrepareListenerParms(ccxConvParms* parms);

// Parses the listener's options (argv[0] is the program name) into `parms`
// (prepared), recording the first problem in `error`. Returns 0 or the
// code recorded: 0x10009226 with the program name for "?" alone, an unknown
// option, an option of another transport than the one given, a value that
// is not a number where one is wanted, or words after the options;
// 0x20009223 for a transport option before any -t; 0x20009221 for a -t that
// names no transport (shown at once with the value, then 0x10009226 is
// recorded). Uses xugGetOpt: one parse at a time per process.
uint32_t cciParseListenerParms(int argc, char* const argv[], ccxConvParms* parms, rrxErrorBlock* error);

#pragma pack(push, 1)
// The listener's settings as its job pipe gives them after the reply
// header {4, 0}.
struct ccxListenerReply {
  char QMgrName[48];         //   0 of the conversation parameters
  uint32_t TransportType;    //  48 zero-extended
  uint8_t Settings[376];     //  52 the parameters' bytes 360 to 735, as they stand
  uint32_t Reserved;         // 428 0
};
#pragma pack(pop)
static_assert(sizeof(ccxListenerReply) == 432);
static_assert(offsetof(ccxListenerReply, Settings) == 52);
static_assert(offsetof(ccxListenerReply, Reserved) == 428);
static_assert(offsetof(ccxConvParms, ListenSocket) - offsetof(ccxConvParms, TcpPort) == 376);

// The listener's parameters with the lock that lets the job monitor take a
// consistent copy while the listener thread works with them.
class ListenerSettings {
 public:
  ListenerSettings() { PrepareListenerParms(&parms_); }

  // The parameters, for the listener thread only. It changes them outside
  // the listener library only while it holds lock().
  ccxConvParms* parms() { return &parms_; }
  std::mutex& lock() { return lock_; }

  // The settings record from a copy taken under the lock. The words the
  // listener library writes while it waits (the bound port, the sockets)
  // are read whole.
  ccxListenerReply Snapshot();

 private:
  std::mutex lock_;
  alignas(8) ccxConvParms parms_;
};

}  // namespace yk::remote
