// The listener's command line and its settings record.
#include "cmd/remote/listener_parms.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "cmd/remote/program_support.h"
#include "lib/comms/listener_trace.h"
#include "lib/common/services/process_services.h"

namespace yk::remote {
namespace {

constexpr uint16_t kParseFunction = 100;
constexpr uint16_t kNoTransport = 0xFFFF;
constexpr size_t kTransportCompared = 10;

struct TransportName {
  const char* name;
  uint16_t type;
};
constexpr TransportName kTransports[] = {
    {"TCP", rrxTT_TCP}, {"LU62", rrxTT_LU62}, {"NETBIOS", rrxTT_NETBIOS}, {"SPX", rrxTT_SPX}, {"SERIAL", rrxTT_SERIAL},
};

// The transport a -t value names: its first ten characters, upper-cased,
// begin with the transport's name. 0 when none matches.
uint16_t TransportOf(std::string_view value) {
  std::string compared(value.substr(0, kTransportCompared));
  for (char& c : compared) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const TransportName& transport : kTransports) {
    if (std::string_view(compared).starts_with(transport.name)) return transport.type;
  }
  return 0;
}

uint32_t Record(rrxErrorBlock* error, uint32_t code, const char* text1 = nullptr) {
  int32_t length = text1 != nullptr ? static_cast<int32_t>(std::strlen(text1)) : 0;
  rrxError(error, code, 0, 0, length, text1, 0, nullptr, 0, nullptr);
  return code;
}

// A whole decimal (or, with base 16, hexadecimal with an optional "0x")
// number within [low, high].
bool ParseNumber(std::string_view text, int base, int64_t low, int64_t high, int64_t* value) {
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return error == std::errc() && end == text.data() + text.size() && *value >= low && *value <= high;
}

// Copies `value` into a blank-padded field, cut to its width.
void CopyPadded(char* field, size_t width, std::string_view value) {
  std::memset(field, ' ', width);
  std::memcpy(field, value.data(), std::min(width, value.size()));
}

// Applies one transport option; false when its value is not usable.
bool ApplyTransportOption(int option, std::string_view value, ccxConvParms* parms) {
  int64_t number = 0;
  switch (option) {
    case 'p':
      if (!ParseNumber(value, 10, 0, 0xFFFF, &number)) return false;
      parms->TcpPort = static_cast<int32_t>(number);
      return true;
    case 'n':
      CopyPadded(parms->TpName, sizeof parms->TpName, value);
      return true;
    case 'l':
      CopyPadded(parms->NetbiosLocalName, sizeof parms->NetbiosLocalName, value);
      return true;
    case 'x':
      if (!ParseNumber(value, 16, 0, 0xFFFF, &number)) return false;
      parms->SpxSocket = static_cast<uint16_t>(number);
      return true;
    case 'y':
      if (!ParseNumber(value, 10, 0, 0xFFFF, &number)) return false;
      parms->SpxBoard = static_cast<uint16_t>(number);
      return true;
    default:
      break;
  }
  if (!ParseNumber(value, 10, INT32_MIN, INT32_MAX, &number)) return false;
  int32_t* field = option == 'a'   ? &parms->NetbiosAdapter
                   : option == 'e' ? &parms->NetbiosNames
                   : option == 's' ? &parms->NetbiosSessions
                                   : &parms->NetbiosCommands;
  *field = static_cast<int32_t>(number);
  return true;
}

// The transport an option belongs to; 0 for options of none.
uint16_t TransportOfOption(int option) {
  switch (option) {
    case 'p':
      return rrxTT_TCP;
    case 'n':
      return rrxTT_LU62;
    case 'l':
    case 'a':
    case 'e':
    case 's':
    case 'o':
      return rrxTT_NETBIOS;
    case 'x':
    case 'y':
      return rrxTT_SPX;
    default:
      return 0;
  }
}

// An aligned 32-bit word of the parameters, read whole.
int32_t LoadWord(ccxConvParms* parms, size_t offset) {
  auto* word = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(parms) + offset);
  return std::atomic_ref<int32_t>(*word).load(std::memory_order_relaxed);
}

}  // namespace

void PrepareListenerParms(ccxConvParms* parms) { ccxPrepareConvParms(parms, kNoTransport); }

uint32_t cciParseListenerParms(int argc, char* const argv[], ccxConvParms* parms, rrxErrorBlock* error) {
  yk::comms::TracedFunction traced(kTraceComponentComms, kParseFunction, __FILE__);
  // The word between the transport type and the queue manager name.
  std::memset(parms->Reserved1 + 2, 0, 4);
  const char* program = argc > 0 ? argv[0] : "";
  if (argc == 2 && std::strcmp(argv[1], "?") == 0) {
    return traced.Return(Record(error, rrcW_BAD_LISTENER_PARM_FORMAT, program));
  }
  xugoptind = 1;
  for (int option = xugGetOpt(argc, argv, kListenerOptions); option != -1;
       option = xugGetOpt(argc, argv, kListenerOptions)) {
    std::string_view value = xugoptarg != nullptr ? xugoptarg : "";
    if (option == 'm') {
      CopyPadded(parms->QMgrName, sizeof parms->QMgrName, value);
      continue;
    }
    if (option == 't') {
      if (parms->TransportType != kNoTransport) continue;
      uint16_t transport = TransportOf(value);
      if (transport != 0) {
        parms->TransportType = transport;
        continue;
      }
      std::string typed(value.substr(0, kTransportCompared));
      Record(error, rrcE_UNRECOGNISED_PROTOCOL, typed.c_str());
      // Shown now: the usage warning recorded next is the one the program
      // ends with, but this is why it ends.
      ReportToStandardError("yklistener", "", *error);
      rrxReportError(0, error, 0xf0000002);
      Record(error, rrcW_BAD_LISTENER_PARM_FORMAT, program);
      return traced.Return(rrcE_UNRECOGNISED_PROTOCOL);
    }
    uint16_t transport = TransportOfOption(option);
    if (parms->TransportType == kNoTransport) return traced.Return(Record(error, rrcE_NO_PROTOCOL_SPECIFIED));
    if (transport == 0 || transport != parms->TransportType || !ApplyTransportOption(option, value, parms)) {
      return traced.Return(Record(error, rrcW_BAD_LISTENER_PARM_FORMAT, program));
    }
  }
  if (xugoptind != argc) return traced.Return(Record(error, rrcW_BAD_LISTENER_PARM_FORMAT, program));
  return traced.Return(0);
}

ccxListenerReply ListenerSettings::Snapshot() {
  ccxListenerReply reply{};
  std::lock_guard<std::mutex> hold(lock_);
  ccxConvParms copy;
  std::memcpy(&copy, &parms_, sizeof copy);
  // Written by the listener library on the listener thread.
  copy.TcpPort = LoadWord(&parms_, offsetof(ccxConvParms, TcpPort));
  copy.TcpSocket = LoadWord(&parms_, offsetof(ccxConvParms, TcpSocket));
  std::memcpy(reply.QMgrName, copy.QMgrName, sizeof reply.QMgrName);
  reply.TransportType = copy.TransportType;
  std::memcpy(reply.Settings, reinterpret_cast<const uint8_t*>(&copy) + offsetof(ccxConvParms, TcpPort),
              sizeof reply.Settings);
  return reply;
}

}  // namespace yk::remote
