// Small process services of ykcommon: process attributes, program start,
// check and stop, threads, sleeping, clock, date and time, loading of
// libraries and entry points, and command-line option parsing.
//
// All are C entry points returning the system's 32-bit codes (xcs_codes.h);
// none throws. Any thread may call them, except xugGetOpt, whose state is
// process-wide: one option scan at a time per process.
#pragma once

#include <cstdint>

extern "C" {

// ---- Process attributes -------------------------------------------------

// Attribute ids of xcsQueryValueForSubpool.
enum : uint16_t {
  xcsPID = 2,                // the process id, 4 bytes binary
  xcsEXECLIB = 3,            // YKEXEC
  xcsTERMINATE_REQUEST = 4,  // one byte, always 0
  xcsACCOUNTING_CODE = 5,    // "1"
  xcsDATALIB = 6,            // YKDATA, else the pool's data directory
  xcsGENERAL_DATALIB = 10,   // YKGDATA, else CSCtrlBlock.DataDir
  xcsPID_STRING = 11,        // the process id as decimal text
  xcsPROGRAM_NAME = 12,      // the program's file name
  xcsDLL_LIB = 13,           // CSCtrlBlock.BaseDir without its trailing '/'
};

// Fills `buffer` with the attribute. `*length` is the buffer's size on entry
// and the value's length on return (as each attribute counts it: a text's
// characters, plus one for the terminator for ids 10, 11 and 13). Nothing is
// written at or beyond `*length` bytes, and a text is always terminated
// inside the buffer (so at most *length - 1 characters are given). Pool 1
// for attribute 6 asks the application library (libykapi) for the default
// queue manager's directory. Unknown ids, and attribute 6 for a pool other
// than 0 and 1 without YKDATA, give xecP_E_NOT_SUPPORTED with the buffer and
// length untouched; a buffer too small for a binary value gives xecF_E_FAIL.
uint32_t xcsQueryValueForSubpool(uint32_t pool, uint16_t attribute, char* buffer,
                                 uint16_t* length);

// ---- Programs -----------------------------------------------------------

// 0 when the process runs and owns a top-level window of the class
// "zykChannelWindowClass"; else xecP_E_INVALID_PID.
uint32_t xcsCheckProcess(uint32_t pid);

// Starts a program from an argument list: texts one after another, each
// NUL-terminated, ended by an empty text; the first is the program's path
// (absolute, or a name in the program directory; a ".EXE" suffix names the
// program without it). Every text is one argument of the new process, blanks
// and all; nothing goes through a shell or a joined command line. `program`
// is traced only; the numeric arguments are not looked at. Result 0 with
// `*pid` the new process, or xecP_E_SUBMISSION_ERROR with `*pid` 0. The
// program runs on by itself.
uint32_t xcsExecProgram(const char* program, uint32_t mode, const char* argument_list,
                        uint32_t word4, uint32_t word5, uint32_t word6, uint32_t* pid);

// xcsExecProgram that also hands `count` descriptors of this process to the
// new one, each under its own number; no other descriptor is inherited (every
// descriptor of the system is opened close-on-exec). A descriptor that is
// not open fails the start. Results as xcsExecProgram.
uint32_t xcsExecProgramPassing(const char* program, const char* argument_list, const int32_t* descriptors,
                               uint32_t count, uint32_t* pid);

// When the process is a live channel process (xcsCheckProcess), posts WM_QUIT
// (wParam 1) to its channel window; otherwise does nothing. Returns 0 and
// does not wait.
uint32_t xcsKillProgram(const uint32_t* pid);

// ---- Threads --------------------------------------------------------------

using xcsThreadRoutine = uint32_t (*)(void* parameter);

// Starts `routine(parameter)` on a new thread that runs on by itself; gives
// back its id. xecF_E_FAIL (id not written) when no thread could start.
uint32_t xcsCreateThread(uint32_t* thread_id, uint32_t word2, xcsThreadRoutine routine,
                         void* parameter);
// The same; the extra word is not looked at (the thread runs on by itself
// here too, so there is no handle to give back).
uint32_t xcsCreateThreadWithHandle(uint32_t* thread_id, uint32_t word2, uint32_t word3,
                                   xcsThreadRoutine routine, void* parameter);
// Ends the calling thread (its clean-up runs). Does not return.
[[noreturn]] void xcsExitThread();
// Always xecP_E_NOT_SUPPORTED.
uint32_t xcsKillThread();
// Always null: there is no per-thread trace entry.
void* xihQueryThreadEntry();
// Always 0.
uint32_t zutInquireRuntime();

// ---- Time -----------------------------------------------------------------

// Blocks the calling thread for `seconds` seconds. Returns 0.
uint32_t xcsSleep(uint32_t seconds);
// Milliseconds since 1970 as a 64-bit count: time[0] the high and time[1]
// the low 32 bits. Returns 0.
uint32_t xcsQueryTime(uint32_t time[2]);
// Mode 1 local time, 2 GMT: date "YYYY-MM-DD  " (12 characters) and time
// "HH.MM.SS" (8), no terminators. Another mode: xecU_E_INVALID_OPTION and
// nothing written.
uint32_t xcsQueryDateTime(uint16_t mode, char date[12], char time[8]);
// GMT date "YYYYMMDD" and time "HHMMSSTT" (TT hundredths), no terminators.
// Returns 0.
uint32_t xcsQueryPutDateTime(char date[8], char time[8]);

// ---- Libraries ------------------------------------------------------------

// Library handles are tokens of this process (never 0).
using xcsLibraryHandle = uint32_t;

// Loads a library and looks up its marked entry point. An absolute path is
// loaded as given; otherwise type 1 or 4 (and the name "zykzfu" whatever the
// type) loads the product library of that name from the program directory,
// type 2 a user exit library from the installation's exits directory (never
// through a search path); other types give xecF_E_UNEXPECTED_RC. A missing
// file gives xecU_I_FUNCTION_NOT_FOUND; a library that does not load or has
// no marked entry gives xecU_S_LOAD_FAILED (and is unloaded). The outputs
// are written only on success.
uint32_t xcsLoadFunction(const char* name, uint32_t pool, void** entry,
                         xcsLibraryHandle* library, uint32_t type);
// 0, or xecF_E_UNEXPECTED_SYSTEM_RC for a handle that is not loaded.
uint32_t xcsUnloadFunction(xcsLibraryHandle library);
// `*entry` := the named export (null when missing); 0 or
// xecU_I_FUNCTION_NOT_FOUND.
uint32_t xcsQueryProcAddr(xcsLibraryHandle library, const char* name, void** entry);

// ---- Options --------------------------------------------------------------

// Index of the next argument; set it to 1 before the first call of a scan.
extern int32_t xugoptind;
// The current option's argument, or null.
extern char* xugoptarg;
// The current option character as given.
extern int32_t xugoptopt;

// Reads one option per call. Options begin with '-' or '/'; a lower-case
// letter of `letters` accepts both cases, and a letter followed by ':' takes
// an argument (the rest of the word, or the next word). Returns the option's
// lower-case letter, '?' for an unknown option or a missing argument, and -1
// at the first word that is not an option (xugoptind then indexes it).
int xugGetOpt(int argc, char* const argv[], const char* letters);

}  // extern "C"
