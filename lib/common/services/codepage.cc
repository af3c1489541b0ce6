/*
 * Converts single-byte text from one CCSID to another by table lookup, and tells from the same
 * table entries whether a CCSID is EBCDIC or ASCII. The entry points at the end take cache_mutex
 * and ask LoadCodePageTable for an entry; it looks in a two-slot cache, then has FindTableFile
 * choose a file and ReadTable pick the entry and its table out of it. The cache is shared by all
 * threads of the process, and an index into it holds only while the mutex is held.
 */
#include "lib/common/services/codepage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/services/codepage_table.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/clock.h"
#include "lib/os/installation.h"

namespace yk::codepage {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kComponent = kTraceComponentCommonServicesX;
constexpr uint16_t kConvertFunction = 23;
constexpr uint16_t kQueryTypeFunction = 43;
constexpr uint16_t kCompatibleFunction = 112;
constexpr char kLastTableFile[] = "zykcdpgw.TBL";

// Lines of the conversion service go to xcsTraceHandle.
using common::trace::Line;

void TraceDump(const void* data, uint32_t length, const char* title) {
  // Without an open trace handle nothing is dumped. The length handed on is 16 bits wide, so it is
  // capped first: uncapped, 0x10001 bytes would be dumped as 1.
  if (xcsTraceHandle == 0) return;
  KvrtTrcDump(data, static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF)), title,
              kTracePointGeneral, 0, xcsTraceHandle);
}

// A slot's entry and table mean something only while `used` is true, so test that first. `loaded`
// is the time of the read from disk; a later hit does not renew it.
struct CacheEntry {
  bool used = false;
  int64_t loaded = 0;  // whole seconds
  TableFileEntry entry{};
  std::array<uint8_t, kTableBytes> table{};
};

// The entry covers the pair: exactly, or, for a single CCSID (from == to),
// with that CCSID on either side.
bool Covers(const TableFileEntry& e, uint32_t from, uint32_t to) {
  if (e.FromCcsid == from && e.ToCcsid == to) return true;
  // An entry 37 to 500 covers 37/500, 37/37 and 500/500, but not 500/37: direction counts for a
  // real pair, because the table maps one way.
  return from == to && (e.FromCcsid == from || e.ToCcsid == from);
}

// std::mutex is not recursive, so LoadCodePageTable and SingleFamily rely on the caller's lock and
// must not take it themselves. It stays held during the file read, so two threads missing the same
// pair do not both load it.
std::mutex cache_mutex;
std::array<CacheEntry, 2> cache;  // guarded by cache_mutex

// At least four upper-case hex digits, zero-padded: 37 gives "0025" and 500 gives "01F4", so the
// file for 37 to 500 is "002501F4.TBL".
std::string HexName(uint32_t ccsid) {
  char text[16];
  std::snprintf(text, sizeof text, "%4.4X", ccsid);
  return text;
}

