// ccxParseIni: the transport stanzas of qm.ini (TCP, LU 6.2, NetBIOS, SPX,
// serial) into conversation parameters.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/stanzas.h"

namespace {

using namespace yk::mca;

enum : uint16_t { kFunctionParseIni = 95 };

// How a value token goes into its field.
enum class Conversion {
  Decimal,    // i32
  Decimal16,  // u16
  Hex16,      // u16, hexadecimal
  String,     // NUL-terminated, cut to the field's width less one
  Padded,     // blank-padded to the field's width, no terminator
  YesNo,      // i32: 1 when the value begins with Y or y, else 0
};

// Describes a member of ccxConvParms by position and size, so that the tables can name it and the
// helpers can read and write it generically. The conversion must fit the member: Decimal and YesNo
// touch four bytes, Decimal16 and Hex16 two.
struct Field {
  size_t offset;
  size_t width;
  Conversion conversion;
};

// A key whose field is already given is read but not stored, so of two PORT lines with 1414 and
// then 1500, 1414 stays. With always_stored the last line counts instead.
struct Key {
  const char* key;
  Field field;
  // Stored whatever the field held: the stanza alone decides it.
  bool always_stored = false;
};

// A default applied when the field is still not given: a number or a text.
struct Default {
  Field field;
  int32_t number;
  // Null selects the number; otherwise the number is ignored.
  const char* text;
};

struct Stanza {
  std::vector<std::string_view> names;
  bool upper_case_keys;  // keys are upper-cased before comparison
  std::vector<Key> keys;
  std::vector<Default> defaults;
};

// Offset and width come from the member itself, so a resized array carries through to the cutting
// and padding in StoreText.
#define YK_FIELD(name, conversion) \
  Field { offsetof(ccxConvParms, name), sizeof(ccxConvParms::name), Conversion::conversion }

const Field kLibrary1 = YK_FIELD(Library1, String);
const Field kLibrary2 = YK_FIELD(Library2, String);

// TPNAME, LIBRARY2 and LOCALLU have no default and keep the 0xFF fill when nothing gives them. The
// LIBRARY1 default must stay first, because ccxParseIni applies it by index after a failed read.
const Stanza kLu62{{"LU62:", "LU6.2:"},
                   true,
                   {{"TPNAME", YK_FIELD(TpName, Padded)},
                    {"LIBRARY1", kLibrary1},
                    {"LIBRARY2", kLibrary2},
                    {"LOCALLU", YK_FIELD(LocalLu, Padded)}},
                   {{kLibrary1, 0, "wcpic32"}}};

// PORT has no default: if neither the caller nor the stanza gives it, it is still -1 after a
// successful parse.
const Stanza kTcp{{"TCP:"},
                  true,
                  {{"PORT", YK_FIELD(TcpPort, Decimal)},
                   {"LIBRARY1", kLibrary1},
                   {"KEEPALIVE", YK_FIELD(TcpKeepAlive, YesNo), true},
                   {"CONFIRMWAIT", YK_FIELD(TcpConfirmWait, Decimal)}},
                  {{kLibrary1, 0, "wsock32"},
                   // Keep-alive is on unless the stanza switches it off, so
                   // that a partner that is gone is noticed.
                   {YK_FIELD(TcpKeepAlive, YesNo), 1, nullptr},
                   {YK_FIELD(TcpConfirmWait, Decimal), rriDEFAULT_CONFIRM_WAIT_SECONDS, nullptr}}};

// LOCALNAME must stay the first key, since ccxParseIni stores the name from the environment
// through keys[0]. It has no default because a missing name is an error.
const Stanza kNetbios{{"NETBIOS:"},
                      true,
                      {{"LOCALNAME", YK_FIELD(NetbiosLocalName, Padded)},
                       {"ADAPTERNUM", YK_FIELD(NetbiosAdapter, Decimal)},
                       {"NUMNAMES", YK_FIELD(NetbiosNames, Decimal)},
                       {"NUMSESS", YK_FIELD(NetbiosSessions, Decimal)},
                       {"NUMCMDS", YK_FIELD(NetbiosCommands, Decimal)},
                       {"LIBRARY1", kLibrary1}},
                      {{YK_FIELD(NetbiosAdapter, Decimal), 0, nullptr},
                       {YK_FIELD(NetbiosNames, Decimal), 1, nullptr},
                       {YK_FIELD(NetbiosSessions, Decimal), 3, nullptr},
                       {YK_FIELD(NetbiosCommands, Decimal), 3, nullptr},
                       {kLibrary1, 0, "netapi32"}}};

// SOCKET is read as hexadecimal, so a value of 10 stores 16. Unlike in the TCP table, KEEPALIVE
// gives way to a value the caller set.
const Stanza kSpx{{"SPX:"},
                  true,
                  {{"SOCKET", YK_FIELD(SpxSocket, Hex16)},
                   {"BOARDNUM", YK_FIELD(SpxBoard, Decimal16)},
                   {"KEEPALIVE", YK_FIELD(SpxKeepAlive, YesNo)},
                   {"LIBRARY1", kLibrary1},
                   {"LIBRARY2", kLibrary2}},
                  {{YK_FIELD(SpxSocket, Hex16), 0x5E86, nullptr},
                   {YK_FIELD(SpxBoard, Decimal16), 0, nullptr},
                   {YK_FIELD(SpxKeepAlive, YesNo), 0, nullptr},
                   {kLibrary1, 0, "wsock32"}}};

// Keys are compared as written here: "baud" does not match BAUD and ends the read as an unexpected
// token.
const Stanza kSerial{{"SERIAL:"},
                     false,
                     {{"BAUD", YK_FIELD(SerialBaud, Decimal)},
                      {"DEVICE", YK_FIELD(SerialDevice, Padded)}},
                     {{YK_FIELD(SerialBaud, Decimal), 1200, nullptr},
                      {YK_FIELD(SerialDevice, Padded), 0, "COM1"}}};

#undef YK_FIELD

uint8_t* At(ccxConvParms* parms, const Field& field) {
  return reinterpret_cast<uint8_t*>(parms) + field.offset;
}

// A field is not given while it holds the builder's 0xFF fill (its first
// byte for a text, -1 for a number).
bool NotGiven(ccxConvParms* parms, const Field& field) {
  const uint8_t* bytes = At(parms, field);
  switch (field.conversion) {
    case Conversion::Decimal16:
    case Conversion::Hex16:
      // Both bytes must match, because a given 255 (0x00FF) also holds one 0xFF byte.
      return bytes[0] == 0xFF && bytes[1] == 0xFF;
    case Conversion::Decimal:
    case Conversion::YesNo:
      return std::all_of(bytes, bytes + 4, [](uint8_t b) { return b == 0xFF; });
    default:
      return bytes[0] == 0xFF;
  }
}

void StoreNumber(ccxConvParms* parms, const Field& field, int64_t value) {
  uint8_t* bytes = At(parms, field);
  if (field.width == 2) {
    // Values out of range stop at the nearest end instead of wrapping: 70000 becomes 65535, not
    // 4464, and -5 becomes 0.
    uint16_t narrow = static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
    std::memcpy(bytes, &narrow, 2);
  } else {
    int32_t wide = static_cast<int32_t>(value);
    std::memcpy(bytes, &wide, 4);
  }
}

// The whole field is cleared first, so no fill is left behind a short value. "ABC" in a field of 8
// becomes ABC and five NULs as String, or ABC and five blanks as Padded. An empty value replaces
// the first 0xFF too, so the field then counts as given and gets no default.
void StoreText(ccxConvParms* parms, const Field& field, const std::string& value) {
  char* bytes = reinterpret_cast<char*>(At(parms, field));
  if (field.conversion == Conversion::String) {
    size_t length = std::min(value.size(), field.width - 1);
    std::memset(bytes, 0, field.width);
    std::memcpy(bytes, value.data(), length);
  } else {
    size_t length = std::min(value.size(), field.width);
    std::memset(bytes, ' ', field.width);
    std::memcpy(bytes, value.data(), length);
  }
}

void StoreValue(ccxConvParms* parms, const Field& field, const std::string& value) {
  switch (field.conversion) {
    case Conversion::Decimal:
    case Conversion::Decimal16:
      return StoreNumber(parms, field, DecimalValue(value));
    case Conversion::Hex16:
      return StoreNumber(parms, field, HexadecimalValue(value));
    case Conversion::YesNo:
      // YES and y store 1; ON, 1 and an empty value store 0.
      return StoreNumber(parms, field, !value.empty() && (value[0] == 'Y' || value[0] == 'y'));
    case Conversion::String:
    case Conversion::Padded:
      return StoreText(parms, field, value);
  }
}

void ApplyDefault(ccxConvParms* parms, const Default& fallback) {
  if (!NotGiven(parms, fallback.field)) return;
  if (fallback.text != nullptr) {
    StoreText(parms, fallback.field, fallback.text);
  } else {
    StoreNumber(parms, fallback.field, fallback.number);
  }
}

// Returns the tables themselves, not copies, because ccxParseIni tells the transports apart by
// comparing addresses.
const Stanza* StanzaOf(uint16_t transport_type) {
  switch (transport_type) {
    case rrxTT_LU62: return &kLu62;
    case rrxTT_TCP: return &kTcp;
    case rrxTT_NETBIOS: return &kNetbios;
    case rrxTT_SPX: return &kSpx;
    case rrxTT_SERIAL: return &kSerial;
    default: return nullptr;
  }
}

// Reads the stanza's keys into the fields not given. 0, or the unexpected
// token's code (recorded).
uint32_t ReadStanza(QmIniTokens& tokens, const Stanza& stanza, ccxConvParms* parms,
                    rrxErrorBlock* error) {
  // A missing stanza is no error: the caller goes on to the defaults.
  if (!tokens.FindStanza(stanza.names)) return 0;
  for (std::string token = tokens.Next(); !EndsStanza(token); token = tokens.Next()) {
    std::string key = stanza.upper_case_keys ? UpperCased(token) : token;
    auto match = std::find_if(stanza.keys.begin(), stanza.keys.end(),
                              [&](const Key& k) { return key == k.key; });
    // The first unknown key ends the read, but values stored before it stay in the parameters. The
    // error carries the token as written, not upper-cased.
    if (match == stanza.keys.end()) {
      return RecordError(error, rrcE_UNEXPECTED_TOKEN, static_cast<uint32_t>(tokens.line()), 0,
                         token.c_str());
    }
    // Read even when it will not be stored, so that the loop goes on with the next key and not
    // with this value.
    std::string value = tokens.Value();
    if (match->always_stored || NotGiven(parms, match->field)) StoreValue(parms, match->field, value);
  }
  return 0;
}

}  // namespace

