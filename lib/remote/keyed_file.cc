#include "lib/remote/keyed_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "lib/common/services/trace_front_end.h"
#include "lib/os/file_lock.h"
#include "lib/remote/keyed_file_format.h"
#include "lib/remote/keyed_file_repair.h"
#include "lib/remote/mca_trace.h"

namespace yk::mca {

// ---- The file's bytes ---------------------------------------------------------

void EncodeHeader(const rflRecordHeader& header, uint8_t out[kRflHeaderSize]) {
  StoreLe32(out + 0, header.SlotLength);
  StoreLe32(out + kRflDataLengthField, header.DataLength);
  StoreLe32(out + 8, header.Reserved);
  StoreLe32(out + kRflPrevField, header.Prev);
  StoreLe32(out + kRflNextField, header.Next);
}

rflRecordHeader DecodeHeader(const uint8_t in[kRflHeaderSize]) {
  return rflRecordHeader{LoadLe32(in), LoadLe32(in + kRflDataLengthField), LoadLe32(in + 8),
                         LoadLe32(in + kRflPrevField), LoadLe32(in + kRflNextField)};
}

uint32_t RflFileResult(const os::FileStatus& status) {
  if (status.ok()) return 0;
  if (status.error == os::FileError::kShort) return kRflFileEnded;
  return status.system_error > 0 && status.system_error < 1000 ? static_cast<uint32_t>(status.system_error)
                                                               : uint32_t{EIO};
}

namespace {

// The trace of one transfer: where, how long, and the bytes, with the
// hidden bytes of a record that starts at `record_at` in `data` (-1: none)
// shown as asterisks.
void TraceTransfer(const char* what, uint64_t offset, const void* data, size_t size, int64_t record_at,
                   uint32_t hidden_from, uint32_t hidden_length) {
  if (!TraceOn()) return;
  TraceLine("Seeking to: 0x%8.8lx", static_cast<unsigned long>(offset));
  TraceLine("%s record length %i:", what, static_cast<int>(size));
  std::vector<uint8_t> shown(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  if (record_at >= 0) {
    for (uint64_t i = uint64_t(record_at) + hidden_from; i < uint64_t(record_at) + hidden_from + hidden_length && i < size;
         ++i) {
      shown[i] = '*';
    }
  }
  xtrXText(shown.data(), static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size), "");
}

}  // namespace

uint32_t KeyedFileAccess::ReadHeader(uint32_t offset, rflRecordHeader* header) {
  if (offset < kRflFirstSlot || uint64_t{offset} + kRflEndMarkerSize > size_) return kRflFileEnded;
  uint8_t bytes[kRflHeaderSize] = {};
  size_t done = 0;
  os::FileStatus status = file_.Read(offset, bytes, sizeof bytes, &done);
  TraceTransfer("Read", offset, bytes, done, -1, 0, 0);
  if (!status.ok() && status.error != os::FileError::kShort) return RflFileResult(status);
  if (done < kRflEndMarkerSize) return kRflFileEnded;
  if (LoadLe32(bytes) == 0) {
    *header = rflRecordHeader{};
    return 0;
  }
  if (done < kRflHeaderSize) return kRflFileEnded;
  const rflRecordHeader read = DecodeHeader(bytes);
  const bool fits = read.SlotLength >= kRflHeaderSize &&
                    uint64_t{offset} + read.SlotLength + kRflEndMarkerSize <= size_ &&
                    read.DataLength <= read.SlotLength - kRflHeaderSize &&
                    (read.DataLength == 0 || read.DataLength >= key_length_);
  if (!fits || !LinkInside(read.Prev) || !LinkInside(read.Next)) return kRflFileEnded;
  *header = read;
  return 0;
}

uint32_t KeyedFileAccess::ReadData(uint32_t offset, void* buffer, uint32_t size) {
  size_t done = 0;
  const os::FileStatus status = file_.Read(uint64_t{offset} + kRflHeaderSize, buffer, size, &done);
  TraceTransfer("Read", uint64_t{offset} + kRflHeaderSize, buffer, done, 0, hidden_from_, hidden_length_);
  return RflFileResult(status);
}

uint32_t KeyedFileAccess::WriteBytes(uint64_t offset, const void* data, size_t size, int64_t record_at) {
  os::FileStatus status = file_.Write(offset, data, size);
  if (status.ok()) TraceTransfer("Written", offset, data, size, record_at, hidden_from_, hidden_length_);
  if (status.ok()) status = file_.DataSync();
  if (!status.ok()) return RflFileResult(status);
  if (offset + size > size_) size_ = offset + size;
  return 0;
}

uint32_t KeyedFileAccess::WriteHeader(uint32_t offset, const rflRecordHeader& header) {
  uint8_t bytes[kRflHeaderSize];
  EncodeHeader(header, bytes);
  return WriteBytes(offset, bytes, sizeof bytes);
}

uint32_t KeyedFileAccess::WriteField(uint32_t offset, uint32_t field, uint32_t value) {
  uint8_t bytes[4];
  StoreLe32(bytes, value);
  return WriteBytes(uint64_t{offset} + field, bytes, sizeof bytes);
}

uint32_t KeyedFileAccess::Truncate(uint64_t size) {
  os::FileStatus status = file_.Truncate(size);
  if (status.ok()) status = file_.DataSync();
  if (!status.ok()) return RflFileResult(status);
  size_ = size;
  return 0;
}

namespace {

// The entry and exit lines of a public routine, under its own name.
class TracedRoutine {
 public:
  explicit TracedRoutine(const char* name) : name_(name) { xtr_MOD_entry(kComponentRemote, name, __FILE__); }
  ~TracedRoutine() { xtr_mod_retcode(kComponentRemote, name_, result_); }
  TracedRoutine(const TracedRoutine&) = delete;
  TracedRoutine& operator=(const TracedRoutine&) = delete;
  uint32_t Return(uint32_t result) {
    result_ = result;
    return result;
  }

