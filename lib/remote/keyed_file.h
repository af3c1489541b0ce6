// The keyed record file: the one file format of the channel library's small
// databases (channel definitions, the client channel table, the sync
// index). A flat file of variable-length records, each beginning with a
// fixed-width key, kept in key order by a doubly linked chain threaded
// through the records; freed slots are reused first-fit, never split,
// merged or shortened, and the file never shrinks. The routines know
// nothing of channels: callers give a key length, byte strings and read
// modes, and get back 0, one of the codes below or a system error number
// (always below 1000).
//
// Safe between processes and crashes:
// - Every routine holds the file's lock (lib/os/file_lock.h, named by the
//   file's identity) for its whole run, whatever locks its caller holds.
// - Each change has one commit point, the header write that puts a slot in
//   use or frees it; every write is flushed before the next. The links are
//   derived data: rflOpen, and any routine whose lock wait finds the
//   previous holder dead, compare the slots in file order with the chain
//   and rebuild every link from the in-use slots in key order when they
//   disagree (see keyed_file_repair.h). An interrupted change is therefore
//   done or not done, never half done.
// - A handle's remembered positions are hints: a search that starts at a
//   freed slot still finds every record, and update and delete find the
//   current record again by its key and never write a slot that no longer
//   holds it.
// - Headers and links read from the file are checked before they are
//   followed; a damaged file gives 1001 and is not changed.
//
// A handle belongs to its caller from rflOpen to rflClose and is used by
// one thread at a time; any number of handles, in any processes, may be
// open on one file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/os/file_system.h"
#include "lib/os/sync.h"

namespace yk::mca {

// Results of the keyed file routines.
inline constexpr uint32_t kRflNotFound = 1000;          // no such record, none after it, or none at all
inline constexpr uint32_t kRflFileEnded = 1001;         // the file ended, or holds a damaged header or link
inline constexpr uint32_t kRflDuplicateKey = 1002;      // insert: the key exists
inline constexpr uint32_t kRflNoFreeSlot = 1003;        // internal: append at the end marker
inline constexpr uint32_t kRflRecordTooShort = 1004;    // the record is shorter than the key
inline constexpr uint32_t kRflKeyBefore = 1005;         // internal: the key sorts before the record found
inline constexpr uint32_t kRflKeyAfter = 1006;          // internal: the key sorts after the record found
inline constexpr uint32_t kRflBufferTooSmall = 1007;    // read: only the record's first part was given
inline constexpr uint32_t kRflReadOnly = 1008;          // change through a handle opened for reading
inline constexpr uint32_t kRflNoCurrentRecord = 1009;   // update or delete without a current record
inline constexpr uint32_t kRflKeyChanged = 1010;        // update or delete of another key than the current one
inline constexpr uint32_t kRflNoHandle = 1011;          // no handle, or a handle without a file
inline constexpr uint32_t kRflNotKeyedFile = 1012;      // the file does not begin with "ZYKR"
inline constexpr uint32_t kRflCannotOpen = 1013;        // the file or its directory cannot be found or opened
inline constexpr uint32_t kRflKeyTooLong = 1014;        // key length above kRflMaxKeyLength

inline constexpr int32_t kRflMaxKeyLength = 350;
inline constexpr int32_t kRflModeUpdate = 1;  // any other open mode reads only
inline constexpr int32_t kRflReadExact = 1;   // read mode: exactly this key
inline constexpr int32_t kRflReadAfter = 2;   // read mode: the first record whose key sorts after it

// An open keyed file. Kept in the memory of the process that opened it.
struct rflFile {
  std::unique_ptr<os::File> File;
  int32_t Mode = 0;                 // kRflModeUpdate, or reading only
  uint32_t CurrentPos = 0;          // slot last returned by rflReadK; 0 = no current record
  uint32_t SearchStart = 0;         // last record a search visited; 0 = start at the beginning
  int32_t KeyLength = 0;
  std::vector<uint8_t> CurrentKey;  // KeyLength bytes: the current record's key. Callers
                                    // may set it to read on from a key of their choice.
  // Beyond the record of the handle: how the file is reached and locked.
  std::string Path;
  os::FileSystem* FileSystem = nullptr;
  os::Mutex Lock;
  // Bytes of every record (TraceHiddenLength from TraceHiddenFrom) that the
  // trace of the file's transfers shows as asterisks: the caller's secrets.
  uint32_t TraceHiddenFrom = 0;
  uint32_t TraceHiddenLength = 0;
};

// Opens the file at `path` (mode kRflModeUpdate: read and write, created
// 0600 with the magic and an end marker when missing, whole or not at all:
// the bytes are written to "<path>.new" and renamed; otherwise reading an
// existing file) and checks it, repairing its links when an earlier change
// was cut short (a handle for reading repairs too, through a second
// opening for writing). A symbolic link at `path` is never followed, for
// reading, writing or making the file: the open is refused with ELOOP and
// nothing is read, written or made through it.
// `*handle` is null unless the result is 0. Results:
// 1014 for a key length above 350 (or below 0); 1013 when the file or its
// directory is missing, too many files are open or the name is too long;
// 1001 for an empty or damaged file; 1012 when the first bytes are not the
// magic (nothing changed); otherwise the system's error number.
uint32_t rflOpen(const std::string& path, int32_t key_length, int32_t mode, rflFile** handle,
                 os::FileSystem& file_system = os::RealFileSystem());

// Closes the file and frees the handle. 1011 for no handle.
uint32_t rflClose(rflFile* handle);

// Reads one record: read mode kRflReadExact the record with this key,
// kRflReadAfter (2) the first record whose key sorts after it (any other
// mode counts as exact). `*length` is the buffer's size on entry and the
// record's length on return. 1007: the buffer holds the record's first
// part. On 0 and 1007 the record becomes the current record and its key
// CurrentKey. 1000 when there is no such record.
uint32_t rflReadK(rflFile* handle, const void* key, void* buffer, uint32_t* length, int32_t read_mode);

// Inserts a new record (its key is its first KeyLength bytes). Checks, of
// which the last failing one gives the result: 1004 record shorter than the
// key, 1008 handle for reading; then 1002 when the key exists. A record
// that would carry the file past 4 GiB is refused with EFBIG.
uint32_t rflWrite(rflFile* handle, const void* record, uint32_t length);

// Rewrites the current record, in its slot when it fits, otherwise in a
// free or new slot (the old one is freed). Checks, the last failing one
// giving the result: 1004, 1010 the record's key is not CurrentKey, 1008,
// 1009 no current record; then 1009 when no record with CurrentKey is left.
// Afterwards there is no current record.
uint32_t rflUpdate(rflFile* handle, const void* record, uint32_t length);

// Deletes the current record (only the key at the start of `record` is
// looked at). Checks and results as for rflUpdate. Afterwards there is no
// current record, no search start, and CurrentKey is blank.
uint32_t rflDelete(rflFile* handle, const void* record, uint32_t length);

}  // namespace yk::mca
