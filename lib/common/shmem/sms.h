// Message-data shared memory (library ykshmem).
//
// Message data never travels inside the RPC messages between an application
// and the daemon. Each client thread owns one anonymous shared section for
// it, made (and grown) by smsAlloc; the RPC call names the thread's slot
// number and carries the section's descriptor; the daemon maps the section
// with smsMap, reads the data of a put or writes the data of a get straight
// into it, and drops its mapping with smsFreeMap when the connection ends or
// the queue manager stops.
//
// The slots live in an installation-wide table of 128 SMSSlot records in the
// named section "YKWinSMSControlBlock"; "YKWinSMSMutex" guards their
// reservation. Slot numbers run from 1 to 127; 0 means "no slot". Behind the
// 4096-byte table the section holds one SMSSlotOwners record per slot: the
// start times of the client process and of the daemon process that hold the
// slot, so that a process id the system has given to a new process is never
// taken for a slot's owner.
//
// Handing the section to the daemon: on this platform the daemon cannot
// reach into the client's descriptors. The client passes the descriptor of
// its thread's section with an RPC call that names the slot while the daemon
// holds no current mapping of it (smsDescriptorToSend: the section is new or
// grew, or the daemon let go of it); a daemon that finds it must map the
// slot again and got no descriptor (smsNeedsDescriptor) asks the client to
// call again with it (smsSectionDescriptor). The daemon gives smsMap the
// caller's process id (from the RPC connection's peer credentials) and the
// received descriptor, if any. smsMap maps
// the descriptor only when the slot needs mapping again (Remap = 1, or this
// process has no mapping of it), and only after checking that the caller is
// the slot's owner (process id and start time), that the data length fits
// the slot's section, and that the descriptor holds at least that section's
// size.
//
// Codes: 0 success, 1 no slot or no section, 10 a wait, mapping or check
// failed. The library does not trace.
//
// Threads: a slot belongs to one client thread, which is the only one to
// write its client fields. On the daemon side several call threads may name
// one slot at once (a process can hold several connections, and a hostile
// one can name any of its slots on any of them): the daemon's table of
// mappings is guarded by a lock, and each user of a mapping holds it
// (SmsHold) for as long as it reads or writes through it, so a mapping that
// one connection drops or replaces stays in place for a copy running on
// another. A client
// thread's slot is released when the thread ends (or the process exits);
// the slots of a process that dies without that are reclaimed by the next
// reservation once the daemon has let go of them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

static_assert(std::endian::native == std::endian::little,
              "the slot table is little-endian and read in place");

// One slot. Fields that were handles or addresses hold 32-bit tokens valid
// only in the process named: Mapping is the client's descriptor number,
// View, ServerMapping and ServerView are the slot number itself (the index
// of the holder's own table of mappings), OwnerProcess is the process id of
// the daemon holding the slot.
#pragma pack(push, 4)
struct SMSSlot {
  uint32_t OwnerPid;       //  0 client process holding the slot; 0 = not held by a client
  uint32_t Mapping;        //  4 client: descriptor of the section
  uint32_t View;           //  8 client: token of its view; 0 when none
  int32_t Size;            // 12 length of the section; 0 after the client released it
  uint32_t OwnerProcess;   // 16 daemon process that holds state for the slot; 0 when none
  uint32_t ServerMapping;  // 20 daemon: token of its mapping; 0 when none
  uint32_t ServerView;     // 24 daemon: token of its view; 0 when none
  uint32_t Remap;          // 28 1 = the daemon must map the slot again before use
};
#pragma pack(pop)
static_assert(sizeof(SMSSlot) == 32);
static_assert(offsetof(SMSSlot, OwnerPid) == 0);
static_assert(offsetof(SMSSlot, Mapping) == 4);
static_assert(offsetof(SMSSlot, View) == 8);
static_assert(offsetof(SMSSlot, Size) == 12);
static_assert(offsetof(SMSSlot, OwnerProcess) == 16);
static_assert(offsetof(SMSSlot, ServerMapping) == 20);
static_assert(offsetof(SMSSlot, ServerView) == 24);
static_assert(offsetof(SMSSlot, Remap) == 28);
// Owner identities beside the slots: start times of the processes named by
// OwnerPid and OwnerProcess (lib/os ProcessId), written before the process
// id they qualify and cleared after it.
struct SMSSlotOwners {
  uint64_t OwnerStartTime;   // 0 start time of OwnerPid
  uint64_t ServerStartTime;  // 8 start time of OwnerProcess
};
static_assert(sizeof(SMSSlotOwners) == 16 && alignof(SMSSlotOwners) == 8);