extern "C" uint32_t ccxParseIni(ccxConvParms* parms, rrxErrorBlock* error) {
  TracedOperation traced(kComponentComms, kFunctionParseIni, __FILE__);
  const Stanza* stanza = StanzaOf(parms->TransportType);
  if (stanza == nullptr) return traced.Return(RecordError(error, rrcE_NO_PROTOCOL_SPECIFIED));
  // The stanza alone decides keep-alive: what the builder set is dropped.
  if (stanza == &kTcp) parms->TcpKeepAlive = -1;
  // The environment comes before the file: once YKNAME has filled the field, ReadStanza passes
  // over LOCALNAME.
  if (stanza == &kNetbios && parms->NetbiosLocalName[0] == static_cast<char>(0xFF)) {
    if (const char* name = std::getenv("YKNAME"); name != nullptr) {
      StoreText(parms, stanza->keys[0].field, std::string(name, strnlen(name, 264)));
    }
  }
  QmIniTokens tokens(parms->QMgrName);
  uint32_t result = ReadStanza(tokens, *stanza, parms, error);
  if (result != 0) {
    // After a failed read the other defaults are left out, but an LU 6.2 caller still gets a
    // library name.
    if (stanza == &kLu62) ApplyDefault(parms, kLu62.defaults[0]);
    return traced.Return(result);
  }
  // The caller, YKNAME and the stanza have all had their turn by now, so a first byte of 0xFF
  // means that none of them gave a name.
  if (stanza == &kNetbios && parms->NetbiosLocalName[0] == static_cast<char>(0xFF)) {
    return traced.Return(RecordError(error, rrcE_NO_LISTENER_NAME, 0, 0, "NETBIOS"));
  }
  for (const Default& fallback : stanza->defaults) ApplyDefault(parms, fallback);
  return traced.Return(0);
}
