// cccGetConfig: the CHANNELS stanza of qm.ini.
#include <cstring>
#include <string>

#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/stanzas.h"

namespace {

using namespace yk::mca;

enum : uint16_t { kFunctionGetConfig = 72 };

struct NumericKey {
  const char* key;
  int32_t cccChannelsConfig::*field;
  int32_t default_value;
};

constexpr NumericKey kNumericKeys[] = {
    {"MAXCHANNELS", &cccChannelsConfig::MaxChannels, 16},
    {"MAXACTIVECHANNELS", &cccChannelsConfig::MaxActiveChannels, 8},
    {"MAXTRIES", &cccChannelsConfig::MaxTries, 2},
    {"MAXTRIESINTVL", &cccChannelsConfig::MaxTriesInterval, 1},
    {"CHINITDISCINT", &cccChannelsConfig::ChinitDiscInterval, 600},
    {"MAXINITIATORS", &cccChannelsConfig::MaxInitiators, 1},
};

// The defaults of the fields not set by a key of their own.
constexpr NumericKey kOtherDefaults[] = {
    {"RETRYALL", &cccChannelsConfig::RetryAll, 1},
    {"", &cccChannelsConfig::MaxActiveGiven, 0},
    {"CONVERT", &cccChannelsConfig::Convert, 1},
    {"YKIBINDTYPE", &cccChannelsConfig::BindType, 0},
};

bool BeginsWithN(const std::string& value) { return !value.empty() && (value[0] == 'N' || value[0] == 'n'); }

// Reads one key of the stanza into `config`. False when it is not
// accepted, with the token to report in `*refused`: the key as written, or
// the YKIBINDTYPE value.
bool ReadKey(QmIniTokens& tokens, const std::string& written, cccChannelsConfig* config,
             std::string* refused) {
  std::string key = UpperCased(written);
  *refused = written;
  for (const NumericKey& numeric : kNumericKeys) {
    if (key != numeric.key) continue;
    int32_t value = DecimalValue(tokens.Value());
    if (config->*numeric.field == -1) config->*numeric.field = value;
    if (numeric.field == &cccChannelsConfig::MaxActiveChannels) config->MaxActiveGiven = 1;
    return true;
  }
  if (key == "RETRYALL" || key == "CONVERT") {
    if (BeginsWithN(tokens.Value())) {
      (key == "RETRYALL" ? config->RetryAll : config->Convert) = 0;
    }
    return true;
  }
  if (key == "YKIBINDTYPE") {
    *refused = tokens.Value();
    if (UpperCased(*refused) != "STANDARD") return false;
    config->BindType = 0;
    return true;
  }
  return false;
}

}  // namespace

// Exported: the TCP listener library reads MAXCHANNELS, the cap on the
// responders it runs at once.
extern "C" __attribute__((visibility("default"))) uint32_t cccGetConfig(char* qmgr_name, cccChannelsConfig* config,
                                 rrxErrorBlock* error) {
  TracedOperation traced(kComponentRemote, kFunctionGetConfig, __FILE__);
  if (config->Parsed == 1) return traced.Return(0);
  QmIniTokens tokens(qmgr_name);
  constexpr std::string_view kStanzaName[] = {"CHANNELS:"};
  if (tokens.FindStanza(kStanzaName)) {
    for (std::string token = tokens.Next(); !EndsStanza(token); token = tokens.Next()) {
      std::string refused;
      if (!ReadKey(tokens, token, config, &refused)) {
        return traced.Return(RecordError(error, rrcE_UNEXPECTED_TOKEN,
                                         static_cast<uint32_t>(tokens.line()), 0, refused.c_str()));
      }
    }
  }
  for (const NumericKey& numeric : kNumericKeys) {
    if (config->*numeric.field < 0) config->*numeric.field = numeric.default_value;
  }
  for (const NumericKey& other : kOtherDefaults) {
    if (config->*other.field < 0) config->*other.field = other.default_value;
  }
  config->Parsed = 1;
  return traced.Return(0);
}
