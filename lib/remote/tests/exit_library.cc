// The exit library of the exit tests (EXITLIB.so, copied into a test
// installation's exits directory). Every call is logged; what an exit
// answers comes from a script the test sets per exit data key and reason
// (CheckMsg), or from its exit data alone (Security), so that an agent in
// another process needs no set-up.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "yk/ykexit.h"

namespace {

struct Step {
  int32_t response = 0;
  int32_t response2 = 0;
  int32_t dataLength = -1;         // -1: the data with the exit's tag appended
  int32_t exitBufferLength = -1;   // >= 0: the data goes into the exit's own buffer of this size
  int32_t feedback = 0;
  int32_t protocolLevel = 0;
};

struct Call {
  std::string key;
  int32_t id;
  int32_t reason;
  int32_t dataLength;
  int32_t agentBufferLength;
  std::string data;      // what the exit was given
  std::string defData;   // the definition's data field of the exit's kind
  int32_t headerLength = 0;
};

struct State {
  std::mutex lock;
  std::map<std::pair<std::string, int32_t>, Step> script;
  std::vector<Call> calls;
  std::map<std::string, std::vector<char>> buffers;
};

State& TheState() {
  static auto* state = new State;
  return *state;
}

std::string KeyOf(const rriExitParms* parms) {
  std::string key(parms->ExitData, 8);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.pop_back();
  return key;
}

std::string DefinitionData(const rriExitParms* parms, const rrxOldChannelDef* def) {
  switch (parms->ExitId) {
    case rriEXIT_ID_MESSAGE: return std::string(def->Def.MsgUserData, 8);
    case rriEXIT_ID_SEND: return std::string(def->Def.SendUserData, 8);
    case rriEXIT_ID_RECEIVE: return std::string(def->Def.ReceiveUserData, 8);
    default: return std::string();
  }
}

// Puts `data` with `tag` appended where the step says.
void Answer(const Step& step, const std::string& key, const std::string& data, char tag, int32_t* dataLength,
            int32_t agentBufferLength, void* agentBuffer, int32_t* exitBufferLength, void** exitBuffer) {
  std::string out = data;
  out.push_back(tag);
  const int32_t length = step.dataLength >= 0 ? step.dataLength : static_cast<int32_t>(out.size());
  if (step.exitBufferLength >= 0) {
    std::vector<char>& own = TheState().buffers[key];
    own.assign(static_cast<size_t>(step.exitBufferLength) + out.size(), 0);
    std::memcpy(own.data(), out.data(), out.size());
    *exitBuffer = own.data();
    *exitBufferLength = step.exitBufferLength;
  } else if (agentBuffer != nullptr && static_cast<int32_t>(out.size()) <= agentBufferLength) {
    std::memcpy(agentBuffer, out.data(), out.size());
  }
  *dataLength = length;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void CheckMsg(rriExitParms* parms, rrxOldChannelDef* def,
                                                     int32_t* dataLength, int32_t* agentBufferLength,
                                                     void* agentBuffer, int32_t* exitBufferLength,
                                                     void** exitBuffer) {
  State& state = TheState();
  std::lock_guard guard(state.lock);
  const std::string key = KeyOf(parms);
  const auto* bytes = static_cast<const char*>(agentBuffer);
  const std::string data =
      bytes != nullptr && *dataLength > 0 ? std::string(bytes, static_cast<size_t>(*dataLength)) : std::string();
  state.calls.push_back({key, parms->ExitId, parms->ExitReason, *dataLength, *agentBufferLength, data,
                         DefinitionData(parms, def), parms->HeaderLength});
  auto found = state.script.find({key, parms->ExitReason});
  if (found == state.script.end()) return;
  const Step& step = found->second;
  if (parms->ExitReason != rriEXIT_INIT && parms->ExitReason != rriEXIT_TERM) {
    Answer(step, key, data, key.empty() ? '?' : key[0], dataLength, *agentBufferLength, agentBuffer,
           exitBufferLength, exitBuffer);
  }
  parms->ExitResponse = step.response;
  parms->ExitResponse2 = step.response2;
  parms->Feedback = step.feedback;
  if (step.protocolLevel != 0) parms->ProtocolLevel = step.protocolLevel;
}

// A security exit driven by its exit data: "SEND<n>" starts the exchange
// with n bytes and asks for the partner's data (-3), "ANSWER" answers what
// it receives with its own 16 bytes (-4) once, "CLOSE" ends the channel
// whenever it is called in the exchange, "OWN<n>" starts it with n bytes
// in its own buffer (-3). Received data is accepted (0).
__attribute__((visibility("default"))) void Security(rriExitParms* parms, rrxOldChannelDef*, int32_t* dataLength,
                                                     int32_t* agentBufferLength, void* agentBuffer,
                                                     int32_t* exitBufferLength, void** exitBuffer) {
  const std::string key = KeyOf(parms);
  {
    State& state = TheState();
    std::lock_guard guard(state.lock);
    state.calls.push_back({key, parms->ExitId, parms->ExitReason, *dataLength, *agentBufferLength, "", ""});
  }
  if (parms->ExitReason == rriEXIT_INIT || parms->ExitReason == rriEXIT_TERM) return;
  auto fill = [&](int32_t length, char byte) {
    std::memset(agentBuffer, byte, static_cast<size_t>(length));
    *dataLength = length;
  };
  if (key == "CLOSE") {
    parms->ExitResponse = rriEXIT_RESPONSE_CLOSE;
  } else if (key.rfind("SEND", 0) == 0 && parms->ExitReason == rriEXIT_START_SECURITY) {
    fill(std::atoi(key.c_str() + 4), 'S');
    parms->ExitResponse = rriEXIT_RESPONSE_SEND_AND_REQUEST;
  } else if (key.rfind("OWN", 0) == 0 && parms->ExitReason == rriEXIT_START_SECURITY) {
    const int32_t length = std::atoi(key.c_str() + 3);
    State& state = TheState();
    std::lock_guard guard(state.lock);
    std::vector<char>& own = state.buffers[key];
    own.assign(static_cast<size_t>(length), 'O');
    *exitBuffer = own.data();
    *exitBufferLength = length;
    *dataLength = length;
    parms->ExitResponse = rriEXIT_RESPONSE_SEND_AND_REQUEST;
    parms->ExitResponse2 = rriEXIT2_USE_EXIT_BUFFER;
  } else if (key == "ANSWER" && parms->ExitReason == rriEXIT_START_SECURITY) {
    fill(16, 'A');
    parms->ExitResponse = rriEXIT_RESPONSE_SEND;
  } else if (key == "ANSWER" && parms->ExitReason == rriEXIT_SECURITY_MESSAGE && *dataLength > 0) {
    fill(16, 'A');
    parms->ExitResponse = rriEXIT_RESPONSE_SEND;
  } else {
    parms->ExitResponse = rriEXIT_RESPONSE_OK;
  }
}

// A send or receive exit that turns the data of message segments (past
// their 28-byte header) with 0x5A: a sender's and a receiver's together
// leave every message as it was.
__attribute__((visibility("default"))) void Scramble(rriExitParms* parms, rrxOldChannelDef*, int32_t* dataLength,
                                                     int32_t* agentBufferLength, void* agentBuffer, int32_t*,
                                                     void**) {
  {
    State& state = TheState();
    std::lock_guard guard(state.lock);
    state.calls.push_back({KeyOf(parms), parms->ExitId, parms->ExitReason, *dataLength, *agentBufferLength, "", ""});
  }
  auto* bytes = static_cast<unsigned char*>(agentBuffer);
  if (parms->ExitReason != rriEXIT_SEGMENT || *dataLength <= 28 || bytes[9] != 4) return;
  for (int32_t i = 28; i < *dataLength; ++i) bytes[i] ^= 0x5A;
}

// A send, receive or message exit driven by its exit data, for agents in
// other processes: "BIG<n>" hands back every message segment (or message)
// as n bytes in its own buffer, the data it was given first; "CRASH"
// aborts the process and "QUIT" ends it with exit code 0 there; "SHORT"
// keeps only the first 100 bytes, "TINY" the first 10.
__attribute__((visibility("default"))) void Misbehave(rriExitParms* parms, rrxOldChannelDef*, int32_t* dataLength,
                                                      int32_t*, void* agentBuffer, int32_t* exitBufferLength,
                                                      void** exitBuffer) {
  const std::string key = KeyOf(parms);
  State& state = TheState();
  std::lock_guard guard(state.lock);
  state.calls.push_back({key, parms->ExitId, parms->ExitReason, *dataLength, 0, "", ""});
  const auto* bytes = static_cast<const unsigned char*>(agentBuffer);
  const bool segment = parms->ExitReason == rriEXIT_SEGMENT && *dataLength > 28 && bytes[9] == 4;
  if (!segment && parms->ExitReason != rriEXIT_MESSAGE) return;
  if (key == "CRASH") std::abort();
  if (key == "QUIT") std::exit(0);
  if (key == "SHORT" || key == "TINY") {
    *dataLength = key == "SHORT" ? 100 : 10;
    return;
  }
  if (key.rfind("BIG", 0) != 0) return;
  const int32_t length = std::atoi(key.c_str() + 3);
  std::vector<char>& own = state.buffers[key];
  own.assign(static_cast<size_t>(std::max(length, *dataLength)), 'G');
  std::memcpy(own.data(), agentBuffer, static_cast<size_t>(*dataLength));
  *exitBuffer = own.data();
  *exitBufferLength = length;
  *dataLength = length;
  parms->ExitResponse2 = rriEXIT2_USE_EXIT_BUFFER;
}

// The test's side: script, reset and the log.
__attribute__((visibility("default"))) void TestExitReset() {
  State& state = TheState();
  std::lock_guard guard(state.lock);
  state.script.clear();
  state.calls.clear();
  state.buffers.clear();
}

__attribute__((visibility("default"))) void TestExitScript(const char* key, int32_t reason, int32_t response,
                                                           int32_t response2, int32_t dataLength,
                                                           int32_t exitBufferLength, int32_t feedback,
                                                           int32_t protocolLevel) {
  State& state = TheState();
  std::lock_guard guard(state.lock);
  state.script[{key, reason}] = Step{response, response2, dataLength, exitBufferLength, feedback, protocolLevel};
}

// The log as lines "key id reason length room data|defdata", one per call
// ("-" for an exit without data).
__attribute__((visibility("default"))) size_t TestExitLog(char* text, size_t size) {
  State& state = TheState();
  std::lock_guard guard(state.lock);
  std::string log;
  for (const Call& call : state.calls) {
    char line[128];
    std::snprintf(line, sizeof line, "%s %d %d %d %d ", call.key.empty() ? "-" : call.key.c_str(), call.id,
                  call.reason, call.dataLength,
                  call.agentBufferLength);
    log += line;
    log += call.data;
    log += "|";
    log += call.defData.substr(0, call.defData.find(' '));
    log += "\n";
  }
  if (text != nullptr && size > 0) {
    const size_t n = std::min(size - 1, log.size());
    std::memcpy(text, log.data(), n);
    text[n] = '\0';
  }
  return log.size();
}

// The header lengths the calls of `reason` were given, in the order of the
// calls; their number.
__attribute__((visibility("default"))) size_t TestExitHeaderLengths(int32_t reason, int32_t* lengths, size_t size) {
  State& state = TheState();
  std::lock_guard guard(state.lock);
  size_t n = 0;
  for (const Call& call : state.calls) {
    if (call.reason != reason) continue;
    if (lengths != nullptr && n < size) lengths[n] = call.headerLength;
    ++n;
  }
  return n;
}

}  // extern "C"

YK_EXIT_LIBRARY(CheckMsg);