 private:
  const char* name_;
  uint32_t result_ = 0;
};

// ---- One routine's hold on the file -------------------------------------------

// Holds the file's lock for one routine and gives checked access to the
// file as it is now. When the lock's previous holder died, the file is
// checked (and repaired) first.
class LockedFile {
 public:
  explicit LockedFile(rflFile& handle) : handle_(handle), wait_(handle.Lock.Wait(os::kWaitForever)) {}
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() {
    if (os::Succeeded(wait_)) handle_.Lock.Release();
  }

  // 0 when the routine may go on; `access()` is then usable.
  uint32_t Enter() {
    if (!os::Succeeded(wait_)) {
      const int error = os::LastSyncError();
      return error > 0 && error < 1000 ? static_cast<uint32_t>(error) : uint32_t{EIO};
    }
    if (wait_ == os::WaitResult::Abandoned) {
      if (uint32_t rc = CheckAndRepairKeyedFile(handle_); rc != 0) return rc;
    }
    uint64_t size = 0;
    if (uint32_t rc = RflFileResult(handle_.File->Size(&size)); rc != 0) return rc;
    access_.emplace(*handle_.File, handle_.KeyLength, size);
    access_->HideInTrace(handle_.TraceHiddenFrom, handle_.TraceHiddenLength);
    return 0;
  }

  KeyedFileAccess& access() { return *access_; }

  // A change failed after its first write: the chain may disagree with the
  // slots now. Repairing at once keeps other handles working when the
  // failure was passing (no space for a moment); when it fails too, the
  // next open repairs. Returns `rc`.
  uint32_t AfterFailedChange(uint32_t rc) {
    CheckAndRepairKeyedFile(handle_);
    return rc;
  }

