// The status buffer (library ykipc): one installation-wide record, the
// CommBuffer, through which the programs of the system find each other and
// report their state, and the two installation-wide locks that go with it.
//
// The CommBuffer lives in the named section "zykCOMM_BUFFER". Its first
// opener creates it zeroed and decides the installation's code page once
// (see CodePage below); later openers see it as it is. When the last process
// that has it open ends (normally or killed) the section is gone and the
// next opener creates it from zero again.
//
// ykipc holds no logic beyond creating the section, deciding the code page
// and the lock calls. Every other field is written and read by the programs
// named beside it; each is one aligned 16- or 32-bit word that writers store
// whole and readers read whole without a lock, except ConnUseCount, which
// changes only under "zykCOMM_BUF_MUTEX" (ZYKULockCommBuffer). A field that
// held a window handle holds the 32-bit window handle of lib/os/window.h.
//
// Opening: the section is opened by OpenCommBuffer(), which every lock call
// runs first. pCommBuffer is null until then. A program that reads fields
// through pCommBuffer calls OpenCommBuffer() once at its start (a library
// load on Linux must not reach into an installation, and a failure is a null
// result here rather than a program that does not start).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the status buffer is little-endian and read in place");

// Every field sits at its natural alignment, so a 4-byte pack keeps the
// layout and lets readers take a field's address for an atomic access.
#pragma pack(push, 4)
struct CommBuffer {
  uint32_t ListenerPid;        //  0 listener program's process id; 0 when none
  uint32_t ListenerActive;     //  4 1 while the listener program runs
  uint32_t ListenerWindow;     //  8 listener program's hidden window; 0 when none
  uint32_t DaemonPid;          // 12 daemon's process id; 0 when it ends
  uint32_t DaemonActive;       // 16 1 while the daemon listens for RPC calls
  uint32_t QMgrActive;         // 20 1 while a queue manager is started
  uint32_t PanelWindow;        // 24 administration program's property sheet; 0 when it does not run
  uint32_t PanelStarting;      // 28 1 while the taskbar applet starts the administration program
  uint32_t CodePage;           // 32 the installation's code page, decided by the creator
  uint16_t ConnStartStatus;    // 36 255 pending, 1 started, 2 failed, 3 cancelled
  uint16_t ConnStopStatus;     // 38 255 pending, 0 ended, 3 cancelled
  uint16_t ConnUseCount;       // 40 users of the active connection (under zykCOMM_BUF_MUTEX)
  char NotStartedChannel[21];  // 42 20-character channel name, NUL at 62
  uint8_t Padding;             // 63
  uint32_t TrayWindow;         // 64 taskbar applet's window; 0 when it does not run
};
#pragma pack(pop)

static_assert(sizeof(CommBuffer) == 68);
static_assert(offsetof(CommBuffer, ListenerPid) == 0);
static_assert(offsetof(CommBuffer, ListenerActive) == 4);
static_assert(offsetof(CommBuffer, ListenerWindow) == 8);
static_assert(offsetof(CommBuffer, DaemonPid) == 12);
static_assert(offsetof(CommBuffer, DaemonActive) == 16);
static_assert(offsetof(CommBuffer, QMgrActive) == 20);
static_assert(offsetof(CommBuffer, PanelWindow) == 24);
static_assert(offsetof(CommBuffer, PanelStarting) == 28);
static_assert(offsetof(CommBuffer, CodePage) == 32);
static_assert(offsetof(CommBuffer, ConnStartStatus) == 36);
static_assert(offsetof(CommBuffer, ConnStopStatus) == 38);
static_assert(offsetof(CommBuffer, ConnUseCount) == 40);
static_assert(offsetof(CommBuffer, NotStartedChannel) == 42);
static_assert(offsetof(CommBuffer, Padding) == 63);
static_assert(offsetof(CommBuffer, TrayWindow) == 64);

extern "C" {

// The manual-reset event the daemon sets once it listens (right after it
// sets DaemonActive). A program that starts the daemon creates it first and
// waits on it, so that it goes on the moment calls are accepted instead of
// at its next poll of DaemonActive.
inline constexpr char kDaemonListeningEventName[] = "zykDAEMON_LISTENING";

// This process's view of the CommBuffer; null until OpenCommBuffer (or a
// lock call) opened it, and when it cannot be opened. Read the pointer each
// time it is used.
extern CommBuffer* pCommBuffer;

// Waits without a time limit for "zykCOMM_BUF_MUTEX", which guards the
// read-modify-write of ConnUseCount. 1 when the calling thread now owns it
// (also when its previous owner ended without releasing it), 0 when the
// wait failed. Recursive for the owning thread.
int ZYKULockCommBuffer();
// Releases "zykCOMM_BUF_MUTEX": 1 when released, 0 when the calling thread
// does not own it.
int ZYKUUnlockCommBuffer();

// Waits at most kStartStopWaitMilliseconds for "zykCOMM_STARTSTOP_MUTEX",
// which lets one connection start or stop request run at a time. 1 when
// owned, 0 on time-out or failure. Recursive for the owning thread.
int ZYKULockStartStopConn();
// Releases "zykCOMM_STARTSTOP_MUTEX": 1 when released, 0 when the calling
// thread does not own it.
int ZYKUUnlockStartStopConn();

}  // extern "C"

namespace yk::ipc {

inline constexpr char kCommBufferName[] = "zykCOMM_BUFFER";
inline constexpr char kCommBufferMutexName[] = "zykCOMM_BUF_MUTEX";
inline constexpr char kStartStopMutexName[] = "zykCOMM_STARTSTOP_MUTEX";
// A start or stop request holds the start/stop mutex while it polls for the
// outcome (up to 300 one-second polls), hence the bound of the wait.
inline constexpr int64_t kStartStopWaitMilliseconds = 120000;

// Opens (creating when needed) the CommBuffer and the two mutexes of the
// current installation, once per process, and returns pCommBuffer; null
// when the section or a mutex cannot be created (nothing stays open then,
// and the next call tries again). Thread-safe.
CommBuffer* OpenCommBuffer();

// Unmaps the CommBuffer and closes the mutexes; pCommBuffer becomes null
// and the next OpenCommBuffer opens them in the then current installation.
// For process end and for tests that switch installations; no other thread
// may use the buffer meanwhile.
void CloseCommBuffer();

// ZYKULockStartStopConn with another bound, in milliseconds (the lock call
// itself uses kStartStopWaitMilliseconds).
int LockStartStopConnWithin(int64_t timeout_ms);

}  // namespace yk::ipc
