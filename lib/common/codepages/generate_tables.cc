// Build tool: writes one conversion table file for every ordered pair of the
// code pages in code_page_list.h into the directory given as its argument.
//
// Byte b of the table from A to B is found by decoding b in A to one Unicode
// character with iconv and encoding that character in B. A byte that A does
// not define, or whose character B cannot hold, becomes B's substitution
// byte. Exits non-zero (and writes nothing further) when iconv lacks a code
// page or a file cannot be written, so that a broken table set fails the build.
#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/codepages/code_page_list.h"
#include "lib/common/services/codepage_table.h"
#include "lib/os/program_help.h"

namespace {

using yk::codepage::GeneratedCodePage;

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts exactly the input; nullopt when iconv refuses any of it.
  std::optional<std::vector<char>> Convert(const char* in, size_t in_len, size_t out_room) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    std::vector<char> out(out_room);
    char* src = const_cast<char*>(in);
    char* dst = out.data();
    size_t left_in = in_len, left_out = out_room;
    if (iconv(cd_, &src, &left_in, &dst, &left_out) == static_cast<size_t>(-1) || left_in != 0)
      return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &dst, &left_out) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out_room - left_out);
    return out;
  }

 private:
  iconv_t cd_;
};

bool BuildTable(const GeneratedCodePage& from, const GeneratedCodePage& to, uint8_t (&table)[256]) {
  Converter decode("UTF-32LE", from.iconv_name);
  Converter encode(to.iconv_name, "UTF-32LE");
  if (!decode.ok() || !encode.ok()) return false;
  const uint8_t sub = yk::codepage::SubstitutionByte(to.ebcdic);
  for (int b = 0; b < 256; ++b) {
    table[b] = sub;
    char in = static_cast<char>(b);
    auto wide = decode.Convert(&in, 1, 16);
    if (!wide || wide->size() != 4) continue;
    auto narrow = encode.Convert(wide->data(), 4, 16);
    if (!narrow || narrow->size() != 1) continue;
    table[b] = static_cast<uint8_t>((*narrow)[0]);
  }
  return true;
}

bool WriteTableFile(const std::filesystem::path& dir, const GeneratedCodePage& from,
                    const GeneratedCodePage& to) {
  using namespace yk::codepage;
  uint8_t table[256];
  if (!BuildTable(from, to, table)) {
    std::fprintf(stderr, "iconv cannot convert %s to %s\n", from.iconv_name, to.iconv_name);
    return false;
  }
  uint8_t header[sizeof(TableFileHeader)];
  EncodeHeader(TableFileHeader{1, 1, {}}, header);
  uint8_t entry[sizeof(TableFileEntry)];
  EncodeEntry(TableFileEntry{from.ccsid, to.ccsid,
                             (from.ebcdic ? kFromEbcdic : 0u) | (to.ebcdic ? kToEbcdic : 0u)},
              entry);
  char name[16];
  std::snprintf(name, sizeof name, "%4.4X%4.4X.TBL", from.ccsid, to.ccsid);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(entry), sizeof entry);
  out.write(reinterpret_cast<const char*>(table), sizeof table);
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv,
                                "usage: ykcodepagegen OUTPUT-DIRECTORY\n"
                                "Writes the code-page conversion tables into OUTPUT-DIRECTORY (a build step).\n")) {
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const auto& from : yk::codepage::kGeneratedCodePages)
    for (const auto& to : yk::codepage::kGeneratedCodePages)
      if (from.ccsid != to.ccsid && !WriteTableFile(dir, from, to)) return 1;
  return 0;
}