 private:
  rflFile& handle_;
  os::WaitResult wait_;
  std::optional<KeyedFileAccess> access_;
};

int CompareKeys(const uint8_t* a, const uint8_t* b, int32_t length) {
  return length == 0 ? 0 : std::memcmp(a, b, static_cast<size_t>(length));
}

// Where a key is or would be.
struct SearchResult {
  uint32_t rc = kRflNotFound;  // 0 found, 1005 before, 1006 after, 1000 empty file, or an error
  uint32_t offset = 0;         // the record compared last
  rflRecordHeader header{};
};

// rflSearchKey: from the handle's search start (or the first slot), skip
// free slots in file order until the first in-use record, then follow the
// chain by comparison. The search start is only a hint: when it is not a
// slot, or the walk from it meets the end marker without comparing a record
// (another handle freed the slots after it), the walk starts once more at
// the first slot.
SearchResult SearchKey(rflFile& handle, KeyedFileAccess& file, const uint8_t* key) {
  SearchResult result;
  std::vector<uint8_t> record_key(static_cast<size_t>(handle.KeyLength));
  uint32_t position = handle.SearchStart != 0 ? handle.SearchStart : kRflFirstSlot;
  bool from_hint = position != kRflFirstSlot;
  int last = 0;  // +1: the last record compared sorts above the key; -1: below
  uint64_t steps = 0;
  for (;;) {
    rflRecordHeader header;
    uint32_t rc = file.ReadHeader(position, &header);
    const bool restart = from_hint && last == 0 && (rc == kRflFileEnded || (rc == 0 && header.SlotLength == 0));
    if (restart) {
      from_hint = false;
      position = kRflFirstSlot;
      steps = 0;
      continue;
    }
    if (rc == 0 && ++steps > file.MostSteps()) rc = kRflFileEnded;
    if (rc != 0) {
      result.rc = rc;
      return result;
    }
    if (header.SlotLength == 0) {
      result.rc = last == 0 ? kRflNotFound : last > 0 ? kRflKeyBefore : kRflKeyAfter;
      return result;
    }
    if (header.DataLength == 0) {
      // A free slot on the chain means the links are damaged.
      if (last != 0) {
        result.rc = kRflFileEnded;
        return result;
      }
      position += header.SlotLength;
      continue;
    }
    if (uint32_t read = file.ReadData(position, record_key.data(), static_cast<uint32_t>(record_key.size()));
        read != 0) {
      result.rc = read;
      return result;
    }
    result.offset = position;
    result.header = header;
    handle.SearchStart = position;
    const int order = CompareKeys(record_key.data(), key, handle.KeyLength);
    if (order == 0) {
      result.rc = 0;
      return result;
    }
    if (order > 0) {
      if (last < 0 || header.Prev == 0) {
        result.rc = kRflKeyBefore;
        return result;
      }
      last = 1;
      position = header.Prev;
    } else {
      if (last > 0 || header.Next == 0) {
        result.rc = kRflKeyAfter;
        return result;
      }
      last = -1;
      position = header.Next;
    }
  }
}

// Room for a record of `length` bytes.
struct Slot {
  uint32_t offset = 0;
  uint32_t slot_length = 0;  // the slot's length once the record is in it
  bool append = false;       // at the end marker: a new end marker follows
};

// rflFindSlot: the lowest free slot large enough, or the end marker. An
// append that would carry the file past 4 GiB is refused with EFBIG.
uint32_t FindSlot(KeyedFileAccess& file, uint32_t length, Slot* slot) {
  const uint64_t needed = uint64_t{length} + kRflHeaderSize;
  constexpr uint32_t kFound = 1;
  uint32_t end_marker = 0;
  const uint32_t rc = file.WalkSlots(
      [&](uint32_t offset, const rflRecordHeader& header) {
        if (header.DataLength != 0 || header.SlotLength < needed) return 0u;
        *slot = Slot{offset, header.SlotLength, false};
        return kFound;
      },
      &end_marker);
  if (rc == kFound) return 0;
  if (rc != 0) return rc;
  if (end_marker + needed + kRflEndMarkerSize > kRflLargestFile) return EFBIG;
  *slot = Slot{end_marker, static_cast<uint32_t>(needed), true};
  return 0;
}

// Puts a record into `slot` with the given links; its header write is the
// commit point. The record (and, for an append, the new end marker) goes
// first, so a header never names bytes that are not there.
uint32_t StoreRecord(KeyedFileAccess& file, const Slot& slot, const void* record, uint32_t length,
                     uint32_t prev, uint32_t next) {
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + length);
  if (slot.append) bytes.resize(bytes.size() + kRflEndMarkerSize, 0);
  if (uint32_t rc = file.WriteBytes(uint64_t{slot.offset} + kRflHeaderSize, bytes.data(), bytes.size(), 0); rc != 0) {
    return rc;
  }
  return file.WriteHeader(slot.offset, rflRecordHeader{slot.slot_length, length, 0, prev, next});
}

// Points the neighbours `prev` and `next` (0: none) at `offset`.
uint32_t Link(KeyedFileAccess& file, uint32_t prev, uint32_t next, uint32_t offset_for_prev,
              uint32_t offset_for_next) {
  if (prev != 0) {
    if (uint32_t rc = file.WriteField(prev, kRflNextField, offset_for_prev); rc != 0) return rc;
  }
  if (next != 0) {
    if (uint32_t rc = file.WriteField(next, kRflPrevField, offset_for_next); rc != 0) return rc;
  }
  return 0;
}

// The checks of update and delete, in their order; the last failing one
// gives the result.
uint32_t CheckChange(const rflFile& handle, const void* record, uint32_t length) {
  uint32_t rc = 0;
  const bool short_record = length < static_cast<uint32_t>(handle.KeyLength);
  if (short_record) rc = kRflRecordTooShort;
  if (short_record ||
      CompareKeys(static_cast<const uint8_t*>(record), handle.CurrentKey.data(), handle.KeyLength) != 0) {
    rc = kRflKeyChanged;
  }
  if (handle.Mode != kRflModeUpdate) rc = kRflReadOnly;
  if (handle.CurrentPos == 0) rc = kRflNoCurrentRecord;
  return rc;
}

// The start of update and delete: their checks, then, in the locked file,
// the current record as the file holds it now, found by CurrentKey: it may
// have moved, or be gone (1009). The handle has no current record
// afterwards.
uint32_t EnterAtCurrent(rflFile& handle, const void* record, uint32_t length, LockedFile& locked,
                        SearchResult* found) {
  if (uint32_t rc = CheckChange(handle, record, length); rc != 0) return rc;
  if (uint32_t rc = locked.Enter(); rc != 0) return rc;
  handle.SearchStart = handle.CurrentPos;
  handle.CurrentPos = 0;
  *found = SearchKey(handle, locked.access(), handle.CurrentKey.data());
  switch (found->rc) {
    case 0: return 0;
    case kRflNotFound:
    case kRflKeyBefore:
    case kRflKeyAfter: return kRflNoCurrentRecord;
    default: return found->rc;
  }
}

bool Usable(const rflFile* handle) { return handle != nullptr && handle->File != nullptr; }

uint32_t OpenResult(const os::FileStatus& status) {
  switch (status.system_error) {
    case ENOENT:
    case ENOTDIR:
    case EMFILE:
    case ENFILE:
    case ENAMETOOLONG: return kRflCannotOpen;
    default: return RflFileResult(status);
  }
}

// A file just opened, under its lock: a file this open created gets the
// magic and an end marker; any other must begin with the magic and has its
// whole chain checked.
uint32_t CheckOpenedFile(rflFile& handle, bool created) {
  uint64_t size = 0;
  if (uint32_t rc = RflFileResult(handle.File->Size(&size)); rc != 0) return rc;
  KeyedFileAccess file(*handle.File, handle.KeyLength, size);
  if (size == 0 && created) {
    uint8_t empty[sizeof kRflMagic + kRflEndMarkerSize] = {};
    std::memcpy(empty, kRflMagic, sizeof kRflMagic);
    if (uint32_t rc = file.WriteBytes(0, empty, sizeof empty); rc != 0) return rc;
    return RflFileResult(handle.FileSystem->SyncDirectory(os::DirectoryOf(handle.Path)));
  }
  char magic[sizeof kRflMagic];
  if (uint32_t rc = RflFileResult(handle.File->Read(0, magic, sizeof magic)); rc != 0) return rc;
  if (std::memcmp(magic, kRflMagic, sizeof magic) != 0) return kRflNotKeyedFile;
  return CheckAndRepairKeyedFile(handle);
}

// ---- The routines -----------------------------------------------------------------

// Opens the file at the handle's path as `mode` asks. With `may_create`,
// an update open makes the missing file; `*created` tells that it did.
os::FileStatus OpenPath(rflFile& opened, int32_t mode, bool may_create, bool* created) {
  os::FileSystem& file_system = *opened.FileSystem;
  *created = false;
  if (mode != kRflModeUpdate) {
    return file_system.OpenNoLink(opened.Path, os::OpenMode::kRead, os::AccessHint::kRandom, &opened.File);
  }
  os::FileStatus status =
      file_system.OpenNoLink(opened.Path, os::OpenMode::kReadWrite, os::AccessHint::kRandom, &opened.File);
  if (may_create && status.error == os::FileError::kNotFound) {
    status = file_system.OpenNoLink(opened.Path, os::OpenMode::kCreate, os::AccessHint::kRandom, &opened.File);
    *created = status.ok();
  }
  return status;
}

// Making a file and writing its first bytes are two steps, so a process
// that opens the file between them finds it empty. Every open that finds
// the file missing or empty holds this lock (one per path, shared by the
// processes of the installation) around its open and check: it either
// makes the file whole or waits until the process making it has done so.
// An empty file found under the lock is not being made by anyone.
class CreationLock {
 public:
  explicit CreationLock(const std::string& path) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a: the path may be longer than a name may be
    for (const unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
    char name[48];
    std::snprintf(name, sizeof name, "keyed file creation %016llx", static_cast<unsigned long long>(hash));
    mutex_ = os::Mutex::Create(name);
    held_ = mutex_ && os::Succeeded(mutex_.Wait(os::kWaitForever));
  }
  ~CreationLock() {
    if (held_) mutex_.Release();
  }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

