// The common-services control block and the load routine of ykcommon.
//
// CSCtrlBlock is one record per installation in the named section
// "ZYKXST_MEMSET_CSCtrl". It holds the installation's code page, the data
// and program directories read from the registry, the listener's area and
// the state of the unique-tag service. Every process that uses ykcommon maps
// it and reaches it through CSCtrl.
//
// The load routine (LoadCommonServices) creates or opens the control block,
// the shared mutex table's section and the named mutexes the other services
// of the library need. It runs once per process: explicitly, or on the first
// call of any service of the library (so CSCtrl is null until then; a program
// calls xcsInitialize before it reads the block). The process whose load
// creates the block fills it, before any other process can see it; when the
// last process that has it open ends (normally or killed), the block is
// gone and the next load creates and fills it again.
//
// The unload (UnloadCommonServices, also run when the library is unloaded at
// process end) releases what the process holds in the mutex table and the
// memory sets and unmaps the block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "lib/os/sync.h"

static_assert(std::endian::native == std::endian::little,
              "shared records are little-endian and read in place");

#pragma pack(push, 1)
struct CSCtrlBlock {
  char EyeCatcher[4];           //   0 "XIH "
  uint8_t Reserved1[32];        //   4
  uint32_t CodePage;            //  36 the installation's code page
  uint8_t Reserved2[472];       //  40
  uint32_t DataTraceSwitch;     // 512 read by the channel library; never set
  uint8_t Reserved3[28];        // 516
  uint32_t ListenerPid;         // 544 first field of the 212-byte listener area
  uint32_t ListenerStop;        // 548 1 asks the listener to stop
  uint32_t ListenerMsgCode;     // 552 the listener's kept message
  uint32_t ListenerMsgInsert1;  // 556
  uint32_t ListenerMsgInsert2;  // 560
  char ListenerMsgText1[64];    // 564
  char ListenerMsgText2[64];    // 628
  char ListenerMsgText3[64];    // 692 last field of the listener area
  uint32_t UniqueTagCounter;    // 756 advanced by xcsGetUniqueTag
  uint8_t LastUniqueTag[8];     // 760 the tag given last
  char DataDir[261];            // 768 data directory, no trailing '/'
  char BaseDir[261];            // 1029 program directory, with its trailing '/'
  uint8_t Reserved4[2];         // 1290
};
#pragma pack(pop)

static_assert(sizeof(CSCtrlBlock) == 1292);
static_assert(offsetof(CSCtrlBlock, CodePage) == 36);
static_assert(offsetof(CSCtrlBlock, DataTraceSwitch) == 512);
static_assert(offsetof(CSCtrlBlock, ListenerPid) == 544);
static_assert(offsetof(CSCtrlBlock, ListenerStop) == 548);
static_assert(offsetof(CSCtrlBlock, ListenerMsgCode) == 552);
static_assert(offsetof(CSCtrlBlock, ListenerMsgInsert1) == 556);
static_assert(offsetof(CSCtrlBlock, ListenerMsgInsert2) == 560);
static_assert(offsetof(CSCtrlBlock, ListenerMsgText1) == 564);
static_assert(offsetof(CSCtrlBlock, ListenerMsgText2) == 628);
static_assert(offsetof(CSCtrlBlock, ListenerMsgText3) == 692);
static_assert(offsetof(CSCtrlBlock, UniqueTagCounter) == 756);
static_assert(offsetof(CSCtrlBlock, LastUniqueTag) == 760);
static_assert(offsetof(CSCtrlBlock, DataDir) == 768);
static_assert(offsetof(CSCtrlBlock, BaseDir) == 1029);

extern "C" {

// This process's view of the control block; null before the load routine
// ran and after the unload.
extern CSCtrlBlock* CSCtrl;

// Security attributes for objects other components create: always null
// (objects of the installation are owner-only anyway).
extern void* xihSecAttsNTWorld;
extern void* xihSecAttsNTRestrict;

// Counts the process's users of the common services. The first call (and
// the first after every xcsInitialize was matched by xcsTerminate) re-reads
// the time zone. Copies the status buffer's code page into the control
// block. The arguments are not looked at. Returns 0, or xecF_E_FAIL when the
// library could not be loaded.
uint32_t xcsInitialize(uint32_t kind, uint32_t options, uint32_t word3, uint32_t word4,
                       uint32_t word5);
// Lowers the use count; releases nothing. Returns 0.
uint32_t xcsTerminate(uint32_t word1, uint32_t word2);

// Writes DataDir + "/qm.ini" into `buffer` (room for 267 bytes). The queue
// manager name is not looked at. Returns 0.
uint32_t xcsGetIniFilename(const char* qmgr_name, char* buffer);

// An 8-byte tag {u32 seconds since 1970, u32 second word}, unique within the
// installation: every tag compares greater than the one given before it
// (seconds first, then the second word), across all processes and threads.
// The second word is the calling thread's id unless an earlier tag of the
// same second already used that value or a higher one. Returns 0, or
// xecF_E_FAIL when the tag mutex cannot be taken (nothing written). `pool`
// is not looked at.
uint32_t xcsGetUniqueTag(uint8_t tag[8], uint32_t pool);

}  // extern "C"

namespace yk::common {

// Runs the load routine for the current installation (YKHOME) unless it ran
// already. False when a section or mutex could not be created; the library
// is then unusable and every service reports xecF_E_FAIL.
bool LoadCommonServices();
// Runs the unload: releases the process's mutexes and memory sets, unmaps
// the control block. The next service call loads again (a test switches
// installations this way).
void UnloadCommonServices();
// True while the load routine has run and the unload has not.
bool CommonServicesLoaded();
// The process's xcsInitialize/xcsTerminate balance.
int32_t CommonServicesUseCount();

// Named objects of the load routine, for the units of ykcommon. Each loads
// the library when needed; null when that failed.
yk::os::Mutex* MemorySetGuard();   // "ZYKXST_MEMSET_MSR_MTX"
yk::os::Mutex* MutexTableGuard();  // "ZYKXCS_MUTEX_MSR_MTX"
yk::os::Mutex* UniqueTagMutex();   // "ZYKXCS_MUTEX_CSCtrl"
yk::os::Mutex* LogMutex();         // "ZYKXCS_MUTEX_Log"
// The 2304 bytes of the shared mutex table ("ZYKXCS_MUTEX_MUTEX").
void* MutexTableMemory();
// The path of the log `file_name` (first-failure records, the channel log):
// in the log directory (DefaultLogDirectory) as found at its first use
// since the library was loaded, and kept until it is unloaded, so that a
// load in another installation writes that installation's logs.
std::string LoadedLogPath(const std::string& file_name);

// The text of a directory field of the control block (DataDir, BaseDir): up
// to its NUL, and never more than the field's 260 characters. The block is
// shared memory that every process of the installation can write, so a
// reader never trusts a field to be terminated: an unterminated DataDir must
// not run on into BaseDir and past the end of the block.
template <size_t N>
std::string_view DirectoryText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N - 1));
}

}  // namespace yk::common
