// Command-line option parsing (xugGetOpt).
#include "lib/common/services/process_services.h"
#include "lib/common/services/xcs_trace.h"

int32_t xugoptind = 0;
char* xugoptarg = nullptr;
int32_t xugoptopt = 0;

namespace {

// The position inside the current argument; null between arguments.
const char* scan_position = nullptr;
// Where the last call left off, to tell a new scan (the caller set
// xugoptind to 1) from the next option of a group in the first argument
// ("-ab" leaves xugoptind at 1 after 'a').
char* const* scan_argv = nullptr;
int32_t scan_index = 0;

int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
int Lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

int ReadOption(int argc, char* const argv[], const char* letters);

}  // namespace

int xugGetOpt(int argc, char* const argv[], const char* letters) {
  using yk::common::trace::EntryKind;
  yk::common::trace::TracedCall call(EntryKind::Cei, yk::common::trace::kCommonServicesX, 220,
                                     __FILE__);
  bool inside_group = scan_position != nullptr && *scan_position != '\0' && scan_argv == argv &&
                      scan_index == xugoptind;
  if (xugoptind == 1 && !inside_group) scan_position = nullptr;
  int result = ReadOption(argc, argv, letters);
  scan_argv = argv;
  scan_index = xugoptind;
  call.Return(static_cast<uint32_t>(result));
  return result;
}

namespace {

int ReadOption(int argc, char* const argv[], const char* letters) {
  if (scan_position == nullptr || *scan_position == '\0') {
    if (xugoptind < 0 || xugoptind >= argc) return -1;
    const char* word = argv[xugoptind];
    if ((word[0] != '-' && word[0] != '/') || word[1] == '\0') return -1;
    scan_position = word + 1;
  }

  xugoptopt = static_cast<unsigned char>(*scan_position++);
  const char* match = nullptr;
  if (xugoptopt != ':') {
    for (const char* c = letters; *c != '\0'; ++c) {
      if (*c == xugoptopt || Upper(static_cast<unsigned char>(*c)) == xugoptopt) {
        match = c;
        break;
      }
    }
  }
  if (match == nullptr) {
    if (*scan_position == '\0') ++xugoptind;
    return '?';
  }

  if (match[1] == ':') {
    if (*scan_position != '\0') {
      xugoptarg = const_cast<char*>(scan_position + (*scan_position == ':' ? 1 : 0));
    } else {
      ++xugoptind;
      if (xugoptind >= argc) {
        scan_position = nullptr;
        return '?';
      }
      char* word = argv[xugoptind];
      xugoptarg = word + (word[0] == ':' ? 1 : 0);
    }
    scan_position = nullptr;
    ++xugoptind;
    return Lower(xugoptopt);
  }

  xugoptarg = nullptr;
  if (*scan_position == '\0') ++xugoptind;
  return Lower(xugoptopt);
}

}  // namespace