  bool held() const { return held_; }

 private:
  os::Mutex mutex_;
  bool held_ = false;
};

bool EmptyFile(os::File& file) {
  uint64_t size = 0;
  return file.Size(&size).ok() && size == 0;
}

uint32_t OpenKeyedFile(const std::string& path, int32_t key_length, int32_t mode, rflFile** handle,
                       os::FileSystem& file_system) {
  if (handle == nullptr) return kRflNoHandle;
  *handle = nullptr;
  if (key_length < 0 || key_length > kRflMaxKeyLength) return kRflKeyTooLong;
  auto opened = std::make_unique<rflFile>();
  opened->Mode = mode;
  opened->KeyLength = key_length;
  opened->CurrentKey.assign(static_cast<size_t>(key_length), 0);
  opened->Path = path;
  opened->FileSystem = &file_system;
  bool created = false;
  os::FileStatus status = OpenPath(*opened, mode, false, &created);
  std::optional<CreationLock> creation;
  const bool missing = mode == kRflModeUpdate && status.error == os::FileError::kNotFound;
  if (missing || (status.ok() && EmptyFile(*opened->File))) {
    creation.emplace(path);
    if (!creation->held()) return EIO;
    opened->File.reset();
    status = OpenPath(*opened, mode, true, &created);
  }
  if (!status.ok()) return OpenResult(status);

  os::FileIdentity identity;
  if (uint32_t rc = RflFileResult(opened->File->Identity(&identity)); rc != 0) return rc;
  opened->Lock = os::CreateFileLock(identity);
  if (!opened->Lock) return opened->Lock.error() > 0 && opened->Lock.error() < 1000 ? opened->Lock.error() : EIO;
  {
    // A wait that finds the previous holder dead needs no second check:
    // the open checks the whole file anyway.
    const os::WaitResult wait = opened->Lock.Wait(os::kWaitForever);
    if (!os::Succeeded(wait)) return EIO;
    const uint32_t rc = CheckOpenedFile(*opened, created);
    opened->Lock.Release();
    if (rc != 0) return rc;
  }
  *handle = opened.release();
  return 0;
}

uint32_t ReadRecord(rflFile* handle, const void* key, void* buffer, uint32_t* length, int32_t read_mode) {
  if (!Usable(handle)) return kRflNoHandle;
  LockedFile locked(*handle);
  if (uint32_t rc = locked.Enter(); rc != 0) return rc;
  KeyedFileAccess& file = locked.access();

  const SearchResult found = SearchKey(*handle, file, static_cast<const uint8_t*>(key));
  const bool after = read_mode == kRflReadAfter;
  uint32_t selected = 0;
  switch (found.rc) {
    case 0: selected = after ? found.header.Next : found.offset; break;
    case kRflKeyBefore: selected = after ? found.offset : 0; break;
    case kRflKeyAfter: selected = after ? found.header.Next : 0; break;
    case kRflNotFound: break;
    default: return found.rc;
  }
  if (selected == 0) return kRflNotFound;

  rflRecordHeader header;
  if (uint32_t rc = file.ReadHeader(selected, &header); rc != 0) return rc;
  if (header.SlotLength == 0 || header.DataLength == 0) return kRflFileEnded;  // a link to no record
  std::vector<uint8_t> record_key(static_cast<size_t>(handle->KeyLength));
  if (uint32_t rc = file.ReadData(selected, record_key.data(), static_cast<uint32_t>(record_key.size())); rc != 0) {
    return rc;
  }
  const uint32_t wanted = *length < header.DataLength ? *length : header.DataLength;
  if (uint32_t rc = file.ReadData(selected, buffer, wanted); rc != 0) return rc;
  *length = header.DataLength;
  handle->CurrentPos = selected;
  handle->CurrentKey = std::move(record_key);
  return wanted < header.DataLength ? kRflBufferTooSmall : 0;
}

uint32_t InsertRecord(rflFile* handle, const void* record, uint32_t length) {
  if (!Usable(handle)) return kRflNoHandle;
  uint32_t check = 0;
  if (length < static_cast<uint32_t>(handle->KeyLength)) check = kRflRecordTooShort;
  if (handle->Mode != kRflModeUpdate) check = kRflReadOnly;
  if (check != 0) return check;

  LockedFile locked(*handle);
  if (uint32_t rc = locked.Enter(); rc != 0) return rc;
  KeyedFileAccess& file = locked.access();
  const SearchResult found = SearchKey(*handle, file, static_cast<const uint8_t*>(record));
  uint32_t prev = 0, next = 0;
  switch (found.rc) {
    case 0: return kRflDuplicateKey;
    case kRflNotFound: break;
    case kRflKeyBefore:
      prev = found.header.Prev;
      next = found.offset;
      break;
    case kRflKeyAfter:
      prev = found.offset;
      next = found.header.Next;
      break;
    default: return found.rc;
  }
  Slot slot;
  if (uint32_t rc = FindSlot(file, length, &slot); rc != 0) return rc;
  if (uint32_t rc = StoreRecord(file, slot, record, length, prev, next); rc != 0) {
    return locked.AfterFailedChange(rc);
  }
  if (uint32_t rc = Link(file, prev, next, slot.offset, slot.offset); rc != 0) return locked.AfterFailedChange(rc);
  return 0;
}

uint32_t UpdateRecord(rflFile* handle, const void* record, uint32_t length) {
  if (!Usable(handle)) return kRflNoHandle;
  LockedFile locked(*handle);
  SearchResult current;
  if (uint32_t rc = EnterAtCurrent(*handle, record, length, locked, &current); rc != 0) return rc;
  KeyedFileAccess& file = locked.access();
  const rflRecordHeader& old = current.header;

  if (uint64_t{length} + kRflHeaderSize <= old.SlotLength) {
    // Header and record in one write: the rewrite is whole or not at all.
    std::vector<uint8_t> bytes(kRflHeaderSize + length);
    EncodeHeader(rflRecordHeader{old.SlotLength, length, 0, old.Prev, old.Next}, bytes.data());
    std::memcpy(bytes.data() + kRflHeaderSize, record, length);
    return file.WriteBytes(current.offset, bytes.data(), bytes.size(), kRflHeaderSize);
  }

  // A move: the new slot goes in use with the old one's links, the
  // neighbours are pointed at it, and only then is the old slot freed.
  handle->SearchStart = 0;
  Slot slot;
  if (uint32_t rc = FindSlot(file, length, &slot); rc != 0) return rc;
  uint32_t rc = StoreRecord(file, slot, record, length, old.Prev, old.Next);
  if (rc == 0) rc = Link(file, old.Prev, old.Next, slot.offset, slot.offset);
  if (rc == 0) rc = file.WriteField(current.offset, kRflDataLengthField, 0);
  return rc == 0 ? 0 : locked.AfterFailedChange(rc);
}

uint32_t DeleteRecord(rflFile* handle, const void* record, uint32_t length) {
  if (!Usable(handle)) return kRflNoHandle;
  LockedFile locked(*handle);
  SearchResult current;
  if (uint32_t rc = EnterAtCurrent(*handle, record, length, locked, &current); rc != 0) return rc;
  KeyedFileAccess& file = locked.access();
  handle->SearchStart = 0;
  std::fill(handle->CurrentKey.begin(), handle->CurrentKey.end(), ' ');

  // Freeing the slot is the commit point; the unlinking after it is what a
  // repair would redo.
  uint32_t rc = file.WriteField(current.offset, kRflDataLengthField, 0);
  if (rc == 0) rc = Link(file, current.header.Prev, current.header.Next, current.header.Next, current.header.Prev);
  return rc == 0 ? 0 : locked.AfterFailedChange(rc);
}

}  // namespace

