/*
 * Scans a keyed file once, collecting the header and key of each in-use slot, then sorts pointers
 * to them and works out the links each should have. Duplicates, stale links and leftover bytes are
 * all found in memory before the first write, so a scan that fails leaves the file as it was. The
 * caller's lock must cover both halves, since the writes rely on the scanned headers.
 */
#include "lib/remote/keyed_file_repair.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/remote/keyed_file_format.h"

namespace yk::mca {
namespace {

struct InUseSlot {
  uint32_t offset;
  rflRecordHeader header;
  std::vector<uint8_t> key;
};

// The slots of the file in file order: the in-use ones and where the end
// marker is.
struct SlotScan {
  // Later steps hold pointers into this vector, so it must not grow once the scan is done.
  std::vector<InUseSlot> in_use;
  uint32_t end_marker = 0;
};

uint32_t ScanSlots(KeyedFileAccess& file, size_t key_length, SlotScan* scan) {
  return file.WalkSlots(
      [&](uint32_t offset, const rflRecordHeader& header) {
        // The u suffix matters: both returns must deduce the same type, uint32_t.
        if (header.DataLength == 0) return 0u;
        InUseSlot slot{offset, header, std::vector<uint8_t>(key_length)};
        const uint32_t rc = file.ReadData(offset, slot.key.data(), static_cast<uint32_t>(key_length));
        if (rc == 0) scan->in_use.push_back(std::move(slot));
        return rc;
      },
      &scan->end_marker);
}

}  // namespace

uint32_t CheckAndRepairKeyedFile(rflFile& handle) {
  uint64_t size = 0;
  if (uint32_t rc = RflFileResult(handle.File->Size(&size)); rc != 0) return rc;
  KeyedFileAccess reader(*handle.File, handle.KeyLength, size);
  SlotScan scan;
  // CurrentKey must already be KeyLength bytes long: were it shorter, different keys could compare
  // equal and their records be freed as duplicates.
  if (uint32_t rc = ScanSlots(reader, handle.CurrentKey.size(), &scan); rc != 0) return rc;

  // The chain as it should be: the in-use slots in key order, one per key
  // (the lowest offset; stable_sort keeps file order among equal keys).
  std::vector<const InUseSlot*> chain;
  std::vector<uint32_t> duplicates;
  std::vector<const InUseSlot*> by_key;
  for (const InUseSlot& slot : scan.in_use) by_key.push_back(&slot);
  std::stable_sort(by_key.begin(), by_key.end(),
                   [](const InUseSlot* a, const InUseSlot* b) { return a->key < b->key; });
  for (const InUseSlot* slot : by_key) {
    if (!chain.empty() && chain.back()->key == slot->key) {
      duplicates.push_back(slot->offset);
    } else {
      chain.push_back(slot);
    }
  }
  // With key B in slot 4 and key A in slot 60 the chain is 60, 4: slot 60 needs Prev 0 and Next 4,
  // slot 4 needs Prev 60 and Next 0.
  auto prev_of = [&](size_t i) { return i == 0 ? 0 : chain[i - 1]->offset; };
  auto next_of = [&](size_t i) { return i + 1 == chain.size() ? 0 : chain[i + 1]->offset; };
  std::vector<size_t> relink;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i]->header.Prev != prev_of(i) || chain[i]->header.Next != next_of(i)) relink.push_back(i);
  }
  const uint64_t proper_size = uint64_t{scan.end_marker} + kRflEndMarkerSize;
  if (duplicates.empty() && relink.empty() && size == proper_size) return 0;

  // A handle for reading repairs through a second opening for writing.
  std::unique_ptr<os::File> writable;
  os::File* target = handle.File.get();
  if (handle.Mode != kRflModeUpdate) {
    os::FileStatus status =
        handle.FileSystem->OpenNoLink(handle.Path, os::OpenMode::kReadWrite, os::AccessHint::kRandom, &writable);
    if (!status.ok()) return RflFileResult(status);
    target = writable.get();
  }
  KeyedFileAccess writer(*target, handle.KeyLength, size);
  // Zeroing DataLength alone frees a slot; its SlotLength stays, so walks still step over it.
  for (uint32_t offset : duplicates) {
    if (uint32_t rc = writer.WriteField(offset, kRflDataLengthField, 0); rc != 0) return rc;
  }
  for (size_t i : relink) {
    rflRecordHeader header = chain[i]->header;
    header.Prev = prev_of(i);
    header.Next = next_of(i);
    if (uint32_t rc = writer.WriteHeader(chain[i]->offset, header); rc != 0) return rc;
  }
  if (size != proper_size) {
    if (uint32_t rc = writer.Truncate(proper_size); rc != 0) return rc;
  }
  handle.SearchStart = 0;
  return 0;
}

}  // namespace yk::mca