// Name order: the first match of a pattern is the lowest name.
std::optional<fs::path> FirstMatch(const fs::path& dir, const std::string& prefix,
                                   const std::string& suffix) {
  // A directory that is missing or unreadable sets `ec` and ends the loop, which gives no match
  // instead of an exception.
  std::error_code ec;
  std::optional<std::string> best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Eight hex digits and ".TBL" make 12 characters; the check also keeps the compares at
    // positions 4 and 8 within the name. An empty prefix or suffix leaves that half open.
    if (name.size() != 12 || name.compare(8, 4, ".TBL") != 0) continue;
    if (!prefix.empty() && name.compare(0, 4, prefix) != 0) continue;
    if (!suffix.empty() && name.compare(4, 4, suffix) != 0) continue;
    if (!it->is_regular_file(ec)) continue;
    // Directory order is unspecified, so the lowest name is kept to make the choice repeatable:
    // "002501F4.TBL" wins over "00250333.TBL".
    if (!best || name < *best) best = name;
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

std::optional<fs::path> FindIn(const fs::path& dir, uint32_t from, uint32_t to) {
  std::error_code ec;
  std::vector<std::string> tried;
  auto exists = [&](const fs::path& p) { return fs::is_regular_file(p, ec); };
  if (from != to) {
    fs::path pair = dir / (HexName(from) + HexName(to) + ".TBL");
    Line(kTracePointCodepage, "finding %s", pair.c_str());
    if (exists(pair)) return pair;
  } else {
    // For a single CCSID either side of a table will do, since its entry gives the family of both.
    // Files converting from it are preferred to files converting to it.
    Line(kTracePointCodepage, "finding %s", (dir / (HexName(from) + "????.TBL")).c_str());
    if (auto p = FirstMatch(dir, HexName(from), "")) return p;
    Line(kTracePointCodepage, "finding %s", (dir / ("????" + HexName(from) + ".TBL")).c_str());
    if (auto p = FirstMatch(dir, "", HexName(from))) return p;
  }
  // The file of last resort is returned because it exists; whether it holds the pair shows only in
  // ReadTable.
  fs::path last = dir / kLastTableFile;
  Line(kTracePointCodepage, "finding %s", last.c_str());
  if (exists(last)) return last;
  return std::nullopt;
}

std::string DataDirectory() {
  if (yk::common::LoadCommonServices() && CSCtrl != nullptr) {
    return std::string(yk::common::DirectoryText(CSCtrl->DataDir));
  }
  return ".";
}

std::optional<fs::path> FindTableFile(uint32_t from, uint32_t to) {
  // The data directory comes first, so a table file there takes precedence over one in
  // TableDirectory.
  for (const fs::path& dir : {fs::path(DataDirectory()), fs::path(TableDirectory())}) {
    if (auto found = FindIn(dir, from, to)) {
      Line(kTracePointCodepage, "found %s", found->c_str());
      return found;
    }
  }
  return std::nullopt;
}

// Reads the entry covering the pair and its table from `path` into `out`.
bool ReadTable(const fs::path& path, uint32_t from, uint32_t to, CacheEntry& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Line(kTracePointCodepage, "bad open %s", path.c_str());
    return false;
  }
  uint8_t raw_header[sizeof(TableFileHeader)];
  if (!file.read(reinterpret_cast<char*>(raw_header), sizeof raw_header)) return false;
  TableFileHeader header = DecodeHeader(raw_header);
  if (header.Version > kHighestTableVersion) {
    Line(kTracePointCodepage, "bad version %i", static_cast<int>(header.Version));
    return false;
  }
  // A negative count is taken as 0, so the loop is skipped and the table is reported as not found.
  const int count = std::max<int>(header.EntryCount, 0);
  for (int i = 0; i < count; ++i) {
    uint8_t raw_entry[sizeof(TableFileEntry)];
    if (!file.read(reinterpret_cast<char*>(raw_entry), sizeof raw_entry)) {
      Line(kTracePointCodepage, "entry read error %i", i);
      return false;
    }
    TableFileEntry entry = DecodeEntry(raw_entry);
    Line(kTracePointCodepage, "entry from, to: %u, %u", entry.FromCcsid, entry.ToCcsid);
    // The first covering entry wins, so the order of entries in the file matters for a single
    // CCSID.
    if (!Covers(entry, from, to)) continue;
    Line(kTracePointCodepage, "found entry");
    // The table's place depends on the number of entries as well as on the index, hence the seek
    // instead of reading on.
    const long offset = static_cast<long>(TableOffset(count, i));
    Line(kTracePointCodepage, "seek %li", offset);
    if (!file.seekg(offset)) {
      Line(kTracePointCodepage, "seek error, %li", offset);
      return false;
    }
    if (!file.read(reinterpret_cast<char*>(out.table.data()), kTableBytes)) {
      Line(kTracePointCodepage, "table read error");
      return false;
    }
    out.entry = entry;
    return true;
  }
  Line(kTracePointCodepage, "table not found");
  return false;
}