namespace yk::shmem {

inline constexpr char kControlBlockName[] = "YKWinSMSControlBlock";
inline constexpr char kSlotMutexName[] = "YKWinSMSMutex";
inline constexpr uint32_t kSlotCount = 128;  // slot 0 is never handed out
inline constexpr uint32_t kReserveWaitMilliseconds = 1000;

struct SMSControlBlock {
  SMSSlot Slots[kSlotCount];          //    0
  SMSSlotOwners Owners[kSlotCount];   // 4096
};
static_assert(offsetof(SMSControlBlock, Owners) == 4096);
static_assert(sizeof(SMSControlBlock) == 6144);

inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kNoSlotOrSection = 1;
inline constexpr uint32_t kOperationFailed = 10;

// The caller of a daemon-side mapping: the client process as the RPC
// connection's peer credentials give it, and the descriptor that came with
// the call. smsMap takes the descriptor over when it maps it (it then sets
// *descriptor to -1, as lib/os/rpc.h expects of a call that keeps one);
// otherwise it stays the caller's to close.
//
// The daemon should read the peer's start time once, when the session
// opens (lib/os ProcessFromPid of the peer's pid, while it is connected),
// and pass it with every call: then smsMap makes no system call while the
// slot needs no new mapping. With start_time 0 it reads it on every call.
struct SmsCaller {
  int32_t pid = 0;
  uint64_t start_time = 0;      // lib/os ProcessId start time; 0 = look it up
  int* descriptor = nullptr;    // null or -1: no descriptor came with the call
};

// A daemon's hold on its mapping of a slot's section: the memory that smsMap
// gave stays mapped while a hold on it lives, even when the slot is freed
// (smsFreeMap) or mapped again for a grown section meanwhile.
using SmsHold = std::shared_ptr<const void>;

// This process's view of the slot table (opening it when needed); null when
// it cannot be opened. For tests and diagnostics.
SMSControlBlock* ControlBlock();

// Releases the calling thread's slot, drops every mapping the process holds
// and closes the slot table; the next call opens the table of the then
// current installation. For process end and for tests that switch
// installations; no other thread may use the library meanwhile.
void CloseControlBlock();

// In a forked child, run by the library that uses the slots: forgets the
// slot and section that the forking thread inherited, without touching the
// slot table (the slot stays its parent's, and so does the memory), so that
// the child's next smsAlloc reserves a slot of its own under its own process.
void ForgetSlotAfterFork();

}  // namespace yk::shmem

// Client side. Gives the calling thread's slot number and the address, in
// this process, of its section of at least `length` bytes. A thread without
// a slot reserves the lowest free one (waiting at most 1000 ms for the slot
// table's mutex: 10 on time-out or failure; 1 when all 127 are held). A
// section smaller than `length` is replaced by one of exactly `length`
// bytes (Remap := 1); a large enough one is reused as it is. A failure
// after the reservation leaves the slot the thread's. `length` must be
// above 0 (else 1, nothing changed). Codes 0, 1, 10.
uint32_t smsAlloc(int32_t length, uint32_t* slot, void** view);

// Client side. The descriptor of the calling thread's section when `slot` is
// the calling thread's slot and it has a section, else -1. The descriptor
// stays owned by the library; send it with the RPC call that names the slot.
int smsSectionDescriptor(uint32_t slot);

// Client side. The descriptor of the calling thread's section, as
// smsSectionDescriptor, but only while the slot table shows no current
// mapping of it by the daemon (the section is new or grew, or the daemon
// dropped its mapping); else -1, and the call goes without it. Makes no
// system call.
int smsDescriptorToSend(uint32_t slot);

// Daemon side. True when smsMap with these arguments would fail only for
// want of the caller's descriptor: the slot is the caller's, `length` fits
// its section, and this process must map the section again. The caller then
// asks its client to repeat the call with the descriptor. A slot that is not
// the caller's or a length beyond its section gives false (smsMap refuses
// those whatever came with the call). No system call while `caller` carries
// the start time.
bool smsNeedsDescriptor(uint32_t length, uint32_t slot, const yk::shmem::SmsCaller& caller);

// Daemon side. Gives the address, in this process, of the current section
// of `slot`, which must belong to `caller`; at least `length` bytes of it
// are mapped. 10 when the slot number is out of range, the caller is not
// the slot's owner (or the owner has ended), `length` exceeds the slot's
// section, or the slot must be mapped again and the caller's descriptor is
// missing or smaller than the section. While the slot needs no mapping
// again, no system call is made. Codes 0, 10.
// With `hold`, it receives a hold on the mapping: the view stays valid for as
// long as the hold lives, and `length` was checked against that mapping's
// own size. Without one, the view is valid only until the slot is freed or
// mapped again, which another call thread may do at any time; a daemon that
// serves calls at once must pass a hold.
uint32_t smsMap(uint32_t length, uint32_t slot, void** view, const yk::shmem::SmsCaller& caller,
                yk::shmem::SmsHold* hold = nullptr);

// Daemon side. Drops this process's mapping of `slot` and its hold on the
// slot (Remap := 1). Always 0.
uint32_t smsFreeMap(uint32_t slot);
