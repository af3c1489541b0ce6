// The disk's raw flush rate in a directory, the limit every persistent
// figure is compared with: one 4 KiB block rewritten and flushed with
// fdatasync, moving along a file written beforehand, so that each flush
// writes data and no file-system metadata.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "lib/os/file_system.h"

namespace yk::bench {

// Flushes per second over `seconds` in `directory` (ending in '/'); 0 when
// the probe file cannot be made or a write or flush fails. The probe file
// is removed afterwards.
inline double RawFlushRate(const std::string& directory, double seconds) {
  os::FileSystem& fs = os::RealFileSystem();
  const std::string path = directory + "flush-probe";
  std::unique_ptr<os::File> probe;
  if (!fs.Open(path, os::OpenMode::kCreateTruncate, os::AccessHint::kNormal, &probe).ok()) return 0;
  std::vector<char> block(4096, 'x');
  constexpr uint64_t kProbeSize = 4 << 20;
  for (uint64_t at = 0; at < kProbeSize; at += block.size()) probe->Write(at, block.data(), block.size());
  probe->Sync();
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint64_t offset = 0;
  long flushes = 0;
  double elapsed = 0;
  do {
    if (!probe->Write(offset, block.data(), block.size()).ok() || !probe->DataSync().ok()) {
      flushes = 0;
      break;
    }
    offset = (offset + block.size()) % kProbeSize;
    ++flushes;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  probe.reset();
  fs.Remove(path);
  return flushes > 0 ? flushes / elapsed : 0;
}

}  // namespace yk::bench