// Finds or loads the cache entry covering the pair; its index, or -1 when
// no table can be had. Caller holds cache_mutex.
int LoadCodePageTable(uint32_t from, uint32_t to) {
  Line(kTracePointCodepage, "into LoadCodePageTable, from_CCSID: %u to_CCSID: %u", from, to);
  Line(kTracePointCodepage, "searching cache");
  int replace = -1;
  for (int i = 0; i < static_cast<int>(cache.size()); ++i) {
    if (cache[i].used && Covers(cache[i].entry, from, to)) {
      Line(kTracePointCodepage, "leaving LoadCodePageTable, rc = %i", i);
      return i;
    }
    // Picks the slot to overwrite on a miss: a free one if there is one, else the one loaded
    // longest ago. With slots loaded at seconds 100 and 105, slot 0 goes; on equal times the lower
    // index goes too.
    if (replace < 0 || (cache[replace].used && (!cache[i].used || cache[i].loaded < cache[replace].loaded)))
      replace = i;
  }
  int rc = -1;
  // The file is read into a local entry, so a failed read leaves both cache slots as they were.
  CacheEntry loaded;
  if (auto path = FindTableFile(from, to); path && ReadTable(*path, from, to, loaded)) {
    loaded.used = true;
    loaded.loaded = os::NowSinceEpoch().seconds;
    cache[replace] = loaded;
    rc = replace;
  }
  Line(kTracePointCodepage, "leaving LoadCodePageTable, rc = %i", rc < 0 ? -1 : 0);
  return rc;
}

// The family of `ccsid` by its own entry: true for EBCDIC.
std::optional<bool> FamilyOf(const TableFileEntry& e, uint32_t ccsid) {
  // Each side has its own flag. For an entry 37 to 819, asking about 819 tests kToEbcdic.
  if (e.FromCcsid == ccsid) return (e.Flags & kFromEbcdic) != 0;
  if (e.ToCcsid == ccsid) return (e.Flags & kToEbcdic) != 0;
  return std::nullopt;
}

std::optional<bool> SingleFamily(uint32_t ccsid) {
  int i = LoadCodePageTable(ccsid, ccsid);
  if (i < 0) return std::nullopt;
  // The family is taken at once, because the next LoadCodePageTable may put another table in slot
  // `i`.
  return FamilyOf(cache[i].entry, ccsid);
}

}  // namespace

std::string TableDirectory() { return os::ProgramDir() + "/../codepages"; }

void ForgetCachedTables() {
  std::lock_guard lock(cache_mutex);
  // Cached tables are not compared with their files again, so a changed file is seen only after
  // this or once its slot has been replaced.
  cache = {};
}

}  // namespace yk::codepage

using namespace yk::codepage;

namespace {

// xcsConvertString, with the bytes dumped into the trace only when `dump`.
uint32_t ConvertBytes(uint32_t fromCcsid, uint32_t toCcsid, const void* input, uint32_t length, void* output,
                      uint32_t* outputLength, bool dump) {
  xtr_FNC_entry(kComponent, kConvertFunction, 0, __FILE__);
  Line(kTracePointCodepage, "from_CCSID: %li to_CCSID: %li", static_cast<long>(fromCcsid),
        static_cast<long>(toCcsid));
  uint32_t rc = xecX_E_CONV_NOT_SUP;
  // Null buffers are accepted for length 0, but a table for the pair must still be found for the
  // call to succeed.
  if (outputLength != nullptr && (length == 0 || (input != nullptr && output != nullptr))) {
    if (dump && xcsTraceHandle != 0) {
      char title[64];
      std::snprintf(title, sizeof title, "Input string, length %li:", static_cast<long>(length));
      TraceDump(input, length, title);
    }
    std::array<uint8_t, kTableBytes> table;
    bool found = false;
    {
      std::lock_guard lock(cache_mutex);
      LoadCodePageTable(fromCcsid, toCcsid);
      // Looks for the exact pair instead of using the loader's index: for equal CCSIDs the loader
      // may settle on a table that leads to a different CCSID. The table is copied so that the
      // conversion runs without the lock.
      for (const CacheEntry& e : cache) {
        if (e.used && e.entry.FromCcsid == fromCcsid && e.entry.ToCcsid == toCcsid) {
          table = e.table;
          found = true;
          break;
        }
      }
    }
    if (found) {
      const auto* in = static_cast<const uint8_t*>(input);
      auto* out = static_cast<uint8_t*>(output);
      // Each byte is read before its place is written, so input and output may be the same buffer,
      // as ConvertUnseen has it.
      for (uint32_t i = 0; i < length; ++i) out[i] = table[in[i]];
      *outputLength = length;
      if (dump) TraceDump(output, length, "Output string:");
      rc = 0;
    }
  }
  xtr_fnc_retcode(kComponent, kConvertFunction, rc);
  return rc;
}

}  // namespace