uint32_t rflOpen(const std::string& path, int32_t key_length, int32_t mode, rflFile** handle,
                 os::FileSystem& file_system) {
  TracedRoutine traced("rflOpen");
  return traced.Return(OpenKeyedFile(path, key_length, mode, handle, file_system));
}

uint32_t rflClose(rflFile* handle) {
  TracedRoutine traced("rflClose");
  if (handle == nullptr) return traced.Return(kRflNoHandle);
  delete handle;
  return traced.Return(0);
}

uint32_t rflReadK(rflFile* handle, const void* key, void* buffer, uint32_t* length, int32_t read_mode) {
  TracedRoutine traced("rflReadK");
  return traced.Return(ReadRecord(handle, key, buffer, length, read_mode));
}

uint32_t rflWrite(rflFile* handle, const void* record, uint32_t length) {
  TracedRoutine traced("rflWrite");
  return traced.Return(InsertRecord(handle, record, length));
}

uint32_t rflUpdate(rflFile* handle, const void* record, uint32_t length) {
  TracedRoutine traced("rflUpdate");
  return traced.Return(UpdateRecord(handle, record, length));
}

uint32_t rflDelete(rflFile* handle, const void* record, uint32_t length) {
  TracedRoutine traced("rflDelete");
  return traced.Return(DeleteRecord(handle, record, length));
}

}  // namespace yk::mca
