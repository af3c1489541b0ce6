// The file layer: every file operation of the product's durable stores goes
// through this seam, so that a test can swap in a file system that fails or
// "crashes" at a chosen point (see lib/os/tests/fault_file_system.h).
//
// A FileSystem opens files by path and changes names in directories; a File
// is one open file with positioned reads and writes (no shared file offset,
// so a File may be used from several threads when the caller serialises
// writes to overlapping ranges). Nothing here buffers: a successful Write
// is in the operating system's cache, and only DataSync/Sync make it durable
// (WriteDurable, its own bytes).
// A new name (create, rename, remove) is durable only after SyncDirectory on
// the directory that holds it.
//
// Errors are values: each call returns a FileStatus; `error` keeps the
// platform's error number for messages and traces. No call throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace yk::os {

enum class FileError {
  kNone = 0,
  kNotFound,     // the file or a directory on its path does not exist
  kExists,       // exclusive create of a name that exists
  kNoSpace,      // the device is full (or a quota or the file-size limit is reached)
  kAccess,       // permission denied
  kIo,           // an input/output error, including a failed flush
  kShort,        // a read found fewer bytes than asked (end of file)
  kNotRegular,   // the path names a FIFO, device, socket or directory, not a file
  kOther,
};

struct FileStatus {
  FileError error = FileError::kNone;
  int system_error = 0;  // the platform's error number, 0 when none
  bool ok() const { return error == FileError::kNone; }
};

// The status for an errno value of a failed system call (0 gives kNone).
FileStatus FileStatusFromErrno(int error);

// Text for a status, for traces: "no space (28)".
std::string DescribeFileStatus(const FileStatus& status);

enum class OpenMode {
  kRead,            // existing file, read only
  kReadWrite,       // existing file, read and write
  kCreate,          // read and write; created (owner-only, 0600) when missing
  kCreateTruncate,  // read and write; created (0600) when missing, emptied otherwise
  kCreateNew,       // read and write; created (0600), and only when nothing has the name
                    // (a file, a link, anything there: EEXIST)
};

// What names one file on the machine, whatever path it was opened by: the
// device and the inode number. Two open files are the same file exactly
// when their identities are equal (while both stay open).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// How the file will be read; a tuning hint only.
enum class AccessHint { kNormal, kRandom, kSequential };

// A read-only view of a file's bytes in memory, mapped from the system's
// cache of the file: reading it copies nothing through a system call. Its
// pages come in by MakePresent, which reports a failed read as a status;
// touching a page that was not made present may end the process (SIGBUS)
// where the file cannot be read there, or was cut shorter meanwhile.
class FileMapping {
 public:
  virtual ~FileMapping() = default;  // unmaps
  virtual const unsigned char* data() const = 0;
  virtual uint64_t size() const = 0;
  // Reads the bytes [offset, offset + length) of the view into memory (the
  // part beyond size() is ignored): kIo and the like when the file cannot
  // be read there, and then the range must not be touched.
  virtual FileStatus MakePresent(uint64_t offset, uint64_t length) = 0;
};

class File {
 public:
  virtual ~File() = default;  // closes the file; unsynced writes stay in the cache

  // Reads exactly `size` bytes at `offset`. Fewer bytes available gives
  // kShort; `*done` (when given) receives the bytes actually read.
  virtual FileStatus Read(uint64_t offset, void* buffer, size_t size, size_t* done = nullptr) = 0;
  // Writes all `size` bytes at `offset`, extending the file when needed.
  // On failure an unknown prefix of the bytes may have been written.
  virtual FileStatus Write(uint64_t offset, const void* data, size_t size) = 0;
  // Makes the file's data (and its size) durable: fdatasync.
  virtual FileStatus DataSync() = 0;
  // Writes all `size` bytes at `offset` and makes them durable before it
  // returns, without writing out the file's other cached changes: they may
  // or may not be on disk by then. For a small write whose order against
  // the others an earlier DataSync already settled. On failure the bytes
  // may be written but not durable; kNoSpace means they were not written.
  // This fallback writes and then syncs the whole file.
  virtual FileStatus WriteDurable(uint64_t offset, const void* data, size_t size) {
    FileStatus status = Write(offset, data, size);
    return status.ok() ? DataSync() : status;
  }
  // Makes the data and all metadata durable: fsync.
  virtual FileStatus Sync() = 0;
  // Sets the file's length; bytes beyond the old end read as zeros.
  virtual FileStatus Truncate(uint64_t length) = 0;
  // Reserves disk space up to `length` (bytes read as zeros), so later
  // writes below it do not fail for lack of space. Never shrinks.
  virtual FileStatus Allocate(uint64_t length) = 0;
  virtual FileStatus Size(uint64_t* size) = 0;
  // The file's identity, for a lock that every opener of the file shares.
  virtual FileStatus Identity(FileIdentity* identity) = 0;
  // A view of the file's first `size` bytes (at least one), which may
  // outlive this File; null when this file cannot be mapped so (a file
  // system of tests, or a system that cannot report a failed read of a
  // view as a status), where Read serves instead.
  virtual std::unique_ptr<FileMapping> MapForReading(uint64_t size) {
    (void)size;
    return nullptr;
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual FileStatus Open(const std::string& path, OpenMode mode, AccessHint hint,
                          std::unique_ptr<File>* file) = 0;
  // Opens as Open does, but never through a symbolic link in the last
  // component of `path`: such a link is refused with kNotRegular (system
  // error ELOOP), whatever it points to, and nothing is made through it. A
  // file system without links opens as Open.
  virtual FileStatus OpenNoLink(const std::string& path, OpenMode mode, AccessHint hint,
                                std::unique_ptr<File>* file) {
    return Open(path, mode, hint, file);
  }
  // Replaces `to` atomically when it exists (POSIX rename).
  virtual FileStatus Rename(const std::string& from, const std::string& to) = 0;
  // Removes a file, or an empty directory.
  virtual FileStatus Remove(const std::string& path) = 0;
  // kNone when the path exists, kNotFound when it does not, another error
  // when that cannot be told.
  virtual FileStatus Exists(const std::string& path) = 0;
  // Makes the names in `directory` durable (fsync of the directory).
  virtual FileStatus SyncDirectory(const std::string& directory) = 0;
};

// The real file system of the machine. Files are opened close-on-exec and
// created with mode 0600. Only regular files open: anything else at the path
// (a FIFO, a device) is refused with kNotRegular, and the open never waits
// for it. Thread-safe; lives for the whole process.
FileSystem& RealFileSystem();

// RealFileSystem().OpenNoLink with no access hint. For files the product
// writes at a path a user gave, so that a link planted there cannot make it
// write or empty another file.
FileStatus OpenRegularFileNoLink(const std::string& path, OpenMode mode,
                                 std::unique_ptr<File>* file);

// The directory part of a path ("a/b/c" -> "a/b", "c" -> ".", "/c" -> "/").
std::string DirectoryOf(const std::string& path);

}  // namespace yk::os