// Converts in place and keeps the bytes out of the trace, though the CCSIDs are still traced. On
// failure the bytes are unchanged.
uint32_t yk::codepage::ConvertUnseen(uint32_t fromCcsid, uint32_t toCcsid, void* bytes, uint32_t length) {
  uint32_t converted = 0;
  return ConvertBytes(fromCcsid, toCcsid, bytes, length, bytes, &converted, false);
}

uint32_t xcsConvertString(uint32_t fromCcsid, uint32_t toCcsid, const void* input, uint32_t length,
                          void* output, uint32_t* outputLength) {
  return ConvertBytes(fromCcsid, toCcsid, input, length, output, outputLength, true);
}

uint32_t xcsCCSIDCompatible(uint32_t a, uint32_t b) {
  xtr_FNC_entry(kComponent, kCompatibleFunction, 0, __FILE__);
  Line(kTracePointCodepage, "from_CCSID: %li to_CCSID: %li", static_cast<long>(a), static_cast<long>(b));
  std::optional<bool> family_a, family_b;
  {
    std::lock_guard lock(cache_mutex);
    // One table for the pair answers for both sides. Without one, or when a equals b, each CCSID
    // is looked up alone, so compatibility does not require that a conversion exists.
    int pair = a != b ? LoadCodePageTable(a, b) : -1;
    if (pair >= 0) {
      family_a = FamilyOf(cache[pair].entry, a);
      family_b = FamilyOf(cache[pair].entry, b);
    } else {
      family_a = SingleFamily(a);
      family_b = SingleFamily(b);
    }
  }
  uint32_t rc;
  if (family_a && family_b)
    rc = *family_a == *family_b ? 0 : xecX_W_INCOMPATIBLE_CCSIDS;
  else
    rc = !family_a ? xecX_E_FROM_CCSID : xecX_E_TO_CCSID;
  xtr_fnc_retcode(kComponent, kCompatibleFunction, rc);
  return rc;
}

uint32_t xcsQueryCCSIDType(uint32_t ccsid, uint32_t type[2]) {
  xtr_FNC_entry(kComponent, kQueryTypeFunction, 0, __FILE__);
  Line(kTracePointCodepage, "ccsid: %li", static_cast<long>(ccsid));
  std::optional<bool> ebcdic;
  {
    std::lock_guard lock(cache_mutex);
    ebcdic = SingleFamily(ccsid);
  }
  uint32_t rc = xecX_E_INVALID_CCSID;
  // `type` is written only on success; a null `type` gives the same code as an unknown CCSID.
  if (ebcdic && type != nullptr) {
    Line(kTracePointCodepage, *ebcdic ? "Type set to SBCS, EBCDIC" : "Type set to SBCS, ASCII");
    type[0] = *ebcdic ? kCcsidTypeEbcdic : kCcsidTypeAscii;
    type[1] = kCcsidSingleByte;
    rc = 0;
  }
  xtr_fnc_retcode(kComponent, kQueryTypeFunction, rc);
  return rc;
}
